// What each PTZ button sends, in which order, with which pauses, and how the buttons show
// along the way, from the state the buttons are shown in; the step mode; Preset Run's count.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ptz/ptz_buttons.h"

namespace quenmar {
namespace {

using B = PtzButton;

// Indexes PtzButtons() by the enum value; the last test checks each entry's button equals its
// index, which this lookup needs.
std::string Name(PtzButton b) {
    return std::string(PtzButtons()[static_cast<std::size_t>(b)].toolTip);
}

// One line per action: "5001/FFFF" sends, "wait 100", "release all", "+Zoom In" / "-Zoom In"
// show pressed / released, "stop tours", "start tour 1", "stop tour 1".
std::string Text(const PtzActions& actions) {
    // Joins one line per action with ", " so a whole sequence compares as one string; snprintf
    // into 64 bytes cuts any longer line. Tours print one-based, so user 2 reads as tour 3.
    std::string text;
    for (const PtzAction& a : actions) {
        char line[64];
        switch (a.kind) {
            case PtzAction::Kind::kSend:
                std::snprintf(line, sizeof line, "%04X/%04X", static_cast<unsigned>(a.command.code),
                              static_cast<unsigned>(a.command.value));
                break;
            case PtzAction::Kind::kWait:
                std::snprintf(line, sizeof line, "wait %d", a.ms);
                break;
            case PtzAction::Kind::kReleaseAll:
                std::snprintf(line, sizeof line, "release all");
                break;
            case PtzAction::Kind::kShowPressed:
                std::snprintf(line, sizeof line, "+%s", Name(a.button).c_str());
                break;
            case PtzAction::Kind::kShowReleased:
                std::snprintf(line, sizeof line, "-%s", Name(a.button).c_str());
                break;
            case PtzAction::Kind::kStopTours:
                std::snprintf(line, sizeof line, "stop tours");
                break;
            case PtzAction::Kind::kStartTour:
                std::snprintf(line, sizeof line, "start tour %d", a.user + 1);
                break;
            case PtzAction::Kind::kStopTour:
                std::snprintf(line, sizeof line, "stop tour %d", a.user + 1);
                break;
        }
        if (!text.empty()) text += ", ";
        text += line;
    }
    return text;
}

// Prefix of most presses: tours stop and 150 ms pass before anything else. Stop, Flip and Step do
// not start with it.
const std::string kStopTours = "stop tours, wait 150, ";
// Two movement stops, each followed by 100 ms, sent before pattern, preset and tour commands.
const std::string kDoubleStop = "5001/FFFF, wait 100, 5001/FFFF, wait 100";

struct PressCase {
    const char* what;
    std::vector<B> before;  // pressed first, in order
    B button;
    // Expected Text() of the press's actions.
    std::string actions;
    // Whether Pressed() reports the button down afterwards, which can differ from the last shown
    // change: Flip is shown pressed and cleared by release all, while Step stays shown through it.
    bool pressedAfter;
};

TEST(PtzButtonsTest, EachPressSendsItsCommandsWithTheirPauses) {
    // A second press of a held move or Zoom In sends FFFF with its own code, while Zoom Out and
    // Focus Out send the movement stop 5001/FFFF instead; the focus buttons skip release all on
    // that second press.
    const PressCase cases[] = {
        {"up", {}, B::kUp, kStopTours + "release all, 5001/1000, +PTZ Up", true},
        {"up again", {B::kUp}, B::kUp, kStopTours + "release all, 5001/FFFF, -PTZ Up", false},
        {"down", {}, B::kDown, kStopTours + "release all, 5001/0000, +PTZ Down", true},
        {"left", {}, B::kLeft, kStopTours + "release all, 5001/0100, +PTZ Left", true},
        {"right", {}, B::kRight, kStopTours + "release all, 5001/1100, +PTZ Right", true},
        {"right after up",
         {B::kUp},
         B::kRight,
         kStopTours + "release all, 5001/1100, +PTZ Right",
         true},
        {"zoom in", {}, B::kZoomIn, kStopTours + "release all, 5002/0100, +Zoom In", true},
        {"zoom in again",
         {B::kZoomIn},
         B::kZoomIn,
         kStopTours + "release all, 5002/FFFF, -Zoom In",
         false},
        {"zoom out", {}, B::kZoomOut, kStopTours + "release all, 5002/0000, +Zoom Out", true},
        {"zoom out again: a movement stop",
         {B::kZoomOut},
         B::kZoomOut,
         kStopTours + "release all, 5001/FFFF, -Zoom Out",
         false},
        {"focus in", {}, B::kFocusIn, kStopTours + "release all, 5003/0100, +Focus In", true},
        {"focus in again", {B::kFocusIn}, B::kFocusIn, kStopTours + "5003/FFFF, -Focus In", false},
        {"focus out again: a movement stop",
         {B::kFocusOut},
         B::kFocusOut,
         kStopTours + "5001/FFFF, -Focus Out",
         false},
        // Release all leaves the focus buttons as they are: the next press releases.
        {"focus in survives a move",
         {B::kFocusIn, B::kUp},
         B::kFocusIn,
         kStopTours + "5003/FFFF, -Focus In",
         false},
        {"stop", {}, B::kStop, "release all, 5001/FFFF, +PTZ Stop, wait 100, release all", false},
        {"stop while up",
         {B::kUp},
         B::kStop,
         "release all, 5001/FFFF, +PTZ Stop, wait 100, release all",
         false},
        {"IR open", {}, B::kIrOpen, kStopTours + "release all, 5007/0100", false},
        {"IR close", {}, B::kIrClose, kStopTours + "release all, 5007/0000", false},
        {"flip", {}, B::kFlip, "+180 Filp , 5008/0100, wait 100, release all", false},
        {"step on", {}, B::kStep, "+Ptz Step , 5001/FFFF, wait 100, release all", true},
        {"step off", {B::kStep}, B::kStep, "-Ptz Step , 5001/FFFF, wait 100, release all", false},
        {"pattern start",
         {},
         B::kPatternStart,
         kStopTours + "release all, +Pattern Set Start, " + kDoubleStop +
             ", 5005/0100, -Pattern Set Start",
         false},
        {"pattern save",
         {},
         B::kPatternSave,
         kStopTours + "release all, +Pattern Set Save, " + kDoubleStop +
             ", 5005/0000, -Pattern Set Save",
         false},
        {"pattern run",
         {},
         B::kPatternRun,
         kStopTours + "release all, " + kDoubleStop + ", 5005/FFFF, +Pattern Run",
         true},
        {"pattern run again: the pattern ends",
         {B::kPatternRun},
         B::kPatternRun,
         kStopTours + "release all, 5001/FFFF, wait 100, 5008/0000, -Pattern Run",
         false},
        {"preset set",
         {},
         B::kPresetSet,
         kStopTours + "release all, +Preset Set, " + kDoubleStop + ", 5006/0100, -Preset Set",
         false},
        {"preset clear",
         {},
         B::kPresetClear,
         kStopTours + "release all, +Preset Clear, " + kDoubleStop + ", 5006/0000, -Preset Clear",
         false},
        {"preset run",
         {},
         B::kPresetRun,
         kStopTours + "release all, +Preset Run, " + kDoubleStop +
             ", 5006/0001, wait 100, -Preset Run",
         false},
        // Step mode: a move for 100 ms, zoom and focus for 300 ms, then a movement stop.
        {"step up",
         {B::kStep},
         B::kUp,
         kStopTours + "5001/1000, wait 100, release all, 5001/FFFF",
         false},
        {"step left",
         {B::kStep},
         B::kLeft,
         kStopTours + "5001/0100, wait 100, release all, 5001/FFFF",
         false},
        {"step zoom in",
         {B::kStep},
         B::kZoomIn,
         kStopTours + "5002/0100, wait 300, release all, 5001/FFFF",
         false},
        {"step focus out",
         {B::kStep},
         B::kFocusOut,
         kStopTours + "5003/0000, wait 300, release all, 5001/FFFF",
         false},
        {"step on releases a held move",
         {B::kUp, B::kStep},
         B::kUp,
         kStopTours + "5001/1000, wait 100, release all, 5001/FFFF",
         false},
    };
    // Each case builds a fresh panel and applies its earlier presses first, so no state carries
    // between cases.
    for (const PressCase& c : cases) {
        SCOPED_TRACE(c.what);
        PtzPanel panel;
        for (B b : c.before)
            panel.Press(b);
        // Only the last press's actions are compared; the presses in before just set the state.
        EXPECT_EQ(Text(panel.Press(c.button)), c.actions);
        EXPECT_EQ(panel.Pressed(c.button), c.pressedAfter);
    }
}

TEST(PtzButtonsTest, ReleaseAllLeavesFocusAndStepShownAsTheyAre) {
    PtzPanel panel;
    // Focus In and Step stay shown though later presses release all; in step mode Zoom In and Left
    // only pulse, so they are not left down.
    for (B b : {B::kFocusIn, B::kStep, B::kZoomIn, B::kLeft})
        panel.Press(b);
    EXPECT_TRUE(panel.Pressed(B::kFocusIn));
    EXPECT_TRUE(panel.Pressed(B::kStep));
    // In step mode the moves do not stay pressed.
    EXPECT_FALSE(panel.Pressed(B::kZoomIn));
    EXPECT_FALSE(panel.Pressed(B::kLeft));
    EXPECT_TRUE(panel.stepMode());
}

TEST(PtzButtonsTest, PresetRunGoesFromOneTo255AndStartsAgain) {
    PtzPanel panel;
    std::vector<int> sent;
    // A fresh panel sends 1, each press adds one up to 255, and the 256th wraps to 1. Only the
    // 5006 send of each press is kept; the size check proves there is one per press.
    for (int i = 0; i < 256; ++i) {
        for (const PtzAction& a : panel.Press(B::kPresetRun)) {
            if (a.kind == PtzAction::Kind::kSend && a.command.code == PTZ_REQ_5006)
                sent.push_back(a.command.value);
        }
    }
    ASSERT_EQ(sent.size(), 256u);
    for (int i = 0; i < 255; ++i)
        EXPECT_EQ(sent[static_cast<std::size_t>(i)], i + 1);
    EXPECT_EQ(sent[255], 1);
}

TEST(PtzButtonsTest, UserButtonsStartAndStopTheirTour) {
    PtzPanel panel;
    // User index 2 is tour 3 and button User03: starting releases moves, sends two stops, stops
    // all tours and then starts this one.
    EXPECT_EQ(Text(panel.PressUser(2, false)),
              "release all, " + kDoubleStop + ", stop tours, wait 150, start tour 3, +User03");
    EXPECT_TRUE(panel.Pressed(B::kUser3));
    // Stopping waits 300 ms after the tour stop, then sends two movement stops and releases the
    // button.
    EXPECT_EQ(Text(panel.PressUser(2, true)),
              "release all, " + kDoubleStop +
                  ", stop tour 3, wait 300, 5001/FFFF, wait 100, 5001/FFFF, -User03");
    EXPECT_FALSE(panel.Pressed(B::kUser3));
    // Index 5 yields no actions at all.
    EXPECT_TRUE(panel.PressUser(5, false).empty());
}

TEST(PtzButtonsTest, TheDialogsGotoAndAddGoThroughThePresetNumber) {
    PtzPanel panel;
    // Going to a preset stops no tours: two movement stops, then 5006 with the number.
    EXPECT_EQ(Text(panel.GotoPreset(7)), kDoubleStop + ", 5006/0007");
    // Storing sends 5009 with the number between movement stops, then the same actions as a Preset
    // Set press.
    EXPECT_EQ(Text(panel.StorePreset(9)), "5001/FFFF, wait 100, 5009/0009, wait 100, " +
                                              kStopTours + "release all, +Preset Set, " +
                                              kDoubleStop + ", 5006/0100, -Preset Set");
    // Preset Run goes on from the number used last.
    EXPECT_NE(Text(panel.Press(B::kPresetRun)).find("5006/0009"), std::string::npos);
    // 0 and 256, just outside the 1 to 255 run of Preset Run, yield nothing.
    EXPECT_TRUE(panel.GotoPreset(0).empty());
    EXPECT_TRUE(panel.StorePreset(256).empty());
}

TEST(PtzButtonsTest, ControlsAndToolTips) {
    // Control ids map to buttons and back; 1188 has no button.
    EXPECT_EQ(PtzButtonForControl(1203), B::kZoomIn);
    EXPECT_EQ(PtzButtonForControl(1201), B::kUser5);
    EXPECT_EQ(PtzButtonForControl(1188), std::nullopt);
    EXPECT_EQ(PtzControlOf(B::kFlip), 1202);
    // Tool tips compare exactly, trailing space included, since Text() prints them as they are.
    EXPECT_EQ(Name(B::kFlip), "180 Filp ");
    EXPECT_EQ(Name(B::kStep), "Ptz Step ");
    EXPECT_EQ(Name(B::kSetup), "Ptz Preset Setup ");
    // Checks the table is in enum order, which Name() relies on.
    for (int i = 0; i < kPtzButtonCount; ++i)
        EXPECT_EQ(static_cast<int>(PtzButtons()[static_cast<std::size_t>(i)].button), i);
    // User buttons give their zero-based index; any other button gives -1.
    EXPECT_EQ(PtzUserOf(B::kUser1), 0);
    EXPECT_EQ(PtzUserOf(B::kSetup), -1);
}

}  // namespace
}  // namespace quenmar
