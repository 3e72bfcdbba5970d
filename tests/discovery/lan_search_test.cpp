/*
 * Drives LanSearch against UdpResponder helpers on loopback addresses and checks the printed event
 * lines, the answers handed to a Listen callback and the LanSearchEnd that says why each search
 * stopped. Every search is built by LoopbackSearch, which aims the probe at the loopback broadcast
 * and sets loopbackOnly, so Start refuses any other destination. SearchLines lets RunLanSearch do
 * Start and Listen and formats each event. Answers calls Start and then Listen itself and keeps
 * the raw LanAnswer values. The last test feeds ProbeOwnAddress a fixed interface list to check
 * which address the probe announces.
 */
#include "discovery/lan_search.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/text_escape.h"
#include "discovery/own_address.h"
#include "support/udp_responder.h"

namespace quenmar {
namespace {

using test::UdpReply;
using test::UdpResponder;
using Clock = std::chrono::steady_clock;

// maxMs of 15000 is far above every quietMs used here, so a test expecting kQuiet ends on silence
// and not on the time limit.
LanSearchSettings LoopbackSearch(std::uint16_t probePort, int quietMs = 400) {
    LanSearchSettings s;
    s.broadcast = "127.255.255.255";
    s.probePort = probePort;
    s.answerPort = 0;
    s.quietMs = quietMs;
    s.maxMs = 15000;
    s.loopbackOnly = true;
    return s;
}

// Lines are appended in callback order, from "Start Search...." to "End Search....". ShowPrintable
// turns unprintable bytes into '?'. The end reason is written only when the caller passes a place
// for it.
std::vector<std::string> SearchLines(LanSearch& search, LanSearchEnd* end = nullptr) {
    std::vector<std::string> lines;
    const LanSearchEnd how = RunLanSearch(search, [&lines](const LanSearchEvent& e) {
        lines.push_back(LanEventLine(e, ShowPrintable));
    });
    if (end) *end = how;
    return lines;
}

// Start returns nullopt when it succeeds. EXPECT_EQ does not abort, so a failed start is reported
// and the search still goes on to Listen.
std::vector<LanAnswer> Answers(LanSearch& search, LanSearchEnd* end = nullptr) {
    std::vector<LanAnswer> answers;
    EXPECT_EQ(search.Start(), std::nullopt);
    const LanSearchEnd how = search.Listen([&](const LanAnswer& a) { answers.push_back(a); });
    if (end) *end = how;
    return answers;
}

// The second responder shares the first one's probe port on another loopback address, so one
// broadcast reaches both. Its 150 ms delay fixes the arrival order, which makes DVR-ONE answer
// [1].
TEST(LanSearchTest, TwoDvrsAreListedInArrivalOrderBetweenTheStartAndEndLines) {
    UdpResponder first({{"DVR-ONE", 0}}, "127.0.0.2");
    UdpResponder second({{"DVR-TWO", 150}}, "127.0.0.3", first.probePort());
    LanSearch search(LoopbackSearch(first.probePort()));
    LanSearchEnd end{};
    const std::vector<std::string> lines = SearchLines(search, &end);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Start Search....", "[1] host=DVR-ONE  ip=127.0.0.2",
                                        "[2] host=DVR-TWO  ip=127.0.0.3", "End Search...."}));
    EXPECT_EQ(end, LanSearchEnd::kQuiet);
    // Both heard the probe, which names the loopback address the answers can come back to.
    EXPECT_EQ(first.Probes(), std::vector<std::string>{"127.0.0.1:1234"});
    EXPECT_EQ(second.Probes(), std::vector<std::string>{"127.0.0.1:1234"});
    EXPECT_EQ(search.probeText(), "127.0.0.1:1234");
    // The destination is the broadcast address joined to the probe port.
    EXPECT_EQ(search.destination(), "127.255.255.255:" + std::to_string(first.probePort()));
}

// The 3000 to 3600 ms bounds show that silence ends the search one quiet period after the probe,
// not much later.
TEST(LanSearchTest, WithNobodyAnsweringTheSearchEndsTheQuietTimeAfterTheProbe) {
    UdpResponder nobody({});  // hears the probe, says nothing
    LanSearchSettings settings = LoopbackSearch(nobody.probePort());
    settings.quietMs = 3000;  // the program's own wait
    LanSearch search(settings);
    const auto start = Clock::now();
    LanSearchEnd end{};
    const std::vector<std::string> lines = SearchLines(search, &end);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_EQ(lines, (std::vector<std::string>{"Start Search....", "End Search...."}));
    EXPECT_EQ(end, LanSearchEnd::kQuiet);
    EXPECT_GE(took.count(), 3000);
    EXPECT_LT(took.count(), 3600);
}

