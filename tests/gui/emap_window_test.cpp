// The E-map of the main window against a simulated DVR: a page is shown only while the DVR is
// connected, shows its picture and its page's icons, an icon plays its channel in the corner,
// moves and initialization write the map's keys, Load copies a picture safely, a split brings
// the video back, and nothing is written while the view shows video.

#include <gtest/gtest.h>

#include <QToolButton>
#include <filesystem>
#include <memory>
#include <string>

#include "app/script_runner_qt.h"
#include "base/byte_order.h"
#include "base/ini_file.h"
#include "base/log.h"
#include "dvr_profile.h"
#include "dvr_simulator.h"
#include "gui_test_util.h"
#include "media/video_wall_widget.h"
#include "message_capture.h"
#include "net/packet.h"
#include "qt_app.h"
#include "support/bmp_bytes.h"
#include "support/small_sim.h"
#include "support/temp_dir.h"
#include "test_window.h"
#include "ui/capture_dialog.h"
#include "ui/command_panel_widget.h"
#include "ui/commands.h"
#include "ui/emap_map_widget.h"
#include "ui/main_window.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;
using test::Await;

// A picture in four quadrants: red, green, blue, white.
std::string QuadrantBmp(int width, int height) {
    // The pixel callback returns channels in blue, green, red order, the byte order of BMP pixel
    // data. The split falls at width/2 and height/2, so for a width of 100, x 49 is red and x 50
    // is green.
    return test::BmpFileBytes(width, height, [&](int x, int y) {
        const bool right = x >= width / 2, low = y >= height / 2;
        const QColor c = !low ? (right ? Qt::green : Qt::red) : (right ? Qt::white : Qt::blue);
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(c.blue()),
                                           static_cast<std::uint8_t>(c.green()),
                                           static_cast<std::uint8_t>(c.red())};
    });
}

class EmapWindowTest : public ::testing::Test {
  protected:
    // Writes a one-entry profile pointing at the 16-channel simulator's ports before any window
    // opens, because Open reads that profile.
    void SetUp() override {
        test::EnsureQtApp();
        fs::create_directories(dir_ / "data");
        sim_ = std::make_unique<dvrsim::DvrSimulator>(test::SmallSimOptions(16));
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
        test::WriteFileBytes(dir_ / "Quenmar.ini", test::DvrProfile({sim_.get()}));
    }

    void TearDown() override {
        // The window is closed before the simulator is destroyed.
        window_.Close();
        sim_.reset();
        SetLogFile("");
    }

    // Zero press filters let clicks that follow each other closely all register. The capture hook
    // calls runCapture_ in place of running the dialog, and the picture hook records the folder it
    // was asked for and returns whatever answer_ holds at that moment.
    MainDialog& Open() {
        MainDialogOptions options = test::WindowTestOptions();
        if (quickLoss_) {
            // A lost DVR is noticed after a few missed keep-alives, not after ten seconds.
            options.keepAlivePeriodMs = 100;
            options.sessions.aliveMissLimit = 3;
        }
        options.emapPressFilterMs = 0;
        options.emapLoadPressFilterMs = 0;
        options.runCaptureDialog = [this](QDialog& dialog) {
            runCapture_(static_cast<CaptureDialog&>(dialog));
        };
        options.askEmapPicture = [this](const std::string& folder) {
            askedFolders_.push_back(folder);
            return answer_;
        };
        return window_.Open((dir_ / "data").string(), (dir_ / "Quenmar.ini").string(), options);
    }

    bool Connect(MainDialog& w, const char* alias) {
        w.ConnectAlias(alias);
        // Waits for the connect attempt to finish, then checks slot 0's connected flag, so this
        // helper only suits the first DVR. Later DVRs check their own slot.
        return Await([&] { return !w.connecting(); }) && w.sessions().Slot(0).glBConnect.load();
    }

