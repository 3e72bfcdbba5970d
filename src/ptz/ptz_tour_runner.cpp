/*
 * Plays each user's tour on its own worker thread, one worker per 0-based user 0..4. m_mutex
 * guards starts, stops and targets, and each worker's wait mutex and condition guard its stop
 * flag. Start stops any earlier run of that user, then runs RunTour on copies of the target and
 * the tour under a new run number. Stopping sets the flag, wakes the worker and joins it, so no
 * packet of that run is sent after the stop returns. A tour that ends on its own reports (user,
 * run) through the ended callback on the worker thread.
 */
#include "ptz/ptz_tour_runner.h"

#include "base/log.h"
#include "ptz/ptz_packet.h"

namespace quenmar {

namespace {

bool ValidUser(int user) {
    return user >= 0 && user < kPtzUsers;
}

}  // namespace

// Without a clock, the runner waits on its own m_steady.
PtzTourRunner::PtzTourRunner(PtzLink& link, WaitClock* clock, EndedCallback onEnded)
    : m_link(link), m_clock(clock != nullptr ? *clock : m_steady), m_onEnded(std::move(onEnded)) {}

// Every worker is joined here, so no thread uses the runner after it is destroyed.
PtzTourRunner::~PtzTourRunner() {
    StopAll();
}

// Returns 0 for a user outside 0..4. Each start takes the next m_nextRun, so an ended callback
// carrying an older run number can be told apart.
std::uint64_t PtzTourRunner::Start(int user, const PtzTarget& target, const PtzTour& tour) {
    if (!ValidUser(user)) return 0;
    std::lock_guard lock(m_mutex);
    StopLocked(user);
    Worker& w = m_workers[static_cast<std::size_t>(user)];
    const std::uint64_t run = m_nextRun++;
    w.target = target;
    w.run = run;
    {
        std::lock_guard waitLock(w.waitMutex);
        w.stop = false;
    }
    w.running.store(true);
    w.thread = std::thread([this, user, run, target, tour] { RunTour(user, run, target, tour); });
    return run;
}

void PtzTourRunner::Stop(int user) {
    if (!ValidUser(user)) return;
    std::lock_guard lock(m_mutex);
    StopLocked(user);
}

std::vector<int> PtzTourRunner::StopOn(const PtzTarget& target) {
    std::vector<int> stopped;
    std::lock_guard lock(m_mutex);
    for (int u = 0; u < kPtzUsers; ++u) {
        Worker& w = m_workers[static_cast<std::size_t>(u)];
        // Only users still running count; a tour that already ended is joined later by Start or
        // StopAll.
        if (w.running.load() && w.target == target) {
            StopLocked(u);
            stopped.push_back(u);
        }
    }
    return stopped;
}

std::vector<int> PtzTourRunner::StopSlot(int slot) {
    std::vector<int> stopped;
    std::lock_guard lock(m_mutex);
    for (int u = 0; u < kPtzUsers; ++u) {
        Worker& w = m_workers[static_cast<std::size_t>(u)];
        if (w.running.load() && w.target.slot == slot) {
            StopLocked(u);
            stopped.push_back(u);
        }
    }
    return stopped;
}

void PtzTourRunner::StopAll() {
    std::lock_guard lock(m_mutex);
    for (int u = 0; u < kPtzUsers; ++u)
        StopLocked(u);
}

bool PtzTourRunner::Running(int user) const {
    return ValidUser(user) && m_workers[static_cast<std::size_t>(user)].running.load();
}

std::optional<PtzTarget> PtzTourRunner::TargetOf(int user) const {
    if (!Running(user)) return std::nullopt;
    std::lock_guard lock(m_mutex);
    return m_workers[static_cast<std::size_t>(user)].target;
}

// A thread that ended on its own is still joinable and is joined here. running is cleared only
// after the join.
void PtzTourRunner::StopLocked(int user) {
    Worker& w = m_workers[static_cast<std::size_t>(user)];
    if (!w.thread.joinable()) return;
    {
        std::lock_guard waitLock(w.waitMutex);
        w.stop = true;
    }
    w.wake.notify_all();
    w.thread.join();
    w.running.store(false);
}

bool PtzTourRunner::StopRequested(Worker& w) {
    std::lock_guard waitLock(w.waitMutex);
    return w.stop;
}

// Loops because a wait can return before dueMs. It returns false as soon as stop is set and true
// once dueMs is reached.
bool PtzTourRunner::SleepUntil(Worker& w, std::int64_t dueMs) {
    std::unique_lock waitLock(w.waitMutex);
    while (!w.stop && m_clock.NowMs() < dueMs)
        m_clock.WaitUntil(waitLock, w.wake, dueMs, [&w] { return w.stop; });
    return !w.stop;
}

void PtzTourRunner::RunTour(int user, std::uint64_t run, PtzTarget target, PtzTour tour) {
    Worker& w = m_workers[static_cast<std::size_t>(user)];
    WriteLog(" ThreadPtzUser0%d Start \n", user + 1);
    // Goes to a step's preset; false when the tour must end there.
    const auto go = [&](int step) {
        const int position = tour.position[static_cast<std::size_t>(step)];
        if (position == 0) return false;  // the tour's end
        if (!IsPtzPresetNumber(position)) {
            WriteLog("PtzUser0%d step %d: preset %d is not a preset number, tour ended", user + 1,
                     step + 1, position);
            return false;
        }
        if (!m_link.SlotOnline(target.slot)) {
            WriteLog("PtzUser0%d: the DVR is offline, tour ended", user + 1);
            return false;
        }
        m_link.Send(target.slot, MakePtzPacket({PTZ_REQ_5006, static_cast<std::uint16_t>(position)},
                                               target.channel));
        return true;
    };

    std::int64_t last = m_clock.NowMs();
    const int count = tour.Count();
    bool going = count > 0 && go(0) && !StopRequested(w);
    while (going) {
        for (int i = 0; i < count && going; ++i) {
            const std::int64_t dwellMs =
                std::int64_t{tour.time[static_cast<std::size_t>(i)]} * 1000;
            going = SleepUntil(w, last + dwellMs);
            if (!going) break;
            last = m_clock.NowMs();
            going = go(i);
        }
        if (going) going = SleepUntil(w, m_clock.NowMs() + kPtzTourRoundPauseMs);
    }

    // stop is read before running is cleared. A run stopped on request gets no callback; only a
    // tour that ran out does, which includes an empty tour and one whose send was refused.
    const bool stopped = StopRequested(w);
    w.running.store(false);
    WriteLog(" ThreadPtzUser0%d Exit \n", user + 1);
    if (!stopped && m_onEnded) m_onEnded(user, run);
}

}  // namespace quenmar
