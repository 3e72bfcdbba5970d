/*
 * Maps the main window's control identifiers to what they stand for (a channel, a DVR slot, a
 * split mode or a tool tip) and maps key presses to commands. Each function is a pure lookup over
 * the identifiers of commands.h, with nothing shared between calls. ToolTipOf tries the named
 * commands first, then the channel controls through ChannelOfControl, then the PTZ button table.
 */
#include "ui/commands.h"

#include <cctype>

#include "ptz/ptz_buttons.h"

namespace quenmar {

// The search is linear because kChannelControls is not in ascending order. 1058 is channel 0 and
// 1056 is channel 2, so no range test could replace it.
std::optional<int> ChannelOfControl(int control) {
    for (int c = 0; c < 16; ++c) {
        if (kChannelControls[c] == control) return c;
    }
    return std::nullopt;
}

std::optional<int> SlotOfSelector(int control) {
    // Only the five consecutive selectors 1084..1088 give a slot; for example 1086 - 1084 is slot
    // 2. kCmdSelectDvr6 and kCmdSelectDvr7 lie elsewhere and give nullopt here.
    if (control >= kCmdSelectDvr1 && control <= kCmdSelectDvr1 + 4) return control - kCmdSelectDvr1;
    return std::nullopt;
}

std::optional<int> SplitOfControl(int control) {
    // The results are split mode indices, not pane counts, and 8-split comes after 16-split:
    // kCmdSplit8 is mode 4 and kCmdSplit49 is mode 5.
    switch (control) {
        case kCmdSplit1:
            return 0;
        case kCmdSplit4:
            return 1;
        case kCmdSplit9:
            return 2;
        case kCmdSplit16:
            return 3;
        case kCmdSplit8:
            return 4;
        case kCmdSplit49:
            return 5;
        default:
            return std::nullopt;
    }
}

std::string_view ToolTipOf(int control) {
    // Texts are returned exactly, stray spaces included ("Setup ", " initialization Camera
    // Point"). The selectors 1084..1088 need one case each because case labels must be constants.
    switch (control) {
        case kCmdExit:
            return "Exit";
        case kCmdWinMin:
            return "WinMin";
        case kCmdMaxScreen:
            return "Max Screen ON/OFF";
        case kCmdFullScreen:
            return "Full Screen";
        case kCmdConnect:
            return "Connect";
        case kCmdDisconnect:
            return "Disconnect";
        case kCmdSelectDvr1:
            return "Connect Dvr 1";
        case kCmdSelectDvr1 + 1:
            return "Connect Dvr 2";
        case kCmdSelectDvr1 + 2:
            return "Connect Dvr 3";
        case kCmdSelectDvr1 + 3:
            return "Connect Dvr 4";
        case kCmdSelectDvr1 + 4:
            return "Connect Dvr 5";
        case kCmdSelectDvr6:
            return "Connect Dvr 6";
        case kCmdSelectDvr7:
            return "Connect Dvr 7";
        case kCmdSplit1:
            return "1 split";
        case kCmdSplit4:
            return "4 split";
        case kCmdSplit8:
            return "8 split";
        case kCmdSplit9:
            return "9 split";
        case kCmdSplit16:
            return "16 split";
        case kCmdSplit49:
            return "49 split";
        case kCmdOsd:
            return "OSD On/Off";
        case kCmdWatermark:
            return "Watermark On/Off";
        case kCmdSetup:
            return "Setup ";
        case kCmdSavingAvi:
            return "Saving AVI";
        case kCmdRecord:
            return "Record";
        case kCmdConnectedUsers:
            return "Currently connected users";
        case kCmdRemoteSetup:
            return "RemoteControl";
        case kCmdBackup:
            return "Backup";
        case kCmdPlaybackList:
            return "PlayBack List Open";
        case kCmdEventList:
            return "Event List Open";
        case kCmdLogList:
            return "Log List Open";
        case kCmdLocalFile:
            return "Local File Open";
        case kCmdPlay:
            return "Play/Pause";
        case kCmdFastBack:
            return "Fast Back";
        case kCmdBack:
            return "Slow Back";
        case kCmdNext:
            return "Slow Forward";
        case kCmdFastForward:
            return "Fast Forward";
        case kCmdCapture:
            return "Capture";
        case kCmdEmapMove:
            return "Move to Camera Point";
        case kCmdEmapInit:
            return " initialization Camera Point";
        case kCmdEmapLoad:
            return "Load Background Image";
        case kCmdLanSearch:
            return "LAN DVR Search..";
        case kCmdWanSearch:
            return "WAN DVR Search..";
        case kCmdMicrophone:
            return "Microphone On/Off";
        case kCmdSpeaker:
            return "Speaker On/Off";
        case kCmdAudioSetup:
            return "Audio Setup";
        default:
            break;
    }
    // Reached only for controls without a named case. The table is indexed by the channel from
    // ChannelOfControl, so control 1056 gets "Channel 3". Being static, the table outlives the
    // call and so do the views into it.
    static constexpr std::string_view kChannelTips[16] = {
        "Channel 1",  "Channel 2",  "Channel 3",  "Channel 4",  "Channel 5",  "Channel 6",
        "Channel 7",  "Channel 8",  "Channel 9",  "Channel 10", "Channel 11", "Channel 12",
        "Channel 13", "Channel 14", "Channel 15", "Channel 16"};
    if (const auto c = ChannelOfControl(control)) return kChannelTips[*c];
    // PtzButtonForControl gives an index into the PtzButtons() table, and that entry's tool tip is
    // returned. Every other control gets an empty view.
    if (const auto b = PtzButtonForControl(control))
        return PtzButtons()[static_cast<std::size_t>(*b)].toolTip;
    return {};
}

KeyResult MapMainWindowKey(int key) {
    // Lower-case letters are folded first, so 'a' and 'A' both reach case 'A' (Saving AVI). Only
    // a..z is changed, so kKeyEscape, kKeyEnter and kKeyPageUp pass through untouched.
    if (key >= 'a' && key <= 'z') key = std::toupper(key);
    switch (key) {
        // Keys 1..5 pick splits in rising pane count: 1, 4, 8, 9, 16.
        case '1':
            return {KeyAction::kCommand, kCmdSplit1};
        case '2':
            return {KeyAction::kCommand, kCmdSplit4};
        case '3':
            return {KeyAction::kCommand, kCmdSplit8};
        case '4':
            return {KeyAction::kCommand, kCmdSplit9};
        case '5':
            return {KeyAction::kCommand, kCmdSplit16};
        case 'A':
            return {KeyAction::kCommand, kCmdSavingAvi};
        case 'C':
            return {KeyAction::kCommand, kCmdConnect};
        case 'F':
            return {KeyAction::kCommand, kCmdMaxScreen};
        case 'O':
            return {KeyAction::kCommand, kCmdWatermark};
        // 'S' is taken with no command, so it goes no further.
        case 'S':
            return {KeyAction::kSwallow, 0};
        case kKeyEscape:
            return {KeyAction::kLeaveFullScreen, 0};
        case kKeyEnter:
        case kKeyPageUp:
            return {KeyAction::kPassRaw, 0};
        // Any other key yields the default KeyResult, kNone with command 0, and is passed on.
        default:
            return {};
    }
}

}  // namespace quenmar
