/*
 * Links the window's PTZ buttons to the controller and the tour runner. A control id is mapped to
 * a PTZ button and checked against the host; the panel then turns the press into actions for the
 * controller's worker. Callbacks from the worker and the tours reach the window thread through
 * View, which queues each call onto the controls object's thread, where Show updates the panel and
 * the host. The setup dialog runs modally from here, over the preset names and tour table loaded
 * at construction. Once Shutdown has run, presses, dialog commands and shows do nothing.
 */
#include "ptz/ptz_controls_qt.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include "base/log.h"
#include "ptz/ptz_files.h"
#include "ptz/ptz_setup_dialog.h"
#include "ptz/ptz_setup_model.h"

namespace quenmar {

// The controller's and the tours' news, carried to the window thread.
class PtzControls::View final : public PtzButtonView {
  public:
    explicit View(PtzControls& controls) : controls_(controls) {}
    void ShowPressed(PtzButton button, bool pressed) override {
        // Queued onto the controls object's thread, so Show runs on the window thread even when
        // the worker or a tour thread calls this.
        QMetaObject::invokeMethod(
            &controls_, [c = &controls_, button, pressed] { c->Show(button, pressed); },
            Qt::QueuedConnection);
    }
    void TourEnded(int user) {
        QMetaObject::invokeMethod(
            &controls_,
            [c = &controls_, user] {
                // Unless the tour was started again meanwhile.
                if (!c->tours_->Running(user)) c->Show(PtzUserButton(user), false);
            },
            Qt::QueuedConnection);
    }

  private:
    PtzControls& controls_;
};

// The dialog's Goto and Add: queued like a button press, on the camera the buttons drive.
class PtzControls::DialogCommands final : public PresetCommands {
  public:
    explicit DialogCommands(PtzControls& controls) : controls_(controls) {}
    void GotoPreset(int n) override {
        // The target is checked again for each dialog command, so Goto does nothing once the DVR
        // is offline or the view is not live.
        if (const auto target = controls_.CheckedTarget())
            controls_.Submit(*target, controls_.panel_.GotoPreset(n));
    }
    void StorePreset(int n) override {
        if (const auto target = controls_.CheckedTarget())
            controls_.Submit(*target, controls_.panel_.StorePreset(n));
    }

  private:
    PtzControls& controls_;
};

// options_ is declared before names_ and tourTable_, so it has been moved in before their loaders
// read its file names.
PtzControls::PtzControls(PtzLink& link, PtzHost& host, QWidget* window, PtzControlOptions options)
    : link_(link),
      host_(host),
      window_(window),
      options_(std::move(options)),
      names_(LoadPresetNames(options_.aliasFile)),
      tourTable_(LoadTours(options_.presetFile)),
      view_(std::make_unique<View>(*this)) {
    // The ended callback holds the view pointer, not this. view_ is declared before tours_ and
    // controller_, so it is destroyed after both of them.
    tours_ = std::make_unique<PtzTourRunner>(
        link_, options_.clock,
        [view = view_.get()](int user, std::uint64_t) { view->TourEnded(user); });
    controller_ = std::make_unique<PtzController>(link_, *view_, *tours_, options_.clock);
}

PtzControls::~PtzControls() {
    Shutdown();
}

std::optional<PtzTarget> PtzControls::CheckedTarget() const {
    // Checked first, so after Shutdown no press or dialog command reaches the stopped controller.
    if (shutDown_ || !host_.CurrentSlotConnected() || !host_.CurrentViewLive()) return std::nullopt;
    const std::optional<PtzTarget> target = host_.Target();
    // A pane without a camera, or a camera of a DVR that is not online: nothing to drive.
    if (!target || !link_.SlotOnline(target->slot)) return std::nullopt;
    return target;
}

bool PtzControls::OnButton(int control) {
    const std::optional<PtzButton> button = PtzButtonForControl(control);
    if (!button) return false;
    if (*button == PtzButton::kSetup) {
        OpenSetup();
        return true;
    }
    if (const auto target = CheckedTarget()) {
        const int user = PtzUserOf(*button);
        if (user >= 0) {
            // The panel's shown state of the user button decides whether this press stops the tour
            // or starts it.
            const bool running = panel_.Pressed(*button);
            Submit(*target, panel_.PressUser(user, running),
                   tourTable_[static_cast<std::size_t>(user)]);
        } else {
            Submit(*target, panel_.Press(*button));
        }
    }
    // A click toggles a checkable button by itself: show what the press left.
    host_.ShowButton(control, panel_.Pressed(*button));
    return true;
}

void PtzControls::Submit(const PtzTarget& target, PtzActions actions, const PtzTour& tour) {
    controller_->Submit(target, std::move(actions), tour);
}

void PtzControls::Show(PtzButton button, bool pressed) {
    if (shutDown_) return;
    // Tours also end without a press of their button.
    if (PtzUserOf(button) >= 0 && !pressed) panel_.SetShown(button, false);
    host_.ShowButton(PtzControlOf(button), pressed);
}

void PtzControls::StopSlot(int slot) {
    // Callable from any thread: the buttons are released through the view, which queues the work
    // to the window thread.
    for (int user : tours_->StopSlot(slot))
        view_->ShowPressed(PtzUserButton(user), false);
}

void PtzControls::ResetButtons() {
    const int presetNo = panel_.presetNo();
    // The preset number is carried over the reset; all other panel state goes back to its default.
    panel_ = PtzPanel{};
    panel_.SetPresetNo(presetNo);
    for (const PtzButtonInfo& info : PtzButtons()) {
        // A running tour keeps its button.
        const int user = PtzUserOf(info.button);
        if (user >= 0 && tours_->Running(user)) {
            // The host's button is left as it is, and the panel marks it shown so the next press
            // stops the running tour.
            panel_.SetShown(info.button, true);
            continue;
        }
        host_.ShowButton(info.control, false);
    }
}

void PtzControls::OpenSetup() {
    if (shutDown_) return;
    const int control = PtzControlOf(PtzButton::kSetup);
    host_.ShowButton(control, true);
    // The commands, model and dialog all live in this stack frame, which stays alive while the
    // modal loop runs.
    DialogCommands camera(*this);
    PtzSetupModel model(names_, tourTable_, {options_.aliasFile, options_.presetFile}, camera,
                        [this](const std::string& text) { host_.ShowMessage(text); });
    PtzSetupDialog dialog(model, window_);
    if (options_.prepareDialog) options_.prepareDialog(dialog);
    if (options_.runSetupDialog) {
        options_.runSetupDialog(dialog);
    } else {
        dialog.exec();
    }
    // Setup is shown pressed only while the dialog is open.
    host_.ShowButton(control, false);
}

void PtzControls::Shutdown() {
    // Idempotent, so the destructor's call after an explicit exit does nothing.
    if (shutDown_) return;
    shutDown_ = true;
    // The controller is stopped and joined first, so no queued StartTour can start a tour after
    // StopAll.
    controller_->Stop();
    tours_->StopAll();
}

}  // namespace quenmar
