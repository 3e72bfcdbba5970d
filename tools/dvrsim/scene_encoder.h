#pragma once

// Encodes a channel's synthetic scene once, at start-up, into a loop of MPEG-4 frames that
// the simulator then streams over and over, so streaming costs almost nothing.
//
// The coding matches the fixed 30-byte stream header clients put in front of bare pictures
// (MPEG quantisation, 30000 time units per second, no quarter-pel, optional interlacing), so
// the frames decode both with that header and with their own.

#include <cstdint>
#include <string>
#include <vector>

namespace dvrsim {

// Whether key frames carry stream headers in the frame.
enum class VolMode {
    kInFrame,  // key frames start with the 30-byte stream header, then the picture
    kNone,     // every frame is a bare picture (00 00 01 B6 ...)
};

struct EncodeParams {
    int width = 704;
    int height = 480;
    int fps = 30;
    int gop = 30;          // pictures from one key frame to the next
    int loopFrames = 300;  // pictures in the loop (a whole number of groups is best)
    bool interlaced = false;
    VolMode vol = VolMode::kInFrame;
    bool playbackBand = false;  // the recorded pictures' marking (see RenderScene)
};

struct EncodedFrame {
    std::vector<std::uint8_t> data;
    bool key = false;
};

// Encodes the loop of `channel`. On failure returns an empty vector and sets `error`.
std::vector<EncodedFrame> EncodeChannelLoop(int channel, const EncodeParams& params,
                                            std::string* error);

// The frame time increment that gives `fps` against the 30000-unit clock and cannot be
// reduced (a reducible fraction would change the clock the encoder writes).
int FrameIncrementFor(int fps);

}  // namespace dvrsim
