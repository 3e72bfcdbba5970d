// The camera a PTZ button drives: the selected channel of the current DVR, or in a group the
// DVR and channel of the group's selected pane; nothing for a pane without a camera.

#include <gtest/gtest.h>

#include "ptz/ptz_target.h"

namespace quenmar {
namespace {

TEST(PtzTargetTest, TheSelectedPaneOfTheViewShown) {
    ViewState view;
    DisplayState display;
    view.m_indexSelect.store(2);
    view.selectedChannel[2].store(7);
    EXPECT_EQ(SelectPtzTarget(view, display), (PtzTarget{2, 7}));

    // Group 2 shows DVR slot 1's channel 6 in its pane 4, and nothing in pane 5.
    std::array<int, kGroupPanes> row;
    row.fill(kNoGroupEntry);
    row[4] = 16 * 1 + 5;
    view.SetGroupRow(1, row);
    view.m_bGroupView.store(1);
    view.m_nCurGroup.store(1);
    struct Case {
        int pane;
        std::optional<PtzTarget> target;
    };
    const Case cases[] = {
        {4, PtzTarget{1, 5}}, {5, std::nullopt}, {-1, std::nullopt}, {kGroupPanes, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pane);
        display.groupSelectedChannel[1].store(c.pane);
        EXPECT_EQ(SelectPtzTarget(view, display), c.target);
    }
}

}  // namespace
}  // namespace quenmar
