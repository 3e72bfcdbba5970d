/*
 * Walks a downloaded recording record by record to build a FrameIndex of offsets, lengths, rate
 * fields, channels and key-frame flags, and derives an audio file's path from a video path.
 * BuildFrameIndex reads each record's length word and frame header through WindowReader, which
 * refills a fixed buffer from the wanted offset whenever the bytes fall outside it. Payloads are
 * stepped over by offset, never read. The walk ends at the first record that fails a check, keeps
 * the entries before it and records why in stopReason. ParseFileFrameWords is also used by
 * playback, which parses each record again when it delivers it.
 */
#include "playback/frame_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/byte_order.h"
#include "base/log.h"

namespace quenmar {
namespace {

// Byte offsets within the frame header of the words that hold the rate code, the rate divisor and
// the time.
constexpr std::size_t kWordSize = 4;
constexpr std::size_t kWordRate = 16;
constexpr std::size_t kWordTime = 20;
constexpr std::size_t kRecordHead = kBackupLengthSize + kBackupFrameHeaderSize;
// Records are walked through a window of the file this large: headers are read, payloads only
// counted.
constexpr std::size_t kIndexReadWindow = 262144;

constexpr std::size_t kVideoNameChars = 18;
constexpr std::size_t kAudioStemChars = 14;

// Reads the file through a window that moves forward with the records.
class WindowReader {
  public:
    WindowReader(int fd, std::uint64_t size) : m_fd(fd), m_size(size), m_window(kIndexReadWindow) {}

    // The `count` bytes at `offset`, or null when the file does not hold them or the read
    // failed (then `error` says why).
    const std::uint8_t* At(std::uint64_t offset, std::size_t count, int* error) {
        // Refills only when the wanted bytes lie outside the current window; a request past the
        // file's size fails without reading.
        if (offset < m_start || offset + count > m_start + m_filled) {
            if (offset + count > m_size) return nullptr;
            m_start = offset;
            m_filled = 0;
            // The window restarts at offset and fills up to its full size, or less near the end of
            // the file.
            const std::uint64_t want = std::min<std::uint64_t>(m_window.size(), m_size - offset);
            while (m_filled < want) {
                const ssize_t got = ::pread(m_fd, m_window.data() + m_filled, want - m_filled,
                                            static_cast<off_t>(offset + m_filled));
                // An interrupted read is simply retried.
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) {
                    *error = errno;
                    return nullptr;
                }
                if (got == 0) break;  // the file shrank meanwhile
                m_filled += static_cast<std::uint64_t>(got);
            }
            // A short fill, as from a file that shrank, can leave too few bytes for the request.
            if (count > m_filled) return nullptr;
        }
        // The pointer stays valid only until the next call that refills the window.
        return m_window.data() + (offset - m_start);
    }

  private:
    const int m_fd;
    const std::uint64_t m_size;
    std::vector<std::uint8_t> m_window;
    std::uint64_t m_start = 0;
    std::uint64_t m_filled = 0;
};

// Formats the reason kept in stopReason, with the offset where the walk ended.
std::string Stop(std::uint64_t offset, const std::string& why) {
    return "Frame index ends at " + std::to_string(offset) + ": " + why;
}

}  // namespace

FileFrameWords ParseFileFrameWords(std::span<const std::uint8_t, kBackupFrameHeaderSize> h) {
    FileFrameWords w;
    w.frame = ParseBackupFrameHeader(h);
    // The rate code is the top four bits of the second word; the rate divisor is the 10-bit field
    // at bit 20 of the word at byte 16.
    w.rateCode = static_cast<std::uint8_t>(LoadU32LE(h.data() + kWordSize) >> 28);
    w.rateDivisor = static_cast<std::uint16_t>((LoadU32LE(h.data() + kWordRate) >> 20) & 0x3FF);
    w.time = LoadU32LE(h.data() + kWordTime);
    w.word24 = LoadU32LE(h.data() + 24);
    w.word28 = LoadU32LE(h.data() + 28);
    w.word32 = LoadU32LE(h.data() + 32);
    return w;
}

int FrameIndex::ChannelCount() const {
    return std::popcount(static_cast<unsigned>(channelMask));
}

