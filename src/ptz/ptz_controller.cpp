/*
 * Runs submitted PTZ jobs one at a time on a worker thread, in the order Submit queued them.
 * Submit, Busy, WaitUntilIdle and Stop share the queue and the carrying and stop flags under one
 * mutex. The worker holds that lock while it picks a job and during an action's wait. It releases
 * the lock while it sends a packet, updates the view or drives the tour runner, so the window
 * thread never blocks behind those calls. The destructor calls Stop, which drops queued jobs and
 * joins the worker.
 */
#include "ptz/ptz_controller.h"

namespace quenmar {

// m_thread is the last member built, so the mutex, condition variables, queue and flags that Run
// uses exist before it starts. m_steady is declared before m_clock, so the fallback reference
// binds to a constructed clock.
PtzController::PtzController(PtzLink& link, PtzButtonView& view, PtzTourRunner& tours,
                             WaitClock* clock)
    : m_link(link),
      m_view(view),
      m_tours(tours),
      m_clock(clock != nullptr ? *clock : m_steady),
      m_thread([this] { Run(); }) {}

PtzController::~PtzController() {
    Stop();
}

void PtzController::Submit(const PtzTarget& target, PtzActions actions, const PtzTour& tour) {
    // An empty press is dropped here, so the worker never carries a job with nothing to do and
    // Busy never counts one.
    if (actions.empty()) return;
    {
        std::lock_guard lock(m_mutex);
        // After Stop nothing more is queued, so a late Submit adds no work for the joined worker.
        if (m_stop) return;
        m_jobs.push_back({target, std::move(actions), tour});
    }
    // notify_all also wakes a job's pending wait in Carry; that loop then waits again until its
    // due time.
    m_wake.notify_all();
}

bool PtzController::Busy() const {
    std::lock_guard lock(m_mutex);
    // A job already popped from the queue counts through m_carrying, so Busy stays true until its
    // last action is done.
    return m_carrying || !m_jobs.empty();
}

void PtzController::WaitUntilIdle() {
    std::unique_lock lock(m_mutex);
    // Also returns once stopped, so a waiter is released when Stop clears the queue.
    m_idle.wait(lock, [this] { return m_stop || (!m_carrying && m_jobs.empty()); });
}

void PtzController::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    m_idle.notify_all();
    // A second Stop, such as the destructor's after an explicit Stop, finds the thread no longer
    // joinable.
    if (m_thread.joinable()) m_thread.join();
}

void PtzController::Run() {
    std::unique_lock lock(m_mutex);
    while (true) {
        // kNever as the deadline: sleep until a job is queued or Stop is called.
        m_clock.WaitUntil(lock, m_wake, WaitClock::kNever,
                          [this] { return m_stop || !m_jobs.empty(); });
        if (m_stop) break;
        const Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_carrying = true;
        // Carry unlocks and relocks, so more jobs may be queued meanwhile; the loop takes them in
        // order.
        Carry(job, lock);
        m_carrying = false;
        // m_idle is signalled only when no job is left, so WaitUntilIdle does not return between
        // two queued jobs.
        if (m_jobs.empty()) m_idle.notify_all();
    }
}

// Called and returning with `lock` held; released while sending, showing and waiting.
void PtzController::Carry(const Job& job, std::unique_lock<std::mutex>& lock) {
    for (const PtzAction& a : job.actions) {
        // Checked before each action, so Stop ends a job between actions.
        if (m_stop) return;
        if (a.kind == PtzAction::Kind::kWait) {
            // Example: NowMs 1000 and ms 100 give due 1100; a wake before then, such as from a
            // Submit, loops back into the wait.
            const std::int64_t due = m_clock.NowMs() + a.ms;
            while (!m_stop && m_clock.NowMs() < due)
                m_clock.WaitUntil(lock, m_wake, due, [this] { return m_stop; });
            continue;
        }
        // Unlocked so Submit and Busy on the window thread do not wait behind a send or a view
        // call.
        lock.unlock();
        switch (a.kind) {
            case PtzAction::Kind::kSend:
                // Only to a DVR still online; a failed send changes nothing.
                if (m_link.SlotOnline(job.target.slot))
                    m_link.Send(job.target.slot, MakePtzPacket(a.command, job.target.channel));
                break;
            case PtzAction::Kind::kReleaseAll:
                for (PtzButton b : PtzButtonsReleasedByAll())
                    m_view.ShowPressed(b, false);
                break;
            case PtzAction::Kind::kShowPressed:
                m_view.ShowPressed(a.button, true);
                break;
            case PtzAction::Kind::kShowReleased:
                m_view.ShowPressed(a.button, false);
                break;
            case PtzAction::Kind::kStopTours:
                for (int user : m_tours.StopOn(job.target))
                    m_view.ShowPressed(PtzUserButton(user), false);
                break;
            case PtzAction::Kind::kStartTour:
                // The tour table taken at Submit time goes to the runner with the target.
                m_tours.Start(a.user, job.target, job.tour);
                break;
            case PtzAction::Kind::kStopTour:
                m_tours.Stop(a.user);
                break;
            case PtzAction::Kind::kWait:
                break;
        }
        lock.lock();
    }
}

}  // namespace quenmar
