// The conversion of downloaded backup files into one AVI file per channel: what lands in the
// files (read back without the program's own layout code), the rounding of the frame count,
// channels that start with predicted pictures or are interleaved, and the worker thread's
// order and stop. Payloads are synthetic pictures: the conversion copies, it does not decode.

#include "playback/backup_convert.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "base/log.h"
#include "media/mpeg4_header.h"
#include "support/avi_probe.h"
#include "support/backup_file_records.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes Picture(std::size_t size, bool intra, std::uint8_t fill) {
    return test::BackupPicture(size, intra, fill);
}

// The defaults of 352x240 match the FillMpeg4Header(352, 240, ...) headers the tests expect
// whenever a record gives no other size.
void Append(Bytes& file, int channel, const Bytes& payload, bool interlaced = false,
            std::uint32_t width = 352, std::uint32_t height = 240) {
    test::AppendPictureRecord(file, channel, payload, interlaced, width, height);
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    test::WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
}

Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Lists only the file names directly inside the folder, not in subfolders. A set makes the
// comparison ignore listing order, and any leftover temporary file would show as an extra name.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Log and output live in separate temporary folders so that log.txt never shows up in the folder
// listings the tests compare with Names. noStop_ is never set, so every direct ConvertBackupToAvi
// call runs to the end of its file.
class BackupConvertTest : public testing::Test {
  protected:
    void SetUp() override { SetLogFile((logDir_ / "log.txt").string()); }
    void TearDown() override { SetLogFile(""); }

    std::string Log() const { return test::ReadFileBytes(logDir_ / "log.txt"); }
    // The texts must appear in the log in this order.
    void ExpectInOrder(const std::vector<std::string>& lines) const {
        const std::string log = Log();
        std::size_t at = 0;
        for (const std::string& line : lines) {
            const std::size_t found = log.find(line, at);
            ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n"
                                                << log;
            at = found + line.size();
        }
    }

    // Output names are 1-based while channels are 0-based: channel 3 gives base_CH4.avi and
    // channel 9 gives base_CH10.avi. Every channel gets a path, but only channels that have frames
    // are expected to produce a file.
    AviConvertJob Job(const fs::path& video, const fs::path& folder, const std::string& base) {
        AviConvertJob job;
        job.videoPath = video.string();
        for (int c = 0; c < kBackupChannels; ++c)
            job.aviPaths[static_cast<std::size_t>(c)] =
                (folder / (base + "_CH" + std::to_string(c + 1) + ".avi")).string();
        return job;
    }

    test::TempDir dir_;
    test::TempDir logDir_;
    std::atomic<bool> noStop_{false};
};

// frames counts only the pictures from the channel's first key frame on; leadingPFrames are
// written before it and must not reach the AVI.
struct RoundingCase {
    const char* name;
    int frames;          // from the first key frame on
    int leadingPFrames;  // predicted pictures of the channel before its first key frame
    bool interlaced;
};

class BackupConvertRoundingTest : public BackupConvertTest,
                                  public testing::WithParamInterface<RoundingCase> {};

