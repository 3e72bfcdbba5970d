/*
 * Tests of GroupSetupDialog over a profile holding three DVR entries and a group file under the
 * data root. Each test builds the dialog on the shared ProfileStore and drives it through its tree
 * of DVRs and channels, its sixteen-row channel list, its group combo box and its buttons. It then
 * checks the shown rows, the current row, the messages raised and the keys written to the group
 * file. The data root and log file are set before the store reads startup, so the saves and the
 * dialog write where the tests read.
 */
#include "ui/group_setup_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "base/data_root.h"
#include "base/ini_file.h"
#include "base/log.h"
#include "gui_test_util.h"
#include "message_capture.h"
#include "qt_app.h"
#include "support/temp_dir.h"

namespace quenmar {
namespace {

using test::Child;
using test::MessageCapture;
using test::S;

class GroupSetupDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::EnsureQtApp();
        SetDataRoot((dir_ / "data").string());
        SetLogFile((dir_ / "log.txt").string());
        store_.ReadStartup();
        for (const char* name : {"A", "B", ""}) {
            DvrEntry e;
            e.alias = name;
            e.ip = std::string("127.0.0.") + std::to_string(store_.selected().count + 1);
            ASSERT_EQ(store_.Save(e).status, SaveStatus::kSaved);
        }
        // The third entry has lost its alias.
        IniFile(profile_).WriteString("INDEX_2", "Alias", "");
    }
    void TearDown() override { SetLogFile(""); }

    // Shown at once, so the visibility checks and the marker geometry test see laid-out widgets;
    // the unique_ptr destroys the dialog when the test ends.
    std::unique_ptr<GroupSetupDialog> Open() {
        auto dialog = std::make_unique<GroupSetupDialog>(store_, groupFile_);
        dialog->show();
        return dialog;
    }
    // dvr is a zero-based top-level index but channel is one-based, matching the labels "01" to
    // "16": Channel(d, 1, 3) is child 2 of B, the item labelled "03".
    static QTreeWidgetItem* Channel(const GroupSetupDialog& d, int dvr, int channel) {
        return Child<QTreeWidget>(d, "dvrTree")->topLevelItem(dvr)->child(channel - 1);
    }
    // Groups are one-based and the section is "Group 0" plus the number, so group 1 reads section
    // "Group 01"; a missing key comes back as "<absent>".
    std::string GroupKey(int group, const char* key) const {
        return IniFile(groupFile_).GetString("Group 0" + std::to_string(group), key, "<absent>");
    }

    // Members initialize in declaration order, so dir_ must come before profile_ and groupFile_,
    // which build paths from it, and profile_ before store_.
    test::TempDir dir_;
    std::string profile_ = (dir_ / "profile.ini").string();
    std::string groupFile_ = (dir_ / "data" / "Group_Dvr.ini").string();
    ProfileStore store_{profile_};
};

TEST_F(GroupSetupDialogTest, TreeListsEveryDvrWithSixteenChannels) {
    auto d = Open();
    EXPECT_EQ(S(d->windowTitle()), "Group Setup");
    auto* tree = Child<QTreeWidget>(*d, "dvrTree");
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(S(tree->topLevelItem(0)->text(0)), "A");
    EXPECT_EQ(S(tree->topLevelItem(2)->text(0)), "127.0.0.3");
    ASSERT_EQ(tree->topLevelItem(1)->childCount(), 16);
    EXPECT_EQ(S(tree->topLevelItem(1)->child(0)->text(0)), "01");
    EXPECT_EQ(S(tree->topLevelItem(1)->child(15)->text(0)), "16");
    // An entry without alias is named by its address from now on.
    EXPECT_EQ(IniFile(profile_).GetString("INDEX_2", "Alias", ""), "127.0.0.3");

    // The right-hand list always has sixteen rows, one per virtual channel, whatever the stored
    // group holds.
    auto* list = Child<QTreeWidget>(*d, "channelList");
    ASSERT_EQ(list->topLevelItemCount(), 16);
    EXPECT_EQ(S(list->headerItem()->text(0)), "Vch");
    EXPECT_EQ(S(list->headerItem()->text(1)), "HostName");
    EXPECT_EQ(S(list->headerItem()->text(2)), "Rch");
    EXPECT_EQ(list->columnCount(), 5);
    auto* group = Child<QComboBox>(*d, "group");
    ASSERT_EQ(group->count(), 3);
    EXPECT_EQ(S(group->itemText(0)), "Group_1");
    EXPECT_EQ(S(group->itemText(2)), "Group_3");
}

