#pragma once

// The records of the playback, event and log lists as a DVR sends them, and the check a record
// passes before it may mark a calendar or be chosen.
//
// A playback record is 24 bytes: a NUL-terminated text of 14 digits (year 4, then month, day,
// hour, minute, second 2 each) in its first 20 bytes and a u32 little-endian value at 20. An
// event record is the same with a 17-character text: the 14 digits, a kind letter ('M' motion,
// 'S' sensor) and the channel as 2 digits counted from 0. A log record travels inside its
// answer packet: a 14-byte time text and a 17-byte event text, each ending at its first NUL or
// at the end of its field.
//
// The DVR's texts are outside input: a record whose text does not end (NUL) within its 20
// bytes, or is not a real date and time (or, for an event, a known kind and a channel 00..15),
// is kept and listed, but `valid` is false and no index or mark is ever derived from it.
//
// Pure functions over caller-owned bytes; callable from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "net/answer_store.h"

namespace quenmar {

inline constexpr std::size_t kRecordTextField = 20;
inline constexpr std::size_t kRecordTimeDigits = 14;
inline constexpr std::size_t kEventNameLength = 17;
inline constexpr std::size_t kLogTimeField = 14;
inline constexpr std::size_t kLogEventField = 17;
inline constexpr int kEventChannels = 16;

struct RecordTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    int MinuteOfDay() const { return hour * 60 + minute; }
    bool operator==(const RecordTime&) const = default;
};

// Days in a month of the Gregorian calendar (0 for a month outside 1..12).
int DaysInMonth(int year, int month);

// The date and time of the first 14 characters of `text` (which ends at its first NUL): all
// digits, month 1..12, day 1..the month's last, hour 0..23, minute and second 0..59, year
// 1..9999. nullopt otherwise.
std::optional<RecordTime> ParseRecordTime(std::string_view text);

// The bytes of a field up to its first NUL (the whole field when it has none).
std::string FieldText(std::span<const std::uint8_t> field);

struct PlaybackEntry {
    std::uint32_t position = 0;  // place in the whole list
    std::uint32_t total = 0;     // the list's length as announced
    std::string text;            // up to the first NUL of the 20-byte text field
    std::uint32_t value = 0;
    std::optional<RecordTime> time;

    bool valid() const { return time.has_value(); }
};

struct EventEntry {
    std::uint32_t position = 0;
    std::uint32_t total = 0;
    std::string text;
    std::uint32_t value = 0;
    std::optional<RecordTime> time;
    char kind = 0;     // 'M' or 'S' when valid
    int channel = -1;  // 0..15 when valid

    bool valid() const { return time.has_value() && kind != 0 && channel >= 0; }
    // What a request to play this event sends: the first 17 characters of its text.
    std::string name() const { return text.substr(0, kEventNameLength); }
};

struct LogEntry {
    std::uint32_t position = 0;
    std::uint32_t total = 0;
    std::string time;   // within its 14 bytes
    std::string event;  // within its 17 bytes
};

// From a stored list record (its raw bytes as received). A record of the wrong size parses to
// an entry with no time (invalid) and empty texts.
PlaybackEntry ParsePlaybackEntry(const ListRecord& record);
EventEntry ParseEventEntry(const ListRecord& record);
LogEntry ParseLogEntry(const ListRecord& record);

}  // namespace quenmar
