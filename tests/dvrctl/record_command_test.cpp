// dvrctl record run in-process against the simulator: the files it writes play (ffprobe and
// ffmpeg read them whole), they hold exactly the frames it prints, and each way a recording
// ends or cannot start is reported with its exit status.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "dvrctl_fixture.h"
#include "support/temp_dir.h"

namespace dvrctl::test {
namespace {

namespace fs = std::filesystem;
using quenmar::test::ReadFileBytes;
using quenmar::test::SmallSimOptions;
using quenmar::test::TempDir;
using ::testing::HasSubstr;

// Record puts "record" in front and runs against sim_, so StartSim must come first. The record
// settings are used unless a test passes its own.
class RecordCommandTest : public ::testing::Test, protected SimHolder {
  protected:
    RunResult Record(std::vector<std::string> command,
                     const AppSettings& settings = RecordSettings()) {
        command.insert(command.begin(), "record");
        return RunCtl(ArgsFor(*sim_, command), settings);
    }

    TempDir dir_;
};

// The names of the files in `folder`.
std::vector<std::string> FileNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every file as players and as bytes read it, with the size printed.
void ExpectFilesAsPrinted(const std::vector<RecordedFile>& files) {
    for (const RecordedFile& f : files) {
        ExpectPlayableAvi(f.path, f.frames);
        EXPECT_EQ(fs::file_size(f.path), f.bytes) << f.path;
    }
}

// Each file name has to carry its channel, and the four channels 1..4 must each appear once.
// Ending with exactly four files in the folder shows that nothing else, temporary or not, is left
// there.
TEST_F(RecordCommandTest, FourChannelsForFiveSecondsGiveFourPlayableFiles) {
    auto& sim = StartSim(SmallSimOptions(4, 352, 240));
    const fs::path folder = dir_ / "avi";
    const RunResult r = Record({"--dir", folder.string(), "--seconds", "5"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<RecordedFile> files = RecordedFiles(r.out);
    ASSERT_EQ(files.size(), 4u) << r.out;
    for (const RecordedFile& f : files) {
        EXPECT_EQ(ChannelOfAllChannelName(fs::path(f.path).filename().string()), f.channel)
            << f.path;
        EXPECT_EQ(fs::path(f.path).parent_path(), folder);
        // From a key frame to the stop: a good part of five seconds at 30 frames per
        // second, and never more than the simulator sent that channel.
        EXPECT_GE(f.frames, 30u) << f.path;
        EXPECT_LE(f.frames, sim.FramesSent(f.channel - 1)) << f.path;
        EXPECT_EQ(f.fps, 10);  // the group of 10 pictures the simulator codes
    }
    std::vector<int> channels;
    for (const RecordedFile& f : files)
        channels.push_back(f.channel);
    std::sort(channels.begin(), channels.end());
    EXPECT_EQ(channels, (std::vector<int>{1, 2, 3, 4}));
    ExpectFilesAsPrinted(files);
    EXPECT_EQ(FileNames(folder).size(), 4u);  // no temporary file left behind
}

// Mask 0x5 sets bits 0 and 2, so channels 1 and 3. Their files may be printed in either order,
// hence the unordered match.
TEST_F(RecordCommandTest, FramesGiveExactlyThatManyFramesPerFile) {
    StartSim(SmallSimOptions(4));
    const RunResult r =
        Record({"--channels", "0x5", "--dir", dir_.path().string(), "--frames", "45"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const std::vector<RecordedFile> files = RecordedFiles(r.out);
    ASSERT_EQ(files.size(), 2u) << r.out;
    EXPECT_THAT((std::vector<int>{files[0].channel, files[1].channel}),
                ::testing::UnorderedElementsAre(1, 3));
    for (const RecordedFile& f : files)
        EXPECT_EQ(f.frames, 45u) << f.path;
    ExpectFilesAsPrinted(files);
}

// The file that is already there must keep its bytes, and the recording goes to the first free
// numbered name, clip_1.avi.
TEST_F(RecordCommandTest, AnExistingFileIsKeptAndTheRecordingNumbered) {
    StartSim(SmallSimOptions(2));
    const fs::path clip = dir_ / "clip.avi";
    quenmar::test::WriteFileBytes(clip, "an earlier recording");
    const RunResult r = Record({"--channel", "2", "-o", clip.string(), "--frames", "12"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const std::vector<RecordedFile> files = RecordedFiles(r.out);
    ASSERT_EQ(files.size(), 1u) << r.out;
    EXPECT_EQ(files[0].channel, 2);
    EXPECT_EQ(files[0].path, (dir_ / "clip_1.avi").string());
    EXPECT_EQ(files[0].frames, 12u);
    EXPECT_EQ(ReadFileBytes(clip), "an earlier recording");
    ExpectFilesAsPrinted(files);
}

// Whether a payload is an intra picture: its first VOP start code codes type I.
bool StartsIntra(const std::vector<std::uint8_t>& payload) {
    const std::uint8_t vop[] = {0x00, 0x00, 0x01, 0xB6};
    const auto at = std::search(payload.begin(), payload.end(), std::begin(vop), std::end(vop));
    return at != payload.end() && at + 4 < payload.end() && (at[4] >> 6) == 0;
}

// The first part keeps the name given with -o, and later ones are numbered from 2 (index 1 gives
// part_2.avi). Each part stays within the 100000-byte limit, and the frame counts add up to the
// 200 asked for.
TEST_F(RecordCommandTest, AFileAtItsSizeLimitGoesOnInPartsThatEachStartWithAKeyFrame) {
    dvrsim::SimOptions o = SmallSimOptions(1, 704, 480, 60);
    o.gop = 15;
    StartSim(o);
    const fs::path file = dir_ / "part.avi";
    constexpr std::uint64_t kLimit = 100000;
    const RunResult r = Record({"--channel", "1", "-o", file.string(), "--frames", "200",
                                "--max-file-bytes", std::to_string(kLimit)});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const std::vector<RecordedFile> files = RecordedFiles(r.out);
    ASSERT_GE(files.size(), 3u) << r.out;
    std::uint32_t frames = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const RecordedFile& f = files[i];
        const std::string expected =
            i == 0 ? file.string() : (dir_ / ("part_" + std::to_string(i + 1) + ".avi")).string();
        EXPECT_EQ(f.path, expected);
        EXPECT_LE(f.bytes, kLimit);
        frames += f.frames;
        const quenmar::test::AviStructure s = quenmar::test::ReadAviStructure(f.path);
        ASSERT_TRUE(s.ok) << s.error;
        ASSERT_FALSE(s.index.empty());
        // 0x10 is the AVI index key-frame flag, so each part's first indexed chunk must be marked
        // as a key frame and also decode as an intra picture.
        EXPECT_EQ(s.index[0].flags & 0x10u, 0x10u) << f.path;
        EXPECT_TRUE(StartsIntra(s.chunks[0].payload)) << f.path;
    }
    EXPECT_EQ(frames, 200u);
    ExpectFilesAsPrinted(files);
}

// The simulator drops the media connection after 2 seconds of a 60-second recording. The run must
// exit with kExitLost, and both files must still be finished, hold frames, and play.
TEST_F(RecordCommandTest, ALostMediaConnectionFinishesTheFiles) {
    dvrsim::SimOptions o = SmallSimOptions(2, 352, 240);
    o.faults.dropMediaAfterSec = 2;
    StartSim(o);
    const RunResult r = Record({"--dir", dir_.path().string(), "--seconds", "60"});
    EXPECT_EQ(r.status, kExitLost) << r.err;
    EXPECT_THAT(r.err, HasSubstr("Connection lost"));
    const std::vector<RecordedFile> files = RecordedFiles(r.out);
    ASSERT_EQ(files.size(), 2u) << r.out;
    for (const RecordedFile& f : files)
        EXPECT_GT(f.frames, 0u);
    ExpectFilesAsPrinted(files);
}

// Mask 0x11 asks for channels 1 and 5, and 0x10 for channel 5 alone. A four-channel simulator
// never sends CH05, so either way the run fails with that one message, keeps only channel 1's
// file, and leaves no file for CH05.
TEST_F(RecordCommandTest, AChannelThatSendsNothingIsNamed) {
    StartSim(SmallSimOptions(4));
    // CH05 on a four-channel DVR: asked for, never sent.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::size_t files;
    } cases[] = {
        {"beside a channel that sends", {"--channels", "0x11", "--seconds", "2"}, 1},
        {"alone, for a number of frames", {"--channels", "0x10", "--frames", "10"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so the file count belongs to that case alone.
        TempDir folder;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--dir", folder.path().string()});
        const RunResult r = Record(args);
        EXPECT_EQ(r.status, kExitFailed);
        EXPECT_EQ(r.err, "CH05: no key frame\n");
        const std::vector<RecordedFile> files = RecordedFiles(r.out);
        ASSERT_EQ(files.size(), c.files) << r.out;
        ExpectFilesAsPrinted(files);
        EXPECT_EQ(FileNames(folder.path()).size(), c.files);
    }
}

// The parent folder does not exist, so the file cannot be created. That has to be reported as
// such, not as a missing key frame, and no file is reported written.
TEST_F(RecordCommandTest, AFileThatCannotBeCreatedIsReported) {
    StartSim(SmallSimOptions(1));
    const fs::path file = dir_ / "missing" / "x.avi";
    const RunResult r = Record({"--channel", "1", "-o", file.string(), "--frames", "5"});
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_THAT(r.err, HasSubstr("CH01: the AVI file cannot be created in"));
    EXPECT_THAT(r.err, ::testing::Not(HasSubstr("no key frame")));
    EXPECT_TRUE(RecordedFiles(r.out).empty()) << r.out;
}

// A folder under a plain file can't be made. The simulator shows nothing was received and no one
// logged in, which proves the refusal comes before any connection.
TEST_F(RecordCommandTest, AFolderThatCannotBeMadeIsRefusedBeforeConnecting) {
    auto& sim = StartSim(SmallSimOptions(1));
    const fs::path plainFile = dir_ / "file";
    quenmar::test::WriteFileBytes(plainFile, "x");
    const RunResult r = Record({"--dir", (plainFile / "sub").string(), "--seconds", "1"});
    EXPECT_EQ(r.status, kExitRefused);
    EXPECT_THAT(r.err, HasSubstr("Cannot create the folder"));
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(sim.Received().empty());
    EXPECT_EQ(sim.LoggedInSessions(), 0);
}

// An empty folder is not an error: stdout stays empty and a note goes to stderr. A folder that
// does not exist fails.
TEST(RecoverCommandTest, NothingToRecoverAndNoFolder) {
    TempDir dir;
    const RunResult empty = RunCtl({"recover", "--dir", dir.path().string()});
    EXPECT_EQ(empty.status, kExitOk);
    EXPECT_EQ(empty.out, "");
    EXPECT_THAT(empty.err, HasSubstr("Nothing to recover in"));
    const RunResult missing = RunCtl({"recover", "--dir", (dir / "none").string()});
    EXPECT_EQ(missing.status, kExitFailed);
    EXPECT_THAT(missing.err, HasSubstr("is not a folder"));
}

}  // namespace
}  // namespace dvrctl::test