    fs::path Data(const std::string& name) const { return dir_ / "data" / name; }
    std::string Ini() const { return test::ReadFileBytes(Data("EmapMove.ini")); }
    std::string Key(const std::string& key) const {
        return IniFile(Data("EmapMove.ini").string()).GetString("EmapButtonMove", key, "<absent>");
    }
    QImage Screen(MainDialog& w) {
        QCoreApplication::processEvents();
        return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The channel mask of the last live channel request the simulator received.
    std::optional<std::uint32_t> LastMask() const {
        std::optional<std::uint32_t> mask;
        for (const dvrsim::ReceivedPacket& p : sim_->Received()) {
            if (p.packet.idxCmd() == CONTROL_CMD) mask = LoadU32LE(p.packet.data() + 16);
        }
        return mask;
    }
    // Returns control ids rather than icon indexes, so page 2 reads as 1147 through 1162.
    std::vector<int> VisibleIcons(MainDialog& w) {
        std::vector<int> shown;
        for (int icon = 0; icon < kEmapIcons; ++icon) {
            if (w.emapIcon(icon)->isVisible()) shown.push_back(*EmapIconControl(icon));
        }
        return shown;
    }
    bool AnyPaneVisible(MainDialog& w) {
        const int layout = w.layouts().CurrentLayout();
        for (int i = 0; i < PanesIn(layout); ++i) {
            if (w.wall()->pane(layout, i)->isVisible()) return true;
        }
        return false;
    }

    // Declared first, so it records messages for the whole life of the window.
    test::MessageCapture messages_;
    test::TempDir dir_;
    std::unique_ptr<dvrsim::DvrSimulator> sim_;
    test::TestWindow window_;
    std::optional<std::string> answer_;
    std::vector<std::string> askedFolders_;
    std::function<void(CaptureDialog&)> runCapture_ = [](CaptureDialog&) {};
    // Read only by Open, so a test must set it before opening the window.
    bool quickLoss_ = false;
};

// "Capture" takes the video area as the window shows it, connected or not, with its button
// highlighted while the dialog is open; on a site plan it takes the plan.
TEST_F(EmapWindowTest, CaptureTakesTheVideoAreaAsShown) {
    MainDialog& w = Open();
    QImage captured;
    bool highlighted = false;
    runCapture_ = [&](CaptureDialog& dialog) {
        highlighted = w.commands()->IsHighlighted(kCmdCapture);
        captured = dialog.picture();
        dialog.reject();
    };
    w.RunCommand(kCmdCapture);
    EXPECT_TRUE(highlighted);
    EXPECT_FALSE(w.commands()->IsHighlighted(kCmdCapture));
    // The capture starts 13 pixels in from the window's top-left corner on both axes, so each
    // sampled point p equals the window grab at p plus (13, 13).
    ASSERT_EQ(captured.size(), QSize(817, 590));
    const QImage screen = Screen(w);
    for (const QPoint& p : {QPoint(0, 0), QPoint(400, 300), QPoint(816, 589)})
        EXPECT_EQ(captured.pixelColor(p), screen.pixelColor(p + QPoint(13, 13))) << p.x();

    test::WriteFileBytes(dir_ / "floor.bmp", QuadrantBmp(100, 60));
    // The page-1 picture key is written after Open and is still used when the page is shown.
    test::WriteFileBytes(Data("EmapMove.ini"), "[EmapButtonMove]\r\nEmapBackImageU_01=" +
                                                   (dir_ / "floor.bmp").string() + "\r\n");
    ASSERT_TRUE(Connect(w, "dvr0"));
    w.RunCommand(kCmdEmapPage1);
    w.emapIcon(6)->click();  // camera 7 plays in the corner
    CapturePageInfo info;
    runCapture_ = [&](CaptureDialog& dialog) {
        captured = dialog.picture();
        info = dialog.info();
        dialog.reject();
    };
    w.RunCommand(kCmdCapture);
    // The plan's top-left pixel sits at capture (5, 7). The 100x60 picture's last pixel, at (104,
    // 66), is in its white quadrant.
    EXPECT_EQ(captured.pixelColor(5, 7), QColor(Qt::red));  // window (18, 20)
    EXPECT_EQ(captured.pixelColor(5 + 99, 7 + 59), QColor(Qt::white));
    // The corner camera is named by the DVR alias and the channel number, which is the icon index
    // plus one.
    EXPECT_EQ(info.camera, "dvr0  Channel 7");
}

// Unconnected, no page is shown, and moves, initialization and Load write nothing.
TEST_F(EmapWindowTest, NothingIsShownOrWrittenWithoutAPage) {
    MainDialog& w = Open();
    w.RunCommand(kCmdEmapPage1);
    // Without a connection, the page command leaves the view at page 0.
    EXPECT_EQ(w.emap().Page(0), 0);
    EXPECT_FALSE(w.emapMap()->isVisible());
    EXPECT_TRUE(VisibleIcons(w).empty());

    ASSERT_TRUE(Connect(w, "dvr0"));
    w.RunCommand(kCmdEmapMove);
    EXPECT_TRUE(w.commands()->IsHighlighted(kCmdEmapMove));
    // A command id past the page range selects no page, so the move click, initialization, Load
    // and the icon command that follow all act without a page.
    w.RunCommand(kCmdEmapPage1 + 100);  // not a page
    ScriptRunner::ClickAt(w, 400, 300);
    w.RunCommand(kCmdEmapInit);
    answer_ = (dir_ / "plan.bmp").string();
    test::WriteFileBytes(dir_ / "plan.bmp", QuadrantBmp(40, 30));
    w.RunCommand(kCmdEmapLoad);
    w.RunCommand(*EmapIconControl(3));
    EXPECT_FALSE(fs::exists(Data("EmapMove.ini")));
    EXPECT_TRUE(askedFolders_.empty()) << "Load asks for nothing while video is shown";
    EXPECT_FALSE(fs::exists(Data("EMAP/E_MapUse00.bmp")));
    // The EMAP folder holds a single entry and no copied picture.
    EXPECT_EQ(std::distance(fs::directory_iterator(Data("EMAP")), fs::directory_iterator()), 1);
    EXPECT_TRUE(messages_.texts().empty());
}

TEST_F(EmapWindowTest, APageShowsItsPictureAndItsIcons) {
    test::WriteFileBytes(dir_ / "floor2.bmp", QuadrantBmp(200, 100));
    test::WriteFileBytes(Data("EmapMove.ini"),
                         "[EmapButtonMove]\r\nEmapBackImageU_02=" + (dir_ / "floor2.bmp").string() +
                             "\r\nEmapCam16_X=500\r\nEmapCam16_Y=400\r\n");
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w, "dvr0"));
    w.RunCommand(kCmdEmapPage2);
    EXPECT_EQ(w.emap().Page(0), 2);
    EXPECT_TRUE(w.emapMap()->isVisible());
    EXPECT_FALSE(AnyPaneVisible(w));
    std::vector<int> expected;
    // Page 2 shows sixteen icons whose control ids run from 1147 to 1162.
    for (int control = 1147; control <= 1162; ++control)
        expected.push_back(control);
    EXPECT_EQ(VisibleIcons(w), expected);
    EXPECT_EQ(w.emapIcon(16)->geometry(), QRect(500, 400, 20, 20));
    EXPECT_EQ(w.emapIcon(17)->geometry(), QRect(0, 0, 20, 20));  // no key: the origin

    const QImage screen = Screen(w);
    test::Grab(w, "emap_page2.png");
    // The picture is drawn at native size starting at window (18, 20). The corners of the 200x100
    // image are at offsets 0 and 199 and 0 and 99, and the pixels just past it on the right and
    // left of it are black.
    EXPECT_EQ(screen.pixelColor(18, 20), QColor(Qt::red));
    EXPECT_EQ(screen.pixelColor(18 + 199, 20), QColor(Qt::green));
    EXPECT_EQ(screen.pixelColor(18, 20 + 99), QColor(Qt::blue));
    EXPECT_EQ(screen.pixelColor(18 + 199, 20 + 99), QColor(Qt::white));
    EXPECT_EQ(screen.pixelColor(18 + 200, 20 + 50), QColor(Qt::black));  // past the picture
    EXPECT_EQ(screen.pixelColor(17, 40), QColor(Qt::black));

    // A mode switch is refused while the page is shown.
    w.RunCommand(kCmdModePlayback);
    EXPECT_EQ(messages_.texts(), std::vector<std::string>{"Function not supported in E-Map mode"});
}

