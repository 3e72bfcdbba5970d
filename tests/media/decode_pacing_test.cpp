/*
 * Tests FrameDelayMs, which gives the wait in milliseconds before a decode thread takes its next
 * frame. It works from the number of frames still queued, a rate divisor and the scan type.
 * PacingTargetsFor gives the base rate, interval, target depth and tolerance behind those delays.
 * The parameterised cases sit on each edge of the delay bands.
 */
#include "media/decode_pacing.h"

#include <gtest/gtest.h>

namespace quenmar {
namespace {

// One set of inputs and the delay expected for it.
struct PacingCase {
    std::uint32_t divisor;
    bool interlaced;
    int pending;
    int delayMs;
};

class PacingTest : public ::testing::TestWithParam<PacingCase> {};

TEST_P(PacingTest, DelayFollowsTheQueueDepth) {
    const PacingCase& c = GetParam();
    // The streamed message names the failing case, because parameter indices alone do not.
    EXPECT_EQ(FrameDelayMs(c.pending, c.divisor, c.interlaced), c.delayMs)
        << "divisor " << c.divisor << (c.interlaced ? " interlaced" : " progressive") << " pending "
        << c.pending;
}

// Progressive, divisor 0: T = 30, t = 6, I = 16. Up to 23 pending: 46; 24..36: 16; 37 on: 0.
INSTANTIATE_TEST_SUITE_P(
    Progressive, PacingTest,
    ::testing::Values(PacingCase{0, false, 0, 46}, PacingCase{0, false, 23, 46},
                      PacingCase{0, false, 24, 16}, PacingCase{0, false, 30, 16},
                      PacingCase{0, false, 36, 16}, PacingCase{0, false, 37, 0},
                      PacingCase{0, false, 60, 0}, PacingCase{0, false, 61, 0}));

// Interlaced, divisor 0: T = 15, t = 3, I = 33. Up to 11: 63; 12..18: 33; 19..30: 3; 31 on: 0.
INSTANTIATE_TEST_SUITE_P(Interlaced, PacingTest,
                         ::testing::Values(PacingCase{0, true, 0, 63}, PacingCase{0, true, 11, 63},
                                           PacingCase{0, true, 12, 33}, PacingCase{0, true, 18, 33},
                                           PacingCase{0, true, 19, 3}, PacingCase{0, true, 30, 3},
                                           PacingCase{0, true, 31, 0}, PacingCase{0, true, 59, 0}));

// Divisor 1 progressive: k = 2, I = 33, T = 15, t = 3, as interlaced at full rate but 33 ms.
// Divisor 29 interlaced: k = 30, I = 1000, T = 0, t = 0: an empty queue is read each second,
// any backlog at once.
INSTANTIATE_TEST_SUITE_P(Divided, PacingTest,
                         ::testing::Values(PacingCase{1, false, 11, 63},
                                           PacingCase{1, false, 15, 33},
                                           PacingCase{1, false, 19, 3}, PacingCase{1, false, 31, 0},
                                           PacingCase{29, true, 0, 1000},
                                           PacingCase{29, true, 1, 0}));

TEST(PacingTargetsTest, IntervalTargetAndToleranceOfBothScans) {
    const PacingTargets p = PacingTargetsFor(0, false);
    // 16 and 33 ms are 1000/60 and 1000/30 rounded down. The target is half the base, and the
    // tolerance is a fifth of the target.
    EXPECT_EQ(p.base, 60);
    EXPECT_EQ(p.intervalMs, 16);
    EXPECT_EQ(p.target, 30);
    EXPECT_EQ(p.tolerance, 6);
    const PacingTargets i = PacingTargetsFor(0, true);
    EXPECT_EQ(i.base, 30);
    EXPECT_EQ(i.intervalMs, 33);
    EXPECT_EQ(i.target, 15);
    EXPECT_EQ(i.tolerance, 3);
}

TEST(PacingTargetsTest, AWildDivisorNeitherWrapsNorParksTheChannel) {
    // The largest unsigned 32-bit value, the value at the sign bit, and a merely large divisor.
    for (std::uint32_t divisor : {0xFFFFFFFFu, 0x80000000u, 1000u}) {
        for (bool interlaced : {false, true}) {
            // With an empty queue the delay stays positive and bounded by kMaxFrameDelayMs, and
            // with five frames queued it is zero.
            const int delay = FrameDelayMs(0, divisor, interlaced);
            EXPECT_GT(delay, 0) << divisor;
            EXPECT_LE(delay, kMaxFrameDelayMs) << divisor;
            EXPECT_EQ(FrameDelayMs(5, divisor, interlaced), 0) << divisor;
        }
    }
}

}  // namespace
}  // namespace quenmar