// The responder answers with no delay, twenty times over. Its reply can only be caught if the
// answer socket is already listening when the probe goes out. quietMs of 200 keeps the loop short.
TEST(LanSearchTest, AnAnswerSentTheMomentTheProbeArrivesIsNeverLost) {
    UdpResponder dvr({{"FAST01", 0}});
    for (int run = 0; run < 20; ++run) {
        LanSearch search(LoopbackSearch(dvr.probePort(), 200));
        const std::vector<LanAnswer> answers = Answers(search);
        ASSERT_EQ(answers.size(), 1u) << "run " << run;
        EXPECT_EQ(answers[0].host, "FAST01");
    }
    // Each of the twenty searches sent exactly one probe.
    EXPECT_EQ(dvr.Probes().size(), 20u);
}

// The three replies test each cut. Sixty 'N's are cut to kLanAnswerMax. The five bytes "AB\0CD"
// stop at the NUL, leaving "AB". The control bytes are kept unchanged in host and are altered only
// when the answer is formatted.
TEST(LanSearchTest, AnswerTextsAreCutAtTheirLimitAndAtANul) {
    const std::string sixty(60, 'N');
    UdpResponder dvr({{sixty, 0}, {std::string("AB\0CD", 5), 0}, {"\x1b[2J\x01x\xff", 0}});
    LanSearch search(LoopbackSearch(dvr.probePort()));
    const std::vector<LanAnswer> answers = Answers(search);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].host, std::string(kLanAnswerMax, 'N'));
    EXPECT_EQ(answers[1].host, "AB");
    EXPECT_EQ(answers[2].host, "\x1b[2J\x01x\xff");
    // The dialog shows what cannot be printed as '?'; a terminal gets escapes.
    LanSearchEvent event{LanSearchEvent::Kind::kAnswer, answers[2], {}};
    EXPECT_EQ(LanEventLine(event, ShowPrintable), "[3] host=?[2J?x?  ip=127.0.0.1");
    EXPECT_EQ(LanEventLine(event, EscapeText), "[3] host=\\x1B[2J\\x01x\\xFF  ip=127.0.0.1");
}

// The empty datagram yields no answer and uses up no number, so AFTER1 is still number 1.
TEST(LanSearchTest, AnEmptyDatagramIsSkippedAndTheAnswerAfterItListed) {
    UdpResponder dvr({{"", 0}, {"AFTER1", 50}});
    LanSearch search(LoopbackSearch(dvr.probePort()));
    const std::vector<LanAnswer> answers = Answers(search);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].number, 1);
    EXPECT_EQ(answers[0].host, "AFTER1");
}

// A steady stream of answers neither keeps the search open for ever nor grows the list
// without bound.
TEST(LanSearchTest, AFloodOfAnswersEndsAtTheAnswerCapOrTheTimeLimit) {
    // Four hundred replies 5 ms apart keep traffic coming for about 2 s, never leaving a 3000 ms
    // gap, so only the cap or the limit can end these searches.
    std::vector<UdpReply> flood(400, UdpReply{"FLOOD", 5});
    {
        UdpResponder dvr(flood);
        LanSearchSettings settings = LoopbackSearch(dvr.probePort(), 3000);
        // With a cap of 25, exactly 25 answers are delivered and the end reason is kAnswerLimit.
        settings.maxAnswers = 25;
        LanSearch search(settings);
        LanSearchEnd end{};
        EXPECT_EQ(Answers(search, &end).size(), 25u);
        EXPECT_EQ(end, LanSearchEnd::kAnswerLimit);
    }
    {
        UdpResponder dvr(flood);
        LanSearchSettings settings = LoopbackSearch(dvr.probePort(), 3000);
        settings.maxMs = 300;  // far less than the 2 s the flood lasts
        LanSearch search(settings);
        const auto start = Clock::now();
        LanSearchEnd end{};
        const std::size_t count = Answers(search, &end).size();
        EXPECT_EQ(end, LanSearchEnd::kTimeLimit);
        EXPECT_GT(count, 0u);
        // Under 3000 ms, the search cannot have waited out the quiet time after the flood, so the
        // time limit is what ended it.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3000));
    }
}

