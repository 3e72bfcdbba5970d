/*
 * Checks AviWriter, which records frames into a locked temporary stream file and an index partner
 * beside the destination. On End it completes the AVI and moves it to the first free name. Tests
 * drive Start, Write, End and Abandon with a fake clock and flush interval from AviWriterOptions.
 * They compare the output with files built from the layout functions, with headers parsed by
 * ParseAviHeader and with structures read by the probe. Other tests force failures through a
 * process file-size limit, unusable Start arguments, or a name too long for End's move. After End
 * or Abandon the writer is closed, and it may Start again.
 */
#include "media/avi_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/log.h"
#include "media/avi_layout.h"
#include "support/avi_probe.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace quenmar {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// A frame of `size` bytes whose byte 4 marks it intra (< 0x40) or predicted.
Bytes Frame(std::size_t size, bool intra, std::uint8_t fill = 0x5A) {
    Bytes frame(size, fill);
    // Frames of 4 bytes or fewer have no byte 4 and are left unmarked.
    if (size > 4) frame[4] = intra ? 0x00 : 0x45;
    return frame;
}

// Bare file names, compared against exact sets to catch leftover temporaries.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::string Text(const std::string& path) {
    return test::ReadFileBytes(path);
}

// The whole file the layout functions describe for these frames.
std::string ExpectedFile(const std::vector<Bytes>& frames, std::uint32_t width,
                         std::uint32_t height, std::uint32_t microSecPerFrame) {
    std::string chunks;
    std::string index;
    // The first chunk is recorded at offset 4, and each later offset adds the previous chunk's
    // size. For frames of 1001, 500 and 3 bytes the offsets are 4, 1014 and 1522.
    std::uint32_t offset = 4;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Bytes& frame = frames[i];
        const auto head = AviChunkHead(static_cast<std::uint32_t>(frame.size()));
        chunks.append(head.begin(), head.end());
        chunks.append(frame.begin(), frame.end());
        if (frame.size() & 1) chunks.push_back('\0');
        const auto entry =
            AviIndexEntry(AviIsKeyFrame(frame, i == 0), offset, AviIndexLength(frame));
        index.append(entry.begin(), entry.end());
        offset += static_cast<std::uint32_t>(AviChunkSize(frame.size()));
    }
    const AviCounts counts{static_cast<std::uint32_t>(frames.size()),
                           static_cast<std::uint32_t>(chunks.size()), width, height,
                           microSecPerFrame};
    const auto header = BuildAviHeader(counts);
    std::string file(header.begin(), header.end());
    file += chunks;
    // The index block is its 4-byte code, then its length in bytes stored little-endian, then 16
    // bytes per frame; for three frames the length is 48.
    std::uint8_t idx1[8] = {'i', 'd', 'x', '1'};
    StoreU32LE(idx1 + 4, static_cast<std::uint32_t>(index.size()));
    file.append(idx1, idx1 + 8);
    return file + index;
}