// SaveGroupChannel takes a one-based group, while shownGroup and currentRow are zero-based; the
// Rch column shows the channel as two digits, so 2 reads "02".
TEST_F(GroupSetupDialogTest, OpensOnGroupOneAsStored) {
    SaveGroupChannel(groupFile_, 1, 1, "B", 2);
    SaveGroupChannel(groupFile_, 2, 1, "A", 5);
    auto d = Open();
    EXPECT_EQ(d->shownGroup(), 0);
    EXPECT_EQ(d->currentRow(), 0);
    auto rows = d->shownRows();
    EXPECT_EQ(rows[0].host, "B");
    EXPECT_EQ(rows[0].rch, 2);
    EXPECT_EQ(S(Child<QTreeWidget>(*d, "channelList")->topLevelItem(0)->text(2)), "02");
    EXPECT_EQ(rows[1].host, "");
}

// assignItem and the add button both fill the current row and step it on. After two assigns the
// row is 2, thirteen next clicks bring it to 15, and an assign there wraps it back to 0.
TEST_F(GroupSetupDialogTest, ChannelGoesIntoTheCurrentRowAndTheRowMovesOn) {
    auto d = Open();
    d->assignItem(Channel(*d, 1, 3));
    EXPECT_EQ(d->currentRow(), 1);
    Child<QTreeWidget>(*d, "dvrTree")->setCurrentItem(Channel(*d, 0, 16));
    Child<QPushButton>(*d, "add")->click();
    auto rows = d->shownRows();
    EXPECT_EQ(rows[0].host, "B");
    EXPECT_EQ(rows[0].rch, 3);
    EXPECT_EQ(rows[1].host, "A");
    EXPECT_EQ(rows[1].rch, 16);
    EXPECT_EQ(d->currentRow(), 2);

    for (int i = 0; i < 13; ++i)
        Child<QPushButton>(*d, "next")->click();
    ASSERT_EQ(d->currentRow(), 15);
    d->assignItem(Channel(*d, 0, 1));
    EXPECT_EQ(d->shownRows()[15].host, "A");
    EXPECT_EQ(d->currentRow(), 0);
}

// A top-level DVR item and an empty selection both give the same message, and neither moves the
// row nor fills it.
TEST_F(GroupSetupDialogTest, OnlyADvrsChannelIsAccepted) {
    auto d = Open();
    auto* tree = Child<QTreeWidget>(*d, "dvrTree");
    MessageCapture messages;
    d->assignItem(tree->topLevelItem(0));  // a DVR, not a channel
    tree->setCurrentItem(nullptr);
    Child<QPushButton>(*d, "add")->click();  // nothing chosen
    EXPECT_EQ(messages.texts(),
              (std::vector<std::string>{"Please double-click DVR's sub channel.",
                                        "Please double-click DVR's sub channel."}));
    EXPECT_EQ(d->currentRow(), 0);
    EXPECT_EQ(d->shownRows()[0].host, "");
}

// One row-step case: the row clicked first, the object name of the button pressed, and the row
// expected afterwards.
struct StepCase {
    int start;
    const char* button;
    int expected;
};

class GroupSetupStepTest : public GroupSetupDialogTest,
                           public ::testing::WithParamInterface<StepCase> {};

// Emitting itemClicked selects a row the way a user's click does; the list's current item must
// follow the dialog's row.
TEST_P(GroupSetupStepTest, RowStepsWrapAround) {
    auto d = Open();
    auto* list = Child<QTreeWidget>(*d, "channelList");
    emit list->itemClicked(list->topLevelItem(GetParam().start), 0);
    ASSERT_EQ(d->currentRow(), GetParam().start);
    Child<QPushButton>(*d, GetParam().button)->click();
    EXPECT_EQ(d->currentRow(), GetParam().expected);
    EXPECT_EQ(list->currentItem(), list->topLevelItem(GetParam().expected));
}

// Both wraps are covered, 15 forward to 0 and 0 back to 15, along with a plain step each way from
// row 3.
INSTANTIATE_TEST_SUITE_P(Steps, GroupSetupStepTest,
                         ::testing::Values(StepCase{15, "next", 0}, StepCase{0, "previous", 15},
                                           StepCase{3, "next", 4}, StepCase{3, "previous", 2}));

// Both centers are mapped into dialog coordinates so they can be compared, with a two-pixel
// tolerance for rounding.
TEST_F(GroupSetupDialogTest, MarkerPointsAtTheCurrentRow) {
    auto d = Open();
    auto* list = Child<QTreeWidget>(*d, "channelList");
    auto* marker = Child<QLabel>(*d, "rowMarker");
    for (int row : {0, 7, 15}) {
        emit list->itemClicked(list->topLevelItem(row), 0);
        const QRect rowRect = list->visualItemRect(list->topLevelItem(row));
        const int rowCenter = list->viewport()->mapTo(d.get(), rowRect.center()).y();
        const int markerCenter = marker->mapTo(d.get(), marker->rect().center()).y();
        EXPECT_NEAR(markerCenter, rowCenter, 2) << "row " << row;
        EXPECT_TRUE(marker->isVisible());
    }
}

