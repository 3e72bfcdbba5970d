/*
 * Writes 16-bit PCM into a ".part" file through a raw descriptor, and reads RIFF WAVE files from
 * memory. Open writes a header with zero sizes, and Write appends little-endian samples at offsets
 * computed from m_dataBytes. CloseLocked patches both size fields, then trims, syncs, closes and
 * renames the file. All of these run under m_mutex, so the descriptor and counters change
 * together. ParseWav walks chunks bounded by the bytes actually given, checks the fmt fields, then
 * converts whole sample frames; ReadWavFile loads a size-capped file and logs failures.
 */
#include "audio/wav_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "base/byte_order.h"
#include "base/file_io.h"
#include "base/log.h"

namespace quenmar {
namespace {

// Offsets of the canonical header.
constexpr std::size_t kRiffSizeAt = 4;
constexpr std::size_t kDataSizeAt = 40;
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::size_t kPcmFmtBytes = 16;
constexpr std::size_t kChunkHeaderBytes = 8;
constexpr std::uint16_t kMaxChannels = 64;

// Formats as "<what>: <strerror text>"; callers that run close or unlink first save errno
// beforehand, as Open does.
std::string SystemError(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

void PutTag(std::uint8_t* p, const char (&tag)[5]) {
    std::memcpy(p, tag, 4);
}

std::array<std::uint8_t, kWavHeaderBytes> CanonicalHeader(const WavFormat& format,
                                                          std::uint32_t dataBytes) {
    // For the default format, mono 16-bit at 16000 Hz, blockAlign is 1 * 2 = 2 and the byte rate
    // is 16000 * 2 = 32000.
    const std::uint16_t blockAlign =
        static_cast<std::uint16_t>(format.channels * (format.bitsPerSample / 8));
    std::array<std::uint8_t, kWavHeaderBytes> h{};
    PutTag(&h[0], "RIFF");
    // The RIFF size counts everything after its own 8 bytes: 44 - 8 = 36 header bytes plus the
    // data.
    StoreU32LE(&h[kRiffSizeAt], 36 + dataBytes);
    PutTag(&h[8], "WAVE");
    PutTag(&h[12], "fmt ");
    StoreU32LE(&h[16], kPcmFmtBytes);
    StoreU16LE(&h[20], kFormatPcm);
    StoreU16LE(&h[22], format.channels);
    StoreU32LE(&h[24], format.sampleRate);
    StoreU32LE(&h[28], format.sampleRate * blockAlign);
    StoreU16LE(&h[32], blockAlign);
    StoreU16LE(&h[34], format.bitsPerSample);
    PutTag(&h[36], "data");
    StoreU32LE(&h[kDataSizeAt], dataBytes);
    return h;
}

// Makes a finished rename durable; a failure here loses nothing that is not already lost.
void SyncFolderOf(const std::string& path) {
    // A bare file name has an empty parent path, so the current folder is synced instead.
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty()) folder = ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

}  // namespace

WavWriter::WavWriter(WavWriterOptions options) : m_options(options) {}

WavWriter::~WavWriter() {
    Close();
}

bool WavWriter::Open(const std::string& path, std::string* error) {
    std::lock_guard lock(m_mutex);
    const auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (m_fd >= 0) return fail("a wave file is already open");
    const WavFormat& format = m_options.format;
    if (format.bitsPerSample != 16 || format.channels == 0 || format.channels > kMaxChannels ||
        format.sampleRate == 0) {
        return fail("unsupported format (16-bit PCM only)");
    }

    const std::string partPath = path + ".part";
    // O_TRUNC discards any leftover ".part" file already at this path.
    const int fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(SystemError("cannot create the file", errno));
    const auto header = CanonicalHeader(format, 0);
    // The header carries data size 0 until Close patches it; if writing it fails, the half-made
    // file is removed.
    if (WriteFullyAt(fd, header.data(), header.size(), 0) != header.size()) {
        const int e = errno;
        ::close(fd);
        ::unlink(partPath.c_str());
        return fail(SystemError("cannot write the header", e));
    }
    m_fd = fd;
    m_path = path;
    m_partPath = partPath;
    m_dataBytes = 0;
    m_writeError.clear();
    m_full = false;
    return true;
}

bool WavWriter::Write(std::span<const std::int16_t> samples) {
    std::lock_guard lock(m_mutex);
    if (m_fd < 0 || !m_writeError.empty() || m_full) return false;
    // With 2 channels, 5 samples would leave half a frame and are refused, which keeps the data
    // chunk a whole number of frames.
    if (samples.size() % m_options.format.channels != 0) return false;  // partial sample frame
    const std::uint64_t bytes = std::uint64_t{samples.size()} * 2;
    // The check covers the whole call, so a write that would cross the limit is dropped entirely
    // rather than split; m_full then refuses all later writes, so the log line appears once.
    if (m_dataBytes + bytes > m_options.maxDataBytes) {
        m_full = true;
        WriteLog("Wave file %s: size limit reached at %llu bytes, later sound not recorded",
                 m_path.c_str(), static_cast<unsigned long long>(m_dataBytes));
        return false;
    }
    // Little-endian bytes, a bounded piece at a time: no allocation on the sound thread.
    std::array<std::uint8_t, 1024> piece;
    while (!samples.empty()) {
        // 512 samples fill the 1024-byte piece; for example, 1300 samples go out as 512, 512 and
        // 276.
        const std::size_t count = std::min(samples.size(), piece.size() / 2);
        for (std::size_t i = 0; i < count; ++i) {
            StoreU16LE(&piece[2 * i], static_cast<std::uint16_t>(samples[i]));
        }
        const std::size_t want = 2 * count;
        // Writing at kWavHeaderBytes + m_dataBytes instead of appending matters because
        // m_dataBytes grows only on full success, so a partly written piece left by a failure is
        // cut off by CloseLocked's trim.
        if (WriteFullyAt(m_fd, piece.data(), want, kWavHeaderBytes + m_dataBytes) != want) {
            m_writeError = SystemError("write failed", errno);
            WriteLog("Wave file %s: %s", m_path.c_str(), m_writeError.c_str());
            return false;
        }
        m_dataBytes += want;
        samples = samples.subspan(count);
    }
    return true;
}

bool WavWriter::Close(std::string* error) {
    std::lock_guard lock(m_mutex);
    return CloseLocked(error);
}

bool WavWriter::CloseLocked(std::string* error) {
    // An already closed writer reports success, so the destructor after an explicit Close does
    // nothing.
    if (m_fd < 0) return true;
    std::string problem;
    // Only the first problem is kept; later steps still run, so the descriptor is closed and m_fd
    // reset whatever failed.
    const auto note = [&](std::string why) {
        if (problem.empty()) problem = std::move(why);
    };

    // The sizes of what was fully written; a torn tail of a failed write is cut off.
    const auto header = CanonicalHeader(m_options.format, static_cast<std::uint32_t>(m_dataBytes));
    const bool patched = WriteFullyAt(m_fd, &header[kRiffSizeAt], 4, kRiffSizeAt) == 4 &&
                         WriteFullyAt(m_fd, &header[kDataSizeAt], 4, kDataSizeAt) == 4;
    if (!patched) note(SystemError("cannot write the sizes", errno));
    if (::ftruncate(m_fd, static_cast<off_t>(kWavHeaderBytes + m_dataBytes)) != 0) {
        note(SystemError("cannot trim the file", errno));
    }
    // The data is flushed before the rename, so it is on disk before the final name appears.
    if (::fsync(m_fd) != 0) note(SystemError("cannot flush the file", errno));
    if (::close(m_fd) != 0) note(SystemError("cannot close the file", errno));
    m_fd = -1;

    // Only a file whose sizes are right takes the final name.
    if (patched) {
        if (std::rename(m_partPath.c_str(), m_path.c_str()) == 0) {
            SyncFolderOf(m_path);
        } else {
            note(SystemError("cannot rename the file", errno));
        }
    }
    if (!problem.empty()) WriteLog("Wave file %s: %s", m_path.c_str(), problem.c_str());
    // A write failure alone still makes Close return false, even though the file has been renamed.
    if (problem.empty()) problem = m_writeError;  // already logged when it happened
    if (error) *error = problem;
    return problem.empty();
}

bool WavWriter::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_fd >= 0;
}

std::uint64_t WavWriter::DataBytes() const {
    std::lock_guard lock(m_mutex);
    return m_dataBytes;
}

bool WavWriter::Full() const {
    std::lock_guard lock(m_mutex);
    return m_full;
}

namespace {

WavReadResult Failed(std::string why) {
    WavReadResult r;
    r.error = std::move(why);
    return r;
}

bool IsTag(const std::uint8_t* p, const char (&tag)[5]) {
    return std::memcmp(p, tag, 4) == 0;
}

}  // namespace

WavReadResult ParseWav(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12) return Failed("too short for a RIFF header");
    if (!IsTag(&bytes[0], "RIFF") || !IsTag(&bytes[8], "WAVE")) {
        return Failed("not a RIFF WAVE file");
    }

