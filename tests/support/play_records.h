#pragma once

// Downloaded-recording records for the local play tests: a 176 x 144 picture record with the
// header words the player reads (rate code, rate divisor, time stamp, and marker values in the
// words it carries into the frame header unchanged).

#include <cstdint>
#include <vector>

#include "base/byte_order.h"
#include "playback/backup_records.h"

namespace quenmar::test {

struct PlayRecord {
    int channel = 0;
    bool key = true;
    std::size_t payload = 100;
    unsigned rateCode = 0;
    unsigned rateDivisor = 1;  // 30 frames a second
    std::uint32_t time = 0;
};

// Appends the record; its payload bytes are the file's size where it starts, so records differ.
inline void AppendPlayRecord(std::vector<std::uint8_t>& file, const PlayRecord& r) {
    const std::size_t at = file.size();
    BackupFrameHeader h;
    h.channel = r.channel;
    h.keyFrame = r.key;
    h.width = 176;
    h.height = 144;
    AppendBackupRecord(file, h,
                       std::vector<std::uint8_t>(r.payload, static_cast<std::uint8_t>(at)));
    std::uint8_t* header = file.data() + at + 4;
    StoreU32LE(header + 4, LoadU32LE(header + 4) | (r.rateCode & 0xF) << 28);
    StoreU32LE(header + 16, (r.rateDivisor & 0x3FF) << 20);
    StoreU32LE(header + 20, r.time);
    StoreU32LE(header + 24, 0x24242424);
    StoreU32LE(header + 28, 0x28282828);
    StoreU32LE(header + 32, 0x32323232);
}

}  // namespace quenmar::test
