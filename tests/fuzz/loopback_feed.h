#pragma once

// The DVR's end of one connection of a slot, for the fuzz targets whose code under test reads
// a socket. The slot's own socket is connected the way a session connects it
// (ConnectWithTimeout) to a listener on 127.0.0.1, and each input is written into the end
// that listener accepted. The connection stays up for the whole run: a new one per input
// would cost a handshake and leave a closed connection behind every time.
//
// A reader that runs with a zero transfer limit then takes exactly the bytes of the input:
// Feed returns only once they have all arrived in the slot's socket, and the read that finds
// nothing more fails at once instead of waiting for more.
//
// Threads: one thread, the fuzz target's.

#include <cstddef>
#include <cstdint>

#include "net/transport.h"

namespace quenmar::fuzz {

// Transport timings for a reader fed by a LoopbackFeed: no waiting at all.
NetTimings ImmediateTimings();

class LoopbackFeed {
  public:
    // Inputs up to this size fit the receive window of a fresh loopback connection, so they
    // arrive whole while nobody reads; longer ones are cut to it.
    static constexpr std::size_t kMaxInput = 48 * 1024;

    // Connects the slot's socket of that kind; aborts the process when that fails, as a
    // target without its connection would test nothing.
    LoopbackFeed(SlotSockets& slot, SocketKind kind);
    ~LoopbackFeed();
    LoopbackFeed(const LoopbackFeed&) = delete;
    LoopbackFeed& operator=(const LoopbackFeed&) = delete;

    // Writes the bytes (at most kMaxInput) and waits until they all wait in the slot's socket.
    void Feed(const std::uint8_t* data, std::size_t size);
    // Bytes waiting in the slot's socket.
    std::size_t Pending() const;
    // Throws away whatever still waits, so the next input starts on an empty connection.
    void Drain();

  private:
    int m_listenFd = -1;
    int m_peerFd = -1;    // the end we write
    int m_clientFd = -1;  // the slot's socket: how much waits in it, Drain
};

}  // namespace quenmar::fuzz
