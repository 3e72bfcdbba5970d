/*
 * Checks the calendar dialog helpers: the opening time, mark minutes, the mapping of clicks on the
 * playback day and hour bars and on the event calendar's day bar, hour bar and channel rows to
 * times and channels, and how the spin arrows move a time. It also checks EventKindAt and
 * ChooseEvent, which read per-channel motion and sensor marks or an EventCalendarIndex to give a
 * kind, a record name or a refusal, plus the integer field check and the date text. Each table of
 * cases pins the pixel and minute arithmetic.
 */
#include "playback/calendar_input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quenmar {

// Found by argument lookup, so failures print times as times.
inline std::ostream& operator<<(std::ostream& os, const ClockTime& t) {
    return os << t.hour << ":" << t.minute;
}

namespace {

TEST(CalendarInputTest, OpensThreeMinutesBackOrAtMinuteTwo) {
    const struct {
        int minute;
        int opens;
    } cases[] = {{4, 2}, {30, 27}, {0, 2}, {5, 2}, {6, 3}, {59, 56}};
    for (const auto& c : cases) {
        const PlaybackTime opened = OpeningTime(PlaybackTime{2008, 3, 15, 10, c.minute});
        EXPECT_EQ(opened, (PlaybackTime{2008, 3, 15, 10, c.opens})) << "at 10:" << c.minute;
    }
}

TEST(CalendarInputTest, MarkMinuteOnlyForRealTimesOfDay) {
    EXPECT_EQ(MarkMinute(0, 0), 0);
    // A mark minute is hour * 60 + minute: 14:30 gives 870.
    EXPECT_EQ(MarkMinute(14, 30), 870);
    EXPECT_EQ(MarkMinute(23, 59), 1439);
    // Any hour outside 0..23 or minute outside 0..59, 24:00 included, gives no minute.
    for (const ClockTime t : {ClockTime{24, 0}, ClockTime{23, 60}, ClockTime{10, 60},
                              ClockTime{-1, 0}, ClockTime{0, -1}, ClockTime{25, 0}}) {
        EXPECT_FALSE(MarkMinute(t.hour, t.minute)) << t;
    }
}

TEST(CalendarInputTest, PlaybackDayBarClicks) {
    const struct {
        int x;
        int y;
        std::optional<ClockTime> time;
    } cases[] = {
        {5, 228, ClockTime{0, 0}},     {440, 228, ClockTime{14, 30}}, {720, 228, ClockTime{23, 50}},
        {720, 220, ClockTime{23, 50}}, {6, 235, ClockTime{0, 2}},     {725, 228, std::nullopt},
        {4, 228, std::nullopt},        {440, 219, std::nullopt},      {440, 236, std::nullopt},
    };
    // The day bar takes x 5 to 720 and y 220 to 235, two minutes per pixel from x 5: x 440 gives
    // (440 - 5) * 2 = 870, 14:30, and x 720 gives 1430, 23:50.
    for (const auto& c : cases) {
        EXPECT_EQ(PlaybackDayBarClick(c.x, c.y), c.time) << c.x << "," << c.y;
    }
}

TEST(CalendarInputTest, PlaybackHourBarClicksSetTheMinute) {
    const struct {
        int x;
        int y;
        std::optional<int> minute;
    } cases[] = {{5, 245, 0},
                 {16, 245, 0},
                 {17, 245, 1},
                 {365, 240, 30},
                 {713, 255, 59},
                 {720, 245, 59},
                 {721, 245, std::nullopt},
                 {100, 239, std::nullopt},
                 {100, 256, std::nullopt}};
    // The hour bar takes x 5 to 720 and y 240 to 255 and gives only a minute, twelve pixels each:
    // x 17 gives (17 - 5) / 12 = 1, x 365 gives 30, and x 720 still 59.
    for (const auto& c : cases) {
        EXPECT_EQ(PlaybackHourBarClick(c.x, c.y), c.minute) << c.x << "," << c.y;
    }
    // The day bar's pixels are not the hour bar's.
    EXPECT_FALSE(PlaybackHourBarClick(100, 228));
}

TEST(CalendarInputTest, PlaybackSpinCarriesAndBorrowsWithinTheDay) {
    // delta -1 is the arrow pointing up: one minute later.
    const struct {
        ClockTime from;
        int delta;
        ClockTime to;
    } cases[] = {
        {{10, 30}, -1, {10, 31}}, {{10, 30}, 1, {10, 29}},  {{10, 59}, -1, {11, 0}},
        {{10, 0}, 1, {9, 59}},    {{0, 0}, 1, {0, 0}},      {{23, 59}, -1, {24, 0}},
        {{24, 0}, -1, {24, 0}},   {{24, 0}, 1, {23, 59}},   {{10, 60}, -1, {10, 60}},
        {{25, 0}, -1, {25, 0}},   {{10, 30}, -5, {10, 35}}, {{10, 30}, 1000, {9, 59}},
    };
    // Steps carry into the next hour and borrow from the previous one; 23:59 can reach 24:00 but
    // not pass it, 0:00 goes no lower, 10:60 and 25:00 stay put, and a delta of 1000 from 10:30
    // stops at 9:59.
    for (const auto& c : cases) {
        EXPECT_EQ(SpinPlaybackTime(c.from, c.delta), c.to) << c.from << " by " << c.delta;
    }
}

TEST(CalendarInputTest, PlaybackCursorStaysOnTheBar) {
    // The cursor sits at 5 + minutes / 2: 14:30 is x 440, and 24:00 and 23:60 are held at 720.
    EXPECT_EQ(PlaybackCursorX(ClockTime{0, 0}), 5);
    EXPECT_EQ(PlaybackCursorX(ClockTime{14, 30}), 440);
    EXPECT_EQ(PlaybackCursorX(ClockTime{24, 0}), 720);
    EXPECT_EQ(PlaybackCursorX(ClockTime{23, 60}), 720);
    // PlaybackDayBarX lets minute 1439 reach x 724 and holds larger minutes there.
    EXPECT_EQ(PlaybackDayBarX(1439), 724);
    EXPECT_EQ(PlaybackDayBarX(5000), 724);
}

TEST(CalendarInputTest, EventCalendarClicks) {
    using T = EventTarget;
    const struct {
        int x;
        int y;
        std::optional<EventClick> click;
    } cases[] = {
        // Day bar: x0 + 5 .. x0 + 360, minute of the day 4(x - x0) - 20.
        {355, 50, EventClick{T::kDayBar, {0, 0}, 0}},
        {500, 40, EventClick{T::kDayBar, {9, 40}, 0}},
        {710, 60, EventClick{T::kDayBar, {23, 40}, 0}},
        {354, 50, std::nullopt},
        {711, 50, std::nullopt},
        // Hour bar: minute (x - x0 - 5) / 6; its last column is minute 59.
        {355, 61, EventClick{T::kHourBar, {0, 0}, 0}},
        {385, 75, EventClick{T::kHourBar, {0, 5}, 0}},
        {714, 70, EventClick{T::kHourBar, {0, 59}, 0}},
        {715, 70, EventClick{T::kHourBar, {0, 59}, 0}},
        {716, 70, std::nullopt},
        // Channel rows: row r from y0 + 70 + 15r to y0 + 80 + 15r.
        {385, 110, EventClick{T::kChannelRow, {0, 5}, 0}},
        {385, 120, EventClick{T::kChannelRow, {0, 5}, 0}},
        {385, 121, std::nullopt},
        {385, 155, EventClick{T::kChannelRow, {0, 5}, 3}},
        {715, 345, EventClick{T::kChannelRow, {0, 59}, 15}},
        {385, 346, std::nullopt},
        {354, 155, std::nullopt},
        {385, 90, std::nullopt},
    };
    // The cases put x0 at 350 and y0 at 40: day bar x 500 is 4 * 150 - 20 = 580, 9:40; hour bar x
    // 715 gives (715 - 355) / 6 = 60, held at 59; y 155 is row (155 - 110) / 15 = 3.
    for (const auto& c : cases) {
        const std::optional<EventClick> got = EventCalendarClick(c.x, c.y);
        ASSERT_EQ(got.has_value(), c.click.has_value()) << c.x << "," << c.y;
        if (!got) continue;
        EXPECT_EQ(got->target, c.click->target) << c.x << "," << c.y;
        EXPECT_EQ(got->channel, c.click->channel) << c.x << "," << c.y;
        // Only the day bar gives an hour; the hour bar and channel rows set just the minute, so
        // only that is compared.
        if (got->target == T::kDayBar) {
            EXPECT_EQ(got->time, c.click->time) << c.x << "," << c.y;
        } else {
            EXPECT_EQ(got->time.minute, c.click->time.minute) << c.x << "," << c.y;
        }
    }
}

TEST(CalendarInputTest, EventSpinStaysWithinTheHour) {
    const struct {
        ClockTime from;
        int delta;
        ClockTime to;
    } cases[] = {
        {{10, 30}, -1, {10, 31}}, {{10, 30}, 1, {10, 29}},  {{10, 59}, -1, {10, 59}},
        {{10, 0}, 1, {10, 59}},   {{0, 0}, 1, {0, 59}},     {{24, 0}, -1, {24, 0}},
        {{24, 0}, 1, {24, 0}},    {{23, 59}, -1, {23, 59}}, {{10, 60}, 1, {10, 59}},
    };
    // Event spins stay in the hour: 10:59 does not go up, 10:00 and 0:00 going down wrap to minute
    // 59 of the same hour, 24:00 does not move, and 10:60 going down becomes 10:59.
    for (const auto& c : cases) {
        EXPECT_EQ(SpinEventTime(c.from, c.delta), c.to) << c.from << " by " << c.delta;
    }
}

class EventKindTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Channel 0 has motion and sensor at minute 605 (10:05), channel 5 a sensor at 606 and
        // channel 15 a motion at 1439.
        motion_[0].set(605);
        sensor_[0].set(605);
        sensor_[5].set(606);
        motion_[15].set(1439);
    }
    ChannelMinuteMarks motion_;
    ChannelMinuteMarks sensor_;
};

