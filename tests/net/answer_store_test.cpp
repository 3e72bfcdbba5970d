/*
 * Drives AnswerStore directly with a clock the test sets, checking the request lifecycle of each
 * list kind. BeginRequest returns a fresh nonzero id and clears the previous list. Only the asking
 * slot can append pages or void the list. TakeRecords hands the list out once for the current id,
 * and that ends the request. The default limits per kind keep the first records and report the
 * first overflow apart from later ones.
 */
#include "net/answer_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace quenmar {
namespace {

// Builds count records at positions first to first+count-1. Each raw buffer is filled with the
// ASCII digit of its position modulo 10, so two batches compare equal only if positions and
// contents both match.
std::vector<ListRecord> Records(std::uint32_t first, std::uint32_t count, std::uint32_t total,
                                std::size_t size = 24) {
    std::vector<ListRecord> out(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        out[k].position = first + k;
        out[k].total = total;
        out[k].raw.assign(size, static_cast<std::uint8_t>('0' + (first + k) % 10));
    }
    return out;
}

class AnswerStoreTest : public ::testing::Test {
  protected:
    // nowMs reads the atomic on every call, so assigning clock_ in a test changes the time stamped
    // on the next stored page.
    static AnswerStoreOptions ClockOptions(std::atomic<std::int64_t>& clock) {
        AnswerStoreOptions o;
        o.nowMs = [&clock] { return clock.load(); };
        return o;
    }

