// The lines dvrctl prints for list records and calendar marks.

#include "list_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "text_escape.h"

namespace dvrctl {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds a record whose 24 raw bytes hold the text in the first 20 (zero-padded) and the low 16
// bits of value little-endian in bytes 20 and 21; for example, 258 gives raw[20] = 2 and raw[21] =
// 1.
quenmar::ListRecord Record(std::uint32_t position, std::uint32_t total, const char* text,
                           std::uint32_t value) {
    quenmar::ListRecord r;
    r.position = position;
    r.total = total;
    r.raw.assign(24, 0);
    std::memcpy(r.raw.data(), text, std::min<std::size_t>(std::strlen(text), 20));
    r.raw[20] = static_cast<std::uint8_t>(value);
    r.raw[21] = static_cast<std::uint8_t>(value >> 8);
    return r;
}

TEST(ListOutputTest, RecordLines) {
    EXPECT_EQ(
        FormatPlaybackRecord(quenmar::ParsePlaybackEntry(Record(7, 9, "20080315143000", 258))),
        "7 20080315143000 258");
    // 2008-02-31 is not a calendar day, so the line gets the invalid mark.
    EXPECT_EQ(FormatPlaybackRecord(quenmar::ParsePlaybackEntry(Record(8, 9, "20080231143000", 0))),
              "8 20080231143000 0 invalid");
    EXPECT_EQ(FormatEventRecord(quenmar::ParseEventEntry(Record(0, 2, "20080315100530M03", 1))),
              "0 20080315100530M03 1");
    // With X where the first record has M, the entry is marked invalid.
    EXPECT_EQ(FormatEventRecord(quenmar::ParseEventEntry(Record(1, 2, "20080315100530X03", 1))),
              "1 20080315100530X03 1 invalid");
    // A DVR's control bytes cannot reach the terminal.
    EXPECT_EQ(FormatPlaybackRecord(quenmar::ParsePlaybackEntry(Record(3, 4, "\x1b[2J 1\n2", 0))),
              "3 \\x1B[2J 1\\x0A2 0 invalid");
    EXPECT_EQ(FormatRecordCount(25, 25), "records 25 total 25");
}

TEST(ListOutputTest, LogLine) {
    quenmar::LogEntry e;
    e.time = "20080315143000";
    e.event = "Power On\t\\";
    // The index is right-aligned in five columns, and the tab and backslash inside the event text
    // are printed as hex escapes, so tabs still only separate fields.
    EXPECT_EQ(FormatLogRecord(3, e), "    3\t20080315143000\tPower On\\x09\\x5C");
}

TEST(ListOutputTest, EscapeKeepsPrintableAscii) {
    EXPECT_EQ(EscapeText("Hello, DVR ~!"), "Hello, DVR ~!");
    // The length 5 keeps the embedded NUL, which strlen-based construction would cut off.
    EXPECT_EQ(EscapeText(std::string("a\0b\x7f\xff", 5)), "a\\x00b\\x7F\\xFF");
}

TEST(ListOutputTest, MinuteRangesEndAtTheFirstUnmarkedMinute) {
    std::bitset<1440> minutes;
    EXPECT_THAT(MinuteRangeLines(minutes), IsEmpty());
    minutes[0] = minutes[1] = minutes[2] = true;  // 00:00..00:02
    minutes[870] = true;                          // 14:30 alone
    for (int m = 1430; m < 1440; ++m)
        minutes[static_cast<std::size_t>(m)] = true;  // to the end of the day
    // Each range ends one past its last marked minute: minute 870 (14:30) alone gives 14:30-14:31,
    // and a run through minute 1439 ends at 24:00.
    EXPECT_THAT(MinuteRangeLines(minutes),
                ElementsAre("00:00-00:03", "14:30-14:31", "23:50-24:00"));
}

TEST(ListOutputTest, DayLinesKeepToTheMonth) {
    std::bitset<32> days;
    days[1] = days[15] = days[29] = days[31] = true;
    // 2008 is a leap year, so day 29 is listed; 2009 drops it, and day 31 never fits February.
    EXPECT_THAT(DayLines(2008, 2, days), ElementsAre("2008-02-01", "2008-02-15", "2008-02-29"));
    EXPECT_THAT(DayLines(2009, 2, days), ElementsAre("2009-02-01", "2009-02-15"));
}

TEST(ListOutputTest, EventMinuteLinesByChannelThenMinute) {
    std::array<std::bitset<1440>, 16> motion{}, sensor{};
    motion[3][605] = true;
    sensor[3][605] = true;
    sensor[0][1439] = true;
    motion[15][0] = true;
    // Index 0 prints as CH01, and within a channel, motion (M) precedes sensor (S).
    EXPECT_THAT(EventMinuteLines(motion, sensor),
                ElementsAre("CH01 S 23:59", "CH04 M 10:05", "CH04 S 10:05", "CH16 M 00:00"));
}

}  // namespace
}  // namespace dvrctl
