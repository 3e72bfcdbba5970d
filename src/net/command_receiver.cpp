/*
 * Reads answers from one DVR slot's command connection and turns them into stored state. Run polls
 * until told to end. On each turn ReadPacket takes the slot's read gate, reads one fixed-size
 * header and any data block it announces into m_block, and fills a Received record. Dispatch then
 * acts on that record after the gate is released. List pages and log lines become ListRecord
 * vectors handed to the AnswerStore, setup answers are stored as raw blocks, and notices and user
 * lines go to the listener. m_block is reused by every read, so a Received is only meaningful
 * until the next ReadPacket.
 */
#include "net/command_receiver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "base/log.h"
#include "base/view_state.h"
#include "net/transport.h"

namespace quenmar {
namespace {

// Answer layouts read here.
constexpr std::size_t kUserTextOffset = 12;
constexpr std::size_t kUserTextSize = 20;  // NUL-terminated within 12..31
constexpr std::size_t kUserPositionOffset = 32;
constexpr std::size_t kUserTotalOffset = 36;
constexpr std::size_t kLogPositionOffset = 44;
constexpr std::size_t kLogTotalOffset = 48;
constexpr std::size_t kNoticeKindOffset = 12;
constexpr std::size_t kNoticeNumberOffset = 16;
constexpr std::size_t kNoticeTextOffset = 20;
// The notice text runs from its offset to the end of the fixed-size packet.
constexpr std::size_t kNoticeTextSize = kPktHdrSize - kNoticeTextOffset;
// A CONTROL_CMD packet is stored by StoreControlWords only when its word at byte 12 equals this;
// any other value is ignored.
constexpr std::uint32_t kControlStateMarker = 1;
// The notice that voids a playback or event list wait.
constexpr std::uint32_t kNoticeKindMessage = 1;
// Compared byte for byte with the received notice text, so it must match the DVR's spelling
// exactly.
constexpr std::string_view kNoPlayFileNotice = "Cann't Find Event Play File";

// Camera record fields logged for the selected channel.
constexpr std::size_t kCamPtzProtocol = 15;
constexpr std::size_t kCamPtzBaudrate = 16;
constexpr std::size_t kCamPtzSpeed = 17;
constexpr std::size_t kCamPtzId = 18;
// Event block: first sensor input.
constexpr std::size_t kEventSensorIn0 = 1;
// Network block: addresses, one octet per byte.
constexpr std::size_t kNetIp = 1;
constexpr std::size_t kNetSubnet = 5;
// Each address takes four bytes, so the gateway's last octet is byte 12 and a block needs 13 bytes
// before all three addresses are logged.
constexpr std::size_t kNetGateway = 9;
// The size the display structure has in memory, which its log line has always shown (the DVR
// sends one byte less).
constexpr int kDisplayStructSize = 332;

// strnlen stops at the first NUL or at size, so an unterminated field yields exactly size
// characters and never reads past it; a 20-byte field holding "abc" and a NUL gives "abc".
std::string TextIn(const std::uint8_t* field, std::size_t size) {
    const auto* chars = reinterpret_cast<const char*>(field);
    return std::string(chars, strnlen(chars, size));
}

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// For position 3, total 10 and text "bob" the line is "[3/ 10] bob ". The values are printed as
// signed ints, and snprintf cuts the head rather than overflowing the 48 bytes.
std::string FormatUserLine(std::uint32_t position, std::uint32_t total, const std::string& text) {
    char head[48];
    std::snprintf(head, sizeof head, "[%d/ %d] ", static_cast<int>(position),
                  static_cast<int>(total));
    return std::string(head) + text + " ";
}

// Year is zero-padded to four digits and the other fields to two, and the text follows one space
// later; snprintf truncates the head instead of overflowing it if a value is very large.
std::string FormatNoticeLine(int year, int month, int day, int hour, int minute, int second,
                             const std::string& text) {
    char head[64];
    std::snprintf(head, sizeof head, "%04d-%02d-%02d:%02d:%02d:%02d ", year, month, day, hour,
                  minute, second);
    return std::string(head) + text;
}

// Only references and a copy of the pointer array are kept, so the slots, view and answer store
// must outlive the receiver.
CommandReceiver::CommandReceiver(DvrSlot& slot, const std::array<DvrSlot*, kDvrSlots>& slots,
                                 const ViewState& view, AnswerStore& answers,
                                 CommandListener* listener, int idleMs)
    : m_slot(slot),
      m_slots(slots),
      m_view(view),
      m_answers(answers),
      m_listener(listener),
      m_idleMs(idleMs) {}

void CommandReceiver::Run() {
    for (;;) {
        // The end flag is cleared on the way out, so a later Run on the same slot does not stop at
        // once.
        if (m_slot.m_bEndCmdThread.load() != 0) {
            m_slot.m_bEndCmdThread.store(0);
            return;
        }
        // A slot being disconnected is treated as offline: its reads would fail at once, and
        // its logout needs the read lock.
        if (m_slot.glBConnect.load() == 0 || m_slot.sockets.m_bNetAbort.load() != 0) {
            SleepMs(m_idleMs);
            continue;
        }
        // A failed read is normal while the DVR has nothing to say; nothing is logged. One
        // that fails at once because the slot has no socket must not spin.
        if (!ReceiveOne() && !m_slot.sockets.Get(SocketKind::kCommand)) SleepMs(m_idleMs);
    }
}

// Returns true whenever a header was read, even when the answer was oversized or its handler
// threw.
bool CommandReceiver::ReceiveOne() {
    Received in;
    if (!ReadPacket(in)) return false;
    try {
        // ReadPacket has returned by now, so its read gate is released and a listener that blocks
        // here cannot hold up a logout waiting for the gate.
        Dispatch(in);
    } catch (...) {
        // One bad answer must not end the thread (nor the process).
        WriteLog("TRY! ERROR RECV CMD 0x%08x", static_cast<unsigned>(in.pkt.idxCmd()));
    }
    return true;
}

// Returns false without touching `in` when the slot is offline, aborted or the header read fails.
// Otherwise `in` holds the header and whether its block arrived.
bool CommandReceiver::ReadPacket(Received& in) {
    ReadGateHold hold(m_slot.m_cmdReadGate);
    // Checked under the lock: once a logout has taken the connection over, it is not read.
    if (m_slot.glBConnect.load() == 0 || m_slot.sockets.m_bNetAbort.load() != 0) return false;

    std::array<std::uint8_t, kPktHdrSize> bytes{};
    if (!NetRecvData_CMD(m_slot.sockets, bytes.data(), bytes.size())) return false;
    in.pkt = PacketFromBytes(bytes.data());

    const std::uint32_t code = in.pkt.idxCmd();
    std::size_t entrySize = 0;
    switch (code) {
        case PB_LIST_RES:
            entrySize = kPbListEntrySize;
            break;
        case BACK_LIST_RES:
            entrySize = kBackListEntrySize;
            break;
        case EVENT_LIST_RES:
            entrySize = kEventListEntrySize;
            break;
        default:
            break;
    }
    // Codes that are not list pages get a fixed block size per code; list pages replace it with
    // entry count times entry size.
    std::uint64_t blockSize = FixedAnswerBlockSize(code);
    if (entrySize != 0) {
        // The product is taken in 64 bits so a large count cannot wrap before the buffer check; a
        // page of 300 entries of 20 bytes each would need 6000 bytes, more than the 4500-byte
        // buffer, and be discarded.
        blockSize = static_cast<std::uint64_t>(ListChunk::From(in.pkt).count) * entrySize;
        if (blockSize > kCmdDataBufferSize) {
            WriteLog("List Size Error 0x%08x %llu / %d", static_cast<unsigned>(code),
                     static_cast<unsigned long long>(blockSize),
                     static_cast<int>(kCmdDataBufferSize));
            // The bytes are read off even though they are thrown away, so the next header read
            // starts at a packet boundary; a failed discard is not reported here.
            Discard(blockSize);
            in.oversized = true;
            return true;
        }
    }
    in.blockSize = static_cast<std::size_t>(blockSize);
    // A zero-size block counts as received without any read.
    in.blockOk = in.blockSize == 0 || ReadBlock(in.blockSize);
    return true;
}

bool CommandReceiver::ReadBlock(std::size_t size) {
    return NetRecvData_CMD(m_slot.sockets, m_block.data(), size) != 0;
}

// Reads in pieces no larger than m_block, so 10000 bytes go as 4500, 4500 and 1000. It stops at
// the first failed read and returns false with the rest unread.
bool CommandReceiver::Discard(std::uint64_t size) {
    while (size > 0) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, m_block.size()));
        if (!NetRecvData_CMD(m_slot.sockets, m_block.data(), piece)) return false;
        size -= piece;
    }
    return true;
}

