/*
 * Reads the preset names and the user tours from the data root's alias and preset files, then
 * either prints both tables or adds one named preset and saves the alias file. The add path drives
 * the same setup model the dialog uses, in the dialog's order: row, preset number, name, then Add
 * and SavePresets. Because the camera does nothing, it runs with no connection. When Add refuses,
 * the model reports why through the callback it was given, and that text is printed on stderr.
 */
#include "presets_command.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/data_root.h"
#include "dvrctl_app.h"
#include "ptz/ptz_files.h"
#include "ptz/ptz_setup_model.h"
#include "text_escape.h"

namespace dvrctl {
namespace {

// The camera of an offline run: nothing is connected, so nothing is sent.
class NoCamera : public quenmar::PresetCommands {
  public:
    // Whatever the model asks of the camera is dropped, so an add never needs a DVR.
    void GotoPreset(int) override {}
    void StorePreset(int) override {}
};

// Prints the count of named presets, then only the presets that have a name. After that it prints
// every step of every user's tour, including unused steps, whatever Count reports.
void PrintTables(const quenmar::PtzPresetNames& names, const quenmar::PtzTourTable& tours,
                 std::ostream& out) {
    int named = 0;
    for (const std::string& alias : names.alias)
        named += alias.empty() ? 0 : 1;
    out << "named presets: " << named << "\n";
    // Indexes are 0-based and printed numbers 1-based: alias index 0 prints as "001".
    for (int p = 0; p < quenmar::kPtzPresetNames; ++p) {
        const auto s = static_cast<std::size_t>(p);
        if (names.alias[s].empty()) continue;
        out << "  " << quenmar::PtzNumberText("%03d", p + 1) << " position=" << names.position[s]
            << " " << EscapeText(names.alias[s]) << "\n";
    }
    for (int u = 0; u < quenmar::kPtzUsers; ++u) {
        const quenmar::PtzTour& tour = tours[static_cast<std::size_t>(u)];
        out << "user " << u + 1 << " count=" << tour.Count() << "\n";
        for (int i = 0; i < quenmar::kPtzTourSteps; ++i) {
            const auto s = static_cast<std::size_t>(i);
            out << "  " << quenmar::PtzNumberText("%02d", i + 1) << " position=" << tour.position[s]
                << " time=" << tour.time[s];
            if (!tour.name[s].empty()) out << " " << EscapeText(tour.name[s]);
            out << "\n";
        }
    }
}

}  // namespace

int RunPresets(const Options& o, std::ostream& out, std::ostream& err) {
    // An empty --data-dir counts as not given, so the environment variable and then HOME decide.
    const std::string root = quenmar::ResolveDataRoot(
        o.dataDir.empty() ? std::nullopt : std::optional<std::string>(o.dataDir),
        std::getenv("QUENMAR_DATA_DIR"), std::getenv("HOME"));
    const quenmar::PtzSetupFiles files{
        root + "/" + std::string(quenmar::data_file::kPtzAliasFile),
        root + "/" + std::string(quenmar::data_file::kPtzPresetFile)};
    quenmar::PtzPresetNames names = quenmar::LoadPresetNames(files.aliasFile);
    quenmar::PtzTourTable tours = quenmar::LoadTours(files.tourFile);

    if (o.presetsAction == PresetsAction::kShow) {
        PrintTables(names, tours, out);
        return kExitOk;
    }

    NoCamera camera;
    // Filled only by the model's refusal callback and read only when Add fails.
    std::string refusal;
    quenmar::PtzSetupModel model(names, tours, files, camera,
                                 [&](const std::string& text) { refusal = text; });
    // The command's number is 1-based and the model's rows 0-based: "add 5 NAME" gives both the
    // row and the preset number selection the index 4.
    const int row = o.presetNumber - 1;
    model.SelectPresetRow(row);
    model.SelectPresetNumber(row);
    model.SetPresetName(o.presetName);
    if (!model.Add()) {
        err << EscapeText(refusal) << "\n";
        return kExitRefused;
    }
    if (!model.SavePresets()) {
        err << "cannot write " << files.aliasFile << "\n";
        return kExitFailed;
    }
    // The name is read back from the model's row rather than from the option, so the line shows
    // what the model stored.
    const auto& added = model.presetRows()[static_cast<std::size_t>(row)];
    out << "added " << quenmar::PtzNumberText("%03d", o.presetNumber)
        << " position=" << names.position[static_cast<std::size_t>(row)] << " "
        << EscapeText(added.name) << "\n";
    return kExitOk;
}

}  // namespace dvrctl
