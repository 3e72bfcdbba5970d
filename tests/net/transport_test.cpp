#include "net/transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "base/log.h"
#include "support/loopback_peer.h"
#include "support/temp_dir.h"

namespace quenmar {
namespace {

using test::LoopbackConnection;
using test::LoopbackListener;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPacket = 76;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// CPU time used by the calling thread, in ms: a loop that sleeps between attempts uses a
// small fraction of the wall time it runs; a busy spin uses all of it.
long long ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Bytes that differ with position and seed, so a shifted or foreign byte is noticed.
std::string Pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 7 + 3) % 251);
    return s;
}

NetTimings Timings(int transferLimitMs, int connectLimitMs = 1000) {
    NetTimings t;
    t.transferLimitMs = transferLimitMs;
    t.connectLimitMs = connectLimitMs;
    return t;
}

// Connects the slot's socket of that kind to the listener; returns the DVR's end.
LoopbackConnection Attach(SlotSockets& slot, SocketKind kind, LoopbackListener& listener) {
    EXPECT_EQ(ConnectWithTimeout(slot, kind, "127.0.0.1", listener.port()),
              ConnectResult::kConnected);
    LoopbackConnection peer = listener.Accept();
    EXPECT_TRUE(peer.valid());
    return peer;
}

int CountOccurrences(const std::string& text, const std::string& needle) {
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

class TransportTest : public ::testing::Test {
  protected:
    void SetUp() override { SetLogFile((dir_ / "log.txt").string()); }
    void TearDown() override { SetLogFile(""); }
    std::string Log() const { return test::ReadFileBytes(dir_ / "log.txt"); }

    test::TempDir dir_;
    LoopbackListener listener_;
};

// ---- the two receive routines behave alike on their own connection ----

struct ReceiveRoute {
    const char* name;
    SocketKind kind;
    int (*receive)(SlotSockets&, void*, std::size_t);
};

void PrintTo(const ReceiveRoute& route, std::ostream* os) {
    *os << route.name;
}

class ReceiveTest : public TransportTest, public ::testing::WithParamInterface<ReceiveRoute> {};

TEST_P(ReceiveTest, CompletesPacketsThatArriveInPieces) {
    struct Case {
        std::size_t piece;
        int pauseMs;
    };
    for (const Case c : {Case{1, 1}, Case{7, 5}, Case{50, 30}, Case{152, 0}}) {
        SCOPED_TRACE(c.piece);
        SlotSockets slot(1, Timings(3000));
        LoopbackConnection peer = Attach(slot, GetParam().kind, listener_);
        const std::string first = Pattern(kPacket, 1);
        const std::string second = Pattern(kPacket, 2);
        std::thread dvr([&] { peer.SendInPieces(first + second, c.piece, c.pauseMs); });

        std::string got(kPacket, '\0');
        EXPECT_EQ(GetParam().receive(slot, got.data(), kPacket), 1);
        EXPECT_EQ(got, first);
        // Exactly one packet was taken: the next receive starts at the second one.
        EXPECT_EQ(GetParam().receive(slot, got.data(), kPacket), 1);
        EXPECT_EQ(got, second);
        dvr.join();
    }
}

TEST_P(ReceiveTest, PeerClosingMidPacketFailsOnlyAtTheLimitWithoutSpinning) {
    SlotSockets slot(0, Timings(500));
    LoopbackConnection peer = Attach(slot, GetParam().kind, listener_);
    ASSERT_TRUE(peer.SendAll(Pattern(30, 5)));
    peer.Close();

    std::string got(kPacket, '\0');
    const Clock::time_point start = Clock::now();
    const long long cpuStart = ThreadCpuMs();
    EXPECT_EQ(GetParam().receive(slot, got.data(), kPacket), 0);
    EXPECT_GE(MsSince(start), 500);
    EXPECT_LT(ThreadCpuMs() - cpuStart, 150);
}

TEST_P(ReceiveTest, TrickleAfterSomeBytesStillFailsAtTheLimitFromTheStart) {
    SlotSockets slot(0, Timings(300));
    LoopbackConnection peer = Attach(slot, GetParam().kind, listener_);
    std::atomic<bool> stop{false};
    // One byte every 40 ms: data keeps arriving until long after the limit, which counts
    // from the start of the transfer and not from the last byte.
    std::thread dvr([&] {
        const std::string bytes = Pattern(kPacket, 9);
        for (std::size_t i = 0; i < bytes.size() && !stop; ++i) {
            if (!peer.SendAll(&bytes[i], 1)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    });

    std::string got(kPacket, '\0');
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(GetParam().receive(slot, got.data(), kPacket), 0);
    const long long elapsed = MsSince(start);
    stop = true;
    dvr.join();
    EXPECT_GE(elapsed, 300);
    EXPECT_LT(elapsed, 2000);  // 76 bytes take over 3 s to trickle in
}

TEST_P(ReceiveTest, AbortEndsAWaitingReceiveWithinAPollSlice) {
    for (const bool peerClosed : {false, true}) {
        SCOPED_TRACE(peerClosed ? "peer closed" : "peer silent");
        SlotSockets slot(2);  // the full 5000 ms limit: only the abort can end it early
        LoopbackConnection peer = Attach(slot, GetParam().kind, listener_);
        ASSERT_TRUE(peer.SendAll(Pattern(10, 1)));
        if (peerClosed) peer.Close();

        std::atomic<long long> endedAt{-1};
        int result = -1;
        const Clock::time_point start = Clock::now();
        std::thread receiver([&] {
            std::string got(kPacket, '\0');
            result = GetParam().receive(slot, got.data(), kPacket);
            endedAt = MsSince(start);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long long abortAt = MsSince(start);
        slot.m_bNetAbort = 1;
        receiver.join();
        EXPECT_EQ(result, 0);
        EXPECT_LT(endedAt - abortAt, 200);
    }
}

TEST_P(ReceiveTest, DataAlreadyThereIsTakenEvenWhileAborting) {
    // The flag is tested only when an attempt moved nothing: a logout that aborts the slot
    // still reads an answer that has already arrived.
    SlotSockets slot(0, Timings(300));
    LoopbackConnection peer = Attach(slot, GetParam().kind, listener_);
    ASSERT_TRUE(peer.SendAll(Pattern(kPacket, 4)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    slot.m_bNetAbort = 1;
    std::string got(kPacket, '\0');
    EXPECT_EQ(GetParam().receive(slot, got.data(), kPacket), 1);
    EXPECT_EQ(got, Pattern(kPacket, 4));
}

TEST_P(ReceiveTest, ReplacingTheSocketMakesAnInFlightReceiveFailNotCrash) {
    SlotSockets slot(0, Timings(400));
    LoopbackConnection oldPeer = Attach(slot, GetParam().kind, listener_);
    int result = -1;
    std::thread receiver([&] {
        std::string got(kPacket, '\0');
        result = GetParam().receive(slot, got.data(), kPacket);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    LoopbackConnection newPeer = Attach(slot, GetParam().kind, listener_);
    // Bytes on the new connection must not complete the old transfer.
    ASSERT_TRUE(newPeer.SendAll(Pattern(kPacket, 3)));
    EXPECT_TRUE(oldPeer.WaitForEnd(1000));
    receiver.join();
    EXPECT_EQ(result, 0);

    std::string got(kPacket, '\0');
    EXPECT_EQ(GetParam().receive(slot, got.data(), kPacket), 1);
    EXPECT_EQ(got, Pattern(kPacket, 3));
}

INSTANTIATE_TEST_SUITE_P(
    Routes, ReceiveTest,
    ::testing::Values(ReceiveRoute{"Cmd", SocketKind::kCommand, &NetRecvData_CMD},
                      ReceiveRoute{"Video", SocketKind::kMedia, &NetRecvData_Video}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- missing sockets ----

TEST_F(TransportTest, EveryRoutineFailsAtOnceWithoutItsSocket) {
    SlotSockets slot(4);  // default limits: a routine that waited would take 5 s
    // Each connection's socket is the only one that counts: the other one is up.
    LoopbackConnection mediaPeer = Attach(slot, SocketKind::kMedia, listener_);
    std::string buf(kPacket, 'x');
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(NetSendData_CMD(slot, buf.data(), kPacket), 0);
    EXPECT_EQ(NetRecvData_CMD(slot, buf.data(), kPacket), 0);
    EXPECT_EQ(NetSendPacketWithBlock(slot, buf.data(), kPacket, buf.data(), 10),
              BlockSendResult::kNothingSent);

    slot.DropSocket(SocketKind::kMedia);
    LoopbackConnection cmdPeer = Attach(slot, SocketKind::kCommand, listener_);
    EXPECT_EQ(NetRecvData_Video(slot, buf.data(), kPacket), 0);
    EXPECT_LT(MsSince(start), 2000);
    EXPECT_EQ(mediaPeer.ReadUpTo(1, 100), "");  // and nothing went out anywhere else
    EXPECT_EQ(cmdPeer.ReadUpTo(1, 100), "");
}

TEST_F(TransportTest, CloseSlotSocketsEndsBothConnections) {
    SlotSockets slot(0, Timings(300));
    LoopbackConnection cmdPeer = Attach(slot, SocketKind::kCommand, listener_);
    LoopbackConnection mediaPeer = Attach(slot, SocketKind::kMedia, listener_);
    CloseSlotSockets(slot);
    EXPECT_EQ(slot.Get(SocketKind::kCommand), nullptr);
    EXPECT_EQ(slot.Get(SocketKind::kMedia), nullptr);
    EXPECT_TRUE(cmdPeer.WaitForEnd(1000));
    EXPECT_TRUE(mediaPeer.WaitForEnd(1000));
}

// ---- the media time-out log line ----

TEST_F(TransportTest, VideoTimeOutLogsSlotAndLimitTick) {
    SlotSockets slot(3, Timings(200));
    LoopbackConnection peer = Attach(slot, SocketKind::kMedia, listener_);
    std::string got(kPacket, '\0');
    const std::uint32_t before = NetTickMs();
    EXPECT_EQ(NetRecvData_Video(slot, got.data(), kPacket), 0);
    const std::uint32_t after = NetTickMs();

    const std::string log = Log();
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(log, m,
                          std::regex("\\d\\d:\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d NetRecvData_Video "
                                     "NET_MAX_TIMEOUT! 3 ([0-9a-f]{8})\n")))
        << log;
    const auto limitTick = static_cast<std::uint32_t>(std::stoul(m[1].str(), nullptr, 16));
    // start tick + 200, the start lying between `before` and `after` (wrap-safe arithmetic)
    EXPECT_LE(static_cast<std::uint32_t>(limitTick - 200u - before),
              static_cast<std::uint32_t>(after - before));
}

TEST_F(TransportTest, OnlyAVideoTimeOutIsLogged) {
    SlotSockets slot(1, Timings(150));
    LoopbackConnection cmdPeer = Attach(slot, SocketKind::kCommand, listener_);
    LoopbackConnection mediaPeer = Attach(slot, SocketKind::kMedia, listener_);
    std::string buf(kPacket, '\0');
    EXPECT_EQ(NetRecvData_CMD(slot, buf.data(), kPacket), 0);  // command time-out: silent
    slot.m_bNetAbort = 1;
    EXPECT_EQ(NetRecvData_Video(slot, buf.data(), kPacket), 0);  // aborted, not timed out
    EXPECT_EQ(Log(), "");
}

TEST_F(TransportTest, AMediaConnectionTheDvrClosedIsMarkedUntilANewOneIsMade) {
    SlotSockets slot(2, Timings(150));
    LoopbackConnection mediaPeer = Attach(slot, SocketKind::kMedia, listener_);
    std::string buf(kPacket, '\0');
    EXPECT_EQ(NetRecvData_Video(slot, buf.data(), kPacket), 0);  // silent: only a time-out
    EXPECT_EQ(slot.m_mediaPeerClosed.load(), 0);
    ASSERT_TRUE(mediaPeer.SendAll(std::string(10, 'x')));
    mediaPeer.Close();
    EXPECT_EQ(NetRecvData_Video(slot, buf.data(), kPacket), 0);  // 10 bytes, then the end
    EXPECT_EQ(slot.m_mediaPeerClosed.load(), 1);
    EXPECT_EQ(NetRecvData_Video(slot, buf.data(), kPacket), 0);
    // Logged once.
    const std::string log = Log();
    EXPECT_EQ(log.find("Media connection closed by the DVR 2\n"),
              log.rfind("Media connection closed by the DVR 2\n"));
    EXPECT_NE(log.find("Media connection closed by the DVR 2\n"), std::string::npos);

    LoopbackConnection again = Attach(slot, SocketKind::kMedia, listener_);
    EXPECT_EQ(slot.m_mediaPeerClosed.load(), 0);
}

// ---- sending ----

TEST_F(TransportTest, LargeSendIsCompletedWhileThePeerReadsSlowly) {
    SlotSockets slot(0);
    LoopbackConnection peer = Attach(slot, SocketKind::kCommand, listener_);
    const std::string data = Pattern(8 << 20, 11);  // far beyond the socket buffers
    std::string received;
    std::thread dvr([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        while (received.size() < data.size()) {
            const std::string piece = peer.ReadUpTo(256 << 10, 2000);
            if (piece.empty()) break;
            received += piece;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    EXPECT_EQ(NetSendData_CMD(slot, data.data(), data.size()), 1);
    dvr.join();
    EXPECT_TRUE(received == data);
}

TEST_F(TransportTest, SendThatCannotFinishFailsAtTheLimitWithoutSignal) {
    for (const bool peerClosed : {false, true}) {
        SCOPED_TRACE(peerClosed ? "peer closed" : "peer not reading");
        SlotSockets slot(0, Timings(300));
        LoopbackConnection peer = Attach(slot, SocketKind::kCommand, listener_);
        if (peerClosed) peer.Close();  // sends then fail with EPIPE/ECONNRESET, no SIGPIPE
        const std::string data = Pattern(8 << 20, 1);
        const Clock::time_point start = Clock::now();
        const long long cpuStart = ThreadCpuMs();
        EXPECT_EQ(NetSendData_CMD(slot, data.data(), data.size()), 0);
        EXPECT_GE(MsSince(start), 300);
        EXPECT_LT(ThreadCpuMs() - cpuStart, 150);
    }
}

TEST_F(TransportTest, BlockGoesOutOnlyAfterTheWholePacket) {
    SlotSockets slot(0, Timings(300));
    LoopbackConnection peer = Attach(slot, SocketKind::kCommand, listener_);
    // The peer does not read: an 8 MB "packet" cannot go out, so no block byte may follow.
    const std::string packet(8 << 20, 'P');
    const std::string block(100, 'B');
    EXPECT_EQ(
        NetSendPacketWithBlock(slot, packet.data(), packet.size(), block.data(), block.size()),
        BlockSendResult::kPacketFailed);
    CloseSlotSockets(slot);
    const std::string arrived = peer.ReadUpTo(packet.size() + block.size(), 2000);
    EXPECT_GT(arrived.size(), 0u);
    EXPECT_LT(arrived.size(), packet.size());
    EXPECT_EQ(arrived.find('B'), std::string::npos);
}

TEST_F(TransportTest, BlockThatCannotGoOutIsReportedApart) {
    SlotSockets slot(0, Timings(300));
    LoopbackConnection peer = Attach(slot, SocketKind::kCommand, listener_);
    const std::string packet = Pattern(kPacket, 2);
    const std::string block(8 << 20, 'B');
    EXPECT_EQ(
        NetSendPacketWithBlock(slot, packet.data(), packet.size(), block.data(), block.size()),
        BlockSendResult::kBlockFailed);
    EXPECT_EQ(peer.ReadUpTo(kPacket, 1000), packet);
}

TEST_F(TransportTest, ConcurrentPacketsAndBlocksNeverInterleave) {
    constexpr int kSenders = 4;
    constexpr int kPairs = 30;
    constexpr int kKeepAlives = 60;
    SlotSockets slot(2);
    LoopbackConnection peer = Attach(slot, SocketKind::kCommand, listener_);

    // Packet: u32 at 12 = block length, at 16 = sender, at 20 = sequence number. The block
    // is a pattern seeded by sender and sequence, so any foreign byte inside it shows.
    auto makePacket = [](std::uint32_t blockLen, std::uint32_t sender, std::uint32_t seq) {
        std::string p(kPacket, '\0');
        auto* b = reinterpret_cast<std::uint8_t*>(p.data());
        StoreU32LE(b + 8, 3);
        StoreU32LE(b + 12, blockLen);
        StoreU32LE(b + 16, sender);
        StoreU32LE(b + 20, seq);
        return p;
    };
    auto seedOf = [](std::uint32_t sender, std::uint32_t seq) { return sender * 1000 + seq; };

    std::atomic<int> failures{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            for (int q = 0; q < kPairs; ++q) {
                // Blocks from a few bytes to well over a socket buffer's worth.
                const std::uint32_t len = 16 + static_cast<std::uint32_t>((q * 37 + s) % 7) * 40000;
                const std::string packet = makePacket(len, s, q);
                const std::string block = Pattern(len, seedOf(s, q));
                if (NetSendPacketWithBlock(slot, packet.data(), packet.size(), block.data(),
                                           block.size()) != BlockSendResult::kSent) {
                    ++failures;
                }
            }
        });
    }
    // A plain sender in between, like the keep-alive: packets without a block.
    senders.emplace_back([&] {
        for (int q = 0; q < kKeepAlives; ++q) {
            const std::string packet = makePacket(0, kSenders, q);
            if (NetSendData_CMD(slot, packet.data(), packet.size()) != 1) ++failures;
        }
    });

    std::vector<int> nextSeq(kSenders + 1, 0);
    int pairs = 0;
    const int expected = kSenders * kPairs + kKeepAlives;
    while (pairs < expected) {
        const std::string packet = peer.ReadUpTo(kPacket, 10000);
        ASSERT_EQ(packet.size(), kPacket) << "after " << pairs << " pairs";
        const auto* b = reinterpret_cast<const std::uint8_t*>(packet.data());
        const std::uint32_t len = LoadU32LE(b + 12);
        const std::uint32_t sender = LoadU32LE(b + 16);
        const std::uint32_t seq = LoadU32LE(b + 20);
        ASSERT_EQ(LoadU32LE(b + 8), 3u) << "packet " << pairs << " is not a packet start";
        ASSERT_LE(sender, static_cast<std::uint32_t>(kSenders));
        ASSERT_EQ(static_cast<int>(seq), nextSeq[sender]) << "sender " << sender;
        ++nextSeq[sender];
        const std::string block = peer.ReadUpTo(len, 10000);
        ASSERT_TRUE(block == Pattern(len, seedOf(sender, seq)))
            << "block of sender " << sender << " seq " << seq << " damaged";
        ++pairs;
    }
    for (std::thread& t : senders)
        t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(peer.ReadUpTo(1, 100), "");  // nothing beyond the pairs
}

// ---- connecting ----

TEST_F(TransportTest, ConnectsByAddressOrNameAndCarriesData) {
    struct Case {
        const char* host;
        SocketKind kind;
    };
    for (const Case c :
         {Case{"127.0.0.1", SocketKind::kCommand}, Case{"localhost", SocketKind::kCommand},
          Case{"127.0.0.1", SocketKind::kMedia}}) {
        SCOPED_TRACE(c.host);
        SlotSockets slot(0, Timings(1000));
        ASSERT_EQ(ConnectWithTimeout(slot, c.kind, c.host, listener_.port()),
                  ConnectResult::kConnected);
        LoopbackConnection peer = listener_.Accept();
        ASSERT_TRUE(peer.valid());
        ASSERT_TRUE(peer.SendAll(Pattern(kPacket, 8)));
        std::string got(kPacket, '\0');
        const int ok = c.kind == SocketKind::kCommand
                           ? NetRecvData_CMD(slot, got.data(), kPacket)
                           : NetRecvData_Video(slot, got.data(), kPacket);
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(got, Pattern(kPacket, 8));
    }
}

TEST_F(TransportTest, RefusedConnectRetriesAtTheRetryPaceUntilTheLimit) {
    struct Case {
        SocketKind kind;
        int retryMs;
        bool logs;
    };
    const std::uint16_t closedPort = test::UnusedLoopbackPort();
    for (const Case c :
         {Case{SocketKind::kCommand, 10, true}, Case{SocketKind::kMedia, 20, false}}) {
        SCOPED_TRACE(c.logs ? "command" : "media");
        SetLogFile((dir_ / "log.txt").string());
        SlotSockets slot(0, Timings(300, 500));
        const Clock::time_point start = Clock::now();
        const long long cpuStart = ThreadCpuMs();
        EXPECT_EQ(ConnectWithTimeout(slot, c.kind, "127.0.0.1", closedPort),
                  ConnectResult::kTimedOut);
        EXPECT_GE(MsSince(start), 500);
        EXPECT_LT(ThreadCpuMs() - cpuStart, 150);  // paced, not spinning

        const int refusals =
            CountOccurrences(Log(), "Error Code :: " + std::to_string(ECONNREFUSED) + "\n");
        if (c.logs) {
            // One line per attempt: at most one attempt per retry interval.
            EXPECT_GE(refusals, 2);
            EXPECT_LE(refusals, 500 / c.retryMs + 2);
        } else {
            EXPECT_EQ(Log(), "");
        }
    }
}

TEST_F(TransportTest, PendingConnectTimesOutAtTheLimit) {
    // With a backlog of 0 and the accept queue filled, the listener drops further
    // handshakes: the connect stays pending, like a DVR address that never answers.
    LoopbackListener full(0);
    std::vector<std::unique_ptr<SlotSockets>> fillers;
    for (int i = 0; i < 2; ++i) {
        fillers.push_back(std::make_unique<SlotSockets>(i, Timings(300, 100)));
        ConnectWithTimeout(*fillers.back(), SocketKind::kCommand, "127.0.0.1", full.port());
    }
    SlotSockets slot(4, Timings(300, 400));
    const Clock::time_point start = Clock::now();
    const long long cpuStart = ThreadCpuMs();
    EXPECT_EQ(ConnectWithTimeout(slot, SocketKind::kCommand, "127.0.0.1", full.port()),
              ConnectResult::kTimedOut);
    EXPECT_GE(MsSince(start), 400);
    EXPECT_LT(ThreadCpuMs() - cpuStart, 150);
    EXPECT_EQ(Log(), "");                                // pending is not an error
    EXPECT_NE(slot.Get(SocketKind::kCommand), nullptr);  // the caller decides what to drop
}

// Runs in a child process: uses up every descriptor, then connects. Exit code 0 when the
// connect reports the missing socket and leaves the slot without one.
[[noreturn]] void ConnectWithoutDescriptors() {
    const int fd = dup(0);
    rlimit lim{};
    lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(fd);
    close(fd);
    setrlimit(RLIMIT_NOFILE, &lim);
    while (dup(0) >= 0) {
    }
    SlotSockets slot(0, Timings(100, 100));
    const ConnectResult r = ConnectWithTimeout(slot, SocketKind::kCommand, "127.0.0.1", 9);
    std::_Exit(r == ConnectResult::kCreateFailed && !slot.Get(SocketKind::kCommand) ? 0 : 1);
}

TEST(TransportDeathTest, ConnectReportsASocketThatCannotBeCreated) {
    EXPECT_EXIT(ConnectWithoutDescriptors(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quenmar
