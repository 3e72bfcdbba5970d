/*
 * Implements the polled wait for a paged list. Besides the wait itself, the file supplies the
 * default limits and the message and title shown for each outcome. ListWait reads the
 * AnswerStore's progress for its kind on each Poll and moves to exactly one final state. The
 * checks run in a fixed order: first whether the request is still this wait's own, then
 * completion, then void, then the deadline. Because of that order, a list that completes in the
 * same poll where the deadline passes is still taken. Finish and the destructor give the request
 * up in the store, while Take moves the records out.
 */
#include "playback/list_wait.h"

#include <algorithm>
#include <utility>

namespace quenmar {
namespace {

// 2 × 3000 × 9 = 54000 ms for the playback, event and backup lists; the log list gets 3000 × 10 =
// 30000 ms.
constexpr std::int64_t kLongListDeadlineMs = 2 * 3000 * 9;
constexpr std::int64_t kLogListDeadlineMs = 3000 * 10;
constexpr std::int64_t kSettleMs = 300;

// An empty playback or event list is shown as void; the other lists are simply empty.
bool HasVoidState(ListKind kind) {
    // Poll uses this to decide whether an empty list ends as kVoid or is taken with no records.
    return kind == ListKind::kPlayback || kind == ListKind::kEvent;
}

}  // namespace

ListWaitLimits DefaultListWaitLimits(ListKind kind) {
    ListWaitLimits limits;
    limits.deadlineMs = kind == ListKind::kLog ? kLogListDeadlineMs : kLongListDeadlineMs;
    limits.settleMs = kSettleMs;
    return limits;
}

std::string_view ListWaitMessage(ListKind kind, ListWaitState state) {
    switch (state) {
        case ListWaitState::kTimedOut:
            switch (kind) {
                case ListKind::kPlayback:
                    return "PB List Time Out!";
                case ListKind::kEvent:
                    return "Event List Time Out!";
                case ListKind::kBackup:
                    return "Backup List Time Out!";
                case ListKind::kLog:
                    // The log list's timeout text names no list.
                    return "Time Out!";
            }
            return {};
        case ListWaitState::kVoid:
            // Other kinds have no void text, so a kVoid outcome for them shows nothing.
            if (kind == ListKind::kPlayback) return "Play  Back List Void!";
            if (kind == ListKind::kEvent) return "Event List Void!";
            return {};
        case ListWaitState::kWaiting:
        case ListWaitState::kTaken:
        case ListWaitState::kCancelled:
            return {};
    }
    return {};
}

std::string_view ListWaitTitle(ListKind kind) {
    switch (kind) {
        case ListKind::kPlayback:
            return "Loading.... PlayBack List";
        case ListKind::kEvent:
            return "Loading.... Event List";
        case ListKind::kBackup:
            return "Loading.... BackUp List";
        case ListKind::kLog:
            return {};
    }
    return {};
}

ListWait::ListWait(AnswerStore& answers, ListKind kind, std::uint64_t request, std::int64_t startMs,
                   ListWaitLimits limits)
    : m_answers(answers), m_kind(kind), m_request(request), m_startMs(startMs), m_limits(limits) {}

ListWait::~ListWait() {
    // A wait dropped while running gives its request up, so late pages are refused.
    if (m_state == ListWaitState::kWaiting) m_answers.EndRequest(m_kind, m_request);
}

ListWaitState ListWait::Poll(std::int64_t nowMs) {
    // A finished wait returns its state without touching the store again.
    if (m_state != ListWaitState::kWaiting) return m_state;
    const ListProgress p = m_answers.Progress(m_kind);
    // A request id of 0 means BeginRequest was never called for this wait.
    if (m_request == 0 || p.request != m_request) {
        // Another request of this kind took the list over (or this one was never begun).
        m_state = ListWaitState::kCancelled;
        return m_state;
    }
    if (p.done) {
        // Either the announced total is reached, or the page flag is up and the list has been
        // quiet long enough. For example, with lastPageMs 1000 and settleMs 300, the list is taken
        // at nowMs 1300 or later. A negative lastPageMs means no page time is recorded, so only
        // the count can decide.
        const bool whole = p.announced && p.records >= p.total;
        const bool settled = p.lastPageMs >= 0 && nowMs - p.lastPageMs >= m_limits.settleMs;
        if (whole || settled) {
            Take();
            return m_state;
        }
    }
    // A list that is done but neither whole nor settled falls through to here and to the deadline
    // check.
    if (p.voidState != ListVoid::kNone) {
        // An empty backup or log list is taken as an empty vector of records, not reported as
        // void.
        if (p.voidState == ListVoid::kEmpty && !HasVoidState(m_kind)) {
            Take();
        } else {
            Finish(ListWaitState::kVoid);
        }
        return m_state;
    }
    // The deadline counts from the start of the wait, not from the last page: with startMs 0, the
    // wait times out at 54000 however recently a page came.
    if (nowMs - m_startMs >= m_limits.deadlineMs) Finish(ListWaitState::kTimedOut);
    return m_state;
}

void ListWait::Cancel() {
    if (m_state == ListWaitState::kWaiting) Finish(ListWaitState::kCancelled);
}

int ListWait::Progress(std::int64_t nowMs, int range) const {
    // An empty range or a zero deadline gives 0, which also avoids dividing by zero.
    if (range <= 0 || m_limits.deadlineMs <= 0) return 0;
    const std::int64_t elapsed =
        std::clamp<std::int64_t>(nowMs - m_startMs, 0, m_limits.deadlineMs);
    // elapsed is clamped to the deadline, so the result stays within 0..range. For example, 27000
    // ms of 54000 with range 100 gives 50.
    return static_cast<int>(elapsed * range / m_limits.deadlineMs);
}

// Sets the final state and releases the request, so the store stops collecting pages for it.
void ListWait::Finish(ListWaitState state) {
    m_state = state;
    m_answers.EndRequest(m_kind, m_request);
}

void ListWait::Take() {
    std::optional<std::vector<ListRecord>> records = m_answers.TakeRecords(m_kind, m_request);
    // No records from the store means it no longer holds this request, which is treated as
    // cancellation. Take does not call EndRequest itself.
    if (!records) {
        m_state = ListWaitState::kCancelled;
        return;
    }
    m_records = std::move(*records);
    m_state = ListWaitState::kTaken;
}

}  // namespace quenmar
