// The users' preset tours: what goes out when, how tours end, what stops them, and that a
// quick off/on never leaves two workers.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "base/log.h"
#include "ptz/ptz_tour_runner.h"
#include "ptz_test_link.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"
#include "support/wait.h"

namespace quenmar {
namespace {

using test::RecordingPtzLink;
using test::SentPtz;

// A tour with these dwell times and positions 11, 12, ... (the rest of the steps time 0).
PtzTour Tour(std::vector<int> times, std::vector<int> positions = {}) {
    // Steps past the given lists get position 11+i and time 0.
    PtzTour tour;
    for (int i = 0; i < kPtzTourSteps; ++i) {
        const auto k = static_cast<std::size_t>(i);
        tour.position[k] = k < positions.size() ? positions[k] : 11 + i;
        tour.time[k] = k < times.size() ? times[k] : 0;
    }
    return tour;
}

// "ms:preset" of each go-to-preset sent.
std::vector<std::string> Gotos(const std::vector<SentPtz>& sent) {
    std::vector<std::string> out;
    for (const SentPtz& s : sent) {
        // Every recorded packet must be a go-to-preset, so any other command sent by a tour fails
        // the test here.
        EXPECT_EQ(s.command.code, PTZ_REQ_5006);
        out.push_back(std::to_string(s.ms) + ":" + std::to_string(s.command.value));
    }
    return out;
}

class PtzTourRunnerTest : public ::testing::Test {
  protected:
    void SetUp() override { SetLogFile((dir_.path() / "log.txt").string()); }
    void TearDown() override { SetLogFile(""); }

    std::string Log() const { return test::ReadFileBytes(dir_.path() / "log.txt"); }

