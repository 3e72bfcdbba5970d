/*
 * Checks that leftover recorder temporary files are turned back into finished AVI files. Each test
 * first produces a temporary stream file and its index partner. Some come from a real AviWriter
 * that is destroyed, killed or left open; others are bytes built with the layout functions. The
 * test then calls RecoverAviTemp on one file or RecoverAviFolder on the whole folder. Results are
 * judged by the RecoveredAvi outcome, the name chosen from the header's note, the frames the probe
 * reads back, the log lines and the names left in the folder. The log is written to a separate
 * temporary folder, so it never appears among the files being recovered.
 */
#include "media/avi_recovery.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/log.h"
#include "media/avi_layout.h"
#include "media/avi_writer.h"
#include "support/avi_probe.h"
#include "support/temp_dir.h"

namespace quenmar {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Frame i of a recording: a key frame every fourth, sizes that vary (odd ones padded), some
// ending in zero bytes that the index leaves out.
Bytes Frame(int i) {
    // Sizes cycle through 40, 77, 114, 151, 188, 225 and 262, so three of every seven are odd and
    // get a pad byte. Every byte is i + 1 so frames can be told apart; frame 8, for example, is 77
    // bytes of 9.
    Bytes frame(static_cast<std::size_t>(40 + 37 * (i % 7)), static_cast<std::uint8_t>(i + 1));
    // Byte 4 below 0x40 marks an intra frame, which ExpectRecoveredFrames expects to be flagged as
    // key; 0x47 marks a predicted one.
    frame[4] = i % 4 == 0 ? 0x00 : 0x47;
    // Every third frame, starting with frame 2, ends in a zero byte.
    if (i % 3 == 2) frame.back() = 0;
    return frame;
}

// Gives bare file names so tests can compare the folder against an exact set, which also catches
// leftover temporaries or partner files.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Lays frames out as the stream file holds them: an 8-byte chunk head, the payload, and one zero
// byte after an odd payload. Frame 1, 77 bytes long, therefore takes 86 bytes.
std::string StreamBytesOf(const std::vector<Bytes>& frames) {
    std::string bytes;
    for (const Bytes& frame : frames) {
        const auto head = AviChunkHead(static_cast<std::uint32_t>(frame.size()));
        bytes.append(head.begin(), head.end());
        bytes.append(frame.begin(), frame.end());
        if (frame.size() & 1) bytes.push_back('\0');
    }
    return bytes;
}

// A temporary stream file as a recorder leaves it: open-ended headers and the chunks.
std::string TempFileBytes(const std::vector<Bytes>& frames, const std::string& note,
                          std::uint32_t microSecPerFrame) {
    // The counts give every frame but a zero stream byte total. The note is what recovery later
    // takes as the destination, and kOpenEnded writes the size fields in the not-yet-final form.
    const auto header = BuildAviHeader(
        AviCounts{static_cast<std::uint32_t>(frames.size()), 0, 352, 240, microSecPerFrame}, note,
        AviSizeFields::kOpenEnded);
    return std::string(header.begin(), header.end()) + StreamBytesOf(frames);
}

std::vector<Bytes> Frames(int count) {
    std::vector<Bytes> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back(Frame(i));
    return frames;
}

// The recovered file holds exactly these frames, indexed as the recorder would have.
void ExpectRecoveredFrames(const std::string& path, const std::vector<Bytes>& frames,
                           std::uint32_t microSecPerFrame) {
    const test::AviStructure s = test::ReadAviStructure(path);
    ASSERT_TRUE(s.ok) << path << ": " << s.error;
    // Asserted rather than expected, so the loop below never reads past s.chunks when the count is
    // wrong.
    ASSERT_EQ(s.chunks.size(), frames.size());
    EXPECT_EQ(s.totalFrames, frames.size());
    EXPECT_EQ(s.streamLength, frames.size());
    EXPECT_EQ(s.dmlhFrames, frames.size());
    EXPECT_EQ(s.microSecPerFrame, microSecPerFrame);
    EXPECT_EQ(s.width, 352u);
    EXPECT_EQ(s.height, 240u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(s.chunks[i].payload, frames[i]) << "frame " << i;
        // The first frame counts as key whatever byte 4 holds; after it, byte 4 below 0x40 decides
        // as in Frame. Key entries carry flag 0x10 and all others carry none.
        const bool key = i == 0 || frames[i][4] < 0x40;
        EXPECT_EQ(s.index[i].flags, key ? 0x10u : 0u) << "frame " << i;
    }
    const std::string bytes = test::ReadFileBytes(path);
    // Recovery must clear the destination note, so the finished file parsed again yields an empty
    // one.
    const auto header = ParseAviHeader(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->destinationNote, "");
}

// Routes the log to a file in its own temporary folder for each test and detaches it afterwards.
// Tests search that text for the lines recovery writes, while dir_ holds only the recordings and
// their temporaries.
class AviRecoveryTest : public testing::Test {
  protected:
    void SetUp() override { SetLogFile((logDir_ / "log.txt").string()); }
    void TearDown() override { SetLogFile(""); }

