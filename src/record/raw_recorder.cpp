#include "record/raw_recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <utility>

#include "base/byte_order.h"
#include "base/log.h"

namespace quenmar {
namespace {

constexpr int kRawChannels = 16;

// Why a channel stopped, for the observer and the log.
constexpr const char* kWhySizeLimit = "the data file would pass its size limit";
constexpr const char* kWhyWriteFailed = "a write failed";

std::string ErrnoText(int err) {
    return std::strerror(err);
}

std::string PairPath(const std::string& folder, const char* stem, int channel,
                     const std::string& suffix) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%02d%s.dat", stem, channel, suffix.c_str());
    return folder + "/" + name;
}

// The status of a regular file; nullopt when there is none. Whatever else stands in its
// place is left alone, and opening it then fails.
std::optional<struct stat> StatOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return st;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// "YYYYmmdd_HHMMSS" of a modification time, in local time.
std::string DateStamp(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    return text;
}

// Writes all of `bytes`; false (errno kept) on any failure, short writes included.
bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::array<std::uint8_t, kRawIndexEntrySize> RawIndexEntry(const VideoHeader& header,
                                                           std::uint32_t offset) {
    std::array<std::uint8_t, kRawIndexEntrySize> entry{};
    header.Write(entry.data());
    StoreU32LE(entry.data() + kVideoHeaderSize, offset);
    return entry;
}

struct RawRecorder::Impl {
    // One channel's pair. Files are opened at the channel's first key frame; `failed` marks a
    // channel that stopped on its own and takes no more frames in this recording.
    struct Channel {
        int headerFd = -1;
        int dataFd = -1;
        bool opened = false;
        bool failed = false;
        std::uint32_t frames = 0;
        std::uint64_t dataBytes = 0;
        std::uint64_t headerBytes = 0;
        std::string headerPath;
        std::string dataPath;

        bool Open() const { return headerFd >= 0; }
        void Close() {
            if (headerFd >= 0) ::close(headerFd);
            if (dataFd >= 0) ::close(dataFd);
            headerFd = -1;
            dataFd = -1;
        }
    };

    // What the observer is told once the lock is released.
    struct Notice {
        int channel = -1;  // -1: the whole recording failed
        std::string text;
    };

    Impl(RawRecorderOptions o, RawRecorderObserver* obs) : options(o), observer(obs) {}

    const RawRecorderOptions options;
    RawRecorderObserver* const observer;

    mutable std::mutex mutex;
    // Guarded by `mutex`.
    bool active = false;
    int slot = -1;
    std::string folder;
    std::array<Channel, kRawChannels> channels{};
    bool badChannelLogged = false;
    bool badSizeLogged = false;

    void CloseAll() {
        for (Channel& ch : channels)
            ch.Close();
    }

    std::vector<RawChannelReport> Reports() const {
        std::vector<RawChannelReport> reports;
        for (int c = 0; c < kRawChannels; ++c) {
            const Channel& ch = channels[c];
            if (!ch.opened) continue;
            reports.push_back({c, ch.frames, ch.dataBytes, ch.headerPath, ch.dataPath, ch.failed});
        }
        return reports;
    }

