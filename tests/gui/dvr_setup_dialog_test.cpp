/*
 * Drives the DVR setup dialog through its named child widgets against a profile file in a
 * temporary folder, checking what each button and field writes and which signals it emits. The
 * fixture points the data root and the log at that folder and reads the still-missing profile
 * through a ProfileStore. Register seeds entries through the same store before Open builds the
 * dialog, so the dialog sees them when it is constructed. After an action, Key rereads single
 * values from disk, ProfileBytes compares the whole file to prove that a refused action wrote
 * nothing, and MessageCapture records the message boxes a click raises and answers their
 * questions.
 */
#include "ui/dvr_setup_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/data_root.h"
#include "base/ini_file.h"
#include "base/log.h"
#include "gui_test_util.h"
#include "message_capture.h"
#include "qt_app.h"
#include "support/temp_dir.h"
#include "ui/group_setup_dialog.h"

namespace quenmar {
namespace {

using test::Child;
using test::Choose;
using test::MessageCapture;
using test::S;

class DvrSetupDialogTest : public ::testing::Test {
  protected:
    // The Qt application must exist before any widget, and the data root and log must be set
    // before ReadStartup so that the store and the dialog resolve their paths inside the temporary
    // folder.
    void SetUp() override {
        test::EnsureQtApp();
        SetDataRoot((dir_ / "data").string());
        SetLogFile((dir_ / "log.txt").string());
        store_.ReadStartup();
    }
    // Resets the log path set in SetUp, so later code does not keep logging into this fixture's
    // temporary folder.
    void TearDown() override { SetLogFile(""); }

    // Saves through the store rather than writing the ini directly, so the store assigns the index
    // and the count. Because this helper returns void, a failing ASSERT_EQ ends only the helper,
    // not the calling test.
    void Register(const std::string& alias, const std::string& ip, const std::string& id = "") {
        DvrEntry e;
        e.alias = alias;
        e.ip = ip;
        e.id = id;
        ASSERT_EQ(store_.Save(e).status, SaveStatus::kSaved);
    }

    // The brightness argument stands for the window's current value, and the dialog shows it in
    // place of the stored one: the first test stores 5 and opens with 37, and the field reads 37.
    // The dialog is shown because isVisible is false for a widget that was never shown.
    std::unique_ptr<DvrSetupDialog> Open(int brightness = 0) {
        auto dialog = std::make_unique<DvrSetupDialog>(store_, brightness, groupFile_);
        dialog->show();
        return dialog;
    }

    // A fresh IniFile is built on each call, so it sees what the dialog last wrote. The "<absent>"
    // default tells a missing key apart from an empty value.
    std::string Key(const std::string& section, const std::string& key) const {
        return IniFile(profile_).GetString(section, key, "<absent>");
    }
    std::string ProfileBytes() const { return test::ReadFileBytes(profile_); }

    static QLineEdit* Edit(const DvrSetupDialog& d, const char* name) {
        return Child<QLineEdit>(d, name);
    }
    static void Click(const DvrSetupDialog& d, const char* name) {
        Child<QPushButton>(d, name)->click();
    }
    // Sets only the edit text of the two editable combos. No list item is picked by index, so no
    // stored entry is loaded into the other fields.
    static void Fill(const DvrSetupDialog& d, const QString& alias, const QString& ip) {
        Child<QComboBox>(d, "dvrName")->setEditText(alias);
        Child<QComboBox>(d, "ipHost")->setEditText(ip);
    }

