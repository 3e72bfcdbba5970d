#pragma once

// The talk sender's way to the DVRs: the slots' command connections, through the send gate
// (packet and block go out together).
//
// Threads: called on the talk sender's thread; the sessions' sockets are shared safely.

#include "audio/talk_sender.h"
#include "net/dvr_sessions.h"

namespace quenmar {

class SessionTalkLink final : public TalkLink {
  public:
    explicit SessionTalkLink(DvrSessions& sessions) : m_sessions(sessions) {}
    bool SendTalkFrame(int slot, std::span<const std::uint8_t> frame) override;
    bool SendTalkControl(int slot, std::uint32_t code) override;

  private:
    DvrSessions& m_sessions;
};

}  // namespace quenmar
