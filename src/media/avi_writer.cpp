#include "media/avi_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <vector>

#include "base/byte_order.h"
#include "base/file_io.h"
#include "base/log.h"

namespace quenmar {
namespace {

// Chunks are gathered up to this size before they are handed to the system in one write.
constexpr std::size_t kWriteBufferBytes = 256 * 1024;
// The index file is copied behind the chunks in blocks of this size.
constexpr std::size_t kIndexCopyBlock = 4194304;
// How far NAME_n goes before the destination counts as taken.
constexpr int kMaxNumberedName = 9999;
// Channel + 1 is written with three digits.
constexpr int kMaxChannel = 998;
// The picture size fields of an MPEG-4 stream header have 13 bits.
constexpr std::uint32_t kMaxPictureSide = 8191;
// The random numbers of the temporary names: 0..999.
constexpr int kTempNumbers = 1000;

std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool IsPlainPathText(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

std::string FolderOf(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

void SyncFolderOf(const std::string& path) {
    const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Copies `from` into a new file `to` (created exclusively). 0 on success, else the errno of
// the step that failed (the partial copy is removed).
int CopyToNewFile(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return error;
    }
    std::vector<std::uint8_t> block(kIndexCopyBlock);
    std::uint64_t offset = 0;
    int error = 0;
    for (;;) {
        const ssize_t n = ::pread(in, block.data(), block.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0) break;
        if (WriteFullyAt(out, block.data(), static_cast<std::size_t>(n), offset) !=
            static_cast<std::size_t>(n)) {
            error = errno != 0 ? errno : EIO;
            break;
        }
        offset += static_cast<std::uint64_t>(n);
    }
    if (error == 0 && ::fsync(out) != 0) error = errno;
    ::close(out);
    ::close(in);
    if (error != 0) ::unlink(to.c_str());
    return error;
}

enum class MoveStep { kDone, kTaken, kUnsupported, kOtherFileSystem, kFailed };

MoveStep RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return MoveStep::kDone;
    }
    switch (errno) {
        case EEXIST:
            return MoveStep::kTaken;
        case EINVAL:
        case ENOSYS:
        case ENOTSUP:
            return MoveStep::kUnsupported;
        case EXDEV:
            return MoveStep::kOtherFileSystem;
        default:
            return MoveStep::kFailed;
    }
}

// For file systems without RENAME_NOREPLACE: a new link fails when the name exists.
MoveStep LinkThenUnlink(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return MoveStep::kDone;
    }
    switch (errno) {
        case EEXIST:
            return MoveStep::kTaken;
        case EXDEV:
            return MoveStep::kOtherFileSystem;
        case EPERM:  // no hard links here: copy
            return MoveStep::kUnsupported;
        default:
            return MoveStep::kFailed;
    }
}

MoveStep CopyThenUnlink(const std::string& from, const std::string& to) {
    const int error = CopyToNewFile(from, to);
    if (error == 0) {
        ::unlink(from.c_str());
        return MoveStep::kDone;
    }
    return error == EEXIST ? MoveStep::kTaken : MoveStep::kFailed;
}

}  // namespace

std::string NumberedName(const std::string& destination, int n) {
    const std::filesystem::path path(destination);
    std::string name = path.stem().string() + "_" + std::to_string(n) + path.extension().string();
    return (path.parent_path() / name).string();
}

std::string FirstFreeName(const std::string& destination) {
    if (!Exists(destination)) return destination;
    for (int n = 1; n <= kMaxNumberedName; ++n) {
        std::string candidate = NumberedName(destination, n);
        if (!Exists(candidate)) return candidate;
    }
    return {};
}

