// The main window's side of the backup download: what the Backup button needs from the window.

#include "base/log.h"
#include "playback/backup_controls_qt.h"
#include "playback/backup_convert.h"
#include "ui/command_panel_widget.h"
#include "ui/commands.h"
#include "ui/dark_style_widget.h"
#include "ui/main_window.h"
#include "ui/message_box_widget.h"

namespace quenmar {

// Adapter through which BackupControls, as BackupHost, reaches the window's sessions, notices and
// command panel. It keeps a reference to the window.
class MainDialog::BackupHooks : public BackupHost {
  public:
    explicit BackupHooks(MainDialog& w) : w_(w) {}

    int CurrentSlot() const override { return w_.view_.m_indexSelect.load(); }
    bool IsConnected(int slot) const override { return w_.IsConnected(slot); }
    bool Send(int slot, const PktHdr& pkt) override {
        return w_.sessions_->SendCommand(slot, pkt) > 0;
    }
    // Slots outside 0 to kDvrSlots-1 get default rights, and DvrName gives them an empty string.
    AccountRights Rights(int slot) const override {
        return slot >= 0 && slot < kDvrSlots ? w_.sessions_->Slot(slot).Rights() : AccountRights{};
    }
    std::string DvrName(int slot) const override {
        if (slot < 0 || slot >= kDvrSlots) return {};
        return w_.sessions_->Slot(slot).DvrName();
    }
    void AddNoticeLine(const std::string& text) override { w_.AddNoticeLine(text); }
    void ShowMessage(const std::string& text) override {
        quenmar::ShowMessage(&w_, QString::fromStdString(text));
    }
    void SetStatsShown(bool shown) override { w_.view_.m_bShowStats.store(shown ? 1 : 0); }
    void SetBackupButtonDown(bool down) override {
        if (w_.commands_) w_.commands_->SetHighlighted(kCmdBackup, down);
    }
    // Zeroes the slot's missed alive count; out-of-range slots are ignored.
    void ResetAliveMiss(int slot) override {
        if (slot >= 0 && slot < kDvrSlots) w_.sessions_->Slot(slot).m_nAliveMiss.store(0);
    }

  private:
    MainDialog& w_;
};

// Defined here, where BackupHooks is a complete type, so the owning pointer can be declared with
// only a forward declaration.
void MainDialog::BackupHooksDeleter::operator()(BackupHooks* hooks) const {
    delete hooks;
}

// The hooks come first because BackupControls keeps a reference to them. A caller's prepareDialog
// is kept; otherwise each backup dialog gets the dark style.
void MainDialog::CreateBackup() {
    backupHooks_.reset(new BackupHooks(*this));
    BackupControlOptions options = options_.backup;
    if (!options.prepareDialog) options.prepareDialog = [](QDialog& d) { ApplyDarkStyle(&d); };
    backup_ = std::make_unique<BackupControls>(*lists_, *modes_, stamp_, *backupWriter_,
                                               *aviConvert_, *backupHooks_, this,
                                               std::move(options));
}

// Each step is skipped for a part not yet created, so this may run before CreateBackup.
void MainDialog::StopBackup() {
    if (backup_) backup_->Shutdown();
    // A conversion under way ends here; its unfinished files are deleted.
    if (aviConvert_) aviConvert_->Stop();
}

}  // namespace quenmar
