/*
 * Gives a table view a style sheet built from a palette's colours, so the table follows the
 * dialog's palette rather than the application's.
 */
#include "playback/table_palette_qt.h"

#include <QPalette>
#include <QTableView>

namespace quenmar {

// Base becomes the table and header ground, Text the text, Mid the grid, and Highlight and
// HighlightedText the selection.
void ColourTableLikeDialog(QTableView* table, const QPalette& p) {
    table->setStyleSheet(
        QStringLiteral("QTableView { background: %1; color: %2; gridline-color: %3; "
                       "selection-background-color: %4; selection-color: %5; outline: 0; }"
                       "QHeaderView { background: %1; }")
            .arg(p.color(QPalette::Base).name(), p.color(QPalette::Text).name(),
                 p.color(QPalette::Mid).name(), p.color(QPalette::Highlight).name(),
                 p.color(QPalette::HighlightedText).name()));
}

}  // namespace quenmar
