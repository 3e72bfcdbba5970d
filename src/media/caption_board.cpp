/*
 * Keeps the captions on screen and turns frame events into them. CaptionDrawer checks the caption
 * switches and indices, collects fields from the view, receiver status and display state into an
 * input record, builds a Caption and passes it to CaptionBoard::Put. Put replaces the entry with
 * the same origin or appends a new one. When something changed, RequestRepaint calls the stored
 * callback. The pending_ flag folds repeated requests into one until RepaintDelivered, or a
 * missing callback, clears it.
 */
#include "media/caption_board.h"

#include <algorithm>

namespace quenmar {

void CaptionBoard::SetRepaintRequest(RepaintRequest request) {
    std::lock_guard lock(surfaceMutex_);
    request_ = std::move(request);
    // Resets the flag with each new callback. A request left pending for an old callback, or for
    // none, would otherwise make RequestRepaint return early forever.
    pending_.store(false, std::memory_order_release);
}

void CaptionBoard::Put(const Caption& caption) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(captions_.begin(), captions_.end(),
                               [&](const Caption& c) { return c.origin == caption.origin; });
        if (it != captions_.end()) {
            // An identical caption returns before RequestRepaint, so redrawing the same text each
            // frame causes no repaint.
            if (*it == caption) return;  // nothing changed on screen
            *it = caption;
        } else {
            captions_.push_back(caption);
        }
    }
    RequestRepaint();
}

void CaptionBoard::Clear() {
    {
        std::lock_guard lock(mutex_);
        captions_.clear();
    }
    RequestRepaint();
}

std::vector<Caption> CaptionBoard::Snapshot() const {
    std::lock_guard lock(mutex_);
    return captions_;
}

void CaptionBoard::RequestRepaint() {
    // Only the caller that turns the flag from false to true goes on. Example: three Puts before
    // the window repaints send exactly one request.
    if (pending_.exchange(true, std::memory_order_acq_rel)) return;
    // The callback runs while surfaceMutex_ is held, so SetRepaintRequest waits for a running call
    // before it swaps or drops the callback.
    std::lock_guard lock(surfaceMutex_);
    if (request_) {
        request_();
    } else {
        // With no callback, nothing will call RepaintDelivered. The flag is cleared here so later
        // requests are not dropped.
        pending_.store(false, std::memory_order_release);
    }
}

CaptionDrawer::CaptionDrawer(const ViewState& view, const ReceiverStatus& status,
                             DisplayState& display, const SlotStatusSource& slotStatus,
                             CaptionBoard& board)
    : view_(view), status_(status), display_(display), slots_(slotStatus), board_(board) {}

namespace {

bool InRange(int value, int size) {
    return value >= 0 && value < size;
}

}  // namespace

void CaptionDrawer::DrawCaption(int channel, int slot, int position) {
    if (display_.m_bShowCaption.load() == 0 || display_.captionEnable.load() == 0) return;
    if (!InRange(slot, kViewSlots) || !InRange(channel, kStatusChannels)) return;
    const int current = CurrentSlot(view_);
    const bool groupView = view_.m_bGroupView.load() != 0;
    // The multi-DVR path is taken only outside group view, and it is chosen by the current slot's
    // layout. The channel path below indexes splitMode by the current view instead.
    if (!groupView && display_.splitMode[current].load() == kSplit49) {
        if (!InRange(position, 4)) return;
        // The DVR rows show their own DVR's time; the large pane that of the frame's DVR.
        const int timeOf = position == 3 ? slot : position;
        if (!InRange(timeOf, 3)) return;
        MultiDvrCaptionInput in;
        in.position = position;
        in.slot = slot;
        in.channel = channel;
        in.viewMode = slots_.ViewModeOf(slot);
        in.time = status_.lastKeyTimeOf[static_cast<std::size_t>(timeOf)].Get();
        in.area = display_.Area();
        board_.Put(MultiDvrCaption(in));
        return;
    }
    const int v = CurrentViewIndex(view_);
    ChannelCaptionInput in;
    in.layout = display_.splitMode[v].load();
    in.channel = channel;
    in.time = status_.lastKeyTime.Get();
    // A flag counts only when it equals exactly 1.
    in.motion = status_.motionFlag[slot][channel].load() == 1;
    in.sensor = status_.sensorFlag[slot][channel].load() == 1;
    in.isAudioChannel = channel == view_.audioChannel[current].load();
    in.groupView = groupView;
    in.secondPageOf9 = display_.pageOf9[v].load() == 1;
    in.area = display_.Area();
    const Caption caption = ChannelCaption(in);
    // ChannelCaption sets either kOn or kOff, so every channel caption drawn here writes the
    // indicator. Multi-DVR and group captions leave it alone.
    if (caption.lamp != EventLamp::kUnchanged) {
        display_.eventIndicator.store(caption.lamp == EventLamp::kOn ? 1 : 0);
    }
    board_.Put(caption);
}

void CaptionDrawer::DrawGroupCaption(int pane, int slot, int channel) {
    if (display_.m_bShowCaption.load() == 0 || display_.captionEnable.load() == 0) return;
    if (!InRange(pane, kGroupPanes) || !InRange(slot, kViewSlots) ||
        !InRange(channel, kStatusChannels)) {
        return;
    }
    const int g = CurrentGroup(view_);
    if (view_.groupCaptionOff[g].load() != 0) return;
    const int v = kFirstGroupView + g;
    GroupCaptionInput in;
    in.layout = display_.splitMode[v].load();
    // The check comes before the remaining fields are filled, so a group in layout kSplit49 never
    // reaches GroupCaption.
    if (in.layout == kSplit49) return;  // group captions have origins in layouts 0..4 only
    in.pane = pane;
    in.slot = slot;
    in.channel = channel;
    in.time = status_.lastKeyTime.Get();
    in.motion = status_.motionFlag[slot][channel].load() == 1;
    in.sensor = status_.sensorFlag[slot][channel].load() == 1;
    in.selectedPane = pane == display_.groupSelPane[g].load();
    in.secondPageOf9 = display_.pageOf9[v].load() == 1;
    in.area = display_.Area();
    board_.Put(GroupCaption(in));
}

}  // namespace quenmar
