#pragma once

// The three list buttons of the playback page: PlayBack List, Event List and Log List. Each
// asks the current DVR for its list, waits for it without blocking the window (a progress
// window with Cancel for the two calendars, a plain wait for the log list), then opens the
// calendar or the table; a date chosen in the playback calendar starts remote playback there,
// an event chosen in the event calendar plays that event on its channel.
//
// The wait is the polled ListWait, driven by a timer on the window's thread; its outcome's
// message ("PB List Time Out!", "Event List Void!", ...) is shown, Cancel ends it silently.
// Only one list is asked for at a time; a press while a wait runs is ignored.
//
// Threads: window thread only; the answers arrive in the AnswerStore from the command receive
// threads. The owner deletes it before the AnswerStore goes (it is not a child of the window).
// The Backup button's list goes through the same wait (BeginBackupList).

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "net/answer_store.h"
#include "playback/list_wait.h"
#include "playback/playback_packets.h"
#include "playback/view_modes.h"

class QWidget;

namespace quenmar {

// What the lists need from the window.
class PlaybackListHost {
  public:
    virtual ~PlaybackListHost() = default;
    virtual int CurrentSlot() const = 0;
    virtual bool IsConnected(int slot) const = 0;
    virtual bool Send(int slot, const PktHdr& pkt) = 0;
    // The slot's keep-alive check is suspended while its list is awaited.
    virtual void SetKeepAliveCheck(int slot, bool on) = 0;
    // The list's button is shown pressed while its list is awaited or shown.
    virtual void SetListButtonDown(ListKind kind, bool down) = 0;
    virtual void ShowMessage(const std::string& text) = 0;
    // An event plays on its channel alone.
    virtual void ShowSingleChannel(int channel) = 0;
    // The local date and time (the request's months and the calendars' opening time).
    virtual PlaybackTime Now() const = 0;
};

struct PlaybackListOptions {
    // Per kind; empty: DefaultListWaitLimits.
    std::function<ListWaitLimits(ListKind)> limits;
    int pollMs = 10;
    // Runs a dialog the lists open (tests answer it without a modal loop); empty: exec().
    std::function<int(QDialog&)> runDialog;
    // Dresses a dialog before it is shown (the window's look).
    std::function<void(QDialog&)> prepareDialog;
};

class PlaybackLists : public QObject {
    Q_OBJECT

  public:
    PlaybackLists(AnswerStore& answers, ViewModes& modes, ButtonStamp& stamp,
                  PlaybackListHost& host, QWidget* window, PlaybackListOptions options = {});
    ~PlaybackLists() override;

    void OnButtonPlayback();
    void OnButtonEventOpen();
    void OnButtonLogList();
    // The backup list of `slot` (the Backup button has checked the slot): BACK_REQ_LIST, the
    // wait with its progress window; `taken` gets the list when it came whole, `ended` runs
    // after every outcome (taken, timed out, cancelled). False when a wait already runs.
    bool BeginBackupList(int slot, std::function<void(std::vector<ListRecord>)> taken,
                         std::function<void()> ended);

    bool waiting() const { return wait_ != nullptr; }
    // The progress window of the running wait (null without one).
    QProgressDialog* progress() const { return progress_; }

  private:
    bool Begin(ListKind kind, int slot, const PktHdr& request, const char* sendError);
    void Poll();
    void Finish();
    void FinishBackupList(ListWait& wait);
    void ShowPlaybackCalendar(std::vector<ListRecord> records);
    void ShowEventCalendar(std::vector<ListRecord> records);
    void ShowLogList(std::vector<ListRecord> records);
    bool SendEventStart(int slot, const std::string& name);
    int Run(QDialog& dialog);

    AnswerStore& answers_;
    ViewModes& modes_;
    ButtonStamp& stamp_;
    PlaybackListHost& host_;
    QWidget* window_;
    const PlaybackListOptions options_;
    std::unique_ptr<ListWait> wait_;
    ListKind kind_ = ListKind::kPlayback;
    int slot_ = -1;
    QPointer<QProgressDialog> progress_;
    QTimer timer_;
    std::function<void(std::vector<ListRecord>)> backupTaken_;
    std::function<void()> backupEnded_;
};

}  // namespace quenmar
