#pragma once

// The list of users logged in to the current DVR. "FindUser" empties the list and asks the
// main window (findUsers) to send the request; the answers' lines arrive one by one through
// AddLine as the command receive thread reads them.
//
// Controls carry object names: "users", "findUser", "close".
//
// Threads: window thread only; the receive thread's lines come in through a queued call.

#include <QDialog>
#include <QString>

class QListWidget;

namespace quenmar {

class UserListDialog : public QDialog {
    Q_OBJECT

  public:
    explicit UserListDialog(QWidget* parent = nullptr);

    void AddLine(const QString& text);
    QListWidget* users() const { return users_; }

  signals:
    void findUsers();

  public slots:
    // "FindUser".
    void findUser();

  private:
    QListWidget* users_ = nullptr;
};

}  // namespace quenmar
