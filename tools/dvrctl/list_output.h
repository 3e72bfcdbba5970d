#pragma once

// The lines dvrctl prints for the DVR's playback, event and log lists and their calendar
// marks. Texts from the DVR are escaped (text_escape.h).
//
// Pure functions; callable from any thread.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "playback/list_records.h"

namespace dvrctl {

// "POSITION TEXT VALUE", and " invalid" when the record fails the date (and kind and channel)
// check, so it marks nothing and cannot be chosen.
std::string FormatPlaybackRecord(const quenmar::PlaybackEntry& entry);
std::string FormatEventRecord(const quenmar::EventEntry& entry);
// "%5d<TAB>TIME<TAB>EVENT" with the row number (from 0), as the log list dialog's rows.
std::string FormatLogRecord(int row, const quenmar::LogEntry& entry);
// "records N total T": the records received and the total the DVR announced.
std::string FormatRecordCount(std::size_t records, std::uint32_t total);

// The marked minutes of a day as "HH:MM-HH:MM" ranges of consecutive minutes, each ending at
// the first minute after it (a mark at 23:59 ends at 24:00).
std::vector<std::string> MinuteRangeLines(const std::bitset<1440>& minutes);
// The marked days (bits 1..31) of a month as "YYYY-MM-DD", only days the month has.
std::vector<std::string> DayLines(int year, int month, const std::bitset<32>& days);
// "CHnn M HH:MM" and "CHnn S HH:MM", channel by channel, minute by minute, motion first.
std::vector<std::string> EventMinuteLines(const std::array<std::bitset<1440>, 16>& motion,
                                          const std::array<std::bitset<1440>, 16>& sensor);

}  // namespace dvrctl
