/*
 * Drives BackupRun against a fake link and a real BackupWriter that writes into a temporary
 * folder, with a clock the tests move by hand. The writer and the run read the same now_ counter,
 * so one advance moves both the writer's 10 s quiet limit and the run's 30 s stall limit. A test
 * calls Start with a list of entries, which sends the first request. It then feeds chunks to the
 * writer as the receive side would and calls Poll so the run notices ended files, stalls and a
 * lost link. TakeEnd and TakeReports then give the outcome and the report for each file.
 */
#include "playback/backup_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "base/byte_order.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using ::testing::HasSubstr;

// This is the only slot the fake link reports as connected. Chunks sent for kSlot + 1 show that
// other slots are dropped.
constexpr int kSlot = 2;

// Each request's slot is stored together with the name read from the 24 bytes at offset 12.
// Clearing connected or sendWorks makes the link look lost or makes sending fail.
class FakeLink final : public BackupLink {
  public:
    bool IsConnected(int slot) const override { return slot == kSlot && connected; }
    bool Send(int slot, const PktHdr& pkt) override {
        if (!sendWorks) return false;
        sent.emplace_back(slot, GetText(pkt, 12, 24));
        return true;
    }
    bool connected = true;
    bool sendWorks = true;
    std::vector<std::pair<int, std::string>> sent;  // slot, requested name
};

// The entry is built directly rather than parsed from a record, so names like "x.mpg" reach the
// run's own name check.
BackupListEntry Entry(const std::string& name, std::uint32_t size) {
    BackupListEntry e;
    e.fileName = name;
    e.terminated = true;
    e.fileSize = size;
    return e;
}

// The span only views the string's bytes. Every call here passes it straight into an Append,
// within the full expression where the string, even a temporary one, is still alive.
std::span<const std::uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class BackupRunTest : public ::testing::Test {
  public:
    // Members are built in declaration order, so now_ and link_ already exist when the writer and
    // the run take them. The 10000 passed to the writer is the quiet time that frees it after a
    // cancel.
    BackupRunTest()
        : writer_(BackupWriterOptions{10000, [this] { return now_.load(); }}),
          run_(writer_, link_, RunOptions()) {}

    // convert only records each video path, so tests can check which files were handed on and in
    // what order.
    BackupRunOptions RunOptions() {
        BackupRunOptions o;
        o.stallMs = 30000;
        o.clockMs = [this] { return now_.load(); };
        o.convert = [this](const BackupPaths& p) { converted_.push_back(p.video); };
        return o;
    }

    std::string Dir() const { return (dir_.path() / "save").string(); }
    fs::path Normal(const std::string& name) const { return dir_.path() / "save/DVR1/normal" / name; }
    fs::path Audio(const std::string& name) const { return dir_.path() / "save/DVR1/audio" / name; }

    // An ASSERT inside a void helper returns only from the helper, so a failed Start marks the
    // test failed while the test body keeps running.
    void Start(std::vector<BackupListEntry> files) {
        ASSERT_TRUE(run_.Start(kSlot, "DVR1", Dir(), std::move(files)));
    }
    // One whole file as the DVR sends it: two video chunks, an audio chunk, the end.
    void SendFile(const std::string& video, const std::string& audio, std::uint32_t size) {
        // The audio chunk arrives between the two video halves, so the run must keep the two
        // streams apart within one file.
        const std::size_t half = video.size() / 2;
        writer_.AppendVideo(kSlot, size, Bytes(video.substr(0, half)));
        writer_.AppendAudio(kSlot, 0, Bytes(audio));
        writer_.AppendVideo(kSlot, size, Bytes(video.substr(half)));
        writer_.End(kSlot);
    }

    test::TempDir dir_;
    std::atomic<std::int64_t> now_{1000};
    FakeLink link_;
    BackupWriter writer_;
    BackupRun run_;
    // This member is declared after run_, which is fine because the convert callback only touches
    // it during Poll, after construction is done.
    std::vector<std::string> converted_;
};

const char kName1[] = "20260312140000.mpg_001";
const char kName2[] = "20260312140100.mpg_002";

