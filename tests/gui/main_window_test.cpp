// The viewer's main window against an in-process DVR simulator.

#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "base/data_root.h"
#include "base/log.h"
#include "dvr_simulator.h"
#include "gui_test_util.h"
#include "media/video_pane_widget.h"
#include "media/video_wall_widget.h"
#include "message_capture.h"
#include "playback/event_calendar_dialog.h"
#include "playback/log_list_dialog.h"
#include "playback/playback_calendar_dialog.h"
#include "qt_app.h"
#include "scene.h"
#include "support/temp_dir.h"
#include "test_window.h"
#include "ui/channel_tree_widget.h"
#include "ui/command_panel_widget.h"
#include "ui/commands.h"

namespace quenmar {
namespace {

using Clock = std::chrono::steady_clock;

// Polls pred until it holds or ms milliseconds pass, and returns whether it held. Each round lets
// the Qt event loop run for up to 10 ms and then sleeps 2 ms, so widgets repaint and queued
// signals arrive while the test waits. Once the deadline has passed, pred is not checked again.
// With a predicate that is always false it works as a plain delay that keeps events flowing, as
// the list tests use it.
template <typename Pred>
bool WaitFor(Pred pred, int ms = 10000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (Clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Converts a simulator YUV colour to RGB with the studio-range BT.601 formulas, rounding and
// clamping each channel to 0..255. For example Y 16 with U and V at 128 gives 0 in every channel,
// and Y 235 gives 1.164 × 219 ≈ 254.9, which rounds to 255.
QColor Rgb(const dvrsim::YuvColor& c) {
    const double y = 1.164 * (c.y - 16);
    auto clamp = [](double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); };
    return QColor(clamp(y + 1.596 * (c.v - 128)),
                  clamp(y - 0.813 * (c.v - 128) - 0.391 * (c.u - 128)),
                  clamp(y + 2.018 * (c.u - 128)));
}

// The channel whose colour the middle of the picture is closest to, or -1 for black.
int ChannelShown(const QImage& image) {
    // Averages every second pixel of the middle half in each direction. For a 176×144 image that
    // is 44 columns × 36 rows = 1584 samples, so edges and borders do not pull the mean.
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = image.height() / 4; y < image.height() * 3 / 4; y += 2) {
        for (int x = image.width() / 4; x < image.width() * 3 / 4; x += 2) {
            const QColor c = image.pixelColor(x, y);
            r += c.red(), g += c.green(), b += c.blue(), ++n;
        }
    }
    // An image too small to yield any sample counts as black.
    if (n == 0) return -1;
    r /= n, g /= n, b /= n;
    // A dark mean, with r + g + b below 30, is reported as black before any channel colour is
    // compared.
    if (r + g + b < 30) return -1;
    int best = -1;
    double bestDistance = 1e9;
    // Picks the nearest of the 16 simulator channel colours by straight-line RGB distance. Only a
    // strictly smaller distance replaces the best, so a tie keeps the lower channel.
    for (int c = 0; c < 16; ++c) {
        const QColor k = Rgb(dvrsim::ChannelColor(c));
        const double d = std::hypot(r - k.red(), g - k.green(), b - k.blue());
        if (d < bestDistance) bestDistance = d, best = c;
    }
    return best;
}

// Each test gets a fresh 16-channel simulator with 176×144 video and a profile file with one
// registered DVR, alias dvrsim with its login, pointing at the simulator's ports. Subclasses
// change the simulator through Adjust and the stored split index through Limit16; Open then starts
// the window with short network limits.
class MainWindowTest : public ::testing::Test {
  protected:
    // Simulator options a test may change before SetUp starts it.
    virtual void Adjust(dvrsim::SimOptions&) {}
    // The registered DVR's stored 16-split list index.
    virtual std::string Limit16() const { return "29"; }

    void SetUp() override {
        test::EnsureQtApp();
        dvrsim::SimOptions o;
        // Port 0 lets the simulator choose both ports. The profile below is written after Start,
        // so it carries the ports actually in use.
        o.cmdPort = 0;
        o.videoPort = 0;
        o.channels = 16;
        o.width = 176;
        o.height = 144;
        o.gop = 10;
        o.loopSeconds = 1;
        o.logSink = [](const std::string&) {};
        // Adjust runs after these defaults and before the simulator is built, so a subclass's
        // values override them.
        Adjust(o);
        sim_ = std::make_unique<dvrsim::DvrSimulator>(o);
        std::string error;
        // If the simulator fails to start, the profile is never written and gtest skips the test
        // body.
        ASSERT_TRUE(sim_->Start(&error)) << error;

        profile_ = (dir_ / "Quenmar.ini").string();
        test::WriteFileBytes(
            profile_,
            "[Main]\r\nindex=0\r\ncount=1\r\n[INDEX_0]\r\nindex=0\r\nip=127.0.0.1\r\n"
            "Alias=dvrsim\r\nID=admin\r\nPASSWD=1234\r\nLIMITE16=" +
                Limit16() + "\r\nCmdPort=" + std::to_string(sim_->cmdPort()) +
                "\r\nVideoPort=" + std::to_string(sim_->videoPort()) + "\r\n");
    }

