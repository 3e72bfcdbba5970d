// The "RemoteControl" button and its sheet against a simulated DVR: who may open it, what the
// DVR hears, the keep-alive check while it is open; every page filled from the DVR's settings;
// the press filter of "Set Config"; a window that keeps painting while the DVR is slow; and the
// writes that must not go out.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "dvr_profile.h"
#include "dvr_simulator.h"
#include "gui_test_util.h"
#include "message_capture.h"
#include "qt_app.h"
#include "setup/remote_setup_sheet_dialog.h"
#include "setup/setup_page_widget.h"
#include "support/small_sim.h"
#include "support/temp_dir.h"
#include "test_window.h"
#include "ui/command_panel_widget.h"
#include "ui/commands.h"
#include "ui/main_window.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;
using dvrsim::SetupBlockKind;
using test::Await;

// The exact question the sheet asks before a display write that changes the video format. Captured
// message texts are compared against it character for character, so any change in the window's
// wording must be made here too.
constexpr char kFormatQuestion[] =
    "Disconnect & Dvr Reboot... \n\nAre you sure to NTSC<->PAL config ? ";

// Maps a page kind of the window to the simulator's block kind, so a test can fetch the very block
// a page was filled from. kQOne pairs with the simulator's quick-setup block, and every other kind
// pairs with the block of the same name.
SetupBlockKind SimKind(SetupKind kind) {
    switch (kind) {
        case SetupKind::kQuickInfo:
            return SetupBlockKind::kQuickInfo;
        case SetupKind::kCamera:
            return SetupBlockKind::kCamera;
        case SetupKind::kDisplay:
            return SetupBlockKind::kDisplay;
        case SetupKind::kRecord:
            return SetupBlockKind::kRecord;
        case SetupKind::kEvent:
            return SetupBlockKind::kEvent;
        case SetupKind::kNetwork:
            return SetupBlockKind::kNetwork;
        case SetupKind::kQOne:
            return SetupBlockKind::kQuickSetup;
    }
    // Reached only for a value outside the listed enumerators; such a value falls back to the
    // quick-info block.
    return SetupBlockKind::kQuickInfo;
}

// What a control shows, in the words FormValueText uses.
std::string Shown(const QWidget* c) {
    // Tries each control type in turn, and the first qobject_cast that succeeds decides the text.
    // A combo box reports its current item text, which Qt leaves empty when no item is selected.
    if (const auto* combo = qobject_cast<const QComboBox*>(c)) return test::S(combo->currentText());
    if (const auto* spin = qobject_cast<const QSpinBox*>(c)) return std::to_string(spin->value());
    if (const auto* edit = qobject_cast<const QLineEdit*>(c)) {
        // Line edits and labels are converted to Latin-1 and copied with their explicit size, so
        // embedded null characters survive and a full-width text keeps its whole length.
        const QByteArray b = edit->text().toLatin1();
        return std::string(b.constData(), static_cast<std::size_t>(b.size()));
    }
    if (const auto* label = qobject_cast<const QLabel*>(c)) {
        const QByteArray b = label->text().toLatin1();
        return std::string(b.constData(), static_cast<std::size_t>(b.size()));
    }
    // A composite control that holds a slider reports the slider's position as a number.
    if (const auto* slider = c->findChild<QSlider*>()) return std::to_string(slider->value());
    // Anything else is read as an address editor whose four line edits are named octet0 to octet3.
    // The parts are joined with dots, and a missing part shows as "?", so an editor lacking octet3
    // reads like "10.0.0.?".
    std::string octets;
    for (int k = 0; k < 4; ++k) {
        const auto* e = c->findChild<QLineEdit*>(QString("octet%1").arg(k));
        octets += (k ? "." : "") + (e ? test::S(e->text()) : std::string("?"));
    }
    return octets;
}

