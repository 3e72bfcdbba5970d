/*
 * Maps the current selection to a DVR slot and channel. Outside group view it takes the current
 * slot's selected channel. In group view it decodes the selected pane's group-table entry. An
 * index outside its range gives no target.
 */
#include "ptz/ptz_target.h"

namespace quenmar {

namespace {

constexpr int kChannelsPerSlot = 16;

}  // namespace

std::optional<PtzTarget> SelectPtzTarget(const ViewState& view, const DisplayState& display) {
    if (view.m_bGroupView.load() == 0) {
        const int slot = CurrentSlot(view);
        const int channel = view.selectedChannel[static_cast<std::size_t>(slot)].load();
        if (channel < 0 || channel >= kChannelsPerSlot) return std::nullopt;
        return PtzTarget{slot, channel};
    }
    const int group = CurrentGroup(view);
    const int pane = display.groupSelectedChannel[static_cast<std::size_t>(group)].load();
    if (pane < 0 || pane >= kGroupPanes) return std::nullopt;
    // The group table holds 16 * slot + channel for each pane, kNoGroupEntry for none.
    const int entry =
        view.groupTable[static_cast<std::size_t>(group)][static_cast<std::size_t>(pane)].load();
    // Entry 37 decodes to slot 2, channel 5.
    if (entry < 0 || entry >= kViewSlots * kChannelsPerSlot) return std::nullopt;
    return PtzTarget{entry / kChannelsPerSlot, entry % kChannelsPerSlot};
}

}  // namespace quenmar
