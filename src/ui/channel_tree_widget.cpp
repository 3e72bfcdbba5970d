/*
 * Builds the right-hand tree panel: a frameless QTreeWidget with three root items (connected,
 * registered, grouping) made once in the constructor, whose text colours a delegate picks by item
 * depth. The registered and group-label lists are rebuilt whole or edited one alias at a time.
 * Connected DVRs go under the connected root, or under the group node once SetConnectedGroup has
 * named a group, and ConnectedAliases reads from that same parent. Items are matched only by their
 * column-0 text, so adding a text already there does nothing and removing deletes the first match.
 */
#include "ui/channel_tree_widget.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "base/dvr_groups.h"

namespace quenmar {
namespace {

// Two nearly equal blues: the tree's Base colour and stylesheet use 37, the panel around it 38.
const QColor kTreeBackground(0, 37, 107);
const QColor kPanelBackground(0, 38, 107);

// Counts ancestors: root items are 0, their children 1, and a DVR under a connected group's node
// 2.
int Depth(const QModelIndex& index) {
    int depth = 0;
    for (QModelIndex i = index.parent(); i.isValid(); i = i.parent())
        ++depth;
    return depth;
}

// Item text colours by level: roots yellow, DVRs white, a group's DVRs pink; the selected
// item swaps to white (or yellow for a DVR).
class TreeColours : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Starts from the base option, then sets Text and HighlightedText to the same colour so the
    // switch alone decides the colour; for example, a DVR under a group node has depth 2 and is
    // pink, or white when selected.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const bool selected = option->state & QStyle::State_Selected;
        QColor text;
        switch (Depth(index)) {
            case 0:
                text = selected ? Qt::white : Qt::yellow;
                break;
            case 1:
                text = selected ? Qt::yellow : Qt::white;
                break;
            default:
                text = selected ? Qt::white : QColor(255, 150, 150);
                break;
        }
        option->palette.setColor(QPalette::Text, text);
        option->palette.setColor(QPalette::HighlightedText, text);
        option->palette.setColor(QPalette::Highlight, QColor(30, 80, 170));
    }
};

// Searches direct children only and returns the first exact text match, or null when there is
// none.
QTreeWidgetItem* FindChild(QTreeWidgetItem* parent, const QString& text) {
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == text) return parent->child(i);
    }
    return nullptr;
}

QStringList ChildTexts(const QTreeWidgetItem* parent) {
    QStringList out;
    for (int i = 0; i < parent->childCount(); ++i)
        out << parent->child(i)->text(0);
    return out;
}

}  // namespace

ChannelTreePanel::ChannelTreePanel(QWidget* parent)
    : QWidget(parent), tree_(new QTreeWidget(this)) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, kPanelBackground);
    setPalette(p);

    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setItemDelegate(new TreeColours(tree_));
    tree_->setFrameShape(QFrame::NoFrame);
    // The background is set both in the stylesheet and in the palette's Base.
    tree_->setStyleSheet(QStringLiteral("QTreeWidget { background: rgb(0, 37, 107); }"));
    QPalette tp = tree_->palette();
    tp.setColor(QPalette::Base, kTreeBackground);
    tree_->setPalette(tp);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(tree_);

    // The roots are top-level items in this order and live as long as the tree; only their
    // children are ever replaced.
    connected_ = new QTreeWidgetItem(tree_, {QString::fromLatin1(kTreeRootConnected)});
    registered_ = new QTreeWidgetItem(tree_, {QString::fromLatin1(kTreeRootRegistered)});
    grouping_ = new QTreeWidgetItem(tree_, {QString::fromLatin1(kTreeRootGrouping)});
    for (auto* root : {connected_, registered_, grouping_})
        root->setExpanded(true);

    // Only the text is reported, so a root, a group node or an alias all arrive the same way.
    connect(tree_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { emit itemDoubleClicked(item->text(0)); });
}

void ChannelTreePanel::SetRegistered(const QStringList& aliases) {
    // takeChildren detaches the items and qDeleteAll frees them before the new list is added.
    qDeleteAll(registered_->takeChildren());
    for (const QString& a : aliases)
        new QTreeWidgetItem(registered_, {a});
    registered_->setExpanded(true);
}

void ChannelTreePanel::AddRegistered(const QString& alias) {
    if (!FindChild(registered_, alias)) new QTreeWidgetItem(registered_, {alias});
}

void ChannelTreePanel::RemoveRegistered(const QString& alias) {
    // A missing alias gives null, and deleting null does nothing.
    delete FindChild(registered_, alias);
}

void ChannelTreePanel::SetGroupLabels(const QStringList& labels) {
    qDeleteAll(grouping_->takeChildren());
    for (const QString& l : labels)
        new QTreeWidgetItem(grouping_, {l});
    grouping_->setExpanded(true);
}

// The one place that picks between group mode and plain mode for adding, removing and listing
// connected DVRs.
QTreeWidgetItem* ChannelTreePanel::ConnectParent() const {
    return groupNode_ ? groupNode_ : connected_;
}

void ChannelTreePanel::AddConnected(const QString& alias) {
    QTreeWidgetItem* parent = ConnectParent();
    if (!FindChild(parent, alias)) new QTreeWidgetItem(parent, {alias});
    parent->setExpanded(true);
    connected_->setExpanded(true);
}

void ChannelTreePanel::RemoveConnected(const QString& alias) {
    delete FindChild(ConnectParent(), alias);
}

void ChannelTreePanel::SetConnectedGroup(const QString& label) {
    // Deleting the group node also deletes the DVR items under it; DVRs added straight under the
    // connected root before group mode stay.
    delete groupNode_;
    groupNode_ = nullptr;
    if (!label.isEmpty()) {
        // The group node is appended after any DVRs already under the connected root.
        groupNode_ = new QTreeWidgetItem(connected_, {label});
        connected_->setExpanded(true);
    }
}

// groupNode_ is cleared first because the node is among the connected root's children freed next;
// it would otherwise point to a deleted item.
void ChannelTreePanel::ClearConnected() {
    groupNode_ = nullptr;
    qDeleteAll(connected_->takeChildren());
}

// In group mode only the group's DVRs are listed, not the group label or DVRs directly under the
// connected root.
QStringList ChannelTreePanel::ConnectedAliases() const {
    return ChildTexts(ConnectParent());
}
QStringList ChannelTreePanel::RegisteredAliases() const {
    return ChildTexts(registered_);
}

}  // namespace quenmar
