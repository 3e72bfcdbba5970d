#pragma once

// The picture of a PTZ camera (see ptz_camera.h): a view into its world, rendered afresh for
// every frame. Across the whole world the brightness (luma) rises from left to right and the
// colour (chroma) changes from top to bottom, from red through grey to blue; grid lines
// run every quarter view. The picture shows 1/zoom of a view's width and height around the
// view's centre, blurred in proportion to the focus offset's size, grey while the infrared
// lamp is on, turned by 180 degrees when flipped. The channel number stays where every
// channel's picture has it, sharp and upright, as a DVR lays it over the camera's picture.
//
// Threads: a renderer is used by one thread at a time (the session's streaming thread that
// owns it); the free functions may be called from any thread.

#include <cstdint>
#include <vector>

#include "ptz_camera.h"

namespace dvrsim {

// Luma (limited range) of the world at `x` views from its left edge, 16 at 0 to 235 at its
// right edge.
std::uint8_t PtzWorldLuma(double x);
// Chroma (U, V, limited range) of the world at `y` views from its top edge; neutral (128,
// 128) halfway down.
struct PtzChroma {
    std::uint8_t u, v;
};
PtzChroma PtzWorldChroma(double y);
// The blur radius in pixels of a picture `width` wide at `focus`: in proportion to the
// offset's size, a 32nd of the width at the largest offset.
int PtzBlurRadius(double focus, int width);

class PtzViewRenderer {
  public:
    // Pictures of `width` x `height` pixels, both even and at least 2 (smaller or odd sizes
    // are rounded to that).
    PtzViewRenderer(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }

    // Renders channel `channel`'s camera at `state` into `i420` (resized to width * height *
    // 3 / 2, planar Y, U, V).
    void Render(int channel, const PtzState& state, std::vector<std::uint8_t>& i420);

  private:
    int width_;
    int height_;
    // Per picture column and row, kept between pictures to save allocations.
    std::vector<std::uint8_t> plainRow_;  // the luma of a row without a horizontal line
    std::vector<std::uint8_t> lineRow_;   // the luma of a row on a horizontal line
    std::vector<bool> onLine_;            // per source column or row: a grid line
    std::vector<std::uint8_t> blurCopy_;
    std::vector<std::uint32_t> blurSums_;
};

// One picture, for tests and tools.
std::vector<std::uint8_t> RenderPtzPicture(int channel, const PtzState& state, int width,
                                           int height);

}  // namespace dvrsim
