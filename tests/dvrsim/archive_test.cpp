/*
 * Checks the simulator's calendar helpers and the recording archive it generates. The archive
 * tests build an Archive from options made by TwoWeeks, sometimes changed, and check its queries
 * against one another: which minutes are recorded, the motion and sensor events that start in
 * them, when an event counts as active, and the event log that is kept to a fixed number of lines.
 * A second archive built from the same options gives the same minutes and events, which the tests
 * use to show that the archive is deterministic.
 */
#include "archive.h"

#include <gtest/gtest.h>

#include <set>

namespace dvrsim {
namespace {

// 14 recorded days ending on the fixed end date, with the given number of channels.
ArchiveOptions TwoWeeks(int channels = 4) {
    ArchiveOptions o;
    o.days = 14;
    o.end = {2026, 3, 20};
    o.channels = channels;
    return o;
}

TEST(CivilDateTest, DaysAndBackAgree) {
    struct Case {
        CivilDate date;
        std::int64_t days;
    };
    // Day 0 is the first case. The others include a leap day and the day after it, and a century
    // year that is not a leap year.
    const Case cases[] = {
        {{1970, 1, 1}, 0},     {{1970, 3, 1}, 59},     {{2000, 2, 29}, 11016},
        {{2000, 3, 1}, 11017}, {{2008, 3, 31}, 13969}, {{2026, 12, 13}, 20800},
        {{2100, 3, 1}, 47541},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DaysFromCivil(c.date), c.days) << c.date.year << "-" << c.date.month;
        EXPECT_EQ(CivilFromDays(c.days), c.date) << c.days;
    }
    // A day past the month's end counts on into the next month.
    EXPECT_EQ(DaysFromCivil({2008, 2, 31}), DaysFromCivil({2008, 3, 2}));
    // The text is the day's date followed by 14:30:05 as a 14-digit string; the value is the day
    // number times 86400 plus that time of day in seconds.
    EXPECT_EQ(TimeText(DaysFromCivil({2008, 3, 15}) * 86400 + 14 * 3600 + 30 * 60 + 5),
              "20080315143005");
}

TEST(ArchiveTest, RecordsMostOfEveryDayWithGapsAndOnlyWithinItsDays) {
    const Archive a(TwoWeeks());
    // 14 days inclusive, so the first day is 13 days before the last.
    const std::int64_t firstDay = DaysFromCivil({2026, 3, 7});
    const std::int64_t lastDay = DaysFromCivil({2026, 3, 20});
    EXPECT_EQ(a.firstMinute(), firstDay * kMinutesPerDay);
    // The end minute is one past the last minute of the last day, so it is never recorded itself.
    EXPECT_EQ(a.endMinute(), (lastDay + 1) * kMinutesPerDay);
    EXPECT_FALSE(a.IsRecorded(a.firstMinute() - 1));
    EXPECT_FALSE(a.IsRecorded(a.endMinute()));

    int emptyDays = 0;
    for (std::int64_t day = firstDay; day <= lastDay; ++day) {
        const std::size_t minutes = a.RecordedMinutes(day, day).size();
        if (minutes == 0) {
            ++emptyDays;
            continue;
        }
        // Gaps in every recorded day, but most of it recorded.
        EXPECT_LT(minutes, 1440u) << day;
        EXPECT_GT(minutes, 900u) << day;
    }
    // Some days may have no recording, but not all 14.
    EXPECT_LT(emptyDays, 14);
    EXPECT_FALSE(a.RecordedMinutes(lastDay, lastDay).empty()) << "the last day always plays";

    // The same options give the same archive.
    const Archive b(TwoWeeks());
    EXPECT_EQ(a.RecordedMinutes(firstDay, lastDay), b.RecordedMinutes(firstDay, lastDay));
    EXPECT_EQ(a.events().size(), b.events().size());
}

TEST(ArchiveTest, TheLastDayEndsAtItsEndMinute) {
    ArchiveOptions o = TwoWeeks();
    // 10:30, that is 630 minutes into the last day.
    o.endMinuteOfDay = 10 * 60 + 30;
    const Archive a(o);
    const std::int64_t lastDay = DaysFromCivil(o.end);
    EXPECT_EQ(a.endMinute(), lastDay * kMinutesPerDay + 630);
    for (std::int64_t m : a.RecordedMinutes(lastDay, lastDay))
        EXPECT_LT(m % kMinutesPerDay, 630);
    // Each event starts before the end minute, so none lies in the cut-off part of the last day.
    for (const ArchiveEvent& e : a.events())
        EXPECT_LT(e.startSecond / 60, a.endMinute());
}

TEST(ArchiveTest, EventsStartInRecordedMinutesOfExistingChannels) {
    const Archive a(TwoWeeks(3));
    ASSERT_GT(a.events().size(), 100u);
    std::set<char> kinds;
    std::set<int> channels;
    std::int64_t previous = 0;
    for (const ArchiveEvent& e : a.events()) {
        EXPECT_TRUE(a.IsRecorded(e.startSecond / 60)) << e.Text();
        EXPECT_GE(e.startSecond, previous);
        previous = e.startSecond;
        const std::string text = e.Text();
        // 17 characters: 14 time digits, one kind letter and a two-digit channel.
        ASSERT_EQ(text.size(), 17u);
        EXPECT_EQ(text.substr(0, 14), TimeText(e.startSecond));
        EXPECT_EQ(text[14], static_cast<char>(e.kind));
        EXPECT_EQ(std::stoi(text.substr(15)), e.channel);
        // FindEvent returns a pointer to the stored event itself, not a copy.
        EXPECT_EQ(a.FindEvent(text), &e);
        kinds.insert(text[14]);
        channels.insert(e.channel);
    }
    EXPECT_EQ(kinds, (std::set<char>{'M', 'S'}));
    EXPECT_EQ(channels, (std::set<int>{0, 1, 2}));
    // Channel 99 exists in no archive, so the lookup finds nothing.
    EXPECT_EQ(a.FindEvent("20260320101500M99"), nullptr);
}

TEST(ArchiveTest, AnEventIsActiveFromItsStartForItsLength) {
    const Archive a(TwoWeeks());
    int checked = 0;
    for (const ArchiveEvent& e : a.events()) {
        EXPECT_TRUE(a.EventActive(e.channel, e.kind, e.startSecond)) << e.Text();
        // The last active second is start + seconds − 1; the second at start + seconds is outside
        // the event.
        EXPECT_TRUE(a.EventActive(e.channel, e.kind, e.startSecond + e.seconds - 1)) << e.Text();
        // Just before it and just after it, unless another event of the kind runs then.
        bool overlapped = false;
        for (const ArchiveEvent& f : a.events()) {
            // An event of the same kind and channel that touches or overlaps the second before or
            // after this one would keep those seconds active, so such events skip the outside
            // checks.
            overlapped = overlapped || (&f != &e && f.channel == e.channel && f.kind == e.kind &&
                                        f.startSecond <= e.startSecond + e.seconds &&
                                        f.startSecond + f.seconds >= e.startSecond - 1);
        }
        if (!overlapped) {
            EXPECT_FALSE(a.EventActive(e.channel, e.kind, e.startSecond - 1)) << e.Text();
            EXPECT_FALSE(a.EventActive(e.channel, e.kind, e.startSecond + e.seconds)) << e.Text();
        }
        // Only the first 60 events are checked, since the inner loop runs over every event.
        if (++checked == 60) break;
    }
    // Channels outside 0..15 are never active.
    EXPECT_FALSE(a.EventActive(16, EventKind::kMotion, a.events().front().startSecond));
    EXPECT_FALSE(a.EventActive(-1, EventKind::kMotion, a.events().front().startSecond));
}

TEST(ArchiveTest, LogHasFixedWidthTextsInOrderAndIsBounded) {
    ArchiveOptions o = TwoWeeks(16);
    // 60 days of 16 channels make more lines than the log keeps, so it is filled to capacity.
    o.days = 60;
    const Archive a(o);
    ASSERT_EQ(a.log().size(), Archive::kLogCapacity);
    std::int64_t previous = a.log().front().second;
    std::set<std::string> texts;
    for (const ArchiveLogLine& line : a.log()) {
        EXPECT_EQ(line.event.size(), 17u) << line.event;
        EXPECT_GE(line.second, previous);
        previous = line.second;
        // The first 12 characters hold the line's kind, such as "Recording St".
        texts.insert(line.event.substr(0, 12));
    }
    EXPECT_TRUE(texts.count("Recording St"));
    EXPECT_TRUE(texts.count("Motion Event"));
    EXPECT_TRUE(texts.count("Sensor Event"));
    // The newest lines are kept.
    EXPECT_EQ(a.log().back().second / 86400, DaysFromCivil(o.end));

    ArchiveOptions few = TwoWeeks(1);
    few.days = 3;
    const Archive small(few);
    // Three days of one channel do not fill the log, so its oldest line, the power-on at the
    // archive's first minute, is still kept.
    EXPECT_EQ(small.log().front().event, "Power On Complete");
    EXPECT_EQ(small.log().front().second, small.firstMinute() * 60);
}

}  // namespace
}  // namespace dvrsim
