/*
 * Runs the request-and-wait cycle behind the list buttons. A button handler checks the slot and
 * calls Begin, which records the kind and slot, registers the request with the AnswerStore, sends
 * the packet, suspends the slot's keep-alive, builds the ListWait and, when the kind has a title,
 * a progress window, and then starts the poll timer. Poll advances the wait on each tick and calls
 * Finish once the wait leaves kWaiting. Finish tears the wait down, restores the keep-alive and
 * routes the outcome to the backup callbacks, a message, or the matching dialog. A non-null wait_
 * is the busy flag that every entry point checks, so kind_ and slot_ always describe the one
 * running wait.
 */
#include "playback/playback_lists_qt.h"

#include <QDialog>
#include <QProgressDialog>
#include <utility>

#include "base/log.h"
#include "playback/backup_packets.h"
#include "playback/calendar_index.h"
#include "playback/calendar_input.h"
#include "playback/event_calendar_dialog.h"
#include "playback/list_records.h"
#include "playback/log_list_dialog.h"
#include "playback/playback_calendar_dialog.h"

namespace quenmar {
namespace {

// The progress bar runs from 0 to this value, and it is the scale handed to ListWait::Progress on
// each tick.
constexpr int kProgressRange = 3000;
constexpr char kPleaseConnect[] = "Please connect DVR";

}  // namespace

PlaybackLists::PlaybackLists(AnswerStore& answers, ViewModes& modes, ButtonStamp& stamp,
                             PlaybackListHost& host, QWidget* window, PlaybackListOptions options)
    : answers_(answers),
      modes_(modes),
      stamp_(stamp),
      host_(host),
      window_(window),
      options_(std::move(options)) {
    // The interval comes from the options (10 ms unless set). The timer runs only between Begin
    // and Finish, or until the destructor stops it.
    timer_.setInterval(options_.pollMs);
    connect(&timer_, &QTimer::timeout, this, &PlaybackLists::Poll);
}

PlaybackLists::~PlaybackLists() {
    // The timer is stopped first, so Poll cannot fire into a half-destroyed object.
    timer_.stop();
    wait_.reset();  // gives the request up
    // progress_ is a QPointer: if the window has already deleted the progress dialog, it reads as
    // null here and the delete does nothing.
    delete progress_;
}

// prepareDialog dresses the dialog before it runs, and the return value is the dialog's result
// code (QDialog::Accepted on OK).
int PlaybackLists::Run(QDialog& dialog) {
    if (options_.prepareDialog) options_.prepareDialog(dialog);
    return options_.runDialog ? options_.runDialog(dialog) : dialog.exec();
}

// Returns whether the packet went out. The wait starts either way, and the id taken before the
// send is the one the ListWait watches for in the store.
bool PlaybackLists::Begin(ListKind kind, int slot, const PktHdr& request, const char* sendError) {
    kind_ = kind;
    slot_ = slot;
    const std::uint64_t id = answers_.BeginRequest(kind, slot);
    // A failed send is only traced: the wait then runs into its time-out.
    const bool sent = host_.Send(slot, request);
    if (!sent) WriteLog("%s", sendError);
    // Turned back on only in Finish, whatever the outcome of the wait.
    host_.SetKeepAliveCheck(slot, false);
    const ListWaitLimits limits =
        options_.limits ? options_.limits(kind) : DefaultListWaitLimits(kind);
    // The wait's start time is taken after the send, so its limits count from the moment of the
    // request.
    wait_ = std::make_unique<ListWait>(answers_, kind, id, SteadyNowMs(), limits);

    const std::string_view title = ListWaitTitle(kind);
    // A kind with an empty title gets no progress window; Poll and Finish check progress_ for null
    // for this case.
    if (!title.empty()) {
        progress_ = new QProgressDialog(
            QString::fromLatin1(kListWaitText.data(), static_cast<int>(kListWaitText.size())),
            "Cancel", 0, kProgressRange, window_);
        progress_->setObjectName("listProgress");
        progress_->setWindowTitle(
            QString::fromLatin1(title.data(), static_cast<int>(title.size())));
        // Non-modal keeps the window usable during the wait, and a minimum duration of 0 shows the
        // progress window at once. With auto close and auto reset off, reaching the maximum
        // neither hides nor resets it; only Finish takes it down.
        progress_->setWindowModality(Qt::NonModal);
        progress_->setMinimumDuration(0);
        progress_->setAutoClose(false);
        progress_->setAutoReset(false);
        // Cancel reaches the wait both through this signal and through Poll's wasCanceled check.
        // The lambda tests wait_ because Finish may already have moved the wait out.
        connect(progress_, &QProgressDialog::canceled, this, [this] {
            if (wait_) wait_->Cancel();
        });
        progress_->show();
    }
    timer_.start();
    return sent;
}

void PlaybackLists::Poll() {
    if (!wait_) return;
    const std::int64_t now = SteadyNowMs();
    if (progress_ && progress_->wasCanceled()) wait_->Cancel();
    // While the wait is kWaiting, only the bar moves; any other state (taken, timed out,
    // cancelled) ends it.
    if (wait_->Poll(now) == ListWaitState::kWaiting) {
        if (progress_) progress_->setValue(wait_->Progress(now, kProgressRange));
        return;
    }
    Finish();
}

void PlaybackLists::Finish() {
    timer_.stop();
    // wait_ is emptied first so waiting() reads false from here on; the local keeps the ListWait
    // alive while its outcome is read.
    std::unique_ptr<ListWait> wait = std::move(wait_);
    if (progress_) {
        progress_->hide();
        // The progress window is hidden now and freed later by the event loop; the null keeps
        // progress() from handing it out.
        progress_->deleteLater();
        progress_ = nullptr;
    }
    host_.SetKeepAliveCheck(slot_, true);
    // The backup list is routed before the kTaken test because its callbacks handle every outcome
    // themselves.
    if (kind_ == ListKind::kBackup) {
        FinishBackupList(*wait);
        return;
    }
    if (wait->state() != ListWaitState::kTaken) {
        host_.SetListButtonDown(kind_, false);
        const std::string_view message = wait->Message();
        // An outcome with an empty message, as after Cancel, ends the wait without showing
        // anything.
        if (!message.empty()) host_.ShowMessage(std::string(message));
        return;
    }
    std::vector<ListRecord> records = wait->TakeRecords();
    // The playback and event buttons are released before their calendar opens. The log button is
    // released only after the table is closed, so it stays down while the table is shown.
    switch (kind_) {
        case ListKind::kPlayback:
            host_.SetListButtonDown(kind_, false);
            ShowPlaybackCalendar(std::move(records));
            break;
        case ListKind::kEvent:
            host_.SetListButtonDown(kind_, false);
            ShowEventCalendar(std::move(records));
            break;
        case ListKind::kLog:
            ShowLogList(std::move(records));
            host_.SetListButtonDown(kind_, false);
            break;
        case ListKind::kBackup:
            break;  // FinishBackupList
    }
}

void PlaybackLists::FinishBackupList(ListWait& wait) {
    // The callbacks are cleared before they run, so a callback that starts another backup list
    // installs fresh ones. wait_ is already null, so that new start is accepted.
    auto taken = std::exchange(backupTaken_, {});
    auto ended = std::exchange(backupEnded_, {});
    if (wait.state() == ListWaitState::kTaken) {
        if (taken) taken(wait.TakeRecords());
    } else if (const std::string_view message = wait.Message(); !message.empty()) {
        host_.ShowMessage(std::string(message));
    }
    // Runs last on every outcome: after taken for a whole list, after the message otherwise.
    if (ended) ended();
}

bool PlaybackLists::BeginBackupList(int slot, std::function<void(std::vector<ListRecord>)> taken,
                                    std::function<void()> ended) {
    // A running wait refuses the request, and the callbacks passed in are dropped.
    if (wait_) return false;
    backupTaken_ = std::move(taken);
    backupEnded_ = std::move(ended);
    const bool sent = Begin(ListKind::kBackup, slot, MakeBackupListRequest(),
                            "Error Send BACK_REQ_LIST");
    if (sent) WriteLog("Send BACK_REQ_LIST");
    // True even when the send failed: the wait then times out, and ended still runs.
    return true;
}

void PlaybackLists::OnButtonPlayback() {
    if (wait_) return;
    const int slot = host_.CurrentSlot();
    WriteLog("OnButtonPlayback() Call ");
    WriteLog("m_indexSelect = %d", slot);
    if (!host_.IsConnected(slot)) {
        host_.ShowMessage(kPleaseConnect);
        return;
    }
    host_.SetListButtonDown(ListKind::kPlayback, true);
    const PlaybackTime now = host_.Now();
    // The request is built from the host's current year and month; for May 2024 it covers 1 May
    // 2023 to 31 May 2024.
    Begin(ListKind::kPlayback, slot, MakePlaybackListRequest(now.year, now.month),
          "Error Send PB_REQ_LIST");
}

void PlaybackLists::OnButtonEventOpen() {
    if (wait_) return;
    // The event button is debounced by the press stamp. It is shown pressed before the connection
    // check and released without a message when the slot is not connected.
    if (!stamp_.Pass(kTransportPressMs)) return;
    const int slot = host_.CurrentSlot();
    host_.SetListButtonDown(ListKind::kEvent, true);
    WriteLog("Event m_indexSelect = %d", slot);
    if (!host_.IsConnected(slot)) {
        host_.SetListButtonDown(ListKind::kEvent, false);
        return;
    }
    Begin(ListKind::kEvent, slot, MakeEventListRequest(), "Error Send EVENT_REQ_LIST");
}

void PlaybackLists::OnButtonLogList() {
    if (wait_) return;
    const int slot = host_.CurrentSlot();
    if (!host_.IsConnected(slot)) {
        host_.ShowMessage(kPleaseConnect);
        return;
    }
    host_.SetListButtonDown(ListKind::kLog, true);
    Begin(ListKind::kLog, slot, MakeLogListRequest(), "Error Send BACK_REQ_LIST");
}

void PlaybackLists::ShowPlaybackCalendar(std::vector<ListRecord> records) {
    std::vector<PlaybackEntry> entries;
    entries.reserve(records.size());
    for (const ListRecord& r : records)
        entries.push_back(ParsePlaybackEntry(r));
    // The raw records are released before the modal calendar runs, since only the parsed entries
    // are needed.
    records = {};
    PlaybackCalendarDialog dialog(
        PlaybackCalendarIndex(entries), host_.Now(),
        [this](const std::string& t) { host_.ShowMessage(t); }, window_);
    if (Run(dialog) != QDialog::Accepted) return;
    // The slot may have gone while the calendar was open.
    if (!host_.IsConnected(slot_) || host_.CurrentSlot() != slot_) return;
    modes_.SendPlaybackStart(dialog.selectedTime());
}

void PlaybackLists::ShowEventCalendar(std::vector<ListRecord> records) {
    std::vector<EventEntry> entries;
    entries.reserve(records.size());
    for (const ListRecord& r : records)
        entries.push_back(ParseEventEntry(r));
    records = {};
    EventCalendarDialog dialog(
        EventCalendarIndex(entries), host_.Now(),
        [this](const std::string& t) { host_.ShowMessage(t); }, window_);
    if (Run(dialog) != QDialog::Accepted) return;
    // A switched slot drops the choice. The connection and an empty event name are checked by
    // SendEventStart, and a refused send leaves the mode and the channel view as they were.
    if (host_.CurrentSlot() != slot_) return;
    if (!SendEventStart(slot_, dialog.eventRequestName())) return;
    modes_.OnEventPlaybackStarted();
    host_.ShowSingleChannel(dialog.channelIndex());
}

// False, without a message, when the slot is not connected, the name is empty, or the send fails.
bool PlaybackLists::SendEventStart(int slot, const std::string& name) {
    if (!host_.IsConnected(slot) || name.empty()) return false;
    if (!host_.Send(slot, MakeEventStart(name))) {
        WriteLog("CMD_EVENT_START_REQ!");
        return false;
    }
    return true;
}

void PlaybackLists::ShowLogList(std::vector<ListRecord> records) {
    std::vector<LogEntry> entries;
    entries.reserve(records.size());
    for (const ListRecord& r : records)
        entries.push_back(ParseLogEntry(r));
    // The log table only shows the entries, so its dialog result is not used.
    LogListDialog dialog(entries, window_);
    Run(dialog);
}

}  // namespace quenmar
