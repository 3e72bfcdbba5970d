/*
 * Checks the helpers the E-map uses for names and geometry: the settings keys and picture copy
 * names for each map, page and icon; the mapping between icon indexes and dialog control numbers;
 * where a move press lands; and where initialization puts each camera. Each helper answers
 * out-of-range input with an empty name or no value.
 */
#include "ui/emap_names.h"

#include <gtest/gtest.h>

#include "ui/emap_positions.h"

namespace quenmar {
namespace {

// Picture keys and copy names write the page as two digits. Ungrouped keys have no group part, and
// a copy name uses U for the ungrouped map or Group plus the group number.
TEST(EmapNamesTest, KeysAndCopyNamesOfEveryMap) {
    struct Case {
        int group;
        int page;
        int icon;
        const char* picture;
        const char* positionX;
        const char* positionY;
        const char* copy;
    };
    const Case cases[] = {
        {kEmapUngrouped, 1, 0, "EmapBackImageU_01", "EmapCam0_X", "EmapCam0_Y", "E_MapUse01.bmp"},
        {kEmapUngrouped, 3, 47, "EmapBackImageU_03", "EmapCam47_X", "EmapCam47_Y",
         "E_MapUse03.bmp"},
        {0, 1, 5, "EmapBackImageG00_01", "EmapGroup01_Cam5_X", "EmapGroup01_Cam5_Y",
         "E_MapGroup01_Part01.bmp"},
        // Group 2 (index 1): picture keys count groups from 0, position keys and copies from 1.
        {1, 3, 40, "EmapBackImageG01_03", "EmapGroup02_Cam40_X", "EmapGroup02_Cam40_Y",
         "E_MapGroup02_Part03.bmp"},
        {2, 2, 16, "EmapBackImageG02_02", "EmapGroup03_Cam16_X", "EmapGroup03_Cam16_Y",
         "E_MapGroup03_Part02.bmp"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EmapPictureKey(c.group, c.page), c.picture);
        EXPECT_EQ(EmapPositionKey(c.group, c.icon, 'X'), c.positionX);
        EXPECT_EQ(EmapPositionKey(c.group, c.icon, 'Y'), c.positionY);
        EXPECT_EQ(EmapCopyName(c.group, c.page), c.copy);
    }
    // The default picture name uses the page number without padding.
    EXPECT_EQ(EmapDefaultPictureName(2), "emap-2.bmp");
}

// No key or file name is ever made for a page 0, a negative icon or a fourth group.
TEST(EmapNamesTest, OutOfRangeInputsNameNothing) {
    // Pages count 1..3, so 0, -1 and 4 give no names and no icon index.
    for (int page : {0, -1, 4}) {
        EXPECT_EQ(EmapPictureKey(kEmapUngrouped, page), "") << page;
        EXPECT_EQ(EmapCopyName(0, page), "") << page;
        EXPECT_EQ(EmapDefaultPictureName(page), "") << page;
        EXPECT_FALSE(EmapIconIndex(page, 0)) << page;
    }
    for (int group : {-2, 3}) {
        EXPECT_EQ(EmapPictureKey(group, 1), "") << group;
        EXPECT_EQ(EmapPositionKey(group, 0, 'X'), "") << group;
        EXPECT_EQ(EmapCopyName(group, 1), "") << group;
    }
    for (int icon : {-16, -1, 48})
        EXPECT_EQ(EmapPositionKey(kEmapUngrouped, icon, 'X'), "") << icon;
    // Only the axes 'X' and 'Y' make a key.
    EXPECT_EQ(EmapPositionKey(kEmapUngrouped, 0, 'Z'), "");
    // Cameras count 0..15 on a page.
    EXPECT_FALSE(EmapIconIndex(1, 16));
    EXPECT_FALSE(EmapIconIndex(1, -1));
}

TEST(EmapNamesTest, IconsAndControlsMapBothWays) {
    // Icons 0..31 are controls 1131..1162 (icon + 1131) and icons 32..47 are controls 1164..1179
    // (icon + 1132), so 1163 between them belongs to no icon.
    const std::pair<int, int> cases[] = {{0, 1131},  {15, 1146}, {16, 1147},
                                         {31, 1162}, {32, 1164}, {47, 1179}};
    for (const auto& [icon, control] : cases) {
        EXPECT_EQ(EmapIconControl(icon), control) << icon;
        EXPECT_EQ(EmapIconOfControl(control), icon) << control;
    }
    // Every icon survives the round trip to its control and back.
    for (int icon = 0; icon < kEmapIcons; ++icon)
        EXPECT_EQ(EmapIconOfControl(*EmapIconControl(icon)), icon);
    // The commands between and around the icons are not icons.
    for (int control : {1130, 1163, 1180, 1181})
        EXPECT_FALSE(EmapIconOfControl(control)) << control;
    EXPECT_FALSE(EmapIconControl(48));
    // The index is (page - 1) * 16 + camera: page 2 camera 3 gives 16 + 3 = 19, and page 3 camera
    // 15 gives 32 + 15 = 47.
    EXPECT_EQ(EmapIconIndex(2, 3), 19);
    EXPECT_EQ(EmapIconIndex(3, 15), 47);
}

TEST(EmapPositionsTest, MovePressesLandOnlyInsideTheMapArea) {
    struct Case {
        int x, y;
        std::optional<EmapPoint> at;
    };
    const Case cases[] = {
        {25, 100, std::nullopt},  // x - 10 = 15: the left edge itself is outside
        {26, 100, EmapPoint{16, 90}}, {769, 100, EmapPoint{759, 90}},
        {770, 100, std::nullopt},  // x - 10 = 760
        {100, 25, std::nullopt},   // y - 10 = 15
        {100, 26, EmapPoint{90, 16}}, {100, 579, EmapPoint{90, 569}},
        {100, 580, std::nullopt},  // y - 10 = 570
    };
    // After 10 is subtracted from each axis, each case lies one step inside or outside an edge of
    // x 16..759 or y 16..569.
    for (const Case& c : cases)
        EXPECT_EQ(EmapMoveTarget(c.x, c.y), c.at) << c.x << "," << c.y;
}

TEST(EmapPositionsTest, InitializationLinesTheIconsUpInTwoColumns) {
    // Cameras 0..7 go at x 780 and cameras 8..15 at x 800, with y = 100 + 20 * (camera % 8), so
    // camera 7 gives 240.
    EXPECT_EQ(EmapInitPosition(0), (EmapPoint{780, 100}));
    EXPECT_EQ(EmapInitPosition(7), (EmapPoint{780, 240}));
    EXPECT_EQ(EmapInitPosition(8), (EmapPoint{800, 100}));
    EXPECT_EQ(EmapInitPosition(15), (EmapPoint{800, 240}));
    EXPECT_FALSE(EmapInitPosition(16));
    EXPECT_FALSE(EmapInitPosition(-1));
}

}  // namespace
}  // namespace quenmar
