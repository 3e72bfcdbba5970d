/*
 * Tests the list answers the simulator sends: how RequestedDays reads the date range in a
 * PB_REQ_LIST packet, and how ListAnswer pages records into header-plus-entries chunks with
 * delays. It covers the list faults (total zero, last single, oversize, endless) and the log
 * answer of one record per packet. It also checks that real records pass the viewer's parsers
 * while the hostile ones fail. ReadPage decodes each chunk back into a Page, and AllPages drains a
 * ListAnswer through Next until it returns nothing or a limit is reached. Numbered makes records
 * whose last four bytes hold their position, so ValueOf can check order. A single Archive, built
 * once, is shared by the tests that need one.
 */
#include "list_answers.h"

#include <gtest/gtest.h>

#include "base/byte_order.h"
#include "playback/list_records.h"
#include "playback/playback_packets.h"

namespace dvrsim {
namespace {

using quenmar::GetU32;
using quenmar::PktHdr;

// One decoded chunk: the command code, the 32-bit values at offsets 12 (end index), 16 (total) and
// 28 (count), the 24-byte records that follow, and the delay before sending.
struct Page {
    std::uint32_t code, endIndex, total, count;
    std::vector<ListRecordBytes> records;
    int delayBeforeMs;
};

// Reads the header fields from the chunk's first kPktHdrSize bytes and cuts the rest into 24-byte
// records. It expects the chunk length to be exactly the header plus count entries of
// kPbListEntrySize.
Page ReadPage(const ListAnswer::Chunk& chunk) {
    Page p{};
    EXPECT_GE(chunk.bytes.size(), quenmar::kPktHdrSize);
    const PktHdr pkt = quenmar::PacketFromBytes(chunk.bytes.data());
    p.code = pkt.idxCmd();
    p.endIndex = GetU32(pkt, 12);
    p.total = GetU32(pkt, 16);
    p.count = GetU32(pkt, 28);
    p.delayBeforeMs = chunk.delayBeforeMs;
    EXPECT_EQ(chunk.bytes.size(), quenmar::kPktHdrSize + p.count * quenmar::kPbListEntrySize);
    for (std::size_t at = quenmar::kPktHdrSize; at + 24 <= chunk.bytes.size(); at += 24) {
        ListRecordBytes r;
        std::copy_n(chunk.bytes.begin() + static_cast<std::ptrdiff_t>(at), 24, r.begin());
        p.records.push_back(r);
    }
    return p;
}

// The limit stops answers that never finish, as under the endless fault, from looping forever; an
// empty result from Next ends the answer.
std::vector<Page> AllPages(ListAnswer answer, std::size_t limit = 10000) {
    std::vector<Page> pages;
    while (pages.size() < limit) {
        auto chunk = answer.Next();
        if (!chunk) break;
        pages.push_back(ReadPage(*chunk));
    }
    return pages;
}

// Records whose value is their place, so that order can be checked.
std::vector<ListRecordBytes> Numbered(std::size_t n) {
    std::vector<ListRecordBytes> records(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Bytes 0 to 18 are '1', byte 19 ends the text, and bytes 20 to 23 hold the index in
        // little-endian order.
        records[i].fill('1');
        records[i][19] = 0;
        quenmar::StoreU32LE(records[i].data() + 20, static_cast<std::uint32_t>(i));
    }
    return records;
}

std::uint32_t ValueOf(const ListRecordBytes& r) {
    return quenmar::LoadU32LE(r.data() + 20);
}

const Archive& TestArchive() {
    // A function-local static, built once on first use from the lambda's options: 5 days ending
    // 2008-03-03, across 4 channels.
    static const Archive archive([] {
        ArchiveOptions o;
        o.days = 5;
        o.end = {2008, 3, 3};
        o.channels = 4;
        return o;
    }());
    return archive;
}

// Each case writes six big-endian 16-bit fields from offset 14. A day past the month's end is
// clamped to it (February 31 gives 29 in 2008 and 28 in 2009). Month 13, day 0, day 32, year 1969,
// a first date after the last, and all fields at 65535 are each refused.
TEST(RequestedDaysTest, ReadsTheBigEndianDatesAndRefusesNonsense) {
    struct Case {
        int y1, m1, d1, y2, m2, d2;
        bool valid;
        CivilDate first, last;
    };
    const Case cases[] = {
        {2007, 3, 1, 2008, 3, 31, true, {2007, 3, 1}, {2008, 3, 31}},
        {2008, 2, 1, 2008, 2, 31, true, {2008, 2, 1}, {2008, 2, 29}},  // day 31: the month's end
        {2009, 2, 31, 2009, 2, 31, true, {2009, 2, 28}, {2009, 2, 28}},
        {2008, 13, 1, 2008, 3, 31, false, {}, {}},
        {2008, 3, 0, 2008, 3, 31, false, {}, {}},
        {2008, 3, 1, 2008, 3, 32, false, {}, {}},
        {1969, 3, 1, 2008, 3, 31, false, {}, {}},
        {2008, 4, 1, 2008, 3, 31, false, {}, {}},  // first after last
        {65535, 65535, 65535, 65535, 65535, 65535, false, {}, {}},
    };
    for (const Case& c : cases) {
        PktHdr pkt = quenmar::MakePacket(quenmar::PB_REQ_LIST);
        const int fields[] = {c.y1, c.m1, c.d1, c.y2, c.m2, c.d2};
        for (int i = 0; i < 6; ++i)
            quenmar::SetU16BE(pkt, 14 + 2 * i, static_cast<std::uint16_t>(fields[i]));
        // The range comes back as day numbers, so the expected dates are converted with
        // DaysFromCivil before comparing.
        const auto days = RequestedDays(pkt);
        ASSERT_EQ(days.has_value(), c.valid) << c.y1 << "-" << c.m1 << "-" << c.d1;
        if (!c.valid) continue;
        EXPECT_EQ(days->first, DaysFromCivil(c.first));
        EXPECT_EQ(days->last, DaysFromCivil(c.last));
    }
    // The viewer's own request.
    const auto days = RequestedDays(quenmar::MakePlaybackListRequest(2008, 3));
    ASSERT_TRUE(days);
    EXPECT_EQ(days->first, DaysFromCivil({2007, 3, 1}));
    EXPECT_EQ(days->last, DaysFromCivil({2008, 3, 31}));
}

TEST(ListAnswerTest, PagesCountRecordsSentSoFarAndCarryTheirRecordsInOrder) {
    struct Case {
        std::size_t records;
        int page;
        std::vector<std::uint32_t> endIndices;
    };
    // Each case gives the record count, the page size and the expected end index of every page.
    // For example, 25 records in pages of 10 end at 10, 20 and 25. 161 in pages of 80 end at 80,
    // 159 and 161, so the last page holds two records rather than one. 188 in pages of 187 end at
    // 186 and 188, because a first page ending at 187 = total - 1 would already meet the
    // completion test.
    const Case cases[] = {
        {25, 10, {10, 20, 25}},    {1, 80, {1}},      {187, 187, {187}},
        {188, 187, {186, 188}},  // not a last page of one record: see below
        {161, 80, {80, 159, 161}}, {3, 1, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        ListOptions o;
        o.pageRecords = c.page;
        o.pageDelayMs = 7;
        const auto pages =
            AllPages(ListAnswer::Paged(quenmar::PB_LIST_RES, Numbered(c.records), o, {}));
        ASSERT_EQ(pages.size(), c.endIndices.size()) << c.records << "/" << c.page;
        std::uint32_t next = 0;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const Page& p = pages[i];
            EXPECT_EQ(p.code, quenmar::PB_LIST_RES);
            EXPECT_EQ(p.endIndex, c.endIndices[i]);
            EXPECT_EQ(p.total, c.records);
            // No page carries more entry bytes than kSetupBlockSize.
            EXPECT_LE(p.count * quenmar::kPbListEntrySize, quenmar::kSetupBlockSize);
            // The first page goes out at once, and every later page waits pageDelayMs (7 here).
            EXPECT_EQ(p.delayBeforeMs, i == 0 ? 0 : 7);
            // The viewer's completion test holds on the last page only (with one record a
            // page, the page before the last reaches total - 1 and completes it too).
            if (c.page > 1) {
                // The viewer treats a list as complete when endIndex >= total - 1, so this must
                // hold on the last page and on no earlier one.
                EXPECT_EQ(p.endIndex >= p.total - 1u, i + 1 == pages.size());
            }
            for (const ListRecordBytes& r : p.records)
                EXPECT_EQ(ValueOf(r), next++);
            // A page's end index is the running count of records sent so far.
            EXPECT_EQ(next, p.endIndex);
        }
    }
}

TEST(ListAnswerTest, TotalZeroFaultSendsOneEmptyPage) {
    ListFaults f;
    f.totalZero = true;
    // Even with 50 records, the totalZero fault yields a single page whose end index, total and
    // count are all zero.
    const auto pages = AllPages(ListAnswer::Paged(quenmar::EVENT_LIST_RES, Numbered(50), {}, f));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].code, quenmar::EVENT_LIST_RES);
    EXPECT_EQ(pages[0].endIndex, 0u);
    EXPECT_EQ(pages[0].total, 0u);
    EXPECT_EQ(pages[0].count, 0u);
}