std::optional<ParsedAviHeader> HeaderOf(const std::string& path) {
    const std::string bytes = Text(path);
    return ParseAviHeader(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// flock locks belong to an open file description, so this fresh open conflicts with the writer's
// lock even within the same process. EWOULDBLOCK on the non-blocking request means another holder.
// A file that cannot be opened counts as unlocked, and a lock obtained here is released by close.
bool LockedByOthers(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

using test::FileSizeLimit;

// Routes the log to a file in a separate temporary folder for each test and detaches it
// afterwards, so dir_ holds only what the writer makes.
class AviWriterTest : public testing::Test {
  protected:
    void SetUp() override { SetLogFile((logDir_ / "log.txt").string()); }
    void TearDown() override { SetLogFile(""); }

    std::string Log() const { return Text((logDir_ / "log.txt").string()); }
    std::string Dest(const std::string& name) const { return (dir_ / name).string(); }

    test::TempDir dir_;
    test::TempDir logDir_;
};

TEST_F(AviWriterTest, RecordedFileIsWhatTheLayoutDescribes) {
    Bytes last = {0x07, 0x00, 0x00};
    const std::vector<Bytes> frames = {Frame(1001, true), Frame(500, false), last};
    AviWriter writer;
    ASSERT_TRUE(writer.Start(Dest("rec.avi"), 0, 352, 240, frames[0]));
    EXPECT_EQ(writer.Write(frames[1]), AviWriteResult::kWritten);
    EXPECT_EQ(writer.Write(frames[2]), AviWriteResult::kWritten);
    EXPECT_EQ(writer.FrameCount(), 3u);
    // The 6156-byte header plus chunks of 8 + 1001 + 1 = 1010, 8 + 500 = 508 and 8 + 3 + 1 = 12
    // bytes, which total 1530.
    EXPECT_EQ(writer.BytesWritten(), 6156u + 1530u);
    // The finished size adds the three 16-byte index entries (7686 + 48 = 7734) and the 8-byte
    // idx1 head.
    EXPECT_EQ(writer.FinishedSize(), 7734u + 8u);
    const std::string streamTemp = writer.StreamTempPath();
    const std::string indexTemp = writer.IndexTempPath();

    // A rate of 1500 gives 66666 microseconds per frame, stored as rate 15000 over scale 1000.
    const std::string path = writer.End(1500);
    EXPECT_EQ(path, Dest("rec.avi"));
    EXPECT_FALSE(writer.IsOpen());
    const std::string file = Text(path);
    EXPECT_EQ(file, ExpectedFile(frames, 352, 240, 66666));
    EXPECT_EQ(file.size(), 7734u + 8u);
    EXPECT_EQ(Names(dir_.path()), std::set<std::string>{"rec.avi"});

    const test::AviStructure s = test::ReadAviStructure(path);
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.microSecPerFrame, 66666u);
    EXPECT_EQ(s.rate, 15000u);
    EXPECT_EQ(s.scale, 1000u);

    const std::string log = Log();
    const std::vector<std::string> lines = {
        "StartConvert -> AVI Make TEMP File ::  " + streamTemp + " " + indexTemp,
        "AVI CALL EndConvertMSPF ! ", "AVI Step 1 ! ", "AVI Step 2 ! ",
        "AVI EndConvertMSPF SUCCESS!  " + path};
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t found = log.find(line + "\n", at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
        // The next search starts at the newline of this line, so each expected line must come
        // after the one before it.
        at = found + line.size();
    }
}

TEST_F(AviWriterTest, TemporaryFilesAreLockedBesideTheDestinationUnderTheirNames) {
    AviWriter writer;
    // Channel 4 shows up as 005 in the temporary names.
    ASSERT_TRUE(writer.Start(Dest("a.avi"), 4, 352, 240, Frame(100, true)));
    const fs::path stream(writer.StreamTempPath());
    const fs::path index(writer.IndexTempPath());
    EXPECT_EQ(stream.parent_path(), dir_.path());
    EXPECT_EQ(index.parent_path(), dir_.path());
    const std::string streamName = stream.filename().string();
    const std::string indexName = index.filename().string();
    ASSERT_EQ(streamName.size(), std::string("AVI_TMP_STREAM_FILE_005_123.zan").size());
    EXPECT_EQ(streamName.substr(0, 24), "AVI_TMP_STREAM_FILE_005_");
    // Both temporaries share the three-digit number after the channel.
    EXPECT_EQ(indexName, "AVI_TMP_IDX_FILE_005_" + streamName.substr(24));
    EXPECT_TRUE(LockedByOthers(stream.string()));
    writer.End(3000);
    EXPECT_FALSE(fs::exists(stream));
    EXPECT_FALSE(fs::exists(index));
}

TEST_F(AviWriterTest, TakenTemporaryNamesAreSkipped) {
    // Every number of channel 1 but one is taken.
    const int freeNumber = 617;
    // Channel 0 uses the prefix 001. All stream names 000 to 999 except 617 are taken; no index
    // names are.
    for (int n = 0; n < 1000; ++n) {
        if (n == freeNumber) continue;
        char name[64];
        std::snprintf(name, sizeof name, "AVI_TMP_STREAM_FILE_001_%03d.zan", n);
        test::WriteFileBytes(dir_ / name, "someone else's");
    }
    AviWriter writer;
    ASSERT_TRUE(writer.Start(Dest("b.avi"), 0, 352, 240, Frame(10, true)));
    EXPECT_EQ(fs::path(writer.StreamTempPath()).filename(), "AVI_TMP_STREAM_FILE_001_617.zan");
    EXPECT_EQ(Text((dir_ / "AVI_TMP_STREAM_FILE_001_000.zan").string()), "someone else's");

    // With the last one taken as well, Start fails and leaves nothing.
    AviWriter second;
    const std::set<std::string> before = Names(dir_.path());
    // The first writer now holds 617, so all 1000 numbers are taken. Start must fail without
    // creating or removing anything.
    EXPECT_FALSE(second.Start(Dest("c.avi"), 0, 352, 240, Frame(10, true)));
    EXPECT_EQ(Names(dir_.path()), before);
}

TEST_F(AviWriterTest, UnfinishedFileHoldsTheCountsOfTheLastFlush) {
    std::int64_t now = 0;
    AviWriterOptions options;
    options.flushIntervalMs = 1000;
    options.clockMs = [&now] { return now; };
    // Held by pointer so it can be destroyed mid-recording with reset.
    auto writer = std::make_unique<AviWriter>(options);
    // 1200 gives 83333 microseconds per frame, as the first header shows.
    writer->SetProvisionalRate(1200);
    const std::string destination = Dest("late.avi");
    ASSERT_TRUE(writer->Start(destination, 2, 704, 480, Frame(301, true)));
    const std::string temp = writer->StreamTempPath();

    // Start flushed the first frame and its headers.
    auto header = HeaderOf(temp);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->counts.frames, 1u);
    EXPECT_EQ(header->counts.width, 704u);
    EXPECT_EQ(header->counts.height, 480u);
    EXPECT_EQ(header->counts.microSecPerFrame, 83333u);
    EXPECT_EQ(header->destinationNote, destination);
    EXPECT_EQ(header->sizeFields, AviSizeFields::kOpenEnded);
    // Start wrote the header and frame 0's chunk of 8 + 301 + 1 = 310 bytes, 6466 bytes in all.
    EXPECT_EQ(fs::file_size(temp), 6156u + AviChunkSize(301));

    // Before the interval has passed the frames wait in memory.
    for (int i = 0; i < 4; ++i) {
        // The writes come at 200, 400, 600 and 800 ms, all before the 1000 ms interval.
        now += 200;
        ASSERT_EQ(writer->Write(Frame(200, false)), AviWriteResult::kWritten);
    }
    EXPECT_EQ(HeaderOf(temp)->counts.frames, 1u);
    EXPECT_EQ(fs::file_size(temp), 6156u + AviChunkSize(301));

    // The write that comes when it has passed takes them all to the file, with new headers.
    now += 200;
    // The rate set just before the flushing write is the one the new header carries: 2500 gives
    // 40000.
    writer->SetProvisionalRate(2500);
    ASSERT_EQ(writer->Write(Frame(200, false)), AviWriteResult::kWritten);
    header = HeaderOf(temp);
    EXPECT_EQ(header->counts.frames, 6u);
    EXPECT_EQ(header->counts.microSecPerFrame, 40000u);
    EXPECT_EQ(header->destinationNote, destination);
    EXPECT_EQ(fs::file_size(temp), writer->BytesWritten());

    // Destroyed without End, as a process that goes away leaves it: whole chunks, headers
    // that count them, unlocked.
    now += 10;
    // This frame, at 1010 ms, is still in memory when the writer is destroyed. The checks below
    // show the destructor wrote it, rewrote the headers for 7 frames and released the lock without
    // creating the destination.
    ASSERT_EQ(writer->Write(Frame(77, false)), AviWriteResult::kWritten);
    const std::uint64_t size = writer->BytesWritten();
    writer.reset();
    EXPECT_EQ(fs::file_size(temp), size);
    EXPECT_EQ(HeaderOf(temp)->counts.frames, 7u);
    EXPECT_FALSE(LockedByOthers(temp));
    EXPECT_FALSE(fs::exists(destination));
}

TEST_F(AviWriterTest, ExistingDestinationIsNeverReplaced) {
    test::WriteFileBytes(dir_ / "cam.avi", "the operator's older file");
    AviWriter writer;
    ASSERT_TRUE(writer.Start(Dest("cam.avi"), 0, 352, 240, Frame(50, true)));
    // The existing cam.avi is kept, and each finished recording takes the next numbered name.
    EXPECT_EQ(writer.End(3000), Dest("cam_1.avi"));
    ASSERT_TRUE(writer.Start(Dest("cam.avi"), 0, 352, 240, Frame(60, true)));
    EXPECT_EQ(writer.End(3000), Dest("cam_2.avi"));

    EXPECT_EQ(Text(Dest("cam.avi")), "the operator's older file");
    EXPECT_TRUE(test::ReadAviStructure(Dest("cam_1.avi")).ok);
    EXPECT_EQ(test::ReadAviStructure(Dest("cam_2.avi")).chunks.at(0).payload.size(), 60u);
    EXPECT_NE(Log().find("AVI EndConvertMSPF SUCCESS!  " + Dest("cam_2.avi")), std::string::npos);
    // FirstFreeName gives the next numbered name for a taken name and returns a free name
    // unchanged.
    EXPECT_EQ(FirstFreeName(Dest("cam.avi")), Dest("cam_3.avi"));
    EXPECT_EQ(FirstFreeName(Dest("new.avi")), Dest("new.avi"));
}

TEST_F(AviWriterTest, EndThatCannotMoveTheFileLeavesItUnderItsTemporaryName) {
    // A name longer than a file name may be: the temporary files are made, the move fails.
    const std::string destination = Dest(std::string(300, 'n') + ".avi");
    AviWriter writer;
    ASSERT_TRUE(writer.Start(destination, 0, 352, 240, Frame(100, true)));
    ASSERT_EQ(writer.Write(Frame(90, false)), AviWriteResult::kWritten);
    const std::string temp = writer.StreamTempPath();

    EXPECT_EQ(writer.End(2500), "");
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_NE(Log().find("ERROR AVI EndConvertMSPF MoveFile DesFile = " + destination + " \n"),
              std::string::npos);
    // The index partner is removed even though the move failed; only the stream temporary remains.
    EXPECT_EQ(Names(dir_.path()), std::set<std::string>{fs::path(temp).filename().string()});
    // What stays is the finished file, only not under its name.
    const test::AviStructure s = test::ReadAviStructure(temp);
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.chunks.size(), 2u);
    // The stored frame time, 40000, comes from End(2500).
    EXPECT_EQ(s.microSecPerFrame, 40000u);
    EXPECT_FALSE(LockedByOthers(temp));
}

