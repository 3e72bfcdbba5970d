#include "net/transport.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>
#include <thread>
#include <utility>

#include "base/log.h"

namespace quenmar {
namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

std::uint32_t TickOf(Clock::time_point t) {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<Millis>(t.time_since_epoch()).count());
}

void SleepMs(int ms) {
    std::this_thread::sleep_for(Millis(ms));
}

enum class TransferEnd { kDone, kAborted, kTimedOut };

// Errors that only mean "nothing to move right now"; poll() tells us when that changes.
// Anything else (peer closed, reset, EPIPE, socket closed under us) would make poll() return
// at once for ever, so those attempts are followed by a plain sleep instead.
bool IsWouldBlock(int err) {
    return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

// The transfer loop shared by all routines. `data` is the receive buffer, or the send buffer
// when `sending` (never written then).
TransferEnd RunTransfer(const SlotSockets& slot, Socket& socket, bool sending, std::uint8_t* data,
                        std::size_t length, Clock::time_point t0, bool* peerClosed = nullptr) {
    const NetTimings& t = slot.timings();
    const Clock::time_point deadline = t0 + Millis(t.transferLimitMs);
    std::size_t done = 0;
    // Set when the last wait did not last its slice (poll reported readiness or failed), yet
    // the next attempt still moved nothing: then we sleep, so no state of the socket can turn
    // the loop into a busy spin.
    bool lastWaitCutShort = false;
    while (done < length) {
        const ssize_t r = sending ? socket.Send(data + done, length - done)
                                  : socket.Receive(data + done, length - done);
        if (r > 0) {
            done += static_cast<std::size_t>(r);
            lastWaitCutShort = false;
            continue;
        }
        const bool pollUseless = r == 0 || !IsWouldBlock(errno);
        // A receive that reads the end of the stream (or a reset) will never read anything
        // again on this socket.
        if (peerClosed && !sending &&
            (r == 0 || (r < 0 && (errno == ECONNRESET || errno == ENOTCONN || errno == EPIPE))))
            *peerClosed = true;

        if (slot.m_bNetAbort.load(std::memory_order_acquire) != 0) return TransferEnd::kAborted;
        if (pollUseless || lastWaitCutShort) {
            SleepMs(t.pollMs);
            lastWaitCutShort = false;
        } else {
            lastWaitCutShort = socket.WaitReady(sending ? POLLOUT : POLLIN, t.pollMs) != 0;
        }
        // The limit covers the whole transfer, and is tested only when nothing moved.
        if (Clock::now() > deadline) return TransferEnd::kTimedOut;
    }
    return TransferEnd::kDone;
}

// A send on the command connection while the caller holds its gate; t0 is when the transfer
// started, waiting for the gate included.
int SendLocked(SlotSockets& slot, const void* buffer, std::size_t length, Clock::time_point t0) {
    std::shared_ptr<Socket> socket = slot.Get(SocketKind::kCommand);
    if (!socket) return 0;
    // The loop never writes through the pointer when sending.
    auto* data = static_cast<std::uint8_t*>(const_cast<void*>(buffer));
    return RunTransfer(slot, *socket, true, data, length, t0) == TransferEnd::kDone ? 1 : 0;
}

// Waits for the command connection's send gate no longer than the transfer's own limit: time
// spent queued behind another sender counts towards it, so every send ends in bounded time.
bool AcquireCmdGate(SlotSockets& slot, Clock::time_point t0) {
    return slot.Gate(SocketKind::kCommand)
        .AcquireUntil(t0 + Millis(slot.timings().transferLimitMs));
}

class GateRelease {
  public:
    explicit GateRelease(SendGate& gate) : m_gate(gate) {}
    ~GateRelease() { m_gate.Release(); }
    GateRelease(const GateRelease&) = delete;
    GateRelease& operator=(const GateRelease&) = delete;

  private:
    SendGate& m_gate;
};

std::optional<sockaddr_in> ResolveIPv4(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) {
        return std::nullopt;
    }
    std::optional<sockaddr_in> result;
    for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in a{};
            const auto* found = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
            a.sin_family = AF_INET;
            a.sin_addr = found->sin_addr;
            a.sin_port = htons(port);
            result = a;
            break;
        }
    }
    ::freeaddrinfo(list);
    return result;
}

