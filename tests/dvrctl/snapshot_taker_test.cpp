// The snapshot's frame choice and decoding, on frames put straight into the live queues: it
// starts at the next key frame of its channel, joins the stream header the way the stream
// needs it, skips key frames the size checks refuse, and waits for frames still to come.

#include "snapshot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "base/log.h"
#include "media/decode_input.h"
#include "scene.h"
#include "scene_encoder.h"
#include "support/temp_dir.h"

namespace dvrctl::test {
namespace {

using quenmar::HeaderPlacement;

constexpr int kChannel = 2;
constexpr int kWidth = 176;
constexpr int kHeight = 144;
constexpr int kGop = 5;

class Connected : public quenmar::SlotStatusSource {
  public:
    bool IsConnected(int) const override { return true; }
    bool DisconnectRequested(int) const override { return false; }
    int ViewModeOf(int) const override { return 0; }  // live
    int ChannelCount(int) const override { return 4; }
};

std::vector<dvrsim::EncodedFrame> Encode(dvrsim::VolMode vol) {
    dvrsim::EncodeParams p;
    p.width = kWidth;
    p.height = kHeight;
    p.fps = 30;
    p.gop = kGop;
    p.loopFrames = 2 * kGop;
    p.vol = vol;
    std::string error;
    std::vector<dvrsim::EncodedFrame> frames = dvrsim::EncodeChannelLoop(kChannel, p, &error);
    EXPECT_EQ(frames.size(), static_cast<std::size_t>(2 * kGop)) << error;
    return frames;
}

class SnapshotTakerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        quenmar::SetLogFile((dir_ / "log.txt").string());
        for (int q = 0; q < quenmar::kFrameQueueSlots; ++q)
            ASSERT_EQ(live_.Create(q, 20), 1);
        ASSERT_TRUE(decoders_.Create());
    }
    void TearDown() override { quenmar::SetLogFile(""); }

    // Queues frame `index` of `frames` as the stream receive thread would, with the picture
    // size its header claims.
    void Put(const std::vector<dvrsim::EncodedFrame>& frames, int index, int queue = kChannel,
             std::uint32_t width = kWidth, std::uint32_t height = kHeight) {
        const dvrsim::EncodedFrame& f = frames[static_cast<std::size_t>(index)];
        quenmar::VideoHeader h;
        h.szData = static_cast<std::uint32_t>(f.data.size());
        h.nKeyIndex = static_cast<std::uint32_t>(index % kGop);
        h.nFrameType = f.key ? 0 : 1;
        h.nChannel = static_cast<std::uint32_t>(queue);
        h.nWidth = width;
        h.nHeight = height;
        h.nRateDivisor = 1;
        ASSERT_EQ(live_.Put(queue, f.data, h), 1);
    }
    int Queued(int queue) { return live_.Lock(queue).Count(); }
    std::string Log() const { return quenmar::test::ReadFileBytes(dir_ / "log.txt"); }

    quenmar::test::TempDir dir_;
    quenmar::FrameQueuePool live_;
    quenmar::DecoderPool decoders_;
    quenmar::ViewState view_;
    Connected slots_;
};

