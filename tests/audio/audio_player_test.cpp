// The speaker's lists, bounds, decoders and noise filter.

#include "audio/audio_player.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "audio/g726_codec.h"
#include "audio/squelch.h"

namespace quenmar {
namespace {

struct SquelchCase {
    const char* name;
    std::vector<std::int16_t> firstSamples;
    int initialLevel;  // 0 or 10, reached by a first run of frames
    int wantLevel;
};

// Frames alternating by `step` keep every frame loud when step > 112.
std::vector<std::int16_t> Alternating(int count, int step, int base = 0) {
    std::vector<std::int16_t> v;
    for (int i = 0; i < count; ++i)
        v.push_back(static_cast<std::int16_t>(base + (i % 2 ? step : 0)));
    return v;
}

TEST(SquelchTest, LevelFollowsTheWindowsAndTheHighByte) {
    const std::vector<SquelchCase> cases = {
        {"quiet stays closed", Alternating(300, 10), 0, 0},
        {"71 loud of 100 opens", Alternating(72, 113), 0, 0},  // window not complete yet
        {"steady loud opens after 100", Alternating(100, 500), 0, 10},
        {"a step of exactly 112 is not loud", Alternating(100, 112), 0, 0},
        {"barely changing closes after 100", Alternating(100, 3, 100), 10, 0},
        {"barely changing, 99 frames: still open", Alternating(99, 3, 100), 10, 10},
        {"high byte 18 opens at once", {0, 18 * 256}, 0, 10},
        {"high byte 17 does not", {0, 17 * 256 + 255}, 0, 0},
        {"a negative first sample opens (high byte taken unsigned)", {0, -1}, 0, 10},
    };
    for (const SquelchCase& c : cases) {
        Squelch s;
        if (c.initialLevel == 10) {
            for (std::int16_t v : Alternating(100, 500))
                s.Observe(v);
            ASSERT_EQ(s.level(), 10) << c.name;
            // Start the case's window on a clean count and a known previous sample.
        }
        for (std::int16_t v : c.firstSamples)
            s.Observe(v);
        EXPECT_EQ(s.level(), c.wantLevel) << c.name;
    }
}

TEST(SquelchTest, BetweenTenAndSeventyLoudFramesTheLevelStays) {
    for (int startLevel : {0, 10}) {
        Squelch s;
        if (startLevel == 10) {
            for (std::int16_t v : Alternating(100, 500))
                s.Observe(v);
        }
        // 40 loud frames in a window of 100: the level is left as it was.
        std::vector<std::int16_t> w = Alternating(41, 500);
        while (w.size() < 100)
            w.push_back(w.back());
        for (std::int16_t v : w)
            s.Observe(v);
        EXPECT_EQ(s.level(), startLevel);
    }
}

TEST(SquelchTest, NoiseSettingsChooseWhatIsHeard) {
    NoiseSettings autoOn;
    NoiseSettings autoOff;
    autoOff.noiseAuto = 0;
    autoOff.channel[2] = 0;  // NOISE_CH03
    EXPECT_TRUE(FrameAudible(autoOn, 2, 10));
    EXPECT_TRUE(FrameAudible(autoOn, 2, 2));
    EXPECT_FALSE(FrameAudible(autoOn, 2, 0));
    EXPECT_FALSE(FrameAudible(autoOff, 2, 10));  // channel index 2 is silenced
    EXPECT_TRUE(FrameAudible(autoOff, 3, 0));    // others heard whatever the squelch says
    EXPECT_FALSE(FrameAudible(autoOff, 16, 10));
    EXPECT_FALSE(FrameAudible(autoOff, -1, 10));
}

class AudioPlayerTest : public ::testing::Test {
  protected:
    // Encodes a frame of a tone so that decoding gives sound, not silence.
    CodedFrame ToneFrame(double hz, int index) {
        std::array<std::int16_t, kAudioFrameSamples> pcm{};
        for (std::size_t i = 0; i < pcm.size(); ++i) {
            const double t =
                (static_cast<double>(index) * kAudioFrameSamples + i) / kAudioSampleRate;
            pcm[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * hz * t));
        }
        return encoder_.EncodeFrame(pcm);
    }
    std::array<std::uint8_t, 256> Pull() {
        std::array<std::uint8_t, 256> out{};
        last_ = player_.FillPlayBuffer(out);
        return out;
    }
    static std::int16_t SampleAt(const std::array<std::uint8_t, 256>& b, std::size_t i) {
        return static_cast<std::int16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    }
    void Feed(int slot, int channel, const CodedFrame& f, bool live) {
        player_.OnAudioBlock(slot, channel, f, 0, live);
    }

