#pragma once

// The sockets of one DVR slot and the blocking transfer routines through which every byte
// of the DVR protocol passes.
//
// Each DVR slot has a command connection (command packets, both ways) and a media connection
// (frames from the DVR). The transfer routines poll a non-blocking socket: an attempt that
// moves nothing is followed by a wait of at most one poll slice (poll() for readiness, so data
// is taken the moment it arrives), the whole transfer gives up once its limit has passed since
// it started, and it stops at once when the slot's abort flag is set. A peer that closes the
// connection does not end a transfer early: it fails at its limit or on abort like a silent
// peer, so a short read is never mistaken for a packet.
//
// Threads and ownership (per SlotSockets):
// - m_pCmdSocket / m_pVideoSocket: replaced only by the thread running the slot's connect,
//   disconnect or exit, one at a time (ConnectWithTimeout, DropSocket, CloseSlotSockets; the
//   session manager serialises them); read by any thread, which takes a shared_ptr copy under
//   m_socketMutex and works on that copy without the lock. A socket replaced or dropped while a
//   transfer uses it is closed, so that transfer fails at its limit or on abort, and the object
//   is freed only when the transfer lets go of it.
// - m_bNetAbort: written by the window thread (connect clears it, disconnect sets it) and by
//   the exit path; read by every transfer routine of the slot.
// - The send gates: one per connection, taken by every sending thread (window thread, talk
//   sender, PTZ tours, logout) so that a packet and its data block reach the DVR with no other
//   sender's bytes between them. Receives take no lock: each connection has one reading thread
//   at a time.
// - timings and the slot index: fixed at construction.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "net/socket.h"

namespace quenmar {

// Time limits of the transport, in milliseconds. The defaults are the protocol's own; tests
// shorten them.
struct NetTimings {
    int transferLimitMs = 5000;  // whole-transfer limit, measured from the transfer's start
    int pollMs = 10;             // longest wait between two transfer attempts
    int connectLimitMs = 10000;  // a connect gives up after this long
    int cmdRetryMs = 10;         // wait between connect attempts, command connection
    int videoRetryMs = 20;       // wait between connect attempts, media connection
};

enum class SocketKind { kCommand, kMedia };

// A lock whose wait can be bounded, so a sender waiting behind another never outlasts its
// own transfer limit.
class SendGate {
  public:
    bool AcquireUntil(std::chrono::steady_clock::time_point deadline);
    void Release();

  private:
    std::mutex m_mutex;
    std::condition_variable m_freed;
    bool m_busy = false;  // guarded by m_mutex
};

class SlotSockets {
  public:
    explicit SlotSockets(int slot, NetTimings timings = {});
    ~SlotSockets();
    SlotSockets(const SlotSockets&) = delete;
    SlotSockets& operator=(const SlotSockets&) = delete;

    int slot() const { return m_slot; }
    const NetTimings& timings() const { return m_timings; }

    // The connection's socket, or nullptr when it has none. The copy keeps the object alive.
    std::shared_ptr<Socket> Get(SocketKind kind) const;
    // Installs a socket (or none), closing the one it replaces.
    void Replace(SocketKind kind, std::shared_ptr<Socket> socket);
    // Closes the connection's socket and forgets it.
    void DropSocket(SocketKind kind) { Replace(kind, nullptr); }

    SendGate& Gate(SocketKind kind) {
        return kind == SocketKind::kCommand ? m_cmdGate : m_videoGate;
    }

    // 1 while the slot is being disconnected; every transfer of the slot then ends after its
    // next attempt that moves nothing.
    std::atomic<int> m_bNetAbort{0};
    // 1 once a media receive read the end of the stream (or a reset): the DVR closed the
    // media connection and nothing more will come on it. A new media socket clears it.
    std::atomic<int> m_mediaPeerClosed{0};

  private:
    const int m_slot;
    const NetTimings m_timings;

    mutable std::mutex m_socketMutex;
    std::shared_ptr<Socket> m_pCmdSocket;    // guarded by m_socketMutex
    std::shared_ptr<Socket> m_pVideoSocket;  // guarded by m_socketMutex

    SendGate m_cmdGate;
    SendGate m_videoGate;
};

// Ends every transfer of the slot at once and closes its command connection, so nothing more
// reaches the DVR on it (its reading of the stream is out of step). Any thread.
void AbandonCommandStream(SlotSockets& slot);

// The millisecond tick the transfer limits are measured with (monotonic; wraps at 2^32).
std::uint32_t NetTickMs();

// Each returns 1 when exactly `length` bytes were moved and 0 otherwise; a slot without the
// socket fails at once. NetSendData_CMD holds the command connection's send gate for its one
// transfer.
int NetSendData_CMD(SlotSockets& slot, const void* buffer, std::size_t length);
int NetRecvData_CMD(SlotSockets& slot, void* buffer, std::size_t length);
// Also logs "NetRecvData_Video NET_MAX_TIMEOUT! %d %08x" (slot, start tick + limit) when
// the limit ends it, and sets m_mediaPeerClosed (logging "Media connection closed by the DVR
// %d" once) when the DVR has closed the connection.
int NetRecvData_Video(SlotSockets& slot, void* buffer, std::size_t length);

// kNothingSent: no byte left (no connection, or the send gate stayed taken); kPacketFailed
// and kBlockFailed: the packet or its block may have left in part, so the DVR's reading of the
// stream is no longer in step with ours.
enum class BlockSendResult { kSent, kNothingSent, kPacketFailed, kBlockFailed };

// Sends a command packet and then its data block on the command connection, holding the send
// gate across both so no other sender's bytes come between them. The block is sent only when
// the packet went out completely. Each of the two transfers has its own limit.
BlockSendResult NetSendPacketWithBlock(SlotSockets& slot, const void* packet, std::size_t packetLen,
                                       const void* block, std::size_t blockLen);

enum class ConnectResult { kConnected, kTimedOut, kCreateFailed, kAborted };

// Replaces the slot's socket of that kind by a fresh one and connects it to host (IPv4
// address or host name) and port, retrying until the connect limit has passed. A refused or
// failed attempt starts over with a fresh socket (the command connection logs
// "Error Code :: %d" with the errno, unless logErrors is false). On time-out the unconnected
// socket stays installed. Setting the slot's abort flag ends the attempts (kAborted), so a
// connect can be cancelled from another thread. Run by the thread that connects the slot.
ConnectResult ConnectWithTimeout(SlotSockets& slot, SocketKind kind, const std::string& host,
                                 std::uint16_t port, bool logErrors = true);

// Closes and forgets both sockets of the slot, the command socket first (logout and exit).
void CloseSlotSockets(SlotSockets& slot);

}  // namespace quenmar
