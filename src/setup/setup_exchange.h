#pragma once

// Reading and writing a DVR's settings blocks on its command connection.
//
// A read (GET) empties the slot's stored block of the kind and lowers its flag, sends the
// 76-byte request and polls the flag: up to 1000 polls 10 ms apart (5 ms for the quick info).
// Only an answer of the slot that asked can raise it. The window polls from a timer (SetupGet's
// Start and Poll) so it keeps painting; dvrctl runs the whole wait at once (RunSetupGet).
//
// A write (SET) is the 76-byte header with the kind's code followed at once by the 4500-byte
// block, through the command connection's send gate. No answer is awaited. A header or block
// that may have left in part leaves the DVR reading our next packets as the rest of the
// block, so the slot is abandoned (its transfers stopped, then disconnected).
//
// Log lines: the trace lines of the camera, display and record reads, "Error Send ..." for a
// request or header that failed, "Error Recv ..._SET_REQ_DATA" for a block that failed.
//
// Threads: SetupGet belongs to the thread that made it; RunSetupGet and RunSetupSet run on the
// calling thread and block it (the link's sends, the waits). The store may be written by the
// receive threads meanwhile.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "net/answer_store.h"
#include "net/packet.h"
#include "net/transport.h"

namespace quenmar {

inline constexpr char kSetupSendError[] = "Send Message Error!";
inline constexpr char kSetupTimeOut[] = "Request Time Out! click reload button";

// What the exchange sends through: the sessions in the program, a fake in tests.
class SetupLink {
  public:
    virtual ~SetupLink() = default;
    // A request without data; true when it left whole.
    virtual bool SendRequest(int slot, const PktHdr& packet) = 0;
    // A header and its block, with no other sender's bytes between them.
    virtual BlockSendResult SendWithBlock(int slot, const PktHdr& packet,
                                          std::span<const std::uint8_t> block) = 0;
    // The slot's command stream is out of step: nothing more may be sent on it.
    virtual void Abandon(int slot) = 0;
};

struct SetupWaits {
    int polls = 1000;
    int pollMs = 10;
    int quickInfoPollMs = 5;
};

enum class SetupGetResult { kOk = 0, kSendFailed = 1, kTimedOut = 2 };

// The message a read's result shows; nothing for kOk.
std::optional<std::string> SetupGetMessage(SetupGetResult result);

// The read and write codes of a kind (the quick info has no write: 0).
std::uint32_t SetupGetCode(SetupKind kind);
std::uint32_t SetupSetCode(SetupKind kind);

// One read, stepwise.
class SetupGet {
  public:
    SetupGet(SetupLink& link, AnswerStore& answers, int slot, SetupKind kind, SetupWaits waits);

    // Empties the stored block, logs, sends the request. kSendFailed when it could not be
    // sent; nothing while the answer is awaited.
    std::optional<SetupGetResult> Start();
    // One poll of the flag (call every PollIntervalMs): kOk when the answer is in (the flag is
    // lowered again), kTimedOut after the last poll, nothing while waiting.
    std::optional<SetupGetResult> Poll();
    int PollIntervalMs() const;
    SetupKind kind() const { return m_kind; }
    int slot() const { return m_slot; }

  private:
    SetupLink& m_link;
    AnswerStore& m_answers;
    const int m_slot;
    const SetupKind m_kind;
    const SetupWaits m_waits;
    int m_polls = 0;
};

// A whole read on this thread; `sleepMs` waits between polls.
SetupGetResult RunSetupGet(SetupLink& link, AnswerStore& answers, int slot, SetupKind kind,
                           const SetupWaits& waits, const std::function<void(int)>& sleepMs);

enum class SetupSetResult {
    kSent = 0,
    kNotSent = 1,    // nothing left: the slot is as it was
    kAbandoned = 2,  // the header or block may have left in part: the slot was abandoned
};

// Sends the write of `kind` (not the quick info) with its 4500-byte block and logs a failure.
SetupSetResult RunSetupSet(SetupLink& link, int slot, SetupKind kind,
                           std::span<const std::uint8_t> block);

}  // namespace quenmar
