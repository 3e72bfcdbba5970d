// The Backup button of the main window against the simulator: the list, the files dialog, the
// progress window, the files and their AVIs, the refusals, Cancel, and the slot's stream
// afterwards.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTableView>
#include <filesystem>

#include "base/log.h"
#include "dvr_simulator.h"
#include "gui_test_util.h"
#include "message_capture.h"
#include "playback/backup_files_dialog.h"
#include "playback/backup_progress_dialog.h"
#include "qt_app.h"
#include "support/small_sim.h"
#include "support/temp_dir.h"
#include "test_window.h"
#include "ui/commands.h"
#include "ui/main_window.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;
using test::Await;

// Drives the main window's Backup command against a DVR simulator that each test starts with four
// channels and three archive files. StartSim must run before Open, because the profile Open writes
// holds the simulator's ports. Open starts the window with the files dialog answered by
// AnswerFiles. Connect then links slot 0. Each test runs kCmdBackup and checks the saved files,
// the AVIs, the simulator's request counts and the captured messages. kChannels sets both the
// simulated channel count and how many AVIs each saved file must have.
constexpr int kChannels = 4;

std::string AsString(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

QPoint RowCenter(const QTableView& table, int row) {
    // Returns the centre of the row's column 1 cell. visualRect is in viewport coordinates, so
    // clicks must be sent to the viewport, not the table.
    return table.visualRect(table.model()->index(row, 1)).center();
}

class BackupWindowTest : public ::testing::Test {
  protected:
    void StartSim(int rateKBps) {
        test::EnsureQtApp();
        dvrsim::SimOptions o = test::SmallSimOptions(kChannels);
        // Three files, so the dialog lists three rows and AnswerFiles can pick the first and the
        // third.
        o.archiveFiles = 3;
        o.archiveSeconds = 2;
        o.backupChunk = 16384;
        // Each test sets its own rate: 1500 lets the full run finish within the wait. 300 keeps
        // the cancel test's transfer going long enough to leave a partial file.
        o.backupRateKBps = rateKBps;
        // The guest account is the one the refusal test expects to be turned down with a message
        // containing "Backup = 0".
        o.accounts = {{"admin", "1234", 0}, {"guest", "1111", 0x82}};
        sim_ = std::make_unique<dvrsim::DvrSimulator>(o);
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
    }

    MainDialog& Open(const std::string& id = "admin", const std::string& password = "1234") {
        // A one-entry profile with CRLF line ends. Its single camera, aliased Lobby Cam, points at
        // the simulator's command and video ports with the given login.
        const std::string profile =
            "[Main]\r\nindex=0\r\ncount=1\r\n[INDEX_0]\r\nindex=0\r\nip=127.0.0.1\r\n"
            "Alias=Lobby Cam\r\nID=" +
            id + "\r\nPASSWD=" + password + "\r\nCmdPort=" + std::to_string(sim_->cmdPort()) +
            "\r\nVideoPort=" + std::to_string(sim_->videoPort()) + "\r\n";
        test::WriteFileBytes(dir_ / "Quenmar.ini", profile);
        MainDialogOptions options = test::WindowTestOptions();
        options.backup.tickMs = 20;
        // This replaces the modal run, so the test answers the dialog inline and dialogs_ counts
        // how often the window asked.
        options.backup.runFilesDialog = [this](BackupFilesDialog& d) { return AnswerFiles(d); };
        return window_.Open((dir_ / "data").string(), (dir_ / "Quenmar.ini").string(), options);
    }

    bool Connect(MainDialog& w) {
        w.ConnectAlias("Lobby Cam");
        // Await waits for the connect attempt to end; success is then read from slot 0's connect
        // flag being 1.
        return Await([&] { return !w.connecting(); }) &&
               w.sessions().Slot(0).glBConnect.load() == 1;
    }

    // The operator's part in the files dialog: the first and the third file, saved here.
    int AnswerFiles(BackupFilesDialog& d) {
        ++dialogs_;
        d.show();
        QTableView* table = d.table();
        rows_ = table->model()->rowCount();
        // With fewer than three rows nothing is selected and only the save folder is filled in.
        if (rows_ >= 3) {
            test::Click(table->viewport(), RowCenter(*table, 0));
            // Control-click adds the third row to the first instead of replacing the selection.
            test::Click(table->viewport(), RowCenter(*table, 2), Qt::ControlModifier);
        }
        test::Child<QLineEdit>(d, "saveDirectory")->setText(QString::fromStdString(SaveDir()));
        test::Grab(d, "backup_files_window.png");
        // Accepted tells the window to back up the selection.
        return QDialog::Accepted;
    }

    std::string SaveDir() const { return (dir_ / "saved").string(); }
    fs::path Normal(const std::string& name) const {
        // Saved archive files land under the alias's normal folder, named by the first 18
        // characters of the archive name.
        return dir_ / "saved" / "Lobby Cam" / "normal" / name.substr(0, 18);
    }
    int LiveStarts() const {
        int n = 0;
        // Counting LIVE_REQ_START packets lets tests compare before and after, since connecting
        // already sends some.
        for (const dvrsim::ReceivedPacket& p : sim_->Received())
            n += p.packet.idxCmd() == LIVE_REQ_START ? 1 : 0;
        return n;
    }

    void TearDown() override {
        // The window is closed while the simulator still runs, and only then is the simulator
        // destroyed.
        window_.Close();
        sim_.reset();
        SetLogFile("");
    }

    test::MessageCapture messages_;
    test::TempDir dir_;
    std::unique_ptr<dvrsim::DvrSimulator> sim_;
    test::TestWindow window_;
    int dialogs_ = 0;
    int rows_ = 0;
};

TEST_F(BackupWindowTest, TheChosenFilesArriveWithTheirAvisAndLiveVideoComesBack) {
    StartSim(1500);
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w));
    // Taken before the backup, so any later live start shows that live video was asked for again.
    const int liveStartsBefore = LiveStarts();
    w.RunCommand(kCmdBackup);
    ASSERT_TRUE(Await([&] { return dialogs_ == 1; }));
    EXPECT_EQ(rows_, 3);
    BackupProgressDialog* progress = w.backup().progressDialog();
    ASSERT_NE(progress, nullptr);
    // Waiting for 30 percent makes the screenshot show a partly filled window that is still up.
    ASSERT_TRUE(Await([&] { return w.backup().run().Progress().percent >= 30; }));
    test::Grab(*progress, "backup_progress_window.png");
    EXPECT_TRUE(progress->isVisible());
    // Backup during the run only brings its window back.
    w.RunCommand(kCmdBackup);
    EXPECT_EQ(dialogs_, 1);

    // The window goes once the last conversion has ended.
    ASSERT_TRUE(Await([&] { return !w.backup().busy() && !progress->isVisible(); }, 60000));
    const auto& files = sim_->backupArchive().files();
    for (const std::size_t i : {std::size_t{0}, std::size_t{2}}) {
        SCOPED_TRACE(files[i].name);
        EXPECT_TRUE(test::ReadFileBytes(Normal(files[i].name)) ==
                    AsString(sim_->ArchiveFileBytes(files[i].name)));
        for (int c = 1; c <= kChannels; ++c) {
            char avi[64];
            // For channel 3 this gives the name's first 14 characters plus "_CH03.avi", inside a
            // folder named by the same 14 characters.
            std::snprintf(avi, sizeof avi, "%s_CH%02d.avi", files[i].name.substr(0, 14).c_str(), c);
            EXPECT_TRUE(fs::exists(dir_ / "saved/Lobby Cam" / files[i].name.substr(0, 14) / avi))
                << avi;
        }
    }
    // The second file was not selected, so nothing of it is saved.
    EXPECT_FALSE(fs::exists(Normal(files[1].name)));
    EXPECT_EQ(sim_->BackupRequests(), 2u);
    // The DVR was asked for live video again, and sends it.
    EXPECT_GT(LiveStarts(), liveStartsBefore);
    // Frames must climb past the count at the end of the backup, showing the stream really resumed
    // and was not only requested.
    const std::uint64_t frames = w.streams().Status().framesReceived[0][0].load();
    EXPECT_TRUE(
        Await([&] { return w.streams().Status().framesReceived[0][0].load() > frames + 5; }));
    EXPECT_TRUE(messages_.texts().empty());
}