// Start sends only the first request and already creates the .part file and the Avitmp.bak marker.
// After 1000 of 5000 bytes the progress is 20%. The second request goes out only after End and
// Poll, and each completed .part is renamed and handed to convert.
TEST_F(BackupRunTest, FilesAreRequestedOneAfterAnotherAndNamedWhenTheDvrEndsThem) {
    const std::string v1(5000, 'a'), v2(3000, 'b'), a1(768, 'x'), a2(1536, 'y');
    Start({Entry(kName1, 5000), Entry(kName2, 3000)});
    ASSERT_EQ(link_.sent.size(), 1u);
    EXPECT_EQ(link_.sent[0], std::make_pair(kSlot, std::string(kName1)));
    EXPECT_TRUE(fs::exists(Normal("20260312140000.mpg.part")));
    EXPECT_TRUE(fs::exists(dir_.path() / "save/DVR1/20260312140000/Avitmp.bak"));

    writer_.AppendVideo(kSlot, 5000, Bytes(v1.substr(0, 1000)));
    run_.Poll();
    const BackupProgress p = run_.Progress();
    EXPECT_TRUE(p.active);
    EXPECT_EQ(p.percent, 20);
    EXPECT_EQ(p.filesDone, 0);
    EXPECT_EQ(link_.sent.size(), 1u);  // nothing more until the end

    writer_.AppendVideo(kSlot, 5000, Bytes(v1.substr(1000)));
    writer_.AppendAudio(kSlot, 0, Bytes(a1));
    writer_.End(kSlot);
    run_.Poll();
    ASSERT_EQ(link_.sent.size(), 2u);
    EXPECT_EQ(link_.sent[1].second, kName2);
    SendFile(v2, a2, 3000);
    run_.Poll();

    EXPECT_FALSE(run_.running());
    EXPECT_EQ(run_.TakeEnd(), BackupRunEnd::kDone);
    const std::vector<BackupFileReport> reports = run_.TakeReports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[0].complete);
    EXPECT_EQ(reports[0].videoBytes, 5000u);
    EXPECT_EQ(reports[0].audioBytes, 768u);
    EXPECT_EQ(reports[1].number, 2);
    EXPECT_EQ(ReadFileBytes(Normal("20260312140000.mpg")), v1);
    EXPECT_EQ(ReadFileBytes(Audio("20260312140000.g723")), a1);
    EXPECT_EQ(ReadFileBytes(Normal("20260312140100.mpg")), v2);
    EXPECT_EQ(ReadFileBytes(Audio("20260312140100.g723")), a2);
    EXPECT_FALSE(fs::exists(Normal("20260312140000.mpg.part")));
    EXPECT_EQ(converted_, (std::vector<std::string>{Normal("20260312140000.mpg").string(),
                                                    Normal("20260312140100.mpg").string()}));
}

// The first file ends after 600 of 5000 bytes, so its report is incomplete with "600 / 5000". It
// is still kept under its final name and converted, and the next file is still requested, but the
// whole run ends as kFailed.
TEST_F(BackupRunTest, AnEarlyEndFailsOnlyThatFileWhichIsKeptAndConverted) {
    Start({Entry(kName1, 5000), Entry(kName2, 10)});
    SendFile(std::string(600, 'a'), "", 5000);
    run_.Poll();
    SendFile(std::string(10, 'b'), "", 10);
    run_.Poll();
    EXPECT_EQ(run_.TakeEnd(), BackupRunEnd::kFailed);
    const std::vector<BackupFileReport> reports = run_.TakeReports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_FALSE(reports[0].complete);
    EXPECT_EQ(reports[0].error, "600 / 5000");
    EXPECT_TRUE(reports[0].converted);
    EXPECT_EQ(ReadFileBytes(Normal("20260312140000.mpg")).size(), 600u);
    EXPECT_TRUE(reports[1].complete);
    EXPECT_EQ(converted_.size(), 2u);
}

// Both rejected names get reports without any request being sent. The final walk checks that every
// path created lies under save and that none contains "evil".
TEST_F(BackupRunTest, AnUnsafeNameIsSkippedAndNothingIsWrittenOutsideTheFolder) {
    Start({Entry("../../../evil.mpg_001", 10), Entry("x.mpg", 10), Entry(kName1, 4)});
    ASSERT_EQ(link_.sent.size(), 1u);  // only the safe one was asked for
    EXPECT_EQ(link_.sent[0].second, kName1);
    SendFile("abcd", "", 4);
    run_.Poll();
    const std::vector<BackupFileReport> reports = run_.TakeReports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].error, "Unsafe backup name ../../../evil.mpg_001");
    EXPECT_EQ(reports[1].error, "Unsafe backup name x.mpg");
    EXPECT_TRUE(reports[2].complete);
    EXPECT_EQ(run_.TakeEnd(), BackupRunEnd::kFailed);
    for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
        const std::string rel = fs::relative(e.path(), dir_.path()).string();
        EXPECT_TRUE(rel.starts_with("save")) << rel;
        EXPECT_EQ(rel.find("evil"), std::string::npos) << rel;
    }
}