TEST_F(EmapWindowTest, AnIconPlaysItsChannelInTheCornerUnderTheMap) {
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w, "dvr0"));

    w.RunCommand(kCmdEmapPage1);
    w.emapIcon(3)->click();  // control 1134
    // Polls until the simulator has seen a live request whose mask selects only channel bit 3. On
    // failure, the last mask seen is printed in hex.
    ASSERT_TRUE(Await([&] { return LastMask() == 0x0008u; })) << std::hex << LastMask().value_or(0);
    for (int icon = 0; icon < 16; ++icon)
        EXPECT_EQ(w.emapIcon(icon)->isChecked(), icon == 3) << icon;
    EXPECT_EQ(w.emap().selectedCamera(), 3);
    EXPECT_TRUE(w.emapMap()->isVisible());
    VideoPane* pane = w.wall()->pane(kSplit1, 0);
    ASSERT_TRUE(pane->isVisible());
    // The bottom-right ninth of the video area.
    const PaneArea area = w.display().Area();
    // The single pane starts at or beyond two thirds of the area on both axes and is at most a
    // third of its width plus one pixel.
    EXPECT_GE(pane->geometry().left(), 2 * area.width / 3);
    EXPECT_GE(pane->geometry().top(), 2 * area.height / 3);
    EXPECT_LE(pane->geometry().width(), area.width / 3 + 1);
    test::Grab(w, "emap_corner.png");

    // An icon of another page is not on the page shown: nothing happens.
    w.RunCommand(*EmapIconControl(20));
    EXPECT_EQ(w.emap().selectedCamera(), 3);
}