// Binding port 0 on INADDR_ANY lets the kernel choose a free port, and getsockname reads it back.
// The search is then told to answer on that busy port.
TEST(LanSearchTest, AnOccupiedAnswerPortIsReportedInsteadOfAnEmptySearch) {
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t length = sizeof a;
    getsockname(holder, reinterpret_cast<sockaddr*>(&a), &length);
    const int port = ntohs(a.sin_port);

    UdpResponder dvr({{"UNHEARD", 0}});
    LanSearchSettings settings = LoopbackSearch(dvr.probePort());
    settings.answerPort = static_cast<std::uint16_t>(port);
    LanSearch search(settings);
    LanSearchEnd end{};
    EXPECT_EQ(SearchLines(search, &end),
              (std::vector<std::string>{"Start Search....",
                                        "Cannot listen on UDP port " + std::to_string(port),
                                        "End Search...."}));
    EXPECT_EQ(end, LanSearchEnd::kFailed);
    EXPECT_TRUE(dvr.Probes().empty());  // nothing was sent
    // The holder stays open until the end, so the port stays taken for the whole search.
    close(holder);
}

// Each refused destination is named in Start's error text. A zero answerPort shows the guard runs
// before any socket is bound.
TEST(LanSearchTest, TheLoopbackGuardRefusesEveryOtherDestinationAndSendsNothing) {
    for (const char* destination : {kLimitedBroadcast, "203.0.113.255", "192.0.2.1"}) {
        LanSearchSettings settings = LoopbackSearch(9204);
        settings.broadcast = destination;
        LanSearch search(settings);
        EXPECT_EQ(search.Start(), "not a loopback address: " + std::string(destination));
        EXPECT_EQ(search.answerPort(), 0) << "no socket was even bound";
    }
    // A host name is never resolved. It fails as "not an IPv4 address" in the probe-send message.
    LanSearchSettings settings = LoopbackSearch(9204);
    settings.broadcast = "dvr.example";
    LanSearch search(settings);
    EXPECT_EQ(search.Start(), "Cannot send the probe to dvr.example:9204: not an IPv4 address");
}

// A 60 s quiet time means only Stop can end this search within the 30 s bound. Stop is called from
// another thread while Listen blocks.
TEST(LanSearchTest, StopEndsAListeningSearchAtOnce) {
    UdpResponder nobody({});
    LanSearch search(LoopbackSearch(nobody.probePort(), 60000));
    ASSERT_EQ(search.Start(), std::nullopt);
    const auto start = Clock::now();
    std::thread stopper([&search] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        search.Stop();
    });
    EXPECT_EQ(search.Listen([](const LanAnswer&) {}), LanSearchEnd::kStopped);
    stopper.join();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(30000));
}

// Each interface entry carries two flags. The result is the first entry whose first flag is set
// and whose second is not, unless the search is a loopback one or an override is given.
TEST(ProbeOwnAddressTest, PicksTheAddressADvrCanReach) {
    auto ip = [](const char* text) {
        in_addr a{};
        inet_pton(AF_INET, text, &a);
        return a;
    };
    const std::vector<InterfaceAddress> machine = {{"lo", ip("127.0.0.1"), true, true},
                                                   {"eth1", ip("192.0.2.1"), false, false},
                                                   {"eth0", ip("198.51.100.10"), true, false},
                                                   {"wlan0", ip("203.0.113.20"), true, false}};
    struct Case {
        const char* broadcast;
        const char* override;
        std::vector<InterfaceAddress> interfaces;
        const char* expected;
    };
    // A loopback broadcast picks lo. A non-empty override is returned as it stands. When only lo
    // and the entry with both flags false are left, the result is empty.
    const Case cases[] = {
        {kLimitedBroadcast, "", machine, "198.51.100.10"},  // first up, not loopback
        {"127.255.255.255", "", machine, "127.0.0.1"},      // a loopback search
        {kLimitedBroadcast, "172.16.0.5", machine, "172.16.0.5"},
        {kLimitedBroadcast, "", {machine[0], machine[1]}, ""},  // nothing usable
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProbeOwnAddress(ip(c.broadcast), c.override, c.interfaces), c.expected)
            << c.broadcast << " " << c.override;
    // ProbeText adds ":1234" to the address.
    EXPECT_EQ(ProbeText("198.51.100.10"), "198.51.100.10:1234");
}

}  // namespace
}  // namespace quenmar