    void TearDown() override {
        window_.Close();
        sim_.reset();
        SetLogFile("");
    }

    MainDialog& Open(MainDialogOptions options = {}) {
        // These override whatever the caller set: power saving is left alone, a DVR answer may
        // take 1000 ms and a connect 1500 ms, and both press filters are zero so commands run back
        // to back are not dropped.
        options.suspendPowerSaving = false;
        options.sessions.net.transferLimitMs = 1000;
        options.sessions.net.connectLimitMs = 1500;
        options.sessions.pressFilterMs = 0;
        options.usersPressFilterMs = 0;
        // The window's data directory lies under the temporary directory; Log reads the viewer's
        // log file from there.
        return window_.Open((dir_ / "data").string(), profile_, options);
    }

    bool Connect(MainDialog& w, const QString& alias = "dvrsim") {
        // ConnectAlias returns before the login ends. This waits up to 10 s for connecting to
        // clear, then requires slot 0 to report a connection, so a refused or timed-out login
        // gives false.
        w.ConnectAlias(alias);
        return WaitFor([&] { return !w.connecting(); }) &&
               w.sessions().Slot(0).glBConnect.load() == 1;
    }

    std::string Log() const {
        return test::ReadFileBytes(dir_ / "data/MPEG4/LOG/DRAVO_M4_LOG.txt");
    }

    // Declared first, it is built before and destroyed after the window and the simulator, so its
    // hook covers the whole test. A MessageCapture made inside a test takes over while it lives
    // and restores this one when it is destroyed.
    test::MessageCapture unexpectedMessages_;  // no test may hang on a modal box
    test::TempDir dir_;
    std::string profile_;
    std::unique_ptr<dvrsim::DvrSimulator> sim_;
    test::TestWindow window_;
};

TEST_F(MainWindowTest, ConnectsShowsSixteenChannelsDisconnectsAndExits) {
    MainDialog& w = Open();
    EXPECT_EQ(w.windowTitle(), "Quenmar");
    EXPECT_EQ(w.size(), QSize(1024, 768));
    ASSERT_TRUE(Connect(w));
    EXPECT_TRUE(w.tree()->ConnectedAliases().contains("dvrsim"));

    // The 16 split is layout 3. Each round grabs every pane of that layout and checks all 16,
    // until pane i shows simulator channel i; the screenshot is saved only when every pane
    // matched.
    w.RunCommand(kCmdSplit16);
    EXPECT_EQ(w.layouts().CurrentLayout(), 3);
    std::array<int, 16> shown{};
    const bool allShown = WaitFor([&] {
        for (int i = 0; i < 16; ++i)
            shown[i] = ChannelShown(w.wall()->pane(3, i)->grab().toImage());
        for (int i = 0; i < 16; ++i) {
            if (shown[i] != i) return false;
        }
        return true;
    });
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(shown[i], i) << "pane " << i;
    if (allShown) w.grab().save("/tmp/quenmar-main-window-16.png");

    // Disconnecting is checked on both sides: slot 0's flag in the window and the simulator's
    // count of logged-in sessions.
    w.RunCommand(kCmdDisconnect);
    EXPECT_TRUE(WaitFor([&] { return w.sessions().Slot(0).glBConnect.load() == 0; }));
    EXPECT_TRUE(WaitFor([&] { return sim_->LoggedInSessions() == 0; }));
    EXPECT_TRUE(w.tree()->ConnectedAliases().isEmpty());

    EXPECT_TRUE(w.OnExit());
    // The log is read after OnExit so that its exit lines are already written.
    const std::string log = Log();
    EXPECT_NE(log.find("  =========   Start DRAVO Viewer  ========\n"), std::string::npos);
    EXPECT_NE(log.find(" ===== OnExit =====\n"), std::string::npos);
    EXPECT_NE(log.find(" Exit Socket Close End\n"), std::string::npos);
    EXPECT_NE(log.find(" ========  End Normal Exit DRAVO Viewer =======\n"), std::string::npos);
}

TEST_F(MainWindowTest, ExitIgnoresPressesWithinASecondOfTheLast) {
    std::atomic<std::uint32_t> tick{500};  // a PC that has just started
    MainDialogOptions options;
    options.tickClock = [&tick] { return tick.load(); };
    MainDialog& w = Open(options);
    EXPECT_FALSE(w.OnExit());  // 500 ms after the stored 0
    tick = 1200;
    EXPECT_FALSE(w.OnExit());  // 700 ms after the ignored press, which refreshed the time
    EXPECT_FALSE(w.shutDown());
    // 2300 is 1100 ms after the refused press at 1200, more than a second, so this press exits and
    // shutDown becomes true.
    tick = 2300;
    EXPECT_TRUE(w.OnExit());
    EXPECT_TRUE(w.shutDown());
}

TEST_F(MainWindowTest, KeysRunTheirCommandsAndEscapeLeavesFullScreen) {
    MainDialog& w = Open();
    // Builds a key press whose text is the lowercase character for character keys; keys at or
    // above 0x10000, such as Escape, carry no text. It is sent straight to the window, so no focus
    // is needed.
    auto press = [&](int key) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier,
                    key < 0x10000 ? QString(QChar(key)).toLower() : QString());
        QApplication::sendEvent(&w, &e);
    };
    press(Qt::Key_F);
    EXPECT_EQ(w.display().m_bFullScreen.load(), 1);
    EXPECT_FALSE(w.commands()->Button(kCmdConnect)->isVisible());
    EXPECT_FALSE(w.tree()->isVisible());
    press(Qt::Key_Escape);
    EXPECT_EQ(w.display().m_bFullScreen.load(), 0);
    EXPECT_TRUE(w.commands()->Button(kCmdConnect)->isVisible());
    EXPECT_TRUE(w.isVisible());  // Escape never closes the window

