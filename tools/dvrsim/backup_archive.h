#pragma once

// The recording files the simulator offers for backup download, made from the channels'
// encoded playback loops, so that nothing but a few numbers is held per file: a file's bytes
// are produced in order, as they are read.
//
// File k (from 0) covers `seconds` seconds from start + k x seconds and is named
// "<YYYYMMDDhhmmss of its start>.mpg_<k + 1 in 3 digits>" (22 characters). Its video bytes
// are records in time order, the channels 0..channels-1 of one picture time after another:
//
//   u32 little-endian L = 64 + payload size; a 64-byte frame header; the payload.
//
// Header words (u32 little-endian at these offsets; every other byte is 0):
//   0: bits 22..23 the frame type (0 key frame, 1 otherwise), bit 30 interlaced;
//   4: bits 0..7 height / 16, bits 8..15 width / 16, bits 28..31 rate code (0);
//  16: bits 20..29 the rate divisor B: each frame lasts B periods of 1/30 s, B = 30 / fps
//      (rounded, at least 1: exact only for a frame rate that divides 30);
//  20: the picture's civil second + 18000, as the live frames' time stamps;
//  36: bits 0..4 the channel.
// Payloads are bare pictures (00 00 01 B6 ...), without a stream header; every channel starts
// with a key frame: picture i of a channel is picture i of its loop, round and round.
//
// The audio bytes of file k are 768-byte blocks, one per 8 ms over the same seconds: the
// 16 channels' 48-byte G.726 frames of the live audio's tones (see sim_audio.h). The first
// second is coded from fresh coders, exactly as the live audio starts; every later second
// repeats the second one (the tones repeat every second, and so, once settled, do the
// coders), so that no file costs more than two seconds of coding.
//
// With the damaged-records fault the second file (the only one, when there is one) holds
// three bad records among the good ones: a record of channel 31 after the first third, a
// record of L = 63 (63 bytes follow) after the second third, and at the very end
// L = 0xFFFFFFFF followed by a key-frame header and 16 payload bytes, where the file ends.
//
// Threads: a BackupArchive is built once and read-only afterwards; each reader belongs to one
// thread.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "scene_encoder.h"

namespace dvrsim {

inline constexpr std::size_t kBackupNameChars = 22;
inline constexpr std::size_t kBackupNameField = 24;
inline constexpr std::size_t kBackupFrameHeaderBytes = 64;
inline constexpr std::size_t kBackupRecordPrefixBytes = 4 + kBackupFrameHeaderBytes;
inline constexpr std::size_t kBackupAudioBlockBytes = 768;
inline constexpr int kBackupAudioBlocksPerSecond = 125;  // one block per 8 ms
inline constexpr std::size_t kBackupAudioSecondBytes =
    kBackupAudioBlocksPerSecond * kBackupAudioBlockBytes;
inline constexpr int kMaxBackupFiles = 999;
inline constexpr int kMaxBackupSeconds = 3600;
inline constexpr std::uint32_t kBadRecordChannel = 31;
inline constexpr std::uint32_t kBadRecordShortLength = 63;
inline constexpr std::uint32_t kBadRecordHugeLength = 0xFFFFFFFF;

struct BackupArchiveOptions {
    int files = 3;                 // 1..kMaxBackupFiles
    int seconds = 60;              // 1..kMaxBackupSeconds per file
    std::int64_t startSecond = 0;  // civil second the first file starts at
    int channels = 16;
    int fps = 30;
    int width = 704;
    int height = 480;
    bool interlaced = false;
    bool badRecords = false;  // the second file holds damaged records
};

struct BackupFile {
    std::string name;  // 22 characters
    std::int64_t startSecond = 0;
    std::uint64_t videoSize = 0;
    std::uint64_t audioSize = 0;
    bool badRecords = false;
};

// "YYYYMMDDhhmmss.mpg_NNN" of the file starting at `civilSecond` with number `number` (1..999).
std::string BackupFileName(std::int64_t civilSecond, int number);
// B of the frame header for a frame rate.
std::uint32_t BackupRateDivisor(int fps);

class BackupVideoReader;
class BackupAudioReader;

class BackupArchive {
  public:
    // `loops` holds at least `options.channels` encoded loops, each starting with a key frame;
    // they must outlive the archive and its readers.
    BackupArchive(const BackupArchiveOptions& options,
                  const std::vector<std::vector<EncodedFrame>>& loops);

