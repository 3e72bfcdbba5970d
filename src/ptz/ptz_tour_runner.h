#pragma once

// The five users' preset tours. A tour sends "go to preset" to one camera step after step,
// each step when the dwell time stored with it has passed since the previous one:
//
//   step 1 at once; then for i = 1 .. count: wait time[i] s, go to position[i]; after the
//   last step wait 200 ms and go round again from i = 1 (so step 1 goes out again after its
//   own dwell time).
//
// A tour is bound at its start to the DVR slot and channel it drives and to a copy of its
// table: switching DVR, or editing the table, does not change a running tour. It ends when
// it is stopped, when a step's position is 0 (the tour's end), when a step's position is not
// a preset number (1..255: 256 would read as "store"; logged), or when its DVR is offline.
//
// Threads: one worker thread per user at most. Start, Stop, StopOn, StopSlot and StopAll may
// be called from any thread (the PTZ controller's worker, the window thread); they are
// serialised by one lock, and a stop wakes the worker at once and joins it before returning,
// so a quick off/on never leaves two workers. The ended callback runs on the tour's own
// thread, only for a tour that ended by itself, and must not call back into the runner.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/wait_clock.h"
#include "ptz/ptz_link.h"
#include "ptz/ptz_tables.h"
#include "ptz/ptz_target.h"

namespace quenmar {

inline constexpr int kPtzTourRoundPauseMs = 200;

class PtzTourRunner {
  public:
    // user 0..4 and the number Start returned for that run.
    using EndedCallback = std::function<void(int user, std::uint64_t run)>;

    // `link` and `clock` (null: the steady clock) must outlive the runner.
    explicit PtzTourRunner(PtzLink& link, WaitClock* clock = nullptr, EndedCallback onEnded = {});
    ~PtzTourRunner();
    PtzTourRunner(const PtzTourRunner&) = delete;
    PtzTourRunner& operator=(const PtzTourRunner&) = delete;

    // Stops the user's running tour, if any, and starts it anew on `target`. Returns the
    // run's number (never 0), or 0 for a user outside 0..4.
    std::uint64_t Start(int user, const PtzTarget& target, const PtzTour& tour);
    void Stop(int user);
    // Stops every tour driving `target`; returns the users stopped.
    std::vector<int> StopOn(const PtzTarget& target);
    // Stops every tour on a DVR slot (it went offline); returns the users stopped.
    std::vector<int> StopSlot(int slot);
    void StopAll();

    bool Running(int user) const;
    // The camera a running tour drives.
    std::optional<PtzTarget> TargetOf(int user) const;

  private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> running{false};
        PtzTarget target;       // guarded by m_mutex
        std::uint64_t run = 0;  // guarded by m_mutex
        std::mutex waitMutex;   // the worker's sleep
        std::condition_variable wake;
        bool stop = false;  // guarded by waitMutex
    };

    void StopLocked(int user);
    void RunTour(int user, std::uint64_t run, PtzTarget target, PtzTour tour);
    // Sleeps until `dueMs` or a stop; false when stopped.
    bool SleepUntil(Worker& w, std::int64_t dueMs);
    bool StopRequested(Worker& w);

    PtzLink& m_link;
    SteadyWaitClock m_steady;
    WaitClock& m_clock;
    const EndedCallback m_onEnded;
    mutable std::mutex m_mutex;  // starts and stops
    std::array<Worker, kPtzUsers> m_workers;
    std::uint64_t m_nextRun = 1;  // guarded by m_mutex
};

}  // namespace quenmar
