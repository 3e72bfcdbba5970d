#pragma once

// The captions currently shown above the panes, and the code that writes them for a frame.
//
// CaptionBoard keeps one caption per origin (a newer text at the same place replaces the
// older one, as text drawn over text would) and asks the window for a repaint, at most one
// request pending at a time however many captions arrive.
//
// CaptionDrawer turns DrawCaption / DrawGroupCaption calls (channel, DVR slot, position) into
// captions, reading the view, the receivers' motion/sensor flags and key frame times, and the
// display state; it also switches the event indicator.
//
// Threads: Put, Clear and the Draw calls from any thread (decode threads, stream receive
// threads, the GUI thread); Snapshot and RepaintDelivered from the GUI thread. The board's
// captions are guarded by its mutex; the repaint flag is an atomic; the surface pointer is
// guarded by surfaceMutex_ so the window can detach while other threads still draw.

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "media/captions.h"
#include "media/display_state.h"
#include "media/receiver_status.h"

namespace quenmar {

class CaptionBoard {
  public:
    // Called (on any thread, must not block) to ask the GUI thread for one repaint; the
    // window calls RepaintDelivered before it repaints.
    using RepaintRequest = std::function<void()>;

    void SetRepaintRequest(RepaintRequest request);
    // Shows `caption`, replacing one at the same origin.
    void Put(const Caption& caption);
    // Removes every caption (the caption area is invalidated).
    void Clear();
    std::vector<Caption> Snapshot() const;
    void RepaintDelivered() { pending_.store(false, std::memory_order_release); }

  private:
    void RequestRepaint();

    mutable std::mutex mutex_;
    std::vector<Caption> captions_;  // guarded by mutex_
    std::atomic<bool> pending_{false};
    std::mutex surfaceMutex_;
    RepaintRequest request_;  // guarded by surfaceMutex_
};

class CaptionDrawer {
  public:
    CaptionDrawer(const ViewState& view, const ReceiverStatus& status, DisplayState& display,
                  const SlotStatusSource& slotStatus, CaptionBoard& board);

    // The caption of channel c of DVR s at position p (1 in layouts 0..4; the DVR row 0..2 or
    // 3 for the large pane in the multi-DVR layout). Nothing while either caption switch is
    // off.
    void DrawCaption(int channel, int slot, int position);
    // The caption of pane i of the current group's view, showing channel c of DVR s. Nothing
    // while captions are off or the group's captions are.
    void DrawGroupCaption(int pane, int slot, int channel);

  private:
    const ViewState& view_;
    const ReceiverStatus& status_;
    DisplayState& display_;
    const SlotStatusSource& slots_;
    CaptionBoard& board_;
};

}  // namespace quenmar