bool BuildFrameIndex(const std::string& path, FrameIndex* out, std::string* error) {
    *out = FrameIndex{};
    auto fail = [&](const std::string& why) {
        WriteLog("File Open error");
        if (error != nullptr) *error = why;
        return false;
    };
    // Non-blocking, so that a pipe or a device is refused instead of waited for.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        const int why = errno;
        ::close(fd);
        return fail(std::strerror(why));
    }
    // Only regular files are indexed; a directory reports the EISDIR message.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    }
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    WindowReader reader(fd, size);
    FrameIndex& index = *out;
    std::uint64_t offset = 0;
    while (offset < size) {
        // At the entry cap the walk ends, keeping what it has indexed so far.
        if (index.entries.size() >= kMaxFrameIndexEntries) {
            index.stopReason = Stop(offset, "the index is full");
            break;
        }
        int readError = 0;
        const std::uint64_t left = size - offset;
        const std::uint8_t* head =
            reader.At(offset, std::min<std::uint64_t>(kRecordHead, left), &readError);
        if (head == nullptr) {
            index.stopReason =
                Stop(offset, readError != 0 ? std::strerror(readError) : "the file shrank");
            break;
        }
        if (left < kBackupLengthSize) {
            index.stopReason = Stop(offset, "a length word cut short");
            break;
        }
        const std::uint32_t length = LoadU32LE(head);
        if (!IsValidBackupRecordLength(length)) {
            index.stopReason = Stop(offset, "bad record length " + std::to_string(length));
            break;
        }
        // The length counts the header and payload but not the length word itself, so both must
        // fit in what follows that word.
        if (left - kBackupLengthSize < length) {
            index.stopReason = Stop(offset, "a record of length " + std::to_string(length) +
                                                " cut short by the end of the file");
            break;
        }
        const FileFrameWords w =
            ParseFileFrameWords(std::span<const std::uint8_t, kBackupFrameHeaderSize>(
                head + kBackupLengthSize, kBackupFrameHeaderSize));
        if (w.frame.channel >= kBackupChannels) {
            index.stopReason = Stop(offset, "bad channel " + std::to_string(w.frame.channel));
            break;
        }
        FrameIndexEntry e;
        e.offset = offset;
        e.length = length;
        e.rateDivisor = w.rateDivisor;
        e.rateCode = w.rateCode & 0xF;
        e.keyFrame = w.frame.keyFrame ? 1 : 0;
        e.channel = static_cast<std::uint8_t>(w.frame.channel);
        index.entries.push_back(e);
        // channelMask gets one bit per channel seen; maxChannel is one past the highest channel.
        index.channelMask |= static_cast<std::uint16_t>(1u << w.frame.channel);
        index.maxChannel = std::max(index.maxChannel, w.frame.channel + 1);
        if (w.frame.keyFrame) ++index.keyFrames;
        // The next record starts after the length word and length bytes; e.g. length 1000 at
        // offset 0 puts it at 1000 + kBackupLengthSize.
        offset += kBackupLengthSize + length;
    }
    ::close(fd);
    if (!index.stopReason.empty()) WriteLog("%s", index.stopReason.c_str());
    // A file without a single good record fails, reporting the stop reason when there is one.
    if (index.entries.empty()) {
        if (error != nullptr) {
            *error = index.stopReason.empty() ? "no frame records" : index.stopReason;
        }
        return false;
    }
    // Gives back the spare capacity left from growing the vector.
    index.entries.shrink_to_fit();
    WriteLog("m_OpenFileMaxCh = %d ", index.maxChannel);
    return true;
}

std::string AudioPathForVideo(const std::string& videoPath) {
    namespace fs = std::filesystem;
    const fs::path video(videoPath);
    const std::string name = video.filename().string();
    // Only a name of exactly 18 characters maps: its first 14 characters plus .g723, in an audio
    // folder beside the video's folder.
    if (name.size() != kVideoNameChars) return {};
    const fs::path folder = video.parent_path();
    // A video with no folder, or directly in the root, has no folder beside it to look in.
    if (folder.empty() || folder == video.root_path()) return {};
    const fs::path above = folder.parent_path();
    const fs::path audio = above / "audio" / (name.substr(0, kAudioStemChars) + ".g723");
    return audio.string();
}

}  // namespace quenmar
