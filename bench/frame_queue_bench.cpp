// Cost of moving a frame through a queue slot (Put, then Peek and Pop as a decode thread does)
// against the plain memory copies it stands for: one frame is copied in and copied out.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "media/frame_queue.h"

namespace quenmar {
namespace {

constexpr std::uint32_t kFrameSize = 50 * 1024;

std::vector<std::uint8_t> Frame() {
    std::vector<std::uint8_t> bytes(kFrameSize);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 31);
    return bytes;
}

// Argument: ring size. 60 is what every slot gets at start-up, so successive frames land in
// different buffers (the real cache behaviour); 2 keeps the buffers hot, like the memcpy runs.
void BM_QueuePutPeekPop(benchmark::State& state) {
    FrameQueuePool pool;
    pool.Create(0, static_cast<int>(state.range(0)));
    const auto frame = Frame();
    std::vector<std::uint8_t> destination(kFrameQueueMaxFrameSize);
    VideoHeader header;
    header.szData = kFrameSize;
    VideoHeader out;
    for (auto _ : state) {
        pool.Put(0, frame, header);
        auto access = pool.TryLock(0);
        access.Peek(destination, out);
        access.Pop();
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFrameSize);
}
BENCHMARK(BM_QueuePutPeekPop)->Arg(kFrameQueueBuffersAtStartup)->Arg(2);

void BM_Memcpy(benchmark::State& state) {
    const auto frame = Frame();
    std::vector<std::uint8_t> destination(kFrameSize);
    for (auto _ : state) {
        std::memcpy(destination.data(), frame.data(), kFrameSize);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFrameSize);
}
BENCHMARK(BM_Memcpy);

void BM_TwoMemcpys(benchmark::State& state) {
    const auto frame = Frame();
    std::vector<std::uint8_t> middle(kFrameSize);
    std::vector<std::uint8_t> destination(kFrameSize);
    for (auto _ : state) {
        std::memcpy(middle.data(), frame.data(), kFrameSize);
        benchmark::DoNotOptimize(middle.data());
        std::memcpy(destination.data(), middle.data(), kFrameSize);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFrameSize);
}
BENCHMARK(BM_TwoMemcpys);

}  // namespace
}  // namespace quenmar
