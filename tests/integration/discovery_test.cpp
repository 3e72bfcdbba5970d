// The LAN search and the WAN lookup against simulated DVRs and a simulated lookup server.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "discovery/lan_search.h"
#include "discovery/wan_lookup.h"
#include "support/small_sim.h"
#include "support/wait.h"

namespace quenmar {
namespace {

using Clock = std::chrono::steady_clock;

// Starts the simulator and returns it even when Start fails; the failure is only recorded by
// EXPECT_TRUE, so the test goes on and fails at its own checks.
std::unique_ptr<dvrsim::DvrSimulator> StartSim(const dvrsim::SimOptions& options) {
    auto sim = std::make_unique<dvrsim::DvrSimulator>(options);
    std::string error;
    EXPECT_TRUE(sim->Start(&error)) << error;
    return sim;
}

// Builds a one-channel simulator that answers LAN probes with `name` as its host, sending the
// answer from the loopback address `from`, optionally `delayMs` later.
dvrsim::SimOptions LanDvr(const std::string& name, const std::string& from, std::uint16_t probePort,
                          int delayMs = 0) {
    dvrsim::SimOptions o = test::SmallSimOptions(1);
    o.lan.name = name;
    o.lan.probePort = probePort;
    o.lan.answerPort = 0;  // back to the probe's source port: the search's ephemeral one
    o.lan.answerFrom = from;
    o.lan.answerDelayMs = delayMs;
    return o;
}

LanSearchSettings SearchOn(std::uint16_t probePort) {
    LanSearchSettings s;
    s.broadcast = "127.255.255.255";
    s.probePort = probePort;
    s.answerPort = 0;
    s.quietMs = 500;
    s.loopbackOnly = true;
    return s;
}

TEST(DiscoveryTest, TwoSimulatedDvrsAreFoundByOneProbe) {
    auto first = StartSim(LanDvr("LOBBY1", "127.0.0.2", 0));
    // The second simulator listens on the first one's probe port, so a single broadcast reaches
    // both. Its 200 ms delay fixes the order of the answers: LOBBY1 is numbered [1] and GARAGE
    // [2].
    auto second = StartSim(LanDvr("GARAGE", "127.0.0.3", first->lanProbePort(), 200));
    LanSearch search(SearchOn(first->lanProbePort()));
    std::vector<std::string> lines;
    RunLanSearch(search,
                 [&](const LanSearchEvent& e) { lines.push_back(LanEventLine(e, ShowPrintable)); });
    EXPECT_EQ(lines, (std::vector<std::string>{"Start Search....", "[1] host=LOBBY1  ip=127.0.0.2",
                                               "[2] host=GARAGE  ip=127.0.0.3", "End Search...."}));
    // Each simulator saw exactly one probe, so one broadcast served the whole search.
    EXPECT_EQ(first->LanProbes(), std::vector<std::string>{"127.0.0.1:1234"});
    EXPECT_EQ(second->LanProbes(), std::vector<std::string>{"127.0.0.1:1234"});
}

TEST(DiscoveryTest, BentLanAnswersAreCutSkippedOrCapped) {
    {
        // The host is 60 'L's plus a control byte. The expected host is kLanAnswerMax 'L's, so the
        // name is cut to that length and the control byte never reaches it.
        dvrsim::SimOptions o = LanDvr(std::string(60, 'L') + "\x07", "127.0.0.2", 0);
        o.lan.emptyFirst = true;  // an empty datagram first: not the end of the search
        auto sim = StartSim(o);
        LanSearch search(SearchOn(sim->lanProbePort()));
        ASSERT_EQ(search.Start(), std::nullopt);
        std::vector<LanAnswer> answers;
        search.Listen([&](const LanAnswer& a) { answers.push_back(a); });
        // Exactly one answer arrived: the empty datagram sent first was neither counted nor taken
        // as the end of Listen.
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].host, std::string(kLanAnswerMax, 'L'));
    }
    {
        dvrsim::SimOptions o = LanDvr("FLOOD1", "127.0.0.2", 0);
        o.lan.floodAnswers = 5000;  // five seconds of answers
        auto sim = StartSim(o);
        LanSearchSettings settings = SearchOn(sim->lanProbePort());
        settings.maxAnswers = 100;
        LanSearch search(settings);
        ASSERT_EQ(search.Start(), std::nullopt);
        int count = 0;
        // With maxAnswers at 100, Listen stops on the limit after exactly 100 callbacks, long
        // before the flood of 5000 answers ends.
        EXPECT_EQ(search.Listen([&](const LanAnswer&) { ++count; }), LanSearchEnd::kAnswerLimit);
        EXPECT_EQ(count, 100);
    }
}

