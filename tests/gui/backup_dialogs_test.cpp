// The two windows of a backup download, driven as an operator would: clicks on the file list
// with Ctrl and Shift held, the arrow keys, "....", "Backup"; and the progress window fed with
// snapshots of a download, and its Cancel.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "gui_test_util.h"
#include "playback/backup_files_dialog.h"
#include "playback/backup_progress_dialog.h"
#include "qt_app.h"
#include "ui/dark_style_widget.h"

namespace quenmar {
namespace {

using test::Child;
using test::Click;
using test::Grab;
using test::S;
using test::SendMouse;

// Builds a terminated entry with the given name and size. The position field stays at its default.
BackupListEntry Entry(std::string name, std::uint32_t size) {
    BackupListEntry e;
    e.fileName = std::move(name);
    e.terminated = true;
    e.fileSize = size;
    return e;
}

// Ten recordings of 12 March 2026, one every ten minutes from 14:00.
std::vector<BackupListEntry> TenEntries() {
    std::vector<BackupListEntry> out;
    for (int i = 0; i < 10; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "2026031214%02d00.mpg_%03d", i * 5, i + 1);
        out.push_back(Entry(name, 1'048'576u * static_cast<std::uint32_t>(i + 1)));
        out.back().position = static_cast<std::uint32_t>(i);
    }
    return out;
}

std::vector<std::string> Names(const std::vector<BackupListEntry>& entries) {
    std::vector<std::string> out;
    for (const BackupListEntry& e : entries)
        out.push_back(e.fileName);
    return out;
}

// The rows the table shows selected, in row order.
std::vector<int> ShownRows(const QTableView& table) {
    // selectedRows returns only rows with every column selected, and they come back unsorted, so
    // they are sorted to compare against the expected lists.
    std::vector<int> rows;
    for (const QModelIndex& i : table.selectionModel()->selectedRows())
        rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The centre of the row's FileName cell (column 1), used as the click point.
QPoint RowCenter(const QTableView& table, int row) {
    return table.visualRect(table.model()->index(row, 1)).center();
}

// What the window system delivers for a double click (press, release, double click,
// release) at `at` on `w`.
void DoubleClick(QWidget* w, QPoint at) {
    // Click supplies the first press and release; the double-click event and a second release
    // follow.
    Click(w, at);
    SendMouse(w, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::NoModifier);
    SendMouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoModifier);
}

// Press and release are sent straight to the widget, with no focus handling in between.
void Key(QWidget* w, int key, Qt::KeyboardModifiers keys = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, keys);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, keys);
    QCoreApplication::sendEvent(w, &release);
}

class BackupDialogsTest : public ::testing::Test {
  protected:
    void SetUp() override { test::EnsureQtApp(); }
};

// ---- Backup Files ------------------------------------------------------------------------

