/*
 * Keeps the picked rows of the backup file list as one flag per row plus an anchor, and turns
 * plain, Ctrl, Shift and double clicks into changes of those flags; SelectedRows reads them back
 * in download order.
 */
#include "playback/backup_selection.h"

#include <algorithm>
#include <cstddef>

#include "base/log.h"

namespace quenmar {

BackupSelection::BackupSelection(int rowCount)
    : rowCount_(std::max(rowCount, 0)), selected_(static_cast<std::size_t>(rowCount_), false) {}

void BackupSelection::Click(int row, ClickKeys keys) {
    // The log line comes before the range check, so clicks outside the rows are logged too, and it
    // shows the anchor as it was before this click.
    WriteLog("m_nSelectStartIndex= %d pNMIA->iItem= %d %d", anchor_, row, static_cast<int>(keys));
    if (!Inside(row)) return;
    switch (keys) {
        case ClickKeys::kNone:
            SelectOnly(row);
            break;
        case ClickKeys::kCtrl: {
            const auto at = static_cast<std::size_t>(row);
            // A Ctrl-click toggles only this row; every other flag stays as it is.
            selected_[at] = !selected_[at];
            anchor_ = row;
            break;
        }
        case ClickKeys::kShift: {
            if (!Inside(anchor_)) {
                SelectOnly(row);
                break;
            }
            const int first = std::min(anchor_, row);
            const int last = std::max(anchor_, row);
            std::fill(selected_.begin(), selected_.end(), false);
            // For example, with the anchor at 5, a Shift-click on row 2 clears every row, then
            // sets rows 2 to 5; the anchor stays at 5.
            std::fill(selected_.begin() + first, selected_.begin() + last + 1, true);
            break;
        }
    }
}

void BackupSelection::DoubleClick(int row) {
    if (Inside(row)) SelectOnly(row);
}

bool BackupSelection::IsSelected(int row) const {
    return Inside(row) && selected_[static_cast<std::size_t>(row)];
}

std::vector<int> BackupSelection::SelectedRows() const {
    std::vector<int> rows;
    // Walking the flags by index yields ascending rows.
    for (int row = 0; row < rowCount_; ++row) {
        if (selected_[static_cast<std::size_t>(row)]) rows.push_back(row);
    }
    return rows;
}

void BackupSelection::SelectOnly(int row) {
    std::fill(selected_.begin(), selected_.end(), false);
    selected_[static_cast<std::size_t>(row)] = true;
    anchor_ = row;
}

}  // namespace quenmar
