/*
 * Exercises CaptionDrawer against a CaptionBoard. The drawer reads view, receiver-status, display
 * and slot state, builds each pane's caption and posts it to the board. The board keeps one
 * caption per place, returns snapshots and calls a repaint callback. The fixture wires them to the
 * pane area of a 1024 × 768 screen and one fixed key time, and counts repaint requests so tests
 * can see when the board asks for one.
 */
#include "media/caption_board.h"

#include <gtest/gtest.h>

#include <atomic>

#include "display_fakes.h"

namespace quenmar {
namespace {

// Prints as 2024-03-05 14:03:27 in every caption below.
const KeyTime kTime = {27, 3, 14, 5, 2, 124, 2, 64, 0};

class CaptionDrawerTest : public ::testing::Test {
  protected:
    CaptionDrawerTest() : drawer_(view_, status_, display_, slots_, board_) {
        display_.SetArea(ComputePaneArea(1024, 768, true, false));
        status_.lastKeyTime.Set(kTime);
        board_.SetRepaintRequest([this] { requests_.fetch_add(1); });
    }
    std::vector<Caption> Shown() { return board_.Snapshot(); }

    ViewState view_;
    ReceiverStatus status_;
    DisplayState display_;
    test::FakeSlots slots_;
    CaptionBoard board_;
    CaptionDrawer drawer_;
    std::atomic<int> requests_{0};
};

TEST_F(CaptionDrawerTest, MotionOnChannel3InThe16PaneLayout) {
    display_.splitMode[0].store(kSplit16);
    status_.motionFlag[0][3].store(1);
    // Channel 3 is shown one-based as 04. Its motion flag adds the M, turns the caption green and
    // lights the event indicator.
    drawer_.DrawCaption(3, 0, 1);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].text, "04 2024-03-05 14:03:27 M");
    EXPECT_EQ(Shown()[0].colour, CaptionColour::kGreen);
    EXPECT_EQ(display_.eventIndicator.load(), 1);
    // The flag goes: the lamp goes out, the audio channel's caption stays green.
    status_.motionFlag[0][3].store(0);
    view_.audioChannel[0].store(3);
    drawer_.DrawCaption(3, 0, 1);
    ASSERT_EQ(Shown().size(), 1u);  // same place: replaced
    EXPECT_EQ(Shown()[0].text, "04 2024-03-05 14:03:27      ");
    EXPECT_EQ(Shown()[0].colour, CaptionColour::kGreen);
    EXPECT_EQ(display_.eventIndicator.load(), 0);
}

TEST_F(CaptionDrawerTest, EitherSwitchOffDrawsNothing) {
    // Either switch alone suppresses drawing, and with nothing drawn no repaint is requested
    // either.
    display_.m_bShowCaption.store(0);
    drawer_.DrawCaption(0, 0, 1);
    display_.m_bShowCaption.store(1);
    display_.captionEnable.store(0);
    drawer_.DrawCaption(0, 0, 1);
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(requests_.load(), 0);
}

TEST_F(CaptionDrawerTest, MultiDvrLayoutShowsDvrRowsAndTheActivePane) {
    display_.splitMode[0].store(kSplit49);
    slots_.viewMode[1].store(1);
    status_.lastKeyTimeOf[1].Set(kTime);
    drawer_.DrawCaption(1, 1, 1);
    drawer_.DrawCaption(4, 1, 3);
    const std::vector<Caption> shown = Shown();
    ASSERT_EQ(shown.size(), 2u);
    // A DVR row caption: slot 1 is printed one-based as [02], followed by its view mode's name.
    EXPECT_EQ(shown[0].text, "[02] PLAYVIEW  2024-03-05 14:03:27    ");
    EXPECT_EQ(shown[0].origin, (CaptionOrigin{18, 596}));
    EXPECT_EQ(shown[1].text, "Active [02] PLAYVIEW CH05 2024-03-05 14:03:27    ");
    // Out-of-range arguments draw nothing.
    drawer_.DrawCaption(1, 3, 3);  // the view has DVRs 0..2
    drawer_.DrawCaption(1, 1, 4);
    drawer_.DrawCaption(17, 1, 3);
    EXPECT_EQ(Shown().size(), 2u);
}

TEST_F(CaptionDrawerTest, GroupCaptionsHonourTheGroupsSwitchAndSelection) {
    view_.m_bGroupView.store(1);
    view_.m_nCurGroup.store(2);
    display_.splitMode[7].store(kSplit16);
    display_.groupSelPane[2].store(4);
    drawer_.DrawGroupCaption(4, 1, 2);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].text, "05 2024-03-05 14:03:27           2 - 03      ");
    EXPECT_EQ(Shown()[0].colour, CaptionColour::kGreen);
    view_.groupCaptionOff[2].store(1);
    // The board is cleared first, so an empty board shows that this draw added nothing rather than
    // replacing the earlier caption.
    board_.Clear();
    drawer_.DrawGroupCaption(4, 1, 2);
    EXPECT_TRUE(Shown().empty());
}

TEST_F(CaptionDrawerTest, RepaintRequestsAreCoalescedAndUnchangedCaptionsAskNone) {
    display_.splitMode[0].store(kSplit16);
    for (int c = 0; c < 16; ++c)
        drawer_.DrawCaption(c, 0, 1);
    // Sixteen new captions ask for only one repaint, because further requests wait until
    // RepaintDelivered.
    EXPECT_EQ(requests_.load(), 1);
    EXPECT_EQ(Shown().size(), 16u);
    board_.RepaintDelivered();
    drawer_.DrawCaption(5, 0, 1);  // the same text again
    // Redrawing unchanged text after delivery asks for nothing. The sensor flag changes the text,
    // and then a new repaint is requested.
    EXPECT_EQ(requests_.load(), 1);
    status_.sensorFlag[0][5].store(1);
    drawer_.DrawCaption(5, 0, 1);
    EXPECT_EQ(requests_.load(), 2);
}

}  // namespace
}  // namespace quenmar
