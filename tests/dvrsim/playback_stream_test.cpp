/*
 * Drives PlaybackStream directly with a clock that the test owns. StartAt or Play sets the stream
 * going at a given time, NextDue says when the next frame is due, and TakeTick at or after that
 * time yields the next frame as an absolute frame index, where minute m begins at m * 1800. Ticks
 * moves the test clock forward to each due time, so timings are exact rather than slept. All tests
 * share one static three-day, two-channel archive and look up recorded stretches and gaps in it,
 * so the expectations follow whatever minutes that archive holds. Fast forward at speed 4 and
 * every reverse speed step by kGop frames.
 */
#include "playback_stream.h"

#include <gtest/gtest.h>

namespace dvrsim {
namespace {

using Clock = PlaybackStream::Clock;
using std::chrono::milliseconds;

constexpr int kFps = 30;
constexpr int kGop = 10;
// 1800 frames a minute, so minute m begins at frame m * 1800.
constexpr std::int64_t kFramesPerMinute = 60 * kFps;

const Archive& TestArchive() {
    // Built once by the lambda and shared by every test.
    static const Archive archive([] {
        ArchiveOptions o;
        o.days = 3;
        o.end = {2026, 3, 20};
        o.channels = 2;
        return o;
    }());
    return archive;
}

// The first minute of a stretch of at least `length` recorded minutes that follows a gap.
std::int64_t StretchAfterGap(int length) {
    const Archive& a = TestArchive();
    // Starts one past the first minute so that m - 1 can be checked. A match is a recorded minute
    // whose previous minute is not recorded, followed by length recorded minutes; a length of 3
    // needs m, m+1 and m+2.
    for (std::int64_t m = a.firstMinute() + 1; m + length < a.endMinute(); ++m) {
        if (a.IsRecorded(m - 1)) continue;
        bool whole = true;
        for (int i = 0; i < length; ++i)
            whole = whole && a.IsRecorded(m + i);
        if (whole) return m;
    }
    ADD_FAILURE() << "no gap followed by " << length << " recorded minutes";
    return a.firstMinute();
}

// A stream with a clock of its own that the test moves.
class PlaybackStreamTest : public ::testing::Test {
  protected:
    // 30 frames a second, with groups of 10.
    PlaybackStream stream_{TestArchive(), kFps, kGop};
    Clock::time_point now_ = Clock::time_point{} + std::chrono::hours(1);