    // Walk the chunks within the bytes that are really there (the RIFF size is not trusted);
    // the first "fmt " and the first "data" count. A chunk that runs past the end is the last.
    std::optional<std::span<const std::uint8_t>> fmt;
    std::optional<std::span<const std::uint8_t>> data;
    bool clipped = false;
    std::size_t at = 12;
    // at never exceeds bytes.size() here because of the check at the end of the loop, so the
    // subtraction cannot wrap.
    while (bytes.size() - at >= kChunkHeaderBytes) {
        const std::uint8_t* chunk = &bytes[at];
        const std::uint32_t size = LoadU32LE(chunk + 4);
        const std::size_t bodyAt = at + kChunkHeaderBytes;
        const std::size_t available = bytes.size() - bodyAt;
        // Example: a data chunk claiming 1000 bytes with only 600 left gives a 600-byte span, sets
        // clipped, and ends the walk.
        const std::size_t present = std::min<std::size_t>(size, available);
        if (!fmt && IsTag(chunk, "fmt ")) fmt = bytes.subspan(bodyAt, present);
        if (!data && IsTag(chunk, "data")) {
            data = bytes.subspan(bodyAt, present);
            clipped = size > available;
        }
        if (size >= available) break;
        // Example: a 7-byte chunk at 12 has its body at 20, and the next header starts at 20 + 7 +
        // 1 = 28.
        at = bodyAt + size + (size & 1u);  // odd chunks carry a pad byte
        if (at > bytes.size()) break;      // the pad byte of the last chunk may be missing
    }

