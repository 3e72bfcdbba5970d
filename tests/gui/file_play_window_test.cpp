// The File button of the main window: a recording downloaded from the simulator, opened and
// played into the panes of the layout that fits its channels.

#include <gtest/gtest.h>

#include <QSlider>
#include <atomic>
#include <filesystem>

#include "base/log.h"
#include "dvr_simulator.h"
#include "gui_test_util.h"
#include "media/layout_geometry.h"
#include "message_capture.h"
#include "playback/file_pacing.h"
#include "playback/file_stream.h"
#include "playback/frame_index.h"
#include "qt_app.h"
#include "support/avi_probe.h"
#include "support/small_sim.h"
#include "support/temp_dir.h"
#include "test_window.h"
#include "ui/commands.h"
#include "ui/main_window.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;
using test::Await;

class FilePlayWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::EnsureQtApp();
        // A recording as the backup download leaves it: DVR/normal/<18> and DVR/audio/<14>.g723.
        dvrsim::SimOptions o = test::SmallSimOptions(3);
        o.archiveFiles = 1;
        o.archiveSeconds = 3;
        dvrsim::DvrSimulator sim(o);
        std::string error;
        ASSERT_TRUE(sim.Start(&error)) << error;
        const std::string name = sim.backupArchive().files()[0].name;
        video_ = dir_ / "data/Lobby/normal" / name.substr(0, 18);
        fs::create_directories(video_.parent_path());
        fs::create_directories(dir_ / "data/Lobby/audio");
        const auto v = sim.ArchiveFileBytes(name);
        const auto a = sim.ArchiveAudioBytes(name);
        test::WriteFileBytes(video_, std::string(v.begin(), v.end()));
        test::WriteFileBytes(dir_ / "data/Lobby/audio" / (name.substr(0, 14) + ".g723"),
                             std::string(a.begin(), a.end()));
        sim.Stop();
        test::WriteFileBytes(dir_ / "Quenmar.ini", "[Main]\r\nindex=0\r\ncount=0\r\n");
    }

    MainDialog& Open() {
        MainDialogOptions options = test::WindowTestOptions();
        options.openFolder = [this](const std::string& folder) { opened_.push_back(folder); };
        if (fakeTicks_) options.tickClock = [this] { return tick_.load(); };
        options.askVideoFile = [this](const std::string& folder) -> std::optional<std::string> {
            asked_.push_back(folder);
            return answer_;
        };
        return window_.Open((dir_ / "data").string(), (dir_ / "Quenmar.ini").string(), options);
    }

    void TearDown() override {
        window_.Close();
        SetLogFile("");
    }

    test::MessageCapture messages_;
    test::TempDir dir_;
    fs::path video_;
    test::TestWindow window_;
    std::optional<std::string> answer_;
    std::vector<std::string> asked_;
    std::vector<std::string> opened_;
    // With fakeTicks_ the press filters read tick_, which Press moves past them.
    bool fakeTicks_ = false;
    std::atomic<std::uint32_t> tick_{100000};

    void Press(MainDialog& w, int command) {
        tick_ += 2000;
        w.RunCommand(command);
    }
    // Every channel of the file has finished acting on its last command.
    bool AllIdle(MainDialog& w) {
        for (int c = 0; c < 3; ++c) {
            if (w.fileStream().Command(c) != kFileCmdIdle) return false;
        }
        return true;
    }
};

TEST_F(FilePlayWindowTest, TheFileButtonPlaysADownloadedRecordingInTheLayoutOfItsChannels) {
    MainDialog& w = Open();
    // Cancelled: nothing plays.
    w.RunCommand(kCmdLocalFile);
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(fs::path(asked_[0]), dir_ / "data");
    EXPECT_FALSE(w.fileStream().Running());

    answer_ = video_.string();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the button's press filter
    w.RunCommand(kCmdLocalFile);
    ASSERT_TRUE(w.fileStream().Running());
    EXPECT_EQ(w.modes().ModeOf(0), ViewMode::kFilePlay);
    EXPECT_EQ(w.layouts().CurrentLayout(), kSplit4);  // three channels
    // Every channel's pane shows pictures of the file.
    ASSERT_TRUE(Await([&] {
        for (int pane = 0; pane < 3; ++pane) {
            const PaneImage* p = w.panes().pane(kSplit4, pane);
            if (p == nullptr || p->picturesConverted() < 5) return false;
        }
        return true;
    }));
    auto* slider = w.findChild<QSlider*>("filePosition");
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(slider->isVisible());
    EXPECT_TRUE(Await([&] { return slider->value() > 0; }));
    test::Grab(w, "file_play_window.png");

    // Pause, then leave file play: the thread ends.
    w.RunCommand(kCmdPlay);
    EXPECT_TRUE(w.modes().paused());
    w.modes().OnModeLiveView();
    EXPECT_FALSE(w.fileStream().Running());
    EXPECT_TRUE(messages_.texts().empty());
}

