/*
 * Exercises RawRecorder, which records one slot's frames into a pair of files per channel. The
 * header file holds fixed-size index entries: the stored VideoHeader followed by a little-endian
 * 32-bit offset. The data file holds the payloads back to back. ReadPair parses a pair back, and
 * ExpectConsistent and ExpectHolds check offsets and bytes against the frames fed. The tests cover
 * start and stop, per-channel waiting for a key frame, renaming older pairs by their modification
 * time, and per-channel size limits. They also cover open failures made with colliding
 * directories, write failures forced through RLIMIT_FSIZE, malformed frames, and Append racing
 * Stop.
 */
#include "record/raw_recorder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "base/log.h"
#include "support/temp_dir.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

// A slot with numbers both above and below it, so frames can be sent from slots 0 and 3 and shown
// to be ignored.
constexpr int kSlot = 2;

// nTime and nKeyIndex follow the frame number, so headers of different frames differ. reserved60
// is given a non-zero pattern, so the byte-for-byte header comparison in ExpectHolds shows whether
// that field is stored as given.
VideoHeader Header(int channel, int frameType, std::size_t size, std::uint32_t index = 0) {
    VideoHeader h;
    h.szData = static_cast<std::uint32_t>(size);
    h.nKeyIndex = index;
    h.nFrameType = static_cast<std::uint32_t>(frameType);
    h.bMotion = 1;
    h.nChannel = static_cast<std::uint32_t>(channel);
    h.nWidth = 352;
    h.nHeight = 240;
    h.nTime = 1200000000u + index;
    h.reserved60 = 0xA5A5A5A5u;
    return h;
}

// Bytes that tell channel, frame and position apart.
std::vector<std::uint8_t> Payload(int channel, int frame, std::size_t size) {
    // The value is truncated to 8 bits. For channel 3, frame 1, position 0 it is 3 * 31 + 1 * 7 +
    // 0 = 100.
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(channel * 31 + frame * 7 + i);
    return bytes;
}

struct Frame {
    VideoHeader header;
    std::vector<std::uint8_t> payload;
};

Frame MakeFrame(int channel, int frame, int frameType, std::size_t size) {
    return {Header(channel, frameType, size, static_cast<std::uint32_t>(frame)),
            Payload(channel, frame, size)};
}

// A pair of files read back: every entry with its header, offset and the payload it points at.
struct Entry {
    // headerBytes keeps the raw stored bytes, so the checks compare exactly what was written
    // rather than the parsed fields.
    VideoHeader header;
    std::uint32_t offset = 0;
    std::string headerBytes;  // the 66 bytes as stored
};

struct Pair {
    std::vector<Entry> entries;
    std::string data;
    std::size_t headerFileSize = 0;
};

Pair ReadPair(const fs::path& headerFile, const fs::path& dataFile) {
    Pair p;
    const std::string h = ReadFileBytes(headerFile);
    p.headerFileSize = h.size();
    p.data = ReadFileBytes(dataFile);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(h.data());
    // Only whole entries are read. headerFileSize still counts a trailing partial entry, so
    // ExpectConsistent can catch it.
    for (std::size_t at = 0; at + kRawIndexEntrySize <= h.size(); at += kRawIndexEntrySize) {
        Entry e;
        e.header = VideoHeader::Read(bytes + at, kVideoHeaderSize);
        e.offset = LoadU32LE(bytes + at + kVideoHeaderSize);
        e.headerBytes = h.substr(at, kVideoHeaderSize);
        p.entries.push_back(e);
    }
    return p;
}

std::string AsString(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Every entry points at a whole payload, one after the other, up to the end of the data file.
void ExpectConsistent(const Pair& p) {
    // Checks two rules. The header file ends on an entry boundary, and the offsets run without
    // gaps. Payloads of 1200, 17, 400 and 1 bytes must sit at offsets 0, 1200, 1217 and 1617, and
    // the data file must be 1618 bytes long.
    EXPECT_EQ(p.headerFileSize % kRawIndexEntrySize, 0u);
    std::uint64_t offset = 0;
    for (const Entry& e : p.entries) {
        EXPECT_EQ(e.offset, offset);
        offset += e.header.szData;
    }
    EXPECT_EQ(offset, p.data.size());
}

// The pair holds exactly `frames`, in order.
void ExpectHolds(const Pair& p, const std::vector<Frame>& frames) {
    // Compares each entry with the frame's serialised header from Bytes() and checks its offset
    // against the running total of payload sizes. The data file must equal all payloads joined in
    // order.
    ASSERT_EQ(p.entries.size(), frames.size());
    std::string data;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto stored = frames[i].header.Bytes();
        EXPECT_EQ(p.entries[i].headerBytes, std::string(stored.begin(), stored.end())) << i;
        EXPECT_EQ(p.entries[i].offset, data.size()) << i;
        data += AsString(frames[i].payload);
    }
    EXPECT_EQ(p.data, data);
}

