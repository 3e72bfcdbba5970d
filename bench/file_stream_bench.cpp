// What local file playback costs the file-stream thread: a 16-channel recording at 30 frames a
// second per channel (480 records a second, sizes as a DVR's pictures), read, checked and put
// into the frame queues at its recorded pace, which the main thread empties as the decode
// threads would. The thread's own CPU time (RUSAGE_THREAD, read on the thread) is reported as
// a percentage of one core over the wall time it played; the target is 5 % at most.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "media/frame_queue.h"
#include "playback/backup_records.h"
#include "playback/file_stream.h"
#include "playback/frame_index.h"

namespace {

using namespace quenmar;
using Clock = std::chrono::steady_clock;

constexpr int kChannels = 16;
constexpr int kFps = 30;
constexpr int kSeconds = 6;
constexpr int kGop = 30;
constexpr std::size_t kKeyBytes = 40000;
constexpr std::size_t kPredictedBytes = 8000;

double ThreadCpuMs() {
    rusage r{};
    getrusage(RUSAGE_THREAD, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 +
           (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

// A recording as a DVR writes it: the channels' pictures of one moment after another. The
// header's rate words are 0: 30 frames a second.
std::string WriteRecording() {
    const auto path = std::filesystem::temp_directory_path() / "quenmar_file_stream_bench.mpg";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::vector<std::uint8_t> record;
    for (int i = 0; i < kFps * kSeconds; ++i) {
        for (int c = 0; c < kChannels; ++c) {
            BackupFrameHeader h;
            h.channel = c;
            h.keyFrame = i % kGop == 0;
            h.width = 704;
            h.height = 480;
            record.clear();
            AppendBackupRecord(record, h,
                               std::vector<std::uint8_t>(h.keyFrame ? kKeyBytes : kPredictedBytes,
                                                         static_cast<std::uint8_t>(i)));
            std::fwrite(record.data(), 1, record.size(), f);
        }
    }
    std::fclose(f);
    return path.string();
}

// Puts the frames into the queues, and reads the thread's CPU clock as it goes.
class QueueSink final : public FileFrameSink {
  public:
    explicit QueueSink(FrameQueuePool& pool) : m_pool(pool) {}
    bool Deliver(int, const VideoHeader& h, std::span<const std::uint8_t> frame) override {
        const double cpu = ThreadCpuMs();
        const auto now = Clock::now();
        if (m_frames.fetch_add(1) == 0) {
            m_firstCpu = cpu;
            m_firstAt = now;
        }
        m_lastCpu = cpu;
        m_lastAt = now;
        return m_pool.Put(static_cast<int>(h.nChannel), frame, h) == 1;
    }
    // Read once the stream has stopped.
    double CpuMs() const { return m_lastCpu - m_firstCpu; }
    double WallMs() const {
        return std::chrono::duration<double, std::milli>(m_lastAt - m_firstAt).count();
    }
    std::uint64_t frames() const { return m_frames.load(); }

  private:
    FrameQueuePool& m_pool;
    std::atomic<std::uint64_t> m_frames{0};
    double m_firstCpu = 0, m_lastCpu = 0;
    Clock::time_point m_firstAt, m_lastAt;
};

void BM_FileStream16Channels30Fps(benchmark::State& state) {
    const std::string path = WriteRecording();
    FrameQueuePool pool;
    for (int c = 0; c < kChannels; ++c)
        pool.Create(c, kFrameQueueBuffersAtStartup);
    double cpuPercent = 0, framesPerSecond = 0;
    for (auto _ : state) {
        FrameIndex index;
        std::string error;
        if (!BuildFrameIndex(path, &index, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        QueueSink sink(pool);
        FileStream stream(sink);
        stream.Start(path, std::move(index), 0);
        const auto until = Clock::now() + std::chrono::seconds(kSeconds - 1);
        while (Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            for (int c = 0; c < kChannels; ++c)
                pool.Lock(c).Reset();
        }
        stream.Stop();
        cpuPercent = sink.CpuMs() / sink.WallMs() * 100;
        framesPerSecond = static_cast<double>(sink.frames()) * 1000 / sink.WallMs();
    }
    state.counters["stream_cpu_percent"] = cpuPercent;
    state.counters["frames_per_s"] = framesPerSecond;
    std::filesystem::remove(path);
}
BENCHMARK(BM_FileStream16Channels30Fps)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
