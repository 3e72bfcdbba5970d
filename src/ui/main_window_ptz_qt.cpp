// The main window's side of PTZ: the DVR connections the commands go out on, and what the
// buttons need to know of the window.

#include "base/data_root.h"
#include "media/display_state.h"
#include "ptz/ptz_controls_qt.h"
#include "ui/command_panel_widget.h"
#include "ui/dark_style_widget.h"
#include "ui/main_window.h"
#include "ui/message_box_widget.h"

namespace quenmar {

class MainDialog::PtzHooks final : public PtzHost, public PtzLink {
  public:
    explicit PtzHooks(MainDialog& w) : w_(w) {}

    // PtzLink: the PTZ controller's worker and the tour threads.
    bool SlotOnline(int slot) const override {
        return slot >= 0 && slot < kDvrSlots && w_.sessions_->Slot(slot).glBConnect.load() == 1;
    }
    bool Send(int slot, const PktHdr& packet) override {
        return w_.sessions_->SendCommand(slot, packet) > 0;
    }

    // PtzHost: the window thread.
    bool CurrentSlotConnected() const override { return w_.IsConnected(CurrentSlot(w_.view_)); }
    bool CurrentViewLive() const override {
        // A group view is always live.
        return w_.view_.m_bGroupView.load() != 0 ||
               w_.modes_->ModeOf(CurrentSlot(w_.view_)) == ViewMode::kLive;
    }
    std::optional<PtzTarget> Target() const override {
        return SelectPtzTarget(w_.view_, w_.display_);
    }
    void ShowButton(int control, bool pressed) override {
        if (w_.commands_) w_.commands_->SetHighlighted(control, pressed);
    }
    void ShowMessage(const std::string& text) override {
        quenmar::ShowMessage(&w_, QString::fromStdString(text));
    }

  private:
    MainDialog& w_;
};

void MainDialog::PtzHooksDeleter::operator()(PtzHooks* hooks) const {
    delete hooks;
}

void MainDialog::CreatePtz() {
    ptzHooks_.reset(new PtzHooks(*this));
    PtzControlOptions options = options_.ptz;
    if (options.aliasFile.empty()) options.aliasFile = DataPath(data_file::kPtzAliasFile);
    if (options.presetFile.empty()) options.presetFile = DataPath(data_file::kPtzPresetFile);
    if (!options.prepareDialog) options.prepareDialog = [](QDialog& d) { ApplyDarkStyle(&d); };
    ptz_ = std::make_unique<PtzControls>(*ptzHooks_, *ptzHooks_, this, std::move(options));
}

}  // namespace quenmar
