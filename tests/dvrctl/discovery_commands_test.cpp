// dvrctl lan-search and wan-lookup against small responders on loopback: the probe goes to
// 127.255.255.255, where a responder answers to the probe's source from 127.0.0.1 and
// 127.0.0.2; the lookup server is a TCP listener on 127.0.0.1. The loopback guard is on in
// every test.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "discovery/lan_search.h"
#include "dvrctl_fixture.h"
#include "support/loopback_peer.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace dvrctl::test {
namespace {

using quenmar::test::LoopbackConnection;
using quenmar::test::LoopbackListener;
using quenmar::test::ReadFileBytes;
using quenmar::test::TempDir;
using quenmar::test::WaitFor;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// Safety nets for a broken build, never timing assertions.
constexpr int kSafetyMs = 10000;
// How long a search waits after the last answer where answers are expected: long enough for
// the responder's thread to be scheduled on a loaded machine.
constexpr const char* kAnswerQuietMs = "1500";
// A wait the run must not sit out: a search that ends by other means ends well before it.
constexpr int kLongWaitMs = 60000;

// Owns one close-on-exec UDP socket and closes it once in the destructor; copying is deleted so
// the descriptor cannot be closed twice. If socket() fails, fd_ is -1 and each Bind then returns
// 0.
class UdpSocket {
  public:
    UdpSocket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~UdpSocket() {
        if (fd_ >= 0) close(fd_);
    }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    int fd() const { return fd_; }
    // Binds to `address`, port 0 picks one; the port bound, or 0.
    std::uint16_t Bind(const char* address, std::uint16_t port = 0) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        // A port of 0 can never be the result of a successful bind, since the kernel picks a real
        // one, so 0 can stand for every failure.
        if (inet_pton(AF_INET, address, &local.sin_addr) != 1) return 0;
        if (bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return 0;
        socklen_t length = sizeof local;
        // getsockname reads back the port that the kernel chose when 0 was asked for.
        if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
        return ntohs(local.sin_port);
    }

  private:
    const int fd_;
};

struct LanReply {
    const char* from;  // the DVR's address: the answer's source
    std::string text;
};

// A DVR network on loopback: takes one probe at 127.255.255.255 and sends `replies` in order,
// each from its own address, to the probe's source address and port.
class LanNetwork {
  public:
    explicit LanNetwork(std::vector<LanReply> replies) : replies_(std::move(replies)) {
        probePort_ = probeSocket_.Bind("127.255.255.255");
        EXPECT_NE(probePort_, 0);
        EXPECT_EQ(pipe(wake_), 0);
        thread_ = std::thread([this] { Serve(); });
    }
    // The byte wakes Serve if no probe ever came, so join returns at once instead of after
    // kSafetyMs. Both pipe ends are closed only after the join, so Serve never polls a closed
    // descriptor.
    ~LanNetwork() {
        const char byte = 1;
        EXPECT_EQ(write(wake_[1], &byte, 1), 1);
        thread_.join();
        close(wake_[0]);
        close(wake_[1]);
    }

    std::string probePort() const { return std::to_string(probePort_); }
    // Atomic, because a test polls it while Serve counts replies on its own thread.
    int repliesSent() const { return sent_.load(); }
    std::optional<std::string> probe() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return probe_;
    }

  private:
    // Serves one probe only. It returns with nothing done on timeout, on a poll error, or when the
    // wake byte is readable, even if a probe is also waiting.
    void Serve() {
        pollfd fds[2] = {{probeSocket_.fd(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, kSafetyMs) <= 0 || (fds[1].revents & POLLIN) != 0) return;
        // A datagram longer than 256 bytes is cut to the buffer size by recvfrom.
        char buffer[256];
        sockaddr_in source{};
        socklen_t length = sizeof source;
        const ssize_t got = recvfrom(probeSocket_.fd(), buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&source), &length);
        if (got < 0) return;
        {
            // probe_ is written under the mutex because probe() may read it from the test thread
            // while Serve is running.
            const std::lock_guard<std::mutex> lock(mutex_);
            probe_ = std::string(buffer, static_cast<std::size_t>(got));
        }
        // Each reply comes from a new socket bound to its own loopback address, so the sender
        // address the search sees, and prints as ip, is reply.from. The first bind or send that
        // fails stops all later replies, so sent_ counts only replies that were sent in full.
        for (const LanReply& reply : replies_) {
            UdpSocket dvr;
            if (dvr.Bind(reply.from) == 0) return;
            const ssize_t n = sendto(dvr.fd(), reply.text.data(), reply.text.size(), 0,
                                     reinterpret_cast<const sockaddr*>(&source), sizeof source);
            if (n != static_cast<ssize_t>(reply.text.size())) return;
            ++sent_;
        }
    }

