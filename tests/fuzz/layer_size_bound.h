#pragma once

// Keeps the picture size that MPEG-4 video object layer headers inside a frame announce within
// the decode target's bounds.
//
// Xvid sizes (and clears) all of its picture buffers for the size a layer header announces,
// up to 8191 x 8191 — over a gigabyte and seconds per header under the sanitizers. Left alone,
// mutated headers make the decode target crawl; the harness therefore rewrites every layer
// size above the bounds to the remainders width % (maxWidth + 1) and height % (maxHeight + 1)
// (a field the frame cuts short to 0), so a header still announces a size, often another than
// the frame record's, but a small one. The layer header is read the way ISO/IEC 14496-2 lays it out
// (6.2.3), as far as its width and height.

#include <cstdint>
#include <span>

namespace quenmar::fuzz {

struct LayerSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t widthBit = 0;  // bit offsets of the two 13-bit fields in the frame
    std::size_t heightBit = 0;
};

// The size announced by the layer header whose start code (00 00 01 2x) begins at byte
// `start`, bits past the frame's end read as 0; false when the layer has no rectangular size.
bool ReadLayerSize(std::span<const std::uint8_t> frame, std::size_t start, LayerSize* size);

// Rewrites every announced size above the bounds, as described above.
void BoundLayerSizes(std::span<std::uint8_t> frame, std::uint32_t maxWidth,
                     std::uint32_t maxHeight);

}  // namespace quenmar::fuzz
