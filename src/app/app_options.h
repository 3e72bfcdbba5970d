#pragma once

// The viewer's command line.

#include <optional>
#include <string>
#include <vector>

#include "app/viewer_script.h"
#include "discovery/discovery_settings.h"

namespace quenmar {

struct AppOptions {
    std::optional<std::string> dataDir;       // --data-dir DIR
    std::optional<std::string> profilePath;   // --profile FILE
    std::optional<std::string> connectAlias;  // --connect ALIAS: connect a registered DVR at start
    std::optional<std::string> screenshot;    // --screenshot FILE.png: grab the window ...
    double exitAfterSeconds = -1;             // --exit-after S: ... and leave through Exit after S
    int split = -1;                           // --split 1|4|8|9|16|49: layout after connecting
    // --capture FILE.bmp and --print-pdf FILE.pdf: at --exit-after, the "Capture" picture
    // saved and printed as its dialog's Save and Print do.
    std::optional<std::string> capture;
    std::optional<std::string> printPdf;
    std::vector<ScriptStep> script;  // --script "STEP;STEP;...": see viewer_script.h
    // --broadcast ADDR and --lookup-server ADDR[:PORT], over the profile's [DISCOVERY].
    DiscoveryOverrides discovery;
};

// Parses the arguments after the program name. Arguments Qt itself understands (-platform,
// -style, ...) are left for it; anything else unknown is an error.
std::optional<AppOptions> ParseAppOptions(const std::vector<std::string>& args, std::string* error);

std::string AppUsage();

}  // namespace quenmar
