#pragma once

// "LAN DVR Search": lists the DVRs on the local network that answer a broadcast probe.
//
// A search starts as soon as the dialog is first shown, and again on "Search". The list is
// cleared, then shows "Start Search....", one "[n] host=NAME  ip=ADDR" line per answer (the
// name with bytes outside printable ASCII as '?'), the reason when the probe could not go
// out, and "End Search...." once the network has been quiet (see LanSearch for the limits).
// From its start until "End Search...." is shown the dialog is searching: "Search" does
// nothing, and every way of closing it (the Close button, Esc, the window's close box) shows
// " Please wait and try again." instead. "Search" and "Close" share one press filter.
//
// Controls carry object names: "lines", "searchButton", "closeButton".
//
// Threads: the dialog and its widgets belong to the GUI thread. Each search runs on a thread
// the dialog owns; its lines come back as queued calls. CloseNow and the destructor stop a
// search under way and join its thread (the search ends at once when stopped), so no call
// reaches a dialog that has gone.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "discovery/lan_search.h"
#include "net/dvr_sessions.h"

class QListWidget;
class QPushButton;

namespace quenmar {

// The press filter interval of "Search" and "Close".
inline constexpr int kLanSearchPressMs = 1000;

class LanSearchDialog : public QDialog {
    Q_OBJECT

  public:
    // `showMessage` shows a message box over the dialog; `tickClock` drives the press filter
    // (empty: NetTickMs).
    LanSearchDialog(LanSearchSettings settings, std::function<void(const std::string&)> showMessage,
                    PressFilter::TickClock tickClock = {}, QWidget* parent = nullptr);
    ~LanSearchDialog() override;

    const LanSearchSettings& settings() const { return settings_; }
    bool searching() const { return searching_; }
    QListWidget* lines() const { return lines_; }
    QPushButton* searchButton() const { return searchButton_; }
    QPushButton* closeButton() const { return closeButton_; }

    // The window's shutdown: stops a search under way and closes the dialog even while it
    // searches.
    void CloseNow();

  public slots:
    // "Search": press filter; starts a search unless one is under way.
    void OnSearch();
    // "Close": press filter; closes the dialog unless a search is under way.
    void OnClose();
    // Esc and the close box: the same as "Close".
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void OnInitDialog();
    void StartSearch();
    void OnEvent(const LanSearchEvent& event);
    void StopSearch();

    const LanSearchSettings settings_;
    const std::function<void(const std::string&)> showMessage_;
    PressFilter pressFilter_;
    QListWidget* lines_ = nullptr;
    QPushButton* searchButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    bool initialized_ = false;
    bool searching_ = false;
    bool closing_ = false;  // CloseNow: lines still coming are dropped
    // The running search: made here, run on thread_, stopped from here; both go only after
    // the thread has been joined.
    std::unique_ptr<LanSearch> search_;
    std::thread thread_;
};

}  // namespace quenmar