TEST(AviNamesTest, NumberGoesBeforeTheExtension) {
    struct Case {
        const char* destination;
        int n;
        const char* numbered;
    };
    // The number goes before the last dot of the file name only. A dot in a folder name does not
    // count, and a name without a dot gets the number at its end.
    const Case cases[] = {
        {"/rec/NAME.avi", 1, "/rec/NAME_1.avi"}, {"/rec/NAME.avi", 12, "/rec/NAME_12.avi"},
        {"NAME.avi", 2, "NAME_2.avi"},           {"/rec/NAME", 1, "/rec/NAME_1"},
        {"/rec.d/NAME", 3, "/rec.d/NAME_3"},     {"/rec/a.b.avi", 1, "/rec/a.b_1.avi"}};
    for (const Case& c : cases) {
        EXPECT_EQ(NumberedName(c.destination, c.n), c.numbered) << c.destination;
    }
}

TEST_F(AviWriterTest, FullFileTakesNoMoreFrames) {
    const Bytes frame = Frame(1000, true);
    AviWriterOptions options;
    // The limit is exactly the finished size of two such frames, so the second write fills it.
    options.maxFileBytes = AviFileSize(2, 2 * AviChunkSize(frame.size()));
    AviWriter writer(options);
    ASSERT_TRUE(writer.Start(Dest("full.avi"), 0, 352, 240, frame));
    EXPECT_EQ(writer.Write(frame), AviWriteResult::kWritten);
    EXPECT_EQ(writer.FinishedSize(), options.maxFileBytes);
    // Once full, every further write is refused, even a 1-byte or empty frame, and the frame count
    // stays 2.
    EXPECT_EQ(writer.Write(Bytes{1}), AviWriteResult::kFull);
    EXPECT_EQ(writer.Write(Bytes{}), AviWriteResult::kFull);
    EXPECT_EQ(writer.FrameCount(), 2u);
    const std::string path = writer.End(3000);
    // The finished file comes to exactly the limit.
    EXPECT_EQ(fs::file_size(path), options.maxFileBytes);
    EXPECT_TRUE(test::ReadAviStructure(path).ok);
}

