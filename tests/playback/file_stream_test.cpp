// Local file playback: the pace of each frame, what the stream thread hands on (headers,
// positions, the stream header in front of a channel's first frame), the end of the file,
// the key-frame steps, records damaged after indexing, the real-time pace of whole files, and
// commands given while the thread acts on others.
//
// Most tests run the thread on a virtual clock that jumps to each deadline at once, up to a
// limit where the thread parks until the next command: the times and the order of delivery
// are then exact.

#include "playback/file_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "base/log.h"
#include "media/mpeg4_header.h"
#include "support/play_records.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"
#include "support/wait.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using SteadyTime = std::chrono::steady_clock::time_point;

// --- pacing ---

TEST(FilePacingTest, PeriodsFollowTheRateCodeTheDivisorAndTheSound) {
    struct Case {
        const char* what;
        unsigned rateCode, divisor;
        AudioLead lead;
        std::uint64_t k;
        std::uint64_t period;  // F(k + 1) - F(k)
        std::uint64_t due;     // F(k)
    };
    constexpr std::uint64_t kBig = (std::uint64_t{1} << 40) + 1;
    const Case cases[] = {
        // 30 frames a second: 33, 33, 34 ... adding up to 1000 every 30.
        {"B = 0", 0, 0, AudioLead::kNoSound, 0, 33, 0},
        {"B = 0, third", 0, 0, AudioLead::kNoSound, 2, 34, 66},
        {"B = 0, a second on", 0, 0, AudioLead::kNoSound, 30, 33, 1000},
        {"B = 0, ahead of the sound", 0, 0, AudioLead::kPictureAhead, 2, 34, 66},
        {"B = 0, behind the sound", 0, 0, AudioLead::kPictureBehind, 2, 4, 6},
        {"B = 0, behind, tenth", 0, 0, AudioLead::kPictureBehind, 9, 3, 30},
        {"B = 1", 0, 1, AudioLead::kNoSound, 2, 34, 66},
        {"B = 2: 15 a second", 0, 2, AudioLead::kNoSound, 0, 66, 0},
        {"B = 2, second", 0, 2, AudioLead::kNoSound, 1, 67, 66},
        {"B = 2 ignores the sound", 7, 2, AudioLead::kPictureBehind, 1, 67, 66},
        {"rate code 8 without sound", 8, 0, AudioLead::kNoSound, 2, 34, 66},
        {"rate code 8, B = 1", 8, 1, AudioLead::kNoSound, 1, 67, 66},
        {"rate code 8 ahead: half speed", 8, 0, AudioLead::kPictureAhead, 1, 67, 66},
        {"rate code 8 behind", 8, 0, AudioLead::kPictureBehind, 2, 4, 6},
        {"rate code 15, B = 1023", 15, 1023, AudioLead::kNoSound, 3, 34133, 102400},
        // kBig is 2 modulo 3.
        {"large k, B = 0", 0, 0, AudioLead::kNoSound, kBig, 34, kBig * 100 / 3},
        {"large k, B = 1023", 0, 1023, AudioLead::kNoSound, kBig, 34100, kBig * 34100},
        {"large k, rate code 15", 15, 1023, AudioLead::kPictureAhead, kBig, 68267,
         kBig * 204800 / 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FramePeriodMs(c.rateCode, c.divisor, c.k, c.lead), c.period);
        EXPECT_EQ(FrameDueMs(c.rateCode, c.divisor, c.k, c.lead), c.due);
    }
    // Where k * (B + 1) * 1000 no longer fits in 64 bits, F is still exact.
    constexpr std::uint64_t kHuge = (std::uint64_t{1} << 45) + 7;
    const unsigned __int128 exact = static_cast<unsigned __int128>(kHuge) * 1024000 / 30;
    EXPECT_TRUE(FrameDueMs(15, 1023, kHuge, AudioLead::kNoSound) == exact);
    EXPECT_EQ(FramePeriodMs(15, 1023, kHuge, AudioLead::kNoSound),
              static_cast<std::uint64_t>(static_cast<unsigned __int128>(kHuge + 1) * 1024000 / 30 -
                                         exact));
    // Thirty periods of a 30 fps stream are one second exactly, wherever they start.
    std::uint64_t sum = 0;
    for (std::uint64_t k = kBig; k < kBig + 30; ++k)
        sum += FramePeriodMs(0, 0, k, AudioLead::kNoSound);
    EXPECT_EQ(sum, 1000u);
}

// --- test files ---