TEST_F(BackupDialogsTest, ListShowsOneRowPerEntry) {
    // Size 0 shows the name cut to 17 characters. The third name is 15 bytes long and holds
    // control bytes, markup and a high byte.
    std::vector<BackupListEntry> entries = {
        Entry("20260312140000.mpg_001", 5'242'880),
        Entry("20260312141000.mpg_002", 0),  // size 0: 17 characters shown
        Entry(std::string("ab\x01<b>x</b>\x7f\x85\xe9\t", 15), 10),
    };
    BackupFilesDialog d(entries, "/srv/dvr/", {});
    d.show();
    QCoreApplication::processEvents();

    EXPECT_EQ(S(d.windowTitle()), "Backup Files");
    EXPECT_EQ(S(d.objectName()), "backupFilesDialog");
    QTableView* table = Child<QTableView>(d, "backupList");
    ASSERT_NE(table, nullptr);
    QAbstractItemModel* model = table->model();
    ASSERT_EQ(model->rowCount(), 3);
    ASSERT_EQ(model->columnCount(), 2);
    EXPECT_EQ(S(model->headerData(0, Qt::Horizontal).toString()), "Index");
    EXPECT_EQ(S(model->headerData(1, Qt::Horizontal).toString()), "FileName");
    auto cell = [&](int r, int c) { return model->index(r, c).data().toString(); };
    // The index column is 1-based and right-aligned to five characters.
    EXPECT_EQ(S(cell(0, 0)), "    1");
    EXPECT_EQ(S(cell(2, 0)), "    3");
    EXPECT_EQ(S(cell(0, 1)), "20260312140000.mpg_001");
    EXPECT_EQ(S(cell(1, 1)), "20260312141000.mp");
    // Control bytes become '?'; the rest is Latin-1 text, markup included, shown as it is.
    EXPECT_EQ(cell(2, 1), QString::fromUtf8("ab?<b>x</b>??\u00e9?"));

    EXPECT_TRUE(table->showGrid());
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    const int width = table->viewport()->width();
    EXPECT_GT(width, 300);
    // For example, a viewport 600 px wide gives 100 px for Index and 600 * 4 / 6 - 10 = 390 px for
    // FileName.
    EXPECT_EQ(table->columnWidth(0), width / 6);
    EXPECT_EQ(table->columnWidth(1), width * 4 / 6 - 10);

    EXPECT_EQ(S(Child<QLineEdit>(d, "saveDirectory")->text()), "/srv/dvr/");
    EXPECT_EQ(S(Child<QPushButton>(d, "chooseDirectory")->text()), "....");
    EXPECT_EQ(S(Child<QPushButton>(d, "backupButton")->text()), "Backup");
    EXPECT_TRUE(d.SelectedEntries().empty());
}