// Both cases expect a rounded count of 120 at 2 fps. With 61 frames the count passes 60. The
// second case writes exactly 60 frames but puts 63 records of the channel in the file.
TEST_P(BackupConvertRoundingTest, OneMinuteFileHoldsTheChannelsFramesFromItsFirstKeyFrame) {
    const RoundingCase& c = GetParam();
    constexpr int kChannel = 3;
    Bytes file;
    for (int i = 0; i < c.leadingPFrames; ++i)
        Append(file, kChannel, Picture(90, false, 0xE0), c.interlaced);
    std::vector<Bytes> frames;
    for (int i = 0; i < c.frames; ++i) {
        // Odd and even sizes; a key frame every 30.
        frames.push_back(
            Picture(200 + static_cast<std::size_t>(i), i % 30 == 0, static_cast<std::uint8_t>(i)));
        Append(file, kChannel, frames.back(), c.interlaced);
    }
    WriteFile(dir_ / "rec.mpg", file);
    const AviConvertJob job = Job(dir_ / "rec.mpg", dir_.path(), "rec");

    const AviConvertResult result = ConvertBackupToAvi(job, noStop_);

    ASSERT_TRUE(result.ReadToEnd()) << result.badRecord;
    ASSERT_EQ(result.avis.size(), 1u);
    const ChannelAvi& avi = result.avis[0];
    EXPECT_EQ(avi.channel, kChannel);
    EXPECT_EQ(avi.frames, c.frames);
    EXPECT_EQ(avi.roundedCount, 120);
    EXPECT_EQ(avi.fps, 2);
    EXPECT_EQ(avi.path, job.aviPaths[kChannel]);
    EXPECT_TRUE(result.channelErrors.empty());

    const test::AviStructure s = test::ReadAviStructure(avi.path);
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.totalFrames, static_cast<std::uint32_t>(c.frames));
    // 2 fps gives 1,000,000 / 2 = 500000 microseconds per frame and rate / scale = 2000 / 1000.
    EXPECT_EQ(s.microSecPerFrame, 500000u);  // closed at 2 frames per second
    EXPECT_EQ(s.scale, 1000u);
    EXPECT_EQ(s.rate, 2000u);
    EXPECT_EQ(s.width, 352u);
    EXPECT_EQ(s.height, 240u);
    ASSERT_EQ(s.chunks.size(), frames.size());
    const Mpeg4Header stream = FillMpeg4Header(352, 240, c.interlaced);
    // Only the first chunk carries the MPEG-4 stream header, placed in front of the first key
    // frame; every later chunk must be an exact copy of its picture.
    EXPECT_EQ(s.chunks[0].payload, Concat(Bytes(stream.begin(), stream.end()), frames[0]));
    for (std::size_t i = 1; i < frames.size(); ++i)
        ASSERT_EQ(s.chunks[i].payload, frames[i]) << "frame " << i;
    // 0x10 is the AVI index key-frame flag; a predicted frame has no flags.
    EXPECT_EQ(s.index[30].flags, 0x10u);
    EXPECT_EQ(s.index[1].flags, 0u);

    EXPECT_EQ(Names(dir_.path()), (std::set<std::string>{"rec.mpg", "rec_CH4.avi"}));
    ExpectInOrder({"AVI EndConvertMSPF SUCCESS!  " + avi.path, "AVI COUNT [3] 0120 fps 02"});
}

INSTANTIATE_TEST_SUITE_P(
    Counts, BackupConvertRoundingTest,
    testing::Values(RoundingCase{"SixtyOneFrames", 61, 0, false},
                    RoundingCase{"SixtyFramesAfterPredictedOnes", 60, 3, true}),
    [](const testing::TestParamInfo<RoundingCase>& info) { return std::string(info.param.name); });

TEST_F(BackupConvertTest, InterleavedChannelsGetFilesOfTheirOwnInChannelOrder) {
    // Channel 9 comes first in the file, channel 0 starts with predicted pictures, and the
    // channel word carries bits above the channel field. A file of channel 0's name is there
    // from an earlier download.
    Bytes file;
    std::vector<Bytes> ch0;
    std::vector<Bytes> ch9;
    for (int i = 0; i < 8; ++i) {
        // Channel 9 has key frames at i = 0 and 4, and all 8 of its pictures are kept. Channel 0's
        // first key frame is at i = 2, so 6 of its 8 records are kept.
        ch9.push_back(Picture(64 + static_cast<std::size_t>(i), i % 4 == 0, 0x90));
        Append(file, 9, ch9.back(), false, 704, 480);
        if (i < 2) {
            Append(file, 0, Picture(50, false, 0x0F));  // skipped: before the key frame
        } else {
            ch0.push_back(Picture(40 + static_cast<std::size_t>(i), i == 2, 0x00));
            Append(file, 0, ch0.back());
        }
    }
    // This patches the channel word of the very first record, which is channel 9's. The low field
    // stays 9, so the expected result only holds if the converter ignores the bits above that
    // field.
    StoreU32LE(file.data() + 4 + 36, 9u | 0xABCD00u);
    WriteFile(dir_ / "two.mpg", file);
    const AviConvertJob job = Job(dir_ / "two.mpg", dir_.path(), "two");
    // This file already exists at channel 0's output path; the test expects it to be overwritten,
    // not given a numbered name.
    test::WriteFileBytes(job.aviPaths[0], "converted before");

    const AviConvertResult result = ConvertBackupToAvi(job, noStop_);

    ASSERT_TRUE(result.ReadToEnd()) << result.badRecord;
    ASSERT_EQ(result.avis.size(), 2u);
    EXPECT_EQ(result.avis[0].channel, 0);
    EXPECT_EQ(result.avis[0].frames, 6);
    EXPECT_EQ(result.avis[0].path, job.aviPaths[0]);  // replaced, not numbered
    EXPECT_EQ(result.avis[1].channel, 9);
    EXPECT_EQ(result.avis[1].frames, 8);
    // 8 frames round up to 60, which is 1 frame per second over the one-minute file.
    EXPECT_EQ(result.avis[1].fps, 1);

    const test::AviStructure s0 = test::ReadAviStructure(job.aviPaths[0]);
    const test::AviStructure s9 = test::ReadAviStructure(job.aviPaths[9]);
    ASSERT_TRUE(s0.ok) << s0.error;
    ASSERT_TRUE(s9.ok) << s9.error;
    EXPECT_EQ(s9.width, 704u);
    EXPECT_EQ(s9.height, 480u);
    const Mpeg4Header stream0 = FillMpeg4Header(352, 240, false);
    ASSERT_EQ(s0.chunks.size(), ch0.size());
    EXPECT_EQ(s0.chunks[0].payload, Concat(Bytes(stream0.begin(), stream0.end()), ch0[0]));
    for (std::size_t i = 1; i < ch0.size(); ++i)
        EXPECT_EQ(s0.chunks[i].payload, ch0[i]);
    ASSERT_EQ(s9.chunks.size(), ch9.size());
    // The loop starts at 1 because chunk 0 of channel 9 carries a 704x480 stream header that the
    // test does not rebuild.
    for (std::size_t i = 1; i < ch9.size(); ++i)
        EXPECT_EQ(s9.chunks[i].payload, ch9[i]);

    EXPECT_EQ(Names(dir_.path()),
              (std::set<std::string>{"two.mpg", "two_CH1.avi", "two_CH10.avi"}));
    ExpectInOrder({"AVI COUNT [0] 0060 fps 01", "AVI COUNT [9] 0060 fps 01"});
}

