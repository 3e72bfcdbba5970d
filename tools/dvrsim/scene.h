#pragma once

// The synthetic camera pictures the simulator streams: each channel has its own background
// colour, its number drawn large, and a bright square that moves round a loop so that every
// picture differs from the one before. Pictures are planar YUV 4:2:0 (I420), limited range.

#include <cstdint>
#include <vector>

namespace dvrsim {

struct YuvColor {
    std::uint8_t y, u, v;
};

// The background colour of a channel 0..15; every channel's differs clearly in hue.
YuvColor ChannelColor(int channel);

// The channel number (1-based, one or two digits of 3 x 5 cells), black, drawn into an I420
// picture of `width` x `height` (already sized) with its top left corner two cells from the
// picture's top left corner. Every live and recorded picture carries it in the same place.
void DrawChannelNumber(int channel, int width, int height, std::vector<std::uint8_t>& i420);
// The side of one cell of the channel number's glyphs, in pixels.
int ChannelNumberCell(int height);

// Renders picture `frameIndex` of a loop of `loopFrames` pictures for `channel` into
// `i420` (resized to width * height * 3 / 2). The motion repeats exactly every loop.
// Recorded pictures (`playbackBand`) carry a band of yellow and black blocks across the top,
// so that playback can never be mistaken for live video.
void RenderScene(int channel, int frameIndex, int loopFrames, int width, int height,
                 std::vector<std::uint8_t>& i420, bool playbackBand = false);

}  // namespace dvrsim