    std::string Log() const { return test::ReadFileBytes(logDir_ / "log.txt"); }
    std::string In(const std::string& name) const { return (dir_ / name).string(); }

    test::TempDir dir_;
    test::TempDir logDir_;
};

TEST_F(AviRecoveryTest, WriterDestroyedWithoutEndIsFinishedUnderItsName) {
    // A fake clock the writer reads, advanced by hand so flush timing never depends on real time.
    std::int64_t now = 0;
    AviWriterOptions options;
    options.clockMs = [&now] { return now; };
    const std::vector<Bytes> frames = Frames(23);
    std::string temp;
    {
        AviWriter writer(options);
        // This rate leads to the 66666 microseconds per frame checked below, which is 100000000 /
        // 1500 truncated.
        writer.SetProvisionalRate(1500);
        ASSERT_TRUE(writer.Start(In("cam.avi"), 0, 352, 240, frames[0]));
        for (std::size_t i = 1; i < frames.size(); ++i) {
            // Each frame comes 100 ms after the previous one.
            now += 100;
            ASSERT_EQ(writer.Write(frames[i]), AviWriteResult::kWritten);
        }
        // Taken while the writer is alive. Leaving the block destroys it without End, which leaves
        // the stream file and its index partner behind.
        temp = writer.StreamTempPath();
    }
    ASSERT_EQ(Names(dir_.path()).size(), 2u);  // the stream file and its index partner

    // Recovery finishes the file under the note's name cam.avi and removes both temporaries.
    const std::vector<RecoveredAvi> results = RecoverAviFolder(dir_.path().string());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, AviRecoverOutcome::kFinished);
    EXPECT_EQ(results[0].tempPath, temp);
    EXPECT_EQ(results[0].path, In("cam.avi"));
    EXPECT_EQ(results[0].frames, frames.size());
    ExpectRecoveredFrames(In("cam.avi"), frames, 66666);
    EXPECT_EQ(Names(dir_.path()), std::set<std::string>{"cam.avi"});
    EXPECT_NE(Log().find("AVI RECOVER " + temp + " -> " + In("cam.avi") + " frames=23\n"),
              std::string::npos)
        << Log();
}

