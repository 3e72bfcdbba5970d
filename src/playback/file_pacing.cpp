/*
 * Turns a frame's rate code, rate divisor and per-channel frame count into a due time in whole
 * milliseconds, and finds the key frames that back and forward steps jump to. FramePeriodMs is the
 * difference of two FrameDueMs values, so rounding is taken once from the running total. The
 * key-frame searches scan the index entries one by one from the current position.
 */
#include "playback/file_pacing.h"

#include <algorithm>

namespace quenmar {
namespace {

constexpr unsigned kHighRateCodes = 8;
constexpr std::uint64_t kRecordedRate = 30;
constexpr std::uint64_t kCatchUpRate = 300;
constexpr std::uint64_t kHalfRate = 15;

// floor(k * num / den) without overflowing where k * num would.
std::uint64_t Scaled(std::uint64_t k, std::uint64_t num, std::uint64_t den) {
    // Only the remainder, below den, is multiplied before dividing; e.g. k = 7, num = 1000, den =
    // 30 gives 0 * 1000 + 7000 / 30 = 233.
    return k / den * num + k % den * num / den;
}

}  // namespace

std::uint64_t FrameDueMs(unsigned rateCode, unsigned rateDivisor, std::uint64_t k, AudioLead lead) {
    const std::uint64_t b = rateDivisor;
    if (rateCode < kHighRateCodes) {
        if (b > 0) return Scaled(k, b * 100, 3);
        return Scaled(k, 1000, lead == AudioLead::kPictureBehind ? kCatchUpRate : kRecordedRate);
    }
    const std::uint64_t d = lead == AudioLead::kPictureBehind  ? kCatchUpRate
                            : lead == AudioLead::kPictureAhead ? kHalfRate
                                                               : kRecordedRate;
    // E.g. B = 2 at D = 30 gives Scaled(k, 3000, 30) = 100 k, so 100 ms per frame.
    return Scaled(k, (b + 1) * 1000, d);
}

std::uint64_t FramePeriodMs(unsigned rateCode, unsigned rateDivisor, std::uint64_t k,
                            AudioLead lead) {
    return FrameDueMs(rateCode, rateDivisor, k + 1, lead) -
           FrameDueMs(rateCode, rateDivisor, k, lead);
}

std::optional<std::uint64_t> KeyFrameBefore(const FrameIndex& index, std::uint64_t current) {
    const std::uint64_t count = index.frameCount();
    if (current < 2 || count == 0) return std::nullopt;
    // Starts two below current, clamped to the last entry; the check on i == 0 ends the loop
    // before i could wrap.
    for (std::uint64_t i = std::min(current - 2, count - 1);; --i) {
        if (index.entries[i].keyFrame) return i;
        if (i == 0) return std::nullopt;
    }
}

std::optional<std::uint64_t> KeyFrameAfter(const FrameIndex& index, std::uint64_t current) {
    const std::uint64_t count = index.frameCount();
    for (std::uint64_t i = current + 1; i < count; ++i) {
        if (index.entries[i].keyFrame) return i;
    }
    return std::nullopt;
}

}  // namespace quenmar
