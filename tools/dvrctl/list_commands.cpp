/*
 * Runs the list commands on top of FetchList. For pblist and evlist, RunPagedList repeats the
 * request, prints each parsed record and a count, and can print calendar marks and write the raw
 * records. Loglist fetches once and prints numbered rows. FindEventName fetches the event list and
 * looks up one event through the event calendar index. ListFailure turns failures into exit
 * statuses. A lost connection or a stop ends the run, while any other failure ends only that
 * request.
 */
#include "list_commands.h"

#include <string_view>

#include "base/ini_file.h"
#include "list_fetch.h"
#include "list_output.h"
#include "playback/calendar_index.h"
#include "playback/list_records.h"

namespace dvrctl {
namespace {

using quenmar::ListKind;

// Prints why a list was not had and gives the exit status for it.
int ListFailure(Run& r, const ListFetch& fetch) {
    switch (fetch.status) {
        case ListFetch::Status::kLost:
            return kExitLost;  // Tick has said so
        case ListFetch::Status::kStopped:
            r.err << "Stopped\n";
            return kExitFailed;
        default:
            // Void, timed-out and send-failed fetches each carry a message from FetchList, printed
            // as is.
            r.err << fetch.message << "\n";
            return kExitFailed;
    }
}

// After a lost connection or a stop, further repeats are pointless, so RunPagedList returns at
// once. Other failures go on to the next request.
bool Fatal(const ListFetch& fetch) {
    return fetch.status == ListFetch::Status::kLost || fetch.status == ListFetch::Status::kStopped;
}

// The entries as received, one after the other, through a temporary file.
bool WriteRaw(const std::string& path, const std::vector<quenmar::ListRecord>& records) {
    std::string bytes;
    for (const quenmar::ListRecord& record : records)
        bytes.append(record.raw.begin(), record.raw.end());
    // Called after each taken list, so with several repeats the file is replaced each time and
    // ends holding the last list taken.
    return quenmar::WriteFileAtomically(path, bytes, std::nullopt);
}

std::uint32_t AnnouncedTotal(const std::vector<quenmar::ListRecord>& records) {
    // The total is read from the last record; an empty list counts as 0.
    return records.empty() ? 0 : records.back().total;
}

void PrintLines(std::ostream& out, const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        out << line << "\n";
}

// What pblist and evlist share: the requests, the record lines, the raw file; `printMarks`
// prints the calendar marks of one taken list.
template <typename Entry, typename Parse, typename Format, typename PrintMarks>
int RunPagedList(Run& r, ListKind kind, const quenmar::PktHdr& request, Parse parse, Format format,
                 PrintMarks printMarks) {
    int status = kExitOk;
    // Only failures set the status, so one failed request makes the run fail even when later
    // repeats succeed.
    for (int k = 1; k <= r.o.repeat; ++k) {
        if (r.o.repeat > 1) r.out << "--- request " << k << " ---\n";
        const ListFetch fetch = FetchList(r, kind, request, r.o.waitMs.value_or(0));
        if (fetch.status != ListFetch::Status::kTaken) {
            // Records printed so far are flushed before the error stream is written, which keeps
            // their order on a shared terminal.
            r.out << std::flush;
            status = ListFailure(r, fetch);
            if (Fatal(fetch)) return status;
            continue;
        }
        std::vector<Entry> entries;
        entries.reserve(fetch.records.size());
        for (const quenmar::ListRecord& record : fetch.records) {
            entries.push_back(parse(record));
            r.out << format(entries.back()) << "\n";
        }
        r.out << FormatRecordCount(entries.size(), AnnouncedTotal(fetch.records)) << "\n";
        // printMarks sees the entries of this one list only, so the marks describe a single
        // request.
        printMarks(entries);
        r.out << std::flush;
        if (!r.o.rawFile.empty() && !WriteRaw(r.o.rawFile, fetch.records)) {
            r.err << "Cannot write " << r.o.rawFile << "\n";
            status = kExitFailed;
        }
    }
    return status;
}

}  // namespace

int RunPbList(Run& r) {
    // With no month given, the current local month is requested.
    const YearMonth month = r.o.listMonth.value_or(LocalYearMonth());
    return RunPagedList<quenmar::PlaybackEntry>(
        r, ListKind::kPlayback, quenmar::MakePlaybackListRequest(month.year, month.month),
        quenmar::ParsePlaybackEntry, FormatPlaybackRecord,
        [&r](const std::vector<quenmar::PlaybackEntry>& entries) {
            // The calendar index is built only when day or month marks were asked for.
            if (!r.o.dayMarks && !r.o.monthMarks) return;
            const quenmar::PlaybackCalendarIndex index(entries);
            if (const auto& d = r.o.dayMarks) {
                PrintLines(r.out, MinuteRangeLines(index.MinuteMarks(d->year, d->month, d->day)));
            }
            if (const auto& m = r.o.monthMarks) {
                PrintLines(r.out, DayLines(m->year, m->month, index.DayMarks(m->year, m->month)));
            }
        });
}

int RunEvList(Run& r) {
    return RunPagedList<quenmar::EventEntry>(
        r, ListKind::kEvent, quenmar::MakeEventListRequest(), quenmar::ParseEventEntry,
        FormatEventRecord, [&r](const std::vector<quenmar::EventEntry>& entries) {
            if (!r.o.dayMarks && !r.o.monthMarks) return;
            const quenmar::EventCalendarIndex index(entries);
            if (const auto& d = r.o.dayMarks) {
                // Event day marks come as two sets, motion and sensor, which are printed together
                // per channel.
                PrintLines(r.out, EventMinuteLines(index.MotionMarks(d->year, d->month, d->day),
                                                   index.SensorMarks(d->year, d->month, d->day)));
            }
            if (const auto& m = r.o.monthMarks) {
                PrintLines(r.out, DayLines(m->year, m->month, index.DayMarks(m->year, m->month)));
            }
        });
}

int RunLogList(Run& r) {
    const ListFetch fetch =
        FetchList(r, ListKind::kLog, quenmar::MakeLogListRequest(), r.o.waitMs.value_or(0));
    // Loglist makes a single request whatever the repeat count, and it writes no raw file.
    if (fetch.status != ListFetch::Status::kTaken) return ListFailure(r, fetch);
    // Rows count from 0 in the order received.
    int row = 0;
    for (const quenmar::ListRecord& record : fetch.records)
        r.out << FormatLogRecord(row++, quenmar::ParseLogEntry(record)) << "\n";
    r.out << FormatRecordCount(fetch.records.size(), AnnouncedTotal(fetch.records)) << "\n";
    return kExitOk;
}

std::optional<std::string> FindEventName(Run& r, const quenmar::PlaybackTime& at, char kind,
                                         int channel, int* status) {
    const ListFetch fetch =
        FetchList(r, ListKind::kEvent, quenmar::MakeEventListRequest(), r.o.waitMs.value_or(0));
    if (fetch.status != ListFetch::Status::kTaken) {
        *status = ListFailure(r, fetch);
        return std::nullopt;
    }
    std::vector<quenmar::EventEntry> entries;
    entries.reserve(fetch.records.size());
    for (const quenmar::ListRecord& record : fetch.records)
        entries.push_back(quenmar::ParseEventEntry(record));
    const quenmar::EventCalendarIndex index(entries);
    // Kind 'M' is reported as motion below; any other kind is reported as sensor.
    const std::optional<quenmar::EventMatch> match = index.Find(at, kind, channel);
    if (!match) {
        // The event calendar refuses such a choice with these words; here no event is started.
        r.err << (kind == 'M' ? "Cann't Find File!! Motion" : "Cann't Find File!! Sensor") << "\n";
        *status = kExitRefused;
        return std::nullopt;
    }
    return match->name;
}

}  // namespace dvrctl
