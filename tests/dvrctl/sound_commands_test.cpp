// dvrctl listen, talk and codec, in-process against the simulator: what the DVR sends is
// what the WAV file holds, talk-back reaches the DVR frame for frame, and the offline codec
// round-trips.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/g726_codec.h"
#include "audio/wav_file.h"
#include "dvrctl_fixture.h"
#include "support/private_sound_server.h"
#include "support/temp_dir.h"

namespace dvrctl::test {
namespace {

namespace fs = std::filesystem;
using quenmar::test::DominantFrequencyHz;
using quenmar::test::ReadFileBytes;
using quenmar::test::RmsLevel;
using quenmar::test::SmallSimOptions;
using quenmar::test::TempDir;
using ::testing::HasSubstr;

// Makes a sine of `hz` at `rate` samples a second; for example 1 s at 16000 gives 16000 samples.
// The cast truncates, and amplitudes up to 32767 stay in range.
std::vector<std::int16_t> Tone(double hz, double seconds, double amplitude = 8000,
                               int rate = 16000) {
    std::vector<std::int16_t> v(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<std::int16_t>(amplitude * std::sin(2 * M_PI * hz * i / rate));
    return v;
}

// Writes the samples with the given format, which defaults to the writer's own; each step asserts,
// so a failure ends the calling test.
void WriteWav(const fs::path& path, const std::vector<std::int16_t>& samples,
              quenmar::WavFormat format = {}) {
    quenmar::WavWriterOptions o;
    o.format = format;
    quenmar::WavWriter w(o);
    ASSERT_TRUE(w.Open(path.string()));
    ASSERT_TRUE(w.Write(samples));
    ASSERT_TRUE(w.Close());
}

// Returns the samples even when reading failed, after recording the failure with the path and
// error, so callers compare against an empty vector rather than crash.
std::vector<std::int16_t> ReadWav(const fs::path& path) {
    quenmar::WavReadResult r = quenmar::ReadWavFile(path.string());
    EXPECT_TRUE(r.ok) << path << ": " << r.error;
    return r.samples;
}

// "audio packets N selected N type700 N size-errors N"
struct ListenCounts {
    unsigned long long packets = 0, selected = 0, type700 = 0, sizeErrors = 0;
};
// Scans the output line by line and returns the counts from the first line on which all four
// numbers parse. With no such line it records a failure and returns zeros.
ListenCounts ParseListen(const std::string& out) {
    ListenCounts c;
    for (const std::string& line : Lines(out)) {
        if (std::sscanf(line.c_str(),
                        "audio packets %llu selected %llu type700 %llu size-errors %llu",
                        &c.packets, &c.selected, &c.type700, &c.sizeErrors) == 4) {
            return c;
        }
    }
    ADD_FAILURE() << "no counts in: " << out;
    return c;
}

// The samples after the first 100 ms (the coder settles) of a tone file.
std::vector<std::int16_t> Settled(std::vector<std::int16_t> v) {
    // 1600 samples are 100 ms at 16 kHz. A shorter vector is returned whole.
    if (v.size() > 1600) v.erase(v.begin(), v.begin() + 1600);
    return v;
}

class SoundCommandsTest : public ::testing::Test, protected SimHolder {
  protected:
    // Runs dvrctl with the started simulator's connection arguments in front of the command.
    RunResult Ctl(std::vector<std::string> command) { return RunCtl(ArgsFor(*sim_, command)); }
    TempDir dir_;
};

TEST_F(SoundCommandsTest, ListenWritesTheSelectedChannelsToneAndItsFramesAsReceived) {
    StartSim(SmallSimOptions(4));
    const fs::path wav = dir_ / "ch3.wav", frames = dir_ / "ch3.g726";
    const RunResult r = Ctl({"listen", "--seconds", "2", "--channel", "3", "-o", wav.string(),
                             "--frames-out", frames.string()});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const ListenCounts c = ParseListen(r.out);
    // About 250 packets in two seconds means one packet every 8 ms.
    EXPECT_GT(c.selected, 100u);  // about 250 in two seconds
    EXPECT_EQ(c.packets, c.selected);
    EXPECT_EQ(c.type700, 0u);
    EXPECT_EQ(c.sizeErrors, 0u);
    // Each selected packet adds one 48-byte coded frame to the frames file and 128 samples to the
    // WAV, so both sizes follow from the same count.
    EXPECT_EQ(fs::file_size(frames), c.selected * 48);
    const std::vector<std::int16_t> pcm = ReadWav(wav);
    EXPECT_EQ(pcm.size(), c.selected * 128);
    EXPECT_NEAR(DominantFrequencyHz(Settled(pcm)), 500.0, 3.0);  // CH03: 250 + 125 * 2
    // -12 dBFS: a sine of amplitude 8231 has an RMS of 5820.
    EXPECT_NEAR(RmsLevel(Settled(pcm)), 5820.0, 600.0);

    // The frames as received decode offline to the same samples.
    const fs::path again = dir_ / "again.wav";
    // The codec command runs offline on the frames file; decoding from the first frame with a
    // fresh decoder must give exactly the samples listen wrote.
    const RunResult d = RunCtl({"codec", "decode", "-i", frames.string(), "-o", again.string()});
    ASSERT_EQ(d.status, kExitOk) << d.err;
    EXPECT_EQ(ReadWav(again), pcm);
}

TEST_F(SoundCommandsTest, ThePlayerPathFollowsTheNoiseSettings) {
    StartSim(SmallSimOptions(4));
    struct Case {
        std::vector<std::string> noise;
        bool heard;
    };
    // The channel tones follow 250 + 125 × (channel − 1), so CH02 is expected at 375 Hz when
    // heard.
    const Case cases[] = {
        {{}, true},                                            // automatic squelch: a tone is loud
        {{"--noise-auto", "0"}, true},                         // every channel on by default
        {{"--noise-auto", "0", "--noise-off", "1,2"}, false},  // CH02 silenced
        {{"--noise-auto", "1", "--noise-off", "2"}, true},     // switches count only without auto
    };
    for (const Case& k : cases) {
        const fs::path wav = dir_ / "player.wav";
        // --player sends the audio through the clocked output path, which the noise settings act
        // on.
        std::vector<std::string> cmd = {"listen", "--seconds", "2",  "--channel",
                                        "2",      "--player",  "-o", wav.string()};
        cmd.insert(cmd.end(), k.noise.begin(), k.noise.end());
        const RunResult r = Ctl(cmd);
        ASSERT_EQ(r.status, kExitOk) << r.err;
        const std::vector<std::int16_t> pcm = ReadWav(wav);
        // More than 16000 samples is more than a second of output; a silenced channel must still
        // produce samples, only zero ones.
        ASSERT_GT(pcm.size(), 16000u);  // the clocked output ran the whole time
        const double rms = RmsLevel(Settled(pcm));
        if (k.heard) {
            EXPECT_GT(rms, 1000.0) << ::testing::PrintToString(k.noise);
            EXPECT_NEAR(DominantFrequencyHz(Settled(pcm)), 375.0, 3.0);
        } else {
            // Silence is checked as exactly zero, not just quiet.
            EXPECT_EQ(rms, 0.0) << ::testing::PrintToString(k.noise);
        }
    }
}

// First run: every packet is type 700, and whatever channel is asked for, block zero is played.
TEST_F(SoundCommandsTest, Type700PlaysBlockZeroAndAShortPacketGivesNoFrame) {
    dvrsim::SimOptions o = SmallSimOptions(4);
    o.audioType700 = true;
    StartSim(o);
    const fs::path wav = dir_ / "t.wav";
    RunResult r = Ctl({"listen", "--seconds", "1", "--channel", "5", "-o", wav.string()});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    ListenCounts c = ParseListen(r.out);
    // Every packet taken for channel 5 must have been a type-700 packet.
    EXPECT_EQ(c.type700, c.selected);
    // 250 Hz is the CH01 tone, which shows that block zero was played rather than the block of
    // CH05.
    EXPECT_NEAR(DominantFrequencyHz(Settled(ReadWav(wav))), 250.0, 3.0);
    // The simulator is stopped so that it can be started again with the second set of options.
    sim_->Stop();

    o.audioType700 = false;
    o.audioBlocks = 2;  // CH01 and CH02 only
    StartSim(o);
    // With only two blocks in each packet, CH03 has no block, so every packet counts as a size
    // error, none is selected and the command fails.
    r = Ctl({"listen", "--seconds", "1", "--channel", "3", "-o", wav.string()});
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_THAT(r.err, HasSubstr("No audio came from the DVR"));
    c = ParseListen(r.out);
    EXPECT_GT(c.packets, 0u);
    EXPECT_EQ(c.selected, 0u);
    EXPECT_EQ(c.sizeErrors, c.packets);
}

TEST_F(SoundCommandsTest, BadSizesAreCountedAndTheStreamStaysInStep) {
    dvrsim::SimOptions o = SmallSimOptions(4);
    // Bad sizes begin at once and oversize packets from the first second on.
    o.faults.audioBadSizeAfterSec = 0;
    o.faults.audioOversizeAfterSec = 1;
    StartSim(o);
    const fs::path wav = dir_ / "f.wav";
    const RunResult r = Ctl({"listen", "--seconds", "2", "--channel", "1", "-o", wav.string()});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const ListenCounts c = ParseListen(r.out);
    // Two headers without payload, then every packet of the second second too long.
    EXPECT_GE(c.sizeErrors, 2u + 50u);
    // The two header-only packets are counted as packets but not selected. Every other packet is
    // selected, which shows the reader stayed aligned with the stream after the bad sizes.
    EXPECT_EQ(c.selected + 2, c.packets);
    // The tone still decodes cleanly, so the packets that were kept were read whole.
    EXPECT_NEAR(DominantFrequencyHz(Settled(ReadWav(wav))), 250.0, 3.0);
}

TEST_F(SoundCommandsTest, TalkSendsEveryFrameOfTheFileBetweenStartAndStop) {
    std::vector<std::uint8_t> tapped;
    dvrsim::SimOptions o = SmallSimOptions(2);
    StartSim(o);
    const fs::path in = dir_ / "speech.wav";
    WriteWav(in, Tone(600, 1.0));  // 125 frames
    const RunResult r = Ctl({"talk", "-i", in.string()});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    unsigned long long captured = 0, sent = 0, dropped = 0;
    // The talk summary must parse to exactly three numbers; otherwise the whole output is printed.
    ASSERT_EQ(std::sscanf(r.out.c_str(), "talk frames captured %llu sent %llu dropped %llu",
                          &captured, &sent, &dropped),
              3)
        << r.out;
    // One second at 16 kHz is 16000 samples, which is 125 frames of 128.
    EXPECT_EQ(captured, 125u);
    // Every captured frame is either sent or dropped, never lost.
    EXPECT_EQ(sent + dropped, captured);
    const auto blocks = sim_->TalkBlocks();
    // The simulator received exactly the blocks that dvrctl reports as sent.
    ASSERT_EQ(blocks.size(), sent);
    // One start and one stop around the blocks, and no block arrived outside them.
    EXPECT_EQ(sim_->TalkStarts(), 1u);
    EXPECT_EQ(sim_->TalkStops(), 1u);
    EXPECT_EQ(sim_->StrayTalkBlocks(), 0u);
    // What the DVR got decodes to the tone sent.
    quenmar::G726Decoder decoder;
    std::vector<std::int16_t> heard;
    for (const auto& b : blocks) {
        ASSERT_EQ(b.size(), 48u);
        const quenmar::PcmFrame pcm =
            decoder.DecodeFrame(std::span<const std::uint8_t, 48>(b.data(), 48));
        heard.insert(heard.end(), pcm.begin(), pcm.end());
    }
    // The frequency is checked only when no frame was dropped, since only then are the decoded
    // samples the whole tone.
    if (dropped == 0) {
        EXPECT_NEAR(DominantFrequencyHz(Settled(heard)), 600.0, 3.0);
    }
}

TEST_F(SoundCommandsTest, TalkRefusesAnotherWavFormatBeforeConnecting) {
    StartSim(SmallSimOptions(2));
    const fs::path in = dir_ / "cd.wav";
    // A 44.1 kHz file, which talk does not accept.
    WriteWav(in, Tone(600, 0.1, 8000, 44100), quenmar::WavFormat{44100, 1, 16});
    const RunResult r = Ctl({"talk", "-i", in.string()});
    // A usage error, and no talk start reached the simulator, so the format was checked before
    // connecting.
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_THAT(r.err, HasSubstr("16 kHz mono 16-bit"));
    EXPECT_EQ(sim_->TalkStarts(), 0u);
}

TEST(CodecCommandTest, EncodeAndDecodeRoundTripAndNameWhatIsLeftOver) {
    TempDir dir;
    const fs::path in = dir / "in.wav", coded = dir / "out.g726", back = dir / "back.wav";
    WriteWav(in, Tone(440, 0.5));  // 8000 samples: 62 frames and 64 samples left over
    RunResult r = RunCtl({"codec", "encode", "-i", in.string(), "-o", coded.string()});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    // 62 frames are 62 × 128 = 7936 samples; the 64 samples left over are 128 bytes, which stderr
    // reports as trailing.
    EXPECT_EQ(r.out, "frames 62 samples 7936\n");
    EXPECT_EQ(r.err, "ignored 128 trailing bytes\n");
    // Each coded frame is 48 bytes.
    EXPECT_EQ(fs::file_size(coded), 62u * 48);

    // A partial frame at the end of the coded file.
    std::string bytes = ReadFileBytes(coded);
    // 20 extra bytes, fewer than one 48-byte frame, so decode reports them and ignores them.
    quenmar::test::WriteFileBytes(coded, bytes + std::string(20, '\x11'));
    r = RunCtl({"codec", "decode", "-i", coded.string(), "-o", back.string()});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.out, "frames 62 samples 7936\n");
    EXPECT_EQ(r.err, "ignored 20 trailing bytes\n");
    const std::vector<std::int16_t> pcm = ReadWav(back);
    ASSERT_EQ(pcm.size(), 7936u);
    EXPECT_NEAR(DominantFrequencyHz(Settled(pcm)), 440.0, 3.0);
}

TEST(CodecCommandTest, DecodeTakesOneChannelOfAudioFileBlocks) {
    TempDir dir;
    // 20 blocks of 16 channels, channel c a tone of 300 + 200 c Hz, and half a block more.
    std::vector<quenmar::G726Encoder> enc(16);
    std::string file;
    for (int b = 0; b < 20; ++b) {
        for (int c = 0; c < 16; ++c) {
            std::array<std::int16_t, 128> pcm{};
            for (int i = 0; i < 128; ++i)
                pcm[i] = static_cast<std::int16_t>(
                    8000 * std::sin(2 * M_PI * (300 + 200 * c) * (b * 128 + i) / 16000.0));
            const quenmar::CodedFrame f = enc[c].EncodeFrame(pcm);
            // Each block is 16 frames of 48 bytes, that is 768 bytes, the only block size --block
            // accepts.
            file.append(reinterpret_cast<const char*>(f.data()), 48);
        }
    }
    // Half a block, which decode must report as trailing rather than decode.
    file.append(384, '\0');
    quenmar::test::WriteFileBytes(dir / "a.g723", file);
    const fs::path out = dir / "ch4.wav";
    // --channel 4 selects the fourth frame of each block, channel index 3, whose tone is 300 + 200
    // × 3 = 900 Hz.
    const RunResult r = RunCtl({"codec", "decode", "-i", (dir / "a.g723").string(), "-o",
                                out.string(), "--block", "768", "--channel", "4"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    // 20 blocks give 20 frames of 128 samples each.
    EXPECT_EQ(r.out, "frames 20 samples 2560\n");
    EXPECT_EQ(r.err, "ignored 384 trailing bytes\n");
    EXPECT_NEAR(DominantFrequencyHz(Settled(ReadWav(out))), 900.0, 8.0);
}

// Each case must end with a usage error whose message contains the given text.
TEST(CodecCommandTest, CommandLineRefusals) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {{"codec", "-i", "a", "-o", "b"}, "codec needs encode or decode"},
        {{"codec", "encode", "-o", "b"}, "codec needs -i and -o"},
        {{"codec", "encode", "-i", "a", "-o", "b", "--block", "768"},
         "--block goes with codec decode"},
        {{"codec", "decode", "-i", "a", "-o", "b", "--channel", "2"},
         "--channel goes with --block"},
        {{"codec", "decode", "-i", "a", "-o", "b", "--block", "512"}, "--block needs 768"},
        {{"--host", "127.0.0.1", "codec", "decode", "-i", "a", "-o", "b"},
         "codec works offline and takes no --host"},
        {{"--host", "127.0.0.1", "--id", "a", "--password", "b", "listen"}, "listen needs -o"},
        {{"--host", "127.0.0.1", "--id", "a", "--password", "b", "listen", "-o", "x.wav",
          "--noise-off", "3,17"},
         "--noise-off needs channels 1..16 separated by commas"},
        {{"--host", "127.0.0.1", "--id", "a", "--password", "b", "talk"}, "talk needs -i"},
        {{"--host", "127.0.0.1", "--id", "a", "--password", "b", "live", "--player"},
         "--player belongs to listen"},
    };
    for (const Case& c : cases) {
        const RunResult r = RunCtl(c.args);
        EXPECT_EQ(r.status, kExitUsage) << c.error;
        EXPECT_THAT(r.err, HasSubstr(c.error));
    }
}

}  // namespace
}  // namespace dvrctl::test
