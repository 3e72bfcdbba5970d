#pragma once

// Plain socket helpers for the simulator: listening sockets and whole transfers on
// non-blocking descriptors that give up when asked to stop.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace dvrsim {

// A non-blocking listening TCP socket on address:port (port 0 picks one). -1 on failure.
int ListenOn(const std::string& address, std::uint16_t port, std::string* error);
std::uint16_t LocalPort(int fd);
// The peer's address as dotted text.
std::string PeerAddress(int fd);
void SetNonBlocking(int fd);

enum class IoResult { kDone, kClosed, kStopped, kTimedOut };

// Sends every byte; waits for room at most `timeoutMs` in all (-1: no limit).
IoResult SendAll(int fd, const void* data, std::size_t length, const std::atomic<bool>& stop,
                 int timeoutMs);
// Receives exactly `length` bytes; no time limit, only the stop flag or a closed peer ends it.
IoResult RecvAll(int fd, void* data, std::size_t length, const std::atomic<bool>& stop);

}  // namespace dvrsim
