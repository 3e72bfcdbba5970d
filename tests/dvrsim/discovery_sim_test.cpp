// The simulator's DVR discovery over loopback: a viewer's LAN probe, broadcast to
// 127.255.255.255, is answered with the host name from the answer address (by every responder
// sharing the probe port), late, many times or after an empty datagram when asked; the
// host-name lookup server answers from its table or its default, closes on an unknown name,
// and misbehaves on request (silent, split, long). The "viewer" here is plain sockets.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dvr_simulator.h"
#include "sim_viewer.h"
#include "support/wait.h"

namespace dvrsim {
namespace {

using Clock = std::chrono::steady_clock;
using quenmar::test::WaitFor;

// kSafetyMs bounds waits for data that should come; kNothingMoreMs is the short window used to
// show that nothing else arrives.
constexpr int kSafetyMs = 5000;  // the limit for what should arrive; never a timing assertion
constexpr int kNothingMoreMs = 200;

long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The port is put into network order with htons. The callers pass only dotted-quad literals.
sockaddr_in Loopback(const char* address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

struct Datagram {
    std::string bytes;
    std::string from;
};

// The LAN search side of a viewer: one UDP socket that sends the broadcast probe and takes
// the answers.
class ProbeSender {
  public:
    ProbeSender() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        const sockaddr_in any = Loopback("127.0.0.1", 0);
        bound_ = bind(fd_, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
    }
    ~ProbeSender() { close(fd_); }
    ProbeSender(const ProbeSender&) = delete;
    ProbeSender& operator=(const ProbeSender&) = delete;

    // Succeeds only if bound and the whole text went out in one datagram. The default text has the
    // address:port shape a viewer's probe carries.
    bool Send(std::uint16_t probePort, const std::string& text = "127.0.0.1:1234") {
        const sockaddr_in to = Loopback("127.255.255.255", probePort);
        return bound_ &&
               sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                      sizeof to) == static_cast<ssize_t>(text.size());
    }

    // Returns nullopt on timeout or poll error, because poll returns 1 only when the socket is
    // readable.
    std::optional<Datagram> Receive(int timeoutMs = kSafetyMs) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1) return std::nullopt;
        // A datagram longer than 2048 bytes would be cut to this buffer; the answers in these
        // tests are at most 1024 bytes.
        char buffer[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return std::nullopt;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        // n may be 0, which yields an empty bytes string; the empty-datagram test depends on this.
        return Datagram{std::string(buffer, static_cast<std::size_t>(n)), text};
    }

  private:
    int fd_ = -1;
    bool bound_ = false;
};

// What a lookup connection got back.
struct LookupReply {
    std::string bytes;
    bool closed = false;  // the server ended the connection
};

// Connects in the constructor; if the connect fails, connected_ stays false and Send always fails.
class LookupClient {
  public:
    explicit LookupClient(std::uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in to = Loopback("127.0.0.1", port);
        connected_ = connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    }
    ~LookupClient() { close(fd_); }
    LookupClient(const LookupClient&) = delete;
    LookupClient& operator=(const LookupClient&) = delete;

    // MSG_NOSIGNAL makes a send on a connection the server already closed return an error instead
    // of raising SIGPIPE in the test process.
    bool Send(const std::string& bytes) {
        return connected_ && send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                                 static_cast<ssize_t>(bytes.size());
    }
    // Half-closes the socket: the server sees end of input while this side can still read the
    // reply.
    void EndRequest() { shutdown(fd_, SHUT_WR); }