TEST_F(AviRecoveryTest, KilledRecorderKeepsWhatItHadFlushed) {
    const std::vector<Bytes> frames = Frames(12);
    const std::string destination = In("killed.avi");
    // The recorder runs in a child process so SIGKILL ends it without End or destructors, leaving
    // only what had reached the disk.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Frames 0..7 reach the file with the flush at t = 1000; 8..11 wait in memory when
        // the process is killed.
        std::int64_t now = 0;
        AviWriterOptions options;
        options.flushIntervalMs = 1000;
        options.clockMs = [&now] { return now; };
        // Allocated and never deleted, so no destructor can write anything on the way out.
        auto* writer = new AviWriter(options);
        // Distinct exit codes show through WEXITSTATUS which step failed if the child was not
        // killed.
        if (!writer->Start(destination, 0, 352, 240, frames[0])) _exit(2);
        for (std::size_t i = 1; i < frames.size(); ++i) {
            // The clock stays at 0 until frame 7 is written at 1000, which meets the interval, so
            // that write flushes frames 0 through 7. Frames 8 to 11 come at the same time, before
            // another interval has passed, so they stay in memory.
            now = i == 7 ? 1000 : now;
            if (writer->Write(frames[i]) != AviWriteResult::kWritten) _exit(3);
        }
        ::kill(::getpid(), SIGKILL);
        // Only reached if the kill did not take effect; the parent then fails on WIFSIGNALED.
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit status " << WEXITSTATUS(status);

    const std::vector<RecoveredAvi> results = RecoverAviFolder(dir_.path().string());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, AviRecoverOutcome::kFinished);
    EXPECT_EQ(results[0].path, destination);
    // Only the eight flushed frames come back. No provisional rate was set here, and the frame
    // time expected is the one AviMicroSecPerFrame gives for 3000.
    ExpectRecoveredFrames(destination, std::vector<Bytes>(frames.begin(), frames.begin() + 8),
                          AviMicroSecPerFrame(3000));
}

// One way the end of a stream file can be left behind; framesKept is how many frames recovery must
// keep.
struct TailCase {
    const char* name;
    std::string tail;  // bytes after the last whole chunk
    int cutFromEnd;    // bytes of the last whole chunk removed first
    int framesKept;
};

class AviRecoveryTailTest : public AviRecoveryTest, public testing::WithParamInterface<TailCase> {};

TEST_P(AviRecoveryTailTest, StopsAtTheFirstChunkThatIsNotWhole) {
    const TailCase& c = GetParam();
    const std::vector<Bytes> frames = Frames(9);
    // The note is tail.avi in the test folder, and recovery must keep the 40000 microseconds per
    // frame stored in the header.
    std::string bytes = TempFileBytes(frames, In("tail.avi"), 40000);
    bytes.resize(bytes.size() - static_cast<std::size_t>(c.cutFromEnd));
    bytes += c.tail;
    // The shared 002_300 suffix pairs the stream file with the index partner below. The partner
    // holds 16 filler bytes per frame, yet the expected flags come from the frames themselves, and
    // the partner must be gone afterwards.
    test::WriteFileBytes(dir_ / "AVI_TMP_STREAM_FILE_002_300.zan", bytes);
    test::WriteFileBytes(dir_ / "AVI_TMP_IDX_FILE_002_300.zan", std::string(16 * 9, 'i'));

    const RecoveredAvi result = RecoverAviTemp(In("AVI_TMP_STREAM_FILE_002_300.zan"));
    EXPECT_EQ(result.outcome, AviRecoverOutcome::kFinished);
    EXPECT_EQ(result.frames, static_cast<std::uint32_t>(c.framesKept));
    ASSERT_EQ(result.path, In("tail.avi"));
    ExpectRecoveredFrames(result.path,
                          std::vector<Bytes>(frames.begin(), frames.begin() + c.framesKept), 40000);
    EXPECT_EQ(Names(dir_.path()), std::set<std::string>{"tail.avi"});
}

// Frame 8 is 77 bytes, so its chunk takes 8 + 77 + 1 = 86 bytes; half of that is 43, and 86 - 5 =
// 81.
const std::size_t kLastChunk = AviChunkSize(Frame(8).size());

