#pragma once

// The picture size an MPEG-4 video object layer header announces, read from the bitstream the
// way the decoder reads it, so that a frame is checked before the decoder sees it.
//
// Why: the decoder sizes (and clears) all of its picture buffers for the size a layer header
// announces, up to 8191 x 8191, before anything else can look at the picture: over a gigabyte
// and seconds of work for one small hostile frame. A layer header inside a frame that announces
// another size than the frame's record is therefore refused beforehand.
//
// Pure functions over caller-owned bytes; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quenmar {

struct LayerSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const LayerSize&) const = default;
};

// True when a layer start code (00 00 01 20..2F) begins at byte `at`.
bool IsLayerStartCode(std::span<const std::uint8_t> bits, std::size_t at);

// The rectangular picture size of the layer header whose start code begins at byte `at`;
// nullopt for a layer of another shape, which announces no size. Bits past the end of `bits`
// read as 0, as the decoder reads them from the zeroed tail every frame is given.
std::optional<LayerSize> ReadLayerSize(std::span<const std::uint8_t> bits, std::size_t at);

// The first size announced by a layer header in `bits` that is not width x height; nullopt
// when every layer header announces exactly that size (or there is none).
std::optional<LayerSize> FindOtherLayerSize(std::span<const std::uint8_t> bits, std::uint32_t width,
                                            std::uint32_t height);

}  // namespace quenmar
