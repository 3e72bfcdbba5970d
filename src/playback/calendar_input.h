#pragma once

// The rules of the playback and event calendars' inputs, apart from any widget: the time a
// calendar opens at, what a click on a bar or a channel row selects, what the spin arrows do,
// how an edit field is checked, and whether the event calendar's OK may close and with which
// event. Coordinates are in the dialog's own pixels, the frame the bars are drawn in.
//
// Pure functions; callable from any thread.

#include <functional>
#include <optional>
#include <string>

#include <string_view>

#include "base/field_int.h"
#include "playback/calendar_index.h"
#include "playback/playback_packets.h"

namespace quenmar {

// What a calendar tells the operator (refusals): the window that opens it decides how.
using CalendarMessageSink = std::function<void(const std::string& text)>;

namespace calendar_message {
inline constexpr char kEventVoid[] = "Event Void";
inline constexpr char kNoMotionFile[] = "Cann't Find File!! Motion";
inline constexpr char kNoSensorFile[] = "Cann't Find File!! Sensor";
inline constexpr const char* kEnterInteger = kEnterIntegerMessage;
}  // namespace calendar_message

// ---- Time of day -------------------------------------------------------------------------

struct ClockTime {
    int hour = 0;
    int minute = 0;
    bool operator==(const ClockTime&) const = default;
};

// The local date and time now (seconds dropped).
PlaybackTime LocalNow();

// The time a calendar opens at: the date and hour of `now`, the minute three before now's, or
// minute 2 when now's minute is 5 or less (the hour stays).
PlaybackTime OpeningTime(const PlaybackTime& now);

// Minute of the day of an hour and minute that name one (hour 0..23, minute 0..59); none for
// 24:00, minute 60 or anything else, which have no mark.
std::optional<int> MarkMinute(int hour, int minute);

// ---- Playback calendar -------------------------------------------------------------------

inline constexpr int kPbBarLeft = 5;
inline constexpr int kPbBarRight = 720;  // last pixel column a click is taken from
inline constexpr int kPbBarWidth = 720;  // pixels drawn; 2 minutes per column
inline constexpr int kPbDayBarTop = 220;
inline constexpr int kPbDayBarBottom = 235;
inline constexpr int kPbHourBarTop = 240;
inline constexpr int kPbHourBarBottom = 255;
inline constexpr int kPbHourCell = 12;

// A click at (x, y): in the day bar the minute of the day is 2x - 10 (the time that gives;
// an hour of 24 has minute 0); in the hour bar only the minute changes, to (x - 5) / 12.
// Outside both, none.
std::optional<ClockTime> PlaybackDayBarClick(int x, int y);
std::optional<int> PlaybackHourBarClick(int x, int y);  // the new minute

// The spin arrows move the minute by -delta (the arrow pointing up gives delta -1), borrowing
// from and carrying into the hour; the time stays within 0:00..24:00. A time outside hour
// 0..24 or minute 0..59 does not move.
ClockTime SpinPlaybackTime(ClockTime time, int delta);

// The day bar's x for a minute of the day (0..1439), and the cursor's x for a time (at most
// the bar's right end).
int PlaybackDayBarX(int minuteOfDay);
int PlaybackCursorX(ClockTime time);

// ---- Event calendar ----------------------------------------------------------------------

inline constexpr int kEvX0 = 350;
inline constexpr int kEvY0 = 40;
inline constexpr int kEvMargin = 5;
inline constexpr int kEvDayBarWidth = 360;  // 4 minutes per column
inline constexpr int kEvHourCell = 6;       // 60 cells: 360 pixels
inline constexpr int kEvRowPitch = 15;
inline constexpr int kEvRowHeight = 10;
inline constexpr int kEvRowsTop = kEvY0 + 70;

enum class EventTarget { kDayBar, kHourBar, kChannelRow };

struct EventClick {
    EventTarget target = EventTarget::kDayBar;
    ClockTime time;   // the day bar's time; for the others only the minute counts
    int channel = 0;  // kChannelRow: the row 0..15
};

// A click at (x, y): the day bar (minute of the day 4(x - x0) - 20), the hour bar or a channel
// row (minute (x - x0 - 5) / 6, the bar's last column belonging to minute 59). None elsewhere.
std::optional<EventClick> EventCalendarClick(int x, int y);

// The event spin: the minute moves by -delta within the hour without touching it; a minute
// that would leave 0..59 becomes 59, and at hour 24 only 24:00 is allowed.
ClockTime SpinEventTime(ClockTime time, int delta);

// The kind shown for a channel at a time of the shown day: "M" when it has a motion mark
// there, else "S" when it has a sensor mark, else " ". No mark for a channel outside 0..15 or
// a time without one (MarkMinute).
std::string EventKindAt(const ChannelMinuteMarks& motion, const ChannelMinuteMarks& sensor,
                        int channel, ClockTime time);

// The outcome of the event calendar's OK for the fields' date and time, kind text and the
// selected channel: either a refusal text (the dialog stays open) or the event to play.
struct EventChoice {
    std::string refusal;  // empty when accepted
    std::string requestName;
    int channel = 0;
};
EventChoice ChooseEvent(const EventCalendarIndex& index, const PlaybackTime& time,
                        std::string_view kindText, int channel);

// ---- Edit fields -------------------------------------------------------------------------

// A field's text as an integer in [min, max], or the refusal text: "Please enter an integer."
// when it is not a decimal integer (blanks around it allowed), "Please enter an integer
// between MIN and MAX." when it is one outside the range.
struct FieldValue {
    std::optional<int> value;
    std::string refusal;
};
FieldValue CheckIntField(std::string_view text, int min, int max);

// "%04d/%02d/%2d": the date shown above the fields (the day padded with a blank).
std::string CalendarDateText(int year, int month, int day);

}  // namespace quenmar
