// A backup download over loopback, the way the viewer does it: dvrctl backup (the list wait,
// the file request, the stream receive thread handing the chunks to the backup writer, the
// files named at the DVR's end) against the simulator in this process, without the AVI
// conversion, which backup_convert_bench measures. The figure is the video and audio bytes
// written per second of the whole run (list included).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "base/log.h"
#include "dvr_simulator.h"
#include "dvrctl_app.h"

namespace {

namespace fs = std::filesystem;

struct Simulator {
    Simulator() {
        dvrsim::SimOptions o;
        o.cmdPort = 0;
        o.videoPort = 0;
        o.channels = 16;
        o.width = 352;
        o.height = 240;
        o.loopSeconds = 1;
        o.archiveFiles = 1;
        o.archiveSeconds = 30;
        o.logSink = [](const std::string&) {};
        sim = std::make_unique<dvrsim::DvrSimulator>(o);
        std::string error;
        if (!sim->Start(&error)) throw std::runtime_error(error);
    }
    std::unique_ptr<dvrsim::DvrSimulator> sim;
};

void BM_BackupDownload(benchmark::State& state) {
    static Simulator s;
    const fs::path dir = fs::temp_directory_path() / "quenmar-backup-bench";
    const auto& file = s.sim->backupArchive().files()[0];
    const double bytes = static_cast<double>(file.videoSize + file.audioSize);
    for (auto _ : state) {
        fs::remove_all(dir);
        std::ostringstream out, err;
        const std::vector<std::string> args = {
            "--host", "127.0.0.1", "--cmd-port", std::to_string(s.sim->cmdPort()),
            "--video-port", std::to_string(s.sim->videoPort()), "--id", "admin", "--password",
            "1234", "backup", "--all", "--no-avi", "--dir", dir.string()};
        if (dvrctl::RunDvrctl(args, out, err) != 0) state.SkipWithError(err.str().c_str());
    }
    fs::remove_all(dir);
    state.counters["MB/s"] = benchmark::Counter(bytes / 1e6 * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
    state.counters["file_MB"] = bytes / 1e6;
}
BENCHMARK(BM_BackupDownload)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
