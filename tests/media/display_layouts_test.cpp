/*
 * Exercises DisplayLayouts against in-memory panes, queues and the recording fakes. Before each
 * test the fixture wires these together with zero timings, creates every frame queue, connects
 * slot 0 and lays the panes out for a 1024 by 768 area. Tests drive ChangeDisplayMode, ApplyPage,
 * SelectPane, PaneDoubleClick and Relayout, then read the shared state objects and the recorded
 * requests. Each expectation therefore covers both what the view shows and which channel mask
 * would go to which slot. The free helpers GroupEntriesShown, GroupChannelMask and
 * NormalChannelMask are also checked on their own.
 */
#include "media/display_layouts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/log.h"
#include "display_fakes.h"
#include "support/temp_dir.h"

namespace quenmar {
namespace {

using Sent = std::vector<std::pair<int, std::uint16_t>>;

class DisplayLayoutsTest : public ::testing::Test {
  protected:
    // layouts_ is declared last, so every object it receives a reference to is already built. Slot
    // 0 is connected here so that its requests are recorded unless a test disconnects it.
    DisplayLayoutsTest()
        : layouts_(view_, display_, panes_, queues_, requester_, slots_, &captions_,
                   LayoutTimings{0, 0}) {
        for (int j = 0; j < kFrameQueueSlots; ++j)
            queues_.Create(j, 4);
        slots_.connected[0].store(1);
        layouts_.LayoutPanes(1024, 768);
    }

    // The frame only needs to make the queue non-empty; its 16 bytes match szData.
    void QueueOneFrame(int slot) {
        const std::vector<std::uint8_t> bytes(16, 1);
        VideoHeader h;
        h.szData = 16;
        queues_.Put(slot, bytes, h);
    }
    bool QueueEmpty(int slot) { return queues_.Lock(slot).IsEmpty(); }
    bool Visible(int layout, int pane) { return panes_.pane(layout, pane)->visible(); }
    bool Selected(int layout, int pane) { return panes_.pane(layout, pane)->selected(); }
    // Goes to `layout` and forgets the requests that took.
    void Enter(int layout) {
        layouts_.ChangeDisplayMode(layout);
        requester_.Clear();
    }