// All three cases share one fixture, so each case restarts the run and then resets the link and
// the clock at the end.
TEST_F(BackupRunTest, EachWayAFileCanBreakEndsTheRunWithItsReason) {
    struct Case {
        const char* what;
        std::function<void(BackupRunTest&)> breakIt;
        std::string reason;
    };
    const Case cases[] = {
        {"stall", [](BackupRunTest& t) { t.now_ += 30000; }, "no data for 30 s"},
        {"offline", [](BackupRunTest& t) { t.link_.connected = false; }, "connection lost"},
        {"lost chunk", [](BackupRunTest& t) { t.writer_.ChunkLost(kSlot); }, "chunk read failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        link_.connected = true;
        Start({Entry(kName1, 5000), Entry(kName2, 10)});
        writer_.AppendVideo(kSlot, 5000, Bytes(std::string(100, 'a')));
        // Adding 29999 ms of silence stays one short of stallMs, so the run must still be going
        // before the break. The stall case then adds 30000 more.
        now_ += 29999;
        run_.Poll();
        ASSERT_TRUE(run_.running());
        c.breakIt(*this);
        run_.Poll();
        EXPECT_FALSE(run_.running());
        EXPECT_EQ(run_.TakeEnd(), BackupRunEnd::kFailed);
        const std::vector<BackupFileReport> reports = run_.TakeReports();
        ASSERT_EQ(reports.size(), 1u);  // the second file was never asked for
        EXPECT_EQ(reports[0].error, c.reason);
        // A failed file keeps its .part name and the 100 bytes already written.
        EXPECT_EQ(reports[0].videoPath, Normal("20260312140000.mpg.part").string());
        EXPECT_EQ(ReadFileBytes(Normal("20260312140000.mpg.part")), std::string(100, 'a'));
        EXPECT_EQ(link_.sent.back().second, kName1);
        now_ += 20000;  // let a draining writer go quiet for the next case
        link_.sent.clear();
    }
}

// A Send that fails at Start ends the run there, before any Poll.
TEST_F(BackupRunTest, ARequestThatCannotGoOutEndsTheRun) {
    link_.sendWorks = false;
    Start({Entry(kName1, 5000)});
    EXPECT_EQ(run_.TakeEnd(), BackupRunEnd::kFailed);
    const std::vector<BackupFileReport> reports = run_.TakeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].error, "request not sent");
}

TEST_F(BackupRunTest, AnOutputThatCannotBeCreatedEndsTheRun) {
    // A regular file named save stands where the output folder must go, so the run cannot create
    // its output and sends no request.
    test::WriteFileBytes(dir_.path() / "save", "a file where the folder should be");
    Start({Entry(kName1, 5000)});
    EXPECT_TRUE(link_.sent.empty());
    const std::vector<BackupFileReport> reports = run_.TakeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0].error, HasSubstr("cannot create"));
    EXPECT_EQ(run_.TakeEnd(), BackupRunEnd::kFailed);
}

// The file size limit applies only while limit is in scope. The 8192-byte append therefore cannot
// be written in full, and the next Poll reports "cannot write".
TEST_F(BackupRunTest, AFailedWriteEndsTheRun) {
    Start({Entry(kName1, 100000)});
    {
        const test::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.ok());
        writer_.AppendVideo(kSlot, 100000, Bytes(std::string(8192, 'a')));
    }
    run_.Poll();
    const std::vector<BackupFileReport> reports = run_.TakeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0].error, HasSubstr("cannot write"));
    EXPECT_EQ(run_.TakeEnd(), BackupRunEnd::kFailed);
}

