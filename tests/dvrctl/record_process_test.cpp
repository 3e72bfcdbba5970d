// The dvrctl program recording from the simulator (which runs in this process) while it is
// signalled, killed or held to a file size limit: SIGTERM finishes the files; after SIGKILL
// `dvrctl recover` finishes them; a file that cannot grow ends the channel with what it holds.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "dvrctl_fixture.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace dvrctl::test {
namespace {

namespace fs = std::filesystem;
using quenmar::test::ReadFileBytes;
using quenmar::test::TempDir;
using quenmar::test::WaitFor;
using ::testing::HasSubstr;

// Safety nets for a broken build, never timing assertions.
constexpr int kStartLimitMs = 30000;
constexpr int kEndLimitMs = 60000;

// The dvrctl program run as a child, its output in files.
class DvrctlProcess : public quenmar::test::ChildProcess {
  public:
    explicit DvrctlProcess(const fs::path& outputDir)
        : ChildProcess(QUENMAR_DVRCTL_PATH, outputDir) {}
    int Wait() { return ChildProcess::Wait(kEndLimitMs); }
};

// The temporary stream files of the recordings in progress in `folder`, with their sizes.
std::vector<std::uintmax_t> StreamTempSizes(const fs::path& folder) {
    std::vector<std::uintmax_t> sizes;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().filename().string().starts_with("AVI_TMP_STREAM_FILE_")) {
            sizes.push_back(entry.file_size(ec));
        }
    }
    return sizes;
}

// Until `count` recordings in `folder` have written `bytes` each into their files.
bool RecordingsHaveGrown(const fs::path& folder, std::size_t count, std::uintmax_t bytes) {
    return WaitFor(
        [&] {
            const auto sizes = StreamTempSizes(folder);
            return sizes.size() == count &&
                   std::all_of(sizes.begin(), sizes.end(),
                               [&](std::uintmax_t s) { return s >= bytes; });
        },
        kStartLimitMs);
}

class RecordProcessTest : public ::testing::Test, protected SimHolder {
  protected:
    TempDir dir_;
};

// Headers, then a good second of frames at 352x240: the recordings are well under way.
constexpr std::uintmax_t kUnderWay = 6156 + 16000;

TEST_F(RecordProcessTest, SigtermFinishesTheFilesAndExitsZero) {
    const auto& sim = StartSim(quenmar::test::SmallSimOptions(4, 352, 240));
    const fs::path folder = dir_ / "avi";
    DvrctlProcess dvrctl(dir_.path());
    ASSERT_TRUE(
        dvrctl.Start(ArgsFor(sim, {"record", "--dir", folder.string(), "--seconds", "600"})));
    ASSERT_TRUE(RecordingsHaveGrown(folder, 4, kUnderWay)) << dvrctl.Err();
    dvrctl.Signal(SIGTERM);
    EXPECT_EQ(dvrctl.Wait(), kExitOk) << dvrctl.Err();
    const std::vector<RecordedFile> files = RecordedFiles(dvrctl.Out());
    ASSERT_EQ(files.size(), 4u) << dvrctl.Out() << dvrctl.Err();
    for (const RecordedFile& f : files) {
        ExpectPlayableAvi(f.path, f.frames);
        EXPECT_EQ(fs::file_size(f.path), f.bytes);
    }
    EXPECT_TRUE(StreamTempSizes(folder).empty());
}

TEST_F(RecordProcessTest, AfterSigkillRecoverFinishesTheFiles) {
    const auto& sim = StartSim(quenmar::test::SmallSimOptions(4, 352, 240));
    const fs::path folder = dir_ / "avi";
    DvrctlProcess dvrctl(dir_.path());
    ASSERT_TRUE(
        dvrctl.Start(ArgsFor(sim, {"record", "--dir", folder.string(), "--seconds", "600"})));
    ASSERT_TRUE(RecordingsHaveGrown(folder, 4, kUnderWay)) << dvrctl.Err();
    dvrctl.Signal(SIGKILL);
    EXPECT_EQ(dvrctl.Wait(), 128 + SIGKILL);
    EXPECT_EQ(dvrctl.Out(), "");  // nothing was finished

    const RunResult r = RunCtl({"recover", "--dir", folder.string()});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    std::vector<int> channels;
    for (const std::string& text : lines) {
        unsigned frames = 0;
        int used = 0;
        ASSERT_EQ(std::sscanf(text.c_str(), "recovered frames=%u %n", &frames, &used), 1) << text;
        ASSERT_GT(used, 0) << text;
        const std::string path = text.substr(static_cast<std::size_t>(used));
        // The name the recording was meant to get, and about a second of frames at least.
        channels.push_back(ChannelOfAllChannelName(fs::path(path).filename().string()));
        EXPECT_EQ(fs::path(path).parent_path(), folder);
        EXPECT_GE(frames, 15u) << path;
        ExpectPlayableAvi(path, frames);
    }
    std::sort(channels.begin(), channels.end());
    EXPECT_EQ(channels, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(StreamTempSizes(folder).empty());
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_FALSE(entry.path().filename().string().starts_with("AVI_TMP_")) << entry.path();
}

TEST_F(RecordProcessTest, AFileThatCannotGrowEndsWithTheFramesItHolds) {
    // Key frames only, large and many: 2 MiB fill in a few seconds.
    dvrsim::SimOptions o = quenmar::test::SmallSimOptions(1, 704, 480, 60);
    o.gop = 1;
    const auto& sim = StartSim(o);
    constexpr rlim_t kFileLimit = 2 * 1024 * 1024;
    const fs::path file = dir_ / "full.avi";
    DvrctlProcess dvrctl(dir_.path());
    ASSERT_TRUE(dvrctl.Start(
        ArgsFor(sim, {"record", "--channel", "1", "-o", file.string(), "--seconds", "600"}),
        kFileLimit));
    EXPECT_EQ(dvrctl.Wait(), kExitFailed) << dvrctl.Err();
    EXPECT_THAT(dvrctl.Err(), HasSubstr("CH01: writing the AVI file failed; recording stopped."));
    const std::vector<RecordedFile> files = RecordedFiles(dvrctl.Out());
    ASSERT_EQ(files.size(), 1u) << dvrctl.Out() << dvrctl.Err();
    EXPECT_EQ(files[0].path, file.string());
    EXPECT_LE(files[0].bytes, kFileLimit);
    EXPECT_EQ(fs::file_size(file), files[0].bytes);
    EXPECT_GT(files[0].frames, 0u);
    ExpectPlayableAvi(file.string(), files[0].frames);
}

}  // namespace
}  // namespace dvrctl::test