// Appends from receiving threads may report failures or stopped channels while the test thread
// reads them, so every access takes the mutex.
class Observer : public RawRecorderObserver {
  public:
    void OnRawRecordingFailed(const std::string& message) override {
        std::lock_guard lock(mutex_);
        failures_.push_back(message);
    }
    void OnRawChannelStopped(int channel, const std::string& why) override {
        std::lock_guard lock(mutex_);
        stopped_.emplace_back(channel, why);
    }
    std::vector<std::string> failures() const {
        std::lock_guard lock(mutex_);
        return failures_;
    }
    std::vector<int> stoppedChannels() const {
        std::lock_guard lock(mutex_);
        std::vector<int> channels;
        for (const auto& s : stopped_)
            channels.push_back(s.first);
        return channels;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> failures_;
    std::vector<std::pair<int, std::string>> stopped_;
};

class RawRecorderTest : public ::testing::Test {
  protected:
    void SetUp() override { SetLogFile(log_.string()); }
    void TearDown() override { SetLogFile(""); }

    // The channel is written with two digits. A suffix names a kept earlier pair, so channel 7
    // with "_20210304_050607" becomes RecHdr07_20210304_050607.dat.
    fs::path HeaderFile(int c, const std::string& suffix = "") const {
        char name[64];
        std::snprintf(name, sizeof name, "RecHdr%02d%s.dat", c, suffix.c_str());
        return folder_ / name;
    }
    fs::path DataFile(int c, const std::string& suffix = "") const {
        char name[64];
        std::snprintf(name, sizeof name, "RecRaw%02d%s.dat", c, suffix.c_str());
        return folder_ / name;
    }
    Pair ReadChannel(int c, const std::string& suffix = "") const {
        return ReadPair(HeaderFile(c, suffix), DataFile(c, suffix));
    }
    static void Feed(RawRecorder& r, const std::vector<Frame>& frames, int slot = kSlot) {
        for (const Frame& f : frames)
            r.Append(slot, f.header, f.payload);
    }
    std::string Log() const { return ReadFileBytes(log_); }

    TempDir dir_;
    // This folder does not exist at first. It is made by Start, which the tests rely on to show
    // that a refused or never-made start leaves no folder.
    fs::path folder_ = dir_ / "rec";
    fs::path log_ = dir_ / "log.txt";
    Observer observer_;
};

TEST_F(RawRecorderTest, EntriesPointAtThePayloadsInOrder) {
    RawRecorder recorder({}, &observer_);
    // A trailing slash on the folder is accepted. The four payloads total 1200 + 17 + 400 + 1 =
    // 1618 bytes, and the last one starts at 1617. After Stop, Slot() returns -1.
    ASSERT_TRUE(recorder.Start(kSlot, folder_.string() + "/"));  // made when missing
    EXPECT_TRUE(recorder.Active());
    EXPECT_EQ(recorder.Slot(), kSlot);
    const std::vector<Frame> frames = {MakeFrame(3, 0, 0, 1200), MakeFrame(3, 1, 1, 17),
                                       MakeFrame(3, 2, 1, 400), MakeFrame(3, 3, 0, 1)};
    Feed(recorder, frames);

    const std::vector<RawChannelReport> reports = recorder.Stop();
    EXPECT_FALSE(recorder.Active());
    EXPECT_EQ(recorder.Slot(), -1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].channel, 3);
    EXPECT_EQ(reports[0].frames, 4u);
    EXPECT_EQ(reports[0].dataBytes, 1618u);
    EXPECT_EQ(reports[0].headerPath, HeaderFile(3).string());
    EXPECT_EQ(reports[0].dataPath, DataFile(3).string());
    EXPECT_FALSE(reports[0].failed);

    const Pair p = ReadChannel(3);
    EXPECT_EQ(p.headerFileSize, 4 * kRawIndexEntrySize);
    ExpectHolds(p, frames);
    ASSERT_EQ(p.entries.size(), 4u);
    EXPECT_EQ(p.entries[3].offset, 1617u);
    EXPECT_TRUE(observer_.failures().empty());
    EXPECT_TRUE(observer_.stoppedChannels().empty());
}