void CommandReceiver::Dispatch(const Received& in) {
    const PktHdr& pkt = in.pkt;
    const std::uint32_t code = pkt.idxCmd();
    if (in.oversized) return;  // logged and skipped while reading

    switch (code) {
        case CONTROL_CMD:
            // Only the state marker value at byte 12 updates the slot; the packet is dropped
            // otherwise.
            if (GetU32(pkt, 12) == kControlStateMarker) m_slot.StoreControlWords(pkt);
            return;
        case PB_LIST_RES:
            HandleListPage(in, ListKind::kPlayback, kPbListEntrySize, 20, 20);
            return;
        case BACK_LIST_RES:
            HandleListPage(in, ListKind::kBackup, kBackListEntrySize, 24, 24);
            return;
        case EVENT_LIST_RES:
            HandleListPage(in, ListKind::kEvent, kEventListEntrySize, 20, 20);
            return;
        case LOG_LIST_RES:
            HandleLogLine(pkt);
            return;
        case FIND_USER_RES: {
            const std::string line =
                FormatUserLine(GetU32(pkt, kUserPositionOffset), GetU32(pkt, kUserTotalOffset),
                               GetText(pkt, kUserTextOffset, kUserTextSize));
            WriteLog("%s", line.c_str());
            if (m_listener) m_listener->OnUserLine(m_slot.index(), line);
            return;
        }
        case LIVE_ACK_LOGOUT_RES: {
            // Whichever DVR answered, the current slot's counter is the one reset.
            const int current = m_view.m_indexSelect.load();
            // The selected index is range-checked and the pointer null-checked before use, as
            // m_indexSelect is read from shared view state.
            if (current >= 0 && current < kDvrSlots && m_slots[current] != nullptr) {
                m_slots[current]->m_nAliveMiss.store(0);
            }
            return;
        }
        case QUICK_INFO_RES:
        case CMD_CAMERA_INFO_GET_RES:
        case CMD_DISPLAY_INFO_GET_RES:
        case CMD_RECORD_INFO_GET_RES:
        case CMD_EVENT_INFO_GET_RES:
        case CMD_NETWORK_INFO_GET_RES:
        case QONE_INFO_RES:
            HandleSetupAnswer(in);
            return;
        case NOTICE_MSG: {
            const std::string text = GetText(pkt, kNoticeTextOffset, kNoticeTextSize);
            const std::uint32_t kind = GetU32(pkt, kNoticeKindOffset);
            // The list waits see the void before the listener (which may block on a message
            // box) runs; only a list this slot asked for is voided.
            if (kind == kNoticeKindMessage && text == kNoPlayFileNotice) {
                m_answers.MarkVoid(ListKind::kPlayback, m_slot.index());
                m_answers.MarkVoid(ListKind::kEvent, m_slot.index());
            }
            if (m_listener) {
                m_listener->OnNotice(m_slot.index(), text, kind, GetU32(pkt, kNoticeNumberOffset));
            }
            return;
        }
        default:
            WriteLog("rcvPktHdr.idxCmd= 0x%08x", static_cast<unsigned>(code));
            return;
    }
}

