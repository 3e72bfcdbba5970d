/*
 * Builds the simulator's deterministic archive and answers questions about it. The constructor
 * does all the work in three passes. First it marks recorded minutes in a bitmap indexed from
 * firstMinute_. Then it places events only in minutes already marked, and finally it derives the
 * log from the bitmap and the sorted events; every later query only reads these members. Each
 * random-looking choice comes from Mix of the day, hour, channel and a Salt, so the same options
 * always yield the same archive.
 */
#include "archive.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <tuple>

namespace dvrsim {
namespace {

// A well-mixed number from a few small ones, so that the archive's pattern looks irregular
// but depends on nothing but the date, the channel and the hour.
std::uint64_t Mix(std::int64_t a, std::int64_t b = 0, std::int64_t c = 0, std::int64_t salt = 0) {
    // Only the arguments and the salt enter the result and there is no hidden state, so calls can
    // come in any order. Negative days wrap through the unsigned cast, which is well defined.
    std::uint64_t x = static_cast<std::uint64_t>(a) * 0x9E3779B97F4A7C15ull;
    x ^= static_cast<std::uint64_t>(b) * 0xC2B2AE3D27D4EB4Full + 0x165667B19E3779F9ull;
    x ^= static_cast<std::uint64_t>(c) * 0x94D049BB133111EBull;
    x ^= static_cast<std::uint64_t>(salt) * 0xBF58476D1CE4E5B9ull;
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}

// Salts that keep the independent choices apart.
enum Salt : int {
    // Values run 1, 2, 3 and so on, in order, so inserting an entry shifts every later salt and
    // changes the generated archive. kMotion and kSensor decide whether an hour gets an event; the
    // others pick its minute, second and length.
    kDayOff = 1,
    kHourOff,
    kBreakStart,
    kBreakLength,
    kMotion,
    kMotionMinute,
    kMotionSecond,
    kMotionLength,
    kSensor,
    kSensorMinute,
    kSensorSecond,
    kSensorLength,
};

constexpr int kSecondsPerDay = 86400;

std::string TwoDigits(int v) {
    char text[4];
    std::snprintf(text, sizeof text, "%02d", v % 100);
    return text;
}

}  // namespace

std::int64_t DaysFromCivil(const CivilDate& date) {
    // Counts from 1 March so that the leap day ends a year.
    const std::int64_t y = static_cast<std::int64_t>(date.year) - (date.month <= 2 ? 1 : 0);
    // Subtracting 399 first makes the division round down for negative years, so eras stay
    // 400-year blocks before year 0 too.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t monthFromMarch = (date.month + 9) % 12;
    const std::int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + date.day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

CivilDate CivilFromDays(std::int64_t days) {
    days += 719468;
    // Inverse of DaysFromCivil. Example: 0 becomes 719468, era 4, dayOfEra 135080, yearOfEra 369,
    // dayOfYear 306 and monthFromMarch 10, giving day 1, month 1 and year 369 + 1600 + 1 = 1970.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    CivilDate d;
    d.day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    d.month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    d.year = static_cast<int>(yearOfEra + era * 400 + (d.month <= 2 ? 1 : 0));
    return d;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::string TimeText(std::int64_t civilSecond) {
    // Floor division, so seconds before the epoch land on the earlier day: −1 gives day −1 and
    // secondOfDay 86399, printed as "19691231235959".
    const std::int64_t day = civilSecond >= 0 ? civilSecond / kSecondsPerDay
                                              : (civilSecond - kSecondsPerDay + 1) / kSecondsPerDay;
    const int secondOfDay = static_cast<int>(civilSecond - day * kSecondsPerDay);
    const CivilDate d = CivilFromDays(day);
    char text[32];
    // year % 10000 keeps the text at 14 digits, even for years past 9999.
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", d.year % 10000, d.month, d.day,
                  secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
    return text;
}

CivilDate LocalToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

int LocalMinuteOfDay() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_hour * 60 + local.tm_min;
}

std::string ArchiveEvent::Text() const {
    // Motion on channel 2 at civil second 0 gives "19700101000000M02". The channel here is the
    // 0-based index, while the log prints channel + 1.
    return TimeText(startSecond) + static_cast<char>(kind) + TwoDigits(channel);
}

Archive::Archive(const ArchiveOptions& options) {
    // Out-of-range options are clamped rather than rejected. The window runs from midnight of the
    // first day to endMinuteOfDay on the last day. Example: 14 days with endMinuteOfDay 600 gives
    // 13 × 1440 + 600 = 19320 entries in recorded_.
    const int days = std::clamp(options.days, 1, kMaxArchiveDays);
    const int channels = std::clamp(options.channels, 1, 16);
    const int endMinuteOfDay = std::clamp(options.endMinuteOfDay, 0, kMinutesPerDay);
    const std::int64_t lastDay = DaysFromCivil(options.end);
    const std::int64_t firstDay = lastDay - days + 1;
    firstMinute_ = firstDay * kMinutesPerDay;
    endMinute_ = lastDay * kMinutesPerDay + endMinuteOfDay;
    recorded_.assign(static_cast<std::size_t>(endMinute_ - firstMinute_), false);

    for (std::int64_t day = firstDay; day <= lastDay; ++day) {
        // One day in five has nothing; never the last, so that "today" always plays.
        if (day != lastDay && Mix(day, 0, 0, kDayOff) % 5 == 0) continue;
        for (int hour = 0; hour < 24; ++hour) {
            if (Mix(day, hour, 0, kHourOff) % 8 == 0) continue;
            // A break that starts late in the hour is cut off at minute 59 by the loop below; it
            // never carries into the next hour.
            const int breakStart = static_cast<int>(Mix(day, hour, 0, kBreakStart) % 60);
            const int breakLength = static_cast<int>(Mix(day, hour, 0, kBreakLength) % 12);
            for (int minute = 0; minute < 60; ++minute) {
                if (minute >= breakStart && minute < breakStart + breakLength) continue;
                const std::int64_t m = day * kMinutesPerDay + hour * 60 + minute;
                // Only the last day can reach past endMinute_, and its future minutes stay
                // unrecorded.
                if (m < endMinute_) recorded_[static_cast<std::size_t>(m - firstMinute_)] = true;
            }
        }
    }

    // Events start within recorded minutes: a motion event in a third of a channel's hours,
    // a sensor event in a tenth.
    for (std::int64_t day = firstDay; day <= lastDay; ++day) {
        for (int hour = 0; hour < 24; ++hour) {
            for (int channel = 0; channel < channels; ++channel) {
                struct Kind {
                    EventKind kind;
                    int every, minuteSalt, secondSalt, lengthSalt, shortest, spread;
                };
                static constexpr Kind kKinds[] = {
                    {EventKind::kMotion, 3, kMotionMinute, kMotionSecond, kMotionLength, 10, 60},
                    {EventKind::kSensor, 10, kSensorMinute, kSensorSecond, kSensorLength, 5, 20},
                };
                for (const Kind& k : kKinds) {
                    const int salt = k.kind == EventKind::kMotion ? kMotion : kSensor;
                    // This gives at most one event per channel, kind and hour, so no two events
                    // share a Text. Motion events last 10..69 seconds and sensor events 5..24.
                    if (Mix(day, hour, channel, salt) % k.every != 0) continue;
                    const int minute = static_cast<int>(Mix(day, hour, channel, k.minuteSalt) % 60);
                    const std::int64_t m = day * kMinutesPerDay + hour * 60 + minute;
                    // Only the start minute must be recorded; the event may still run on into
                    // unrecorded minutes.
                    if (!IsRecorded(m)) continue;
                    ArchiveEvent e;
                    e.startSecond =
                        m * 60 + static_cast<int>(Mix(day, hour, channel, k.secondSalt) % 60);
                    e.seconds = k.shortest +
                                static_cast<int>(Mix(day, hour, channel, k.lengthSalt) % k.spread);
                    e.kind = k.kind;
                    e.channel = channel;
                    events_.push_back(e);
                }
            }
        }
    }
    // byChannel_ is filled from this sorted order, which keeps each channel's list sorted by
    // start, as the binary search in EventActive needs.
    std::sort(events_.begin(), events_.end(), [](const ArchiveEvent& a, const ArchiveEvent& b) {
        return std::tie(a.startSecond, a.channel, a.kind) <
               std::tie(b.startSecond, b.channel, b.kind);
    });
    byChannel_.assign(static_cast<std::size_t>(channels), {});
    for (const ArchiveEvent& e : events_)
        byChannel_[static_cast<std::size_t>(e.channel)].push_back(e);

    // The log: power-on, every recorded stretch's start and end, every event.
    std::vector<ArchiveLogLine> lines;
    lines.push_back({firstMinute_ * 60, "Power On Complete"});
    bool inStretch = false;
    for (std::int64_t m = firstMinute_; m < endMinute_; ++m) {
        const bool rec = IsRecorded(m);
        // A stretch that reaches endMinute_ gets no "Recording Stopped" line.
        if (rec && !inStretch) lines.push_back({m * 60, "Recording Started"});
        if (!rec && inStretch) lines.push_back({m * 60, "Recording Stopped"});
        inStretch = rec;
    }
    for (const ArchiveEvent& e : events_) {
        const char* what = e.kind == EventKind::kMotion ? "Motion Event CH" : "Sensor Event CH";
        lines.push_back({e.startSecond, what + TwoDigits(e.channel + 1)});
    }
    // Stable, so lines with the same second keep their insertion order: power-on first, then
    // stretch lines, then events in their sorted order.
    std::stable_sort(
        lines.begin(), lines.end(),
        [](const ArchiveLogLine& a, const ArchiveLogLine& b) { return a.second < b.second; });
    if (lines.size() > kLogCapacity) lines.erase(lines.begin(), lines.end() - kLogCapacity);
    log_ = std::move(lines);
}

bool Archive::IsRecorded(std::int64_t civilMinute) const {
    if (civilMinute < firstMinute_ || civilMinute >= endMinute_) return false;
    return recorded_[static_cast<std::size_t>(civilMinute - firstMinute_)];
}

std::optional<std::int64_t> Archive::RecordedAtOrAfter(std::int64_t civilMinute) const {
    // Linear scan over at most the whole window; a start at or past endMinute_ returns nothing at
    // once.
    for (std::int64_t m = std::max(civilMinute, firstMinute_); m < endMinute_; ++m) {
        if (IsRecorded(m)) return m;
    }
    return std::nullopt;
}

std::optional<std::int64_t> Archive::RecordedAtOrBefore(std::int64_t civilMinute) const {
    // Clamping to endMinute_ − 1 lets a minute past the window find the latest recorded one.
    for (std::int64_t m = std::min(civilMinute, endMinute_ - 1); m >= firstMinute_; --m) {
        if (IsRecorded(m)) return m;
    }
    return std::nullopt;
}

std::vector<std::int64_t> Archive::RecordedMinutes(std::int64_t firstDay,
                                                   std::int64_t lastDay) const {
    std::vector<std::int64_t> minutes;
    // Days are day numbers as from DaysFromCivil. The range is cut to the window, so days outside
    // it add nothing.
    const std::int64_t from = std::max(firstDay * kMinutesPerDay, firstMinute_);
    const std::int64_t to = std::min((lastDay + 1) * kMinutesPerDay, endMinute_);
    for (std::int64_t m = from; m < to; ++m) {
        if (IsRecorded(m)) minutes.push_back(m);
    }
    return minutes;
}

const ArchiveEvent* Archive::FindEvent(const std::string& text) const {
    for (const ArchiveEvent& e : events_) {
        // Builds each event's text in turn. The returned pointer points into events_ and lives as
        // long as the Archive.
        if (e.Text() == text) return &e;
    }
    return nullptr;
}

bool Archive::EventActive(int channel, EventKind kind, std::int64_t civilSecond) const {
    if (channel < 0 || channel >= static_cast<int>(byChannel_.size())) return false;
    const auto& list = byChannel_[static_cast<std::size_t>(channel)];
    // Events of one channel last at most a few minutes; look back from the first that starts
    // later than the second.
    auto it =
        std::upper_bound(list.begin(), list.end(), civilSecond,
                         [](std::int64_t s, const ArchiveEvent& e) { return s < e.startSecond; });
    // This is only a cutoff for the backward walk; events generated here last at most 69 seconds.
    // Example: a motion event at second 1000 lasting 30 is active for seconds 1000..1029 and not
    // at 1030.
    constexpr std::int64_t kLongestEvent = 600;
    while (it != list.begin()) {
        --it;
        if (civilSecond - it->startSecond > kLongestEvent) break;
        if (it->kind == kind && civilSecond < it->startSecond + it->seconds) return true;
    }
    return false;
}

}  // namespace dvrsim
