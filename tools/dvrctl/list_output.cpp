/*
 * Builds the text lines the list commands print: one per record, the record count, and calendar
 * marks as minute ranges, days or per-channel event minutes. Text from the DVR passes through
 * EscapeText.
 */
#include "list_output.h"

#include <cstdio>

#include "text_escape.h"
#include "time_args.h"

namespace dvrctl {
namespace {

std::string RecordLine(std::uint32_t position, const std::string& text, std::uint32_t value,
                       bool valid) {
    // Reads "position text value", with " invalid" appended when the entry fails its own valid()
    // check.
    std::string line =
        std::to_string(position) + " " + EscapeText(text) + " " + std::to_string(value);
    if (!valid) line += " invalid";
    return line;
}

}  // namespace

std::string FormatPlaybackRecord(const quenmar::PlaybackEntry& e) {
    return RecordLine(e.position, e.text, e.value, e.valid());
}

std::string FormatEventRecord(const quenmar::EventEntry& e) {
    return RecordLine(e.position, e.text, e.value, e.valid());
}

std::string FormatLogRecord(int row, const quenmar::LogEntry& e) {
    char number[16];
    // The row number is padded to five characters, and the fields are separated by tabs.
    std::snprintf(number, sizeof number, "%5d", row);
    return std::string(number) + "\t" + EscapeText(e.time) + "\t" + EscapeText(e.event);
}

std::string FormatRecordCount(std::size_t records, std::uint32_t total) {
    return "records " + std::to_string(records) + " total " + std::to_string(total);
}

std::vector<std::string> MinuteRangeLines(const std::bitset<1440>& minutes) {
    std::vector<std::string> lines;
    const int size = static_cast<int>(minutes.size());
    for (int m = 0; m < size;) {
        if (!minutes[static_cast<std::size_t>(m)]) {
            ++m;
            continue;
        }
        int end = m;
        // A run of set minutes ends at the first clear one, and its end is exclusive. Minutes 600
        // to 602 print as FormatMinute(600), "-", FormatMinute(603). A run reaching the day's end
        // stops at 1440.
        while (end < size && minutes[static_cast<std::size_t>(end)])
            ++end;
        lines.push_back(FormatMinute(m) + "-" + FormatMinute(end));
        m = end;
    }
    return lines;
}

std::vector<std::string> DayLines(int year, int month, const std::bitset<32>& days) {
    std::vector<std::string> lines;
    const int last = quenmar::DaysInMonth(year, month);
    for (int d = 1; d <= last; ++d) {
        // Bits are indexed by day number, so bit 0 and bits past the month's last day are never
        // read.
        if (!days[static_cast<std::size_t>(d)]) continue;
        char text[40];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, d);
        lines.push_back(text);
    }
    return lines;
}

std::vector<std::string> EventMinuteLines(const std::array<std::bitset<1440>, 16>& motion,
                                          const std::array<std::bitset<1440>, 16>& sensor) {
    std::vector<std::string> lines;
    for (std::size_t c = 0; c < motion.size(); ++c) {
        char channel[16];
        std::snprintf(channel, sizeof channel, "CH%02d", static_cast<int>(c) + 1);
        for (std::size_t m = 0; m < motion[c].size(); ++m) {
            const std::string minute = FormatMinute(static_cast<int>(m));
            // Lines go channel by channel and then minute by minute, with motion before sensor
            // when both are set.
            if (motion[c][m]) lines.push_back(std::string(channel) + " M " + minute);
            if (sensor[c][m]) lines.push_back(std::string(channel) + " S " + minute);
        }
    }
    return lines;
}

}  // namespace dvrctl
