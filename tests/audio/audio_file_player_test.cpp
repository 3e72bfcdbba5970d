// The audio file of a local recording: whole blocks, the channel's frame, commands, the
// thread's lifetime, and the lip-sync arithmetic.

#include "audio/audio_file_player.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "base/log.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quenmar {
namespace {

using test::TempDir;
using test::WaitFor;

// Block b, channel c: a tone of its own so that frames from different channels differ.
std::string AudioFile(int blocks, std::size_t extraBytes) {
    std::array<G726Encoder, kAudioChannelBlocks> enc;
    std::string bytes;
    for (int b = 0; b < blocks; ++b) {
        for (std::size_t c = 0; c < kAudioChannelBlocks; ++c) {
            std::array<std::int16_t, kAudioFrameSamples> pcm{};
            for (std::size_t i = 0; i < pcm.size(); ++i) {
                const double t = (b * 128.0 + i) / kAudioSampleRate;
                pcm[i] = static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * (300 + 100 * c) * t));
            }
            const CodedFrame f = enc[c].EncodeFrame(pcm);
            bytes.append(reinterpret_cast<const char*>(f.data()), f.size());
        }
    }
    bytes.append(extraBytes, '\x55');
    return bytes;
}

std::vector<std::int16_t> Drain(AudioPlayer& player, int maxPulls) {
    std::vector<std::int16_t> samples;
    std::array<std::uint8_t, 256> buf{};
    for (int i = 0; i < maxPulls; ++i) {
        if (player.FillPlayBuffer(buf) == 0) break;
        for (std::size_t k = 0; k < 128; ++k)
            samples.push_back(static_cast<std::int16_t>(buf[2 * k] | (buf[2 * k + 1] << 8)));
    }
    return samples;
}

class AudioFilePlayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetLogFile((dir_ / "log.txt").string());
        NoiseSettings heardAlways;
        heardAlways.noiseAuto = 0;
        player_.SetNoiseSettings(heardAlways);
    }
    void TearDown() override { SetLogFile(""); }
    std::string Log() { return test::ReadFileBytes(dir_ / "log.txt"); }

    TempDir dir_;
    ViewState view_;
    AudioPlayer player_{view_};
    AudioFileOptions options_{.fullPauseMs = 5, .readBlocks = 60};
};