TEST_F(EmapWindowTest, IconsOfCamerasTheDvrLacksDoNothing) {
    dvrsim::DvrSimulator four(test::SmallSimOptions(4));
    std::string error;
    ASSERT_TRUE(four.Start(&error)) << error;
    // The profile is rewritten before Open, so the window connects to the 4-channel simulator.
    test::WriteFileBytes(dir_ / "Quenmar.ini", test::DvrProfile({&four}));
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w, "dvr0"));
    w.RunCommand(kCmdEmapPage1);
    w.emapIcon(2)->click();
    EXPECT_TRUE(w.emapIcon(2)->isChecked());
    w.emapIcon(9)->click();  // camera 10 of a 4-channel DVR
    EXPECT_FALSE(w.emapIcon(9)->isChecked());
    EXPECT_TRUE(w.emapIcon(2)->isChecked());
    EXPECT_EQ(w.emap().selectedCamera(), 2);
    // Closes the window before the local simulator is destroyed at the end of this test body,
    // which happens before TearDown runs.
    window_.Close();
}

TEST_F(EmapWindowTest, MovesAndInitializationWriteTheUngroupedKeys) {
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w, "dvr0"));
    w.RunCommand(kCmdEmapPage1);
    w.RunCommand(kCmdEmapMove);
    w.emapIcon(5)->click();
    // In move mode, a click puts the picked icon's top-left 10 pixels up and left of the click
    // point, centring the 20x20 icon there: (400, 300) gives (390, 290).
    ScriptRunner::ClickAt(w, 400, 300);
    EXPECT_EQ(w.emapIcon(5)->geometry(), QRect(390, 290, 20, 20));
    EXPECT_EQ(Key("EmapCam5_X"), "390");
    EXPECT_EQ(Key("EmapCam5_Y"), "290");
    // The new left edge of 15 lies outside the area, so the move is refused and the key keeps 390.
    ScriptRunner::ClickAt(w, 25, 300);  // x - 10 = 15: outside the area
    EXPECT_EQ(Key("EmapCam5_X"), "390");

    w.RunCommand(kCmdEmapInit);
    // Initialization puts icons at fixed spots, for example icon 5 at (780, 200) and icon 12 at
    // (800, 180), and writes their keys without a group prefix.
    EXPECT_EQ(w.emapIcon(5)->geometry(), QRect(780, 200, 20, 20));
    EXPECT_EQ(w.emapIcon(12)->geometry(), QRect(800, 180, 20, 20));
    EXPECT_EQ(Key("EmapCam12_X"), "800");
    EXPECT_EQ(Ini().find("EmapGroup"), std::string::npos);
    const std::string log = test::ReadFileBytes(Data("MPEG4/LOG/DRAVO_M4_LOG.txt"));
    EXPECT_NE(log.find("EMAP Move Button x EmapCam5_X 390 y EmapCam5_Y 290"), std::string::npos);
    EXPECT_NE(log.find("[12] Init EmapCam12_X 800  == EmapCam12_Y 180"), std::string::npos);
    test::Grab(w, "emap_initialized.png");
}