    ViewState view_;
    AudioPlayer player_{view_};
    G726Encoder encoder_;
    std::size_t last_ = 0;
};

TEST_F(AudioPlayerTest, LiveListKeepsTheNewest34OfABurst) {
    for (int i = 0; i < 200; ++i)
        Feed(0, 0, ToneFrame(500, i), true);
    EXPECT_EQ(player_.Queued(0), kLiveAudioFrames);
    EXPECT_EQ(player_.counters().dropped, 200u - kLiveAudioFrames);
}

TEST_F(AudioPlayerTest, PlaybackAudioNobodyDrainsStopsAt250) {
    for (int i = 0; i < 1000; ++i)
        Feed(1, 0, ToneFrame(500, i), false);
    EXPECT_EQ(player_.Queued(1), kOtherAudioFrames);
    for (int i = 0; i < 300; ++i)
        player_.AppendFile(2, ToneFrame(500, i));
    EXPECT_EQ(player_.Queued(2), kOtherAudioFrames);
}

TEST_F(AudioPlayerTest, EmptyListGivesSilenceOnlyWhileKeptAlive) {
    Pull();
    EXPECT_EQ(last_, 0u);
    player_.SetKeepAlive(true);
    const auto b = Pull();
    EXPECT_EQ(last_, 256u);
    EXPECT_EQ(b, (std::array<std::uint8_t, 256>{}));
}

TEST_F(AudioPlayerTest, PlaysTheCurrentSlotOnlyAndCountsThePosition) {
    player_.SetNoiseSettings([] {
        NoiseSettings n;
        n.noiseAuto = 0;
        return n;
    }());
    G726Encoder other;
    Feed(0, 0, ToneFrame(500, 0), true);
    Feed(3, 0, ToneFrame(500, 1), true);
    view_.m_indexSelect = 3;
    Pull();
    EXPECT_EQ(last_, 256u);
    EXPECT_EQ(player_.Queued(3), 0u);
    EXPECT_EQ(player_.Queued(0), 1u);
    EXPECT_EQ(player_.PlayedFrames(), 1u);
    Pull();
    EXPECT_EQ(last_, 0u);  // slot 3 is empty now; slot 0's frame waits
}

TEST_F(AudioPlayerTest, NoiseChannelSwitchSilencesItsChannelWithTheSquelchOff) {
    NoiseSettings n;
    n.noiseAuto = 0;
    n.channel[2] = 0;
    player_.SetNoiseSettings(n);
    for (int channel : {2, 3}) {
        view_.audioChannel[0] = channel;
        Feed(0, channel, ToneFrame(700, 5), true);
        Feed(0, channel, ToneFrame(700, 6), true);
        Pull();
        const auto b = Pull();
        bool anySound = false;
        for (std::size_t i = 0; i < 128; ++i)
            anySound |= SampleAt(b, i) != 0;
        EXPECT_EQ(anySound, channel == 3) << "channel index " << channel;
    }
    EXPECT_EQ(player_.counters().silenced, 2u);
}

TEST_F(AudioPlayerTest, AutomaticSquelchSilencesAStillStreamAndOpensOnALoudSample) {
    // Decoded frames are replaced by PCM built for the squelch: the stream's first samples
    // barely change, then one has a high byte above 17.
    // Frames with constant first sample come from encoding a constant (DC) signal; the
    // decoder's output settles, so consecutive first samples differ by far less than 112.
    std::array<std::int16_t, kAudioFrameSamples> dc{};
    dc.fill(600);
    // Open the squelch first with a loud stream, then feed the still one.
    for (int i = 0; i < 100; ++i)
        Feed(0, 0, ToneFrame(300, i), true), Pull();
    std::size_t heardStill = 0;
    for (int i = 0; i < 250; ++i) {
        Feed(0, 0, encoder_.EncodeFrame(dc), true);
        const auto b = Pull();
        if (i >= 100) heardStill += SampleAt(b, 0) != 0 ? 1 : 0;
    }
    EXPECT_EQ(heardStill, 0u) << "a still stream is silenced after a window of 100 frames";
    std::array<std::int16_t, kAudioFrameSamples> loud{};
    loud.fill(12000);  // high byte 46
    bool opened = false;
    for (int i = 0; i < 8 && !opened; ++i) {
        Feed(0, 0, encoder_.EncodeFrame(loud), true);
        const auto b = Pull();
        opened = SampleAt(b, 0) != 0;
    }
    EXPECT_TRUE(opened) << "a loud first sample opens the squelch at once";
}

TEST_F(AudioPlayerTest, EachSlotDecodesWithItsOwnStateAndRestartsOnRequestOrChannelChange) {
    // The same coded frames give the same samples on two slots fed interleaved, as one
    // decoder state per slot must.
    player_.SetNoiseSettings([] {
        NoiseSettings n;
        n.noiseAuto = 0;
        return n;
    }());
    std::vector<CodedFrame> frames;
    for (int i = 0; i < 6; ++i)
        frames.push_back(ToneFrame(440, i));
    for (const CodedFrame& f : frames) {
        Feed(0, 1, f, false);
        Feed(1, 1, f, false);
    }
    std::vector<std::array<std::uint8_t, 256>> a, b;
    view_.audioChannel[0] = 1;
    view_.audioChannel[1] = 1;
    for (int i = 0; i < 6; ++i)
        a.push_back(Pull());
    view_.m_indexSelect = 1;
    for (int i = 0; i < 6; ++i)
        b.push_back(Pull());
    EXPECT_EQ(a, b);

    // A restart or a channel change decodes the next frame from the reset state again.
    G726Decoder fresh;
    const PcmFrame want = fresh.DecodeFrame(frames[3]);
    view_.audioChannel[1] = 2;
    for (auto restart : {0, 1}) {
        if (restart) player_.RestartStream(1);  // same channel: only the restart resets
        Feed(1, 2, frames[3], false);           // first time: channel 1 -> 2
        const auto got = Pull();
        for (std::size_t i = 0; i < 128; ++i)
            ASSERT_EQ(SampleAt(got, i), want[i]) << "restart " << restart << " sample " << i;
    }
}

}  // namespace
}  // namespace quenmar
