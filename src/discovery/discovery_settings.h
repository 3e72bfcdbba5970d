#pragma once

// Where discovery sends: the profile's [DISCOVERY] section, and the command line's overrides.
//   [DISCOVERY]
//   BROADCAST=255.255.255.255
//   LAN PROBE PORT=9204
//   LAN ANSWER PORT=9205
//   WAN SERVER=            (no lookup server unless one is set)
//   WAN PORT=3035
// Absent keys read as these values; a port outside 1..65535 reads as its default.
//
// Pure functions; callable from any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "base/ini_file.h"
#include "discovery/lan_search.h"
#include "discovery/wan_lookup.h"

namespace quenmar {

inline constexpr char kDiscoverySection[] = "DISCOVERY";

struct DiscoverySettings {
    std::string broadcast = kLimitedBroadcast;
    std::uint16_t lanProbePort = 9204;
    std::uint16_t lanAnswerPort = 9205;
    std::string wanServer;
    std::uint16_t wanPort = 3035;

    bool operator==(const DiscoverySettings&) const = default;
};

// The viewer's --broadcast ADDR and --lookup-server ADDR[:PORT].
struct DiscoveryOverrides {
    std::optional<std::string> broadcast;
    std::optional<std::string> wanServer;
    std::optional<std::uint16_t> wanPort;
};

// The waits of both searches; the defaults are the program's, tests shorten them.
struct DiscoveryWaits {
    int lanQuietMs = 3000;
    int lanMaxMs = 15000;
    int lanMaxAnswers = 1024;
    int wanConnectMs = 10000;
    int wanAnswerMs = 10000;
    int wanQuietMs = 300;
};

LanSearchSettings MakeLanSearchSettings(const DiscoverySettings& settings,
                                        const DiscoveryWaits& waits);
WanLookupSettings MakeWanLookupSettings(const DiscoverySettings& settings,
                                        const DiscoveryWaits& waits);

DiscoverySettings ReadDiscoverySettings(const IniDocument& profile);
DiscoverySettings ApplyOverrides(DiscoverySettings settings, const DiscoveryOverrides& overrides);

// "ADDR" or "ADDR:PORT" (port 1..65535); false for anything else.
bool ParseServerAddress(const std::string& text, std::string* address,
                        std::optional<std::uint16_t>* port);

}  // namespace quenmar