    // Declared before store_ so it is built first, because the store's clock lambda holds a
    // reference to it.
    std::atomic<std::int64_t> clock_{500};
    AnswerStore store_{ClockOptions(clock_)};
};

TEST_F(AnswerStoreTest, NewRequestStartsFromNothing) {
    const std::uint64_t first = store_.BeginRequest(ListKind::kEvent, 2);
    ASSERT_NE(first, 0u);
    clock_ = 700;
    // An empty page is still stored and counts as an arrival. The next page, with its done flag
    // set, completes the list at 5 records.
    ASSERT_EQ(store_.AppendPage(ListKind::kEvent, 2, 0, false, {}).result, PageResult::kStored);
    ASSERT_EQ(store_.AppendPage(ListKind::kEvent, 2, 5, true, Records(0, 5, 5)).result,
              PageResult::kStored);
    // MarkVoid by the asking slot shows up in Progress as kNotice, while the list stays done.
    ASSERT_TRUE(store_.MarkVoid(ListKind::kEvent, 2));
    const ListProgress full = store_.Progress(ListKind::kEvent);
    EXPECT_EQ(full.records, 5u);
    EXPECT_TRUE(full.done);
    EXPECT_EQ(full.lastPageMs, 700);
    EXPECT_EQ(full.voidState, ListVoid::kNotice);

    const std::uint64_t second = store_.BeginRequest(ListKind::kEvent, 4);
    EXPECT_NE(second, first);
    const ListProgress p = store_.Progress(ListKind::kEvent);
    EXPECT_EQ(p.request, second);
    EXPECT_EQ(p.slot, 4);
    EXPECT_EQ(p.records, 0u);
    EXPECT_FALSE(p.done);
    EXPECT_FALSE(p.announced);
    EXPECT_EQ(p.voidState, ListVoid::kNone);
    // -1 means no page has arrived yet, which no clock time set here can be.
    EXPECT_EQ(p.lastPageMs, -1);
    // The first request's id no longer reaches anything.
    EXPECT_FALSE(store_.TakeRecords(ListKind::kEvent, first).has_value());
    // Ending with a stale id must leave the current request running.
    store_.EndRequest(ListKind::kEvent, first);
    EXPECT_EQ(store_.Progress(ListKind::kEvent).request, second);
    // Other kinds are untouched by a request of this one.
    EXPECT_EQ(store_.Progress(ListKind::kPlayback).request, 0u);
}

TEST_F(AnswerStoreTest, OnlyTheAskingSlotFillsOrVoidsAList) {
    const std::uint64_t id = store_.BeginRequest(ListKind::kPlayback, 1);
    clock_ = 900;
    // Slot 0 answers a request that slot 1 made. The outcome names the asking slot so the caller
    // can report it.
    const PageOutcome other = store_.AppendPage(ListKind::kPlayback, 0, 3, true, Records(0, 3, 3));
    EXPECT_EQ(other.result, PageResult::kNotAsked);
    EXPECT_EQ(other.askedBy, 1);
    EXPECT_FALSE(store_.MarkVoid(ListKind::kPlayback, 0));
    ListProgress p = store_.Progress(ListKind::kPlayback);
    EXPECT_EQ(p.records, 0u);
    EXPECT_FALSE(p.done);
    EXPECT_EQ(p.lastPageMs, -1);  // a refused page is not an arrival
    EXPECT_EQ(p.voidState, ListVoid::kNone);

    const PageOutcome own = store_.AppendPage(ListKind::kPlayback, 1, 3, true, Records(0, 3, 3));
    EXPECT_EQ(own.result, PageResult::kStored);
    EXPECT_EQ(own.kept, 3u);
    EXPECT_TRUE(own.raisedDone);
    EXPECT_EQ(store_.Progress(ListKind::kPlayback).lastPageMs, 900);

    // Taken: the list leaves the store and the request is over.
    const auto taken = store_.TakeRecords(ListKind::kPlayback, id);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(*taken, Records(0, 3, 3));
    EXPECT_EQ(store_.Size(ListKind::kPlayback), 0u);
    // Once the list is taken no request is open, and askedBy shows this as -1.
    EXPECT_EQ(store_.AppendPage(ListKind::kPlayback, 1, 3, true, Records(0, 1, 3)).askedBy, -1);
    EXPECT_FALSE(store_.MarkVoid(ListKind::kPlayback, 1));
    EXPECT_FALSE(store_.TakeRecords(ListKind::kPlayback, id).has_value());
}

// The limits hold for a store made with the defaults: 600,000 records of the long lists and
// 100,000 log lines; what goes beyond is counted as dropped, and the first overflow of a
// request is flagged once.
TEST(AnswerStoreLimitTest, DefaultLimitsHoldAndTheFirstOverflowIsFlaggedOnce) {
    AnswerStore store;
    struct Case {
        ListKind kind;
        std::size_t limit;
        std::uint32_t perPage;
    };
    // Playback uses pages of 187 records and the log uses single lines. The loop sends three pages
    // beyond the limit, so after the page that first overflows at least two more are reported
    // full.
    for (const Case c : {Case{ListKind::kPlayback, 600000, 187}, Case{ListKind::kLog, 100000, 1}}) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(store.MaxRecords(c.kind), c.limit);
        const std::uint64_t id = store.BeginRequest(c.kind, 0);
        std::size_t sent = 0;
        int firstFull = 0;
        int full = 0;
        while (sent < c.limit + 3 * c.perPage) {
            const PageOutcome out =
                store.AppendPage(c.kind, 0, 0xFFFFFFFFu, false,
                                 Records(static_cast<std::uint32_t>(sent), c.perPage, 0xFFFFFFFFu));
            sent += c.perPage;
            firstFull += out.result == PageResult::kFirstFull;
            full += out.result == PageResult::kFull;
        }
        // Size stops exactly at the limit, whatever was sent past it.
        EXPECT_EQ(store.Size(c.kind), c.limit);
        EXPECT_EQ(firstFull, 1);
        EXPECT_GE(full, 2);
        // The records kept are the first ones, in order.
        const std::vector<ListRecord> kept = store.TakeRecords(c.kind, id).value();
        EXPECT_EQ(kept.front().position, 0u);
        EXPECT_EQ(kept.back().position, c.limit - 1);
    }
}

}  // namespace
}  // namespace quenmar