    // Members are initialised in declaration order, so dir_ has to come first: profile_,
    // groupFile_ and store_ are all built from it.
    test::TempDir dir_;
    std::string profile_ = (dir_ / "profile.ini").string();
    std::string groupFile_ = (dir_ / "data" / "Group_Dvr.ini").string();
    // Built from profile_, which does not exist yet. The file first appears when a save writes it.
    ProfileStore store_{profile_};
};

TEST_F(DvrSetupDialogTest, OpensWithTheStoredEntryAndTheWindowsBrightness) {
    Register("Front", "127.0.0.1", "alpha");
    Register("Back", "127.0.0.2", "beta");
    // The stored zero rates read as the dialog's fallbacks; an empty alias lists the address.
    IniFile(profile_).WriteInt("INDEX_1", "LIMITE16", 0);
    IniFile(profile_).WriteInt("INDEX_1", "AVI_FPS", 0);
    IniFile(profile_).WriteInt("INDEX_1", "BRIGHTNESS", 5);
    IniFile(profile_).WriteString("INDEX_0", "Alias", "");

    // The second Register left INDEX_1 selected, so "Back" opens as the current entry. Its stored
    // LIMITE16 of 0 shows as index 4 and its AVI_FPS of 0 as index 9.
    auto d = Open(37);
    EXPECT_EQ(S(d->windowTitle()), "Network Viewer Setup");
    auto* names = Child<QComboBox>(*d, "dvrName");
    auto* hosts = Child<QComboBox>(*d, "ipHost");
    ASSERT_EQ(names->count(), 2);
    EXPECT_EQ(S(names->itemText(0)), "127.0.0.1");
    EXPECT_EQ(S(names->itemText(1)), "Back");
    EXPECT_EQ(S(hosts->itemText(1)), "127.0.0.2");
    EXPECT_EQ(names->currentIndex(), 1);
    EXPECT_EQ(S(names->currentText()), "Back");
    EXPECT_EQ(S(hosts->currentText()), "127.0.0.2");
    EXPECT_EQ(S(Edit(*d, "id")->text()), "beta");
    EXPECT_EQ(Edit(*d, "password")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(S(Edit(*d, "brightness")->text()), "37");
    auto* limit16 = Child<QComboBox>(*d, "limit16");
    // Thirty labels, " 1" through "30". The save test shows that the chosen index itself is
    // stored: index 7 writes LIMITE16 7.
    ASSERT_EQ(limit16->count(), 30);
    EXPECT_EQ(S(limit16->itemText(0)), " 1");
    EXPECT_EQ(S(limit16->itemText(29)), "30");
    EXPECT_EQ(limit16->currentIndex(), 4);
    auto* aviFps = Child<QComboBox>(*d, "aviFps");
    // The rate combo is hidden, but it still takes the fallback index from the stored zero.
    EXPECT_FALSE(aviFps->isVisible());
    EXPECT_EQ(aviFps->currentIndex(), 9);
    auto* progress = Child<QProgressBar>(*d, "progress");
    EXPECT_EQ(progress->minimum(), 0);
    EXPECT_EQ(progress->maximum(), 100);
    EXPECT_FALSE(Child<QPushButton>(*d, "upgradeViewer")->isEnabled());
    EXPECT_EQ(S(Child<QCheckBox>(*d, "plov16")->text()), "16");
}

TEST_F(DvrSetupDialogTest, SaveOfANewAliasWritesTheEntryAndCloses) {
    auto d = Open();
    std::vector<QString> added;
    std::vector<int> brightness;
    QObject::connect(d.get(), &DvrSetupDialog::entryAdded,
                     [&](const QString& alias) { added.push_back(alias); });
    QObject::connect(d.get(), &DvrSetupDialog::brightnessChanged,
                     [&](int v) { brightness.push_back(v); });
    Fill(*d, "Lab", "  127.0.0.5 ");
    Edit(*d, "id")->setText("admin");
    Edit(*d, "password")->setText("secret");
    Edit(*d, "cmdPort")->setText("9301");
    Edit(*d, "brightness")->setText("-20");
    Child<QCheckBox>(*d, "autoLogin")->setChecked(true);
    Child<QCheckBox>(*d, "plov03")->setChecked(true);
    Child<QComboBox>(*d, "limit16")->setCurrentIndex(7);
    // Typing -20 into the brightness field already emitted it once. Clearing the list here proves
    // that the save emits the value again.
    brightness.clear();

    MessageCapture messages;
    Click(*d, "save");

    EXPECT_TRUE(messages.texts().empty());
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(added, std::vector<QString>{"Lab"});
    EXPECT_EQ(brightness, std::vector<int>{-20});
    // A new alias on an empty profile becomes INDEX_0 with count 1. The padded address is stored
    // trimmed, the unchecked PLOV04 is written explicitly as 0, and the untouched AVI rate is
    // written as 10.
    EXPECT_EQ(Key("Main", "count"), "1");
    EXPECT_EQ(Key("INDEX_0", "ip"), "127.0.0.5");
    EXPECT_EQ(Key("INDEX_0", "Alias"), "Lab");
    EXPECT_EQ(Key("INDEX_0", "PASSWD"), "secret");
    EXPECT_EQ(Key("INDEX_0", "CmdPort"), "9301");
    EXPECT_EQ(Key("INDEX_0", "AUTOLOGIN"), "1");
    EXPECT_EQ(Key("INDEX_0", "PLOV03"), "1");
    EXPECT_EQ(Key("INDEX_0", "PLOV04"), "0");
    EXPECT_EQ(Key("INDEX_0", "LIMITE16"), "7");
    EXPECT_EQ(Key("INDEX_0", "AVI_FPS"), "10");
    EXPECT_EQ(Key("INDEX_0", "BRIGHTNESS"), "-20");
    // Besides writing the file, saving makes the new entry the store's selected entry.
    EXPECT_EQ(store_.selected().entry.alias, "Lab");
}

TEST_F(DvrSetupDialogTest, SaveOfAKnownAliasOverwritesWithoutAddingToTheTree) {
    Register("Lab", "127.0.0.5");
    Register("Yard", "127.0.0.6");
    auto d = Open();
    int added = 0;
    QObject::connect(d.get(), &DvrSetupDialog::entryAdded, [&] { ++added; });
    Fill(*d, "Lab", "127.9.9.9");
    Click(*d, "save");
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(added, 0);
    // The known alias keeps its own section, so the count stays 2. The index becomes 0 because a
    // save selects the saved entry, even though "Yard" was selected when the dialog opened.
    EXPECT_EQ(Key("Main", "count"), "2");
    EXPECT_EQ(Key("Main", "index"), "0");
    EXPECT_EQ(Key("INDEX_0", "ip"), "127.9.9.9");
}

TEST_F(DvrSetupDialogTest, ReturnInTheNameFieldSavesWhatIsShown) {
    Register("A", "127.0.0.1", "ida");
    Register("B", "127.0.0.2", "idb");
    auto d = Open();
    Edit(*d, "password")->setText("changed");
    auto* name = Child<QComboBox>(*d, "dvrName");
    name->setEditText("A");
    emit name->lineEdit()->editingFinished();  // as when the field loses the focus
    // Typing "A" and leaving the field does not reload A's stored values, so the form still holds
    // B's fields plus the changed password.
    EXPECT_EQ(S(Edit(*d, "password")->text()), "changed");
    test::PressKey(name->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(Key("INDEX_0", "PASSWD"), "changed");
    // Return saves the form as shown into A's section, so A now carries B's ID "idb" together with
    // the new password.
    EXPECT_EQ(Key("INDEX_0", "ID"), "idb");
}

TEST_F(DvrSetupDialogTest, EmptyAddressIsRefusedAndNothingIsWritten) {
    Register("Lab", "127.0.0.5");
    const std::string before = ProfileBytes();
    auto d = Open();
    // An address of spaces only counts as empty after trimming. The expected message includes its
    // trailing space.
    Fill(*d, "Other", "   ");
    MessageCapture messages;
    Click(*d, "save");
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"IP Address is empty! "});
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(ProfileBytes(), before);
}

TEST_F(DvrSetupDialogTest, ThirtySixthEntryIsRefused) {
    // Registers kMaxDvrEntries entries, which fills the list. The next new alias is refused, no
    // entryAdded fires, and the store count stays at the limit.
    for (int i = 0; i < kMaxDvrEntries; ++i) {
        Register("DVR" + std::to_string(i), "127.0.1." + std::to_string(i));
    }
    const std::string before = ProfileBytes();
    auto d = Open();
    Fill(*d, "One too many", "127.0.2.1");
    int added = 0;
    QObject::connect(d.get(), &DvrSetupDialog::entryAdded, [&] { ++added; });
    MessageCapture messages;
    Click(*d, "save");
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"DVR setup list in full. "});
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(added, 0);
    EXPECT_EQ(ProfileBytes(), before);
    EXPECT_EQ(store_.selected().count, kMaxDvrEntries);
}

