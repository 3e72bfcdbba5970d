// The simulated PTZ cameras: the model on explicit times (motion rates, the world's edges,
// zoom and focus limits, what each stop stops, presets, patterns, flip and lamp, bad input),
// the log line, and the pictures a camera's state gives.

#include "ptz_camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "media/mpeg4_header.h"
#include "media/xvid_decoder.h"
#include "ptz_log.h"
#include "ptz_stream.h"
#include "ptz_view.h"
#include "scene.h"

namespace dvrsim {
namespace {

// The log lines print these codes as kMove 0x5001, kZoom 0x5002, kLamp 0x5007, kFlip 0x5008 and
// kPresetNumber 0x5009.
constexpr std::uint32_t kMove = quenmar::PTZ_REQ_MOVE;
constexpr std::uint32_t kZoom = quenmar::PTZ_REQ_5002;
constexpr std::uint32_t kFocus = quenmar::PTZ_REQ_5003;
constexpr std::uint32_t kPattern = quenmar::PTZ_REQ_5005;
constexpr std::uint32_t kPreset = quenmar::PTZ_REQ_5006;
constexpr std::uint32_t kLamp = quenmar::PTZ_REQ_5007;
constexpr std::uint32_t kFlip = quenmar::PTZ_REQ_5008;
constexpr std::uint32_t kPresetNumber = quenmar::PTZ_REQ_5009;
// kEps is SameState's tolerance. It is tighter than ExpectView's 1e-6 because a refused command
// must leave the state exactly as it was, not merely close to it.
constexpr double kEps = 1e-9;

// Each of the four view fields is compared within 1e-6, and `where` names the checkpoint in any
// failure message.
void ExpectView(const PtzView& v, double x, double y, double zoom, double focus,
                const char* where) {
    EXPECT_NEAR(v.x, x, 1e-6) << where;
    EXPECT_NEAR(v.y, y, 1e-6) << where;
    EXPECT_NEAR(v.zoom, zoom, 1e-6) << where;
    EXPECT_NEAR(v.focus, focus, 1e-6) << where;
}

// The view is compared within kEps, and the lamp, flip and pattern fields must match exactly.
bool SameState(const PtzState& a, const PtzState& b) {
    return std::fabs(a.view.x - b.view.x) < kEps && std::fabs(a.view.y - b.view.y) < kEps &&
           std::fabs(a.view.zoom - b.view.zoom) < kEps &&
           std::fabs(a.view.focus - b.view.focus) < kEps && a.ir == b.ir &&
           a.flipped == b.flipped && a.pattern == b.pattern;
}

// The note is dropped from the PtzResult so a test can compare the outcome alone. ms is the
// command's time stamp in milliseconds.
PtzOutcome Apply(PtzCamera& camera, std::uint32_t code, std::uint16_t value, std::int64_t ms) {
    return camera.Apply(code, value, ms).outcome;
}

// --- motion ---

struct MoveCase {
    // value is the move's direction. dx and dy are the view's expected change: after one second in
    // the first test, and after a minute in the second.
    std::uint16_t value;
    double dx, dy;
};

// A fresh camera looks at (2, 2) with zoom 1 and focus 0. A move stamped 1000 still shows that
// view at 1000, half of dx and dy at 1500, and all of them at 2000. Up gives a negative dy, so y
// grows downward.
TEST(PtzCameraTest, MovesGoHalfAViewASecondInTheirDirection) {
    const MoveCase cases[] = {
        {kPtzUp, 0, -0.5}, {kPtzDown, 0, 0.5}, {kPtzLeft, -0.5, 0}, {kPtzRight, 0.5, 0}};
    for (const MoveCase& c : cases) {
        PtzCamera camera;
        ASSERT_EQ(Apply(camera, kMove, c.value, 1000), PtzOutcome::kApplied);
        ExpectView(camera.StateAt(1000).view, 2, 2, 1, 0, "at once");
        ExpectView(camera.StateAt(1500).view, 2 + c.dx / 2, 2 + c.dy / 2, 1, 0, "half a second");
        ExpectView(camera.StateAt(2000).view, 2 + c.dx, 2 + c.dy, 1, 0, "one second");
    }
}

// A minute at 0.5 a second would cover 30 views, but the view stops 1.5 from the start, at 0.5 or
// 3.5 on each axis.
TEST(PtzCameraTest, TheViewStaysInsideTheWorld) {
    const MoveCase cases[] = {
        {kPtzUp, 0, -1.5}, {kPtzDown, 0, 1.5}, {kPtzLeft, -1.5, 0}, {kPtzRight, 1.5, 0}};
    for (const MoveCase& c : cases) {
        PtzCamera camera;
        Apply(camera, kMove, c.value, 0);
        ExpectView(camera.StateAt(60000).view, 2 + c.dx, 2 + c.dy, 1, 0, "a minute on");
        // Back the other way starts from the edge at once.
        Apply(camera, kMove,
              c.value == kPtzUp     ? kPtzDown
              : c.value == kPtzDown ? kPtzUp
              : c.value == kPtzLeft ? kPtzRight
                                    : kPtzLeft,
              60000);
        // Turning back at 60000 leaves the edge with no delay for the time spent pushing against
        // it. One second later the view is 0.5 back, for example 3.5 - 0.5 = 3.0, which is 2 + 1.5
        // * 2 / 3.
        ExpectView(camera.StateAt(61000).view, 2 + c.dx * 2 / 3, 2 + c.dy * 2 / 3, 1, 0, "back");
    }
}

TEST(PtzCameraTest, ZoomChangesByHalfASecondWithinOneToFour) {
    PtzCamera camera;
    Apply(camera, kZoom, kPtzOn, 0);
    EXPECT_NEAR(camera.StateAt(1000).view.zoom, 1.5, 1e-9);
    EXPECT_NEAR(camera.StateAt(2000).view.zoom, 2.25, 1e-9);
    EXPECT_NEAR(camera.StateAt(10000).view.zoom, 4.0, 1e-9);
    Apply(camera, kZoom, kPtzOff, 10000);
    EXPECT_NEAR(camera.StateAt(11000).view.zoom, 4.0 / 1.5, 1e-9);
    EXPECT_NEAR(camera.StateAt(20000).view.zoom, 1.0, 1e-9);
}

// Focus changes by 0.5 a second. It reads 0.5 one second after turning back from the limit at
// 9000, so kPtzMaxFocus is 1. Eleven seconds of focusing out then leave it held at -1.
TEST(PtzCameraTest, FocusMovesHalfAUnitASecondWithinItsRange) {
    PtzCamera camera;
    Apply(camera, kFocus, kPtzOn, 0);
    EXPECT_NEAR(camera.StateAt(1000).view.focus, 0.5, 1e-9);
    EXPECT_NEAR(camera.StateAt(9000).view.focus, kPtzMaxFocus, 1e-9);
    Apply(camera, kFocus, kPtzOff, 9000);
    EXPECT_NEAR(camera.StateAt(10000).view.focus, 0.5, 1e-9);
    EXPECT_NEAR(camera.StateAt(20000).view.focus, -kPtzMaxFocus, 1e-9);
}

// All three motions start at 0 and one stop comes at 1000; the expected view is taken at 2000. The
// move stop freezes x at 2.5, zoom at 1.5 and focus at 0.5 together. A zoom or focus stop freezes
// only its own value at its one-second level, and the other motions run a second second (x 3.0,
// zoom 2.25, focus 1.0).
TEST(PtzCameraTest, TheMoveStopStopsEveryMotionAndTheOtherStopsOnlyTheirOwn) {
    struct StopCase {
        std::uint32_t code;
        double x, zoom, focus;  // two seconds after the start, one after the stop
    };
    // Right, zoom in and focus in from 0; the stop at one second.
    const StopCase cases[] = {
        {kMove, 2.5, 1.5, 0.5},
        {kZoom, 3.0, 1.5, 1.0},
        {kFocus, 3.0, 2.25, 0.5},
    };
    for (const StopCase& c : cases) {
        PtzCamera camera;
        Apply(camera, kMove, kPtzRight, 0);
        Apply(camera, kZoom, kPtzOn, 0);
        Apply(camera, kFocus, kPtzOn, 0);
        ASSERT_EQ(Apply(camera, c.code, kPtzStop, 1000), PtzOutcome::kApplied);
        ExpectView(camera.StateAt(2000).view, c.x, 2, c.zoom, c.focus, "after the stop");
    }
}

// After one second right and one second up, x keeps its 2.5 and y goes 0.5 up to 1.5, so the up
// move did not add to the right one.
TEST(PtzCameraTest, ANewMoveReplacesTheOneBefore) {
    PtzCamera camera;
    Apply(camera, kMove, kPtzRight, 0);
    Apply(camera, kMove, kPtzUp, 1000);
    ExpectView(camera.StateAt(2000).view, 2.5, 1.5, 1, 0, "right, then up");
}

// The camera keeps the latest time it has seen, here 2000. The look at 1500 returns the 2000
// state, and the stop stamped 500 acts at 2000, so x is still 2.5 at 3000.
TEST(PtzCameraTest, TimeNeverRunsBackwards) {
    PtzCamera camera;
    Apply(camera, kMove, kPtzRight, 1000);
    EXPECT_NEAR(camera.StateAt(2000).view.x, 2.5, 1e-9);
    // A look or a command stamped earlier than one already seen counts as that one.
    EXPECT_NEAR(camera.StateAt(1500).view.x, 2.5, 1e-9);
    Apply(camera, kMove, kPtzStop, 500);
    EXPECT_NEAR(camera.StateAt(3000).view.x, 2.5, 1e-9);
}

// --- lamp, flip ---

TEST(PtzCameraTest, LampSwitchesAndEveryFlipTurnsThePicture) {
    // Lamp on sets ir and lamp off clears it. Each flip with kPtzOn toggles flipped, so after an
    // odd number of flips the picture is turned and after an even number it is not.
    PtzCamera camera;
    Apply(camera, kLamp, kPtzOn, 0);
    EXPECT_TRUE(camera.StateAt(0).ir);
    Apply(camera, kLamp, kPtzOff, 0);
    EXPECT_FALSE(camera.StateAt(0).ir);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(Apply(camera, kFlip, kPtzOn, i), PtzOutcome::kApplied);
        EXPECT_EQ(camera.StateAt(i).flipped, i % 2 == 1) << "flip " << i;
    }
}

// --- presets ---

TEST(PtzCameraTest, PresetsStoreRecallAndClearTheView) {
    // Preset number 7 is chosen first. kPreset with kPtzOn stores the current view under the
    // chosen number, kPtzOff clears that number, and a plain number such as 7 or 8 recalls it.
    PtzCamera camera;
    Apply(camera, kPresetNumber, 7, 0);
    EXPECT_EQ(camera.presetNumber(), 7);
    Apply(camera, kMove, kPtzRight, 0);
    Apply(camera, kZoom, kPtzOn, 0);
    // The move stop at 1000 also halts the zoom, so preset 7 holds (2.5, 2) with zoom 1.5 and
    // focus 0.
    Apply(camera, kMove, kPtzStop, 1000);
    ASSERT_EQ(Apply(camera, kPreset, kPtzOn, 1000), PtzOutcome::kApplied);  // store 7
    EXPECT_TRUE(camera.HasPreset(7));

    // Elsewhere, and moving: a recall stops every motion and jumps back.
    Apply(camera, kMove, kPtzDown, 2000);
    Apply(camera, kFocus, kPtzOff, 2000);
    // The recall comes at 3000, after a second of moving down and focusing out. The view jumps
    // back exactly, and the look at 5000 shows no motion left running.
    ASSERT_EQ(Apply(camera, kPreset, 7, 3000), PtzOutcome::kApplied);
    ExpectView(camera.StateAt(3000).view, 2.5, 2, 1.5, 0, "recalled");
    ExpectView(camera.StateAt(5000).view, 2.5, 2, 1.5, 0, "and still");

    // A number never stored changes nothing.
    Apply(camera, kMove, kPtzLeft, 5000);
    const PtzState before = camera.StateAt(6000);
    // before is taken at 6000, one second into the left move. After the recall of 8 is refused, x
    // keeps falling by 0.5 a second.
    EXPECT_EQ(Apply(camera, kPreset, 8, 6000), PtzOutcome::kNoEffect);
    EXPECT_NEAR(camera.StateAt(7000).view.x, before.view.x - 0.5, 1e-9) << "still moving";

    // Clearing applies to the chosen number.
    ASSERT_EQ(Apply(camera, kPreset, kPtzOff, 7000), PtzOutcome::kApplied);
    EXPECT_FALSE(camera.HasPreset(7));
    EXPECT_EQ(Apply(camera, kPreset, 7, 7000), PtzOutcome::kNoEffect);
    EXPECT_EQ(Apply(camera, kPreset, kPtzOff, 7000), PtzOutcome::kNoEffect);
}

// With no kPresetNumber ever sent, the chosen number is 1.
TEST(PtzCameraTest, StoreWithoutAChosenNumberUsesPresetOne) {
    PtzCamera camera;
    Apply(camera, kPreset, kPtzOn, 0);
    EXPECT_TRUE(camera.HasPreset(1));
}

// --- patterns ---

// Recorded from (2, 2): right from 0 s, stop at 1 s, saved at 2 s; run at 5 s.
PtzCamera CameraRunningAPattern() {
    // Recording starts at 0 with the view at (2, 2) and keeps two steps, the right move and the
    // stop. The looks below show each round lasting 2000 ms, the time from the start of the
    // recording to its save. The down move from 2000 takes y to its edge of 3.5 by 5000, so the
    // run started by kPtzStop at 5000 has to jump back to (2, 2).
    PtzCamera camera;
    Apply(camera, kPattern, kPtzOn, 0);
    Apply(camera, kMove, kPtzRight, 0);
    Apply(camera, kMove, kPtzStop, 1000);
    Apply(camera, kPattern, kPtzOff, 2000);
    Apply(camera, kMove, kPtzDown, 2000);  // elsewhere before the run
    Apply(camera, kPattern, kPtzStop, 5000);
    return camera;
}

TEST(PtzCameraTest, ASavedPatternReplaysInALoopFromItsRecordedView) {
    PtzCamera camera;
    ASSERT_EQ(Apply(camera, kPattern, kPtzOn, 0), PtzOutcome::kApplied);
    EXPECT_EQ(camera.StateAt(0).pattern, PtzPatternState::kRecording);
    // The recording camera is replaced by a fresh one that is already running the saved pattern.
    camera = CameraRunningAPattern();
    ASSERT_EQ(camera.PatternSteps(), std::optional<std::size_t>(2));
    EXPECT_EQ(camera.StateAt(5000).pattern, PtzPatternState::kRunning);
    struct Look {
        std::int64_t ms;
        double x;
    };
    // Round time is (ms - 5000) mod 2000: moving right for the first 1000 ms, then held. For
    // example, 9250 is 250 ms into the third round, so x = 2 + 0.5 * 0.25 = 2.125. 2005500 is
    // 2000500 ms on, 500 ms into a round, so x = 2.25. y stays 2 because the down move is not in
    // the pattern.
    const Look looks[] = {{5000, 2.0},          {5500, 2.25}, {6000, 2.5}, {6999, 2.5},
                          {7000, 2.0},          {7500, 2.25}, {8500, 2.5}, {9250, 2.125},
                          {2005000 + 500, 2.25}};  // a thousand rounds later
    for (const Look& l : looks) {
        const PtzState s = camera.StateAt(l.ms);
        EXPECT_NEAR(s.view.x, l.x, 1e-6) << l.ms;
        EXPECT_NEAR(s.view.y, 2.0, 1e-6) << l.ms;
    }
}

TEST(PtzCameraTest, APatternEndsOnItsEndRecallRecordingOrAManualCommandButNotOnAStop) {
    struct EndCase {
        std::uint32_t code;
        std::uint16_t value;
        bool ends;
    };
    // Each command comes at 5500, when x is 2.25 in the first round, and the state is looked at
    // 7500. kFlip with kPtzOff ends a running pattern, while kFlip with kPtzOn only turns the
    // picture. A move stop or the lamp leaves the pattern running.
    const EndCase cases[] = {
        {kFlip, kPtzOff, true},  {kMove, kPtzLeft, true},  {kZoom, kPtzOn, true},
        {kFocus, kPtzOff, true}, {kPattern, kPtzOn, true}, {kMove, kPtzStop, false},
        {kLamp, kPtzOn, false},  {kFlip, kPtzOn, false},
    };
    for (const EndCase& c : cases) {
        PtzCamera camera = CameraRunningAPattern();
        ASSERT_EQ(Apply(camera, c.code, c.value, 5500), PtzOutcome::kApplied);
        const PtzState s = camera.StateAt(7500);
        EXPECT_EQ(s.pattern != PtzPatternState::kRunning, c.ends)
            << std::hex << c.code << "/" << c.value;
        if (c.code == kMove && c.value == kPtzStop) {
            // The stop held the camera until the pattern's own stop; the next round began.
            EXPECT_NEAR(s.view.x, 2.25, 1e-6);
        }
        if (c.code == kFlip && c.value == kPtzOff) {
            EXPECT_NEAR(s.view.x, 2.25, 1e-6) << "stopped where it was";
        }
    }
    PtzCamera camera = CameraRunningAPattern();
    // The store stamped 0 counts as 5000, the latest time the camera has seen. At that moment the
    // run has just put the view back at (2, 2).
    Apply(camera, kPreset, kPtzOn, 0);  // preset 1 at the pattern's start view
    // Recalling preset 1 ends the pattern. The view stays at 2.0 instead of going on to 2.5 as the
    // round would.
    ASSERT_EQ(Apply(camera, kPreset, 1, 5500), PtzOutcome::kApplied);
    EXPECT_EQ(camera.StateAt(7500).pattern, PtzPatternState::kIdle);
    EXPECT_NEAR(camera.StateAt(7500).view.x, 2.0, 1e-6);
}

TEST(PtzCameraTest, PatternCommandsOutOfTurnChangeNothing) {
    // Each pattern command out of turn reports kNoEffect: saving without a recording, running with
    // nothing saved, and ending with nothing running. Running while still recording also keeps the
    // recording going and saves no steps.
    PtzCamera camera;
    EXPECT_EQ(Apply(camera, kPattern, kPtzOff, 0), PtzOutcome::kNoEffect) << "save, no recording";
    EXPECT_EQ(Apply(camera, kPattern, kPtzStop, 0), PtzOutcome::kNoEffect) << "run, none saved";
    EXPECT_EQ(Apply(camera, kFlip, kPtzOff, 0), PtzOutcome::kNoEffect) << "end, none running";
    Apply(camera, kPattern, kPtzOn, 0);
    EXPECT_EQ(Apply(camera, kPattern, kPtzStop, 10), PtzOutcome::kNoEffect) << "run, recording";
    EXPECT_EQ(camera.StateAt(10).pattern, PtzPatternState::kRecording);
    EXPECT_FALSE(camera.PatternSteps().has_value());
}

TEST(PtzCameraTest, ARecordingKeepsAtMostItsLimitOfCommands) {
    // Right and stop commands alternate and every one is applied. From the kPtzMaxPatternSteps-th
    // on, each result carries a note because the recording keeps no more, and the save then holds
    // exactly that many steps.
    PtzCamera camera;
    Apply(camera, kPattern, kPtzOn, 0);
    for (std::size_t i = 0; i < kPtzMaxPatternSteps + 10; ++i) {
        const PtzResult r =
            camera.Apply(kMove, i % 2 ? kPtzStop : kPtzRight, static_cast<std::int64_t>(i));
        EXPECT_EQ(r.outcome, PtzOutcome::kApplied);
        EXPECT_EQ(r.note.empty(), i < kPtzMaxPatternSteps) << i;
    }
    Apply(camera, kPattern, kPtzOff, 1000);
    EXPECT_EQ(camera.PatternSteps(), std::optional<std::size_t>(kPtzMaxPatternSteps));
}

// --- bad input ---

TEST(PtzCameraTest, ValuesAndCodesOutsideTheTableChangeNothing) {
    // Each bad command comes at 1000, between a right move and a zoom in that both started at 0.
    // Besides its outcome it must carry a note, leave the state at 1000 unchanged, let the motions
    // reach x 3.0 and zoom 2.25 at 2000, and leave the chosen preset number at 1. kPresetNumber
    // refuses both 0 and 256.
    struct BadCase {
        std::uint32_t code;
        std::uint16_t value;
        PtzOutcome outcome;
    };
    const BadCase cases[] = {
        {kMove, 0x0001, PtzOutcome::kBadValue},      {kMove, 0x1001, PtzOutcome::kBadValue},
        {kZoom, 0x1100, PtzOutcome::kBadValue},      {kFocus, 0x0001, PtzOutcome::kBadValue},
        {kPattern, 0x0001, PtzOutcome::kBadValue},   {kPreset, 0x0101, PtzOutcome::kBadValue},
        {kPreset, 0xFFFF, PtzOutcome::kBadValue},    {kLamp, 0x0001, PtzOutcome::kBadValue},
        {kFlip, 0xFFFF, PtzOutcome::kBadValue},      {kPresetNumber, 0, PtzOutcome::kBadValue},
        {kPresetNumber, 256, PtzOutcome::kBadValue}, {0x5004, 0x0100, PtzOutcome::kUnknownCode},
        {0x5000, 0, PtzOutcome::kUnknownCode},       {0x50FF, 0xFFFF, PtzOutcome::kUnknownCode},
    };
    for (const BadCase& c : cases) {
        PtzCamera camera;
        Apply(camera, kMove, kPtzRight, 0);
        Apply(camera, kZoom, kPtzOn, 0);
        const PtzState before = camera.StateAt(1000);
        const PtzResult r = camera.Apply(c.code, c.value, 1000);
        EXPECT_EQ(r.outcome, c.outcome) << std::hex << c.code << "/" << c.value;
        EXPECT_FALSE(r.note.empty());
        EXPECT_TRUE(SameState(camera.StateAt(1000), before));
        // The motions go on as before.
        ExpectView(camera.StateAt(2000).view, 3.0, 2, 2.25, 0, "motion untouched");
        EXPECT_EQ(camera.presetNumber(), 1);
    }
}

TEST(PtzCamerasTest, EachChannelHasItsOwnCameraAndOthersAreRefused) {
    // The four cameras are channels 0 to 3. Apply takes the command's code, channel, value and
    // padding flag, and fills `after` with the resulting state once the command reaches a camera.
    // Moving channel 2 leaves channel 1 at 2.0.
    PtzCameras cameras(4);
    std::optional<PtzState> after;
    PtzResult r = cameras.Apply({kMove, 2, kPtzRight, false}, 0, &after);
    EXPECT_EQ(r.outcome, PtzOutcome::kApplied);
    ASSERT_TRUE(after.has_value());
    EXPECT_NEAR(cameras.State(2, 1000)->view.x, 2.5, 1e-9);
    EXPECT_NEAR(cameras.State(1, 1000)->view.x, 2.0, 1e-9);

    // Channel 4 and above are refused with kBadChannel, and `after` is emptied even though the
    // previous call had filled it. No lamp is switched on anywhere, and State gives nothing for
    // channels 4 and -1.
    for (const std::uint16_t channel :
         {std::uint16_t{4}, std::uint16_t{16}, std::uint16_t{0xFFFF}}) {
        r = cameras.Apply({kLamp, channel, kPtzOn, false}, 1000, &after);
        EXPECT_EQ(r.outcome, PtzOutcome::kBadChannel) << channel;
        EXPECT_FALSE(after.has_value());
    }
    for (int c = 0; c < 4; ++c)
        EXPECT_FALSE(cameras.State(c, 1000)->ir) << c;
    EXPECT_FALSE(cameras.State(4, 1000).has_value());
    EXPECT_FALSE(cameras.State(-1, 1000).has_value());
}

// --- the packet and the log line ---

TEST(PtzPacketTest, FieldsAreReadInTheirByteOrderAndPaddingIsNoticed) {
    // ParsePtzPacket takes the code from the packet and reads the channel and value as big-endian
    // 16-bit words at bytes 12 and 14. A nonzero byte anywhere in the padding (tried here at 16,
    // 40 and 75) sets paddingNonZero without changing the value.
    quenmar::PktHdr pkt = quenmar::MakePacket(kMove);
    pkt.bytes[12] = 0x00, pkt.bytes[13] = 0x03;  // channel 3, big-endian
    pkt.bytes[14] = 0x11, pkt.bytes[15] = 0x00;  // right
    PtzCommand c = ParsePtzPacket(pkt);
    EXPECT_EQ(c.code, kMove);
    EXPECT_EQ(c.channel, 3);
    EXPECT_EQ(c.value, kPtzRight);
    EXPECT_FALSE(c.paddingNonZero);
    for (const std::size_t at : {std::size_t{16}, std::size_t{40}, std::size_t{75}}) {
        quenmar::PktHdr padded = pkt;
        padded.bytes[at] = 1;
        EXPECT_TRUE(ParsePtzPacket(padded).paddingNonZero) << at;
        EXPECT_EQ(ParsePtzPacket(padded).value, kPtzRight);
    }
    // 0x5001 and 0x50FF are PTZ codes, while 0x4FFF and 0x5100 are not. 0x15001 is refused even
    // though its low 16 bits are 0x5001, so the whole 32-bit code is checked.
    EXPECT_TRUE(IsPtzCode(0x5001));
    EXPECT_TRUE(IsPtzCode(0x50FF));
    EXPECT_FALSE(IsPtzCode(0x4FFF));
    EXPECT_FALSE(IsPtzCode(0x5100));
    EXPECT_FALSE(IsPtzCode(0x15001));
}

// The line is the time, then session, code and value as four hex digits, the channel in decimal,
// the outcome, and the padding flag. With a state it goes on with the view to three decimals and
// the ir, flip and pattern fields. With std::nullopt it ends after padding.
TEST(PtzLogTest, ALineIsTheTimeThenNamedFields) {
    PtzState s;
    s.view = {2.5, 1.25, 1.5, -0.5};
    s.ir = true;
    s.pattern = PtzPatternState::kRunning;
    EXPECT_EQ(FormatPtzLogLine(1234, 2, {kMove, 0, kPtzRight, false}, PtzOutcome::kApplied, s),
              "1234 session=2 code=0x5001 channel=0 value=0x1100 result=applied padding=0 "
              "x=2.500 y=1.250 zoom=1.500 focus=-0.500 ir=1 flip=0 pattern=running");
    EXPECT_EQ(
        FormatPtzLogLine(5, 1, {kLamp, 16, kPtzOn, true}, PtzOutcome::kBadChannel, std::nullopt),
        "5 session=1 code=0x5007 channel=16 value=0x0100 result=bad-channel padding=1");
}

// --- pictures ---

constexpr int kW = 176;
// Pictures are 176 by 144 in I420: the luma plane's kW * kH bytes come first, then the
// quarter-size U and V planes.
constexpr int kH = 144;

double MeanLuma(const std::vector<std::uint8_t>& i420, int x0, int y0, int w, int h) {
    // Only the luma plane is read, so every index stays below kW * kH.
    double sum = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            sum += i420[static_cast<std::size_t>(y) * kW + x];
    return sum / (static_cast<double>(w) * h);
}

// Median luma of a rectangle: the brightness of the world there, whatever grid lines cross it.
double MedianLuma(const std::vector<std::uint8_t>& i420, int x0, int y0, int w, int h) {
    std::vector<std::uint8_t> values;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            values.push_back(i420[static_cast<std::size_t>(y) * kW + x]);
    // nth_element partly reorders only the local copy. For an even count it takes the upper of the
    // two middle values.
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The picture's left and right sixths below the channel number, and its middle.
double LeftLuma(const std::vector<std::uint8_t>& p) {
    // The left strip is columns 0 to 28 (176 / 6 = 29 wide) over rows 72 to 143. The right strip
    // has the same width and ends at column 175. The centre is columns 58 to 115 over rows 48 to
    // 95.
    return MedianLuma(p, 0, kH / 2, kW / 6, kH / 2);
}
double RightLuma(const std::vector<std::uint8_t>& p) {
    return MedianLuma(p, kW - kW / 6, kH / 2, kW / 6, kH / 2);
}
double CentreLuma(const std::vector<std::uint8_t>& p) {
    return MedianLuma(p, kW / 3, kH / 3, kW / 3, kH / 3);
}

// One command is applied to a fresh camera at 0 and the state is looked at ms; for a move looked
// at 1000 that puts x at 2.5.
PtzState StateAfter(std::uint32_t code, std::uint16_t value, std::int64_t ms) {
    PtzCamera camera;
    camera.Apply(code, value, 0);
    return camera.StateAt(ms);
}

// Half a view to the right puts a brighter part of the world in the middle, more than 20 luma
// levels brighter.
TEST(PtzViewTest, PanningRightBrightensThePicturesCentre) {
    const auto before = RenderPtzPicture(0, PtzState{}, kW, kH);
    const auto after = RenderPtzPicture(0, StateAfter(kMove, kPtzRight, 1000), kW, kH);
    EXPECT_GT(CentreLuma(after), CentreLuma(before) + 20);
    // The world's brightness rises left to right in either picture.
    EXPECT_LT(LeftLuma(before) + 20, RightLuma(before));
}

TEST(PtzViewTest, ZoomingInNarrowsTheSpanOfBrightness) {
    const auto wide = RenderPtzPicture(0, PtzState{}, kW, kH);
    // 1710 ms of zooming in gives 1.5^1.71, about 2.0. The strips then see half as much of the
    // world's width, so the brightness gap between them should halve, within 0.1.
    const auto narrow = RenderPtzPicture(0, StateAfter(kZoom, kPtzOn, 1710), kW, kH);  // x2
    const double wideSpan = RightLuma(wide) - LeftLuma(wide);
    const double narrowSpan = RightLuma(narrow) - LeftLuma(narrow);
    EXPECT_GT(narrowSpan, 0);
    EXPECT_NEAR(narrowSpan / wideSpan, 0.5, 0.1);
}

TEST(PtzViewTest, FlippingReversesLeftAndRightAndKeepsTheChannelNumberUpright) {
    // Flipping mirrors the view, so the turned picture's left strip matches the plain picture's
    // right strip within 2 levels.
    PtzState flipped;
    flipped.flipped = true;
    const auto plain = RenderPtzPicture(3, PtzState{}, kW, kH);
    const auto turned = RenderPtzPicture(3, flipped, kW, kH);
    EXPECT_LT(LeftLuma(plain), RightLuma(plain));
    EXPECT_GT(LeftLuma(turned), RightLuma(turned));
    EXPECT_NEAR(LeftLuma(turned), RightLuma(plain), 2);

    // The number is the scene's own, in the same place: "4" has a full middle row.
    std::vector<std::uint8_t> scene;
    RenderScene(3, 0, 10, kW, kH, scene);
    const int cell = ChannelNumberCell(kH);
    // The probe is half a cell into the third cell across and the fifth cell down. It and the
    // points one and two cells to its right must be luma 16, black in video range, in both PTZ
    // pictures and in RenderScene's picture of the same channel.
    const int x = cell * 2 + cell / 2, y = cell * 2 + 2 * cell + cell / 2;
    const std::vector<std::uint8_t>* pictures[] = {&plain, &turned, &scene};
    for (const std::vector<std::uint8_t>* p : pictures)
        for (int col = 0; col < 3; ++col)
            EXPECT_EQ((*p)[static_cast<std::size_t>(y) * kW + x + col * cell], 16) << col;
}

TEST(PtzViewTest, TheLampMakesThePictureGrey) {
    PtzState lamp;
    lamp.ir = true;
    const auto colour = RenderPtzPicture(0, PtzState{}, kW, kH);
    const auto grey = RenderPtzPicture(0, lamp, kW, kH);
    // chroma is the offset of the U plane, kW * kH; from there to the end lie U and then V.
    const std::size_t chroma = kW * kH;
    bool allNeutral = true, anyColour = false;
    // With the lamp every chroma byte is 128, which is neutral. Without it, at least one byte
    // differs from 128 by more than 10.
    for (std::size_t i = chroma; i < grey.size(); ++i) {
        allNeutral = allNeutral && grey[i] == 128;
        anyColour = anyColour || std::abs(colour[i] - 128) > 10;
    }
    EXPECT_TRUE(allNeutral);
    EXPECT_TRUE(anyColour);
    // Top to bottom the colour changes: U rises, V falls.
    const std::size_t cw = kW / 2, ch = kH / 2;
    // The first byte of U's top row is compared with the first byte of its bottom row, then the
    // same for V, which starts cw * ch bytes later.
    EXPECT_LT(colour[chroma] + 10, colour[chroma + (ch - 1) * cw]);
    EXPECT_GT(colour[chroma + cw * ch], colour[chroma + cw * ch + (ch - 1) * cw] + 10);
    // The lamp leaves brightness alone: the lower half's mean luma agrees within 0.01.
    EXPECT_NEAR(MeanLuma(grey, 0, kH / 2, kW, kH / 2), MeanLuma(colour, 0, kH / 2, kW, kH / 2),
                0.01);
}

// Sum of the luma steps between neighbours across the lower half: the grid lines' edges.
double Sharpness(const std::vector<std::uint8_t>& p) {
    double sum = 0;
    for (int y = kH / 2; y < kH; ++y)
        for (int x = 0; x + 1 < kW; ++x)
            sum += std::abs(p[y * kW + x + 1] - p[y * kW + x]);
    return sum;
}

TEST(PtzViewTest, TheFocusOffsetBlursInProportionToItsSize) {
    // Each halving of the focus offset, from 1 down to 0, must raise sharpness by more than a
    // fifth; the first is compared against 0. An offset of the same size with the opposite sign
    // must give exactly the same sharpness.
    double last = 0;
    for (const double focus : {1.0, 0.5, 0.25, 0.0}) {
        PtzState s;
        s.view.focus = focus;
        const double sharp = Sharpness(RenderPtzPicture(0, s, kW, kH));
        EXPECT_GT(sharp, last * 1.2) << focus;
        last = sharp;
        s.view.focus = -focus;
        EXPECT_NEAR(Sharpness(RenderPtzPicture(0, s, kW, kH)), sharp, 1e-9) << -focus;
    }
    // The blur radius follows the size of the offset: with 704 as the second argument it is 0 for
    // 0, 11 for 0.5 and 22 for -1.
    EXPECT_EQ(PtzBlurRadius(0, 704), 0);
    EXPECT_EQ(PtzBlurRadius(0.5, 704), 11);
    EXPECT_EQ(PtzBlurRadius(-1, 704), 22);
}

// Decodes frames one after the other; the picture of each.
class Decoder {
  public:
    // EXPECT reports a failed Create without stopping the test.
    Decoder() { EXPECT_TRUE(decoder_.Create()); }
    std::vector<std::uint8_t> Decode(const EncodedFrame& frame) {
        std::vector<std::uint8_t> stream = frame.data;
        // The copy gains kDecoderInputPadding zero bytes for the decoder to read past the data,
        // while the lengths passed count only the frame's own bytes.
        stream.resize(stream.size() + quenmar::kDecoderInputPadding, 0);
        std::vector<std::uint8_t> picture(kW * kH * 3 / 2, 0);
        std::size_t offset = 0;
        // There are at most three calls. A call that consumes bytes without giving a picture (type
        // not above zero) moves on to the rest, and a call that consumes nothing ends the loop.
        for (int call = 0; call < 3 && offset < frame.data.size(); ++call) {
            const quenmar::XvidDecodeResult r = decoder_.Decode(
                stream.data() + offset, frame.data.size() - offset, picture.data(), kW, 0);
            if (r.consumed <= 0) break;
            offset += static_cast<std::size_t>(r.consumed);
            if (r.type > 0) return picture;
        }
        ADD_FAILURE() << "no picture decoded";
        return {};
    }

  private:
    quenmar::XvidDecoder decoder_;
};

TEST(PtzStreamTest, LivePicturesDecodeAsTheLoopsDoAndFollowTheCamera) {
    EncodeParams p;
    p.width = kW;
    p.height = kH;
    p.gop = 10;
    // There are two streams, channels 0 and 1, each encoded from the states passed to Next.
    PtzLiveStreams streams(p, 2);
    std::string error;
    // The first frame is asked for as a key frame and begins with the video object header, so a
    // fresh decoder can start from it.
    const auto key = streams.Next(1, PtzState{}, true, &error);
    ASSERT_TRUE(key) << error;
    EXPECT_TRUE(key->key);
    EXPECT_TRUE(quenmar::StartsWithVideoObject(key->data.data(), key->data.size()));
    PtzState panned = StateAfter(kMove, kPtzRight, 1000);
    // The second frame is not a key frame. Decoded after the first on the same decoder, it must
    // show the pan as more than 20 luma levels in the centre.
    const auto predicted = streams.Next(1, panned, false, &error);
    ASSERT_TRUE(predicted) << error;
    EXPECT_FALSE(predicted->key);

    Decoder decoder;
    const auto first = decoder.Decode(*key);
    const auto second = decoder.Decode(*predicted);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    // The decoded key frame matches the rendered picture of channel 1's unmoved state within 3
    // levels of centre luma.
    EXPECT_NEAR(CentreLuma(first), CentreLuma(RenderPtzPicture(1, PtzState{}, kW, kH)), 3);
    EXPECT_GT(CentreLuma(second), CentreLuma(first) + 20);

    // Channel 2 is outside the two streams: Next gives nothing, and Failed is set for that channel
    // only.
    EXPECT_FALSE(streams.Next(2, PtzState{}, true, &error)) << "no such channel";
    EXPECT_TRUE(streams.Failed(2));
    EXPECT_FALSE(streams.Failed(1));
}

}  // namespace
}  // namespace dvrsim
