#pragma once

// "Network Bacup...": the modeless window that follows a backup download. It shows the
// current file's name, a bar of its percentage (0..100), the file's number among the files
// chosen ("%d / %d") and the bytes received ("[%d%% ::  %d / %d ]").
//
// It has no timer of its own: its owner copies the download's state on each tick of its
// 100 ms timer and hands it to Show. The window creates nothing and starts nothing.
//
// Cancel (the button, Escape or the close box) emits cancelRequested and nothing else: the
// window stays up until its owner, having stopped the download, hides it with hide(). (Its
// owner must not use close(), which counts as Cancel.)
//
// Controls carry object names: "fileName", "progressBar", "fileCount", "bytesText", "cancel".
//
// Threads: window thread only.

#include <QDialog>

#include "playback/backup_progress.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace quenmar {

class BackupProgressDialog : public QDialog {
    Q_OBJECT

  public:
    // Shown while a file is not being received but its AVI files are being made.
    static constexpr char kConvertingText[] = "Converting to AVI...";

    explicit BackupProgressDialog(QWidget* parent = nullptr);
    ~BackupProgressDialog() override;

    // While a file is being received: the bar and the three texts. While its AVI files are
    // being made: the file's name and kConvertingText, bar and count as they were. Otherwise
    // (between files, or after the run) nothing changes.
    void Show(const BackupProgress& progress);
    // An empty window with the bar at 0: the owner calls it before showing the window for a
    // new run, so the last run's texts are never seen.
    void Reset();

  signals:
    void cancelRequested();

  public slots:
    // Escape and the close box come here: the window stays open.
    void reject() override;

  private:
    QLabel* fileName_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* fileCount_ = nullptr;
    QLabel* bytes_ = nullptr;
};

}  // namespace quenmar