TEST_F(EventKindTest, KindOfAChannelAtATime) {
    const struct {
        int channel;
        ClockTime time;
        const char* kind;
    } cases[] = {
        {0, {10, 5}, "M"},  // motion and sensor: motion wins
        {5, {10, 6}, "S"},   {5, {10, 5}, " "},
        {15, {23, 59}, "M"}, {15, {24, 0}, " "},  // 24:00 has no mark
        {0, {9, 65}, " "},                        // minute 65 of hour 9 is not 10:05
        {16, {10, 5}, " "},  {-1, {10, 5}, " "},
    };
    for (const auto& c : cases) {
        // The kind is "M" over "S" when both are set, and " " when neither is or when the channel
        // or time lies off the rows or the clock; minute 65 of hour 9 is not read as 10:05.
        EXPECT_EQ(EventKindAt(motion_, sensor_, c.channel, c.time), c.kind)
            << "channel " << c.channel << " at " << c.time;
    }
}

// Builds records from kEventListEntrySize zero bytes with the text copied in, leaving each
// position at its default.
std::vector<EventEntry> OneMotionOneSensor() {
    std::vector<EventEntry> entries;
    for (const char* text : {"20080315100530M03", "20080315100540S07"}) {
        ListRecord r;
        r.raw.assign(kEventListEntrySize, 0);
        std::memcpy(r.raw.data(), text, std::strlen(text));
        entries.push_back(ParseEventEntry(r));
    }
    return entries;
}

