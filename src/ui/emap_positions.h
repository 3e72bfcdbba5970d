#pragma once

// Where E-map icons go: a press in move mode puts the selected icon's top-left corner 10 pixels
// up and left of the press, inside the map's area only; initialization lines a page's 16 icons
// up in two columns at the right of the video area.
//
// Pure functions; callable from any thread.

#include <optional>

namespace quenmar {

struct EmapPoint {
    int x = 0;
    int y = 0;
    bool operator==(const EmapPoint&) const = default;
};

// The icon position for a press at (x, y) in window client pixels: (x - 10, y - 10) when
// 15 < x - 10 < 760 and 16 <= y - 10 < 570; nothing for a press outside.
std::optional<EmapPoint> EmapMoveTarget(int x, int y);

// Cameras 0..7 at X 780, 8..15 at X 800, Y 100 + 20 * (camera mod 8); nothing outside 0..15.
std::optional<EmapPoint> EmapInitPosition(int camera);

}  // namespace quenmar
