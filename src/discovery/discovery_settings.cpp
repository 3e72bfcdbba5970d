/*
 * Reads the [DISCOVERY] profile section into DiscoverySettings, lays the command line's overrides
 * over it and splits the result into the settings of the LAN search and of the WAN lookup. Ports
 * are range-checked on read and fall back to the struct's defaults with a log line, while texts
 * are taken as stored. ParseServerAddress checks the text of a lookup-server override before it is
 * used.
 */
#include "discovery/discovery_settings.h"

#include <charconv>

#include "base/log.h"

namespace quenmar {
namespace {

// A value outside 1..65535, for example LAN PROBE PORT=70000 or 0, is logged and replaced by the
// fallback, so no port ever reads as 0.
std::uint16_t ReadPort(const IniDocument& profile, const char* key, std::uint16_t fallback) {
    const int value = profile.GetInt(kDiscoverySection, key, fallback);
    if (value >= 1 && value <= 65535) return static_cast<std::uint16_t>(value);
    WriteLog("[%s] %s=%d is not a port; %d is used", kDiscoverySection, key, value, fallback);
    return fallback;
}

}  // namespace

DiscoverySettings ReadDiscoverySettings(const IniDocument& profile) {
    DiscoverySettings s;
    s.broadcast = profile.GetString(kDiscoverySection, "BROADCAST", s.broadcast);
    s.lanProbePort = ReadPort(profile, "LAN PROBE PORT", s.lanProbePort);
    s.lanAnswerPort = ReadPort(profile, "LAN ANSWER PORT", s.lanAnswerPort);
    s.wanServer = profile.GetString(kDiscoverySection, "WAN SERVER", s.wanServer);
    s.wanPort = ReadPort(profile, "WAN PORT", s.wanPort);
    return s;
}

DiscoverySettings ApplyOverrides(DiscoverySettings settings, const DiscoveryOverrides& overrides) {
    // Each override replaces only its own field; the LAN ports have no override and keep the
    // profile's values.
    if (overrides.broadcast) settings.broadcast = *overrides.broadcast;
    if (overrides.wanServer) settings.wanServer = *overrides.wanServer;
    if (overrides.wanPort) settings.wanPort = *overrides.wanPort;
    return settings;
}

LanSearchSettings MakeLanSearchSettings(const DiscoverySettings& settings,
                                        const DiscoveryWaits& waits) {
    LanSearchSettings s;
    s.broadcast = settings.broadcast;
    s.probePort = settings.lanProbePort;
    s.answerPort = settings.lanAnswerPort;
    s.quietMs = waits.lanQuietMs;
    s.maxMs = waits.lanMaxMs;
    s.maxAnswers = waits.lanMaxAnswers;
    return s;
}

WanLookupSettings MakeWanLookupSettings(const DiscoverySettings& settings,
                                        const DiscoveryWaits& waits) {
    WanLookupSettings s;
    s.server = settings.wanServer;
    s.port = settings.wanPort;
    s.connectMs = waits.wanConnectMs;
    s.answerMs = waits.wanAnswerMs;
    s.quietMs = waits.wanQuietMs;
    return s;
}

bool ParseServerAddress(const std::string& text, std::string* address,
                        std::optional<std::uint16_t>* port) {
    // Without a colon, find gives npos, so substr takes the whole text as the host and no port is
    // parsed.
    const std::size_t colon = text.find(':');
    const std::string host = text.substr(0, colon);
    if (!ParseIpv4(host)) return false;
    std::optional<std::uint16_t> parsedPort;
    if (colon != std::string::npos) {
        const std::string digits = text.substr(colon + 1);
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
            value < 1 || value > 65535)
            return false;
        parsedPort = static_cast<std::uint16_t>(value);
    }
    *address = host;
    *port = parsedPort;
    return true;
}

}  // namespace quenmar
