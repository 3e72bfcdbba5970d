/*
 * Builds the Group Setup dialog. On the left is a tree of registered DVRs, each with sixteen
 * channel children. Beside it are the sixteen-row list of the shown group, a marker for the
 * current row, and the edit buttons. While the operator edits, the rows live only in the list
 * items' texts. `groups_` holds what the file says and is reloaded after each successful save.
 * `shownRows` reads the texts back for SaveGroupRows. `row_` is the current row and `shown_` the
 * group on display. Switching groups goes through `save` first, so edits are kept or the switch is
 * undone.
 */
#include "ui/group_setup_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdlib>

#include "base/ini_file.h"
#include "ui/dark_style_widget.h"
#include "ui/message_box_widget.h"

namespace quenmar {
namespace {

// Column indexes of the list. Columns 3 and 4 have no name: they are empty 16-pixel columns with
// no header text. kColumns is a count, not an index.
enum Column { kVch = 0, kHost = 1, kRch = 2, kColumns = 5 };
constexpr int kMarkerSize = 15;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Auto-default is off so that Enter presses only the button made default (Save), not whichever
// button has focus.
QPushButton* Button(QWidget* parent, const QString& text, const char* name) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

// Two-digit, zero-padded text: 1 gives "01" and 16 gives "16". Tree channel items and the Vch and
// Rch cells share this form, and `shownRows` parses it back with atoi ("07" gives 7).
QString ChannelText(int channel) {
    return QString::asprintf("%02d", channel);
}

}  // namespace

GroupSetupDialog::GroupSetupDialog(const ProfileStore& store, std::string groupFile,
                                   QWidget* parent)
    : QDialog(parent), groupFile_(std::move(groupFile)) {
    setWindowTitle(QStringLiteral("Group Setup"));

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(8);

    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("dvrTree"));
    tree_->setHeaderHidden(true);
    tree_->setFixedWidth(190);
    root->addWidget(tree_);

    auto* arrow = Button(this, QStringLiteral(">"), "arrow");
    MarkCompact(arrow);
    root->addWidget(arrow, 0, Qt::AlignVCenter);

    // The marker beside the list points at the current row.
    markerStrip_ = new QWidget(this);
    markerStrip_->setFixedWidth(kMarkerSize);
    marker_ = new QLabel(QStringLiteral("\u25B6"), markerStrip_);
    marker_->setObjectName(QStringLiteral("rowMarker"));
    marker_->setAlignment(Qt::AlignCenter);
    marker_->setFixedSize(kMarkerSize, kMarkerSize);
    marker_->setStyleSheet(QStringLiteral("color: #2f7cf6; font-size: 10px;"));
    root->addWidget(markerStrip_);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("channelList"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAlternatingRowColors(true);
    list_->setColumnCount(kColumns);
    list_->setHeaderLabels({QStringLiteral("Vch"), QStringLiteral("HostName"),
                            QStringLiteral("Rch"), QString(), QString()});
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionsMovable(false);
    list_->setColumnWidth(kVch, 44);
    list_->setColumnWidth(kHost, 150);
    list_->setColumnWidth(kRch, 44);
    list_->setColumnWidth(3, 16);
    list_->setColumnWidth(4, 16);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list gets exactly kVirtualChannels top-level items, once, here. ShowRows, shownRows,
    // SetRow, clearRow and clearAll all index items 0..15 without checking for null.
    for (int v = 0; v < kVirtualChannels; ++v)
        new QTreeWidgetItem(list_);
    root->addWidget(list_);

    auto* side = new QVBoxLayout;
    side->setSpacing(6);
    side->addWidget(new QLabel(QStringLiteral("Group"), this));
    group_ = new QComboBox(this);
    group_->setObjectName(QStringLiteral("group"));
    group_->setMinimumWidth(120);
    // The labels count from 1, but the combo index is the 0-based group that selectGroup and
    // ShowRows take.
    for (int g = 1; g <= kGroupsUsable; ++g)
        group_->addItem(QStringLiteral("Group_%1").arg(g));
    side->addWidget(group_);
    side->addSpacing(8);
    auto* add = Button(this, QStringLiteral("Add"), "add");
    auto* clear = Button(this, QStringLiteral("Clear"), "clear");
    auto* clearAllButton = Button(this, QStringLiteral("Clear_All"), "clearAll");
    auto* plus = Button(this, QStringLiteral("+"), "next");
    auto* minus = Button(this, QStringLiteral("-"), "previous");
    auto* saveButton = Button(this, QStringLiteral("Save"), "save");
    saveButton->setDefault(true);
    side->addWidget(add);
    side->addWidget(clear);
    side->addWidget(clearAllButton);
    auto* steps = new QHBoxLayout;
    steps->setSpacing(6);
    MarkCompact(plus);
    MarkCompact(minus);
    steps->addWidget(plus);
    steps->addWidget(minus);
    side->addLayout(steps);
    side->addStretch(1);
    side->addWidget(saveButton);
    root->addLayout(side);

    // The file is loaded before the rows are shown, so the list starts with group 0 as stored,
    // with row 0 current.
    groups_.Load(groupFile_);
    FillTree(store);
    ShowRows(0);
    SetRow(0);

    connect(tree_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { assignItem(item); });
    connect(list_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { SetRow(list_->indexOfTopLevelItem(item)); });
    // The marker is placed from the row's position in the viewport. Any scroll of the list moves
    // the row, so the marker is re-placed whenever the scroll bar's value changes.
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &GroupSetupDialog::PlaceMarker);
    // The connection is made after the combo got its items. Adding the first item moves the index
    // from -1 to 0, and that change does not reach selectGroup.
    connect(group_, &QComboBox::currentIndexChanged, this, &GroupSetupDialog::selectGroup);
    connect(add, &QPushButton::clicked, this, &GroupSetupDialog::addSelected);
    connect(clear, &QPushButton::clicked, this, &GroupSetupDialog::clearRow);
    connect(clearAllButton, &QPushButton::clicked, this, &GroupSetupDialog::clearAll);
    connect(plus, &QPushButton::clicked, this, &GroupSetupDialog::nextRow);
    connect(minus, &QPushButton::clicked, this, &GroupSetupDialog::previousRow);
    connect(saveButton, &QPushButton::clicked, this, &GroupSetupDialog::save);
    // ">" has never had an action.

