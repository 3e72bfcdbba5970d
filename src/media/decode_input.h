#pragma once

// What a frame must look like before a decode thread hands it to a decoder, and how the
// 30-byte stream header joins a frame when the decoder needs it.
//
// Pure functions over caller-owned buffers; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <span>

#include "media/mpeg4_header.h"

namespace quenmar {

// The largest picture a decode thread's picture buffer and a pane take.
inline constexpr std::uint32_t kMaxPictureWidth = 720;
inline constexpr std::uint32_t kMaxPictureHeight = 576;
// The decoder's output buffer of each decode thread: 720 x 576 x 4 bytes, room to spare for
// a 4:2:0 picture of the largest size (720 x 576 x 3 / 2).
inline constexpr std::size_t kPictureBufferSize = 720 * 576 * 4;

// A picture size a decode thread accepts: 1..720 by 1..576, both even (4:2:0 chroma and the
// pane conversion need whole chroma samples).
bool IsAcceptedPictureSize(std::uint32_t width, std::uint32_t height);

// How the stream header joined a frame.
enum class HeaderPlacement {
    kNone,      // the frame went to the decoder as it is
    kInFront,   // the 30 bytes were put in front of the frame: length + 30
    kReplaced,  // the frame's own 30-byte header was overwritten: length unchanged
};

// True when the frame begins with a stream header of exactly 30 bytes: a video object start
// code (00 00 01 00) and, at byte 30, the next start code (00 00 01).
bool CarriesOwnThirtyByteHeader(const std::uint8_t* frame, std::size_t size);

// Joins `header` and the frame for the decoder. The frame's bytes sit at
// buffer[kMpeg4HeaderSize .. kMpeg4HeaderSize + frameSize) and the buffer's first 30 bytes are
// free, so nothing is copied but the header:
// - a frame that carries its own 30-byte header: those 30 bytes are replaced;
// - any other frame (it begins with a picture, or with anything else): the header goes in
//   front, and the decoder gets frameSize + 30 bytes.
// Returns the bytes to decode (within `buffer`) and how the header was placed. Without
// `needHeader`, the frame alone.
struct JoinedFrame {
    std::span<const std::uint8_t> bytes;
    HeaderPlacement placement = HeaderPlacement::kNone;
};
JoinedFrame JoinStreamHeader(std::span<std::uint8_t> buffer, std::size_t frameSize, bool needHeader,
                             const Mpeg4Header& header);

}  // namespace quenmar
