#include "discovery/poll_wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace quenmar {

int MsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Round up so a wait never ends a little before its deadline and spins once more.
    return static_cast<int>(std::clamp<long long>(left.count() + 1, 0, 1 << 30));
}

PollResult WaitSocket(int fd, short events, int wakeFd,
                      std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline) return PollResult::kTimeOut;
        pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        const int n = poll(fds, wakeFd >= 0 ? 2 : 1, MsUntil(deadline));
        if (n < 0) {
            if (errno == EINTR) continue;
            return PollResult::kError;
        }
        if (n == 0) continue;  // the deadline check above decides
        if (wakeFd >= 0 && (fds[1].revents & POLLIN) != 0) return PollResult::kWoken;
        if (fds[0].revents != 0) return PollResult::kReady;
    }
}

}  // namespace quenmar
