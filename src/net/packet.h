#pragma once

// The 76-byte command packet every exchange with a DVR travels in: 8 bytes of magic, the
// u32 little-endian command code, and 64 parameter bytes whose layout depends on the code.
// Offsets given to the accessors below are packet offsets (0..75), the way the protocol's
// field tables count them: "u32 at 12" is the first parameter word.
//
// Threads: a PktHdr is a plain value; each thread works on its own copies.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quenmar {

inline constexpr std::size_t kPktHdrSize = 76;
inline constexpr std::size_t kPktMagicSize = 8;
inline constexpr std::size_t kPktCodeOffset = 8;
inline constexpr std::size_t kPktParamOffset = 12;
inline constexpr std::size_t kPktParamSize = 64;
inline constexpr std::array<std::uint8_t, kPktMagicSize> kPktMagic = {1, 2, 3, 4, 5, 6, 7, 8};

// Command codes. Code 1 carries a sub-code in the u32 at 12 (1 login, 2 logout; the
// accepted login answer carries 0x1001 there); codes 3 and 0x8001 mean different things in
// the two directions.
inline constexpr std::uint32_t CMD_REQ_LOGIN = 1;
inline constexpr std::uint32_t CMD_ACK_LOGIN = 1;
inline constexpr std::uint32_t CMD_REQ_LOGOUT = 1;
inline constexpr std::uint32_t CMD_ACK_LOGOUT = 1;
inline constexpr std::uint32_t CMD_DATA_VIDEO = 2;
inline constexpr std::uint32_t CMD_DATA_AUDIO = 3;
inline constexpr std::uint32_t CMD_TALK_DATA = 3;
inline constexpr std::uint32_t CONTROL_CMD = 5;
inline constexpr std::uint32_t PB_REQ_LIST = 0x4061;
inline constexpr std::uint32_t PB_LIST_RES = 0x4062;
inline constexpr std::uint32_t BACK_REQ_LIST = 0x4071;
inline constexpr std::uint32_t BACK_LIST_RES = 0x4072;
inline constexpr std::uint32_t BACK_REQ_DATA = 0x4073;
inline constexpr std::uint32_t CMD_DATA_BACKUP_VIDEO = 0x4074;
inline constexpr std::uint32_t CMD_DATA_BACKUP_END = 0x4075;
inline constexpr std::uint32_t CMD_DATA_BACKUP_AUDIO = 0x4077;
inline constexpr std::uint32_t EVENT_REQ_LIST = 0x4081;
inline constexpr std::uint32_t EVENT_LIST_RES = 0x4082;
inline constexpr std::uint32_t CMD_EVENT_START_REQ = 0x4083;
inline constexpr std::uint32_t PB_ACK_LOGOUT = 0x4110;  // playback start at a date and time
inline constexpr std::uint32_t PB_REQ_CONTROL = 0x412C;
inline constexpr std::uint32_t LOG_REQ_LIST = 0x4130;
inline constexpr std::uint32_t LOG_LIST_RES = 0x4131;
inline constexpr std::uint32_t FIND_USER_REQ = 0x4140;
inline constexpr std::uint32_t FIND_USER_RES = 0x4141;
inline constexpr std::uint32_t LIVE_REQ_START = 0x4200;
inline constexpr std::uint32_t LIVE_REQ_STOP = 0x4202;
inline constexpr std::uint32_t LIVE_ACK_LOGOUT = 0x4300;  // the keep-alive
inline constexpr std::uint32_t LIVE_ACK_LOGOUT_RES = 0x4301;
inline constexpr std::uint32_t PTZ_REQ_MOVE = 0x5001;
inline constexpr std::uint32_t PTZ_REQ_5002 = 0x5002;
inline constexpr std::uint32_t PTZ_REQ_5003 = 0x5003;
inline constexpr std::uint32_t PTZ_REQ_5005 = 0x5005;
inline constexpr std::uint32_t PTZ_REQ_5006 = 0x5006;
inline constexpr std::uint32_t PTZ_REQ_5007 = 0x5007;
inline constexpr std::uint32_t PTZ_REQ_5008 = 0x5008;
inline constexpr std::uint32_t PTZ_REQ_5009 = 0x5009;
inline constexpr std::uint32_t QUICK_INFO = 0x7001;
inline constexpr std::uint32_t QUICK_INFO_RES = 0x7002;
inline constexpr std::uint32_t CMD_CAMERA_INFO_GET_REQ = 0x7003;
inline constexpr std::uint32_t CMD_CAMERA_INFO_GET_RES = 0x7004;
inline constexpr std::uint32_t CMD_DISPLAY_INFO_GET_REQ = 0x7005;
inline constexpr std::uint32_t CMD_DISPLAY_INFO_GET_RES = 0x7006;
inline constexpr std::uint32_t CMD_RECORD_INFO_GET_REQ = 0x7007;
inline constexpr std::uint32_t CMD_RECORD_INFO_GET_RES = 0x7008;
inline constexpr std::uint32_t CMD_EVENT_INFO_GET_REQ = 0x7009;
inline constexpr std::uint32_t CMD_EVENT_INFO_GET_RES = 0x7010;  // not request + 1
inline constexpr std::uint32_t CMD_NETWORK_INFO_GET_REQ = 0x7013;
inline constexpr std::uint32_t CMD_NETWORK_INFO_GET_RES = 0x7014;
inline constexpr std::uint32_t QONE_INFO = 0x7015;
inline constexpr std::uint32_t QONE_INFO_RES = 0x7016;
inline constexpr std::uint32_t CMD_CAMERA_INFO_SET_REQ = 0x7103;
inline constexpr std::uint32_t CMD_DISPLAY_INFO_SET_REQ = 0x7105;
inline constexpr std::uint32_t CMD_RECORD_INFO_SET_REQ = 0x7107;
inline constexpr std::uint32_t CMD_EVENT_INFO_SET_REQ = 0x7109;
inline constexpr std::uint32_t CMD_NETWORK_INFO_SET_REQ = 0x7113;
inline constexpr std::uint32_t CMD_QONE_INFO_SET_REQ = 0x7115;
inline constexpr std::uint32_t NOTICE_MSG = 0x8001;
inline constexpr std::uint32_t AUDIO_REQ_START = 0x8005;
inline constexpr std::uint32_t AUDIO_REQ_STOP = 0x8007;
inline constexpr std::uint32_t TALK_REQ_START = 0x8009;
inline constexpr std::uint32_t TALK_REQ_STOP = 0x8011;