// Cutting 43 bytes ends the file inside frame 8's payload, cutting 81 leaves only 5 bytes of its
// head, and cutting 1 drops its pad byte; each case loses frame 8 and keeps eight. The other three
// append stray tails that recovery must stop at while keeping all nine frames. These are a head
// claiming 0x7fffffff bytes with only 3 behind it, a chunk whose code is not 00dc, and an idx1
// head.
INSTANTIATE_TEST_SUITE_P(
    Tails, AviRecoveryTailTest,
    testing::Values(TailCase{"whole", "", 0, 9},
                    TailCase{"cut_in_payload", "", static_cast<int>(kLastChunk / 2), 8},
                    TailCase{"cut_in_head", "", static_cast<int>(kLastChunk - 5), 8},
                    TailCase{"pad_byte_missing", "", 1, 8},  // frame 8 is odd: its pad byte is gone
                    TailCase{"length_past_the_end", std::string("00dc\xff\xff\xff\x7f", 8) + "abc",
                             0, 9},
                    TailCase{"not_a_frame_chunk", "01wb" + std::string(12, '\0'), 0, 9},
                    // A recovery that was interrupted after it had appended the index.
                    TailCase{"index_already_appended", "idx1" + std::string(20, '\x10'), 0, 9}),
    [](const testing::TestParamInfo<TailCase>& info) { return std::string(info.param.name); });

// The writer stays open and holds its lock on the stream file. Recovery must report kInUse, give
// no path and change neither the stream bytes nor the index partner.
TEST_F(AviRecoveryTest, LockedFileIsLeftAlone) {
    AviWriter writer;
    ASSERT_TRUE(writer.Start(In("busy.avi"), 5, 352, 240, Frame(0)));
    ASSERT_EQ(writer.Write(Frame(1)), AviWriteResult::kWritten);
    const std::string temp = writer.StreamTempPath();
    const std::string before = test::ReadFileBytes(temp);

    const std::vector<RecoveredAvi> results = RecoverAviFolder(dir_.path().string());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, AviRecoverOutcome::kInUse);
    EXPECT_EQ(results[0].path, "");
    EXPECT_EQ(test::ReadFileBytes(temp), before);
    EXPECT_TRUE(fs::exists(writer.IndexTempPath()));
    EXPECT_NE(Log().find("AVI RECOVER SKIP " + temp + " (in use)"), std::string::npos);

    // The recorder finishes its file as if nothing had happened.
    EXPECT_EQ(writer.End(3000), In("busy.avi"));
    EXPECT_TRUE(test::ReadAviStructure(In("busy.avi")).ok);
}

struct NoteCase {
    const char* name;
    // The placeholder lets a note point inside, or relative to, a folder that exists only while
    // the test runs.
    std::string note;  // "%s" stands for the test folder
};

class AviRecoveryNoteTest : public AviRecoveryTest, public testing::WithParamInterface<NoteCase> {};

TEST_P(AviRecoveryNoteTest, FileWithoutAUsableNoteIsNamedAfterItsTemporaryName) {
    std::string note = GetParam().note;
    // Only the first %s is replaced.
    if (const std::size_t at = note.find("%s"); at != std::string::npos) {
        note.replace(at, 2, dir_.path().string());
    }
    const std::vector<Bytes> frames = Frames(5);
    // No frame time kept either: 30 frames per second.
    test::WriteFileBytes(dir_ / "AVI_TMP_STREAM_FILE_003_042.zan", TempFileBytes(frames, note, 0));
    // The empty 042 partner must go with its stream file. The 043 file has another number and must
    // survive.
    test::WriteFileBytes(dir_ / "AVI_TMP_IDX_FILE_003_042.zan", "");
    test::WriteFileBytes(dir_ / "AVI_TMP_IDX_FILE_003_043.zan", "another recording's");

    const RecoveredAvi result = RecoverAviTemp(In("AVI_TMP_STREAM_FILE_003_042.zan"));
    EXPECT_EQ(result.outcome, AviRecoverOutcome::kFinished);
    // With no usable note, the file is finished in the temporary's own folder as recovered_ plus
    // the temporary name without its extension, plus .avi.
    EXPECT_EQ(result.path, In("recovered_AVI_TMP_STREAM_FILE_003_042.avi"));
    ExpectRecoveredFrames(result.path, frames, 33333);
    EXPECT_EQ(Names(dir_.path()),
              (std::set<std::string>{"recovered_AVI_TMP_STREAM_FILE_003_042.avi",
                                     "AVI_TMP_IDX_FILE_003_043.zan"}));
}

