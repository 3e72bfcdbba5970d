#pragma once

// One wait of a discovery socket: poll on the socket and on the stop event, up to a deadline,
// with interrupted calls resumed (their elapsed time counted).
//
// Pure function over descriptors; callable from any thread.

#include <chrono>

namespace quenmar {

enum class PollResult { kReady, kTimeOut, kWoken, kError };

PollResult WaitSocket(int fd, short events, int wakeFd,
                      std::chrono::steady_clock::time_point deadline);

// Milliseconds from now to the deadline, 0 when it has passed.
int MsUntil(std::chrono::steady_clock::time_point deadline);

}  // namespace quenmar