    // Reads until the server closes, or until `quietMs` pass without a byte.
    LookupReply Read(int quietMs = kSafetyMs) {
        LookupReply r;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            // The timeout applies to each wait separately, so a slow but steady sender is read
            // until it closes. Going quiet returns with closed still false.
            if (poll(&p, 1, quietMs) != 1) return r;
            char buffer[4096];
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            // recv returning 0 is the server's orderly close; an error is also reported as closed.
            if (n <= 0) {
                r.closed = true;
                return r;
            }
            r.bytes.append(buffer, static_cast<std::size_t>(n));
        }
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
};

class DiscoverySimTest : public ::testing::Test {
  protected:
    // A small simulator with the discovery parts on ephemeral ports.
    static SimOptions Options() {
        // Port 0 means an ephemeral port; tests read the real ports back through lanProbePort and
        // lookupPort.
        SimOptions o = test::SmallSimOptions(1);
        o.lan.probePort = 0;
        o.lan.answerPort = 0;
        return o;
    }
    static SimOptions LanOptions(std::string name, std::string answerFrom = "127.0.0.2") {
        SimOptions o = Options();
        o.lan.name = std::move(name);
        o.lan.answerFrom = std::move(answerFrom);
        return o;
    }
    static SimOptions LookupOptions() {
        SimOptions o = Options();
        o.lookup.port = 0;
        // The keys are matched exactly and case-sensitively: the lookup test expects "abc123" to
        // get nothing.
        o.lookup.answers = {{"ABC123", "127.0.0.5 9201"}, {"QRS789", "second DVR"}};
        return o;
    }
    // EXPECT rather than ASSERT, because gtest's fatal assertions can't be used in a function that
    // returns a value. sims_ keeps each simulator alive until the fixture is destroyed, so the
    // returned reference stays valid.
    DvrSimulator& StartSim(SimOptions o) {
        sims_.push_back(std::make_unique<DvrSimulator>(std::move(o)));
        std::string error;
        EXPECT_TRUE(sims_.back()->Start(&error)) << error;
        return *sims_.back();
    }
    std::vector<std::unique_ptr<DvrSimulator>> sims_;
};

TEST_F(DiscoverySimTest, ProbeIsAnsweredWithTheNameFromTheAnswerAddressAndRecorded) {
    DvrSimulator& sim = StartSim(LanOptions("DVR001"));
    ASSERT_NE(sim.lanProbePort(), 0);
    EXPECT_EQ(sim.lookupPort(), 0);  // no lookup server without a port
    ProbeSender viewer;
    // The received count is checked after each answer arrives, so it must be 1 after the first
    // probe and 2 after the second.
    for (int probe = 1; probe <= 2; ++probe) {
        ASSERT_TRUE(viewer.Send(sim.lanProbePort(), "127.0.0.1:1234"));
        const auto answer = viewer.Receive();
        ASSERT_TRUE(answer) << "probe " << probe;
        EXPECT_EQ(answer->bytes, "DVR001");
        EXPECT_EQ(answer->from, "127.0.0.2");
        EXPECT_EQ(sim.LanProbesReceived(), static_cast<std::uint64_t>(probe));
    }
    // A longer probe is answered all the same and recorded cut to 64 bytes.
    const std::string longProbe(100, 'p');
    ASSERT_TRUE(viewer.Send(sim.lanProbePort(), longProbe));
    ASSERT_TRUE(viewer.Receive());
    // Probes are recorded in arrival order; the 100-byte probe is kept as its first 64 bytes.
    EXPECT_EQ(sim.LanProbes(), (std::vector<std::string>{"127.0.0.1:1234", "127.0.0.1:1234",
                                                         longProbe.substr(0, 64)}));
    // WaitFor is needed because the counter rises only after sending, which may be after the
    // viewer already has the answer.
    EXPECT_TRUE(WaitFor([&] { return sim.LanAnswersSent() == 3; }));  // counted once sent
    EXPECT_FALSE(viewer.Receive(kNothingMoreMs)) << "one answer a probe";
}

TEST_F(DiscoverySimTest, TwoRespondersSharingTheProbePortBothAnswerOneProbe) {
    DvrSimulator& first = StartSim(LanOptions("DVRAAA", "127.0.0.2"));
    SimOptions o = LanOptions("DVRBBB", "127.0.0.3");
    // The second simulator binds the port the first was given, so one broadcast probe reaches
    // both.
    o.lan.probePort = first.lanProbePort();
    DvrSimulator& second = StartSim(o);
    ASSERT_EQ(second.lanProbePort(), first.lanProbePort());

    ProbeSender viewer;
    ASSERT_TRUE(viewer.Send(first.lanProbePort()));
    // A set of (from, bytes) pairs, because the two answers may arrive in either order.
    std::set<std::pair<std::string, std::string>> answers;
    for (int i = 0; i < 2; ++i) {
        const auto answer = viewer.Receive();
        ASSERT_TRUE(answer) << "answer " << i + 1;
        answers.insert({answer->from, answer->bytes});
    }
    const std::set<std::pair<std::string, std::string>> expected = {{"127.0.0.2", "DVRAAA"},
                                                                    {"127.0.0.3", "DVRBBB"}};
    EXPECT_EQ(answers, expected);
    EXPECT_EQ(first.LanProbesReceived(), 1u);
    EXPECT_EQ(second.LanProbesReceived(), 1u);
}

TEST_F(DiscoverySimTest, DelayHoldsTheAnswerBack) {
    SimOptions o = LanOptions("DVRLATE");
    o.lan.answerDelayMs = 300;
    DvrSimulator& sim = StartSim(o);
    ProbeSender viewer;
    const auto sent = Clock::now();
    ASSERT_TRUE(viewer.Send(sim.lanProbePort()));
    const auto answer = viewer.Receive();
    ASSERT_TRUE(answer);
    // Only a lower bound on the delay is checked, never an upper one.
    EXPECT_GE(MsSince(sent), o.lan.answerDelayMs);
    EXPECT_EQ(answer->bytes, "DVRLATE");
}

TEST_F(DiscoverySimTest, FloodAnswersEachProbeTheGivenNumberOfTimesOneAMillisecond) {
    SimOptions o = LanOptions("DVRMANY");
    o.lan.floodAnswers = 40;
    DvrSimulator& sim = StartSim(o);
    ProbeSender viewer;
    const auto sent = Clock::now();
    ASSERT_TRUE(viewer.Send(sim.lanProbePort()));
    int received = 0;
    while (const auto answer =
               viewer.Receive(received < o.lan.floodAnswers ? kSafetyMs : kNothingMoreMs)) {
        EXPECT_EQ(answer->bytes, "DVRMANY");
        if (++received == o.lan.floodAnswers) {
            // The last one goes out (count - 1) milliseconds after the first, at the earliest.
            EXPECT_GE(MsSince(sent), o.lan.floodAnswers - 1);
        }
    }
    EXPECT_EQ(received, o.lan.floodAnswers);
    EXPECT_TRUE(WaitFor(
        [&] { return sim.LanAnswersSent() == static_cast<std::uint64_t>(o.lan.floodAnswers); }));
}

TEST_F(DiscoverySimTest, EmptyFaultSendsAnEmptyDatagramBeforeTheAnswer) {
    SimOptions o = LanOptions("DVR001");
    o.lan.emptyFirst = true;
    DvrSimulator& sim = StartSim(o);
    ProbeSender viewer;
    ASSERT_TRUE(viewer.Send(sim.lanProbePort()));
    const auto empty = viewer.Receive();
    const auto answer = viewer.Receive();
    ASSERT_TRUE(empty && answer);
    EXPECT_EQ(empty->bytes, "");
    // The empty datagram comes from the same answer address as the real answer.
    EXPECT_EQ(empty->from, "127.0.0.2");
    EXPECT_EQ(answer->bytes, "DVR001");
}

TEST_F(DiscoverySimTest, NamesGivenOnTheCommandLineAreSentByteForByte) {
    struct Case {
        std::string argument;
        std::string sent;
    };
    std::string longArgument, longName;
    for (int i = 0; i < 1024; ++i) {
        // Odd i adds the four-character escape text, even i adds 'L'. That gives a 2560-character
        // argument that decodes to a 1024-byte name.
        longArgument += i % 2 ? "\\x80" : "L";
        longName += i % 2 ? '\x80' : 'L';
    }
    const Case cases[] = {
        {"DVR\\x00\\x01\\x1f\\x7f\\xff", std::string("DVR\0\x01\x1f\x7f\xff", 8)},
        {"A-host-name-of-40-bytes-for-a-29-buffer", "A-host-name-of-40-bytes-for-a-29-buffer"},
        {"back\\\\slash\\x0d\\x0a", "back\\slash\r\n"},
        {longArgument, longName},
    };
    for (const Case& c : cases) {
        bool help = false;
        std::string error;
        // Only the lan part of the parse is used. Ports 0 give each case its own ephemeral ports,
        // since each case's simulator is destroyed at the end of its iteration.
        auto parsed = ParseSimArguments({"--lan-name", c.argument, "--lan-answer-from", "127.0.0.3",
                                         "--lan-probe-port", "0", "--lan-answer-port", "0"},
                                        &help, &error);
        ASSERT_TRUE(parsed) << error;
        SimOptions o = Options();
        o.lan = parsed->lan;
        DvrSimulator sim(o);
        ASSERT_TRUE(sim.Start(&error)) << error;
        ProbeSender viewer;
        ASSERT_TRUE(viewer.Send(sim.lanProbePort(), "127.0.0.1:1234"));
        const auto answer = viewer.Receive();
        ASSERT_TRUE(answer) << c.argument.substr(0, 40);
        EXPECT_EQ(answer->bytes, c.sent) << c.argument.substr(0, 40);
        EXPECT_EQ(answer->from, "127.0.0.3");
    }
}

TEST_F(DiscoverySimTest, ResponderAddressesOutsideLoopbackAreRefusedAtStart) {
    for (const auto& [bind, from] :
         {std::pair{"203.0.113.255", "127.0.0.1"}, std::pair{"127.255.255.255", "192.0.2.7"}}) {
        SimOptions o = LanOptions("DVR001", from);
        o.lan.bindAddress = bind;
        DvrSimulator sim(o);
        std::string error;
        EXPECT_FALSE(sim.Start(&error)) << bind << " " << from;
        EXPECT_NE(error.find("127.0.0.0/8"), std::string::npos) << error;
    }
}

TEST_F(DiscoverySimTest, LookupAnswersFromTheTableOrTheDefaultAndClosesOnUnknownNames) {
    DvrSimulator& plain = StartSim(LookupOptions());
    SimOptions withDefault = LookupOptions();
    withDefault.lookup.defaultAnswer = "no such DVR";
    DvrSimulator& defaulting = StartSim(withDefault);
    // lan.name is left unset here, so no probe responder starts.
    EXPECT_EQ(plain.lanProbePort(), 0);  // no responder without a name

    struct Case {
        DvrSimulator* sim;
        std::string request;
        std::string answer;
    };
    const Case cases[] = {
        {&plain, "ABC123", "127.0.0.5 9201"},
        {&plain, "QRS789", "second DVR"},
        {&plain, "ZZZ999", ""},
        {&plain, "abc123", ""},
        {&defaulting, "ABC123", "127.0.0.5 9201"},
        {&defaulting, "ZZZ999", "no such DVR"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.sim->lookupPort(), 0);
        LookupClient viewer(c.sim->lookupPort());
        ASSERT_TRUE(viewer.Send(c.request));
        const LookupReply reply = viewer.Read();
        EXPECT_TRUE(reply.closed) << c.request;
        EXPECT_EQ(reply.bytes, c.answer) << c.request;
    }
}

TEST_F(DiscoverySimTest, LookupRecordsEachRequestExactlyAsReceived) {
    DvrSimulator& sim = StartSim(LookupOptions());
    // Each request ends differently: six bytes, the viewer's close, more than six bytes at once.
    const std::vector<std::pair<std::string, bool>> requests = {{"ABC123", false},
                                                                {"AB", true},
                                                                {std::string("ABC\0"
                                                                             "23",
                                                                             6),
                                                                 false},
                                                                {"ABC123EXTRA", false}};
    for (const auto& [request, endByClosing] : requests) {
        LookupClient viewer(sim.lookupPort());
        ASSERT_TRUE(viewer.Send(request));
        if (endByClosing) viewer.EndRequest();
        EXPECT_TRUE(viewer.Read().closed) << request;
    }
    std::vector<std::string> expected;
    for (const auto& r : requests)
        expected.push_back(r.first);
    // The expected list equals the requests byte for byte, so "ABC123EXTRA" must be recorded whole
    // and not cut to six bytes.
    EXPECT_EQ(sim.LookupRequests(), expected);
}

TEST_F(DiscoverySimTest, SilentLookupHoldsTheConnectionWithoutAnAnswerUntilStop) {
    SimOptions o = LookupOptions();
    o.lookup.silent = true;
    DvrSimulator& sim = StartSim(o);
    LookupClient viewer(sim.lookupPort());
    ASSERT_TRUE(viewer.Send("ABC123"));
    // Waiting for the recorded request first means the silence that follows comes from withholding
    // the answer, not from the request being unread.
    ASSERT_TRUE(WaitFor([&] { return sim.LookupRequests().size() == 1; }));
    const LookupReply waiting = viewer.Read(kNothingMoreMs);
    EXPECT_FALSE(waiting.closed);
    EXPECT_EQ(waiting.bytes, "");
    sim.Stop();  // returns although the viewer still holds its connection
    const LookupReply afterStop = viewer.Read();
    // After Stop, the held connection is closed without any answer bytes.
    EXPECT_TRUE(afterStop.closed);
    EXPECT_EQ(afterStop.bytes, "");
}

TEST_F(DiscoverySimTest, SplitLookupSendsBothHalvesTheGapApart) {
    SimOptions o = LookupOptions();
    o.lookup.split = true;
    DvrSimulator& sim = StartSim(o);
    LookupClient viewer(sim.lookupPort());
    // Timed from the request: the first half's own delivery cannot shorten what is measured.
    const Clock::time_point asked = Clock::now();
    ASSERT_TRUE(viewer.Send("ABC123"));
    const LookupReply reply = viewer.Read();
    EXPECT_TRUE(reply.closed);
    EXPECT_EQ(reply.bytes, "127.0.0.5 9201");
    EXPECT_GE(MsSince(asked), o.lookup.splitGapMs);
}

TEST_F(DiscoverySimTest, LongLookupSendsTheAnswerRepeatedToAThousandBytes) {
    SimOptions o = LookupOptions();
    o.lookup.longAnswer = true;
    o.lookup.defaultAnswer = "";
    DvrSimulator& sim = StartSim(o);
    for (const auto& [request, text] :
         {std::pair<std::string, std::string>{"ABC123", "127.0.0.5 9201"}, {"ZZZ999", " "}}) {
        LookupClient viewer(sim.lookupPort());
        ASSERT_TRUE(viewer.Send(request));
        const LookupReply reply = viewer.Read();
        EXPECT_TRUE(reply.closed);
        ASSERT_EQ(reply.bytes.size(), 1000u) << request;
        for (std::size_t i = 0; i < reply.bytes.size(); ++i)
            ASSERT_EQ(reply.bytes[i], text[i % text.size()]) << request << " byte " << i;
    }
}

}  // namespace
}  // namespace dvrsim
