#include "list_fetch.h"

#include <chrono>
#include <thread>

#include "playback/list_wait.h"

namespace dvrctl {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(9);
constexpr std::int64_t kTickIntervalMs = 1000;

// The viewer's trace of a failed request send; the log list's names the backup request.
const char* SendFailureText(quenmar::ListKind kind) {
    switch (kind) {
        case quenmar::ListKind::kPlayback:
            return "Error Send PB_REQ_LIST";
        case quenmar::ListKind::kEvent:
            return "Error Send EVENT_REQ_LIST";
        default:
            return "Error Send BACK_REQ_LIST";
    }
}

// Suspends the slot's keep-alive check for the wait, as the viewer does, and restores it.
class AliveCheckPause {
  public:
    explicit AliveCheckPause(quenmar::DvrSlot& slot) : m_slot(slot) { m_slot.m_bAliveCheck = 0; }
    ~AliveCheckPause() { m_slot.m_bAliveCheck = 1; }
    AliveCheckPause(const AliveCheckPause&) = delete;
    AliveCheckPause& operator=(const AliveCheckPause&) = delete;

  private:
    quenmar::DvrSlot& m_slot;
};

}  // namespace

ListFetch FetchList(Run& r, quenmar::ListKind kind, const quenmar::PktHdr& request, int waitMs) {
    ListFetch result;
    quenmar::AnswerStore& answers = r.sessions.Answers();
    const AliveCheckPause pause(r.sessions.Slot(r.slot));
    const std::uint64_t id = answers.BeginRequest(kind, r.slot);
    if (!r.sessions.SendCommand(r.slot, request)) {
        // The viewer only traces it and then waits in vain; dvrctl says so at once.
        answers.EndRequest(kind, id);
        result.status = ListFetch::Status::kSendFailed;
        result.message = SendFailureText(kind);
        return result;
    }
    quenmar::ListWaitLimits limits = quenmar::DefaultListWaitLimits(kind);
    if (waitMs > 0) limits.deadlineMs = waitMs;
    quenmar::ListWait wait(answers, kind, id, quenmar::SteadyNowMs(), limits);
    std::int64_t nextTick = quenmar::SteadyNowMs() + kTickIntervalMs;
    while (wait.Poll(quenmar::SteadyNowMs()) == quenmar::ListWaitState::kWaiting) {
        if (r.Stopped()) {
            wait.Cancel();
            result.status = ListFetch::Status::kStopped;
            return result;
        }
        std::this_thread::sleep_for(kPollInterval);
        if (quenmar::SteadyNowMs() < nextTick) continue;
        nextTick += kTickIntervalMs;
        if (!r.Tick()) {
            wait.Cancel();
            result.status = ListFetch::Status::kLost;
            return result;
        }
    }
    switch (wait.state()) {
        case quenmar::ListWaitState::kTaken:
            result.status = ListFetch::Status::kTaken;
            result.records = wait.TakeRecords();
            break;
        case quenmar::ListWaitState::kVoid:
            result.status = ListFetch::Status::kVoid;
            break;
        default:
            result.status = ListFetch::Status::kTimedOut;
            break;
    }
    result.message = std::string(wait.Message());
    // Only another request of the same kind ends a wait without a message; dvrctl makes none.
    if (result.message.empty() && result.status != ListFetch::Status::kTaken) {
        result.message = "The list request was replaced";
    }
    return result;
}

}  // namespace dvrctl
