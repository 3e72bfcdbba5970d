/*
 * Checks how a group's rows of DVR host and channel become a list of distinct DVRs and a per-row
 * map, how groups are read from and saved to the group file, and how tree item text is classified.
 * Saves go through SaveGroupRows, which can refuse with a duplicate report and logs what it
 * checks. Logging goes to the file named in SetLogFile and is switched off again with an empty
 * name.
 */
#include "base/dvr_groups.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "support/temp_dir.h"

namespace quenmar {
namespace {

// Builds a full row array from the given leading rows and leaves the rest value-initialised, so
// they have an empty host and channel 0.
std::array<GroupRow, kVirtualChannels> Rows(std::initializer_list<GroupRow> first) {
    std::array<GroupRow, kVirtualChannels> rows{};
    std::copy(first.begin(), first.end(), rows.begin());
    return rows;
}

TEST(DvrGroupsTest, DistinctDvrsTakeSlotsInOrderOfFirstUse) {
    DvrGroups groups;
    groups.SetRows(0, Rows({{"A", 1}, {"B", 2}, {"A", 16}, {"C", 3}}));
    // A map entry is slot * 16 + channel - 1. C is the third distinct DVR on channel 3, so it maps
    // to 2 * 16 + 3 - 1 = 34.
    EXPECT_EQ(groups.Dvrs(0), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(groups.Map(0)[0], 0);       // A channel 1 -> slot 0
    EXPECT_EQ(groups.Map(0)[1], 16 + 1);  // B channel 2 -> slot 1
    EXPECT_EQ(groups.Map(0)[2], 15);      // A channel 16
    EXPECT_EQ(groups.Map(0)[3], 32 + 2);  // C channel 3 -> slot 2
    // Rows past the given ones have channel 0, so they map to kNoChannel.
    EXPECT_EQ(groups.Map(0)[4], kNoChannel);
    EXPECT_EQ(groups.Map(0)[16], kNoChannel);
    EXPECT_EQ(groups.Label(0), "Group01_Set");
}

TEST(DvrGroupsTest, EmptyFirstChannelLabelsTheGroupNotSetButStillMapsIt) {
    DvrGroups groups;
    // The empty host of the first row still takes slot 0. That is why B on channel 4 maps to 1 *
    // 16 + 4 - 1 = 19.
    groups.SetRows(1, Rows({{"", 0}, {"B", 4}}));
    EXPECT_EQ(groups.Label(1), "Group02_NotSet");
    EXPECT_FALSE(groups.IsSet(1));
    EXPECT_EQ(groups.Dvrs(1), (std::vector<std::string>{"", "B"}));
    EXPECT_EQ(groups.Map(1)[1], 16 + 3);  // B sits in slot 1 behind the empty first entry
}

TEST(DvrGroupsTest, AHostWithoutAChannelShowsNothing) {
    DvrGroups groups;
    // Channel 0 must be caught before the formula is applied. For B in slot 1, the formula would
    // give 1 * 16 + 0 - 1 = 15, which is channel 16 of slot 0.
    groups.SetRows(0, Rows({{"A", 0}, {"B", 0}, {"B", 17}}));
    EXPECT_EQ(groups.Map(0)[0], kNoChannel);
    EXPECT_EQ(groups.Map(0)[1], kNoChannel);  // not channel 16 of the DVR in slot 0
    EXPECT_EQ(groups.Map(0)[2], kNoChannel);
}

TEST(DvrGroupsTest, FileRoundTripAndMissingFile) {
    test::TempDir dir;
    const std::string file = (dir / "Group_Dvr.ini").string();
    DvrGroups groups;
    // Loading a file that does not exist leaves every group unset instead of failing.
    groups.Load(file);
    for (int g = 0; g < kGroupsInFile; ++g) {
        EXPECT_EQ(groups.Label(g), "Group0" + std::to_string(g + 1) + "_NotSet");
    }
    EXPECT_EQ(groups.Map(2)[5], kNoChannel);

    // Group and row numbers are 1-based here: group 3 is written as "[Group 03]" and read back as
    // Label(2), and Lobby on channel 2 maps to 0 * 16 + 2 - 1 = 1.
    ASSERT_TRUE(SaveGroupChannel(file, 3, 1, "Lobby", 2));
    ASSERT_TRUE(SaveGroupChannel(file, 4, 1, "Yard", 1));
    groups.Load(file);
    EXPECT_EQ(groups.Label(2), "Group03_Set");
    EXPECT_EQ(groups.Label(3), "Group04_Set");
    EXPECT_EQ(groups.Map(2)[0], 1);
    const std::string text = test::ReadFileBytes(file);
    EXPECT_NE(text.find("[Group 03]"), std::string::npos);
    EXPECT_NE(text.find("Virtual01 Host=Lobby"), std::string::npos);
    EXPECT_NE(text.find("Virtual01 Rch=2"), std::string::npos);
}

// One save attempt: the rows handed over, whether the save must be refused, and the exact refusal
// text.
struct DuplicateCase {
    std::array<GroupRow, kVirtualChannels> rows;
    bool refused;
    const char* message;
};

TEST(DvrGroupsTest, SaveRefusesDuplicatesOnlyBetween1And14) {
    // The compared value is slot * 16 + channel, as the log test below shows, and only values 1 to
    // 14 are compared. Repeats of 15 pass, and B's 2 in slot 1 gives 18 and passes. The message
    // names the later row first, then the earlier one, both 1-based, then the shared value.
    const DuplicateCase cases[] = {
        {Rows({{"A", 3}, {"B", 1}, {"A", 3}}), true,
         "Duplicate config.... \nLine= 3 Line= 1 Value 3"},
        {Rows({{"A", 15}, {"A", 15}}), false, ""},
        {Rows({{"A", 1}, {"B", 2}, {"B", 2}}), false, ""},  // 18 is above the compared range
        {Rows({{"A", 14}, {"B", 1}, {"A", 14}}), true,
         "Duplicate config.... \nLine= 3 Line= 1 Value 14"},
        {Rows({{"A", 1}, {"A", 2}}), false, ""},
    };
    for (const DuplicateCase& c : cases) {
        test::TempDir dir;
        const std::string file = (dir / "Group_Dvr.ini").string();
        bool written = false;
        // A refused save writes nothing: the flag stays false and the file reads back empty.
        const auto refusal = SaveGroupRows(file, 1, c.rows, &written);
        EXPECT_EQ(refusal.has_value(), c.refused);
        if (refusal) {
            EXPECT_EQ(*refusal, c.message);
            EXPECT_FALSE(written);
            EXPECT_EQ(test::ReadFileBytes(file), "");
        } else {
            EXPECT_TRUE(written);
            DvrGroups groups;
            groups.Load(file);
            EXPECT_EQ(groups.Rows(0)[0].host, c.rows[0].host);
            EXPECT_EQ(groups.Rows(0)[1].rch, c.rows[1].rch);
        }
    }
}

TEST(DvrGroupsTest, SaveLogsEachRowAndTheSave) {
    test::TempDir dir;
    SetLogFile((dir / "log.txt").string());
    bool written = false;
    // The log line gives the group, the row index, the host, the raw channel and the computed
    // value. A separate " Save DVR" line follows once the file is written.
    SaveGroupRows((dir / "g.ini").string(), 2, Rows({{"A", 3}}), &written);
    const std::string log = test::ReadFileBytes(dir / "log.txt");
    SetLogFile("");
    EXPECT_NE(log.find(" 2 [0] check_Host[] = A  ORG check_rch[]=3 CAL check_rch_cal[0]= 3 PRECAL "
                       "check_rch_cal_pre[0]= 3\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" Save DVR\n"), std::string::npos);
}

// Channel text outside 1 to 16 loads as 0 and maps to nothing, while 16 is kept. Resaving such
// rows must succeed, because a row with channel 0 clashes with no other.
TEST(DvrGroupsTest, ChannelsOutsideTheRangeAreReadAsNoneAndSaveWithoutClaimingAnything) {
    test::TempDir dir;
    const std::string file = (dir / "Group_Dvr.ini").string();
    SetLogFile((dir / "log.txt").string());
    struct Case {
        const char* rch;
        int read;
    };
    const Case cases[] = {{"2147483647", 0}, {"-2147483648", 0}, {"-1", 0},
                          {"17", 0},         {"16", 16},         {"0", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rch);
        test::WriteFileBytes(dir / "Group_Dvr.ini",
                             std::string("[Group 01]\r\nVirtual01 Host=a\r\n") +
                                 "Virtual06 Host=a\r\nVirtual06 Rch=" + c.rch + "\r\n");
        DvrGroups groups;
        groups.Load(file);
        EXPECT_EQ(groups.Rows(0)[5].rch, c.read);
        // A kept channel c in slot 0 maps to c - 1, so 16 maps to 15.
        EXPECT_EQ(groups.Map(0)[5], c.read == 0 ? kNoChannel : c.read - 1);
        // Saved as loaded: nothing overflows, and an out-of-range row clashes with no other.
        bool written = false;
        EXPECT_EQ(SaveGroupRows(file, 1, groups.Rows(0), &written), std::nullopt);
        EXPECT_TRUE(written);
    }
    // Rows the dialog hands over unchecked claim nothing either.
    EXPECT_EQ(
        SaveGroupRows(file, 1, Rows({{"a", 2147483647}, {"b", 2147483647}, {"b", -3}}), nullptr),
        std::nullopt);
    // An out-of-range value read from the file is logged with its group, row and raw text.
    const std::string log = test::ReadFileBytes(dir / "log.txt");
    EXPECT_NE(log.find("Group File Channel Error Group 01 Virtual06 Rch = 2147483647"),
              std::string::npos);
    SetLogFile("");
}

// The three root texts and the GroupNN_NotSet and GroupNN_Set forms are recognised. The Set form
// carries its 1-based group number, so Group03_Set gives 3. Any other text, even empty, is taken
// as the name of a DVR to connect.
TEST(DvrGroupsTest, TreeItemsAreClassifiedByTheirText) {
    struct Case {
        const char* text;
        TreeAction::Kind kind;
        int group;
    } cases[] = {
        {"Connect DVR", TreeAction::kRootItem, 0},
        {"Registered DVR", TreeAction::kRootItem, 0},
        {"Grouping DVR", TreeAction::kRootItem, 0},
        {"Group01_NotSet", TreeAction::kGroupNotSet, 0},
        {"Group03_Set", TreeAction::kConnectGroup, 3},
        {"Front door", TreeAction::kConnectDvr, 0},
        {"lobby-dvr", TreeAction::kConnectDvr, 0},
        {"", TreeAction::kConnectDvr, 0},
    };
    for (const Case& c : cases) {
        const TreeAction a = ClassifyTreeItem(c.text);
        EXPECT_EQ(a.kind, c.kind) << c.text;
        EXPECT_EQ(a.group, c.group) << c.text;
    }
}

}  // namespace
}  // namespace quenmar