    ViewState view_;
    DisplayState display_;
    PaneBank panes_;
    FrameQueuePool queues_;
    test::RecordingRequester requester_;
    test::FakeSlots slots_;
    CaptionBoard captions_;
    DisplayLayouts layouts_;
};

TEST_F(DisplayLayoutsTest, ChoosingTheLayoutShownDoesNothing) {
    Enter(kSplit4);
    QueueOneFrame(3);
    // Clearing the wait flag first shows that choosing kSplit4 again does not set it.
    view_.m_bWaitKey.store(0);
    layouts_.ChangeDisplayMode(kSplit4);
    EXPECT_TRUE(requester_.Sent().empty());
    EXPECT_FALSE(QueueEmpty(3));
    EXPECT_EQ(view_.m_bWaitKey.load(), 0);
}

TEST_F(DisplayLayoutsTest, ChangingTheLayoutSwapsPanesRequestsAndWaitsForAKeyFrame) {
    QueueOneFrame(2);
    view_.m_nSelChannel.store(5);
    layouts_.ChangeDisplayMode(kSplit4);
    EXPECT_EQ(display_.splitMode[0].load(), kSplit4);
    EXPECT_EQ(display_.prevSplitMode[0].load(), kSplit1);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Visible(kSplit4, i)) << i;
    EXPECT_FALSE(Visible(kSplit1, 0));
    EXPECT_TRUE(Selected(kSplit4, 0));
    EXPECT_FALSE(Selected(kSplit4, 1));
    // The selection restarts at the first pane, so m_nSelChannel drops from 5 to 0.
    EXPECT_EQ(view_.m_nSelChannel.load(), 0);
    // kSplit4 on page 0 shows channels 0..3, which gives mask 0x000F for slot 0.
    EXPECT_EQ(requester_.Sent(), (Sent{{0, 0x000F}}));
    EXPECT_EQ(display_.channelRequestState.load(), 1);
    EXPECT_EQ(view_.m_bWaitKey.load(), 1);
    EXPECT_TRUE(QueueEmpty(2));  // stale frames are not shown in the new panes
}

TEST_F(DisplayLayoutsTest, AnOfflineDvrIsNotAsked) {
    // With slot 0 disconnected no request is sent, yet the mode still changes and the key-frame
    // wait is still set.
    slots_.connected[0].store(0);
    layouts_.ChangeDisplayMode(kSplit16);
    EXPECT_TRUE(requester_.Sent().empty());
    EXPECT_EQ(view_.m_bWaitKey.load(), 1);
    EXPECT_EQ(display_.splitMode[0].load(), kSplit16);
}

struct PageCase {
    int layout;
    int page;  // of the layout's own page field
    std::uint16_t mask;
};

TEST_F(DisplayLayoutsTest, ChannelMaskPerLayoutAndPage) {
    // Each mask is the shown channel range. kSplit4 page p covers 4p..4p+3, so page 3 is 12..15 =
    // 0xF000. kSplit9 page 1 starts at 7, so its nine channels end at 15. kSplit8 page 1 covers
    // 8..15.
    const PageCase cases[] = {
        {kSplit4, 0, 0x000F}, {kSplit4, 1, 0x00F0}, {kSplit4, 3, 0xF000},
        {kSplit9, 0, 0x01FF}, {kSplit9, 1, 0xFF80},  // channels 7..15
        {kSplit8, 0, 0x00FF}, {kSplit8, 1, 0xFF00}, {kSplit16, 0, 0xFFFF},
    };
    for (const PageCase& c : cases) {
        Enter(c.layout);
        // Only the tested layout's page field gets the case's page; the other page fields are
        // reset to 0 for every case.
        display_.pageOf4[0].store(c.layout == kSplit4 ? c.page : 0);
        display_.pageOf9[0].store(c.layout == kSplit9 ? c.page : 0);
        display_.pageOf8[0].store(c.layout == kSplit8 ? c.page : 0);
        layouts_.ApplyPage(c.layout);
        EXPECT_EQ(requester_.Sent(), (Sent{{0, c.mask}}))
            << "layout " << c.layout << " page " << c.page;
        EXPECT_EQ(display_.channelRequestState.load(), 17);
        requester_.Clear();
    }
    // The single pane asks for its channel only.
    Enter(kSplit4);
    // Selected channel 9 gives the single-pane mask 1 << 9 = 0x0200.
    view_.selectedChannel[0].store(9);
    layouts_.ApplyPage(kSplit1);
    Enter(kSplit1);
    EXPECT_EQ(layouts_.ChannelMaskFor(0), 0x0200);
}

TEST_F(DisplayLayoutsTest, AFailedRequestLeavesTheRequestState) {
    // The send fails, so RequestChannels returns false and the earlier state value 5 stays.
    requester_.SetSucceed(false);
    display_.channelRequestState.store(5);
    EXPECT_FALSE(layouts_.RequestChannels());
    EXPECT_EQ(display_.channelRequestState.load(), 5);
}

TEST_F(DisplayLayoutsTest, MultiDvrLayoutAsksEveryShownDvrForAllChannels) {
    for (int s : {1, 2, 3})
        slots_.connected[s].store(1);  // slot 3 is not part of the view
    // A stray value in map49 shows that entering the layout rebuilds the map.
    display_.map49[20].store(7);
    layouts_.ChangeDisplayMode(kSplit49);
    EXPECT_EQ(view_.m_bMultiDvrView.load(), 1);
    EXPECT_EQ(requester_.Sent(), (Sent{{0, 0xFFFF}, {1, 0xFFFF}, {2, 0xFFFF}}));
    EXPECT_EQ(display_.map49[20].load(), 4);  // the map is back to 0..15 three times
    requester_.Clear();

    // Leaving it changes every DVR of the view, each asked for its own new layout.
    layouts_.ChangeDisplayMode(kSplit4);
    // Leaving the multi-DVR layout clears m_bMultiDvrView, and the new layout is applied to slots
    // 0..2.
    EXPECT_EQ(view_.m_bMultiDvrView.load(), 0);
    for (int s : {0, 1, 2})
        EXPECT_EQ(display_.splitMode[s].load(), kSplit4) << s;
    EXPECT_EQ(requester_.Sent(), (Sent{{0, 0x000F}, {1, 0x000F}, {2, 0x000F}}));
}

TEST_F(DisplayLayoutsTest, GroupViewAsksEachDvrOfTheGroupForItsShownEntries) {
    // Group 1: panes show slot 0 ch 3, slot 1 ch 0, slot 2 ch 15, slot 0 ch 8, then nothing.
    std::array<int, kGroupPanes> row;
    // An entry is slot * 16 + channel, and kNoGroupEntry marks an empty pane.
    row.fill(kNoGroupEntry);
    row[0] = 3;
    row[1] = 16;
    row[2] = 47;
    row[3] = 8;
    // Entry 21 sits in pane 9: outside a 4-pane page 0, but inside kSplit16's 16 panes.
    row[9] = 16 + 5;
    view_.SetGroupRow(1, row);
    view_.m_bGroupView.store(1);
    view_.m_nCurGroup.store(1);
    display_.groupDvrCount[1].store(3);
    layouts_.ChangeDisplayMode(kSplit16);
    // Entries become bits per slot. Slot 0 gets channels 3 and 8 (0x0108), slot 1 gets channels 0
    // and 5 (0x0021), and slot 2 gets channel 15 (0x8000), one request for each of the three slots
    // counted in groupDvrCount[1].
    EXPECT_EQ(requester_.Sent(), (Sent{{0, 0x0108}, {1, 0x0021}, {2, 0x8000}}));
    requester_.Clear();

    // The 4-pane layout, second page: entries 4..7 are empty, nothing for anyone.
    layouts_.ChangeDisplayMode(kSplit4);
    requester_.Clear();
    display_.pageOf4[6].store(1);
    layouts_.ApplyPage(kSplit4);
    // Each counted slot is still sent a request, carrying an empty mask.
    EXPECT_EQ(requester_.Sent(), (Sent{{0, 0}, {1, 0}, {2, 0}}));
}

TEST(GroupEntriesTest, EntriesShownPerLayoutAndPage) {
    std::array<int, kGroupPanes> row;
    for (int i = 0; i < kGroupPanes; ++i)
        row[i] = 100 + i;
    std::array<int, 49> map49{};
    GroupPages pages;
    pages.selectedPane = 4;
    // kSplit1 shows only the selected pane's entry, so pane 4 gives 104.
    EXPECT_EQ(GroupEntriesShown(kSplit1, row, pages, map49), (std::vector<int>{104}));
    pages.pageOf4 = 2;
    // kSplit4 page 2 covers entries 8..11.
    EXPECT_EQ(GroupEntriesShown(kSplit4, row, pages, map49),
              (std::vector<int>{108, 109, 110, 111}));
    pages.pageOf9 = 1;
    // kSplit9 page 1 covers entries 7..15, the same offset its channel mask uses.
    EXPECT_EQ(GroupEntriesShown(kSplit9, row, pages, map49).front(), 107);
    EXPECT_EQ(GroupEntriesShown(kSplit9, row, pages, map49).back(), 115);
    pages.pageOf8 = 1;
    // kSplit8 page 1 starts at entry 8.
    EXPECT_EQ(GroupEntriesShown(kSplit8, row, pages, map49).front(), 108);
    EXPECT_EQ(GroupEntriesShown(kSplit16, row, pages, map49).size(), 16u);
    EXPECT_EQ(GroupEntriesShown(kSplit49, row, pages, map49).size(), 49u);
    pages.pageOf4 = 9;  // a page beyond the row gives nothing rather than reading past it
    EXPECT_TRUE(GroupEntriesShown(kSplit4, row, pages, map49).empty());
}

TEST(GroupEntriesTest, MaskCountsOnlyTheAskedDvrsEntries) {
    const std::vector<int> entries = {0, 15, 16, 31, 33, -1, 79};
    // Entry e counts for slot e / 16 as bit e % 16. For slot 0, entries 0 and 15 give 0x8001; for
    // slot 4, 79 = 64 + 15 gives 0x8000; -1 counts for no slot.
    EXPECT_EQ(GroupChannelMask(entries, 0), 0x8001);
    EXPECT_EQ(GroupChannelMask(entries, 1), 0x8001);
    EXPECT_EQ(GroupChannelMask(entries, 2), 0x0002);
    EXPECT_EQ(GroupChannelMask(entries, 4), 0x8000);
    // NormalChannelMask keeps only entries 0..15: in odd, the values 16, 99 and -1 drop out and 3
    // gives 0x0008. kSplit49 asks for every channel even with no entries.
    EXPECT_EQ(NormalChannelMask(kSplit49, {}), 0xFFFF);
    const std::vector<int> odd = {-1, 16, 3, 99};
    EXPECT_EQ(NormalChannelMask(kSplit4, odd), 0x0008);
}

TEST_F(DisplayLayoutsTest, SelectingAPaneSetsAudioAndSelectedChannelWithThePageOffset) {
    test::TempDir dir;
    // The log is pointed at a temporary file so that the audio line can be read back below.
    SetLogFile((dir / "log.txt").string());
    Enter(kSplit4);
    display_.pageOf4[0].store(1);
    // Pane 2 on page 1 of kSplit4 is channel 4 * 1 + 2 = 6, which becomes the audio channel, the
    // selected channel and m_nSelChannel alike.
    layouts_.SelectPane(2);
    EXPECT_EQ(view_.audioChannel[0].load(), 6);
    EXPECT_EQ(view_.selectedChannel[0].load(), 6);
    EXPECT_EQ(view_.m_nSelChannel.load(), 6);
    EXPECT_TRUE(Selected(kSplit4, 2));
    EXPECT_FALSE(Selected(kSplit4, 0));
    std::ifstream in(dir / "log.txt");
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find("Audio_Channel[0] = 6"), std::string::npos);
    SetLogFile("");
}