// Sub-codes and answer values of code 1.
inline constexpr std::uint32_t kLoginSubCode = 1;
inline constexpr std::uint32_t kLogoutSubCode = 2;
inline constexpr std::uint32_t kLoginAccepted = 0x1001;

// Data blocks: entry sizes of the paged list answers, block sizes of the setup answers, and
// the block every setup write carries (also the size of the buffer list answers are read into).
inline constexpr std::size_t kPbListEntrySize = 24;
inline constexpr std::size_t kBackListEntrySize = 28;
inline constexpr std::size_t kEventListEntrySize = 24;
inline constexpr std::size_t kSetupBlockSize = 4500;

// Size of the data block that follows an answer with a fixed block (the setup GET answers),
// or 0 when the code carries none (list answers size their block by their entry count).
std::size_t FixedAnswerBlockSize(std::uint32_t code);

// True for every code of the command table, in either direction.
bool IsKnownCommandCode(std::uint32_t code);

// The table name of a code for diagnostics ("LIVE_REQ_START"); "?" for codes outside the
// table. Codes with two meanings give the request's name.
const char* CommandName(std::uint32_t code);

struct PktHdr {
    std::array<std::uint8_t, kPktHdrSize> bytes{};

    std::uint32_t idxCmd() const;
    std::uint8_t* data() { return bytes.data(); }
    const std::uint8_t* data() const { return bytes.data(); }
};

// The magic, the code, and all parameters zero.
PktHdr MakePacket(std::uint32_t code);
// A packet of the repeat form: the code again in the u32 at 12.
PktHdr MakeRepeatPacket(std::uint32_t code);
// Reads a received packet; `bytes` must hold kPktHdrSize bytes.
PktHdr PacketFromBytes(const std::uint8_t* bytes);

// Field access at packet offsets. A field that would reach past the packet is not written
// and reads as 0 / empty, so a wrong offset can never touch memory outside the 76 bytes.
void SetU32(PktHdr& pkt, std::size_t offset, std::uint32_t value);
std::uint32_t GetU32(const PktHdr& pkt, std::size_t offset);
void SetU16BE(PktHdr& pkt, std::size_t offset, std::uint16_t value);
std::uint16_t GetU16BE(const PktHdr& pkt, std::size_t offset);
// Copies at most `fieldSize` bytes and zero-pads the rest; a text that fills the field has
// no NUL inside it.
void SetText(PktHdr& pkt, std::size_t offset, std::size_t fieldSize, std::string_view text);
// The text up to the first NUL inside the field, or the whole field when it has none.
std::string GetText(const PktHdr& pkt, std::size_t offset, std::size_t fieldSize);

// One page of a paged list answer: entries sent so far (u32 at 12, this page included), the
// whole list's length (u32 at 16) and the number of entries in this page's data block (u32
// at 28). Entry k of the block has list position sentSoFar - count + k.
struct ListChunk {
    std::uint32_t sentSoFar = 0;
    std::uint32_t total = 0;
    std::uint32_t count = 0;

    static ListChunk From(const PktHdr& pkt);
    // Complete when sentSoFar >= total - 1 in unsigned 32-bit arithmetic; so a list
    // announced with total 0 never completes by itself and its requester's wait ends it.
    bool IsComplete() const { return sentSoFar >= total - 1u; }
    // List position of the block's first entry; only meaningful when count <= sentSoFar.
    std::uint32_t FirstPosition() const { return sentSoFar - count; }
};

}  // namespace quenmar