// Creates a fresh socket and installs it in the slot, closing the one it replaces.
std::shared_ptr<Socket> InstallFreshSocket(SlotSockets& slot, SocketKind kind) {
    slot.DropSocket(kind);
    if (kind == SocketKind::kMedia) slot.m_mediaPeerClosed.store(0);
    std::shared_ptr<Socket> socket = Socket::Create();
    if (socket) slot.Replace(kind, socket);
    return socket;
}

}  // namespace

bool SendGate::AcquireUntil(Clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    if (!m_freed.wait_until(lock, deadline, [this] { return !m_busy; })) return false;
    m_busy = true;
    return true;
}

void SendGate::Release() {
    {
        std::lock_guard lock(m_mutex);
        m_busy = false;
    }
    m_freed.notify_one();
}

SlotSockets::SlotSockets(int slot, NetTimings timings) : m_slot(slot), m_timings(timings) {}

SlotSockets::~SlotSockets() {
    if (m_pCmdSocket) m_pCmdSocket->Close();
    if (m_pVideoSocket) m_pVideoSocket->Close();
}

std::shared_ptr<Socket> SlotSockets::Get(SocketKind kind) const {
    std::lock_guard lock(m_socketMutex);
    return kind == SocketKind::kCommand ? m_pCmdSocket : m_pVideoSocket;
}

void SlotSockets::Replace(SocketKind kind, std::shared_ptr<Socket> socket) {
    std::shared_ptr<Socket> old;
    {
        std::lock_guard lock(m_socketMutex);
        std::shared_ptr<Socket>& current =
            kind == SocketKind::kCommand ? m_pCmdSocket : m_pVideoSocket;
        old = std::exchange(current, std::move(socket));
    }
    // Closed outside the lock; a transfer that still holds a copy keeps the object alive and
    // merely sees its socket fail from now on.
    if (old) old->Close();
}

void AbandonCommandStream(SlotSockets& slot) {
    slot.m_bNetAbort.store(1);
    slot.DropSocket(SocketKind::kCommand);
}

std::uint32_t NetTickMs() {
    return TickOf(Clock::now());
}

int NetSendData_CMD(SlotSockets& slot, const void* buffer, std::size_t length) {
    const Clock::time_point t0 = Clock::now();
    if (!slot.Get(SocketKind::kCommand)) return 0;
    if (buffer == nullptr && length > 0) {
        WriteLog("NetSendData_CMD 2! %d", slot.slot());
        return 0;
    }
    if (!AcquireCmdGate(slot, t0)) return 0;
    GateRelease release(slot.Gate(SocketKind::kCommand));
    return SendLocked(slot, buffer, length, t0);
}

int NetRecvData_CMD(SlotSockets& slot, void* buffer, std::size_t length) {
    const Clock::time_point t0 = Clock::now();
    std::shared_ptr<Socket> socket = slot.Get(SocketKind::kCommand);
    if (!socket) return 0;
    if (buffer == nullptr && length > 0) {
        WriteLog("Error  NetRecvData_CMD!!  %d", slot.slot());
        return 0;
    }
    const TransferEnd end =
        RunTransfer(slot, *socket, false, static_cast<std::uint8_t*>(buffer), length, t0);
    return end == TransferEnd::kDone ? 1 : 0;
}