struct SelectCase {
    int layout;
    int pageField;  // the layout's page
    int pane;
    int channel;     // audio and selected channel
    int selChannel;  // m_nSelChannel
};

TEST_F(DisplayLayoutsTest, SelectionPerLayout) {
    // The channel is the layout's page offset plus the pane: kSplit9 page 1 pane 1 is 7 + 1 = 8,
    // and kSplit8 page 1 pane 3 is 8 + 3 = 11.
    const SelectCase cases[] = {
        {kSplit9, 1, 1, 8, 8},   {kSplit9, 0, 8, 8, 8}, {kSplit16, 0, 13, 13, 13},
        {kSplit8, 1, 3, 11, 11}, {kSplit8, 0, 7, 7, 7},
    };
    for (const SelectCase& c : cases) {
        Enter(c.layout);
        display_.pageOf9[0].store(c.layout == kSplit9 ? c.pageField : 0);
        display_.pageOf8[0].store(c.layout == kSplit8 ? c.pageField : 0);
        layouts_.SelectPane(c.pane);
        EXPECT_EQ(view_.audioChannel[0].load(), c.channel) << c.layout;
        EXPECT_EQ(view_.selectedChannel[0].load(), c.channel) << c.layout;
        EXPECT_EQ(view_.m_nSelChannel.load(), c.selChannel) << c.layout;
    }
    // Multi-DVR layout: pane 16 s + c gives the audio channel c; the selected channel stays.
    slots_.connected[1].store(1);
    Enter(kSplit49);
    view_.selectedChannel[0].store(2);
    // Pane 20 is 16 * 1 + 4, so audio goes to channel 4, m_nSelChannel takes the pane index 20 and
    // selectedChannel keeps 2.
    layouts_.SelectPane(20);
    EXPECT_EQ(view_.audioChannel[0].load(), 4);
    EXPECT_EQ(view_.selectedChannel[0].load(), 2);
    EXPECT_EQ(view_.m_nSelChannel.load(), 20);
    // A pane outside the layout changes nothing.
    layouts_.SelectPane(49);
    EXPECT_EQ(view_.m_nSelChannel.load(), 20);
}

