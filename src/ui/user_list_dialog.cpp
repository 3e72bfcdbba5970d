/*
 * Builds the "User List" dialog: a list of lines, with FindUser and Close buttons below it.
 * FindUser clears the list before it emits findUsers, so the lines that AddLine adds after a
 * request replace the earlier results instead of following them.
 */
#include "ui/user_list_dialog.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dark_style_widget.h"

namespace quenmar {

UserListDialog::UserListDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("User List"));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(8);
    users_ = new QListWidget(this);
    users_->setObjectName(QStringLiteral("users"));
    users_->setMinimumSize(320, 220);
    root->addWidget(users_, 1);

    auto* buttons = new QHBoxLayout;
    auto* find = new QPushButton(QStringLiteral("FindUser"), this);
    find->setObjectName(QStringLiteral("findUser"));
    // FindUser is the default button, so Return starts a new search. Close has auto-default off,
    // so giving it focus does not move Return to it.
    find->setDefault(true);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("close"));
    close->setAutoDefault(false);
    buttons->addWidget(find);
    buttons->addStretch(1);
    buttons->addWidget(close);
    root->addLayout(buttons);

    connect(find, &QPushButton::clicked, this, &UserListDialog::findUser);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    ApplyDarkStyle(this);
}

void UserListDialog::AddLine(const QString& text) {
    users_->addItem(text);
}

void UserListDialog::findUser() {
    users_->clear();
    emit findUsers();
}

}  // namespace quenmar