// One save check: the object name of a QLineEdit, the text typed into it, and the exact message
// expected, or nullptr when the save must pass.
struct RangeCase {
    const char* field;
    const char* text;
    const char* message;  // nullptr: accepted
};

class DvrSetupRangeTest : public DvrSetupDialogTest,
                          public ::testing::WithParamInterface<RangeCase> {};

TEST_P(DvrSetupRangeTest, FieldsAreCheckedOnSave) {
    const RangeCase& c = GetParam();
    // Each case starts from an empty profile, so a passing save makes the count 1, and a refused
    // one leaves the profile empty.
    auto d = Open();
    Fill(*d, "Lab", "127.0.0.5");
    QLineEdit* edit = Edit(*d, c.field);
    edit->setText(QString::fromUtf8(c.text));
    MessageCapture messages;
    Click(*d, "save");
    if (c.message == nullptr) {
        // gtest evaluates the streamed text only when the expectation fails, and then the list is
        // non-empty, so front() is never called on an empty list.
        EXPECT_TRUE(messages.texts().empty()) << messages.texts().front();
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_EQ(Key("Main", "count"), "1");
        return;
    }
    EXPECT_EQ(messages.texts(), std::vector<std::string>{c.message});
    EXPECT_TRUE(d->isVisible());
    // A refused field has its whole text selected.
    EXPECT_EQ(edit->selectedText(), edit->text());
    EXPECT_EQ(ProfileBytes(), "");
}