TEST_F(RawRecorderTest, EachChannelStartsAtItsOwnFirstKeyFrame) {
    RawRecorder recorder({}, &observer_);
    ASSERT_TRUE(recorder.Start(kSlot, folder_.string()));
    const Frame p0a = MakeFrame(0, 0, 1, 50), p0b = MakeFrame(0, 1, 1, 60);
    const Frame k0 = MakeFrame(0, 2, 0, 70), p0c = MakeFrame(0, 3, 1, 80);
    const Frame k1 = MakeFrame(1, 0, 0, 90), p1 = MakeFrame(1, 1, 1, 10);
    const Frame onlyP = MakeFrame(5, 0, 1, 20);
    // Channel 0's two leading P frames are dropped until k0 arrives. Channel 1 starts right away
    // with k1. Channel 5 only ever gets P frames, so it gets no files and no report. Reports come
    // ordered by channel.
    Feed(recorder, {p0a, k1, p0b, onlyP, k0, p1, p0c, onlyP});

    const std::vector<RawChannelReport> reports = recorder.Stop();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].channel, 0);
    EXPECT_EQ(reports[1].channel, 1);
    ExpectHolds(ReadChannel(0), {k0, p0c});
    ExpectHolds(ReadChannel(1), {k1, p1});
    EXPECT_FALSE(fs::exists(HeaderFile(5)));
    EXPECT_FALSE(fs::exists(DataFile(5)));
}

TEST_F(RawRecorderTest, FramesOfOtherSlotsAreIgnored) {
    RawRecorder recorder({}, &observer_);
    ASSERT_TRUE(recorder.Start(kSlot, folder_.string()));
    const Frame mine = MakeFrame(4, 0, 0, 30), theirs = MakeFrame(4, 1, 0, 40);
    const Frame mineToo = MakeFrame(4, 2, 1, 50);
    // Only frames of the slot given to Start are taken, whether the other slot number is above or
    // below it.
    recorder.Append(kSlot + 1, theirs.header, theirs.payload);
    recorder.Append(kSlot, mine.header, mine.payload);
    recorder.Append(0, theirs.header, theirs.payload);
    recorder.Append(kSlot, mineToo.header, mineToo.payload);
    recorder.Stop();
    ExpectHolds(ReadChannel(4), {mine, mineToo});
}

TEST_F(RawRecorderTest, NothingIsTakenWhileStopped) {
    RawRecorder recorder({}, &observer_);
    const Frame k = MakeFrame(0, 0, 0, 30);
    // An Append before any Start makes nothing, not even the folder. A second Start while
    // recording is refused and keeps the first slot. An Append after Stop creates no pair.
    recorder.Append(kSlot, k.header, k.payload);
    EXPECT_TRUE(recorder.Stop().empty());
    EXPECT_FALSE(fs::exists(folder_));

    ASSERT_TRUE(recorder.Start(kSlot, folder_.string()));
    EXPECT_FALSE(recorder.Start(kSlot + 1, (dir_ / "other").string()));  // already recording
    EXPECT_EQ(recorder.Slot(), kSlot);
    recorder.Stop();
    recorder.Append(kSlot, k.header, k.payload);
    EXPECT_FALSE(fs::exists(HeaderFile(0)));
}

TEST_F(RawRecorderTest, FolderThatCannotBeMadeRefusesTheStart) {
    test::WriteFileBytes(dir_ / "plain", "x");
    RawRecorder recorder({}, &observer_);
    // Start fails when the folder path runs through a plain file or is empty, and the recorder
    // stays inactive.
    EXPECT_FALSE(recorder.Start(kSlot, (dir_ / "plain" / "rec").string()));
    EXPECT_FALSE(recorder.Start(kSlot, ""));
    EXPECT_FALSE(recorder.Active());
}

