/*
 * Starts every group pane empty (kNoGroupEntry) and replaces whole group rows, storing invalid
 * entries as empty.
 */
#include "base/view_state.h"

namespace quenmar {

ViewState::ViewState() {
    for (auto& row : groupTable) {
        for (auto& entry : row)
            entry.store(kNoGroupEntry);
    }
}

void ViewState::SetGroupRow(int group, const std::array<int, kGroupPanes>& entries) {
    if (group < 0 || group >= kViewGroups) return;
    for (int i = 0; i < kGroupPanes; ++i) {
        const int e = entries[static_cast<std::size_t>(i)];
        // Five slots of 16 channels give 0..79, so an entry of 80 or -5 is stored as
        // kNoGroupEntry.
        const bool valid = e >= 0 && e < kViewSlots * 16;
        groupTable[static_cast<std::size_t>(group)][static_cast<std::size_t>(i)].store(
            valid ? e : kNoGroupEntry);
    }
}

}  // namespace quenmar