// Port bounds are inclusive at 10 and 65524. An empty text and "92o1" (letter o) get the plain
// integer message, and spaces around " 65524 " are accepted. Five two-byte characters are refused
// even though the field allows eight characters, so the save check counts bytes.
INSTANTIATE_TEST_SUITE_P(
    Fields, DvrSetupRangeTest,
    ::testing::Values(
        RangeCase{"cmdPort", "9", "Please enter an integer between 10 and 65524."},
        RangeCase{"cmdPort", "65525", "Please enter an integer between 10 and 65524."},
        RangeCase{"cmdPort", "", "Please enter an integer."},
        RangeCase{"cmdPort", "92o1", "Please enter an integer."},
        RangeCase{"cmdPort", "10", nullptr},
        RangeCase{"videoPort", "70000", "Please enter an integer between 10 and 65524."},
        RangeCase{"videoPort", " 65524 ", nullptr},
        RangeCase{"brightness", "101", "Please enter an integer between -100 and 100."},
        RangeCase{"brightness", "-101", "Please enter an integer between -100 and 100."},
        RangeCase{"brightness", "-100", nullptr},
        RangeCase{"fpsMin", "9", "Please enter an integer between 10 and 100."},
        RangeCase{"fpsMin", "101", "Please enter an integer between 10 and 100."},
        RangeCase{"fpsMin", "100", nullptr},
        RangeCase{"fpsMax", "139", "Please enter an integer between 140 and 250."},
        RangeCase{"fpsMax", "251", "Please enter an integer between 140 and 250."},
        RangeCase{"fpsMax", "250", nullptr},
        // Five characters that take ten bytes.
        RangeCase{"id", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
                  "Please enter no more than 8 characters."},
        RangeCase{"password", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
                  "Please enter no more than 8 characters."},
        RangeCase{"password", "12345678", nullptr}));

// maxLength truncates the text in the widget itself: nine digits become eight. This is separate
// from the byte check made on save.
TEST_F(DvrSetupDialogTest, AccountFieldsTakeAtMostEightCharacters) {
    auto d = Open();
    for (const char* name : {"id", "password"}) {
        QLineEdit* edit = Edit(*d, name);
        EXPECT_EQ(edit->maxLength(), 8);
        edit->setText("123456789");
        EXPECT_EQ(S(edit->text()), "12345678");
    }
}