// The setup writes of a kind the simulator has received.
int WritesReceived(const dvrsim::DvrSimulator& sim, SetupKind kind) {
    // Works on a snapshot of every packet received so far and counts only those whose command code
    // equals SetupSetCode(kind).
    const std::vector<dvrsim::ReceivedPacket> got = sim.Received();
    return static_cast<int>(std::count_if(got.begin(), got.end(), [&](const auto& p) {
        return p.packet.idxCmd() == SetupSetCode(kind);
    }));
}

// Each test starts a simulator, writes a profile that names it, and opens the main window on a
// tick clock the test controls. The sheet's own run is replaced by a hook: the sheet is shown,
// onSheet_ runs its checks while it is visible, then the sheet is hidden.
class RemoteSetupWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The window is opened on this data folder, so it must exist before Open.
        test::EnsureQtApp();
        fs::create_directories(dir_ / "data");
    }

    void TearDown() override {
        // The window is closed before the simulator it may be connected to is destroyed. The
        // table-driven test also calls this between cases so each case starts fresh.
        window_.Close();
        sim_.reset();
        SetLogFile("");
    }

    void StartSim(std::function<void(dvrsim::SimOptions&)> adjust = {}) {
        dvrsim::SimOptions o = test::SmallSimOptions(8);
        // `adjust` edits the default eight-channel options before the simulator is built. A failed
        // Start aborts the test and prints the simulator's error text.
        if (adjust) adjust(o);
        sim_ = std::make_unique<dvrsim::DvrSimulator>(o);
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
        test::WriteFileBytes(dir_ / "Quenmar.ini", test::DvrProfile({sim_.get()}));
    }

    MainDialog& Open(SetupWaits waits = {}) {
        MainDialogOptions options = test::WindowTestOptions();
        // The window takes its time from now_ instead of a real clock, so tests step past press
        // filters by adding milliseconds instead of sleeping.
        options.tickClock = [this] { return now_.load(); };
        options.setupWaits = waits;
        // Counts each run and shows the sheet around the test's hook. With no hook set, the sheet
        // is shown and hidden at once.
        options.runSetupSheet = [this](RemoteSetupSheet& sheet) {
            ++sheetRuns_;
            sheet.show();
            if (onSheet_) onSheet_(sheet);
            sheet.hide();
        };
        return window_.Open((dir_ / "data").string(), (dir_ / "Quenmar.ini").string(), options);
    }

    bool Connect(MainDialog& w) {
        w.ConnectAlias("dvr0");
        // Connecting ends asynchronously. The check waits for the attempt to finish, then requires
        // slot 0's connect flag to be exactly 1, so a failed or timed-out attempt returns false.
        return Await([&] { return !w.connecting(); }) && w.sessions().Slot(0).glBConnect == 1;
    }

    // Presses "RemoteControl" well after any earlier press.
    void PressRemoteControl(MainDialog& w) {
        // The sheet runs inside this command, so the call returns only after the hook has run.
        // That is why tests check sheetRuns_ and the alive flag directly afterwards.
        now_ += 5000;
        w.RunCommand(kCmdRemoteSetup);
    }

    // Shows the page of `kind` and waits for its read to end.
    static void ShowPage(RemoteSetupSheet& sheet, SetupKind kind) {
        // Selecting the tab starts the page's read. The assertion fails if the sheet is still busy
        // when Await gives up.
        sheet.tabs()->setCurrentWidget(sheet.page(kind));
        ASSERT_TRUE(Await([&] { return !sheet.busy(); }));
    }

    // "Set Config" on the page well after any earlier press, then waits for the write.
    void SetConfigLater(RemoteSetupSheet& sheet, SetupKind kind, std::uint32_t afterMs = 5000) {
        // Moves the clock before the press, so the sheet's filter measures the gap from its
        // previous press. Passing less than kSetupLongPressMs makes the press count as too soon.
        now_ += afterMs;
        sheet.SetConfig(kind);
        ASSERT_TRUE(Await([&] { return !sheet.busy(); }));
    }

    // Stands in for message boxes: it records each text shown and gives back the answer a test
    // sets with answer().
    test::MessageCapture messages_;
    test::TempDir dir_;
    std::unique_ptr<dvrsim::DvrSimulator> sim_;
    test::TestWindow window_;
    // Starts well above zero, so the first press is already far from time zero.
    std::atomic<std::uint32_t> now_{100000};
    // Lets a test tell whether a press opened the sheet at all, and how many times.
    int sheetRuns_ = 0;
    // Must be set before the press, because the hook runs during the press.
    std::function<void(RemoteSetupSheet&)> onSheet_;
};