// A's channel 3 in rows 1 and 2: the save is refused, the message names the later line first,
// groupsSaved never fires, nothing is written to the group file and the dialog stays open.
TEST_F(GroupSetupDialogTest, SameLowChannelTwiceIsRefused) {
    auto d = Open();
    int saved = 0;
    QObject::connect(d.get(), &GroupSetupDialog::groupsSaved, [&] { ++saved; });
    d->assignItem(Channel(*d, 0, 3));
    d->assignItem(Channel(*d, 0, 3));
    MessageCapture messages;
    Child<QPushButton>(*d, "save")->click();
    EXPECT_EQ(messages.texts(),
              std::vector<std::string>{"Duplicate config.... \nLine= 2 Line= 1 Value 3"});
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(test::ReadFileBytes(groupFile_), "");
    EXPECT_TRUE(d->isVisible());
}

// Channel 15 in two rows saves without a message, unlike channel 3 above; rows never filled are
// written with Rch 0, and the log records the save.
TEST_F(GroupSetupDialogTest, SameHighChannelTwiceIsSaved) {
    auto d = Open();
    int saved = 0;
    QObject::connect(d.get(), &GroupSetupDialog::groupsSaved, [&] { ++saved; });
    d->assignItem(Channel(*d, 0, 15));
    d->assignItem(Channel(*d, 0, 15));
    d->assignItem(Channel(*d, 1, 2));
    MessageCapture messages;
    EXPECT_TRUE(d->save());
    EXPECT_TRUE(messages.texts().empty());
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(GroupKey(1, "Virtual01 Host"), "A");
    EXPECT_EQ(GroupKey(1, "Virtual02 Rch"), "15");
    EXPECT_EQ(GroupKey(1, "Virtual03 Host"), "B");
    EXPECT_EQ(GroupKey(1, "Virtual16 Rch"), "0");
    EXPECT_NE(test::ReadFileBytes(dir_ / "log.txt").find("Save DVR"), std::string::npos);
}

// Moving the combo to Group_2 first writes the shown Group_1 rows to the file, then loads row 0 of
// group 2 as stored (B, channel 9).
TEST_F(GroupSetupDialogTest, SwitchingGroupSavesTheShownOneFirst) {
    SaveGroupChannel(groupFile_, 2, 1, "B", 9);
    auto d = Open();
    d->assignItem(Channel(*d, 0, 4));
    auto* group = Child<QComboBox>(*d, "group");
    group->setCurrentIndex(1);
    EXPECT_EQ(d->shownGroup(), 1);
    EXPECT_EQ(GroupKey(1, "Virtual01 Host"), "A");
    EXPECT_EQ(GroupKey(1, "Virtual01 Rch"), "4");
    EXPECT_EQ(d->shownRows()[0].host, "B");
    EXPECT_EQ(d->shownRows()[0].rch, 9);
}

// A duplicate in the shown group makes the switch fail: one message, and both the combo and the
// shown group stay at index 0 with the rows kept.
TEST_F(GroupSetupDialogTest, RefusedSaveKeepsTheShownGroupAndItsRows) {
    auto d = Open();
    d->assignItem(Channel(*d, 1, 1));
    d->assignItem(Channel(*d, 1, 1));
    MessageCapture messages;
    auto* group = Child<QComboBox>(*d, "group");
    group->setCurrentIndex(2);
    EXPECT_EQ(messages.texts().size(), 1u);
    EXPECT_EQ(d->shownGroup(), 0);
    EXPECT_EQ(group->currentIndex(), 0);
    EXPECT_EQ(d->shownRows()[1].host, "B");
}

// Three assigns leave the current row at index 3; previous moves it to index 2. Clear empties only
// that row, and clearAll empties all sixteen and returns to row 0.
TEST_F(GroupSetupDialogTest, ClearEmptiesTheRowAndClearAllEverything) {
    auto d = Open();
    d->assignItem(Channel(*d, 0, 1));
    d->assignItem(Channel(*d, 0, 2));
    d->assignItem(Channel(*d, 0, 3));
    Child<QPushButton>(*d, "previous")->click();  // back to row 3
    Child<QPushButton>(*d, "clear")->click();
    auto rows = d->shownRows();
    EXPECT_EQ(rows[1].host, "A");
    EXPECT_EQ(rows[2].host, "");
    EXPECT_EQ(rows[2].rch, 0);
    Child<QPushButton>(*d, "clearAll")->click();
    rows = d->shownRows();
    for (const GroupRow& row : rows) {
        EXPECT_EQ(row.host, "");
        EXPECT_EQ(row.rch, 0);
    }
    EXPECT_EQ(d->currentRow(), 0);
}

}  // namespace
}  // namespace quenmar
