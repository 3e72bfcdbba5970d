// Listening and talking from the main window, with a sound server of the test's own: the
// speaker plays the selected channel's tone, the microphone's sound reaches the DVR, a
// recording takes its sound along, and without any sound server nothing breaks.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <filesystem>
#include <thread>

#include "audio/g726_codec.h"
#include "audio/wav_file.h"
#include "base/log.h"
#include "dvr_simulator.h"
#include "gui_test_util.h"
#include "message_capture.h"
#include "net/packet.h"
#include "qt_app.h"
#include "sound_server_fixture.h"
#include "support/private_sound_server.h"
#include "support/small_sim.h"
#include "support/temp_dir.h"
#include "test_window.h"
#include "ui/command_panel_widget.h"
#include "ui/commands.h"
#include "ui/main_window.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;
using test::Await;

// Runs the window's event loop for a while (the recorder of the monitor runs meanwhile).
void Spin(int ms) {
    // Await is given a predicate that never holds, so it returns only when the timeout runs out.
    // This pumps the event loop for ms milliseconds, and its result is thrown away.
    Await([] { return false; }, ms);
}

// Each test gets a four-channel simulator and an ini that names one DVR, alias dvr0, on 127.0.0.1.
// The ini has to be written after Start, because its CmdPort and VideoPort come from the
// simulator's listening ports.
class AudioWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::EnsureQtApp();
        sim_ = std::make_unique<dvrsim::DvrSimulator>(test::SmallSimOptions(4));
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
        test::WriteFileBytes(dir_ / "Quenmar.ini",
                             "[Main]\r\nindex=0\r\ncount=1\r\n[INDEX_0]\r\nindex=0\r\n"
                             "ip=127.0.0.1\r\nAlias=dvr0\r\nID=admin\r\nPASSWD=1234\r\nCmdPort=" +
                                 std::to_string(sim_->cmdPort()) +
                                 "\r\nVideoPort=" + std::to_string(sim_->videoPort()) + "\r\n");
    }

    // The window closes while the simulator still exists, so its session ends against a live peer.
    // The log file is set to an empty name last, after the window that writes it has gone.
    void TearDown() override {
        window_.Close();
        sim_.reset();
        SetLogFile("");
    }

    // The AVI destination prompt always answers dir_/rec.avi and the folder opener does nothing,
    // so recording and backups never wait on a dialog.
    MainDialog& Open() {
        MainDialogOptions options = test::WindowTestOptions();
        options.askAviDestination = [this](const std::string&) {
            return std::optional<std::string>((dir_ / "rec.avi").string());
        };
        options.openFolder = [](const std::string&) {};
        return window_.Open((dir_ / "data").string(), (dir_ / "Quenmar.ini").string(), options);
    }

    // Returns true only if the connect attempt finishes within Await's default wait and slot 0
    // then reads glBConnect == 1. A connect that ends in failure returns false.
    bool Connect(MainDialog& w) {
        w.ConnectAlias("dvr0");
        return Await([&] { return !w.connecting(); }) &&
               w.sessions().Slot(0).glBConnect.load() == 1;
    }
    bool Checked(MainDialog& w, int control) { return w.commands()->Button(control)->isChecked(); }

    // The audio and talk commands the simulator received, in order.
    std::vector<std::uint32_t> SoundCommands() const {
        std::vector<std::uint32_t> codes;
        // Every received packet is scanned and only the four sound commands are kept, in arrival
        // order and with duplicates. This lets tests compare exact sequences, where a repeated
        // start would show.
        for (const dvrsim::ReceivedPacket& p : sim_->Received()) {
            const std::uint32_t c = p.packet.idxCmd();
            if (c == AUDIO_REQ_START || c == AUDIO_REQ_STOP || c == TALK_REQ_START ||
                c == TALK_REQ_STOP) {
                codes.push_back(c);
            }
        }
        return codes;
    }
    // The log the window writes under data/MPEG4/LOG. Tests search it for fixed lines.
    std::string Log() const {
        return test::ReadFileBytes(dir_ / "data" / "MPEG4" / "LOG" / "DRAVO_M4_LOG.txt");
    }

    // Members are destroyed in reverse order: window_, then sim_, then dir_. The temporary
    // directory therefore outlives the window that writes into it.
    test::MessageCapture messages_;
    test::TempDir dir_;
    std::unique_ptr<dvrsim::DvrSimulator> sim_;
    test::TestWindow window_;
};