TEST_F(EmapWindowTest, LoadCopiesAGoodPictureAndRefusesTheRest) {
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w, "dvr0"));
    w.RunCommand(kCmdEmapPage2);
    const QImage before = w.emapMap()->picture();

    // Junk: the message, and nothing else changes.
    test::WriteFileBytes(dir_ / "junk.bmp", "BM not a picture");
    answer_ = (dir_ / "junk.bmp").string();
    w.RunCommand(kCmdEmapLoad);
    EXPECT_EQ(messages_.texts(), std::vector<std::string>{"can not load Bitmap file"});
    EXPECT_FALSE(fs::exists(Data("EMAP/E_MapUse02.bmp")));
    EXPECT_EQ(Key("EmapBackImageU_02"), "<absent>");
    EXPECT_EQ(w.emapMap()->picture(), before);

    // A link planted at the copy's name is replaced, its target untouched.
    test::WriteFileBytes(dir_ / "victim.txt", "keep me");
    // Plants a link at the copy's path that points to a file outside the data folder.
    fs::create_symlink(dir_ / "victim.txt", Data("EMAP/E_MapUse02.bmp"));
    const std::string plan = QuadrantBmp(64, 48);
    test::WriteFileBytes(dir_ / "plan.bmp", plan);
    answer_ = (dir_ / "plan.bmp").string();
    messages_.clear();
    w.RunCommand(kCmdEmapLoad);
    EXPECT_TRUE(messages_.texts().empty());
    EXPECT_EQ(test::ReadFileBytes(dir_ / "victim.txt"), "keep me");
    // Load replaces the link with a real file holding the chosen bytes, and the link's target
    // keeps its content.
    EXPECT_FALSE(fs::is_symlink(Data("EMAP/E_MapUse02.bmp")));
    EXPECT_EQ(test::ReadFileBytes(Data("EMAP/E_MapUse02.bmp")), plan);
    EXPECT_EQ(Key("EmapBackImageU_02"), Data("EMAP/E_MapUse02.bmp").string());
    EXPECT_EQ(w.emapMap()->picture().size(), QSize(64, 48));
    EXPECT_EQ(Screen(w).pixelColor(18 + 63, 20 + 47), QColor(Qt::white));

    // A copy that cannot be written: the key and the picture stay.
    fs::remove(Data("EMAP/E_MapUse02.bmp"));
    // A directory at the copy's path makes the write fail, so the earlier key and the 64x48
    // picture stay.
    fs::create_directory(Data("EMAP/E_MapUse02.bmp"));
    test::WriteFileBytes(dir_ / "other.bmp", QuadrantBmp(30, 30));
    answer_ = (dir_ / "other.bmp").string();
    w.RunCommand(kCmdEmapLoad);
    EXPECT_EQ(messages_.texts(), std::vector<std::string>{"can not save Bitmap file"});
    EXPECT_EQ(Key("EmapBackImageU_02"), Data("EMAP/E_MapUse02.bmp").string());
    EXPECT_EQ(w.emapMap()->picture().size(), QSize(64, 48));
    // The picture request for Load starts in the data folder.
    EXPECT_EQ(askedFolders_.back(), (dir_ / "data").string());
}

