/*
 * Sums the frames received on one view slot's masked channels and reports the media connection
 * lost once that sum, having changed at least once, has stood still for the silence time.
 */
#include "media_watch.h"

namespace dvrctl {

MediaWatch::MediaWatch(const quenmar::ReceiverStatus& status, int slot, std::uint32_t mask,
                       int silenceMs, Clock::time_point now)
    : m_status(status),
      m_slot(slot),
      m_mask(mask),
      m_silence(silenceMs),
      m_last(Received()),
      m_lastChange(now) {}

std::uint64_t MediaWatch::Received() const {
    // A slot outside 0..kViewSlots-1 always sums to zero, so m_flowing never turns true and Lost
    // never fires for it.
    if (m_slot < 0 || m_slot >= quenmar::kViewSlots) return 0;
    const auto& counts = m_status.framesReceived[static_cast<std::size_t>(m_slot)];
    std::uint64_t total = 0;
    for (std::size_t c = 0; c < counts.size(); ++c) {
        if ((m_mask & (1u << c)) != 0) total += counts[c].load(std::memory_order_relaxed);
    }
    return total;
}

bool MediaWatch::Lost(Clock::time_point now) {
    const std::uint64_t received = Received();
    // Any change counts as flow, a smaller sum included, and restarts the silence timer.
    if (received != m_last) {
        m_last = received;
        m_flowing = true;
        m_lastChange = now;
        return false;
    }
    // With silenceMs 2000, frames that stop at 5 s make Lost true from 7 s on; frames that never
    // came keep m_flowing false.
    return m_flowing && now - m_lastChange >= m_silence;
}

}  // namespace dvrctl
