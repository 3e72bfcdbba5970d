#pragma once

// "WAN DVR Search": asks the lookup server for the address of a DVR by its 6-character host
// name.
//
// "Search" (press filter) takes the host name; one that is not exactly 6 characters shows
// "Please input host name in 6 digits" and nothing is sent. Otherwise the lookup runs on the
// dialog's thread while "Search" is disabled and the name cannot be edited; its result comes
// back to the result field: the server's answer (bytes outside printable ASCII as '?'),
// "TimeOut", or the error. A failure to reach the server ("connect() error" and the other
// socket errors) is also shown as a message box. The lookup's log line goes to the log.
//
// Closing the dialog (Close, Esc, the close box) during a lookup stops it; the dialog closes
// at once.
//
// Controls carry object names: "hostName", "result", "searchButton", "closeButton".
//
// Threads: the dialog and its widgets belong to the GUI thread. A lookup runs on a thread the
// dialog owns; its result comes back as a queued call. Closing and the destructor stop the
// lookup and join its thread (a stopped lookup returns at once), so no call reaches a dialog
// that has gone.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "discovery/wan_lookup.h"
#include "net/dvr_sessions.h"

class QLineEdit;
class QPushButton;

namespace quenmar {

// The press filter interval of "Search".
inline constexpr int kWanSearchPressMs = 1000;

class WanSearchDialog : public QDialog {
    Q_OBJECT

  public:
    // `showMessage` shows a message box over the dialog; `tickClock` drives the press filter
    // (empty: NetTickMs).
    WanSearchDialog(WanLookupSettings settings, std::function<void(const std::string&)> showMessage,
                    PressFilter::TickClock tickClock = {}, QWidget* parent = nullptr);
    ~WanSearchDialog() override;

    const WanLookupSettings& settings() const { return settings_; }
    bool lookingUp() const { return thread_.joinable(); }
    QLineEdit* hostName() const { return hostName_; }
    QLineEdit* result() const { return result_; }
    QPushButton* searchButton() const { return searchButton_; }

  public slots:
    // "Search" (control 1047).
    void OnSearch();
    // Close, Esc and the close box: a lookup under way is stopped first.
    void reject() override;

  private:
    void OnResult(unsigned number, const WanLookupResult& result);
    void StopLookup();
    void SetLookingUp(bool on);

    const WanLookupSettings settings_;
    const std::function<void(const std::string&)> showMessage_;
    PressFilter pressFilter_;
    QLineEdit* hostName_ = nullptr;
    QLineEdit* result_ = nullptr;
    QPushButton* searchButton_ = nullptr;
    // The lookup under way: made here, run on thread_, stopped from here; both go only after
    // the thread has been joined.
    std::unique_ptr<WanLookup> lookup_;
    std::thread thread_;
    unsigned lookupNumber_ = 0;  // a result of an earlier (stopped) lookup is dropped
};

}  // namespace quenmar