// Builds one ListRecord per entry in m_block, logs as many as the open request still has room for,
// and hands all of them to AppendPage, which decides what is kept.
void CommandReceiver::HandleListPage(const Received& in, ListKind kind, std::size_t entrySize,
                                     std::size_t valueOffset, std::size_t textSize) {
    if (!in.blockOk) return;  // a page whose entries did not arrive is dropped whole
    const ListChunk chunk = ListChunk::From(in.pkt);
    std::vector<ListRecord> records;
    records.reserve(chunk.count);
    for (std::uint32_t k = 0; k < chunk.count; ++k) {
        const std::uint8_t* entry = m_block.data() + static_cast<std::size_t>(k) * entrySize;
        ListRecord record;
        // The page's entries end at sentSoFar, so with sentSoFar 30 and count 10 the positions are
        // 20 to 29.
        record.position = chunk.sentSoFar - chunk.count + k;
        record.total = chunk.total;
        record.raw.assign(entry, entry + entrySize);
        records.push_back(std::move(record));
    }
    // Each record kept is logged, and a finished event list announced, before the waiting side
    // can see the page. A total of 0 keeps nothing.
    const std::optional<std::size_t> room = m_answers.PageRoom(kind, m_slot.index());
    // With no open request for this slot (no room) or a zero total nothing is logged, but the
    // records still go to AppendPage so its outcome can be reported.
    if (room && chunk.total != 0) {
        // With room 3 on a 10-entry page, entries 0 to 2 are logged.
        const std::size_t logged = std::min<std::size_t>(*room, chunk.count);
        for (std::size_t k = 0; k < logged; ++k) {
            const std::uint8_t* entry = m_block.data() + k * entrySize;
            // Each line shows position, total, the little-endian 32-bit word at valueOffset and
            // the entry's leading text cut at textSize.
            WriteLog(" %d %d %d %s", static_cast<int>(chunk.sentSoFar - chunk.count + k),
                     static_cast<int>(chunk.total),
                     static_cast<int>(LoadU32LE(entry + valueOffset)),
                     TextIn(entry, textSize).c_str());
        }
        if (chunk.IsComplete() && kind == ListKind::kEvent) {
            WriteLog("pDlg->m_Ack_RecvEVENT_LIST_RES = TRUE!!");
        }
    }
    ReportPage(in.pkt.idxCmd(), m_answers.AppendPage(kind, m_slot.index(), chunk.total,
                                                     chunk.IsComplete(), std::move(records)));
}

