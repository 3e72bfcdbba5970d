#include "app/app_options.h"

#include <gtest/gtest.h>

namespace quenmar {
namespace {

TEST(AppOptionsTest, EveryOptionIsRead) {
    std::string error;
    auto o = ParseAppOptions(
        {"--data-dir", "/d", "--profile", "/p.ini", "--connect", "Lobby", "--split", "16",
         "--screenshot", "/tmp/s.png", "--exit-after", "2.5", "-platform", "offscreen",
         "--broadcast", "127.255.255.255", "--lookup-server", "127.0.0.1:13035"},
        &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(*o->dataDir, "/d");
    EXPECT_EQ(*o->profilePath, "/p.ini");
    EXPECT_EQ(*o->connectAlias, "Lobby");
    EXPECT_EQ(o->split, 3);
    EXPECT_EQ(*o->screenshot, "/tmp/s.png");
    EXPECT_DOUBLE_EQ(o->exitAfterSeconds, 2.5);
    EXPECT_EQ(*o->discovery.broadcast, "127.255.255.255");
    EXPECT_EQ(*o->discovery.wanServer, "127.0.0.1");
    EXPECT_EQ(*o->discovery.wanPort, 13035);
}

TEST(AppOptionsTest, ALookupServerWithoutAPortKeepsTheProfilesPort) {
    std::string error;
    auto o = ParseAppOptions({"--lookup-server", "127.0.0.2"}, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(*o->discovery.wanServer, "127.0.0.2");
    EXPECT_FALSE(o->discovery.wanPort);
    EXPECT_FALSE(o->discovery.broadcast);
}

TEST(AppOptionsTest, SplitsMapToTheirLayouts) {
    const std::pair<const char*, int> cases[] = {{"1", 0},  {"4", 1}, {"9", 2},
                                                 {"16", 3}, {"8", 4}, {"49", 5}};
    for (const auto& [text, mode] : cases) {
        std::string error;
        auto o = ParseAppOptions({"--split", text}, &error);
        ASSERT_TRUE(o) << text;
        EXPECT_EQ(o->split, mode) << text;
    }
}

TEST(AppOptionsTest, WrongLinesAreRefused) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--connect"},
                                               {"--split", "6"},
                                               {"--exit-after", "-1"},
                                               {"--exit-after", "soon"},
                                               {"--broadcast", "lan.example"},
                                               {"--lookup-server", "127.0.0.1:0"},
                                               {"--lookup-server", "lookup.example"},
                                               {"--bogus"}}) {
        std::string error;
        EXPECT_FALSE(ParseAppOptions(args, &error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace quenmar
