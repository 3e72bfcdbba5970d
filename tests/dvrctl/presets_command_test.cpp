// dvrctl presets, offline: the viewer's preset names and tours printed from its data folder,
// a name added as the PTZ setup dialog adds it, and the refusals with their exit status.

#include "presets_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/ini_file.h"
#include "dvrctl_app.h"
#include "support/temp_dir.h"

namespace dvrctl::test {
namespace {

namespace fs = std::filesystem;
using quenmar::test::ReadFileBytes;
using quenmar::test::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// status starts at -1 so that a result RunDvrctl never filled in cannot pass for any real exit
// code.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the whole tool in-process, with string streams standing in for stdout and stderr, so both
// texts and the exit status can be checked without starting a process.
RunResult RunCtl(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    RunResult r;
    r.status = RunDvrctl(args, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

class PresetsCommandTest : public ::testing::Test {
  protected:
    // --data-dir goes before the subcommand words, and each test passes only the action and its
    // arguments.
    RunResult Presets(std::vector<std::string> command) {
        std::vector<std::string> args = {"presets", "--data-dir", data_.string()};
        args.insert(args.end(), command.begin(), command.end());
        return RunCtl(args);
    }
    // The file that add writes names to; tests read it back to check exactly what was stored.
    std::string AliasFile() const { return (data_ / "Ptz_Usr_Alias.ini").string(); }

    TempDir dir_;
    // dir_ is declared before data_, so it is built first and data_ can use it. The data subfolder
    // itself is not created, which lets the show test check that nothing gets written.
    fs::path data_ = dir_ / "data";
};

// With no files, the defaults are five user groups of ten presets whose positions run on across
// groups: user 5 entry 01 is (5-1)*10+1 = 41, and entry 10 is 50. Each has time 2 and a name made
// of "Pre" and its three-digit position.
TEST_F(PresetsCommandTest, ShowPrintsTheDefaultsOfAnEmptyFolder) {
    const RunResult r = Presets({"show"});
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, StartsWith("named presets: 0\nuser 1 count=10\n"
                                  "  01 position=1 time=2 Pre001\n"));
    EXPECT_THAT(r.out, HasSubstr("\nuser 5 count=10\n  01 position=41 time=2 Pre041\n"));
    EXPECT_THAT(r.out, HasSubstr("  10 position=50 time=2 Pre050\n"));
    EXPECT_FALSE(fs::exists(data_)) << "show writes nothing";
}

// The printed number is padded to three digits (7 prints as 007), and the name is cut to eight
// characters. The stored key is section PtzUserAlias, key "Preset100 Alias".
TEST_F(PresetsCommandTest, AddThenShow) {
    RunResult r = Presets({"add", "7", "Gate"});
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.out, "added 007 position=7 Gate\n");
    r = Presets({"add", "100", "LoadingBay"});
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.out, "added 100 position=100 LoadingB\n") << "cut to 8 as the dialog's edit";
    EXPECT_EQ(quenmar::IniFile(AliasFile()).GetString("PtzUserAlias", "Preset100 Alias", ""),
              "LoadingB");

    // show lists the named presets in number order, before the user groups.
    r = Presets({"show"});
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_THAT(r.out, StartsWith("named presets: 2\n  007 position=7 Gate\n"
                                  "  100 position=100 LoadingB\nuser 1 count=10\n"));
}

// The files are written by hand with CRLF lines, an ESC byte in a name and a BEL byte in a tour
// name. Those bytes must come out as \xNN with upper-case hex. The negative position -4 is printed
// as stored, while the tour time 70000 is printed as 0.
TEST_F(PresetsCommandTest, TextsFromTheFilesAreEscaped) {
    fs::create_directories(data_);
    quenmar::test::WriteFileBytes(data_ / "Ptz_Usr_Alias.ini",
                                  "[PtzUserAlias]\r\nPreset03 Alias=A\x1b[2Jb\r\n"
                                  "Preset03 Position=-4\r\n");
    quenmar::test::WriteFileBytes(data_ / "Ptz_Usr_Preset.ini",
                                  "[PtzUserGroup 02]\r\nPreset01 Name=x\x07y\r\n"
                                  "Preset01 Time=70000\r\n");
    const RunResult r = Presets({"show"});
    EXPECT_EQ(r.status, kExitOk) << r.err;
    // The backslash is doubled in the C++ literal, so the expected output holds a single backslash
    // before x1B.
    EXPECT_THAT(r.out, HasSubstr("named presets: 1\n  003 position=-4 A\\x1B[2Jb\n"));
    EXPECT_THAT(r.out, HasSubstr("user 2 count=9\n  01 position=11 time=0 x\\x07y\n"));
}

// `before` is taken after the first add so the next one can be shown to change the file. `named`
// is then the baseline that every refused add must leave byte for byte the same.
TEST_F(PresetsCommandTest, ARefusedNameExitsFourAndChangesNothing) {
    ASSERT_EQ(Presets({"add", "3", "Door"}).status, kExitOk);
    const std::string before = ReadFileBytes(AliasFile());
    const struct {
        std::vector<std::string> command;
        const char* message;
    } cases[] = {
        {{"add", "9", "Door"}, "Duplicate Preset Name... [Door]\n"},
        {{"add", "3", "Door"}, "Duplicate Preset Name... [Door]\n"},
        {{"add", "9", "DoorDoorX"}, "Duplicate Preset Name... [DoorDoor]\n"},
        {{"add", "9", ""}, "void Preset Name!\n"},
    };
    ASSERT_EQ(Presets({"add", "4", "DoorDoor"}).status, kExitOk);
    const std::string named = ReadFileBytes(AliasFile());
    EXPECT_NE(named, before);
    for (const auto& c : cases) {
        const RunResult r = Presets(c.command);
        EXPECT_EQ(r.status, kExitRefused) << c.message;
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadFileBytes(AliasFile()), named) << c.message;
    }
}