// A log list answer carries one record per packet and no separate block: the record is the
// packet's bytes from the parameter offset to its end.
void CommandReceiver::HandleLogLine(const PktHdr& pkt) {
    ListRecord record;
    record.position = GetU32(pkt, kLogPositionOffset);
    record.total = GetU32(pkt, kLogTotalOffset);
    record.raw.assign(pkt.bytes.begin() + kPktParamOffset, pkt.bytes.end());
    const std::uint32_t total = record.total;
    // Complete once the position reaches the last index; with total 5 the record at position 4
    // completes the list.
    const bool complete = record.position >= total - 1u;
    std::vector<ListRecord> records;
    records.push_back(std::move(record));
    ReportPage(LOG_LIST_RES, m_answers.AppendPage(ListKind::kLog, m_slot.index(), total, complete,
                                                  std::move(records)));
}

// Accepted pages and later full pages pass silently; only a refused page and the first full one
// are logged.
void CommandReceiver::ReportPage(std::uint32_t code, const PageOutcome& out) {
    if (out.result == PageResult::kNotAsked) {
        WriteLog("List Not Requested 0x%08x slot %d asked %d", static_cast<unsigned>(code),
                 m_slot.index(), out.askedBy);
    } else if (out.result == PageResult::kFirstFull) {
        WriteLog("List Full 0x%08x slot %d", static_cast<unsigned>(code), m_slot.index());
    }
}

