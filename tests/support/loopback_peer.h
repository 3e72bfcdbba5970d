#pragma once

// A minimal TCP peer on 127.0.0.1 for tests that play the DVR's side of a connection:
// a listener on an ephemeral port and the accepted connections, with blocking helpers that
// always give up after a bounded time so a broken test fails instead of hanging.
//
// Threads: each object is used by one thread at a time; a test usually hands a
// LoopbackConnection to a std::thread that plays the peer.

#include <cstddef>
#include <cstdint>
#include <string>

namespace quenmar::test {

class LoopbackConnection {
  public:
    LoopbackConnection() = default;
    explicit LoopbackConnection(int fd) : m_fd(fd) {}
    ~LoopbackConnection();
    LoopbackConnection(LoopbackConnection&& other) noexcept;
    LoopbackConnection& operator=(LoopbackConnection&& other) noexcept;
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;

    bool valid() const { return m_fd >= 0; }

    // Writes all bytes (blocking); false when the connection fails.
    bool SendAll(const void* data, std::size_t length);
    bool SendAll(const std::string& data) { return SendAll(data.data(), data.size()); }
    // Writes `data` in pieces of `pieceSize` bytes with a pause of pauseMs after each piece.
    bool SendInPieces(const std::string& data, std::size_t pieceSize, int pauseMs);

    // Reads until `length` bytes have arrived, the peer closes, or timeoutMs have passed;
    // returns what arrived.
    std::string ReadUpTo(std::size_t length, int timeoutMs);
    // True when the other side has closed the stream (end of stream seen within timeoutMs).
    // Bytes still arriving before the end are discarded.
    bool WaitForEnd(int timeoutMs);

    void Close();

  private:
    int m_fd = -1;
};

class LoopbackListener {
  public:
    // Listens on 127.0.0.1 at an ephemeral port. A backlog of 0 lets the test fill the
    // accept queue so that further connects stay pending.
    explicit LoopbackListener(int backlog = 16);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t port() const { return m_port; }

    // The next incoming connection, or an invalid one after timeoutMs.
    LoopbackConnection Accept(int timeoutMs = 2000);

  private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// A port on 127.0.0.1 that nothing listens on (bound once, then released), so a connect to
// it is refused.
std::uint16_t UnusedLoopbackPort();

}  // namespace quenmar::test
