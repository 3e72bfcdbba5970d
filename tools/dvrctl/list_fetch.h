#pragma once

// Asks the DVR for one of its lists and waits for the whole list the way the viewer does: the
// request opened in the answer store, the request packet sent, the list wait polled (with the
// slot's keep-alive check suspended, as behind the viewer's progress window) until the list
// is taken, void or timed out.
//
// Threads: dvrctl's main thread.

#include <string>
#include <vector>

#include "net/answer_store.h"
#include "net/packet.h"
#include "run_context.h"

namespace dvrctl {

struct ListFetch {
    enum class Status { kTaken, kVoid, kTimedOut, kSendFailed, kLost, kStopped };
    Status status = Status::kTimedOut;
    std::vector<quenmar::ListRecord> records;
    // The viewer's message for a void list, a time-out or a failed send; empty otherwise.
    std::string message;
};

// `waitMs` 0: the viewer's wait for this kind of list.
ListFetch FetchList(Run& r, quenmar::ListKind kind, const quenmar::PktHdr& request, int waitMs);

}  // namespace dvrctl
