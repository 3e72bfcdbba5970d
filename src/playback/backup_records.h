#pragma once

// The records of a downloaded backup video file, read one after another. The file holds the
// DVR's bytes as they came, a sequence of records:
//
//   offset 0   u32 little-endian L: 64 + the payload size
//   offset 4   the 64-byte frame header (u32 little-endian words, offsets within the header):
//                0: bits 22..23 frame type (0 key frame), bit 30 interlaced picture
//                4: bits 0..7 height / 16, bits 8..15 width / 16
//               36: bits 0..4 channel
//   offset 68  L - 64 payload bytes (an MPEG-4 picture)
//
// The file comes from a DVR: a record is accepted only with 64 < L <= 64 + kMaxBackupPayload
// and a channel below kBackupChannels; the first record that is not, or that the file ends
// inside, ends the reading.
//
// Threads: a BackupRecordReader belongs to the thread that reads with it.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace quenmar {

inline constexpr int kBackupChannels = 16;
inline constexpr std::uint32_t kMaxBackupPayload = 1048576;
inline constexpr std::size_t kBackupLengthSize = 4;
inline constexpr std::size_t kBackupFrameHeaderSize = 64;

struct BackupFrameHeader {
    bool keyFrame = false;     // frame type 0
    bool interlaced = false;   // word 0 bit 30
    std::uint32_t width = 0;   // (word 4 bits 8..15) * 16
    std::uint32_t height = 0;  // (word 4 bits 0..7) * 16
    int channel = 0;           // word 36 bits 0..4: 0..31
};

// The fields of a 64-byte frame header.
BackupFrameHeader ParseBackupFrameHeader(std::span<const std::uint8_t, kBackupFrameHeaderSize> h);

// Appends one record with these header fields (the other header bytes 0; a frame that is not
// a key frame gets frame type 1) and payload: the layout in the other direction, for what
// produces such files (a simulated DVR, tests, benchmarks).
void AppendBackupRecord(std::vector<std::uint8_t>& out, const BackupFrameHeader& header,
                        std::span<const std::uint8_t> payload);

// 64 < length <= 64 + kMaxBackupPayload.
bool IsValidBackupRecordLength(std::uint32_t length);

enum class BackupRead {
    kRecord,     // a record was read: header() and payload() hold it
    kEnd,        // the file ended where a record would start
    kBad,        // an invalid record, or the file ended inside one: length() and offset() say
    kReadError,  // the system refused the read: errorNumber() says why
};

class BackupRecordReader {
  public:
    BackupRecordReader() = default;
    ~BackupRecordReader();
    BackupRecordReader(const BackupRecordReader&) = delete;
    BackupRecordReader& operator=(const BackupRecordReader&) = delete;

    // Opens the file for reading from its start. False (with the system's reason in `error`)
    // when it cannot be opened or is a folder. Pipes are read as they come.
    bool Open(const std::string& path, std::string* error);
    // The next record. After anything but kRecord the reader stays where it stopped and
    // answers the same again; kReadError when no file is open.
    BackupRead Next();

    // The last record read (or the bad one: L as far as the file had its four bytes, and
    // the byte offset of its length word).
    const BackupFrameHeader& header() const { return m_header; }
    std::span<const std::uint8_t> payload() const { return m_payload; }
    std::uint32_t length() const { return m_length; }
    std::uint64_t offset() const { return m_offset; }
    int errorNumber() const { return m_errno; }

  private:
    // Reads up to `size` bytes; fewer only at the end of the file or on an error.
    std::size_t Read(std::uint8_t* data, std::size_t size);
    // Remembers how the reading ended: every later Next answers the same.
    BackupRead Finish(BackupRead result);

    std::FILE* m_file = nullptr;
    std::uint64_t m_position = 0;  // bytes consumed so far
    BackupFrameHeader m_header;
    std::vector<std::uint8_t> m_payload;  // at most kMaxBackupPayload bytes
    std::uint32_t m_length = 0;
    std::uint64_t m_offset = 0;
    int m_errno = 0;
    BackupRead m_final = BackupRead::kRecord;  // kRecord while the reading goes on
};

}  // namespace quenmar
