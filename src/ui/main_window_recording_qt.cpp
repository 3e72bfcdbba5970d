// The main window's side of recording: what the record commands need from the window.

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>
#include <ctime>

#include "base/log.h"
#include "media/display_layouts.h"
#include "ui/command_panel_widget.h"
#include "ui/commands.h"
#include "ui/main_window.h"
#include "ui/message_box_widget.h"

namespace quenmar {

// Answers the recorder's questions about the current slot, layout, settings and dialogs, and
// reflects its state on the record buttons.
class MainDialog::RecordingHooks : public RecordingHost {
  public:
    explicit RecordingHooks(MainDialog& w) : w_(w) {}

    int CurrentSlot() const override { return w_.view_.m_indexSelect.load(); }
    bool IsConnected(int slot) const override { return w_.IsConnected(slot); }
    int ViewModeOf(int slot) const override { return w_.ViewModeOf(slot); }
    int ChannelCount(int slot) const override { return w_.ChannelCount(slot); }
    int SelectedChannel(int slot) const override {
        if (slot < 0 || slot >= kViewSlots) return 0;
        const int c = w_.view_.audioChannel[static_cast<std::size_t>(slot)].load();
        // A slot outside the view range, or a stored channel outside the record range, falls back
        // to channel 0.
        return c >= 0 && c < kRecordChannels ? c : 0;
    }
    // True only when the screen shows the single-pane layout.
    bool SingleLayout() const override { return w_.layouts_->CurrentLayout() == kSplit1; }
    int RecordMode() const override { return w_.settings_.recMode; }
    std::string AviFolderSetting() const override { return w_.store_.selected().entry.aviPath; }
    std::string RawFolderSetting() const override { return w_.settings_.recSavePath; }
    std::optional<std::string> AskDestination(const std::string& folder) override {
        // When the options supply a chooser, it replaces the save dialog entirely.
        if (w_.options_.askAviDestination) return w_.options_.askAviDestination(folder);
        QFileDialog dialog(&w_, QString(), QString::fromStdString(folder),
                           QStringLiteral("AVI files (*.avi)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("avi"));
        // Keeps Qt's overwrite confirmation, and the default suffix adds .avi to a name typed
        // without one.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
        // A cancelled dialog or one with no selected file gives no destination.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().first().toStdString();
    }
    void ShowMessage(const std::string& text) override {
        quenmar::ShowMessage(&w_, QString::fromStdString(text));
    }
    void OpenFolder(const std::string& folder) override {
        // A supplied folder opener replaces the desktop service.
        if (w_.options_.openFolder) return w_.options_.openFolder(folder);
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
    }
    void RequestChannels() override {
        if (w_.view_.m_bGroupView.load() != 0) return;  // the group's own requests stand
        // Channels are requested only when the current slot is connected.
        if (w_.IsConnected(CurrentSlot())) w_.layouts_->RequestChannels();
    }
    void ShowRecordingState(bool slotRecording, bool channelRecording) override {
        if (!w_.commands_) return;
        for (auto [id, on] :
             {std::pair{kCmdSavingAvi, slotRecording}, std::pair{kCmdRecord, channelRecording}}) {
            QToolButton* b = w_.commands_->Button(id);
            // Each button is set only when its checked state differs from what the recorder
            // reports.
            if (b && b->isChecked() != on) b->setChecked(on);
        }
    }
    std::tm LocalNow() const override {
        const std::time_t now = std::time(nullptr);
        std::tm t{};
        // Converts with localtime_r, which fills the caller's own struct.
        localtime_r(&now, &t);
        return t;
    }

  private:
    MainDialog& w_;
};

void MainDialog::RecordingHooksDeleter::operator()(RecordingHooks* hooks) const {
    delete hooks;
}

void MainDialog::CreateRecording() {
    recordingHooks_.reset(new RecordingHooks(*this));
    // The host is attached before recovery and the state refresh, which run in that order.
    recording_->SetHost(recordingHooks_.get());
    // Recordings a killed viewer left behind are finished before anything new is recorded.
    recording_->RecoverInterrupted({AviFolderOf(store_.selected().entry.aviPath)});
    recording_->RefreshState();
}

}  // namespace quenmar
