// The E-map's state and settings file: pages per view, the positions and pictures each map
// reads, the keys a move, an initialization and a picture write, and the guard that a view
// showing video writes nothing.

#include "ui/emap_book.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/data_root.h"
#include "base/ini_file.h"
#include "support/temp_dir.h"

namespace quenmar {
namespace {

// Each test gets a fresh temporary folder as the data root, so the settings file starts absent and
// DataPath results resolve inside that folder.
class EmapBookTest : public ::testing::Test {
  protected:
    void SetUp() override { SetDataRoot(dir_.path().string()); }

    std::string Ini() const { return (dir_ / "EmapMove.ini").string(); }
    // Reads through a new IniFile each time, so it sees what reached the disk and not what the
    // book holds in memory. The "<absent>" default tells a missing key apart from an empty value.
    std::string Key(const std::string& key) const {
        return IniFile(Ini()).GetString(kEmapSection, key, "<absent>");
    }
    // Returns the raw file bytes, used to show that a whole family of key names was never written.
    std::string FileText() const { return test::ReadFileBytes(dir_ / "EmapMove.ini"); }

    test::TempDir dir_;
};

// Views 0..4 share the ungrouped map and views 5..7 take group indexes 0..2 (view minus 5, so view
// 6 gives 1 further down). Views outside 0..7 have no map.
TEST_F(EmapBookTest, ViewsMapToTheUngroupedMapOrTheirGroup) {
    EXPECT_EQ(EmapMapOfView(0), kEmapUngrouped);
    EXPECT_EQ(EmapMapOfView(4), kEmapUngrouped);
    EXPECT_EQ(EmapMapOfView(5), 0);
    EXPECT_EQ(EmapMapOfView(7), 2);
    EXPECT_FALSE(EmapMapOfView(8));
    EXPECT_FALSE(EmapMapOfView(-1));
}

// A refused call keeps the old page: view 0 still reads 0 after 4 and -1 are refused. A view never
// set, even an out-of-range one such as 99, reads 0.
TEST_F(EmapBookTest, PagesAreKeptPerViewAndOnlyInRange) {
    EmapBook book(Ini());
    EXPECT_TRUE(book.SetPage(2, 3));
    EXPECT_TRUE(book.SetPage(6, 1));
    EXPECT_FALSE(book.SetPage(0, 4));
    EXPECT_FALSE(book.SetPage(8, 1));
    EXPECT_FALSE(book.SetPage(0, -1));
    EXPECT_EQ(book.Page(2), 3);
    EXPECT_EQ(book.Page(6), 1);
    EXPECT_EQ(book.Page(0), 0);
    EXPECT_EQ(book.Page(99), 0);
}

// With no settings file, every icon reads (0, 0) and every page has an empty picture path.
TEST_F(EmapBookTest, NoFileGivesIconsAtTheOriginAndNoPictures) {
    EmapBook book(Ini());
    book.LoadMapOf(0);
    for (int icon : {0, 17, 47})
        EXPECT_EQ(book.Position(icon), (EmapPoint{0, 0})) << icon;
    EXPECT_EQ(book.PicturePath(1), "");
}

// One file holds the keys of every map. Ungrouped icons use EmapCamN, group index 1 uses
// EmapGroup02_CamN, and pictures use U_pp or Ggg_pp. A Windows-style path under DVR_FILE comes
// back as a path under the data root, and any other path comes back unchanged.
TEST_F(EmapBookTest, EachMapReadsItsOwnKeysAndWindowsPathsAreMapped) {
    test::WriteFileBytes(dir_ / "EmapMove.ini",
                         "[EmapButtonMove]\r\n"
                         "EmapCam17_X=300\r\nEmapCam17_Y=200\r\n"
                         "EmapGroup02_Cam40_X=111\r\nEmapGroup02_Cam40_Y=222\r\n"
                         "EmapBackImageU_02=C:\\DVR_FILE\\EMAP\\E_MapUse02.bmp\r\n"
                         "EmapBackImageG01_03=/srv/plans/floor3.bmp\r\n"
                         // Hand-edited values far outside the window are held to it.
                         "EmapCam3_X=-50\r\nEmapCam3_Y=99999\r\n");
    EmapBook book(Ini());
    book.LoadMapOf(1);  // a DVR view: the ungrouped map
    EXPECT_EQ(book.loadedMap(), kEmapUngrouped);
    EXPECT_EQ(book.Position(17), (EmapPoint{300, 200}));
    // Group keys are invisible to the ungrouped map, so icon 40 keeps the default.
    EXPECT_EQ(book.Position(40), (EmapPoint{0, 0}));
    // Hand-edited values are clamped: -50 rises to 0 and 99999 falls to 748.
    EXPECT_EQ(book.Position(3), (EmapPoint{0, 748}));
    EXPECT_EQ(book.PicturePath(2), DataPath("EMAP/E_MapUse02.bmp"));
    EXPECT_EQ(book.PicturePath(3), "");

    book.LoadMapOf(6);  // group 2's view: group index 1, group number 2
    EXPECT_EQ(book.loadedMap(), 1);
    EXPECT_EQ(book.Position(40), (EmapPoint{111, 222}));
    // Loading another map drops the old map's positions, so icon 17 reads the default again.
    EXPECT_EQ(book.Position(17), (EmapPoint{0, 0}));
    EXPECT_EQ(book.PicturePath(3), "/srv/plans/floor3.bmp");
}

// A move needs move mode on. It writes icon (page - 1) * 16 + camera, here (2 - 1) * 16 + 5 = 21,
// at the press minus 10 on each axis, to the file and to memory at once.
TEST_F(EmapBookTest, MovesWriteTheSelectedIconOfTheShownPageInsideTheArea) {
    EmapBook book(Ini());
    book.SetPage(0, 2);
    book.LoadMapOf(0);
    EXPECT_FALSE(book.MoveSelected(0, 400, 300)) << "move mode is off";
    ASSERT_TRUE(book.ToggleMoveMode());
    book.SelectCamera(5);

    const std::optional<EmapWrite> moved = book.MoveSelected(0, 400, 300);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->icon, 21);  // page 2, camera 5
    EXPECT_EQ(moved->at, (EmapPoint{390, 290}));
    EXPECT_EQ(moved->logLine, "EMAP Move Button x EmapCam21_X 390 y EmapCam21_Y 290");
    EXPECT_EQ(Key("EmapCam21_X"), "390");
    EXPECT_EQ(Key("EmapCam21_Y"), "290");
    EXPECT_EQ(book.Position(21), (EmapPoint{390, 290}));

