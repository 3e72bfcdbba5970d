#pragma once

// Which rows of the backup file list are picked, driven by the operator's clicks the way a
// file list behaves:
//
// - a plain click: the row alone becomes the selection and the start of a range (the anchor);
// - a Ctrl-click: the row is added to the selection, or removed when it was in it; either way
//   it becomes the anchor, so a following Shift-click extends from the row last touched (what
//   common list controls and file managers do);
// - a Shift-click: the rows from the anchor to this row, in either direction, become the
//   selection and the anchor stays; with no anchor yet, the row alone is selected and becomes
//   the anchor;
// - a double click: the row alone, and it becomes the anchor.
//
// A click outside the rows (row < 0 or >= rowCount) changes nothing. Every click, inside the
// rows or not, logs "m_nSelectStartIndex= %d pNMIA->iItem= %d %d": the anchor as the click
// finds it (-1 for none), the row clicked and the keys held as their ClickKeys number (0
// none, 2 Ctrl, 4 Shift: the key-flag numbers of a list control, which this line has always
// carried). Double clicks are not logged.
//
// The selected rows in ascending order are the order the files are downloaded in.
//
// Threads: not synchronised; the window thread owns it.

#include <vector>

namespace quenmar {

enum class ClickKeys { kNone = 0, kCtrl = 2, kShift = 4 };

class BackupSelection {
  public:
    // A negative count is taken as 0.
    explicit BackupSelection(int rowCount);

    void Click(int row, ClickKeys keys);
    void DoubleClick(int row);

    // False for a row outside the rows.
    bool IsSelected(int row) const;
    std::vector<int> SelectedRows() const;
    // The start of the next Shift range; -1 while there is none.
    int anchor() const { return anchor_; }
    int rowCount() const { return rowCount_; }

  private:
    bool Inside(int row) const { return row >= 0 && row < rowCount_; }
    void SelectOnly(int row);

    int rowCount_;
    int anchor_ = -1;
    std::vector<bool> selected_;
};

}  // namespace quenmar
