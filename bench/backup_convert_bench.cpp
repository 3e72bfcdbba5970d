// The conversion of a downloaded backup file into per-channel AVI files: one minute of 16
// channels at 30 frames per second (28,800 records of about 8 KB, a key frame every 30), as a
// DVR sends a backup, converted in one pass into 16 AVI files on the disk of the system's
// temporary folder. The figure is the whole conversion, the finished files synced to the disk
// included; the counter MB (per second) is the input file's size over that time. The input
// file is made once and is in the page cache, as it is right after a download.
//
// A second benchmark reads the same file once through the record reader without writing:
// what each further pass over the file would cost a conversion that read it once per channel.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "playback/backup_convert.h"
#include "playback/backup_records.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;

constexpr int kSeconds = 60;
constexpr int kFps = 30;
constexpr int kGop = 30;
constexpr std::size_t kPayloadBytes = 8192;

// The input file and the output folder, made on first use and removed at exit.
struct BenchFiles {
    BenchFiles() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quenmar-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        folder = pattern;
        video = folder + "/20260101120000.mpg";
        MakeVideo();
        job.videoPath = video;
        for (int c = 0; c < kBackupChannels; ++c) {
            char name[32];
            std::snprintf(name, sizeof name, "/20260101120000_CH%02d.avi", c + 1);
            job.aviPaths[static_cast<std::size_t>(c)] = folder + name;
        }
    }
    ~BenchFiles() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    void MakeVideo() {
        std::FILE* f = std::fopen(video.c_str(), "wb");
        if (f == nullptr) {
            std::perror(video.c_str());
            std::exit(1);
        }
        std::vector<std::uint8_t> record;
        std::vector<std::uint8_t> payload;
        for (int frame = 0; frame < kSeconds * kFps; ++frame) {
            for (int c = 0; c < kBackupChannels; ++c) {
                // Sizes around 8 KB, key frames larger, as an encoder makes them.
                const bool key = frame % kGop == 0;
                const std::size_t size = kPayloadBytes - 512 +
                                         static_cast<std::size_t>((frame * 37 + c * 101) % 1024) +
                                         (key ? 4096 : 0);
                payload.assign(size, static_cast<std::uint8_t>(frame + c));
                payload[0] = 0x00;
                payload[1] = 0x00;
                payload[2] = 0x01;
                payload[3] = 0xB6;
                payload[4] = key ? 0x10 : 0x50;
                BackupFrameHeader h;
                h.channel = c;
                h.keyFrame = key;
                h.width = 704;
                h.height = 480;
                record.clear();
                AppendBackupRecord(record, h, payload);
                if (std::fwrite(record.data(), 1, record.size(), f) != record.size()) {
                    std::perror(video.c_str());
                    std::exit(1);
                }
            }
        }
        std::fclose(f);
        bytes = fs::file_size(video);
    }

    void RemoveOutput() const {
        for (const std::string& path : job.aviPaths)
            ::unlink(path.c_str());
    }

    std::string folder;
    std::string video;
    std::uint64_t bytes = 0;
    AviConvertJob job;
};

const BenchFiles& Files() {
    static const BenchFiles files;
    return files;
}

void BM_BackupConvert(benchmark::State& state) {
    const BenchFiles& files = Files();
    const std::atomic<bool> noStop{false};
    std::size_t avis = 0;
    for (auto _ : state) {
        const AviConvertResult result = ConvertBackupToAvi(files.job, noStop);
        state.PauseTiming();
        if (!result.ReadToEnd() || result.avis.size() != kBackupChannels) {
            state.SkipWithError("the conversion failed");
            break;
        }
        avis = result.avis.size();
        files.RemoveOutput();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.bytes));
    state.counters["MB"] = benchmark::Counter(static_cast<double>(files.bytes) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
    state.counters["input_MB"] = static_cast<double>(files.bytes) / 1e6;
    state.counters["avis"] = static_cast<double>(avis);
}
BENCHMARK(BM_BackupConvert)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

void BM_BackupRecordPass(benchmark::State& state) {
    const BenchFiles& files = Files();
    std::uint64_t records = 0;
    for (auto _ : state) {
        BackupRecordReader reader;
        std::string error;
        if (!reader.Open(files.video, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        records = 0;
        while (reader.Next() == BackupRead::kRecord)
            ++records;
        benchmark::DoNotOptimize(records);
    }
    state.counters["MB"] = benchmark::Counter(static_cast<double>(files.bytes) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_BackupRecordPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace quenmar