    // Each pair is a key and the layout it must select. Key 1 comes last, so layout 0 is current
    // for the check after S.
    const std::pair<int, int> splits[] = {
        {Qt::Key_5, 3}, {Qt::Key_2, 1}, {Qt::Key_4, 2}, {Qt::Key_3, 4}, {Qt::Key_1, 0}};
    for (const auto& [key, mode] : splits) {
        press(key);
        EXPECT_EQ(w.layouts().CurrentLayout(), mode) << key;
    }
    press(Qt::Key_O);
    EXPECT_TRUE(w.watermarkOn());
    EXPECT_TRUE(w.commands()->IsHighlighted(kCmdWatermark));
    press(Qt::Key_S);  // taken, nothing happens
    EXPECT_EQ(w.layouts().CurrentLayout(), 0);
}

TEST_F(MainWindowTest, TreeDoubleClicksAndRefusedCommandsSayWhy) {
    MainDialog& w = Open();
    test::MessageCapture messages;
    // Each of these four requests is refused with a message, and the expectation lists them in
    // this same order.
    w.ConnectAlias("Registered DVR");
    w.ConnectAlias("Group02_NotSet");
    w.RunCommand(kCmdConnectedUsers);
    w.ConnectAlias("ghost");
    ASSERT_TRUE(WaitFor([&] { return !w.connecting(); }));
    // The result of this wait is not asserted. If fewer than four messages arrive within 3 s, the
    // comparison below shows which are missing.
    WaitFor([&] { return messages.texts().size() >= 4; }, 3000);
    EXPECT_EQ(messages.texts(),
              (std::vector<std::string>{
                  "Please double-click DVR in capital letter",
                  "The channels are not grouped. Please group them.", "Please connect DVR.",
                  "DVR deleted, or changed. Please register again.1. ghost"}));
    messages.clear();
    ASSERT_TRUE(Connect(w));
    // Setup is refused while a DVR is connected.
    w.RunCommand(kCmdSetup);
    EXPECT_EQ(messages.texts(), (std::vector<std::string>{"Please disconnect DVR to setup. "}));
}