std::string MoveToFreeName(const std::string& from, const std::string& destination) {
    // The way of moving is found once per move and kept for the following names: rename
    // where the file system can refuse to replace, else a new hard link, else a copy.
    enum class Way { kRename, kLink, kCopy } way = Way::kRename;
    for (int n = 0; n <= kMaxNumberedName; ++n) {
        const std::string candidate = n == 0 ? destination : NumberedName(destination, n);
        for (;;) {
            MoveStep step = MoveStep::kFailed;
            switch (way) {
                case Way::kRename:
                    step = RenameNoReplace(from, candidate);
                    if (step == MoveStep::kUnsupported) way = Way::kLink;
                    break;
                case Way::kLink:
                    step = LinkThenUnlink(from, candidate);
                    if (step == MoveStep::kUnsupported) way = Way::kCopy;
                    break;
                case Way::kCopy:
                    step = CopyThenUnlink(from, candidate);
                    break;
            }
            if (step == MoveStep::kOtherFileSystem) way = Way::kCopy;
            if (step == MoveStep::kDone) {
                SyncFolderOf(candidate);
                return candidate;
            }
            if (step == MoveStep::kFailed) return {};
            if (step == MoveStep::kTaken) break;  // the next name
            // else try this name once more the next way
        }
    }
    return {};
}

struct AviWriter::Impl {
    explicit Impl(AviWriterOptions o)
        : options(std::move(o)),
          maxFileBytes(std::min(options.maxFileBytes, kAviMaxFileBytes)),
          random(std::random_device{}()) {}

    std::int64_t NowMs() const { return options.clockMs ? options.clockMs() : SteadyMs(); }

    bool IsOpen() const { return streamFd >= 0; }

    std::uint64_t StreamEnd() const { return kAviHeaderSize + flushedMovi; }

    AviCounts Counts(std::uint32_t microSecPerFrame) const {
        return AviCounts{frames, static_cast<std::uint32_t>(moviBytes), width, height,
                         microSecPerFrame};
    }

    // Puts one chunk and its index entry into the buffers.
    void Append(std::span<const std::uint8_t> frame) {
        const auto size = static_cast<std::uint32_t>(frame.size());
        const auto head = AviChunkHead(size);
        streamBuffer.insert(streamBuffer.end(), head.begin(), head.end());
        streamBuffer.insert(streamBuffer.end(), frame.begin(), frame.end());
        if (size & 1) streamBuffer.push_back(0);
        bufferedChunkEnds.push_back(streamBuffer.size());

        const auto entry =
            AviIndexEntry(AviIsKeyFrame(frame, frames == 0),
                          static_cast<std::uint32_t>(4 + moviBytes), AviIndexLength(frame));
        indexBuffer.insert(indexBuffer.end(), entry.begin(), entry.end());
        ++frames;
        moviBytes += AviChunkSize(size);
    }

    // Hands the buffered chunks and entries to the system. When a write fails the files are
    // cut back to the last chunk that reached the stream file whole and has its entry, the
    // counts follow, and the result is false.
    bool WriteBuffers() {
        if (streamBuffer.empty()) return true;
        const std::size_t streamDone =
            WriteFullyAt(streamFd, streamBuffer.data(), streamBuffer.size(), StreamEnd());
        int error = streamDone < streamBuffer.size() ? errno : 0;
        const std::size_t wholeChunks = static_cast<std::size_t>(
            std::upper_bound(bufferedChunkEnds.begin(), bufferedChunkEnds.end(), streamDone) -
            bufferedChunkEnds.begin());
        const std::size_t indexWanted = wholeChunks * kAviIndexEntrySize;
        const std::uint64_t indexEnd = std::uint64_t{flushedFrames} * kAviIndexEntrySize;
        const std::size_t indexDone =
            WriteFullyAt(indexFd, indexBuffer.data(), indexWanted, indexEnd);
        if (indexDone < indexWanted && error == 0) error = errno;
        const std::size_t kept = std::min(wholeChunks, indexDone / kAviIndexEntrySize);
        if (kept == bufferedChunkEnds.size()) {
            Settle(kept);
            return true;
        }
        const std::uint64_t keptBytes = kept == 0 ? 0 : bufferedChunkEnds[kept - 1];
        const bool cut =
            ::ftruncate(streamFd, static_cast<off_t>(StreamEnd() + keptBytes)) == 0 &&
            ::ftruncate(indexFd, static_cast<off_t>(indexEnd + kept * kAviIndexEntrySize)) == 0;
        WriteLog("AVI write failed (%s), %s kept %u frames", std::strerror(error),
                 streamPath.c_str(), flushedFrames + static_cast<std::uint32_t>(kept));
        if (!cut) WriteLog("AVI cannot cut back %s", streamPath.c_str());
        Settle(kept);
        return false;
    }