// `records` records per channel, channels interleaved, a key frame every `gop` per channel.
Bytes Interleaved(int channels, int records, int gop, std::size_t payload = 100) {
    Bytes file;
    for (int i = 0; i < records; ++i) {
        for (int c = 0; c < channels; ++c) {
            test::AppendPlayRecord(
                file, {c, i % gop == 0, payload, 0, 1, 1000000u + static_cast<unsigned>(i)});
        }
    }
    return file;
}

using test::VirtualClock;

struct Delivery {
    std::int64_t ms = 0;  // the stream clock's time
    std::uint64_t frame = 0;
    VideoHeader header;
    Bytes head;  // the first bytes of the frame
};

// Keeps what the stream thread hands over; also the sound link (silent unless told).
class RecordingSink final : public FileFrameSink, public FileAudioLink {
  public:
    explicit RecordingSink(StreamClock* clock = nullptr,
                           std::chrono::microseconds deliverTime = std::chrono::microseconds(0))
        : m_clock(clock), m_deliverTime(deliverTime) {}

    bool Deliver(int, const VideoHeader& header, std::span<const std::uint8_t> frame) override {
        if (m_deliverTime.count() > 0) std::this_thread::sleep_for(m_deliverTime);
        std::lock_guard lock(m_mutex);
        ++m_count;
        if (m_kept.size() < kKeep) {
            Delivery d;
            d.ms = m_clock != nullptr ? m_clock->NowMs() : 0;
            d.header = header;
            d.head.assign(frame.begin(), frame.begin() + std::min<std::size_t>(frame.size(), 8));
            m_kept.push_back(d);
        }
        if (m_count == 1) m_first = std::chrono::steady_clock::now();
        return true;
    }
    void OnPosition(std::uint64_t frame, std::uint64_t) override {
        std::lock_guard lock(m_mutex);
        if (m_positions < m_kept.size()) m_kept[m_positions++].frame = frame;
    }
    bool Playing() const override { return false; }
    bool PictureAhead(std::uint64_t, std::uint64_t) const override { return true; }
    void RestartFromStart() override {
        std::lock_guard lock(m_mutex);
        if (m_restarts++ == 0) {
            m_loopAt = std::chrono::steady_clock::now();
            m_beforeLoop = m_count;
        }
    }

    std::vector<Delivery> kept() const {
        std::lock_guard lock(m_mutex);
        return m_kept;
    }
    std::vector<std::uint64_t> frames() const {
        std::vector<std::uint64_t> out;
        for (const Delivery& d : kept())
            out.push_back(d.frame);
        return out;
    }
    int restarts() const {
        std::lock_guard lock(m_mutex);
        return m_restarts;
    }
    // From the first delivery to the first end of the file, and what was delivered by then.
    double FirstPassSeconds() const {
        std::lock_guard lock(m_mutex);
        return std::chrono::duration<double>(m_loopAt - m_first).count();
    }
    std::uint64_t DeliveredBeforeLoop() const {
        std::lock_guard lock(m_mutex);
        return m_beforeLoop;
    }

  private:
    static constexpr std::size_t kKeep = 4096;
    StreamClock* const m_clock;
    const std::chrono::microseconds m_deliverTime;
    mutable std::mutex m_mutex;
    std::vector<Delivery> m_kept;
    std::size_t m_positions = 0;
    std::uint64_t m_count = 0;
    int m_restarts = 0;
    SteadyTime m_first, m_loopAt;
    std::uint64_t m_beforeLoop = 0;
};

class FileStreamTest : public testing::Test {
  protected:
    void SetUp() override { SetLogFile((dir_ / "log.txt").string()); }
    void TearDown() override { SetLogFile(""); }

    std::string Write(const std::string& name, const Bytes& bytes) {
        const fs::path path = dir_ / name;
        test::WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
        return path.string();
    }
    FrameIndex Index(const std::string& path) {
        FrameIndex index;
        std::string error;
        EXPECT_TRUE(BuildFrameIndex(path, &index, &error)) << error;
        return index;
    }
    std::string Log() const { return test::ReadFileBytes(dir_ / "log.txt"); }
    std::size_t LogCount(const std::string& text) const {
        const std::string log = Log();
        std::size_t n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }

    test::TempDir dir_;
};

// --- what the thread delivers ---

