/*
 * Checks the PTZ setup dialog built on a PtzSetupModel: its captions and list contents, that its
 * buttons reach a recording camera and the two ini files, and that refused names show messages.
 * The fixture gives preset entry 1 the alias Door at position 2 and loads the tour table from its
 * file. Open() then builds the model over these, with a message callback that puts boxes over the
 * dialog, and builds the dialog from the model. Each test calls Open() first and drives the dialog
 * through its named child widgets.
 */
#include "ptz/ptz_setup_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <optional>
#include <string>
#include <vector>

#include "base/ini_file.h"
#include "base/log.h"
#include "gui_test_util.h"
#include "message_capture.h"
#include "ptz/ptz_files.h"
#include "qt_app.h"
#include "support/temp_dir.h"
#include "ui/dark_style_widget.h"
#include "ui/message_box_widget.h"

namespace quenmar {
namespace {

using test::Child;
using test::MessageCapture;
using test::S;
using ::testing::ElementsAre;

// Records each preset command as text in call order, so tests can compare the whole sequence at
// once.
class RecordingCamera : public PresetCommands {
  public:
    void GotoPreset(int n) override { calls.push_back("goto " + std::to_string(n)); }
    void StorePreset(int n) override { calls.push_back("store " + std::to_string(n)); }
    std::vector<std::string> calls;
};

class PtzSetupDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::EnsureQtApp();
        SetLogFile((dir_ / "log.txt").string());
        // Entry 1 shows in the second row of the preset list and is the only name the tourName box
        // offers.
        names_.alias[1] = "Door";
        names_.position[1] = 2;
        tours_ = LoadTours(files_.tourFile);
    }
    void TearDown() override { SetLogFile(""); }

    // The dialog as the main window opens it: the model's messages in boxes over the dialog,
    // the dark look.
    PtzSetupDialog& Open() {
        // The callback reads dialog_ when a message comes, not when the model is built, so
        // messages raised once the dialog exists get it as parent.
        model_.emplace(names_, tours_, files_, camera_, [this](const std::string& text) {
            ShowMessage(dialog_ ? &*dialog_ : nullptr, QString::fromStdString(text));
        });
        // The dialog is built from *model_; dialog_ is declared after model_, so it is destroyed
        // before the model.
        dialog_.emplace(*model_);
        ApplyDarkStyle(&*dialog_);
        dialog_->show();
        return *dialog_;
    }
    void Press(const char* name) { Child<QPushButton>(*dialog_, name)->click(); }

    // Declared before files_ so its path exists when files_ is initialised from it.
    test::TempDir dir_;
    PtzSetupFiles files_{(dir_ / "data" / "Ptz_Usr_Alias.ini").string(),
                         (dir_ / "data" / "Ptz_Usr_Preset.ini").string()};
    PtzPresetNames names_;
    PtzTourTable tours_;
    RecordingCamera camera_;
    std::optional<PtzSetupModel> model_;
    std::optional<PtzSetupDialog> dialog_;
};

std::vector<std::string> Headers(const QTreeWidget* list) {
    std::vector<std::string> out;
    for (int c = 0; c < list->columnCount(); ++c)
        out.push_back(S(list->headerItem()->text(c)));
    return out;
}

