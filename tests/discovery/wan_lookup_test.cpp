/*
 * Runs WanLookup against a loopback TCP listener, while OneLookup plays the server for one
 * connection on its own thread. A lookup sends the six-character name and collects the reply until
 * the quiet time passes with no data. It returns a WanLookupResult whose status, raw answer,
 * display message and log line the tests compare. Timed cases check that the connect and answer
 * waits are kept to within a second. Failure cases cover names of the wrong length, unusable
 * servers, the loopback guard, a server that hangs up early, and Stop called from another thread.
 */
#include "discovery/wan_lookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "support/loopback_peer.h"

namespace quenmar {
namespace {

using test::LoopbackConnection;
using test::LoopbackListener;
using Clock = std::chrono::steady_clock;

// The 2 s connect and answer waits keep failing cases short. The 300 ms quiet time is the silence
// that ends collection of a reply. loopbackOnly makes a non-loopback server give kRefused.
WanLookupSettings LoopbackServer(std::uint16_t port) {
    WanLookupSettings s;
    s.server = "127.0.0.1";
    s.port = port;
    s.connectMs = 2000;
    s.answerMs = 2000;
    s.quietMs = 300;
    s.loopbackOnly = true;
    return s;
}

// Plays the lookup server for one connection: reads the request, then runs `answer`.
class OneLookup {
  public:
    // The thread starts inside the constructor and holds the listener by reference, so the
    // listener must outlive this object. request_ is declared before thread_, so it already exists
    // when the thread writes it. If no connection arrives within 5 s, the thread just returns.
    // WaitForEnd keeps the connection open until the client closes it, so the server never hangs
    // up first.
    template <typename Answer>
    OneLookup(LoopbackListener& listener, Answer answer)
        : thread_([this, &listener, answer] {
              LoopbackConnection c = listener.Accept(5000);
              if (!c.valid()) return;
              request_ = c.ReadUpTo(64, 500);  // all the client sends within half a second
              answer(c);
              c.WaitForEnd(15000);
          }) {}
    ~OneLookup() {
        if (thread_.joinable()) thread_.join();
    }
    // What the client sent, once the exchange is over.
    std::string request() {
        // Joining first ensures the thread's write to request_ has finished before it is read. The
        // destructor joins too, in case request() was never called.
        if (thread_.joinable()) thread_.join();
        return request_;
    }