TEST_F(EmapWindowTest, ASplitLeavesTheMapAndTheSameSplitBringsThePanesBack) {
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w, "dvr0"));
    const int layout = w.layouts().CurrentLayout();
    ASSERT_TRUE(AnyPaneVisible(w));
    w.RunCommand(kCmdEmapPage3);
    ASSERT_FALSE(AnyPaneVisible(w));
    // Only split 4 and split 16 are expected as starting layouts. Any other layout gives 0, and
    // the assertion stops the test.
    const int sameSplit = layout == kSplit4 ? kCmdSplit4 : layout == kSplit16 ? kCmdSplit16 : 0;
    ASSERT_NE(sameSplit, 0) << layout;
    // Choosing the split already in use ends the page and shows that split's panes again.
    w.RunCommand(sameSplit);
    EXPECT_EQ(w.emap().Page(0), 0);
    EXPECT_FALSE(w.emapMap()->isVisible());
    EXPECT_TRUE(VisibleIcons(w).empty());
    EXPECT_EQ(w.layouts().CurrentLayout(), layout);
    for (int i = 0; i < PanesIn(layout); ++i)
        EXPECT_TRUE(w.wall()->pane(layout, i)->isVisible()) << i;

    // Another split from the map shows that split.
    w.RunCommand(kCmdEmapPage1);
    // From a page, a different split ends the page and shows the new layout, where pane 8 is the
    // ninth pane.
    w.RunCommand(kCmdSplit9);
    EXPECT_EQ(w.layouts().CurrentLayout(), kSplit9);
    EXPECT_TRUE(w.wall()->pane(kSplit9, 8)->isVisible());
    EXPECT_FALSE(w.emapMap()->isVisible());
}

// Each DVR view keeps its own page: selecting another DVR shows that view's video, and
// coming back shows the page again.
TEST_F(EmapWindowTest, SelectingADvrRedrawsThatViewsPage) {
    dvrsim::DvrSimulator second(test::SmallSimOptions(16));
    std::string error;
    ASSERT_TRUE(second.Start(&error)) << error;
    // Both simulators go into the profile before Open, as dvr0 and dvr1.
    test::WriteFileBytes(dir_ / "Quenmar.ini", test::DvrProfile({sim_.get(), &second}));
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w, "dvr0"));
    w.RunCommand(kCmdEmapPage2);
    ASSERT_TRUE(w.emapMap()->isVisible());
    w.ConnectAlias("dvr1");
    ASSERT_TRUE(Await([&] { return !w.connecting(); }));
    ASSERT_TRUE(w.sessions().Slot(1).glBConnect.load());
    // Connecting the second DVR makes slot 1 the current view, and that view has no page, so video
    // is shown.
    ASSERT_EQ(CurrentSlot(w.view()), 1);
    EXPECT_TRUE(Await([&] {
        QCoreApplication::processEvents();
        return !w.emapMap()->isVisible();
    })) << "the second DVR's view shows video";
    EXPECT_TRUE(VisibleIcons(w).empty());

    // Selecting the first DVR restores its page 2, whose first icon has control 1147. The next
    // select command returns to slot 1's video.
    w.RunCommand(kCmdSelectDvr1);
    EXPECT_EQ(CurrentSlot(w.view()), 0);
    EXPECT_TRUE(w.emapMap()->isVisible());
    EXPECT_FALSE(AnyPaneVisible(w));
    EXPECT_EQ(VisibleIcons(w).front(), 1147);
    w.RunCommand(kCmdSelectDvr1 + 1);
    EXPECT_FALSE(w.emapMap()->isVisible());
    EXPECT_TRUE(AnyPaneVisible(w));
    // Closes the window while the local simulator still exists.
    window_.Close();
}

