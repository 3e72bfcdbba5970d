#pragma once

// The Backup button and everything it leads to: the refusals, the DVR's list of recording
// files (through the lists' wait and its progress window), the "Backup Files" dialog, the
// run of downloads with its "Network Bacup..." window, and the slot's stream resumed when the
// run ends.
//
// A 100 ms timer drives the run while it lasts and refreshes the progress window; Cancel in
// that window ends the run at once. Backup pressed while a run lasts only raises the window.
// When a run ends with files failed the operator is told which and why. The AVI conversions
// run on their own worker; the window stays up, showing them, until the last one has ended.
//
// Threads: window thread only; the writer it drives is fed by the stream receive threads.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/answer_store.h"
#include "net/dvr_slot.h"
#include "playback/backup_progress_dialog.h"
#include "playback/backup_run.h"
#include "playback/button_stamp.h"

class QDialog;
class QWidget;

namespace quenmar {

class AviConvertThread;
class BackupFilesDialog;
class PlaybackLists;
class ViewModes;

// What the Backup button needs from the window.
class BackupHost {
  public:
    virtual ~BackupHost() = default;
    virtual int CurrentSlot() const = 0;
    virtual bool IsConnected(int slot) const = 0;
    virtual bool Send(int slot, const PktHdr& pkt) = 0;
    virtual AccountRights Rights(int slot) const = 0;
    // The name the slot's DVR is registered under (its folder in the save directory).
    virtual std::string DvrName(int slot) const = 0;
    virtual void AddNoticeLine(const std::string& text) = 0;
    virtual void ShowMessage(const std::string& text) = 0;
    // The statistics line is off while the list is awaited.
    virtual void SetStatsShown(bool shown) = 0;
    virtual void SetBackupButtonDown(bool down) = 0;
    // The slot's keep-alive misses are forgiven once the list wait is over.
    virtual void ResetAliveMiss(int slot) = 0;
};

struct BackupControlOptions {
    int tickMs = 100;
    int stallMs = 30000;
    // The save directory the dialog starts with the first time (empty: the data root).
    std::string saveDirectory;
    // Tests: run the files dialog (answer it without a modal loop) and choose folders.
    std::function<int(BackupFilesDialog&)> runFilesDialog;
    std::function<std::string(const std::string&)> chooseDirectory;
    std::function<void(QDialog&)> prepareDialog;
};

class BackupControls : public QObject {
    Q_OBJECT

  public:
    BackupControls(PlaybackLists& lists, ViewModes& modes, ButtonStamp& stamp,
                   BackupWriter& writer, AviConvertThread& converter, BackupHost& host,
                   QWidget* window, BackupControlOptions options = {});
    ~BackupControls() override;

    void OnButtonBackup();
    // Exit: the run is cancelled (its files closed) and the window goes.
    void Shutdown();

    BackupRun& run() { return *run_; }
    BackupProgressDialog* progressDialog() const { return progress_; }
    bool busy() const;  // a run or a conversion is under way

  private:
    class RunLink;
    void OnListTaken(int slot, std::vector<ListRecord> records);
    void StartRun(int slot, std::vector<BackupListEntry> files, const std::string& saveDirectory);
    void Tick();
    void OnCancel();
    void TakeReports();
    void EndRun(BackupRunEnd end);

    PlaybackLists& lists_;
    ViewModes& modes_;
    ButtonStamp& stamp_;
    AviConvertThread& converter_;
    BackupHost& host_;
    QWidget* window_;
    const BackupControlOptions options_;
    std::unique_ptr<RunLink> link_;
    std::unique_ptr<BackupRun> run_;
    QPointer<BackupProgressDialog> progress_;
    QTimer timer_;
    std::string saveDirectory_;
    bool listPending_ = false;
    std::vector<std::string> failures_;  // of the run under way
};

}  // namespace quenmar
