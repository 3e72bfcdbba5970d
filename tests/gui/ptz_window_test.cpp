// The PTZ buttons of the main window against simulated DVRs: the selected camera of the
// current DVR moves, a group pane drives the DVR it shows, nothing goes out when the view is
// not live or no DVR is online, and a tour keeps to its DVR and ends with it.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "dvr_profile.h"
#include "dvr_simulator.h"
#include "gui_test_util.h"
#include "message_capture.h"
#include "ptz/ptz_packet.h"
#include "ptz/ptz_setup_dialog.h"
#include "qt_app.h"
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

// "5001 ch3 1000" for each PTZ packet a simulator received (channel 1-based), in order.
std::vector<std::string> PtzReceived(const dvrsim::DvrSimulator& sim) {
    std::vector<std::string> out;
    for (const dvrsim::ReceivedPacket& p : sim.Received()) {
        const auto f = ParsePtzPacket(p.packet);
        if (!f) continue;
        char text[32];
        std::snprintf(text, sizeof text, "%04X ch%d %04X", static_cast<unsigned>(f->command.code),
                      f->channel + 1, static_cast<unsigned>(f->command.value));
        out.push_back(text);
    }
    return out;
}

// What a simulator received once it has received at least as many PTZ packets as expected
// (the controller is done when the packets are sent, not when they have arrived).
std::vector<std::string> PtzArrived(const dvrsim::DvrSimulator& sim,
                                    const std::vector<std::string>& expected) {
    Await([&] { return PtzReceived(sim).size() >= expected.size(); });
    return PtzReceived(sim);
}

class PtzWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::EnsureQtApp();
        fs::create_directories(dir_ / "data");
        for (int i = 0; i < 2; ++i) {
            sims_[i] = std::make_unique<dvrsim::DvrSimulator>(test::SmallSimOptions(8));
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

    MainDialog& Open(std::function<void(PtzSetupDialog&)> runSetupDialog = {}) {
        MainDialogOptions options = test::WindowTestOptions();
        options.ptz.runSetupDialog = std::move(runSetupDialog);
        return window_.Open((dir_ / "data").string(), (dir_ / "Quenmar.ini").string(), options);
    }

    bool Connect(MainDialog& w, const char* alias) {
        w.ConnectAlias(alias);
        return Await([&] { return !w.connecting(); });
    }
    // Presses a button and waits until the controller has carried the press out.
    void Press(MainDialog& w, int control) {
        w.RunCommand(control);
        ASSERT_TRUE(Await([&] { return !w.ptz().controller().Busy(); }));
    }
    bool Checked(MainDialog& w, int control) {
        // The controller's last button changes are queued to the window thread.
        QCoreApplication::processEvents();
        return w.commands()->Button(control)->isChecked();
    }

    test::MessageCapture messages_;
    test::TempDir dir_;
    std::array<std::unique_ptr<dvrsim::DvrSimulator>, 2> sims_;
    test::TestWindow window_;
};

TEST_F(PtzWindowTest, TheButtonsDriveTheSelectedCameraOfTheCurrentDvr) {
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w, "dvr0"));
    w.RunCommand(kChannelControls[2]);
    w.commands()->ShowPtzSide(true);
    EXPECT_TRUE(w.commands()->Button(kCmdPtzUp)->isVisible());
    EXPECT_FALSE(w.commands()->Button(kCmdMicrophone)->isVisible());
    EXPECT_EQ(w.commands()->Button(kCmdFlip)->toolTip(), "180 Filp ");

    Press(w, kCmdPtzUp);
    EXPECT_TRUE(Checked(w, kCmdPtzUp));
    Press(w, kCmdZoomIn);  // releases Up
    EXPECT_FALSE(Checked(w, kCmdPtzUp));
    EXPECT_TRUE(Checked(w, kCmdZoomIn));
    test::Grab(w, "ptz_page.png");
    Press(w, kCmdZoomIn);
    EXPECT_FALSE(Checked(w, kCmdZoomIn));
    Press(w, kCmdPtzStop);
    EXPECT_FALSE(Checked(w, kCmdPtzStop));
    Press(w, kCmdPresetRun);
    Press(w, kCmdPresetRun);
    const std::vector<std::string> sent = {
        "5001 ch3 1000", "5002 ch3 0100", "5002 ch3 FFFF", "5001 ch3 FFFF", "5001 ch3 FFFF",
        "5001 ch3 FFFF", "5006 ch3 0001", "5001 ch3 FFFF", "5001 ch3 FFFF", "5006 ch3 0002"};
    EXPECT_EQ(PtzArrived(*sims_[0], sent), sent);
    EXPECT_TRUE(PtzReceived(*sims_[1]).empty());
    EXPECT_TRUE(messages_.texts().empty());
}