    const std::vector<LanReply> replies_;
    UdpSocket probeSocket_;
    std::uint16_t probePort_ = 0;
    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::optional<std::string> probe_;  // guarded by mutex_
    std::atomic<int> sent_{0};
    std::thread thread_;
};

class DiscoveryCommandsTest : public ::testing::Test {
  protected:
    // The guard is set again for every test, and an existing value is overwritten.
    void SetUp() override { setenv("QUENMAR_LOOPBACK_ONLY", "1", 1); }

    // lan-search aimed at `network`, answers awaited on a free port, then `extra`.
    static std::vector<std::string> LanArgs(const LanNetwork& network,
                                            std::vector<std::string> extra) {
        // With answer port 0 the search picks its own free port, and the probe goes to the
        // LanNetwork's port instead of the default one.
        std::vector<std::string> args = {"lan-search",
                                         "--broadcast",
                                         "127.255.255.255",
                                         "--probe-port",
                                         network.probePort(),
                                         "--answer-port",
                                         "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    static std::string ProbeLine(const LanNetwork& network) {
        return "probe 127.0.0.1:1234 -> 127.255.255.255:" + network.probePort() + "\n";
    }
};

TEST_F(DiscoveryCommandsTest, TwoAnswersArePrintedInArrivalOrder) {
    LanNetwork network({{"127.0.0.1", "DVR-A"}, {"127.0.0.2", "DVR-B"}});
    // The 1500 ms quiet wait is what ends this search; it must be long enough for both replies to
    // arrive.
    const RunResult r = RunCtl(LanArgs(network, {"--wait-ms", kAnswerQuietMs}));
    EXPECT_EQ(r.status, kExitOk) << r.err;
    // Each answer is printed as its number, the answer text as host, two spaces, and the
    // datagram's source address as ip.
    EXPECT_THAT(Lines(r.out), ElementsAre("Start Search....", "[1] host=DVR-A  ip=127.0.0.1",
                                          "[2] host=DVR-B  ip=127.0.0.2", "End Search...."));
    EXPECT_EQ(r.err, ProbeLine(network));
    EXPECT_EQ(network.probe(), "127.0.0.1:1234");
}

TEST_F(DiscoveryCommandsTest, NobodyAnsweringGivesTheStartAndEndLinesOnly) {
    LanNetwork network({});
    // --local-address changes both the address in the stderr line and the text sent in the probe.
    const RunResult r =
        RunCtl(LanArgs(network, {"--wait-ms", "300", "--local-address", "127.0.0.9"}));
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.out, "Start Search....\nEnd Search....\n");
    EXPECT_EQ(r.err, "probe 127.0.0.9:1234 -> 127.255.255.255:" + network.probePort() + "\n");
    // WaitFor lets the responder thread finish storing the probe before it is compared.
    EXPECT_TRUE(WaitFor([&] { return network.probe().has_value(); }, kSafetyMs));
    EXPECT_EQ(network.probe(), "127.0.0.9:1234");
}

