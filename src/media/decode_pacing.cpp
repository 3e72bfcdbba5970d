/*
 * Derives pacing targets from the DVR's rate divisor and picks the delay before a decode thread's
 * next take from how many frames wait behind it.
 */
#include "media/decode_pacing.h"

#include <algorithm>

namespace quenmar {

PacingTargets PacingTargetsFor(std::uint32_t rateDivisor, bool interlaced) {
    // 64-bit: the divisor comes from the DVR, and k = divisor + 1 must not wrap.
    const std::int64_t k = static_cast<std::int64_t>(rateDivisor) + 1;
    PacingTargets p;
    p.base = interlaced ? 30 : 60;
    const std::int64_t interval = interlaced ? (1000 * k + 1) / 30 : (1000 * k) / 60;
    p.intervalMs = static_cast<int>(std::min<std::int64_t>(interval, kMaxFrameDelayMs));
    // With divisor 1, interlaced: k = 2, I = 2001 / 30 = 66, T = 7 and t = 1.
    p.target = static_cast<int>((p.base / k) / 2);
    p.tolerance = p.target / 5;
    return p;
}

int FrameDelayMs(int pending, std::uint32_t rateDivisor, bool interlaced) {
    const PacingTargets p = PacingTargetsFor(rateDivisor, interlaced);
    int delay = p.intervalMs;
    if (pending < p.target - p.tolerance) {
        delay = p.intervalMs + 30;
    } else if (pending > p.target + p.tolerance) {
        // Continuing that example, pending 5 gives 96 ms, pending 9 gives 36 ms and pending 13
        // gives 0.
        delay = pending > p.target + 5 * p.tolerance ? 0 : std::max(0, p.intervalMs - 30);
    }
    return std::min(delay, kMaxFrameDelayMs);
}

}  // namespace quenmar