TEST_F(DvrSetupDialogTest, DeleteAsksThenMovesLaterEntriesDown) {
    Register("A", "127.0.0.1", "ida");
    Register("B", "127.0.0.2", "idb");
    Register("C", "127.0.0.3", "idc");
    auto d = Open();
    std::vector<QString> removed;
    QObject::connect(d.get(), &DvrSetupDialog::entryRemoved,
                     [&](const QString& alias) { removed.push_back(alias); });
    auto* names = Child<QComboBox>(*d, "dvrName");
    // Picks "A" so that Delete targets index 0 and the later entries have to move down.
    Choose(names, 0);

    // The first answer is No: the dialog must ask exactly one Yes/No question and change nothing.
    MessageCapture messages(MessageAnswer::kNo);
    Click(*d, "delete");
    ASSERT_EQ(messages.requests().size(), 1u);
    EXPECT_EQ(S(messages.requests()[0].text), "Are you sure to delete ?");
    EXPECT_EQ(messages.requests()[0].buttons, MessageButtons::kYesNo);
    EXPECT_EQ(Key("Main", "count"), "3");
    EXPECT_TRUE(removed.empty());

    messages.answer(MessageAnswer::kYes);
    Click(*d, "delete");
    // With Yes, B and C shift down to INDEX_0 and INDEX_1, the count drops from 3 to 2, and the
    // rebuilt combo selects index 0, which loads B's address and ID.
    EXPECT_EQ(removed, std::vector<QString>{"A"});
    EXPECT_EQ(Key("Main", "count"), "2");
    EXPECT_EQ(Key("Main", "index"), "0");
    EXPECT_EQ(Key("INDEX_0", "Alias"), "B");
    EXPECT_EQ(Key("INDEX_1", "Alias"), "C");
    ASSERT_EQ(names->count(), 2);
    EXPECT_EQ(S(names->itemText(0)), "B");
    EXPECT_EQ(names->currentIndex(), 0);
    EXPECT_EQ(S(Child<QComboBox>(*d, "ipHost")->currentText()), "127.0.0.2");
    EXPECT_EQ(S(Edit(*d, "id")->text()), "idb");
    EXPECT_TRUE(d->isVisible());
}

TEST_F(DvrSetupDialogTest, DeleteOfTheLastEntryLeavesABlankForm) {
    Register("A", "127.0.0.1", "ida");
    auto d = Open();
    // The default capture answers so that the delete goes ahead, since the count becomes 0.
    MessageCapture messages;
    Click(*d, "delete");
    EXPECT_EQ(Key("Main", "count"), "0");
    EXPECT_EQ(Child<QComboBox>(*d, "dvrName")->count(), 0);
    // The old section stays in the file but is no entry any more.
    EXPECT_EQ(S(Child<QComboBox>(*d, "ipHost")->currentText()), "");
    EXPECT_EQ(S(Edit(*d, "id")->text()), "");
    // With no entry left, the form shows defaults, with 9201 as the command port.
    EXPECT_EQ(S(Edit(*d, "cmdPort")->text()), "9201");
}

// With no stored entries, Delete emits nothing and writes no file. It clears only the address text
// and leaves the typed name.
TEST_F(DvrSetupDialogTest, DeleteWithoutEntriesOnlyClearsTheAddress) {
    auto d = Open();
    Fill(*d, "X", "127.0.0.9");
    int removed = 0;
    QObject::connect(d.get(), &DvrSetupDialog::entryRemoved, [&] { ++removed; });
    MessageCapture messages;
    Click(*d, "delete");
    EXPECT_EQ(S(Child<QComboBox>(*d, "ipHost")->currentText()), "");
    EXPECT_EQ(S(Child<QComboBox>(*d, "dvrName")->currentText()), "X");
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(ProfileBytes(), "");
}

