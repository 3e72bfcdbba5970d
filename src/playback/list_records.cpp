/*
 * Turns the raw bytes of playback, event and log list records into entries, and attaches a date
 * and time to a record only when its text passes every check. Digits reads fixed-width decimal
 * fields, ParseRecordTime assembles a RecordTime from the first 14 characters and rejects
 * impossible dates through DaysInMonth, and FieldText cuts a field at its first NUL. Each
 * Parse*Entry copies position and total before anything else, so a malformed record still keeps
 * its place in the list; text, value and time are filled in only when the bytes allow it.
 */
#include "playback/list_records.h"

#include "base/byte_order.h"
#include "net/packet.h"

namespace quenmar {
namespace {

// The u32 value comes right after the 20-byte text field.
constexpr std::size_t kValueOffset = 20;
// In an event text the kind letter follows the 14 date digits, and the channel takes the two
// characters after it (15 and 16).
constexpr std::size_t kKindAt = 14;
constexpr std::size_t kChannelAt = 15;
// Where the log record's texts stand in the stored parameter bytes (packet offsets 12 and 26).
constexpr std::size_t kLogTimeAt = 0;
constexpr std::size_t kLogEventAt = 14;

// Reads `count` decimal characters starting at `at`; for example "2026" builds 2, 20, 202, 2026.
// On false, `value` may hold a partial number, so callers use it only on true.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// A record's text must end inside its field: one that fills all 20 bytes is not the text the
// DVR meant to send.
bool Terminated(const std::string& text) {
    // FieldText stops at the first NUL, so a length of 20 means no NUL was found inside the field.
    return text.size() < kRecordTextField;
}

}  // namespace

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    // February of a leap year has 29 days: 2024 and 2000 are leap years, while 1900 is not
    // (divisible by 100 but not by 400).
    if (month == 2 && (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))) return 29;
    return kDays[month - 1];
}

std::optional<RecordTime> ParseRecordTime(std::string_view text) {
    RecordTime t;
    // "20260312140000" parses as year 2026, month 03, day 12, 14:00:00. Any non-digit, or a text
    // shorter than 14 characters, fails.
    if (!Digits(text, 0, 4, t.year) || !Digits(text, 4, 2, t.month) || !Digits(text, 6, 2, t.day) ||
        !Digits(text, 8, 2, t.hour) || !Digits(text, 10, 2, t.minute) ||
        !Digits(text, 12, 2, t.second)) {
        return std::nullopt;
    }
    // The day is checked against the month's real length, so "20250229..." is refused because 2025
    // is not a leap year.
    if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > DaysInMonth(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59) {
        return std::nullopt;
    }
    return t;
}

std::string FieldText(std::span<const std::uint8_t> field) {
    std::size_t n = 0;
    while (n < field.size() && field[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(field.data()), n);
}

PlaybackEntry ParsePlaybackEntry(const ListRecord& record) {
    PlaybackEntry e;
    e.position = record.position;
    e.total = record.total;
    // A record of the wrong size keeps only its position and total; time stays empty, so valid()
    // is false.
    if (record.raw.size() != kPbListEntrySize) return e;
    const std::span<const std::uint8_t> raw(record.raw);
    e.text = FieldText(raw.first(kRecordTextField));
    e.value = LoadU32LE(raw.data() + kValueOffset);
    // A text that fills the whole field gets no time, even when its first 14 characters are good
    // digits.
    if (Terminated(e.text)) e.time = ParseRecordTime(e.text);
    return e;
}

EventEntry ParseEventEntry(const ListRecord& record) {
    EventEntry e;
    e.position = record.position;
    e.total = record.total;
    if (record.raw.size() != kEventListEntrySize) return e;
    const std::span<const std::uint8_t> raw(record.raw);
    e.text = FieldText(raw.first(kRecordTextField));
    e.value = LoadU32LE(raw.data() + kValueOffset);
    int channel = 0;
    const std::optional<RecordTime> time = ParseRecordTime(e.text);
    // A text too short to reach the kind letter gets 0 here, which fails the kind test below.
    const char kind = e.text.size() > kKindAt ? e.text[kKindAt] : 0;
    // Every condition must hold, or the entry keeps no time, kind 0 and channel -1, so valid() is
    // false. Channel "16" is refused because it is not below kEventChannels.
    if (time && Terminated(e.text) && (kind == 'M' || kind == 'S') &&
        Digits(e.text, kChannelAt, 2, channel) && channel < kEventChannels) {
        e.time = time;
        e.kind = kind;
        e.channel = channel;
    }
    return e;
}

LogEntry ParseLogEntry(const ListRecord& record) {
    LogEntry e;
    e.position = record.position;
    e.total = record.total;
    const std::span<const std::uint8_t> raw(record.raw);
    // Both fields must fit, which takes 31 bytes (time 0..13, event 14..30); a shorter record is
    // listed with empty texts.
    if (raw.size() >= kLogEventAt + kLogEventField) {
        e.time = FieldText(raw.subspan(kLogTimeAt, kLogTimeField));
        e.event = FieldText(raw.subspan(kLogEventAt, kLogEventField));
    }
    return e;
}

}  // namespace quenmar