void CommandReceiver::HandleSetupAnswer(const Received& in) {
    const std::uint32_t code = in.pkt.idxCmd();
    // Covers the blockSize bytes just read; when blockOk is false these bytes are left from an
    // earlier read, which is why each case tests blockOk before storing.
    const std::span<const std::uint8_t> block(m_block.data(), in.blockSize);
    const int slot = m_slot.index();
    switch (code) {
        case QUICK_INFO_RES:
            if (in.blockOk) m_answers.StoreSetup(slot, SetupKind::kQuickInfo, block);
            return;
        case CMD_CAMERA_INFO_GET_RES: {
            WriteLog("Size %d ", static_cast<int>(in.blockSize));
            if (!in.blockOk) return;
            // Clamped to 0..kSetupCameraChannels so a bad slot value cannot widen the accepted
            // channel range.
            const int channels = std::clamp(m_slot.m_nMaxChannel.load(), 0, kSetupCameraChannels);
            // The first byte is the channel number: with 4 channels a record for channel 4 or
            // above, or one of the wrong size, is dropped, and with 0 channels every record is.
            if (block.size() != kCameraRecordSize || block[0] >= channels) {
                WriteLog("Camera record dropped: %d bytes, channel %d of %d",
                         static_cast<int>(block.size()), block.empty() ? -1 : block[0], channels);
                return;
            }
            m_answers.StoreSetup(slot, SetupKind::kCamera, block);
            // The PTZ fields are logged for the selected channel's record; until that channel
            // has one, for the record just received.
            std::vector<std::uint8_t> shown =
                m_answers.CameraRecord(slot, m_view.m_nSelChannel.load());
            if (shown.size() != kCameraRecordSize) shown.assign(block.begin(), block.end());
            WriteLog("PTZProtocol\t%d", shown[kCamPtzProtocol]);
            WriteLog("PTZBaudrate\t%d", shown[kCamPtzBaudrate]);
            WriteLog("PTzSpeed\t\t%d", shown[kCamPtzSpeed]);
            WriteLog("PTZId\t\t%d", shown[kCamPtzId]);
            return;
        }
        case CMD_DISPLAY_INFO_GET_RES:
            WriteLog("sizeof(KDisplay) = %d", kDisplayStructSize);
            if (in.blockOk) m_answers.StoreSetup(slot, SetupKind::kDisplay, block);
            return;
        case CMD_RECORD_INFO_GET_RES:
            if (!in.blockOk) {
                WriteLog("Error Recv CMD_RECORD_INFO_GET_RES Data");
                return;
            }
            m_answers.StoreSetup(slot, SetupKind::kRecord, block);
            return;
        case CMD_EVENT_INFO_GET_RES:
            WriteLog("KEvent Size = %d ", static_cast<int>(in.blockSize));
            if (!in.blockOk) return;
            m_answers.StoreSetup(slot, SetupKind::kEvent, block);
            // Guards the read so a block shorter than two bytes is stored but not logged.
            if (block.size() > kEventSensorIn0)
                WriteLog("EVENT SENSOR [0] %d", block[kEventSensorIn0]);
            return;
        case CMD_NETWORK_INFO_GET_RES:
            if (!in.blockOk) return;
            m_answers.StoreSetup(slot, SetupKind::kNetwork, block);
            WriteLog(" ======  1.Network TYPE\t=====  ");
            WriteLog(" T_Knetwork Size\t\t%d  ", static_cast<int>(in.blockSize));
            if (block.size() >= kNetGateway + 4) {
                WriteLog(" nIp      %d.%d.%d.%d  ", block[kNetIp], block[kNetIp + 1],
                         block[kNetIp + 2], block[kNetIp + 3]);
                WriteLog(" nSubnet  %d.%d.%d.%d  ", block[kNetSubnet], block[kNetSubnet + 1],
                         block[kNetSubnet + 2], block[kNetSubnet + 3]);
                WriteLog(" nGateway %d.%d.%d.%d  ", block[kNetGateway], block[kNetGateway + 1],
                         block[kNetGateway + 2], block[kNetGateway + 3]);
            }
            return;
        case QONE_INFO_RES:
            // Stored with its flag like every other kind; the page takes it on its own thread.
            if (in.blockOk) m_answers.StoreSetup(slot, SetupKind::kQOne, block);
            return;
        default:
            return;
    }
}

// A null receiver makes the thread return 0 at once.
int THFN_NetCmdRcv(CommandReceiver* receiver) {
    if (receiver != nullptr) receiver->Run();
    return 0;
}

}  // namespace quenmar