    // The first `kept` buffered chunks are in the files; the rest are dropped.
    void Settle(std::size_t kept) {
        const std::uint64_t keptBytes = kept == 0 ? 0 : bufferedChunkEnds[kept - 1];
        flushedFrames += static_cast<std::uint32_t>(kept);
        flushedMovi += keptBytes;
        frames = flushedFrames;
        moviBytes = flushedMovi;
        streamBuffer.clear();
        indexBuffer.clear();
        bufferedChunkEnds.clear();
    }

    // The headers of the unfinished file, with what the file holds now.
    bool RefreshHeaders() {
        const auto header =
            BuildAviHeader(Counts(provisionalU), destination, AviSizeFields::kOpenEnded);
        return WriteFullyAt(streamFd, header.data(), header.size(), 0) == header.size();
    }

    // Writes the buffers out and brings the headers up to date.
    bool Flush() {
        const bool written = WriteBuffers();
        const bool refreshed = RefreshHeaders();
        lastFlushMs = NowMs();
        return written && refreshed;
    }

    void CloseFiles() {
        if (indexFd >= 0) ::close(indexFd);
        if (streamFd >= 0) ::close(streamFd);  // releases the lock
        indexFd = -1;
        streamFd = -1;
    }

    void Reset() {
        CloseFiles();
        frames = 0;
        moviBytes = 0;
        flushedFrames = 0;
        flushedMovi = 0;
        streamBuffer.clear();
        indexBuffer.clear();
        bufferedChunkEnds.clear();
    }

    // Creates the pair of temporary files with one random number, exclusively.
    bool CreateTempFiles(const std::string& folder, int channel) {
        // Every number once, in a random order: a taken name moves on to another number
        // until none is left.
        std::array<int, kTempNumbers> numbers;
        std::iota(numbers.begin(), numbers.end(), 0);
        std::shuffle(numbers.begin(), numbers.end(), random);
        for (const int number : numbers) {
            char streamName[64];
            char indexName[64];
            std::snprintf(streamName, sizeof streamName, "AVI_TMP_STREAM_FILE_%03d_%03d.zan",
                          channel + 1, number);
            std::snprintf(indexName, sizeof indexName, "AVI_TMP_IDX_FILE_%03d_%03d.zan",
                          channel + 1, number);
            const std::string stream = (std::filesystem::path(folder) / streamName).string();
            const std::string index = (std::filesystem::path(folder) / indexName).string();
            const int flags = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC;
            const int s = ::open(stream.c_str(), flags, 0644);
            if (s < 0) {
                if (errno == EEXIST) continue;
                return false;
            }
            const int i = ::open(index.c_str(), flags, 0644);
            if (i < 0) {
                const bool taken = errno == EEXIST;
                ::close(s);
                ::unlink(stream.c_str());
                if (taken) continue;
                return false;
            }
            // Held until the file is finished or the writer goes: recovery leaves it alone.
            while (::flock(s, LOCK_EX) != 0 && errno == EINTR) {
            }
            streamFd = s;
            indexFd = i;
            streamPath = stream;
            indexPath = index;
            return true;
        }
        return false;
    }

    void RemoveTempFiles() {
        CloseFiles();
        if (!streamPath.empty()) ::unlink(streamPath.c_str());
        if (!indexPath.empty()) ::unlink(indexPath.c_str());
    }

