/*
 * Tests of LogonDialog over a profile holding entries A, B and C, with entry 1 stored as the last
 * choice. They check that the dialog opens on that choice and keeps its alias and address combo
 * boxes in step. They also check that OK writes the chosen index back, that an out-of-range port
 * keeps it open, and the tree-login path, where the store's SelectedDvr picks the DVR by alias.
 */
#include "ui/logon_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "base/data_root.h"
#include "base/ini_file.h"
#include "base/log.h"
#include "gui_test_util.h"
#include "message_capture.h"
#include "qt_app.h"
#include "support/temp_dir.h"

namespace quenmar {
namespace {

using test::Child;
using test::Choose;
using test::MessageCapture;
using test::S;

class LogonDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::EnsureQtApp();
        SetDataRoot((dir_ / "data").string());
        SetLogFile(log_);
        {
            ProfileStore writer(profile_);
            writer.ReadStartup();
            for (const char* name : {"A", "B", "C"}) {
                DvrEntry e;
                e.alias = name;
                e.ip = std::string("host-") + name;
                e.id = std::string("id") + name;
                // Each port differs by the letter's character code, e.g. 'B' gives 9000 + 66 =
                // 9066.
                e.cmdPort = static_cast<std::uint16_t>(9000 + name[0]);
                ASSERT_EQ(writer.Save(e).status, SaveStatus::kSaved);
            }
        }
        // Entry 1 is the one chosen last time.
        IniFile(profile_).WriteInt("Main", "index", 1);
        store_.ReadStartup();
    }
    void TearDown() override { SetLogFile(""); }

    std::unique_ptr<LogonDialog> Open() {
        auto dialog = std::make_unique<LogonDialog>(store_);
        dialog->show();
        return dialog;
    }
    static void Ok(const LogonDialog& d) { Child<QPushButton>(d, "ok")->click(); }

    test::TempDir dir_;
    std::string profile_ = (dir_ / "profile.ini").string();
    std::string log_ = (dir_ / "log.txt").string();
    ProfileStore store_{profile_};
};

TEST_F(LogonDialogTest, OpensOnTheStoredChoice) {
    auto d = Open();
    EXPECT_EQ(S(d->windowTitle()), "Logon...");
    EXPECT_FALSE(d->openedForTreeLogin());
    auto* alias = Child<QComboBox>(*d, "alias");
    auto* address = Child<QComboBox>(*d, "ipAddress");
    ASSERT_EQ(alias->count(), 3);
    ASSERT_EQ(address->count(), 3);
    EXPECT_EQ(alias->currentIndex(), 1);
    EXPECT_EQ(S(address->currentText()), "host-B");
    EXPECT_EQ(S(Child<QLineEdit>(*d, "id")->text()), "idB");
    EXPECT_EQ(S(Child<QLineEdit>(*d, "cmdPort")->text()), std::to_string(9000 + 'B'));
    EXPECT_EQ(Child<QLineEdit>(*d, "password")->echoMode(), QLineEdit::Password);
}

TEST_F(LogonDialogTest, ChoosingLoadsTheEntryAndOkSelectsIt) {
    auto d = Open();
    // Choose emits activated as a user's pick would; picking an address moves the alias combo to
    // the same entry and reloads its fields.
    Choose(Child<QComboBox>(*d, "ipAddress"), 2);
    EXPECT_EQ(Child<QComboBox>(*d, "alias")->currentIndex(), 2);
    EXPECT_EQ(S(Child<QLineEdit>(*d, "id")->text()), "idC");
    Choose(Child<QComboBox>(*d, "alias"), 0);
    EXPECT_EQ(S(Child<QComboBox>(*d, "ipAddress")->currentText()), "host-A");
    EXPECT_EQ(S(Child<QLineEdit>(*d, "id")->text()), "idA");

    MessageCapture messages;
    Ok(*d);
    EXPECT_TRUE(messages.texts().empty());
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(IniFile(profile_).GetInt("Main", "index", -1), 0);
    EXPECT_EQ(store_.selected().entry.alias, "A");
    EXPECT_EQ(store_.selected().selectedIndex, 0);
}

// 65525 is one above the accepted top of 65524; the stored index still reads 1, so OK saved
// nothing.
TEST_F(LogonDialogTest, RefusedPortKeepsTheDialogOpen) {
    auto d = Open();
    Child<QLineEdit>(*d, "videoPort")->setText("65525");
    MessageCapture messages;
    Ok(*d);
    EXPECT_EQ(messages.texts(),
              std::vector<std::string>{"Please enter an integer between 10 and 65524."});
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(IniFile(profile_).GetInt("Main", "index", -1), 1);
}

// With treeLogin set before opening, the address list holds only the tree's host, and OK loads the
// entry named by directTreeAlias.
TEST_F(LogonDialogTest, TreeLoginShowsTheTreesHostAndSelectsItsDvr) {
    SelectedDvr& s = store_.selected();
    s.treeLogin = true;
    s.directTreeAlias = "C";
    s.hostname = "host-C";
    auto d = Open();
    // The flag belongs to the dialog from now on.
    EXPECT_FALSE(s.treeLogin);
    EXPECT_TRUE(d->openedForTreeLogin());
    auto* address = Child<QComboBox>(*d, "ipAddress");
    ASSERT_EQ(address->count(), 1);
    EXPECT_EQ(S(address->itemText(0)), "host-C");
    EXPECT_EQ(address->currentIndex(), 0);
    EXPECT_EQ(Child<QComboBox>(*d, "alias")->currentIndex(), 0);

    MessageCapture messages;
    Ok(*d);
    EXPECT_TRUE(messages.texts().empty());
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(s.entry.alias, "C");
    EXPECT_EQ(s.entry.id, "idC");
    EXPECT_NE(test::ReadFileBytes(log_).find("theApp.m_sDirectTreeAlias0 = C"), std::string::npos);
}

// No entry has the alias Ghost, so OK raises the message, the dialog stays open and its result is
// not Accepted.
TEST_F(LogonDialogTest, TreeLoginToAGoneDvrSaysSoAndStaysOpen) {
    SelectedDvr& s = store_.selected();
    s.treeLogin = true;
    s.directTreeAlias = "Ghost";
    s.hostname = "host-Ghost";
    auto d = Open();
    MessageCapture messages;
    Ok(*d);
    EXPECT_EQ(messages.texts(),
              std::vector<std::string>{"DVR deleted, or changed. Please register again.3. Ghost"});
    EXPECT_TRUE(d->isVisible());
    EXPECT_NE(d->result(), QDialog::Accepted);
    // A second OK still takes the tree's path although the store's flag is clear.
    Ok(*d);
    EXPECT_EQ(messages.texts().size(), 2u);
}

}  // namespace
}  // namespace quenmar
