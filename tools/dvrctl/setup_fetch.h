#pragma once

// Reads one of the DVR's settings blocks the way a setup page does (its read request, then
// the kind's answer flag polled with the given waits), while dvrctl keeps the connection
// watched with the keep-alive tick each second. The caller suspends the slot's alive check
// for the whole setup run, as the viewer's setup sheet does (SetupSheetPause).
//
// A camera read is answered with one record per channel, the first of them raising the flag.
// The read of one channel waits for that channel's record; the read of all channels waits
// until every channel of the DVR has sent one, or no record has come for `cameraQuietMs`.
// Either way the read's whole wait bounds it.
//
// Threads: dvrctl's main thread.

#include <cstdint>
#include <string>
#include <vector>

#include "net/answer_store.h"
#include "run_context.h"
#include "setup/setup_exchange.h"

namespace dvrctl {

// Suspends the slot's keep-alive check while it lives, and restores it.
class SetupSheetPause {
  public:
    explicit SetupSheetPause(quenmar::DvrSlot& slot) : m_slot(slot) { m_slot.m_bAliveCheck = 0; }
    ~SetupSheetPause() { m_slot.m_bAliveCheck = 1; }
    SetupSheetPause(const SetupSheetPause&) = delete;
    SetupSheetPause& operator=(const SetupSheetPause&) = delete;

  private:
    quenmar::DvrSlot& m_slot;
};

struct SetupFetch {
    enum class Status { kOk, kSendFailed, kTimedOut, kLost, kStopped };
    Status status = Status::kTimedOut;
    std::vector<std::uint8_t> block;  // the answer (not the camera's)
    // The camera: the records received, by channel 0..15 (empty where none came).
    std::vector<std::vector<std::uint8_t>> records;
};

// The waits of a read; dvrctl's defaults are the viewer's.
struct SetupFetchWaits {
    quenmar::SetupWaits get;
    int cameraQuietMs = 1000;
};

// `channel`: the camera's channel (0-based), or -1 for all of them; ignored for other kinds.
SetupFetch FetchSetup(Run& r, quenmar::SetupLink& link, quenmar::SetupKind kind, int channel,
                      const SetupFetchWaits& waits);

// The message of a failed read ("Send Message Error!", "Request Time Out! click reload
// button", "Stopped"); empty for kOk and kLost (Run::Tick has printed "Connection lost").
std::string SetupFetchMessage(SetupFetch::Status status);

}  // namespace dvrctl