// The lastSingle fault makes the next-to-last page end at n - 1, which already meets the
// completion test. The last record then comes alone, at least lastSingleLateMs later. For n = 1
// the first page ends at 0 with total 1, and 0 >= 0 holds.
TEST(ListAnswerTest, LastSingleFaultCompletesOnePageEarlyAndSendsTheLastRecordLate) {
    for (std::size_t n : {1u, 2u, 25u, 30u}) {
        ListOptions o;
        o.pageRecords = 10;
        o.lastSingleLateMs = 300;
        ListFaults f;
        f.lastSingle = true;
        const auto pages = AllPages(ListAnswer::Paged(quenmar::PB_LIST_RES, Numbered(n), o, f));
        ASSERT_GE(pages.size(), 2u) << n;
        const Page& before = pages[pages.size() - 2];
        const Page& last = pages.back();
        EXPECT_EQ(before.endIndex, n - 1) << n;
        EXPECT_TRUE(before.endIndex >= before.total - 1u) << "completion already holds";
        EXPECT_EQ(last.count, 1u);
        EXPECT_EQ(last.endIndex, n);
        EXPECT_EQ(ValueOf(last.records[0]), n - 1);
        EXPECT_GE(last.delayBeforeMs, 300);
        std::size_t records = 0;
        for (const Page& p : pages)
            records += p.records.size();
        EXPECT_EQ(records, n);
    }
}

