/*
 * Small POSIX socket helpers for the simulator. ListenOn turns a dotted IPv4 address and port into
 * a bound, non-blocking listening TCP socket. LocalPort and PeerAddress read a socket's own port
 * and its peer's address. SendAll and RecvAll move a whole buffer over a non-blocking descriptor
 * by retrying and waiting in 50 ms poll slices, so the caller's stop flag is looked at again at
 * least that often while a transfer waits.
 */
#include "sim_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace dvrsim {
namespace {

constexpr int kPollSliceMs = 50;  // how often a waiting transfer looks at its stop flag

}  // namespace

void SetNonBlocking(int fd) {
    // The current flags are read and O_NONBLOCK is ORed in, so flags set earlier (such as an
    // append mode) are kept.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
}

int ListenOn(const std::string& address, std::uint16_t port, std::string* error) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // inet_pton returns 1 only for dotted IPv4 text, so a host name such as "localhost" is refused
    // here rather than resolved.
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        if (error) *error = "not an IPv4 address: " + address;
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    const int one = 1;
    // SO_REUSEADDR lets a restarted simulator bind its ports again while connections from an
    // earlier run still linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
        if (error) {
            *error = "cannot listen on " + address + ":" + std::to_string(port) + ": " +
                     std::strerror(errno);
        }
        close(fd);
        return -1;
    }
    // Being non-blocking, the listener makes accept report EAGAIN instead of waiting when no
    // viewer is queued.
    SetNonBlocking(fd);
    return fd;
}

std::uint16_t LocalPort(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    // 0 stands for failure, the same value as an unbound port.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

std::string PeerAddress(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "?";
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    return text;
}

IoResult SendAll(int fd, const void* data, std::size_t length, const std::atomic<bool>& stop,
                 int timeoutMs) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    // The deadline is taken once, so timeoutMs bounds all the waiting of the whole transfer, not
    // each wait; with -1 it is never consulted.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t done = 0;
    while (done < length) {
        if (stop.load(std::memory_order_relaxed)) return IoResult::kStopped;
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error (then kClosed) instead
        // of a SIGPIPE that would end the process.
        const ssize_t n = send(fd, p + done, length - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return IoResult::kClosed;
        }
        // The timeout is only checked after a send that made no progress, so it can be overrun by
        // up to one poll slice.
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) {
            return IoResult::kTimedOut;
        }
        pollfd pfd{fd, POLLOUT, 0};
        // The poll result is ignored: the loop goes back to check the stop flag and retry the send
        // either way.
        poll(&pfd, 1, kPollSliceMs);
    }
    return IoResult::kDone;
}

IoResult RecvAll(int fd, void* data, std::size_t length, const std::atomic<bool>& stop) {
    auto* p = static_cast<std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < length) {
        if (stop.load(std::memory_order_relaxed)) return IoResult::kStopped;
        const ssize_t n = recv(fd, p + done, length - done, 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // An orderly close returns kClosed even when part of the buffer has already been filled.
        if (n == 0) return IoResult::kClosed;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return IoResult::kClosed;
        pollfd pfd{fd, POLLIN, 0};
        poll(&pfd, 1, kPollSliceMs);
    }
    return IoResult::kDone;
}

}  // namespace dvrsim
