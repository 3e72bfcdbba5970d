#pragma once

// Reads back the 24-bit bitmaps dvrctl writes, checking every header field it relies on, so a
// test can look at the pixels.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_order.h"

namespace dvrctl::test {

struct BgrPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr;  // top row first, 3 * width bytes a row

    // Mean of B, G and R over every pixel.
    std::array<double, 3> Mean() const {
        std::array<double, 3> sum{};
        for (std::size_t i = 0; i + 2 < bgr.size(); i += 3) {
            for (int k = 0; k < 3; ++k)
                sum[k] += bgr[i + k];
        }
        const double n = static_cast<double>(width) * height;
        return {sum[0] / n, sum[1] / n, sum[2] / n};
    }
};

inline std::optional<BgrPicture> ReadBmp24(const std::string& file) {
    const auto* d = reinterpret_cast<const std::uint8_t*>(file.data());
    if (file.size() < 54 || d[0] != 'B' || d[1] != 'M') return std::nullopt;
    if (quenmar::LoadU32LE(d + 2) != file.size() || quenmar::LoadU32LE(d + 10) != 54 ||
        quenmar::LoadU32LE(d + 14) != 40 || quenmar::LoadU16LE(d + 26) != 1 ||
        quenmar::LoadU16LE(d + 28) != 24 || quenmar::LoadU32LE(d + 30) != 0) {
        return std::nullopt;
    }
    BgrPicture p;
    p.width = static_cast<std::int32_t>(quenmar::LoadU32LE(d + 18));
    p.height = static_cast<std::int32_t>(quenmar::LoadU32LE(d + 22));
    if (p.width <= 0 || p.height <= 0 || p.width > 4096 || p.height > 4096) return std::nullopt;
    const std::size_t row = (static_cast<std::size_t>(p.width) * 3 + 3) / 4 * 4;
    if (quenmar::LoadU32LE(d + 34) != row * p.height || file.size() != 54 + row * p.height) {
        return std::nullopt;
    }
    p.bgr.resize(static_cast<std::size_t>(p.width) * 3 * p.height);
    for (int y = 0; y < p.height; ++y) {
        const std::uint8_t* src = d + 54 + static_cast<std::size_t>(p.height - 1 - y) * row;
        std::copy(src, src + 3 * p.width,
                  p.bgr.begin() + static_cast<std::ptrdiff_t>(3) * p.width * y);
    }
    return p;
}

}  // namespace dvrctl::test
