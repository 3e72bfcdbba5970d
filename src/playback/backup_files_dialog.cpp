/*
 * Shows the backup list as a two-column table whose model reads the dialog's entry vector only
 * when rows are drawn, under it a directory field with a folder button and the Backup button. The
 * table view never selects on its own: every press, double click and navigation key becomes a row
 * number plus ClickKeys that the dialog hands to BackupSelection. ShowSelection then copies that
 * selection into the view's selection model. Moving the focused row is separate and leaves the
 * selection alone. Column widths follow the viewport's width through an event filter on the
 * viewport's resizes.
 */
#include "playback/backup_files_dialog.h"

#include <QAbstractTableModel>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cstddef>
#include <utility>

#include "playback/table_palette_qt.h"

namespace quenmar {
namespace {

constexpr int kColumns = 2;
constexpr int kNameColumn = 1;

int RowCountOf(const std::vector<BackupListEntry>& entries) {
    // A view counts rows in an int; a longer list shows its first INT_MAX rows.
    return static_cast<int>(std::min<std::size_t>(entries.size(), INT_MAX));
}

ClickKeys KeysOf(Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::ShiftModifier) return ClickKeys::kShift;
    if (modifiers & Qt::ControlModifier) return ClickKeys::kCtrl;
    return ClickKeys::kNone;
}

// The list's rows, formatted when the view asks for them.
class BackupListModel : public QAbstractTableModel {
  public:
    BackupListModel(const std::vector<BackupListEntry>* entries, QObject* parent)
        : QAbstractTableModel(parent), entries_(entries) {}

    // The model is flat, so any valid parent has no rows or columns below it.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : RowCountOf(*entries_);
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : kColumns;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // The row is checked against the clamped count again, so an index outside the list yields
        // an empty value instead of reading past entries_.
        if (role != Qt::DisplayRole || !index.isValid() || index.row() < 0 ||
            index.row() >= RowCountOf(*entries_)) {
            return {};
        }
        // Row numbers start at 1 and are padded to five characters: row 0 shows as "    1".
        if (index.column() == 0) return QString::asprintf("%5d", index.row() + 1);
        if (index.column() == kNameColumn) {
            return BackupNameText(
                BackupRowName((*entries_)[static_cast<std::size_t>(index.row())]));
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        // The section is checked before the array is indexed, so only 0 and 1 reach it.
        static const char* const kTitles[kColumns] = {"Index", "FileName"};
        if (section < 0 || section >= kColumns) return {};
        return QString::fromLatin1(kTitles[section]);
    }

  private:
    const std::vector<BackupListEntry>* entries_;  // the dialog's, which outlives the model
};

// A table that never changes its selection by itself: every press, double click and
// navigation key is handed to the dialog, which decides the selection and shows it.
class BackupListView : public QTableView {
  public:
    BackupListView(std::function<void(int, ClickKeys)> onClick,
                   std::function<void(int)> onDoubleClick, QWidget* parent)
        : QTableView(parent),
          onClick_(std::move(onClick)),
          onDoubleClick_(std::move(onDoubleClick)) {}

  protected:
    // Every path through which the view would select by itself (presses, drags, keys, typed
    // search) asks this first.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex&,
                                                         const QEvent*) const override {
        return QItemSelectionModel::NoUpdate;
    }