    ApplyDarkStyle(this);
    // Tall enough for all sixteen rows as the style draws them, so the marker never points
    // at a hidden row.
    ensurePolished();
    // The width is the fixed column widths 44 + 150 + 44 + 16 + 16 = 270, plus both frame edges:
    // 272 with a 1-pixel frame. The height is the header plus sixteen rows of the first row's
    // height.
    const int frame = 2 * list_->frameWidth();
    list_->setFixedSize(
        44 + 150 + 44 + 16 + 16 + frame,
        list_->header()->sizeHint().height() + kVirtualChannels * list_->sizeHintForRow(0) + frame);
}

// Each registered entry i belongs to profile section DvrSectionName(i). Each DVR item gets
// children "01".."16" for all kVirtualChannels, whatever the DVR's own channel count. assignItem
// depends on this two-level shape.
void GroupSetupDialog::FillTree(const ProfileStore& store) {
    // An entry without alias is known by its address; the address becomes its alias in the
    // profile, so the groups and the channel tree name it the same way.
    IniFile profile(store.path(), kProfileFileMode);
    const std::vector<DvrListItem> entries = store.ListEntries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string section = DvrSectionName(static_cast<int>(i));
        if (profile.GetString(section, "Alias", "").empty()) {
            profile.WriteString(section, "Alias", entries[i].name);
        }
        auto* dvr = new QTreeWidgetItem(tree_, {Q(entries[i].name)});
        for (int ch = 1; ch <= kVirtualChannels; ++ch) {
            new QTreeWidgetItem(dvr, {ChannelText(ch)});
        }
    }
}

// A stored Rch of 0 marks an empty row and is shown as a blank cell. `shownRows` reads a blank
// cell back as 0, so empty rows survive a show-and-save round trip.
void GroupSetupDialog::ShowRows(int group) {
    const auto& rows = groups_.Rows(group);
    for (int v = 0; v < kVirtualChannels; ++v) {
        QTreeWidgetItem* item = list_->topLevelItem(v);
        item->setText(kVch, ChannelText(v + 1));
        item->setText(kHost, Q(rows[v].host));
        item->setText(kRch, rows[v].rch != 0 ? ChannelText(rows[v].rch) : QString());
    }
}

std::array<GroupRow, kVirtualChannels> GroupSetupDialog::shownRows() const {
    std::array<GroupRow, kVirtualChannels> rows;
    for (int v = 0; v < kVirtualChannels; ++v) {
        const QTreeWidgetItem* item = list_->topLevelItem(v);
        rows[v].host = item->text(kHost).toStdString();
        // atoi gives 0 for empty or non-numeric text, and stops at the first non-digit.
        rows[v].rch = std::atoi(item->text(kRch).toStdString().c_str());
    }
    return rows;
}

// Out-of-range rows are ignored. That covers the -1 that indexOfTopLevelItem returns for an item
// not in the list.
void GroupSetupDialog::SetRow(int row) {
    if (row < 0 || row >= kVirtualChannels) return;
    row_ = row;
    list_->setCurrentItem(list_->topLevelItem(row));
    PlaceMarker();
}

