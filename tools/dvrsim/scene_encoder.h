#pragma once

// Encodes a channel's synthetic scene once, at start-up, into a loop of MPEG-4 frames that
// the simulator then streams over and over, so streaming costs almost nothing.
//
// The coding matches the fixed 30-byte stream header clients put in front of bare pictures
// (MPEG quantisation, 30000 time units per second, no quarter-pel, optional interlacing), so
// the frames decode both with that header and with their own.

#include <cstdint>
#include <memory>
#include <optional>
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

// An open encoder with the coding above, for pictures made one at a time (a live camera):
// the recorded loops and the live pictures come out of the same coding, stream headers and
// key frame placement alike.
// Threads: an instance is used by one thread at a time; separate instances run in parallel.
class SceneEncoder {
  public:
    // Nullptr with `error` set when the encoder cannot be made.
    static std::unique_ptr<SceneEncoder> Create(const EncodeParams& params, std::string* error);
    ~SceneEncoder();
    SceneEncoder(const SceneEncoder&) = delete;
    SceneEncoder& operator=(const SceneEncoder&) = delete;

    // Encodes one I420 picture of the params' size (width * height * 3 / 2 bytes): a key frame
    // when `key`, otherwise a predicted one. Nullopt with `error` set when encoding fails.
    std::optional<EncodedFrame> Encode(const std::uint8_t* i420, bool key, std::string* error);

  private:
    SceneEncoder(void* handle, const EncodeParams& params);
    void* handle_;
    EncodeParams params_;
    std::vector<std::uint8_t> bitstream_;
};

// Encodes the loop of `channel`. On failure returns an empty vector and sets `error`.
std::vector<EncodedFrame> EncodeChannelLoop(int channel, const EncodeParams& params,
                                            std::string* error);

// The frame time increment that gives `fps` against the 30000-unit clock and cannot be
// reduced (a reducible fraction would change the clock the encoder writes).
int FrameIncrementFor(int fps);

}  // namespace dvrsim