TEST_F(RemoteSetupWindowTest, TheSheetOpensOnlyForAConnectedDvrAndAnAccountThatMayChangeIt) {
    struct Case {
        const char* name;
        std::uint32_t accountWord;  // of the simulator's "admin"
        bool connect;
        std::string message;  // shown instead of the sheet; empty: the sheet opens
    };
    // One case per gate: no connection gives the connect prompt, an account word without the right
    // gives the limited-user text, and word 0 opens the sheet.
    const std::vector<Case> cases = {
        {"offline", 0, false, "Please connect DVR."},
        {"user without the right", 0x00C2, true,
         "A Limited user account ! \n\nPlease connect Administrator & Other User Account!\n\n"
         "Current permission RemoteControl = 0, PlayBack = 1 Backup = 1"},
        {"administrator", 0, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // TearDown plus clearing the messages and the run count give each case a new simulator and
        // window. The fixture's own TearDown closes the last case.
        TearDown();
        messages_.clear();
        sheetRuns_ = 0;
        StartSim([&](dvrsim::SimOptions& o) { o.accounts = {{"admin", "1234", c.accountWord}}; });
        MainDialog& w = Open();
        // The button is enabled even when offline, so any refusal must come from the press itself,
        // not from a disabled control.
        ASSERT_TRUE(w.commands()->Button(kCmdRemoteSetup)->isEnabled());
        if (c.connect) {
            ASSERT_TRUE(Connect(w));
        }
        DvrSlot& slot = w.sessions().Slot(0);
        bool aliveCheckOff = false, buttonDown = false;
        // Captured while the sheet is visible: keep-alive checking must be off and the button held
        // down. After the run, both are expected back (alive check 1, button released).
        onSheet_ = [&](RemoteSetupSheet& sheet) {
            aliveCheckOff = slot.m_bAliveCheck.load() == 0;
            buttonDown = w.commands()->Button(kCmdRemoteSetup)->isChecked();
            EXPECT_EQ(test::S(sheet.windowTitle()), "RemoteControl");
        };
        PressRemoteControl(w);
        if (!c.message.empty()) {
            EXPECT_EQ(messages_.texts(), std::vector<std::string>{c.message});
            EXPECT_EQ(sheetRuns_, 0);
            continue;
        }
        EXPECT_EQ(sheetRuns_, 1);
        EXPECT_TRUE(aliveCheckOff);
        EXPECT_TRUE(buttonDown);
        EXPECT_EQ(slot.m_bAliveCheck.load(), 1);
        EXPECT_FALSE(w.commands()->Button(kCmdRemoteSetup)->isChecked());
        // Polls because the notice to the DVR may arrive after the press returns. The check passes
        // once any received NOTICE_MSG has the text "Remote Control".
        EXPECT_TRUE(Await([&] {
            for (const dvrsim::ReceivedPacket& p : sim_->Received()) {
                if (p.packet.idxCmd() == NOTICE_MSG &&
                    GetText(p.packet, 20, 32) == "Remote Control")
                    return true;
            }
            return false;
        }));
        EXPECT_TRUE(messages_.texts().empty());
    }
}

TEST_F(RemoteSetupWindowTest, APressSoonAfterAnotherOpensNothing) {
    StartSim();
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w));
    PressRemoteControl(w);
    // The second press comes kRemotePressMs - 1 after the first, one millisecond short of the
    // filter's span, so the count stays at one run.
    now_ += kRemotePressMs - 1;
    w.RunCommand(kCmdRemoteSetup);
    EXPECT_EQ(sheetRuns_, 1);
}

