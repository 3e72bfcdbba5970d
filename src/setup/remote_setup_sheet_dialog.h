#pragma once

// The "RemoteControl" sheet: the pages that show and change the settings of one connected DVR,
// as tabs in the order "Q-Setup", "Camera-Info", "Display", "Record_Setup", "Event", "Network",
// "DVR-Information".
//
// Reading: a page reads its block from the DVR the first time it is shown and on "Reload".
// The read and its wait run on the sheet's worker; meanwhile the sheet is disabled but keeps
// painting. A failed read shows "Send Message Error!" or "Request Time Out! click reload
// button"; an answered one fills the page and is kept, as received, for the page's writes.
//
// Writing ("Set Config"): a press filter per kind on the window's shared press stamp (camera,
// network and quick setup 1000 ms; display, record and event 300 ms); a page without an
// answered read since the sheet opened (the camera page: without the chosen channel's record)
// sends nothing; the controls go into the form, the page's checks and question run, and only
// then the write goes out on the worker. A write that could not be sent shows "Send Message
// Error!"; one that may have left in part has cut the DVR's command stream, so the slot is
// disconnected and the sheet closes. Nothing a write does changes the DVR's stored answers.
//
// The sheet cannot be closed while a read or write is under way (a write's send ends within
// the transport's limit), so closing it never waits for the DVR.
//
// Threads: GUI thread; the exchanges on the worker thread, whose results come back as queued
// calls. The sessions and the host's callbacks must outlive the sheet.

#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/dvr_sessions.h"
#include "setup/session_setup_link.h"
#include "setup/setup_exchange.h"
#include "setup/setup_form.h"
#include "setup/setup_worker.h"

class QDialogButtonBox;
class QTabWidget;

namespace quenmar {

class SetupPage;

// Press filter intervals of "Set Config".
inline constexpr int kSetupLongPressMs = 1000;  // camera, network, quick setup
inline constexpr int kSetupShortPressMs = 300;  // display, record, event
int SetConfigPressMs(SetupKind kind);

// What the sheet needs of the window.
struct RemoteSetupHost {
    // The shared press stamp: whether a press with this interval is to be handled (a press too
    // soon only moves the stamp), and storing it when a write goes out.
    std::function<bool(int intervalMs)> pressPasses;
    std::function<void()> storePress;
    std::function<void(const std::string& text)> showMessage;
    // A Yes/No question: true only for Yes.
    std::function<bool(const std::string& text)> askYesNo;
    // After a write that may have left in part (window thread).
    std::function<void(int slot)> disconnectSlot;
};

class RemoteSetupSheet : public QDialog {
    Q_OBJECT

  public:
    RemoteSetupSheet(DvrSessions& sessions, int slot, RemoteSetupHost host, SetupWaits waits = {},
                     QWidget* parent = nullptr);
    ~RemoteSetupSheet() override;

    // The page of a kind; what "Reload" and "Set Config" on it do.
    SetupPage* page(SetupKind kind) const;
    QTabWidget* tabs() const { return tabs_; }
    void Reload(SetupKind kind);
    void SetConfig(SetupKind kind);
    // A read or write is under way (the sheet is disabled).
    bool busy() const { return pending_ > 0; }
    // Exit: drops the exchanges not yet started, cuts a read's wait short and closes the
    // sheet even while it is busy.
    void CloseNow();
    int slot() const { return slot_; }

  public slots:
    void accept() override;
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    struct PageState {
        SetupPage* page = nullptr;
        bool asked = false;               // shown once: its first read was started
        bool answered = false;            // a read was answered since the sheet opened
        std::vector<std::uint8_t> block;  // the slot's block as that read received it
        std::array<std::vector<std::uint8_t>, kSetupCameraChannels> records;  // the camera's
    };

    PageState& State(SetupKind kind) { return pages_[static_cast<std::size_t>(kind)]; }
    void OnTabShown(int index);
    void StartRead(SetupKind kind);
    void OnRead(const SetupReadOutcome& outcome);
    void OnWrite(SetupKind kind, SetupSetResult result, std::optional<int> newFormat);
    // The block a write of the kind is built over; empty when there is none.
    std::vector<std::uint8_t> Received(SetupKind kind);
    // Shows the camera chooser's channel as received (empty when its record has not come).
    void ShowCameraChannel();
    void UpdateEnabled();

    DvrSessions& sessions_;
    const int slot_;
    const RemoteSetupHost host_;
    const SetupWaits waits_;
    const SetupContext context_;
    const int channels_;
    SessionSetupLink link_;
    std::array<PageState, kSetupKinds> pages_;
    QTabWidget* tabs_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    int pending_ = 0;  // jobs posted whose result has not come back
    bool shownOnce_ = false;
    bool closing_ = false;  // CloseNow: results still coming are dropped
    // Last: stopped and joined first, before anything its jobs use.
    std::unique_ptr<SetupWorker> worker_;
};

}  // namespace quenmar