TEST_F(BackupDialogsTest, ClicksWithKeysSelectAsTheSelectionSays) {
    const auto entries = TenEntries();
    BackupFilesDialog d(entries, "/srv/dvr/", {});
    // The size is chosen so that all ten rows are visible. The assertion checks that the last
    // row's centre is inside the viewport, so every click lands on a row.
    d.resize(460, 520);  // every row visible
    d.show();
    QCoreApplication::processEvents();
    QTableView* table = Child<QTableView>(d, "backupList");
    QWidget* viewport = table->viewport();
    ASSERT_TRUE(viewport->rect().contains(RowCenter(*table, 9)));

    // Each step clicks once, then checks that the dialog's own selection and the table's shown
    // selection agree. Ctrl-click toggles a row and moves the anchor to it. Shift-click replaces
    // the selection with the range from the anchor. Shift+Ctrl acts as Shift, so from anchor 8 a
    // click on 9 gives {8, 9}.
    const struct {
        const char* what;
        int row;  // -1: below the last row
        Qt::KeyboardModifiers keys;
        Qt::MouseButton button;
        std::vector<int> selected;
    } steps[] = {
        {"plain click", 2, Qt::NoModifier, Qt::LeftButton, {2}},
        {"shift-click", 5, Qt::ShiftModifier, Qt::LeftButton, {2, 3, 4, 5}},
        {"ctrl-click on a selected row", 3, Qt::ControlModifier, Qt::LeftButton, {2, 4, 5}},
        {"ctrl-click adds", 8, Qt::ControlModifier, Qt::LeftButton, {2, 4, 5, 8}},
        {"below the rows", -1, Qt::NoModifier, Qt::LeftButton, {2, 4, 5, 8}},
        {"right button", 0, Qt::NoModifier, Qt::RightButton, {2, 4, 5, 8}},
        {"shift-click upward from the ctrl row", 6, Qt::ShiftModifier, Qt::LeftButton, {6, 7, 8}},
        {"shift wins over ctrl",
         9,
         Qt::ShiftModifier | Qt::ControlModifier,
         Qt::LeftButton,
         {8, 9}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        const QPoint at =
            s.row >= 0 ? RowCenter(*table, s.row) : QPoint(20, RowCenter(*table, 9).y() + 40);
        Click(viewport, at, s.keys, s.button);
        EXPECT_EQ(d.selection().SelectedRows(), s.selected);
        EXPECT_EQ(ShownRows(*table), s.selected);
    }
    EXPECT_EQ(Names(d.SelectedEntries()),
              (std::vector<std::string>{entries[8].fileName, entries[9].fileName}));

    // A double click on row 1 leaves only row 1 selected.
    DoubleClick(viewport, RowCenter(*table, 1));
    EXPECT_EQ(ShownRows(*table), std::vector<int>{1});
    EXPECT_EQ(d.SelectedEntries(), std::vector<BackupListEntry>{entries[1]});

    // A drag with the button held sweeps nothing into the selection.
    SendMouse(viewport, QEvent::MouseButtonPress, RowCenter(*table, 3), Qt::LeftButton,
              Qt::NoModifier);
    // A press on row 3 that moves to row 7 before release selects row 3 alone.
    SendMouse(viewport, QEvent::MouseMove, RowCenter(*table, 7), Qt::LeftButton, Qt::NoModifier);
    SendMouse(viewport, QEvent::MouseButtonRelease, RowCenter(*table, 7), Qt::LeftButton,
              Qt::NoModifier);
    EXPECT_EQ(ShownRows(*table), std::vector<int>{3});
    EXPECT_EQ(d.selection().SelectedRows(), std::vector<int>{3});
}

TEST_F(BackupDialogsTest, KeysMoveTheSelectionThroughTheSameModel) {
    const auto entries = TenEntries();
    BackupFilesDialog d(entries, "/srv/dvr/", {});
    d.resize(460, 520);
    d.show();
    QCoreApplication::processEvents();
    QTableView* table = Child<QTableView>(d, "backupList");
    Click(table->viewport(), RowCenter(*table, 4));

    // The trace starts after a click on row 4. Ctrl+Down twice moves the focus from 4 to 6 without
    // selecting anything, and Ctrl+Space then toggles row 6. Shift+End ranges from that row, 6,
    // down to 9. Up on row 0 stays on row 0.
    const struct {
        const char* what;
        int key;
        Qt::KeyboardModifiers keys;
        std::vector<int> selected;
    } steps[] = {
        {"down", Qt::Key_Down, Qt::NoModifier, {5}},
        {"shift+down", Qt::Key_Down, Qt::ShiftModifier, {5, 6}},
        {"shift+up back to the anchor", Qt::Key_Up, Qt::ShiftModifier, {5}},
        {"shift+up past it", Qt::Key_Up, Qt::ShiftModifier, {4, 5}},
        {"ctrl+down moves the focus only", Qt::Key_Down, Qt::ControlModifier, {4, 5}},
        {"ctrl+down again", Qt::Key_Down, Qt::ControlModifier, {4, 5}},
        {"ctrl+space adds the focused row", Qt::Key_Space, Qt::ControlModifier, {4, 5, 6}},
        {"ctrl+space removes it again", Qt::Key_Space, Qt::ControlModifier, {4, 5}},
        {"select-all does nothing", Qt::Key_A, Qt::ControlModifier, {4, 5}},
        {"shift+end from the ctrl row", Qt::Key_End, Qt::ShiftModifier, {6, 7, 8, 9}},
        {"home", Qt::Key_Home, Qt::NoModifier, {0}},
        {"up at the top", Qt::Key_Up, Qt::NoModifier, {0}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        Key(table, s.key, s.keys);
        EXPECT_EQ(d.selection().SelectedRows(), s.selected);
        EXPECT_EQ(ShownRows(*table), s.selected);
    }
}

TEST_F(BackupDialogsTest, ChooserAndDirectoryText) {
    std::vector<std::string> asked;
    std::string answer = "path";
    // Leading and trailing spaces are trimmed and a trailing slash is added. The chooser gets the
    // current directory and returns the new one.
    BackupFilesDialog d(TenEntries(), "  /srv/dvr  ", [&](const std::string& current) {
        asked.push_back(current);
        return answer;
    });
    d.show();
    QLineEdit* edit = Child<QLineEdit>(d, "saveDirectory");
    QPushButton* choose = Child<QPushButton>(d, "chooseDirectory");
    EXPECT_EQ(d.saveDirectory(), "/srv/dvr/");

    choose->click();
    EXPECT_EQ(S(edit->text()), "path/");
    EXPECT_EQ(d.saveDirectory(), "path/");
    // An empty answer counts as a cancel and keeps the previous text. An answer of "/" stays "/"
    // and does not become "//".
    answer = "";  // cancelled
    choose->click();
    EXPECT_EQ(S(edit->text()), "path/");
    answer = "/";
    choose->click();
    EXPECT_EQ(S(edit->text()), "/");
    EXPECT_EQ(asked, (std::vector<std::string>{"/srv/dvr/", "path/", "path/"}));

    // Text made only of whitespace gives an empty directory, and the dialog stays open.
    edit->setText(QStringLiteral(" \t "));
    EXPECT_EQ(d.saveDirectory(), "");
    EXPECT_TRUE(d.isVisible());
}

TEST_F(BackupDialogsTest, BackupAcceptsAndEscapeRejects) {
    const auto entries = TenEntries();
    {
        BackupFilesDialog d(entries, "/srv/dvr/", {});
        d.show();
        QCoreApplication::processEvents();
        QTableView* table = Child<QTableView>(d, "backupList");
        Click(table->viewport(), RowCenter(*table, 1));
        // Rows are clicked as 1, then Ctrl with 0, but SelectedEntries returns them in row order.
        Click(table->viewport(), RowCenter(*table, 0), Qt::ControlModifier);
        Child<QPushButton>(d, "backupButton")->click();
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(Names(d.SelectedEntries()),
                  (std::vector<std::string>{entries[0].fileName, entries[1].fileName}));
    }
    {
        BackupFilesDialog d(entries, "/srv/dvr/", {});
        d.show();
        QCoreApplication::processEvents();
        test::PressKey(&d, Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), QDialog::Rejected);
    }
}

TEST_F(BackupDialogsTest, ALongListOpensAndTakesARangeAtOnce) {
    // 600,000 entries. Shift+End from row 1 selects 599,999 rows, stored as a single range. The
    // last index, "600000", is wider than five characters and so has no padding.
    std::vector<BackupListEntry> entries(600'000, Entry("20260312140000.mpg_001", 100));
    BackupFilesDialog d(std::move(entries), "/srv/dvr/", {});
    d.show();
    QCoreApplication::processEvents();
    QTableView* table = Child<QTableView>(d, "backupList");
    Click(table->viewport(), RowCenter(*table, 1));
    Key(table, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(d.selection().SelectedRows().size(), 599'999u);
    EXPECT_EQ(table->selectionModel()->selection().size(), 1);  // one range
    EXPECT_TRUE(table->selectionModel()->isRowSelected(599'999, {}));
    EXPECT_FALSE(table->selectionModel()->isRowSelected(0, {}));
    EXPECT_EQ(S(table->model()->index(599'999, 0).data().toString()), "600000");
}

// ---- Network Bacup... --------------------------------------------------------------------

BackupProgress Snapshot() {
    // 4718592 / 10485760 is exactly 0.45, so the percentage is 45. With one file done, the count
    // reads "2 / 5", the file in progress.
    BackupProgress p;
    p.running = true;
    p.active = true;
    p.filesDone = 1;
    p.filesTotal = 5;
    p.fileName = "20260312141000.mpg_002";
    p.bytesReceived = 4'718'592;
    p.fileSize = 10'485'760;
    p.percent = BackupPercent(p.bytesReceived, p.fileSize);
    return p;
}

std::string Text(const QWidget& w, const char* name) {
    return S(Child<QLabel>(w, name)->text());
}

TEST_F(BackupDialogsTest, ProgressShowsTheSnapshot) {
    BackupProgressDialog d;
    EXPECT_EQ(S(d.windowTitle()), "Network Bacup...");
    EXPECT_EQ(S(d.objectName()), "backupProgressDialog");
    EXPECT_FALSE(d.isModal());
    QProgressBar* bar = Child<QProgressBar>(d, "progressBar");
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 0);

    BackupProgress p = Snapshot();
    d.Show(p);
    EXPECT_EQ(bar->value(), 45);
    EXPECT_EQ(Text(d, "fileName"), "20260312141000.mpg_002");
    EXPECT_EQ(Text(d, "fileCount"), "2 / 5");
    EXPECT_EQ(Text(d, "bytesText"), "[45% ::  4718592 / 10485760 ]");

    // The file has arrived and its AVI files are being made: filesDone counts it already.
    p.active = false;
    p.converting = true;
    p.filesDone = 2;
    p.bytesReceived = p.fileSize;
    p.percent = 100;
    d.Show(p);
    EXPECT_EQ(Text(d, "fileName"), "20260312141000.mpg_002");
    EXPECT_EQ(Text(d, "bytesText"), BackupProgressDialog::kConvertingText);
    EXPECT_EQ(Text(d, "fileCount"), "2 / 5");
    EXPECT_EQ(bar->value(), 45);

    // Between two files nothing changes.
    p.converting = false;
    p.fileName = "other";
    d.Show(p);
    EXPECT_EQ(Text(d, "fileName"), "20260312141000.mpg_002");

    // A name from the DVR is plain text; a percentage out of range stays on the bar.
    p = Snapshot();
    // 12 bytes: the escape byte \x1b becomes '?' and the markup is shown as plain text. A
    // percentage of 250 clamps to 100 on the bar.
    p.fileName = std::string("<i>a</i>\x1b[2J", 12);
    p.percent = 250;
    d.Show(p);
    EXPECT_EQ(Child<QLabel>(d, "fileName")->textFormat(), Qt::PlainText);
    EXPECT_EQ(Text(d, "fileName"), "<i>a</i>?[2J");
    EXPECT_EQ(bar->value(), 100);

    // Reset empties the bar and both labels.
    d.Reset();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(Text(d, "fileName"), "");
    EXPECT_EQ(Text(d, "bytesText"), "");
}

TEST_F(BackupDialogsTest, CancelAsksAndLeavesTheWindowToItsOwner) {
    BackupProgressDialog d;
    int cancels = 0;
    QObject::connect(&d, &BackupProgressDialog::cancelRequested, [&] { ++cancels; });
    d.show();
    QCoreApplication::processEvents();

    // The Cancel button, Escape and the close box each emit cancelRequested once, and the window
    // stays visible every time. Only hide() from the owner closes it, and it emits nothing.
    Child<QPushButton>(d, "cancel")->click();
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(d.isVisible());
    test::PressKey(&d, Qt::Key_Escape);
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(d.isVisible());
    d.close();  // the close box
    EXPECT_EQ(cancels, 3);
    EXPECT_TRUE(d.isVisible());

    d.hide();  // the owner, once the download has stopped
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(cancels, 3);
}

// ---- Look --------------------------------------------------------------------------------

TEST_F(BackupDialogsTest, DialogsRender) {
    std::vector<BackupListEntry> entries = TenEntries();
    // Entry 6 has size 0 so that a truncated name appears in the screenshot. The selection shown
    // is rows 1 to 3 plus row 7.
    entries[6].fileSize = 0;
    {
        BackupFilesDialog d(entries, "/home/operator/DVR_FILE/", {});
        ApplyDarkStyle(&d);
        d.show();
        QCoreApplication::processEvents();
        QTableView* table = Child<QTableView>(d, "backupList");
        Click(table->viewport(), RowCenter(*table, 1));
        Click(table->viewport(), RowCenter(*table, 3), Qt::ShiftModifier);
        Click(table->viewport(), RowCenter(*table, 7), Qt::ControlModifier);
        Grab(d, "backup_files.png");
    }
    {
        BackupProgressDialog d;
        ApplyDarkStyle(&d);
        d.Show(Snapshot());
        Grab(d, "backup_progress.png");
    }
}

}  // namespace
}  // namespace quenmar
