/*
 * Answers the slot questions from the sessions' per-slot atomics; an out-of-range slot reads as
 * not connected, no disconnect request, live view and no channels.
 */
#include "session_status.h"

namespace dvrctl {

bool SessionStatus::IsConnected(int slot) const {
    return Valid(slot) && m_sessions.Slot(slot).glBConnect.load() != 0;
}

bool SessionStatus::DisconnectRequested(int slot) const {
    return Valid(slot) && m_sessions.Slot(slot).glBReqDisconnect.load() != 0;
}

int SessionStatus::ViewModeOf(int slot) const {
    return Valid(slot) ? m_sessions.Slot(slot).ViewMode.load() : quenmar::kViewLive;
}

int SessionStatus::ChannelCount(int slot) const {
    return Valid(slot) ? m_sessions.Slot(slot).m_nMaxChannel.load() : 0;
}

}  // namespace dvrctl
