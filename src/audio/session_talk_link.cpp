/*
 * Sends talk-back to a DVR slot: a frame goes as a talk-data header plus its block on the slot's
 * sockets, while a control goes through the sessions' command path.
 */
#include "audio/session_talk_link.h"

namespace quenmar {

bool SessionTalkLink::SendTalkFrame(int slot, std::span<const std::uint8_t> frame) {
    if (slot < 0 || slot >= kDvrSlots) return false;
    DvrSlot& s = m_sessions.Slot(slot);
    if (s.glBConnect.load() == 0) return false;
    const PktHdr pkt = MakeTalkDataPacket(static_cast<std::uint32_t>(frame.size()));
    return NetSendPacketWithBlock(s.sockets, pkt.data(), kPktHdrSize, frame.data(), frame.size()) ==
           BlockSendResult::kSent;
}

bool SessionTalkLink::SendTalkControl(int slot, std::uint32_t code) {
    return m_sessions.SendCommand(slot, MakeRepeatPacket(code)) != 0;
}

}  // namespace quenmar
