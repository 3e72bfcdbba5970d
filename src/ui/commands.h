#pragma once

// The main window's commands, by their control identifiers, with their tool tips, and the
// keyboard keys that stand for some of them.
//
// Threads: plain data and pure functions.

#include <optional>
#include <string_view>

namespace quenmar {

enum Command : int {
    kCmdExit = 1047,
    kCmdWinMin = 1050,
    kCmdMaxScreen = 1048,
    kCmdFullScreen = 1111,
    kCmdConnect = 1051,
    kCmdDisconnect = 1082,
    kCmdSelectDvr1 = 1084,  // .. 1088 for slots 0..4
    kCmdSelectDvr6 = 1125,
    kCmdSelectDvr7 = 1126,
    kCmdGroup1 = 1120,
    kCmdGroup2 = 1123,
    kCmdGroup3 = 1124,
    kCmdSplit1 = 1054,
    kCmdSplit4 = 1053,
    kCmdSplit8 = 1095,
    kCmdSplit9 = 1052,
    kCmdSplit16 = 1055,
    kCmdSplit49 = 1127,
    kCmdOsd = 1186,
    kCmdWatermark = 1107,
    kCmdSetup = 1072,
    kCmdSavingAvi = 1096,
    kCmdRecord = 1097,  // the Record toggle of the selected channel (one-pane layout)
    kCmdConnectedUsers = 1118,
    // Remote playback, lists and modes.
    kCmdPlaybackList = 1074,
    kCmdEventList = 1106,
    kCmdLogList = 1092,
    kCmdPlay = 1077,
    kCmdFastBack = 1076,
    kCmdBack = 1079,
    kCmdNext = 1078,
    kCmdFastForward = 1080,
    kCmdReversePlay = 1081,
    kCmdModeManager = 1083,
    kCmdModeLiveView = 32772,  // the Select Mode menu
    kCmdModePlayback = 32773,
    kCmdModeFilePlay = 32774,
    // Tools and the features of the mode pages.
    kCmdRemoteSetup = 1090,
    kCmdBackup = 1073,
    kCmdLocalFile = 1075,
    kCmdCapture = 1091,
    kCmdLanSearch = 1112,
    kCmdWanSearch = 1119,
    kCmdAudioSetup = 1204,
    kCmdMicrophone = 1182,
    kCmdSpeaker = 1183,
    kCmdPtzUp = 1098,
    kCmdPtzDown = 1101,
    kCmdPtzLeft = 1099,
    kCmdPtzRight = 1100,
    kCmdPtzStop = 1185,
    kCmdZoomIn = 1203,
    kCmdZoomOut = 1103,
    kCmdFocusIn = 1104,
    kCmdFocusOut = 1105,
    kCmdPresetSetup = 1102,
    kCmdPtzStep = 1191,
    kCmdFlip = 1202,
    kCmdIrOpen = 1192,
    kCmdIrClose = 1193,
    kCmdPatternStart = 1187,
    kCmdPatternSave = 1189,
    kCmdPatternRun = 1190,
    kCmdPresetSet = 1195,
    kCmdPresetClear = 1196,
    kCmdPresetRun = 1194,
    kCmdPtzUser1 = 1197,  // .. kCmdPtzUser1 + 4: "User01" .. "User05"
    kCmdEmapPage1 = 1128,
    kCmdEmapPage2 = 1129,
    kCmdEmapPage3 = 1130,
    kCmdEmapMove = 1163,  // the camera icons are 1131..1162 and 1164..1179
    kCmdEmapInit = 1180,
    kCmdEmapLoad = 1181,
};

// Control identifiers of "Channel 1" .. "Channel 16", in channel order.
inline constexpr int kChannelControls[16] = {1058, 1057, 1056, 1059, 1062, 1061, 1060, 1063,
                                             1066, 1065, 1064, 1067, 1070, 1069, 1068, 1071};

// The channel 0..15 a control selects, or nullopt.
std::optional<int> ChannelOfControl(int control);
// The DVR slot 0..4 a selector control makes current, or nullopt.
std::optional<int> SlotOfSelector(int control);
// The split mode (0..5) of a split control, or nullopt.
std::optional<int> SplitOfControl(int control);

// The exact tool tip of a control; empty for controls without one.
std::string_view ToolTipOf(int control);

// What a key pressed in the main window does.
enum class KeyAction {
    kNone,     // passed on
    kSwallow,  // taken, nothing happens ("S")
    kCommand,  // run `command`
    kLeaveFullScreen,
    kPassRaw,  // Enter, Page Up: to the window without the dialog's key handling
};
struct KeyResult {
    KeyAction action = KeyAction::kNone;
    int command = 0;
};
// `key` is the key's character in upper case ('1', 'A', ...) or one of the special codes.
inline constexpr int kKeyEscape = 0x1B;
inline constexpr int kKeyEnter = 0x0D;
inline constexpr int kKeyPageUp = 0x21000;
KeyResult MapMainWindowKey(int key);

}  // namespace quenmar