// The oversize fault makes the first page 188 entries, more than kSetupBlockSize. Every later page
// holds at most 80 entries, and the last ends at 400.
TEST(ListAnswerTest, OversizeFaultSendsAFirstPageLargerThanTheBlock) {
    ListFaults f;
    f.oversize = true;
    const auto pages = AllPages(ListAnswer::Paged(quenmar::PB_LIST_RES, Numbered(400), {}, f));
    ASSERT_GE(pages.size(), 2u);
    EXPECT_EQ(pages[0].count, 188u);
    EXPECT_GT(pages[0].count * quenmar::kPbListEntrySize, quenmar::kSetupBlockSize);
    EXPECT_EQ(pages[0].endIndex, 188u);
    EXPECT_EQ(pages.back().endIndex, 400u);
    for (std::size_t i = 1; i < pages.size(); ++i)
        EXPECT_LE(pages[i].count, 80u);
}

// Under the endless fault, pages are drained up to the 300-page limit. The end index must keep
// growing while the completion test never holds. Each page holds 40 entries for any nonzero n,
// including 5, and none for n = 0. Every page after the first waits at least kEndlessMinDelayMs.
TEST(ListAnswerTest, EndlessFaultNeverCompletes) {
    for (std::size_t n : {0u, 5u, 500u}) {
        ListOptions o;
        o.pageRecords = 40;
        ListFaults f;
        f.endless = true;
        const auto pages =
            AllPages(ListAnswer::Paged(quenmar::PB_LIST_RES, Numbered(n), o, f), 300);
        ASSERT_EQ(pages.size(), 300u);
        std::uint32_t previous = 0;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const Page& p = pages[i];
            EXPECT_GT(p.endIndex, previous);
            previous = p.endIndex;
            EXPECT_FALSE(p.endIndex >= p.total - 1u);
            EXPECT_EQ(p.count, n == 0 ? 0u : 40u);
            if (i > 0) {
                EXPECT_GE(p.delayBeforeMs, ListAnswer::kEndlessMinDelayMs);
            }
        }
    }
}

