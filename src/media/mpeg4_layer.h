#pragma once

// What an MPEG-4 video object layer header tells the decoder, read from the bitstream the way
// the decoder reads it, so that a frame is checked before the decoder sees it.
//
// Why: a hostile layer header makes the decoder do harm before anything else can look at the
// picture.
// - Picture size: the decoder sizes (and clears) all of its picture buffers for the size a
//   layer header announces, up to 8191 x 8191: over a gigabyte and seconds of work for one
//   small frame. A layer header that announces another size than the frame's record is refused.
// - Quantiser precision: the decoder looks its quantisers up in tables made for 5-bit ones.
//   A header that asks for wider quantisers has it read far past those tables, and one that
//   asks for none (0 bits) hands it whatever the bit reader returns for an empty read: either
//   crashes the process. Headers asking for other than 3 to 5 bits are refused (3 is the
//   least MPEG-4 allows).
// - Version: the layer's version decides how many bits some fields take; a reserved version
//   would leave the reading above unsure of where the precision stands, so it is refused.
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

inline constexpr std::uint32_t kDefaultQuantBits = 5;
inline constexpr std::uint32_t kLeastQuantBits = 3;
inline constexpr std::uint32_t kMostQuantBits = 5;

struct LayerHeader {
    std::uint32_t version = 1;      // video_object_layer_verid (1 unless the header names one)
    std::optional<LayerSize> size;  // the rectangular picture size; nullopt for other shapes
    std::uint32_t quantBits = kDefaultQuantBits;

    bool operator==(const LayerHeader&) const = default;
};

enum class LayerFault { kOtherSize, kQuantBits, kReservedVersion };

struct RefusedLayer {
    LayerFault fault = LayerFault::kOtherSize;
    LayerHeader header;
};

// True when a layer start code (00 00 01 20..2F) begins at byte `at`.
bool IsLayerStartCode(std::span<const std::uint8_t> bits, std::size_t at);

// The layer header whose start code begins at byte `at`. Bits past the end of `bits` read as
// 0, as the decoder reads them from the zeroed tail every frame is given.
LayerHeader ReadLayerHeader(std::span<const std::uint8_t> bits, std::size_t at);

// The first layer header in `bits` that must not reach the decoder, with the reason; nullopt
// when every layer header announces width x height and nothing else refused (or there is
// none).
std::optional<RefusedLayer> FindRefusedLayer(std::span<const std::uint8_t> bits,
                                             std::uint32_t width, std::uint32_t height);

}  // namespace quenmar
