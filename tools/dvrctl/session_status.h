#pragma once

// What dvrctl's decoding needs to know about the DVR slots, read from the session engine's
// per-slot atomics.
//
// Threads: any; every read is one atomic load. The sessions must outlive this object.

#include "media/display_state.h"
#include "net/dvr_sessions.h"

namespace dvrctl {

class SessionStatus : public quenmar::SlotStatusSource {
  public:
    explicit SessionStatus(const quenmar::DvrSessions& sessions) : m_sessions(sessions) {}

    bool IsConnected(int slot) const override;
    bool DisconnectRequested(int slot) const override;
    int ViewModeOf(int slot) const override;
    int ChannelCount(int slot) const override;

  private:
    static bool Valid(int slot) { return slot >= 0 && slot < quenmar::kDvrSlots; }
    const quenmar::DvrSessions& m_sessions;
};

}  // namespace dvrctl