// Sets a file's modification time to a local date and time.
void SetModified(const fs::path& file, int year, int month, int day, int hour, int minute,
                 int second) {
    // tm_isdst = -1 lets mktime decide on daylight saving time for that local date. utimensat then
    // sets both the access and the modification time to the result.
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST_F(RawRecorderTest, EarlierRecordingsAreKeptUnderTheirDatedNames) {
    RawRecorder recorder({}, &observer_);
    std::vector<std::vector<Frame>> runs;
    // After each run the data file's modification time is set to the same moment. When the channel
    // opens its pair again, the old pair moves to a name built from that time as _YYYYMMDD_HHMMSS.
    // The second pair with that time gets _1, and the log names the renamed file.
    for (int run = 0; run < 3; ++run) {
        runs.push_back({MakeFrame(7, run * 10, 0, 100 + run), MakeFrame(7, run * 10 + 1, 1, 9)});
        ASSERT_TRUE(recorder.Start(kSlot, folder_.string()));
        Feed(recorder, runs.back());
        recorder.Stop();
        // The same last change twice: the second pair to keep needs another name.
        SetModified(DataFile(7), 2021, 3, 4, 5, 6, 7);
    }
    ExpectHolds(ReadChannel(7, "_20210304_050607"), runs[0]);
    ExpectHolds(ReadChannel(7, "_20210304_050607_1"), runs[1]);
    ExpectHolds(ReadChannel(7), runs[2]);
    EXPECT_NE(Log().find("RecRaw07_20210304_050607_1.dat"), std::string::npos);

    // A pair that holds nothing is simply used again.
    ASSERT_TRUE(recorder.Start(kSlot, folder_.string()));
    // A run with no frames opens no pair and returns no reports, so run 3's undated pair is still
    // there to be emptied. An empty pair is then reused in place rather than renamed, so the
    // number of files stays the same.
    EXPECT_EQ(recorder.Stop().size(), 0u);
    fs::resize_file(HeaderFile(7), 0);
    fs::resize_file(DataFile(7), 0);
    const std::size_t filesBefore =
        std::distance(fs::directory_iterator(folder_), fs::directory_iterator());
    ASSERT_TRUE(recorder.Start(kSlot, folder_.string()));
    Feed(recorder, runs[0]);
    recorder.Stop();
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(filesBefore));
    ExpectHolds(ReadChannel(7), runs[0]);
}

TEST_F(RawRecorderTest, SizeLimitStopsThatChannelOnly) {
    RawRecorderOptions options;
    options.maxDataBytes = 250;
    RawRecorder recorder(options, &observer_);
    ASSERT_TRUE(recorder.Start(kSlot, folder_.string()));
    // 100 + 100 + 50 reaches the limit exactly; the next byte would pass it.
    const std::vector<Frame> fits = {MakeFrame(0, 0, 0, 100), MakeFrame(0, 1, 1, 100),
                                     MakeFrame(0, 2, 1, 50)};
    // Channel 0's payloads reach the 250-byte limit exactly. Its next 1-byte frame stops that
    // channel alone and is reported to the observer. Channel 1's three 10-byte frames all go in,
    // the recording as a whole stays active, and nothing is reported as a general failure.
    Feed(recorder, fits);
    Feed(recorder, {MakeFrame(1, 0, 0, 10), MakeFrame(0, 3, 1, 1), MakeFrame(1, 1, 1, 10)});
    EXPECT_EQ(observer_.stoppedChannels(), std::vector<int>{0});
    // A stopped channel stays stopped, key frame or not; the others go on.
    Feed(recorder, {MakeFrame(0, 4, 0, 5), MakeFrame(1, 2, 1, 10)});
    EXPECT_TRUE(recorder.Active());

    const std::vector<RawChannelReport> reports = recorder.Stop();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[0].failed);
    EXPECT_EQ(reports[0].dataBytes, 250u);
    EXPECT_FALSE(reports[1].failed);
    EXPECT_EQ(reports[1].frames, 3u);
    ExpectHolds(ReadChannel(0), fits);
    EXPECT_EQ(observer_.stoppedChannels(), std::vector<int>{0});
    EXPECT_TRUE(observer_.failures().empty());
}

// Each case names one way of making the open of channel 0's pair fail after the recording has
// started and channel 1's pair is open.
struct OpenFailureCase {
    const char* name;
    // Makes channel 0's pair impossible to open once the recording runs.
    void (*spoil)(const fs::path& folder);
};

class RawOpenFailureTest : public RawRecorderTest,
                           public ::testing::WithParamInterface<OpenFailureCase> {};

