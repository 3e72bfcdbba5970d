#pragma once

// A thread that runs a step at a steady pace: every `period` on absolute deadlines (so it keeps
// a sound device's rate over any length of time), until the step says it is done or Stop is
// called. The null sound devices are built on it.
//
// Threads: Start and Stop on the controlling thread; the step on the loop's own thread, which
// Stop joins (at once when none runs).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quenmar {

class PacedLoop {
  public:
    ~PacedLoop() { Stop(); }

    // Ends a loop that still runs, then runs `step` now and every `period` after while it
    // returns true.
    void Start(std::chrono::microseconds period, std::function<bool()> step);
    void Stop();
    bool Started() const { return m_thread.joinable(); }

  private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;  // guarded by m_mutex
    std::thread m_thread;
};

}  // namespace quenmar
