#include "scene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dvrsim {
namespace {

// 3 x 5 digit glyphs, one row per entry, bit 2 = left column.
constexpr std::uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

void FillRect(std::vector<std::uint8_t>& img, int width, int height, int x0, int y0, int w, int h,
              YuvColor c) {
    const int x1 = std::min(width, x0 + w), y1 = std::min(height, y0 + h);
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    if (x0 >= x1 || y0 >= y1) return;
    std::uint8_t* yPlane = img.data();
    std::uint8_t* uPlane = yPlane + width * height;
    std::uint8_t* vPlane = uPlane + (width / 2) * (height / 2);
    for (int y = y0; y < y1; ++y)
        std::fill(yPlane + y * width + x0, yPlane + y * width + x1, c.y);
    for (int y = y0 / 2; y < (y1 + 1) / 2; ++y) {
        const int cw = width / 2;
        std::fill(uPlane + y * cw + x0 / 2, uPlane + y * cw + (x1 + 1) / 2, c.u);
        std::fill(vPlane + y * cw + x0 / 2, vPlane + y * cw + (x1 + 1) / 2, c.v);
    }
}

std::uint8_t Clamp(double v, double lo, double hi) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, lo, hi)));
}

}  // namespace

int ChannelNumberCell(int height) {
    return std::max(2, height / 20);
}

void DrawChannelNumber(int channel, int width, int height, std::vector<std::uint8_t>& i420) {
    const int cell = ChannelNumberCell(height);
    const int number = channel + 1;
    const int digits[2] = {number / 10, number % 10};
    const int first = number >= 10 ? 0 : 1;
    int x = cell * 2;
    for (int d = first; d < 2; ++d) {
        for (int row = 0; row < 5; ++row) {
            for (int col = 0; col < 3; ++col) {
                if (kDigits[digits[d]][row] & (4 >> col)) {
                    FillRect(i420, width, height, x + col * cell, cell * 2 + row * cell, cell, cell,
                             {16, 128, 128});
                }
            }
        }
        x += 4 * cell;
    }
}

YuvColor ChannelColor(int channel) {
    // Hues spread round the circle, alternating between two brightnesses so that
    // neighbouring channels differ in more than hue.
    const double hue = (channel % 16) * (360.0 / 16.0);
    const double value = channel % 2 == 0 ? 0.75 : 0.55;
    const double saturation = 0.8;
    const double c = value * saturation;
    const double hp = hue / 60.0;
    const double x = c * (1 - std::fabs(std::fmod(hp, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    if (hp < 1)
        r = c, g = x;
    else if (hp < 2)
        r = x, g = c;
    else if (hp < 3)
        g = c, b = x;
    else if (hp < 4)
        g = x, b = c;
    else if (hp < 5)
        r = x, b = c;
    else
        r = c, b = x;
    const double m = value - c;
    r += m, g += m, b += m;
    // BT.601, limited range.
    const double y = 16 + 65.481 * r + 128.553 * g + 24.966 * b;
    const double u = 128 - 37.797 * r - 74.203 * g + 112.0 * b;
    const double v = 128 + 112.0 * r - 93.786 * g - 18.214 * b;
    return {Clamp(y, 16, 235), Clamp(u, 16, 240), Clamp(v, 16, 240)};
}

void RenderScene(int channel, int frameIndex, int loopFrames, int width, int height,
                 std::vector<std::uint8_t>& i420, bool playbackBand) {
    i420.resize(static_cast<std::size_t>(width) * height * 3 / 2);
    const YuvColor background = ChannelColor(channel);
    FillRect(i420, width, height, 0, 0, width, height, background);

    // Diagonal luma ripples drifting across the whole picture, five times round per loop, so
    // that every block changes from picture to picture as in a real camera's image and the
    // coded frames are of a realistic size. They average out, keeping the channel's colour.
    constexpr int kPeriod = 60;
    int ripple[kPeriod];
    for (int i = 0; i < kPeriod; ++i)
        ripple[i] = (i < kPeriod / 2 ? i : kPeriod - i) - kPeriod / 4;
    const int shift = static_cast<int>(static_cast<long long>(frameIndex) * kPeriod * 5 /
                                       std::max(1, loopFrames));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = i420.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const int v = background.y + ripple[(x + y / 2 + shift) % kPeriod];
            row[x] = static_cast<std::uint8_t>(std::clamp(v, 16, 235));
        }
    }

    DrawChannelNumber(channel, width, height, i420);
    const int cell = ChannelNumberCell(height);

    // The playback band: above the channel number, which starts two cells down.
    if (playbackBand) {
        const int band = std::max(2, cell * 3 / 2) & ~1;
        constexpr YuvColor kYellow{210, 16, 146};
        constexpr YuvColor kBlack{16, 128, 128};
        for (int bx = 0, i = 0; bx < width; bx += band * 2, ++i)
            FillRect(i420, width, height, bx, 0, band * 2, band, i % 2 == 0 ? kYellow : kBlack);
    }

    // A white square going round an ellipse once per loop.
    const int side = std::max(4, height / 10) & ~1;
    const double phase =
        2 * std::numbers::pi * (frameIndex % std::max(1, loopFrames)) / std::max(1, loopFrames);
    const int cx = static_cast<int>((width - side) * (0.5 + 0.4 * std::cos(phase)));
    const int cy = static_cast<int>((height - side) * (0.5 + 0.4 * std::sin(phase)));
    FillRect(i420, width, height, cx & ~1, cy & ~1, side, side, {235, 128, 128});
}

}  // namespace dvrsim