// One decoder is carried across all blocks, so they must be passed in the order they were sent.
// Any block whose length is not kAudioFrameBytes is skipped, not decoded.
std::vector<std::int16_t> Decode(const std::vector<std::vector<std::uint8_t>>& blocks) {
    G726Decoder decoder;
    std::vector<std::int16_t> pcm;
    for (const auto& b : blocks) {
        if (b.size() != kAudioFrameBytes) continue;
        const PcmFrame f = decoder.DecodeFrame(std::span<const std::uint8_t, 48>(b.data(), 48));
        pcm.insert(pcm.end(), f.begin(), f.end());
    }
    return pcm;
}

// With a sound server of the suite's own, which Qt has reached before each test.
class AudioWindowSoundTest : public AudioWindowTest {
  protected:
    // The sound server is created once for the whole suite and shared by its tests.
    static void SetUpTestSuite() {
        test::EnsureQtApp();
        s_server = new test::PrivateSoundServer();
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    // Base setup runs first. Then the shared server must be ready, reachable from Qt, and silent,
    // so a stream left playing by an earlier test fails here.
    void SetUp() override {
        AudioWindowTest::SetUp();
        ASSERT_TRUE(s_server->ready()) << s_server->error();
        ASSERT_TRUE(test::QtReachesServer(*s_server)) << "Qt never reached " << s_server->address();
        ASSERT_TRUE(test::NoStreamPlays(*s_server));
    }
    static test::PrivateSoundServer* s_server;
};
test::PrivateSoundServer* AudioWindowSoundTest::s_server = nullptr;

TEST_F(AudioWindowSoundTest, SpeakerPlaysTheSelectedChannelAndMicrophoneTalksToTheDvr) {
    test::PrivateSoundServer& server = *s_server;
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w));
    // Channel index 2 gives 250 + 125 * 2 = 500 Hz, the frequency the speaker check below expects.
    w.RunCommand(kChannelControls[2]);  // CH03 alone: its tone is 250 + 125 * 2 Hz
    ASSERT_EQ(w.view().audioChannel[0].load(), 2);

    w.RunCommand(kCmdSpeaker);
    EXPECT_TRUE(Checked(w, kCmdSpeaker));
    // The monitor recording waits until more than 50 frames have been played, so the 1.5 s capture
    // holds the tone rather than start-up silence.
    ASSERT_TRUE(Await([&] { return w.audioPlayer().counters().played > 50; }));
    const std::vector<std::int16_t> heard = server.RecordMonitor(1500);
    ASSERT_GT(heard.size(), 8000u);
    // The frequency must be within 3 Hz of 500. The RMS bound rules out a near-silent stream that
    // has the right pitch.
    EXPECT_NEAR(test::DominantFrequencyHz(heard), 500.0, 3.0);
    EXPECT_GT(test::RmsLevel(heard), 1000.0);
    w.RunCommand(kCmdSpeaker);
    EXPECT_FALSE(Checked(w, kCmdSpeaker));

    // Statistics are switched on before the microphone starts, so the statistics line read below
    // is being filled.
    w.view().m_bShowStats = 1;
    w.RunCommand(kCmdMicrophone);
    EXPECT_TRUE(Checked(w, kCmdMicrophone));
    // Waits for 125 talk blocks to reach the simulator before stopping.
    ASSERT_TRUE(Await([&] { return sim_->TalkBlocks().size() >= 125; }));
    // The statistics line counts the talk packets sent ("A:talk/received").
    EXPECT_TRUE(Await([&] {
        const std::string line = w.statsText().toStdString();
        const std::size_t a = line.find("A:");
        // Passes once the text after "A:" no longer begins with "000". For example, "A:012/..."
        // passes and "A:000/..." keeps waiting.
        return a != std::string::npos && line.compare(a, 5, "A:000") != 0;
    })) << w.statsText().toStdString();
    w.RunCommand(kCmdMicrophone);
    EXPECT_FALSE(Checked(w, kCmdMicrophone));
    ASSERT_TRUE(Await([&] { return sim_->TalkStops() == 1; }));
    const std::size_t atStop = sim_->TalkBlocks().size();
    // After the single stop, 300 ms of event pumping must add no talk blocks.
    Spin(300);
    EXPECT_EQ(sim_->TalkBlocks().size(), atStop) << "talk data after the stop";
    EXPECT_EQ(sim_->StrayTalkBlocks(), 0u);
    // The sine source of the server, through the encoder and the DVR's decoder.
    std::vector<std::int16_t> talked = Decode(sim_->TalkBlocks());
    // The first 1600 decoded samples are discarded before the frequency estimate. std::min keeps
    // the erase in range when fewer were decoded.
    talked.erase(talked.begin(), talked.begin() + std::min<std::size_t>(talked.size(), 1600));
    // Frames the talk queue dropped (a loaded machine) leave phase jumps that smear the peak.
    const double tolerance = w.talk().counters().dropped == 0 ? 3.0 : 20.0;
    EXPECT_NEAR(test::DominantFrequencyHz(talked), 700.0, tolerance)
        << w.talk().counters().dropped << " frames dropped";

    // Speaker on and off, then microphone on and off, each exactly once.
    const std::vector<std::uint32_t> want = {AUDIO_REQ_START, AUDIO_REQ_STOP, TALK_REQ_START,
                                             TALK_REQ_STOP};
    EXPECT_EQ(SoundCommands(), want);
}

