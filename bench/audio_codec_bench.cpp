// Throughput of the audio codec, one frame (128 samples) per iteration, in samples per second
// of one core ("items_per_second"). A live DVR slot needs 16000 samples/s each way; the receive
// threads of five slots and the talk-back encoder run at once.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "audio/g726_codec.h"

namespace quenmar {
namespace {

constexpr std::size_t kFrames = 250;  // 2 s of audio, cycled

// Speech-band material at about -12 dBFS, so the coder adapts as it would on real sound.
std::vector<PcmFrame> Material() {
    std::vector<PcmFrame> frames(kFrames);
    std::size_t n = 0;
    for (PcmFrame& frame : frames) {
        for (std::int16_t& s : frame) {
            const double t = static_cast<double>(n++) / kAudioSampleRate;
            s = static_cast<std::int16_t>(4000 * std::sin(2 * std::numbers::pi * 440 * t) +
                                          3000 * std::sin(2 * std::numbers::pi * 1270 * t) +
                                          1000 * std::sin(2 * std::numbers::pi * 3100 * t));
        }
    }
    return frames;
}

void BM_EncodeFrame(benchmark::State& state) {
    const std::vector<PcmFrame> input = Material();
    G726Encoder encoder;
    std::size_t i = 0;
    for (auto _ : state) {
        CodedFrame coded = encoder.EncodeFrame(input[i]);
        benchmark::DoNotOptimize(coded);
        i = (i + 1) % input.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kAudioFrameSamples);
}
BENCHMARK(BM_EncodeFrame);

void BM_DecodeFrame(benchmark::State& state) {
    const std::vector<PcmFrame> pcm = Material();
    std::vector<CodedFrame> input;
    G726Encoder encoder;
    for (const PcmFrame& frame : pcm)
        input.push_back(encoder.EncodeFrame(frame));
    G726Decoder decoder;
    std::size_t i = 0;
    for (auto _ : state) {
        PcmFrame out = decoder.DecodeFrame(input[i]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % input.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kAudioFrameSamples);
}
BENCHMARK(BM_DecodeFrame);

// The code packing alone, for comparison with the coding work.
void BM_UnpackPack(benchmark::State& state) {
    CodedFrame packed;
    for (std::size_t b = 0; b < packed.size(); ++b)
        packed[b] = static_cast<std::uint8_t>(b * 37);
    for (auto _ : state) {
        packed = PackAudioCodes(UnpackAudioCodes(packed));
        benchmark::DoNotOptimize(packed);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kAudioFrameSamples);
}
BENCHMARK(BM_UnpackPack);

}  // namespace
}  // namespace quenmar
