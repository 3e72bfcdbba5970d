#pragma once

// How long a decode thread waits before it takes the next frame of its queue. The delay
// follows the DVR's recording rate and the queue's depth: a queue that runs low is read more
// slowly, one that runs high faster (down to no wait at all), so each queue stays near T
// frames and a backlog drains.
//
// Pure functions; no state, callable from any thread.

#include <cstdint>

namespace quenmar {

// A queue that was found empty is looked at again after this long.
inline constexpr int kEmptyQueueDelayMs = 100;
// Longest delay between two frames. A divisor from a DVR can be anything; without a bound a
// wild one (up to 2^32 - 1) would park the channel for weeks.
inline constexpr int kMaxFrameDelayMs = 2000;

struct PacingTargets {
    int base = 60;       // pictures per second of the undivided stream: 60, or 30 interlaced
    int intervalMs = 0;  // I: the frame interval at the recording rate
    int target = 0;      // T: the queue depth aimed at
    int tolerance = 0;   // t: how far the depth may stray from T before the delay changes
};

// k = nRateDivisor + 1; progressive: I = 1000k / 60, interlaced: I = (1000k + 1) / 30;
// T = (base / k) / 2; t = T / 5 (integer divisions, truncating).
PacingTargets PacingTargetsFor(std::uint32_t rateDivisor, bool interlaced);

// The delay before the next take, given the frames that stay queued after this one:
// - pending < T - t: I + 30;
// - pending > T + 5t: 0;
// - pending > T + t: I - 30, or 0 when that is negative;
// - otherwise I.
// The result is at most kMaxFrameDelayMs.
int FrameDelayMs(int pending, std::uint32_t rateDivisor, bool interlaced);

}  // namespace quenmar
