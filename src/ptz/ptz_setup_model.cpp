/*
 * Implements the widget-free model behind the PTZ setup dialog. The constructor copies the
 * caller's preset names into 128 text rows and shows user 1's tour, and each operator action then
 * edits those rows or the current-row indexes. SavePresets and SaveUser carry the rows back: they
 * read the text columns as numbers into the caller's tables and rewrite the alias or tour file,
 * and they report a failed write through the message sink. The camera is reached only from Goto
 * and Add, through PresetCommands.
 */
#include "ptz/ptz_setup_model.h"

#include <cstddef>
#include <cstdio>
#include <utility>

#include "base/ini_file.h"
#include "base/log.h"
#include "base/text_escape.h"
#include "ptz/ptz_files.h"

namespace quenmar {
namespace {

// A row's number as stored: the column's text read as the integer read of the files does.
int ColumnNumber(const std::string& text) {
    // Saves read the columns with the same integer parse the files use, so a number saved and read
    // back stays the same.
    return ParseIniInt(text);
}

}  // namespace

namespace ptz_message {
std::string DuplicatePresetName(std::string_view name) {
    return "Duplicate Preset Name... [" + std::string(name) + "]";
}
}  // namespace ptz_message

// Only lead bytes are counted, and the text is cut where character maxChars + 1 would start.
// Example with maxChars 2 and "aéb" (bytes a, C3 A9, b): i=0 counts a, i=1 counts é, i=2 is
// skipped, and i=3 finds chars == 2 and returns the 3 bytes "aé". With maxChars 0, any non-empty
// text becomes empty.
std::string CutToChars(std::string_view text, int maxChars) {
    int chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes (10xxxxxx) belong to the character before them.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars == maxChars) return std::string(text.substr(0, i));
        ++chars;
    }
    return std::string(text);
}

// Rows are 0-based and the shown numbers 1-based: row 0 shows "001" and row 127 shows "128".
std::string PresetNumText(int row) {
    return PtzNumberText("%03d", row + 1);
}

// Tour row 9 shows "10".
std::string TourNumText(int row) {
    return PtzNumberText("%02d", row + 1);
}

// A preset row is left blank only when both its alias and its position are empty or zero.
// ShowUser(1) fills the tour rows and makes tour row 0 current.
PtzSetupModel::PtzSetupModel(PtzPresetNames& names, PtzTourTable& tours, PtzSetupFiles files,
                             PresetCommands& camera, MessageSink messages)
    : names_(names),
      tours_(tours),
      files_(std::move(files)),
      camera_(camera),
      messages_(std::move(messages)) {
    for (std::size_t p = 0; p < presetRows_.size(); ++p) {
        presetRows_[p].name = names_.alias[p];
        // A row that names nothing stays blank rather than showing "000".
        if (names_.position[p] != 0 || !names_.alias[p].empty()) {
            presetRows_[p].preset = PtzNumberText("%03d", names_.position[p]);
        }
    }
    ShowUser(1);
}

// Without a sink the message is dropped, and the caller still returns false.
void PtzSetupModel::Tell(const std::string& text) const {
    if (messages_) messages_(text);
}

// Out-of-range rows are ignored so that presetRow_ stays a valid index for Add and Delete, which
// index the array without a check.
void PtzSetupModel::SelectPresetRow(int row) {
    if (row >= 0 && row < kPtzPresetNames) presetRow_ = row;
}

void PtzSetupModel::SelectPresetNumber(int index) {
    if (index >= 0 && index < kPtzPresetNames) presetNumberIndex_ = index;
}

void PtzSetupModel::SetPresetName(std::string_view text) {
    presetName_ = CutToChars(text, kPresetNameMaxChars);
}

// The log shows the 0-based index and the camera gets the 1-based number: index 4 logs " Value 4"
// and goes to preset 5.
void PtzSetupModel::Goto() {
    WriteLog(" Value %d", presetNumberIndex_);
    camera_.GotoPreset(presetNumberIndex_ + 1);
}

bool PtzSetupModel::Add() {
    // The name is checked before the camera is asked to store anything: a refused name
    // leaves the camera's presets as they were.
    if (presetName_.empty()) {
        Tell(ptz_message::kVoidPresetName);
        return false;
    }
    // The check runs over the rows as shown, unsaved edits included, and also over the current
    // row, so storing a row's own name again is refused.
    for (const PresetRow& row : presetRows_) {
        if (row.name == presetName_) {
            Tell(ptz_message::DuplicatePresetName(presetName_));
            return false;
        }
    }
    // The preset number and the row are chosen separately. Number index 9 with row index 2 stores
    // camera preset 10, writes "010" into that row and logs row 3.
    const int n = presetNumberIndex_ + 1;
    camera_.StorePreset(n);
    PresetRow& row = presetRows_[static_cast<std::size_t>(presetRow_)];
    row.name = presetName_;
    row.preset = PtzNumberText("%03d", n);
    WriteLog("PresetAdd %s %s %d ", EscapeText(row.name).c_str(), row.preset.c_str(),
             presetRow_ + 1);
    return true;
}

