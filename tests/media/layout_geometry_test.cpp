/*
 * Checks pane-area and pane-rectangle arithmetic for a 1024 x 768 client area. ComputePaneArea
 * gives the caption rows and usable width and height for the panel and full-screen flags.
 * PaneGeometry turns a layout, a pane index and that area into a rectangle, and the caption-origin
 * functions place the captions relative to the same grid.
 */
#include "media/layout_geometry.h"

#include <gtest/gtest.h>

namespace quenmar {
namespace {

// The window's 1024 x 768 client area with the control panel and captions: W = 814, H = 588.
const PaneArea kArea = ComputePaneArea(1024, 768, true, false);

// Without captions the caption rows drop to 0 at the same size, and full screen enlarges the area
// to 954 x 728.
TEST(PaneAreaTest, PanelCaptionsAndFullScreen) {
    EXPECT_EQ(kArea, (PaneArea{13, 814, 588}));
    EXPECT_EQ(ComputePaneArea(1024, 768, false, false), (PaneArea{0, 814, 588}));
    EXPECT_EQ(ComputePaneArea(1024, 768, true, true), (PaneArea{13, 954, 728}));
}

// One expected rectangle for a pane of a given layout.
struct GeometryCase {
    int layout;
    int pane;
    PaneRect rect;
};

class GeometryTest : public ::testing::TestWithParam<GeometryCase> {};

// Each instantiated case compares the rectangle for its layout and pane against the kArea computed
// above.
TEST_P(GeometryTest, PanesAt1024x768) {
    const GeometryCase& c = GetParam();
    EXPECT_EQ(PaneGeometry(c.layout, c.pane, kArea), c.rect)
        << "layout " << c.layout << " pane " << c.pane;
}

// The panes of the four-pane layout sit one cell apart: x 18 and 425 differ by 407, and y 33 and
// 327 differ by 294. Each pane is 13 rows shorter than its cell (280 against 293) to leave room
// for its caption.
INSTANTIATE_TEST_SUITE_P(Layout1, GeometryTest,
                         ::testing::Values(GeometryCase{kSplit4, 0, {18, 33, 406, 280, 406, 293}},
                                           GeometryCase{kSplit4, 1, {425, 33, 406, 280, 406, 293}},
                                           GeometryCase{kSplit4, 2, {18, 327, 406, 280, 406, 293}},
                                           GeometryCase{
                                               kSplit4, 3, {425, 327, 406, 280, 406, 293}}));

// The first pane of the one-pane layout, corner panes of the 9, 16 and 8 layouts, and the small
// and large panes of the 49 layout. The comments give the cell boundaries the expected rectangles
// are built from.
INSTANTIATE_TEST_SUITE_P(
    OtherLayouts, GeometryTest,
    ::testing::Values(GeometryCase{kSplit1, 0, {118, 85, 614, 435, 814, 588}},
                      // Thirds: x 0 | 271 | 542 | 814, y 0 | 196 | 392 | 588.
                      GeometryCase{kSplit9, 0, {18, 33, 270, 182, 271, 196}},
                      GeometryCase{kSplit9, 4, {289, 229, 270, 182, 271, 196}},
                      GeometryCase{kSplit9, 8, {560, 425, 271, 182, 272, 196}},
                      // Quarters: x 0 | 203 | 407 | 610 | 814, y 0 | 147 | 294 | 441 | 588.
                      GeometryCase{kSplit16, 0, {18, 33, 202, 133, 203, 147}},
                      GeometryCase{kSplit16, 5, {221, 180, 203, 133, 204, 147}},
                      GeometryCase{kSplit16, 15, {628, 474, 203, 133, 204, 147}},
                      // q = 203, r = 147.
                      GeometryCase{kSplit8, 0, {18, 33, 608, 428, 609, 441}},
                      GeometryCase{kSplit8, 1, {627, 33, 202, 133, 203, 147}},
                      GeometryCase{kSplit8, 3, {627, 327, 202, 133, 203, 147}},
                      GeometryCase{kSplit8, 4, {18, 474, 202, 133, 203, 147}},
                      GeometryCase{kSplit8, 7, {628, 474, 202, 133, 203, 147}},
                      // H' = 562, u = 71; eighths: 0 | 101 | 203 | 305 | 407.
                      GeometryCase{kSplit49, 0, {18, 33, 100, 69, 101, 70}},
                      GeometryCase{kSplit49, 5, {119, 104, 101, 69, 101, 70}},
                      GeometryCase{kSplit49, 31, {323, 530, 101, 69, 101, 70}},
                      GeometryCase{kSplit49, 32, {425, 33, 100, 69, 101, 70}},
                      GeometryCase{kSplit49, 47, {730, 246, 101, 69, 101, 70}},
                      GeometryCase{kSplit49, 48, {425, 316, 406, 280, 407, 281}}));

// Without captions a four-pane pane starts 13 rows higher (y 20 instead of 33) and takes the full
// 293-row cell height. The corner flag affects only the one-pane layout.
TEST(GeometryFlagsTest, CaptionsOffAndFullScreenAndCorner) {
    const PaneArea noCaptions = ComputePaneArea(1024, 768, false, false);
    EXPECT_EQ(PaneGeometry(kSplit4, 0, noCaptions), (PaneRect{18, 20, 406, 293, 406, 293}));
    const PaneArea full = ComputePaneArea(1024, 768, true, true);
    EXPECT_EQ(PaneGeometry(kSplit1, 0, full), (PaneRect{118, 85, 754, 575, 954, 728}));
    // The corner flag puts the single pane into the bottom-right ninth.
    EXPECT_EQ(PaneGeometry(kSplit1, 0, kArea, true), (PaneRect{560, 392, 271, 195, 814, 588}));
    EXPECT_EQ(PaneGeometry(kSplit4, 0, kArea, true), PaneGeometry(kSplit4, 0, kArea));
}

// A pane index outside the layout, or an unknown layout number, gives an all-zero rectangle.
TEST(GeometryFlagsTest, PanesOutsideTheirLayoutAreEmpty) {
    EXPECT_EQ(PaneGeometry(kSplit4, 4, kArea), PaneRect{});
    EXPECT_EQ(PaneGeometry(kSplit49, 49, kArea), PaneRect{});
    EXPECT_EQ(PaneGeometry(6, 0, kArea), PaneRect{});
    EXPECT_EQ(PaneGeometry(kSplit1, -1, kArea), PaneRect{});
}

// One expected caption origin for a channel index in a layout, on the first or second page.
struct OriginCase {
    int layout;
    int index;
    bool secondPage;
    CaptionOrigin origin;
};

// An index larger than the layout's pane count maps to the pane index % PanesIn(layout), as in
// index 5 of the four-pane layout landing on pane 1.
TEST(CaptionOriginTest, CaptionsSitInTheRowsAboveTheirPanes) {
    const OriginCase cases[] = {
        {kSplit1, 9, false, {118, 72}},   {kSplit4, 5, false, {425, 20}},
        {kSplit4, 2, false, {18, 314}},   {kSplit9, 4, false, {289, 216}},
        {kSplit9, 7, true, {18, 20}},     {kSplit9, 15, true, {560, 412}},
        {kSplit16, 5, false, {221, 167}}, {kSplit16, 15, false, {628, 461}},
        {kSplit8, 0, false, {18, 20}},    {kSplit8, 2, false, {627, 167}},
        {kSplit8, 9, false, {627, 20}},   {kSplit8, 6, false, {425, 461}},
    };
    for (const OriginCase& c : cases) {
        EXPECT_EQ(ChannelCaptionOrigin(c.layout, c.index, c.secondPage, kArea), c.origin)
            << "layout " << c.layout << " index " << c.index;
        // The one-pane and nine-pane layouts are not compared with their panes here. For the
        // eight-pane layout only pane 0 is compared.
        if (c.layout != kSplit9 && c.layout != kSplit1) {
            // The origin matches its pane: the pane starts T0 rows lower.
            const int pane = c.index % PanesIn(c.layout);
            const PaneRect r = PaneGeometry(c.layout, pane, kArea);
            if (c.layout != kSplit8 || pane == 0) {
                EXPECT_EQ(r.x, c.origin.x);
                EXPECT_EQ(r.y, c.origin.y + kArea.captionRows);
            }
        }
    }
    // Multi-DVR captions use a two-by-two grid: columns 18 and 425, rows 20 and 596.
    EXPECT_EQ(MultiDvrCaptionOrigin(0, kArea), (CaptionOrigin{18, 20}));
    EXPECT_EQ(MultiDvrCaptionOrigin(1, kArea), (CaptionOrigin{18, 596}));
    EXPECT_EQ(MultiDvrCaptionOrigin(2, kArea), (CaptionOrigin{425, 20}));
    EXPECT_EQ(MultiDvrCaptionOrigin(3, kArea), (CaptionOrigin{425, 596}));
}

}  // namespace
}  // namespace quenmar
