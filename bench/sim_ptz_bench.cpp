// What one live PTZ channel costs the simulator: for every frame, the camera's state, its
// picture and its MPEG-4 coding, as a session's streaming thread makes them (704 x 480, 30 fps,
// a key frame every 30 pictures). One iteration is one second of video, so the CPU column
// (process CPU) is the CPU time per second of video; cpu_percent is the share of one core.
// - BM_PtzChannelSecond/0: the camera stands still (predicted frames carry almost nothing).
// - /1: the camera pans and zooms all the time (every picture differs from the last).
// - /2: the same, out of focus (the blur on top).
// - BM_PtzPicture: the picture alone, per frame, sharp and blurred.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ptz_camera.h"
#include "ptz_stream.h"
#include "ptz_view.h"

namespace dvrsim {
namespace {

constexpr int kWidth = 704;
constexpr int kHeight = 480;
constexpr int kFps = 30;
constexpr int kGop = 30;

double ProcessCpuMs() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 +
           (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

// The camera's commands for the run: still, or panning right and left and zooming in and out,
// turning round every two seconds, optionally out of focus.
void Drive(PtzCameras& cameras, int mode, std::int64_t ms) {
    if (mode == 0) return;
    std::optional<PtzState> after;
    if (ms == 0 && mode == 2) {
        cameras.Apply({quenmar::PTZ_REQ_5003, 0, kPtzOn, false}, 0, &after);
        cameras.Apply({quenmar::PTZ_REQ_5003, 0, kPtzStop, false}, 1000, &after);
    }
    if (ms % 2000 != 0) return;
    const bool there = (ms / 2000) % 2 == 0;
    cameras.Apply({quenmar::PTZ_REQ_MOVE, 0, there ? kPtzRight : kPtzLeft, false}, ms, &after);
    cameras.Apply({quenmar::PTZ_REQ_5002, 0, there ? kPtzOn : kPtzOff, false}, ms, &after);
}

void BM_PtzChannelSecond(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    EncodeParams params;
    params.width = kWidth;
    params.height = kHeight;
    params.fps = kFps;
    params.gop = kGop;
    PtzCameras cameras(1);
    PtzLiveStreams streams(params, 1);
    std::int64_t frame = 0;
    std::size_t bytes = 0;
    double cpuMs = 0;
    for (auto _ : state) {
        const double cpu0 = ProcessCpuMs();
        for (int i = 0; i < kFps; ++i, ++frame) {
            const std::int64_t ms = frame * 1000 / kFps;
            Drive(cameras, mode, ms);
            std::string error;
            const auto encoded = streams.Next(0, *cameras.State(0, ms), frame % kGop == 0, &error);
            if (!encoded) {
                state.SkipWithError(error.c_str());
                return;
            }
            bytes += encoded->data.size();
            benchmark::DoNotOptimize(encoded->data.data());
        }
        cpuMs += ProcessCpuMs() - cpu0;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["cpu_ms_per_video_s"] = cpuMs / iterations;
    state.counters["cpu_percent"] = cpuMs / iterations / 10.0;
    state.counters["kbit_per_s"] = static_cast<double>(bytes) * 8 / 1000 / iterations;
}
BENCHMARK(BM_PtzChannelSecond)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// Argument: the focus offset in hundredths.
void BM_PtzPicture(benchmark::State& state) {
    PtzViewRenderer renderer(kWidth, kHeight);
    PtzState s;
    s.view.focus = static_cast<double>(state.range(0)) / 100.0;
    std::vector<std::uint8_t> picture;
    for (auto _ : state) {
        s.view.x = s.view.x > 3.0 ? 1.0 : s.view.x + 0.01;
        renderer.Render(0, s, picture);
        benchmark::DoNotOptimize(picture.data());
    }
}
BENCHMARK(BM_PtzPicture)->Arg(0)->Arg(50)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace dvrsim