// Channel index 1 gives 250 + 125 * 1 = 375 Hz. Once more than 60 frames are counted by
// Avi().Frames(0, 1), recording stops and then the speaker stops. A WAV file is expected next to
// the AVI, named rec.wav.
TEST_F(AudioWindowSoundTest, RecordingTheChannelListenedToKeepsItsSoundBeside) {
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w));
    w.RunCommand(kChannelControls[1]);  // CH02: 375 Hz
    w.RunCommand(kCmdSpeaker);
    w.RunCommand(kCmdRecord);
    ASSERT_TRUE(Await([&] { return w.recording().Avi().Frames(0, 1) > 60; }));
    w.RunCommand(kCmdRecord);
    w.RunCommand(kCmdSpeaker);
    ASSERT_TRUE(fs::exists(dir_ / "rec.avi"));
    const WavReadResult wav = ReadWavFile((dir_ / "rec.wav").string());
    ASSERT_TRUE(wav.ok) << wav.error;
    ASSERT_GT(wav.samples.size(), 4000u);
    EXPECT_NEAR(test::DominantFrequencyHz(wav.samples), 375.0, 5.0);
}

// The NoSoundServer object lives for the whole test, so every step runs without a sound server.
TEST_F(AudioWindowTest, WithoutASoundServerTheTogglesKeepWorkingAndNothingBreaks) {
    test::NoSoundServer none;
    MainDialog& w = Open();
    // Not connected: the microphone says so.
    w.RunCommand(kCmdMicrophone);
    // Before any connection, the microphone press yields exactly one message and leaves the button
    // unchecked.
    ASSERT_EQ(messages_.texts().size(), 1u);
    EXPECT_EQ(messages_.texts()[0], "Please connect DVR.");
    EXPECT_FALSE(Checked(w, kCmdMicrophone));

    ASSERT_TRUE(Connect(w));
    w.RunCommand(kCmdSpeaker);
    // With no sound server, both toggles still check and both start commands reach the DVR.
    EXPECT_TRUE(Checked(w, kCmdSpeaker));  // as the operator set it
    w.RunCommand(kCmdMicrophone);
    EXPECT_TRUE(Checked(w, kCmdMicrophone));
    ASSERT_TRUE(Await([&] { return SoundCommands().size() == 2; }));
    EXPECT_NE(Log().find("CSoundOut in start()"), std::string::npos);
    // A slot change, here the disconnect, stops both and tells the DVR.
    w.RunCommand(kCmdDisconnect);
    // The disconnect unchecks both toggles. The expected order stops talk before audio, the
    // reverse of how they were started.
    EXPECT_TRUE(Await([&] { return !Checked(w, kCmdSpeaker) && !Checked(w, kCmdMicrophone); }));
    ASSERT_TRUE(Await([&] { return SoundCommands().size() == 4; }));
    const std::vector<std::uint32_t> want = {AUDIO_REQ_START, TALK_REQ_START, TALK_REQ_STOP,
                                             AUDIO_REQ_STOP};
    EXPECT_EQ(SoundCommands(), want);
}

