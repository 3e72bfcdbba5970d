// dvrctl emap, offline: the viewer's site plans shown, a camera moved, a page initialized and
// a picture loaded through the viewer's own rules, with their refusals and exit status.

#include "emap_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/ini_file.h"
#include "dvrctl_fixture.h"
#include "support/bmp_bytes.h"
#include "support/temp_dir.h"

namespace dvrctl::test {
namespace {

namespace fs = std::filesystem;
using quenmar::test::ReadFileBytes;
using quenmar::test::TempDir;
using quenmar::test::WriteFileBytes;
using ::testing::HasSubstr;

// Each test gets a fresh temporary directory. data_ is only a path inside it; the tests check
// whether emap creates files there.
class EmapCommandTest : public ::testing::Test {
  protected:
    // Builds "emap --data-dir DIR", then options such as --group, then the subcommand words, with
    // options always before the words.
    RunResult Emap(std::vector<std::string> words, std::vector<std::string> options = {}) {
        std::vector<std::string> args = {"emap", "--data-dir", data_.string()};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), words.begin(), words.end());
        return RunCtl(args);
    }
    // "<absent>" tells a key that is missing from EmapMove.ini apart from one with an empty value.
    std::string Key(const std::string& key) const {
        return quenmar::IniFile((data_ / "EmapMove.ini").string())
            .GetString("EmapButtonMove", key, "<absent>");
    }

    TempDir dir_;
    // data_ is declared after dir_, so it is initialized from an already constructed dir_.
    fs::path data_ = dir_ / "data";
};

TEST_F(EmapCommandTest, MoveInitAndLoadWriteTheMapsKeysAndShowShowsThem) {
    // Icons are numbered (page - 1) * 16 + camera - 1, so page 2 camera 5 is icon 20. The press at
    // 400,300 is stored as 390,290, 10 less on each axis.
    const RunResult moved = Emap({"move", "2", "5", "400,300"});
    ASSERT_EQ(moved.status, kExitOk) << moved.err;
    EXPECT_EQ(moved.out, "EMAP Move Button x EmapCam20_X 390 y EmapCam20_Y 290\n");

    // init writes one line per camera of the page. For group 2 page 3, line [15] is icon 2 * 16 +
    // 15 = 47.
    const RunResult init = Emap({"init", "3"}, {"--group", "2"});
    ASSERT_EQ(init.status, kExitOk) << init.err;
    EXPECT_EQ(Lines(init.out).size(), 16u);
    EXPECT_EQ(Lines(init.out)[15], "[15] Init EmapGroup02_Cam47_X 800  == EmapGroup02_Cam47_Y 240");

    // A 6 x 4 bitmap whose pixels are all 0x40 grey.
    const std::string bmp = quenmar::test::BmpFileBytes(6, 4, [](int, int) {
        return std::array<std::uint8_t, 3>{0x40, 0x40, 0x40};
    });
    WriteFileBytes(dir_ / "plan.bmp", bmp);
    const RunResult loaded = Emap({"load", "1", (dir_ / "plan.bmp").string()});
    ASSERT_EQ(loaded.status, kExitOk) << loaded.err;
    const std::string copy = (data_ / "EMAP" / "E_MapUse01.bmp").string();
    EXPECT_EQ(loaded.out, "picture " + copy + "\n");
    // load copies the file byte for byte into data/EMAP under the page's name and stores that
    // copy's path under EmapBackImageU_01.
    EXPECT_EQ(ReadFileBytes(copy), bmp);
    EXPECT_EQ(Key("EmapBackImageU_01"), copy);

    const RunResult shown = Emap({"show"});
    ASSERT_EQ(shown.status, kExitOk) << shown.err;
    const std::vector<std::string> lines = Lines(shown.out);
    // One map line, then 3 pages of 17 lines each: a page line and 16 camera lines. Page 2's line
    // is therefore index 1 + 17 = 18, and its camera 5 is 18 + 5.
    ASSERT_EQ(lines.size(), 1u + 3u * 17u);
    EXPECT_EQ(lines[0], "map ungrouped");
    EXPECT_EQ(lines[1], "page 1 picture " + copy);
    EXPECT_EQ(lines[18], "page 2 picture none");
    EXPECT_EQ(lines[18 + 5], "  camera 5 icon 20 x=390 y=290");
    const RunResult group = Emap({"show"}, {"--group", "2"});
    EXPECT_THAT(group.out, HasSubstr("map group 2\n"));
    EXPECT_THAT(group.out, HasSubstr("  camera 16 icon 47 x=800 y=240\n"));
}

TEST_F(EmapCommandTest, RefusalsAndFailures) {
    // A press outside the map's area moves nothing.
    const RunResult outside = Emap({"move", "1", "1", "25,300"});
    EXPECT_EQ(outside.status, kExitRefused);
    EXPECT_THAT(outside.err, HasSubstr("outside the map's area"));
    EXPECT_FALSE(fs::exists(data_ / "EmapMove.ini"));

    // A file that is no picture: the viewer's message, nothing written.
    WriteFileBytes(dir_ / "junk.bmp", "BM junk");
    const RunResult junk = Emap({"load", "2", (dir_ / "junk.bmp").string()});
    EXPECT_EQ(junk.status, kExitFailed);
    EXPECT_EQ(junk.err, "can not load Bitmap file\n");
    EXPECT_EQ(Key("EmapBackImageU_02"), "<absent>");

    // Picture paths from the file are printed escaped.
    WriteFileBytes(data_ / "EmapMove.ini",
                   "[EmapButtonMove]\r\nEmapBackImageU_03=/x\x1b[2J.bmp\r\n");
    EXPECT_THAT(Emap({"show"}).out, HasSubstr("page 3 picture /x\\x1B[2J.bmp\n"));

    // Each of these is a usage error: no subcommand, an unknown one, extra words, page 0, camera
    // 17, a point without y, init without a page, page 4, and load without a file.
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"draw"},
        {"show", "extra"},
        {"move", "0", "1", "400,300"},
        {"move", "1", "17", "400,300"},
        {"move", "1", "1", "400"},
        {"init"},
        {"init", "4"},
        {"load", "1"},
    };
    for (const auto& words : wrong)
        EXPECT_EQ(Emap(words).status, kExitUsage) << (words.empty() ? "(none)" : words[0]);
    EXPECT_EQ(Emap({"show"}, {"--group", "4"}).status, kExitUsage);
    // emap given --host and no --data-dir also ends with kExitUsage.
    EXPECT_EQ(RunCtl({"emap", "--host", "127.0.0.1", "show"}).status, kExitUsage);
}

}  // namespace
}  // namespace dvrctl::test
