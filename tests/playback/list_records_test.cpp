/*
 * Checks how raw list records become playback, event and log entries, and the calendar rule behind
 * their times. A 24-byte list entry holds a 20-byte text field and a little-endian value at byte
 * 20. A log record holds a 14-byte time at 0 and a 17-byte event at 14. An entry is valid only
 * when its text ends with a NUL inside the field and starts with a real date and time; events also
 * need a kind and channel. Position, total, value and text are kept even when an entry is not
 * valid.
 */
#include "playback/list_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quenmar {
namespace {

// A 24-byte list entry: `text` copied into the 20-byte field (zero-padded; a 20-byte text has
// no NUL), the value little-endian at 20.
ListRecord Entry(const std::string& text, std::uint32_t value = 0) {
    // Fixed position and total let every test check that they pass through unchanged.
    ListRecord r;
    r.position = 4;
    r.total = 9;
    r.raw.assign(24, 0);
    for (std::size_t i = 0; i < text.size() && i < 20; ++i)
        r.raw[i] = static_cast<std::uint8_t>(text[i]);
    // Low byte first, so 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        r.raw[20 + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return r;
}

// Every way a record's time text can fail, each with the bytes as they come.
struct TimeCase {
    const char* name;
    std::string text;
    std::optional<RecordTime> want;
};

// Texts are YYYYMMDDhhmmss, and the date must exist: April 31 and Feb 29 of 2007 and 1900 are
// refused, while 2000, divisible by 400, keeps Feb 29. The NUL case is built with an explicit
// length of 14 so the embedded byte reaches the field.
std::vector<TimeCase> TimeCases() {
    using std::string;
    return {
        {"ordinary", "20080315143000", RecordTime{2008, 3, 15, 14, 30, 0}},
        {"last minute of a year", "20261231235959", RecordTime{2026, 12, 31, 23, 59, 59}},
        {"Feb 29 of a leap year", "20240229000000", RecordTime{2024, 2, 29, 0, 0, 0}},
        {"Feb 29 of 2000", "20000229120000", RecordTime{2000, 2, 29, 12, 0, 0}},
        {"non-digit", "2008031514300x", std::nullopt},
        {"blank inside", "2008 315143000", std::nullopt},
        {"sign inside", "2008-3151430000", std::nullopt},
        {"month 0", "20080015143000", std::nullopt},
        {"month 13", "20081315143000", std::nullopt},
        {"day 0", "20080300143000", std::nullopt},
        {"day 32", "20080332143000", std::nullopt},
        {"April 31", "20080431143000", std::nullopt},
        {"Feb 29 of a non-leap year", "20070229143000", std::nullopt},
        {"Feb 29 of 1900", "19000229143000", std::nullopt},
        {"hour 24", "20080315240000", std::nullopt},
        {"minute 60", "20080315146000", std::nullopt},
        {"second 60", "20080315143060", std::nullopt},
        {"year 0", "00000315143000", std::nullopt},
        {"NUL inside the digits",
         string("2008031\0"
                "5143000",
                14),
         std::nullopt},
        {"too short", "2008031514", std::nullopt},
        {"empty", "", std::nullopt},
    };
}

TEST(ListRecordsTest, PlaybackRecordTimes) {
    for (const TimeCase& c : TimeCases()) {
        SCOPED_TRACE(c.name);
        // A value with four different bytes shows it is read in the right byte order.
        const PlaybackEntry e = ParsePlaybackEntry(Entry(c.text, 0x01020304));
        EXPECT_EQ(e.time, c.want);
        EXPECT_EQ(e.valid(), c.want.has_value());
        // Kept and listed whatever its text: position, total, value and the text up to its NUL.
        EXPECT_EQ(e.position, 4u);
        EXPECT_EQ(e.total, 9u);
        EXPECT_EQ(e.value, 0x01020304u);
        // When there is no NUL, find gives npos and substr keeps the whole text.
        EXPECT_EQ(e.text, c.text.substr(0, c.text.find('\0')));
    }
}

TEST(ListRecordsTest, EventRecordsNeedAKnownKindAndChannel) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
        char kind;
        int channel;
    };
    // An event name is 17 characters: the 14-digit time, kind M or S, and a two-digit channel from
    // 00 to 15. Text after the name is allowed while the field still ends in a NUL. The
    // 20-character case fills the field and is refused. A refused event reports kind 0 and channel
    // -1.
    const Case cases[] = {
        {"motion on the first camera", "20080315100530M00", true, 'M', 0},
        {"sensor on the last camera", "20080315100530S15", true, 'S', 15},
        {"trailing text after the name", "20080315100530M03ab", true, 'M', 3},
        {"kind lower case", "20080315100530m03", false, 0, -1},
        {"kind X", "20080315100530X03", false, 0, -1},
        {"kind missing", "20080315100530", false, 0, -1},
        {"channel 16", "20080315100530M16", false, 0, -1},
        {"channel 99", "20080315100530S99", false, 0, -1},
        {"channel 1x", "20080315100530M1x", false, 0, -1},
        {"channel one digit", "20080315100530M1", false, 0, -1},
        {"bad date", "20080230100530M03", false, 0, -1},
        {"no NUL in the field", "20080315100530M03abc", false, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EventEntry e = ParseEventEntry(Entry(c.text, 7));
        EXPECT_EQ(e.valid(), c.valid);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.channel, c.channel);
        EXPECT_EQ(e.value, 7u);
        EXPECT_EQ(e.text, c.text);
        if (c.valid) {
            // name() keeps only the 17-character name and drops any trailing text.
            EXPECT_EQ(e.name(), c.text.substr(0, 17));
        }
    }
    // The event's time is the first 14 characters.
    EXPECT_EQ(ParseEventEntry(Entry("20080315100530M03")).time,
              (RecordTime{2008, 3, 15, 10, 5, 30}));
}

