/*
 * Checks the calendar indexes: PlaybackCalendarIndex turns parsed playback entries into day marks
 * per month and minute marks per day, and EventCalendarIndex adds motion and sensor minute rows
 * per channel and a Find for the first matching record. Helpers build DVR-style records, parse
 * them with ParsePlaybackEntry or ParseEventEntry, and turn the returned bitsets into ascending
 * lists of set indices. Invalid records and questions outside the calendar must leave every mark
 * clear.
 */
#include "playback/calendar_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "playback/calendar_input.h"

namespace quenmar {
namespace {

// A record as the DVR sends it: the text NUL-padded to 20 bytes, then a u32 value.
ListRecord Raw(const std::string& text, std::uint32_t position = 0) {
    ListRecord r;
    r.position = position;
    // Zero-filling first leaves any text shorter than 20 bytes NUL-padded and every later byte
    // zero.
    r.raw.assign(kPbListEntrySize, 0);
    // A text longer than 20 bytes is cut at 20, so the copy never spills past the text field.
    std::memcpy(r.raw.data(), text.data(), std::min<std::size_t>(text.size(), 20));
    return r;
}

std::vector<PlaybackEntry> Playback(const std::vector<std::string>& texts) {
    std::vector<PlaybackEntry> out;
    for (const std::string& t : texts)
        out.push_back(ParsePlaybackEntry(Raw(t)));
    return out;
}

// Each event record's position is its index in the list, so Find's listIndex can be checked
// against input order.
std::vector<EventEntry> Events(const std::vector<std::string>& texts) {
    std::vector<EventEntry> out;
    for (std::size_t i = 0; i < texts.size(); ++i)
        out.push_back(ParseEventEntry(Raw(texts[i], static_cast<std::uint32_t>(i))));
    return out;
}

// Bit d is day d of the month, so the 1st is bit 1.
std::vector<int> Days(const DayMarkSet& marks) {
    std::vector<int> out;
    for (int d = 0; d < static_cast<int>(marks.size()); ++d)
        if (marks.test(static_cast<std::size_t>(d))) out.push_back(d);
    return out;
}

// Minute m is hour * 60 + minute, from 0 to kMinutesPerDay - 1.
std::vector<int> Minutes(const MinuteMarkSet& marks) {
    std::vector<int> out;
    for (int m = 0; m < kMinutesPerDay; ++m)
        if (marks.test(static_cast<std::size_t>(m))) out.push_back(m);
    return out;
}

TEST(PlaybackCalendarIndexTest, RecordMarksItsDayAndOnlyOnItsDayItsMinute) {
    const auto entries = Playback({"20080315143000"});
    const PlaybackCalendarIndex index(entries);

    EXPECT_EQ(Days(index.DayMarks(2008, 3)), std::vector<int>{15});
    // 14:30:00 is minute 14 * 60 + 30 = 870; the seconds are dropped.
    EXPECT_EQ(Minutes(index.MinuteMarks(2008, 3, 15)), std::vector<int>{870});
    // Minute 870 at x 440 fits 5 + 870 / 2.
    EXPECT_EQ(PlaybackDayBarX(870), 440);
    // Another day of March: the day is still marked, no minute is.
    EXPECT_EQ(Days(index.DayMarks(2008, 3)), std::vector<int>{15});
    EXPECT_TRUE(index.MinuteMarks(2008, 3, 14).none());
    // The same day of other months and years is not marked.
    EXPECT_TRUE(index.DayMarks(2008, 4).none());
    EXPECT_TRUE(index.DayMarks(2007, 3).none());
    EXPECT_TRUE(index.MinuteMarks(2009, 3, 15).none());
}

TEST(PlaybackCalendarIndexTest, ManyRecordsInAnyOrderGiveEachDayAndMinuteOnce) {
    // Out of order, duplicated, spread over a month boundary and the day's two ends.
    const auto entries =
        Playback({"20080331235959", "20080301000000", "20080315143000", "20080315143059",
                  "20080401000000", "20080315000100", "20080229120000"});
    const PlaybackCalendarIndex index(entries);

    // validRecords counts records, not distinct minutes: all seven are real dates although two
    // share one minute.
    EXPECT_EQ(index.validRecords(), 7u);
    EXPECT_EQ(Days(index.DayMarks(2008, 3)), (std::vector<int>{1, 15, 31}));
    // 2008 is a leap year, so 29 February counts.
    EXPECT_EQ(Days(index.DayMarks(2008, 2)), std::vector<int>{29});
    EXPECT_EQ(Days(index.DayMarks(2008, 4)), std::vector<int>{1});
    // 14:30:00 and 14:30:59 both fall on minute 870, and 00:01:00 is minute 1, so each minute
    // appears once.
    EXPECT_EQ(Minutes(index.MinuteMarks(2008, 3, 15)), (std::vector<int>{1, 870}));
    // 23:59:59 gives the day's last minute, 1439.
    EXPECT_EQ(Minutes(index.MinuteMarks(2008, 3, 31)), std::vector<int>{1439});
    EXPECT_EQ(Minutes(index.MinuteMarks(2008, 3, 1)), std::vector<int>{0});
}

TEST(PlaybackCalendarIndexTest, RecordsThatAreNoDateMarkNothing) {
    const auto entries = Playback({
        "20080315246000",  // hour 24, minute 60
        "20080332100000",  // day 32
        "20080300100000",  // day 0
        "20081315100000",  // month 13
        "20080230100000",  // 30 February
        "2008031510",      // too short
        "2008031510300A",  // not digits
        "",                // empty
    });
    PlaybackEntry handMade;  // built without the parser: claims a time no DVR text can give
    handMade.text = "x";
    // Minute 75 cannot come from a 14-digit text, so its rejection shows the index checks each
    // time itself and not only the parser.
    handMade.time = RecordTime{2008, 3, 15, 23, 75, 0};
    std::vector<PlaybackEntry> all = entries;
    all.push_back(handMade);

    const PlaybackCalendarIndex index(all);
    // Not one of the nine entries counts, so even the hand-made entry's March 15 stays clear.
    EXPECT_EQ(index.validRecords(), 0u);
    EXPECT_TRUE(index.DayMarks(2008, 3).none());
    EXPECT_TRUE(index.MinuteMarks(2008, 3, 15).none());
    EXPECT_TRUE(index.MinuteMarks(2008, 3, 16).none());
}

TEST(PlaybackCalendarIndexTest, QuestionsOutsideTheCalendarHaveNoMarks) {
    const auto entries = Playback({"20080315143000"});
    const PlaybackCalendarIndex index(entries);
    // Zero, negative and too large days, months and years all answer with an empty set.
    for (const auto& [y, m, d] : std::vector<std::tuple<int, int, int>>{{2008, 3, 0},
                                                                        {2008, 3, 32},
                                                                        {2008, 0, 15},
                                                                        {2008, 13, 15},
                                                                        {0, 3, 15},
                                                                        {-1, 3, 15},
                                                                        {10000, 3, 15},
                                                                        {2008, -3, -15}}) {
        EXPECT_TRUE(index.MinuteMarks(y, m, d).none()) << y << "-" << m << "-" << d;
    }
    for (const auto& [y, m] : std::vector<std::pair<int, int>>{{2008, 0}, {2008, 13}, {0, 3}}) {
        EXPECT_TRUE(index.DayMarks(y, m).none()) << y << "-" << m;
    }
    EXPECT_TRUE(PlaybackCalendarIndex().DayMarks(2008, 3).none());
}

TEST(EventCalendarIndexTest, MotionEventMarksItsChannelRowAtItsMinute) {
    // The text is date, time, a kind letter and a two-digit channel: M03 is motion on row 3 at
    // 10:05:30, minute 10 * 60 + 5 = 605.
    const auto entries = Events({"20080315100530M03"});
    const EventCalendarIndex index(entries);

    EXPECT_EQ(Days(index.DayMarks(2008, 3)), std::vector<int>{15});
    // The combined minute marks hold 605 though only row 3 set it.
    EXPECT_EQ(Minutes(index.MinuteMarks(2008, 3, 15)), std::vector<int>{605});
    const ChannelMinuteMarks motion = index.MotionMarks(2008, 3, 15);
    const ChannelMinuteMarks sensor = index.SensorMarks(2008, 3, 15);
    for (int ch = 0; ch < kEventChannels; ++ch) {
        EXPECT_EQ(Minutes(motion[ch]), ch == 3 ? std::vector<int>{605} : std::vector<int>{})
            << "row " << ch;
        EXPECT_TRUE(sensor[ch].none()) << "row " << ch;
    }
    EXPECT_TRUE(index.MotionMarks(2008, 3, 16)[3].none());
}

TEST(EventCalendarIndexTest, FindTakesTheFirstRecordThatMatchesEverything) {
    const auto entries = Events({
        "20080315100512S03",  // 0: sensor, same minute and channel
        "20080315100530M04",  // 1: other channel
        "20080315100630M03",  // 2: next minute
        "20080316100530M03",  // 3: next day
        "20080315100545M03",  // 4: the first full match
        "20080315100559M03",  // 5: a later match
    });
    const EventCalendarIndex index(entries);

    // Find compares minute, kind and channel but ignores seconds, and takes the earliest in list
    // order: entries 0 to 3 each miss one field, so entry 4 comes before entry 5.
    const auto motion = index.Find(PlaybackTime{2008, 3, 15, 10, 5}, 'M', 3);
    ASSERT_TRUE(motion.has_value());
    EXPECT_EQ(motion->listIndex, 4u);
    EXPECT_EQ(motion->name, "20080315100545M03");
    EXPECT_EQ(motion->time.second, 45);
    const auto sensor = index.Find(PlaybackTime{2008, 3, 15, 10, 5}, 'S', 3);
    ASSERT_TRUE(sensor.has_value());
    EXPECT_EQ(sensor->name, "20080315100512S03");

    // A wrong channel or minute, a blank kind, channels 19 and -1, the times 24:00 and 10:60, and
    // an empty index all find nothing.
    EXPECT_FALSE(index.Find(PlaybackTime{2008, 3, 15, 10, 5}, 'S', 4));
    EXPECT_FALSE(index.Find(PlaybackTime{2008, 3, 15, 10, 7}, 'M', 3));
    EXPECT_FALSE(index.Find(PlaybackTime{2008, 3, 15, 10, 5}, ' ', 3));
    EXPECT_FALSE(index.Find(PlaybackTime{2008, 3, 15, 10, 5}, 'M', 19));
    EXPECT_FALSE(index.Find(PlaybackTime{2008, 3, 15, 10, 5}, 'M', -1));
    EXPECT_FALSE(index.Find(PlaybackTime{2008, 3, 15, 24, 0}, 'M', 3));
    EXPECT_FALSE(index.Find(PlaybackTime{2008, 3, 15, 10, 60}, 'M', 3));
    EXPECT_FALSE(EventCalendarIndex().Find(PlaybackTime{2008, 3, 15, 10, 5}, 'M', 3));
}

TEST(EventCalendarIndexTest, RecordsWithoutAKnownKindOrChannelMarkNothing) {
    const auto entries = Events({
        "20080315100530X03",  // unknown kind
        "20080315100530M16",  // channel 16 (CH17)
        "20080315100530M99",
        "20080315100530M3",   // one digit
        "20080315100530M",    // no channel
        "20080315240030M03",  // hour 24
    });
    EventEntry handMade;  // claims what no record can: a channel beyond the rows
    handMade.text = "20080315100530M20";
    handMade.time = RecordTime{2008, 3, 15, 10, 5, 30};
    handMade.kind = 'M';
    // Channel 20 is past the last row, so it is rejected despite a valid kind and time.
    handMade.channel = 20;
    std::vector<EventEntry> all = entries;
    all.push_back(handMade);

    const EventCalendarIndex index(all);
    // An unknown kind, channel 16 or 99, a one-digit or missing channel, or hour 24 each
    // disqualify a record, so nothing counts.
    EXPECT_EQ(index.validRecords(), 0u);
    EXPECT_TRUE(index.DayMarks(2008, 3).none());
    for (const MinuteMarkSet& row : index.MotionMarks(2008, 3, 15))
        EXPECT_TRUE(row.none());
}

TEST(EventCalendarIndexTest, BothKindsAtOneMinuteKeepBothMarks) {
    // A sensor at 23:59:00 and a motion at 23:59:30 share minute 1439 on row 0, each in its own
    // set.
    const auto entries = Events({"20080315235900S00", "20080315235930M00"});
    const EventCalendarIndex index(entries);
    EXPECT_EQ(Minutes(index.MotionMarks(2008, 3, 15)[0]), std::vector<int>{1439});
    EXPECT_EQ(Minutes(index.SensorMarks(2008, 3, 15)[0]), std::vector<int>{1439});
    EXPECT_EQ(Minutes(index.MinuteMarks(2008, 3, 15)), std::vector<int>{1439});
}

}  // namespace
}  // namespace quenmar
