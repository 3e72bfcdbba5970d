/*
 * Applies three in-place operations to 8-bit luma: pairwise smoothing, a brightness loop in which
 * MiddleThirdMean measures a frame and NextBrightOffset nudges the offset one step toward the
 * low..high band, and a line deinterlacer. DeinterlaceLuma touches only odd lines and, for K = 0
 * and T = 0, takes a vectorised path.
 */
#include "media/luma_filters.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quenmar {

void SmoothLuma(std::uint8_t* luma, std::size_t count) {
    // Each pair moves halfway toward its mean and keeps its sum: 10, 15 gives d = 2 and 12, 13;
    // 15, 10 gives d = -2 and 13, 12. With an odd count the last byte is untouched.
    for (std::size_t i = 0; i + 1 < count; i += 2) {
        const int p = luma[i];
        const int q = luma[i + 1];
        const int d = (q - p) / 2;  // C++ division truncates toward zero
        luma[i] = static_cast<std::uint8_t>(p + d);
        luma[i + 1] = static_cast<std::uint8_t>(q - d);
    }
}

int MiddleThirdMean(const std::uint8_t* luma, std::size_t count) {
    // count 10 averages bytes 3..5; count 0 or 1 gives an empty range and 0.
    const std::size_t begin = count / 3;
    const std::size_t end = 2 * count / 3;
    if (end <= begin) return 0;
    std::uint64_t sum = 0;
    for (std::size_t i = begin; i < end; ++i)
        sum += luma[i];
    return static_cast<int>(sum / (end - begin));
}

// A mean inside low..high leaves the offset as it is; the result is not clamped.
int NextBrightOffset(int offset, int mean, int low, int high) {
    if (mean < low) offset += kAutoBrightStep;
    if (mean > high) offset -= kAutoBrightStep;
    return offset;
}

namespace {

// One line with K = 0 and T = 0. Then the test (a' - b')(c' - b') > 0 says no more than that
// b' lies strictly below both neighbours or strictly above both, and the mean
// (a & 0xFE) / 2 + (c & 0xFE) / 2 is a' + c' (at most 254). Halved values fit a signed byte,
// so 16 pixels are compared at a time.
void FilterLineK0(const std::uint8_t* above, std::uint8_t* line, const std::uint8_t* below,
                  int width) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i low7 = _mm_set1_epi8(0x7F);
    for (; x + 16 <= width; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + x));
        // The 16-bit shift carries each high byte's lowest bit into the byte below, so masking
        // with 0x7F leaves a true per-byte halving.
        const __m128i ah = _mm_and_si128(_mm_srli_epi16(a, 1), low7);
        const __m128i bh = _mm_and_si128(_mm_srli_epi16(b, 1), low7);
        const __m128i ch = _mm_and_si128(_mm_srli_epi16(c, 1), low7);
        // Halved values are at most 127, so the signed byte compares order them correctly.
        const __m128i under = _mm_and_si128(_mm_cmplt_epi8(bh, ah), _mm_cmplt_epi8(bh, ch));
        const __m128i over = _mm_and_si128(_mm_cmpgt_epi8(bh, ah), _mm_cmpgt_epi8(bh, ch));
        const __m128i replace = _mm_or_si128(under, over);
        const __m128i mean = _mm_add_epi8(ah, ch);
        // Where the mask is set the mean is stored, elsewhere the original full byte b is kept.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + x),
                         _mm_or_si128(_mm_and_si128(replace, mean), _mm_andnot_si128(replace, b)));
    }
#endif
    // Finishes the pixels left over from the 16-wide blocks, or the whole line without SSE2.
    for (; x < width; ++x) {
        const int a = above[x] >> 1;
        const int b = line[x] >> 1;
        const int c = below[x] >> 1;
        if ((b < a && b < c) || (b > a && b > c)) line[x] = static_cast<std::uint8_t>(a + c);
    }
}

void FilterLine(const std::uint8_t* above, std::uint8_t* line, const std::uint8_t* below, int width,
                DeinterlaceParams params) {
    for (int x = 0; x < width; ++x) {
        const int a = above[x] >> 1;
        const int b = line[x] >> 1;
        const int c = below[x] >> 1;
        // With k > 0, a large gap between the neighbours raises the bar for replacing: a = 50, b =
        // 10, c = 60 gives 40 * 50 - k * 12 against t.
        const int spread = ((a - c) * (a - c)) >> 3;
        if ((a - b) * (c - b) - params.k * spread > params.t) {
            const int mean = (above[x] & 0xFE) / 2 + (below[x] & 0xFE) / 2;
            line[x] = static_cast<std::uint8_t>(std::clamp(mean, 0, 255));
        }
    }
}

}  // namespace

void DeinterlaceLuma(std::uint8_t* luma, int width, int height, int stride,
                     DeinterlaceParams params) {
    if (luma == nullptr || width <= 0 || height < 3 || stride < width) return;
    const bool defaults = params.k == 0 && params.t == 0;
    for (int y = 1; y + 2 <= height - 1; y += 2) {
        std::uint8_t* line = luma + static_cast<std::ptrdiff_t>(y) * stride;
        const std::uint8_t* above = line - stride;
        const std::uint8_t* below = line + stride;
        if (defaults) {
            FilterLineK0(above, line, below, width);
        } else {
            FilterLine(above, line, below, width, params);
        }
    }
}

}  // namespace quenmar