TEST_F(AviWriterTest, ClosedWriterWritesNothing) {
    AviWriter writer;
    // Before Start there is no file, so Write reports kNotOpen and End gives no path.
    EXPECT_EQ(writer.Write(Frame(10, true)), AviWriteResult::kNotOpen);
    EXPECT_EQ(writer.End(3000), "");
    ASSERT_TRUE(writer.Start(Dest("x.avi"), 0, 352, 240, Frame(10, true)));
    // A second Start while a recording is open fails and leaves that recording untouched.
    EXPECT_FALSE(writer.Start(Dest("y.avi"), 1, 352, 240, Frame(10, true)));
    EXPECT_EQ(writer.End(3000), Dest("x.avi"));
    EXPECT_EQ(writer.Write(Frame(10, true)), AviWriteResult::kNotOpen);
}

TEST_F(AviWriterTest, AbandonedFileLeavesNothingAndTheWriterStartsAgain) {
    AviWriter writer;
    // Abandon on a closed writer does nothing.
    writer.Abandon();  // not open: nothing to give up
    ASSERT_TRUE(writer.Start(Dest("given_up.avi"), 3, 352, 240, Frame(400, true)));
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(writer.Write(Frame(300, false)), AviWriteResult::kWritten);
    const std::string streamTemp = writer.StreamTempPath();

    // Abandon removes both temporaries, resets the frame count and closes the writer, so End
    // afterwards gives no path.
    writer.Abandon();
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(writer.FrameCount(), 0u);
    EXPECT_TRUE(Names(dir_.path()).empty());
    EXPECT_NE(Log().find("AVI abandoned " + streamTemp + "\n"), std::string::npos);
    EXPECT_EQ(writer.End(3000), "");

    // The same writer can start a fresh recording after Abandon.
    ASSERT_TRUE(writer.Start(Dest("next.avi"), 3, 352, 240, Frame(20, true)));
    EXPECT_EQ(writer.End(3000), Dest("next.avi"));
    const test::AviStructure s = test::ReadAviStructure(Dest("next.avi"));
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.chunks.size(), 1u);
    EXPECT_EQ(Names(dir_.path()), std::set<std::string>{"next.avi"});
}

