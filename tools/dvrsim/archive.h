#pragma once

// The simulator's recordings: a made-up archive of the last few days that the list answers
// describe and remote playback plays. It is a pure function of its options, so two runs with
// the same options list the same minutes, events and log lines.
//
// Every day is recorded except for gaps: some whole hours are off, most hours have a short
// break, and one day in five has nothing at all. Within recorded minutes each channel has a
// few motion events and, less often, a sensor event. The log lists power-on, the start and
// end of every recorded stretch, and every event.
//
// Times are "civil" numbers: the DVR's local date and time counted as if it were UTC (days,
// minutes or seconds since 1970-01-01 00:00), which is also what the frame time stamps carry.
//
// Threads: built once before the simulator serves anyone; read-only afterwards, so any
// thread may read it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dvrsim {

struct CivilDate {
    int year = 1970;
    int month = 1;
    int day = 1;

    bool operator==(const CivilDate&) const = default;
};

// Days since 1970-01-01 of a proleptic Gregorian date (the day may run past the month's end;
// it then counts on into the next month).
std::int64_t DaysFromCivil(const CivilDate& date);
CivilDate CivilFromDays(std::int64_t days);
int DaysInMonth(int year, int month);  // 0 for a month outside 1..12
// "YYYYMMDDhhmmss" of a civil second.
std::string TimeText(std::int64_t civilSecond);
// Today's date and the minute of the day, in the machine's local time.
CivilDate LocalToday();
int LocalMinuteOfDay();

inline constexpr int kMaxArchiveDays = 366;
inline constexpr int kMinutesPerDay = 1440;

struct ArchiveOptions {
    int days = 14;                        // 1..kMaxArchiveDays, ending with `end`
    CivilDate end;                        // the last recorded day
    int endMinuteOfDay = kMinutesPerDay;  // minutes of the last day that are past (1440: all)
    int channels = 16;
};

enum class EventKind : char { kMotion = 'M', kSensor = 'S' };

struct ArchiveEvent {
    std::int64_t startSecond = 0;  // civil
    int seconds = 0;               // how long it lasts
    EventKind kind = EventKind::kMotion;
    int channel = 0;  // from 0

    // "YYYYMMDDhhmmssKcc": the 14 digits, the kind letter, the channel in 2 digits.
    std::string Text() const;
};

struct ArchiveLogLine {
    std::int64_t second = 0;  // civil
    std::string event;        // exactly 17 characters
};

class Archive {
  public:
    explicit Archive(const ArchiveOptions& options);

    std::int64_t firstMinute() const { return firstMinute_; }  // civil, inclusive
    std::int64_t endMinute() const { return endMinute_; }      // civil, exclusive

    bool IsRecorded(std::int64_t civilMinute) const;
    // The first recorded minute at or after `civilMinute`, the last at or before it.
    std::optional<std::int64_t> RecordedAtOrAfter(std::int64_t civilMinute) const;
    std::optional<std::int64_t> RecordedAtOrBefore(std::int64_t civilMinute) const;
    // Every recorded minute of the days first..last (both included), in order.
    std::vector<std::int64_t> RecordedMinutes(std::int64_t firstDay, std::int64_t lastDay) const;

    // All events, by start time (then channel, then kind).
    const std::vector<ArchiveEvent>& events() const { return events_; }
    // The event whose text is exactly `text`.
    const ArchiveEvent* FindEvent(const std::string& text) const;
    // True while an event of that kind runs on the channel at the civil second.
    bool EventActive(int channel, EventKind kind, std::int64_t civilSecond) const;

    // The DVR's log, oldest first; the newest kLogCapacity lines.
    static constexpr std::size_t kLogCapacity = 1000;
    const std::vector<ArchiveLogLine>& log() const { return log_; }

  private:
    std::int64_t firstMinute_ = 0;
    std::int64_t endMinute_ = 0;
    std::vector<bool> recorded_;  // one per minute from firstMinute_
    std::vector<ArchiveEvent> events_;
    std::vector<std::vector<ArchiveEvent>> byChannel_;  // per channel, by start time
    std::vector<ArchiveLogLine> log_;
};

}  // namespace dvrsim
