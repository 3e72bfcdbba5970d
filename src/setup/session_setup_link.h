#pragma once

// The setup exchanges over the program's DVR sessions: requests and writes go out on the
// slot's command connection (a write's header and block under its send gate), and an
// abandoned slot has its transfers stopped and its command connection closed at once. The
// full disconnect (the window's state, the slot freed) is left to the caller on the window
// thread: DvrSessions::DisconnectSlot.
//
// Threads: any thread; only offline slots refuse at once.

#include "net/dvr_sessions.h"
#include "setup/setup_exchange.h"

namespace quenmar {

class SessionSetupLink final : public SetupLink {
  public:
    explicit SessionSetupLink(DvrSessions& sessions) : m_sessions(sessions) {}

    bool SendRequest(int slot, const PktHdr& packet) override;
    BlockSendResult SendWithBlock(int slot, const PktHdr& packet,
                                  std::span<const std::uint8_t> block) override;
    void Abandon(int slot) override { m_sessions.StopSlotTransfers(slot); }

  private:
    bool Online(int slot) const;

    DvrSessions& m_sessions;
};

}  // namespace quenmar