    test::TempDir dir_;
    // One virtual clock drives both the runner and the link's timestamps, so the recorded ms
    // values are the runner's own waits.
    test::VirtualClock clock_{0};
    RecordingPtzLink link_{clock_};
    std::atomic<int> ended_{0};
    std::atomic<std::uint64_t> endedRun_{0};
    // The callback runs only for a tour that ends by itself and records which run ended. The
    // runner is declared last so it is destroyed first, before the link, the clock and the
    // counters its callback touches.
    PtzTourRunner runner_{link_, &clock_, [this](int user, std::uint64_t run) {
                              EXPECT_EQ(user, 0);
                              endedRun_.store(run);
                              ended_.fetch_add(1);
                          }};
};

// The clock advances up to 31000 ms and then parks the worker. Three steps count, and each send
// waits the dwell of the step being sent: 11 at once, then 5 s for 11, 5 s for 12 and 0 for 13, so
// each round takes 10000 ms.
TEST_F(PtzTourRunnerTest, StepOneAtOnceThenEachStepAfterItsOwnDwellTime) {
    // Dwell times 5, 5, 0, 5 and six zeros: three steps; step 3 follows step 2 at once.
    clock_.SetLimit(31000);
    ASSERT_NE(runner_.Start(0, {2, 9}, Tour({5, 5, 0, 5})), 0u);
    ASSERT_TRUE(test::WaitFor([&] { return clock_.parks() > 0; }));
    const std::vector<SentPtz> sent = link_.sent();
    // After the last step a round starts again with step 1, its dwell time counted from the
    // last step sent.
    EXPECT_EQ(Gotos(sent), (std::vector<std::string>{"0:11", "5000:11", "10000:12", "10000:13",
                                                     "15000:11", "20000:12", "20000:13", "25000:11",
                                                     "30000:12", "30000:13"}));
    for (const SentPtz& s : sent) {
        EXPECT_EQ(s.slot, 2);
        EXPECT_EQ(s.channel, 9);
    }
    EXPECT_TRUE(runner_.Running(0));
    EXPECT_EQ(runner_.TargetOf(0), (PtzTarget{2, 9}));
    // Stop ends the worker without calling the end callback.
    runner_.Stop(0);
    EXPECT_FALSE(runner_.Running(0));
    EXPECT_EQ(ended_.load(), 0);  // stopped, not ended by itself
    const std::string log = Log();
    EXPECT_NE(log.find(" ThreadPtzUser01 Start \n"), std::string::npos) << log;
    EXPECT_NE(log.find(" ThreadPtzUser01 Exit \n"), std::string::npos) << log;
}

TEST_F(PtzTourRunnerTest, ToursThatEndByThemselves) {
    struct Case {
        const char* what;
        PtzTour tour;
        std::vector<std::string> gotos;
        const char* logLine;
    };
    // A tour with no non-zero time, or with position 0 at step 1, ends without sending anything. A
    // later position 0 ends the tour before that step. A position outside the preset numbers ends
    // it with a log line naming the step.
    const Case cases[] = {
        {"no step has a time", Tour({}), {}, nullptr},
        {"step 1 at position 0", Tour({2, 2}, {0, 5}), {}, nullptr},
        {"a position 0 ends the tour there",
         Tour({2, 2, 2}, {5, 6, 0}),
         {"0:5", "2000:5", "4000:6"},
         nullptr},
        // 256 would be read as "store" by the camera.
        {"position 256",
         Tour({2, 2}, {5, 256}),
         {"0:5", "2000:5"},
         "PtzUser01 step 2: preset 256 is not a preset number, tour ended"},
        {"negative position",
         Tour({2}, {-3}),
         {},
         "PtzUser01 step 1: preset -3 is not a preset number, tour ended"},
    };
    clock_.SetLimit(100000);
    int ends = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = link_.count();
        // Start returns the run number that the end callback later reports, so each case checks it
        // is waiting for its own run.
        const std::uint64_t run = runner_.Start(0, {0, 0}, c.tour);
        ++ends;
        ASSERT_TRUE(test::WaitFor([&] { return ended_.load() == ends; }));
        EXPECT_EQ(endedRun_.load(), run);
        EXPECT_FALSE(runner_.Running(0));
        std::vector<SentPtz> sent = link_.sent();
        // Sends from earlier cases are dropped and times are measured from this tour's first send,
        // since the clock keeps running across cases.
        sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
        // Times relative to the tour's start.
        const std::int64_t start = sent.empty() ? 0 : sent.front().ms;
        for (SentPtz& s : sent)
            s.ms -= start;
        EXPECT_EQ(Gotos(sent), c.gotos);
        if (c.logLine != nullptr) {
            EXPECT_NE(Log().find(c.logLine), std::string::npos);
        }
    }
}

// Slot 3 is offline before Start, so the tour ends without sending even step 1.
TEST_F(PtzTourRunnerTest, AnOfflineDvrEndsTheTour) {
    clock_.SetLimit(100000);
    link_.SetOnline(3, false);
    runner_.Start(0, {3, 1}, Tour({2, 2}));
    ASSERT_TRUE(test::WaitFor([&] { return ended_.load() == 1; }));
    EXPECT_EQ(link_.count(), 0u);
    EXPECT_NE(Log().find("PtzUser01: the DVR is offline, tour ended"), std::string::npos);
}

// With a limit of 0 the clock never advances: each tour sends step 1 and parks on its 60 s dwell,
// and five parks mean all five have sent.
TEST_F(PtzTourRunnerTest, StopsFindTheToursOfACameraOrOfADvr) {
    // Every tour waits for its second step.
    clock_.SetLimit(0);
    runner_.Start(0, {0, 3}, Tour({60}));
    runner_.Start(1, {1, 3}, Tour({60}));
    runner_.Start(2, {0, 3}, Tour({60}));
    runner_.Start(3, {0, 4}, Tour({60}));
    runner_.Start(4, {1, 8}, Tour({60}));
    ASSERT_TRUE(test::WaitFor([&] { return clock_.parks() >= 5; }));
    // The same channel of another DVR is another camera.
    EXPECT_EQ(runner_.StopOn({0, 3}), (std::vector<int>{0, 2}));
    EXPECT_EQ(runner_.StopSlot(1), (std::vector<int>{1, 4}));
    EXPECT_FALSE(runner_.Running(0));
    EXPECT_TRUE(runner_.Running(3));
    EXPECT_EQ(runner_.StopOn({0, 3}), std::vector<int>{});
    runner_.StopAll();
    EXPECT_FALSE(runner_.Running(3));
    EXPECT_EQ(link_.count(), 5u);  // each sent its step 1
    EXPECT_EQ(ended_.load(), 0);
    // User 5 is refused and Start returns 0.
    EXPECT_EQ(runner_.Start(5, {0, 0}, Tour({1})), 0u);
}

// A real clock with 1 s dwells: each round starts, stops and starts user 0 again, and the second
// Start comes while a worker is running, so 20 rounds make 40 starts.
TEST(PtzTourRunnerRestartTest, QuickOffAndOnNeverLeavesTwoWorkers) {
    test::TempDir dir;
    SetLogFile((dir.path() / "log.txt").string());
    SteadyWaitClock clock;
    RecordingPtzLink link(clock);
    {
        PtzTourRunner runner(link);
        for (int i = 0; i < 20; ++i) {
            runner.Start(0, {0, 1}, Tour({1}));
            runner.Stop(0);
            runner.Start(0, {0, 1}, Tour({1}));
        }
        runner.Stop(0);
    }
    SetLogFile("");
    // Each worker logs its start and its end: they alternate, 40 of each.
    const std::string log = test::ReadFileBytes(dir.path() / "log.txt");
    int starts = 0, exits = 0;
    // ++at moves the search past each match so the same line is not found twice.
    for (std::size_t at = 0; (at = log.find(" ThreadPtzUser01 ", at)) != std::string::npos; ++at) {
        // 23 is the length of " ThreadPtzUser01 Start "; any other line for this user is counted
        // as an exit.
        const bool start = log.compare(at, 23, " ThreadPtzUser01 Start ") == 0;
        if (start) {
            EXPECT_EQ(starts, exits) << "a second worker started before the first ended";
            ++starts;
        } else {
            ++exits;
            EXPECT_EQ(starts, exits);
        }
    }
    EXPECT_EQ(starts, 40);
    EXPECT_EQ(exits, 40);
}

}  // namespace
}  // namespace quenmar
