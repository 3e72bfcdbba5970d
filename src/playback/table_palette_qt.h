#pragma once

// The lists' tables in the window's look: a view that a window's style sheet does not name is
// drawn with the application's palette, so each list dialog gives its table the colours of its
// own palette when it is shown, whatever look the dialog was given.
//
// Threads: GUI thread only.

class QPalette;
class QTableView;

namespace quenmar {

void ColourTableLikeDialog(QTableView* table, const QPalette& dialogPalette);

}  // namespace quenmar
