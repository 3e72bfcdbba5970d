#pragma once

// "Group Setup": the operator fills the 16 virtual channels of a group with channels of the
// registered DVRs. The tree at the left lists every registered DVR with its channels "01" ..
// "16"; double-clicking a channel (or "Add" with it selected) puts it in the current row,
// and the current row moves on. "Save" (and switching to another group) writes the shown
// group through SaveGroupRows, which refuses a group that uses one channel twice.
//
// Controls carry object names: "dvrTree", "channelList", "rowMarker", "group", "add",
// "clear", "clearAll", "next" (+), "previous" (-), "save", "arrow" (>).
//
// Threads: window thread only. The ProfileStore must outlive the dialog.

#include <QDialog>
#include <array>
#include <string>

#include "base/dvr_groups.h"
#include "base/profile_store.h"

class QComboBox;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace quenmar {

namespace group_message {
// Shown when the group file cannot be written (the file name follows).
inline constexpr char kGroupsNotWritten[] = "The group file could not be written: ";
}  // namespace group_message

class GroupSetupDialog : public QDialog {
    Q_OBJECT

  public:
    GroupSetupDialog(const ProfileStore& store, std::string groupFile, QWidget* parent = nullptr);

    int currentRow() const { return row_; }    // 0 .. 15
    int shownGroup() const { return shown_; }  // 0 .. 2
    // The rows as shown (channel text read as a decimal number; anything else is 0).
    std::array<GroupRow, kVirtualChannels> shownRows() const;

  signals:
    // The group file changed; the main window reloads its groups and the tree's labels.
    void groupsSaved();

  public slots:
    // Puts a DVR channel item of the tree into the current row; any other item (or none)
    // is refused with a message.
    void assignItem(QTreeWidgetItem* item);
    void addSelected();  // "Add"
    void clearRow();     // "Clear"
    void clearAll();     // "Clear_All"
    void nextRow();      // "+"
    void previousRow();  // "-"
    // "Save": true when the shown group was written.
    bool save();
    // Saves the shown group, then shows `group` (0 .. 2); stays on the shown group when the
    // save is refused, so the operator's rows are not lost.
    void selectGroup(int group);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FillTree(const ProfileStore& store);
    void ShowRows(int group);
    void SetRow(int row);
    void PlaceMarker();

    std::string groupFile_;
    DvrGroups groups_;
    int shown_ = 0;
    int row_ = 0;

    QTreeWidget* tree_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QWidget* markerStrip_ = nullptr;
    QLabel* marker_ = nullptr;
    QComboBox* group_ = nullptr;
};

}  // namespace quenmar