// Clearing a row touches neither the camera nor a file until SavePresets.
void PtzSetupModel::Delete() {
    presetRows_[static_cast<std::size_t>(presetRow_)] = PresetRow{};
}

void PtzSetupModel::DeleteAll() {
    presetRows_.fill(PresetRow{});
}

// All 128 table entries are overwritten from the rows before the file is written.
bool PtzSetupModel::SavePresets() {
    for (std::size_t p = 0; p < presetRows_.size(); ++p) {
        names_.alias[p] = presetRows_[p].name;
        names_.position[p] = ColumnNumber(presetRows_[p].preset);
    }
    if (SavePresetNames(files_.aliasFile, names_)) return true;
    Tell(ptz_message::kFileNotWritten + files_.aliasFile);
    return false;
}

// The shown user, or one outside 1..kPtzUsers, changes nothing and reports success. Otherwise the
// rows go into the old user's table entry even if the file write fails, and the new user is shown
// either way.
bool PtzSetupModel::SelectUser(int user) {
    if (user < 1 || user > kPtzUsers || user == user_) return true;
    const bool saved = SaveUser();
    ShowUser(user);
    return saved;
}

// user must be 1..kPtzUsers because it indexes tours_ as user - 1. A step is blank only when its
// name, position and time are all empty or zero; position 7 with time 0 shows "007" and "00".
void PtzSetupModel::ShowUser(int user) {
    user_ = user;
    const PtzTour& tour = tours_[static_cast<std::size_t>(user - 1)];
    for (std::size_t i = 0; i < tourRows_.size(); ++i) {
        TourRow& row = tourRows_[i];
        row.name = tour.name[i];
        const bool blank = tour.name[i].empty() && tour.position[i] == 0 && tour.time[i] == 0;
        row.preset = blank ? std::string() : PtzNumberText("%03d", tour.position[i]);
        row.time = blank ? std::string() : PtzNumberText("%02d", tour.time[i]);
    }
    tourRow_ = 0;
}

void PtzSetupModel::SelectTourRow(int row) {
    if (row >= 0 && row < kPtzTourSteps) tourRow_ = row;
}

// Built from names_ rather than the rows, so a name added in Preset Setup is offered only after
// SavePresets.
std::vector<std::string> PtzSetupModel::NameChoices() const {
    std::vector<std::string> choices;
    for (const std::string& alias : names_.alias) {
        if (!alias.empty()) choices.push_back(alias);
    }
    return choices;
}

void PtzSetupModel::SetTourName(std::string_view name) {
    // Longer than any name a file can hold, it cannot be found; keep it bounded all the same.
    tourName_ = name.substr(0, kIniStringMax);
}

void PtzSetupModel::SelectDwell(int index) {
    if (index >= 0 && index < kDwellChoices) dwellIndex_ = index;
}

bool PtzSetupModel::AddStep() {
    if (tourName_.empty()) {
        Tell(ptz_message::kVoidValue);
        return false;
    }
    // found starts one past the end as the not-found mark, and the first preset carrying the name
    // wins.
    std::size_t found = names_.alias.size();
    for (std::size_t p = 0; p < names_.alias.size(); ++p) {
        if (names_.alias[p] == tourName_) {
            found = p;
            break;
        }
    }
    if (found == names_.alias.size()) {
        Tell(ptz_message::kCannotFindPresetName);
        return false;
    }
    TourRow& row = tourRows_[static_cast<std::size_t>(tourRow_)];
    row.name = tourName_;
    // The position comes from the saved table, not from the preset rows: a name saved at position
    // 12 gives "012", and dwell index 1 gives "02".
    row.preset = PtzNumberText("%03d", names_.position[found]);
    row.time = PtzNumberText("%02d", dwellIndex_ + 1);
    WriteLog("Preset User Add %s %s %s", EscapeText(row.name).c_str(), row.preset.c_str(),
             row.time.c_str());
    // After row 9 the current row wraps to 0, so a further Add overwrites the first step.
    tourRow_ = (tourRow_ + 1) % kPtzTourSteps;
    return true;
}

// The current row stays where it is, so the next AddStep refills the cleared row.
void PtzSetupModel::DeleteStep() {
    tourRows_[static_cast<std::size_t>(tourRow_)] = TourRow{};
}

void PtzSetupModel::DeleteAllSteps() {
    tourRows_.fill(TourRow{});
    tourRow_ = 0;
}

// Each of the ten rows is written into the shown user's table entry, with the time passed through
// SanePtzDwell, before the tour file is rewritten.
bool PtzSetupModel::SaveUser() {
    PtzTour& tour = tours_[static_cast<std::size_t>(user_ - 1)];
    for (std::size_t i = 0; i < tourRows_.size(); ++i) {
        tour.name[i] = tourRows_[i].name;
        tour.position[i] = ColumnNumber(tourRows_[i].preset);
        tour.time[i] = SanePtzDwell(ColumnNumber(tourRows_[i].time));
    }
    if (SaveTour(files_.tourFile, user_, tour)) return true;
    Tell(ptz_message::kFileNotWritten + files_.tourFile);
    return false;
}

}  // namespace quenmar