struct FailedWriteCase {
    // framesKept is named expected here: the number of frames that must survive the failed write.
    const char* name;
    int flushIntervalMs;
    std::size_t frameSize;
    int framesBefore;        // written after the first, before the limit is set
    double chunksRoom;       // the limit, in chunks past what the file holds
    std::uint32_t expected;  // frames the file keeps
};

class AviFailedWriteTest : public AviWriterTest,
                           public testing::WithParamInterface<FailedWriteCase> {};

TEST_P(AviFailedWriteTest, CutsBackToTheLastWholeChunkAndStillFinishes) {
    const FailedWriteCase& c = GetParam();
    std::int64_t now = 0;
    AviWriterOptions options;
    options.flushIntervalMs = c.flushIntervalMs;
    options.clockMs = [&now] { return now; };
    AviWriter writer(options);
    ASSERT_TRUE(writer.Start(Dest("cut.avi"), 0, 352, 240, Frame(c.frameSize, true, 1)));
    for (int i = 0; i < c.framesBefore; ++i) {
        ASSERT_EQ(writer.Write(Frame(c.frameSize, false, 2)), AviWriteResult::kWritten);
    }
    const std::string temp = writer.StreamTempPath();
    const std::uint64_t onDisk = fs::file_size(temp);
    // The room in bytes past the current file size; a fractional count makes the crossing chunk
    // only partly fit.
    const auto room = static_cast<rlim_t>(c.chunksRoom * AviChunkSize(c.frameSize));

    AviWriteResult last = AviWriteResult::kWritten;
    {
        // The process file-size limit holds only inside this block, so End below can append the
        // index without it.
        FileSizeLimit limit(onDisk + room);
        ASSERT_TRUE(limit.ok());
        // At most 8 writes; the loop stops at the first result that is not kWritten.
        for (int i = 0; i < 8 && last == AviWriteResult::kWritten; ++i) {
            last = writer.Write(Frame(c.frameSize, false, static_cast<std::uint8_t>(3 + i)));
        }
    }
    EXPECT_EQ(last, AviWriteResult::kFailed);
    EXPECT_EQ(writer.FrameCount(), c.expected);
    // The stream temporary is cut back to the header plus whole chunks. The index partner is cut
    // to 16 bytes per kept frame.
    EXPECT_EQ(fs::file_size(temp), 6156 + c.expected * AviChunkSize(c.frameSize));
    EXPECT_EQ(fs::file_size(writer.IndexTempPath()), c.expected * 16u);
    EXPECT_NE(Log().find("AVI write failed"), std::string::npos);

    const std::string path = writer.End(3000);
    ASSERT_EQ(path, Dest("cut.avi"));
    const test::AviStructure s = test::ReadAviStructure(path);
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.chunks.size(), c.expected);
    EXPECT_EQ(s.totalFrames, c.expected);
    // The kept chunks are the frames in their order.
    for (std::size_t i = 1; i < s.chunks.size(); ++i) {
        EXPECT_EQ(s.chunks[i].payload.back(),
                  i <= static_cast<std::size_t>(c.framesBefore) ? 2 : 3 + (i - 1 - c.framesBefore));
    }
}

