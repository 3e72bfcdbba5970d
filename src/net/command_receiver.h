#pragma once

// The command receive thread of one DVR slot (THFN_NetCmdRcv): while the slot is online it
// reads the DVR's answers and notices from the command connection one 76-byte packet at a time
// and dispatches them: list pages become list records in the AnswerStore, setup answers are
// stored there as raw blocks, completion flags are raised, user-list lines and notices go to a
// listener, the DVR's CONTROL_CMD state is kept in the slot, and a keep-alive answer resets the
// current slot's miss counter. The thread never sends.
//
// Everything a DVR sends is checked before use: a list page whose entries would not fit the
// 4500-byte data buffer is read in pieces and thrown away (so the connection stays in step),
// logged and dropped.
//
// List pages are offered to the AnswerStore as coming from this slot: a page that no request
// of this slot asked for is read whole, logged ("List Not Requested ...") and dropped, and a
// page beyond the list's record limit is logged once per request ("List Full ..."). The notice
// "Cann't Find Event Play File" (kind 1) voids the playback and event lists this slot asked
// for (AnswerStore::MarkVoid) before the listener hears of it, so listeners need not do it.
//
// Threads: Run executes on the slot's own std::thread, started and joined by the session
// manager. Only one thread reads a command connection at a time: this thread holds the slot's
// m_cmdReadGate while it reads a packet and its block, and re-checks glBConnect under it, so
// after a logout (which takes the same lock) it reads nothing more from that connection. The
// listener is called on this thread, without that lock held.

#include <array>
#include <cstdint>
#include <string>

#include "net/answer_store.h"
#include "net/dvr_slot.h"
#include "net/packet.h"

namespace quenmar {

struct ViewState;

// Size of the data buffer an answer's block is read into.
inline constexpr std::size_t kCmdDataBufferSize = 4500;

// Receives what the window shows. Every method runs on a command receive thread; the defaults
// do nothing.
class CommandListener {
  public:
    virtual ~CommandListener() = default;
    // A line of the connected-user list ("[%d/ %d] %s "); the user list dialog adds it when open.
    virtual void OnUserLine(int /*slot*/, const std::string& /*line*/) {}
    // ShowNotice(text, kind, number). May block this thread (a message box).
    virtual void OnNotice(int /*slot*/, const std::string& /*text*/, std::uint32_t /*kind*/,
                          std::uint32_t /*number*/) {}
};

// The connected-user line as logged and listed.
std::string FormatUserLine(std::uint32_t position, std::uint32_t total, const std::string& text);

// The notice window's line: "%04d-%02d-%02d:%02d:%02d:%02d %s" with the local date and time.
std::string FormatNoticeLine(int year, int month, int day, int hour, int minute, int second,
                             const std::string& text);

class CommandReceiver {
  public:
    // `slots` are all five slots (a keep-alive answer resets the current slot's counter,
    // whichever DVR sent it). `listener` may be null. idleMs is the poll interval while the
    // slot is offline.
    CommandReceiver(DvrSlot& slot, const std::array<DvrSlot*, kDvrSlots>& slots,
                    const ViewState& view, AnswerStore& answers, CommandListener* listener,
                    int idleMs = 2);

    // The thread body: loops until m_bEndCmdThread is set, then clears it and returns.
    void Run();

    // One turn while online: reads a packet (and its block) and dispatches it. Returns false
    // when nothing was read (offline, aborted, or the read failed or timed out).
    bool ReceiveOne();

  private:
    // What was read under the read lock, acted on after it is released.
    struct Received {
        PktHdr pkt;
        std::size_t blockSize = 0;  // bytes valid in m_block
        bool blockOk = false;
        bool oversized = false;  // a list page too large for the buffer, already skipped
    };

    bool ReadPacket(Received& in);
    // Reads the block that `code` carries into m_block. Returns false when the read failed.
    bool ReadBlock(std::size_t size);
    // Reads and throws away `size` bytes in buffer-sized pieces.
    bool Discard(std::uint64_t size);
    void Dispatch(const Received& in);
    void HandleListPage(const Received& in, ListKind kind, std::size_t entrySize,
                        std::size_t valueOffset, std::size_t textSize);
    void HandleLogLine(const PktHdr& pkt);
    // Logs a page the store refused, and the first one that found its list full.
    void ReportPage(std::uint32_t code, const PageOutcome& out);
    void HandleSetupAnswer(const Received& in);

    DvrSlot& m_slot;
    const std::array<DvrSlot*, kDvrSlots> m_slots;
    const ViewState& m_view;
    AnswerStore& m_answers;
    CommandListener* const m_listener;
    const int m_idleMs;
    std::array<std::uint8_t, kCmdDataBufferSize> m_block{};
};

// The thread function: runs the receiver and returns 0 when it ends.
int THFN_NetCmdRcv(CommandReceiver* receiver);

}  // namespace quenmar
