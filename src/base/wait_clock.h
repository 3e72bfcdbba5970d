#pragma once

// Time and sleeping for a worker thread that waits for deadlines and for being woken,
// replaceable in tests by a clock that jumps to each deadline.
//
// Threads: a clock is used by the threads that wait on it; the steady clock holds no state
// but its start.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>

namespace quenmar {

class WaitClock {
  public:
    static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
    virtual ~WaitClock() = default;
    virtual std::int64_t NowMs() = 0;
    // Waits on `wake` (`lock` holds its mutex) until `woken()` is true or NowMs() reaches
    // `dueMs` (kNever: no deadline).
    virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                           std::int64_t dueMs, const std::function<bool()>& woken) = 0;
};

// The steady clock, in milliseconds since the clock was made.
class SteadyWaitClock final : public WaitClock {
  public:
    std::int64_t NowMs() override;
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   std::int64_t dueMs, const std::function<bool()>& woken) override;

  private:
    const std::chrono::steady_clock::time_point m_epoch = std::chrono::steady_clock::now();
};

}  // namespace quenmar