    // Appends "idx1", its size and the index file behind the chunks.
    bool AppendIndex() {
        std::uint8_t head[8];
        std::memcpy(head, "idx1", 4);
        const std::uint64_t indexBytes = std::uint64_t{frames} * kAviIndexEntrySize;
        StoreU32LE(head + 4, static_cast<std::uint32_t>(indexBytes));
        const std::uint64_t at = kAviHeaderSize + std::uint64_t{moviBytes};
        if (WriteFullyAt(streamFd, head, sizeof head, at) != sizeof head) return false;
        WriteLog("AVI Step 1 ! ");

        struct stat st;
        if (::fstat(indexFd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != indexBytes) {
            return false;
        }
        std::vector<std::uint8_t> block(
            static_cast<std::size_t>(std::min<std::uint64_t>(indexBytes, kIndexCopyBlock)));
        for (std::uint64_t done = 0; done < indexBytes;) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(indexBytes - done, block.size()));
            if (!ReadFullyAt(indexFd, block.data(), n, done)) return false;
            if (WriteFullyAt(streamFd, block.data(), n, at + 8 + done) != n) return false;
            done += n;
        }
        WriteLog("AVI Step 2 ! ");
        return true;
    }

    const AviWriterOptions options;
    const std::uint64_t maxFileBytes;
    std::mt19937 random;

    int streamFd = -1;
    int indexFd = -1;
    std::string destination;
    std::string streamPath;
    std::string indexPath;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t provisionalU = AviMicroSecPerFrame(3000);

    // F and M with the buffered chunks, and what the files hold.
    std::uint32_t frames = 0;
    std::uint64_t moviBytes = 0;
    std::uint32_t flushedFrames = 0;
    std::uint64_t flushedMovi = 0;

    std::vector<std::uint8_t> streamBuffer;
    std::vector<std::uint8_t> indexBuffer;
    std::vector<std::size_t> bufferedChunkEnds;  // in streamBuffer, one per buffered chunk
    std::int64_t lastFlushMs = 0;
};

AviWriter::AviWriter(AviWriterOptions options) : m_impl(new Impl(std::move(options))) {}

AviWriter::~AviWriter() {
    if (m_impl->IsOpen()) m_impl->Flush();
    m_impl->CloseFiles();
    delete m_impl;
}

bool AviWriter::Start(const std::string& destination, int channel, std::uint32_t width,
                      std::uint32_t height, std::span<const std::uint8_t> firstFrame) {
    Impl& d = *m_impl;
    if (d.IsOpen()) {
        WriteLog("AVI Start refused: %s is still being written", d.streamPath.c_str());
        return false;
    }
    const std::string fileName = std::filesystem::path(destination).filename().string();
    if (fileName.empty() || destination.size() > kAviNoteMax || !IsPlainPathText(destination) ||
        channel < 0 || channel > kMaxChannel || width == 0 || height == 0 ||
        width > kMaxPictureSide || height > kMaxPictureSide ||
        AviFileSize(1, AviChunkSize(firstFrame.size())) > d.maxFileBytes) {
        WriteLog("AVI Start refused: channel %d, %u x %u, %zu bytes, destination of %zu bytes",
                 channel, width, height, firstFrame.size(), destination.size());
        WriteLog("AVI Cannot Creat AVI TEMP File! ");
        return false;
    }
    d.Reset();
    d.streamPath.clear();
    d.indexPath.clear();
    if (!d.CreateTempFiles(FolderOf(destination), channel)) {
        WriteLog("AVI Cannot Creat AVI TEMP File! ");
        return false;
    }
    WriteLog("StartConvert -> AVI Make TEMP File ::  %s %s", d.streamPath.c_str(),
             d.indexPath.c_str());
    d.destination = destination;
    d.width = width;
    d.height = height;
    // Real headers at once (no frames yet), then the first chunk and the headers that count
    // it: the file is an AVI from its first byte on.
    bool ok = d.RefreshHeaders();
    if (ok) {
        d.Append(firstFrame);
        ok = d.Flush() && d.frames == 1;
    }
    if (!ok) {
        d.RemoveTempFiles();
        d.Reset();
        WriteLog("AVI Cannot Creat AVI TEMP File! ");
        return false;
    }
    return true;
}

