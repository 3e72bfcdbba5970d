// The backup list's selection: sequences of clicks and the rows they leave selected.

#include "playback/backup_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/log.h"
#include "support/temp_dir.h"

namespace quenmar {
namespace {

constexpr ClickKeys N = ClickKeys::kNone;
constexpr ClickKeys C = ClickKeys::kCtrl;
constexpr ClickKeys S = ClickKeys::kShift;
// The value -1 is cast to ClickKeys only so Apply can tell a double click apart, and it is never
// passed to Click.
constexpr ClickKeys kDouble = static_cast<ClickKeys>(-1);  // marks a double click in a table

struct Step {
    int row;
    ClickKeys keys;
};

struct Case {
    const char* name;
    std::vector<Step> clicks;
    std::vector<int> selected;
    int anchor;
};

// Steps are replayed in order: kDouble steps go to DoubleClick and all others go to Click with
// their keys.
void Apply(BackupSelection& selection, const std::vector<Step>& clicks) {
    for (const Step& s : clicks) {
        if (s.keys == kDouble) {
            selection.DoubleClick(s.row);
        } else {
            selection.Click(s.row, s.keys);
        }
    }
}

// The cases show how each click behaves. Ctrl toggles a row and moves the anchor to it, even when
// the row is removed. Shift selects from the anchor to the row, replaces every other pick and
// leaves the anchor where it is. With no anchor, shift acts like a plain click. A double click
// selects its row alone and moves the anchor there.
TEST(BackupSelectionTest, ClickSequencesSelectTheRowsAnOperatorExpects) {
    const Case cases[] = {
        {"nothing clicked", {}, {}, -1},
        {"plain click", {{3, N}}, {3}, 3},
        {"a plain click replaces the selection", {{3, N}, {1, N}}, {1}, 1},
        {"ctrl adds rows, listed in row order", {{5, N}, {1, C}, {8, C}}, {1, 5, 8}, 8},
        {"ctrl on a selected row removes it", {{2, N}, {4, C}, {2, C}}, {4}, 2},
        {"ctrl on the only selected row empties the selection", {{2, N}, {2, C}}, {}, 2},
        {"ctrl with nothing selected yet", {{6, C}}, {6}, 6},
        {"plain on 2, shift on 5", {{2, N}, {5, S}}, {2, 3, 4, 5}, 2},
        {"shift upward", {{7, N}, {4, S}}, {4, 5, 6, 7}, 7},
        {"shift on the anchor itself", {{4, N}, {4, S}}, {4}, 4},
        {"a second shift replaces the first range", {{5, N}, {9, S}, {3, S}}, {3, 4, 5}, 5},
        {"shift replaces ctrl picks outside the range",
         {{0, N}, {9, C}, {2, N}, {4, S}},
         {2, 3, 4},
         2},
        {"shift extends from the row ctrl touched last", {{1, N}, {6, C}, {8, S}}, {6, 7, 8}, 6},
        {"shift from a ctrl-removed row", {{1, N}, {3, C}, {3, C}, {5, S}}, {3, 4, 5}, 3},
        {"shift without an anchor selects the row alone", {{5, S}, {7, S}}, {5, 6, 7}, 5},
        {"clicks outside the rows change nothing",
         {{2, N}, {4, C}, {-1, N}, {10, N}, {-1, C}, {12, S}, {-5, S}},
         {2, 4},
         4},
        {"outside clicks set no anchor", {{-1, N}, {10, C}, {6, S}}, {6}, 6},
        {"first and last rows", {{0, N}, {9, S}}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0},
        {"double click: that row alone", {{1, N}, {4, S}, {7, kDouble}}, {7}, 7},
        {"double click moves the anchor", {{1, N}, {7, kDouble}, {9, S}}, {7, 8, 9}, 7},
        {"double click outside the rows",
         {{1, N}, {3, C}, {10, kDouble}, {-1, kDouble}},
         {1, 3},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh 10-row selection makes rows -1 and 10 and above fall outside the list.
        BackupSelection selection(10);
        Apply(selection, c.clicks);
        EXPECT_EQ(selection.SelectedRows(), c.selected);
        EXPECT_EQ(selection.anchor(), c.anchor);
        // Every row from -1 to 10 is checked, so a stray selected row or an outside row reported
        // as selected is caught.
        for (int row = -1; row <= 10; ++row) {
            const bool listed =
                std::find(c.selected.begin(), c.selected.end(), row) != c.selected.end();
            EXPECT_EQ(selection.IsSelected(row), listed) << "row " << row;
        }
    }
}

TEST(BackupSelectionTest, AnEmptyListTakesNoClicks) {
    // Both a zero and a negative row count make an empty list: rowCount gives 0, every click is
    // ignored and no anchor is set.
    for (const int rows : {0, -3}) {
        BackupSelection selection(rows);
        selection.Click(0, N);
        selection.Click(0, S);
        selection.DoubleClick(0);
        EXPECT_EQ(selection.rowCount(), 0);
        EXPECT_TRUE(selection.SelectedRows().empty());
        EXPECT_EQ(selection.anchor(), -1);
        EXPECT_FALSE(selection.IsSelected(0));
    }
}

TEST(BackupSelectionTest, EveryClickIsLoggedWithTheAnchorItFound) {
    test::TempDir dir;
    SetLogFile((dir / "log.txt").string());
    BackupSelection selection(6);
    selection.Click(2, N);
    selection.Click(5, S);
    selection.Click(3, C);
    // The line logged for this click shows anchor 3, left by the ctrl click on row 3.
    selection.Click(9, N);  // outside: logged, ignored
    selection.DoubleClick(1);
    SetLogFile("");

    const std::string log = test::ReadFileBytes(dir / "log.txt");
    const char* const expected[] = {
        "m_nSelectStartIndex= -1 pNMIA->iItem= 2 0\n",
        "m_nSelectStartIndex= 2 pNMIA->iItem= 5 4\n",
        "m_nSelectStartIndex= 2 pNMIA->iItem= 3 2\n",
        "m_nSelectStartIndex= 3 pNMIA->iItem= 9 0\n",
    };
    // Each line is searched from just past the previous match, so the lines must appear in this
    // order, while other log output may fall between them.
    std::size_t from = 0;
    for (const char* line : expected) {
        const std::size_t at = log.find(line, from);
        ASSERT_NE(at, std::string::npos) << line << "in:\n" << log;
        from = at + 1;
    }
    EXPECT_EQ(log.find("pNMIA->iItem= 1 "), std::string::npos);  // double clicks are not logged
    // The double click on row 1 is not logged, yet it still leaves row 1 as the only selected row.
    EXPECT_EQ(selection.SelectedRows(), std::vector<int>{1});
}

}  // namespace
}  // namespace quenmar
