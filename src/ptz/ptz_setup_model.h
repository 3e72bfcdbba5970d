#pragma once

// Everything "PTZ Setup...." does, without widgets: the operator names camera presets and
// puts named presets into the five users' tours.
//
// "Preset Setup": a 128-row list (Num, Name, Preset), the preset number to act on (1..128),
// and a name of at most 8 characters.
// - Goto: logs " Value %d" with the chosen number's index and sends the camera to preset
//   index + 1.
// - Add: the name is checked first: an empty one is refused with "void Preset Name!", one
//   that a row of the list already carries with "Duplicate Preset Name... [%s]". A refused
//   name sends nothing to the camera. Otherwise the camera stores its current view as preset
//   n = index + 1, "PresetAdd %s %s %d " (name, preset text, row number) is logged, and the
//   name and "%03d" of n go into the current row.
// - Del / DelAll: empty the current row / every row.
// - Save: the rows become the preset names (the Preset column read as a decimal number) and
//   are written to the alias file in one rewrite (ptz_files.h logs each row).
//
// "Preset User Group": the user (1..5), the user's ten steps (Num, Name, Preset, Time), a
// preset name, and a dwell time 1..15 s (2 s at first).
// - Add: the name is looked up among the 128 preset names: an empty one is refused with
//   "Void Value!", an unknown one with "Cann't Find PresetName!". Otherwise "Preset User Add
//   %s %s %s" (name, position, time) is logged, the name, "%03d" of its position and "%02d"
//   of the time go into the current row, and the current row moves on (after the tenth, to
//   the first).
// - Del / DelAll: empty the current row / every row (DelAll goes back to the first row).
// - Save: the ten rows become the user's tour (Preset and Time read as decimal numbers, a
//   time outside 0..65535 as 0) and are written to the tour file; the tour's step count
//   follows from its times (PtzTour::Count). Choosing another user saves the shown one first.
//
// The preset names and tours are the caller's tables, changed in place by the two saves
// (the name list of the user part shows the names as last saved). A file that cannot be
// written is reported through the message sink as well as the log; the tables keep the
// change for this run.
//
// Threads: the window thread owns the model and the tables it is given. PresetCommands
// calls run on that thread and must return at once (they only queue the camera work), so
// the dialog never waits for the camera.

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ptz/ptz_tables.h"

namespace quenmar {

// What the dialog asks of the camera of the current DVR slot. The window's PTZ controller
// implements it; both calls only queue the work and return at once.
class PresetCommands {
  public:
    virtual ~PresetCommands() = default;
    virtual void GotoPreset(int n) = 0;
    virtual void StorePreset(int n) = 0;
};

namespace ptz_message {
inline constexpr char kVoidPresetName[] = "void Preset Name!";
inline constexpr char kVoidValue[] = "Void Value!";
inline constexpr char kCannotFindPresetName[] = "Cann't Find PresetName!";
// Followed by the file's path.
inline constexpr char kFileNotWritten[] = "The PTZ file could not be written: ";
// "Duplicate Preset Name... [%s]" with the name.
std::string DuplicatePresetName(std::string_view name);
}  // namespace ptz_message

inline constexpr int kPresetNameMaxChars = 8;
inline constexpr int kDwellChoices = 15;      // 1..15 s
inline constexpr int kDefaultDwellIndex = 1;  // 2 s

// At most `maxChars` characters of UTF-8 `text` (a character is never cut in half).
std::string CutToChars(std::string_view text, int maxChars);

struct PtzSetupFiles {
    std::string aliasFile;  // Ptz_Usr_Alias.ini
    std::string tourFile;   // Ptz_Usr_Preset.ini
};

class PtzSetupModel {
  public:
    using MessageSink = std::function<void(const std::string& text)>;

    struct PresetRow {
        std::string name;
        std::string preset;  // "%03d", or empty
    };
    struct TourRow {
        std::string name;
        std::string preset;  // "%03d", or empty
        std::string time;    // "%02d", or empty
    };

    // Shows the tables (user 1's tour) with the first row of both lists current. `names`,
    // `tours` and `camera` must outlive the model.
    PtzSetupModel(PtzPresetNames& names, PtzTourTable& tours, PtzSetupFiles files,
                  PresetCommands& camera, MessageSink messages);

    // Replaces where messages go (the dialog routes them to its own boxes).
    void SetMessageSink(MessageSink messages) { messages_ = std::move(messages); }

    // --- Preset Setup ---
    const std::array<PresetRow, kPtzPresetNames>& presetRows() const { return presetRows_; }
    int presetRow() const { return presetRow_; }
    // Rows outside 0..127 are ignored.
    void SelectPresetRow(int row);
    // Index 0..127 of the chosen preset number 1..128; others are ignored.
    int presetNumberIndex() const { return presetNumberIndex_; }
    void SelectPresetNumber(int index);
    // The name edit; longer texts are cut to kPresetNameMaxChars characters.
    const std::string& presetName() const { return presetName_; }
    void SetPresetName(std::string_view text);

    void Goto();
    // False when the name was refused (nothing was sent).
    bool Add();
    void Delete();
    void DeleteAll();
    // False when the alias file could not be written.
    bool SavePresets();

    // --- Preset User Group ---
    int user() const { return user_; }  // 1..5
    // Saves the shown user, then shows `user`; users outside 1..5 are ignored. False when
    // the shown user's tour could not be written (the chosen user is shown all the same).
    bool SelectUser(int user);
    const std::array<TourRow, kPtzTourSteps>& tourRows() const { return tourRows_; }
    int tourRow() const { return tourRow_; }
    void SelectTourRow(int row);
    // The names the name list offers: the non-empty preset names as last saved.
    std::vector<std::string> NameChoices() const;
    const std::string& tourName() const { return tourName_; }
    void SetTourName(std::string_view name);
    // Index 0..14 of the dwell time 1..15 s.
    int dwellIndex() const { return dwellIndex_; }
    void SelectDwell(int index);

    // False when the name was refused.
    bool AddStep();
    void DeleteStep();
    void DeleteAllSteps();
    // False when the tour file could not be written.
    bool SaveUser();

  private:
    void ShowUser(int user);
    void Tell(const std::string& text) const;

    PtzPresetNames& names_;
    PtzTourTable& tours_;
    PtzSetupFiles files_;
    PresetCommands& camera_;
    MessageSink messages_;

    std::array<PresetRow, kPtzPresetNames> presetRows_{};
    int presetRow_ = 0;
    int presetNumberIndex_ = 0;
    std::string presetName_;

    int user_ = 1;
    std::array<TourRow, kPtzTourSteps> tourRows_{};
    int tourRow_ = 0;
    std::string tourName_;
    int dwellIndex_ = kDefaultDwellIndex;
};

// The Num column: "%03d" of row + 1 in the preset list, "%02d" of row + 1 in a tour.
std::string PresetNumText(int row);
std::string TourNumText(int row);

}  // namespace quenmar
