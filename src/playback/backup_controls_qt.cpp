/*
 * Drives the Backup button from the press to the end of the run. A press passes the refusals, then
 * asks the playback lists for the DVR's recording list, and that list's arrival opens the files
 * dialog. An accepted selection starts the BackupRun, which the QTimer then polls through Tick.
 * Tick also collects per-file failure reports and, when the run ends, resumes the slot's stream.
 * It keeps the progress window up until the AVI conversions enqueued by the run's convert callback
 * have also ended.
 */
#include "playback/backup_controls_qt.h"

#include <QDialog>

#include "base/data_root.h"
#include "base/log.h"
#include "playback/backup_convert.h"
#include "playback/backup_files_dialog.h"
#include "playback/backup_progress_dialog.h"
#include "playback/playback_lists_qt.h"
#include "playback/view_modes.h"

namespace quenmar {
namespace {

// Texts handed to BackupHost::ShowMessage and AddNoticeLine.
constexpr char kFilePlayRefusal[] = "Current_Mode is FilePlay_Mode";
constexpr char kPleaseConnect[] = "Please connect DVR";
constexpr char kBackupNotice[] = "Backup Mode..";

}  // namespace

// Gives BackupRun access to the window through BackupHost, forwarding only the connection test and
// packet send.
class BackupControls::RunLink final : public BackupLink {
  public:
    explicit RunLink(BackupHost& host) : host_(host) {}
    bool IsConnected(int slot) const override { return host_.IsConnected(slot); }
    bool Send(int slot, const PktHdr& pkt) override { return host_.Send(slot, pkt); }