AviWriteResult AviWriter::Write(std::span<const std::uint8_t> frame) {
    Impl& d = *m_impl;
    if (!d.IsOpen()) return AviWriteResult::kNotOpen;
    const std::uint64_t grown = FinishedSize() + AviChunkSize(frame.size()) + kAviIndexEntrySize;
    if (grown > d.maxFileBytes) return AviWriteResult::kFull;
    d.Append(frame);
    bool ok = true;
    if (d.NowMs() - d.lastFlushMs >= d.options.flushIntervalMs) {
        ok = d.Flush();
    } else if (d.streamBuffer.size() >= kWriteBufferBytes) {
        ok = d.WriteBuffers();
    }
    return ok ? AviWriteResult::kWritten : AviWriteResult::kFailed;
}

std::string AviWriter::End(int framesPerSecondX100) {
    Impl& d = *m_impl;
    if (!d.IsOpen()) return {};
    WriteLog("AVI CALL EndConvertMSPF ! ");
    d.WriteBuffers();  // a failure has cut the files back to whole chunks: finish those
    const std::uint32_t u = AviMicroSecPerFrame(framesPerSecondX100);

    // The finished headers go in last, once the index is complete and on disk: until then
    // the headers stay those of a temporary file with its destination note, so that a file
    // cut short here is still recovered under its name.
    bool ok = d.AppendIndex() && ::fsync(d.streamFd) == 0;
    if (ok) {
        const auto header = BuildAviHeader(d.Counts(u));
        ok = WriteFullyAt(d.streamFd, header.data(), header.size(), 0) == header.size() &&
             ::fsync(d.streamFd) == 0;
    }
    std::string finalPath;
    if (ok) {
        ::close(d.indexFd);
        d.indexFd = -1;
        ::unlink(d.indexPath.c_str());
        // The stream file stays locked until it has its name, so a recovery running meanwhile
        // cannot take it.
        finalPath = MoveToFreeName(d.streamPath, d.destination);
    }
    if (finalPath.empty()) {
        WriteLog("ERROR AVI EndConvertMSPF MoveFile DesFile = %s ", d.destination.c_str());
    } else {
        WriteLog("AVI EndConvertMSPF SUCCESS!  %s", finalPath.c_str());
    }
    d.Reset();
    return finalPath;
}

void AviWriter::Abandon() {
    Impl& d = *m_impl;
    if (!d.IsOpen()) return;
    WriteLog("AVI abandoned %s", d.streamPath.c_str());
    ::unlink(d.streamPath.c_str());
    ::unlink(d.indexPath.c_str());
    d.Reset();  // closes both files, which releases the lock, and drops the buffered frames
}

void AviWriter::SetProvisionalRate(int framesPerSecondX100) {
    m_impl->provisionalU = AviMicroSecPerFrame(framesPerSecondX100);
}

bool AviWriter::IsOpen() const {
    return m_impl->IsOpen();
}

std::uint32_t AviWriter::FrameCount() const {
    return m_impl->frames;
}

std::uint64_t AviWriter::BytesWritten() const {
    return kAviHeaderSize + m_impl->moviBytes;
}

std::uint64_t AviWriter::FinishedSize() const {
    return AviFileSize(m_impl->frames, m_impl->moviBytes);
}

const std::string& AviWriter::Destination() const {
    return m_impl->destination;
}

const std::string& AviWriter::StreamTempPath() const {
    return m_impl->streamPath;
}

const std::string& AviWriter::IndexTempPath() const {
    return m_impl->indexPath;
}

}  // namespace quenmar