TEST(CalendarInputTest, EventOkPlaysOnlyTheRecordAskedFor) {
    const auto entries = OneMotionOneSensor();
    const EventCalendarIndex index(entries);
    const PlaybackTime at1005{2008, 3, 15, 10, 5};
    const struct {
        PlaybackTime time;
        const char* kind;
        int channel;
        const char* refusal;
        const char* name;
    } cases[] = {
        {at1005, "M", 3, "", "20080315100530M03"},
        {at1005, "S", 7, "", "20080315100540S07"},
        {at1005, " ", 3, "Event Void", ""},
        {at1005, "M", 7, "Cann't Find File!! Motion", ""},
        {at1005, "S", 3, "Cann't Find File!! Sensor", ""},
        {{2008, 3, 15, 10, 6}, "M", 3, "Cann't Find File!! Motion", ""},
        {{2008, 3, 16, 10, 5}, "M", 3, "Cann't Find File!! Motion", ""},
        {{2008, 3, 15, 24, 0}, "M", 3, "Cann't Find File!! Motion", ""},
        {{2008, 3, 15, 9, 65}, "M", 3, "Cann't Find File!! Motion", ""},
        // A kind the records never have is looked for as a sensor and not found.
        {at1005, "m", 3, "Cann't Find File!! Sensor", ""},
        {at1005, "", 3, "Cann't Find File!! Sensor", ""},
    };
    for (const auto& c : cases) {
        // A match gives an empty refusal, the record's name to request and the asked channel; a
        // miss names the kind looked for, a blank kind gives "Event Void", and kinds like "m" or
        // "" are looked for as sensors.
        const EventChoice choice = ChooseEvent(index, c.time, c.kind, c.channel);
        EXPECT_EQ(choice.refusal, c.refusal) << "'" << c.kind << "' ch " << c.channel;
        EXPECT_EQ(choice.requestName, c.name) << "'" << c.kind << "' ch " << c.channel;
        if (choice.refusal.empty()) {
            EXPECT_EQ(choice.channel, c.channel);
        }
    }
    // With no records at all nothing is ever chosen (no "last record examined").
    EXPECT_EQ(ChooseEvent(EventCalendarIndex(), at1005, "M", 3).refusal,
              "Cann't Find File!! Motion");
}