TEST_F(FilePlayWindowTest, TransportButtonsPauseStepAndResumeTheFile) {
    fakeTicks_ = true;
    MainDialog& w = Open();
    FrameIndex index;
    std::string error;
    ASSERT_TRUE(BuildFrameIndex(video_.string(), &index, &error)) << error;
    const auto isKey = [&](std::uint64_t frame) {
        return frame < index.frameCount() && index.entries[frame].keyFrame;
    };

    answer_ = video_.string();
    Press(w, kCmdLocalFile);
    ASSERT_TRUE(w.fileStream().Running());
    ASSERT_TRUE(Await([&] { return w.fileStream().CurrentFrame() > 30; }));

    // Pause: every channel settles and the position holds.
    Press(w, kCmdPlay);
    ASSERT_TRUE(w.modes().paused());
    ASSERT_TRUE(Await([&] { return AllIdle(w); }));
    const std::uint64_t pausedAt = w.fileStream().CurrentFrame();
    const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    Await([&] { return std::chrono::steady_clock::now() >= later; });  // six frame periods
    EXPECT_EQ(w.fileStream().CurrentFrame(), pausedAt);

    // FF while paused: on to key frames further on, then idle again. The position is always
    // the frame after the one shown, so the frame shown is a key frame.
    Press(w, kCmdFastForward);
    ASSERT_TRUE(Await([&] { return AllIdle(w) && w.fileStream().CurrentFrame() != pausedAt; }));
    const std::uint64_t forward = w.fileStream().CurrentFrame();
    EXPECT_GT(forward, pausedAt + 1);
    EXPECT_TRUE(isKey(forward - 1)) << forward;
    EXPECT_TRUE(w.modes().paused());

    // FB while paused: back to key frames before, then idle.
    Press(w, kCmdFastBack);
    ASSERT_TRUE(Await([&] { return AllIdle(w) && w.fileStream().CurrentFrame() != forward; }));
    const std::uint64_t back = w.fileStream().CurrentFrame();
    EXPECT_LT(back, forward);
    EXPECT_TRUE(isKey(back - 1)) << back;

    // Play again: the file moves on from there, at its pace.
    Press(w, kCmdPlay);
    EXPECT_FALSE(w.modes().paused());
    EXPECT_TRUE(Await([&] { return w.fileStream().CurrentFrame() > back + 9; }));
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(w.fileStream().Command(c), kFileCmdPlaying) << c;
    EXPECT_TRUE(messages_.texts().empty());
}

TEST_F(FilePlayWindowTest, SavingAviRecordsEachChannelOfThePlayingFile) {
    fakeTicks_ = true;
    MainDialog& w = Open();
    answer_ = video_.string();
    Press(w, kCmdLocalFile);
    ASSERT_TRUE(w.fileStream().Running());

    Press(w, kCmdSavingAvi);
    ASSERT_TRUE(Await([&] {
        for (int c = 0; c < 3; ++c) {
            if (w.recording().Avi().Frames(0, c) < 20) return false;
        }
        return true;
    }));
    Press(w, kCmdSavingAvi);
    ASSERT_EQ(opened_.size(), 1u);

    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(fs::path(opened_[0]))) {
        if (e.path().extension() == ".avi") files.push_back(e.path());
    }
    ASSERT_EQ(files.size(), 3u);
    for (const fs::path& file : files) {
        // Each is a file a player reads through: every picture decodes.
        const test::AviProbe probe = test::ProbeAvi(file);
        EXPECT_EQ(probe.codecTag, "XVID") << file;
        EXPECT_GE(probe.framesRead, 20) << file;
        EXPECT_TRUE(probe.decodedClean) << file << ": " << probe.errorText;
    }
    EXPECT_TRUE(messages_.texts().empty());
}

}  // namespace
}  // namespace quenmar