// In each_frame_flushed, chunks are 10010 bytes and the file holds three of them. A room of 25025
// bytes fits two more, and the third write fails, leaving 5. In buffered_frames, chunks are 100010
// bytes and the file holds frame 0. Three more (300030 bytes) must gather to pass 256 KiB, but
// only one fits the 150015 bytes of room, leaving 2.
INSTANTIATE_TEST_SUITE_P(
    Limits, AviFailedWriteTest,
    testing::Values(
        // Every write goes to the file: the chunk that crosses the limit is cut off.
        FailedWriteCase{"each_frame_flushed", 0, 10001, 2, 2.5, 5},
        // Chunks wait in memory until 256 KiB have gathered; of those, the ones that reached
        // the file whole are kept.
        FailedWriteCase{"buffered_frames", 1000000, 100001, 0, 1.5, 2}),
    [](const testing::TestParamInfo<FailedWriteCase>& info) {
        return std::string(info.param.name);
    });

struct StartFailureCase {
    const char* name;
    const char* destination;  // relative to the test folder
    int channel;
    std::uint32_t width;
    std::size_t frameSize;
    rlim_t fileSizeLimit;  // 0: none
};

class AviStartFailureTest : public AviWriterTest,
                            public testing::WithParamInterface<StartFailureCase> {};

TEST_P(AviStartFailureTest, ReturnsFalseLogsAndLeavesNothing) {
    const StartFailureCase& c = GetParam();
    // The plain file exists before the snapshot so the folder_is_a_file case has a file to use as
    // a folder, and the comparison still holds.
    test::WriteFileBytes(dir_ / "plain_file", "x");
    const std::set<std::string> before = Names(dir_.path());
    AviWriter writer;
    bool started = true;
    {
        std::unique_ptr<FileSizeLimit> limit;
        // A limit of 4096 bytes lies below the 6156-byte header, so the first write fails after
        // both files are made.
        if (c.fileSizeLimit != 0) limit = std::make_unique<FileSizeLimit>(c.fileSizeLimit);
        started =
            writer.Start(Dest(c.destination), c.channel, c.width, 240, Frame(c.frameSize, true));
    }
    EXPECT_FALSE(started);
    EXPECT_FALSE(writer.IsOpen());
    // Every failure logs the same line.
    EXPECT_NE(Log().find("AVI Cannot Creat AVI TEMP File! \n"), std::string::npos) << Log();
    EXPECT_EQ(Names(dir_.path()), before);
    EXPECT_EQ(writer.Write(Frame(10, false)), AviWriteResult::kNotOpen);
}

// Each case spoils one input: the folder, the file name, the channel, the width, or the room for
// the first write.
INSTANTIATE_TEST_SUITE_P(
    Cases, AviStartFailureTest,
    testing::Values(StartFailureCase{"missing_folder", "missing/x.avi", 0, 352, 100, 0},
                    StartFailureCase{"folder_is_a_file", "plain_file/x.avi", 0, 352, 100, 0},
                    // Both files are made, then their first write fails.
                    StartFailureCase{"first_write_fails", "x.avi", 0, 352, 100, 4096},
                    StartFailureCase{"no_file_name", "", 0, 352, 100, 0},
                    StartFailureCase{"control_character", "x\n.avi", 0, 352, 100, 0},
                    StartFailureCase{"negative_channel", "x.avi", -1, 352, 100, 0},
                    StartFailureCase{"zero_width", "x.avi", 0, 0, 100, 0},
                    StartFailureCase{"width_past_stream_header", "x.avi", 0, 8192, 100, 0}),
    [](const testing::TestParamInfo<StartFailureCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace quenmar
