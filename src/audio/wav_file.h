#pragma once

// PCM WAV files: the writer that records what is heard into a wave file, and a reader that
// takes any file safely apart.
//
// WavWriter writes the canonical 44-byte header (RIFF, WAVE, a 16-byte PCM "fmt " chunk,
// "data") followed by little-endian 16-bit samples, into "<destination>.part" in the
// destination's folder. Close patches the RIFF and data sizes and renames the file to its
// destination, so a file under the final name is always complete. A write that fails is
// remembered: later writes are refused, and Close still finishes and renames the file with
// what was written before, then reports the failure. The data chunk stops growing before the
// 32-bit size fields would overflow: the write that would pass the limit is refused (and
// logged once), the file stays valid.
//
// Threads: every member of WavWriter takes the writer's own lock, so Write on the sound
// output thread and Close (or Open) on another thread may overlap; a Write that comes after
// Close is ignored. The reader functions keep no state.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace quenmar {

inline constexpr std::size_t kWavHeaderBytes = 44;
// The RIFF size field holds 36 + the data size, and both are 32-bit.
inline constexpr std::uint64_t kWavMaxDataBytes = 0xFFFFFFFFull - 36;
// ReadWavFile refuses bigger files (over two hours of 16 kHz mono).
inline constexpr std::uint64_t kWavReadMaxFileBytes = 256ull << 20;

struct WavFormat {
    std::uint32_t sampleRate = 16000;
    std::uint16_t channels = 1;
    std::uint16_t bitsPerSample = 16;
};

struct WavWriterOptions {
    WavFormat format;  // bitsPerSample must be 16
    // Largest data chunk accepted; lower only in tests.
    std::uint64_t maxDataBytes = kWavMaxDataBytes;
};

class WavWriter {
  public:
    explicit WavWriter(WavWriterOptions options = {});
    ~WavWriter();  // closes (finishes and renames) an open file
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates "<path>.part" with the header. False, with the reason in `error`, when the
    // writer is already open, the format is not 16-bit PCM, or the file cannot be written.
    bool Open(const std::string& path, std::string* error = nullptr);
    // Appends interleaved samples. False when not open (or closed), after a failed write,
    // or when the data would pass the size limit; the samples are then dropped whole.
    bool Write(std::span<const std::int16_t> samples);
    // Patches the sizes and renames the file to its destination. False, with the reason,
    // when an earlier write failed or finishing failed; the samples written before a failure
    // are in the file either way (unless the rename itself failed: they are then in
    // "<path>.part"). Closing a writer that is not open does nothing and returns true.
    bool Close(std::string* error = nullptr);

    bool IsOpen() const;
    std::uint64_t DataBytes() const;  // sample bytes in the file so far
    bool Full() const;                // a write was refused by the size limit

  private:
    bool CloseLocked(std::string* error);

    const WavWriterOptions m_options;
    mutable std::mutex m_mutex;
    int m_fd = -1;
    std::string m_path;
    std::string m_partPath;
    std::uint64_t m_dataBytes = 0;
    std::string m_writeError;  // first failure, reported by Close
    bool m_full = false;
};

struct WavReadResult {
    bool ok = false;
    std::string error;  // why the file is not usable, when !ok
    WavFormat format;
    std::vector<std::int16_t> samples;  // interleaved; 8-bit data is widened to 16 bits
    // The data chunk claimed more bytes than the file holds; `samples` has what is there.
    bool clipped = false;
};

// Parses a whole RIFF WAVE file held in memory. Accepts PCM (format tag 1) with 8 or 16 bits
// per sample; chunks may come in any order, unknown ones are skipped (odd sizes padded), a
// partial last sample frame is ignored.
WavReadResult ParseWav(std::span<const std::uint8_t> bytes);

// Reads and parses a file (at most kWavReadMaxFileBytes); a failure is also logged.
WavReadResult ReadWavFile(const std::string& path);

}  // namespace quenmar