// Control bytes, newline and the backslash itself become \x with two upper-case hex digits, while
// printable text such as "[2J" stays. A NUL ends the name. In the last case the 40-byte answer
// comes out as \xFF and only 28 of its 39 L's.
TEST_F(DiscoveryCommandsTest, AnswerTextsAreEscapedAndCutAsTheDialogReadsThem) {
    const struct {
        std::string answer;
        std::string shown;
    } cases[] = {
        {"Cam\x1b[2J\nX\\", "Cam\\x1B[2J\\x0AX\\x5C"},
        {std::string("Gate\0hidden", 11), "Gate"},
        {"\xff" + std::string(39, 'L'), "\\xFF" + std::string(28, 'L')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        LanNetwork network(std::vector<LanReply>{{"127.0.0.2", c.answer}});
        const auto start = Clock::now();
        // With --max-answers 1, the first answer ends the search long before the 60 s quiet wait,
        // which the elapsed-time check below confirms.
        const RunResult r = RunCtl(
            LanArgs(network, {"--wait-ms", std::to_string(kLongWaitMs), "--max-answers", "1"}));
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLongWaitMs / 2));
        EXPECT_EQ(r.status, kExitOk) << r.err;
        EXPECT_EQ(r.out,
                  "Start Search....\n[1] host=" + c.shown + "  ip=127.0.0.2\nEnd Search....\n");
    }
}

TEST_F(DiscoveryCommandsTest, MaxAnswersEndsTheSearchWithoutWaitingForQuiet) {
    // Three replies are sent, but the limit of 2 must end the search after the second, with the
    // third never printed.
    LanNetwork network({{"127.0.0.1", "ONE"}, {"127.0.0.2", "TWO"}, {"127.0.0.1", "THREE"}});
    const auto start = Clock::now();
    const RunResult r =
        RunCtl(LanArgs(network, {"--wait-ms", std::to_string(kLongWaitMs), "--max-ms",
                                 std::to_string(kLongWaitMs), "--max-answers", "2"}));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLongWaitMs / 2));
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_THAT(Lines(r.out), ElementsAre("Start Search....", "[1] host=ONE  ip=127.0.0.1",
                                          "[2] host=TWO  ip=127.0.0.2", "End Search...."));
}

// settings.stop is an atomic that the search polls. The run is on its own thread so this thread
// can set the flag after the reply has gone out; the run must then end well inside the 60 s waits
// with status OK and the answer printed.
TEST_F(DiscoveryCommandsTest, TheStopFlagEndsASearchCleanly) {
    LanNetwork network(std::vector<LanReply>{{"127.0.0.1", "DVR-A"}});
    std::atomic<bool> stop{false};
    AppSettings settings = FastSettings();
    settings.stop = &stop;
    RunResult r;
    const auto start = Clock::now();
    std::thread run([&] {
        r = RunCtl(LanArgs(network, {"--wait-ms", std::to_string(kLongWaitMs), "--max-ms",
                                     std::to_string(kLongWaitMs)}),
                   settings);
    });
    EXPECT_TRUE(WaitFor([&] { return network.repliesSent() == 1; }, kSafetyMs));
    stop.store(true);
    run.join();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLongWaitMs / 2));
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_THAT(Lines(r.out),
                ElementsAre("Start Search....", "[1] host=DVR-A  ip=127.0.0.1", "End Search...."));
}