// The panel's page area shows the controls of the current slot's view mode; the parts above
// and the tools below never change. Screenshots of the three pages go to /tmp.
TEST_F(MainWindowTest, TheCommandPanelsPageFollowsTheSlotsViewMode) {
    MainDialog& w = Open();
    test::MessageCapture messages;
    CommandPanel& panel = *w.commands();
    // shown is false for an id with no button, so it never dereferences a null pointer.
    auto shown = [&](int id) { return panel.Button(id) && panel.Button(id)->isVisible(); };
    for (int id :
         {kCmdPlay,        kCmdFastBack,    kCmdBack,         kCmdNext,      kCmdFastForward,
          kCmdReversePlay, kCmdModeManager, kCmdPlaybackList, kCmdEventList, kCmdLogList,
          kCmdPtzUp,       kCmdZoomIn,      kCmdMicrophone,   kCmdCapture,   kCmdSetup,
          kCmdBackup,      kCmdRemoteSetup, kCmdLocalFile,    kCmdLanSearch, kCmdAudioSetup}) {
        // ASSERT stops at the first missing button, since the checks after it dereference the
        // button.
        ASSERT_NE(panel.Button(id), nullptr) << id;
        EXPECT_EQ(panel.Button(id)->objectName(), QString("cmd%1").arg(id));
        EXPECT_EQ(panel.Button(id)->toolTip().toStdString(), std::string(ToolTipOf(id))) << id;
        // Every button lies inside the window's right-hand column.
        EXPECT_TRUE(QRect(832, 0, 192, 768).contains(panel.Button(id)->geometry())) << id;
    }
    // Live shows sound, recording and maps, or on its PTZ side the camera controls.
    EXPECT_TRUE(shown(kCmdMicrophone));
    EXPECT_FALSE(shown(kCmdPtzUp));
    EXPECT_FALSE(shown(kCmdPlay));
    EXPECT_TRUE(shown(kCmdSetup));
    w.grab().save("/tmp/quenmar-panel-live.png");
    panel.ShowPtzSide(true);
    EXPECT_TRUE(shown(kCmdPtzUp));
    EXPECT_TRUE(shown(kCmdPtzUser1 + 4));
    EXPECT_FALSE(shown(kCmdMicrophone));
    EXPECT_TRUE(shown(kCmdSetup));

    // No DVR: the account has no rights, and playback needs the Backup right.
    w.RunCommand(kCmdModePlayback);
    // With nothing connected, the mode change is refused with exactly one message, matched by its
    // prefix only (rfind at position 0), and the page stays on live.
    ASSERT_EQ(messages.texts().size(), 1u);
    EXPECT_EQ(messages.texts()[0].rfind("A Limited user account ! ", 0), 0u);
    EXPECT_EQ(panel.page(), ViewMode::kLive);

    ASSERT_TRUE(Connect(w));
    messages.clear();
    // Once connected, the same command switches slot 0 to playback, both in the window's modes and
    // in the session slot.
    w.RunCommand(kCmdModePlayback);
    EXPECT_EQ(w.modes().ModeOf(0), ViewMode::kPlayback);
    EXPECT_EQ(w.sessions().Slot(0).ViewMode.load(), kViewPlayback);
    EXPECT_TRUE(shown(kCmdPlay));
    EXPECT_TRUE(shown(kCmdPlaybackList));
    EXPECT_TRUE(shown(kCmdReversePlay));
    EXPECT_FALSE(shown(kCmdPtzUp));
    EXPECT_FALSE(shown(kCmdMicrophone));
    EXPECT_TRUE(shown(kCmdBackup));
    EXPECT_TRUE(panel.IsHighlighted(kCmdPlay));  // paused: nothing streams until a start
    w.grab().save("/tmp/quenmar-panel-playback.png");

    // File play keeps Play but hides reverse play and the playback list, and reverse play run in
    // this mode is refused with a message.
    w.RunCommand(kCmdModeFilePlay);
    EXPECT_TRUE(shown(kCmdPlay));
    EXPECT_FALSE(shown(kCmdReversePlay));
    EXPECT_FALSE(shown(kCmdPlaybackList));
    w.grab().save("/tmp/quenmar-panel-file.png");
    w.RunCommand(kCmdReversePlay);
    EXPECT_EQ(messages.texts(), (std::vector<std::string>{"Only playback mode supported !"}));

    w.RunCommand(kCmdModeLiveView);
    EXPECT_EQ(panel.page(), ViewMode::kLive);
    EXPECT_TRUE(shown(kCmdPtzUp));  // the side last chosen
    const std::string log = Log();
    // Returning to live must have logged a live stop twice and a live start after the first stop.
    // The second search starts one past the first match, so it can only find another one.
    const std::size_t stop = log.find("OnSendLiveStop mode Live");
    ASSERT_NE(stop, std::string::npos);
    EXPECT_NE(log.find("OnSendLiveStop mode Live", stop + 1), std::string::npos);
    EXPECT_NE(log.find("Send OnSendLiveStart!", stop), std::string::npos);
}