TEST_F(BackupConvertTest, BadRecordEndsTheReadingAndWhatCameBeforeIsFinished) {
    Bytes file;
    for (int i = 0; i < 5; ++i)
        Append(file, 2, Picture(100, i == 0, 0x22));
    // badAt is the offset where the sixth record starts; the test then overwrites its first u32
    // with a length the reader must reject.
    const std::size_t badAt = file.size();
    Append(file, 2, Picture(100, false, 0x22));
    StoreU32LE(file.data() + badAt, 63);  // shorter than its header
    // This seventh record is valid but must never be read: the reading stops at the bad record, so
    // only the 5 frames before it are written.
    Append(file, 2, Picture(100, false, 0x22));
    WriteFile(dir_ / "cut.mpg", file);
    const AviConvertJob job = Job(dir_ / "cut.mpg", dir_.path(), "cut");

    const AviConvertResult result = ConvertBackupToAvi(job, noStop_);

    EXPECT_FALSE(result.ReadToEnd());
    EXPECT_EQ(result.badRecord, "Bad record length 63 at " + std::to_string(badAt));
    ASSERT_EQ(result.avis.size(), 1u);
    EXPECT_EQ(result.avis[0].frames, 5);
    EXPECT_EQ(test::ReadAviStructure(job.aviPaths[2]).chunks.size(), 5u);
    ExpectInOrder({result.badRecord, "AVI COUNT [2] 0060 fps 01"});
}

// Feeds a pipe with records of one channel (a key frame, then predicted pictures) until the
// reader goes away.
class PipeFeeder {
  public:
    // The thread starts as soon as the member initializer runs. m_records is declared before
    // m_thread, so it is already initialized when Run first touches it.
    explicit PipeFeeder(const fs::path& fifo) : m_thread([this, fifo] { Run(fifo); }) {}
    // The join blocks until Run ends. That happens only after a write fails, meaning the reader
    // has closed its end of the pipe, or if open fails.
    ~PipeFeeder() { m_thread.join(); }
    std::uint64_t records() const { return m_records.load(); }

  private:
    void Run(const fs::path& fifo) {
        // The reader closing makes write fail with EPIPE here rather than signal the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        // Opening a FIFO for writing blocks until some reader opens it, so the feeder waits here
        // until the converter job starts reading.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the reader
        if (fd < 0) return;
        Bytes key;
        Append(key, 0, Picture(3000, true, 0x11));
        Bytes predicted;
        Append(predicted, 0, Picture(3000, false, 0x11));
        // After one key frame the loop writes predicted pictures with no end. Any failed write,
        // not only EPIPE, ends it.
        for (bool first = true;; first = false) {
            const Bytes& record = first ? key : predicted;
            if (::write(fd, record.data(), record.size()) < 0) break;
            ++m_records;
        }
        ::close(fd);
    }

    std::atomic<std::uint64_t> m_records{0};
    std::thread m_thread;
};

