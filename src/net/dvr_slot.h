#pragma once

// One of the five DVR slots: the sockets of its two connections and everything the client
// knows about the DVR connected there (online flags, the rights and device bits from the login
// answer, keep-alive counters, channel limits), plus the pure rules that turn a login answer
// into that state.
//
// Threads and ownership (per DvrSlot; every field that more than one thread touches is an
// atomic or sits behind the lock named beside it):
// - m_bDvrUse, m_strDvrName, the rights, device bits, channel limits, m_nMaxChannel,
//   m_nUserLevel: written by the thread running a connect or disconnect (the session
//   manager serialises those), read by any thread.
// - glBConnect: set to 1 by the connect, cleared by DvrLogout (stream receive thread or exit).
//   glBReqDisconnect: set by disconnect and exit, cleared by DvrLogout.
// - m_nAliveMiss: incremented by the keep-alive tick, reset by any command receive thread.
//   m_bAliveCheck: switched off and on by the Parts that wait a long time (list waits,
//   message boxes).
// - controlWords: written by the login and by this slot's command receive thread.
// - ViewMode: written by the window thread (playback control), read by the receivers.
// - m_bEndCmdThread / m_bEndThread: set by the exit sequence, cleared by the thread that ends.
// - m_cmdReadGate: held by whichever thread reads the command connection (login, this slot's
//   command receive thread, logout), so two readers never take bytes of the same packet.
// - m_logoutMutex: serialises DvrLogout between the stream receive thread and the exit path.
// - liveRequestSentNs: written by the thread running a connect, read by any thread.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "net/packet.h"
#include "net/transport.h"

namespace quenmar {

inline constexpr int kDvrSlots = 5;
inline constexpr int kChannelsPerDvr = 16;

// ViewMode values of a slot.
inline constexpr int kViewLive = 0;
inline constexpr int kViewPlayback = 1;
inline constexpr int kViewFilePlay = 3;

// Byte offsets of the login answer (CMD_ACK_LOGIN).
inline constexpr std::size_t kLoginResultOffset = 12;
inline constexpr std::size_t kLoginAccountOffset = 32;
inline constexpr std::size_t kLoginDeviceOffset = 36;
inline constexpr std::size_t kLoginChannelsOffset = 40;
// Login request fields.
inline constexpr std::size_t kLoginIdOffset = 16;
inline constexpr std::size_t kLoginPasswordOffset = 24;
inline constexpr std::size_t kLoginFieldSize = 8;

// What the account word of a login answer grants.
struct AccountRights {
    int level = 0;  // low 4 bits: 0 or 1 administrator, 2..4 users 1..3
    int RemoteControl = 0;
    int PlayBack = 0;
    int Backup = 0;
    int fourthRight = 0;  // bit 5; kept, not used

    bool operator==(const AccountRights&) const = default;
};

// An account word of exactly 0 or 1 grants every right whatever its bits; any other word
// grants the rights of its bits 8 (RemoteControl), 7 (PlayBack), 6 (Backup) and 5.
AccountRights DecodeAccountWord(std::uint32_t account);

// The device word's bits that the remote setup pages read.
struct DeviceBits {
    int sys_s1 = 0;     // bit 3
    int chip_flag = 0;  // bit 2
    int Ntpal = 0;      // bit 0

    bool operator==(const DeviceBits&) const = default;
};
DeviceBits DecodeDeviceWord(std::uint32_t device);

// Limits of channel stepping for a DVR of `channelCount` channels: 4 or 5 -> (3, 0),
// 8 or 9 -> (7, 1), anything else -> (15, 3).
struct ChannelLimits {
    int highestChannel = 15;
    int highestPageOf4 = 3;

    bool operator==(const ChannelLimits&) const = default;
};
ChannelLimits ChannelLimitsFor(std::uint32_t channelCount);

// Which of the two ways into a connection is running; their texts differ.
enum class ConnectEntry { kButton, kTree };

// The notice line a login of this level adds ("Administor Login!" from the button,
// "Administrator Login!" from the tree, "User 1 Login!" ...); none for other levels.
std::optional<std::string_view> LevelNoticeText(int level, ConnectEntry entry);

// The fields of a login answer. `isLoginAnswer` is false when the packet's code is not 1;
// the account is then not evaluated.
struct LoginAnswer {
    bool isLoginAnswer = false;
    bool accepted = false;
    std::uint32_t account = 0;
    std::uint32_t device = 0;
    std::uint32_t channels = 0;
};
LoginAnswer ParseLoginAnswer(const PktHdr& answer);

// Requests built by the session code.
PktHdr MakeLoginPacket(std::string_view id, std::string_view password);
PktHdr MakeLogoutPacket();
// The live channel request: bit c of `mask` asks for channel c.
PktHdr MakeChannelRequest(std::uint32_t mask);
// A notice to the DVR: u32 5 at 12, u32 1 at 16, the text in the 32 bytes from 20.
PktHdr MakeNoticePacket(std::string_view text);

// A lock whose wait can be bounded: the logout must not wait for ever for the command receive
// thread to let go of the connection. Safe from any thread.
class ReadGate {
  public:
    void Acquire();
    // False when the gate stayed taken for `limit`.
    bool AcquireFor(std::chrono::milliseconds limit);
    void Release();

