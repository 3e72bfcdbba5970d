#pragma once

// The channel tree panel at the right of the main window: connected DVRs (and the connected
// group with its DVRs), registered DVRs and the group labels. A double click on an item
// reports the item's text; the window decides what it means.
//
// Threads: GUI thread only.

#include <QTreeWidget>
#include <QWidget>

namespace quenmar {

class ChannelTreePanel : public QWidget {
    Q_OBJECT
  public:
    explicit ChannelTreePanel(QWidget* parent = nullptr);

    void SetRegistered(const QStringList& aliases);
    void AddRegistered(const QString& alias);
    void RemoveRegistered(const QString& alias);
    void SetGroupLabels(const QStringList& labels);

    // Under "Connect DVR"; in group mode under the group's node.
    void AddConnected(const QString& alias);
    void RemoveConnected(const QString& alias);
    void SetConnectedGroup(const QString& label);  // empty: leave group mode
    void ClearConnected();

    QStringList ConnectedAliases() const;
    QStringList RegisteredAliases() const;
    QTreeWidget* tree() const { return tree_; }

  signals:
    void itemDoubleClicked(const QString& text);

  private:
    QTreeWidgetItem* ConnectParent() const;
    QTreeWidget* tree_;
    QTreeWidgetItem* connected_;
    QTreeWidgetItem* registered_;
    QTreeWidgetItem* grouping_;
    QTreeWidgetItem* groupNode_ = nullptr;
};

}  // namespace quenmar