// The map is shown only while its DVR is connected: losing the DVR ends the page, and the
// window refuses a page again until it is back.
TEST_F(EmapWindowTest, LosingTheDvrEndsThePage) {
    // Must be set before Open so that the shortened keep-alive period and miss limit are used.
    quickLoss_ = true;
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w, "dvr0"));
    w.RunCommand(kCmdEmapPage1);
    w.emapIcon(2)->click();
    ASSERT_TRUE(w.emapMap()->isVisible());
    // Stopping the simulator drops the connection, and the missed keep-alives end the session.
    sim_->Stop();
    ASSERT_TRUE(Await([&] {
        QCoreApplication::processEvents();
        return !w.emapMap()->isVisible();
    }));
    // Losing the DVR resets the page to 0 and clears the corner flag of slot 0.
    EXPECT_EQ(w.emap().Page(0), 0);
    EXPECT_EQ(w.display().cornerFlag[0].load(), 0);
    EXPECT_TRUE(VisibleIcons(w).empty());
    // With the DVR gone, a new page command is refused.
    w.RunCommand(kCmdEmapPage1);
    EXPECT_FALSE(w.emapMap()->isVisible());
}

TEST_F(EmapWindowTest, AGroupViewHasAMapOfItsOwn) {
    // Defines Group 01 with one virtual channel taken from dvr0.
    test::WriteFileBytes(Data("Group_Dvr.ini"),
                         "[Group 01]\r\nVirtual01 Host=dvr0\r\nVirtual01 Rch=1\r\n");
    MainDialog& w = Open();
    ASSERT_TRUE(Connect(w, "Group01_Set"));
    ASSERT_EQ(w.view().m_bGroupView.load(), 1);
    w.RunCommand(kCmdEmapPage2);
    // The group view keeps its page under kFirstGroupView, separate from slot 0's page.
    EXPECT_EQ(w.emap().Page(kFirstGroupView), 2);
    EXPECT_EQ(w.emap().Page(0), 0);
    w.RunCommand(kCmdEmapMove);
    // Icon 20, camera 20 of the group's key names, is picked in move mode, and a click at (300,
    // 200) places it at (290, 190) before initialization moves it to 780.
    w.emapIcon(16 + 4)->click();
    ScriptRunner::ClickAt(w, 300, 200);
    w.RunCommand(kCmdEmapInit);
    test::WriteFileBytes(dir_ / "plan.bmp", QuadrantBmp(20, 20));
    answer_ = (dir_ / "plan.bmp").string();
    w.RunCommand(kCmdEmapLoad);
    EXPECT_EQ(Key("EmapGroup01_Cam20_X"), "780");  // moved, then initialized
    // The group's picture goes under a group-prefixed key and a group-specific copy name.
    EXPECT_EQ(Key("EmapBackImageG00_02"), Data("EMAP/E_MapGroup01_Part02.bmp").string());
    const std::string text = Ini();
    // The ini contains no ungrouped camera or picture keys, so the group view wrote only its own
    // keys.
    EXPECT_EQ(text.find("EmapCam"), std::string::npos) << text;
    EXPECT_EQ(text.find("EmapBackImageU"), std::string::npos) << text;
    const std::string log = test::ReadFileBytes(Data("MPEG4/LOG/DRAVO_M4_LOG.txt"));
    EXPECT_NE(log.find("EMAP Move Button x EmapGroup01_Cam20_X 290 y EmapGroup01_Cam20_Y 190"),
              std::string::npos);
}

}  // namespace
}  // namespace quenmar
