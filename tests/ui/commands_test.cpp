/*
 * Checks the main window's key map, its tooltip table and the decoders that turn control numbers
 * into channels, slots and splits, all against fixed expectations. Where there are many cases, the
 * test uses a table and labels each failure with its key or control.
 */
#include "ui/commands.h"

#include <gtest/gtest.h>

namespace quenmar {
namespace {

TEST(CommandsTest, KeysMapToTheirCommandsInEitherCase) {
    // Each row gives a key, the action MapMainWindowKey should return and the command it should
    // carry, with 0 where there is none. Both 'a' and 'A' expect kCmdSavingAvi, while '6' and 'X'
    // expect kNone.
    const struct {
        int key;
        KeyAction action;
        int command;
    } cases[] = {
        {'1', KeyAction::kCommand, kCmdSplit1},
        {'2', KeyAction::kCommand, kCmdSplit4},
        {'3', KeyAction::kCommand, kCmdSplit8},
        {'4', KeyAction::kCommand, kCmdSplit9},
        {'5', KeyAction::kCommand, kCmdSplit16},
        {'a', KeyAction::kCommand, kCmdSavingAvi},
        {'A', KeyAction::kCommand, kCmdSavingAvi},
        {'c', KeyAction::kCommand, kCmdConnect},
        {'F', KeyAction::kCommand, kCmdMaxScreen},
        {'o', KeyAction::kCommand, kCmdWatermark},
        {'s', KeyAction::kSwallow, 0},
        {kKeyEscape, KeyAction::kLeaveFullScreen, 0},
        {kKeyEnter, KeyAction::kPassRaw, 0},
        {kKeyPageUp, KeyAction::kPassRaw, 0},
        {'6', KeyAction::kNone, 0},
        {'X', KeyAction::kNone, 0},
    };
    for (const auto& c : cases) {
        const KeyResult r = MapMainWindowKey(c.key);
        // The key is an int, so a failing row prints it as a number: 'a' shows as 97.
        EXPECT_EQ(r.action, c.action) << c.key;
        EXPECT_EQ(r.command, c.command) << c.key;
    }
}

TEST(CommandsTest, ToolTipsAreExact) {
    // Tooltips are compared exactly, so the trailing space after "Setup" is part of the expected
    // text.
    EXPECT_EQ(ToolTipOf(kCmdSetup), "Setup ");
    EXPECT_EQ(ToolTipOf(kCmdMaxScreen), "Max Screen ON/OFF");
    EXPECT_EQ(ToolTipOf(kCmdConnectedUsers), "Currently connected users");
    // Controls are given as raw numbers. 1058 and 1071 expect "Channel 1" and "Channel 16", and
    // 1088 expects "Connect Dvr 5".
    EXPECT_EQ(ToolTipOf(1088), "Connect Dvr 5");
    EXPECT_EQ(ToolTipOf(1058), "Channel 1");
    EXPECT_EQ(ToolTipOf(1071), "Channel 16");
    EXPECT_EQ(ToolTipOf(1120), "");  // the group buttons have none
    // The playback and tool buttons, by their control numbers.
    const std::pair<int, std::string_view> more[] = {{1074, "PlayBack List Open"},
                                                     {1106, "Event List Open"},
                                                     {1092, "Log List Open"},
                                                     {1077, "Play/Pause"},
                                                     {1076, "Fast Back"},
                                                     {1079, "Slow Back"},
                                                     {1078, "Slow Forward"},
                                                     {1080, "Fast Forward"},
                                                     {1081, ""},
                                                     {1083, ""},
                                                     {1090, "RemoteControl"},
                                                     {1073, "Backup"},
                                                     {1075, "Local File Open"},
                                                     {1112, "LAN DVR Search.."},
                                                     {1102, "Ptz Preset Setup "},
                                                     {1204, "Audio Setup"},
                                                     {1091, "Capture"},
                                                     {1163, "Move to Camera Point"},
                                                     {1180, " initialization Camera Point"},
                                                     {1181, "Load Background Image"},
                                                     {1128, ""}};
    // An empty expected tip asserts that the control has no tooltip.
    for (const auto& [control, tip] : more)
        EXPECT_EQ(ToolTipOf(control), tip) << control;
}

TEST(CommandsTest, ControlsDecodeToChannelsSlotsAndSplits) {
    // For a control that is not a channel button, such as 1072 just past the last channel tooltip,
    // ChannelOfControl returns a value that tests false.
    EXPECT_EQ(ChannelOfControl(1059), 3);
    EXPECT_EQ(ChannelOfControl(1068), 14);
    EXPECT_FALSE(ChannelOfControl(1072));
    // Slots count from zero, so selector 1088 expects slot 4, which matches its tooltip "Connect
    // Dvr 5". Selector 1089 yields no slot.
    EXPECT_EQ(SlotOfSelector(1084), 0);
    EXPECT_EQ(SlotOfSelector(1088), 4);
    EXPECT_FALSE(SlotOfSelector(1089));
    // Controls 1095 and 1127 decode to splits 4 and 5, while 1047, below that range, decodes to
    // none.
    EXPECT_EQ(SplitOfControl(1095), 4);
    EXPECT_EQ(SplitOfControl(1127), 5);
    EXPECT_FALSE(SplitOfControl(1047));
}

}  // namespace
}  // namespace quenmar
