/*
 * Runs the backup command: it fetches the DVR's backup list and parses each record into an entry,
 * then either prints the numbered list or downloads the chosen entries through a BackupRun that
 * sends over the session slot. The main thread polls the run every 20 ms, printing file reports as
 * they arrive and forwarding the stop flag and a once-a-second tick. An optional AviConvertThread
 * converts each finished download and hands its results to AviLines under a mutex for the main
 * thread to print. An optional byte mark cancels the first file and restarts with the rest of the
 * selection.
 */
#include "backup_command.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "list_fetch.h"
#include "playback/backup_convert.h"
#include "playback/backup_names.h"
#include "playback/backup_packets.h"
#include "playback/backup_run.h"
#include "text_escape.h"

namespace dvrctl {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);
// The tick period is measured on a steady clock, so a change of wall-clock time does not shift it.
constexpr std::int64_t kTickIntervalMs = 1000;

// Adapts the session table to BackupLink: a slot counts as connected while its glBConnect flag is
// nonzero, and a send succeeds when SendCommand returns a positive count.
class SessionLink final : public quenmar::BackupLink {
  public:
    explicit SessionLink(Run& r) : r_(r) {}
    bool IsConnected(int slot) const override {
        return r_.sessions.Slot(slot).glBConnect.load() != 0;
    }
    bool Send(int slot, const quenmar::PktHdr& pkt) override {
        return r_.sessions.SendCommand(slot, pkt) > 0;
    }

  private:
    Run& r_;
};

// The AVIs the conversion worker finished, kept for the main thread to print.
class AviLines {
  public:
    // Runs on the conversion worker through the converter's callback. A channel with an empty path
    // produced no file and gets no line. A job that both failed to open and had a bad record adds
    // two errors but only one failure.
    void Add(const quenmar::AviConvertJob& job, const quenmar::AviConvertResult& result) {
        std::lock_guard lock(mutex_);
        for (const quenmar::ChannelAvi& avi : result.avis) {
            if (avi.path.empty()) continue;
            char line[64];
            std::snprintf(line, sizeof line, "AVI %s frames=%d fps=%d ",
                          ChannelName(avi.channel).c_str(), avi.frames, avi.fps);
            // The path is appended as a std::string, so the 64-byte buffer limits only the fixed
            // prefix.
            lines_.push_back(line + avi.path);
        }
        if (!result.opened) errors_.push_back("File Open error " + job.videoPath);
        if (!result.badRecord.empty()) errors_.push_back(result.badRecord + " in " + job.videoPath);
        if (!result.opened || !result.badRecord.empty()) ++failures_;
    }
    // Swaps the buffers out under the lock and writes after releasing it, so the worker never
    // waits on stream output and each line prints once.
    void Print(std::ostream& out, std::ostream& err) {
        std::vector<std::string> lines, errors;
        {
            std::lock_guard lock(mutex_);
            lines.swap(lines_);
            errors.swap(errors_);
        }
        for (const std::string& line : lines)
            out << line << "\n";
        for (const std::string& line : errors)
            err << line << "\n";
    }
    // Counts over the whole run, since Print does not reset it.
    int failures() const {
        std::lock_guard lock(mutex_);
        return failures_;
    }

  private:
    // Mutable so that the const failures() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::string> errors_;
    int failures_ = 0;
};

// Numbers start at 1, matching the indexes Pick accepts. Names are padded to 23 columns but not
// cut when longer.
void PrintList(Run& r, const std::vector<quenmar::BackupListEntry>& entries) {
    int number = 0;
    for (const quenmar::BackupListEntry& e : entries) {
        char head[16];
        std::snprintf(head, sizeof head, "%5d ", ++number);
        char size[16];
        std::snprintf(size, sizeof size, " %u", e.fileSize);
        std::string name = EscapeText(e.fileName);
        if (name.size() < 23) name.resize(23, ' ');
        r.out << head << name << size << "\n";
    }
    r.out << "total " << entries.size() << "\n";
}

// The files the command line picks, in its order; false (message on err) when one is not
// in the list.
bool Pick(Run& r, const std::vector<quenmar::BackupListEntry>& entries,
          std::vector<quenmar::BackupListEntry>* picked) {
    // Takes every file in list order and ignores any indexes or names.
    if (r.o.backupAll) {
        *picked = entries;
        return true;
    }
    // Indexes are 1-based and are added before any names. The first index out of range rejects the
    // whole pick, and a repeated index picks the same entry twice.
    for (const int index : r.o.backupIndexes) {
        if (index < 1 || index > static_cast<int>(entries.size())) {
            r.err << "No file number " << index << " in the list (" << entries.size()
                  << " files)\n";
            return false;
        }
        picked->push_back(entries[static_cast<std::size_t>(index - 1)]);
    }
    for (const std::string& name : r.o.backupNames) {
        bool found = false;
        for (const quenmar::BackupListEntry& e : entries) {
            // Only entries with terminated set can match a name, and the first match wins.
            if (e.terminated && e.fileName == name) {
                picked->push_back(e);
                found = true;
                break;
            }
        }
        if (!found) {
            r.err << "No file " << EscapeText(name) << " in the list\n";
            return false;
        }
    }
    return true;
}

