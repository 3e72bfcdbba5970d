#pragma once

// Downloaded-recording records for the conversion tests: synthetic MPEG-4 pictures (a picture
// start code and a coding type byte; the conversion does not decode) in records whose key
// flag follows the picture.

#include <cstdint>
#include <span>
#include <vector>

#include "playback/backup_records.h"

namespace quenmar::test {

// A picture of `size` bytes: 00 00 01 B6, then a coding type byte below 0x40 for an intra
// picture (0x52 otherwise), then `fill` (a shorter size cuts the start).
inline std::vector<std::uint8_t> BackupPicture(std::size_t size, bool intra,
                                               std::uint8_t fill = 0x5A) {
    std::vector<std::uint8_t> p(size, fill);
    const std::uint8_t start[] = {0x00, 0x00, 0x01, 0xB6,
                                  static_cast<std::uint8_t>(intra ? 0x12 : 0x52)};
    for (std::size_t i = 0; i < sizeof start && i < size; ++i)
        p[i] = start[i];
    return p;
}

// Appends a record of `channel` carrying `payload`, a key frame when the payload is an intra
// picture.
inline void AppendPictureRecord(std::vector<std::uint8_t>& file, int channel,
                                std::span<const std::uint8_t> payload, bool interlaced = false,
                                std::uint32_t width = 352, std::uint32_t height = 240) {
    BackupFrameHeader h;
    h.channel = channel;
    h.keyFrame = payload.size() > 4 && payload[4] < 0x40;
    h.interlaced = interlaced;
    h.width = width;
    h.height = height;
    AppendBackupRecord(file, h, payload);
}

}  // namespace quenmar::test
