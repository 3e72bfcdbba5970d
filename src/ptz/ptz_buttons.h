#pragma once

// The PTZ buttons of the main window and what a press does: the commands each one sends, the
// pauses between them, and how the buttons are shown (pressed or released) along the way.
// A press is turned into a list of actions here, from the state the buttons are shown in;
// the controller (ptz_controller.h) carries the actions out in press order.
//
// Threads: plain values and functions; a PtzPanel belongs to the window thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ptz/ptz_packet.h"
#include "ptz/ptz_tables.h"

namespace quenmar {

enum class PtzButton : int {
    kUp,
    kDown,
    kLeft,
    kRight,
    kZoomIn,
    kZoomOut,
    kFocusIn,
    kFocusOut,
    kStop,
    kIrOpen,
    kIrClose,
    kFlip,
    kStep,
    kPatternStart,
    kPatternSave,
    kPatternRun,
    kPresetSet,
    kPresetClear,
    kPresetRun,
    kUser1,
    kUser2,
    kUser3,
    kUser4,
    kUser5,
    kSetup,  // opens the PTZ setup dialog
};
inline constexpr int kPtzButtonCount = static_cast<int>(PtzButton::kSetup) + 1;

struct PtzButtonInfo {
    PtzButton button;
    int control;               // the window's control id
    std::string_view toolTip;  // as shown, trailing blanks included
};
// Every button, in enum order.
const std::array<PtzButtonInfo, kPtzButtonCount>& PtzButtons();
std::optional<PtzButton> PtzButtonForControl(int control);
int PtzControlOf(PtzButton button);

inline constexpr PtzButton PtzUserButton(int user) {  // user 0..4
    return static_cast<PtzButton>(static_cast<int>(PtzButton::kUser1) + user);
}
// The user 0..4 of a User button, or -1.
int PtzUserOf(PtzButton button);

// The buttons a "release all" shows released: the movement buttons, Zoom In and Out, Flip,
// Stop and Pattern Run (not Focus In and Out).
const std::vector<PtzButton>& PtzButtonsReleasedByAll();

// Pressing a movement, lens, IR, pattern or preset button first stops the tours that drive
// the same camera; Stop, Flip and Step do not.
bool PtzButtonStopsTours(PtzButton button);

// The pauses of the press sequences, in milliseconds.
inline constexpr int kPtzPauseMs = 100;          // between stops, after a flip or a stop
inline constexpr int kPtzStepMoveMs = 100;       // a move in step mode
inline constexpr int kPtzStepLensMs = 300;       // zoom or focus in step mode
inline constexpr int kPtzTourStopPauseMs = 150;  // after stopping the tours of a camera
inline constexpr int kPtzTourEndPauseMs = 300;   // after a tour was told to stop

struct PtzAction {
    enum class Kind {
        kSend,          // command to the target camera
        kWait,          // ms
        kReleaseAll,    // the movement buttons, Zoom, Flip, Stop and Pattern Run shown released
        kShowPressed,   // button
        kShowReleased,  // button
        kStopTours,     // every tour on the target camera stops, its button released
        kStartTour,     // user's tour starts on the target camera
        kStopTour,      // user's tour stops
    };
    Kind kind = Kind::kSend;
    PtzCommand command;
    int ms = 0;
    PtzButton button = PtzButton::kStop;
    int user = -1;

    bool operator==(const PtzAction&) const = default;
    static PtzAction Send(PtzCommand c) { return {Kind::kSend, c, 0, PtzButton::kStop, -1}; }
    static PtzAction Wait(int ms) { return {Kind::kWait, {}, ms, PtzButton::kStop, -1}; }
    static PtzAction ReleaseAll() { return {Kind::kReleaseAll, {}, 0, PtzButton::kStop, -1}; }
    static PtzAction ShowPressed(PtzButton b) { return {Kind::kShowPressed, {}, 0, b, -1}; }
    static PtzAction ShowReleased(PtzButton b) { return {Kind::kShowReleased, {}, 0, b, -1}; }
    static PtzAction StopTours() { return {Kind::kStopTours, {}, 0, PtzButton::kStop, -1}; }
    static PtzAction StartTour(int u) { return {Kind::kStartTour, {}, 0, PtzUserButton(u), u}; }
    static PtzAction StopTour(int u) { return {Kind::kStopTour, {}, 0, PtzUserButton(u), u}; }
};
using PtzActions = std::vector<PtzAction>;

// The buttons as they are shown, the step mode and the preset Preset Run sends next: what a
// press depends on. Presses change it at once (as their actions will show it), so presses
// that follow one another quickly see each other's result before the camera has.
class PtzPanel {
  public:
    bool Pressed(PtzButton button) const { return m_pressed[Index(button)]; }
    bool stepMode() const { return m_stepMode; }
    int presetNo() const { return m_presetNo; }
    // The number the dialog's Goto or Add used; Preset Run goes on from there.
    void SetPresetNo(int n) { m_presetNo = IsPtzPresetNumber(n) ? n : 1; }
    // A button shown otherwise than by a press: a tour that ended without its button, or one
    // that still runs when the buttons are reset.
    void SetShown(PtzButton button, bool pressed) { m_pressed[Index(button)] = pressed; }
    // Step mode on or off, its button shown with it, as if Step had been pressed before.
    void SetStepMode(bool on) {
        m_stepMode = on;
        SetShown(PtzButton::kStep, on);
    }

    // The actions of a press of `button` (not kSetup, not a User button) and the state after
    // it. The tours of the camera are stopped first when the button does that.
    PtzActions Press(PtzButton button);
    // A User button: `running` tells whether that user's tour runs now.
    PtzActions PressUser(int user, bool running);
    // The dialog's Goto and Add.
    PtzActions GotoPreset(int n);
    PtzActions StorePreset(int n);

  private:
    static std::size_t Index(PtzButton b) { return static_cast<std::size_t>(b); }
    void Apply(const PtzActions& actions);

    std::array<bool, kPtzButtonCount> m_pressed{};
    bool m_stepMode = false;
    int m_presetNo = 1;
};

}  // namespace quenmar
