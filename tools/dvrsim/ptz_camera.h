#pragma once

// The simulated pan-tilt-zoom cameras: one per channel, driven by the viewer's PTZ packets.
//
// A camera looks at a world kPtzWorldViews views wide and as many high (a view is what the
// camera sees at zoom 1). Its state is a function of time: commands start and stop motions,
// and the state at any later time follows from the motions running since. Times are
// milliseconds on a clock the caller chooses (the simulator's: since its start), passed in
// explicitly, so the model is exact and the tests need no waiting. A time earlier than one
// already seen counts as that one: nothing ever moves backwards.
//
// Commands (code / value, as the viewer sends them):
//   0x5001 move: 0x1000 up, 0 down, 0x0100 left, 0x1100 right; pan and tilt at
//          kPtzPanViewsPerSecond in that one direction (a move replaces the one before), the
//          view's centre kept inside [0.5, world - 0.5] so that the zoom-1 view stays in the
//          world. 0xFFFF stops every motion: pan, tilt, zoom and focus (the viewer releases
//          zoom out and focus out with it).
//   0x5002 zoom: 0x0100 in, 0 out (x kPtzZoomFactorPerSecond a second, within
//          kPtzMinZoom..kPtzMaxZoom), 0xFFFF stops the zoom only.
//   0x5003 focus: 0x0100 in, 0 out (the focus offset moves at kPtzFocusPerSecond within
//          -kPtzMaxFocus..kPtzMaxFocus; 0 is sharp, the picture blurs with the offset's
//          size), 0xFFFF stops the focus only.
//   0x5007 infrared lamp: 0x0100 on (the picture turns grey), 0 off.
//   0x5008 0x0100 turns the picture by 180 degrees (each one toggles); 0 ends a running
//          pattern.
//   0x5009 n, 1..255: the preset number a following store or clear applies to (1 at start).
//   0x5006 0x0100 stores the view (centre, zoom, focus) under that number, 0 clears it,
//          1..255 recalls a stored preset: motions stop, a running pattern ends, the view
//          jumps there. A number never stored changes nothing.
//   0x5005 0x0100 starts recording a pattern: the view now, then every move, zoom and focus
//          command (stops included) with its time, up to kPtzMaxPatternSteps. 0 saves the
//          recording as the pattern (replacing the one before). 0xFFFF runs the saved
//          pattern in a loop: each round starts at the recorded view with every motion
//          stopped and replays the commands at their times; a round lasts from the
//          recording's start to its save.
// While a pattern runs, 0x5001/0xFFFF halts the motion of the moment and the pattern goes
// on with its next command; 0x5008/0, a preset recall, a new recording and any move, zoom
// or focus command end it. Infrared and flip are the operator's, never part of a pattern.
// Every other code or value, and a channel the DVR does not have, changes nothing; the
// outcome says why.
//
// Threads: PtzCamera is a plain value, used under its owner's lock. PtzCameras holds every
// channel's camera behind one mutex; any thread may call it (the simulator's command threads
// apply packets, its streaming threads read states to render pictures).

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/packet.h"