// The row's centre is mapped from viewport coordinates to the dialog, then to the strip. Half the
// marker height (15 / 2 = 7) is subtracted so the marker's centre meets the row's centre. Only y
// moves; x stays 0 in the strip.
void GroupSetupDialog::PlaceMarker() {
    const QRect rect = list_->visualItemRect(list_->topLevelItem(row_));
    const QPoint center = list_->viewport()->mapTo(this, rect.center());
    const int y = markerStrip_->mapFrom(this, center).y() - kMarkerSize / 2;
    marker_->move(0, y);
}

// Row geometry is settled only once the dialog is laid out and shown. Placing the marker again
// here corrects the position computed in the constructor.
void GroupSetupDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    PlaceMarker();
}

// Only items two levels deep pass. A DVR item has no parent. A channel's parent is a DVR, whose
// own parent is null. A deeper item fails because its grandparent is not null.
void GroupSetupDialog::assignItem(QTreeWidgetItem* item) {
    // A channel is a child of a DVR, which is a top-level item.
    const bool isChannel =
        item != nullptr && item->parent() != nullptr && item->parent()->parent() == nullptr;
    if (!isChannel) {
        ShowMessage(this, QLatin1String(kMsgNotSubChannel));
        return;
    }
    QTreeWidgetItem* row = list_->topLevelItem(row_);
    // The row takes the DVR's name from the parent's column 0 and the channel's text, then moves
    // on, wrapping from row 16 to row 1. Double-clicking channels in turn therefore fills
    // consecutive rows. No check for a channel used twice is made here.
    row->setText(kHost, item->parent()->text(0));
    row->setText(kRch, item->text(0));
    nextRow();
}

void GroupSetupDialog::addSelected() {
    assignItem(tree_->currentItem());
}

// Only the current row's texts are blanked and the row stays current. Nothing reaches the file
// until `save`.
void GroupSetupDialog::clearRow() {
    QTreeWidgetItem* row = list_->topLevelItem(row_);
    row->setText(kHost, QString());
    row->setText(kRch, QString());
}

// Every row is blanked and row 0 becomes current. The group file is untouched until `save`.
void GroupSetupDialog::clearAll() {
    for (int v = 0; v < kVirtualChannels; ++v) {
        list_->topLevelItem(v)->setText(kHost, QString());
        list_->topLevelItem(v)->setText(kRch, QString());
    }
    SetRow(0);
}

void GroupSetupDialog::nextRow() {
    // Wraps forward: row 15 gives (15 + 1) % 16 = 0.
    SetRow((row_ + 1) % kVirtualChannels);
}

void GroupSetupDialog::previousRow() {
    // Adding kVirtualChannels - 1 instead of subtracting 1 keeps the operand non-negative: row 0
    // gives (0 + 15) % 16 = 15.
    SetRow((row_ + kVirtualChannels - 1) % kVirtualChannels);
}

// Writes the rows as shown under the 1-based group number: shown_ 0 is written as group 1. There
// are two failures. A refusal comes with its own message; a failed write gets the file name
// appended. Either way the list keeps the operator's rows and false is returned. On success
// `groups_` is reloaded and the rows are re-shown from it, so the list shows what the file now
// holds, before groupsSaved goes out.
bool GroupSetupDialog::save() {
    bool written = false;
    const std::optional<std::string> refused =
        SaveGroupRows(groupFile_, shown_ + 1, shownRows(), &written);
    if (refused) {
        ShowMessage(this, Q(*refused));
        return false;
    }
    if (!written) {
        ShowMessage(this, QLatin1String(group_message::kGroupsNotWritten) + Q(groupFile_));
        return false;
    }
    groups_.Load(groupFile_);
    ShowRows(shown_);
    emit groupsSaved();
    return true;
}

// Picking the group already shown, or an index outside 0..2, does nothing. A failed save puts the
// combo back on the shown group with signals blocked, so this slot is not entered again. `row_` is
// kept across a switch.
void GroupSetupDialog::selectGroup(int group) {
    if (group == shown_ || group < 0 || group >= kGroupsUsable) return;
    if (!save()) {
        const QSignalBlocker quiet(group_);
        group_->setCurrentIndex(shown_);
        return;
    }
    shown_ = group;
    // The slot may be called directly rather than from the combo. The combo is then brought in
    // line with its signals blocked, so selectGroup does not run a second time.
    if (group_->currentIndex() != group) {
        const QSignalBlocker quiet(group_);
        group_->setCurrentIndex(group);
    }
    ShowRows(group);
}

}  // namespace quenmar
