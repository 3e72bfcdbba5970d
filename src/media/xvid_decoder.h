#pragma once

// One Xvid MPEG-4 decoder instance. Decodes a frame's bitstream into a caller-owned planar
// YUV 4:2:0 picture (Y plane, then U, then V, luma stride = the picture width).
//
// Threads: an instance is used by one thread at a time; its owner serialises calls on it.
// XvidInitialize may be called from any thread, any number of times.

#include <cstddef>
#include <cstdint>

namespace quenmar {

// Initialises the Xvid library once per process; returns false when it cannot.
bool XvidInitialize();

// Where a decode call puts the picture.
enum class XvidOutput {
    kI420,     // into the caller's buffer, planar 4:2:0
    kNothing,  // nowhere: the call decodes but writes no picture (for a stream whose picture
               // size is not yet known to fit the caller's buffer)
};

// Zeroed bytes every bitstream handed to Decode must have after its end. The decoder's bit
// reader loads whole words ahead of the bit it is at and reads a few bytes past the end of the
// bytes it is given; zeroes there also end any start-code search cleanly.
inline constexpr std::size_t kDecoderInputPadding = 64;

// XvidDecodeResult::type of a call that read stream headers only (width and height are set).
inline constexpr int kXvidTypeStreamHeader = -1;

struct XvidDecodeResult {
    int consumed = 0;  // bytes of the bitstream used, or negative on error
    int type = 0;      // > 0 a picture was decoded (1 I, 2 P, ...); -1 stream header only
    int width = 0;     // of the stream, once known
    int height = 0;
};

class XvidDecoder {
  public:
    XvidDecoder() = default;
    ~XvidDecoder();
    XvidDecoder(const XvidDecoder&) = delete;
    XvidDecoder& operator=(const XvidDecoder&) = delete;

    // Creates the instance (size taken from the stream). Returns false on failure.
    bool Create();
    bool valid() const { return handle_ != nullptr; }

    // One decode call (low delay). `bitstream` is followed by kDecoderInputPadding readable
    // bytes, zeroed, which are not counted in `length`. With kI420, `picture` must hold stride *
    // height * 3 / 2 bytes for the stream's picture; `stride` is the luma stride the caller laid
    // the buffer out for. With kNothing, `picture` is not touched and may be null.
    XvidDecodeResult Decode(const std::uint8_t* bitstream, std::size_t length,
                            std::uint8_t* picture, int stride, int brightness,
                            XvidOutput output = XvidOutput::kI420);

  private:
    void* handle_ = nullptr;
};

}  // namespace quenmar
