/*
 * Drives AviRecorder through its per-slot and per-channel states: idle, start requested and
 * recording. Frames are pushed in through OnVideoFrame, and recordings are ended by Stop, StopAll,
 * OnSlotStreamStopped or a frame limit. Picture and Header build synthetic frames whose key or
 * predicted nature shows in both the header and the payload bytes. ReadAvi parses a finished file
 * back through ParseAviHeader, the movi chunks and the index. Events turns observer callbacks into
 * text lines under a mutex, so they can be read while another thread feeds frames. Each test works
 * in a fresh temporary folder whose log file is checked for the recorder's log lines.
 */
#include "record/avi_recorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/byte_order.h"
#include "base/log.h"
#include "media/avi_layout.h"
#include "media/mpeg4_header.h"
#include "support/temp_dir.h"

namespace quenmar {
namespace {

using ::testing::HasSubstr;

// A picture payload: key frames are bare intra pictures (00 00 01 B6, byte 4 below 0x40), or
// with `ownHeaders` start with a video object start code; others are predicted pictures.
std::string Picture(bool key, unsigned seed, std::size_t size = 120, bool ownHeaders = false) {
    // Every byte gets a value from 1 to 250 and is never zero. After the four-byte prefix is
    // written, that prefix is therefore the only place a start code can appear.
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(1 + (i * 7 + seed * 13) % 250);
    if (ownHeaders) {
        s.replace(0, 4, std::string("\x00\x00\x01\x00", 4));
    } else {
        s.replace(0, 4, std::string("\x00\x00\x01\xB6", 4));
        // 0x10 masked with 0xC0 gives 0 and 0x50 gives 0x40. This is the bit pair the size-limit
        // test inspects to recognise a key picture.
        s[4] = key ? '\x10' : '\x50';
    }
    return s;
}

// The default 352x240 matches the FillMpeg4Header(352, 240, false) header and the "352 240" log
// text the first test expects. nFrameType 0 marks a key frame and 1 a predicted one.
VideoHeader Header(bool key, std::uint32_t size, std::uint32_t width = 352,
                   std::uint32_t height = 240) {
    VideoHeader h;
    h.szData = size;
    h.nFrameType = key ? 0 : 1;
    h.nWidth = width;
    h.nHeight = height;
    return h;
}

struct AviContents {
    AviCounts counts;
    std::vector<std::string> chunks;
    std::vector<bool> keys;  // from the index
};

// Reads a finished file the way a player would: headers, chunks through M, the index.
AviContents ReadAvi(const std::filesystem::path& path) {
    // ADD_FAILURE records the error without aborting, so the caller still gets an empty
    // AviContents and its own expectations report the mismatch.
    const std::string bytes = test::ReadFileBytes(path);
    AviContents out;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto header = ParseAviHeader(std::span<const std::uint8_t>(data, bytes.size()));
    if (!header) {
        ADD_FAILURE() << path << " has no headers";
        return out;
    }
    out.counts = header->counts;
    std::size_t at = kAviHeaderSize;
    const std::size_t end = kAviHeaderSize + out.counts.moviBytes;
    // Each chunk is an 8-byte id and length pair followed by the data, padded to an even size. A
    // 121-byte chunk therefore advances `at` by 8 + 121 + 1 = 130. The `end <= bytes.size()` test
    // keeps a header that claims more movi bytes than the file holds from reading past the buffer.
    while (at + 8 <= end && end <= bytes.size()) {
        const std::uint32_t len = LoadU32LE(data + at + 4);
        out.chunks.push_back(bytes.substr(at + 8, len));
        at += 8 + len + (len & 1);
    }
    // The index follows movi after its own 8-byte list header. Each 16-byte entry holds its flags
    // at offset 4, where the AVI key frame flag is 0x10.
    std::size_t index = end + 8;
    for (std::uint32_t i = 0; i < out.counts.frames && index + 16 <= bytes.size(); ++i) {
        out.keys.push_back((LoadU32LE(data + index + 4) & 0x10) != 0);
        index += 16;
    }
    // Both counts must equal the header's frame count, so a chunk or index entry missing at the
    // end of the file fails here.
    EXPECT_EQ(out.chunks.size(), out.counts.frames) << path;
    EXPECT_EQ(out.keys.size(), out.counts.frames) << path;
    return out;
}

// Records each callback as one line, "started", "finished" or "failed", with slot/channel. The
// tests compare these lines to the exact sequence of events.
class Events : public AviRecorderObserver {
  public:
    void OnAviStarted(int slot, int channel, const std::string& path) override {
        Add("started " + std::to_string(slot) + "/" + std::to_string(channel) + " " + path);
    }
    void OnAviFinished(const AviFileReport& r) override {
        Add("finished " + std::to_string(r.slot) + "/" + std::to_string(r.channel) + " " +
            std::to_string(r.frames) + " " + r.path);
    }
    void OnAviFailed(int slot, int channel, const std::string& message) override {
        Add("failed " + std::to_string(slot) + "/" + std::to_string(channel) + " " + message);
    }
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    void Add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// SetUp points the log at log.txt inside the temporary folder, so Log() reads only what this test
// wrote. Files() leaves that log out of its listing.
class AviRecorderTest : public ::testing::Test {
  protected:
    void SetUp() override { SetLogFile((dir_ / "log.txt").string()); }
    void TearDown() override { SetLogFile(""); }