TEST_F(DvrSetupDialogTest, ChoosingInEitherListLoadsThatEntry) {
    Register("A", "127.0.0.1", "ida");
    Register("B", "127.0.0.2", "idb");
    // Only INDEX_0 gets FPSMAX 200. B has no key, so it shows 140, the lowest accepted fpsMax.
    IniFile(profile_).WriteInt("INDEX_0", "FPSMAX", 200);
    auto d = Open();
    auto* names = Child<QComboBox>(*d, "dvrName");
    auto* hosts = Child<QComboBox>(*d, "ipHost");
    ASSERT_EQ(S(Edit(*d, "id")->text()), "idb");

    // Choosing in either combo moves the other combo to the same index and loads that entry.
    Choose(hosts, 0);
    EXPECT_EQ(names->currentIndex(), 0);
    EXPECT_EQ(S(names->currentText()), "A");
    EXPECT_EQ(S(Edit(*d, "id")->text()), "ida");
    EXPECT_EQ(S(Edit(*d, "fpsMax")->text()), "200");

    Choose(names, 1);
    EXPECT_EQ(S(hosts->currentText()), "127.0.0.2");
    EXPECT_EQ(S(Edit(*d, "id")->text()), "idb");
    EXPECT_EQ(S(Edit(*d, "fpsMax")->text()), "140");

    // The Up key on the address combo moves from index 1 to 0 and loads A, just as a pick does.
    test::PressKey(hosts, Qt::Key_Up);
    EXPECT_EQ(S(names->currentText()), "A");
    EXPECT_EQ(S(Edit(*d, "id")->text()), "ida");
}

TEST_F(DvrSetupDialogTest, BrightnessReachesTheWindowAsItIsTyped) {
    auto d = Open(10);
    std::vector<int> values;
    QObject::connect(d.get(), &DvrSetupDialog::brightnessChanged,
                     [&](int v) { values.push_back(v); });
    QLineEdit* edit = Edit(*d, "brightness");
    // Trace: "-" does not parse, -5 and -50 are sent, 150 is out of range and dropped, "abc" does
    // not parse, and 100 and 0 are sent. Only integers in -100..100 reach the signal.
    for (const char* text : {"-", "-5", "-50", "150", "abc", "100", "0"})
        edit->setText(text);
    EXPECT_EQ(values, (std::vector<int>{-5, -50, 100, 0}));
}

TEST_F(DvrSetupDialogTest, SixteenSplitRateReachesTheWindowWhenPicked) {
    Register("A", "127.0.0.1");
    auto d = Open();
    std::vector<int> values;
    QObject::connect(d.get(), &DvrSetupDialog::limit16Changed, [&](int v) { values.push_back(v); });
    auto* limit16 = Child<QComboBox>(*d, "limit16");
    ASSERT_EQ(limit16->currentIndex(), 4);
    // Down moves index 4 to 5, and the signal carries the new index, 5.
    test::PressKey(limit16, Qt::Key_Down);
    EXPECT_EQ(values, std::vector<int>{5});
    // A change the dialog makes itself (loading an entry) is not the operator's pick.
    Choose(Child<QComboBox>(*d, "dvrName"), 0);
    EXPECT_EQ(values, std::vector<int>{5});
}

TEST_F(DvrSetupDialogTest, FolderChoiceEndsInASlash) {
    auto d = Open();
    QString answer = "/srv/avi";
    QString started;
    // The chooser is replaced, so no native folder dialog opens. It receives the field's current
    // text as the starting folder.
    d->setFolderChooser([&](QWidget*, const QString& start) {
        started = start;
        return answer;
    });
    QLineEdit* path = Edit(*d, "aviPath");
    EXPECT_EQ(S(path->text()), DefaultAviPath());
    Click(*d, "aviBrowse");
    EXPECT_EQ(S(started), DefaultAviPath());
    // The chosen folder gets a trailing slash. An empty answer counts as a cancel and leaves the
    // field unchanged.
    EXPECT_EQ(S(path->text()), "/srv/avi/");
    answer.clear();  // cancelled
    Click(*d, "aviBrowse");
    EXPECT_EQ(S(path->text()), "/srv/avi/");
}

