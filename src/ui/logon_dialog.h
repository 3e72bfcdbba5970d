#pragma once

// "Logon...": the operator picks the registered DVR the next connection uses. Opened by the
// Connect button, and for a connection started from the channel tree, in which case the DVR
// is the one the tree asked for (SelectedDvr::directTreeAlias) and the address list shows only
// the tree's host text. The dialog only shows and checks; ProfileStore makes the choice.
//
// The tree-log-in flag of the store is read and cleared when the dialog opens; the dialog
// keeps what it found for its OK.
//
// Controls carry object names: "alias", "ipAddress", "id", "password", "cmdPort",
// "videoPort", "ok", "cancel".
//
// Threads: window thread only. The ProfileStore must outlive the dialog.

#include <QDialog>
#include <cstdint>
#include <string>

#include "base/profile_store.h"

class QComboBox;
class QLineEdit;

namespace quenmar {

class LogonDialog : public QDialog {
    Q_OBJECT

  public:
    explicit LogonDialog(ProfileStore& store, QWidget* parent = nullptr);

    bool openedForTreeLogin() const { return treeLogin_; }
    // The account fields as checked by the last accepted OK.
    const std::string& id() const { return id_; }
    const std::string& password() const { return password_; }
    std::uint16_t cmdPort() const { return cmdPort_; }
    std::uint16_t videoPort() const { return videoPort_; }

  public slots:
    // "OK": checks the fields, then selects the entry (or, after a tree log-in, the tree's
    // DVR) and closes; stays open when a field is refused or the tree's DVR is gone.
    void confirm();

  private:
    void ShowAccount(const DvrEntry& entry);
    void OnAliasChosen(int index);
    void OnAddressChosen(int index);

    ProfileStore& store_;
    bool treeLogin_ = false;
    std::string id_;
    std::string password_;
    std::uint16_t cmdPort_ = 9201;
    std::uint16_t videoPort_ = 9202;

    QComboBox* alias_ = nullptr;
    QComboBox* address_ = nullptr;
    QLineEdit* idEdit_ = nullptr;
    QLineEdit* passwordEdit_ = nullptr;
    QLineEdit* cmdPortEdit_ = nullptr;
    QLineEdit* videoPortEdit_ = nullptr;
};

}  // namespace quenmar