TEST_F(DisplayLayoutsTest, DoubleClickShowsTheChannelAloneAndBack) {
    Enter(kSplit4);
    display_.pageOf4[0].store(1);
    layouts_.ApplyPage(kSplit4);
    requester_.Clear();
    // Pane 2 on page 1 is channel 6, so the view switches to kSplit1 showing it alone and asks for
    // 0x0040 = 1 << 6.
    layouts_.PaneDoubleClick(2);
    EXPECT_EQ(display_.splitMode[0].load(), kSplit1);
    EXPECT_EQ(display_.singleChannel.load(), 6);
    EXPECT_EQ(view_.audioChannel[0].load(), 6);
    EXPECT_EQ(requester_.Sent(), (Sent{{0, 0x0040}}));
    EXPECT_TRUE(Visible(kSplit1, 0));
    requester_.Clear();
    // Back to the layout before.
    layouts_.PaneDoubleClick(0);
    EXPECT_EQ(display_.splitMode[0].load(), kSplit4);
    EXPECT_EQ(requester_.Sent(), (Sent{{0, 0x00F0}}));
}

TEST_F(DisplayLayoutsTest, DoubleClickBeyondTheDvrsChannelsStays) {
    slots_.channels[0].store(4);
    Enter(kSplit4);
    display_.pageOf4[0].store(1);
    layouts_.ApplyPage(kSplit4);
    layouts_.PaneDoubleClick(2);  // channel 6 of a 4-channel DVR
    // With only 4 channels the switch to the single pane is refused, but pane 2 is still selected.
    EXPECT_EQ(display_.splitMode[0].load(), kSplit4);
    EXPECT_TRUE(Selected(kSplit4, 2));
}

