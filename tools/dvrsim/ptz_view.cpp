#include "ptz_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "scene.h"

namespace dvrsim {
namespace {

constexpr double kGridPerView = 4.0;  // lines every quarter view
constexpr int kGridContrast = 64;
constexpr int kBlurWidthDivisor = 32;
constexpr int kLumaLow = 16, kLumaHigh = 235;
constexpr int kChromaLow = 40, kChromaHigh = 216;

// A grid line is darker on the bright half of the world and brighter on the dark half, so
// that it shows everywhere.
std::uint8_t GridLuma(std::uint8_t luma) {
    return static_cast<std::uint8_t>(luma < 128 ? luma + kGridContrast : luma - kGridContrast);
}

// A picture's view of the state, with values the model never gives made harmless.
PtzView Sanitised(const PtzView& v) {
    PtzView s;
    if (std::isfinite(v.x)) s.x = std::clamp(v.x, 0.0, kPtzWorldViews);
    if (std::isfinite(v.y)) s.y = std::clamp(v.y, 0.0, kPtzWorldViews);
    if (std::isfinite(v.zoom)) s.zoom = std::clamp(v.zoom, kPtzMinZoom, kPtzMaxZoom);
    if (std::isfinite(v.focus)) s.focus = std::clamp(v.focus, -kPtzMaxFocus, kPtzMaxFocus);
    return s;
}

// World coordinate of the edge before pixel `i` of `n` across a view of `centre` at `zoom`.
double EdgeAt(int i, int n, double centre, double zoom) {
    return centre + (static_cast<double>(i) / n - 0.5) / zoom;
}

// Marks the pixels that a grid line crosses, and the one after each, so that a line is two
// pixels wide.
void MarkLines(int n, double centre, double zoom, std::vector<bool>& onLine) {
    onLine.assign(static_cast<std::size_t>(n), false);
    for (int i = 0; i < n; ++i) {
        const double a = std::floor(EdgeAt(i, n, centre, zoom) * kGridPerView);
        const double b = std::floor(EdgeAt(i + 1, n, centre, zoom) * kGridPerView);
        if (b > a) {
            onLine[static_cast<std::size_t>(i)] = true;
            if (i + 1 < n) onLine[static_cast<std::size_t>(i + 1)] = true;
        }
    }
}

// Box blur of radius r over one plane, in place: a row pass and a column pass of running
// sums, edges repeated. `copy` and `sums` are scratch space.
void BoxBlur(std::uint8_t* plane, int w, int h, int r, std::vector<std::uint8_t>& copy,
             std::vector<std::uint32_t>& sums) {
    if (r <= 0 || w <= 0 || h <= 0) return;
    const std::uint32_t window = static_cast<std::uint32_t>(2 * r + 1);
    const std::uint32_t scale = (1u << 16) / window + 1;  // sum * scale >> 16: about sum / window
    auto divide = [&](std::uint32_t sum) {
        return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (sum * scale) >> 16));
    };
    copy.assign(plane, plane + static_cast<std::size_t>(w) * h);
    // Rows, from the copy into the plane.
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = copy.data() + static_cast<std::size_t>(y) * w;
        std::uint8_t* out = plane + static_cast<std::size_t>(y) * w;
        std::uint32_t sum = 0;
        for (int k = -r; k <= r; ++k)
            sum += in[std::clamp(k, 0, w - 1)];
        for (int x = 0; x < w; ++x) {
            out[x] = divide(sum);
            sum += in[std::min(x + r + 1, w - 1)];
            sum -= in[std::max(x - r, 0)];
        }
    }
    // Columns, all at once row by row, from a copy of the row pass into the plane.
    copy.assign(plane, plane + static_cast<std::size_t>(w) * h);
    sums.assign(static_cast<std::size_t>(w), 0);
    auto row = [&](int y) {
        return copy.data() + static_cast<std::size_t>(std::clamp(y, 0, h - 1)) * w;
    };
    for (int k = -r; k <= r; ++k) {
        const std::uint8_t* in = row(k);
        for (int x = 0; x < w; ++x)
            sums[static_cast<std::size_t>(x)] += in[x];
    }
    for (int y = 0; y < h; ++y) {
        std::uint8_t* out = plane + static_cast<std::size_t>(y) * w;
        const std::uint8_t* entering = row(y + r + 1);
        const std::uint8_t* leaving = row(y - r);
        for (int x = 0; x < w; ++x) {
            std::uint32_t& sum = sums[static_cast<std::size_t>(x)];
            out[x] = divide(sum);
            sum += entering[x];
            sum -= leaving[x];
        }
    }
}

}  // namespace