TEST_F(AudioWindowTest, AudioSetupWritesAllSeventeenKeysAndTheSplitButtonsPickTheChannel) {
    test::NoSoundServer none;
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w));
    // In the four-way split, audio follows channel 0, and the log records that choice.
    w.RunCommand(kCmdSplit4);
    EXPECT_EQ(w.view().audioChannel[0].load(), 0);
    EXPECT_NE(Log().find("4div Audio_Channel[0] = 0"), std::string::npos);

    // The operator turns the automatic filter off and CH03 and CH16 off, then presses OK.
    bool seen = false;
    // RunCommand blocks inside the modal setup dialog. The zero-delay timer fires from that
    // dialog's event loop, finds it as the active modal widget, edits it and presses OK. An ASSERT
    // failing in here only leaves the lambda.
    QTimer::singleShot(0, [&] {
        QWidget* d = QApplication::activeModalWidget();
        ASSERT_NE(d, nullptr);
        seen = d->windowTitle() == "Auido Configure";
        d->findChild<QCheckBox*>("noiseAuto")->setChecked(false);
        d->findChild<QCheckBox*>("noiseCh03")->setChecked(false);
        d->findChild<QCheckBox*>("noiseCh16")->setChecked(false);
        d->grab().save(QString::fromStdString((dir_ / "audio_setup.png").string()));
        d->findChild<QPushButton*>("ok")->click();
    });
    w.RunCommand(kCmdAudioSetup);
    EXPECT_TRUE(seen);
    // The expected settings are the defaults with three changes: noiseAuto off, channel[2] (CH03)
    // off and channel[15] (CH16) off. They must match both the player and the store.
    NoiseSettings want;
    want.noiseAuto = 0;
    want.channel[2] = 0;
    want.channel[15] = 0;
    EXPECT_EQ(w.audioPlayer().noiseSettings(), want);
    EXPECT_EQ(window_.app().store().ReadNoiseSettings(), want);
    const std::string ini = test::ReadFileBytes(dir_ / "Quenmar.ini");
    // Four of the written keys are checked: the untouched CH01 stays 1, and the changed ones read
    // 0.
    for (const char* line : {"NOISE_AUTO=0", "NOISE_CH01=1", "NOISE_CH03=0", "NOISE_CH16=0"})
        EXPECT_NE(ini.find(line), std::string::npos) << line;
    // When QUENMAR_KEEP_PNG names a directory, the screenshot is copied there, replacing any older
    // copy.
    if (const char* keep = std::getenv("QUENMAR_KEEP_PNG")) {
        fs::copy_file(dir_ / "audio_setup.png", fs::path(keep) / "audio_setup.png",
                      fs::copy_options::overwrite_existing);
    }
}

}  // namespace
}  // namespace quenmar
