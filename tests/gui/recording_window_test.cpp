// Recording from the main window: "Saving AVI", the Record toggle, recordings that end with
// their DVR, and recordings a killed viewer left behind.

#include <gtest/gtest.h>

#include <QApplication>
#include <QToolButton>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "app/quit_signals_qt.h"
#include "base/byte_order.h"
#include "base/log.h"
#include "dvr_profile.h"
#include "dvr_simulator.h"
#include "gui_test_util.h"
#include "media/avi_layout.h"
#include "media/avi_writer.h"
#include "message_capture.h"
#include "qt_app.h"
#include "record/avi_recorder.h"
#include "support/avi_probe.h"
#include "support/temp_dir.h"
#include "test_window.h"
#include "ui/command_panel_widget.h"
#include "ui/commands.h"
#include "ui/main_window.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;
using test::Await;

// The frame count in a finished file's headers; 0 when it has none.
std::uint32_t FramesIn(const fs::path& file) {
    // Reads the whole file and parses its AVI header; a file it cannot parse counts as 0 frames.
    const std::string bytes = test::ReadFileBytes(file);
    const auto header = ParseAviHeader(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!header) return 0;
    // A finished file is exactly headers, chunks and index.
    EXPECT_EQ(bytes.size(), AviFileSize(header->counts.frames, header->counts.moviBytes)) << file;
    return header->counts.frames;
}

std::vector<std::string> AviFiles(const fs::path& folder) {
    std::vector<std::string> names;
    // The error_code overload leaves a missing folder as an empty list instead of throwing.
    std::error_code error;
    for (const auto& e : fs::directory_iterator(folder, error)) {
        if (e.path().extension() == ".avi") names.push_back(e.path().filename().string());
    }
    // Names end in a zero-padded _CH_01 to _CH_16, so for names with the same start sorting puts
    // them in channel order, as the first test expects.
    std::sort(names.begin(), names.end());
    return names;
}

class RecordingWindowTest : public ::testing::Test {
  protected:
    // Called from SetUp, not the constructor, so a subclass override sets how many channels each
    // simulator has.
    virtual int Channels() const { return 16; }
    void SetUp() override {
        test::EnsureQtApp();
        for (int i = 0; i < 2; ++i) {
            dvrsim::SimOptions o;
            // Port 0 lets each simulator take a free port; the profile is written from the started
            // simulators.
            o.cmdPort = 0;
            o.videoPort = 0;
            o.channels = static_cast<std::uint32_t>(Channels());
            o.width = 176;
            o.height = 144;
            o.gop = 10;
            o.loopSeconds = 1;
            // Discards the simulators' log lines.
            o.logSink = [](const std::string&) {};
            sims_[i] = std::make_unique<dvrsim::DvrSimulator>(o);
            std::string error;
            ASSERT_TRUE(sims_[i]->Start(&error)) << error;
        }
        test::WriteFileBytes(dir_ / "Quenmar.ini",
                             test::DvrProfile({sims_[0].get(), sims_[1].get()}));
    }

    void TearDown() override {
        window_.Close();
        for (auto& sim : sims_)
            sim.reset();
        SetLogFile("");
    }

    MainDialog& Open() {
        MainDialogOptions options = test::WindowTestOptions();
        // Records each folder the window offers and gives back answer_; an empty answer_ acts as a
        // cancelled dialog.
        options.askAviDestination = [this](const std::string& folder) {
            asked_.push_back(folder);
            return answer_;
        };
        // Records the folder instead of opening it.
        options.openFolder = [this](const std::string& folder) { opened_.push_back(folder); };
        return window_.Open((dir_ / "data").string(), (dir_ / "Quenmar.ini").string(), options);
    }

    bool Connect(MainDialog& w, int slot) {
        w.ConnectAlias(QString("dvr%1").arg(slot));
        // True only when connecting has finished and the slot reports glBConnect 1.
        return Await([&] { return !w.connecting(); }) &&
               w.sessions().Slot(slot).glBConnect.load() == 1;
    }