TEST_F(RemoteSetupWindowTest, EveryPageShowsTheDvrsSettingsInTheSheetsOrder) {
    StartSim();
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w));
    onSheet_ = [&](RemoteSetupSheet& sheet) {
        std::vector<std::string> titles;
        for (int i = 0; i < sheet.tabs()->count(); ++i)
            titles.push_back(test::S(sheet.tabs()->tabText(i)));
        // Pins both the tab titles and their order.
        EXPECT_EQ(titles,
                  (std::vector<std::string>{"Q-Setup", "Camera-Info", "Display", "Record_Setup",
                                            "Event", "Network", "DVR-Information"}));
        // Expected values come from decoding the simulator's own block with ReadSetupForm and
        // formatting each field with FormValueText, so every control must match its field. The
        // camera page is compared with channel 0's record.
        for (int i = 0; i < sheet.tabs()->count(); ++i) {
            auto* page = static_cast<SetupPage*>(sheet.tabs()->widget(i));
            SCOPED_TRACE(test::S(sheet.tabs()->tabText(i)));
            ShowPage(sheet, page->kind());
            std::vector<std::uint8_t> block = page->kind() == SetupKind::kCamera
                                                  ? sim_->CameraRecordBytes(0)
                                                  : sim_->SetupBlock(SimKind(page->kind()));
            const std::optional<SetupForm> form = ReadSetupForm(page->kind(), block, false, 8);
            ASSERT_TRUE(form);
            ASSERT_FALSE(form->fields.empty());
            for (std::size_t f = 0; f < form->fields.size(); ++f) {
                const QWidget* control = page->control(form->fields[f].key);
                // A field with no control fails here with the field's key, before Shown would read
                // a null pointer.
                ASSERT_NE(control, nullptr) << form->fields[f].key;
                EXPECT_EQ(Shown(control), FormValueText(*form, f, true)) << form->fields[f].key;
            }
            // Grabs a picture of each page, named after its tab.
            test::Grab(sheet,
                       ("remote_setup_" + test::S(sheet.tabs()->tabText(i)) + ".png").c_str());
        }
        // The camera chooser shows each channel's own record.
        SetupPage* camera = sheet.page(SetupKind::kCamera);
        sheet.tabs()->setCurrentWidget(camera);
        // Eight items, because the simulator was started with eight channels. Item text is
        // numbered from 1, so index 7 reads CH08, and index 5 (CH06) must show record 5.
        auto* chooser = test::Child<QComboBox>(*camera, "channel");
        ASSERT_EQ(chooser->count(), 8);
        EXPECT_EQ(test::S(chooser->itemText(7)), "CH08");
        chooser->setCurrentIndex(5);
        const std::optional<SetupForm> ch6 =
            ReadSetupForm(SetupKind::kCamera, sim_->CameraRecordBytes(5), false, 8);
        ASSERT_TRUE(ch6);
        EXPECT_EQ(Shown(camera->control("name")), FormValueText(*ch6, *ch6->Find("name"), true));
        // Every page but the DVR's information can be written.
        for (int i = 0; i < sheet.tabs()->count(); ++i) {
            const QWidget* page = sheet.tabs()->widget(i);
            EXPECT_NE(page->findChild<QPushButton*>("Reload"), nullptr);
            // Reload is on every page, and Set Config is on every page except quick info.
            EXPECT_EQ(page->findChild<QPushButton*>("Set Config") != nullptr,
                      page != sheet.page(SetupKind::kQuickInfo));
        }
    };
    PressRemoteControl(w);
    EXPECT_EQ(sheetRuns_, 1);
    EXPECT_TRUE(messages_.texts().empty());
}

