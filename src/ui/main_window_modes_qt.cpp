// The main window's side of the view modes: how a mode change reaches the DVR slots and the
// screen, and the commands of the transport and mode buttons.

#include <QMessageBox>
#include <QTimer>

#include "playback/calendar_input.h"

#include "media/display_layouts.h"
#include "ui/command_panel_widget.h"
#include "ui/commands.h"
#include "ui/dark_style_widget.h"
#include "ui/main_window.h"
#include "ui/message_box_widget.h"
#include "ui/notice_window.h"

namespace quenmar {

// One object serves ViewModes and PlaybackLists as their link to the DVR sessions, their screen
// and their list host, each call forwarding to the window.
class MainDialog::ModeHooks : public PlaybackLink, public PlaybackScreen, public PlaybackListHost {
  public:
    explicit ModeHooks(MainDialog& w) : w_(w) {}

    // PlaybackLink
    bool IsConnected(int slot) const override { return w_.IsConnected(slot); }
    bool Send(int slot, const PktHdr& pkt) override {
        // True only when SendCommand reports a positive count.
        return w_.sessions_->SendCommand(slot, pkt) > 0;
    }
    AccountRights Rights(int slot) const override {
        // A slot outside the DVR range gets default rights.
        return slot >= 0 && slot < kDvrSlots ? w_.sessions_->Slot(slot).Rights() : AccountRights{};
    }
    ViewMode LoadMode(int slot) const override {
        const int mode = w_.sessions_->Slot(slot).ViewMode.load();
        // Any stored value other than the playback and file-play codes reads as live.
        return mode == kViewPlayback   ? ViewMode::kPlayback
               : mode == kViewFilePlay ? ViewMode::kFilePlay
                                       : ViewMode::kLive;
    }
    void StoreMode(int slot, ViewMode mode) override {
        w_.sessions_->Slot(slot).ViewMode.store(static_cast<int>(mode));
    }

    // PlaybackScreen
    void ShowMessage(const std::string& text) override {
        quenmar::ShowMessage(&w_, QString::fromStdString(text));
    }
    void AddNoticeLine(const std::string& text) override { w_.AddNoticeLine(text); }
    void ShowControls(ViewMode mode) override { w_.commands_->ShowPage(mode); }
    void SetPlayButtonDown(bool down) override {
        w_.commands_->SetHighlighted(kCmdPlay, down);
        // The file stream's pause follows the same flag as the Play button's highlight.
        if (w_.fileStream_) w_.fileStream_->SetPaused(down);
    }
    void SetModeManagerDown(bool down) override {
        w_.commands_->SetHighlighted(kCmdModeManager, down);
    }
    void RelayPanes(int slot) override {
        // In group mode the panes are left as they are.
        if (!w_.groupMode_) w_.layouts_->ShowSelectWindow(slot);
    }
    // Clears every pane whatever slot is named.
    void ClearPanes(int /*slot*/) override { w_.layouts_->ClearPanes(); }
    void SetCaptionsShown(bool shown) override {
        w_.display_.m_bShowCaption.store(shown ? 1 : 0);
        // The OSD button is highlighted when captions are hidden, the inverse of the caption flag.
        w_.commands_->SetHighlighted(kCmdOsd, !shown);
    }
    bool FullScreen() const override { return w_.display_.m_bFullScreen.load() != 0; }
    // The E-map is not part of the window yet, so it is never shown.
    bool EmapShown(int slot) const override { return w_.EmapShownFor(slot); }
    void After(int ms, std::function<void()> work) override {
        // With the window as context, Qt drops the work if the window is destroyed before the
        // timer fires.
        QTimer::singleShot(ms, &w_, std::move(work));
    }

    // PlaybackListHost
    int CurrentSlot() const override { return w_.view_.m_indexSelect.load(); }
    void SetKeepAliveCheck(int slot, bool on) override {
        // Slots outside the DVR range are ignored.
        if (slot >= 0 && slot < kDvrSlots) w_.sessions_->Slot(slot).m_bAliveCheck.store(on ? 1 : 0);
    }
    void SetListButtonDown(ListKind kind, bool down) override {
        // Any kind other than playback, event or log lists maps to the Backup button.
        const int control = kind == ListKind::kPlayback ? kCmdPlaybackList
                            : kind == ListKind::kEvent  ? kCmdEventList
                            : kind == ListKind::kLog    ? kCmdLogList
                                                        : kCmdBackup;
        w_.commands_->SetHighlighted(control, down);
    }
    void ShowSingleChannel(int channel) override { w_.layouts_->ShowSingleChannel(channel); }
    PlaybackTime Now() const override { return LocalNow(); }

