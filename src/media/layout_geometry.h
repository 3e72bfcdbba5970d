#pragma once

// Where the panes of the six split layouts sit in the main window's client area, and where
// the one-line captions above them start. Pure functions of the client size and the two
// display flags; all divisions are integer divisions truncating toward zero.
//
// No state; callable from any thread.

#include <array>

namespace quenmar {

// Split modes, as the window stores them per view.
inline constexpr int kSplit1 = 0;   // one pane
inline constexpr int kSplit4 = 1;   // 2 x 2
inline constexpr int kSplit9 = 2;   // 3 x 3
inline constexpr int kSplit16 = 3;  // 4 x 4
inline constexpr int kSplit8 = 4;   // one large pane, 3 down the right, 4 along the bottom
inline constexpr int kSplit49 = 5;  // multi-DVR view: 3 x 16 small panes and one large pane
inline constexpr int kLayoutCount = 6;
inline constexpr std::array<int, kLayoutCount> kPanesInLayout = {1, 4, 9, 16, 8, 49};
inline constexpr int kMaxPanesInLayout = 49;
// The large pane of the multi-DVR layout.
inline constexpr int kLargePane49 = 48;

inline constexpr bool IsValidLayout(int layout) {
    return layout >= 0 && layout < kLayoutCount;
}
inline constexpr int PanesIn(int layout) {
    return IsValidLayout(layout) ? kPanesInLayout[layout] : 0;
}

// The area the panes share: T0 rows for captions above each pane (13 when captions are shown,
// else 0), and W x H: the client size less the control panel (S = 180, 40 in full screen)
// and a 30-pixel margin across.
struct PaneArea {
    int captionRows = 13;  // T0
    int width = 0;         // W = client width - S - 30
    int height = 0;        // H = client height - S

    bool operator==(const PaneArea&) const = default;
};
PaneArea ComputePaneArea(int clientWidth, int clientHeight, bool showCaption, bool fullScreen);

// A pane's window rectangle (origin, width, height in client coordinates) and its nominal
// cell size.
struct PaneRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int cellWidth = 0;
    int cellHeight = 0;

    bool operator==(const PaneRect&) const = default;
};

// Pane `pane` of `layout`. `cornerFlag` (the view's corner flag, 1 or more) moves the single
// pane of layout 0 into the bottom-right ninth of the area. An index outside the layout gives
// an empty rectangle.
PaneRect PaneGeometry(int layout, int pane, const PaneArea& area, bool cornerFlag = false);

struct CaptionOrigin {
    int x = 0;
    int y = 0;

    bool operator==(const CaptionOrigin&) const = default;
};

// Where the caption of channel (or group pane) `index` starts in layouts 0..4: in the free
// rows above its pane. `secondPageOf9`: layout 2 shows its second page (channels 7..15).
CaptionOrigin ChannelCaptionOrigin(int layout, int index, bool secondPageOf9, const PaneArea& area);

// Where caption position 0..3 of the multi-DVR layout starts (rows of DVRs 0, 1, 2, and the
// large pane).
CaptionOrigin MultiDvrCaptionOrigin(int position, const PaneArea& area);

}  // namespace quenmar
