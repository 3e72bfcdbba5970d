#pragma once

// The bytes of a 24-bit BMP file for tests that hand the program a picture: each pixel's
// B, G, R from a function of its position.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/bmp_writer.h"

namespace quenmar::test {

using BgrAt = std::function<std::array<std::uint8_t, 3>(int x, int y)>;

inline std::string BmpFileBytes(int width, int height, const BgrAt& bgrAt) {
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    std::vector<std::uint8_t> bgr(stride * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::array<std::uint8_t, 3> c = bgrAt(x, y);
            std::uint8_t* p = bgr.data() + static_cast<std::size_t>(y) * stride + 3 * x;
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
        }
    }
    const std::vector<std::uint8_t> file = EncodeBmp24(bgr, width, height, stride);
    return std::string(file.begin(), file.end());
}

}  // namespace quenmar::test
