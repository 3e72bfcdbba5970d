#include "media/avi_recovery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "base/byte_order.h"
#include "base/file_io.h"
#include "base/log.h"
#include "media/avi_layout.h"
#include "media/avi_writer.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStreamPrefix = "AVI_TMP_STREAM_FILE_";
constexpr std::string_view kIndexPrefix = "AVI_TMP_IDX_FILE_";
constexpr std::string_view kTempSuffix = ".zan";
// The rebuilt index is written in blocks of this size.
constexpr std::size_t kIndexBlock = 4194304;
// Bytes of a payload the index needs: byte 4 for the key flag, the last three for the length.
constexpr std::size_t kKeyBytes = 5;
constexpr std::size_t kTrimBytes = 3;

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// "AVI_TMP_IDX_FILE_<numbers>.zan" beside "AVI_TMP_STREAM_FILE_<numbers>.zan"; empty for a
// file not named like a stream file.
std::string IndexPartnerOf(const fs::path& streamPath) {
    const std::string name = streamPath.filename().string();
    if (!StartsWith(name, kStreamPrefix)) return {};
    return (streamPath.parent_path() /
            (std::string(kIndexPrefix) + name.substr(kStreamPrefix.size())))
        .string();
}

// "recovered_<name without .zan>.avi" in the file's own folder.
std::string RecoveredNameOf(const fs::path& streamPath) {
    std::string name = streamPath.filename().string();
    if (EndsWith(name, kTempSuffix)) name.resize(name.size() - kTempSuffix.size());
    return (streamPath.parent_path() / ("recovered_" + name + ".avi")).string();
}

// The note is used when it names a file in the temporary file's own folder: the writer
// always makes its temporary files beside their destination, so a note that points anywhere
// else was not written by it, and a file must not be able to steer where recovery writes.
bool NoteIsUsable(const std::string& note, const std::string& streamTempPath) {
    if (note.empty()) return false;
    const fs::path path(note);
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return false;
    std::error_code ec;
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    if (!fs::is_directory(folder, ec)) return false;
    const fs::path own = fs::path(streamTempPath).parent_path();
    return fs::equivalent(folder, own.empty() ? fs::path(".") : own, ec) && !ec;
}

struct ChunkWalk {
    std::uint32_t frames = 0;
    std::uint64_t moviBytes = 0;
};

// The whole "00dc" chunks from the end of the headers on, up to the first that is cut short
// or is no frame chunk (a partial tail, an appended "idx1", garbage), and no further than a
// file the writer would have let grow.
ChunkWalk WalkChunks(int fd, std::uint64_t fileSize) {
    ChunkWalk walk;
    std::uint64_t at = kAviHeaderSize;
    while (at + 8 <= fileSize) {
        std::uint8_t head[8];
        if (!ReadFullyAt(fd, head, sizeof head, at) || std::memcmp(head, "00dc", 4) != 0) break;
        const std::uint64_t chunk = AviChunkSize(LoadU32LE(head + 4));
        if (at + chunk > fileSize) break;
        if (AviFileSize(walk.frames + 1, walk.moviBytes + chunk) > kAviMaxFileBytes) break;
        ++walk.frames;
        walk.moviBytes += chunk;
        at += chunk;
    }
    return walk;
}

// Appends "idx1" and an entry for each of the walked chunks behind them.
bool AppendIndex(int fd, const ChunkWalk& walk) {
    const std::uint64_t moviEnd = kAviHeaderSize + walk.moviBytes;
    std::vector<std::uint8_t> block;
    block.reserve(std::min<std::uint64_t>(kIndexBlock, 8 + std::uint64_t{walk.frames} * 16));
    std::uint8_t idx1[8] = {'i', 'd', 'x', '1'};
    StoreU32LE(idx1 + 4, walk.frames * static_cast<std::uint32_t>(kAviIndexEntrySize));
    block.insert(block.end(), idx1, idx1 + sizeof idx1);
    std::uint64_t writeAt = moviEnd;
    std::uint64_t at = kAviHeaderSize;
    for (std::uint32_t i = 0; i < walk.frames; ++i) {
        std::uint8_t head[8];
        if (!ReadFullyAt(fd, head, sizeof head, at)) return false;
        const std::uint32_t length = LoadU32LE(head + 4);
        std::uint8_t first[kKeyBytes];
        std::uint8_t last[kTrimBytes];
        const std::size_t firstSize = std::min<std::size_t>(length, kKeyBytes);
        const std::size_t lastSize = std::min<std::size_t>(length, kTrimBytes);
        if (!ReadFullyAt(fd, first, firstSize, at + 8) ||
            !ReadFullyAt(fd, last, lastSize, at + 8 + length - lastSize)) {
            return false;
        }
        // Only the payload's first five and last three bytes decide its entry.
        const std::uint32_t trimmed =
            static_cast<std::uint32_t>(lastSize) - AviIndexLength(std::span(last, lastSize));
        const auto entry = AviIndexEntry(AviIsKeyFrame(std::span(first, firstSize), i == 0),
                                         static_cast<std::uint32_t>(at - kAviMoviListOffset - 8),
                                         length - trimmed);
        block.insert(block.end(), entry.begin(), entry.end());
        at += AviChunkSize(length);
        if (block.size() >= kIndexBlock) {
            if (WriteFullyAt(fd, block.data(), block.size(), writeAt) != block.size()) return false;
            writeAt += block.size();
            block.clear();
        }
    }
    return WriteFullyAt(fd, block.data(), block.size(), writeAt) == block.size();
}