    if (!fmt) return Failed("no fmt chunk");
    if (fmt->size() < kPcmFmtBytes) {
        return Failed("fmt chunk too short (" + std::to_string(fmt->size()) + " bytes)");
    }
    const std::uint8_t* f = fmt->data();
    const std::uint16_t tag = LoadU16LE(f);
    WavFormat format;
    format.channels = LoadU16LE(f + 2);
    format.sampleRate = LoadU32LE(f + 4);
    const std::uint16_t blockAlign = LoadU16LE(f + 12);
    format.bitsPerSample = LoadU16LE(f + 14);
    // Only the first 16 fmt bytes are read; any extra bytes are ignored, and only tag 1 passes.
    if (tag != kFormatPcm) return Failed("not PCM (format tag " + std::to_string(tag) + ")");
    if (format.channels == 0 || format.channels > kMaxChannels) {
        return Failed("bad channel count " + std::to_string(format.channels));
    }
    if (format.sampleRate == 0) return Failed("sample rate 0");
    if (format.bitsPerSample != 8 && format.bitsPerSample != 16) {
        return Failed("unsupported sample size (" + std::to_string(format.bitsPerSample) +
                      " bits)");
    }
    const std::size_t bytesPerSample = format.bitsPerSample / 8;
    const std::size_t frameBytes = format.channels * bytesPerSample;
    if (blockAlign != frameBytes) {
        return Failed("block alignment " + std::to_string(blockAlign) + " does not match");
    }
    if (!data) return Failed("no data chunk");

    WavReadResult r;
    r.ok = true;
    r.format = format;
    r.clipped = clipped;
    // Example: 10 data bytes of stereo 16-bit audio (4 bytes per frame) give 10 / 4 = 2 frames, or
    // 4 samples; the last 2 bytes are dropped.
    const std::size_t count = data->size() / frameBytes * format.channels;  // whole frames
    r.samples.resize(count);
    const std::uint8_t* d = data->data();
    for (std::size_t i = 0; i < count; ++i) {
        // 16-bit data is signed little-endian, while 8-bit data is unsigned with 128 as silence,
        // so 200 becomes (200 - 128) * 256 = 18432 and 0 becomes -32768.
        r.samples[i] = bytesPerSample == 2
                           ? static_cast<std::int16_t>(LoadU16LE(d + 2 * i))
                           : static_cast<std::int16_t>((static_cast<int>(d[i]) - 128) * 256);
    }
    return r;
}

WavReadResult ReadWavFile(const std::string& path) {
    const auto fail = [&](std::string why) {
        WriteLog("Wave file %s: %s", path.c_str(), why.c_str());
        return Failed(std::move(why));
    };
    std::string why;
    const std::optional<std::vector<std::uint8_t>> bytes =
        ReadRegularFile(path, kWavReadMaxFileBytes, &why);
    // ReadRegularFile's reason is logged here, and a parse failure is logged by the line below, so
    // each failure is logged once.
    if (!bytes) return fail(std::move(why));
    WavReadResult r = ParseWav(*bytes);
    if (!r.ok) WriteLog("Wave file %s: %s", path.c_str(), r.error.c_str());
    return r;
}

}  // namespace quenmar
