#include "media/luma_filters.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace quenmar {
namespace {

struct PairCase {
    std::uint8_t p, q, expectP, expectQ;
};

TEST(SmoothLumaTest, PairsMoveHalfWayTowardEachOtherTruncatingTowardZero) {
    const PairCase cases[] = {
        {10, 20, 15, 15},   {20, 10, 15, 15},   {10, 13, 11, 12},  // d = 1
        {13, 10, 12, 11},                                          // d = -3 / 2 = -1
        {0, 255, 127, 128}, {255, 0, 128, 127}, {7, 8, 7, 8},      // d = 0
    };
    for (const PairCase& c : cases) {
        std::uint8_t bytes[2] = {c.p, c.q};
        SmoothLuma(bytes, 2);
        EXPECT_EQ(bytes[0], c.expectP) << int(c.p) << "," << int(c.q);
        EXPECT_EQ(bytes[1], c.expectQ) << int(c.p) << "," << int(c.q);
    }
}

TEST(SmoothLumaTest, ALoneLastByteStays) {
    std::vector<std::uint8_t> bytes = {0, 100, 200};
    SmoothLuma(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{50, 50, 200}));
}

TEST(MiddleThirdMeanTest, AveragesTheMiddleThirdWithTruncatedBounds) {
    // count 10: bytes 3 .. 5 (10 / 3 = 3, 20 / 3 = 6).
    std::vector<std::uint8_t> bytes = {255, 255, 255, 10, 20, 31, 255, 255, 255, 255};
    EXPECT_EQ(MiddleThirdMean(bytes.data(), bytes.size()), 20);  // 61 / 3
    const std::uint8_t two[] = {9, 200};                         // count 2: byte 0 only
    EXPECT_EQ(MiddleThirdMean(two, 2), 9);
    const std::uint8_t one[] = {9};  // empty range
    EXPECT_EQ(MiddleThirdMean(one, 1), 0);
}

TEST(NextBrightOffsetTest, StepsTowardTheBounds) {
    EXPECT_EQ(NextBrightOffset(0, 59, 60, 140), 10);
    EXPECT_EQ(NextBrightOffset(0, 60, 60, 140), 0);
    EXPECT_EQ(NextBrightOffset(20, 140, 60, 140), 20);
    EXPECT_EQ(NextBrightOffset(20, 141, 60, 140), 10);
    // Crossed bounds: both steps apply.
    EXPECT_EQ(NextBrightOffset(0, 100, 150, 50), 0);
}

// A picture of `width` x `height` with each line filled with its value.
std::vector<std::uint8_t> Lines(int width, const std::vector<std::uint8_t>& values) {
    std::vector<std::uint8_t> plane;
    for (std::uint8_t v : values)
        plane.insert(plane.end(), width, v);
    return plane;
}

struct DeinterlaceCase {
    std::uint8_t a, b, c;  // above, line, below
    std::uint8_t expect;
};

TEST(DeinterlaceTest, ALineOutsideItsNeighboursBecomesTheirMean) {
    const DeinterlaceCase cases[] = {
        {100, 200, 100, 100},  // a'-b' = -50, c'-b' = -50: product > 0
        {100, 0, 100, 100},    // both above
        {101, 0, 99, 99},      // (100 / 2) + (98 / 2): the low bits go first
        {100, 150, 200, 150},  // between: kept
        {100, 100, 200, 100},  // product 0 is not > T = 0: kept
        {100, 101, 100, 101},  // halved, 50 - 50: kept
        {255, 0, 255, 254},
    };
    for (const DeinterlaceCase& c : cases) {
        // 6 lines: 1 and 3 are filtered (between a and c), 5 (the last) is not.
        std::vector<std::uint8_t> plane = Lines(5, {c.a, c.b, c.c, c.b, c.a, c.b});
        DeinterlaceLuma(plane.data(), 5, 6, 5);
        const std::vector<std::uint8_t> expect = Lines(5, {c.a, c.expect, c.c, c.expect, c.a, c.b});
        EXPECT_EQ(plane, expect) << int(c.a) << "," << int(c.b) << "," << int(c.c);
    }
}

