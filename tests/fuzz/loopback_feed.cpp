#include "loopback_feed.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace quenmar::fuzz {
namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "quenmar fuzz: %s failed (errno %d)\n", what, errno);
    std::abort();
}

std::uint16_t LocalPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET)
        return 0;
    return ntohs(a.sin_port);
}

std::uint16_t PeerPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET)
        return 0;
    return ntohs(a.sin_port);
}

// The Socket class keeps its descriptor to itself. The slot's end of the connection is the
// descriptor whose local port is our peer's remote port and whose remote port is our
// listener's. We only ask it how many bytes wait in it, and empty it when a reader stopped
// before the end of an input.
int FindClientEnd(int peerFd, int listenFd) {
    const std::uint16_t clientPort = PeerPort(peerFd);
    const std::uint16_t serverPort = LocalPort(listenFd);
    for (int fd = 0; fd < 4096; ++fd) {
        if (fd == peerFd || fd == listenFd) continue;
        if (LocalPort(fd) == clientPort && PeerPort(fd) == serverPort) return fd;
    }
    return -1;
}

}  // namespace

NetTimings ImmediateTimings() {
    NetTimings t;
    t.transferLimitMs = 0;
    t.pollMs = 0;
    return t;
}

LoopbackFeed::LoopbackFeed(SlotSockets& slot, SocketKind kind) {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) Fail("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Fail("bind");
    if (::listen(m_listenFd, 1) != 0) Fail("listen");
    const std::uint16_t port = LocalPort(m_listenFd);

    if (ConnectWithTimeout(slot, kind, "127.0.0.1", port, false) != ConnectResult::kConnected)
        Fail("connect");
    pollfd p{m_listenFd, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) Fail("accept wait");
    m_peerFd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (m_peerFd < 0) Fail("accept");
    const int one = 1;
    ::setsockopt(m_peerFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int sendBuffer = 1 << 20;  // a whole input is queued at once
    ::setsockopt(m_peerFd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    m_clientFd = FindClientEnd(m_peerFd, m_listenFd);
    if (m_clientFd < 0) Fail("finding the slot's socket");
}

LoopbackFeed::~LoopbackFeed() {
    if (m_peerFd >= 0) ::close(m_peerFd);
    if (m_listenFd >= 0) ::close(m_listenFd);
}

std::size_t LoopbackFeed::Pending() const {
    int n = 0;
    if (::ioctl(m_clientFd, FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<std::size_t>(n);
}

void LoopbackFeed::Feed(const std::uint8_t* data, std::size_t size) {
    size = std::min(size, kMaxInput);
    const std::size_t want = Pending() + size;
    for (std::size_t sent = 0; sent < size;) {
        const ssize_t n = ::send(m_peerFd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail("send");
        sent += static_cast<std::size_t>(n);
    }
    // Loopback delivery normally completes inside send(); on a busy machine the kernel may
    // finish it a moment later on another thread.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(2);
    for (int spin = 0; Pending() < want; ++spin) {
        if (Clock::now() > limit) {
            std::fprintf(stderr, "quenmar fuzz: input not delivered whole (%zu of %zu bytes)\n",
                         Pending(), want);
            return;
        }
        if (spin < 100) {
            ::sched_yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
}

void LoopbackFeed::Drain() {
    std::uint8_t sink[4096];
    while (Pending() > 0) {
        if (::recv(m_clientFd, sink, sizeof sink, MSG_DONTWAIT) <= 0) return;
    }
}

}  // namespace quenmar::fuzz