TEST_F(DisplayLayoutsTest, DoubleClickInTheEightPaneLayoutMovesTheChannelIntoTheLargePane) {
    Enter(kSplit8);
    // Pane 5 swaps places with the large pane 0 in map8, so map8[0] becomes 5 and map8[5] becomes
    // 0, while the layout stays kSplit8.
    layouts_.PaneDoubleClick(5);
    EXPECT_EQ(display_.map8[0].load(), 5);
    EXPECT_EQ(display_.map8[5].load(), 0);
    EXPECT_EQ(display_.splitMode[0].load(), kSplit8);
    EXPECT_TRUE(Selected(kSplit8, 5));
}

TEST_F(DisplayLayoutsTest, DoubleClickInTheMultiDvrLayoutFillsTheLargePane) {
    Enter(kSplit49);
    // Pane 7's entry is copied into the large pane and also becomes m_nSelChannel.
    layouts_.PaneDoubleClick(7);
    EXPECT_EQ(display_.map49[kLargePane49].load(), 7);
    EXPECT_EQ(view_.m_nSelChannel.load(), 7);
}

TEST_F(DisplayLayoutsTest, TheCornerFlagIgnoresDoubleClicksAndMovesTheSinglePane) {
    display_.cornerFlag[0].store(1);
    // With the corner flag set, Relayout gives the single pane the geometry checked below.
    layouts_.Relayout();
    EXPECT_EQ(panes_.pane(kSplit1, 0)->geometry(), (PaneRect{560, 392, 271, 195, 814, 588}));
    Enter(kSplit4);
    // Under the corner flag the double-click is ignored and kSplit4 stays.
    layouts_.PaneDoubleClick(1);
    EXPECT_EQ(display_.splitMode[0].load(), kSplit4);
}

TEST_F(DisplayLayoutsTest, LayoutPanesPlacesEveryLayoutsPanes) {
    EXPECT_EQ(panes_.pane(kSplit4, 1)->geometry(), (PaneRect{425, 33, 406, 280, 406, 293}));
    EXPECT_EQ(panes_.pane(kSplit4, 3)->targetWidth(), 406);
    EXPECT_EQ(panes_.pane(kSplit4, 3)->targetHeight(), 280);
    EXPECT_EQ(panes_.pane(kSplit49, 48)->geometry().x, 425);
    EXPECT_EQ(display_.Area(), (PaneArea{13, 814, 588}));
    // Hiding the caption moves pane 1's top from 33 to 20 once Relayout runs.
    display_.m_bShowCaption.store(0);
    layouts_.Relayout();
    EXPECT_EQ(panes_.pane(kSplit4, 1)->geometry().y, 20);
}

}  // namespace
}  // namespace quenmar
