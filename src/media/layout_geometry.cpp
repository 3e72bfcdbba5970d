/*
 * Turns the client size into a PaneArea, then places each pane of a layout and each caption by
 * integer arithmetic on W, H and T0. PaneGeometry checks the pane index against PanesIn and hands
 * each layout to its own rule: a shared n x n grid helper for layouts 1 to 3, and dedicated
 * helpers for the eight-pane and multi-DVR layouts.
 */
#include "media/layout_geometry.h"

namespace quenmar {

PaneArea ComputePaneArea(int clientWidth, int clientHeight, bool showCaption, bool fullScreen) {
    const int panel = fullScreen ? 40 : 180;
    PaneArea a;
    a.captionRows = showCaption ? 13 : 0;
    a.width = clientWidth - panel - 30;
    a.height = clientHeight - panel;
    return a;
}

namespace {

// Pane i of an n x n grid (layouts 1, 2, 3). Layout 1 gives its cells one pixel less.
PaneRect GridPane(int n, int pane, const PaneArea& a, bool halves) {
    const int col = pane % n, row = pane / n;
    // Each edge is truncated on its own, so cells tile without gaps and the remainder is spread
    // out: W = 1000, n = 3 gives edges 0, 333, 666, 1000 and widths 333, 333, 334.
    const int x0 = col * a.width / n, x1 = (col + 1) * a.width / n;
    const int y0 = row * a.height / n, y1 = (row + 1) * a.height / n;
    PaneRect r;
    r.x = x0 + 18;
    r.y = y0 + a.captionRows + 20;
    // The drawn rectangle starts below the caption rows of its cell, so its height loses T0 as
    // well as one pixel.
    r.width = x1 - x0 - 1;
    r.height = y1 - y0 - a.captionRows - 1;
    r.cellWidth = halves ? x1 - x0 - 1 : x1 - x0;
    r.cellHeight = halves ? y1 - y0 - 1 : y1 - y0;
    return r;
}

PaneRect EightPane(int pane, const PaneArea& a) {
    const int W = a.width, H = a.height, T0 = a.captionRows;
    // The quarters are truncated once, so pane 0 and the right column use multiples of q and r,
    // while the bottom row and the right column's y use (pane) * W / 4 and (pane - 1) * H / 4.
    const int q = W / 4, r = H / 4;
    PaneRect p;
    if (pane == 0) {
        p = {18, T0 + 20, 3 * q - 1, 3 * r - T0, 3 * q, 3 * r};
    } else if (pane <= 3) {
        p = {3 * q + 18, (pane - 1) * H / 4 + T0 + 20, q - 1, r - T0 - 1, q, r};
    } else {
        p = {(pane - 4) * W / 4 + 18, 3 * H / 4 + T0 + 20, q - 1, r - T0 - 1, q, r};
    }
    return p;
}

PaneRect MultiDvrPane(int pane, const PaneArea& a) {
    const int W = a.width, H = a.height;
    // Example: H = 826 gives H' = 800, cells 100 high, drawn panes 99 high and a row pitch u of
    // 101.
    const int h2 = H - 26;  // H'
    const int u = h2 / 8 + 1;
    if (pane == kLargePane49) return {W / 2 + 18, H / 2 + 22, W / 2 - 1, h2 / 2 - 1, W / 2, h2 / 2};
    const int col = pane % 4;
    // Panes 0..31 fill eight rows of four in the left half; panes 32..47 fill four rows of four in
    // the right half above the large pane 48, which takes the bottom-right quarter.
    const int row = pane < 32 ? pane / 4 : (pane - 32) / 4;
    const int left = pane < 32 ? 0 : W / 2;
    PaneRect p;
    p.x = left + col * W / 8 + 18;
    p.y = row * u + 33;
    p.width = (col + 1) * W / 8 - col * W / 8 - 1;
    p.height = h2 / 8 - 1;
    p.cellWidth = W / 8;
    p.cellHeight = h2 / 8;
    return p;
}

}  // namespace

PaneRect PaneGeometry(int layout, int pane, const PaneArea& area, bool cornerFlag) {
    // An invalid layout has PanesIn 0, so it also ends here with an empty rectangle.
    if (pane < 0 || pane >= PanesIn(layout)) return {};
    const int W = area.width, H = area.height, T0 = area.captionRows;
    switch (layout) {
        case kSplit1:
            // The corner pane takes the last third of each axis with no caption offset; W = 900, H
            // = 600 gives x = 618, y = 400, size 299 x 199.
            if (cornerFlag) {
                return {(2 * W) / 3 + 18,    (2 * H) / 3, W - (2 * W) / 3 - 1,
                        H - (2 * H) / 3 - 1, W,           H};
            }
            return {118, T0 + 72, W - 200, H - T0 - 140, W, H};
        case kSplit4:
            return GridPane(2, pane, area, true);
        case kSplit9:
            return GridPane(3, pane, area, false);
        case kSplit16:
            return GridPane(4, pane, area, false);
        case kSplit8:
            return EightPane(pane, area);
        case kSplit49:
            return MultiDvrPane(pane, area);
        default:
            return {};
    }
}

CaptionOrigin ChannelCaptionOrigin(int layout, int index, bool secondPageOf9,
                                   const PaneArea& area) {
    const int W = area.width, H = area.height;
    // A negative index is clamped so the modulo operations below cannot give a negative cell.
    if (index < 0) index = 0;
    switch (layout) {
        case kSplit1:
            return {118, 72};
        case kSplit4: {
            const int k = index % 4;
            return {(k % 2) * W / 2 + 18, (k / 2) * H / 2 + 20};
        }
        case kSplit9: {
            // Shifting by two puts channel 7 in the top-left cell and channel 15 in the
            // bottom-right (k = 8).
            const int k = secondPageOf9 ? (index + 2) % 9 : index % 9;
            return {(k % 3) * W / 3 + 18, (k / 3) * H / 3 + 20};
        }
        case kSplit16:
            return {(index % 4) * W / 4 + 18, (index / 4) * H / 4 + 20};
        case kSplit8: {
            const int k = index % 8;
            if (k == 0) return {18, 20};
            if (k <= 3) return {3 * (W / 4) + 18, (k - 1) * H / 4 + 20};
            return {(k - 4) * W / 4 + 18, 3 * H / 4 + 20};
        }
        default:
            return {};
    }
}

// Positions outside 0..3 give the origin (0, 0).
CaptionOrigin MultiDvrCaptionOrigin(int position, const PaneArea& area) {
    const int W = area.width, H = area.height;
    switch (position) {
        case 0:
            return {18, 20};
        case 1:
            return {18, H + 8};
        case 2:
            return {W / 2 + 18, 20};
        case 3:
            return {W / 2 + 18, H + 8};
        default:
            return {};
    }
}

}  // namespace quenmar
