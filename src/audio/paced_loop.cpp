/*
 * Runs the step on its own thread, which waits on absolute deadlines between steps. Stop sets the
 * flag under the mutex and wakes the wait, so it can end a wait early.
 */
#include "audio/paced_loop.h"

namespace quenmar {

void PacedLoop::Start(std::chrono::microseconds period, std::function<bool()> step) {
    Stop();
    {
        std::lock_guard lock(m_mutex);
        m_stop = false;
    }
    m_thread = std::thread([this, period, step = std::move(step)] {
        auto due = std::chrono::steady_clock::now();
        while (step()) {
            // Each deadline is the previous one plus the period, so a slow step does not shift
            // later deadlines.
            due += period;
            std::unique_lock lock(m_mutex);
            // True only once m_stop is set.
            if (m_wake.wait_until(lock, due, [this] { return m_stop; })) return;
        }
    });
}

void PacedLoop::Stop() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

}  // namespace quenmar
