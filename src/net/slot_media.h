#pragma once

// The media side of the five DVR slots as the session manager sees it. The stream receive
// threads read the media connections and fill the frame queues, which belong to the layer above
// this one; the session manager only starts those threads, joins them and empties the queues
// after a logout, so it reaches them through this interface.
//
// Threads: Attach runs once on the thread that builds the session manager, before any thread
// starts; RunSlot is the body of slot `slot`'s stream receive thread (started and joined by the
// session manager); ResetQueues is called by whichever thread performs a logout.

#include <array>
#include <atomic>
#include <functional>

#include "net/dvr_slot.h"

namespace quenmar {

struct SlotMediaContext {
    std::array<DvrSlot*, kDvrSlots> dvrSlots{};
    // Performs the slot's logout; the stream receive thread runs it when a disconnect is asked.
    std::function<void(int)> logout;
    // The program's end flag of the stream receive threads (each slot has its own as well).
    const std::atomic<int>* globalEnd = nullptr;
};

class SlotMedia {
  public:
    virtual ~SlotMedia() = default;
    virtual void Attach(const SlotMediaContext& context) = 0;
    // Returns once the global or the slot's end flag is set.
    virtual void RunSlot(int slot) = 0;
    virtual void ResetQueues() = 0;
};

}  // namespace quenmar