TEST_F(DiscoveryCommandsTest, ASearchThatCannotStartSendsNothingAndExitsOne) {
    UdpSocket occupied;
    const std::uint16_t port = occupied.Bind("0.0.0.0");
    ASSERT_NE(port, 0);
    const std::string busy = "Cannot listen on UDP port " + std::to_string(port);
    const std::string refused =
        std::string("not a loopback address: ") + quenmar::kLimitedBroadcast;
    LanNetwork network(std::vector<LanReply>{{"127.0.0.1", "DVR-A"}});
    const struct {
        std::vector<std::string> args;  // after lan-search
        std::string failure;
    } cases[] = {
        {{"--broadcast", "127.255.255.255", "--answer-port", std::to_string(port)}, busy},
        {{"--broadcast", quenmar::kLimitedBroadcast, "--answer-port", "0"}, refused},
        {{"--answer-port", "0"}, refused},  // the default broadcast
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        std::vector<std::string> args = {"lan-search", "--probe-port", network.probePort(),
                                         "--wait-ms", "300"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunCtl(args);
        EXPECT_EQ(r.status, kExitFailed);
        EXPECT_EQ(r.out, "Start Search....\n" + c.failure + "\nEnd Search....\n");
        EXPECT_EQ(r.err, c.failure + "\n");
    }
    EXPECT_FALSE(network.probe().has_value());
}

// A lookup server on 127.0.0.1 that takes one connection and does `mode` with it; what it
// read is kept.
class LookupServer {
  public:
    enum class Mode { kAnswer, kSilent, kCloseWithoutAnswer };

    // The thread accepts one connection within kSafetyMs and reads at most 6 bytes, the length of
    // a valid name. It then sends the answer in kAnswer mode, waits for the client to close in
    // kSilent mode, or simply returns in kCloseWithoutAnswer mode.
    LookupServer(Mode mode, std::string answer = {}) {
        thread_ = std::thread([this, mode, answer = std::move(answer)] {
            LoopbackConnection c = listener_.Accept(kSafetyMs);
            if (!c.valid()) return;
            request_ = c.ReadUpTo(6, kSafetyMs);
            if (mode == Mode::kAnswer) c.SendAll(answer);
            if (mode == Mode::kSilent) c.WaitForEnd(kSafetyMs);
        });
    }
    ~LookupServer() { Join(); }

    std::string port() const { return std::to_string(listener_.port()); }
    // What the server read; after the run.
    std::string Request() {
        Join();
        return request_;
    }

  private:
    void Join() {
        if (thread_.joinable()) thread_.join();
    }

    LoopbackListener listener_;
    // Written by the server thread and read only after Join.
    std::string request_;  // the server thread's until joined
    std::thread thread_;
};

// A name of 0, 5 or 7 characters is refused with kExitRefused before any connection attempt.
TEST_F(DiscoveryCommandsTest, WanNamesOfOtherThanSixCharactersSendNothing) {
    LoopbackListener server;
    for (const char* name : {"", "ABCDE", "ABCDEFG"}) {
        SCOPED_TRACE(name);
        const RunResult r = RunCtl(
            {"wan-lookup", name, "--server", "127.0.0.1", "--port", std::to_string(server.port())});
        EXPECT_EQ(r.status, kExitRefused);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Please input host name in 6 digits\n");
    }
    // A connect would already be waiting: the handshake completes without an accept.
    EXPECT_FALSE(server.Accept(0).valid());
}

TEST_F(DiscoveryCommandsTest, TheWanAnswerIsPrintedEscapedAndKeptAsReceived) {
    // The CR, LF and 0x01 bytes are printed as \x escapes, while the -o file gets the raw bytes;
    // the server must have read exactly the six-character name.
    const std::string answer = "IP=127.0.0.5\r\nPORT=9201\x01";
    LookupServer server(LookupServer::Mode::kAnswer, answer);
    TempDir dir;
    const std::string file = (dir / "answer.txt").string();
    const RunResult r = RunCtl(
        {"wan-lookup", "Yard01", "--server", "127.0.0.1", "--port", server.port(), "-o", file});
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.out, "IP=127.0.0.5\\x0D\\x0APORT=9201\\x01\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFileBytes(file), answer);
    EXPECT_EQ(server.Request(), "Yard01");
}

// The answer is printed before the write is tried, so stdout still shows it when the run fails.
TEST_F(DiscoveryCommandsTest, AnAnswerFileThatCannotBeWrittenFailsTheRun) {
    LookupServer server(LookupServer::Mode::kAnswer, "IP=127.0.0.5");
    TempDir dir;
    // A folder with a file in it cannot be replaced by the answer file.
    const std::string file = (dir / "taken").string();
    std::filesystem::create_directory(file);
    quenmar::test::WriteFileBytes(dir / "taken" / "kept", "kept");
    const RunResult r = RunCtl(
        {"wan-lookup", "Yard01", "--server", "127.0.0.1", "--port", server.port(), "-o", file});
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_EQ(r.out, "IP=127.0.0.5\n");
    EXPECT_EQ(r.err, "Cannot write " + file + "\n");
}

TEST_F(DiscoveryCommandsTest, FailedLookupsPrintTheDialogsMessage) {
    // A loopback port with no listener, so the connection is refused.
    const std::string refusedPort = std::to_string(quenmar::test::UnusedLoopbackPort());
    const struct {
        std::optional<LookupServer::Mode> server;
        std::vector<std::string> args;  // after the name; "PORT" is the server's port
        const char* message;
    } cases[] = {
        {std::nullopt, {}, "connect() error"},
        {std::nullopt, {"--server", "127.0.0.1", "--port", refusedPort}, "connect() error"},
        {std::nullopt, {"--server", "192.0.2.1"}, "not a loopback address: 192.0.2.1"},
        {LookupServer::Mode::kSilent,
         {"--server", "127.0.0.1", "--port", "PORT", "--wait-ms", "300"},
         "TimeOut"},
        // The server's close before a byte came: the error number 0, as the dialog shows it.
        {LookupServer::Mode::kCloseWithoutAnswer, {"--server", "127.0.0.1", "--port", "PORT"}, "0"},
    };
    // A server is created only for cases that name a mode, and "PORT" appears only in those cases,
    // so server-> is used only when a server exists. The optional is destroyed at the end of each
    // iteration, which joins its thread before the next case starts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::optional<LookupServer> server;
        if (c.server) server.emplace(*c.server);
        std::vector<std::string> args = {"wan-lookup", "Yard01"};
        for (const std::string& a : c.args)
            args.push_back(a == "PORT" ? server->port() : a);
        const RunResult r = RunCtl(args);
        EXPECT_EQ(r.status, kExitFailed);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string(c.message) + "\n");
    }
}

