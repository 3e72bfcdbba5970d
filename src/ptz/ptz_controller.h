#pragma once

// Carries out PTZ button presses in the order they were made, on a worker thread of its own,
// so that the window never waits for the pauses between a press's commands. Each press comes
// as a job: the camera it drives and its actions (ptz_buttons.h). Sends go through the link;
// how the buttons show goes to the view, in order with the sends; the tour actions go to the
// tour runner.
//
// Threads: Submit, Busy and Stop are called from the window thread (dvrctl's main thread);
// the worker calls the link, the view and the runner. The view's methods run on the worker
// and must only queue work for the window thread.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "base/wait_clock.h"
#include "ptz/ptz_buttons.h"
#include "ptz/ptz_link.h"
#include "ptz/ptz_target.h"
#include "ptz/ptz_tour_runner.h"

namespace quenmar {

class PtzButtonView {
  public:
    virtual ~PtzButtonView() = default;
    virtual void ShowPressed(PtzButton button, bool pressed) = 0;
};

class PtzController {
  public:
    // Everything must outlive the controller; `clock` null: the steady clock.
    PtzController(PtzLink& link, PtzButtonView& view, PtzTourRunner& tours,
                  WaitClock* clock = nullptr);
    ~PtzController();
    PtzController(const PtzController&) = delete;
    PtzController& operator=(const PtzController&) = delete;

    // Queues a press; returns at once. `tour` is the table a StartTour action of the press
    // starts (taken when the button was pressed).
    void Submit(const PtzTarget& target, PtzActions actions, const PtzTour& tour = {});
    // Presses queued or being carried out.
    bool Busy() const;
    // Waits until every press queued has been carried out (dvrctl; never the window thread).
    void WaitUntilIdle();
    // Drops the presses not started yet, ends the one being carried out at its next pause,
    // and joins the worker. Nothing may be submitted afterwards.
    void Stop();

  private:
    struct Job {
        PtzTarget target;
        PtzActions actions;
        PtzTour tour;
    };
    void Run();
    void Carry(const Job& job, std::unique_lock<std::mutex>& lock);

    PtzLink& m_link;
    PtzButtonView& m_view;
    PtzTourRunner& m_tours;
    SteadyWaitClock m_steady;
    WaitClock& m_clock;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;  // a job came, or stop
    std::condition_variable m_idle;  // the queue ran empty
    std::deque<Job> m_jobs;          // guarded by m_mutex
    bool m_carrying = false;         // guarded by m_mutex
    bool m_stop = false;             // guarded by m_mutex
    std::thread m_thread;
};

}  // namespace quenmar