namespace dvrsim {

inline constexpr double kPtzWorldViews = 4.0;
inline constexpr double kPtzPanViewsPerSecond = 0.5;
inline constexpr double kPtzZoomFactorPerSecond = 1.5;
inline constexpr double kPtzMinZoom = 1.0;
inline constexpr double kPtzMaxZoom = 4.0;
inline constexpr double kPtzFocusPerSecond = 0.5;
inline constexpr double kPtzMaxFocus = 1.0;
inline constexpr std::size_t kPtzMaxPatternSteps = 256;

// The values of the command table. kPtzOn: zoom in, focus in, IR on, flip, store a preset,
// start recording. kPtzOff: zoom out, focus out, IR off, end the pattern, clear a preset,
// save the recording. kPtzStop: stop; run the pattern.
inline constexpr std::uint16_t kPtzUp = 0x1000;
inline constexpr std::uint16_t kPtzDown = 0x0000;
inline constexpr std::uint16_t kPtzLeft = 0x0100;
inline constexpr std::uint16_t kPtzRight = 0x1100;
inline constexpr std::uint16_t kPtzOn = 0x0100;
inline constexpr std::uint16_t kPtzOff = 0x0000;
inline constexpr std::uint16_t kPtzStop = 0xFFFF;

enum class PtzPatternState { kIdle, kRecording, kRunning };
const char* PtzPatternName(PtzPatternState state);  // "idle", "recording", "running"

// Where the camera looks: the view's centre in views from the world's left and top edges,
// the zoom, the focus offset.
struct PtzView {
    double x = kPtzWorldViews / 2;
    double y = kPtzWorldViews / 2;
    double zoom = kPtzMinZoom;
    double focus = 0.0;
};

struct PtzState {
    PtzView view;
    bool ir = false;
    bool flipped = false;
    PtzPatternState pattern = PtzPatternState::kIdle;
};

// One PTZ packet's fields.
struct PtzCommand {
    std::uint32_t code = 0;
    std::uint16_t channel = 0;  // 0-based, as sent
    std::uint16_t value = 0;
    bool paddingNonZero = false;  // a byte of 16..75 was not zero (the command still counts)
};

// True for the codes of the PTZ range, 0x5000..0x50FF (known or not).
bool IsPtzCode(std::uint32_t code);
// Reads the fields: the code (u32 little-endian at 8), channel and value (u16 big-endian at
// 12 and 14) and whether 16..75 hold anything.
PtzCommand ParsePtzPacket(const quenmar::PktHdr& packet);

enum class PtzOutcome {
    kApplied,      // the camera did what was asked
    kNoEffect,     // understood, but nothing to do (a preset never stored, no pattern, ...)
    kBadValue,     // a value outside the command's table
    kUnknownCode,  // a code of the PTZ range the camera does not know
    kBadChannel,   // a channel the DVR does not have
    kNotLoggedIn,  // sent before a login (the simulator's, not the camera's)
};
// "applied", "no-effect", "bad-value", "unknown-code", "bad-channel", "not-logged-in".
const char* PtzOutcomeName(PtzOutcome outcome);

struct PtzResult {
    PtzOutcome outcome = PtzOutcome::kApplied;
    std::string note;  // why, for a result other than kApplied
};

class PtzCamera {
  public:
    // Applies one command at `nowMs`.
    PtzResult Apply(std::uint32_t code, std::uint16_t value, std::int64_t nowMs);
    // The state at `nowMs` (the camera moves on to then).
    PtzState StateAt(std::int64_t nowMs);

    int presetNumber() const { return presetNumber_; }
    bool HasPreset(int number) const { return presets_.count(number) != 0; }
    // Commands of the saved pattern; nullopt when none was saved.
    std::optional<std::size_t> PatternSteps() const;

  private:
    struct Motion {
        int pan = 0;    // -1 left, 1 right
        int tilt = 0;   // -1 up, 1 down
        int zoom = 0;   // 1 in, -1 out
        int focus = 0;  // 1 in, -1 out
    };
    struct PatternStep {
        std::int64_t offsetMs = 0;
        std::uint32_t code = 0;
        std::uint16_t value = 0;
    };
    struct Pattern {
        PtzView start;
        std::vector<PatternStep> steps;
        std::int64_t roundMs = 1;
    };

    void AdvanceTo(std::int64_t nowMs);
    void MoveUntil(std::int64_t ms);  // runs the motions from lastMs_ to ms
    void StartRound(std::int64_t ms);
    PtzResult ApplyMotion(std::uint32_t code, std::uint16_t value);
    PtzResult ApplyPattern(std::uint16_t value, std::int64_t nowMs);
    PtzResult ApplyPreset(std::uint16_t value);
    static PtzResult Result(PtzOutcome outcome, std::string note);

    std::int64_t lastMs_ = 0;
    bool started_ = false;  // lastMs_ holds a time
    PtzView view_;
    Motion motion_;
    bool ir_ = false;
    bool flipped_ = false;
    int presetNumber_ = 1;
    std::map<int, PtzView> presets_;

    bool recording_ = false;
    std::int64_t recordStartMs_ = 0;
    Pattern recorded_;
    std::optional<Pattern> pattern_;  // the saved one
    bool running_ = false;
    std::int64_t runStartMs_ = 0;
    std::int64_t round_ = 0;
    std::size_t nextStep_ = 0;
};

// Every channel's camera, guarded.
class PtzCameras {
  public:
    explicit PtzCameras(int channels);

    int channels() const { return static_cast<int>(cameras_.size()); }
    // Applies a command to its channel's camera at `nowMs`; the camera's state after it goes to
    // `after` when the channel exists.
    PtzResult Apply(const PtzCommand& command, std::int64_t nowMs, std::optional<PtzState>* after);
    // A channel's camera at `nowMs`; nullopt for a channel the DVR does not have.
    std::optional<PtzState> State(int channel, std::int64_t nowMs);

  private:
    std::mutex mutex_;
    std::vector<PtzCamera> cameras_;  // guarded by mutex_
};

}  // namespace dvrsim