  private:
    std::mutex m_mutex;
    std::condition_variable m_freed;
    bool m_busy = false;  // guarded by m_mutex
};

// Holds a ReadGate for its lifetime (when it got it).
class ReadGateHold {
  public:
    explicit ReadGateHold(ReadGate& gate) : m_gate(&gate) { gate.Acquire(); }
    ReadGateHold(ReadGate& gate, std::chrono::milliseconds limit)
        : m_gate(gate.AcquireFor(limit) ? &gate : nullptr) {}
    ~ReadGateHold() {
        if (m_gate) m_gate->Release();
    }
    ReadGateHold(const ReadGateHold&) = delete;
    ReadGateHold& operator=(const ReadGateHold&) = delete;
    bool held() const { return m_gate != nullptr; }

  private:
    ReadGate* m_gate;
};

class DvrSlot {
  public:
    DvrSlot(int index, NetTimings timings);
    DvrSlot(const DvrSlot&) = delete;
    DvrSlot& operator=(const DvrSlot&) = delete;

    int index() const { return m_index; }

    std::string DvrName() const;
    void SetDvrName(std::string name);

    // Stores what a login answer grants.
    void SetRights(const AccountRights& rights);
    AccountRights Rights() const;
    void SetDeviceBits(const DeviceBits& bits);
    DeviceBits Device() const;
    void SetLimits(const ChannelLimits& limits);
    ChannelLimits Limits() const;
    // The four words of the DVR's CONTROL_CMD state.
    void StoreControlWords(const PktHdr& pkt);
    std::array<std::uint32_t, 4> ControlWords() const;

    SlotSockets sockets;  // m_pCmdSocket, m_pVideoSocket, m_bNetAbort

    std::atomic<int> m_bDvrUse{0};
    std::atomic<int> glBConnect{0};
    std::atomic<int> glBReqDisconnect{0};
    std::atomic<int> m_nMaxChannel{kChannelsPerDvr};
    std::atomic<int> m_nUserLevel{0};
    std::atomic<int> RemoteControl{0};
    std::atomic<int> PlayBack{0};
    std::atomic<int> Backup{0};
    std::atomic<int> FourthRight{0};
    std::atomic<int> sys_s1{0};
    std::atomic<int> chip_flag{0};
    std::atomic<int> Ntpal{0};
    std::atomic<int> m_nAliveMiss{0};
    std::atomic<int> m_bAliveCheck{1};
    std::atomic<int> highestChannel{15};
    std::atomic<int> highestPageOf4{3};
    std::atomic<int> ViewMode{kViewLive};
    std::atomic<int> m_bEndCmdThread{0};
    std::atomic<int> m_bEndThread{0};
    // Running byte totals of the backup chunks received, per kind (the backup download
    // resets them when it starts a file).
    std::atomic<std::uint64_t> backupVideoBytes{0};
    std::atomic<std::uint64_t> backupAudioBytes{0};
    // Audio packets received on the media connection, and those of them whose size was wrong
    // (none, over the limit, longer than 16 blocks, or too short for the block played).
    std::atomic<std::uint64_t> audioPackets{0};
    std::atomic<std::uint64_t> audioSizeErrors{0};
    // When the connect last sent LIVE_REQ_START on this slot, taken just before the send:
    // std::chrono::steady_clock nanoseconds since its epoch, 0 before the first. Written by
    // the connecting thread, read by anyone (diagnostics and the start-up latency benchmark).
    std::atomic<std::int64_t> liveRequestSentNs{0};

    ReadGate m_cmdReadGate;
    std::mutex m_logoutMutex;

  private:
    const int m_index;
    mutable std::mutex m_nameMutex;
    std::string m_strDvrName;  // guarded by m_nameMutex
    std::array<std::atomic<std::uint32_t>, 4> m_controlWords{};
};

// Sets the slot's two channel-stepping limits from the DVR's channel count.
void ApplyChannelProfile(std::uint32_t channelCount, DvrSlot& slot);

}  // namespace quenmar