// Allows 2 s to connect to the loopback lookup server and 3 s for its answer.
WanLookupSettings LookupOn(std::uint16_t port) {
    WanLookupSettings s;
    s.server = "127.0.0.1";
    s.port = port;
    s.connectMs = 2000;
    s.answerMs = 3000;
    s.loopbackOnly = true;
    return s;
}

// Three runs: a plain answer, an answer the server splits across writes, and an answer longer than
// kWanAnswerMax. Each must come back whole, or cut to kWanAnswerMax.
TEST(DiscoveryTest, TheLookupServerGetsTheSixBytesAndItsAnswerComesWhole) {
    struct Case {
        const char* what;
        bool split;
        bool longAnswer;
        std::string expected;
    };
    const std::string text = "198.51.100.7";
    // This is the expected result of the long case: the address repeated, then cut to exactly
    // kWanAnswerMax characters. For a limit of 30, that is two 12-character copies plus "198.51".
    std::string repeated;
    while (repeated.size() < kWanAnswerMax)
        repeated += text;
    repeated.resize(kWanAnswerMax);
    const Case cases[] = {
        {"plain", false, false, text},
        {"split", true, false, text},
        {"long", false, true, repeated},
    };
    for (const Case& c : cases) {
        dvrsim::SimOptions o = test::SmallSimOptions(1);
        o.lookup.port = 0;
        o.lookup.answers["ABC123"] = text;
        o.lookup.split = c.split;
        o.lookup.longAnswer = c.longAnswer;
        auto sim = StartSim(o);
        WanLookup lookup(LookupOn(sim->lookupPort()));
        const WanLookupResult result = lookup.Run("ABC123");
        EXPECT_EQ(result.status, WanLookupStatus::kAnswer) << c.what;
        EXPECT_EQ(result.answer, c.expected) << c.what;
        // In every case the server recorded a single request carrying the six-character name.
        EXPECT_EQ(sim->LookupRequests(), std::vector<std::string>{"ABC123"}) << c.what;
    }
}

TEST(DiscoveryTest, ALookupThatTheServerNeverAnswersTimesOutAndBadNamesSendNothing) {
    dvrsim::SimOptions o = test::SmallSimOptions(1);
    o.lookup.port = 0;
    o.lookup.silent = true;
    auto sim = StartSim(o);
    // Names of five and seven characters are refused as kBadName. The last check shows that
    // neither reached the server, whose only recorded request is QUIET1.
    for (const char* name : {"ABCDE", "ABCDEFG"}) {
        WanLookup lookup(LookupOn(sim->lookupPort()));
        EXPECT_EQ(lookup.Run(name).status, WanLookupStatus::kBadName);
    }
    WanLookupSettings settings = LookupOn(sim->lookupPort());
    settings.answerMs = 800;
    WanLookup lookup(settings);
    const auto start = Clock::now();
    const WanLookupResult result = lookup.Run("QUIET1");
    EXPECT_EQ(result.message, "TimeOut");
    // The run took at least the 800 ms answer limit, so the silent server was waited on in full
    // before "TimeOut" was reported.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(800));
    EXPECT_EQ(sim->LookupRequests(), std::vector<std::string>{"QUIET1"});
}

}  // namespace
}  // namespace quenmar