TEST_F(MainWindowTest, AGroupShowsItsChosenChannelsFromItsDvr) {
    // Group 1: pane 1 shows channel 5 and pane 2 channel 12 of the simulator.
    test::WriteFileBytes(dir_ / "data/Group_Dvr.ini", "");
    std::filesystem::create_directories(dir_ / "data");
    // Group 1's first virtual pane takes channel 5 of dvrsim and its second takes channel 12; the
    // expected 4 and 11 below are ChannelShown's zero-based numbers for them.
    test::WriteFileBytes(dir_ / "data/Group_Dvr.ini",
                         "[Group 01]\r\nVirtual01 Host=dvrsim\r\nVirtual01 Rch=5\r\n"
                         "Virtual02 Host=dvrsim\r\nVirtual02 Rch=12\r\n");
    MainDialog& w = Open();
    // The tree must list the group as Group01_Set before it is double-clicked.
    ASSERT_TRUE(
        w.tree()->tree()->findItems("Group01_Set", Qt::MatchExactly | Qt::MatchRecursive).size() ==
        1);
    w.ConnectAlias("Group01_Set");
    ASSERT_TRUE(WaitFor([&] { return !w.connecting(); }));
    ASSERT_EQ(w.sessions().Slot(0).glBConnect.load(), 1);
    EXPECT_EQ(w.view().m_bGroupView.load(), 1);
    EXPECT_EQ(w.layouts().CurrentLayout(), 3);
    int first = -1, second = -1;
    WaitFor([&] {
        first = ChannelShown(w.wall()->pane(3, 0)->grab().toImage());
        second = ChannelShown(w.wall()->pane(3, 1)->grab().toImage());
        return first == 4 && second == 11;
    });
    EXPECT_EQ(first, 4);
    EXPECT_EQ(second, 11);
}

class EditedProfileTest : public MainWindowTest {
  protected:
    // This is the largest value an int holds, and the test expects it back unchanged in
    // decodeLimit16[0].
    std::string Limit16() const override { return "2147483647"; }
};

TEST_F(EditedProfileTest, TheLargestStoredSplitIndexIsTakenWithoutOverflow) {
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w));
    EXPECT_EQ(w.display().decodeLimit16[0].load(), std::numeric_limits<int>::max());
}

constexpr int kSlowLoginMs = 800;  // within the fixture's 1000 ms answer limit

class SlowDvrTest : public MainWindowTest {
  protected:
    // Every login answer from the simulator is delayed by kSlowLoginMs.
    void Adjust(dvrsim::SimOptions& o) override { o.faults.loginDelayMs = kSlowLoginMs; }
};

TEST_F(SlowDvrTest, TheWindowKeepsRunningWhileADvrTakesItsTimeToAnswer) {
    test::MessageCapture messages;  // a failure must not leave a modal box open
    MainDialog& w = Open();
    // A 10 ms timer on the window's thread: the longest gap between its ticks is the longest
    // time the window went without handling events.
    QTimer ticker;
    auto last = Clock::now();
    Clock::duration longest{};
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start(10);
    const auto t0 = Clock::now();
    w.ConnectAlias("dvrsim");
    // Gap measurement starts once ConnectAlias has returned, while t0 also covers the call itself.
    last = Clock::now();
    longest = {};
    EXPECT_TRUE(w.connecting());
    ASSERT_TRUE(WaitFor([&] { return !w.connecting(); }));
    // At least 800 ms passed, so the login delay really was waited out, yet the event loop kept
    // ticking.
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(kSlowLoginMs));
    EXPECT_EQ(w.sessions().Slot(0).glBConnect.load(), 1);
    EXPECT_TRUE(messages.texts().empty());
    // A window that waited for the DVR would go the whole delay without an event; a busy
    // machine delays ticks by far less than half of it.
    EXPECT_LT(longest, std::chrono::milliseconds(kSlowLoginMs / 2))
        << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
}

}  // namespace
}  // namespace quenmar

namespace quenmar {
namespace {

// Remote playback against the simulator's archive: the list buttons, the calendars (answered
// by the test instead of a modal loop), the playback start and the transport.
class RemotePlaybackTest : public MainWindowTest {
  protected:
    // Three archive days give the lists and calendars something to show.
    void Adjust(dvrsim::SimOptions& o) override { o.archiveDays = 3; }

