/*
 * Builds sorted, deduplicated key indexes over the playback and event lists so the calendar can
 * tell which days of a month and which minutes of a day hold records. Each record's date and
 * minute are packed into one 64-bit integer whose numeric order is time order, so one day is the
 * half-open key range from its date shifted up to the next date shifted up, found by binary
 * search. The event index also packs kind and channel into the low bits and keeps, per key, the
 * list index, second and name of the first such record, which Find returns.
 */
#include "playback/calendar_index.h"

#include <algorithm>
#include <cstdint>

namespace quenmar {
namespace {

// A date as yyyymmdd; years run 1..9999, so it fits in 27 bits.
std::uint64_t DateKey(int year, int month, int day) {
    // For example, 2024-03-05 becomes 20240305; adding 1 gives the next key in order even where it
    // is no real date, which is all the day ranges need.
    return static_cast<std::uint64_t>(year) * 10000u + static_cast<std::uint64_t>(month) * 100u +
           static_cast<std::uint64_t>(day);
}

// A shown date names a day that may hold marks only within these bounds; anything else (day
// 0 of a field, a month 13) simply has none.
bool PlausibleDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// A record's fields as the keys need them; a hand-built entry could claim anything.
bool KeyableTime(const RecordTime& t) {
    return PlausibleDate(t.year, t.month, t.day) && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
           t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

// Playback keys: the date above 11 bits of minute of the day.
constexpr int kPbMinuteBits = 11;
std::uint64_t PlaybackKey(std::uint64_t date, int minuteOfDay) {
    // A minute of the day is at most 1439, below 2048, so it never spills into the date bits.
    return (date << kPbMinuteBits) | static_cast<std::uint64_t>(minuteOfDay);
}

// Event keys: the date, 11 bits of minute, 1 bit kind (sensor), 4 bits channel.
constexpr int kEvMinuteShift = 5;
constexpr int kEvDateShift = 16;
constexpr std::uint64_t kEvSensorBit = 1u << 4;
constexpr std::uint64_t kEvChannelMask = 0x0f;
std::uint64_t EventKey(std::uint64_t date, int minuteOfDay, bool sensor, int channel) {
    // Layout from the top: date, then the minute in bits 5 to 15, the sensor flag in bit 4 and the
    // channel in bits 0 to 3; callers keep the channel below 16 bits of room by checking it
    // against kEventChannels.
    return (date << kEvDateShift) | (static_cast<std::uint64_t>(minuteOfDay) << kEvMinuteShift) |
           (sensor ? kEvSensorBit : 0u) | static_cast<std::uint64_t>(channel);
}
int EventKeyMinute(std::uint64_t key) {
    return static_cast<int>((key >> kEvMinuteShift) & 0x7ff);
}

// Whether any key lies in [from, to) of a sorted range.
template <typename It, typename KeyOf>
bool AnyIn(It begin, It end, std::uint64_t from, std::uint64_t to, KeyOf keyOf) {
    // The first key not below from; the range holds a key only if that one is also below to.
    const It at = std::lower_bound(
        begin, end, from, [&](const auto& element, std::uint64_t k) { return keyOf(element) < k; });
    return at != end && keyOf(*at) < to;
}

template <typename Vector, typename KeyOf>
DayMarkSet DaysWithKeys(const Vector& sorted, int shift, int year, int month, KeyOf keyOf) {
    DayMarkSet days;
    // Only the year and month need checking here; days 29 to 31 of a shorter month simply match no
    // keys.
    if (!PlausibleDate(year, month, 1)) return days;
    for (int day = 1; day <= 31; ++day) {
        const std::uint64_t from = DateKey(year, month, day) << shift;
        const std::uint64_t to = (DateKey(year, month, day) + 1) << shift;
        if (AnyIn(sorted.begin(), sorted.end(), from, to, keyOf)) days.set(day);
    }
    return days;
}

// The sorted range of one day's keys.
template <typename Vector, typename KeyOf>
auto DayRange(const Vector& sorted, int shift, int year, int month, int day, KeyOf keyOf) {
    const std::uint64_t from = DateKey(year, month, day) << shift;
    const std::uint64_t to = (DateKey(year, month, day) + 1) << shift;
    auto less = [&](const auto& element, std::uint64_t k) { return keyOf(element) < k; };
    const auto first = std::lower_bound(sorted.begin(), sorted.end(), from, less);
    // The second search starts at first, since every key of the day lies at or after it.
    const auto last = std::lower_bound(first, sorted.end(), to, less);
    return std::make_pair(first, last);
}

}  // namespace

// ---- Playback ----------------------------------------------------------------------------

PlaybackCalendarIndex::PlaybackCalendarIndex(std::span<const PlaybackEntry> entries) {
    minutes_.reserve(entries.size());
    for (const PlaybackEntry& e : entries) {
        if (!e.valid() || !KeyableTime(*e.time)) continue;
        const RecordTime& t = *e.time;
        ++validRecords_;
        minutes_.push_back(PlaybackKey(DateKey(t.year, t.month, t.day), t.MinuteOfDay()));
    }
    // A DVR sends its list in time order, so the sort mostly confirms it.
    if (!std::is_sorted(minutes_.begin(), minutes_.end()))
        std::sort(minutes_.begin(), minutes_.end());
    // Several records in the same minute become one key; a mark only needs to know the minute
    // holds something.
    minutes_.erase(std::unique(minutes_.begin(), minutes_.end()), minutes_.end());
    minutes_.shrink_to_fit();
}

DayMarkSet PlaybackCalendarIndex::DayMarks(int year, int month) const {
    return DaysWithKeys(minutes_, kPbMinuteBits, year, month, [](std::uint64_t k) { return k; });
}

MinuteMarkSet PlaybackCalendarIndex::MinuteMarks(int year, int month, int day) const {
    MinuteMarkSet marks;
    if (!PlausibleDate(year, month, day)) return marks;
    const auto [first, last] =
        DayRange(minutes_, kPbMinuteBits, year, month, day, [](std::uint64_t k) { return k; });
    for (auto it = first; it != last; ++it) {
        // The low 11 bits hold the minute of the day; the bound check keeps set() inside the mark
        // set.
        const std::uint64_t minute = *it & ((1u << kPbMinuteBits) - 1);
        if (minute < kMinutesPerDay) marks.set(minute);
    }
    return marks;
}

// ---- Events ------------------------------------------------------------------------------

EventCalendarIndex::EventCalendarIndex(std::span<const EventEntry> entries) {
    slots_.reserve(entries.size());
    // List indexes are kept in 32 bits; no DVR list comes near that length.
    const std::size_t count = std::min<std::size_t>(entries.size(), UINT32_MAX);
    for (std::size_t i = 0; i < count; ++i) {
        const EventEntry& e = entries[i];
        // Records with an unusable time, a kind other than motion or sensor, or a channel out of
        // range are skipped and not counted as valid.
        if (!e.valid() || !KeyableTime(*e.time) || (e.kind != 'M' && e.kind != 'S') ||
            e.channel >= kEventChannels) {
            continue;
        }
        const RecordTime& t = *e.time;
        ++validRecords_;
        slots_.push_back(Slot{
            EventKey(DateKey(t.year, t.month, t.day), t.MinuteOfDay(), e.kind == 'S', e.channel),
            static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(t.second)});
    }
    // Equal keys keep list order, so the first of each run is the first record in the list.
    auto byKey = [](const Slot& a, const Slot& b) { return a.key < b.key; };
    if (!std::is_sorted(slots_.begin(), slots_.end(), byKey)) {
        // stable_sort, not sort, so that unique below keeps the earliest list record of each key.
        std::stable_sort(slots_.begin(), slots_.end(), byKey);
    }
    // Records sharing a minute, kind and channel collapse into one slot, whose index and second
    // are those of the first such record.
    slots_.erase(std::unique(slots_.begin(), slots_.end(),
                             [](const Slot& a, const Slot& b) { return a.key == b.key; }),
                 slots_.end());
    slots_.shrink_to_fit();
    names_.reserve(slots_.size());
    for (const Slot& slot : slots_) {
        const std::string& text = entries[slot.first].text;
        std::array<char, kEventNameLength> name{};
        // The name is cut to kEventNameLength bytes; a shorter name leaves zero bytes after it.
        std::copy_n(text.begin(), std::min(text.size(), name.size()), name.begin());
        names_.push_back(name);
    }
}

DayMarkSet EventCalendarIndex::DayMarks(int year, int month) const {
    return DaysWithKeys(slots_, kEvDateShift, year, month, [](const Slot& s) { return s.key; });
}

MinuteMarkSet EventCalendarIndex::MinuteMarks(int year, int month, int day) const {
    MinuteMarkSet marks;
    if (!PlausibleDate(year, month, day)) return marks;
    const auto [first, last] =
        DayRange(slots_, kEvDateShift, year, month, day, [](const Slot& s) { return s.key; });
    for (auto it = first; it != last; ++it) {
        const int minute = EventKeyMinute(it->key);
        if (minute < kMinutesPerDay) marks.set(static_cast<std::size_t>(minute));
    }
    return marks;
}

template <typename Keep>
ChannelMinuteMarks EventCalendarIndex::ChannelMarks(int year, int month, int day, Keep keep) const {
    ChannelMinuteMarks marks;
    if (!PlausibleDate(year, month, day)) return marks;
    const auto [first, last] =
        DayRange(slots_, kEvDateShift, year, month, day, [](const Slot& s) { return s.key; });
    for (auto it = first; it != last; ++it) {
        // keep sees whether the key's sensor bit is set, so MotionMarks and SensorMarks share this
        // walk and differ only in the filter.
        if (!keep((it->key & kEvSensorBit) != 0)) continue;
        const int minute = EventKeyMinute(it->key);
        // The low four bits give the channel the key was built with, which picks the per-channel
        // mark set.
        const std::size_t channel = it->key & kEvChannelMask;
        if (minute < kMinutesPerDay) marks[channel].set(static_cast<std::size_t>(minute));
    }
    return marks;
}

ChannelMinuteMarks EventCalendarIndex::MotionMarks(int year, int month, int day) const {
    return ChannelMarks(year, month, day, [](bool sensor) { return !sensor; });
}

ChannelMinuteMarks EventCalendarIndex::SensorMarks(int year, int month, int day) const {
    return ChannelMarks(year, month, day, [](bool sensor) { return sensor; });
}

std::optional<EventMatch> EventCalendarIndex::Find(const PlaybackTime& time, char kind,
                                                   int channel) const {
    if (kind != 'M' && kind != 'S') return std::nullopt;
    if (channel < 0 || channel >= kEventChannels) return std::nullopt;
    if (!PlausibleDate(time.year, time.month, time.day)) return std::nullopt;
    if (time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59) {
        return std::nullopt;
    }
    // The key is built exactly as the constructor built it, so a match means the same date,
    // minute, kind and channel; seconds are not part of the key.
    const std::uint64_t key = EventKey(DateKey(time.year, time.month, time.day),
                                       time.hour * 60 + time.minute, kind == 'S', channel);
    const auto at = std::lower_bound(slots_.begin(), slots_.end(), key,
                                     [](const Slot& s, std::uint64_t k) { return s.key < k; });
    if (at == slots_.end() || at->key != key) return std::nullopt;

    EventMatch match;
    // names_ was filled in slot order, so the slot's position indexes its name.
    const auto& name = names_[static_cast<std::size_t>(at - slots_.begin())];
    match.listIndex = at->first;
    // The seconds come from the first record of that minute, since the query has none.
    match.time = RecordTime{time.year, time.month, time.day, time.hour, time.minute, at->second};
    match.kind = kind;
    match.channel = channel;
    // A name that fills every byte has no zero, so find returns end and the whole array is used.
    match.name.assign(name.data(), std::find(name.begin(), name.end(), '\0'));
    return match;
}

}  // namespace quenmar