    std::uint64_t Received(MainDialog& w, int slot, int channel) {
        return w.streams().Status().framesReceived[slot][channel].load();
    }
    bool Checked(MainDialog& w, int control) { return w.commands()->Button(control)->isChecked(); }
    fs::path AviFolder() const { return dir_ / "data" / "Trevun_AVI"; }

    test::MessageCapture messages_;
    test::TempDir dir_;
    std::array<std::unique_ptr<dvrsim::DvrSimulator>, 2> sims_;
    test::TestWindow window_;
    std::optional<std::string> answer_;
    std::vector<std::string> asked_;
    std::vector<std::string> opened_;
};

TEST_F(RecordingWindowTest, SavingAviInTheOnePaneLayoutRecordsEverySixteenChannels) {
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w, 0));
    w.RunCommand(kCmdSplit1);
    ASSERT_EQ(w.layouts().CurrentLayout(), 0);

    // Counted on both sides of the start too: a frame that arrives between the press and the
    // count after it is recorded, but only the count before the press has it.
    std::array<std::uint64_t, 16> beforeStart{};
    for (int c = 0; c < 16; ++c)
        beforeStart[c] = Received(w, 0, c);
    w.RunCommand(kCmdSavingAvi);
    EXPECT_TRUE(Checked(w, kCmdSavingAvi));
    // queuedBefore is compared later to tell decoded channels from recorded-only ones.
    std::array<std::uint64_t, 16> before{}, queuedBefore{};
    for (int c = 0; c < 16; ++c) {
        before[c] = Received(w, 0, c);
        queuedBefore[c] = w.streams().Status().framesQueued[0][c].load();
    }
    // Every channel keeps coming although one pane shows one of them.
    ASSERT_TRUE(Await([&] {
        for (int c = 0; c < 16; ++c) {
            // Each of the 16 files must reach 40 frames, not just the shown channel's.
            if (w.recording().Avi().Frames(0, c) < 40) return false;
        }
        return true;
    }));
    // The channels no pane shows are recorded, not decoded.
    int decoded = 0;
    for (int c = 0; c < 16; ++c)
        decoded += w.streams().Status().framesQueued[0][c].load() > queuedBefore[c] ? 1 : 0;
    // Only the queue count of the channel in the single pane grows.
    EXPECT_EQ(decoded, 1);
    // Frames keep coming while the files are finished: count them on both sides of the stop.
    std::array<std::uint64_t, 16> atStop{}, afterStop{};
    for (int c = 0; c < 16; ++c)
        atStop[c] = Received(w, 0, c);
    // The second press stops the recordings and opens the AVI folder once.
    w.RunCommand(kCmdSavingAvi);
    for (int c = 0; c < 16; ++c)
        afterStop[c] = Received(w, 0, c);
    EXPECT_FALSE(Checked(w, kCmdSavingAvi));
    ASSERT_EQ(opened_.size(), 1u);
    // Appending an empty part gives the folder with a trailing separator, the form the window
    // passes.
    EXPECT_EQ(fs::path(opened_[0]), AviFolder() / "");

    const std::vector<std::string> files = AviFiles(AviFolder());
    ASSERT_EQ(files.size(), 16u);
    for (int c = 0; c < 16; ++c) {
        char tail[16];
        std::snprintf(tail, sizeof tail, "_CH_%02d.avi", c + 1);
        const std::string& name = files[static_cast<std::size_t>(c)];
        EXPECT_EQ(name.rfind("mpeg4_", 0), 0u) << name;
        EXPECT_TRUE(name.ends_with(tail)) << name;
        // Frames that arrived while the channel was recorded, counted from after the start to
        // before the stop.
        const std::uint64_t got = atStop[c] - before[c];
        // Only the frames before the channel's first key frame (at most gop - 1) are missing.
        const std::uint32_t frames = FramesIn(AviFolder() / name);
        // With gop 10, at most 9 leading frames are dropped: if 50 arrived, the file holds at
        // least 41.
        EXPECT_GE(frames + 9, got) << name;
        // Also at least 95% of the frames minus 9: for 100 arrived, frames times 100 must reach
        // 9500 - 900 = 8600, so at least 86.
        EXPECT_GE(frames * 100, got * 95 - 900) << name;
        // The widest window, from before the press to after the stop, bounds the count from above.
        EXPECT_LE(frames, afterStop[c] - beforeStart[c]) << name;
    }
    // What a player makes of one of them.
    const test::AviProbe probe = test::ProbeAvi(AviFolder() / files[7]);
    EXPECT_EQ(probe.formatName, "avi");
    EXPECT_EQ(probe.codecName, "mpeg4");
    EXPECT_EQ(probe.codecTag, "XVID");
    EXPECT_EQ(probe.framesRead, static_cast<long>(FramesIn(AviFolder() / files[7])));
    EXPECT_TRUE(probe.decodedClean) << probe.errorText;
    w.grab().save("/tmp/quenmar-recording.png");
}

