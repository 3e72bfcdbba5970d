/*
 * Owns one StreamReceiver per DVR slot and the ReceiverStatus they all write to: Attach builds the
 * receivers from the session's slots and shared logout and end flag, and RunSlot runs one slot's
 * receive loop on the calling thread.
 */
#include "media/stream_receivers.h"

namespace quenmar {

StreamReceivers::StreamReceivers(FrameQueuePool& pool, ViewState& view, MediaSinks sinks,
                                 StreamTimings timings)
    : m_pool(pool), m_view(view), m_sinks(sinks), m_timings(timings) {}

void StreamReceivers::Attach(const SlotMediaContext& context) {
    // Each call builds fresh receivers for every slot, whose counters and buffers start empty.
    for (int i = 0; i < kDvrSlots; ++i) {
        m_receivers[i] = std::make_unique<StreamReceiver>(*context.dvrSlots[i], m_view, m_status,
                                                          m_pool, m_sinks, context.logout,
                                                          *context.globalEnd, m_timings);
    }
}

void StreamReceivers::RunSlot(int slot) {
    // Slots out of range or not yet attached return at once.
    if (slot < 0 || slot >= kDvrSlots || !m_receivers[slot]) return;
    THFN_NetRcvManager(m_receivers[slot].get());
}

void StreamReceivers::ResetQueues() {
    m_pool.ResetAll(ResetPolicy::SkipBusy);
}

}  // namespace quenmar
