/*
 * Checks a frame's picture size and readies its bytes for the decoder. The 30-byte stream header
 * either overwrites the frame's own header or goes into the free bytes in front, so the frame
 * itself is never moved.
 */
#include "media/decode_input.h"

#include <algorithm>

namespace quenmar {

bool IsAcceptedPictureSize(std::uint32_t width, std::uint32_t height) {
    // For example, 720 x 576 passes, while 721 x 576 (odd and too wide) and 0 x 576 fail.
    return width > 0 && height > 0 && width <= kMaxPictureWidth && height <= kMaxPictureHeight &&
           width % 2 == 0 && height % 2 == 0;
}

bool CarriesOwnThirtyByteHeader(const std::uint8_t* frame, std::size_t size) {
    // The length check comes before the reads at bytes 30 to 32, so a frame shorter than 33 bytes
    // is not read past its end.
    return StartsWithVideoObject(frame, size) && size >= kMpeg4HeaderSize + 3 &&
           frame[kMpeg4HeaderSize] == 0 && frame[kMpeg4HeaderSize + 1] == 0 &&
           frame[kMpeg4HeaderSize + 2] == 1;
}

JoinedFrame JoinStreamHeader(std::span<std::uint8_t> buffer, std::size_t frameSize, bool needHeader,
                             const Mpeg4Header& header) {
    JoinedFrame out;
    if (buffer.size() < kMpeg4HeaderSize) return out;
    // A frameSize beyond the room behind the free bytes is cut to that room; a 1000-byte buffer
    // gives at most 970.
    frameSize = std::min(frameSize, buffer.size() - kMpeg4HeaderSize);
    std::uint8_t* frame = buffer.data() + kMpeg4HeaderSize;
    if (!needHeader) {
        out.bytes = {frame, frameSize};
        return out;
    }
    if (CarriesOwnThirtyByteHeader(frame, frameSize)) {
        std::copy(header.begin(), header.end(), frame);
        out.bytes = {frame, frameSize};
        out.placement = HeaderPlacement::kReplaced;
        return out;
    }
    // Writes into the 30 free bytes ahead of the frame.
    std::copy(header.begin(), header.end(), buffer.data());
    out.bytes = {buffer.data(), frameSize + kMpeg4HeaderSize};
    out.placement = HeaderPlacement::kInFront;
    return out;
}

}  // namespace quenmar