TEST_F(PtzWindowTest, NothingGoesOutWithoutADvrOnlineOrOutsideLiveView) {
    MainDialog& w = Open();
    w.commands()->ShowPtzSide(true);
    Press(w, kCmdPtzLeft);
    EXPECT_FALSE(Checked(w, kCmdPtzLeft));  // the click's toggle is taken back
    ASSERT_TRUE(Connect(w, "dvr0"));
    w.modes().EnterFilePlayMode();
    Press(w, kCmdPtzLeft);
    Press(w, kCmdPtzUser1);
    EXPECT_FALSE(Checked(w, kCmdPtzLeft));
    EXPECT_FALSE(Checked(w, kCmdPtzUser1));
    w.modes().EnterLiveMode();
    Press(w, kCmdIrOpen);
    // The first command that went out is the last one pressed.
    const std::vector<std::string> sent = {"5007 ch1 0100"};
    EXPECT_EQ(PtzArrived(*sims_[0], sent), sent);
}

TEST_F(PtzWindowTest, AGroupPaneDrivesTheDvrItShows) {
    // Pane 1: dvr0's channel 1; pane 2: dvr1's channel 6; pane 3: nothing.
    test::WriteFileBytes(dir_ / "data/Group_Dvr.ini",
                         "[Group 01]\r\nVirtual01 Host=dvr0\r\nVirtual01 Rch=1\r\n"
                         "Virtual02 Host=dvr1\r\nVirtual02 Rch=6\r\n");
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w, "Group01_Set"));
    ASSERT_EQ(w.view().m_bGroupView.load(), 1);
    ASSERT_TRUE(Await([&] {
        return w.sessions().Slot(0).glBConnect.load() == 1 &&
               w.sessions().Slot(1).glBConnect.load() == 1;
    }));
    w.layouts().SelectPane(1);
    Press(w, kCmdPtzRight);
    w.layouts().SelectPane(2);
    Press(w, kCmdPtzDown);
    EXPECT_FALSE(Checked(w, kCmdPtzDown));
    w.layouts().SelectPane(0);
    Press(w, kCmdFlip);
    const std::vector<std::string> toFirst = {"5008 ch1 0100"}, toSecond = {"5001 ch6 1100"};
    EXPECT_EQ(PtzArrived(*sims_[0], toFirst), toFirst);
    EXPECT_EQ(PtzArrived(*sims_[1], toSecond), toSecond);
}

TEST_F(PtzWindowTest, ATourKeepsToItsDvrAndEndsWithIt) {
    // User 1 goes between presets 7 and 8, a second each.
    test::WriteFileBytes(dir_ / "data/Ptz_Usr_Preset.ini",
                         "[PtzUserGroup 01]\r\nPreset01 Position=7\r\nPreset01 Time=1\r\n"
                         "Preset02 Position=8\r\nPreset02 Time=1\r\n"
                         "Preset03 Time=0\r\nPreset04 Time=0\r\nPreset05 Time=0\r\n"
                         "Preset06 Time=0\r\nPreset07 Time=0\r\nPreset08 Time=0\r\n"
                         "Preset09 Time=0\r\nPreset10 Time=0\r\n");
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w, "dvr0"));
    ASSERT_TRUE(Connect(w, "dvr1"));
    w.RunCommand(kCmdSelectDvr1);
    ASSERT_EQ(CurrentSlot(w.view()), 0);
    w.RunCommand(kChannelControls[4]);
    Press(w, kCmdPtzUser1);
    EXPECT_TRUE(Checked(w, kCmdPtzUser1));
    ASSERT_TRUE(w.ptz().tours().Running(0));
    // The other DVR becomes current and its camera moves: the tour goes on where it was.
    w.RunCommand(kCmdSelectDvr1 + 1);
    w.RunCommand(kChannelControls[4]);
    Press(w, kCmdPtzUp);
    ASSERT_TRUE(Await([&] { return !PtzReceived(*sims_[1]).empty(); }));
    const auto gotos = [&] {
        int n = 0;
        for (const std::string& p : PtzReceived(*sims_[0]))
            n += p.rfind("5006 ch5 000", 0) == 0 ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(Await([&] { return gotos() >= 3; }));
    EXPECT_TRUE(w.ptz().tours().Running(0));
    for (const std::string& p : PtzReceived(*sims_[1]))
        EXPECT_EQ(p.rfind("5006", 0), std::string::npos) << p;

    // Its DVR goes: the tour ends and its button comes up.
    w.RunCommand(kCmdSelectDvr1);
    w.RunCommand(kCmdDisconnect);
    ASSERT_TRUE(Await([&] { return !w.ptz().tours().Running(0); }));
    EXPECT_TRUE(Await([&] { return !Checked(w, kCmdPtzUser1); }));
    EXPECT_TRUE(messages_.texts().empty());
}