// Covers no note, a folder that does not exist, a note ending in a slash so it has no file name,
// an absolute path elsewhere, a path climbing out through .., and one ending in ..; every case
// falls back to the recovered_ name.
INSTANTIATE_TEST_SUITE_P(Notes, AviRecoveryNoteTest,
                         testing::Values(NoteCase{"none", ""},
                                         NoteCase{"folder_gone", "%s/gone/cam.avi"},
                                         NoteCase{"folder_only", "%s/"},
                                         // A note may not send the file anywhere else.
                                         NoteCase{"other_folder", "/tmp/elsewhere.avi"},
                                         NoteCase{"climbs_out", "%s/../cam.avi"},
                                         NoteCase{"dot_dot", "%s/.."}),
                         [](const testing::TestParamInfo<NoteCase>& info) {
                             return std::string(info.param.name);
                         });

// End has already finished the file but could not move it to a 304-character name, so the finished
// file is still under its temporary name. Recovery must accept it as well.
TEST_F(AviRecoveryTest, FinishedFileThatCouldNotBeMovedIsRecoveredBesideIt) {
    AviWriter writer;
    const std::vector<Bytes> frames = Frames(4);
    ASSERT_TRUE(writer.Start(In(std::string(300, 'n') + ".avi"), 1, 352, 240, frames[0]));
    for (std::size_t i = 1; i < frames.size(); ++i) {
        ASSERT_EQ(writer.Write(frames[i]), AviWriteResult::kWritten);
    }
    const fs::path temp = writer.StreamTempPath();
    // End reports the failed move with an empty path and leaves the stream temporary in place.
    ASSERT_EQ(writer.End(2000), "");  // the name is too long to be given

    const RecoveredAvi result = RecoverAviTemp(temp.string());
    EXPECT_EQ(result.outcome, AviRecoverOutcome::kFinished);
    // The temporary name minus its extension, e.g. recovered_AVI_TMP_STREAM_FILE_002_123.avi for a
    // channel 1 file; the number part varies.
    const std::string expected =
        "recovered_" + temp.filename().replace_extension("").string() + ".avi";
    EXPECT_EQ(result.path, In(expected));
    // The 50000 microseconds per frame are what End(2000) stored.
    ExpectRecoveredFrames(result.path, frames, 50000);
    EXPECT_EQ(Names(dir_.path()), std::set<std::string>{expected});
}

// The note names a file that already exists, so recovery takes the next numbered name and leaves
// the older file untouched. No index partner is present, and recovery still proceeds.
TEST_F(AviRecoveryTest, NoteOfATakenNameGetsTheNextFreeName) {
    test::WriteFileBytes(dir_ / "cam.avi", "older");
    test::WriteFileBytes(dir_ / "AVI_TMP_STREAM_FILE_001_001.zan",
                         TempFileBytes(Frames(3), In("cam.avi"), 33333));
    const RecoveredAvi result = RecoverAviTemp(In("AVI_TMP_STREAM_FILE_001_001.zan"));
    EXPECT_EQ(result.path, In("cam_1.avi"));
    EXPECT_EQ(test::ReadFileBytes(dir_ / "cam.avi"), "older");
}

TEST_F(AviRecoveryTest, FilesThatAreNotOursAreRefusedAndLeftAlone) {
    const std::string text(7000, 'x');
    std::string almost = TempFileBytes(Frames(2), "", 0);
    // Byte 8 starts the form type, which has to read "AVI " for the file to be accepted.
    almost[8] = 'W';  // "AVI " spelt otherwise
    const std::vector<std::pair<std::string, std::string>> files = {
        {"AVI_TMP_STREAM_FILE_001_010.zan", text},
        {"AVI_TMP_STREAM_FILE_001_011.zan", "short"},
        {"AVI_TMP_STREAM_FILE_001_012.zan", ""},
        {"AVI_TMP_STREAM_FILE_001_013.zan", almost},
        {"AVI_TMP_IDX_FILE_001_010.zan", "partner"}};
    for (const auto& [name, bytes] : files)
        test::WriteFileBytes(dir_ / name, bytes);

    const std::vector<RecoveredAvi> results = RecoverAviFolder(dir_.path().string());
    // Only the four stream names are candidates; the IDX file is not reported on its own.
    ASSERT_EQ(results.size(), 4u);
    for (const RecoveredAvi& result : results) {
        EXPECT_EQ(result.outcome, AviRecoverOutcome::kNotOurs) << result.tempPath;
        EXPECT_EQ(result.path, "");
    }
    // Every file stays byte for byte, including the partner whose stream file was refused.
    for (const auto& [name, bytes] : files) {
        EXPECT_EQ(test::ReadFileBytes(dir_ / name), bytes) << name;
    }
    EXPECT_NE(Log().find("AVI RECOVER NOT AVI " + In("AVI_TMP_STREAM_FILE_001_010.zan")),
              std::string::npos);
}

