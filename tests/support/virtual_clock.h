#pragma once

// A clock for worker threads under test: a wait jumps the time to its deadline at once, up to
// a limit; a wait beyond the limit parks until the thread is woken. The time is shared, so
// one thread waiting at a time gives exact times.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "base/wait_clock.h"

namespace quenmar::test {

class VirtualClock final : public WaitClock {
  public:
    explicit VirtualClock(std::int64_t limitMs) : m_limit(limitMs) {}
    std::int64_t NowMs() override { return m_now.load(); }
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   std::int64_t dueMs, const std::function<bool()>& woken) override {
        if (woken()) return;
        if (dueMs != kNever && dueMs <= m_limit.load()) {
            if (dueMs > m_now.load()) m_now.store(dueMs);
            return;
        }
        m_parks.fetch_add(1);
        wake.wait(lock, woken);
    }
    void SetLimit(std::int64_t limitMs) { m_limit.store(limitMs); }
    // Waits that reached the limit (or had no deadline) so far.
    int parks() const { return m_parks.load(); }

  private:
    std::atomic<std::int64_t> m_now{0};
    std::atomic<std::int64_t> m_limit;
    std::atomic<int> m_parks{0};
};

}  // namespace quenmar::test