void PrintReport(Run& r, const quenmar::BackupFileReport& report) {
    const std::string name = EscapeText(report.entry.fileName);
    // Complete files report on out. Failures go to err, with the kept partial video path when
    // there is one, or only the error when no paths were made.
    if (report.complete) {
        r.out << "FILE " << report.number << "/" << report.total << " " << name
              << " video=" << report.videoBytes << "/" << report.fileSize
              << " audio=" << report.audioBytes << " " << report.videoPath << "\n";
        return;
    }
    if (report.paths) {
        r.err << "Backup failed " << name << ": " << report.error;
        if (!report.videoPath.empty()) r.err << " (kept " << report.videoPath << ")";
        r.err << "\n";
    } else {
        r.err << report.error << "\n";  // "Unsafe backup name ..."
    }
}

}  // namespace

// The writer's quiet time comes from the settings.
BackupRig::BackupRig(const AppSettings& settings)
    : writer(quenmar::BackupWriterOptions{settings.backupQuietMs, {}}) {}

int RunBackup(Run& r, BackupRig& rig) {
    // With no wait option, the list is fetched with a wait of 0.
    const int waitMs = r.o.waitMs.value_or(0);
    ListFetch list = FetchList(r, quenmar::ListKind::kBackup, quenmar::MakeBackupListRequest(),
                               waitMs);
    // Only a taken list goes on. A stopped fetch fails without a message, and any other failure
    // prints the fetch's message.
    switch (list.status) {
        case ListFetch::Status::kTaken:
            break;
        case ListFetch::Status::kLost:
            return kExitLost;
        case ListFetch::Status::kStopped:
            return kExitFailed;
        default:
            r.err << list.message << "\n";
            return kExitFailed;
    }
    std::vector<quenmar::BackupListEntry> entries;
    entries.reserve(list.records.size());
    for (const quenmar::ListRecord& record : list.records)
        entries.push_back(quenmar::ParseBackupEntry(record));
    // The raw records are released once parsed.
    list.records = {};
    if (r.o.backupList) {
        PrintList(r, entries);
        return kExitOk;
    }
    std::vector<quenmar::BackupListEntry> picked;
    if (!Pick(r, entries, &picked)) return kExitFailed;

    AviLines aviLines;
    // Declared after aviLines, so it is destroyed first and aviLines outlives the object whose
    // callback refers to it. It is made only when AVI conversion is wanted; otherwise
    // options.convert stays empty.
    std::optional<quenmar::AviConvertThread> converter;
    quenmar::BackupRunOptions options;
    options.stallMs = r.settings.backupStallMs;
    if (!r.o.noAvi) {
        converter.emplace([&aviLines](const quenmar::AviConvertJob& job,
                                      const quenmar::AviConvertResult& result) {
            aviLines.Add(job, result);
        });
        // Queues each downloaded file's video path together with the AVI paths for it.
        options.convert = [&converter](const quenmar::BackupPaths& paths) {
            converter->Enqueue(quenmar::AviConvertJob{paths.video, paths.avi});
        };
    }
    SessionLink link(r);
    quenmar::BackupRun run(rig.writer, link, options);

    int reported = 0;
    int failed = 0;
    // Drains the reports the run holds, counting each one as reported and each incomplete one as
    // failed.
    auto printReports = [&] {
        for (const quenmar::BackupFileReport& report : run.TakeReports()) {
            PrintReport(r, report);
            ++reported;
            if (!report.complete) ++failed;
        }
    };
    bool lost = false;
    // The byte mark is armed only when the option is given, and it fires at most once.
    bool cancelPending = r.o.cancelAfterBytes.has_value();
    run.Start(r.slot, r.o.dvrName, r.o.dir, picked);
    std::int64_t nextTick = quenmar::SteadyNowMs() + kTickIntervalMs;
    while (run.running()) {
        std::this_thread::sleep_for(kPollInterval);
        run.Poll();
        if (cancelPending) {
            const quenmar::BackupProgress p = run.Progress();
            // The mark is dropped if a file finishes first. Otherwise, once the active first file
            // has received that many bytes, the run is cancelled, its report is drained, its end
            // is taken and it starts again on the same slot: picked a, b, c with the mark hit in a
            // gives a second run over b, c.
            if (p.filesDone > 0) {
                cancelPending = false;  // the first file ended before the mark
            } else if (p.active && p.bytesReceived >= *r.o.cancelAfterBytes) {
                cancelPending = false;
                run.Cancel();
                printReports();
                run.TakeEnd();
                // The operator's next backup: the rest of the selection, same connection.
                run.Start(r.slot, r.o.dvrName, r.o.dir, {picked.begin() + 1, picked.end()});
            }
        }
        printReports();
        aviLines.Print(r.out, r.err);
        // A stop only cancels; the loop keeps polling until the run has ended.
        if (r.Stopped()) run.Cancel();
        if (quenmar::SteadyNowMs() >= nextTick) {
            // Advancing from the previous deadline keeps one tick per second even when a poll runs
            // late.
            nextTick += kTickIntervalMs;
            if (!r.Tick()) {
                lost = true;
                run.Cancel();
            }
        }
    }
    // A last drain catches reports left when the run ended. Then, for example, 5 picked files with
    // 3 reported add 2 failures.
    printReports();
    // Files the run never reached (it ended at a failure) count as failed.
    failed += static_cast<int>(picked.size()) - reported;
    // Waits at most backupConvertWaitMs for the queued conversions, and a timeout counts as one
    // failure.
    if (converter && !converter->WaitIdle(r.settings.backupConvertWaitMs)) {
        r.err << "AVI conversion did not finish\n";
        ++failed;
    }
    aviLines.Print(r.out, r.err);
    // Connection loss outranks file failures in the exit status.
    if (lost || !link.IsConnected(r.slot)) return kExitLost;
    return failed > 0 || aviLines.failures() > 0 ? kExitFailed : kExitOk;
}

}  // namespace dvrctl
