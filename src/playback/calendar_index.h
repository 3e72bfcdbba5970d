#pragma once

// What the playback and event calendars mark: the days of a month that hold records, the
// minutes of a day that hold records, and for events the motion and sensor minutes of each
// channel. The index is built once from a whole list and then asked about whatever date the
// calendar shows, so a page or date change costs a lookup, not a pass over the list.
//
// Only records whose text is a real date and time (`valid()`) count. Every mark is derived
// from a checked record, so a day is always 1..31, a minute of the day 0..1439 and a channel
// 0..15; a question about a date or time outside those ranges (hour 24, minute 60, day 0)
// answers "no mark" and never reads past a set.
//
// Built on any thread; afterwards immutable, so const queries may run on any thread at once.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "playback/list_records.h"
#include "playback/playback_packets.h"

namespace quenmar {

inline constexpr int kMinutesPerDay = 1440;

// Bit d is day d of the month (1..31); bit 0 is never set.
using DayMarkSet = std::bitset<32>;
// Bit m is minute m of the day (hour * 60 + minute).
using MinuteMarkSet = std::bitset<kMinutesPerDay>;
// One minute set per channel 0..15.
using ChannelMinuteMarks = std::array<MinuteMarkSet, kEventChannels>;

class PlaybackCalendarIndex {
  public:
    PlaybackCalendarIndex() = default;
    explicit PlaybackCalendarIndex(std::span<const PlaybackEntry> entries);

    DayMarkSet DayMarks(int year, int month) const;
    MinuteMarkSet MinuteMarks(int year, int month, int day) const;

    // Valid records counted (duplicates of one minute included).
    std::size_t validRecords() const { return validRecords_; }

  private:
    // One word per distinct recorded minute, sorted: the date as yyyymmdd above 11 bits of
    // minute of the day.
    std::vector<std::uint64_t> minutes_;
    std::size_t validRecords_ = 0;
};

// The first record of an event list that matches a date, minute, kind and channel.
struct EventMatch {
    std::size_t listIndex = 0;  // its place in the list the index was built from
    std::string name;           // its first 17 characters: what a request to play it sends
    RecordTime time;            // with the record's second
    char kind = 0;
    int channel = 0;
};

class EventCalendarIndex {
  public:
    EventCalendarIndex() = default;
    explicit EventCalendarIndex(std::span<const EventEntry> entries);

    DayMarkSet DayMarks(int year, int month) const;
    // Minutes with an event of any kind on any channel.
    MinuteMarkSet MinuteMarks(int year, int month, int day) const;
    ChannelMinuteMarks MotionMarks(int year, int month, int day) const;
    ChannelMinuteMarks SensorMarks(int year, int month, int day) const;

    // The first record in list order with exactly this year, month, day, hour and minute,
    // this kind ('M' or 'S') and this channel (0..15); none for anything else.
    std::optional<EventMatch> Find(const PlaybackTime& time, char kind, int channel) const;

    std::size_t validRecords() const { return validRecords_; }

  private:
    struct Slot {
        std::uint64_t key;    // yyyymmdd, minute of the day, sensor bit, channel
        std::uint32_t first;  // list index of the first record with this key
        std::uint8_t second;  // that record's second
    };
    template <typename Keep>
    ChannelMinuteMarks ChannelMarks(int year, int month, int day, Keep keep) const;

    std::vector<Slot> slots_;                                // sorted by key, one per key
    std::vector<std::array<char, kEventNameLength>> names_;  // per slot: its record's name
    std::size_t validRecords_ = 0;
};

}  // namespace quenmar