TEST_F(PtzWindowTest, TheSetupDialogsGotoAndAddReachTheCameraAndTheFile) {
    bool shown = false;
    MainDialog* window = nullptr;
    const auto click = [](PtzSetupDialog& d, const char* name) {
        auto* b = d.findChild<QPushButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        b->click();
    };
    MainDialog& w = Open([&](PtzSetupDialog& d) {
        shown = true;
        EXPECT_EQ(d.windowTitle(), "PTZ Setup....");
        EXPECT_TRUE(window->commands()->Button(kCmdPresetSetup)->isChecked());
        test::Grab(d, "ptz_setup_dialog.png");
        // Preset 5 named "Gate" in the first row (the camera stores its view first), then
        // preset 6 shown.
        auto* number = d.findChild<QComboBox*>("presetNumber");
        ASSERT_NE(number, nullptr);
        test::Choose(number, 4);
        auto* name = d.findChild<QLineEdit*>("presetName");
        ASSERT_NE(name, nullptr);
        name->setText("Gate");
        click(d, "addPreset");
        click(d, "savePresets");
        test::Choose(number, 5);
        click(d, "gotoPreset");
    });
    window = &w;
    ASSERT_TRUE(Connect(w, "dvr0"));
    w.RunCommand(kChannelControls[1]);
    Press(w, kCmdPresetSetup);
    ASSERT_TRUE(shown);
    EXPECT_FALSE(Checked(w, kCmdPresetSetup));
    ASSERT_TRUE(Await([&] { return !w.ptz().controller().Busy(); }));
    const std::vector<std::string> sent = {"5001 ch2 FFFF", "5009 ch2 0005", "5001 ch2 FFFF",
                                           "5001 ch2 FFFF", "5006 ch2 0100", "5001 ch2 FFFF",
                                           "5001 ch2 FFFF", "5006 ch2 0006"};
    EXPECT_EQ(PtzArrived(*sims_[0], sent), sent);
    const std::string file = test::ReadFileBytes(dir_ / "data/Ptz_Usr_Alias.ini");
    EXPECT_NE(file.find("Preset01 Position=5\r\nPreset01 Alias=Gate\r\n"), std::string::npos)
        << file;
    EXPECT_EQ(w.ptz().presetNames().alias[0], "Gate");
    EXPECT_EQ(w.ptz().presetNames().position[0], 5);
    EXPECT_TRUE(messages_.texts().empty());
}

TEST_F(PtzWindowTest, ADvrThatDropsTheConnectionEndsItsTours) {
    // The DVR hangs up after the tour's third packet: two stops and step 1.
    sims_[0].reset();
    dvrsim::SimOptions o = test::SmallSimOptions(8);
    o.faults.ptzDisconnectAfterPackets = 3;
    sims_[0] = std::make_unique<dvrsim::DvrSimulator>(o);
    std::string error;
    ASSERT_TRUE(sims_[0]->Start(&error)) << error;
    test::WriteFileBytes(dir_ / "Quenmar.ini", test::DvrProfile({sims_[0].get()}));
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w, "dvr0"));
    Press(w, kCmdPtzUser1);
    EXPECT_TRUE(Checked(w, kCmdPtzUser1));
    // The window takes the DVR for gone when its keep-alive check runs out (some 18 s); the
    // tour ends with it.
    ASSERT_TRUE(Await([&] { return !w.ptz().tours().Running(0); }, 60000));
    EXPECT_TRUE(Await([&] { return !Checked(w, kCmdPtzUser1); }));
    EXPECT_EQ(PtzReceived(*sims_[0]).size(), 3u);
}

}  // namespace
}  // namespace quenmar
