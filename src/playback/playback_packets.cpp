/*
 * Builds the remote playback packets. Each builder starts from a plain packet (MakePacket) or a
 * repeat-form packet (MakeRepeatPacket) and writes its values at fixed byte offsets. The list
 * requests use 16-bit big-endian fields, and the playback start uses 32-bit little-endian ones.
 */
#include "playback/playback_packets.h"

namespace quenmar {
namespace {

constexpr std::size_t kEventNameSize = 17;

}  // namespace

PktHdr MakePlaybackListRequest(int year, int month) {
    PktHdr pkt = MakePacket(PB_REQ_LIST);
    // For year 2024, month 5, the fields are 0, 2023, 5, 1, 2024, 5, 31. The last day is always
    // 31, whatever the month's length.
    SetU16BE(pkt, 12, 0);
    SetU16BE(pkt, 14, static_cast<std::uint16_t>(year - 1));
    SetU16BE(pkt, 16, static_cast<std::uint16_t>(month));
    SetU16BE(pkt, 18, 1);
    SetU16BE(pkt, 20, static_cast<std::uint16_t>(year));
    SetU16BE(pkt, 22, static_cast<std::uint16_t>(month));
    SetU16BE(pkt, 24, 31);
    return pkt;
}

PktHdr MakeEventListRequest() {
    return MakePacket(EVENT_REQ_LIST);
}

PktHdr MakeLogListRequest() {
    return MakePacket(LOG_REQ_LIST);
}

PktHdr MakePlaybackStart(const PlaybackTime& time) {
    // In the repeat form the code sits again at 12, so the date fields begin at 16.
    PktHdr pkt = MakeRepeatPacket(PB_ACK_LOGOUT);
    SetU32(pkt, 16, static_cast<std::uint32_t>(time.year));
    SetU32(pkt, 20, static_cast<std::uint32_t>(time.month));
    SetU32(pkt, 24, static_cast<std::uint32_t>(time.day));
    SetU32(pkt, 28, static_cast<std::uint32_t>(time.hour));
    SetU32(pkt, 32, static_cast<std::uint32_t>(time.minute));
    return pkt;
}

PktHdr MakePlaybackControl(PlaybackAction action, PlaybackDirection direction,
                           std::uint16_t speed) {
    PktHdr pkt = MakePacket(PB_REQ_CONTROL);
    SetU16BE(pkt, 12, static_cast<std::uint16_t>(action));
    SetU16BE(pkt, 14, static_cast<std::uint16_t>(direction));
    SetU16BE(pkt, 16, speed);
    return pkt;
}

PktHdr MakeEventStart(std::string_view name) {
    PktHdr pkt = MakePacket(CMD_EVENT_START_REQ);
    // The field is the name and its NUL; SetText zero-pads, so the NUL is always there.
    SetText(pkt, 12, kEventNameSize + 1, name.substr(0, kEventNameSize));
    return pkt;
}

PktHdr MakeLiveStart() {
    return MakeRepeatPacket(LIVE_REQ_START);
}

PktHdr MakeLiveStop() {
    return MakeRepeatPacket(LIVE_REQ_STOP);
}

}  // namespace quenmar
