#include "net/socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace quenmar {

std::unique_ptr<Socket> Socket::Create() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    return std::unique_ptr<Socket>(new Socket(fd));
}

Socket::~Socket() {
    ::close(m_fd);
}

int Socket::Connect(const sockaddr_in& address) {
    if (IsClosed()) return EBADF;
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return 0;
    }
    return errno;
}

ssize_t Socket::Receive(void* buffer, std::size_t length) {
    if (IsClosed()) {
        errno = EBADF;
        return -1;
    }
    return ::recv(m_fd, buffer, length, 0);
}

ssize_t Socket::Send(const void* buffer, std::size_t length) {
    if (IsClosed()) {
        errno = EBADF;
        return -1;
    }
    // A DVR that drops the connection must cost us a failed transfer, not the process.
    return ::send(m_fd, buffer, length, MSG_NOSIGNAL);
}

int Socket::WaitReady(short events, int timeoutMs) const {
    if (IsClosed()) return -1;
    pollfd p{m_fd, events, 0};
    const int r = ::poll(&p, 1, timeoutMs);
    if (r < 0) return -1;
    return r > 0 ? 1 : 0;
}

void Socket::Close() {
    if (m_closed.exchange(true, std::memory_order_acq_rel)) return;
    // shutdown, not close: the descriptor number must stay ours while another thread may
    // still be inside recv/send/poll with it. The peer sees the end of the stream at once.
    ::shutdown(m_fd, SHUT_RDWR);
}

}  // namespace quenmar