// Channel 0's first key frame triggers the failing open. This stops the whole recording and
// reports kRawOpenErrorMessage once, both to the observer and in the log. Stop still reports
// channel 1 with the single frame it wrote before the failure.
TEST_P(RawOpenFailureTest, StopsTheWholeRecordingWithTheMessage) {
    RawRecorder recorder({}, &observer_);
    ASSERT_TRUE(recorder.Start(kSlot, folder_.string()));
    const Frame k1 = MakeFrame(1, 0, 0, 40);
    Feed(recorder, {k1});
    GetParam().spoil(folder_);

    Feed(recorder, {MakeFrame(0, 0, 0, 30)});
    EXPECT_EQ(observer_.failures(), std::vector<std::string>{std::string(kRawOpenErrorMessage)});
    EXPECT_FALSE(recorder.Active());
    EXPECT_NE(Log().find(std::string(kRawOpenErrorMessage)), std::string::npos);
    // Everything is closed: later frames go nowhere.
    Feed(recorder, {MakeFrame(1, 1, 1, 40), MakeFrame(0, 1, 0, 30)});
    EXPECT_EQ(observer_.failures().size(), 1u);

    const std::vector<RawChannelReport> reports = recorder.Stop();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].channel, 1);
    EXPECT_EQ(reports[0].frames, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Spoiled, RawOpenFailureTest,
    ::testing::Values(
        OpenFailureCase{"HeaderNameTaken",
                        [](const fs::path& f) { fs::create_directory(f / "RecHdr00.dat"); }},
        OpenFailureCase{"DataNameTaken",
                        [](const fs::path& f) { fs::create_directory(f / "RecRaw00.dat"); }},
        OpenFailureCase{"FolderGone",
                        [](const fs::path& f) {
                            // The folder is moved aside and a plain file takes its name, so no
                            // pair can be created at that path.
                            fs::rename(f, f.string() + ".old");
                            test::WriteFileBytes(f, "not a folder");
                        }}),
    [](const auto& info) { return std::string(info.param.name); });

// Limits the size of every file the process writes, as a full disk would; restored on exit.
class FileSizeLimit {
  public:
    // Only the soft limit rlim_cur is lowered; the hard limit stays as it was. SIGXFSZ is ignored
    // while the limit holds, so writing past it fails with an error rather than ending the
    // process. ok() is false if setrlimit refuses.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of killing us
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        // The limit is put back before the signal handling, so the signal is ignored for as long
        // as the lowered limit is in force.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    bool ok() const { return ok_; }

  private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
    bool ok_ = false;
};

struct WriteFailureCase {
    const char* name;
    std::size_t payloadSize;    // channel 0's frames
    std::size_t framesThatFit;  // whole entries the limit leaves room for
};

class RawWriteFailureTest : public RawRecorderTest,
                            public ::testing::WithParamInterface<WriteFailureCase> {};

TEST_P(RawWriteFailureTest, StopsTheChannelAndKeepsThePairConsistent) {
    // Each file may grow to 1000 bytes. Channel 1's files stay at 20 data bytes and two entries,
    // so only channel 0 fails. The limit ends with its scope before Stop, so closing the pair runs
    // without it. Channel 0 must keep exactly the frames that fit, with a consistent pair, and the
    // partial frame must be taken back.
    constexpr rlim_t kLimit = 1000;
    const WriteFailureCase& c = GetParam();
    RawRecorder recorder({}, &observer_);
    ASSERT_TRUE(recorder.Start(kSlot, folder_.string()));
    std::vector<Frame> channel0;
    for (int i = 0; i < 20; ++i)
        channel0.push_back(MakeFrame(0, i, i == 0 ? 0 : 1, c.payloadSize));
    const std::vector<Frame> channel1 = {MakeFrame(1, 0, 0, 10), MakeFrame(1, 1, 1, 10)};
    {
        FileSizeLimit limit(kLimit);
        ASSERT_TRUE(limit.ok());
        Feed(recorder, {channel1[0]});
        Feed(recorder, channel0);
        Feed(recorder, {channel1[1]});
    }
    EXPECT_EQ(observer_.stoppedChannels(), std::vector<int>{0});
    EXPECT_TRUE(recorder.Active());
    const std::vector<RawChannelReport> reports = recorder.Stop();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[0].failed);
    EXPECT_EQ(reports[0].frames, c.framesThatFit);
    EXPECT_FALSE(reports[1].failed);

    const Pair p = ReadChannel(0);
    ExpectConsistent(p);
    ExpectHolds(p, std::vector<Frame>(channel0.begin(), channel0.begin() + c.framesThatFit));
    ExpectHolds(ReadChannel(1), channel1);
}