  private:
    std::string request_;
    std::thread thread_;
};

TEST(WanLookupTest, TheNameGoesOutAsExactlySixBytesAndTheAnswerComesBack) {
    LoopbackListener listener;
    OneLookup server(listener, [](LoopbackConnection& c) { c.SendAll("198.51.100.20:9201"); });
    WanLookup lookup(LoopbackServer(listener.port()));
    const WanLookupResult result = lookup.Run("ABC123");
    EXPECT_EQ(result.status, WanLookupStatus::kAnswer);
    EXPECT_EQ(result.answer, "198.51.100.20:9201");
    // When every byte is printable, the message is the answer as it stands.
    EXPECT_EQ(result.message, "198.51.100.20:9201");
    EXPECT_EQ(server.request(), "ABC123");
}

TEST(WanLookupTest, ANameOfAnyOtherLengthOpensNoConnection) {
    LoopbackListener listener;
    // Lengths 0, 5 and 7 all give kBadName. The failed Accept afterwards shows none of the three
    // opened a connection.
    for (const char* name : {"", "ABCDE", "ABCDEFG"}) {
        WanLookup lookup(LoopbackServer(listener.port()));
        const WanLookupResult result = lookup.Run(name);
        EXPECT_EQ(result.status, WanLookupStatus::kBadName) << name;
        EXPECT_EQ(result.message, "Please input host name in 6 digits");
    }
    EXPECT_FALSE(listener.Accept(200).valid());
}

TEST(WanLookupTest, AnAnswerInPiecesComesWholeAndALongOneIsCut) {
    {
        LoopbackListener listener;
        OneLookup server(listener, [](LoopbackConnection& c) {
            // Every pause is shorter than the 300 ms quiet time, so the pieces are gathered into
            // one answer.
            c.SendInPieces("198.51.100.40 port 9201", 7, 100);  // pauses under the quiet time
        });
        WanLookup lookup(LoopbackServer(listener.port()));
        const WanLookupResult result = lookup.Run("SPLIT1");
        EXPECT_EQ(result.status, WanLookupStatus::kAnswer);
        EXPECT_EQ(result.answer, "198.51.100.40 port 9201");
    }
    {
        LoopbackListener listener;
        OneLookup server(listener,
                         [](LoopbackConnection& c) { c.SendAll(std::string(1000, 'x')); });
        WanLookup lookup(LoopbackServer(listener.port()));
        const WanLookupResult result = lookup.Run("LONG01");
        EXPECT_EQ(result.status, WanLookupStatus::kAnswer);
        // A 1000-byte reply is cut to kWanAnswerMax bytes.
        EXPECT_EQ(result.answer, std::string(kWanAnswerMax, 'x'));
    }
    {
        LoopbackListener listener;
        OneLookup server(listener, [](LoopbackConnection& c) { c.SendAll("ip\x1b[31m\x01"); });
        WanLookup lookup(LoopbackServer(listener.port()));
        const WanLookupResult result = lookup.Run("CTRL01");
        // The answer keeps the raw control bytes, while the message shows each of them as '?'.
        EXPECT_EQ(result.answer, "ip\x1b[31m\x01");
        EXPECT_EQ(result.message, "ip?[31m?");
    }
}

TEST(WanLookupTest, ASilentServerGivesTimeOutAfterTheProgramsTenSeconds) {
    LoopbackListener listener;
    // The server accepts the connection and reads the name but never replies, so only the 10 s
    // answer wait can end the lookup.
    OneLookup server(listener, [](LoopbackConnection&) {});
    WanLookupSettings settings = LoopbackServer(listener.port());
    settings.answerMs = 10000;
    WanLookup lookup(settings);
    const auto start = Clock::now();
    const WanLookupResult result = lookup.Run("QUIET1");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_EQ(result.status, WanLookupStatus::kTimeOut);
    EXPECT_EQ(result.message, "TimeOut");
    EXPECT_GE(took.count(), 10000);
    EXPECT_LT(took.count(), 11000);
}

TEST(WanLookupTest, AConnectThatNeverCompletesEndsAfterTheProgramsTenSeconds) {
    // A zero backlog takes one connection; the lookup's handshake then stays pending.
    LoopbackListener listener(0);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(listener.port());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The queued connection is held for the rest of the test, so the backlog stays full.
    LoopbackConnection queued(fd);

    WanLookupSettings settings = LoopbackServer(listener.port());
    settings.connectMs = 10000;
    WanLookup lookup(settings);
    const auto start = Clock::now();
    const WanLookupResult result = lookup.Run("NOACK1");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // A connect that times out gets the same status and text as a refused one.
    EXPECT_EQ(result.status, WanLookupStatus::kConnectError);
    EXPECT_EQ(result.message, "connect() error");
    EXPECT_GE(took.count(), 10000);
    EXPECT_LT(took.count(), 11000);
}

TEST(WanLookupTest, EachFailureShowsItsTextAndLogsWhy) {
    struct Case {
        const char* server;
        std::uint16_t port;
        WanLookupStatus status;
        std::string message;
        std::string logHas;
    };
    // Only the non-loopback server gets kRefused, with a message naming the address. The other
    // three share "connect() error" and differ only in their log lines.
    const std::uint16_t closed = test::UnusedLoopbackPort();
    const Case cases[] = {
        {"", 3035, WanLookupStatus::kConnectError, "connect() error", "no lookup server is set"},
        {"lookup.example", 3035, WanLookupStatus::kConnectError, "connect() error",
         "not an IPv4 address: lookup.example"},
        {"127.0.0.1", closed, WanLookupStatus::kConnectError, "connect() error",
         "Connection refused"},
        {"203.0.113.9", 3035, WanLookupStatus::kRefused, "not a loopback address: 203.0.113.9",
         "not a loopback address"},
    };
    for (const Case& c : cases) {
        WanLookupSettings settings = LoopbackServer(c.port);
        settings.server = c.server;
        WanLookup lookup(settings);
        const WanLookupResult result = lookup.Run("NAME01");
        EXPECT_EQ(result.status, c.status) << c.server;
        EXPECT_EQ(result.message, c.message) << c.server;
        // The log line must contain the expected reason as a substring.
        EXPECT_NE(result.logLine.find(c.logHas), std::string::npos) << result.logLine;
    }
}

// The server reads the six-byte name and then closes without answering. That gives kNoAnswer, with
// the error number "0" as the message.
TEST(WanLookupTest, AServerThatClosesWithoutAnAnswerShowsTheErrorNumber) {
    LoopbackListener listener;
    std::thread server([&listener] {
        LoopbackConnection c = listener.Accept(5000);
        c.ReadUpTo(6, 2000);
        c.Close();
    });
    WanLookup lookup(LoopbackServer(listener.port()));
    const WanLookupResult result = lookup.Run("GONE01");
    server.join();
    EXPECT_EQ(result.status, WanLookupStatus::kNoAnswer);
    EXPECT_EQ(result.message, "0");
}

// The answer wait is 60 s, so returning kStopped well within 30 s shows that Stop, called after
// 100 ms, cut the wait short.
TEST(WanLookupTest, StopEndsALookupThatIsWaitingForItsAnswer) {
    LoopbackListener listener;
    OneLookup server(listener, [](LoopbackConnection&) {});
    WanLookupSettings settings = LoopbackServer(listener.port());
    settings.answerMs = 60000;
    WanLookup lookup(settings);
    std::thread stopper([&lookup] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        lookup.Stop();
    });
    const auto start = Clock::now();
    EXPECT_EQ(lookup.Run("STOP01").status, WanLookupStatus::kStopped);
    stopper.join();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(30000));
}

}  // namespace
}  // namespace quenmar
