/*
 * Converts a video frame header between its little-endian wire record and VideoHeader: sixteen
 * 32-bit words in the order of kWords, then a 16-bit field at offset 64. Read, Write and Bytes all
 * walk the same table, so the field order is defined in one place.
 */
#include "media/video_header.h"

#include "base/byte_order.h"

namespace quenmar {
namespace {

// Field offsets in record order; the 16 u32 fields lie at 0, 4, ... 60, the u16 at 64.
std::uint32_t VideoHeader::*const kWords[] = {
    &VideoHeader::szData,     &VideoHeader::nKeyIndex,    &VideoHeader::nFrameType,
    &VideoHeader::bMotion,    &VideoHeader::bSensor,      &VideoHeader::nChannel,
    &VideoHeader::nWidth,     &VideoHeader::nHeight,      &VideoHeader::bInterlace,
    &VideoHeader::reserved36, &VideoHeader::nRateDivisor, &VideoHeader::bMP4P,
    &VideoHeader::reserved48, &VideoHeader::reserved52,   &VideoHeader::nTime,
    &VideoHeader::reserved60,
};

}  // namespace

VideoHeader VideoHeader::Read(const std::uint8_t* bytes, std::size_t size) {
    VideoHeader h;
    for (std::size_t i = 0; i < std::size(kWords); ++i) {
        // A short input fills only the words it fully covers: size 40 reads the first ten and
        // leaves the rest as a default VideoHeader has them.
        if (4 * i + 4 <= size) h.*kWords[i] = LoadU32LE(bytes + 4 * i);
    }
    // The 16-bit field is read only when the whole header is present.
    if (size >= kVideoHeaderSize) h.reserved64 = LoadU16LE(bytes + 64);
    return h;
}

// Writes bytes 0 through 65, so the destination needs room for all of them.
void VideoHeader::Write(std::uint8_t* bytes) const {
    for (std::size_t i = 0; i < std::size(kWords); ++i)
        StoreU32LE(bytes + 4 * i, this->*kWords[i]);
    StoreU16LE(bytes + 64, reserved64);
}

std::array<std::uint8_t, kVideoHeaderSize> VideoHeader::Bytes() const {
    std::array<std::uint8_t, kVideoHeaderSize> out{};
    Write(out.data());
    return out;
}

}  // namespace quenmar
