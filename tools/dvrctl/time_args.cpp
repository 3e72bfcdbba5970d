/*
 * Turns dvrctl's command-line dates and times into checked values, and formats times for printing.
 * The parsers are layered: ParseDateTime checks its own separators and hands the first ten
 * characters to ParseDate, which hands the first seven to ParseYearMonth. Each level adds its own
 * range checks, and all of them read fixed positions through Digits, so any other length or
 * separator is rejected.
 */
#include "time_args.h"

#include <cstdio>
#include <ctime>

#include "media/receiver_status.h"
#include "playback/list_records.h"

namespace dvrctl {
namespace {

// `count` decimal digits of `text` from `at`.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int* value) {
    // Bounds are checked before any character is read, and on failure *value is left untouched.
    // Example: Digits("ab-07", 3, 2, &v) sets v to 7.
    if (at + count > text.size()) return false;
    int v = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return true;
}

}  // namespace

std::optional<YearMonth> ParseYearMonth(std::string_view text) {
    YearMonth ym;
    if (text.size() != 7 || text[4] != '-' || !Digits(text, 0, 4, &ym.year) ||
        !Digits(text, 5, 2, &ym.month)) {
        return std::nullopt;
    }
    if (ym.year < kMinYear || ym.year > kMaxYear || ym.month < 1 || ym.month > 12) {
        return std::nullopt;
    }
    return ym;
}

std::optional<Date> ParseDate(std::string_view text) {
    if (text.size() != 10 || text[7] != '-') return std::nullopt;
    const std::optional<YearMonth> ym = ParseYearMonth(text.substr(0, 7));
    Date d;
    if (!ym || !Digits(text, 8, 2, &d.day)) return std::nullopt;
    d.year = ym->year;
    d.month = ym->month;
    // Rejects days the month lacks, as quenmar::DaysInMonth counts them, such as a 31st of April.
    if (d.day < 1 || d.day > quenmar::DaysInMonth(d.year, d.month)) return std::nullopt;
    return d;
}

std::optional<quenmar::PlaybackTime> ParseDateTime(std::string_view text) {
    if (text.size() != 16 || text[10] != ' ' || text[13] != ':') return std::nullopt;
    const std::optional<Date> d = ParseDate(text.substr(0, 10));
    quenmar::PlaybackTime t;
    if (!d || !Digits(text, 11, 2, &t.hour) || !Digits(text, 14, 2, &t.minute)) {
        return std::nullopt;
    }
    // 24:00 is the only hour-24 value let through: hour 24 with minute 00 parses, while 24:01 does
    // not.
    const bool endOfDay = t.hour == 24 && t.minute == 0;
    if (!endOfDay && (t.hour > 23 || t.minute > 59)) return std::nullopt;
    t.year = d->year;
    t.month = d->month;
    t.day = d->day;
    return t;
}

YearMonth LocalYearMonth() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return {2008, 3};
    return {local.tm_year + 1900, local.tm_mon + 1};
}

std::string FormatFrameTime(std::uint32_t nTime) {
    const std::optional<quenmar::KeyTime> t = quenmar::BreakDownKeyTime(nTime);
    if (!t) return "?";
    // second, minute, hour, day, month 0..11, years since 1900
    const auto& k = *t;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", k[5] + 1900, k[4] + 1, k[3],
                  k[2], k[1], k[0]);
    return text;
}

std::string FormatMinute(int minuteOfDay) {
    char text[16];
    // 1440 prints as "24:00", the same end-of-day form that ParseDateTime accepts.
    std::snprintf(text, sizeof text, "%02d:%02d", minuteOfDay / 60, minuteOfDay % 60);
    return text;
}

}  // namespace dvrctl