    // Moves a pair that holds anything out of the way under its dated name, so that the new
    // recording never truncates an old one. Both files get the same name, so they stay a pair.
    bool KeepEarlierPair(int c, const std::string& headerPath, const std::string& dataPath) {
        const std::optional<struct stat> header = StatOf(headerPath);
        const std::optional<struct stat> data = StatOf(dataPath);
        const bool headerHolds = header && header->st_size > 0;
        const bool dataHolds = data && data->st_size > 0;
        if (!headerHolds && !dataHolds) return true;

        const std::string stamp = DateStamp(data ? data->st_mtime : header->st_mtime);
        std::string newHeader, newData;
        for (int n = 0;; ++n) {
            const std::string suffix = "_" + stamp + (n == 0 ? "" : "_" + std::to_string(n));
            newHeader = PairPath(folder, "RecHdr", c, suffix);
            newData = PairPath(folder, "RecRaw", c, suffix);
            if (!Exists(newHeader) && !Exists(newData)) break;
            if (n > 10000) {
                WriteLog("Raw recording: no free name to keep %s", dataPath.c_str());
                return false;
            }
        }
        if (header && ::rename(headerPath.c_str(), newHeader.c_str()) != 0) {
            WriteLog("Raw recording: cannot rename %s (%s)", headerPath.c_str(),
                     ErrnoText(errno).c_str());
            return false;
        }
        if (data && ::rename(dataPath.c_str(), newData.c_str()) != 0) {
            WriteLog("Raw recording: cannot rename %s (%s)", dataPath.c_str(),
                     ErrnoText(errno).c_str());
            // Put the header back beside its data file rather than split the pair.
            if (header) ::rename(newHeader.c_str(), headerPath.c_str());
            return false;
        }
        WriteLog("Raw recording: earlier recording of channel %02d kept as %s", c, newData.c_str());
        return true;
    }

    // Opens an empty file for appending; never truncates. -1 (logged) when it cannot.
    static int OpenEmpty(const std::string& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) {
            WriteLog("Raw recording: cannot open %s (%s)", path.c_str(), ErrnoText(errno).c_str());
            return -1;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) {
            // Something wrote the file since it was moved aside; it is not ours to add to.
            WriteLog("Raw recording: %s is not an empty file", path.c_str());
            ::close(fd);
            return -1;
        }
        return fd;
    }

    bool OpenPair(int c) {
        Channel& ch = channels[c];
        ch.headerPath = PairPath(folder, "RecHdr", c, "");
        ch.dataPath = PairPath(folder, "RecRaw", c, "");
        if (!KeepEarlierPair(c, ch.headerPath, ch.dataPath)) return false;
        ch.headerFd = OpenEmpty(ch.headerPath);
        if (ch.headerFd < 0) return false;
        ch.dataFd = OpenEmpty(ch.dataPath);
        if (ch.dataFd < 0) {
            ch.Close();
            return false;
        }
        ch.opened = true;
        WriteLog("Raw recording: channel %02d into %s", c, ch.dataPath.c_str());
        return true;
    }

    void StopChannel(int c, const char* why, std::vector<Notice>* notices) {
        Channel& ch = channels[c];
        ch.Close();
        ch.failed = true;
        WriteLog("Raw recording: channel %02d stopped, %s (%u frames, %llu bytes)", c, why,
                 ch.frames, static_cast<unsigned long long>(ch.dataBytes));
        notices->push_back({c, why});
    }

    // Cuts both files back to their last whole entry, so every header entry keeps pointing at
    // a whole payload.
    void CutBack(const Channel& ch) const {
        if (::ftruncate(ch.dataFd, static_cast<off_t>(ch.dataBytes)) != 0 ||
            ::ftruncate(ch.headerFd, static_cast<off_t>(ch.headerBytes)) != 0) {
            WriteLog("Raw recording: cannot cut %s back (%s)", ch.headerPath.c_str(),
                     ErrnoText(errno).c_str());
        }
    }

    // The payload goes first: should the program end between the two writes, the data file
    // only holds bytes no entry points at yet, and the pair still reads right.
    bool WriteFrame(Channel& ch, const VideoHeader& header, std::span<const std::uint8_t> payload) {
        const auto entry = RawIndexEntry(header, static_cast<std::uint32_t>(ch.dataBytes));
        if (!WriteAll(ch.dataFd, payload.data(), payload.size()) ||
            !WriteAll(ch.headerFd, entry.data(), entry.size())) {
            WriteLog("Raw recording: write to %s failed (%s)", ch.dataPath.c_str(),
                     ErrnoText(errno).c_str());
            CutBack(ch);
            return false;
        }
        ch.dataBytes += payload.size();
        ch.headerBytes += entry.size();
        ++ch.frames;
        return true;
    }