TEST_F(AviRecoveryTest, FileWithoutAWholeFrameIsRemovedWithItsPartner) {
    std::string bytes = TempFileBytes(Frames(1), In("never.avi"), 33333);
    // The header plus 20 bytes holds the 8-byte chunk head and only 12 of frame 0's 40 bytes, so
    // not one frame is whole.
    bytes.resize(kAviHeaderSize + 20);  // the first chunk cut short
    test::WriteFileBytes(dir_ / "AVI_TMP_STREAM_FILE_007_700.zan", bytes);
    test::WriteFileBytes(dir_ / "AVI_TMP_IDX_FILE_007_700.zan", "");

    const RecoveredAvi result = RecoverAviTemp(In("AVI_TMP_STREAM_FILE_007_700.zan"));
    // With no whole frame there is nothing to finish, and both the stream file and its partner are
    // removed.
    EXPECT_EQ(result.outcome, AviRecoverOutcome::kEmpty);
    EXPECT_EQ(result.frames, 0u);
    EXPECT_TRUE(Names(dir_.path()).empty());
    EXPECT_NE(Log().find("AVI RECOVER EMPTY " + In("AVI_TMP_STREAM_FILE_007_700.zan") + " removed"),
              std::string::npos);
}

// The files are aged 5, 30 and 10 seconds, so the oldest-first order is 002, 003, 001.
TEST_F(AviRecoveryTest, FolderIsRecoveredOldestFirst) {
    const auto now = fs::file_time_type::clock::now();
    const std::vector<std::pair<std::string, int>> files = {
        {"AVI_TMP_STREAM_FILE_001_001.zan", 5},
        {"AVI_TMP_STREAM_FILE_002_002.zan", 30},
        {"AVI_TMP_STREAM_FILE_003_003.zan", 10}};
    for (const auto& [name, ageSeconds] : files) {
        test::WriteFileBytes(dir_ / name, TempFileBytes(Frames(2), "", 33333));
        fs::last_write_time(dir_ / name, now - std::chrono::seconds(ageSeconds));
    }
    // notes.zan has the extension but not the stream prefix, and the directory has a stream name
    // but is not a file; neither may appear in the results.
    test::WriteFileBytes(dir_ / "notes.zan", "not a stream file");
    fs::create_directory(dir_ / "AVI_TMP_STREAM_FILE_009_009.zan");

    const std::vector<RecoveredAvi> results = RecoverAviFolder(dir_.path().string());
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].tempPath, In("AVI_TMP_STREAM_FILE_002_002.zan"));
    EXPECT_EQ(results[1].tempPath, In("AVI_TMP_STREAM_FILE_003_003.zan"));
    EXPECT_EQ(results[2].tempPath, In("AVI_TMP_STREAM_FILE_001_001.zan"));
    for (const RecoveredAvi& result : results) {
        EXPECT_EQ(result.outcome, AviRecoverOutcome::kFinished);
    }
    EXPECT_EQ(test::ReadFileBytes(dir_ / "notes.zan"), "not a stream file");
    // A folder that does not exist yields an empty list.
    EXPECT_TRUE(RecoverAviFolder(In("no_such_folder")).empty());
}

}  // namespace
}  // namespace quenmar
