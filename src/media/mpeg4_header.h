#pragma once

// The 30-byte MPEG-4 stream header (video object start code + video object layer header)
// that frames of DVRs which send bare pictures need in front of them before a decoder or an
// AVI file can use them. Only the picture size and the interlace bit vary; the rest of the
// layer header is fixed, so the DVR's pictures must be coded to match it.

#include <array>
#include <cstddef>
#include <cstdint>

namespace quenmar {

inline constexpr std::size_t kMpeg4HeaderSize = 30;
using Mpeg4Header = std::array<std::uint8_t, kMpeg4HeaderSize>;

// The header as stored: it describes a 704 x 240 progressive picture.
inline constexpr Mpeg4Header kMpeg4HeaderTemplate = {
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x20, 0x02, 0x48, 0x0D, 0xC0, 0x00, 0x40, 0x00,
    0x40, 0x00, 0x40, 0x00, 0x80, 0x00, 0x97, 0x53, 0x0A, 0x2C, 0x08, 0x3C, 0x28, 0x8C, 0x1F};

// The layer's time increment resolution; pictures coded for this header carry time
// increments of the matching bit width (15 bits).
inline constexpr std::uint32_t kMpeg4HeaderTimeResolution = 30000;

// The template with the layer width, height (13 bits each, with their marker bits) and the
// interlaced bit filled in (bytes 23..27).
Mpeg4Header FillMpeg4Header(std::uint32_t width, std::uint32_t height, bool interlaced);

// True when the bytes start with a video object start code (00 00 01 00): the frame carries
// its own stream headers.
bool StartsWithVideoObject(const std::uint8_t* data, std::size_t size);

// True when the bytes start with a picture (00 00 01 B6) whose coding type is intra
// (the top two bits of byte 4 are 0).
bool StartsWithIntraPicture(const std::uint8_t* data, std::size_t size);

}  // namespace quenmar
