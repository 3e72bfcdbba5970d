/*
 * Turns raw calendar input into times and outcomes. Clicks become a minute of the day through
 * FromMinuteOfDay or a cell minute through CellMinute, and spin deltas are bounded to ±60 before
 * the playback or event spin rules apply. Times map back to bar columns for drawing, and marks are
 * only looked up through MarkMinute, so no index reaches past a 1440-bit set. ChooseEvent leaves
 * the lookup to EventCalendarIndex::Find and only turns a missing match into a refusal text.
 */
#include "playback/calendar_input.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "base/field_int.h"

namespace quenmar {
namespace {

// Hour 24 is accepted by the spins and the cursor only as the single time 24:00.
constexpr int kLastHour = 24;  // 24:00 may be chosen; it has no marks

bool Within(int v, int lo, int hi) {
    return v >= lo && v <= hi;
}

// The time a minute of the day names: 1440 is 24:00.
ClockTime FromMinuteOfDay(int minuteOfDay) {
    ClockTime t{minuteOfDay / 60, minuteOfDay % 60};
    // Any minute of the day from 1440 up gives hour 24, e.g. 1445 gives 24:05, which this line
    // turns into 24:00.
    if (t.hour == kLastHour) t.minute = 0;
    return t;
}

// Spin deltas come from a widget; a step beyond an hour is cut to one hour, which the rules
// below treat alike and which keeps the arithmetic far from overflow.
int BoundedDelta(int delta) {
    return std::clamp(delta, -60, 60);
}

// Minute of a bar cell under x, the bar's last pixel column counted into the last cell.
int CellMinute(int x, int left, int cell) {
    // With the event rows (left 355, cells of 6), x = 715 gives 360 / 6 = 60, which is cut to 59.
    return std::min((x - left) / cell, 59);
}

}  // namespace

PlaybackTime LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's tm; tm counts years from 1900 and months from 0, hence the
    // additions below.
    localtime_r(&now, &local);
    return PlaybackTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min};
}

PlaybackTime OpeningTime(const PlaybackTime& now) {
    PlaybackTime t = now;
    // The minute never borrows from the hour: minutes 0..5 all open at minute 2, and 17 opens at
    // 14.
    t.minute = now.minute <= 5 ? 2 : now.minute - 3;
    return t;
}

std::optional<int> MarkMinute(int hour, int minute) {
    if (!Within(hour, 0, 23) || !Within(minute, 0, 59)) return std::nullopt;
    return hour * 60 + minute;
}

// ---- Playback calendar -------------------------------------------------------------------

std::optional<ClockTime> PlaybackDayBarClick(int x, int y) {
    if (!Within(x, kPbBarLeft, kPbBarRight) || !Within(y, kPbDayBarTop, kPbDayBarBottom)) {
        return std::nullopt;
    }
    // x = 5 gives minute 0 and x = 720 gives 1430, that is 23:50.
    return FromMinuteOfDay(2 * x - 2 * kPbBarLeft);
}

std::optional<int> PlaybackHourBarClick(int x, int y) {
    if (!Within(x, kPbBarLeft, kPbBarRight) || !Within(y, kPbHourBarTop, kPbHourBarBottom)) {
        return std::nullopt;
    }
    return CellMinute(x, kPbBarLeft, kPbHourCell);
}

ClockTime SpinPlaybackTime(ClockTime t, int delta) {
    if (!Within(t.minute, 0, 59) || !Within(t.hour, 0, kLastHour)) return t;
    t.minute -= BoundedDelta(delta);
    // A borrow always lands on minute 59 of the hour before, whatever the step: 5:10 with delta 30
    // gives 4:59. At hour 0 the minute stops at 0, and a carry lands on minute 0 of the next hour.
    if (t.minute < 0) {
        if (t.hour > 0) {
            --t.hour;
            t.minute = 59;
        } else {
            t.minute = 0;
        }
    } else if (t.minute >= 60) {
        ++t.hour;
        t.minute = 0;
    }
    // 23:59 with delta -1 carries to 24:00, and nothing later is kept.
    if (t.hour >= kLastHour) t = ClockTime{kLastHour, 0};
    return t;
}

int PlaybackDayBarX(int minuteOfDay) {
    return kPbBarLeft + std::clamp(minuteOfDay, 0, kMinutesPerDay - 1) / 2;
}