  private:
    MainDialog& w_;
};

// Defined here, where ModeHooks is a complete type, so the owning pointer can delete it.
void MainDialog::ModeHooksDeleter::operator()(ModeHooks* hooks) const {
    delete hooks;
}

void MainDialog::CreateModes() {
    modeHooks_.reset(new ModeHooks(*this));
    // The hooks must exist before ViewModes, which keeps references to them; the slot lambda reads
    // the current selection at each call rather than once.
    modes_ = std::make_unique<ViewModes>(*modeHooks_, *modeHooks_, LocalHooks(), stamp_,
                                         [this] { return view_.m_indexSelect.load(); });
    PlaybackListOptions lists = options_.lists;
    // Dialogs of the lists get the dark style unless the options supply their own preparation.
    if (!lists.prepareDialog) lists.prepareDialog = [](QDialog& d) { ApplyDarkStyle(&d); };
    // PlaybackLists is built after modes_ because it takes a reference to it.
    lists_ = std::make_unique<PlaybackLists>(sessions_->Answers(), *modes_, stamp_, *modeHooks_,
                                             this, std::move(lists));
}

QWidget* MainDialog::noticeBox(int slot) const {
    // Also null once a box has been closed, since each box deletes itself on close and the
    // QPointer then clears.
    return slot >= 0 && slot < kDvrSlots ? noticeBoxes_[static_cast<std::size_t>(slot)].data()
                                         : nullptr;
}

void MainDialog::ShowNoticeBox(int slot, const std::string& text) {
    if (slot < 0 || slot >= kDvrSlots) return;
    // One box per DVR, never modal: a DVR that sends notices in a burst replaces the text
    // instead of stacking boxes, and nothing waits for the operator.
    QPointer<QWidget>& box = noticeBoxes_[static_cast<std::size_t>(slot)];
    // A never-made or already-closed box casts to null here, so a fresh box is created.
    auto* shown = qobject_cast<QMessageBox*>(box.data());
    if (shown == nullptr) {
        shown = new QMessageBox(QMessageBox::Information, kDefaultMessageCaption, QString(),
                                QMessageBox::Ok, this);
        // Each slot's box gets its own name, such as noticeBox3 for slot 3.
        shown->setObjectName(QString("noticeBox%1").arg(slot));
        shown->setModal(false);
        // Deleted on close, which clears the stored QPointer and lets the next notice build a new
        // box.
        shown->setAttribute(Qt::WA_DeleteOnClose);
        box = shown;
    }
    shown->setText(QString::fromStdString(text));
    shown->show();
    // raise brings an already open box back in front when its text is replaced.
    shown->raise();
}

bool MainDialog::RunModeCommand(int control) {
    // Returns true for the mode, transport and list buttons it handles and false for any other
    // control id.
    switch (control) {
        case kCmdModeLiveView:
            modes_->OnModeLiveView();
            return true;
        case kCmdModePlayback:
            modes_->OnModePlayback();
            return true;
        case kCmdModeFilePlay:
            modes_->OnModeFileplay();
            return true;
        case kCmdModeManager:
            modes_->OnButtonModemanager();
            return true;
        case kCmdPlay:
            modes_->OnButtonPlay();
            return true;
        case kCmdFastBack:
            modes_->OnButtonFastBack();
            return true;
        case kCmdBack:
            modes_->OnButtonBack();
            return true;
        case kCmdNext:
            modes_->OnButtonNext();
            return true;
        case kCmdFastForward:
            modes_->OnButtonFastForward();
            return true;
        case kCmdReversePlay:
            modes_->OnButtonReversePlay();
            return true;
        case kCmdPlaybackList:
            lists_->OnButtonPlayback();
            return true;
        case kCmdEventList:
            lists_->OnButtonEventOpen();
            return true;
        case kCmdLogList:
            lists_->OnButtonLogList();
            return true;
        default:
            return false;
    }
}

void MainDialog::EnterLiveMode(int /*previousSlot*/) {
    // A login made the new current slot live while the one before was not.
    Post([this] {
        commands_->ShowPage(ViewMode::kLive);
        commands_->SetHighlighted(kCmdModeManager, false);
    });
}

}  // namespace quenmar
