/*
 * Counts milliseconds from the clock's construction and waits on a condition variable, with or
 * without a deadline on that same scale.
 */
#include "base/wait_clock.h"

namespace quenmar {

std::int64_t SteadyWaitClock::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 m_epoch)
        .count();
}

void SteadyWaitClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                                std::int64_t dueMs, const std::function<bool()>& woken) {
    if (dueMs == kNever) {
        wake.wait(lock, woken);
    } else {
        // The deadline is turned back into an absolute steady time by adding it to m_epoch.
        wake.wait_until(lock, m_epoch + std::chrono::milliseconds(dueMs), woken);
    }
}

}  // namespace quenmar