TEST(ListAnswerTest, LogAnswerCarriesOneRecordPerPacket) {
    std::vector<LogRecordBytes> records = LogRecords(TestArchive());
    ASSERT_GT(records.size(), 10u);
    ListOptions o;
    o.pageRecords = 4;
    o.pageDelayMs = 9;
    // Each log record is one header-sized packet with no entries after it: the time bytes at
    // offset 12, the event at 26, the index at 44 and the total at 48.
    ListAnswer answer = ListAnswer::Log(records, o, {});
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto chunk = answer.Next();
        ASSERT_TRUE(chunk);
        ASSERT_EQ(chunk->bytes.size(), quenmar::kPktHdrSize);
        const PktHdr pkt = quenmar::PacketFromBytes(chunk->bytes.data());
        EXPECT_EQ(pkt.idxCmd(), quenmar::LOG_LIST_RES);
        EXPECT_TRUE(
            std::equal(records[i].time.begin(), records[i].time.end(), pkt.bytes.begin() + 12));
        EXPECT_TRUE(
            std::equal(records[i].event.begin(), records[i].event.end(), pkt.bytes.begin() + 26));
        EXPECT_EQ(GetU32(pkt, 44), i);
        EXPECT_EQ(GetU32(pkt, 48), records.size());
        // A pageDelayMs wait comes before every fourth packet after the first (indices 4, 8, ...),
        // and the others are sent at once.
        EXPECT_EQ(chunk->delayBeforeMs, i > 0 && i % 4 == 0 ? 9 : 0);
        // What the viewer makes of it.
        quenmar::ListRecord stored;
        // The viewer's parser receives the bytes from offset 12 onward and must find a
        // 14-character time and a 17-character event.
        stored.raw.assign(pkt.bytes.begin() + 12, pkt.bytes.end());
        const quenmar::LogEntry entry = quenmar::ParseLogEntry(stored);
        EXPECT_EQ(entry.time.size(), 14u);
        EXPECT_EQ(entry.event.size(), 17u);
    }
    // Once every record has been sent, Next returns nothing.
    EXPECT_FALSE(answer.Next());
}

TEST(ListRecordsTest, RealRecordsPassTheViewersCheckAndHostileOnesFailIt) {
    const Archive& archive = TestArchive();
    const DayRange all{DaysFromCivil({2008, 2, 1}), DaysFromCivil({2008, 3, 31})};
    // Time in seconds of the archive's first recorded minute, used as the time of the hostile
    // records.
    const std::int64_t base = archive.RecordedAtOrAfter(archive.firstMinute()).value() * 60;

    struct ListCase {
        const char* name;
        std::vector<ListRecordBytes> real;
        bool event;
    };
    ListCase lists[] = {
        {"playback", PlaybackRecords(archive, all), false},
        {"event", EventRecords(archive), true},
    };
    for (ListCase& l : lists) {
        ASSERT_FALSE(l.real.empty()) << l.name;
        std::vector<ListRecordBytes> mixed = l.real;
        if (l.event) {
            AddHostileEventRecords(mixed, base);
        } else {
            AddHostilePlaybackRecords(mixed, base);
        }
        // More than six hostile records must be mixed into each list.
        ASSERT_GT(mixed.size(), l.real.size() + 6) << l.name;
        std::size_t valid = 0, invalid = 0;
        bool noNul = false, hostileInside = false;
        for (std::size_t i = 0; i < mixed.size(); ++i) {
            quenmar::ListRecord stored{
                static_cast<std::uint32_t>(i), 0, {mixed[i].begin(), mixed[i].end()}};
            // Real records must parse as valid, and each hostile addition must fail.
            const bool ok = l.event ? quenmar::ParseEventEntry(stored).valid()
                                    : quenmar::ParsePlaybackEntry(stored).valid();
            ok ? ++valid : ++invalid;
            // An invalid record that is neither first nor last shows that the hostile records sit
            // among the real ones.
            if (!ok && i > 0 && i + 1 < mixed.size()) hostileInside = true;
            // Set when some record has no zero in its first 20 bytes.
            noNul = noNul ||
                    std::find(mixed[i].begin(), mixed[i].begin() + 20, 0) == mixed[i].begin() + 20;
        }
        EXPECT_EQ(valid, l.real.size()) << l.name;
        EXPECT_EQ(invalid, mixed.size() - l.real.size()) << l.name;
        EXPECT_TRUE(noNul) << l.name << ": a text that fills all 20 bytes";
        EXPECT_TRUE(hostileInside) << l.name << ": spread among the real records";
    }
}

TEST(ListRecordsTest, PlaybackRecordsAreTheRecordedMinutesOfTheAskedDays) {
    const Archive& archive = TestArchive();
    const DayRange oneDay{DaysFromCivil({2008, 3, 1}), DaysFromCivil({2008, 3, 1})};
    // For a single day, each playback record's text must equal TimeText of its recorded minute
    // times 60, and must start with that day's date.
    const auto records = PlaybackRecords(archive, oneDay);
    const auto minutes = archive.RecordedMinutes(oneDay.first, oneDay.last);
    ASSERT_EQ(records.size(), minutes.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        quenmar::ListRecord stored{0, 0, {records[i].begin(), records[i].end()}};
        const quenmar::PlaybackEntry e = quenmar::ParsePlaybackEntry(stored);
        ASSERT_TRUE(e.valid());
        EXPECT_EQ(e.text, TimeText(minutes[i] * 60));
        EXPECT_EQ(e.text.substr(0, 8), "20080301");
    }
}

}  // namespace
}  // namespace dvrsim