    // Under the lock; fills `notices` for the observer.
    void Append(const VideoHeader& header, std::span<const std::uint8_t> payload,
                std::vector<Notice>* notices) {
        if (header.nChannel >= static_cast<std::uint32_t>(kRawChannels)) {
            if (!badChannelLogged) {
                WriteLog("Raw recording: frame of channel %u dropped", header.nChannel);
                badChannelLogged = true;
            }
            return;
        }
        if (header.szData != payload.size() || payload.size() > kMaxVideoFrameSize) {
            if (!badSizeLogged) {
                WriteLog("Raw recording: frame of %zu bytes with szData %u dropped", payload.size(),
                         header.szData);
                badSizeLogged = true;
            }
            return;
        }
        const int c = static_cast<int>(header.nChannel);
        Channel& ch = channels[c];
        if (ch.failed) return;
        if (!ch.Open()) {
            // A decoder needs the key frame first; what comes before it is of no use.
            if (header.nFrameType != 0) return;
            if (!OpenPair(c)) {
                WriteLog("%s", std::string(kRawOpenErrorMessage).c_str());
                CloseAll();
                active = false;
                slot = -1;
                notices->push_back({-1, std::string(kRawOpenErrorMessage)});
                return;
            }
        }
        // Offsets are 32-bit: the data file stops short of the limit rather than wrap.
        if (ch.dataBytes + payload.size() > options.maxDataBytes) {
            StopChannel(c, kWhySizeLimit, notices);
            return;
        }
        if (!WriteFrame(ch, header, payload)) StopChannel(c, kWhyWriteFailed, notices);
    }
};

RawRecorder::RawRecorder(RawRecorderOptions options, RawRecorderObserver* observer)
    : m_impl(std::make_unique<Impl>(options, observer)) {}

RawRecorder::~RawRecorder() {
    Stop();
}

bool RawRecorder::Start(int slot, const std::string& folder) {
    std::string dir = folder;
    // The pair names add their own separator.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->active) return false;
    if (dir.empty()) {
        WriteLog("Raw recording: no folder given");
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir, ec)) {
        WriteLog("Raw recording: cannot make the folder %s", dir.c_str());
        return false;
    }
    m_impl->CloseAll();
    m_impl->channels = {};
    m_impl->badChannelLogged = false;
    m_impl->badSizeLogged = false;
    m_impl->folder = dir;
    m_impl->slot = slot;
    m_impl->active = true;
    WriteLog("Raw recording: slot %d into %s", slot, dir.c_str());
    return true;
}

std::vector<RawChannelReport> RawRecorder::Stop() {
    std::lock_guard lock(m_impl->mutex);
    m_impl->CloseAll();
    std::vector<RawChannelReport> reports = m_impl->Reports();
    if (m_impl->active) WriteLog("Raw recording: stopped, %zu channels", reports.size());
    m_impl->channels = {};
    m_impl->active = false;
    m_impl->slot = -1;
    return reports;
}

bool RawRecorder::Active() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->active;
}

int RawRecorder::Slot() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->slot;
}

void RawRecorder::Append(int slot, const VideoHeader& header,
                         std::span<const std::uint8_t> payload) {
    std::vector<Impl::Notice> notices;
    {
        std::lock_guard lock(m_impl->mutex);
        if (!m_impl->active || slot != m_impl->slot) return;
        m_impl->Append(header, payload, &notices);
    }
    if (m_impl->observer == nullptr) return;
    for (const Impl::Notice& n : notices) {
        if (n.channel < 0) {
            m_impl->observer->OnRawRecordingFailed(n.text);
        } else {
            m_impl->observer->OnRawChannelStopped(n.channel, n.text);
        }
    }
}

}  // namespace quenmar
