/*
 * Reads a downloaded backup video file as a sequence of length-prefixed records, each a 64-byte
 * frame header followed by a payload, and writes the same layout for producers of such files. Open
 * resets all reader state and opens the file. Each Next reads the length word and validates it,
 * then reads and parses the header and checks the channel, then reads the payload into a buffer
 * kept across records. The first end, bad record or read error is stored through Finish, so later
 * calls answer the same without touching the file.
 */
#include "playback/backup_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/byte_order.h"

namespace quenmar {
namespace {

// The stdio buffer: headers and small payloads come out of it, large payloads are read
// straight into the record's buffer.
constexpr std::size_t kReadBuffer = 65536;

// Byte offsets of the three words used, counted within the 64-byte header.
constexpr std::size_t kWordFlags = 0;
constexpr std::size_t kWordSize = 4;
constexpr std::size_t kWordChannel = 36;

}  // namespace

BackupFrameHeader ParseBackupFrameHeader(std::span<const std::uint8_t, kBackupFrameHeaderSize> h) {
    const std::uint32_t flags = LoadU32LE(h.data() + kWordFlags);
    const std::uint32_t size = LoadU32LE(h.data() + kWordSize);
    BackupFrameHeader header;
    // Only frame type 0 is a key frame; types 1, 2 and 3 all read as not key.
    header.keyFrame = ((flags >> 22) & 3) == 0;
    header.interlaced = ((flags >> 30) & 1) != 0;
    // Sizes are stored in 16-pixel units: a size word of 0x2D1E gives width 45 * 16 = 720 and
    // height 30 * 16 = 480.
    header.width = ((size >> 8) & 0xFF) * 16;
    header.height = (size & 0xFF) * 16;
    header.channel = static_cast<int>(LoadU32LE(h.data() + kWordChannel) & 0x1F);
    return header;
}

void AppendBackupRecord(std::vector<std::uint8_t>& out, const BackupFrameHeader& header,
                        std::span<const std::uint8_t> payload) {
    std::uint8_t head[kBackupLengthSize + kBackupFrameHeaderSize] = {};
    StoreU32LE(head, static_cast<std::uint32_t>(kBackupFrameHeaderSize + payload.size()));
    std::uint8_t* h = head + kBackupLengthSize;
    StoreU32LE(h + kWordFlags,
               (header.keyFrame ? 0u : 1u << 22) | (header.interlaced ? 1u << 30 : 0u));
    StoreU32LE(h + kWordSize, ((header.width / 16) & 0xFF) << 8 | ((header.height / 16) & 0xFF));
    StoreU32LE(h + kWordChannel, static_cast<std::uint32_t>(header.channel) & 0x1F);
    out.insert(out.end(), head, head + sizeof head);
    out.insert(out.end(), payload.begin(), payload.end());
}

bool IsValidBackupRecordLength(std::uint32_t length) {
    // The first test comes before the subtraction; a length of exactly 64 (no payload) is refused.
    return length > kBackupFrameHeaderSize && length - kBackupFrameHeaderSize <= kMaxBackupPayload;
}

BackupRecordReader::~BackupRecordReader() {
    if (m_file != nullptr) std::fclose(m_file);
}

bool BackupRecordReader::Open(const std::string& path, std::string* error) {
    if (m_file != nullptr) std::fclose(m_file);
    m_file = nullptr;
    m_position = 0;
    m_length = 0;
    m_offset = 0;
    m_errno = 0;
    m_final = BackupRead::kRecord;
    // Opening with open and then fstat lets a folder be refused with EISDIR before stdio takes the
    // descriptor.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    int failure = 0;
    if (fd < 0) {
        failure = errno;
    } else if (::fstat(fd, &st) != 0) {
        failure = errno;
    } else if (S_ISDIR(st.st_mode)) {
        failure = EISDIR;
    }
    if (failure == 0) {
        m_file = ::fdopen(fd, "rb");
        if (m_file == nullptr) failure = errno;
    }
    if (failure != 0) {
        // Once fdopen succeeds, the FILE owns the descriptor; the descriptor is closed by hand
        // only when fdopen was not reached or failed.
        if (fd >= 0 && m_file == nullptr) ::close(fd);
        if (error != nullptr) *error = std::strerror(failure);
        return false;
    }
    std::setvbuf(m_file, nullptr, _IOFBF, kReadBuffer);
    return true;
}

std::size_t BackupRecordReader::Read(std::uint8_t* data, std::size_t size) {
    const std::size_t got = std::fread(data, 1, size, m_file);
    m_position += got;
    // A short read with ferror set stores errno, or EIO when errno is 0; a short read at end of
    // file leaves m_errno at 0, which is how Next tells the two apart.
    if (got < size && std::ferror(m_file)) m_errno = errno != 0 ? errno : EIO;
    return got;
}

BackupRead BackupRecordReader::Finish(BackupRead result) {
    m_final = result;
    return result;
}

BackupRead BackupRecordReader::Next() {
    if (m_file == nullptr) return BackupRead::kReadError;
    if (m_final != BackupRead::kRecord) return m_final;
    // The offset of the length word is taken before reading, so a bad record is reported at its
    // start.
    m_offset = m_position;
    std::uint8_t head[kBackupLengthSize + kBackupFrameHeaderSize];
    const std::size_t lengthBytes = Read(head, kBackupLengthSize);
    if (m_errno != 0) return Finish(BackupRead::kReadError);
    // No bytes at all where a record would start is the normal end; a partial length word is
    // treated as bad below.
    if (lengthBytes == 0) return Finish(BackupRead::kEnd);
    // A length word cut by the end of the file counts with the bytes it has.
    std::memset(head + lengthBytes, 0, kBackupLengthSize - lengthBytes);
    m_length = LoadU32LE(head);
    if (lengthBytes < kBackupLengthSize || !IsValidBackupRecordLength(m_length)) {
        return Finish(BackupRead::kBad);
    }
    const std::size_t headerBytes = Read(head + kBackupLengthSize, kBackupFrameHeaderSize);
    if (m_errno != 0) return Finish(BackupRead::kReadError);
    if (headerBytes < kBackupFrameHeaderSize) return Finish(BackupRead::kBad);
    m_header = ParseBackupFrameHeader(std::span<const std::uint8_t, kBackupFrameHeaderSize>(
        head + kBackupLengthSize, kBackupFrameHeaderSize));
    if (m_header.channel >= kBackupChannels) return Finish(BackupRead::kBad);
    m_payload.resize(m_length - kBackupFrameHeaderSize);
    const std::size_t payloadBytes = Read(m_payload.data(), m_payload.size());
    if (m_errno != 0) return Finish(BackupRead::kReadError);
    if (payloadBytes < m_payload.size()) return Finish(BackupRead::kBad);
    return BackupRead::kRecord;
}

}  // namespace quenmar
