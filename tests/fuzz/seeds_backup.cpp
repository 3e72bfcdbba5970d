// Seeds of the backup conversion target, built with the program's own record layout.

#include "seeds_backup.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "playback/backup_records.h"

namespace quenmar::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A synthetic picture: 00 00 01 B6, an intra (< 0x40) or predicted coding type byte, filler.
Bytes Picture(std::size_t size, bool intra, std::uint8_t fill) {
    // size must be at least 5, since the first five bytes are overwritten; every caller here
    // passes 24 or more.
    Bytes p(size, fill);
    p[0] = 0x00;
    p[1] = 0x00;
    p[2] = 0x01;
    p[3] = 0xB6;
    p[4] = intra ? 0x10 : 0x50;
    return p;
}

void Append(Bytes& file, int channel, std::span<const std::uint8_t> payload, bool key,
            std::uint32_t width, std::uint32_t height, bool interlaced = false) {
    BackupFrameHeader h;
    h.channel = channel;
    h.keyFrame = key;
    h.width = width;
    h.height = height;
    h.interlaced = interlaced;
    AppendBackupRecord(file, h, payload);
}

std::string Text(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

Bytes TwoChannels() {
    Bytes file;
    // Interleaves channel 0 (352x240, key every 4th picture) and channel 5 (704x480, key every
    // 6th), with payloads growing by one byte per picture, so no two records of a channel have the
    // same size.
    for (int i = 0; i < 12; ++i) {
        Append(file, 0, Picture(40 + static_cast<std::size_t>(i), i % 4 == 0, 0xA0), i % 4 == 0,
               352, 240);
        Append(file, 5, Picture(30 + static_cast<std::size_t>(i), i % 6 == 0, 0xB5), i % 6 == 0,
               704, 480);
    }
    return file;
}

}  // namespace

std::vector<Seed> BackupConvertSeeds() {
    std::vector<Seed> seeds;
    const Bytes two = TwoChannels();
    seeds.push_back({"two_channels.mpg", Text(two)});

    Bytes late;
    // Channel 7 opens with three predicted pictures before its first key frame, then a key frame
    // and four predicted ones.
    for (int i = 0; i < 3; ++i)
        Append(late, 7, Picture(24, false, 0x77), false, 176, 144, true);
    for (int i = 0; i < 5; ++i)
        Append(late, 7, Picture(24, i == 0, 0x77), i == 0, 176, 144, true);
    seeds.push_back({"predicted_first.mpg", Text(late)});

    Bytes real;
    // Real encoder output without stream headers, recorded at the size it was encoded at.
    const std::vector<SeedFrame> frames = EncodeSeedFrames(64, 48, 9, 4, false, false);
    for (const SeedFrame& f : frames) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(f.bytes.data());
        Append(real, 2, std::span(bytes, f.bytes.size()), f.key, 64, 48);
    }
    seeds.push_back({"real_frames.mpg", Text(real)});

    // The nine bytes cut from the end fall inside the last record's 41-byte payload.
    seeds.push_back({"cut_in_a_record.mpg", Text(two).substr(0, two.size() - 9)});

    Bytes bad;
    Append(bad, 1, Picture(50, true, 0x11), true, 352, 240);
    const std::size_t badAt = bad.size();
    Append(bad, 1, Picture(50, false, 0x11), false, 352, 240);
    // badAt is the second record's start, taken before it was appended; 64 goes into its first
    // four bytes, little-endian, while its 50-byte payload and a third valid record still follow.
    StoreU32LE(bad.data() + badAt, 64);  // a record without a payload
    Append(bad, 1, Picture(50, false, 0x11), false, 352, 240);
    seeds.push_back({"bad_length.mpg", Text(bad)});
    return seeds;
}

}  // namespace quenmar::fuzz