// After Cancel, chunks for the old file are dropped, and the new run holds its request until the
// old file's End arrives. The cancelled .part keeps only the 1000 bytes written before Cancel, and
// at least the two chunks that came after it count as dropped.
TEST_F(BackupRunTest, AfterCancelTheNextFileWaitsForTheOldEndAndGetsOnlyItsOwnBytes) {
    Start({Entry(kName1, 5000)});
    writer_.AppendVideo(kSlot, 5000, Bytes(std::string(1000, 'a')));
    run_.Cancel();
    EXPECT_EQ(run_.TakeEnd(), BackupRunEnd::kCancelled);
    const std::vector<BackupFileReport> cancelled = run_.TakeReports();
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(cancelled[0].error, "cancelled");

    // The DVR goes on with the cancelled file; the operator asks for the next one.
    writer_.AppendVideo(kSlot, 5000, Bytes(std::string(1000, 'a')));
    Start({Entry(kName2, 6)});
    writer_.AppendVideo(kSlot, 5000, Bytes(std::string(3000, 'a')));
    run_.Poll();
    EXPECT_EQ(link_.sent.size(), 1u);  // still only the first request
    writer_.End(kSlot);                // the cancelled file's end
    run_.Poll();
    ASSERT_EQ(link_.sent.size(), 2u);
    EXPECT_EQ(link_.sent[1].second, kName2);
    SendFile("bbbbbb", "", 6);
    run_.Poll();
    EXPECT_EQ(ReadFileBytes(Normal("20260312140100.mpg")), "bbbbbb");
    EXPECT_EQ(ReadFileBytes(Normal("20260312140000.mpg.part")), std::string(1000, 'a'));
    EXPECT_GE(writer_.DroppedChunks(), 2u);
}

// With no End for the cancelled file, the writer frees itself after 10000 ms without chunks. At
// 9999 ms the second request is still held, and one more millisecond lets it go.
TEST_F(BackupRunTest, AfterCancelTenQuietSecondsAlsoFreeTheWriter) {
    Start({Entry(kName1, 5000)});
    run_.Cancel();
    Start({Entry(kName2, 6)});
    now_ += 9999;
    run_.Poll();
    EXPECT_EQ(link_.sent.size(), 1u);
    now_ += 1;
    run_.Poll();
    EXPECT_EQ(link_.sent.size(), 2u);
}

// Four are dropped: the unasked chunk, its End, then the chunk for kSlot + 1 and that slot's End.
// None of them fails the run or adds bytes to the file.
TEST_F(BackupRunTest, ChunksOfOtherSlotsAndUnaskedChunksAreDropped) {
    writer_.AppendVideo(kSlot, 10, Bytes("unasked"));  // no file open
    writer_.End(kSlot);
    Start({Entry(kName1, 4)});
    writer_.AppendVideo(kSlot + 1, 4, Bytes("XXXX"));
    writer_.End(kSlot + 1);
    run_.Poll();
    EXPECT_TRUE(run_.running());
    SendFile("abcd", "", 4);
    run_.Poll();
    EXPECT_EQ(run_.TakeEnd(), BackupRunEnd::kDone);
    EXPECT_EQ(ReadFileBytes(Normal("20260312140000.mpg")), "abcd");
    EXPECT_EQ(writer_.DroppedChunks(), 4u);
}

// A second thread appends 512-byte video and audio chunks nonstop with a 1 GiB size, so no file
// ever completes. The .part size matches the report's count only if no append lands after Cancel
// returns.
TEST_F(BackupRunTest, CancelRacingTheReceiveThreadLeavesConsistentFiles) {
    std::atomic<bool> stop{false};
    std::thread dvr([&] {
        const std::string chunk(512, 'c');
        while (!stop.load()) {
            writer_.AppendVideo(kSlot, 1u << 30, Bytes(chunk));
            writer_.AppendAudio(kSlot, 0, Bytes(chunk));
        }
    });
    // The thread is stopped and joined on every exit, including an early return from a failed
    // ASSERT, because destroying a joinable std::thread calls std::terminate.
    struct Join {
        std::atomic<bool>& stop;
        std::thread& t;
        ~Join() {
            stop = true;
            t.join();
        }
    } join{stop, dvr};
    for (int i = 0; i < 50; ++i) {
        Start({Entry(kName1, 1u << 30)});
        run_.Poll();
        run_.Cancel();
        const std::vector<BackupFileReport> reports = run_.TakeReports();
        ASSERT_EQ(reports.size(), 1u);
        // What the report counts is what the file holds: no write slipped past the cancel.
        EXPECT_EQ(fs::file_size(Normal("20260312140000.mpg.part")), reports[0].videoBytes);
        writer_.End(kSlot);  // the DVR ends the cancelled file; the next may be asked for
    }
}

}  // namespace
}  // namespace quenmar