TEST_F(DvrSetupDialogTest, RecordingSettingsAreShownAndReportedOnSave) {
    Register("A", "127.0.0.1");
    auto d = Open();
    auto* mode = Child<QComboBox>(*d, "recMode");
    ASSERT_EQ(mode->count(), 2);
    EXPECT_EQ(S(mode->itemText(kRecModeAvi)), "AVI");
    EXPECT_EQ(S(mode->itemText(kRecModeRaw)), "RAW data && Header");
    // The recording mode and folder enter through SetRecordSettings, not from the profile.
    d->SetRecordSettings(kRecModeRaw, "/srv/raw");
    EXPECT_EQ(mode->currentIndex(), kRecModeRaw);
    EXPECT_EQ(S(Edit(*d, "recPath")->text()), "/srv/raw");

    std::vector<std::pair<int, QString>> saved;
    QObject::connect(d.get(), &DvrSetupDialog::recordSettingsSaved,
                     [&](int m, const QString& folder) { saved.emplace_back(m, folder); });
    // A refused save reports nothing.
    Fill(*d, "A", "");
    MessageCapture messages;
    Click(*d, "save");
    EXPECT_TRUE(saved.empty());

    Fill(*d, "A", "127.0.0.1");
    Choose(mode, kRecModeAvi);
    Edit(*d, "recPath")->setText("/home/op/rec/");
    Click(*d, "save");
    EXPECT_EQ(d->result(), QDialog::Accepted);
    // recordSettingsSaved fires only from a save that passes validation, carrying the mode index
    // and the folder text as typed.
    EXPECT_EQ(saved, (std::vector<std::pair<int, QString>>{{kRecModeAvi, "/home/op/rec/"}}));
}

TEST_F(DvrSetupDialogTest, UnknownRecordingModeShowsAsAvi) {
    auto d = Open();
    auto* mode = Child<QComboBox>(*d, "recMode");
    // Any stored mode other than kRecModeRaw, such as 2 or -1, selects AVI. Alternating with Raw
    // makes each step a real change of the combo.
    for (int stored : {kRecModeRaw, 2, kRecModeRaw, -1}) {
        d->SetRecordSettings(stored, "");
        EXPECT_EQ(mode->currentIndex(), stored == kRecModeRaw ? kRecModeRaw : kRecModeAvi)
            << stored;
    }
}

TEST_F(DvrSetupDialogTest, RecordingFolderChoiceFillsOnlyItsOwnField) {
    auto d = Open();
    d->SetRecordSettings(kRecModeRaw, "/var/raw");
    QString answer = "/srv/raw";
    QString started;
    d->setFolderChooser([&](QWidget*, const QString& start) {
        started = start;
        return answer;
    });
    QLineEdit* path = Edit(*d, "recPath");
    Click(*d, "recBrowse");
    // The record folder browse starts from the record field's text and writes only that field. The
    // AVI browse leaves it alone.
    EXPECT_EQ(S(started), "/var/raw");
    EXPECT_EQ(S(path->text()), "/srv/raw/");
    EXPECT_EQ(S(Edit(*d, "aviPath")->text()), DefaultAviPath());
    answer.clear();  // cancelled
    Click(*d, "recBrowse");
    EXPECT_EQ(S(path->text()), "/srv/raw/");

    answer = "/srv/avi";
    Click(*d, "aviBrowse");
    EXPECT_EQ(S(path->text()), "/srv/raw/");
}

TEST_F(DvrSetupDialogTest, GroupSetupOpensTheGroupDialog) {
    Register("A", "127.0.0.1");
    auto d = Open();
    int saved = 0;
    QObject::connect(d.get(), &DvrSetupDialog::groupsSaved, [&] { ++saved; });
    Click(*d, "groupSetup");
    // The group dialog is created as a child of this dialog, so findChild can locate it.
    auto* groups = d->findChild<GroupSetupDialog*>();
    ASSERT_NE(groups, nullptr);
    EXPECT_TRUE(groups->isVisible());
    // A successful save in the group dialog makes this dialog emit groupsSaved exactly once.
    EXPECT_TRUE(groups->save());
    EXPECT_EQ(saved, 1);
    groups->close();
}

}  // namespace
}  // namespace quenmar
