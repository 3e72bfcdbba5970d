#include "layer_size_bound.h"

#include <cstddef>

namespace quenmar::fuzz {
namespace {

constexpr std::uint32_t kShapeRectangular = 0;
constexpr std::uint32_t kShapeGrayscale = 3;
constexpr std::uint32_t kExtendedPixelRatio = 15;

// Most significant bit first, as MPEG-4 writes its fields. Bits past the end read as 0: the
// decode threads hand every frame to the decoder with a zeroed tail, and the decoder reads a
// header that the frame cuts short on into that tail.
class BitReader {
  public:
    BitReader(std::span<const std::uint8_t> bytes, std::size_t bit) : bytes_(bytes), bit_(bit) {}

    std::size_t position() const { return bit_; }

    std::uint32_t Get(int bits) {
        std::uint32_t value = 0;
        for (int i = 0; i < bits; ++i, ++bit_) {
            const std::uint32_t b =
                bit_ < bytes_.size() * 8 ? (bytes_[bit_ / 8] >> (7 - bit_ % 8)) & 1u : 0u;
            value = value << 1 | b;
        }
        return value;
    }
    void Skip(int bits) { Get(bits); }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t bit_;
};

// Writes the bits of the field that lie within `bytes`.
void PutBits(std::span<std::uint8_t> bytes, std::size_t bit, int bits, std::uint32_t value) {
    for (int i = bits - 1; i >= 0 && bit < bytes.size() * 8; --i, ++bit) {
        const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
        if ((value >> i) & 1u) {
            bytes[bit / 8] |= mask;
        } else {
            bytes[bit / 8] &= static_cast<std::uint8_t>(~mask);
        }
    }
}

// Bits needed for values up to `value`.
int BitsFor(std::uint32_t value) {
    int n = 0;
    for (; value != 0; value >>= 1)
        ++n;
    return n;
}

bool IsLayerStart(std::span<const std::uint8_t> frame, std::size_t at) {
    return at + 4 <= frame.size() && frame[at] == 0 && frame[at + 1] == 0 && frame[at + 2] == 1 &&
           (frame[at + 3] & 0xF0) == 0x20;
}

}  // namespace

bool ReadLayerSize(std::span<const std::uint8_t> frame, std::size_t start, LayerSize* size) {
    BitReader r(frame, (start + 4) * 8);
    r.Skip(1);  // random_accessible_vol
    r.Skip(8);  // video_object_type_indication
    std::uint32_t verid = 1;
    if (r.Get(1) != 0) {  // is_object_layer_identifier
        verid = r.Get(4);
        r.Skip(3);  // priority
    }
    if (r.Get(4) == kExtendedPixelRatio) r.Skip(16);  // par_width, par_height
    if (r.Get(1) != 0) {                              // vol_control_parameters
        r.Skip(3);                                    // chroma_format, low_delay
        if (r.Get(1) != 0) r.Skip(79);                // vbv_parameters with their marker bits
    }
    const std::uint32_t shape = r.Get(2);
    if (shape == kShapeGrayscale && verid != 1) r.Skip(4);
    r.Skip(1);  // marker
    const std::uint32_t resolution = r.Get(16);
    r.Skip(1);            // marker
    if (r.Get(1) != 0) {  // fixed_vop_rate
        const int bits = resolution > 0 ? BitsFor(resolution - 1) : 1;
        r.Skip(bits > 1 ? bits : 1);
    }
    if (shape != kShapeRectangular) return false;
    r.Skip(1);
    size->widthBit = r.position();
    size->width = r.Get(13);
    r.Skip(1);
    size->heightBit = r.position();
    size->height = r.Get(13);
    return true;
}

void BoundLayerSizes(std::span<std::uint8_t> frame, std::uint32_t maxWidth,
                     std::uint32_t maxHeight) {
    for (std::size_t at = 0; at + 4 <= frame.size(); ++at) {
        if (!IsLayerStart(frame, at)) continue;
        LayerSize size;
        if (!ReadLayerSize(frame, at, &size)) continue;
        if (size.width <= maxWidth && size.height <= maxHeight) continue;
        // A field the frame cuts short can only be made 0: its missing bits are.
        const std::size_t end = frame.size() * 8;
        PutBits(frame, size.widthBit, 13,
                size.widthBit + 13 <= end ? size.width % (maxWidth + 1) : 0);
        PutBits(frame, size.heightBit, 13,
                size.heightBit + 13 <= end ? size.height % (maxHeight + 1) : 0);
    }
}

}  // namespace quenmar::fuzz
