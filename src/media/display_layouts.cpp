/*
 * Drives the live display's split layouts. The free functions build the 16-bit channel masks that
 * tell a DVR which channels to stream. DisplayLayouts turns window actions into writes to
 * DisplayState and ViewState, pane visibility and selection, and channel requests. Each layout or
 * page change rewrites the split mode or pane-to-channel maps first and then sends, because the
 * masks are computed from those maps at send time. Sends go through the *Locked methods, which
 * expect layoutMutex_ held; the public entry points take it once and must not nest, since the
 * mutex is not recursive.
 */
#include "media/display_layouts.h"

#include <chrono>
#include <thread>

#include "base/log.h"

namespace quenmar {

std::uint16_t MaskOfChannels(std::span<const int> channels) {
    std::uint16_t mask = 0;
    for (int c : channels) {
        // Example: {0, 3, 20, -1} gives 0x0009. The values 20 and -1 fall outside 0..15 and set
        // nothing, and a repeated channel only sets the same bit again.
        if (c >= 0 && c < 16) mask = static_cast<std::uint16_t>(mask | (1u << c));
    }
    return mask;
}

std::uint16_t NormalChannelMask(int layout, std::span<const int> mappedChannels) {
    // The multi-DVR layout asks for all sixteen channels whatever the map holds; an unknown layout
    // asks for none.
    if (layout == kSplit49) return 0xFFFF;
    if (!IsValidLayout(layout)) return 0;
    return MaskOfChannels(mappedChannels);
}

std::vector<int> GroupEntriesShown(int layout, std::span<const int> groupRow,
                                   const GroupPages& pages, std::span<const int> map49) {
    std::vector<int> entries;
    // Indexes below 0 or past the end of groupRow are skipped, so a short row yields fewer entries
    // instead of reading out of bounds.
    auto take = [&](int first, int count) {
        for (int i = first; i < first + count; ++i) {
            if (i >= 0 && i < static_cast<int>(groupRow.size())) entries.push_back(groupRow[i]);
        }
    };
    switch (layout) {
        case kSplit1:
            take(pages.selectedPane, 1);
            break;
        case kSplit4:
            // Page p of the 4-pane layout covers row entries 4p..4p+3; page 2 gives entries 8..11.
            take(4 * pages.pageOf4, 4);
            break;
        case kSplit9:
            // The second 9-page starts at 7 and covers 7..15, so it shares entries 7 and 8 with
            // the first page (0..8).
            take(pages.pageOf9 == 1 ? 7 : 0, 9);
            break;
        case kSplit16:
            take(0, 16);
            break;
        case kSplit8:
            take(pages.pageOf8 == 1 ? 8 : 0, 8);
            break;
        case kSplit49:
            // The multi-DVR layout ignores the group row and takes the 49-pane map as given.
            entries.assign(map49.begin(), map49.end());
            break;
        default:
            break;
    }
    return entries;
}

std::uint16_t GroupChannelMask(std::span<const int> entries, int slot) {
    std::uint16_t mask = 0;
    for (int e : entries) {
        // The e >= 0 test is needed because integer division rounds toward zero: -1 / 16 is 0, so
        // a -1 entry would otherwise count for slot 0. Example: entries {3, 18, 35} for slot 1
        // keep only 18, which sets bit 2 (0x0004).
        if (e >= 0 && e / 16 == slot) mask = static_cast<std::uint16_t>(mask | (1u << (e % 16)));
    }
    return mask;
}

DisplayLayouts::DisplayLayouts(ViewState& view, DisplayState& display, PaneBank& panes,
                               FrameQueuePool& queues, ChannelRequester& requester,
                               const SlotStatusSource& slotStatus, CaptionBoard* captions,
                               LayoutTimings timings)
    : view_(view),
      display_(display),
      panes_(panes),
      queues_(queues),
      requester_(requester),
      slots_(slotStatus),
      captions_(captions),
      timings_(timings) {}

int DisplayLayouts::CurrentLayout() const {
    return display_.splitMode[CurrentView()].load();
}

bool DisplayLayouts::CurrentDvrInMultiLayout() const {
    // Always false in a group view, even when that view uses the 49-pane layout.
    return view_.m_bGroupView.load() == 0 &&
           display_.splitMode[CurrentSlot(view_)].load() == kSplit49;
}

std::vector<int> DisplayLayouts::MultiDvrSlots() const {
    const int current = CurrentSlot(view_);
    std::vector<int> shown;
    for (int s = 0; s < kViewSlots; ++s) {
        // The current slot is listed even when it is not connected, and slots 3 and 4 appear only
        // when current. The result is in ascending slot order with no repeats and is never empty.
        if (s == current || (s < 3 && slots_.IsConnected(s))) shown.push_back(s);
    }
    return shown;
}

void DisplayLayouts::LayoutPanes(int clientWidth, int clientHeight) {
    // Stored so that Relayout can redo the layout later without being given a size; until the
    // first call these hold 1024 x 768.
    clientWidth_ = clientWidth;
    clientHeight_ = clientHeight;
    Relayout();
}

void DisplayLayouts::Relayout() {
    const PaneArea area =
        ComputePaneArea(clientWidth_, clientHeight_, display_.m_bShowCaption.load() != 0,
                        display_.m_bFullScreen.load() != 0);
    // Published so that readers of DisplayState::Area see the pane area of this pass.
    display_.SetArea(area);
    const bool corner = display_.cornerFlag[CurrentView()].load() >= 1;
    // Panes of every layout are placed, not only the current one, so a later SwitchLayout shows
    // panes that already have their geometry. The current view's corner flag only changes the
    // single-pane geometry.
    for (int layout = 0; layout < kLayoutCount; ++layout) {
        for (int i = 0; i < PanesIn(layout); ++i) {
            panes_.pane(layout, i)->SetGeometry(
                PaneGeometry(layout, i, area, corner && layout == kSplit1));
        }
    }
    if (captions_ != nullptr) captions_->Clear();
    // Only the current layout's panes are presented.
    const int layout = CurrentLayout();
    for (int i = 0; i < PanesIn(layout); ++i)
        panes_.pane(layout, i)->Present();
}

int DisplayLayouts::SelectedPaneIndex(int layout) const {
    // Returns the first selected pane, or -1 when none is selected; callers use -1 to skip the
    // deselect.
    for (int i = 0; i < PanesIn(layout); ++i) {
        if (panes_.pane(layout, i)->selected()) return i;
    }
    return -1;
}

void DisplayLayouts::SwitchLayout(int v, int mode) {
    const int old = display_.splitMode[v].load();
    // prevSplitMode is what a double click on the single pane returns to in a normal view.
    display_.prevSplitMode[v].store(old);
    display_.splitMode[v].store(mode);
    for (int i = 0; i < PanesIn(mode); ++i) {
        PaneImage* pane = panes_.pane(mode, i);
        pane->SetVisible(true);
        pane->SetSelected(false);
    }
    // The new layout always starts with its first pane selected and m_nSelChannel at 0.
    view_.m_nSelChannel.store(0);
    panes_.pane(mode, 0)->SetSelected(true);
    // Hiding only on a real change matters: with old == mode, this loop would hide the panes just
    // made visible.
    if (old != mode) {
        for (int i = 0; i < PanesIn(old); ++i)
            panes_.pane(old, i)->SetVisible(false);
    }
}

void DisplayLayouts::ChangeDisplayMode(int mode) {
    if (!IsValidLayout(mode)) return;
    const int v = CurrentView();
    // Choosing the mode already in use does nothing: no request is sent and the panes are not
    // cleared.
    if (display_.splitMode[v].load() == mode) return;
    if (!CurrentDvrInMultiLayout()) {
        SwitchLayout(v, mode);
        // In a normal view the multi-DVR flag follows whether the new mode is the 49-pane layout;
        // group views leave it alone.
        if (view_.m_bGroupView.load() == 0) view_.m_bMultiDvrView.store(mode == kSplit49 ? 1 : 0);
        std::lock_guard lock(layoutMutex_);
        // The lock covers the send and the state writes. The request goes out only when the
        // current slot's DVR is connected, but channelRequestState and m_bWaitKey are set either
        // way.
        if (slots_.IsConnected(CurrentSlot(view_))) SendForCurrentView();
        display_.channelRequestState.store(1);
        view_.m_bWaitKey.store(1);
    } else {
        // When the current DVR already shows the multi-DVR layout, every slot of that view changes
        // mode, each with its own request.
        for (int s : MultiDvrSlots())
            ChangeDisplayModeOf(s, mode);
    }
    if (captions_ != nullptr) captions_->Clear();
    // Both branches end by emptying the queues and clearing the panes, so frames mapped for the
    // old layout are not left on screen. ClearPanes sleeps on this thread for
    // timings_.clearPauseMs.
    ClearPanes();
}

// Unlike ChangeDisplayMode, this clears neither the captions nor the panes.
void DisplayLayouts::ChangeDisplayModeOf(int slot, int mode) {
    if (!IsValidLayout(mode) || slot < 0 || slot >= kViewSlots) return;
    if (display_.splitMode[slot].load() == mode) return;
    SwitchLayout(slot, mode);
    if (view_.m_bGroupView.load() == 0) {
        // The flag follows the current slot's mode, not `slot`'s, so the value can change even
        // when `slot` is a background slot.
        view_.m_bMultiDvrView.store(display_.splitMode[CurrentSlot(view_)].load() == kSplit49);
    }
    std::lock_guard lock(layoutMutex_);
    // The request goes to `slot` itself, even when it is not the current slot.
    if (slots_.IsConnected(slot)) RequestChannelsLocked(slot);
    display_.channelRequestState.store(1);
    view_.m_bWaitKey.store(1);
}

void DisplayLayouts::RebuildPageMap(int v, int layout) {
    switch (layout) {
        case kSplit1:
            // The single pane shows the view's selected channel.
            display_.singleChannel.store(SelectedChannelOf(view_, display_, v)->load());
            break;
        case kSplit4:
            // Page p maps the panes to channels 4p..4p+3; page 3 shows channels 12..15.
            for (int i = 0; i < 4; ++i)
                display_.map4[i].store(4 * display_.pageOf4[v].load() + i);
            break;
        case kSplit9:
            // The second page maps the panes to channels 7..15, so the two pages together cover
            // 0..15, with channels 7 and 8 on both.
            for (int i = 0; i < 9; ++i)
                display_.map9[i].store(display_.pageOf9[v].load() == 1 ? i + 7 : i);
            break;
        case kSplit8:
            // The first page shows channels 0..7 and the second shows channels 8..15.
            for (int i = 0; i < 8; ++i)
                display_.map8[i].store(display_.pageOf8[v].load() == 1 ? i + 8 : i);
            break;
        default:  // the 16-pane map stays the identity; the 49-pane map is reset on request
            break;
    }
}

void DisplayLayouts::ApplyPage(int layout) {
    if (!IsValidLayout(layout)) return;
    // The map is rebuilt before the send so that the mask reflects the new page.
    RebuildPageMap(CurrentView(), layout);
    std::lock_guard lock(layoutMutex_);
    SendForCurrentView();
}

void DisplayLayouts::SelectPane(int index) {
    const int v = CurrentView();
    const int layout = CurrentLayout();
    if (index < 0 || index >= PanesIn(layout)) return;
    std::atomic<int>* audio = AudioChannelOf(view_, display_, v);
    std::atomic<int>* selected = SelectedChannelOf(view_, display_, v);
    const int page4 = display_.pageOf4[v].load();
    const bool second9 = display_.pageOf9[v].load() == 1;
    const bool second8 = display_.pageOf8[v].load() == 1;
    // -1 means no channel was chosen. The single and 49-pane layouts leave the selected channel as
    // it was.
    int channel = -1;
    switch (layout) {
        case kSplit4:
            // Example: in the 4-pane layout on page 2, pane 1 gives channel 9.
            channel = index + 4 * page4;
            break;
        case kSplit9:
            channel = second9 ? index + 7 : index;
            break;
        case kSplit16:
            channel = index;
            break;
        case kSplit8:
            channel = index + (second8 ? 8 : 0);
            break;
        case kSplit49:
            // In the multi-DVR layout the audio channel is the pane index mod 16 (pane 20 gives
            // 4), and the selected channel is unchanged.
            audio->store(index % 16);
            break;
        default:  // the single pane keeps its channel
            break;
    }
    if (channel >= 0) {
        audio->store(channel);
        selected->store(channel);
    }
    WriteLog("Audio_Channel[%d] = %d", v, audio->load());

    // The old pane is deselected before the new one is selected, so at most one pane of the layout
    // is marked.
    const int previous = SelectedPaneIndex(layout);
    if (previous >= 0) panes_.pane(layout, previous)->SetSelected(false);
    int sel = index;
    panes_.pane(layout, index)->SetSelected(true);
    // m_nSelChannel holds the pane index plus the first channel of the page. For the single and
    // 49-pane layouts it is the bare pane index.
    if (layout == kSplit4) sel += 4 * page4;
    if (layout == kSplit9 && second9) sel += 7;
    if (layout == kSplit8 && second8) sel += 8;
    view_.m_nSelChannel.store(sel);
    // GroupEntriesShown reads this stored pane index for a group's single layout.
    if (view_.m_bGroupView.load() != 0) display_.groupSelPane[CurrentGroup(view_)].store(index);
}

void DisplayLayouts::PaneDoubleClick(int index) {
    const int v = CurrentView();
    // Double clicks are ignored while the view's corner flag is set.
    if (display_.cornerFlag[v].load() >= 1) return;
    const int layout = CurrentLayout();
    if (index < 0 || index >= PanesIn(layout)) return;
    const int previous = SelectedPaneIndex(layout);
    if (previous >= 0) panes_.pane(layout, previous)->SetSelected(false);
    int sel = index;
    if (layout == kSplit4) sel += 4 * display_.pageOf4[v].load();
    if (layout == kSplit9 && display_.pageOf9[v].load() == 1) sel += 7;
    view_.m_nSelChannel.store(sel);

    const bool groupView = view_.m_bGroupView.load() != 0;
    if (layout == kSplit1) {
        // From the single pane, a normal view returns to its previous mode and a group view always
        // goes to the 16-pane layout.
        ChangeDisplayMode(groupView ? kSplit16 : display_.prevSplitMode[v].load());
    } else if (layout == kSplit8) {
        // Pane 0 is the large pane of the 8-pane layout, and the clicked pane swaps channels with
        // it. If pane 0 shows channel 0 and pane 5 shows channel 5, clicking pane 5 leaves pane 0
        // on 5 and pane 5 on 0.
        const int large = display_.map8[0].load();
        display_.map8[0].store(display_.map8[index].load());
        display_.map8[index].store(large);
    } else if (layout == kSplit49) {
        // This only copies into the large pane; the clicked pane keeps its channel, so both panes
        // show it.
        if (CurrentDvrInMultiLayout())
            display_.map49[kLargePane49].store(display_.map49[index].load());
    } else {
        // In the other layouts, the clicked pane's channel opens in the single layout.
        ShowSingleChannel(display_.MappedChannel(layout, index));
    }

    // Re-presents the current layout's panes, which now show the swapped map or the new layout.
    Relayout();
    // A layout change has selected its first pane; otherwise the clicked pane is the
    // selected one.
    const int now = CurrentLayout();
    if (now == layout) panes_.pane(now, index)->SetSelected(true);
}

void DisplayLayouts::ShowSingleChannel(int channel) {
    const int v = CurrentView();
    const bool groupView = view_.m_bGroupView.load() != 0;
    // A group view allows channels up to 16. A normal view is limited to the count its DVR
    // reported, so channel 12 on an 8-channel DVR is ignored.
    const int count = groupView ? 16 : slots_.ChannelCount(CurrentSlot(view_));
    if (channel < 0 || channel >= count || channel >= kDisplayChannels) return;
    display_.singleChannel.store(channel);
    AudioChannelOf(view_, display_, v)->store(channel);
    SelectedChannelOf(view_, display_, v)->store(channel);
    // ChangeDisplayMode takes layoutMutex_ itself, so the lock is taken only in the branch that
    // sends directly. Holding it across that call would deadlock on the non-recursive mutex.
    if (CurrentLayout() != kSplit1) {
        ChangeDisplayMode(kSplit1);
    } else {
        std::lock_guard lock(layoutMutex_);
        SendForCurrentView();
    }
}

void DisplayLayouts::ShowSelectWindow(int v) {
    // Views outside 0..7 are ignored.
    if (v < 0 || v >= kViewCount) return;
    const int layout = display_.splitMode[v].load();
    for (int i = 0; i < PanesIn(layout); ++i) {
        PaneImage* pane = panes_.pane(layout, i);
        pane->SetVisible(true);
        pane->SetSelected(false);
    }
}

void DisplayLayouts::HideAllPanes() {
    // Uses the current slot's layout even while a group view is shown.
    const int layout = display_.splitMode[CurrentSlot(view_)].load();
    for (int i = 0; i < PanesIn(layout); ++i)
        panes_.pane(layout, i)->SetVisible(false);
}

void DisplayLayouts::HidePanesOf(int v) {
    if (v < 0 || v >= kViewCount) return;
    const int layout = display_.splitMode[v].load();
    for (int i = 0; i < PanesIn(layout); ++i)
        panes_.pane(layout, i)->SetVisible(false);
}

void DisplayLayouts::ClearPanes() {
    // Queues that the SkipBusy policy treats as busy keep their contents.
    queues_.ResetAll(ResetPolicy::SkipBusy);
    SleepMs(timings_.clearPauseMs);
    const int layout = CurrentLayout();
    // Every pane of the current layout is cleared and presented, so old pictures disappear even
    // from panes that get no new frame.
    for (int i = 0; i < PanesIn(layout); ++i) {
        PaneImage* pane = panes_.pane(layout, i);
        pane->Clear();
        pane->Present();
    }
}

std::vector<int> DisplayLayouts::MappedChannels(int layout) const {
    std::vector<int> channels;
    for (int i = 0; i < PanesIn(layout); ++i)
        channels.push_back(display_.MappedChannel(layout, i));
    return channels;
}

std::uint16_t DisplayLayouts::ChannelMaskFor(int slot) const {
    const bool groupView = view_.m_bGroupView.load() != 0;
    // In a group view the mask follows the group's layout whatever slot is asked for; in a normal
    // view each slot uses its own split mode.
    const int layout = groupView ? CurrentLayout() : display_.splitMode[slot].load();
    // The group's 16-pane layout draws from the group table, and only entries of this slot count:
    // entry 18 sets bit 2 for slot 1.
    if (groupView && layout == kSplit16) {
        std::vector<int> row;
        for (int i = 0; i < 16; ++i)
            row.push_back(view_.groupTable[CurrentGroup(view_)][i].load());
        return GroupChannelMask(row, slot);
    }
    // Every other case, including a group view in another layout, masks the mapped channels of
    // that layout.
    return NormalChannelMask(layout, MappedChannels(layout));
}

std::uint16_t DisplayLayouts::GroupChannelMaskFor(int slot) const {
    const int g = CurrentGroup(view_);
    // Group g's view index; group 1 is view 6. Its page state is read from that view's entries.
    const int v = kFirstGroupView + g;
    std::vector<int> row;
    for (int i = 0; i < kGroupPanes; ++i)
        row.push_back(view_.groupTable[g][i].load());
    GroupPages pages;
    pages.pageOf4 = display_.pageOf4[v].load();
    pages.pageOf8 = display_.pageOf8[v].load();
    pages.pageOf9 = display_.pageOf9[v].load();
    pages.selectedPane = display_.groupSelPane[g].load();
    const std::vector<int> entries =
        GroupEntriesShown(display_.splitMode[v].load(), row, pages, MappedChannels(kSplit49));
    return GroupChannelMask(entries, slot);
}

bool DisplayLayouts::RequestChannels() {
    std::lock_guard lock(layoutMutex_);
    // Always asks for the current slot.
    return RequestChannelsLocked(CurrentSlot(view_));
}

bool DisplayLayouts::RequestGroupChannels(int slot) {
    std::lock_guard lock(layoutMutex_);
    return RequestGroupChannelsLocked(slot);
}

void DisplayLayouts::SendForCurrentView() {
    if (view_.m_bGroupView.load() != 0) {
        // A group's DVRs use slots 0..count-1. The count is capped at kViewSlots, and send
        // failures are not passed back.
        const int count = display_.groupDvrCount[CurrentGroup(view_)].load();
        for (int k = 0; k < count && k < kViewSlots; ++k)
            RequestGroupChannelsLocked(k);
    } else {
        RequestChannelsLocked(CurrentSlot(view_));
    }
}

bool DisplayLayouts::RequestChannelsLocked(int slot) {
    if (slot < 0 || slot >= kViewSlots) return false;
    const bool groupView = view_.m_bGroupView.load() != 0;
    const int layout = groupView ? CurrentLayout() : display_.splitMode[slot].load();
    // In a normal view's multi-DVR layout, `slot` only has to pass the range check: every
    // multi-DVR slot is asked for all sixteen channels.
    if (layout == kSplit49 && !groupView) {
        // Resetting before the sends makes the small panes show channel i mod 16 again, while the
        // large pane keeps its channel.
        display_.ResetMultiDvrMap();
        bool all = true;
        bool first = true;
        for (int s : MultiDvrSlots()) {
            // The gap falls between sends, not before the first; with three slots the GUI thread
            // waits twice, 20 ms by default.
            if (!first) SleepMs(timings_.multiDvrSendGapMs);
            first = false;
            if (requester_.SendChannelMask(s, 0xFFFF)) {
                // A single successful send sets channelRequestState to 17, but the result is true
                // only if every send succeeded.
                display_.channelRequestState.store(17);
            } else {
                all = false;
            }
        }
        return all;
    }
    // A failed send leaves channelRequestState untouched.
    if (!requester_.SendChannelMask(slot, ChannelMaskFor(slot))) return false;
    display_.channelRequestState.store(17);
    return true;
}

bool DisplayLayouts::RequestGroupChannelsLocked(int slot) {
    if (slot < 0 || slot >= kViewSlots) return false;
    if (!requester_.SendChannelMask(slot, GroupChannelMaskFor(slot))) return false;
    display_.channelRequestState.store(17);
    return true;
}

void DisplayLayouts::SleepMs(int ms) const {
    // Zero or negative waits return at once, which lets tests remove the pauses.
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace quenmar