TEST_F(SnapshotTakerTest, StartsAtTheNextKeyFrameAndJoinsTheHeaderAsTheStreamNeeds) {
    const struct {
        dvrsim::VolMode vol;
        HeaderPlacement placement;
    } cases[] = {{dvrsim::VolMode::kInFrame, HeaderPlacement::kReplaced},
                 {dvrsim::VolMode::kNone, HeaderPlacement::kInFront}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.vol));
        const std::vector<dvrsim::EncodedFrame> frames = Encode(c.vol);
        ASSERT_TRUE(frames[0].key && frames[kGop].key && !frames[kGop - 1].key);
        for (int i = 1; i <= kGop + 2; ++i)
            Put(frames, i);           // P frames first, then a key frame and two after it
        Put(frames, 0, /*queue=*/0);  // another channel's

        SnapshotTaker taker(live_, decoders_, view_, slots_, kChannel, 3);
        ASSERT_TRUE(taker.ok());
        EXPECT_TRUE(taker.Poll());
        EXPECT_EQ(taker.taken(), 3);
        EXPECT_EQ(taker.decoded(), 3);
        EXPECT_EQ(taker.keyFramesRejected(), 0);
        EXPECT_EQ(taker.keyFrameOutcome().placement, c.placement);
        EXPECT_EQ(taker.keyFrameOutcome().decoderIndex, kChannel);
        EXPECT_EQ(Queued(0), 0);
        EXPECT_EQ(Queued(kChannel), 0);

        const SnapshotPicture& p = taker.picture();
        ASSERT_EQ(p.width, kWidth);
        ASSERT_EQ(p.height, kHeight);
        ASSERT_EQ(p.i420.size(), static_cast<std::size_t>(kWidth * kHeight * 3 / 2));
        const double meanY =
            std::accumulate(p.i420.begin(), p.i420.begin() + kWidth * kHeight, 0.0) /
            (kWidth * kHeight);
        EXPECT_NEAR(meanY, dvrsim::ChannelColor(kChannel).y, 8.0);
        EXPECT_EQ(SnapshotToBgr(p).size(), static_cast<std::size_t>(kWidth * kHeight * 3));
    }
}

TEST_F(SnapshotTakerTest, KeyFramesTheSizeChecksRefuseAreSkippedForTheNextOne) {
    const std::vector<dvrsim::EncodedFrame> frames = Encode(dvrsim::VolMode::kInFrame);
    const struct {
        std::uint32_t width;
        std::uint32_t height;
    } bad[] = {{722, kHeight}, {kWidth, 577}, {kWidth - 1, kHeight}, {0, kHeight}};
    for (const auto& b : bad) {
        SCOPED_TRACE(std::to_string(b.width) + "x" + std::to_string(b.height));
        Put(frames, 0, kChannel, b.width, b.height);  // refused key frame
        Put(frames, 1);                               // its P frame: not taken
        Put(frames, kGop);                            // the next key frame
        SnapshotTaker taker(live_, decoders_, view_, slots_, kChannel, 1);
        EXPECT_TRUE(taker.Poll());
        EXPECT_EQ(taker.keyFramesRejected(), 1);
        EXPECT_EQ(taker.decoded(), 1);
        EXPECT_EQ(taker.picture().width, kWidth);
    }
    EXPECT_THAT(Log(), ::testing::HasSubstr("Decode Picture Size Error 722 x 144"));
}

TEST_F(SnapshotTakerTest, WaitsForFramesStillToCome) {
    const std::vector<dvrsim::EncodedFrame> frames = Encode(dvrsim::VolMode::kNone);
    SnapshotTaker taker(live_, decoders_, view_, slots_, kChannel, 2);
    EXPECT_FALSE(taker.Poll());
    Put(frames, 3);  // a P frame before any key frame is thrown away
    EXPECT_FALSE(taker.Poll());
    EXPECT_EQ(taker.taken(), 0);
    Put(frames, kGop);
    EXPECT_FALSE(taker.Poll());
    EXPECT_EQ(taker.taken(), 1);
    Put(frames, kGop + 1);
    Put(frames, kGop + 2);  // stays queued: the snapshot is complete without it
    EXPECT_TRUE(taker.Poll());
    EXPECT_EQ(taker.decoded(), 2);
    EXPECT_EQ(Queued(kChannel), 1);
}

TEST(SnapshotToBgrTest, RefusesPicturesWithoutAValidSize) {
    SnapshotPicture p;
    EXPECT_TRUE(SnapshotToBgr(p).empty());
    p.width = 4;
    p.height = 2;
    p.i420.assign(4 * 2 * 3 / 2 - 1, 128);  // one byte short
    EXPECT_TRUE(SnapshotToBgr(p).empty());
    p.i420.push_back(128);
    EXPECT_EQ(SnapshotToBgr(p).size(), 4u * 2u * 3u);
    p.width = 5;  // odd: no whole chroma samples
    p.i420.assign(64, 128);
    EXPECT_TRUE(SnapshotToBgr(p).empty());
}

}  // namespace
}  // namespace dvrctl::test
