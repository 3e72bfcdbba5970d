// The simulator's video is real MPEG-4: each channel's key frame decodes to a picture of
// that channel's own colour, with the frame's own stream header and with the fixed one.

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "media/mpeg4_header.h"
#include "media/xvid_decoder.h"
#include "scene.h"
#include "scene_encoder.h"

namespace dvrsim {
namespace {

// Encodes a short loop for each of 16 channels, decodes its key frame with the Xvid decoder, and
// checks that the picture's mean colour lies nearest that channel's ChannelColor. Mean and MeanOf
// average the I420 planes. DecodeKeyFrame can put the header from FillMpeg4Header in front of the
// frame, and NearestChannel maps a mean colour back to a channel. Further tests check the playback
// band's yellow top, the frame increment against the 30000 clock, and that the 16 channel colours
// stay apart.
struct MeanColor {
    double y, u, v;
};

// The Y plane is w*h bytes, followed by U and V planes of (w/2)*(h/2) bytes each. For 352x240 that
// is 84480 Y bytes and 21120 bytes per chroma plane, so i420 must hold at least 126720 bytes.
MeanColor Mean(const std::vector<std::uint8_t>& i420, int w, int h) {
    double y = 0, u = 0, v = 0;
    for (int i = 0; i < w * h; ++i)
        y += i420[i];
    const int c = (w / 2) * (h / 2);
    for (int i = 0; i < c; ++i) {
        u += i420[w * h + i];
        v += i420[w * h + c + i];
    }
    return {y / (w * h), u / c, v / c};
}

// Decodes a key frame, optionally with the 30-byte header put in front. Returns the picture.
std::vector<std::uint8_t> DecodeKeyFrame(const EncodedFrame& frame, int w, int h, bool interlaced,
                                         bool addHeader) {
    quenmar::XvidDecoder decoder;
    EXPECT_TRUE(decoder.Create());
    std::vector<std::uint8_t> stream;
    if (addHeader) {
        const quenmar::Mpeg4Header header = quenmar::FillMpeg4Header(w, h, interlaced);
        stream.assign(header.begin(), header.end());
    }
    stream.insert(stream.end(), frame.data.begin(), frame.data.end());
    // Sized for a whole I420 frame, so Mean and MeanOf can index both chroma planes even if the
    // decoder fills less.
    std::vector<std::uint8_t> picture(w * h * 3 / 2, 0);
    std::size_t offset = 0;
    // At most three calls. A call that consumes only header bytes yields no picture type, so the
    // remaining bytes go into the next call. A call that consumes nothing feeds the same offset
    // again.
    for (int call = 0; call < 3 && offset < stream.size(); ++call) {
        const quenmar::XvidDecodeResult r =
            decoder.Decode(stream.data() + offset, stream.size() - offset, picture.data(), w, 0);
        if (r.consumed > 0) offset += static_cast<std::size_t>(r.consumed);
        // Any positive type means a picture was written into picture, and it is returned at once.
        if (r.type > 0) return picture;
    }
    ADD_FAILURE() << "no picture decoded";
    return {};
}

int NearestChannel(const MeanColor& m) {
    int best = -1;
    double bestDistance = 1e9;
    for (int c = 0; c < 16; ++c) {
        const YuvColor k = ChannelColor(c);
        // Chroma distance counts fully and luma only at half weight, so a picture whose brightness
        // drifts is still matched by its hue. The strict < keeps the lower channel on ties, and
        // best stays -1 only if no distance is below 1e9.
        const double d = std::hypot(m.u - k.u, m.v - k.v) + 0.5 * std::fabs(m.y - k.y);
        if (d < bestDistance) bestDistance = d, best = c;
    }
    return best;
}

struct VideoCase {
    VolMode vol;
    bool interlaced;
    bool addHeader;  // what a viewer does for frames without their own header
};

class SceneVideoTest : public ::testing::TestWithParam<VideoCase> {};

TEST_P(SceneVideoTest, EveryChannelsKeyFrameShowsItsOwnColour) {
    const VideoCase& vc = GetParam();
    EncodeParams p;
    p.width = 352;
    p.height = 240;
    p.fps = 30;
    // With gop and loopFrames both 5, the loop is one group: frame 0 is a key frame and frame 1 is
    // not, as asserted below.
    p.gop = 5;
    p.loopFrames = 5;
    p.interlaced = vc.interlaced;
    p.vol = vc.vol;
    for (int channel = 0; channel < 16; ++channel) {
        std::string error;
        const std::vector<EncodedFrame> loop = EncodeChannelLoop(channel, p, &error);
        ASSERT_EQ(loop.size(), 5u) << error;
        ASSERT_TRUE(loop[0].key);
        EXPECT_FALSE(loop[1].key);
        const bool hasOwnHeader =
            quenmar::StartsWithVideoObject(loop[0].data.data(), loop[0].data.size());
        // Only kInFrame puts the stream header inside the key frame. With kNone the frame starts
        // straight at the intra picture, which is why the kNone cases decode with addHeader.
        EXPECT_EQ(hasOwnHeader, vc.vol == VolMode::kInFrame);
        if (vc.vol == VolMode::kNone) {
            EXPECT_TRUE(quenmar::StartsWithIntraPicture(loop[0].data.data(), loop[0].data.size()));
        }
        const std::vector<std::uint8_t> picture =
            DecodeKeyFrame(loop[0], p.width, p.height, p.interlaced, vc.addHeader);
        ASSERT_FALSE(picture.empty());
        // The mean over the whole frame, Y and both chroma planes, must map back to the channel
        // that was encoded.
        EXPECT_EQ(NearestChannel(Mean(picture, p.width, p.height)), channel);
    }
}

// Each stream mode is tried progressive and interlaced, and in these cases a frame without its own
// header is always decoded with the fixed header in front.
INSTANTIATE_TEST_SUITE_P(Modes, SceneVideoTest,
                         ::testing::Values(VideoCase{VolMode::kInFrame, false, false},
                                           VideoCase{VolMode::kNone, false, true},
                                           VideoCase{VolMode::kNone, true, true},
                                           VideoCase{VolMode::kInFrame, true, false}));

// Mean colour of a rectangle of an I420 picture.
MeanColor MeanOf(const std::vector<std::uint8_t>& i420, int w, int h, int x0, int y0, int rw,
                 int rh) {
    double y = 0, u = 0, v = 0;
    for (int r = y0; r < y0 + rh; ++r) {
        for (int c = x0; c < x0 + rw; ++c) {
            y += i420[r * w + c];
            // Chroma is looked up once for every luma pixel, so each chroma sample is weighted by
            // the luma pixels it covers, and all three sums divide by the same rw*rh.
            u += i420[w * h + (r / 2) * (w / 2) + c / 2];
            v += i420[w * h + (w / 2) * (h / 2) + (r / 2) * (w / 2) + c / 2];
        }
    }
    const double n = static_cast<double>(rw) * rh;
    return {y / n, u / n, v / n};
}

TEST(SceneTest, RecordedPicturesCarryAYellowBandAcrossTheTop) {
    EncodeParams p;
    p.width = 352;
    p.height = 240;
    p.gop = 5;
    p.loopFrames = 5;
    for (bool band : {false, true}) {
        p.playbackBand = band;
        std::string error;
        const std::vector<EncodedFrame> loop = EncodeChannelLoop(4, p, &error);
        ASSERT_EQ(loop.size(), 5u) << error;
        const auto picture = DecodeKeyFrame(loop[0], p.width, p.height, false, false);
        ASSERT_FALSE(picture.empty());
        // The first block of the band: 18 rows high (one and a half digit cells), 36 wide.
        const MeanColor top = MeanOf(picture, p.width, p.height, 4, 2, 28, 12);
        // Rows 2 to 13 and columns 4 to 31 stay inside the block the comment above describes.
        // Bright luma with low U reads as yellow, so channel 4's own colour must fail this test
        // whenever the band is off.
        const bool yellow = top.y > 170 && top.u < 60;
        EXPECT_EQ(yellow, band);
        // Below the band the channel's own picture remains.
        EXPECT_EQ(NearestChannel(MeanOf(picture, p.width, p.height, 0, 120, p.width, 100)), 4);
    }
}

TEST(SceneTest, FrameIncrementKeepsTheHeadersClock) {
    // Worked example: at 30 fps an increment of 1001 passes, with gcd 1 and 30000/1001 about
    // 29.97, inside the 0.3 allowed. An increment of 1000 would fail the gcd check, because 1000
    // divides 30000.
    for (int fps : {1, 5, 12, 15, 25, 30, 60}) {
        const int incr = FrameIncrementFor(fps);
        EXPECT_EQ(std::gcd(incr, 30000), 1) << fps;
        EXPECT_NEAR(30000.0 / incr, fps, fps * 0.01) << fps;
    }
}

TEST(SceneTest, ChannelColoursAreDistinct) {
    for (int a = 0; a < 16; ++a) {
        for (int b = a + 1; b < 16; ++b) {
            const YuvColor x = ChannelColor(a), y = ChannelColor(b);
            // This sum weighs luma fully while NearestChannel halves it, so the margin of 12 here
            // does not by itself bound the distance NearestChannel compares.
            EXPECT_GT(std::hypot(x.u - y.u, x.v - y.v) + std::abs(x.y - y.y), 12) << a << " " << b;
        }
    }
}

}  // namespace
}  // namespace dvrsim