TEST_F(RemoteSetupWindowTest, TwoCameraWritesWithinASecondSendOne) {
    StartSim();
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w));
    onSheet_ = [&](RemoteSetupSheet& sheet) {
        ShowPage(sheet, SetupKind::kCamera);
        SetupPage* page = sheet.page(SetupKind::kCamera);
        // The brightness control holds a slider. Setting it to 9 gives the first write a value
        // that differs from the later 0.
        page->control("brightness")->findChild<QSlider*>()->setValue(9);
        SetConfigLater(sheet, SetupKind::kCamera);
        // Trace with L = kSetupLongPressMs: sent at T, ignored at T+L-1, ignored again at T+2L-2
        // because the ignored press moved the stamp, then sent at T+3L-2. That gives two writes,
        // and the last carries brightness 0.
        SetConfigLater(sheet, SetupKind::kCamera, kSetupLongPressMs - 1);  // too soon
        page->control("brightness")->findChild<QSlider*>()->setValue(0);
        // Too soon after the press just ignored, which moved the stamp.
        SetConfigLater(sheet, SetupKind::kCamera, kSetupLongPressMs - 1);
        SetConfigLater(sheet, SetupKind::kCamera, kSetupLongPressMs);
    };
    PressRemoteControl(w);
    // The writes go out in order on one connection: once the second is applied, a write of
    // an ignored press would have been counted before it.
    ASSERT_TRUE(Await([&] { return sim_->SetupCounters().accepted >= 2; }));
    // After the wait, the count must be exactly 2, not just at least 2.
    EXPECT_EQ(sim_->SetupCounters().accepted, 2u);
    EXPECT_EQ(WritesReceived(*sim_, SetupKind::kCamera), 2);
    EXPECT_EQ(sim_->CameraRecordBytes(0)[11], 30);  // brightness step 0, the last write's
    EXPECT_TRUE(messages_.texts().empty());
}

TEST_F(RemoteSetupWindowTest, TheWindowKeepsPaintingWhileTheDvrTakesItsTime) {
    constexpr int kAnswerDelayMs = 2000;
    StartSim([](dvrsim::SimOptions& o) { o.faults.setup.delayMs = kAnswerDelayMs; });
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w));
    onSheet_ = [&](RemoteSetupSheet& sheet) {
        using Clock = std::chrono::steady_clock;
        Clock::time_point last = Clock::now();
        Clock::duration longest{};
        int ticks = 0;
        bool disabledWhileBusy = true;
        // A 10 ms timer repaints the sheet and records the longest gap between ticks. A 2000 ms
        // answer that blocked the event loop would show up as a gap about that long. Each tick
        // also checks that the tabs are disabled while the sheet is busy.
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const Clock::time_point now = Clock::now();
            longest = std::max(longest, now - last);
            last = now;
            ++ticks;
            if (sheet.busy() && sheet.tabs()->isEnabled()) disabledWhileBusy = false;
            sheet.repaint();
        });
        ticker.start(10);
        const Clock::time_point from = Clock::now();
        ASSERT_TRUE(sheet.busy());  // the first page's read started when the sheet showed
        // A reject while the read is pending leaves the sheet open.
        sheet.reject();             // not while it waits
        EXPECT_TRUE(sheet.isVisible());
        ASSERT_TRUE(Await([&] { return !sheet.busy(); }));
        const Clock::duration waited = Clock::now() - from;
        ticker.stop();
        // A wait of at least half the delay proves the delay was in effect. A longest gap under
        // half proves events kept flowing meanwhile.
        EXPECT_GE(waited, std::chrono::milliseconds(kAnswerDelayMs / 2));
        EXPECT_LT(longest, std::chrono::milliseconds(kAnswerDelayMs / 2));
        EXPECT_GT(ticks, 2);
        EXPECT_TRUE(disabledWhileBusy);
        EXPECT_TRUE(sheet.tabs()->isEnabled());
        // The first page shown is Q-Setup. Field 0 of its decoded block must appear in the
        // "language" control once the slow read ends.
        const std::optional<SetupForm> form =
            ReadSetupForm(SetupKind::kQOne, sim_->SetupBlock(SetupBlockKind::kQuickSetup), false);
        ASSERT_TRUE(form);
        EXPECT_EQ(Shown(sheet.page(SetupKind::kQOne)->control("language")),
                  FormValueText(*form, 0, true));
    };
    PressRemoteControl(w);
    EXPECT_EQ(sheetRuns_, 1);
    EXPECT_TRUE(messages_.texts().empty());
}