// Each index entry is 66 header bytes plus a 4-byte offset, 70 bytes in all. With 300-byte
// payloads, 900 data bytes fit and 1200 would not. With 10-byte payloads the data file reaches
// only 150 bytes, so the header file's 1050 bytes is the write that fails.
INSTANTIATE_TEST_SUITE_P(
    Limited, RawWriteFailureTest,
    ::testing::Values(
        // The data file reaches the limit first: 3 x 300 fit, the fourth payload is cut.
        WriteFailureCase{"DataWriteFails", 300, 3},
        // The header file reaches it first: 14 x 70 fit, the fifteenth entry is cut after its
        // payload was written, which is taken back.
        WriteFailureCase{"HeaderWriteFails", 10, 14}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers channels beyond the sixteen valid ones and szData that is one more or one less than the
// bytes given.
struct DroppedCase {
    const char* name;
    std::uint32_t channel;
    std::int64_t sizeDelta;  // szData minus the bytes handed over
};

class RawDroppedFrameTest : public RawRecorderTest,
                            public ::testing::WithParamInterface<DroppedCase> {};

// The bad frame is a key frame fed twice. It must produce exactly one "dropped" log line and no
// files. Only channel 2's good frame creates a pair, so the folder holds just those two files.
TEST_P(RawDroppedFrameTest, IsLoggedOnceAndWrittenNowhere) {
    const DroppedCase& c = GetParam();
    RawRecorder recorder({}, &observer_);
    ASSERT_TRUE(recorder.Start(kSlot, folder_.string()));
    Frame bad = MakeFrame(0, 0, 0, 40);
    bad.header.nChannel = c.channel;
    bad.header.szData = static_cast<std::uint32_t>(40 + c.sizeDelta);
    Feed(recorder, {bad, bad});
    const Frame good = MakeFrame(2, 0, 0, 40);
    Feed(recorder, {good});

    const std::vector<RawChannelReport> reports = recorder.Stop();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].channel, 2);
    ExpectHolds(ReadChannel(2), {good});
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
    const std::string log = Log();
    const auto first = log.find("dropped");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("dropped", first + 1), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Frames, RawDroppedFrameTest,
                         ::testing::Values(DroppedCase{"Channel16", 16, 0},
                                           DroppedCase{"ChannelHuge", 0xFFFFFFFFu, 0},
                                           DroppedCase{"SizeAboveBytes", 0, 1},
                                           DroppedCase{"SizeBelowBytes", 0, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RawRecorderTest, ReceiveThreadsAppendWhileAnotherThreadStops) {
    RawRecorder recorder({}, &observer_);
    ASSERT_TRUE(recorder.Start(kSlot, folder_.string()));
    std::atomic<int> appended{0};
    std::atomic<bool> go{false};
    // Both feeding threads wait on `go` so that they start together. Each appends 400 frames to
    // its channel, with a key frame every tenth frame and payload sizes from 64 to 263 bytes. The
    // stopper calls Stop once 100 frames have gone in, while appends are still running.
    auto feed = [&](int channel) {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < 400; ++i) {
            const Frame f = MakeFrame(channel, i, i % 10 == 0 ? 0 : 1, 64 + (i * 13) % 200);
            recorder.Append(kSlot, f.header, f.payload);
            ++appended;
        }
    };
    std::vector<RawChannelReport> reports;
    std::thread a(feed, 0), b(feed, 1);
    std::thread stopper([&] {
        while (appended < 100)
            std::this_thread::yield();
        reports = recorder.Stop();
    });
    go = true;
    a.join();
    b.join();
    stopper.join();

    EXPECT_FALSE(recorder.Active());
    // The stopper waits for 100 appends, so at least one channel has recorded its key frame, frame
    // 0, and been reported.
    ASSERT_GE(reports.size(), 1u);
    for (const RawChannelReport& r : reports) {
        const Pair p = ReadChannel(r.channel);
        ExpectConsistent(p);
        ASSERT_EQ(p.entries.size(), r.frames);
        EXPECT_EQ(p.data.size(), r.dataBytes);
        // The frames of a channel, from its first key frame on, without a gap.
        for (std::size_t i = 0; i < p.entries.size(); ++i) {
            const Entry& e = p.entries[i];
            EXPECT_EQ(e.header.nChannel, static_cast<std::uint32_t>(r.channel));
            EXPECT_EQ(e.header.nKeyIndex, i);
            EXPECT_EQ(p.data.substr(e.offset, e.header.szData),
                      AsString(Payload(r.channel, static_cast<int>(i), e.header.szData)));
        }
    }
}

}  // namespace
}  // namespace quenmar