    // answer replaces the modal loop: it receives the dialog and returns its result code. Every
    // list kind gets the limits 8000 and 300; the first is the 8 s deadline that the time-out test
    // waits out.
    MainDialog& OpenAnswering(std::function<int(QDialog&)> answer) {
        MainDialogOptions options;
        options.lists.runDialog = std::move(answer);
        options.lists.limits = [](ListKind) { return ListWaitLimits{8000, 300}; };
        return Open(options);
    }
    // The packets of one code the simulator received, in order.
    std::vector<PktHdr> Received(std::uint32_t code) const {
        std::vector<PktHdr> out;
        for (const dvrsim::ReceivedPacket& p : sim_->Received())
            if (p.packet.idxCmd() == code) out.push_back(p.packet);
        return out;
    }
    bool ListDone(MainDialog& w) {
        // Waits up to 15 s, longer than the 8 s list deadline, so a deadline time-out also ends
        // the wait.
        return WaitFor([&] { return !w.lists().waiting(); }, 15000);
    }
};

TEST_F(RemotePlaybackTest, TheCalendarMarksRecordedDaysAndPlaybackStartsAtTheChosenMinute) {
    DayMarkSet days;
    PlaybackTime chosen;
    // The answer records the marked days, confirms without changing the selection and reads back
    // the chosen time, which the start packet must carry.
    MainDialog& w = OpenAnswering([&](QDialog& d) {
        auto* calendar = qobject_cast<PlaybackCalendarDialog*>(&d);
        EXPECT_NE(calendar, nullptr);
        if (calendar == nullptr) return static_cast<int>(QDialog::Rejected);
        d.show();
        d.grab().save("/tmp/quenmar-playback-calendar.png");
        days = calendar->dayMarks();
        calendar->confirm();
        chosen = calendar->selectedTime();
        return d.result();
    });
    ASSERT_TRUE(Connect(w));
    w.RunCommand(kCmdModePlayback);
    w.RunCommand(kCmdPlaybackList);
    ASSERT_TRUE(ListDone(w));

    // The request asks for the 13 months up to today.
    const PlaybackTime today = LocalNow();
    const std::vector<PktHdr> requests = Received(PB_REQ_LIST);
    // Exactly one list request is sent.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(GetU16BE(requests[0], 14), today.year - 1);
    EXPECT_EQ(GetU16BE(requests[0], 16), today.month);
    EXPECT_EQ(GetU16BE(requests[0], 20), today.year);
    EXPECT_EQ(GetU16BE(requests[0], 24), 31);
    // The month shown marks exactly the archive's recorded days of this month.
    DayMarkSet expected;
    const dvrsim::Archive& archive = sim_->archive();
    // Covers every archive day, from the first minute's day to the day of endMinute() - 1. Each
    // recorded minute becomes a civil date, and only dates in this month set their day's bit, so
    // the many minutes of one day set it once.
    for (std::int64_t m :
         archive.RecordedMinutes(archive.firstMinute() / dvrsim::kMinutesPerDay,
                                 (archive.endMinute() - 1) / dvrsim::kMinutesPerDay)) {
        const dvrsim::CivilDate d = dvrsim::CivilFromDays(m / dvrsim::kMinutesPerDay);
        if (d.year == today.year && d.month == today.month)
            expected.set(static_cast<std::size_t>(d.day));
    }
    EXPECT_EQ(days, expected);

    // The playback start is looked for under the PB_ACK_LOGOUT code. Exactly one must arrive, with
    // the chosen year, hour and minute as 32-bit fields at 16, 28 and 32.
    const std::vector<PktHdr> starts = Received(PB_ACK_LOGOUT);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(GetU32(starts[0], 16), static_cast<std::uint32_t>(chosen.year));
    EXPECT_EQ(GetU32(starts[0], 28), static_cast<std::uint32_t>(chosen.hour));
    EXPECT_EQ(GetU32(starts[0], 32), static_cast<std::uint32_t>(chosen.minute));
    EXPECT_EQ(w.modes().ModeOf(0), ViewMode::kPlayback);
    EXPECT_FALSE(w.commands()->IsHighlighted(kCmdPlay));  // playing

    // Fast forward sends one control packet whose fields at 12, 14 and 16 must read 1, 0 and 4.
    w.RunCommand(kCmdFastForward);
    ASSERT_TRUE(WaitFor([&] { return Received(PB_REQ_CONTROL).size() == 1; }));
    const PktHdr ff = Received(PB_REQ_CONTROL)[0];
    EXPECT_EQ(GetU16BE(ff, 12), 1);
    EXPECT_EQ(GetU16BE(ff, 14), 0);
    EXPECT_EQ(GetU16BE(ff, 16), 4);
}

TEST_F(RemotePlaybackTest, AnEventChosenInTheCalendarPlaysOnItsChannelAlone) {
    std::string requested;
    MainDialog& w = OpenAnswering([&](QDialog& d) {
        auto* calendar = qobject_cast<EventCalendarDialog*>(&d);
        EXPECT_NE(calendar, nullptr);
        if (calendar == nullptr) return static_cast<int>(QDialog::Rejected);
        // An event of the archive, chosen the way an operator does.
        const std::vector<dvrsim::ArchiveEvent>& events = sim_->archive().events();
        // Needs a non-empty event list; with 10 events this takes index 5.
        const dvrsim::ArchiveEvent& e = events[events.size() / 2];  // another day and hour
        // The text is read as digits: four for the year, then two each for month, day, hour and
        // minute. The first three are parsed below for the month calendar.
        const std::string text = e.Text();
        auto set = [&](const char* name, const std::string& value) {
            test::Child<QLineEdit>(d, name)->setText(QString::fromStdString(value));
        };
        set("1060", text.substr(0, 4));
        set("1059", text.substr(4, 2));
        set("1058", text.substr(6, 2));
        set("1055", text.substr(8, 2));
        set("1056", text.substr(10, 2));
        d.show();
        // The date on the month calendar, then a click on the event's channel row at its
        // minute (rows from y 110, 15 apart; 6 pixels per minute from x 355).
        auto* month = test::Child<QCalendarWidget>(d, "1053");
        month->setSelectedDate(QDate(std::stoi(text.substr(0, 4)), std::stoi(text.substr(4, 2)),
                                     std::stoi(text.substr(6, 2))));
        set("1055", text.substr(8, 2));
        emit test::Child<QLineEdit>(d, "1055")->editingFinished();  // the rows show that hour
        const int minute = std::stoi(text.substr(10, 2));
        // For minute 30 on channel 2 this gives x 355 + 180 + 2 = 537 and y 110 + 30 + 4 = 144, a
        // few pixels inside that minute's cell.
        const QPointF at(355 + minute * 6 + 2, 110 + 15 * e.channel + 4);
        QMouseEvent press(QEvent::MouseButtonPress, at, d.mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&d, &press);
        EXPECT_EQ(calendar->channelIndex(), e.channel);
        d.grab().save("/tmp/quenmar-event-calendar.png");
        calendar->confirm();
        requested = text;
        return d.result();
    });
    ASSERT_TRUE(Connect(w));
    w.RunCommand(kCmdModePlayback);
    w.RunCommand(kCmdEventList);
    ASSERT_TRUE(ListDone(w));
    // Exactly one event start is sent, and its 18 characters at offset 12 must equal the event's
    // text.
    const std::vector<PktHdr> starts = Received(CMD_EVENT_START_REQ);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(GetText(starts[0], 12, 18), requested);
    EXPECT_EQ(w.modes().ModeOf(0), ViewMode::kPlayback);
    EXPECT_EQ(w.layouts().CurrentLayout(), 0);  // the single-channel layout
}

TEST_F(RemotePlaybackTest, TheLogListShowsEveryLineAndAMissingEventPausesPlayback) {
    int rows = -1;
    MainDialog& w = OpenAnswering([&](QDialog& d) {
        auto* log = qobject_cast<LogListDialog*>(&d);
        EXPECT_NE(log, nullptr);
        if (log == nullptr) return static_cast<int>(QDialog::Rejected);
        // The row count is read from the table model before the dialog is shown, then the dialog
        // is accepted.
        rows = log->table()->model()->rowCount();
        d.show();
        d.grab().save("/tmp/quenmar-log-list.png");
        return static_cast<int>(QDialog::Accepted);
    });
    test::MessageCapture messages;
    ASSERT_TRUE(Connect(w));
    w.RunCommand(kCmdLogList);
    ASSERT_TRUE(ListDone(w));
    EXPECT_EQ(rows, static_cast<int>(sim_->archive().log().size()));
    EXPECT_FALSE(w.commands()->IsHighlighted(kCmdLogList));

    // Playing back: the DVR's notice pauses the slot, once in a box that a second notice
    // replaces instead of stacking another.
    ASSERT_TRUE(w.modes().SendPlaybackStart(LocalNow()));
    sim_->PushNotice("Cann't Find Event Play File");
    sim_->PushNotice("Second notice");
    ASSERT_TRUE(WaitFor([&] {
        return w.noticeBox(0) != nullptr &&
               static_cast<QMessageBox*>(w.noticeBox(0))->text() == "Second notice";
    }));
    // Exactly one control packet follows the notice, with 2 in its field at 12.
    ASSERT_TRUE(WaitFor([&] { return Received(PB_REQ_CONTROL).size() == 1; }));
    EXPECT_EQ(GetU16BE(Received(PB_REQ_CONTROL)[0], 12), 2);  // pause
    EXPECT_TRUE(w.commands()->IsHighlighted(kCmdPlay));
    // A single QMessageBox child shows that the second notice reused the first box.
    EXPECT_EQ(w.findChildren<QMessageBox*>().size(), 1);
    EXPECT_TRUE(messages.texts().empty());  // nothing modal
}

class ListFaultTest : public RemotePlaybackTest {
  protected:
    // faults_ is copied into the simulator options while SetUp builds the simulator, so subclasses
    // must fill it before calling SetUp.
    void Adjust(dvrsim::SimOptions& o) override {
        RemotePlaybackTest::Adjust(o);
        o.faults.lists = faults_;
    }
    dvrsim::ListFaults faults_;
};

class EndlessListTest : public ListFaultTest {
  protected:
    void SetUp() override {
        // This must come before the base SetUp, where Adjust copies faults_.
        faults_.endless = true;
        ListFaultTest::SetUp();
    }
};

// A list that never ends: the window keeps running, Cancel ends the wait silently, and a wait
// left alone ends with its time-out message; no calendar opens either time.
TEST_F(EndlessListTest, CancelEndsTheWaitSilentlyAndTheDeadlineSaysTimeOut) {
    int dialogs = 0;
    // Counts the dialogs run; a list that never completes must open none.
    MainDialog& w = OpenAnswering([&](QDialog&) {
        ++dialogs;
        return static_cast<int>(QDialog::Rejected);
    });
    test::MessageCapture messages;
    ASSERT_TRUE(Connect(w));
    w.RunCommand(kCmdModePlayback);
    w.RunCommand(kCmdPlaybackList);
    ASSERT_TRUE(w.lists().waiting());
    ASSERT_NE(w.lists().progress(), nullptr);
    EXPECT_EQ(w.lists().progress()->windowTitle(), "Loading.... PlayBack List");
    // The alive check is 0 while the list is awaited and must be back at 1 after Cancel.
    EXPECT_EQ(w.sessions().Slot(0).m_bAliveCheck.load(), 0);  // suspended while waiting
    WaitFor([] { return false; }, 300);                       // pages keep coming meanwhile
    // The first push button found in the progress dialog is taken as its Cancel.
    QPushButton* cancel = w.lists().progress()->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    ASSERT_TRUE(ListDone(w));
    EXPECT_TRUE(messages.texts().empty());
    EXPECT_EQ(w.sessions().Slot(0).m_bAliveCheck.load(), 1);

    // This time the wait is left alone until the deadline ends it.
    w.RunCommand(kCmdPlaybackList);
    ASSERT_TRUE(ListDone(w));  // the fixture's 8 s deadline
    EXPECT_EQ(messages.texts(), (std::vector<std::string>{"PB List Time Out!"}));
    EXPECT_EQ(dialogs, 0);
    EXPECT_FALSE(w.commands()->IsHighlighted(kCmdPlaybackList));
}

class EmptyListTest : public ListFaultTest {
  protected:
    void SetUp() override {
        // Set before the base SetUp for the same reason as in EndlessListTest.
        faults_.totalZero = true;
        ListFaultTest::SetUp();
    }
};

TEST_F(EmptyListTest, AListOfNothingEndsAtOnceAsVoid) {
    MainDialog& w = OpenAnswering([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
    test::MessageCapture messages;
    ASSERT_TRUE(Connect(w));
    w.RunCommand(kCmdModePlayback);
    const auto start = Clock::now();
    w.RunCommand(kCmdPlaybackList);
    ASSERT_TRUE(ListDone(w));
    // Far sooner than the deadline it would otherwise have waited for.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(8000));
    EXPECT_EQ(messages.texts(), (std::vector<std::string>{"Play  Back List Void!"}));
    messages.clear();
    // The event list: the notice gate is the event list's own (the button is throttled).
    WaitFor([] { return false; }, 450);
    w.RunCommand(kCmdEventList);
    ASSERT_TRUE(ListDone(w));
    EXPECT_EQ(messages.texts(), (std::vector<std::string>{"Event List Void!"}));
}

}  // namespace
}  // namespace quenmar
