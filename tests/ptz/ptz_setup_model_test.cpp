// What "PTZ Setup...." does, without widgets: which names are refused (and that a refused
// name never reaches the camera), what goes to the camera, what the rows show, what the two
// saves put into the tables and the files.

#include "ptz/ptz_setup_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/ini_file.h"
#include "base/log.h"
#include "ptz/ptz_files.h"
#include "support/temp_dir.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Records what the dialog asks of the camera, in order.
class RecordingCamera : public PresetCommands {
  public:
    // Each call is stored as text, so a test can compare both what the camera was asked to do and
    // in what order.
    void GotoPreset(int n) override { calls.push_back("goto " + std::to_string(n)); }
    void StorePreset(int n) override { calls.push_back("store " + std::to_string(n)); }
    std::vector<std::string> calls;
};

// SetUp loads tours from a file that does not exist yet, so tours_ starts at the defaults; each
// test arranges names_ and tours_ before calling Open.
class PtzSetupModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetLogFile(log_);
        tours_ = LoadTours(files_.tourFile);
    }
    void TearDown() override { SetLogFile(""); }

    // emplace destroys any earlier model first, so calling Open again reopens the dialog on the
    // tables as they are now; messages shown to the user go into messages_.
    PtzSetupModel& Open() {
        model_.emplace(names_, tours_, files_, camera_,
                       [this](const std::string& text) { messages_.push_back(text); });
        return *model_;
    }
    std::string Log() const { return ReadFileBytes(log_); }

    TempDir dir_;
    std::string log_ = (dir_ / "log.txt").string();
    PtzSetupFiles files_{(dir_ / "Ptz_Usr_Alias.ini").string(),
                         (dir_ / "Ptz_Usr_Preset.ini").string()};
    PtzPresetNames names_;
    PtzTourTable tours_;
    RecordingCamera camera_;
    std::vector<std::string> messages_;
    // Declared last, so the model is destroyed before the tables, files and camera it was given.
    std::optional<PtzSetupModel> model_;
};

// The preset column shows the stored position with three digits, and any value is shown, even 300;
// position 0 with no name shows blank. Tour rows for user 1 show the defaults, and dwell index 1
// stands for 2 seconds, since index i shows i+1 seconds.
TEST_F(PtzSetupModelTest, OpensOnTheTablesWithTheFirstRowsCurrent) {
    names_.alias[0] = "Door";
    names_.position[0] = 7;
    names_.position[1] = 300;  // a number without a name still shows
    PtzSetupModel& m = Open();
    EXPECT_EQ(m.presetRows()[0].name, "Door");
    EXPECT_EQ(m.presetRows()[0].preset, "007");
    EXPECT_EQ(m.presetRows()[1].preset, "300");
    EXPECT_EQ(m.presetRows()[2].name, "");
    EXPECT_EQ(m.presetRows()[2].preset, "") << "an unnamed preset 0 shows blank";
    EXPECT_EQ(PresetNumText(0), "001");
    EXPECT_EQ(PresetNumText(127), "128");
    EXPECT_EQ(TourNumText(9), "10");

    EXPECT_EQ(m.user(), 1);
    EXPECT_EQ(m.tourRows()[0].name, "Pre001");
    EXPECT_EQ(m.tourRows()[0].preset, "001");
    EXPECT_EQ(m.tourRows()[0].time, "02");
    EXPECT_EQ(m.tourRows()[9].name, "Pre010");
    EXPECT_EQ(m.presetRow(), 0);
    EXPECT_EQ(m.tourRow(), 0);
    EXPECT_EQ(m.presetNumberIndex(), 0);
    EXPECT_EQ(m.dwellIndex(), 1) << "2 s";
    EXPECT_THAT(m.NameChoices(), ElementsAre("Door"));
    EXPECT_TRUE(camera_.calls.empty());
}

// An empty messages list means Add must succeed; calls lists what the camera must receive.
struct AddCase {
    const char* label;
    std::vector<std::pair<int, std::string>> named;  // rows named before the dialog opens
    int row;
    int numberIndex;
    std::string name;
    std::vector<std::string> messages;
    std::vector<std::string> calls;
    std::string rowName;  // the current row afterwards
    std::string rowPreset;
};

