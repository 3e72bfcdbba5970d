#include "support/loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

namespace quenmar::test {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because a negative poll timeout would mean waiting forever; a passed deadline makes
// poll return at once.
int MillisLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

sockaddr_in LoopbackAddress(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// Binds a fresh socket to 127.0.0.1 at an ephemeral port; returns the fd and sets port.
int BindEphemeral(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in a = LoopbackAddress(0);
    socklen_t len = sizeof a;
    // bind with port 0 does not say which port it chose, hence the getsockname.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    port = ntohs(a.sin_port);
    return fd;
}

}  // namespace

LoopbackConnection::~LoopbackConnection() {
    Close();
}

LoopbackConnection::LoopbackConnection(LoopbackConnection&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)) {}

// Without the self check, Close would shut the descriptor and then take back -1 from itself.
LoopbackConnection& LoopbackConnection::operator=(LoopbackConnection&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

bool LoopbackConnection::SendAll(const void* data, std::size_t length) {
    const auto* p = static_cast<const char*>(data);
    while (length > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the test process.
        const ssize_t r = ::send(m_fd, p, length, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        length -= static_cast<std::size_t>(r);
    }
    return true;
}

bool LoopbackConnection::SendInPieces(const std::string& data, std::size_t pieceSize, int pauseMs) {
    // The pause follows every piece, the last one included: 10 bytes in pieces of 4 are sent as 4,
    // 4 and 2 with three pauses.
    for (std::size_t at = 0; at < data.size(); at += pieceSize) {
        const std::size_t n = std::min(pieceSize, data.size() - at);
        if (!SendAll(data.data() + at, n)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return true;
}

std::string LoopbackConnection::ReadUpTo(std::size_t length, int timeoutMs) {
    // The deadline bounds the whole read, not each poll; each recv asks for no more than is still
    // missing, so the result never exceeds length.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string out;
    char buf[65536];
    while (out.size() < length) {
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, MillisLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t r = ::recv(m_fd, buf, std::min(sizeof buf, length - out.size()), 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        out.append(buf, static_cast<std::size_t>(r));
    }
    return out;
}

bool LoopbackConnection::WaitForEnd(int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, MillisLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t r = ::recv(m_fd, buf, sizeof buf, 0);
        // A recv of 0 is an orderly close; a reset also counts as an end, and received data is
        // thrown away while waiting.
        if (r == 0) return true;
        if (r < 0 && errno != EINTR) return errno == ECONNRESET;
    }
}

void LoopbackConnection::Close() {
    if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
}

LoopbackListener::LoopbackListener(int backlog) {
    m_fd = BindEphemeral(m_port);
    if (::listen(m_fd, backlog) != 0) {
        ::close(m_fd);
        throw std::runtime_error("listen failed");
    }
}

LoopbackListener::~LoopbackListener() {
    if (m_fd >= 0) ::close(m_fd);
}

LoopbackConnection LoopbackListener::Accept(int timeoutMs) {
    pollfd p{m_fd, POLLIN, 0};
    // A timeout or poll failure gives an invalid connection rather than blocking in accept.
    if (::poll(&p, 1, timeoutMs) <= 0) return LoopbackConnection();
    const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    return fd >= 0 ? LoopbackConnection(fd) : LoopbackConnection();
}

std::uint16_t UnusedLoopbackPort() {
    std::uint16_t port = 0;
    ::close(BindEphemeral(port));
    return port;
}

}  // namespace quenmar::test