    const BackupArchiveOptions& options() const { return options_; }
    const std::vector<BackupFile>& files() const { return files_; }
    // The file of exactly this name.
    std::optional<std::size_t> Find(std::string_view name) const;

    BackupVideoReader OpenVideo(std::size_t file) const;
    BackupAudioReader OpenAudio(std::size_t file) const;

  private:
    friend class BackupVideoReader;

    // One picture of a channel's loop, stream header left out.
    struct Picture {
        std::span<const std::uint8_t> bytes;
        bool key = false;
    };
    // A damaged record and the regular record it comes before (the record count: at the end).
    struct Insert {
        std::uint64_t beforeRecord = 0;
        std::vector<std::uint8_t> bytes;
    };

    std::uint64_t RecordCount() const;
    std::uint64_t RegularVideoSize() const;
    std::array<std::uint8_t, kBackupRecordPrefixBytes> RecordPrefix(std::int64_t fileStart,
                                                                    std::uint64_t frame,
                                                                    int channel,
                                                                    const Picture& p) const;
    const Picture& PictureOf(int channel, std::uint64_t frame) const;
    std::vector<Insert> BadRecords(std::int64_t fileStart) const;

    BackupArchiveOptions options_;
    std::vector<std::vector<Picture>> pictures_;  // per channel
    std::vector<std::uint64_t> loopBytes_;        // per channel, all pictures of the loop
    std::vector<BackupFile> files_;
    std::size_t badFile_ = 0;
    std::vector<Insert> badInserts_;  // of file badFile_, when it has them
};

// A file's video bytes, in order.
class BackupVideoReader {
  public:
    std::uint64_t size() const { return size_; }
    std::uint64_t position() const { return position_; }
    // Copies the next bytes into `out`; returns how many (fewer only at the end).
    std::size_t Read(std::span<std::uint8_t> out);

  private:
    friend class BackupArchive;
    BackupVideoReader(const BackupArchive& archive, std::size_t file);
    bool LoadNext();

    const BackupArchive* archive_;
    std::int64_t fileStart_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
    const std::vector<BackupArchive::Insert>* inserts_ = nullptr;
    std::size_t nextInsert_ = 0;
    std::uint64_t nextRecord_ = 0;
    // The record being read: its first part (a damaged record's bytes, else prefix_, kept
    // here so that a moved reader still points at its own copy), then the picture.
    std::span<const std::uint8_t> Part(std::size_t i) const;
    const std::vector<std::uint8_t>* insert_ = nullptr;
    std::array<std::uint8_t, kBackupRecordPrefixBytes> prefix_{};
    std::span<const std::uint8_t> picture_;
    std::size_t part_ = 2;  // both parts done: load the next record
    std::size_t partOffset_ = 0;
};

// A file's audio bytes, in order.
class BackupAudioReader {
  public:
    std::uint64_t size() const { return size_; }
    std::uint64_t position() const { return position_; }
    std::size_t Read(std::span<std::uint8_t> out);

  private:
    friend class BackupArchive;
    explicit BackupAudioReader(std::uint64_t size);

    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
    const std::vector<std::uint8_t>* seconds_;  // the first two seconds, coded once
};

// Whole files, for tests and the dump.
std::vector<std::uint8_t> ReadAll(BackupVideoReader reader);
std::vector<std::uint8_t> ReadAll(BackupAudioReader reader);

// Writes every file's video bytes to dir/<name> and its audio bytes to dir/<name>.audio, each
// through a temporary name that is renamed when complete; creates `dir` when missing. False
// with `error` set when a file cannot be written.
bool DumpBackupArchive(const BackupArchive& archive, const std::filesystem::path& dir,
                       std::string* error);

}  // namespace dvrsim
