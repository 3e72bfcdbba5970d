/*
 * Turns each PTZ button press into an ordered list of actions: commands to send, waits, and
 * pressed or released display changes. The choice depends on how the buttons are shown before the
 * press. A table ties each button to its control id and tool tip. Small helpers sort buttons into
 * movement, lens and momentary groups, and PtzPanel::Press picks a sequence per group. Each press
 * then applies its own display actions to the panel's state right away, so the next press builds
 * on that result. Separate entries cover User tours and the setup dialog's Goto and Add.
 */
#include "ptz/ptz_buttons.h"

namespace quenmar {

namespace {

using A = PtzAction;

// Kept in enum order, because PtzControlOf indexes this table by the enum value; inserting an
// entry out of order would give buttons the wrong control id.
constexpr std::array<PtzButtonInfo, kPtzButtonCount> kButtons = {{
    {PtzButton::kUp, 1098, "PTZ Up"},
    {PtzButton::kDown, 1101, "PTZ Down"},
    {PtzButton::kLeft, 1099, "PTZ Left"},
    {PtzButton::kRight, 1100, "PTZ Right"},
    {PtzButton::kZoomIn, 1203, "Zoom In"},
    {PtzButton::kZoomOut, 1103, "Zoom Out"},
    {PtzButton::kFocusIn, 1104, "Focus In"},
    {PtzButton::kFocusOut, 1105, "Focus Out"},
    {PtzButton::kStop, 1185, "PTZ Stop"},
    {PtzButton::kIrOpen, 1192, "IR Open"},
    {PtzButton::kIrClose, 1193, "IR Close"},
    {PtzButton::kFlip, 1202, "180 Filp "},
    {PtzButton::kStep, 1191, "Ptz Step "},
    {PtzButton::kPatternStart, 1187, "Pattern Set Start"},
    {PtzButton::kPatternSave, 1189, "Pattern Set Save"},
    {PtzButton::kPatternRun, 1190, "Pattern Run"},
    {PtzButton::kPresetSet, 1195, "Preset Set"},
    {PtzButton::kPresetClear, 1196, "Preset Clear"},
    {PtzButton::kPresetRun, 1194, "Preset Run"},
    {PtzButton::kUser1, 1197, "User01"},
    {PtzButton::kUser2, 1198, "User02"},
    {PtzButton::kUser3, 1199, "User03"},
    {PtzButton::kUser4, 1200, "User04"},
    {PtzButton::kUser5, 1201, "User05"},
    {PtzButton::kSetup, 1102, "Ptz Preset Setup "},
}};

// The movement stop command as a ready-made Send action, reused by most sequences below.
const A kStop = A::Send(kPtzStopCommand);

// Stop, pause, stop, pause: what the pattern and preset buttons send before their command.
void AppendDoubleStop(PtzActions& a) {
    // Appends four actions: stop, 100 ms, stop, 100 ms.
    a.insert(a.end(), {kStop, A::Wait(kPtzPauseMs), kStop, A::Wait(kPtzPauseMs)});
}

// Only the four direction buttons map to a move. Any other button returns nullopt, so Press goes
// on to test the lens group.
std::optional<PtzCommand> MoveOf(PtzButton b) {
    switch (b) {
        case PtzButton::kUp:
            return PtzCommand{PTZ_REQ_MOVE, kPtzMoveUp};
        case PtzButton::kDown:
            return PtzCommand{PTZ_REQ_MOVE, kPtzMoveDown};
        case PtzButton::kLeft:
            return PtzCommand{PTZ_REQ_MOVE, kPtzMoveLeft};
        case PtzButton::kRight:
            return PtzCommand{PTZ_REQ_MOVE, kPtzMoveRight};
        default:
            return std::nullopt;
    }
}

// How a lens button starts and how a second press ends it.
struct Lens {
    PtzCommand start;
    PtzCommand release;     // what a second press sends
    bool releaseAllOnStop;  // the second press releases the other buttons first
};

// Zoom In ends with a zoom stop, but Zoom Out and both focus buttons end with the movement stop.
// Only the zoom buttons clear the other buttons first.
std::optional<Lens> LensOf(PtzButton b) {
    const PtzCommand zoomStop{PTZ_REQ_5002, kPtzValueStop};
    const PtzCommand focusStop{PTZ_REQ_5003, kPtzValueStop};
    switch (b) {
        case PtzButton::kZoomIn:
            return Lens{{PTZ_REQ_5002, kPtzLensIn}, zoomStop, true};
        case PtzButton::kZoomOut:
            // Zoom out and focus out are released with a movement stop.
            return Lens{{PTZ_REQ_5002, kPtzLensOut}, kPtzStopCommand, true};
        case PtzButton::kFocusIn:
            return Lens{{PTZ_REQ_5003, kPtzLensIn}, focusStop, false};
        case PtzButton::kFocusOut:
            return Lens{{PTZ_REQ_5003, kPtzLensOut}, kPtzStopCommand, false};
        default:
            return std::nullopt;
    }
}

// The pattern and preset buttons that show pressed while their command goes out.
std::optional<PtzCommand> MomentaryOf(PtzButton b) {
    switch (b) {
        case PtzButton::kPatternStart:
            return PtzCommand{PTZ_REQ_5005, kPtzPatternStart};
        case PtzButton::kPatternSave:
            return PtzCommand{PTZ_REQ_5005, kPtzPatternSave};
        case PtzButton::kPresetSet:
            return PtzCommand{PTZ_REQ_5006, kPtzPresetStore};
        case PtzButton::kPresetClear:
            return PtzCommand{PTZ_REQ_5006, kPtzPresetClear};
        default:
            return std::nullopt;
    }
}

}  // namespace

const std::array<PtzButtonInfo, kPtzButtonCount>& PtzButtons() {
    return kButtons;
}

// Linear search over the table; an unknown id gives nullopt.
std::optional<PtzButton> PtzButtonForControl(int control) {
    for (const PtzButtonInfo& info : kButtons) {
        if (info.control == control) return info.button;
    }
    return std::nullopt;
}

const std::vector<PtzButton>& PtzButtonsReleasedByAll() {
    static const std::vector<PtzButton> buttons = {
        PtzButton::kLeft, PtzButton::kRight,  PtzButton::kUp,
        PtzButton::kDown, PtzButton::kZoomIn, PtzButton::kZoomOut,
        PtzButton::kFlip, PtzButton::kStop,   PtzButton::kPatternRun};
    return buttons;
}

// `button` must be a real enumerator, since the value indexes the table unchecked.
int PtzControlOf(PtzButton button) {
    return kButtons[static_cast<std::size_t>(button)].control;
}

// Counts from kUser1, so kUser3 gives 21 − 19 = 2; buttons before kUser1 give a negative value and
// return -1.
int PtzUserOf(PtzButton button) {
    const int user = static_cast<int>(button) - static_cast<int>(PtzButton::kUser1);
    return user >= 0 && user < kPtzUsers ? user : -1;
}

// The User buttons fall to the default and return false through PtzUserOf, so together with the
// four named cases, only those buttons leave tours running.
bool PtzButtonStopsTours(PtzButton button) {
    switch (button) {
        case PtzButton::kStop:
        case PtzButton::kFlip:
        case PtzButton::kStep:
        case PtzButton::kSetup:
            return false;
        default:
            return PtzUserOf(button) < 0;
    }
}

// Without step mode, Up shown released gives StopTours, Wait 150, ReleaseAll, Send up,
// ShowPressed(Up). Shown pressed, it gives the stop sequence that releases it instead.
PtzActions PtzPanel::Press(PtzButton b) {
    PtzActions a;
    if (PtzButtonStopsTours(b)) a.insert(a.end(), {A::StopTours(), A::Wait(kPtzTourStopPauseMs)});
    // Read before anything changes, so it is the state the press toggles from.
    const bool pressed = Pressed(b);

    if (const auto move = MoveOf(b)) {
        if (m_stepMode) {
            // Each press moves the camera for a moment.
            a.insert(a.end(), {A::Send(*move), A::Wait(kPtzStepMoveMs), A::ReleaseAll(), kStop});
        } else if (!pressed) {
            a.insert(a.end(), {A::ReleaseAll(), A::Send(*move), A::ShowPressed(b)});
        } else {
            a.insert(a.end(), {A::ReleaseAll(), kStop, A::ShowReleased(b)});
        }
    } else if (const auto lens = LensOf(b)) {
        if (m_stepMode) {
            a.insert(a.end(),
                     {A::Send(lens->start), A::Wait(kPtzStepLensMs), A::ReleaseAll(), kStop});
        } else if (!pressed) {
            a.insert(a.end(), {A::ReleaseAll(), A::Send(lens->start), A::ShowPressed(b)});
        } else {
            // Focus buttons skip this, and Focus In and Out are not in the release-all list
            // anyway.
            if (lens->releaseAllOnStop) a.push_back(A::ReleaseAll());
            a.insert(a.end(), {A::Send(lens->release), A::ShowReleased(b)});
        }
    } else if (const auto momentary = MomentaryOf(b)) {
        // Shown pressed only while the stops and the command go out; after Apply the button ends
        // released.
        a.insert(a.end(), {A::ReleaseAll(), A::ShowPressed(b)});
        AppendDoubleStop(a);
        a.insert(a.end(), {A::Send(*momentary), A::ShowReleased(b)});
    } else {
        switch (b) {
            case PtzButton::kStop:
                // Stop shows pressed for 100 ms; the last ReleaseAll clears it because Stop is in
                // the release-all list.
                a.insert(a.end(), {A::ReleaseAll(), kStop, A::ShowPressed(b), A::Wait(kPtzPauseMs),
                                   A::ReleaseAll()});
                break;
            case PtzButton::kIrOpen:
                a.insert(a.end(), {A::ReleaseAll(), A::Send({PTZ_REQ_5007, kPtzIrOn})});
                break;
            case PtzButton::kIrClose:
                a.insert(a.end(), {A::ReleaseAll(), A::Send({PTZ_REQ_5007, kPtzIrOff})});
                break;
            case PtzButton::kFlip:
                // No release before the flip. Flip is cleared by the closing ReleaseAll, since it
                // is in that list.
                a.insert(a.end(), {A::ShowPressed(b), A::Send({PTZ_REQ_5008, kPtzFlip}),
                                   A::Wait(kPtzPauseMs), A::ReleaseAll()});
                break;
            case PtzButton::kStep:
                // Toggles from the shown Step button, not from m_stepMode. SetStepMode keeps the
                // two equal.
                m_stepMode = !pressed;
                a.insert(a.end(), {pressed ? A::ShowReleased(b) : A::ShowPressed(b), kStop,
                                   A::Wait(kPtzPauseMs), A::ReleaseAll()});
                break;
            case PtzButton::kPatternRun:
                if (!pressed) {
                    a.push_back(A::ReleaseAll());
                    AppendDoubleStop(a);
                    a.insert(a.end(), {A::Send({PTZ_REQ_5005, kPtzPatternRun}), A::ShowPressed(b)});
                } else {
                    a.insert(a.end(),
                             {A::ReleaseAll(), kStop, A::Wait(kPtzPauseMs),
                              A::Send({PTZ_REQ_5008, kPtzPatternEnd}), A::ShowReleased(b)});
                }
                break;
            case PtzButton::kPresetRun:
                a.insert(a.end(), {A::ReleaseAll(), A::ShowPressed(b)});
                AppendDoubleStop(a);
                // Sends the current preset, then advances it. At kPtzLastPreset it wraps to
                // kPtzFirstPreset.
                a.insert(a.end(), {A::Send({PTZ_REQ_5006, static_cast<std::uint16_t>(m_presetNo)}),
                                   A::Wait(kPtzPauseMs), A::ShowReleased(b)});
                m_presetNo = m_presetNo >= kPtzLastPreset ? kPtzFirstPreset : m_presetNo + 1;
                break;
            default:  // the User buttons and Setup have their own entries
                // The User buttons and Setup get an empty list and no state change.
                return {};
        }
    }
    // The shown state changes now, before the controller runs the waits and sends.
    Apply(a);
    return a;
}

PtzActions PtzPanel::PressUser(int user, bool running) {
    // A user out of range gives an empty list and no change.
    if (user < 0 || user >= kPtzUsers) return {};
    PtzActions a{A::ReleaseAll()};
    AppendDoubleStop(a);
    if (!running) {
        // A new tour stops every tour on the camera first, then starts and shows its own button.
        a.insert(a.end(), {A::StopTours(), A::Wait(kPtzTourStopPauseMs), A::StartTour(user),
                           A::ShowPressed(PtzUserButton(user))});
    } else {
        // Ending a tour waits 300 ms before the two stops, then shows the button released.
        a.insert(a.end(), {A::StopTour(user), A::Wait(kPtzTourEndPauseMs), kStop,
                           A::Wait(kPtzPauseMs), kStop, A::ShowReleased(PtzUserButton(user))});
    }
    Apply(a);
    return a;
}

// No Apply is needed, because these actions hold no display steps. The preset number still moves
// to `n`, so Preset Run continues from there.
PtzActions PtzPanel::GotoPreset(int n) {
    if (!IsPtzPresetNumber(n)) return {};
    SetPresetNo(n);
    PtzActions a;
    AppendDoubleStop(a);
    a.push_back(A::Send({PTZ_REQ_5006, static_cast<std::uint16_t>(n)}));
    return a;
}

PtzActions PtzPanel::StorePreset(int n) {
    if (!IsPtzPresetNumber(n)) return {};
    SetPresetNo(n);
    // Stores under `n`, then appends a full Preset Set press. That press brings its own tour stop
    // and display steps, and Press has already applied its state.
    PtzActions a{kStop, A::Wait(kPtzPauseMs),
                 A::Send({PTZ_REQ_5009, static_cast<std::uint16_t>(n)}), A::Wait(kPtzPauseMs)};
    const PtzActions set = Press(PtzButton::kPresetSet);
    a.insert(a.end(), set.begin(), set.end());
    return a;
}

// Only the display kinds change m_pressed. Sends, waits and tour actions are left to the
// controller.
void PtzPanel::Apply(const PtzActions& actions) {
    for (const PtzAction& action : actions) {
        switch (action.kind) {
            case PtzAction::Kind::kReleaseAll:
                for (PtzButton b : PtzButtonsReleasedByAll())
                    m_pressed[Index(b)] = false;
                break;
            case PtzAction::Kind::kShowPressed:
                m_pressed[Index(action.button)] = true;
                break;
            case PtzAction::Kind::kShowReleased:
                m_pressed[Index(action.button)] = false;
                break;
            default:
                break;
        }
    }
}

}  // namespace quenmar
