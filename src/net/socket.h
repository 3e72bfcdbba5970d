#pragma once

// A non-blocking IPv4 TCP socket that owns its descriptor. The transfer routines poll it;
// nothing here ever blocks except WaitReady, which waits at most the time it is given.
//
// Threads: one thread creates and connects a socket (the window thread, through
// ConnectWithTimeout). After that any number of threads may Send, Receive, WaitReady and
// Close concurrently; the socket is shared through std::shared_ptr so that it outlives every
// transfer that still uses it. Close does not release the descriptor: it shuts the connection
// down and makes every further Send/Receive fail, so a transfer running on another thread
// never touches a descriptor number the system has already handed to a new socket. The
// descriptor is released by the destructor, when the last owner lets go.

#include <netinet/in.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <memory>

namespace quenmar {

class Socket {
  public:
    // A fresh non-blocking stream socket, or nullptr when the system refuses one.
    static std::unique_ptr<Socket> Create();

    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // One non-blocking connect attempt. Returns 0 when the connection is up, else the errno
    // value (EINPROGRESS / EALREADY while the handshake is still pending, EISCONN once it
    // has completed on an earlier attempt).
    int Connect(const sockaddr_in& address);

    // Byte count moved; 0 when the peer has closed (receive only); -1 with errno set when
    // nothing could move (EAGAIN while the buffers are empty or full). Sends never raise
    // SIGPIPE. After Close both fail with EBADF.
    ssize_t Receive(void* buffer, std::size_t length);
    ssize_t Send(const void* buffer, std::size_t length);

    // Waits at most timeoutMs for the given poll events (POLLIN, POLLOUT). Returns 1 when
    // the socket is ready (or has an error or hang-up to report), 0 on time-out, -1 when
    // poll itself failed or the socket is closed.
    int WaitReady(short events, int timeoutMs) const;

    // Ends the connection in both directions; idempotent and safe while other threads are
    // inside Send, Receive or WaitReady on this socket.
    void Close();
    bool IsClosed() const { return m_closed.load(std::memory_order_acquire); }

  private:
    explicit Socket(int fd) : m_fd(fd) {}

    const int m_fd;  // valid for the whole life of the object
    std::atomic<bool> m_closed{false};
};

}  // namespace quenmar