int NetRecvData_Video(SlotSockets& slot, void* buffer, std::size_t length) {
    const Clock::time_point t0 = Clock::now();
    std::shared_ptr<Socket> socket = slot.Get(SocketKind::kMedia);
    if (!socket) return 0;
    if (buffer == nullptr && length > 0) {
        WriteLog("NetRecvData_Video 2!");
        return 0;
    }
    bool peerClosed = false;
    const TransferEnd end = RunTransfer(slot, *socket, false, static_cast<std::uint8_t*>(buffer),
                                        length, t0, &peerClosed);
    if (peerClosed && slot.m_mediaPeerClosed.exchange(1) == 0)
        WriteLog("Media connection closed by the DVR %d", slot.slot());
    if (end == TransferEnd::kTimedOut) {
        const std::uint32_t limitTick =
            TickOf(t0) + static_cast<std::uint32_t>(slot.timings().transferLimitMs);
        WriteLog("NetRecvData_Video NET_MAX_TIMEOUT! %d %08x", slot.slot(),
                 static_cast<unsigned>(limitTick));
    }
    return end == TransferEnd::kDone ? 1 : 0;
}

BlockSendResult NetSendPacketWithBlock(SlotSockets& slot, const void* packet, std::size_t packetLen,
                                       const void* block, std::size_t blockLen) {
    const Clock::time_point t0 = Clock::now();
    if (!slot.Get(SocketKind::kCommand)) return BlockSendResult::kNothingSent;
    if ((packet == nullptr && packetLen > 0) || (block == nullptr && blockLen > 0)) {
        WriteLog("NetSendData_CMD 2! %d", slot.slot());
        return BlockSendResult::kNothingSent;
    }
    if (!AcquireCmdGate(slot, t0)) return BlockSendResult::kNothingSent;
    GateRelease release(slot.Gate(SocketKind::kCommand));
    if (!SendLocked(slot, packet, packetLen, t0)) return BlockSendResult::kPacketFailed;
    // The block is a transfer of its own, with its own limit.
    if (!SendLocked(slot, block, blockLen, Clock::now())) return BlockSendResult::kBlockFailed;
    return BlockSendResult::kSent;
}

ConnectResult ConnectWithTimeout(SlotSockets& slot, SocketKind kind, const std::string& host,
                                 std::uint16_t port, bool logErrors) {
    const bool command = kind == SocketKind::kCommand;
    const int retryMs = command ? slot.timings().cmdRetryMs : slot.timings().videoRetryMs;

    std::shared_ptr<Socket> socket = InstallFreshSocket(slot, kind);
    if (!socket) return ConnectResult::kCreateFailed;

    const Clock::time_point t0 = Clock::now();
    const Clock::time_point deadline = t0 + Millis(slot.timings().connectLimitMs);
    std::optional<sockaddr_in> address;
    bool lastWaitCutShort = false;  // same guard against spinning as in the transfer loop
    for (;;) {
        // A name that does not resolve yet is retried like a pending connect, until the limit.
        if (!address) address = ResolveIPv4(host, port);
        const int err = address ? socket->Connect(*address) : EINPROGRESS;
        if (err == 0 || err == EISCONN) return ConnectResult::kConnected;

        if (err == EINPROGRESS || err == EALREADY || err == EINTR) {
            if (!address || lastWaitCutShort) {
                SleepMs(retryMs);
                lastWaitCutShort = false;
            } else {
                // Returns as soon as the handshake ends either way, so a ready peer is not
                // kept waiting for the rest of the retry time.
                lastWaitCutShort = socket->WaitReady(POLLOUT, retryMs) != 0;
            }
        } else {
            if (command && logErrors) WriteLog("Error Code :: %d", err);
            socket = InstallFreshSocket(slot, kind);
            if (!socket) return ConnectResult::kCreateFailed;
            // A refused connection fails at once; without this pause the loop would hammer
            // the DVR as fast as the CPU allows for the whole limit.
            SleepMs(retryMs);
            lastWaitCutShort = false;
        }
        if (slot.m_bNetAbort.load(std::memory_order_acquire) != 0) return ConnectResult::kAborted;
        if (Clock::now() > deadline) return ConnectResult::kTimedOut;
    }
}

void CloseSlotSockets(SlotSockets& slot) {
    slot.DropSocket(SocketKind::kCommand);
    slot.DropSocket(SocketKind::kMedia);
}

}  // namespace quenmar
