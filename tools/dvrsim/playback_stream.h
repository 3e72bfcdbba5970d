#pragma once

// Where remote playback stands in the archive, and which recorded frame goes out when.
//
// A recorded frame is named by its number F = civil second x fps + frame within the second;
// F is a key frame when F % gop == 0, and the picture shown for it is picture F % loop of the
// channel's encoded playback loop (the loop is a whole number of groups, so key frames line
// up). The stream moves in ticks; every tick sends frame F on each streamed channel:
//
// - forward at speed 1 or 2: every frame, one tick per 1/(speed x fps) s;
// - forward at speed 4: key frames only, one tick per gop/(4 x fps) s, so recorded time runs
//   about four times as fast;
// - backward at any speed: key frames only (a predicted frame cannot be decoded backwards),
//   one tick per gop/(speed x fps) s.
//
// Minutes that were not recorded are skipped (onto a key frame); the stream pauses at either
// end of the archive. A play command from pause sends at least one tick even when a pause
// follows before that tick was due, which is how the viewer steps one frame: play, then pause
// 20 ms later.
//
// Threads: not synchronised; the simulator guards each session's stream with a mutex held
// by the command thread (commands) and the media thread (ticks).

#include <chrono>
#include <cstdint>
#include <optional>

#include "archive.h"

namespace dvrsim {

enum class PlaybackDirection { kForward = 0, kBackward = 1 };

class PlaybackStream {
  public:
    using Clock = std::chrono::steady_clock;

    // `archive` must outlive the stream.
    PlaybackStream(const Archive& archive, int fps, int gop);

    // Starts playing forward at speed 1 from the first recorded minute at or after
    // `civilMinute`. False (and stopped) when nothing is recorded from there on.
    bool StartAt(std::int64_t civilMinute, Clock::time_point now);
    // Ends playback; no ticks until the next start.
    void Stop();
    // Play in a direction at speed 1, 2 or 4; or pause. Ignored while stopped.
    void Play(PlaybackDirection direction, int speed, Clock::time_point now);
    void Pause();

    bool active() const { return active_; }
    bool playing() const { return playing_; }
    int speed() const { return speed_; }
    PlaybackDirection direction() const { return direction_; }

    // The frame of the tick due at `now`, if one is due; the stream then moves on.
    std::optional<std::int64_t> TakeTick(Clock::time_point now);
    // When the next tick is due; nullopt while nothing will come without a command.
    std::optional<Clock::time_point> NextDue() const;

    int fps() const { return fps_; }
    int gop() const { return gop_; }
    bool IsKeyFrame(std::int64_t frame) const { return frame % gop_ == 0; }
    std::int64_t CivilSecond(std::int64_t frame) const { return frame / fps_; }

  private:
    // The frame after `last` in the current direction and speed, past unrecorded minutes.
    std::optional<std::int64_t> Following(std::int64_t last) const;
    std::optional<std::int64_t> ForwardFrom(std::int64_t frame) const;   // a key frame at or after
    std::optional<std::int64_t> BackwardFrom(std::int64_t frame) const;  // a key frame at or before
    Clock::duration TickPeriod() const;

    const Archive& archive_;
    int fps_;
    int gop_;
    std::int64_t framesPerMinute_;

    bool active_ = false;
    bool playing_ = false;
    bool stepPending_ = false;
    PlaybackDirection direction_ = PlaybackDirection::kForward;
    int speed_ = 1;
    std::optional<std::int64_t> last_;  // the frame of the last tick
    std::int64_t startFrame_ = 0;       // the first tick's frame after a start
    Clock::time_point nextDue_{};
};

}  // namespace dvrsim
