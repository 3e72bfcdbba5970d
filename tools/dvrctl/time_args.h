#pragma once

// Dates and times as dvrctl reads them from its command line and prints them.
//
// Pure functions (LocalYearMonth reads the clock); callable from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "playback/playback_packets.h"

namespace dvrctl {

struct YearMonth {
    int year = 0;
    int month = 0;
    bool operator==(const YearMonth&) const = default;
};

struct Date {
    int year = 0;
    int month = 0;
    int day = 0;
    bool operator==(const Date&) const = default;
};

// Years a command line may name: four digits, and one before it still a year (a playback list
// request asks from the year before).
inline constexpr int kMinYear = 1971;
inline constexpr int kMaxYear = 9999;

// "YYYY-MM": a real month.
std::optional<YearMonth> ParseYearMonth(std::string_view text);
// "YYYY-MM-DD": a real date.
std::optional<Date> ParseDate(std::string_view text);
// "YYYY-MM-DD HH:MM": a real date and a time of day 00:00..23:59, or 24:00, the end of the
// day, which the playback calendar can also choose.
std::optional<quenmar::PlaybackTime> ParseDateTime(std::string_view text);

// The local date's year and month.
YearMonth LocalYearMonth();

// A frame's nTime as the viewer shows it (nTime - 18000 broken down as UTC):
// "YYYY-MM-DD HH:MM:SS"; "?" when it cannot be broken down.
std::string FormatFrameTime(std::uint32_t nTime);

// "HH:MM" of a minute of the day 0..1440.
std::string FormatMinute(int minuteOfDay);

}  // namespace dvrctl
