#pragma once

// The PTZ command packet: the 76-byte command packet with the code (u32 little-endian at 8),
// the camera channel (0-based, u16 big-endian at 12) and the value (u16 big-endian at 14);
// the other parameter bytes are zero. The DVR answers nothing.
//
// Threads: plain values and functions.

#include <cstdint>
#include <optional>
#include <string>

#include "net/packet.h"

namespace quenmar {

inline constexpr std::size_t kPtzChannelOffset = 12;
inline constexpr std::size_t kPtzValueOffset = 14;

// Values of the codes (see net/packet.h for the codes themselves).
inline constexpr std::uint16_t kPtzValueStop = 0xFFFF;  // any motion code: stop
inline constexpr std::uint16_t kPtzMoveUp = 0x1000;
inline constexpr std::uint16_t kPtzMoveDown = 0x0000;
inline constexpr std::uint16_t kPtzMoveLeft = 0x0100;
inline constexpr std::uint16_t kPtzMoveRight = 0x1100;
inline constexpr std::uint16_t kPtzLensIn = 0x0100;   // zoom in, focus in
inline constexpr std::uint16_t kPtzLensOut = 0x0000;  // zoom out, focus out
inline constexpr std::uint16_t kPtzPatternStart = 0x0100;
inline constexpr std::uint16_t kPtzPatternSave = 0x0000;
inline constexpr std::uint16_t kPtzPatternRun = 0xFFFF;
inline constexpr std::uint16_t kPtzPresetStore = 0x0100;
inline constexpr std::uint16_t kPtzPresetClear = 0x0000;
inline constexpr std::uint16_t kPtzIrOn = 0x0100;
inline constexpr std::uint16_t kPtzIrOff = 0x0000;
inline constexpr std::uint16_t kPtzFlip = 0x0100;        // with PTZ_REQ_5008
inline constexpr std::uint16_t kPtzPatternEnd = 0x0000;  // with PTZ_REQ_5008

// One command as a button sends it; the channel comes from the target.
struct PtzCommand {
    std::uint32_t code = 0;
    std::uint16_t value = 0;
    bool operator==(const PtzCommand&) const = default;
};

inline constexpr PtzCommand kPtzStopCommand{PTZ_REQ_MOVE, kPtzValueStop};

PktHdr MakePtzPacket(const PtzCommand& command, int channel);

// The fields of a PTZ packet, for what receives or shows one.
struct PtzPacketFields {
    PtzCommand command;
    int channel = 0;
    bool zeroPadding = true;  // bytes 16..75 all zero
};
// Nothing when the code is not a PTZ code.
std::optional<PtzPacketFields> ParsePtzPacket(const PktHdr& packet);

// "PTZ 0x5001 ch=03 value=0xFFFF" (channel 1-based), the way tools print a packet sent.
std::string DescribePtzPacket(const PtzCommand& command, int channel);

}  // namespace quenmar