    void mousePressEvent(QMouseEvent* event) override {
        // The event is accepted before the button test, so right and middle presses are swallowed
        // too and never reach QTableView.
        event->accept();
        if (event->button() != Qt::LeftButton) return;
        const int row = RowAt(event);
        // A press below the last row moves no focus but is still reported, as row -1.
        if (row >= 0) Focus(row);
        onClick_(row, KeysOf(event->modifiers()));
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        event->accept();
        if (event->button() != Qt::LeftButton) return;
        // A double click on empty space likewise reports -1.
        onDoubleClick_(RowAt(event));
    }
    // Accepting the release keeps the base view's release handling from running.
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        // A drag with a button held would select the rows swept over.
        if (event->buttons() != Qt::NoButton) {
            event->accept();
            return;
        }
        // Only moves with no button held reach the base view.
        QTableView::mouseMoveEvent(event);
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::SelectAll)) {
            event->accept();
            return;
        }
        const int rows = model()->rowCount();
        const int current = currentIndex().isValid() ? currentIndex().row() : -1;
        const Qt::KeyboardModifiers modifiers = event->modifiers();
        // One page is the visible rows less one, and at least 1: a 300-pixel viewport with
        // 20-pixel rows gives 14. The inner max keeps the divisor at 1 when row 0 reports no
        // height.
        const int page = std::max(1, viewport()->height() / std::max(1, rowHeight(0)) - 1);
        int target;
        switch (event->key()) {
            case Qt::Key_Space:
                event->accept();
                // Space passes the held keys on, so Ctrl+Space arrives as a kCtrl click.
                if (current >= 0) onClick_(current, KeysOf(modifiers));
                return;
            case Qt::Key_Up:
                // With no focused row, every move key except End starts at row 0.
                target = current < 0 ? 0 : current - 1;
                break;
            case Qt::Key_Down:
                target = current < 0 ? 0 : current + 1;
                break;
            case Qt::Key_PageUp:
                target = current < 0 ? 0 : current - page;
                break;
            case Qt::Key_PageDown:
                target = current < 0 ? 0 : current + page;
                break;
            case Qt::Key_Home:
                target = 0;
                break;
            case Qt::Key_End:
                // On an empty list this gives -1; the rows <= 0 test below returns before it is
                // used.
                target = rows - 1;
                break;
            default: {
                // Typing a name's first characters moves the focus to it (the view searches
                // the column of the focused cell, which is always the name).
                QTableView::keyPressEvent(event);
                const int found = currentIndex().isValid() ? currentIndex().row() : -1;
                // Only a search that actually moved the focus counts, as a plain click.
                if (found >= 0 && found != current) onClick_(found, ClickKeys::kNone);
                return;
            }
        }
        event->accept();
        if (rows <= 0) return;
        // Moves past either end stop there: Page Up from row 3 with a page of 14 gives -11, which
        // becomes row 0.
        target = std::clamp(target, 0, rows - 1);
        // A move that stays put, such as Up on row 0, clicks nothing.
        if (target == current) return;
        Focus(target);
        // With Ctrl held and no Shift, only the focus moves and no click is sent.
        if (modifiers & Qt::ShiftModifier) {
            onClick_(target, ClickKeys::kShift);
        } else if (!(modifiers & Qt::ControlModifier)) {
            onClick_(target, ClickKeys::kNone);
        }
    }

  private:
    int RowAt(const QMouseEvent* event) const {
        const QModelIndex at = indexAt(event->position().toPoint());
        return at.isValid() ? at.row() : -1;
    }
    // Moves the focused row (drawn with the focus frame) without touching the selection.
    void Focus(int row) {
        const QModelIndex at = model()->index(row, kNameColumn);
        // The focused cell lies in the name column, which the view's typed search reads; NoUpdate
        // keeps the selection as it was.
        selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
        scrollTo(at);
    }

    std::function<void(int, ClickKeys)> onClick_;
    std::function<void(int)> onDoubleClick_;
};

std::string AskWithFolderDialog(QWidget* parent, const std::string& current) {
    // Cancelling returns an empty QString, which becomes "" and leaves the field unchanged.
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("Choose directory"),
                                             QString::fromStdString(current))
        .toStdString();
}

}  // namespace

QString BackupNameText(std::string_view dvrText) {
    QString text;
    text.reserve(static_cast<qsizetype>(dvrText.size()));
    for (const char c : dvrText) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes 0x00..0x1F and 0x7F..0x9F become '?'; every other byte maps to the code point of
        // the same value, for example 0xE9 becomes U+00E9.
        const bool control = byte < 0x20 || (byte >= 0x7F && byte < 0xA0);
        text += control ? QChar(u'?') : QChar(static_cast<char16_t>(byte));
    }
    return text;
}