class PtzSetupAddTest : public PtzSetupModelTest, public ::testing::WithParamInterface<AddCase> {};

// Before opening, each named row gets position row+1. A refused name must leave the camera
// untouched and log no PresetAdd; an accepted one logs the name, the number shown and the 1-based
// row.
TEST_P(PtzSetupAddTest, NameIsCheckedBeforeTheCameraStoresAnything) {
    const AddCase& c = GetParam();
    for (const auto& [row, name] : c.named) {
        names_.alias[row] = name;
        names_.position[row] = row + 1;
    }
    PtzSetupModel& m = Open();
    m.SelectPresetRow(c.row);
    m.SelectPresetNumber(c.numberIndex);
    m.SetPresetName(c.name);
    const bool added = m.Add();
    EXPECT_EQ(added, c.messages.empty());
    EXPECT_EQ(messages_, c.messages);
    EXPECT_EQ(camera_.calls, c.calls);
    EXPECT_EQ(m.presetRows()[c.row].name, c.rowName);
    EXPECT_EQ(m.presetRows()[c.row].preset, c.rowPreset);
    if (added) {
        EXPECT_THAT(Log(), HasSubstr(" PresetAdd " + c.rowName + " " + c.rowPreset + " " +
                                     std::to_string(c.row + 1) + " \n"));
    } else {
        EXPECT_THAT(Log(), ::testing::Not(HasSubstr("PresetAdd")));
    }
}

// The name is checked against every row, including the selected row itself and the last row, so
// renaming a row to its own name is refused and the row keeps it. The check is case-sensitive
// ("door" versus "Door"). Names are cut to eight before the check, so ABCDEFGHIJ collides with
// ABCDEFGH. Number index n stores preset n+1.
INSTANTIATE_TEST_SUITE_P(
    Cases, PtzSetupAddTest,
    ::testing::Values(
        AddCase{"empty", {}, 0, 4, "", {"void Preset Name!"}, {}, "", ""},
        AddCase{"usedElsewhere",
                {{90, "Door"}},
                3,
                4,
                "Door",
                {"Duplicate Preset Name... [Door]"},
                {},
                "",
                ""},
        AddCase{"usedInTheSameRow",
                {{3, "Door"}},
                3,
                9,
                "Door",
                {"Duplicate Preset Name... [Door]"},
                {},
                "Door",
                "004"},
        AddCase{"usedInTheLastRow",
                {{127, "Roof"}},
                0,
                0,
                "Roof",
                {"Duplicate Preset Name... [Roof]"},
                {},
                "",
                ""},
        AddCase{"new", {{0, "Door"}}, 3, 9, "Gate", {}, {"store 10"}, "Gate", "010"},
        AddCase{"otherCase", {{0, "door"}}, 1, 0, "Door", {}, {"store 1"}, "Door", "001"},
        AddCase{"lastNumber", {}, 127, 127, "Roof", {}, {"store 128"}, "Roof", "128"},
        AddCase{"replacesTheRow", {{5, "Old"}}, 5, 2, "New", {}, {"store 3"}, "New", "003"},
        AddCase{"cutToEight", {}, 2, 1, "ABCDEFGHIJ", {}, {"store 2"}, "ABCDEFGH", "002"},
        AddCase{"cutNamesCollide",
                {{9, "ABCDEFGH"}},
                2,
                1,
                "ABCDEFGHIJ",
                {"Duplicate Preset Name... [ABCDEFGH]"},
                {},
                "",
                ""}),
    [](const ::testing::TestParamInfo<AddCase>& info) { return info.param.label; });