TEST_F(PtzSetupDialogTest, ControlsCarryTheirCaptions) {
    PtzSetupDialog& d = Open();
    EXPECT_EQ(S(d.windowTitle()), "PTZ Setup....");
    EXPECT_TRUE(d.isModal());
    EXPECT_EQ(S(Child<QGroupBox>(d, "presetSetup")->title()), "Preset Setup");
    EXPECT_EQ(S(Child<QGroupBox>(d, "presetUserGroup")->title()), "Preset User Group");

    auto* presets = Child<QTreeWidget>(d, "presetList");
    EXPECT_THAT(Headers(presets), ElementsAre("Num", "Name", "Preset"));
    ASSERT_EQ(presets->topLevelItemCount(), 128);
    EXPECT_EQ(S(presets->topLevelItem(1)->text(0)), "002");
    EXPECT_EQ(S(presets->topLevelItem(1)->text(1)), "Door");
    EXPECT_EQ(S(presets->topLevelItem(1)->text(2)), "002");
    EXPECT_EQ(presets->currentItem(), presets->topLevelItem(0));
    auto* number = Child<QComboBox>(d, "presetNumber");
    ASSERT_EQ(number->count(), 128);
    // Preset numbers are padded to three characters, so 1 reads as two spaces then 1.
    EXPECT_EQ(S(number->itemText(0)), "  1");
    EXPECT_EQ(S(number->itemText(127)), "128");
    EXPECT_EQ(Child<QLineEdit>(d, "presetName")->maxLength(), 8);

    auto* tour = Child<QTreeWidget>(d, "tourList");
    EXPECT_THAT(Headers(tour), ElementsAre("Num", "Name", "Preset", "Time"));
    ASSERT_EQ(tour->topLevelItemCount(), 10);
    EXPECT_EQ(S(tour->topLevelItem(9)->text(1)), "Pre010");
    EXPECT_EQ(S(tour->topLevelItem(9)->text(3)), "02");
    EXPECT_EQ(Child<QComboBox>(d, "user")->count(), 5);
    EXPECT_EQ(S(Child<QComboBox>(d, "user")->currentText()), "1");
    auto* dwell = Child<QComboBox>(d, "dwellTime");
    EXPECT_EQ(dwell->count(), 15);
    EXPECT_EQ(S(dwell->currentText()), "2");
    auto* tourName = Child<QComboBox>(d, "tourName");
    // Only named presets are offered for a tour step; here that is Door alone.
    ASSERT_EQ(tourName->count(), 1);
    EXPECT_EQ(S(tourName->itemText(0)), "Door");

    // Add, Del, DelAll and Save appear twice, for presets and for tours, so each is looked up by
    // object name.
    const struct {
        const char* name;
        const char* caption;
    } buttons[] = {{"gotoPreset", "Goto"},      {"addPreset", "Add"},      {"delPreset", "Del"},
                   {"delAllPresets", "DelAll"}, {"savePresets", "Save"},   {"addStep", "Add"},
                   {"delStep", "Del"},          {"delAllSteps", "DelAll"}, {"saveUser", "Save"}};
    for (const auto& b : buttons) {
        auto* button = Child<QPushButton>(d, b.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(S(button->text()), b.caption) << b.name;
        EXPECT_TRUE(button->isVisible()) << b.name;
    }
    test::Grab(d, "quenmar_ptz_setup.png");
    // The whole tour shows, every column of it.
    const QRect lastStep = tour->visualItemRect(tour->topLevelItem(9));
    // The last of the ten steps lies inside the visible area, and the right edge of the Time
    // column is at most one pixel past the viewport.
    EXPECT_TRUE(tour->viewport()->rect().contains(lastStep)) << lastStep.bottom();
    EXPECT_LE(tour->header()->sectionPosition(3) + tour->header()->sectionSize(3),
              tour->viewport()->width() + 1);
}

TEST_F(PtzSetupDialogTest, AddAndSaveThroughTheButtonsReachTheFiles) {
    PtzSetupDialog& d = Open();
    MessageCapture messages;
    auto* presets = Child<QTreeWidget>(d, "presetList");
    // Row 4 (the fifth) is the target; combo index 6 is preset number 7.
    presets->setCurrentItem(presets->topLevelItem(4));
    Child<QComboBox>(d, "presetNumber")->setCurrentIndex(6);
    Child<QLineEdit>(d, "presetName")->setText(QStringLiteral("Gate"));
    Press("addPreset");
    EXPECT_THAT(camera_.calls, ElementsAre("store 7"));
    EXPECT_EQ(S(presets->topLevelItem(4)->text(1)), "Gate");
    EXPECT_EQ(S(presets->topLevelItem(4)->text(2)), "007");
    Press("gotoPreset");
    EXPECT_THAT(camera_.calls, ElementsAre("store 7", "goto 7"));

    Press("savePresets");
    // Row index 4 is saved under the 1-based key Preset05.
    EXPECT_EQ(IniFile(files_.aliasFile).GetString("PtzUserAlias", "Preset05 Alias", ""), "Gate");
    EXPECT_EQ(IniFile(files_.aliasFile).GetInt("PtzUserAlias", "Preset05 Position", 0), 7);
    auto* tourName = Child<QComboBox>(d, "tourName");
    ASSERT_EQ(tourName->count(), 2);
    EXPECT_EQ(S(tourName->itemText(1)), "Gate");

    // The new name goes into user 2's third step, 9 s.
    Child<QComboBox>(d, "user")->setCurrentIndex(1);
    auto* tour = Child<QTreeWidget>(d, "tourList");
    // Index 1 is user 2, whose step names continue after user 1's ten: Pre011 comes after Pre010.
    EXPECT_EQ(S(tour->topLevelItem(0)->text(1)), "Pre011");
    tour->setCurrentItem(tour->topLevelItem(2));
    tourName->setCurrentIndex(1);
    // Index 8 of the dwell list is 9 seconds, shown as 09.
    Child<QComboBox>(d, "dwellTime")->setCurrentIndex(8);
    Press("addStep");
    EXPECT_EQ(S(tour->topLevelItem(2)->text(1)), "Gate");
    EXPECT_EQ(S(tour->topLevelItem(2)->text(2)), "007");
    EXPECT_EQ(S(tour->topLevelItem(2)->text(3)), "09");
    // After an add the selection moves to the next step.
    EXPECT_EQ(tour->currentItem(), tour->topLevelItem(3));
    Press("saveUser");
    const PtzTour saved = LoadTours(files_.tourFile)[1];
    EXPECT_EQ(saved.name[2], "Gate");
    EXPECT_EQ(saved.position[2], 7);
    EXPECT_EQ(saved.time[2], 9);
    // The model changed the fixture's own table too, not only the file.
    EXPECT_EQ(tours_[1].position[2], 7);
    EXPECT_TRUE(messages.texts().empty());
}

TEST_F(PtzSetupDialogTest, RefusedNamesShowTheMessageAndSendNothing) {
    PtzSetupDialog& d = Open();
    MessageCapture messages;
    Press("addPreset");  // no name typed
    Child<QLineEdit>(d, "presetName")->setText(QStringLiteral("Door"));
    // Door already names entry 1, so it is refused as a duplicate.
    Press("addPreset");
    auto* tourName = Child<QComboBox>(d, "tourName");
    // A step name that matches no preset is refused too.
    tourName->setEditText(QStringLiteral("Nowhere"));
    Press("addStep");
    EXPECT_THAT(messages.texts(),
                ElementsAre("void Preset Name!", "Duplicate Preset Name... [Door]",
                            "Cann't Find PresetName!"));
    ASSERT_EQ(messages.requests().size(), 3u);
    // The message box is parented to the dialog, through the callback set in Open().
    EXPECT_EQ(messages.requests()[0].parent, &d);
    // None of the three refused presses sent a command or changed a list.
    EXPECT_TRUE(camera_.calls.empty());
    EXPECT_EQ(S(Child<QTreeWidget>(d, "presetList")->topLevelItem(0)->text(1)), "");
    EXPECT_EQ(S(Child<QTreeWidget>(d, "tourList")->topLevelItem(0)->text(1)), "Pre001");
}

}  // namespace
}  // namespace quenmar
