#pragma once

// "LogList": the DVR's log, one row per record in list order: the row number ("%5d"), the
// time text and the event text, in a table with grid lines and whole-row selection. The
// columns take 1/7, 2/7 and 3/7 of the table's width. The dialog keeps its own copy of the
// entries; rows are formatted only when shown, so a long log opens at once.
//
// Controls carry object names: "1114" the table, "ok".
//
// Threads: window thread only.

#include <QDialog>
#include <span>

#include "playback/list_records.h"

class QTableView;

namespace quenmar {

class LogListDialog : public QDialog {
    Q_OBJECT

  public:
    explicit LogListDialog(std::span<const LogEntry> entries, QWidget* parent = nullptr);

    QTableView* table() const { return table_; }

  protected:
    void showEvent(QShowEvent* event) override;
    // Sizes the columns whenever the table's visible width changes.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void SizeColumns();

    QTableView* table_ = nullptr;
};

}  // namespace quenmar
