/*
 * Builds, parses and describes PTZ command packets. The channel and value are written and read as
 * big-endian 16-bit fields at fixed offsets, on top of the generic packet that MakePacket gives
 * for the code.
 */
#include "ptz/ptz_packet.h"

#include <cstdio>

namespace quenmar {

PktHdr MakePtzPacket(const PtzCommand& command, int channel) {
    PktHdr packet = MakePacket(command.code);
    // The channel is cast to 16 bits as given; callers pass it 0-based.
    SetU16BE(packet, kPtzChannelOffset, static_cast<std::uint16_t>(channel));
    SetU16BE(packet, kPtzValueOffset, command.value);
    return packet;
}

std::optional<PtzPacketFields> ParsePtzPacket(const PktHdr& packet) {
    const std::uint32_t code = packet.idxCmd();
    // Codes outside PTZ_REQ_MOVE..PTZ_REQ_5009 give nothing, and so does the one excluded code
    // inside that range.
    if (code < PTZ_REQ_MOVE || code > PTZ_REQ_5009 || code == 0x5004) return std::nullopt;
    PtzPacketFields fields;
    fields.command = {code, GetU16BE(packet, kPtzValueOffset)};
    fields.channel = GetU16BE(packet, kPtzChannelOffset);
    // zeroPadding becomes false at the first nonzero byte after the value field and stays false.
    for (std::size_t i = kPtzValueOffset + 2; i < kPktHdrSize; ++i)
        fields.zeroPadding = fields.zeroPadding && packet.bytes[i] == 0;
    return fields;
}

std::string DescribePtzPacket(const PtzCommand& command, int channel) {
    char text[48];
    std::snprintf(text, sizeof text, "PTZ 0x%04X ch=%02d value=0x%04X",
                  static_cast<unsigned>(command.code), channel + 1,
                  static_cast<unsigned>(command.value));
    return text;
}

}  // namespace quenmar