    // Advances the clock to each tick and collects `n` frames.
    std::vector<std::int64_t> Ticks(int n) {
        std::vector<std::int64_t> frames;
        for (int i = 0; i < n; ++i) {
            const auto due = stream_.NextDue();
            if (!due) break;
            // Never moves the clock back. The loop stops early when nothing is due, as when paused
            // or ended, or when TakeTick yields nothing.
            if (*due > now_) now_ = *due;
            const auto frame = stream_.TakeTick(now_);
            if (!frame) break;
            frames.push_back(*frame);
        }
        return frames;
    }
};

TEST_F(PlaybackStreamTest, SpeedOneSendsEveryFrameAtTheFrameRate) {
    const std::int64_t minute = StretchAfterGap(3);
    ASSERT_TRUE(stream_.StartAt(minute, now_));
    const auto t0 = now_;
    const auto frames = Ticks(61);
    ASSERT_EQ(frames.size(), 61u);
    // Starts exactly on the minute's first frame and then advances one frame per tick.
    EXPECT_EQ(frames.front(), minute * kFramesPerMinute);
    for (std::size_t i = 1; i < frames.size(); ++i)
        EXPECT_EQ(frames[i], frames[i - 1] + 1);
    // 60 frame periods for 60 frames after the first: two recorded seconds in two seconds.
    EXPECT_EQ(stream_.CivilSecond(frames.back()) - stream_.CivilSecond(frames.front()), 2);
    EXPECT_NEAR(std::chrono::duration<double>(now_ - t0).count(), 2.0, 0.01);
    // Nothing before its time.
    EXPECT_FALSE(stream_.TakeTick(now_));
}

TEST_F(PlaybackStreamTest, FastAndReversePlaySendKeyFramesAtTheirSpeed) {
    struct Case {
        PlaybackDirection direction;
        int speed;
        std::int64_t framesPerTick;  // signed: backward is negative
        bool keyOnly;
        double recordedSecondsPerSecond;
    };
    // Speed 2 forward still sends every frame, only twice as often. Speed 4 and every reverse
    // speed step by whole groups of key frames: at speed 4, 24 steps cover 240 frames, or 8
    // recorded seconds, in about 2 wall seconds.
    const Case cases[] = {
        {PlaybackDirection::kForward, 2, 1, false, 2},
        {PlaybackDirection::kForward, 4, kGop, true, 4},
        {PlaybackDirection::kBackward, 1, -kGop, true, 1},
        {PlaybackDirection::kBackward, 2, -kGop, true, 2},
    };
    for (const Case& c : cases) {
        // The extra minute leaves recorded time before the start for reverse.
        const std::int64_t minute = StretchAfterGap(3) + 1;
        ASSERT_TRUE(stream_.StartAt(minute, now_));
        ASSERT_EQ(Ticks(5).size(), 5u);  // off the key frame, as a viewer would be
        stream_.Play(c.direction, c.speed, now_);
        const auto t0 = now_;
        const auto frames = Ticks(25);
        ASSERT_EQ(frames.size(), 25u) << c.speed;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (c.keyOnly) {
                EXPECT_TRUE(stream_.IsKeyFrame(frames[i])) << frames[i];
            }
            if (i > 0) {
                EXPECT_EQ(frames[i] - frames[i - 1], c.framesPerTick) << c.speed;
            }
        }
        const double recorded = static_cast<double>(frames.back() - frames.front()) / kFps *
                                (c.framesPerTick > 0 ? 1 : -1);
        const double wall = std::chrono::duration<double>(now_ - t0).count();
        EXPECT_NEAR(recorded / wall, c.recordedSecondsPerSecond, 0.2) << c.speed;
    }
}

TEST_F(PlaybackStreamTest, PauseStopsAndPlayThenPauseStepsOneFrame) {
    const std::int64_t minute = StretchAfterGap(2);
    ASSERT_TRUE(stream_.StartAt(minute, now_));
    const auto before = Ticks(4);
    ASSERT_EQ(before.size(), 4u);
    stream_.Pause();
    // A paused stream has no due time and yields no frame even 5 s later.
    EXPECT_FALSE(stream_.NextDue());
    now_ += std::chrono::seconds(5);
    EXPECT_FALSE(stream_.TakeTick(now_));

    // Next: play, and pause before any tick was taken.
    stream_.Play(PlaybackDirection::kForward, 1, now_);
    stream_.Pause();
    now_ += milliseconds(20);
    // Play followed at once by Pause still lets one tick through: the frame after the last one
    // taken.
    auto step = stream_.TakeTick(now_);
    ASSERT_TRUE(step);
    EXPECT_EQ(*step, before.back() + 1);
    EXPECT_FALSE(stream_.TakeTick(now_ + std::chrono::seconds(1)));

    // Back: one key frame back.
    stream_.Play(PlaybackDirection::kBackward, 1, now_);
    stream_.Pause();
    step = stream_.TakeTick(now_);
    ASSERT_TRUE(step);
    // Four frames were taken from the minute's start, so the step back lands on that group's key
    // frame, which is the minute's first frame.
    EXPECT_EQ(*step, minute * kFramesPerMinute);
    EXPECT_FALSE(stream_.TakeTick(now_ + std::chrono::seconds(1)));
}

TEST_F(PlaybackStreamTest, UnrecordedMinutesAreSkippedOntoKeyFrames) {
    const Archive& a = TestArchive();
    const std::int64_t afterGap = StretchAfterGap(1);
    const std::int64_t lastBeforeGap = *a.RecordedAtOrBefore(afterGap - 1);

    // A start inside the gap plays from the minute after it.
    ASSERT_TRUE(stream_.StartAt(afterGap - 1, now_));
    // StretchAfterGap makes afterGap - 1 unrecorded, so the start moves to the first frame of
    // afterGap.
    EXPECT_EQ(Ticks(1).at(0), afterGap * kFramesPerMinute);

    // Forward over the gap: the last frame before it, then the first frame after it.
    ASSERT_TRUE(stream_.StartAt(lastBeforeGap, now_));
    stream_.Play(PlaybackDirection::kForward, 4, now_);
    // 180 key-frame steps cover lastBeforeGap, and one more crosses the gap.
    std::vector<std::int64_t> frames = Ticks(int(kFramesPerMinute / kGop) + 1);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), afterGap * kFramesPerMinute);
    // The frame before the jump is the last key frame of lastBeforeGap, 10 frames before that
    // minute ends.
    EXPECT_EQ(frames[frames.size() - 2], (lastBeforeGap + 1) * kFramesPerMinute - kGop);

    // Backward over it.
    stream_.Play(PlaybackDirection::kBackward, 1, now_);
    // Reverse from the first frame after the gap goes straight back to that same key frame.
    frames = Ticks(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], (lastBeforeGap + 1) * kFramesPerMinute - kGop);
}

TEST_F(PlaybackStreamTest, PlaybackPausesAtTheEndsOfTheArchive) {
    const Archive& a = TestArchive();
    const std::int64_t last = *a.RecordedAtOrBefore(a.endMinute() - 1);
    ASSERT_TRUE(stream_.StartAt(last, now_));
    stream_.Play(PlaybackDirection::kForward, 4, now_);
    const auto frames = Ticks(1000);
    // From the last recorded minute at speed 4, exactly 180 key frames come, and then the stream
    // stops playing on its own.
    EXPECT_EQ(frames.size(), static_cast<std::size_t>(kFramesPerMinute / kGop));
    EXPECT_FALSE(stream_.playing());

    const std::int64_t first = *a.RecordedAtOrAfter(a.firstMinute());
    ASSERT_TRUE(stream_.StartAt(first, now_));
    stream_.Play(PlaybackDirection::kBackward, 4, now_);
    // Backward from the archive's first recorded minute yields only that minute's first frame.
    EXPECT_EQ(Ticks(10), std::vector<std::int64_t>{first * kFramesPerMinute});
    EXPECT_FALSE(stream_.playing());

    // endMinute lies past the archive. StartAt refuses it, and the stream is left inactive with
    // nothing due.
    EXPECT_FALSE(stream_.StartAt(a.endMinute(), now_));
    EXPECT_FALSE(stream_.active());
    EXPECT_FALSE(stream_.NextDue());
}

}  // namespace
}  // namespace dvrsim
