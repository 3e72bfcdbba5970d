/*
 * Every send first checks that the slot is in range and marked connected, so an offline slot
 * refuses without touching its connection. Otherwise the request, or the header with its block,
 * goes to the sessions' transport and its outcome is returned.
 */
#include "setup/session_setup_link.h"

namespace quenmar {

bool SessionSetupLink::Online(int slot) const {
    return slot >= 0 && slot < kDvrSlots && m_sessions.Slot(slot).glBConnect.load() != 0;
}

bool SessionSetupLink::SendRequest(int slot, const PktHdr& packet) {
    return Online(slot) && m_sessions.SendCommand(slot, packet) != 0;
}

BlockSendResult SessionSetupLink::SendWithBlock(int slot, const PktHdr& packet,
                                                std::span<const std::uint8_t> block) {
    if (!Online(slot)) return BlockSendResult::kNothingSent;
    return NetSendPacketWithBlock(m_sessions.Slot(slot).sockets, packet.data(), kPktHdrSize,
                                  block.data(), block.size());
}

}  // namespace quenmar
