/*
 * Checks the discovery configuration helpers, all working on parsed text with no file access.
 * ReadDiscoverySettings takes the DISCOVERY section of a profile, falling back to defaults for
 * absent or bad values. ApplyOverrides lays command-line values over the result.
 * MakeLanSearchSettings and MakeWanLookupSettings combine the result with wait times.
 * ParseServerAddress splits "address[:port]" text.
 */
#include "discovery/discovery_settings.h"

#include <gtest/gtest.h>

namespace quenmar {
namespace {

TEST(DiscoverySettingsTest, AnAbsentSectionReadsAsTheDefaults) {
    const DiscoverySettings s = ReadDiscoverySettings(IniDocument::Parse("[Main]\r\nindex=0\r\n"));
    // An absent section equals a default-constructed value, and the checks that follow pin those
    // defaults.
    EXPECT_EQ(s, DiscoverySettings{});
    EXPECT_EQ(s.broadcast, kLimitedBroadcast);
    EXPECT_EQ(s.lanProbePort, 9204);
    EXPECT_EQ(s.lanAnswerPort, 9205);
    EXPECT_EQ(s.wanServer, "");
    EXPECT_EQ(s.wanPort, 3035);
}

TEST(DiscoverySettingsTest, TheSectionsKeysAreReadAndBadPortsFallBack) {
    const DiscoverySettings s = ReadDiscoverySettings(
        IniDocument::Parse("[DISCOVERY]\r\nBROADCAST=127.1.255.255\r\nLAN PROBE PORT=19204\r\n"
                           "LAN ANSWER PORT=70000\r\nWAN SERVER=203.0.113.7\r\nWAN PORT=0\r\n"));
    EXPECT_EQ(s.broadcast, "127.1.255.255");
    EXPECT_EQ(s.lanProbePort, 19204);
    // 70000 exceeds 65535 and 0 is not a usable port, so both revert to their defaults, while
    // 19204 is kept.
    EXPECT_EQ(s.lanAnswerPort, 9205);
    EXPECT_EQ(s.wanServer, "203.0.113.7");
    EXPECT_EQ(s.wanPort, 3035);
}

TEST(DiscoverySettingsTest, TheCommandLineOverridesTheProfile) {
    DiscoverySettings profile;
    profile.broadcast = "127.1.255.255";
    profile.wanServer = "203.0.113.7";
    // Only the fields set in the overrides replace profile values. lanProbePort keeps its 9204.
    DiscoveryOverrides overrides;
    overrides.broadcast = "127.255.255.255";
    overrides.wanServer = "127.0.0.1";
    overrides.wanPort = 13035;
    const DiscoverySettings s = ApplyOverrides(profile, overrides);
    EXPECT_EQ(s.broadcast, "127.255.255.255");
    EXPECT_EQ(s.wanServer, "127.0.0.1");
    EXPECT_EQ(s.wanPort, 13035);
    EXPECT_EQ(s.lanProbePort, 9204);

    DiscoveryWaits waits;
    waits.lanQuietMs = 100;
    waits.wanAnswerMs = 200;
    EXPECT_EQ(MakeLanSearchSettings(s, waits).broadcast, "127.255.255.255");
    EXPECT_EQ(MakeLanSearchSettings(s, waits).quietMs, 100);
    EXPECT_EQ(MakeWanLookupSettings(s, waits).port, 13035);
    EXPECT_EQ(MakeWanLookupSettings(s, waits).answerMs, 200);
}

TEST(DiscoverySettingsTest, ServerAddressesTakeAnIpv4AddressAndAnOptionalPort) {
    struct Case {
        const char* text;
        bool ok;
        const char* address;
        int port;  // -1: none
    };
    // Accepted are dotted IPv4 addresses with four parts, optionally followed by ':' and a port of
    // digits only, from 1 to 65535. Host names are refused.
    const Case cases[] = {
        {"127.0.0.1", true, "127.0.0.1", -1},
        {"127.0.0.1:3035", true, "127.0.0.1", 3035},
        {"127.0.0.2:65535", true, "127.0.0.2", 65535},
        {"127.0.0.1:0", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:", false, "", 0},
        {"127.0.0.1:12x", false, "", 0},
        {"lookup.example:3035", false, "", 0},
        {"", false, "", 0},
        {"1.2.3:80", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string address = "unchanged";
        std::optional<std::uint16_t> port;
        EXPECT_EQ(ParseServerAddress(c.text, &address, &port), c.ok) << c.text;
        // On failure the outputs are not checked, so nothing is implied about what a refused text
        // leaves in them.
        if (!c.ok) continue;
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(port ? *port : -1, c.port) << c.text;
    }
}

}  // namespace
}  // namespace quenmar
