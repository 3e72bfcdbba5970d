/*
 * Checks the notice window, the connected-users dialog and the connecting window, together with
 * the pure helpers that format a notice line and place the small windows. The helpers are tested
 * with fixed values. Each widget test first makes sure a Qt application exists, then builds the
 * widget, drives it through its buttons, signals or methods, and reads back its children by object
 * name. The placement test compares the real window with what NoticeWindowRect returns for the
 * same main window and screen.
 */
#include "ui/notice_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <vector>

#include "gui_test_util.h"
#include "qt_app.h"
#include "ui/connecting_window.h"
#include "ui/user_list_dialog.h"

namespace quenmar {
namespace {

using test::Child;
using test::S;

TEST(NoticeWindowTest, LineCarriesTheLocalTime) {
    const QDateTime at(QDate(2024, 3, 7), QTime(9, 5, 2));
    // Date and time are joined by a colon, each part padded to two digits, then a space and the
    // text; empty text still leaves the trailing space.
    EXPECT_EQ(S(FormatNoticeLine(at, "Administrator Login!")),
              "2024-03-07:09:05:02 Administrator Login!");
    EXPECT_EQ(S(FormatNoticeLine(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)), "")),
              "1999-12-31:23:59:59 ");
}

struct PlaceCase {
    QRect main;
    QRect screen;
    QRect expected;
};

class NoticePlacementTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(NoticePlacementTest, SitsAtTheMainWindowsRightAndBottom) {
    EXPECT_EQ(NoticeWindowRect(GetParam().main, GetParam().screen), GetParam().expected);
}

// In every case the notice is 250×500, its left edge at the main window's right edge and its top
// 268 below the main window's, so the bottoms meet (268 + 500 = 768). In the second case 646 +
// 1024 + 250 = 1920 ends on the screen edge; at 647 it would end at 1921, so it moves to 1671 −
// 250 = 1421. Likewise 2944 + 250 = 3194 exceeds 1920 + 1200, giving 2694.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoticePlacementTest,
    ::testing::Values(
        // Room at the right.
        PlaceCase{{0, 0, 1024, 768}, {0, 0, 1920, 1080}, {1024, 268, 250, 500}},
        // Exactly fits.
        PlaceCase{{646, 100, 1024, 768}, {0, 0, 1920, 1080}, {1670, 368, 250, 500}},
        // One pixel too far: moves 250 to the left, over the main window.
        PlaceCase{{647, 100, 1024, 768}, {0, 0, 1920, 1080}, {1421, 368, 250, 500}},
        // A screen that does not start at 0.
        PlaceCase{{1920, 0, 1024, 768}, {1920, 0, 1280, 1024}, {2944, 268, 250, 500}},
        PlaceCase{{1920, 0, 1024, 768}, {1920, 0, 1200, 1024}, {2694, 268, 250, 500}}));

TEST(NoticeWindowTest, AddedLineIsSelected) {
    test::EnsureQtApp();
    NoticeWindow w;
    EXPECT_EQ(S(w.windowTitle()), "Notice Message");
    EXPECT_FALSE(w.isModal());
    w.AddNoticeLine("first", QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    w.AddNoticeLine("User 1 Login!");
    ASSERT_EQ(w.lines()->count(), 2);
    EXPECT_EQ(S(w.lines()->item(0)->text()), "2024-01-02:03:04:05 first");
    // With no time given, the second line carries the current time, so only its end is checked.
    EXPECT_TRUE(S(w.lines()->item(1)->text()).ends_with(" User 1 Login!"));
    EXPECT_EQ(w.lines()->currentRow(), 1);
}

TEST(NoticeWindowTest, SendHandsTheTextOnAndEmptiesTheEdit) {
    test::EnsureQtApp();
    NoticeWindow w;
    w.show();
    std::vector<QString> sent;
    QObject::connect(&w, &NoticeWindow::sendNotice, [&](const QString& t) { sent.push_back(t); });
    w.AddNoticeLine("a");
    w.AddNoticeLine("b");
    // Row 0 is chosen here so that the check below shows sending made row 1 current again.
    w.lines()->setCurrentRow(0);
    auto* edit = Child<QLineEdit>(w, "text");
    edit->setText("hello DVR");
    Child<QPushButton>(w, "send")->click();
    EXPECT_EQ(sent, std::vector<QString>{"hello DVR"});
    EXPECT_EQ(S(edit->text()), "");
    EXPECT_EQ(w.lines()->currentRow(), 1);
    EXPECT_TRUE(w.isVisible());
}

TEST(NoticeWindowTest, PlacedBesideTheMainWindow) {
    test::EnsureQtApp();
    QWidget mainWindow;
    mainWindow.setGeometry(20, 30, 400, 600);
    mainWindow.show();
    NoticeWindow w(&mainWindow);
    w.PlaceBeside(&mainWindow);
    const QRect expected =
        NoticeWindowRect(mainWindow.frameGeometry(), mainWindow.screen()->geometry());
    EXPECT_EQ(w.frameGeometry().topLeft(), expected.topLeft());
    EXPECT_EQ(w.frameGeometry().size(), expected.size());
}

TEST(UserListDialogTest, FindUserEmptiesTheListAndAsks) {
    test::EnsureQtApp();
    UserListDialog d;
    int asked = 0;
    QObject::connect(&d, &UserListDialog::findUsers, [&] { ++asked; });
    d.AddLine("[1/ 2] admin ");
    d.AddLine("[2/ 2] guest ");
    ASSERT_EQ(d.users()->count(), 2);
    EXPECT_EQ(S(d.users()->item(1)->text()), "[2/ 2] guest ");
    // The click clears the lines already listed and emits findUsers exactly once.
    Child<QPushButton>(d, "findUser")->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(d.users()->count(), 0);
    EXPECT_EQ(S(Child<QPushButton>(d, "findUser")->text()), "FindUser");
}

TEST(ConnectingWindowTest, ShowsItsTextAtItsPlace) {
    test::EnsureQtApp();
    // ConnectingWindowPos adds 500 and 400 to its point, so (10, 20) gives (510, 420). ShowOver
    // applies the same offset to the main window's top left in screen coordinates.
    EXPECT_EQ(ConnectingWindowPos(QPoint(10, 20)), QPoint(510, 420));
    QWidget mainWindow;
    mainWindow.setGeometry(40, 50, 1024, 768);
    mainWindow.show();
    ConnectingWindow w(&mainWindow);
    w.ShowOver(&mainWindow);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.size(), QSize(300, 50));
    EXPECT_EQ(w.pos(), mainWindow.mapToGlobal(QPoint(0, 0)) + QPoint(500, 400));
    EXPECT_EQ(S(Child<QLabel>(w, "text")->text()), "DVR Connecting.....Wait!");
    auto* bar = Child<QProgressBar>(w, "bar");
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 0);  // running without an end
}

}  // namespace
}  // namespace quenmar