TEST_F(RemoteSetupWindowTest, APageWhoseReadWasNotAnsweredWritesNothing) {
    StartSim([](dvrsim::SimOptions& o) {
        o.faults.setup.silentKinds = dvrsim::SetupKindBit(SetupBlockKind::kDisplay);
    });
    // Short waits, 30 polls 10 ms apart, so the unanswered display read gives up quickly instead
    // of holding the test.
    MainDialog& w = Open(SetupWaits{.polls = 30, .pollMs = 10, .quickInfoPollMs = 5});
    ASSERT_TRUE(Connect(w));
    onSheet_ = [&](RemoteSetupSheet& sheet) {
        ShowPage(sheet, SetupKind::kQOne);
        ShowPage(sheet, SetupKind::kDisplay);
        // The unanswered read shows the time-out message and leaves the format control empty.
        EXPECT_EQ(messages_.texts(),
                  std::vector<std::string>{"Request Time Out! click reload button"});
        EXPECT_EQ(Shown(sheet.page(SetupKind::kDisplay)->control("video_format")), "");
        messages_.clear();
        // Set Config on the unanswered page repeats the time-out message and sends nothing.
        SetConfigLater(sheet, SetupKind::kDisplay);
        EXPECT_EQ(messages_.texts(),
                  std::vector<std::string>{"Request Time Out! click reload button"});
        // A page that was answered still writes.
        SetConfigLater(sheet, SetupKind::kQOne);
    };
    PressRemoteControl(w);
    // Waits for the Q-Setup write to be applied before counting, so a display write sent before it
    // would already be counted.
    ASSERT_TRUE(Await([&] { return sim_->SetupCounters().accepted >= 1; }));
    EXPECT_EQ(WritesReceived(*sim_, SetupKind::kDisplay), 0);
    EXPECT_EQ(WritesReceived(*sim_, SetupKind::kQOne), 1);
}

TEST_F(RemoteSetupWindowTest, AFormatChangeGoesOutOnlyWhenTheOperatorSaysYes) {
    StartSim();
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w));
    // The test later expects this byte of the display block to hold the combo index it chose.
    const std::uint8_t before = sim_->SetupBlock(SetupBlockKind::kDisplay).at(58);
    onSheet_ = [&](RemoteSetupSheet& sheet) {
        ShowPage(sheet, SetupKind::kDisplay);
        auto* format =
            static_cast<QComboBox*>(sheet.page(SetupKind::kDisplay)->control("video_format"));
        // Picks index 1 if the byte was 0 and index 0 otherwise, so the choice always differs from
        // what the DVR runs.
        test::Choose(format, before == 0 ? 1 : 0);
        // Answering No: the question is asked and nothing is written.
        messages_.answer(MessageAnswer::kNo);
        SetConfigLater(sheet, SetupKind::kDisplay);
        EXPECT_EQ(messages_.texts(), std::vector<std::string>{kFormatQuestion});
        messages_.clear();
        // Answering Yes: the question is asked again and the write goes out.
        messages_.answer(MessageAnswer::kYes);
        SetConfigLater(sheet, SetupKind::kDisplay);
        EXPECT_EQ(messages_.texts(), std::vector<std::string>{kFormatQuestion});
        messages_.clear();
        // The DVR runs the new format now: writing the page again asks nothing.
        SetConfigLater(sheet, SetupKind::kDisplay);
        EXPECT_TRUE(messages_.texts().empty());
    };
    PressRemoteControl(w);
    ASSERT_TRUE(Await([&] { return sim_->SetupCounters().accepted >= 2; }));
    // Two display writes: the one after Yes and the third one, which needed no question.
    EXPECT_EQ(WritesReceived(*sim_, SetupKind::kDisplay), 2);
    EXPECT_EQ(sim_->SetupBlock(SetupBlockKind::kDisplay).at(58), before == 0 ? 1 : 0);
}