class TwoChannelRecordingTest : public RecordingWindowTest {
  protected:
    int Channels() const override { return 2; }
};

TEST_F(TwoChannelRecordingTest, TwoDvrsRecordIntoTheirOwnFilesWhileTheShownDvrChanges) {
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w, 0));
    ASSERT_TRUE(Connect(w, 1));
    w.RunCommand(kCmdSelectDvr1);
    // Each press starts the DVR that is current at the time: first slot 0, then slot 1.
    w.RunCommand(kCmdSavingAvi);
    w.RunCommand(kCmdSelectDvr1 + 1);
    w.RunCommand(kCmdSavingAvi);
    for (int round = 0; round < 6; ++round) {
        w.RunCommand(kCmdSelectDvr1 + round % 2);
        // A predicate that never holds makes Await a 150 ms pause between switches.
        Await([] { return false; }, 150);
    }
    ASSERT_TRUE(Await([&] {
        return w.recording().Avi().Frames(0, 1) >= 30 && w.recording().Avi().Frames(1, 1) >= 30;
    }));
    // Channel 0 of the first DVR as counted before stopping; the files together must hold at least
    // that many.
    const std::uint32_t dvr1 = w.recording().Avi().Frames(0, 0);
    w.RunCommand(kCmdSelectDvr1);
    w.RunCommand(kCmdSavingAvi);  // stops the first DVR's only
    // ActiveMask has one bit per recording channel: the first DVR is stopped, the second still
    // records both channels (0x3).
    EXPECT_EQ(w.recording().Avi().ActiveMask(0), 0u);
    EXPECT_EQ(w.recording().Avi().ActiveMask(1), 0x3u);
    w.RunCommand(kCmdSelectDvr1 + 1);
    w.RunCommand(kCmdSavingAvi);

    const std::vector<std::string> files = AviFiles(AviFolder());
    // Two DVRs times two channels.
    ASSERT_EQ(files.size(), 4u);
    std::uint32_t total = 0;
    for (const std::string& f : files) {
        const std::uint32_t frames = FramesIn(AviFolder() / f);
        EXPECT_GE(frames, 30u) << f;
        total += frames;
    }
    EXPECT_GE(total, dvr1);
}

