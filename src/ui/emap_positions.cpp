/*
 * Turns a move-mode press into an icon's top-left corner, and gives each camera's starting spot.
 * Both return nothing for input outside their ranges.
 */
#include "ui/emap_positions.h"

namespace quenmar {
namespace {

constexpr int kPressToCorner = 10;  // the icon is 20 x 20: the press lands at its centre
constexpr int kLeftAfter = 15, kRightBefore = 760;
constexpr int kTopFrom = 16, kBottomBefore = 570;

}  // namespace

std::optional<EmapPoint> EmapMoveTarget(int x, int y) {
    const EmapPoint at{x - kPressToCorner, y - kPressToCorner};
    // The left edge is exclusive and the top edge inclusive. A press at (26, 26) gives (16, 16)
    // and is accepted. A press at (25, 26) gives x 15 and is refused.
    if (at.x <= kLeftAfter || at.x >= kRightBefore) return std::nullopt;
    if (at.y < kTopFrom || at.y >= kBottomBefore) return std::nullopt;
    return at;
}

std::optional<EmapPoint> EmapInitPosition(int camera) {
    if (camera < 0 || camera >= 16) return std::nullopt;
    return EmapPoint{camera < 8 ? 780 : 800, 100 + 20 * (camera % 8)};
}

}  // namespace quenmar