TEST_F(AudioFilePlayerTest, TenBlocksAndAPartialOneGiveExactly1280SamplesOfTheChannel) {
    const std::string bytes = AudioFile(10, 100);
    test::WriteFileBytes(dir_ / "a.g723", bytes);
    view_.audioChannel[0] = 3;
    AudioFilePlayer file(player_, view_, options_);
    ASSERT_TRUE(file.Start((dir_ / "a.g723").string(), 0));
    EXPECT_EQ(file.TotalFrames(), 10u);
    ASSERT_TRUE(WaitFor([&] { return file.FramesDecoded() == 10; }));
    const std::vector<std::int16_t> got = Drain(player_, 100);
    ASSERT_TRUE(WaitFor([&] { return file.Command() == kAudioFileCmdIdle; }));
    EXPECT_EQ(got.size(), 1280u);
    EXPECT_EQ(file.FramesDecoded(), 10u);

    G726Decoder reference;
    std::vector<std::int16_t> want;
    for (int b = 0; b < 10; ++b) {
        const auto* f = reinterpret_cast<const std::uint8_t*>(bytes.data()) + b * 768 + 3 * 48;
        const PcmFrame pcm = reference.DecodeFrame(std::span<const std::uint8_t, 48>(f, 48));
        want.insert(want.end(), pcm.begin(), pcm.end());
    }
    EXPECT_EQ(got, want);
    file.Stop();
    const std::string log = Log();
    for (const char* line :
         {"Audio Total Frm m_num  G723Frm=10,  FileSize = 7780",
          "==== Start Thread G723 ====", "Audio FILE OPEN", "Sampling Rate 16KHz", "Num Frame: 10",
          "AUDIO EOF", "==== End Thread G723 ===="}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

TEST_F(AudioFilePlayerTest, AChannelOutsideTheBlockReadsAsChannelZeroAndTheListStaysShort) {
    const std::string bytes = AudioFile(100, 0);
    test::WriteFileBytes(dir_ / "a.g723", bytes);
    view_.audioChannel[0] = 40;
    AudioFilePlayer file(player_, view_, options_);
    ASSERT_TRUE(file.Start((dir_ / "a.g723").string(), 0));
    ASSERT_TRUE(WaitFor([&] { return file.FramesDecoded() >= 60; }));
    // Nobody drains: the thread stops filling above the high-water mark (it read 60 at once).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(player_.Queued(0), 60u);
    EXPECT_EQ(file.FramesDecoded(), 60u);
    view_.audioChannel[0] = 0;  // the noise filter looks at the slot's channel too
    G726Decoder reference;
    const auto* f = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const PcmFrame want = reference.DecodeFrame(std::span<const std::uint8_t, 48>(f, 48));
    const std::vector<std::int16_t> got = Drain(player_, 1);
    EXPECT_EQ(got, std::vector<std::int16_t>(want.begin(), want.end()));
    file.Stop();
    EXPECT_EQ(player_.Queued(0), 0u);  // the list is emptied when the thread ends
}

TEST_F(AudioFilePlayerTest, MissingFileLogsAndIdles) {
    AudioFilePlayer file(player_, view_, options_);
    EXPECT_FALSE(file.Start((dir_ / "none.g723").string(), 1));
    EXPECT_FALSE(file.Enabled());
    ASSERT_TRUE(WaitFor([&] { return file.Command() == kAudioFileCmdIdle; }));
    file.Stop();
    EXPECT_NE(Log().find("Cann't Audiofile"), std::string::npos);
    EXPECT_NE(Log().find("Audio FILE OPEN ERROR"), std::string::npos);
}

TEST_F(AudioFilePlayerTest, StopWithoutAThreadReturnsAtOnceAndCommandsSteerTheThread) {
    AudioFilePlayer idle(player_, view_, options_);
    idle.Stop();
    idle.Stop();
    EXPECT_FALSE(idle.Running());

    test::WriteFileBytes(dir_ / "a.g723", AudioFile(200, 0));
    AudioFilePlayer file(player_, view_, options_);
    ASSERT_TRUE(file.Start((dir_ / "a.g723").string(), 2));
    ASSERT_TRUE(WaitFor([&] { return file.FramesDecoded() >= 60; }));
    file.SetCommand(kAudioFileCmdClose);
    ASSERT_TRUE(WaitFor([&] { return file.Command() == kAudioFileCmdIdle; }));
    EXPECT_EQ(player_.Queued(2), 0u);
    // Reopen: from the start again.
    file.SetCommand(kAudioFileCmdReopen);
    ASSERT_TRUE(WaitFor([&] { return file.FramesDecoded() >= 120; }));
    // A seek is carried out by the thread: the position follows it.
    view_.m_indexSelect = 2;
    Drain(player_, 60);
    file.RequestSeek(150);
    ASSERT_TRUE(WaitFor([&] { return player_.PlayedFrames() == 150 && player_.Queued(2) > 0; }));
    file.Stop();
    EXPECT_FALSE(file.Running());
}

// A file played from its start again when the picture loops: whether the thread is still
// reading, waiting for the list to drain, closing the file at its end or already idle, the
// sound plays again from frame 0 (given as two commands, a thread that reached the end
// between them closed the file and the sound stayed silent).
TEST_F(AudioFilePlayerTest, AReopenAtTheStartIsNeverLostAroundTheEndOfTheFile) {
    test::WriteFileBytes(dir_ / "a.g723", AudioFile(6, 0));
    const AudioFileOptions small{.fullPauseMs = 1, .readBlocks = 2};
    AudioFilePlayer file(player_, view_, small);
    ASSERT_TRUE(file.Start((dir_ / "a.g723").string(), 0));
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        // Drain all but a few frames, then restart with those few still to play.
        const int keep = round % 4;
        ASSERT_TRUE(WaitFor([&] {
            if (player_.PlayedFrames() + keep < 6) Drain(player_, 1);
            return player_.PlayedFrames() + keep >= 6;
        }));
        if (round % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(round % 3));
        file.ReopenAt(0);
        // Whatever was queued before is gone; the file's frames come again from frame 0.
        ASSERT_TRUE(WaitFor([&] {
            Drain(player_, 1);
            return player_.PlayedFrames() >= 1 && player_.PlayedFrames() < 6 &&
                   file.Command() == kAudioFileCmdPlay;
        })) << "played " << player_.PlayedFrames() << " command " << file.Command();
        ASSERT_TRUE(WaitFor([&] {
            Drain(player_, 6);
            return player_.PlayedFrames() == 6;
        }));
    }
    file.Stop();
}

TEST_F(AudioFilePlayerTest, AnIdleThreadSleeps) {
    test::WriteFileBytes(dir_ / "a.g723", AudioFile(200, 0));
    AudioFilePlayer file(player_, view_, options_);
    ASSERT_TRUE(file.Start((dir_ / "a.g723").string(), 0));
    ASSERT_TRUE(WaitFor([&] { return file.FramesDecoded() >= 60; }));  // full: waiting
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    getrusage(RUSAGE_SELF, &after);
    const auto wall = std::chrono::steady_clock::now() - start;
    auto us = [](const rusage& r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000L + r.ru_utime.tv_usec +
               r.ru_stime.tv_usec;
    };
    // A spinning thread would burn about as much CPU as the wall time it spins.
    const long cpuUs = us(after) - us(before);
    const long wallUs = std::chrono::duration_cast<std::chrono::microseconds>(wall).count();
    EXPECT_LT(cpuUs, wallUs / 5) << "cpu " << cpuUs << " us over " << wallUs << " us";
    file.Stop();
}

TEST(LipSyncTest, AudioFrameForPictureAndAheadRules) {
    struct Case {
        std::uint64_t videoFrame, videoFrames, audioFrames, position;
        std::optional<std::uint64_t> frame;
    };
    const Case cases[] = {
        {300, 900, 1500, 7, 500},
        {0, 900, 1500, 7, std::nullopt},
        {300, 900, 0, 7, std::nullopt},
        {300, 900, 1500, 0, std::nullopt},
        {300, 0, 1500, 7, std::nullopt},
        // 64-bit products: a long file does not overflow 32 bits.
        {3000000, 4000000, 2000000, 1, 1500000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AudioFrameForPicture(c.videoFrame, c.videoFrames, c.audioFrames, c.position),
                  c.frame)
            << c.videoFrame << " " << c.audioFrames << " " << c.position;
    }
    EXPECT_TRUE(PictureAheadOfSound(300, 900, 1500, 499));
    EXPECT_FALSE(PictureAheadOfSound(300, 900, 1500, 500));
    EXPECT_TRUE(PictureAheadOfSound(0, 900, 1500, 500));
    EXPECT_TRUE(PictureAheadOfSound(300, 900, 0, 500));
    EXPECT_TRUE(PictureAheadOfSound(300, 900, 1500, 0));
}

}  // namespace
}  // namespace quenmar
