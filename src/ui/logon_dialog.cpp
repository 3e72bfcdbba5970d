/*
 * Builds the Logon dialog. The alias and address combos list the store's registered entries in the
 * same order, so one index names the same entry in both and matches DvrSectionName(index). On
 * opening, the dialog takes the store's tree-log-in flag and clears it. In tree mode the address
 * list holds only the tree's host and choosing from it does nothing. Picking an entry loads it
 * into the store and refills the account fields. OK checks the fields, asks the store to accept
 * the choice, and only then keeps the checked values.
 */
#include "ui/logon_dialog.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dark_style_widget.h"
#include "ui/data_exchange_widget.h"
#include "ui/dvr_setup_dialog.h"
#include "ui/message_box_widget.h"

namespace quenmar {
namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

QLineEdit* Edit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

QComboBox* List(QWidget* parent, const char* name) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->setMinimumWidth(220);
    return combo;
}

}  // namespace

LogonDialog::LogonDialog(ProfileStore& store, QWidget* parent) : QDialog(parent), store_(store) {
    setWindowTitle(QStringLiteral("Logon..."));

    auto* root = new QVBoxLayout(this);
    // A fixed size constraint makes the dialog exactly its layout's size hint, so the operator
    // cannot resize it.
    root->setSizeConstraint(QLayout::SetFixedSize);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(12);
    auto* section = new QFrame(this);
    section->setObjectName(QStringLiteral("darkSection"));
    auto* grid = new QGridLayout(section);
    grid->setContentsMargins(12, 10, 12, 10);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(7);
    alias_ = List(section, "alias");
    address_ = List(section, "ipAddress");
    idEdit_ = Edit(section, "id");
    passwordEdit_ = Edit(section, "password");
    passwordEdit_->setEchoMode(QLineEdit::Password);
    // The editors' length limit is the same kAccountTextMax that confirm checks with ExchangeText.
    idEdit_->setMaxLength(kAccountTextMax);
    passwordEdit_->setMaxLength(kAccountTextMax);
    cmdPortEdit_ = Edit(section, "cmdPort");
    videoPortEdit_ = Edit(section, "videoPort");
    // Labels are paired with their fields in one table. A field's grid row is its position in the
    // table.
    const struct {
        const char* label;
        QWidget* field;
    } rows[] = {{"Alias", alias_},           {"IP Address", address_}, {"ID", idEdit_},
                {"Password", passwordEdit_}, {"Cmd", cmdPortEdit_},    {"Video", videoPortEdit_}};
    int row = 0;
    for (const auto& r : rows) {
        grid->addWidget(new QLabel(QLatin1String(r.label), section), row, 0);
        grid->addWidget(r.field, row, 1);
        ++row;
    }
    root->addWidget(section);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    root->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &LogonDialog::confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    SelectedDvr& selected = store_.selected();
    // The flag is read once and cleared in the store at once. A later dialog opened from Connect
    // therefore starts in normal mode, even if this one is cancelled.
    treeLogin_ = selected.treeLogin;
    selected.treeLogin = false;
    for (const DvrListItem& item : store_.ListEntries()) {
        alias_->addItem(Q(item.name));
        if (!treeLogin_) address_->addItem(Q(item.address));
    }
    if (treeLogin_) {
        address_->addItem(Q(selected.hostname));
        // In tree mode the alias combo shows the first entry, or nothing when there are none. The
        // address combo shows its single host line.
        alias_->setCurrentIndex(alias_->count() > 0 ? 0 : -1);
        address_->setCurrentIndex(0);
    } else {
        const int n = store_.StoredSelectedIndex();
        // A stored index outside the list selects nothing in both combos: with three entries, a
        // stored 4 gives -1.
        const int shown = n >= 0 && n < alias_->count() ? n : -1;
        alias_->setCurrentIndex(shown);
        address_->setCurrentIndex(shown);
    }
    // The fields start from the store's selected entry, whichever combo index is shown.
    ShowAccount(selected.entry);

    // `activated` fires only on the operator's own choice, not on setCurrentIndex. The handlers'
    // cross-syncing of the other combo therefore cannot set off another handler.
    connect(alias_, &QComboBox::activated, this, &LogonDialog::OnAliasChosen);
    connect(address_, &QComboBox::activated, this, &LogonDialog::OnAddressChosen);
    ApplyDarkStyle(this);
}

void LogonDialog::ShowAccount(const DvrEntry& e) {
    idEdit_->setText(Q(e.id));
    passwordEdit_->setText(Q(e.passwd));
    cmdPortEdit_->setText(QString::number(e.cmdPort));
    videoPortEdit_->setText(QString::number(e.videoPort));
}

// Loads the entry of that index into the store's selection and mirrors the index to the address
// combo, except in tree mode where that combo holds only the host.
void LogonDialog::OnAliasChosen(int index) {
    if (index < 0) return;
    store_.LoadSelectedDvr(DvrSectionName(index));
    if (!treeLogin_) address_->setCurrentIndex(index);
    ShowAccount(store_.selected().entry);
}

void LogonDialog::OnAddressChosen(int index) {
    // After a tree log-in the one address shown is the tree's host, not an entry.
    if (treeLogin_ || index < 0) return;
    store_.LoadSelectedDvr(DvrSectionName(index));
    alias_->setCurrentIndex(index);
    ShowAccount(store_.selected().entry);
}

// The checks run in order and stop at the first field refused; the dialog stays open. The kept
// id_, password_ and ports change only after the store accepts, so a refused OK leaves the values
// of the last accepted one.
void LogonDialog::confirm() {
    std::string id;
    std::string password;
    int cmdPort = 0;
    int videoPort = 0;
    if (!ExchangeText(this, idEdit_, kAccountTextMax, &id) ||
        !ExchangeText(this, passwordEdit_, kAccountTextMax, &password) ||
        !ExchangeInt(this, cmdPortEdit_, kPortMin, kPortMax, &cmdPort) ||
        !ExchangeInt(this, videoPortEdit_, kPortMin, kPortMax, &videoPort)) {
        return;
    }
    const LogonResult result =
        treeLogin_ ? store_.AcceptTreeLogon() : store_.AcceptLogon(alias_->currentIndex());
    if (!result.accepted) {
        ShowMessage(this, Q(result.message));
        return;
    }
    id_ = std::move(id);
    password_ = std::move(password);
    cmdPort_ = static_cast<std::uint16_t>(cmdPort);
    videoPort_ = static_cast<std::uint16_t>(videoPort);
    accept();
}

}  // namespace quenmar