  private:
    BackupHost& host_;
};

BackupControls::BackupControls(PlaybackLists& lists, ViewModes& modes, ButtonStamp& stamp,
                               BackupWriter& writer, AviConvertThread& converter,
                               BackupHost& host, QWidget* window, BackupControlOptions options)
    : lists_(lists),
      modes_(modes),
      stamp_(stamp),
      converter_(converter),
      host_(host),
      window_(window),
      options_(std::move(options)),
      link_(std::make_unique<RunLink>(host)) {
    // link_ is declared before run_, so it already exists when run_ is built with a reference to
    // it.
    BackupRunOptions run;
    run.stallMs = options_.stallMs;
    run.convert = [this](const BackupPaths& paths) {
        converter_.Enqueue(AviConvertJob{paths.video, paths.avi});
    };
    run_ = std::make_unique<BackupRun>(writer, *link_, std::move(run));
    // An empty configured directory falls back to the data root with a trailing slash.
    saveDirectory_ = options_.saveDirectory.empty() ? DataRoot() + "/" : options_.saveDirectory;
    timer_.setInterval(options_.tickMs);
    connect(&timer_, &QTimer::timeout, this, &BackupControls::Tick);
}

BackupControls::~BackupControls() {
    Shutdown();
}

bool BackupControls::busy() const {
    return run_->running() || converter_.Busy();
}

// The checks run in a fixed order: a running run, a pending list, the press stamp, file-play mode,
// the connection, then the account's Backup right; only the disconnected refusal also releases the
// button and forgives alive misses.
void BackupControls::OnButtonBackup() {
    if (run_->running()) {
        // One run at a time: the press brings its window back.
        if (progress_) {
            progress_->show();
            progress_->raise();
            progress_->activateWindow();
        }
        return;
    }
    if (listPending_) return;
    if (!stamp_.Pass(kLongPressMs)) return;
    const int slot = host_.CurrentSlot();
    if (modes_.ModeOf(slot) == ViewMode::kFilePlay) {
        host_.ShowMessage(kFilePlayRefusal);
        return;
    }
    // A slot without a DVR has no account whose rights could be judged.
    if (!host_.IsConnected(slot)) {
        host_.ShowMessage(kPleaseConnect);
        host_.SetBackupButtonDown(false);
        host_.ResetAliveMiss(slot);
        return;
    }
    const AccountRights rights = host_.Rights(slot);
    if (rights.Backup != 1) {
        host_.ShowMessage(LimitedAccountMessage(rights));
        return;
    }
    host_.AddNoticeLine(kBackupNotice);
    host_.SetStatsShown(false);
    host_.SetBackupButtonDown(true);
    // Set before the list is requested, so later presses are ignored until one of the callbacks or
    // the failure branch clears it.
    listPending_ = true;
    const bool begun = lists_.BeginBackupList(
        slot, [this, slot](std::vector<ListRecord> records) { OnListTaken(slot, std::move(records)); },
        [this, slot] {
            listPending_ = false;
            host_.SetStatsShown(true);
            host_.SetBackupButtonDown(false);
            host_.ResetAliveMiss(slot);
        });
    // Unlike the wait-end callback, this path does not reset the slot's alive misses.
    if (!begun) {  // another list is being awaited
        listPending_ = false;
        host_.SetStatsShown(true);
        host_.SetBackupButtonDown(false);
    }
}

void BackupControls::OnListTaken(int slot, std::vector<ListRecord> records) {
    std::vector<BackupListEntry> entries;
    entries.reserve(records.size());
    for (const ListRecord& r : records)
        entries.push_back(ParseBackupEntry(r));
    // Releases the raw records before the dialog's modal loop, since only the parsed entries are
    // needed.
    records = {};
    BackupFilesDialog dialog(std::move(entries), saveDirectory_, options_.chooseDirectory,
                             window_);
    if (options_.prepareDialog) options_.prepareDialog(dialog);
    const int result = options_.runFilesDialog ? options_.runFilesDialog(dialog) : dialog.exec();
    if (result != QDialog::Accepted) return;
    const std::string chosen = dialog.saveDirectory();
    // A non-empty choice is remembered and becomes the starting directory of the next press.
    if (!chosen.empty()) saveDirectory_ = chosen;
    std::vector<BackupListEntry> files = dialog.SelectedEntries();
    if (files.empty()) return;
    // The DVR may have gone while the dialog was open.
    if (!host_.IsConnected(slot)) {
        host_.ShowMessage(kPleaseConnect);
        return;
    }
    StartRun(slot, std::move(files), saveDirectory_);
}

void BackupControls::StartRun(int slot, std::vector<BackupListEntry> files,
                              const std::string& saveDirectory) {
    failures_.clear();
    // Created once and reused; the QPointer goes null if the dialog is destroyed elsewhere, so a
    // later run builds and connects a new one.
    if (!progress_) {
        progress_ = new BackupProgressDialog(window_);
        connect(progress_, &BackupProgressDialog::cancelRequested, this, &BackupControls::OnCancel);
        if (options_.prepareDialog) options_.prepareDialog(*progress_);
    }
    progress_->Reset();
    progress_->show();
    run_->Start(slot, host_.DvrName(slot), saveDirectory, std::move(files));
    timer_.start();
    // An immediate Tick shows the first progress without waiting a whole interval.
    Tick();
}

void BackupControls::TakeReports() {
    for (const BackupFileReport& report : run_->TakeReports()) {
        if (report.complete) continue;
        // Reports with paths name the file; those without carry only the error text. Cancelled
        // files reach the notice line but not the final message.
        const std::string line = report.paths ? "Backup failed " + report.entry.fileName + ": " +
                                                    report.error
                                              : report.error;
        host_.AddNoticeLine(line);
        if (report.error != "cancelled") failures_.push_back(line);
    }
}

void BackupControls::EndRun(BackupRunEnd end) {
    modes_.ResumeAfterBackup(run_->slot());
    if (end == BackupRunEnd::kCancelled || failures_.empty()) return;
    const BackupProgress p = run_->Progress();
    // Counts unfinished files plus failed ones: with 5 total, 4 done and 1 failed, 5 - (4 - 1) =
    // 2.
    const int failed = p.filesTotal - (p.filesDone - p.filesFailed);
    std::string text = "Backup incomplete: " + std::to_string(failed) + " of " +
                       std::to_string(p.filesTotal) + " files failed";
    for (const std::string& line : failures_)
        text += "\n" + line;
    failures_.clear();
    host_.ShowMessage(text);
}

void BackupControls::Tick() {
    run_->Poll();
    TakeReports();
    if (const std::optional<BackupRunEnd> end = run_->TakeEnd()) EndRun(*end);
    BackupProgress p = run_->Progress();
    p.converting = converter_.Busy();
    if (progress_) progress_->Show(p);
    // The timer keeps ticking while conversions remain, even after the run itself has ended.
    if (!p.running && !p.converting) {
        timer_.stop();
        if (progress_) progress_->hide();
    }
}

void BackupControls::OnCancel() {
    run_->Cancel();
    TakeReports();
    if (const std::optional<BackupRunEnd> end = run_->TakeEnd()) EndRun(*end);
    if (progress_) progress_->hide();
    // With conversions still queued, the timer stays on so Tick can stop it once they end.
    if (!converter_.Busy()) timer_.stop();
}

void BackupControls::Shutdown() {
    // Stopped first so no Tick runs during teardown. The reports and end are drained and
    // discarded, so no message is shown and the stream is not resumed.
    timer_.stop();
    if (run_->running()) {
        run_->Cancel();
        run_->TakeReports();
        run_->TakeEnd();
    }
    // After deletion the QPointer reads null, so a second Shutdown from the destructor deletes
    // nothing.
    delete progress_;
}

}  // namespace quenmar
