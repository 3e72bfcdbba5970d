#pragma once

// "Network Viewer Setup": the operator registers a DVR (name, address, account, ports and the
// per-DVR display and recording settings), changes one, or deletes one. The dialog only shows
// and checks values; ProfileStore does the reading and writing.
//
// While it is open it tells the main window about two settings at once, so their effect can
// be seen before saving: brightnessChanged as the Brightness field changes and limit16Changed
// as the operator picks another 16-split frame rate. entryAdded / entryRemoved tell the
// channel tree about a new or deleted registration; groupsSaved passes on a save made in the
// group dialog opened from here.
//
// The local recording group (mode and folder) is not part of a DVR entry: the window fills it
// with SetRecordSettings and takes it back from recordSettingsSaved, sent when Save succeeds.
//
// Controls carry object names for tests and scripting: "dvrName", "ipHost", "id", "password",
// "cmdPort", "videoPort", "autoLogin", "aviPath", "aviBrowse", "limit16", "aviFps" (hidden),
// "brightness", "fpsMin", "fpsMax", "recMode", "recPath", "recBrowse", "plov01" .. "plov16",
// "progress", "save", "delete", "cancel", "groupSetup", "upgradeViewer".
//
// Threads: window thread only. The ProfileStore must outlive the dialog.

#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <string>

#include "base/profile_store.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;

namespace quenmar {

inline constexpr int kPortMin = 10;
inline constexpr int kPortMax = 65524;
inline constexpr int kAccountTextMax = 8;  // ID and password, in bytes
inline constexpr int kBrightnessMin = -100;
inline constexpr int kBrightnessMax = 100;
inline constexpr int kAutoBrightnessMinLow = 10;  // "Min"
inline constexpr int kAutoBrightnessMinHigh = 100;
inline constexpr int kAutoBrightnessMaxLow = 140;  // "Max"
inline constexpr int kAutoBrightnessMaxHigh = 250;
inline constexpr int kFrameRateItems = 30;  // " 1" .. "30"

namespace setup_message {
inline constexpr char kConfirmDelete[] = "Are you sure to delete ?";
// Shown when the profile file cannot be written (the file name follows).
inline constexpr char kProfileNotWritten[] = "The DVR list could not be written: ";
}  // namespace setup_message

class DvrSetupDialog : public QDialog {
    Q_OBJECT

  public:
    // `brightness` is the main window's brightness now (its slider position - 100): the
    // dialog opens with it rather than with the stored one. `groupFile` is the group file
    // the "Group Setup" button edits.
    DvrSetupDialog(ProfileStore& store, int brightness, std::string groupFile,
                   QWidget* parent = nullptr);

    // Shows the local recording settings: `mode` kRecModeAvi or kRecModeRaw (anything else
    // shows as AVI) and the folder.
    void SetRecordSettings(int mode, const std::string& folder);

    // Picks a directory (AVI or local recording), starting at `start`; returns an empty text
    // when cancelled. The default is the desktop's folder dialog.
    using FolderChooser = std::function<QString(QWidget* parent, const QString& start)>;
    void setFolderChooser(FolderChooser chooser) { chooseFolder_ = std::move(chooser); }

  signals:
    void brightnessChanged(int value);   // -100 .. 100
    void limit16Changed(int itemIndex);  // 0 .. 29, the shown rate - 1
    void entryAdded(const QString& alias);
    void entryRemoved(const QString& alias);
    void groupsSaved();
    // Save succeeded: the local recording mode (kRecModeAvi or kRecModeRaw) and folder shown.
    void recordSettingsSaved(int mode, const QString& folder);

  public slots:
    // "&Save": checks every field, writes the entry and closes; stays open on any refusal.
    void save();
    // "&Delete": asks, deletes the entry chosen in the name list, shows entry 0.
    void deleteEntry();
    void browseAviPath();
    void browseRecPath();
    void openGroupSetup();

  private:
    void BuildControls();
    QWidget* BuildRecordGroup();
    void FillLists();
    // Shows entry n; an entry number outside the list shows a blank registration.
    void LoadEntry(int n);
    void ShowEntry(const DvrEntry& entry, int listIndex);
    // Reads and checks every field into *entry; false (message shown) when one is refused.
    bool TakeValues(DvrEntry* entry);
    void OnListChosen(int index);
    void OnBrightnessEdited(const QString& text);
    // The folder chooser, starting at the field's text; the choice ends in a slash.
    void ChooseFolderInto(QLineEdit* field);

    ProfileStore& store_;
    std::string groupFile_;
    FolderChooser chooseFolder_;
    DvrEntry loaded_;  // the entry last shown, for the values the dialog has no field for

    QComboBox* name_ = nullptr;
    QComboBox* host_ = nullptr;
    QLineEdit* id_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* cmdPort_ = nullptr;
    QLineEdit* videoPort_ = nullptr;
    QCheckBox* autoLogin_ = nullptr;
    QLineEdit* aviPath_ = nullptr;
    QComboBox* limit16_ = nullptr;
    QComboBox* aviFps_ = nullptr;
    QLineEdit* brightness_ = nullptr;
    QLineEdit* fpsMin_ = nullptr;
    QLineEdit* fpsMax_ = nullptr;
    QComboBox* recMode_ = nullptr;
    QLineEdit* recPath_ = nullptr;
    std::array<QCheckBox*, kDvrChannels> plov_{};
    QProgressBar* progress_ = nullptr;
};

}  // namespace quenmar
