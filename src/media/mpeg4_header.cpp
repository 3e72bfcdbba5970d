/*
 * Patches the size and interlace bytes of the stored template into a stream header, and tells by
 * their leading bytes whether a frame carries its own video object or starts with an intra
 * picture.
 */
#include "media/mpeg4_header.h"

namespace quenmar {

Mpeg4Header FillMpeg4Header(std::uint32_t width, std::uint32_t height, bool interlaced) {
    Mpeg4Header h = kMpeg4HeaderTemplate;
    // With 704 x 240 and progressive the five bytes come out 0A 2C 08 3C 28, the template's own.
    h[23] = static_cast<std::uint8_t>((width >> 12) + 0x0A);
    h[24] = static_cast<std::uint8_t>((width >> 4) & 0xFF);
    h[25] = static_cast<std::uint8_t>(((width & 0x0F) << 4) + ((height >> 10) & 7) + 8);
    h[26] = static_cast<std::uint8_t>((height >> 2) & 0xFF);
    h[27] = static_cast<std::uint8_t>(((height & 3) << 6) + (interlaced ? 0x38 : 0x28));
    return h;
}

bool StartsWithVideoObject(const std::uint8_t* data, std::size_t size) {
    return size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0;
}

bool StartsWithIntraPicture(const std::uint8_t* data, std::size_t size) {
    return size >= 5 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0xB6 &&
           (data[4] & 0xC0) == 0;
}

}  // namespace quenmar