TEST_F(RemoteSetupWindowTest, SettingsMadeToHurtAreShownAsTheyCameAndNeverWrittenBack) {
    StartSim([](dvrsim::SimOptions& o) { o.faults.setup.hostile = true; });
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w));
    onSheet_ = [&](RemoteSetupSheet& sheet) {
        // Reads every page, quick info last, and expects no message even though the simulator
        // sends hostile values.
        for (SetupKind kind :
             {SetupKind::kQOne, SetupKind::kCamera, SetupKind::kDisplay, SetupKind::kRecord,
              SetupKind::kEvent, SetupKind::kNetwork, SetupKind::kQuickInfo})
            ShowPage(sheet, kind);
        EXPECT_TRUE(messages_.texts().empty());
        SetupPage* network = sheet.page(SetupKind::kNetwork);
        // Bytes outside a list show no item; texts filling their fields are shown whole; a
        // port above what the edit takes is shown as it came.
        EXPECT_EQ(Shown(network->control("type")), "");
        EXPECT_EQ(Shown(network->control("mail_to")).size(), 40u);
        EXPECT_EQ(Shown(network->control("smtp_server")).size(), 30u);
        EXPECT_EQ(Shown(network->control("video_port")), "65535");
        EXPECT_EQ(Shown(sheet.page(SetupKind::kCamera)->control("name")), "NONULNAME");
        EXPECT_EQ(Shown(sheet.page(SetupKind::kDisplay)->control("seq_mode")), "");
        EXPECT_EQ(Shown(sheet.page(SetupKind::kQuickInfo)->control("ip")).rfind("127.0.0.1", 0),
                  0u);
        // Every writable page must refuse its own write with exactly one message starting "Please!
        // Check Value ". Each press is moved 5000 ms apart, so the press filter plays no part.
        for (SetupKind kind : {SetupKind::kQOne, SetupKind::kCamera, SetupKind::kDisplay,
                               SetupKind::kRecord, SetupKind::kEvent, SetupKind::kNetwork}) {
            messages_.clear();
            SetConfigLater(sheet, kind);
            ASSERT_EQ(messages_.texts().size(), 1u) << static_cast<int>(kind);
            EXPECT_EQ(messages_.texts()[0].rfind("Please! Check Value ", 0), 0u)
                << messages_.texts()[0];
        }
    };
    PressRemoteControl(w);
    EXPECT_EQ(sheetRuns_, 1);
    const std::vector<dvrsim::ReceivedPacket> got = sim_->Received();
    // Covers every packet of the whole session. Any command code whose high byte, masked with
    // 0xFF00, equals 0x7100 fails the check and is printed in hex.
    for (const dvrsim::ReceivedPacket& p : got)
        EXPECT_NE(p.packet.idxCmd() & 0xFF00u, 0x7100u) << std::hex << p.packet.idxCmd();
}

TEST_F(RemoteSetupWindowTest, AnExitWhileTheSheetWaitsClosesIt) {
    // A 60-second answer delay keeps the sheet busy far longer than the test is allowed to take.
    StartSim([](dvrsim::SimOptions& o) { o.faults.setup.delayMs = 60000; });
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w));
    onSheet_ = [&](RemoteSetupSheet& sheet) {
        ASSERT_TRUE(sheet.busy());
        // ExitNow must hide the sheet at once, even while its read is pending.
        w.ExitNow();
        EXPECT_FALSE(sheet.isVisible());
    };
    const auto from = std::chrono::steady_clock::now();
    PressRemoteControl(w);  // returns once the sheet's read has ended
    // The press must return well before the delay ends, and the window must report itself shut
    // down.
    EXPECT_LT(std::chrono::steady_clock::now() - from, std::chrono::seconds(60));
    EXPECT_TRUE(w.shutDown());
}

}  // namespace
}  // namespace quenmar