    // The header's szData is taken from the payload, so it always matches the span. gopMax is the
    // channel's longest run of P frames and defaults to 0.
    void Feed(AviRecorder& r, int slot, int channel, bool key, const std::string& payload,
              int gopMax = 0) {
        r.OnVideoFrame(
            slot, channel, Header(key, static_cast<std::uint32_t>(payload.size())),
            std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()),
            gopMax);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    std::string Log() const { return test::ReadFileBytes(dir_ / "log.txt"); }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
            if (e.path().filename() != "log.txt") names.push_back(e.path().filename().string());
        }
        // Sorting makes the comparison with the expected file lists independent of directory
        // order.
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir dir_;
    Events events_;
};

// Only the key frame and the two P frames after it carry gopMax 3, while the first P frame is fed
// with the default 0. The report's fps of 4 thus comes from the last gopMax seen while recording,
// 3 + 1.
TEST_F(AviRecorderTest, StartWaitsForAKeyFrameAndPutsTheStreamHeaderBeforeABarePicture) {
    AviRecorder rec({}, &events_);
    ASSERT_TRUE(rec.RequestStart(0, 4, Path("ch5.avi")));
    EXPECT_FALSE(rec.RequestStart(0, 4, Path("again.avi")));  // not idle
    Feed(rec, 0, 4, false, Picture(false, 1));                // P frame: still waiting
    EXPECT_EQ(rec.State(0, 4), kAviStartRequested);
    EXPECT_TRUE(Files().empty());
    Feed(rec, 0, 4, true, Picture(true, 2), 3);
    EXPECT_EQ(rec.State(0, 4), kAviRecording);
    Feed(rec, 0, 4, false, Picture(false, 3), 3);
    Feed(rec, 0, 4, false, Picture(false, 4), 3);
    EXPECT_EQ(rec.Frames(0, 4), 3u);

    const auto report = rec.Stop(0, 4);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->path, Path("ch5.avi"));
    EXPECT_EQ(report->frames, 3u);
    EXPECT_EQ(report->fps, 4);  // the channel's longest run of P frames + 1
    EXPECT_EQ(rec.State(0, 4), kAviIdle);
    EXPECT_EQ(Files(), (std::vector<std::string>{"ch5.avi"}));  // no temporary file left

