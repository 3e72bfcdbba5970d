#pragma once

// The viewer's command line.

#include <optional>
#include <string>
#include <vector>

#include "discovery/discovery_settings.h"

namespace quenmar {

struct AppOptions {
    std::optional<std::string> dataDir;       // --data-dir DIR
    std::optional<std::string> profilePath;   // --profile FILE
    std::optional<std::string> connectAlias;  // --connect ALIAS: connect a registered DVR at start
    std::optional<std::string> screenshot;    // --screenshot FILE.png: grab the window ...
    double exitAfterSeconds = -1;             // --exit-after S: ... and leave through Exit after S
    int split = -1;                           // --split 1|4|8|9|16|49: layout after connecting
    // --broadcast ADDR and --lookup-server ADDR[:PORT], over the profile's [DISCOVERY].
    DiscoveryOverrides discovery;
};

// Parses the arguments after the program name. Arguments Qt itself understands (-platform,
// -style, ...) are left for it; anything else unknown is an error.
std::optional<AppOptions> ParseAppOptions(const std::vector<std::string>& args, std::string* error);

std::string AppUsage();

}  // namespace quenmar
