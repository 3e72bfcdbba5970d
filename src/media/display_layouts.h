#pragma once

// The split layouts of the live display: switching a view's layout, pages and selection,
// placing the panes, and telling each DVR which channels to stream (the live channel mask).
//
// Threads: DisplayLayouts runs on the GUI thread only. It writes DisplayState and the view
// fields of ViewState (m_nSelChannel, the audio and selected channels, m_bWaitKey,
// m_bMultiDvrView) that the decode and receive threads read. Channel requests go out under
// the layout lock (layoutMutex_), which nothing else in this object holds while sending.
// ClearPanes sleeps on the GUI thread for its pause (30 ms by default).
//
// The channel masks are pure functions.

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "base/view_state.h"
#include "media/caption_board.h"
#include "media/display_state.h"
#include "media/frame_queue.h"
#include "media/layout_geometry.h"
#include "media/pane_image.h"

namespace quenmar {

// Bits of the channels 0..15 in `channels`; other values set no bit.
std::uint16_t MaskOfChannels(std::span<const int> channels);

// The mask of a normal view's request for its layout: the mapped channels of the layout
// (layout 0: the single channel); layout 5: every channel.
std::uint16_t NormalChannelMask(int layout, std::span<const int> mappedChannels);

// The entries (16 * slot + channel) a group view shows in `layout`:
// 0: the selected pane's; 1: the four of the 4-page; 2: the nine of the 9-page (7..15 on the
// second page); 3: all sixteen; 4: the eight of the 8-page; 5: the 49 multi-DVR map entries.
struct GroupPages {
    int pageOf4 = 0;
    int pageOf8 = 0;
    int pageOf9 = 0;
    int selectedPane = 0;
};
std::vector<int> GroupEntriesShown(int layout, std::span<const int> groupRow,
                                   const GroupPages& pages, std::span<const int> map49);

// The mask for DVR `slot` from group entries: entry e counts when e / 16 is `slot`, and sets
// bit e mod 16. Entries below 0 (no channel) count for nothing.
std::uint16_t GroupChannelMask(std::span<const int> entries, int slot);

// Waits of the layout code; tests shorten them.
struct LayoutTimings {
    int clearPauseMs = 30;       // between emptying the queues and clearing the panes
    int multiDvrSendGapMs = 10;  // between the requests to the DVRs of the multi-DVR view
};

class DisplayLayouts {
  public:
    // `captions` may be null (no caption area).
    DisplayLayouts(ViewState& view, DisplayState& display, PaneBank& panes, FrameQueuePool& queues,
                   ChannelRequester& requester, const SlotStatusSource& slotStatus,
                   CaptionBoard* captions, LayoutTimings timings = {});

    int CurrentView() const { return CurrentViewIndex(view_); }
    // The split mode of the current view.
    int CurrentLayout() const;
    // The current DVR (normal view) is in the multi-DVR layout.
    bool CurrentDvrInMultiLayout() const;
    // The slots the multi-DVR view shows: the current slot and every connected slot of 0..2.
    std::vector<int> MultiDvrSlots() const;

    // Places every pane of every layout for a client area of this size and presents the
    // panes of the current layout.
    void LayoutPanes(int clientWidth, int clientHeight);
    // Places the panes again for the last client size (after the caption or full-screen
    // switch, or the corner flag, changed).
    void Relayout();

    void ChangeDisplayMode(int mode);
    void ChangeDisplayModeOf(int slot, int mode);
    void ApplyPage(int layout);
    void SelectPane(int index);
    // A double click on pane `index` of the current layout.
    void PaneDoubleClick(int index);
    void ShowSingleChannel(int channel);
    // Shows the panes of view v's layout, all unselected, and presents them.
    void ShowSelectWindow(int v);
    // Hides the panes of the current DVR's layout.
    void HideAllPanes();
    // Hides the panes of view v's layout (a site plan is shown instead).
    void HidePanesOf(int v);
    // Empties the queues (unless busy), waits, then clears and presents every pane of the
    // current layout.
    void ClearPanes();

    // The channel requests; true when every request was sent. They take the layout lock.
    bool RequestChannels();
    bool RequestGroupChannels(int slot);
    // The masks these would send now (for the window and for tests).
    std::uint16_t ChannelMaskFor(int slot) const;
    std::uint16_t GroupChannelMaskFor(int slot) const;

  private:
    void SwitchLayout(int v, int mode);
    void SendForCurrentView();  // under the layout lock
    bool RequestChannelsLocked(int slot);
    bool RequestGroupChannelsLocked(int slot);
    void RebuildPageMap(int v, int layout);
    std::vector<int> MappedChannels(int layout) const;
    int SelectedPaneIndex(int layout) const;
    void SleepMs(int ms) const;

    ViewState& view_;
    DisplayState& display_;
    PaneBank& panes_;
    FrameQueuePool& queues_;
    ChannelRequester& requester_;
    const SlotStatusSource& slots_;
    CaptionBoard* captions_;
    const LayoutTimings timings_;

    std::mutex layoutMutex_;
    int clientWidth_ = 1024;
    int clientHeight_ = 768;
};

}  // namespace quenmar
