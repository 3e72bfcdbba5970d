#pragma once

// The PTZ buttons of the main window and the preset dialog they open: each press is checked
// (the current DVR online, its view live, a camera in the selected pane), turned into its
// actions by the panel state and handed to the controller, which carries it out on its own
// thread. The buttons show at once how the press leaves them; the steps in between (a Stop
// shown pressed for 100 ms) follow as the controller gets to them.
//
// Threads: window thread only, apart from the controller's view callbacks and the tours'
// ended callback, which arrive on worker threads and are queued to the window thread.

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ptz/ptz_buttons.h"
#include "ptz/ptz_controller.h"
#include "ptz/ptz_link.h"
#include "ptz/ptz_tables.h"
#include "ptz/ptz_target.h"
#include "ptz/ptz_tour_runner.h"

class QDialog;
class QWidget;

namespace quenmar {

class PtzSetupDialog;

// What the PTZ buttons need from the window (window thread).
class PtzHost {
  public:
    virtual ~PtzHost() = default;
    virtual bool CurrentSlotConnected() const = 0;
    // The current view (slot or group) is live.
    virtual bool CurrentViewLive() const = 0;
    virtual std::optional<PtzTarget> Target() const = 0;
    virtual void ShowButton(int control, bool pressed) = 0;
    virtual void ShowMessage(const std::string& text) = 0;
};

struct PtzControlOptions {
    std::string aliasFile;   // the preset names
    std::string presetFile;  // the users' tours
    WaitClock* clock = nullptr;
    // The window's look for the setup dialog.
    std::function<void(QDialog&)> prepareDialog;
    // Tests: runs the setup dialog instead of its modal loop.
    std::function<void(PtzSetupDialog&)> runSetupDialog;
};

class PtzControls : public QObject {
    Q_OBJECT

  public:
    // `link` and `host` must outlive the controls. Reads the two files.
    PtzControls(PtzLink& link, PtzHost& host, QWidget* window, PtzControlOptions options);
    ~PtzControls() override;

    // Any PTZ control; false when the control is not one of them.
    bool OnButton(int control);
    // The DVR in `slot` went offline: its tours stop (any thread).
    void StopSlot(int slot);
    // The buttons back to released, step mode off (a DVR connected or logged out).
    void ResetButtons();
    // Exit: the tours stop, the controller drops what is queued and ends.
    void Shutdown();

    const PtzPanel& panel() const { return panel_; }
    PtzController& controller() { return *controller_; }
    PtzTourRunner& tours() { return *tours_; }
    const PtzPresetNames& presetNames() const { return names_; }
    const PtzTourTable& tourTable() const { return tourTable_; }

  private:
    class View;
    class DialogCommands;
    void OpenSetup();
    void Submit(const PtzTarget& target, PtzActions actions, const PtzTour& tour = {});
    void Show(PtzButton button, bool pressed);
    std::optional<PtzTarget> CheckedTarget() const;

    PtzLink& link_;
    PtzHost& host_;
    QWidget* window_;
    const PtzControlOptions options_;
    PtzPanel panel_;
    PtzPresetNames names_;
    PtzTourTable tourTable_;
    std::unique_ptr<View> view_;
    std::unique_ptr<PtzTourRunner> tours_;
    std::unique_ptr<PtzController> controller_;
    bool shutDown_ = false;
};

}  // namespace quenmar
