/*
 * Downloads a list of backup files from one DVR slot, one file at a time, as a state machine of
 * kIdle, kRequest and kReceiving. Start records the run and calls Poll; each later call to Poll
 * goes on where the run last had to wait, requesting the next file through RequestNext or checking
 * the current one through CheckReceiving. The writer, begun for each file, reports the file's
 * bytes, end and last chunk time through Status. Each file handled leaves a BackupFileReport, and
 * the run's end is kept until TakeEnd reads it.
 */
#include "playback/backup_run.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "base/log.h"
#include "playback/backup_packets.h"

namespace quenmar {
namespace {

// Formats the received and announced byte counts of a short file, e.g. "900 / 1000".
std::string ShortfallText(std::uint64_t received, std::uint32_t size) {
    char text[64];
    std::snprintf(text, sizeof text, "%llu / %u", static_cast<unsigned long long>(received),
                  size);
    return text;
}

}  // namespace

BackupRun::BackupRun(BackupWriter& writer, BackupLink& link, BackupRunOptions options)
    : writer_(writer), link_(link), options_(std::move(options)) {}

// A clock given in the options replaces the steady clock; only differences between its values are
// used, for the stall check.
std::int64_t BackupRun::Now() const {
    if (options_.clockMs) return options_.clockMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool BackupRun::Start(int slot, std::string dvrName, std::string saveDirectory,
                      std::vector<BackupListEntry> files) {
    // A Start while a run is under way is refused and changes nothing.
    if (running()) return false;
    slot_ = slot;
    dvrName_ = std::move(dvrName);
    saveDirectory_ = std::move(saveDirectory);
    files_ = std::move(files);
    filesDone_ = 0;
    filesComplete_ = 0;
    // Per-run fields are cleared so that nothing from an earlier run carries over; reports_ is not
    // cleared, so reports not yet taken stay.
    paths_.reset();
    end_.reset();
    lastName_.clear();
    for (const BackupListEntry& e : files_)
        WriteLog("2. %s ", e.fileName.c_str());
    state_ = State::kRequest;
    Poll();
    return true;
}

void BackupRun::Poll() {
    // Files that need no wait (skipped names, files ended at once) are taken in one go.
    while (state_ != State::kIdle) {
        if (state_ == State::kRequest) {
            // With every file handled, the run ends kDone only if each one completed; a single
            // skipped or short file makes it kFailed.
            if (filesDone_ >= static_cast<int>(files_.size())) {
                EndRun(filesComplete_ == static_cast<int>(files_.size()) ? BackupRunEnd::kDone
                                                                          : BackupRunEnd::kFailed);
                return;
            }
            // RequestNext returns false only while the writer still drains a cancelled file, and
            // Poll then waits for a later call.
            if (!RequestNext()) return;
        } else {
            const State before = state_;
            const int done = filesDone_;
            CheckReceiving();
            // Stops when the check changed nothing, because the file is still arriving; a finished
            // file returns to kRequest and the loop goes on.
            if (state_ == before && filesDone_ == done) return;
        }
    }
}

bool BackupRun::RequestNext() {
    const BackupListEntry& entry = files_[static_cast<std::size_t>(filesDone_)];
    lastName_ = entry.fileName;
    BackupFileReport report;
    report.number = filesDone_ + 1;
    report.total = static_cast<int>(files_.size());
    report.entry = entry;
    report.fileSize = entry.fileSize;
    const std::optional<BackupPaths> paths = MakeBackupPaths(saveDirectory_, dvrName_, entry);
    // An unsafe name is recorded as a failed file but does not end the run; the loop moves on to
    // the next file.
    if (!paths) {
        const std::string text = UnsafeBackupNameText(entry);
        WriteLog("%s", text.c_str());
        report.error = text;
        FinishFile(std::move(report));
        return true;
    }
    // The tail of a cancelled file must not land in this one.
    if (writer_.Draining()) return false;
    const std::string shortName = entry.fileName.substr(0, entry.fileName.size() - 4);
    WriteLog(" REQ[%d] %s %s  al %s", filesDone_, entry.fileName.c_str(), shortName.c_str(),
             dvrName_.c_str());
    WriteLog("[BackUp] %s %s", paths->video.c_str(), paths->audio.c_str());
    report.paths = paths;
    std::string error;
    if (!writer_.Begin(slot_, *paths, entry.fileSize, &error)) {
        report.error = error;
        FailRun(std::move(report), false);
        return true;
    }
    // When the request cannot go out, the file the writer began is abandoned without draining, and
    // the report carries both paths with ".part" added.
    if (!link_.IsConnected(slot_) || !link_.Send(slot_, MakeBackupFileRequest(entry.fileName))) {
        writer_.Abandon(false);
        report.error = link_.IsConnected(slot_) ? "request not sent" : "not connected";
        report.videoPath = paths->video + ".part";
        report.audioPath = paths->audio + ".part";
        FailRun(std::move(report), false);
        return true;
    }
    // paths_ is set only once the request has been sent; ReportFromStatus and the conversion read
    // it.
    paths_ = paths;
    state_ = State::kReceiving;
    return true;
}

BackupFileReport BackupRun::ReportFromStatus(const BackupFileStatus& status) const {
    BackupFileReport report;
    report.number = filesDone_ + 1;
    report.total = static_cast<int>(files_.size());
    // Reads the entry at filesDone_, so it must run before FinishFile advances the count.
    report.entry = files_[static_cast<std::size_t>(filesDone_)];
    report.videoBytes = status.videoBytes;
    report.fileSize = status.fileSize;
    report.audioBytes = status.audioBytes;
    report.videoPath = status.videoPath;
    report.audioPath = status.audioPath;
    report.paths = paths_;
    return report;
}

void BackupRun::CheckReceiving() {
    const BackupFileStatus status = writer_.Status();
    BackupFileReport report = ReportFromStatus(status);
    switch (status.end) {
        case BackupFileEnd::kEnded:
            writer_.Release();
            // A file that ended short is counted as not complete: 900 of 1000 bytes gives the
            // error "900 / 1000".
            report.complete = status.videoBytes >= status.fileSize;
            if (!report.complete) {
                report.error = ShortfallText(status.videoBytes, status.fileSize);
                WriteLog("Backup failed %s: %s", report.entry.fileName.c_str(),
                         report.error.c_str());
            }
            // A short file is kept and converted all the same: what came is good.
            if (options_.convert && paths_) {
                options_.convert(*paths_);
                report.converted = true;
            }
            // The state returns to kRequest before FinishFile, so Poll's loop sees a change and
            // requests the next file.
            state_ = State::kRequest;
            FinishFile(std::move(report));
            return;
        case BackupFileEnd::kLost:
            report.error = "chunk read failed";
            FailRun(std::move(report), false);
            return;
        case BackupFileEnd::kWriteFailed:
            report.error = status.error;
            FailRun(std::move(report), true);
            return;
        case BackupFileEnd::kNone:
            break;
    }
    if (!link_.IsConnected(slot_)) {
        report.error = "connection lost";
        FailRun(std::move(report), false);
    } else if (Now() - status.lastChunkMs >= options_.stallMs) {
        report.error = "no data for " + std::to_string(options_.stallMs / 1000) + " s";
        FailRun(std::move(report), true);
    }
}

void BackupRun::FinishFile(BackupFileReport report) {
    if (report.complete) ++filesComplete_;
    ++filesDone_;
    paths_.reset();
    reports_.push_back(std::move(report));
}

void BackupRun::FailRun(BackupFileReport report, bool drain) {
    // Only a file being received has a writer to abandon; failures in RequestNext leave the state
    // at kRequest and keep the counts of their own reports.
    if (state_ == State::kReceiving) {
        // The counts as the file was closed: chunks may have come since the report was made.
        const BackupFileStatus closed = writer_.Abandon(drain);
        report.videoBytes = closed.videoBytes;
        report.audioBytes = closed.audioBytes;
        report.fileSize = closed.fileSize;
    }
    WriteLog("Backup failed %s: %s", report.entry.fileName.c_str(), report.error.c_str());
    FinishFile(std::move(report));
    EndRun(BackupRunEnd::kFailed);
}

void BackupRun::Cancel() {
    // Cancel when idle does nothing; between files, for instance while waiting on a drain, no
    // report is added.
    if (!running()) return;
    WriteLog("Progress OnCancel");
    if (state_ == State::kReceiving) {
        BackupFileReport report = ReportFromStatus(writer_.Abandon(true));
        report.error = "cancelled";
        FinishFile(std::move(report));
    }
    EndRun(BackupRunEnd::kCancelled);
}

void BackupRun::EndRun(BackupRunEnd end) {
    state_ = State::kIdle;
    paths_.reset();
    // Files never reached also count as failed: 5 files with 2 complete log 3 failed.
    const int failed = static_cast<int>(files_.size()) - filesComplete_;
    if (failed > 0) {
        WriteLog("Backup incomplete: %d of %d files failed", failed,
                 static_cast<int>(files_.size()));
    }
    end_ = end;
}

BackupProgress BackupRun::Progress() const {
    BackupProgress p;
    p.running = running();
    // Byte counts and percent are filled only while a file is being received; otherwise they stay
    // 0.
    p.active = state_ == State::kReceiving;
    p.filesDone = filesDone_;
    p.filesTotal = static_cast<int>(files_.size());
    p.filesFailed = filesDone_ - filesComplete_;
    // lastName_ keeps the last requested name after its file ends, so the window can still show
    // it.
    p.fileName = lastName_;
    if (p.active) {
        const BackupFileStatus status = writer_.Status();
        p.bytesReceived = status.videoBytes;
        p.fileSize = status.fileSize;
        p.percent = BackupPercent(p.bytesReceived, p.fileSize);
    }
    return p;
}

std::vector<BackupFileReport> BackupRun::TakeReports() {
    // Hands over the reports and leaves the list empty, so each report is taken only once.
    return std::exchange(reports_, {});
}

std::optional<BackupRunEnd> BackupRun::TakeEnd() {
    return std::exchange(end_, std::nullopt);
}

}  // namespace quenmar
