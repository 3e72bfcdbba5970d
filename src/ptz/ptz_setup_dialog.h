#pragma once

// "PTZ Setup....": the widgets of PtzSetupModel (ptz_setup_model.h), which decides everything;
// the dialog hands it the operator's choices and shows its rows after every action.
//
// Group "Preset Setup": the 128-row list ("Num", "Name", "Preset"), the preset number
// ("%3d", 1..128), the name edit (8 characters) and "Goto", "Add", "Del", "DelAll", "Save".
// Group "Preset User Group": the user (1..5), the ten-row list ("Num", "Name", "Preset",
// "Time"), the preset name (the named presets to pick from, or typed), the dwell time
// (1..15 s) and "Add", "Del", "DelAll", "Save". Clicking a row makes it the current row.
// The camera-moving picture buttons of the old dialog sent nothing and are left out.
//
// Messages are the model's: whoever makes the model gives it a sink that shows them (the
// main window's message boxes over this dialog; PtzSetupModel::SetMessageSink can point the
// sink at the dialog once it exists). The window opens the dialog modally with the program's dark
// look (ApplyDarkStyle) and the controller as the model's PresetCommands, which only queue
// camera work, so the dialog never waits for the camera.
//
// Controls carry object names: "presetList", "presetNumber", "presetName", "gotoPreset",
// "addPreset", "delPreset", "delAllPresets", "savePresets", "user", "tourList", "tourName",
// "dwellTime", "addStep", "delStep", "delAllSteps", "saveUser".
//
// Threads: window thread only. The model must outlive the dialog.

#include <QDialog>

#include "ptz/ptz_setup_model.h"

class QComboBox;
class QLineEdit;
class QTreeWidget;

namespace quenmar {

class PtzSetupDialog : public QDialog {
    Q_OBJECT

  public:
    explicit PtzSetupDialog(PtzSetupModel& model, QWidget* parent = nullptr);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void ShowPresetRows();
    void ShowTourRows();
    void FillNameChoices();
    void ShowCurrentRows();

    PtzSetupModel& model_;
    QTreeWidget* presetList_ = nullptr;
    QComboBox* presetNumber_ = nullptr;
    QLineEdit* presetName_ = nullptr;
    QComboBox* user_ = nullptr;
    QTreeWidget* tourList_ = nullptr;
    QComboBox* tourName_ = nullptr;
    QComboBox* dwell_ = nullptr;
};

}  // namespace quenmar