    // The area's edges: x - 10 must lie in 16..759, y - 10 in 16..569.
    struct Edge {
        int x, y;
        bool moves;
    };
    for (const Edge& e :
         {Edge{25, 100, false}, Edge{26, 100, true}, Edge{769, 100, true}, Edge{770, 100, false},
          Edge{100, 25, false}, Edge{100, 26, true}, Edge{100, 579, true}, Edge{100, 580, false}}) {
        // Each edge case is one step inside or outside: x 26 gives 16 and moves, while x 25 gives
        // 15 and does not.
        EXPECT_EQ(book.MoveSelected(0, e.x, e.y).has_value(), e.moves) << e.x << "," << e.y;
    }

    // Off, the selection goes back to camera 0.
    EXPECT_FALSE(book.ToggleMoveMode());
    EXPECT_EQ(book.selectedCamera(), 0);
}

// View 7 is group index 2, group number 3, so camera 15 on page 3 is icon 47. Initializing page 3
// then overwrites the moved x of 90 with the column x of 800.
TEST_F(EmapBookTest, AGroupViewWritesOnlyItsGroupsKeys) {
    EmapBook book(Ini());
    book.SetPage(7, 3);  // group 3 (index 2)
    book.LoadMapOf(7);
    book.ToggleMoveMode();
    book.SelectCamera(15);
    ASSERT_TRUE(book.MoveSelected(7, 100, 100));
    const std::vector<EmapWrite> init = book.InitPage(7);
    ASSERT_EQ(init.size(), 16u);
    ASSERT_TRUE(book.StorePicture(7, "/data/EMAP/E_MapGroup03_Part03.bmp"));
    const std::string text = FileText();
    // Only ungrouped keys begin with "EmapCam". Group keys have "_Cam" after the group part, so
    // this search matches no group key.
    EXPECT_EQ(text.find("EmapCam"), std::string::npos) << text;
    EXPECT_EQ(text.find("EmapBackImageU"), std::string::npos) << text;
    EXPECT_EQ(Key("EmapGroup03_Cam47_X"), "800");
    EXPECT_EQ(Key("EmapBackImageG02_03"), "/data/EMAP/E_MapGroup03_Part03.bmp");
    EXPECT_EQ(book.PicturePath(3), "/data/EMAP/E_MapGroup03_Part03.bmp");
}

// Cameras 0..7 go in a column at x 780 and cameras 8..15 at x 800, each 20 below the one before,
// starting from y 100. Camera 9 is 8 + 1, so it lands at (800, 120).
TEST_F(EmapBookTest, InitializationLinesThePageUpInTwoColumns) {
    EmapBook book(Ini());
    book.SetPage(3, 1);
    book.LoadMapOf(3);
    const std::vector<EmapWrite> init = book.InitPage(3);
    ASSERT_EQ(init.size(), 16u);
    EXPECT_EQ(init[0].logLine, "[0] Init EmapCam0_X 780  == EmapCam0_Y 100");
    EXPECT_EQ(init[9].logLine, "[9] Init EmapCam9_X 800  == EmapCam9_Y 120");
    for (int camera = 0; camera < 16; ++camera) {
        const EmapPoint expected{camera < 8 ? 780 : 800, 100 + 20 * (camera % 8)};
        EXPECT_EQ(book.Position(camera), expected) << camera;
        EXPECT_EQ(Key("EmapCam" + std::to_string(camera) + "_Y"), std::to_string(expected.y));
    }
    // Only the 16 icons of the shown page are written.
    EXPECT_EQ(Key("EmapCam16_X"), "<absent>") << "page 2 is untouched";
}

// A view that shows video has no page: nothing may be written for it (a page 0 would make
// icon -16 and a key "EmapCam-16_X").
TEST_F(EmapBookTest, AViewShowingVideoWritesNothing) {
    // No page was set for view 0 and view 8 has no map, so each call refuses and the file is never
    // created.
    EmapBook book(Ini());
    book.ToggleMoveMode();
    book.SelectCamera(3);
    EXPECT_FALSE(book.MoveSelected(0, 400, 300));
    EXPECT_TRUE(book.InitPage(0).empty());
    EXPECT_FALSE(book.StorePicture(0, "/x.bmp"));
    EXPECT_FALSE(book.MoveSelected(8, 400, 300));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "EmapMove.ini"));
}

// The in-memory state changes only after a successful write: the refused move leaves icon 0 at (0,
// 0) and the refused picture leaves the path empty.
TEST_F(EmapBookTest, AFileThatCannotBeWrittenLeavesTheIconWhereItWas) {
    // A plain file where the settings file's folder should be: nothing can be written there.
    test::WriteFileBytes(dir_ / "not-a-folder", "x");
    EmapBook book((dir_ / "not-a-folder" / "EmapMove.ini").string());
    book.SetPage(0, 1);
    book.LoadMapOf(0);
    book.ToggleMoveMode();
    EXPECT_FALSE(book.MoveSelected(0, 400, 300));
    EXPECT_EQ(book.Position(0), (EmapPoint{0, 0}));
    EXPECT_TRUE(book.InitPage(0).empty());
    EXPECT_FALSE(book.StorePicture(0, "/x.bmp"));
    EXPECT_EQ(book.PicturePath(1), "");
}

}  // namespace
}  // namespace quenmar