int PlaybackCursorX(ClockTime t) {
    // Minute 60 is let through here, so 24:00 gives 1440 and x = 725, which the next line cuts to
    // 720.
    const int minuteOfDay = std::clamp(t.hour, 0, kLastHour) * 60 + std::clamp(t.minute, 0, 60);
    return std::min(kPbBarLeft + minuteOfDay / 2, kPbBarRight);
}

// ---- Event calendar ----------------------------------------------------------------------

std::optional<EventClick> EventCalendarClick(int x, int y) {
    const int left = kEvX0 + kEvMargin;
    // The day bar is tested first, so y = kEvY0 + 20, which the hour bar shares, picks the day bar
    // for x up to 710. Its minute 4(x - 350) - 20 runs from 0 at x = 355 to 1420 at x = 710.
    if (Within(x, left, kEvX0 + kEvDayBarWidth) && Within(y, kEvY0, kEvY0 + 20)) {
        return EventClick{EventTarget::kDayBar, FromMinuteOfDay(4 * (x - kEvX0) - 20), 0};
    }
    const int right = kEvX0 + kEvDayBarWidth + kEvMargin;
    if (!Within(x, left, right)) return std::nullopt;
    const int minute = CellMinute(x, left, kEvHourCell);
    if (Within(y, kEvY0 + 20, kEvY0 + 35)) {
        return EventClick{EventTarget::kHourBar, ClockTime{0, minute}, 0};
    }
    // Each row spans 11 pixels every 15, so a y in the 4-pixel gap between rows gives none.
    for (int row = 0; row < kEventChannels; ++row) {
        const int top = kEvRowsTop + kEvRowPitch * row;
        if (Within(y, top, top + kEvRowHeight)) {
            return EventClick{EventTarget::kChannelRow, ClockTime{0, minute}, row};
        }
    }
    return std::nullopt;
}

ClockTime SpinEventTime(ClockTime t, int delta) {
    if (t.hour >= kLastHour) return ClockTime{kLastHour, 0};
    const int minute = t.minute - BoundedDelta(delta);
    // The hour never changes: 10:00 with delta 1 wraps to 10:59, and 10:59 with delta -1 also
    // gives 10:59.
    t.minute = Within(minute, 0, 59) ? minute : 59;
    return t;
}

std::string EventKindAt(const ChannelMinuteMarks& motion, const ChannelMinuteMarks& sensor,
                        int channel, ClockTime time) {
    const std::optional<int> minute = MarkMinute(time.hour, time.minute);
    if (!minute || !Within(channel, 0, kEventChannels - 1)) return " ";
    const auto c = static_cast<std::size_t>(channel);
    const auto m = static_cast<std::size_t>(*minute);
    // Motion is tested first, so a minute with both kinds shows "M".
    if (motion[c].test(m)) return "M";
    if (sensor[c].test(m)) return "S";
    return " ";
}

EventChoice ChooseEvent(const EventCalendarIndex& index, const PlaybackTime& time,
                        std::string_view kindText, int channel) {
    EventChoice choice;
    choice.channel = channel;
    if (kindText == " ") {
        choice.refusal = calendar_message::kEventVoid;
        return choice;
    }
    // This only picks the refusal text: any unmatched kind text other than "M", an empty one
    // included, gets the sensor message.
    const bool motion = kindText == "M";
    // Only the record asked for is ever played: a kind, time or channel without one is
    // refused rather than played as some other record.
    const char kind = kindText.size() == 1 ? kindText[0] : '\0';
    const std::optional<EventMatch> match = index.Find(time, kind, channel);
    if (!match) {
        choice.refusal = motion ? calendar_message::kNoMotionFile : calendar_message::kNoSensorFile;
        return choice;
    }
    choice.requestName = match->name;
    return choice;
}

// ---- Edit fields -------------------------------------------------------------------------

FieldValue CheckIntField(std::string_view text, int min, int max) {
    FieldValue out;
    const std::optional<int> value = ParseFieldInt(text);
    if (!value) {
        out.refusal = calendar_message::kEnterInteger;
    } else if (*value < min || *value > max) {
        out.refusal = IntRangeText(min, max);
    } else {
        out.value = value;
    }
    return out;
}

std::string CalendarDateText(int year, int month, int day) {
    char text[48];
    // Day 7 prints as " 7", padded with a blank.
    std::snprintf(text, sizeof text, "%04d/%02d/%2d", year, month, day);
    return text;
}

}  // namespace quenmar