TEST_F(BackupConvertTest, StopEndsTheRunningJobWithoutFilesAndDropsTheQueue) {
    // The first job reads a pipe that never ends; the second waits behind it.
    const fs::path fifo = dir_ / "endless.mpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    test::TempDir out;
    test::TempDir queuedOut;
    Bytes small;
    Append(small, 0, Picture(100, true, 0x33));
    WriteFile(dir_ / "queued.mpg", small);

    std::mutex mutex;
    std::vector<AviConvertResult> done;
    AviConvertThread converter([&](const AviConvertJob&, const AviConvertResult& r) {
        std::lock_guard lock(mutex);
        done.push_back(r);
    });
    converter.Enqueue(Job(fifo, out.path(), "endless"));
    converter.Enqueue(Job(dir_ / "queued.mpg", queuedOut.path(), "queued"));
    // The feeder is declared after the converter, so it is destroyed first. Its join therefore
    // relies on Stop having already closed the pipe's read end.
    PipeFeeder feeder(fifo);
    // The running file exists (under its temporary name) once the key frame is in.
    ASSERT_TRUE(test::WaitFor([&] { return !Names(out.path()).empty(); }));
    ASSERT_TRUE(test::WaitFor([&] { return feeder.records() > 10; }));

    converter.Stop();

    EXPECT_FALSE(converter.Busy());
    // Only the running job counts: the queued job is dropped without running, and the callback
    // fires once, for the stopped job.
    EXPECT_EQ(converter.Count(), 1);
    EXPECT_TRUE(Names(out.path()).empty());
    EXPECT_TRUE(Names(queuedOut.path()).empty());
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_TRUE(done[0].stopped);
        EXPECT_TRUE(done[0].avis.empty());
    }
    ExpectInOrder({" === AVI THREAD START  === AviThreadCount = 1 ", "AVI abandoned ",
                   " === AVI THREAD END  === AviThreadCount = 1 "});
    // A second Stop must do nothing, and a job enqueued after Stop must not make the converter
    // busy.
    converter.Stop();  // again: nothing left to do
    converter.Enqueue(Job(dir_ / "queued.mpg", queuedOut.path(), "late"));
    EXPECT_FALSE(converter.Busy());
}

TEST_F(BackupConvertTest, QueuedJobsAllRunInOrder) {
    Bytes one;
    Append(one, 1, Picture(100, true, 0x01));
    WriteFile(dir_ / "one.mpg", one);
    Bytes three;
    Append(three, 15, Picture(100, true, 0x03));
    Append(three, 15, Picture(100, false, 0x03));
    WriteFile(dir_ / "three.mpg", three);

    std::mutex mutex;
    std::vector<std::string> order;
    std::vector<AviConvertResult> results;
    AviConvertThread converter([&](const AviConvertJob& job, const AviConvertResult& r) {
        std::lock_guard lock(mutex);
        order.push_back(fs::path(job.videoPath).filename().string());
        results.push_back(r);
    });
    converter.Enqueue(Job(dir_ / "one.mpg", dir_.path(), "one"));
    // two.mpg is never written. This job still counts and still reaches the callback, with opened
    // false and the error text of ENOENT.
    converter.Enqueue(Job(dir_ / "two.mpg", dir_.path(), "two"));  // not there
    converter.Enqueue(Job(dir_ / "three.mpg", dir_.path(), "three"));
    // The wait is bounded at 60000 ms so that a stuck worker fails the test instead of hanging it.
    ASSERT_TRUE(converter.WaitIdle(60000));

    EXPECT_FALSE(converter.Busy());
    EXPECT_EQ(converter.Count(), 3);
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<std::string>{"one.mpg", "two.mpg", "three.mpg"}));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[0].ReadToEnd());
    EXPECT_FALSE(results[1].opened);
    EXPECT_EQ(results[1].openError, "No such file or directory");
    ASSERT_EQ(results[2].avis.size(), 1u);
    EXPECT_EQ(results[2].avis[0].frames, 2);
    // Channel 1 becomes one_CH2.avi and channel 15 becomes three_CH16.avi.
    EXPECT_TRUE(fs::exists(dir_ / "one_CH2.avi"));
    EXPECT_TRUE(fs::exists(dir_ / "three_CH16.avi"));
    ExpectInOrder({" === AVI THREAD START  === AviThreadCount = 1 ",
                   " === AVI THREAD END  === AviThreadCount = 1 ",
                   " === AVI THREAD START  === AviThreadCount = 2 ", "File Open error",
                   " === AVI THREAD END  === AviThreadCount = 2 ",
                   " === AVI THREAD START  === AviThreadCount = 3 ",
                   " === AVI THREAD END  === AviThreadCount = 3 "});
}

}  // namespace
}  // namespace quenmar