TEST_F(FileStreamTest, PlaysAtTheRecordedPaceAndGoesOnFromFrameOneAtTheEnd) {
    const std::string path = Write("five.mpg", Interleaved(1, 5, 5));
    VirtualClock clock(400);  // F(12) of 30 fps
    RecordingSink sink(&clock);
    FileStream stream(sink, &sink, &clock);
    ASSERT_TRUE(stream.Start(path, Index(path), 2));
    ASSERT_TRUE(test::WaitFor([&] { return clock.parks() > 0; }));

    const std::vector<Delivery> got = sink.kept();
    const std::vector<std::uint64_t> wantFrames = {0, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4};
    const std::vector<std::int64_t> wantMs = {0,   33,  66,  100, 133, 166, 200,
                                              233, 266, 300, 333, 366, 400};
    ASSERT_EQ(got.size(), wantFrames.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].frame, wantFrames[i]);
        EXPECT_EQ(got[i].ms, wantMs[i]);
        const VideoHeader& h = got[i].header;
        const std::uint32_t frame = static_cast<std::uint32_t>(wantFrames[i]);
        // Only the channel's very first frame carries the stream header.
        EXPECT_EQ(h.szData, i == 0 ? 130u : 100u);
        EXPECT_EQ(StartsWithVideoObject(got[i].head.data(), got[i].head.size()), i == 0);
        EXPECT_EQ(h.nKeyIndex, frame == 0 ? 0u : 1u);
        EXPECT_EQ(h.nFrameType, i);  // frames since the only key frame, across the loops
        EXPECT_EQ(h.bMotion, 2u);
        EXPECT_EQ(h.nChannel, 0u);
        EXPECT_EQ(h.nWidth, 176u);
        EXPECT_EQ(h.nHeight, 144u);
        EXPECT_EQ(h.nRateDivisor, 1u);
        EXPECT_EQ(h.nTime, 1000000u + frame);
        EXPECT_EQ(h.reserved48, 0x32323232u);
        EXPECT_EQ(h.reserved52, 0x28282828u);
        EXPECT_EQ(h.reserved60, 0x24242424u);
        EXPECT_EQ(h.reserved64, 0x0201);
    }
    EXPECT_EQ(stream.counters().loops, 2u);
    EXPECT_EQ(stream.counters().delivered, 13u);
    EXPECT_EQ(sink.restarts(), 2);
    EXPECT_EQ(stream.Command(0), kFileCmdPlaying);
    stream.Stop();
    EXPECT_EQ(LogCount("End file 0"), 2u);
    EXPECT_EQ(LogCount("FileStream End !!"), 1u);
    EXPECT_EQ(LogCount(" ThreadFileStream Exit \n"), 1u);
}