TEST(ListRecordsTest, TextThatFillsItsFieldIsKeptButNotValid) {
    const std::string full = "20080315143000123456";  // 20 bytes, no NUL
    const PlaybackEntry e = ParsePlaybackEntry(Entry(full));
    EXPECT_EQ(e.text, full);
    // A field with no NUL is kept as text but never valid, even though its first 14 characters are
    // a good time.
    EXPECT_FALSE(e.valid());
    // One byte shorter ends with its NUL inside the field and reads as a time.
    EXPECT_TRUE(ParsePlaybackEntry(Entry(full.substr(0, 19))).valid());
}

TEST(ListRecordsTest, RecordsOfTheWrongSizeAreNeverValid) {
    // Only records of exactly 24 bytes are read. Shorter and longer ones give no text and are
    // never valid.
    for (const std::size_t size : {0u, 23u, 25u, 28u}) {
        SCOPED_TRACE(size);
        ListRecord r = Entry("20080315100530M03");
        r.raw.resize(size);
        EXPECT_FALSE(ParsePlaybackEntry(r).valid());
        EXPECT_FALSE(ParseEventEntry(r).valid());
        EXPECT_EQ(ParsePlaybackEntry(r).text, "");
    }
}

TEST(ListRecordsTest, LogTextsStopAtTheirNulOrTheirField) {
    // The stored log record: the answer's 64 parameter bytes, time at 0 (14), event at 14 (17).
    struct Case {
        const char* name;
        std::string time;
        std::string event;
        std::string wantTime;
        std::string wantEvent;
    };
    const Case cases[] = {
        {"short texts", "2008", "POWER ON", "2008", "POWER ON"},
        {"both fill their fields", "20080315143000", "ABCDEFGHIJKLMNOPQ", "20080315143000",
         "ABCDEFGHIJKLMNOPQ"},
        {"empty", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListRecord r;
        r.position = 2;
        r.total = 3;
        // The 17-character event fills bytes 14 to 30 with no NUL, so the byte at 31 shows that
        // reading stops at the field's end.
        r.raw.assign(64, 0);
        for (std::size_t i = 0; i < c.time.size(); ++i)
            r.raw[i] = static_cast<std::uint8_t>(c.time[i]);
        for (std::size_t i = 0; i < c.event.size(); ++i)
            r.raw[14 + i] = static_cast<std::uint8_t>(c.event[i]);
        // Bytes right after the event field are not part of it.
        r.raw[31] = 'Z';
        const LogEntry e = ParseLogEntry(r);
        EXPECT_EQ(e.time, c.wantTime);
        EXPECT_EQ(e.event, c.wantEvent);
        EXPECT_EQ(e.position, 2u);
        EXPECT_EQ(e.total, 3u);
    }
    ListRecord shortRecord;
    // 30 bytes is fewer than the 31 the two fields span, and both texts come back empty.
    shortRecord.raw.assign(30, 'x');
    EXPECT_EQ(ParseLogEntry(shortRecord).time, "");
    EXPECT_EQ(ParseLogEntry(shortRecord).event, "");
}

TEST(ListRecordsTest, DaysInMonth) {
    struct Case {
        int year, month, days;
    };
    for (const Case c :
         {Case{2008, 2, 29}, Case{2007, 2, 28}, Case{1900, 2, 28}, Case{2000, 2, 29},
          Case{2026, 4, 30}, Case{2026, 12, 31}, Case{2026, 0, 0}, Case{2026, 13, 0}}) {
        // Months 0 and 13 give 0 instead of failing. 1900 is not a leap year but 2000 is.
        EXPECT_EQ(DaysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
    }
}

}  // namespace
}  // namespace quenmar
