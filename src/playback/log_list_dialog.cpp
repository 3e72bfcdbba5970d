/*
 * Builds the LogList dialog: a table view over a private model that owns a copy of the log entries
 * and formats each cell only when the view asks for it, plus an OK button that accepts. The
 * constructor sets up the table and the button. An event filter on the table's viewport re-sizes
 * the three columns whenever the viewport resizes, keeping them at 1/7, 2/7 and 3/7 of the visible
 * width. Colours are applied each time the dialog is shown.
 */
#include "playback/log_list_dialog.h"

#include <QAbstractTableModel>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "playback/table_palette_qt.h"

namespace quenmar {
namespace {

// The columns are Index, Time and Event.
constexpr int kColumns = 3;

// The log's rows, formatted when the view asks for them.
class LogListModel : public QAbstractTableModel {
  public:
    // The model owns the moved-in entries. Its parent is the table, so it is deleted together with
    // the table.
    explicit LogListModel(std::vector<LogEntry> entries, QObject* parent)
        : QAbstractTableModel(parent), entries_(std::move(entries)) {}

    int rowCount(const QModelIndex& parent) const override {
        // The model is a flat table: the children of any valid index have no rows.
        if (parent.isValid()) return 0;
        // A view counts rows in an int; a longer log shows its first INT_MAX rows.
        return static_cast<int>(std::min<std::size_t>(entries_.size(), INT_MAX));
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : kColumns;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // Only the display role is served. A row outside the entries gets an empty QVariant, and
        // so does any other role.
        if (role != Qt::DisplayRole || !index.isValid() || index.row() < 0 ||
            static_cast<std::size_t>(index.row()) >= entries_.size()) {
            return {};
        }
        const LogEntry& e = entries_[static_cast<std::size_t>(index.row())];
        switch (index.column()) {
            case 0:
                // Row numbers count from 1 and are padded to five characters: row 0 shows "    1".
                return QString::asprintf("%5d", index.row() + 1);
            case 1:
                // fromLatin1 maps each byte to one character, so a text's bytes are shown without
                // any UTF-8 decoding.
                return QString::fromLatin1(e.time.data(), static_cast<qsizetype>(e.time.size()));
            case 2:
                return QString::fromLatin1(e.event.data(), static_cast<qsizetype>(e.event.size()));
            default:
                return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        // Titles in the same order as the columns served by data().
        static const char* const kTitles[kColumns] = {"Index", "Time", "Event"};
        if (section < 0 || section >= kColumns) return {};
        return QString::fromLatin1(kTitles[section]);
    }

  private:
    std::vector<LogEntry> entries_;
};

}  // namespace

LogListDialog::LogListDialog(std::span<const LogEntry> entries, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("LogList"));
    resize(560, 420);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(8);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("1114"));
    table_->setModel(
        new LogListModel(std::vector<LogEntry>(entries.begin(), entries.end()), table_));
    table_->setShowGrid(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->setVisible(false);
    // Every row is one line of fixed height, so a long log needs no per-row measuring.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Row height is the font height plus 6 pixels.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    // Fixed header sections: column widths change only through SizeColumns, never through the user
    // or the content.
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    root->addWidget(table_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    buttons->addWidget(ok);
    root->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // The viewport's resizes reach eventFilter from now on; SizeColumns below sets the widths for
    // the size the viewport has before its first resize.
    table_->viewport()->installEventFilter(this);
    SizeColumns();
}

void LogListDialog::showEvent(QShowEvent* event) {
    // The table's colours are taken from the dialog's palette as it is at each show, before the
    // base class shows the dialog.
    ColourTableLikeDialog(table_, palette());
    QDialog::showEvent(event);
}

bool LogListDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_->viewport() && event->type() == QEvent::Resize) SizeColumns();
    // The event is passed on after sizing, never consumed here.
    return QDialog::eventFilter(watched, event);
}

void LogListDialog::SizeColumns() {
    // Index 1/7, Time 2/7, Event 3/7 of the table's width.
    const int width = table_->viewport()->width();
    static constexpr int kSevenths[kColumns] = {1, 2, 3};
    for (int c = 0; c < kColumns; ++c)
        table_->setColumnWidth(c, width * kSevenths[c] / 7);
}

}  // namespace quenmar