TEST_F(BackupWindowTest, CancelClosesTheFileAndTheDvrStreamsLiveAgain) {
    StartSim(300);
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w));
    w.RunCommand(kCmdBackup);
    // At 300 KBps the run is still going past 10000 bytes, so Cancel hits a partly written file.
    ASSERT_TRUE(Await([&] { return w.backup().run().Progress().bytesReceived > 10000; }));
    // Counted after the backup started, so only starts that follow the cancel are counted.
    const int liveStartsBefore = LiveStarts();
    // The signal is emitted directly, and the checks right after it expect the cancel to have
    // taken effect before the call returns.
    emit w.backup().progressDialog()->cancelRequested();
    EXPECT_FALSE(w.backup().run().running());
    EXPECT_FALSE(w.backup().progressDialog()->isVisible());
    const std::string name = sim_->backupArchive().files()[0].name;
    EXPECT_FALSE(fs::exists(Normal(name)));
    // The partial file keeps its .part suffix and is never given the final name.
    EXPECT_TRUE(fs::exists(Normal(name).string() + ".part"));
    EXPECT_TRUE(Await([&] { return LiveStarts() > liveStartsBefore; }));
    EXPECT_TRUE(messages_.texts().empty());  // a cancel is the operator's own doing
}

TEST_F(BackupWindowTest, RefusalsComeBeforeAnythingIsSent) {
    StartSim(0);
    {
        MainDialog& w = Open();
        w.RunCommand(kCmdBackup);  // nothing connected
        EXPECT_EQ(messages_.texts(), std::vector<std::string>{"Please connect DVR"});
        messages_.clear();
        ASSERT_TRUE(Connect(w));
        w.modes().OnModeFileplay();
        // Once connected, file-play mode is the next refusal, and it names the mode.
        w.RunCommand(kCmdBackup);
        EXPECT_EQ(messages_.texts(), std::vector<std::string>{"Current_Mode is FilePlay_Mode"});
        // Closed so the guest login below opens a fresh window on the same profile path.
        window_.Close();
    }
    messages_.clear();
    MainDialog& w = Open("guest", "1111");
    ASSERT_TRUE(Connect(w));
    w.RunCommand(kCmdBackup);
    ASSERT_EQ(messages_.texts().size(), 1u);
    EXPECT_NE(messages_.texts()[0].find("Backup = 0"), std::string::npos) << messages_.texts()[0];
    // The guest connects but is refused before the window asks for the list or shows the files
    // dialog.
    EXPECT_EQ(sim_->BackupListRequests(), 0u);
    EXPECT_EQ(dialogs_, 0);
}

}  // namespace
}  // namespace quenmar
