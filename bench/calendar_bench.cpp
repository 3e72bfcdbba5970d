// Cost of building the calendar indexes from a long list (a DVR with a year of recordings sends
// some 580,000 minutes), and of the questions a calendar asks when the operator changes the
// date or the page. Building must stay well under a third of a second so the dialog opens at
// once.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "playback/calendar_index.h"

namespace quenmar {
namespace {

constexpr int kRecords = 580'000;

// Consecutive minutes from 1 March 2007 on, as the DVR lists them: in time order.
RecordTime NthMinute(int n) {
    RecordTime t{2007, 3, 1, 0, 0, 0};
    int days = n / kMinutesPerDay;
    t.hour = (n % kMinutesPerDay) / 60;
    t.minute = n % 60;
    while (days >= DaysInMonth(t.year, t.month) - t.day + 1) {
        days -= DaysInMonth(t.year, t.month) - t.day + 1;
        t.day = 1;
        if (++t.month > 12) {
            t.month = 1;
            ++t.year;
        }
    }
    t.day += days;
    return t;
}

std::vector<PlaybackEntry> PlaybackList(int count) {
    std::vector<PlaybackEntry> list(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const RecordTime t = NthMinute(i);
        char text[32];
        std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
                      t.minute, t.second);
        PlaybackEntry& e = list[static_cast<std::size_t>(i)];
        e.position = static_cast<std::uint32_t>(i);
        e.total = static_cast<std::uint32_t>(count);
        e.text = text;
        e.time = t;
    }
    return list;
}

std::vector<EventEntry> EventList(int count) {
    std::vector<EventEntry> list(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const RecordTime t = NthMinute(i / 4);  // four events a minute
        const int channel = (i * 7) % kEventChannels;
        const char kind = i % 3 == 0 ? 'S' : 'M';
        char text[32];
        std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%c%02d", t.year, t.month, t.day,
                      t.hour, t.minute, t.second, kind, channel);
        EventEntry& e = list[static_cast<std::size_t>(i)];
        e.text = text;
        e.time = t;
        e.kind = kind;
        e.channel = channel;
    }
    return list;
}

void BM_BuildPlaybackIndex(benchmark::State& state) {
    const auto list = PlaybackList(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        PlaybackCalendarIndex index(list);
        benchmark::DoNotOptimize(index);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BuildPlaybackIndex)->Arg(kRecords)->Unit(benchmark::kMillisecond);

void BM_BuildEventIndex(benchmark::State& state) {
    const auto list = EventList(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        EventCalendarIndex index(list);
        benchmark::DoNotOptimize(index);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BuildEventIndex)->Arg(kRecords)->Unit(benchmark::kMillisecond);

// A list in no order at all (the index must not depend on the DVR's order to stay fast).
void BM_BuildEventIndexShuffled(benchmark::State& state) {
    auto list = EventList(static_cast<int>(state.range(0)));
    for (std::size_t i = list.size(); i > 1; --i)
        std::swap(list[i - 1], list[(i * 2654435761u) % i]);
    for (auto _ : state) {
        EventCalendarIndex index(list);
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_BuildEventIndexShuffled)->Arg(kRecords)->Unit(benchmark::kMillisecond);

// What a date or page change asks.
void BM_EventDateChange(benchmark::State& state) {
    const auto list = EventList(kRecords);
    const EventCalendarIndex index(list);
    for (auto _ : state) {
        benchmark::DoNotOptimize(index.DayMarks(2007, 4));
        benchmark::DoNotOptimize(index.MinuteMarks(2007, 4, 15));
        benchmark::DoNotOptimize(index.MotionMarks(2007, 4, 15));
        benchmark::DoNotOptimize(index.SensorMarks(2007, 4, 15));
    }
}
BENCHMARK(BM_EventDateChange)->Unit(benchmark::kMicrosecond);

void BM_PlaybackDateChange(benchmark::State& state) {
    const auto list = PlaybackList(kRecords);
    const PlaybackCalendarIndex index(list);
    for (auto _ : state) {
        benchmark::DoNotOptimize(index.DayMarks(2007, 4));
        benchmark::DoNotOptimize(index.MinuteMarks(2007, 4, 15));
    }
}
BENCHMARK(BM_PlaybackDateChange)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quenmar