    const Mpeg4Header stream = FillMpeg4Header(352, 240, false);
    const AviContents avi = ReadAvi(Path("ch5.avi"));
    ASSERT_EQ(avi.chunks.size(), 3u);
    // A bare intra picture has the stream header placed before it in the first chunk only. The
    // following chunks hold the pictures unchanged.
    EXPECT_EQ(avi.chunks[0], std::string(stream.begin(), stream.end()) + Picture(true, 2));
    EXPECT_EQ(avi.chunks[1], Picture(false, 3));
    EXPECT_EQ(avi.chunks[2], Picture(false, 4));
    EXPECT_EQ(avi.keys, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(avi.counts.width, 352u);
    // An fps of 4 gives 4 * 100 = 400 hundredths, and 100000000 / 400 = 250000 microseconds per
    // frame.
    EXPECT_EQ(avi.counts.microSecPerFrame, 100000000u / 400u);
    EXPECT_THAT(Log(), HasSubstr("AVI START MODE2 Start 4 352 240 \n"));
    EXPECT_THAT(Log(), HasSubstr("Avi END ch=4 Save Fps = 4\n"));
    EXPECT_EQ(events_.Lines(), (std::vector<std::string>{"started 0/4 " + Path("ch5.avi"),
                                                         "finished 0/4 3 " + Path("ch5.avi")}));
}

// The recorder inspects the picture itself. A frame flagged as key whose payload is a predicted
// picture (byte 4 is 0x50) is not accepted as a start. A payload beginning with its own video
// object start code is written as it is, with no header added, and is logged as MODE1 rather than
// MODE2.
TEST_F(AviRecorderTest, AFrameWithItsOwnHeadersStartsAsItIsAndANonIntraKeyFrameWaits) {
    AviRecorder rec;
    ASSERT_TRUE(rec.RequestStart(1, 0, Path("own.avi")));
    Feed(rec, 1, 0, true, Picture(false, 5));  // flagged key, but not an intra picture
    EXPECT_EQ(rec.State(1, 0), kAviStartRequested);
    const std::string own = Picture(true, 6, 150, true);
    Feed(rec, 1, 0, true, own);
    EXPECT_EQ(rec.State(1, 0), kAviRecording);
    ASSERT_TRUE(rec.Stop(1, 0));
    const AviContents avi = ReadAvi(Path("own.avi"));
    ASSERT_EQ(avi.chunks.size(), 1u);
    EXPECT_EQ(avi.chunks[0], own);
    EXPECT_THAT(Log(), HasSubstr("AVI START MODE1 Start 0  352 x 240 \n"));
}

// Slot 0 and slot 1 both record channel 2 into separate files. Slot 0 channel 3 gets key frames
// but was never requested, so it stays idle. Key frames fall at i = 0 and 3, so chunk 4 is the P
// frame with seed 10 + 4 or 20 + 4. ActiveMask has one bit per channel, so only bit 2 is set.
TEST_F(AviRecorderTest, EachDvrAndChannelHasItsOwnFile) {
    AviRecorder rec;
    ASSERT_TRUE(rec.RequestStart(0, 2, Path("dvr1.avi")));
    ASSERT_TRUE(rec.RequestStart(1, 2, Path("dvr2.avi")));
    for (int i = 0; i < 6; ++i) {
        Feed(rec, 0, 2, i % 3 == 0, Picture(i % 3 == 0, 10 + i));
        Feed(rec, 1, 2, i % 3 == 0, Picture(i % 3 == 0, 20 + i));
        Feed(rec, 0, 3, true, Picture(true, 30 + i));  // not recorded
    }
    EXPECT_EQ(rec.ActiveMask(0), 1u << 2);
    rec.StopAll();
    const AviContents a = ReadAvi(Path("dvr1.avi"));
    const AviContents b = ReadAvi(Path("dvr2.avi"));
    ASSERT_EQ(a.chunks.size(), 6u);
    ASSERT_EQ(b.chunks.size(), 6u);
    EXPECT_EQ(a.chunks[4], Picture(false, 14));
    EXPECT_EQ(b.chunks[4], Picture(false, 24));
    EXPECT_EQ(Files(), (std::vector<std::string>{"dvr1.avi", "dvr2.avi"}));
}

TEST_F(AviRecorderTest, AStopFinishesAtOnceAndAPendingStartIsDropped) {
    AviRecorder rec;
    ASSERT_TRUE(rec.RequestStart(0, 0, Path("a.avi")));
    // Stopping a channel that is still waiting for its key frame returns no report and drops the
    // request. The next key frame is then ignored, and no file appears.
    EXPECT_FALSE(rec.Stop(0, 0).has_value());  // nothing started yet
    EXPECT_EQ(rec.State(0, 0), kAviIdle);
    Feed(rec, 0, 0, true, Picture(true, 1));  // idle: ignored
    EXPECT_TRUE(Files().empty());

    ASSERT_TRUE(rec.RequestStart(0, 0, Path("a.avi")));
    Feed(rec, 0, 0, true, Picture(true, 1));
    ASSERT_TRUE(rec.Stop(0, 0).has_value());
    Feed(rec, 0, 0, true, Picture(true, 2));  // after the stop: no new file
    EXPECT_EQ(Files(), (std::vector<std::string>{"a.avi"}));
    EXPECT_EQ(ReadAvi(Path("a.avi")).chunks.size(), 1u);
}

// With a limit of 5, the recorder finishes by itself after the fifth frame. The remaining four
// frames find the channel idle. The finished event reports 5 frames.
TEST_F(AviRecorderTest, AFrameLimitEndsTheRecordingByItself) {
    AviRecorder rec({}, &events_);
    ASSERT_TRUE(rec.RequestStart(2, 7, Path("five.avi"), 5));
    for (int i = 0; i < 9; ++i)
        Feed(rec, 2, 7, i == 0, Picture(i == 0, i));
    EXPECT_EQ(rec.State(2, 7), kAviIdle);
    EXPECT_EQ(ReadAvi(Path("five.avi")).chunks.size(), 5u);
    EXPECT_EQ(events_.Lines().back(), "finished 2/7 5 " + Path("five.avi"));
}

TEST_F(AviRecorderTest, AtTheSizeLimitTheNextPartStartsWithAKeyFrame) {
    AviRecorderOptions options;
    // Room for the headers, the index and a little over four 200-byte frames.
    options.writer.maxFileBytes = kAviHeaderSize + 8 + 5 * (208 + 16);
    // Each 200-byte frame costs 208 bytes of chunk and 16 of index. The first chunk of a part also
    // carries the stream header, so a part fills before five frames. Key frames come at i = 0, 3,
    // 6, 9 and 12, and a new part begins only at the next key frame. Extra parts get _2 and _3
    // before the extension.
    AviRecorder rec(options, &events_);
    ASSERT_TRUE(rec.RequestStart(0, 1, Path("long.avi")));
    for (int i = 0; i < 14; ++i) {
        const bool key = i % 3 == 0;
        Feed(rec, 0, 1, key, Picture(key, i, 200));
    }
    rec.Stop(0, 1);
    const std::vector<std::string> files = Files();
    ASSERT_EQ(files, (std::vector<std::string>{"long.avi", "long_2.avi", "long_3.avi"}));
    std::size_t frames = 0;
    for (const std::string& f : files) {
        const AviContents avi = ReadAvi(dir_ / f);
        ASSERT_FALSE(avi.chunks.empty()) << f;
        EXPECT_LE(std::filesystem::file_size(dir_ / f), options.writer.maxFileBytes) << f;
        EXPECT_TRUE(avi.keys[0]) << f;
        // Every part starts with the stream header and a key picture.
        EXPECT_EQ(avi.chunks[0].substr(0, 4), std::string("\x00\x00\x01\x00", 4)) << f;
        // The byte after the stream header is byte 4 of the picture. For a key picture it is 0x10,
        // and masked with 0xC0 that gives 0.
        EXPECT_EQ(static_cast<unsigned char>(avi.chunks[0][kMpeg4HeaderSize + 4]) & 0xC0, 0) << f;
        frames += avi.chunks.size();
    }
    EXPECT_GE(frames, 9u);  // only the P frames between a full part and the next key are lost
}

// RequestStart only records the request, so it succeeds even though the folder is missing. The
// failure shows up at the first key frame, when the file is created. The channel then returns to
// idle with one failed event, and channel 9 is named CH10 in the message. The log text is matched
// exactly as the recorder writes it.
TEST_F(AviRecorderTest, AStartThatCannotCreateItsFileLeavesTheChannelIdleAndSaysWhy) {
    AviRecorder rec({}, &events_);
    ASSERT_TRUE(rec.RequestStart(3, 9, Path("missing/folder/x.avi")));
    Feed(rec, 3, 9, true, Picture(true, 1));
    EXPECT_EQ(rec.State(3, 9), kAviIdle);
    ASSERT_EQ(events_.Lines().size(), 1u);
    EXPECT_THAT(events_.Lines()[0], HasSubstr("failed 3/9 CH10: the AVI file cannot be created"));
    EXPECT_THAT(Log(), HasSubstr("AVI Cannot Creat AVI TEMP File! \n"));
}

TEST_F(AviRecorderTest, TheFrameRateIsTheChannelsOwnClampedTo1To60) {
    struct Case {
        int gopMax;
        int fps;
    };
    // The fps is gopMax + 1, kept within 1 to 60. For example, 0 gives 1, 14 gives 15, and both 59
    // and 1000000 give 60. Each case uses a new recorder and its own file, and checks
    // microSecPerFrame against fps * 100 hundredths.
    for (const Case c : {Case{0, 1}, Case{14, 15}, Case{59, 60}, Case{1000000, 60}}) {
        AviRecorder rec;
        const std::string path = Path("rate" + std::to_string(c.gopMax) + ".avi");
        ASSERT_TRUE(rec.RequestStart(0, 0, path));
        Feed(rec, 0, 0, true, Picture(true, 1), c.gopMax);
        const auto report = rec.Stop(0, 0);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->fps, c.fps) << c.gopMax;
        EXPECT_EQ(ReadAvi(path).counts.microSecPerFrame,
                  100000000u / static_cast<std::uint32_t>(c.fps * 100))
            << c.gopMax;
    }
}

TEST_F(AviRecorderTest, PicturesOfNoSizeOrTooLargeDoNotStartAFile) {
    AviRecorder rec;
    ASSERT_TRUE(rec.RequestStart(0, 0, Path("size.avi")));
    const std::string key = Picture(true, 1);
    const auto span = std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
    // The payload is a valid key picture. A width of 0 or a height of 9000 in the header keeps the
    // channel waiting, while the same frame with the default 352x240 starts it.
    rec.OnVideoFrame(0, 0, Header(true, 120, 0, 240), span, 0);
    rec.OnVideoFrame(0, 0, Header(true, 120, 352, 9000), span, 0);
    EXPECT_EQ(rec.State(0, 0), kAviStartRequested);
    rec.OnVideoFrame(0, 0, Header(true, 120), span, 0);
    EXPECT_EQ(rec.State(0, 0), kAviRecording);
}

TEST_F(AviRecorderTest, WhenASlotsStreamStopsOnlyItsRecordingsAreFinished) {
    AviRecorder rec;
    ASSERT_TRUE(rec.RequestStart(0, 0, Path("s0.avi")));
    ASSERT_TRUE(rec.RequestStart(1, 0, Path("s1.avi")));
    Feed(rec, 0, 0, true, Picture(true, 1));
    Feed(rec, 1, 0, true, Picture(true, 2));
    // Only slot 1 is finished, so its file appears under its final name. Slot 0 is still
    // recording, and s0.avi does not yet exist under its final name.
    rec.OnSlotStreamStopped(1);
    EXPECT_EQ(rec.State(1, 0), kAviIdle);
    EXPECT_EQ(rec.State(0, 0), kAviRecording);
    EXPECT_TRUE(std::filesystem::exists(Path("s1.avi")));
    EXPECT_FALSE(std::filesystem::exists(Path("s0.avi")));
}

TEST_F(AviRecorderTest, OutOfRangeSlotsAndChannelsAreRefused) {
    AviRecorder rec;
    // Slot 5, channel 16, a negative slot and an empty path are all refused. Out-of-range frames,
    // state queries and stops must be harmless and report idle or nothing.
    EXPECT_FALSE(rec.RequestStart(5, 0, Path("x.avi")));
    EXPECT_FALSE(rec.RequestStart(0, 16, Path("x.avi")));
    EXPECT_FALSE(rec.RequestStart(-1, 0, Path("x.avi")));
    EXPECT_FALSE(rec.RequestStart(0, 0, ""));
    Feed(rec, 7, 0, true, Picture(true, 1));
    Feed(rec, 0, -3, true, Picture(true, 1));
    EXPECT_EQ(rec.State(9, 9), kAviIdle);
    EXPECT_FALSE(rec.Stop(0, 99).has_value());
}

TEST_F(AviRecorderTest, AStopFromAnotherThreadWhileFramesFlowLeavesAWholeFile) {
    AviRecorder rec;
    ASSERT_TRUE(rec.RequestStart(0, 5, Path("race.avi")));
    std::atomic<bool> stop{false};
    std::atomic<int> fed{0};
    // The feeding thread sends a key frame every tenth frame with gopMax 9. The main thread waits
    // until 50 frames have gone in, then stops. Frame 0 is a key frame, so every counted frame was
    // recorded, which gives at least 50. The chunk count must equal the report's frame count, so
    // no frame is left half-written by the concurrent stop.
    std::thread receiver([&] {
        for (int i = 0; !stop.load(); ++i) {
            Feed(rec, 0, 5, i % 10 == 0, Picture(i % 10 == 0, static_cast<unsigned>(i)), 9);
            fed.fetch_add(1);
        }
    });
    while (fed.load() < 50)
        std::this_thread::yield();
    const auto report = rec.Stop(0, 5);
    stop = true;
    receiver.join();
    ASSERT_TRUE(report);
    const AviContents avi = ReadAvi(Path("race.avi"));
    EXPECT_EQ(avi.chunks.size(), report->frames);
    EXPECT_GE(report->frames, 50u);
}

}  // namespace
}  // namespace quenmar