TEST_F(PtzSetupModelTest, NamesAreCutByCharactersNotBytes) {
    // Cutting counts whole characters: six bytes in three equal two-byte groups cut to 2 keep four
    // bytes, and a limit of 0 gives an empty string.
    EXPECT_EQ(CutToChars("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(CutToChars("abc", 8), "abc");
    EXPECT_EQ(CutToChars("abc", 0), "");
    PtzSetupModel& m = Open();
    // SetPresetName cuts as it takes the text: 27 bytes in nine equal three-byte groups leave 24,
    // eight groups, so the limit is eight characters, not eight bytes.
    m.SetPresetName(
        "\xE6\x9D\xB1\xE6\x9D\xB1\xE6\x9D\xB1\xE6\x9D\xB1\xE6\x9D\xB1\xE6\x9D\xB1"
        "\xE6\x9D\xB1\xE6\x9D\xB1\xE6\x9D\xB1");
    EXPECT_EQ(m.presetName().size(), 24u);
}

// Index i sends preset i+1 and logs " Value i"; 128 and -1 both send 128, so an index past either
// end goes to the last preset.
TEST_F(PtzSetupModelTest, GotoSendsTheChosenNumber) {
    PtzSetupModel& m = Open();
    const struct {
        int select;
        int sent;
    } cases[] = {{0, 1}, {41, 42}, {127, 128}, {128, 128}, {-1, 128}};
    for (const auto& c : cases) {
        camera_.calls.clear();
        m.SelectPresetNumber(c.select);
        m.Goto();
        EXPECT_THAT(camera_.calls, ElementsAre("goto " + std::to_string(c.sent))) << c.select;
    }
    EXPECT_THAT(Log(), HasSubstr(" Value 0\n"));
    EXPECT_THAT(Log(), HasSubstr(" Value 41\n"));
    EXPECT_THAT(Log(), HasSubstr(" Value 127\n"));
    EXPECT_TRUE(messages_.empty());
}

// Add stores preset 12 on the camera at once, but Delete and DeleteAll only clear rows; names_ and
// the file change only in SavePresets, which is why NameChoices still lists Drop until the save.
TEST_F(PtzSetupModelTest, DelDelAllAndSaveWriteTheRowsOnce) {
    names_.alias[7] = "Keep";
    names_.position[7] = 77;
    names_.alias[8] = "Drop";
    names_.position[8] = 9;
    PtzSetupModel& m = Open();
    m.SelectPresetRow(3);
    m.SelectPresetNumber(11);
    m.SetPresetName("Gate");
    ASSERT_TRUE(m.Add());
    m.SelectPresetRow(8);
    m.Delete();
    EXPECT_EQ(m.presetRows()[8].name, "");
    EXPECT_EQ(m.presetRows()[8].preset, "");
    EXPECT_THAT(m.NameChoices(), ElementsAre("Keep", "Drop")) << "the names as last saved";

    ASSERT_TRUE(m.SavePresets());
    EXPECT_EQ(names_.alias[3], "Gate");
    EXPECT_EQ(names_.position[3], 12);
    EXPECT_EQ(names_.alias[7], "Keep");
    EXPECT_EQ(names_.position[7], 77);
    EXPECT_EQ(names_.alias[8], "");
    EXPECT_EQ(names_.position[8], 0);
    EXPECT_THAT(m.NameChoices(), ElementsAre("Gate", "Keep"));
    const PtzPresetNames onDisk = LoadPresetNames(files_.aliasFile);
    EXPECT_EQ(onDisk.alias, names_.alias);
    EXPECT_EQ(onDisk.position, names_.position);
    EXPECT_THAT(Log(), HasSubstr(" Preset Save [4] Gate 12 \n"));
    // A cleared row saves as an empty alias with position 0, logged with its 1-based row number 9.
    EXPECT_THAT(Log(), HasSubstr(" Preset Save [9]  0 \n"));

    m.DeleteAll();
    for (const auto& row : m.presetRows()) {
        EXPECT_EQ(row.name, "");
        EXPECT_EQ(row.preset, "");
    }
    ASSERT_TRUE(m.SavePresets());
    EXPECT_TRUE(m.NameChoices().empty());
    EXPECT_EQ(LoadPresetNames(files_.aliasFile).alias[3], "");
    // Across the whole test the camera received only the single store from Add.
    EXPECT_THAT(camera_.calls, ElementsAre("store 12"));
}

TEST_F(PtzSetupModelTest, AFileThatCannotBeWrittenIsReported) {
    // Directories in the way make both saves fail, and each failure is shown once with the file's
    // path.
    fs::create_directories(files_.aliasFile);
    fs::create_directories(files_.tourFile);
    PtzSetupModel& m = Open();
    EXPECT_FALSE(m.SavePresets());
    EXPECT_FALSE(m.SaveUser());
    EXPECT_THAT(messages_, ElementsAre("The PTZ file could not be written: " + files_.aliasFile,
                                       "The PTZ file could not be written: " + files_.tourFile));
}

// A null message means the step must be added.
struct StepCase {
    const char* label;
    std::string name;
    const char* message;  // nullptr: added
};

class PtzSetupStepTest : public PtzSetupModelTest,
                         public ::testing::WithParamInterface<StepCase> {};

// Aliases 4 and 6 are both Door; the step takes the position of the first one, 12, not 99. Dwell
// index 4 shows as 05. A refused step leaves the row and the current row unchanged; an accepted
// one on row 9 moves the current row back to 0, and no step reaches the camera.
TEST_P(PtzSetupStepTest, StepNameMustBeAPresetName) {
    const StepCase& c = GetParam();
    names_.alias[4] = "Door";
    names_.position[4] = 12;
    names_.alias[6] = "Door";  // a second entry of the name: the first one counts
    names_.position[6] = 99;
    PtzSetupModel& m = Open();
    m.SelectTourRow(9);
    m.SelectDwell(4);
    m.SetTourName(c.name);
    const PtzSetupModel::TourRow before = m.tourRows()[9];
    const bool added = m.AddStep();
    EXPECT_EQ(added, c.message == nullptr);
    if (!added) {
        EXPECT_THAT(messages_, ElementsAre(c.message));
        EXPECT_EQ(m.tourRows()[9].name, before.name);
        EXPECT_EQ(m.tourRow(), 9);
        return;
    }
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(m.tourRows()[9].name, "Door");
    EXPECT_EQ(m.tourRows()[9].preset, "012");
    EXPECT_EQ(m.tourRows()[9].time, "05");
    EXPECT_EQ(m.tourRow(), 0) << "after the tenth row comes the first";
    EXPECT_THAT(Log(), HasSubstr(" Preset User Add Door 012 05\n"));
    EXPECT_TRUE(camera_.calls.empty());
}

// The step name must match an alias exactly: an empty name gets its own message, and a different
// case or a 5000-character name is simply not found.
INSTANTIATE_TEST_SUITE_P(
    Cases, PtzSetupStepTest,
    ::testing::Values(StepCase{"empty", "", "Void Value!"},
                      StepCase{"unknown", "Gate", "Cann't Find PresetName!"},
                      StepCase{"otherCase", "door", "Cann't Find PresetName!"},
                      StepCase{"tooLong", std::string(5000, 'D'), "Cann't Find PresetName!"},
                      StepCase{"known", "Door", nullptr}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return info.param.label; });

// User 2 is index 1 in tours_. After clearing, two steps fill rows 0 and 1; selecting row 3 skips
// row 2, which stays blank with time 0, position 0 and no name. That gives non-zero times 5, 5, 0,
// 5, so Count() is 3.
TEST_F(PtzSetupModelTest, UserSaveWritesTheTourAndItsCountFollows) {
    names_.alias[0] = "Door";
    names_.position[0] = 12;
    names_.alias[1] = "Gate";
    names_.position[1] = 200;
    PtzSetupModel& m = Open();
    ASSERT_TRUE(m.SelectUser(2));
    m.DeleteAllSteps();
    m.SelectDwell(4);  // 5 s
    m.SetTourName("Door");
    ASSERT_TRUE(m.AddStep());
    m.SetTourName("Gate");
    ASSERT_TRUE(m.AddStep());
    m.SelectTourRow(3);
    m.SetTourName("Door");
    ASSERT_TRUE(m.AddStep());
    EXPECT_EQ(m.tourRow(), 4);
    ASSERT_TRUE(m.SaveUser());

    // 5, 5, 0, 5 and six zeros: three steps are played.
    const PtzTour& tour = tours_[1];
    EXPECT_EQ(tour.time, (std::array<int, 10>{5, 5, 0, 5, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(tour.position, (std::array<int, 10>{12, 200, 0, 12, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(tour.name[1], "Gate");
    EXPECT_EQ(tour.name[2], "");
    EXPECT_EQ(tour.Count(), 3);
    const PtzTour onDisk = LoadTours(files_.tourFile)[1];
    EXPECT_EQ(onDisk.time, tour.time);
    EXPECT_EQ(onDisk.position, tour.position);
    EXPECT_EQ(onDisk.name, tour.name);
    // Only user 2 was saved, so group 03 never appears in the file.
    EXPECT_EQ(IniFile(files_.tourFile).GetString("PtzUserGroup 03", "Preset01 Name", "<absent>"),
              "<absent>")
        << "only the users shown are written";

    // Clearing step 2 sets its time to 0, dropping Count() to 2.
    m.SelectTourRow(1);
    m.DeleteStep();
    ASSERT_TRUE(m.SaveUser());
    EXPECT_EQ(tours_[1].Count(), 2);
    EXPECT_EQ(tours_[1].position[1], 0);
}

// Before switching, SelectUser saves the user shown: step 3 of user 1 with dwell index 14, that is
// 15 s, goes into tours_[0] and the file. User 4 then shows its defaults, starting at Pre031
// ((4-1)*10+1).
TEST_F(PtzSetupModelTest, ChangingTheUserSavesTheShownOneFirst) {
    names_.alias[0] = "Door";
    names_.position[0] = 12;
    PtzSetupModel& m = Open();
    m.SelectTourRow(2);
    m.SelectDwell(14);
    m.SetTourName("Door");
    ASSERT_TRUE(m.AddStep());
    ASSERT_TRUE(m.SelectUser(4));

    EXPECT_EQ(m.user(), 4);
    EXPECT_EQ(m.tourRow(), 0);
    EXPECT_EQ(m.tourRows()[0].name, "Pre031");
    EXPECT_EQ(tours_[0].name[2], "Door");
    EXPECT_EQ(tours_[0].position[2], 12);
    EXPECT_EQ(tours_[0].time[2], 15);
    const PtzTour onDisk = LoadTours(files_.tourFile)[0];
    EXPECT_EQ(onDisk.name[2], "Door");
    EXPECT_EQ(onDisk.time[2], 15);

    // Back to user 1: the rows show what was saved; choosing the shown user or one that does
    // not exist changes nothing.
    ASSERT_TRUE(m.SelectUser(1));
    EXPECT_EQ(m.tourRows()[2].name, "Door");
    EXPECT_EQ(m.tourRows()[2].time, "15");
    // Choosing the user already shown, or 6 or 0, still returns true but leaves user 1 shown and
    // shows no message.
    EXPECT_TRUE(m.SelectUser(1));
    EXPECT_TRUE(m.SelectUser(6));
    EXPECT_TRUE(m.SelectUser(0));
    EXPECT_EQ(m.user(), 1);
    EXPECT_TRUE(messages_.empty());
}

// A deleted step shows blank and saves with time 0, so one deleted step out of ten defaults leaves
// Count() at 9; DeleteAllSteps also puts the current row back to 0.
TEST_F(PtzSetupModelTest, StepDelAndDelAllEmptyRowsThatSaveAsUnplayed) {
    PtzSetupModel& m = Open();
    m.SelectTourRow(4);
    m.DeleteStep();
    EXPECT_EQ(m.tourRows()[4].name, "");
    EXPECT_EQ(m.tourRows()[4].preset, "");
    EXPECT_EQ(m.tourRows()[4].time, "");
    EXPECT_EQ(m.tourRows()[5].name, "Pre006");
    ASSERT_TRUE(m.SaveUser());
    EXPECT_EQ(tours_[0].Count(), 9);
    m.DeleteAllSteps();
    EXPECT_EQ(m.tourRow(), 0);
    ASSERT_TRUE(m.SaveUser());
    EXPECT_EQ(tours_[0].Count(), 0);
    // Reopened, a blank step shows blank.
    PtzSetupModel& again = Open();
    EXPECT_EQ(again.tourRows()[0].preset, "");
    EXPECT_EQ(again.tourRows()[0].time, "");
}

}  // namespace
}  // namespace quenmar
