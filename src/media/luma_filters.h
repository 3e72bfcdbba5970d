#pragma once

// Post-processing of a decoded picture's luma plane (w x h bytes, stride w): smoothing of key
// frames, the measurement behind automatic brightness, and the de-interlace filter.
//
// Pure functions over caller-owned memory; each call touches only the plane it is given.

#include <cstddef>
#include <cstdint>

namespace quenmar {

// Brightness bounds per DVR at start-up, and the step of the automatic correction.
inline constexpr int kDefaultBrightLow = 60;
inline constexpr int kDefaultBrightHigh = 140;
inline constexpr int kAutoBrightStep = 10;

// For each pair of bytes (p, q) at (2i, 2i + 1) with 2i + 1 < count: d = (q - p) / 2
// truncated toward zero; p += d, q -= d. A lone last byte stays as it is.
void SmoothLuma(std::uint8_t* luma, std::size_t count);

// Mean of the bytes from count / 3 up to (not including) 2 * count / 3, integer division;
// 0 when that range is empty.
int MiddleThirdMean(const std::uint8_t* luma, std::size_t count);

// The brightness offset after one measurement: +10 when mean < low; then -10 when
// mean > high.
int NextBrightOffset(int offset, int mean, int low, int high);

// Parameters of the de-interlace filter; the program uses the defaults.
struct DeinterlaceParams {
    int k = 0;
    int t = 0;
};

// For each odd line y = 1, 3, ..., h - 3 and each pixel b of it, with a above and c below,
// all halved first (a' = a >> 1 ...): when (a' - b')(c' - b') - K(((a' - c')^2) >> 3) > T,
// b becomes (a & 0xFE) / 2 + (c & 0xFE) / 2, else it stays. Every line is filtered from the
// unfiltered lines around it (even lines never change). Works on any width; needs
// stride >= width.
void DeinterlaceLuma(std::uint8_t* luma, int width, int height, int stride,
                     DeinterlaceParams params = {});

}  // namespace quenmar
