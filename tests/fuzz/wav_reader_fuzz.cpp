// The WAV reader: any bytes, parsed in memory (ParseWav) and from a file (ReadWavFile).
// Besides the sanitizers, the target checks the promises the reader makes:
// - a file and the same bytes in memory read alike;
// - a refused input says why and hands back no samples;
// - an accepted one has a format we can play (PCM, 8 or 16 bits, 1..64 channels, a rate) and
//   whole sample frames, no more of them than its bytes can hold;
// - accepted 16-bit sound written back with WavWriter reads back the same.
// A broken promise aborts, which the fuzzer reports like a crash.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "audio/wav_file.h"
#include "keep.h"
#include "scratch_dir.h"

namespace quenmar::fuzz {
namespace {

[[noreturn]] void Broken(const char* promise) {
    std::fprintf(stderr, "wav_reader: %s\n", promise);
    std::abort();
}

bool SameFormat(const WavFormat& a, const WavFormat& b) {
    return a.sampleRate == b.sampleRate && a.channels == b.channels &&
           a.bitsPerSample == b.bitsPerSample;
}

bool Same(const WavReadResult& a, const WavReadResult& b) {
    return a.ok == b.ok && a.error == b.error && a.clipped == b.clipped && a.samples == b.samples &&
           (!a.ok || SameFormat(a.format, b.format));
}

void CheckAccepted(const WavReadResult& r, std::size_t size) {
    const WavFormat& f = r.format;
    if (f.channels == 0 || f.channels > 64) Broken("accepted a channel count out of range");
    if (f.sampleRate == 0) Broken("accepted sample rate 0");
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16) Broken("accepted a sample size");
    if (r.samples.size() % f.channels != 0) Broken("a partial sample frame came back");
    if (r.samples.size() * (f.bitsPerSample / 8) > size) Broken("more samples than bytes");
}

void CheckWriteBack(const WavReadResult& r) {
    const std::string path = ScratchDir() + "/written.wav";
    WavWriter writer(WavWriterOptions{.format = r.format});
    std::string error;
    if (!writer.Open(path, &error)) Broken("a readable format could not be written");
    if (!writer.Write(r.samples)) Broken("whole sample frames were refused");
    if (!writer.Close(&error)) Broken("a written file could not be finished");
    const WavReadResult back = ReadWavFile(path);
    if (!back.ok || back.clipped || back.samples != r.samples ||
        !SameFormat(back.format, r.format)) {
        Broken("written sound reads back otherwise");
    }
}

}  // namespace
}  // namespace quenmar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmar;
    const WavReadResult parsed = ParseWav(std::span<const std::uint8_t>(data, size));
    const WavReadResult read = ReadWavFile(fuzz::WriteScratchFile("input.wav", data, size));
    if (!fuzz::Same(parsed, read)) fuzz::Broken("a file and its bytes read otherwise");

    if (!parsed.ok) {
        if (parsed.error.empty()) fuzz::Broken("a refused input without a reason");
        if (!parsed.samples.empty()) fuzz::Broken("a refused input with samples");
        return 0;
    }
    fuzz::CheckAccepted(parsed, size);
    if (parsed.format.bitsPerSample == 16) fuzz::CheckWriteBack(parsed);

    std::uint64_t sum = parsed.samples.size() + parsed.format.sampleRate;
    for (const std::int16_t s : parsed.samples)
        sum += static_cast<std::uint16_t>(s);
    fuzz::Keep(sum);
    return 0;
}
