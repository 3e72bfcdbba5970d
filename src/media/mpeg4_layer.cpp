/*
 * Scans a frame for video object layer start codes and reads each header bit by bit, as the
 * decoder would, returning the first whose version, rectangular size or quantiser precision is
 * refused. ReadLayerHeader keeps only those three values but steps over every earlier field,
 * including those present only under earlier flags, so that later fields sit at the decoder's bit
 * positions.
 */
#include "media/mpeg4_layer.h"

#include <cstring>

namespace quenmar {
namespace {

constexpr std::uint32_t kShapeRectangular = 0;
constexpr std::uint32_t kShapeBinaryOnly = 2;
constexpr std::uint32_t kShapeGrayscale = 3;
constexpr std::uint32_t kSpriteStatic = 1;
constexpr std::uint32_t kSpriteGlobalMotion = 2;
constexpr int kSpriteRectangleBits = 4 * 14;  // width, height, left, top with their markers
constexpr int kSpriteWarpingBits = 9;         // warping points, accuracy, brightness change
constexpr std::uint32_t kExtendedPixelRatio = 15;
constexpr int kVbvParameterBits = 79;  // the VBV fields with their marker bits

// Most significant bit first, as MPEG-4 writes its fields; bits past the end read as 0.
class BitReader {
  public:
    BitReader(std::span<const std::uint8_t> bytes, std::size_t bit) : bytes_(bytes), bit_(bit) {}

    // Reads `bits` bits into the low end of the result, first bit highest; for example Get(4) at
    // the start of byte 0xA5 gives 1010, that is 10.
    std::uint32_t Get(int bits) {
        std::uint32_t value = 0;
        for (int i = 0; i < bits; ++i, ++bit_) {
            const std::uint32_t b =
                bit_ / 8 < bytes_.size() ? (bytes_[bit_ / 8] >> (7 - bit_ % 8)) & 1u : 0u;
            value = value << 1 | b;
        }
        return value;
    }
    // Only moves the position; reads after a skip past the end still return 0 through Get.
    void Skip(int bits) { bit_ += static_cast<std::size_t>(bits); }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t bit_;
};

// Bits needed to write values up to `value`.
int BitsFor(std::uint32_t value) {
    int n = 0;
    for (; value != 0; value >>= 1)
        ++n;
    return n;
}

}  // namespace

bool IsLayerStartCode(std::span<const std::uint8_t> bits, std::size_t at) {
    return at + 4 <= bits.size() && bits[at] == 0 && bits[at + 1] == 0 && bits[at + 2] == 1 &&
           (bits[at + 3] & 0xF0) == 0x20;
}

LayerHeader ReadLayerHeader(std::span<const std::uint8_t> bits, std::size_t at) {
    LayerHeader header;
    BitReader r(bits, (at + 4) * 8);
    r.Skip(1);            // random_accessible_vol
    r.Skip(8);            // video_object_type_indication
    if (r.Get(1) != 0) {  // is_object_layer_identifier
        header.version = r.Get(4);
        r.Skip(3);  // priority
    }
    // aspect_ratio_info is four bits; only the extended value 15 adds the two 8-bit ratio fields.
    if (r.Get(4) == kExtendedPixelRatio) r.Skip(16);  // par_width, par_height
    if (r.Get(1) != 0) {                              // vol_control_parameters
        r.Skip(3);                                    // chroma_format, low_delay
        if (r.Get(1) != 0) r.Skip(kVbvParameterBits);
    }
    const std::uint32_t shape = r.Get(2);
    if (shape == kShapeGrayscale && header.version != 1) r.Skip(4);  // shape extension
    r.Skip(1);                                                       // marker
    const std::uint32_t resolution = r.Get(16);  // vop_time_increment_resolution
    r.Skip(1);                                   // marker
    if (r.Get(1) != 0) {                         // fixed_vop_rate
        // fixed_vop_time_increment is as wide as the bits of resolution minus one, at least 1:
        // resolution 30000 gives 15 bits, resolution 1 or 0 gives 1.
        const int bits = resolution > 0 ? BitsFor(resolution - 1) : 1;
        r.Skip(bits > 1 ? bits : 1);
    }
    // Such a header keeps size nullopt and the default 5-bit precision, so only its version can
    // refuse it.
    if (shape == kShapeBinaryOnly) return header;  // no texture, so no quantisers
    if (shape == kShapeRectangular) {
        LayerSize size;
        r.Skip(1);
        size.width = r.Get(13);
        r.Skip(1);
        size.height = r.Get(13);
        r.Skip(1);
        header.size = size;
    }
    r.Skip(2);  // interlaced, obmc_disable
    // sprite_enable is one bit in version 1 and two otherwise, so the version read earlier decides
    // where every later field starts.
    const std::uint32_t sprite = r.Get(header.version == 1 ? 1 : 2);
    if (sprite == kSpriteStatic || sprite == kSpriteGlobalMotion) {
        // Static sprites carry the sprite rectangle and the low-latency bit before the warping
        // fields; global motion carries only the warping fields.
        if (sprite != kSpriteGlobalMotion) r.Skip(kSpriteRectangleBits + 1);  // + low latency
        r.Skip(kSpriteWarpingBits);
    }
    if (header.version != 1 && shape != kShapeRectangular) r.Skip(1);  // sadct_disable
    // Without not_8_bit the precision stays at its default 5; reading stops after quant_precision
    // since no later field is checked.
    if (r.Get(1) != 0) header.quantBits = r.Get(4);                    // not_8_bit, precision
    return header;
}

std::optional<RefusedLayer> FindRefusedLayer(std::span<const std::uint8_t> bits,
                                             std::uint32_t width, std::uint32_t height) {
    const LayerSize expected{width, height};
    // Start codes are rare in coded data: jump from one 01 byte to the next.
    std::size_t at = 2;
    while (at < bits.size()) {
        const void* one = std::memchr(bits.data() + at, 0x01, bits.size() - at);
        if (one == nullptr) break;
        const std::size_t pos =
            static_cast<std::size_t>(static_cast<const std::uint8_t*>(one) - bits.data());
        if (IsLayerStartCode(bits, pos - 2)) {
            const LayerHeader header = ReadLayerHeader(bits, pos - 2);
            // The version is checked first: it decides the widths the other fields were read with.
            if (header.version != 1 && header.version != 2)
                return RefusedLayer{LayerFault::kReservedVersion, header};
            if (header.size && *header.size != expected)
                return RefusedLayer{LayerFault::kOtherSize, header};
            if (header.quantBits < kLeastQuantBits || header.quantBits > kMostQuantBits)
                return RefusedLayer{LayerFault::kQuantBits, header};
        }
        // Resuming one byte after the 01 lets the next candidate begin inside the bytes just
        // checked.
        at = pos + 1;
    }
    return std::nullopt;
}

}  // namespace quenmar