std::uint8_t PtzWorldLuma(double x) {
    const double t = std::clamp(x / kPtzWorldViews, 0.0, 1.0);
    return static_cast<std::uint8_t>(std::lround(kLumaLow + (kLumaHigh - kLumaLow) * t));
}

PtzChroma PtzWorldChroma(double y) {
    const double t = std::clamp(y / kPtzWorldViews, 0.0, 1.0);
    return {static_cast<std::uint8_t>(std::lround(kChromaLow + (kChromaHigh - kChromaLow) * t)),
            static_cast<std::uint8_t>(std::lround(kChromaHigh - (kChromaHigh - kChromaLow) * t))};
}

int PtzBlurRadius(double focus, int width) {
    if (!std::isfinite(focus)) return 0;
    const double size = std::min(std::fabs(focus), kPtzMaxFocus) / kPtzMaxFocus;
    return static_cast<int>(std::lround(size * width / kBlurWidthDivisor));
}

PtzViewRenderer::PtzViewRenderer(int width, int height)
    : width_(std::max(2, width & ~1)), height_(std::max(2, height & ~1)) {}

void PtzViewRenderer::Render(int channel, const PtzState& state, std::vector<std::uint8_t>& i420) {
    const int w = width_, h = height_;
    const PtzView view = Sanitised(state.view);
    const bool flip = state.flipped;
    i420.resize(static_cast<std::size_t>(w) * h * 3 / 2);
    std::uint8_t* yPlane = i420.data();
    std::uint8_t* uPlane = yPlane + static_cast<std::size_t>(w) * h;
    std::uint8_t* vPlane = uPlane + static_cast<std::size_t>(w / 2) * (h / 2);

    // Luma depends on the column only, except on the horizontal grid lines: two rows made
    // once, copied into every picture row.
    plainRow_.resize(static_cast<std::size_t>(w));
    lineRow_.resize(static_cast<std::size_t>(w));
    MarkLines(w, view.x, view.zoom, onLine_);
    for (int px = 0; px < w; ++px) {
        const int src = flip ? w - 1 - px : px;
        const double x = view.x + ((src + 0.5) / w - 0.5) / view.zoom;
        const std::uint8_t luma = PtzWorldLuma(x);
        lineRow_[static_cast<std::size_t>(px)] = GridLuma(luma);
        plainRow_[static_cast<std::size_t>(px)] =
            onLine_[static_cast<std::size_t>(src)] ? GridLuma(luma) : luma;
    }
    MarkLines(h, view.y, view.zoom, onLine_);
    for (int py = 0; py < h; ++py) {
        const int src = flip ? h - 1 - py : py;
        const std::vector<std::uint8_t>& row =
            onLine_[static_cast<std::size_t>(src)] ? lineRow_ : plainRow_;
        std::memcpy(yPlane + static_cast<std::size_t>(py) * w, row.data(), row.size());
    }

    // Chroma depends on the row only; the lamp's picture has none.
    const int cw = w / 2, ch = h / 2;
    for (int cy = 0; cy < ch; ++cy) {
        const int src = flip ? ch - 1 - cy : cy;
        const double y = view.y + ((2.0 * src + 1.0) / h - 0.5) / view.zoom;
        const PtzChroma c = state.ir ? PtzChroma{128, 128} : PtzWorldChroma(y);
        std::memset(uPlane + static_cast<std::size_t>(cy) * cw, c.u, static_cast<std::size_t>(cw));
        std::memset(vPlane + static_cast<std::size_t>(cy) * cw, c.v, static_cast<std::size_t>(cw));
    }

    const int radius = PtzBlurRadius(view.focus, w);
    if (radius > 0) {
        BoxBlur(yPlane, w, h, radius, blurCopy_, blurSums_);
        BoxBlur(uPlane, cw, ch, radius / 2, blurCopy_, blurSums_);
        BoxBlur(vPlane, cw, ch, radius / 2, blurCopy_, blurSums_);
    }
    DrawChannelNumber(channel, w, h, i420);
}

std::vector<std::uint8_t> RenderPtzPicture(int channel, const PtzState& state, int width,
                                           int height) {
    std::vector<std::uint8_t> i420;
    PtzViewRenderer(width, height).Render(channel, state, i420);
    return i420;
}

}  // namespace dvrsim