TEST_F(PresetsCommandTest, DataFolderComesFromTheEnvironmentWithoutTheOption) {
    // The old value is copied into a string because the pointer from getenv may not stay valid
    // after setenv. It is restored before the checks, so a failing expectation still leaves the
    // environment as it was.
    const char* saved = getenv("QUENMAR_DATA_DIR");
    const std::string previous = saved ? saved : "";
    setenv("QUENMAR_DATA_DIR", data_.c_str(), 1);
    // No --data-dir here, so the folder can only come from QUENMAR_DATA_DIR.
    const RunResult r = RunCtl({"presets", "add", "1", "Env"});
    if (saved) {
        setenv("QUENMAR_DATA_DIR", previous.c_str(), 1);
    } else {
        unsetenv("QUENMAR_DATA_DIR");
    }
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(quenmar::IniFile(AliasFile()).GetString("PtzUserAlias", "Preset01 Alias", ""), "Env");
}

// Unlike --channels, the preset number takes only plain decimal 1..128, so "0x10" and an empty
// string are refused. Because presets works offline, login options such as --host and --password
// are refused for it wherever they stand.
TEST(PresetsOptionsTest, BadCommandLinesExitWithUsage) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"presets"}, "presets needs show or add NUM NAME"},
        {{"presets", "list"}, "unexpected argument list"},
        {{"presets", "show", "extra"}, "unexpected argument extra"},
        {{"presets", "add"}, "presets add needs NUM and NAME"},
        {{"presets", "add", "5"}, "presets add needs NUM and NAME"},
        {{"presets", "add", "0", "A"}, "presets add needs a number 1..128"},
        {{"presets", "add", "129", "A"}, "presets add needs a number 1..128"},
        {{"presets", "add", "0x10", "A"}, "presets add needs a number 1..128"},
        {{"presets", "add", "", "A"}, "presets add needs a number 1..128"},
        {{"presets", "add", "5", "A", "B"}, "unexpected argument B"},
        {{"presets", "--data-dir"}, "--data-dir needs a folder"},
        {{"presets", "--data-dir", "", "show"}, "--data-dir needs a folder"},
        {{"--host", "127.0.0.1", "presets", "show"}, "presets works offline and takes no --host"},
        {{"presets", "show", "--password", "x"}, "presets works offline and takes no --password"},
        {{"convert", "x.mpg", "--dir", "d", "--data-dir", "e"},
         "--data-dir belongs to presets, ptz tour and emap"},
        {{"presets", "show", "--seconds", "3"},
         "--seconds belongs to live, playback, event, record, listen, play-file and ptz tour"},
    };
    for (const auto& c : cases) {
        const RunResult r = RunCtl(c.args);
        EXPECT_EQ(r.status, kExitUsage) << c.message;
        EXPECT_THAT(r.err, HasSubstr(std::string("dvrctl: ") + c.message));
        EXPECT_EQ(r.out, "") << c.message;
    }
}

// The command word may come after global options. "007" is read as decimal 7, and ParseOptions
// alone is used here, with no run.
TEST(PresetsOptionsTest, ReadsTheCommandAnywhereOnTheLine) {
    bool help = false;
    std::string error;
    const auto o =
        ParseOptions({"--data-dir", "d", "presets", "add", "007", "Gate"}, &help, &error);
    ASSERT_TRUE(o.has_value()) << error;
    EXPECT_EQ(o->command, Command::kPresets);
    EXPECT_EQ(o->presetsAction, PresetsAction::kAdd);
    EXPECT_EQ(o->presetNumber, 7) << "read as printed, never as octal";
    EXPECT_EQ(o->presetName, "Gate");
    EXPECT_EQ(o->dataDir, "d");
    EXPECT_TRUE(IsOfflineCommand(Command::kPresets));
}

// Both the combined form and the add form have to appear in the usage text.
TEST(PresetsUsageTest, UsageShowsTheCommand) {
    EXPECT_THAT(Usage(), HasSubstr("presets [--data-dir DIR] (show | add NUM NAME)"));
    EXPECT_THAT(Usage(), HasSubstr("presets [--data-dir DIR] add NUM NAME"));
}

}  // namespace
}  // namespace dvrctl::test