TEST_F(FileStreamTest, StepsGoFromKeyFrameToKeyFrameAndPauseWhereThereIsNoneLeft) {
    // Ten frames of one channel, key frames at 0 and 5.
    const std::string path = Write("ten.mpg", Interleaved(1, 10, 5));
    struct Case {
        const char* what;
        int command;
        std::int64_t playUntilMs;  // frames 0.. are played up to then: 233 plays 0..7
        bool paused;
        std::vector<std::uint64_t> stepped;  // the frames the steps delivered
        std::uint64_t current;               // where it stops
    };
    const Case cases[] = {
        {"fast back to the start", kFileCmdFastBack, 233, false, {5, 0}, 1},
        {"back to the start", kFileCmdBack, 233, false, {5, 0}, 1},
        {"fast back while paused: one step", kFileCmdFastBack, 233, true, {5}, 6},
        {"fast back at the first key frame", kFileCmdFastBack, 0, false, {}, 1},
        {"fast forward to the last key frame", kFileCmdFastForward, 0, false, {5}, 6},
        {"next while paused: one frame", kFileCmdNext, 0, true, {1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualClock clock(c.playUntilMs);
        RecordingSink sink(&clock);
        FileStream stream(sink, nullptr, &clock);
        ASSERT_TRUE(stream.Start(path, Index(path), 0));
        ASSERT_TRUE(test::WaitFor([&] { return clock.parks() == 1; }));
        const std::size_t played = sink.kept().size();
        ASSERT_EQ(played, static_cast<std::size_t>(c.playUntilMs / 33 + 1));

        stream.SetPaused(c.paused);
        clock.SetLimit(100000);
        stream.SetAllCommands(c.command);
        ASSERT_TRUE(test::WaitFor([&] { return clock.parks() == 2; }));

        const std::vector<std::uint64_t> frames = sink.frames();
        EXPECT_EQ(
            std::vector<std::uint64_t>(frames.begin() + static_cast<long>(played), frames.end()),
            c.stepped);
        EXPECT_EQ(stream.CurrentFrame(), c.current);
        EXPECT_EQ(stream.Command(0), kFileCmdIdle);
    }
}

TEST_F(FileStreamTest, RecordsDamagedAfterIndexingAreSkippedWithALogLine) {
    Bytes file = Interleaved(1, 5, 5);
    const std::string path = Write("changed.mpg", file);
    FrameIndex index = Index(path);
    ASSERT_EQ(index.frameCount(), 5u);
    // Record 2's length grows beyond any record; record 4 loses its end.
    StoreU32LE(file.data() + index.entries[2].offset, 0xFFFFFFFF);
    file.resize(index.entries[4].offset + 100);
    Write("changed.mpg", file);

    VirtualClock clock(133);  // F(4)
    RecordingSink sink(&clock);
    FileStream stream(sink, nullptr, &clock);
    ASSERT_TRUE(stream.Start(path, std::move(index), 0));
    ASSERT_TRUE(test::WaitFor([&] { return clock.parks() == 1; }));

    EXPECT_EQ(sink.frames(), (std::vector<std::uint64_t>{0, 1, 3}));
    EXPECT_EQ(stream.counters().badRecords, 2u);
    EXPECT_EQ(stream.counters().delivered, 3u);
    stream.Stop();
    EXPECT_EQ(LogCount("Bad file record at "), 2u) << Log();
}

TEST_F(FileStreamTest, WholeFilesPlayTheirFirstPassInTheirRecordedTime) {
    // Ten seconds at 30 frames a second: one channel, and four channels interleaved (one pacer
    // each). Both run at once on the steady clock.
    const std::string one = Write("one.mpg", Interleaved(1, 300, 30, 400));
    const std::string four = Write("four.mpg", Interleaved(4, 300, 30, 400));
    RecordingSink oneSink, fourSink;
    FileStream oneStream(oneSink, &oneSink);
    FileStream fourStream(fourSink, &fourSink);
    ASSERT_TRUE(oneStream.Start(one, Index(one), 0));
    ASSERT_TRUE(fourStream.Start(four, Index(four), 1));
    ASSERT_TRUE(
        test::WaitFor([&] { return oneSink.restarts() > 0 && fourSink.restarts() > 0; }, 30000));
    oneStream.Stop();
    fourStream.Stop();

    for (const RecordingSink* sink : {&oneSink, &fourSink}) {
        const double seconds = sink->FirstPassSeconds();
        std::printf("first pass: %.3f s, %llu frames\n", seconds,
                    static_cast<unsigned long long>(sink->DeliveredBeforeLoop()));
        RecordProperty(sink == &oneSink ? "one_channel_ms" : "four_channels_ms",
                       static_cast<int>(seconds * 1000));
        // 10 s exactly on an idle machine; the bounds leave room for a loaded one.
        EXPECT_GE(seconds, 9.5);
        EXPECT_LE(seconds, 15.0);
    }
    EXPECT_EQ(oneSink.DeliveredBeforeLoop(), 300u);
    EXPECT_EQ(fourSink.DeliveredBeforeLoop(), 1200u);
}

TEST_F(FileStreamTest, TheLastCommandGivenWinsOverTheOnesTheThreadActsOn) {
    const std::string path = Write("thirty.mpg", Interleaved(1, 30, 10));
    // A slow hand-over keeps the thread inside its actions while the commands change.
    RecordingSink sink(nullptr, std::chrono::microseconds(300));
    FileStream stream(sink);
    ASSERT_TRUE(stream.Start(path, Index(path), 0));
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const bool endPlaying = round % 2 == 0;
        const int last = endPlaying ? kFileCmdPlay : kFileCmdPause;
        const int other = endPlaying ? kFileCmdPause : kFileCmdPlay;
        // Long enough for the thread to act on many of them, in any phase.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        for (bool paused = false; std::chrono::steady_clock::now() < until; paused = !paused) {
            stream.SetAllCommands(last);
            stream.SetPaused(paused);
            stream.SetAllCommands(other);
        }
        stream.SetCommand(0, last);
        const int settled = endPlaying ? kFileCmdPlaying : kFileCmdIdle;
        ASSERT_TRUE(test::WaitFor([&] { return stream.Command(0) == settled; }));
        // Settled for good: playing goes on delivering, a pause delivers nothing more.
        const std::uint64_t before = stream.counters().delivered;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(stream.Command(0), settled);
        if (endPlaying) {
            EXPECT_GT(stream.counters().delivered, before);
        } else {
            EXPECT_EQ(stream.counters().delivered, before);
        }
    }
    // Opening a file again ends the running thread first.
    ASSERT_TRUE(stream.Start(path, Index(path), 0));
    EXPECT_TRUE(stream.Running());
    stream.Stop();
    EXPECT_FALSE(stream.Running());
    EXPECT_EQ(LogCount("FileStream End !!"), 2u);
    EXPECT_EQ(LogCount(" ThreadFileStream Exit \n"), 2u);
}

}  // namespace
}  // namespace quenmar