// The checked ranges are: probe and lookup ports 1..65535, answer port 0..65535 (0 means any),
// waits 1..600000 ms, and 1..100000 answers. An option that is missing its value fails the same
// way as a bad value. An option belonging to another command is refused and names its own command.
// Each refusal also prints the usage text.
TEST_F(DiscoveryCommandsTest, BadCommandLinesExitWithUsage) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"lan-search", "--probe-port", "0"}, "--probe-port needs a port number 1..65535"},
        {{"lan-search", "--probe-port", "65536"}, "--probe-port needs a port number 1..65535"},
        {{"lan-search", "--answer-port", "-1"}, "--answer-port needs a port number 0..65535"},
        {{"lan-search", "--answer-port", "65536"}, "--answer-port needs a port number 0..65535"},
        {{"lan-search", "--wait-ms", "0"}, "--wait-ms needs a number 1..600000"},
        {{"lan-search", "--max-ms", "soon"}, "--max-ms needs a number 1..600000"},
        {{"lan-search", "--max-answers"}, "--max-answers needs a number 1..100000"},
        {{"lan-search", "--max-answers", "0"}, "--max-answers needs a number 1..100000"},
        {{"lan-search", "--broadcast", "dvr.example"}, "--broadcast needs a dotted IPv4 address"},
        {{"lan-search", "--local-address", "1.2.3"}, "--local-address needs a dotted IPv4 address"},
        {{"lan-search", "--server", "127.0.0.1"}, "--server belongs to wan-lookup"},
        {{"lan-search", "-o", "x"}, "-o belongs to snapshot"},
        {{"lan-search", "extra"}, "unexpected argument extra"},
        {{"lan-search", "--host", "127.0.0.1"}, "lan-search logs in to no DVR and takes no --host"},
        {{"wan-lookup"}, "wan-lookup needs NAME"},
        {{"wan-lookup", "ABC123", "XYZ789"}, "unexpected argument XYZ789"},
        {{"wan-lookup", "ABC123", "--port", "0"}, "--port needs a port number 1..65535"},
        {{"wan-lookup", "ABC123", "--server"}, "--server needs a dotted IPv4 address"},
        {{"wan-lookup", "ABC123", "--broadcast", "127.255.255.255"},
         "--broadcast belongs to lan-search"},
        {{"wan-lookup", "ABC123", "--max-answers", "3"}, "--max-answers belongs to lan-search"},
        {{"wan-lookup", "ABC123", "--password", "x"},
         "wan-lookup logs in to no DVR and takes no --password"},
        {{"--host", "127.0.0.1", "--id", "admin", "--password", "1", "users", "--port", "1"},
         "--port belongs to wan-lookup"},
    };
    for (const auto& c : cases) {
        const RunResult r = RunCtl(c.args);
        EXPECT_EQ(r.status, kExitUsage) << c.message;
        EXPECT_THAT(r.err, HasSubstr(std::string("dvrctl: ") + c.message));
        EXPECT_THAT(r.err, HasSubstr("usage: dvrctl"));
        EXPECT_EQ(r.out, "") << c.message;
    }
}

}  // namespace
}  // namespace dvrctl::test