TEST(DeinterlaceTest, EveryColumnOfAnOddWidthIsFilteredAndTheStrideSpareIsNot) {
    const int width = 7, stride = 9, height = 4;
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(stride) * height, 0);
    for (int x = 0; x < stride; ++x) {
        plane[x] = 80;               // line 0
        plane[stride + x] = 220;     // line 1: comb
        plane[2 * stride + x] = 80;  // line 2
    }
    DeinterlaceLuma(plane.data(), width, height, stride);
    for (int x = 0; x < width; ++x)
        EXPECT_EQ(plane[stride + x], 80) << x;
    for (int x = width; x < stride; ++x)
        EXPECT_EQ(plane[stride + x], 220) << x;
}

// The filter as written: halved values, a signed 16-bit product, the mean of the neighbours.
void ReferenceDeinterlace(std::vector<std::uint8_t>& plane, int width, int height) {
    const std::vector<std::uint8_t> in = plane;
    for (int y = 1; y <= height - 3; y += 2) {
        for (int x = 0; x < width; ++x) {
            const std::int16_t a = in[(y - 1) * width + x] >> 1;
            const std::int16_t b = in[y * width + x] >> 1;
            const std::int16_t c = in[(y + 1) * width + x] >> 1;
            if (static_cast<std::int16_t>((a - b) * (c - b)) > 0) {
                plane[y * width + x] = static_cast<std::uint8_t>(
                    (in[(y - 1) * width + x] & 0xFE) / 2 + (in[(y + 1) * width + x] & 0xFE) / 2);
            }
        }
    }
}

TEST(DeinterlaceTest, MatchesTheFormulaOnRandomPicturesOfManyWidths) {
    std::mt19937 random(7);
    for (int width : {1, 3, 4, 15, 16, 17, 31, 33, 100, 704}) {
        for (int height : {4, 6, 9}) {
            std::vector<std::uint8_t> plane(static_cast<std::size_t>(width) * height);
            for (auto& p : plane)
                p = static_cast<std::uint8_t>(random());
            // Also runs of equal and neighbouring values, where the comparisons are tight.
            for (std::size_t i = 0; i < plane.size(); i += 5)
                plane[i] = 128 + (i / 5) % 3;
            std::vector<std::uint8_t> expect = plane;
            ReferenceDeinterlace(expect, width, height);
            DeinterlaceLuma(plane.data(), width, height, width);
            EXPECT_EQ(plane, expect) << width << "x" << height;
        }
    }
}

TEST(DeinterlaceTest, TooSmallOrInvalidPicturesAreLeftAlone) {
    std::vector<std::uint8_t> plane = Lines(4, {0, 255});
    const auto before = plane;
    DeinterlaceLuma(plane.data(), 4, 2, 4);  // no odd line has a line below
    DeinterlaceLuma(plane.data(), 4, 2, 3);  // stride < width
    DeinterlaceLuma(nullptr, 4, 4, 4);
    EXPECT_EQ(plane, before);
}

TEST(DeinterlaceTest, KAndTWeighTheSpreadOfTheNeighbours) {
    // a' = 10, b' = 100, c' = 70: product (-90)(-30) = 2700; spread (-60)^2 >> 3 = 450.
    std::vector<std::uint8_t> plane = Lines(4, {20, 200, 140, 0});
    DeinterlaceLuma(plane.data(), 4, 4, 4, {6, 0});  // 2700 - 2700 = 0: kept
    EXPECT_EQ(plane[4], 200);
    DeinterlaceLuma(plane.data(), 4, 4, 4, {5, 449});  // 2700 - 2250 = 450 > 449: replaced
    EXPECT_EQ(plane[4], 10 + 70);
}

}  // namespace
}  // namespace quenmar
