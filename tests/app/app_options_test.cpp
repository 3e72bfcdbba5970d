/*
 * Tests ParseAppOptions and ParseViewerScript. On failure each returns an empty optional and fills
 * the error string. The option tests read every flag in one line, map split counts to layout
 * numbers, take a lookup server with and without a port, and refuse wrong lines. The script tests
 * read semicolon-separated steps in order and expect every wrong step's error to contain "script
 * step".
 */
#include "app/app_options.h"

#include <gtest/gtest.h>

namespace quenmar {
namespace {

TEST(AppOptionsTest, EveryOptionIsRead) {
    std::string error;
    auto o = ParseAppOptions({"--data-dir",      "/d",
                              "--profile",       "/p.ini",
                              "--connect",       "Lobby",
                              "--split",         "16",
                              "--screenshot",    "/tmp/s.png",
                              "--exit-after",    "2.5",
                              "-platform",       "offscreen",
                              "--broadcast",     "127.255.255.255",
                              "--lookup-server", "127.0.0.1:13035",
                              "--capture",       "/tmp/c.bmp",
                              "--print-pdf",     "/tmp/c.pdf",
                              "--script",        "1128; click 400,300"},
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
    EXPECT_EQ(*o->capture, "/tmp/c.bmp");
    EXPECT_EQ(*o->printPdf, "/tmp/c.pdf");
    ASSERT_EQ(o->script.size(), 2u);
    // "1128; click 400,300" gives two steps, a press of control 1128 and then the click.
    EXPECT_EQ(o->script[1].kind, ScriptStep::Kind::kClick);
}

TEST(AppOptionsTest, ALookupServerWithoutAPortKeepsTheProfilesPort) {
    std::string error;
    auto o = ParseAppOptions({"--lookup-server", "127.0.0.2"}, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(*o->discovery.wanServer, "127.0.0.2");
    // Without a colon only the server is set. wanPort stays empty, and so does broadcast, because
    // it was not given.
    EXPECT_FALSE(o->discovery.wanPort);
    EXPECT_FALSE(o->discovery.broadcast);
}

TEST(AppOptionsTest, SplitsMapToTheirLayouts) {
    // Layout numbers do not follow the counts' size: 8 comes after 16 as layout 4, and 49 is
    // layout 5.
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
    // Each line is refused for one reason: a flag without its value, a split count not in the
    // table, a negative or non-numeric time, a name where an address is expected, port 0, an
    // unknown flag, or a bad script step.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--connect"},
                                               {"--split", "6"},
                                               {"--exit-after", "-1"},
                                               {"--exit-after", "soon"},
                                               {"--broadcast", "lan.example"},
                                               {"--lookup-server", "127.0.0.1:0"},
                                               {"--lookup-server", "lookup.example"},
                                               {"--bogus"},
                                               // Written at --exit-after, so they need it.
                                               {"--capture", "/tmp/c.bmp"},
                                               {"--print-pdf", "/tmp/c.pdf"},
                                               {"--script", "1128;press 2"}}) {
        std::string error;
        EXPECT_FALSE(ParseAppOptions(args, &error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
}

TEST(ViewerScriptTest, StepsAreReadInOrder) {
    std::string error;
    // Blanks around steps are trimmed and empty pieces are dropped, so these six pieces between
    // semicolons give four steps.
    const auto steps =
        ParseViewerScript(" 1128 ;click 400,300;  load-image /tmp/my plan.bmp ;1147;;", &error);
    ASSERT_TRUE(steps) << error;
    ASSERT_EQ(steps->size(), 4u);
    EXPECT_EQ((*steps)[0].kind, ScriptStep::Kind::kPress);
    EXPECT_EQ((*steps)[0].control, 1128);
    EXPECT_EQ((*steps)[1].kind, ScriptStep::Kind::kClick);
    EXPECT_EQ((*steps)[1].x, 400);
    EXPECT_EQ((*steps)[1].y, 300);
    EXPECT_EQ((*steps)[2].kind, ScriptStep::Kind::kLoadImage);
    EXPECT_EQ((*steps)[2].path, "/tmp/my plan.bmp");  // blanks inside a path are kept
    EXPECT_EQ((*steps)[3].control, 1147);
}

TEST(ViewerScriptTest, WrongStepsAreNamed) {
    // A click needs exactly two non-negative numbers, load-image needs a path, and a bare control
    // must be a number without trailing letters and within range.
    for (const char* script : {"press 1128", "click 400", "click 400,", "click -1,5", "click 1,2,3",
                               "load-image ", "1128x", "99999999999", "-5"}) {
        std::string error;
        EXPECT_FALSE(ParseViewerScript(script, &error)) << script;
        EXPECT_NE(error.find("script step"), std::string::npos) << script;
    }
    std::string error;
    // Blanks and semicolons alone give an empty list that counts as success, not an error.
    const auto none = ParseViewerScript(" ; ;", &error);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace quenmar
