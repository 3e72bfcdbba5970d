#pragma once

// The pace at which local playback delivers a recording's frames, and its jumps from key frame
// to key frame.
//
// A frame's period comes from its rate code R and rate divisor B (see frame_index.h) and from
// the frame count k of the channel that delivers it. Each period is F(k + 1) - F(k) of a
// running total F in whole milliseconds, so the fractions of a millisecond never add up:
//   R < 8, B = 0:  F(k) = k * 1000 / D, D = 30; D = 300 while the picture is behind its sound
//                  (ten times faster, so it catches up)
//   R < 8, B > 0:  F(k) = k * B * 100 / 3 (B periods of 1/30 s), whatever the sound does
//   R >= 8:        F(k) = k * (B + 1) * 1000 / D, D = 30; while sound plays D = 15 when the
//                  picture is ahead of it (half speed) and D = 300 when it is behind
// The sound counts only while it really plays (see FileAudioLink in file_stream.h); otherwise
// the recording plays at its recorded rate. F is exact in 64 bits for any k a recording has.
//
// Pure functions; callable from any thread.

#include <cstdint>
#include <optional>

#include "playback/frame_index.h"

namespace quenmar {

// Where the picture stands against the sound of the recording.
enum class AudioLead {
    kNoSound,  // no sound plays: the recorded rate
    kPictureAhead,
    kPictureBehind,
};

// F(k): when frame k of a channel is due, in milliseconds after the first.
std::uint64_t FrameDueMs(unsigned rateCode, unsigned rateDivisor, std::uint64_t k, AudioLead lead);
// F(k + 1) - F(k): how long frame k stays.
std::uint64_t FramePeriodMs(unsigned rateCode, unsigned rateDivisor, std::uint64_t k,
                            AudioLead lead);

// Back and fast back: the key frame at or before `current` - 2 (`current` being the next frame
// to deliver, so the one before the frame just shown); nullopt when there is none.
std::optional<std::uint64_t> KeyFrameBefore(const FrameIndex& index, std::uint64_t current);
// Next and fast forward: the first key frame after `current`; nullopt when there is none.
std::optional<std::uint64_t> KeyFrameAfter(const FrameIndex& index, std::uint64_t current);

}  // namespace quenmar