// The frame time the recorder kept in the headers, within 1..60 frames per second; 30 frames
// per second when there is none.
std::uint32_t UsableMicroSecPerFrame(std::uint32_t kept) {
    if (kept == 0) return AviMicroSecPerFrame(3000);
    return std::clamp(kept, AviMicroSecPerFrame(6000), AviMicroSecPerFrame(100));
}

// Holds the file open (and its lock) for the time of one recovery.
class OpenFile {
  public:
    explicit OpenFile(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC)) {}
    ~OpenFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return m_fd; }

  private:
    int m_fd;
};

}  // namespace

RecoveredAvi RecoverAviTemp(const std::string& streamTempPath) {
    RecoveredAvi result;
    result.tempPath = streamTempPath;
    auto fail = [&result](AviRecoverOutcome outcome) {
        WriteLog(outcome == AviRecoverOutcome::kNotOurs ? "AVI RECOVER NOT AVI %s"
                                                        : "AVI RECOVER FAILED %s",
                 result.tempPath.c_str());
        result.outcome = outcome;
        return result;
    };

    OpenFile file(streamTempPath);
    struct stat st;
    if (file.fd() < 0 || ::fstat(file.fd(), &st) != 0) return fail(AviRecoverOutcome::kFailed);
    if (!S_ISREG(st.st_mode)) return fail(AviRecoverOutcome::kNotOurs);
    if (::flock(file.fd(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return fail(AviRecoverOutcome::kFailed);
        WriteLog("AVI RECOVER SKIP %s (in use)", streamTempPath.c_str());
        result.outcome = AviRecoverOutcome::kInUse;
        return result;
    }
    // Locked now; the size read from here on stays what it is.
    if (::fstat(file.fd(), &st) != 0) return fail(AviRecoverOutcome::kFailed);
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);

    std::array<std::uint8_t, kAviHeaderSize> headerBytes{};
    if (fileSize < kAviHeaderSize) return fail(AviRecoverOutcome::kNotOurs);
    if (!ReadFullyAt(file.fd(), headerBytes.data(), headerBytes.size(), 0)) {
        return fail(AviRecoverOutcome::kFailed);
    }
    const std::optional<ParsedAviHeader> header = ParseAviHeader(headerBytes);
    if (!header) return fail(AviRecoverOutcome::kNotOurs);

    const ChunkWalk walk = WalkChunks(file.fd(), fileSize);
    const std::string partner = IndexPartnerOf(streamTempPath);
    if (walk.frames == 0) {
        ::unlink(streamTempPath.c_str());
        if (!partner.empty()) ::unlink(partner.c_str());
        WriteLog("AVI RECOVER EMPTY %s removed", streamTempPath.c_str());
        result.outcome = AviRecoverOutcome::kEmpty;
        return result;
    }

    const AviCounts counts{walk.frames, static_cast<std::uint32_t>(walk.moviBytes),
                           header->counts.width, header->counts.height,
                           UsableMicroSecPerFrame(header->counts.microSecPerFrame)};
    const auto finished = BuildAviHeader(counts);
    const bool written =
        ::ftruncate(file.fd(), static_cast<off_t>(kAviHeaderSize + walk.moviBytes)) == 0 &&
        AppendIndex(file.fd(), walk) && ::fsync(file.fd()) == 0 &&
        WriteFullyAt(file.fd(), finished.data(), finished.size(), 0) == finished.size() &&
        ::fsync(file.fd()) == 0;
    if (!written) return fail(AviRecoverOutcome::kFailed);

    // The name the recording was meant to have, else one beside the temporary file.
    std::string finalPath;
    if (NoteIsUsable(header->destinationNote, streamTempPath)) {
        finalPath = MoveToFreeName(streamTempPath, header->destinationNote);
    }
    if (finalPath.empty())
        finalPath = MoveToFreeName(streamTempPath, RecoveredNameOf(streamTempPath));
    if (finalPath.empty()) return fail(AviRecoverOutcome::kFailed);
    if (!partner.empty()) ::unlink(partner.c_str());

    WriteLog("AVI RECOVER %s -> %s frames=%u", streamTempPath.c_str(), finalPath.c_str(),
             walk.frames);
    result.path = finalPath;
    result.frames = walk.frames;
    result.outcome = AviRecoverOutcome::kFinished;
    return result;
}

std::vector<RecoveredAvi> RecoverAviFolder(const std::string& folder) {
    struct Candidate {
        fs::file_time_type changed;
        std::string path;
    };
    std::vector<Candidate> candidates;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!StartsWith(name, kStreamPrefix) || !EndsWith(name, kTempSuffix)) continue;
        std::error_code entryError;
        if (!it->is_regular_file(entryError)) continue;
        const fs::file_time_type changed = it->last_write_time(entryError);
        if (entryError) continue;
        candidates.push_back({changed, it->path().string()});
    }
    if (ec) WriteLog("AVI RECOVER FAILED %s", folder.c_str());
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return std::tie(a.changed, a.path) < std::tie(b.changed, b.path);
    });
    std::vector<RecoveredAvi> results;
    results.reserve(candidates.size());
    for (const Candidate& candidate : candidates)
        results.push_back(RecoverAviTemp(candidate.path));
    return results;
}

}  // namespace quenmar