TEST(CalendarInputTest, IntFieldsAreCheckedLikeTheOtherDialogs) {
    const struct {
        const char* text;
        std::optional<int> value;
        const char* refusal;
    } cases[] = {
        {"2008", 2008, ""},
        {" 2040 ", 2040, ""},
        {"+2010", 2010, ""},
        {"2007", std::nullopt, "Please enter an integer between 2008 and 2040."},
        {"2041", std::nullopt, "Please enter an integer between 2008 and 2040."},
        {"99999999999999", std::nullopt, "Please enter an integer between 2008 and 2040."},
        {"-99999999999999", std::nullopt, "Please enter an integer between 2008 and 2040."},
        {"20x8", std::nullopt, "Please enter an integer."},
        {"", std::nullopt, "Please enter an integer."},
        {"-", std::nullopt, "Please enter an integer."},
        {"2 008", std::nullopt, "Please enter an integer."},
    };
    // Blanks around the number and a leading plus are accepted; an integer out of range, even one
    // too large for an int, gets the refusal with the bounds, and anything else, an inner blank
    // included, the integer refusal.
    for (const auto& c : cases) {
        const FieldValue v = CheckIntField(c.text, 2008, 2040);
        EXPECT_EQ(v.value, c.value) << "'" << c.text << "'";
        EXPECT_EQ(v.refusal, c.refusal) << "'" << c.text << "'";
    }
    EXPECT_EQ(CheckIntField("0", 0, 24).value, 0);
    // A bare zero passes, but "-0" is refused as not an integer.
    EXPECT_EQ(CheckIntField("-0", 0, 24).refusal, "Please enter an integer.");
}

TEST(CalendarInputTest, DateTextPadsTheDayWithABlank) {
    // The month gets a leading zero, the day a leading blank.
    EXPECT_EQ(CalendarDateText(2008, 3, 5), "2008/03/ 5");
    EXPECT_EQ(CalendarDateText(2008, 12, 15), "2008/12/15");
}

}  // namespace
}  // namespace quenmar
