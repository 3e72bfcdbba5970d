#include "playback/list_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace quenmar {
namespace {

constexpr int kSlot = 2;

std::vector<ListRecord> Records(std::uint32_t first, std::uint32_t count, std::uint32_t total) {
    std::vector<ListRecord> out(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        out[k].position = first + k;
        out[k].total = total;
        out[k].raw.assign(24, 'r');
    }
    return out;
}

// The store's pages are stamped with clock_; the waits are polled with explicit times.
class ListWaitTest : public ::testing::Test {
  protected:
    static AnswerStoreOptions ClockOptions(std::atomic<std::int64_t>& clock) {
        AnswerStoreOptions o;
        o.nowMs = [&clock] { return clock.load(); };
        return o;
    }
    // A page of `count` records ending at `sentSoFar`, arriving at atMs.
    void Page(ListKind kind, std::int64_t atMs, std::uint32_t sentSoFar, std::uint32_t total,
              std::uint32_t count) {
        clock_ = atMs;
        const bool complete = sentSoFar >= total - 1u;
        store_.AppendPage(kind, kSlot, total, complete, Records(sentSoFar - count, count, total));
    }

    std::atomic<std::int64_t> clock_{0};
    AnswerStore store_{ClockOptions(clock_)};
};

TEST_F(ListWaitTest, EachListTimesOutAtItsOwnDeadlineWithItsOwnWords) {
    struct Case {
        ListKind kind;
        std::int64_t deadlineMs;
        const char* message;
    };
    const Case cases[] = {
        {ListKind::kPlayback, 54000, "PB List Time Out!"},
        {ListKind::kEvent, 54000, "Event List Time Out!"},
        {ListKind::kBackup, 54000, "Backup List Time Out!"},
        {ListKind::kLog, 30000, "Time Out!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(DefaultListWaitLimits(c.kind).deadlineMs, c.deadlineMs);
        EXPECT_EQ(DefaultListWaitLimits(c.kind).settleMs, 300);
        const std::int64_t start = 1000;
        ListWait wait(store_, c.kind, store_.BeginRequest(c.kind, kSlot), start);
        // Pages keep coming but never complete the list: one deadline covers the whole wait.
        Page(c.kind, start + 100, 10, 1000, 10);
        Page(c.kind, start + c.deadlineMs - 50, 20, 1000, 10);
        EXPECT_EQ(wait.Poll(start + c.deadlineMs - 1), ListWaitState::kWaiting);
        EXPECT_EQ(wait.Message(), "");
        EXPECT_EQ(wait.Poll(start + c.deadlineMs), ListWaitState::kTimedOut);
        EXPECT_EQ(wait.Message(), c.message);
        EXPECT_TRUE(wait.TakeRecords().empty());
        EXPECT_EQ(store_.Size(c.kind), 0u);  // the pages that came are freed with the request
        // Given up: a page that comes now is refused.
        EXPECT_EQ(store_.AppendPage(c.kind, kSlot, 1000, true, Records(20, 1, 1000)).result,
                  PageResult::kNotAsked);
    }
}

TEST_F(ListWaitTest, DeadlineAndSettleTimeAreParameters) {
    const ListWaitLimits limits{.deadlineMs = 40, .settleMs = 5};
    ListWait wait(store_, ListKind::kEvent, store_.BeginRequest(ListKind::kEvent, kSlot), 0,
                  limits);
    Page(ListKind::kEvent, 10, 9, 10, 9);  // passes the DVR's test one entry short
    EXPECT_EQ(wait.Poll(14), ListWaitState::kWaiting);
    EXPECT_EQ(wait.Poll(15), ListWaitState::kTaken);
    EXPECT_EQ(wait.TakeRecords().size(), 9u);

    ListWait late(store_, ListKind::kEvent, store_.BeginRequest(ListKind::kEvent, kSlot), 100,
                  limits);
    EXPECT_EQ(late.Poll(139), ListWaitState::kWaiting);
    EXPECT_EQ(late.Poll(140), ListWaitState::kTimedOut);
}

// The flag alone does not take the list while the count falls short of the total and a page
// came less than the settle time ago; once the count is reached it is taken at once.
TEST_F(ListWaitTest, ListIsTakenWhenWholeOrSettled) {
    const std::uint64_t id = store_.BeginRequest(ListKind::kPlayback, kSlot);
    ListWait wait(store_, ListKind::kPlayback, id, 0);
    Page(ListKind::kPlayback, 1000, 80, 82, 80);
    EXPECT_EQ(wait.Poll(1299), ListWaitState::kWaiting);
    Page(ListKind::kPlayback, 1200, 81, 82, 1);  // another late page restarts the quiet time
    EXPECT_EQ(wait.Poll(1499), ListWaitState::kWaiting);
    Page(ListKind::kPlayback, 1450, 82, 82, 1);
    EXPECT_EQ(wait.Poll(1450), ListWaitState::kTaken);
    const std::vector<ListRecord> records = wait.TakeRecords();
    ASSERT_EQ(records.size(), 82u);
    EXPECT_EQ(records.back().position, 81u);
    EXPECT_EQ(store_.Progress(ListKind::kPlayback).request, 0u);
    // Once ended, the state stays.
    EXPECT_EQ(wait.Poll(100000), ListWaitState::kTaken);
}

TEST_F(ListWaitTest, VoidAndEmptyListsEndTheWaitAtOnce) {
    struct Case {
        ListKind kind;
        bool byNotice;  // else a page announcing total 0
        ListWaitState want;
        const char* message;
    };
    const Case cases[] = {
        {ListKind::kPlayback, true, ListWaitState::kVoid, "Play  Back List Void!"},
        {ListKind::kPlayback, false, ListWaitState::kVoid, "Play  Back List Void!"},
        {ListKind::kEvent, true, ListWaitState::kVoid, "Event List Void!"},
        {ListKind::kEvent, false, ListWaitState::kVoid, "Event List Void!"},
        // Lists with no void state are simply empty.
        {ListKind::kBackup, false, ListWaitState::kTaken, ""},
        {ListKind::kLog, false, ListWaitState::kTaken, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + (c.byNotice ? " notice" : ""));
        ListWait wait(store_, c.kind, store_.BeginRequest(c.kind, kSlot), 0);
        if (c.byNotice) {
            Page(c.kind, 5, 10, 100, 10);
            ASSERT_TRUE(store_.MarkVoid(c.kind, kSlot));
        } else {
            Page(c.kind, 5, 0, 0, 0);
        }
        EXPECT_EQ(wait.Poll(5), c.want);
        EXPECT_EQ(wait.Message(), c.message);
        EXPECT_TRUE(wait.TakeRecords().empty());
    }
}

TEST_F(ListWaitTest, CompleteListWinsOverALaterVoid) {
    ListWait wait(store_, ListKind::kEvent, store_.BeginRequest(ListKind::kEvent, kSlot), 0);
    Page(ListKind::kEvent, 5, 3, 3, 3);
    ASSERT_TRUE(store_.MarkVoid(ListKind::kEvent, kSlot));
    EXPECT_EQ(wait.Poll(5), ListWaitState::kTaken);
    EXPECT_EQ(wait.TakeRecords().size(), 3u);
}

TEST_F(ListWaitTest, CancelledOrReplacedWaitsEndSilentlyAndGiveTheirRequestUp) {
    {
        ListWait wait(store_, ListKind::kPlayback, store_.BeginRequest(ListKind::kPlayback, kSlot),
                      0);
        wait.Cancel();
        EXPECT_EQ(wait.state(), ListWaitState::kCancelled);
        EXPECT_EQ(wait.Message(), "");
        EXPECT_EQ(store_.Progress(ListKind::kPlayback).request, 0u);
        // A list that completes afterwards does not revive it.
        EXPECT_EQ(wait.Poll(10), ListWaitState::kCancelled);
    }
    { ListWait dropped(store_, ListKind::kLog, store_.BeginRequest(ListKind::kLog, kSlot), 0); }
    EXPECT_EQ(store_.Progress(ListKind::kLog).request, 0u);  // the destroyed wait gave it up

    // A wait for a request that was never begun ends at once.
    ListWait never(store_, ListKind::kBackup, 0, 0);
    EXPECT_EQ(never.Poll(0), ListWaitState::kCancelled);

    ListWait old(store_, ListKind::kEvent, store_.BeginRequest(ListKind::kEvent, kSlot), 0);
    const std::uint64_t newer = store_.BeginRequest(ListKind::kEvent, kSlot);
    Page(ListKind::kEvent, 5, 2, 2, 2);
    EXPECT_EQ(old.Poll(5), ListWaitState::kCancelled);
    EXPECT_EQ(old.Message(), "");
    // The newer request keeps its list.
    EXPECT_EQ(store_.Progress(ListKind::kEvent).request, newer);
    EXPECT_EQ(store_.Size(ListKind::kEvent), 2u);
}

TEST_F(ListWaitTest, ProgressRunsFromZeroToTheRangeOverTheDeadline) {
    ListWait wait(store_, ListKind::kPlayback, store_.BeginRequest(ListKind::kPlayback, kSlot),
                  1000);
    EXPECT_EQ(wait.Progress(500, 3000), 0);
    EXPECT_EQ(wait.Progress(1000, 3000), 0);
    EXPECT_EQ(wait.Progress(1000 + 27000, 3000), 1500);
    EXPECT_EQ(wait.Progress(1000 + 54000, 3000), 3000);
    EXPECT_EQ(wait.Progress(1000 + 99000, 3000), 3000);
    EXPECT_EQ(wait.Progress(2000, 0), 0);
}

TEST(ListWaitTextTest, TitlesOfTheProgressWindow) {
    EXPECT_EQ(ListWaitTitle(ListKind::kPlayback), "Loading.... PlayBack List");
    EXPECT_EQ(ListWaitTitle(ListKind::kEvent), "Loading.... Event List");
    EXPECT_EQ(ListWaitTitle(ListKind::kBackup), "Loading.... BackUp List");
    EXPECT_EQ(ListWaitTitle(ListKind::kLog), "");
}

}  // namespace
}  // namespace quenmar