TEST_F(RecordingWindowTest, TheRecordToggleAsksForAFileInOnePaneAndADisconnectFinishesIt) {
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w, 0));
    w.RunCommand(kCmdSplit4);
    w.RunCommand(kCmdRecord);  // not the one-pane layout: only the button is reset
    EXPECT_TRUE(asked_.empty());
    EXPECT_FALSE(Checked(w, kCmdRecord));

    w.RunCommand(kCmdSplit1);
    answer_.reset();  // the operator cancels the dialog
    w.RunCommand(kCmdRecord);
    ASSERT_EQ(asked_.size(), 1u);
    // The dialog is offered the AVI folder, with a trailing separator.
    EXPECT_EQ(fs::path(asked_[0]), AviFolder() / "");
    EXPECT_FALSE(Checked(w, kCmdRecord));

    answer_ = (dir_ / "picked" / "door").string();  // no extension: ".avi" is added
    fs::create_directories(dir_ / "picked");
    w.RunCommand(kCmdRecord);
    EXPECT_TRUE(Checked(w, kCmdRecord));
    // The Record toggle records the channel given by audioChannel[0] for slot 0.
    const int channel = w.view().audioChannel[0].load();
    ASSERT_TRUE(Await([&] { return w.recording().Avi().Frames(0, channel) >= 20; }));

    // Disconnecting the DVR finishes its recording: the writer goes idle, the picked file is
    // complete, and the button comes up, possibly after the disconnect completes.
    w.RunCommand(kCmdDisconnect);
    ASSERT_TRUE(Await([&] { return w.sessions().Slot(0).glBConnect.load() == 0; }));
    EXPECT_EQ(w.recording().Avi().State(0, channel), kAviIdle);
    EXPECT_GE(FramesIn(dir_ / "picked" / "door.avi"), 20u);
    EXPECT_TRUE(Await([&] { return !Checked(w, kCmdRecord); }));
}

TEST_F(RecordingWindowTest, ExitFinishesEveryRecording) {
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w, 0));
    w.RunCommand(kCmdSavingAvi);
    ASSERT_TRUE(Await([&] { return w.recording().Avi().Frames(0, 15) >= 10; }));
    // ExitNow finishes every open file before the folder is listed.
    w.ExitNow();
    const std::vector<std::string> files = AviFiles(AviFolder());
    ASSERT_EQ(files.size(), 16u);
    for (const std::string& f : files)
        EXPECT_GE(FramesIn(AviFolder() / f), 1u) << f;
    // No .zan file may remain in the AVI folder after exit.
    for (const auto& e : fs::directory_iterator(AviFolder()))
        EXPECT_NE(e.path().extension(), ".zan") << e.path();
}

TEST_F(RecordingWindowTest, ARecordingAKilledViewerLeftIsFinishedAtStartUp) {
    fs::create_directories(AviFolder());
    const std::string wanted = (AviFolder() / "left.avi").string();
    {
        // What a killed viewer leaves: a writer that never ended.
        AviWriter writer;
        // A 204-byte first frame, then four 60-byte writes from its start: five frames that the
        // start-up pass must account for.
        std::string frame("\x00\x00\x01\x00", 4);
        frame += std::string(200, '\x11');
        ASSERT_TRUE(writer.Start(
            wanted, 0, 176, 144,
            std::span(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size())));
        for (int i = 0; i < 4; ++i)
            writer.Write(std::span(reinterpret_cast<const std::uint8_t*>(frame.data()), 60));
    }
    Open();
    // Opening the window finishes the file, headers and index included, and reports it in one
    // message naming its path.
    EXPECT_EQ(FramesIn(wanted), 5u);
    ASSERT_EQ(messages_.texts().size(), 1u);
    EXPECT_NE(messages_.texts()[0].find(wanted), std::string::npos) << messages_.texts()[0];
}

TEST(QuitSignalsTest, ATerminateSignalReachesTheWindowThread) {
    test::EnsureQtApp();
    std::vector<int> got;
    // The callback collects each signal number delivered to it.
    QuitSignals quit([&got](int signal) { got.push_back(signal); });
    ASSERT_TRUE(quit.installed());
    std::raise(SIGTERM);
    std::raise(SIGINT);
    // Delivery is asynchronous, so the test waits for the first signal instead of checking at
    // once.
    EXPECT_TRUE(Await([&] { return !got.empty(); }));
    EXPECT_EQ(got.back(), SIGINT);  // the last one read
}

}  // namespace
}  // namespace quenmar
