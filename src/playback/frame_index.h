#pragma once

// The index of a downloaded recording that local playback builds when a file is opened: one
// entry per frame record (the record layout is described in backup_records.h), in file order,
// so that the player can pace by each frame's rate and jump from key frame to key frame
// without reading the file again.
//
// The file comes from a DVR and may be damaged or cut short: every record is checked while
// indexing (64 < L <= 64 + 1 MiB, channel 0..15, the whole record present) and the index ends
// before the first record that is not, with a log line. Offsets are 64-bit and the index grows
// with the file, up to kMaxFrameIndexEntries.
//
// Pure functions and a plain value; a FrameIndex belongs to whichever thread holds it (the
// window thread builds it, then hands it to the file-stream thread).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "playback/backup_records.h"

namespace quenmar {

// An index of this many entries (16 bytes each, 1 GiB) ends the indexing: hours of 16
// channels, far beyond any recording a DVR hands out.
inline constexpr std::size_t kMaxFrameIndexEntries = std::size_t{1} << 26;

// The header words of a record that local playback uses, beyond those of BackupFrameHeader.
struct FileFrameWords {
    BackupFrameHeader frame;        // key frame, interlace, size, channel (0..31)
    std::uint8_t rateCode = 0;      // word 4 bits 28..31
    std::uint16_t rateDivisor = 0;  // word 16 bits 20..29
    std::uint32_t time = 0;         // word 20: seconds, shown as time - 18000
    std::uint32_t word24 = 0;
    std::uint32_t word28 = 0;
    std::uint32_t word32 = 0;
};

FileFrameWords ParseFileFrameWords(std::span<const std::uint8_t, kBackupFrameHeaderSize> header);

struct FrameIndexEntry {
    std::uint64_t offset = 0;       // of the record's length word
    std::uint32_t length = 0;       // L: 64 + the payload size
    std::uint16_t rateDivisor = 0;  // word 16 bits 20..29
    std::uint8_t rateCode : 4 = 0;  // word 4 bits 28..31
    std::uint8_t keyFrame : 1 = 0;  // word 0 bits 22..23 are 0
    std::uint8_t channel = 0;       // 0..15
};
static_assert(sizeof(FrameIndexEntry) == 16);

struct FrameIndex {
    std::vector<FrameIndexEntry> entries;
    // One more than the highest channel found; 0 for an empty index.
    int maxChannel = 0;
    // Bit c: channel c has at least one record.
    std::uint16_t channelMask = 0;
    std::uint64_t keyFrames = 0;
    // Where and why the index ended before the end of the file; empty when the whole file was
    // indexed.
    std::string stopReason;

    std::uint64_t frameCount() const { return entries.size(); }
    bool HasChannel(int channel) const {
        return channel >= 0 && channel < kBackupChannels && (channelMask >> channel & 1) != 0;
    }
    int ChannelCount() const;
};

// Indexes the file at `path` into `out`. False (with the reason in `error`, and "File Open
// error" in the log) when the file cannot be opened or is not a regular file, and when it holds
// no valid record. Logs "m_OpenFileMaxCh = %d " on success.
bool BuildFrameIndex(const std::string& path, FrameIndex* out, std::string* error);

// The audio file that goes with a downloaded video file: for a video file name of exactly 18
// characters (".../D/N/normal/20260312140000.mpg"), the folder two levels up + "audio" + the
// first 14 characters of the name + ".g723" (".../D/N/audio/20260312140000.g723"). Empty
// (no audio) for any other name, or when the path has no folder above the file.
std::string AudioPathForVideo(const std::string& videoPath);

}  // namespace quenmar
