#pragma once

// The wait for a paged list (playback, event, backup or log list) after its request went out,
// as a state machine the caller drives by polling: the viewer's progress window from a timer,
// dvrctl from its loop. It reads the list's progress from the AnswerStore and decides:
//
// - taken: a page has passed the DVR's completion test and the records reach the announced
//   total, or the flag is up and no page has come for `settleMs` (the DVR's test fires one page
//   early when the last page is a single late one, so the count alone decides when it can);
//   the records are moved out of the store and the request ends;
// - void: the DVR said "Cann't Find Event Play File" for this slot's request, or a page
//   announced a total of 0 (playback and event lists; an empty backup or log list is simply
//   taken with no records, as those lists have no void state to show);
// - timed out: `deadlineMs` passed since the wait began (one deadline for the whole wait);
// - cancelled: Cancel() was called, or another request of the same kind replaced this one.
//
// Usage:
//   const std::uint64_t id = answers.BeginRequest(ListKind::kPlayback, slot);
//   SendCommand(slot, MakePlaybackListRequest(year, month));  // a failed send just times out
//   ListWait wait(answers, ListKind::kPlayback, id, SteadyNowMs());
//   while (wait.Poll(SteadyNowMs()) == ListWaitState::kWaiting) { ...sleep or pump... }
//   if (wait.state() == ListWaitState::kTaken) Use(wait.TakeRecords());
//   else if (!wait.Message().empty()) Show(wait.Message());
//
// Times are milliseconds of the store's clock (SteadyNowMs unless the store was given another).
//
// Threads: one ListWait is used by one thread at a time (the poller); the store it reads is
// safe to share with the receive threads. Poll never blocks.

#include <cstdint>
#include <string_view>
#include <vector>

#include "net/answer_store.h"

namespace quenmar {

enum class ListWaitState { kWaiting, kTaken, kVoid, kTimedOut, kCancelled };

struct ListWaitLimits {
    std::int64_t deadlineMs = 54000;  // the whole wait
    std::int64_t settleMs = 300;      // quiet time after the last page, once the flag is up
};

// 54 s for the playback, event and backup lists (twice 3000 passes of 9 ms), 30 s for the log
// list (3000 passes of 10 ms); 300 ms to settle.
ListWaitLimits DefaultListWaitLimits(ListKind kind);

// What the operator is shown for an outcome: "PB List Time Out!", "Event List Time Out!",
// "Backup List Time Out!", "Time Out!" (log list), "Play  Back List Void!", "Event List Void!".
// Empty when nothing is shown (waiting, taken, cancelled).
std::string_view ListWaitMessage(ListKind kind, ListWaitState state);

// The progress window's title ("Loading.... PlayBack List", "Loading.... Event List",
// "Loading.... BackUp List"); empty for the log list, which waits without one.
std::string_view ListWaitTitle(ListKind kind);
// The progress window's text.
inline constexpr std::string_view kListWaitText =
    "This is a progress window...\n\nTry dragging it around or hitting Cancel.";

class ListWait {
  public:
    // `request` is what AnswerStore::BeginRequest returned; `startMs` is now.
    ListWait(AnswerStore& answers, ListKind kind, std::uint64_t request, std::int64_t startMs,
             ListWaitLimits limits);
    ListWait(AnswerStore& answers, ListKind kind, std::uint64_t request, std::int64_t startMs)
        : ListWait(answers, kind, request, startMs, DefaultListWaitLimits(kind)) {}
    ~ListWait();
    ListWait(const ListWait&) = delete;
    ListWait& operator=(const ListWait&) = delete;

    // Advances the wait; once it has left kWaiting the state never changes again.
    ListWaitState Poll(std::int64_t nowMs);
    // Ends a running wait silently (no message); the request is given up.
    void Cancel();

    ListWaitState state() const { return m_state; }
    ListKind kind() const { return m_kind; }
    // ListWaitMessage for the current state.
    std::string_view Message() const { return ListWaitMessage(m_kind, m_state); }
    // The taken list (empty in any other state); moves it out.
    std::vector<ListRecord> TakeRecords() { return std::move(m_records); }
    // How far the wait has run toward its deadline, 0..range (for a progress bar).
    int Progress(std::int64_t nowMs, int range) const;

  private:
    void Finish(ListWaitState state);
    void Take();

    AnswerStore& m_answers;
    const ListKind m_kind;
    const std::uint64_t m_request;
    const std::int64_t m_startMs;
    const ListWaitLimits m_limits;
    ListWaitState m_state = ListWaitState::kWaiting;
    std::vector<ListRecord> m_records;
};

}  // namespace quenmar
