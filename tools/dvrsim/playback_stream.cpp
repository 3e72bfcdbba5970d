/*
 * Keeps the playback cursor. StartAt finds the first recorded key frame; TakeTick hands out one
 * frame per due tick and moves nextDue_ on by TickPeriod. Following chooses the next frame by
 * direction and speed, and ForwardFrom and BackwardFrom skip unrecorded minutes. Play and Pause
 * only change state; stepPending_ lets one tick out after a play from pause even when a pause
 * comes before that tick is due.
 */
#include "playback_stream.h"

#include <algorithm>

namespace dvrsim {
namespace {

// Division that rounds toward minus infinity, so negative frame numbers map to the right minute
// and group: FloorDiv(-1, 30) is -1, where -1 / 30 is 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

PlaybackStream::PlaybackStream(const Archive& archive, int fps, int gop)
    : archive_(archive),
      fps_(std::max(1, fps)),
      gop_(std::max(1, gop)),
      framesPerMinute_(60 * static_cast<std::int64_t>(fps_)) {}

bool PlaybackStream::StartAt(std::int64_t civilMinute, Clock::time_point now) {
    Stop();
    const auto minute = archive_.RecordedAtOrAfter(civilMinute);
    if (!minute) return false;
    const auto frame = ForwardFrom(*minute * framesPerMinute_);
    if (!frame) return false;
    active_ = true;
    playing_ = true;
    startFrame_ = *frame;
    nextDue_ = now;
    return true;
}

void PlaybackStream::Stop() {
    active_ = false;
    playing_ = false;
    stepPending_ = false;
    direction_ = PlaybackDirection::kForward;
    speed_ = 1;
    last_.reset();
}

void PlaybackStream::Play(PlaybackDirection direction, int speed, Clock::time_point now) {
    if (!active_) return;
    const bool changed = !playing_ || direction != direction_ || speed != speed_;
    // Only a play from pause arms the single step; a change of speed or direction while playing
    // does not.
    if (!playing_) stepPending_ = true;
    playing_ = true;
    direction_ = direction;
    speed_ = speed;
    if (changed) nextDue_ = now;
}

void PlaybackStream::Pause() {
    // A step asked for just before stays pending: the viewer's Next is play, then pause.
    playing_ = false;
}

std::optional<std::int64_t> PlaybackStream::TakeTick(Clock::time_point now) {
    if (!active_ || !(playing_ || stepPending_)) return std::nullopt;
    // A pending step is served at once, whatever nextDue_ says.
    if (!stepPending_ && now < nextDue_) return std::nullopt;
    stepPending_ = false;
    const std::optional<std::int64_t> frame = last_ ? Following(*last_) : startFrame_;
    if (!frame) {
        playing_ = false;  // an end of the archive
        return std::nullopt;
    }
    last_ = frame;
    nextDue_ += TickPeriod();
    // After a 3-second stall, nextDue_ jumps to now instead of letting every missed tick out at
    // once.
    if (nextDue_ < now - std::chrono::seconds(1)) nextDue_ = now;  // no burst after a stall
    return frame;
}

std::optional<PlaybackStream::Clock::time_point> PlaybackStream::NextDue() const {
    if (!active_ || !(playing_ || stepPending_)) return std::nullopt;
    return nextDue_;
}

std::optional<std::int64_t> PlaybackStream::Following(std::int64_t last) const {
    if (direction_ == PlaybackDirection::kBackward) return BackwardFrom(last - 1);
    // Forward at speed 4 jumps to the next group's key frame: with gop 30, frame 45 is followed by
    // 60.
    if (speed_ >= 4) return ForwardFrom((FloorDiv(last, gop_) + 1) * gop_);
    const std::int64_t next = last + 1;
    // A frame inside a recorded minute is used as it is; otherwise the first key frame of the next
    // recorded minute.
    if (archive_.IsRecorded(FloorDiv(next, framesPerMinute_))) return next;
    return ForwardFrom(next);
}

std::optional<std::int64_t> PlaybackStream::ForwardFrom(std::int64_t frame) const {
    // Each pass moves strictly later, and the archive ends, so this ends.
    for (;;) {
        // Rounds up to a key frame: with gop 30, frame 31 gives 60 and frame 60 stays 60.
        const std::int64_t key = FloorDiv(frame + gop_ - 1, gop_) * gop_;
        const std::int64_t minute = FloorDiv(key, framesPerMinute_);
        if (archive_.IsRecorded(minute)) return key;
        const auto next = archive_.RecordedAtOrAfter(minute + 1);
        if (!next) return std::nullopt;
        frame = *next * framesPerMinute_;
    }
}

std::optional<std::int64_t> PlaybackStream::BackwardFrom(std::int64_t frame) const {
    for (;;) {
        const std::int64_t key = FloorDiv(frame, gop_) * gop_;
        const std::int64_t minute = FloorDiv(key, framesPerMinute_);
        if (archive_.IsRecorded(minute)) return key;
        const auto previous = archive_.RecordedAtOrBefore(minute - 1);
        if (!previous) return std::nullopt;
        // The last frame of the earlier recorded minute, which the next pass rounds down to that
        // minute's last key frame.
        frame = (*previous + 1) * framesPerMinute_ - 1;
    }
}

PlaybackStream::Clock::duration PlaybackStream::TickPeriod() const {
    const bool everyFrame = direction_ == PlaybackDirection::kForward && speed_ < 4;
    const std::int64_t frames = everyFrame ? 1 : gop_;
    // For example fps 25, gop 50, backward at speed 2: 1e9 x 50 / (2 x 25) ns, one tick per
    // second.
    return std::chrono::nanoseconds(1'000'000'000LL * frames / (std::max(1, speed_) * fps_));
}

}  // namespace dvrsim
