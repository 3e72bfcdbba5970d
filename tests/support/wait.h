#pragma once

// Waiting for something another thread does. The limit is a safety net for a broken build,
// never a timing assertion: a passing test returns as soon as the condition holds.

#include <chrono>
#include <thread>

namespace quenmar::test {

template <typename Condition>
bool WaitFor(Condition done, int limitMs = 5000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

}  // namespace quenmar::test
