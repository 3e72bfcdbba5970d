/*
 * Builds and reads the fixed 76-byte command packets. A new packet gets the magic and the
 * little-endian code, and every field access goes through Fits, so an offset past the packet
 * writes nothing and reads 0 or an empty string. Two tables keyed by code give the fixed
 * data-block size of some answers and a name for diagnostics. IsKnownCommandCode is derived from
 * the name table. ListChunk reads the paging words of a list answer.
 */
#include "net/packet.h"

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"

namespace quenmar {
namespace {

// Written without offset + size so that nothing can wrap. Offset 74 with size 4 fails because 4 >
// 76 - 74, and offset 80 fails the first test before the subtraction could underflow.
bool Fits(std::size_t offset, std::size_t size) {
    return offset <= kPktHdrSize && size <= kPktHdrSize - offset;
}

}  // namespace

// Seven answer codes have a fixed block. Every other code, including list answers and unknown
// codes, gives 0.
std::size_t FixedAnswerBlockSize(std::uint32_t code) {
    switch (code) {
        case QUICK_INFO_RES:
            return 841;
        case CMD_CAMERA_INFO_GET_RES:
            return 22;
        case CMD_DISPLAY_INFO_GET_RES:
            return 331;
        case CMD_RECORD_INFO_GET_RES:
            return 99;
        case CMD_EVENT_INFO_GET_RES:
            return 26;
        case CMD_NETWORK_INFO_GET_RES:
            return 131;
        case QONE_INFO_RES:
            return 6;
        default:
            return 0;
    }
}

const char* CommandName(std::uint32_t code) {
    // Where two constants share a value, only one of them can be a case label. So code 1 is named
    // CMD_REQ_LOGIN and code 3 CMD_DATA_AUDIO.
    switch (code) {
        case CMD_REQ_LOGIN:
            return "CMD_REQ_LOGIN";
        case CMD_DATA_VIDEO:
            return "CMD_DATA_VIDEO";
        case CMD_DATA_AUDIO:
            return "CMD_DATA_AUDIO";
        case CONTROL_CMD:
            return "CONTROL_CMD";
        case PB_REQ_LIST:
            return "PB_REQ_LIST";
        case PB_LIST_RES:
            return "PB_LIST_RES";
        case BACK_REQ_LIST:
            return "BACK_REQ_LIST";
        case BACK_LIST_RES:
            return "BACK_LIST_RES";
        case BACK_REQ_DATA:
            return "BACK_REQ_DATA";
        case CMD_DATA_BACKUP_VIDEO:
            return "CMD_DATA_BACKUP_VIDEO";
        case CMD_DATA_BACKUP_END:
            return "CMD_DATA_BACKUP_END";
        case CMD_DATA_BACKUP_AUDIO:
            return "CMD_DATA_BACKUP_AUDIO";
        case EVENT_REQ_LIST:
            return "EVENT_REQ_LIST";
        case EVENT_LIST_RES:
            return "EVENT_LIST_RES";
        case CMD_EVENT_START_REQ:
            return "CMD_EVENT_START_REQ";
        case PB_ACK_LOGOUT:
            return "PB_ACK_LOGOUT";
        case PB_REQ_CONTROL:
            return "PB_REQ_CONTROL";
        case LOG_REQ_LIST:
            return "LOG_REQ_LIST";
        case LOG_LIST_RES:
            return "LOG_LIST_RES";
        case FIND_USER_REQ:
            return "FIND_USER_REQ";
        case FIND_USER_RES:
            return "FIND_USER_RES";
        case LIVE_REQ_START:
            return "LIVE_REQ_START";
        case LIVE_REQ_STOP:
            return "LIVE_REQ_STOP";
        case LIVE_ACK_LOGOUT:
            return "LIVE_ACK_LOGOUT";
        case LIVE_ACK_LOGOUT_RES:
            return "LIVE_ACK_LOGOUT_RES";
        case PTZ_REQ_MOVE:
            return "PTZ_REQ_MOVE";
        case PTZ_REQ_5002:
            return "PTZ_REQ_5002";
        case PTZ_REQ_5003:
            return "PTZ_REQ_5003";
        case PTZ_REQ_5005:
            return "PTZ_REQ_5005";
        case PTZ_REQ_5006:
            return "PTZ_REQ_5006";
        case PTZ_REQ_5007:
            return "PTZ_REQ_5007";
        case PTZ_REQ_5008:
            return "PTZ_REQ_5008";
        case PTZ_REQ_5009:
            return "PTZ_REQ_5009";
        case QUICK_INFO:
            return "QUICK_INFO";
        case QUICK_INFO_RES:
            return "QUICK_INFO_RES";
        case CMD_CAMERA_INFO_GET_REQ:
            return "CMD_CAMERA_INFO_GET_REQ";
        case CMD_CAMERA_INFO_GET_RES:
            return "CMD_CAMERA_INFO_GET_RES";
        case CMD_DISPLAY_INFO_GET_REQ:
            return "CMD_DISPLAY_INFO_GET_REQ";
        case CMD_DISPLAY_INFO_GET_RES:
            return "CMD_DISPLAY_INFO_GET_RES";
        case CMD_RECORD_INFO_GET_REQ:
            return "CMD_RECORD_INFO_GET_REQ";
        case CMD_RECORD_INFO_GET_RES:
            return "CMD_RECORD_INFO_GET_RES";
        case CMD_EVENT_INFO_GET_REQ:
            return "CMD_EVENT_INFO_GET_REQ";
        case CMD_EVENT_INFO_GET_RES:
            return "CMD_EVENT_INFO_GET_RES";
        case CMD_NETWORK_INFO_GET_REQ:
            return "CMD_NETWORK_INFO_GET_REQ";
        case CMD_NETWORK_INFO_GET_RES:
            return "CMD_NETWORK_INFO_GET_RES";
        case QONE_INFO:
            return "QONE_INFO";
        case QONE_INFO_RES:
            return "QONE_INFO_RES";
        case CMD_CAMERA_INFO_SET_REQ:
            return "CMD_CAMERA_INFO_SET_REQ";
        case CMD_DISPLAY_INFO_SET_REQ:
            return "CMD_DISPLAY_INFO_SET_REQ";
        case CMD_RECORD_INFO_SET_REQ:
            return "CMD_RECORD_INFO_SET_REQ";
        case CMD_EVENT_INFO_SET_REQ:
            return "CMD_EVENT_INFO_SET_REQ";
        case CMD_NETWORK_INFO_SET_REQ:
            return "CMD_NETWORK_INFO_SET_REQ";
        case CMD_QONE_INFO_SET_REQ:
            return "CMD_QONE_INFO_SET_REQ";
        case NOTICE_MSG:
            return "NOTICE_MSG";
        case AUDIO_REQ_START:
            return "AUDIO_REQ_START";
        case AUDIO_REQ_STOP:
            return "AUDIO_REQ_STOP";
        case TALK_REQ_START:
            return "TALK_REQ_START";
        case TALK_REQ_STOP:
            return "TALK_REQ_STOP";
        default:
            return "?";
    }
}

bool IsKnownCommandCode(std::uint32_t code) {
    // Works because "?" is the only name in the table starting with '?', so only codes that reach
    // the default case count as unknown.
    return CommandName(code)[0] != '?';
}

std::uint32_t PktHdr::idxCmd() const {
    // The code is the little-endian u32 right after the 8-byte magic.
    return LoadU32LE(bytes.data() + kPktCodeOffset);
}

PktHdr MakePacket(std::uint32_t code) {
    PktHdr pkt;
    // Only the magic and the code are written; the parameter bytes stay zero from the
    // value-initialised array.
    std::copy(kPktMagic.begin(), kPktMagic.end(), pkt.bytes.begin());
    StoreU32LE(pkt.bytes.data() + kPktCodeOffset, code);
    return pkt;
}

PktHdr MakeRepeatPacket(std::uint32_t code) {
    PktHdr pkt = MakePacket(code);
    // The same code goes into the first parameter word. For example, MakeRepeatPacket(QUICK_INFO)
    // carries 0x7001 at both 8 and 12.
    SetU32(pkt, 12, code);
    return pkt;
}

PktHdr PacketFromBytes(const std::uint8_t* bytes) {
    PktHdr pkt;
    // Copies exactly kPktHdrSize bytes without looking at them; the magic is not checked here.
    std::memcpy(pkt.bytes.data(), bytes, kPktHdrSize);
    return pkt;
}

void SetU32(PktHdr& pkt, std::size_t offset, std::uint32_t value) {
    // A write that does not fit is dropped without notice, so SetU32(pkt, 74, v) leaves the packet
    // unchanged.
    if (Fits(offset, 4)) StoreU32LE(pkt.bytes.data() + offset, value);
}

std::uint32_t GetU32(const PktHdr& pkt, std::size_t offset) {
    return Fits(offset, 4) ? LoadU32LE(pkt.bytes.data() + offset) : 0;
}

void SetU16BE(PktHdr& pkt, std::size_t offset, std::uint16_t value) {
    // Unlike the u32 accessors, these fields are big-endian.
    if (Fits(offset, 2)) StoreU16BE(pkt.bytes.data() + offset, value);
}

std::uint16_t GetU16BE(const PktHdr& pkt, std::size_t offset) {
    return Fits(offset, 2) ? LoadU16BE(pkt.bytes.data() + offset) : 0;
}

void SetText(PktHdr& pkt, std::size_t offset, std::size_t fieldSize, std::string_view text) {
    // A field that does not fit leaves the packet untouched rather than receiving a shorter
    // prefix.
    if (!Fits(offset, fieldSize)) return;
    std::uint8_t* field = pkt.bytes.data() + offset;
    // Example with an 8-byte field: "password1" copies 8 bytes and pads none, leaving no NUL; "pw"
    // copies 2 and zeroes 6; an empty text zeroes the whole field.
    const std::size_t n = std::min(fieldSize, text.size());
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, fieldSize - n);
}

std::string GetText(const PktHdr& pkt, std::size_t offset, std::size_t fieldSize) {
    if (!Fits(offset, fieldSize)) return {};
    const char* field = reinterpret_cast<const char*>(pkt.bytes.data() + offset);
    // strnlen stops at fieldSize, so a field with no NUL is read whole and the read never leaves
    // the field.
    return std::string(field, strnlen(field, fieldSize));
}

ListChunk ListChunk::From(const PktHdr& pkt) {
    // sentSoFar, total and count come from the words at 12, 16 and 28; the words at 20 and 24 are
    // not read.
    return ListChunk{GetU32(pkt, 12), GetU32(pkt, 16), GetU32(pkt, 28)};
}

}  // namespace quenmar
