// What the audio machinery costs while it waits: the talk sender with nothing to send, the
// audio-file thread holding back above its high-water mark (nobody listening) and idle, and a
// speaker output that plays silence. Reported as CPU milliseconds per second of wall time
// (process CPU, all threads), next to the same process doing nothing.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "audio/audio_file_player.h"
#include "audio/audio_player.h"
#include "audio/null_audio_devices.h"
#include "audio/talk_sender.h"

namespace {

using namespace quenmar;

double CpuMs() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 +
           (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

class NoLink : public TalkLink {
  public:
    bool SendTalkFrame(int, std::span<const std::uint8_t>) override { return true; }
    bool SendTalkControl(int, std::uint32_t) override { return true; }
};

// state.range(0): 0 nothing running, 1 talk sender + file thread waiting, 2 plus a silent
// speaker output (keep-alive) pulling every 8 ms, 3 file thread idle (command 3).
void BM_IdleAudioCpuPerSecond(benchmark::State& state) {
    const auto file = std::filesystem::temp_directory_path() / "quenmar_idle_bench.g723";
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        std::string block(kAudioBlockBytes * 200, '\x11');
        std::fwrite(block.data(), 1, block.size(), f);
        std::fclose(f);
    }
    ViewState view;
    AudioPlayer player(view);
    NoLink link;
    std::optional<TalkSender> talk;
    std::optional<AudioFilePlayer> audioFile;
    ClockedNullOutput output;
    const int what = static_cast<int>(state.range(0));
    if (what >= 1) {
        talk.emplace(link, [] { return 0; });
        audioFile.emplace(player, view);
        audioFile->Start(file.string(), 0);
        if (what == 3) audioFile->SetCommand(kAudioFileCmdIdle);
    }
    if (what == 2) {
        player.SetKeepAlive(true);
        output.Start([&](std::span<std::uint8_t> b) { return player.FillPlayBuffer(b); });
        // The file's 60 frames play out first; then the output plays silence.
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    double perSecond = 0;
    for (auto _ : state) {
        const double cpu0 = CpuMs();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        perSecond = (CpuMs() - cpu0) / wall;
    }
    state.counters["cpu_ms_per_s"] = perSecond;
    output.Stop();
    if (audioFile) audioFile->Stop();
    std::filesystem::remove(file);
}
BENCHMARK(BM_IdleAudioCpuPerSecond)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