// selection_ is sized from entries_ after the move, which depends on entries_ being declared
// before selection_.
BackupFilesDialog::BackupFilesDialog(std::vector<BackupListEntry> entries,
                                     std::string saveDirectory, ChooseDirectory chooseDirectory,
                                     QWidget* parent)
    : QDialog(parent),
      entries_(std::move(entries)),
      selection_(RowCountOf(entries_)),
      chooseDirectory_(std::move(chooseDirectory)) {
    setObjectName(QStringLiteral("backupFilesDialog"));
    setWindowTitle(QStringLiteral("Backup Files"));
    resize(460, 420);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(8);

    // The view is a child of the dialog, so the lambdas capturing this cannot outlive it.
    table_ = new BackupListView([this](int row, ClickKeys keys) { OnClick(row, keys); },
                                [this](int row) { OnDoubleClick(row); }, this);
    table_->setObjectName(QStringLiteral("backupList"));
    // The model is owned by the table and holds only a pointer to entries_.
    table_->setModel(new BackupListModel(&entries_, table_));
    table_->setShowGrid(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setTabKeyNavigation(false);
    table_->setCornerButtonEnabled(false);
    table_->setWordWrap(false);
    table_->verticalHeader()->setVisible(false);
    // Every row is one line of fixed height, so a long list needs no per-row measuring.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Each row is the font's height plus 6 pixels.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->horizontalHeader()->setSectionsClickable(false);
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table_->horizontalHeader()->setHighlightSections(false);
    root->addWidget(table_, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    directory_ = new QLineEdit(QString::fromStdString(saveDirectory), this);
    directory_->setObjectName(QStringLiteral("saveDirectory"));
    bottom->addWidget(directory_, 1);
    auto* choose = new QPushButton(QStringLiteral("...."), this);
    choose->setObjectName(QStringLiteral("chooseDirectory"));
    // Without auto-default, giving "...." the focus does not make it the button that Enter
    // presses.
    choose->setAutoDefault(false);
    // The dark look draws buttons marked compact with a short button's width.
    choose->setProperty("compact", true);
    bottom->addWidget(choose);
    bottom->addSpacing(6);
    auto* backup = new QPushButton(QStringLiteral("Backup"), this);
    backup->setObjectName(QStringLiteral("backupButton"));
    // As the default button, Backup is pressed by Enter anywhere in the dialog.
    backup->setDefault(true);
    bottom->addWidget(backup);
    root->addLayout(bottom);

    connect(choose, &QPushButton::clicked, this, &BackupFilesDialog::chooseDirectory);
    connect(backup, &QPushButton::clicked, this, &QDialog::accept);
    // The filter watches the viewport because SizeColumns reads the viewport's width; the call
    // below sets the first widths.
    table_->viewport()->installEventFilter(this);
    SizeColumns();
}

BackupFilesDialog::~BackupFilesDialog() = default;

std::vector<BackupListEntry> BackupFilesDialog::SelectedEntries() const {
    std::vector<BackupListEntry> out;
    // Each selected row number indexes entries_ directly.
    for (const int row : selection_.SelectedRows())
        out.push_back(entries_[static_cast<std::size_t>(row)]);
    return out;
}

std::string BackupFilesDialog::saveDirectory() const {
    // Surrounding blanks go and a '/' is added: " /mnt/usb " becomes "/mnt/usb/", while a blank
    // field stays "".
    std::string directory = directory_->text().trimmed().toStdString();
    if (!directory.empty() && directory.back() != '/') directory += '/';
    return directory;
}

void BackupFilesDialog::chooseDirectory() {
    const std::string current = saveDirectory();
    std::string chosen =
        chooseDirectory_ ? chooseDirectory_(current) : AskWithFolderDialog(this, current);
    // A cancelled choice leaves the field as it was.
    if (chosen.empty()) return;
    if (chosen.back() != '/') chosen += '/';
    directory_->setText(QString::fromStdString(chosen));
}

void BackupFilesDialog::OnClick(int row, ClickKeys keys) {
    selection_.Click(row, keys);
    ShowSelection();
}

void BackupFilesDialog::OnDoubleClick(int row) {
    selection_.DoubleClick(row);
    ShowSelection();
}

void BackupFilesDialog::ShowSelection() {
    // One range per run of neighbouring rows, so a long Shift range costs one entry.
    QAbstractItemModel* model = table_->model();
    const std::vector<int> rows = selection_.SelectedRows();
    QItemSelection shown;
    // Rows {2, 3, 4, 7} give two ranges, 2–4 and 7, each spanning every column so the whole row is
    // highlighted.
    for (std::size_t first = 0; first < rows.size();) {
        std::size_t last = first;
        while (last + 1 < rows.size() && rows[last + 1] == rows[last] + 1)
            ++last;
        shown.select(model->index(rows[first], 0), model->index(rows[last], kColumns - 1));
        first = last + 1;
    }
    // ClearAndSelect replaces what the view showed, so an empty selection clears every row.
    table_->selectionModel()->select(shown, QItemSelectionModel::ClearAndSelect);
}

void BackupFilesDialog::showEvent(QShowEvent* event) {
    // The table is coloured from the dialog's palette as it stands when the dialog is shown.
    ColourTableLikeDialog(table_, palette());
    QDialog::showEvent(event);
}

bool BackupFilesDialog::eventFilter(QObject* watched, QEvent* event) {
    // The base filter's result is returned, so the viewport still gets the resize.
    if (watched == table_->viewport() && event->type() == QEvent::Resize) SizeColumns();
    return QDialog::eventFilter(watched, event);
}

void BackupFilesDialog::SizeColumns() {
    // Index 1/6, FileName 4/6 of the table's width less 10 pixels.
    const int width = table_->viewport()->width();
    table_->setColumnWidth(0, width / 6);
    // A 600-pixel viewport gives 100 and 390 pixels; a viewport under 15 pixels gives the name
    // column a width of 0 instead of a negative one.
    table_->setColumnWidth(kNameColumn, std::max(0, width * 4 / 6 - 10));
}

}  // namespace quenmar
