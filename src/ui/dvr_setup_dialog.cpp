/*
 * Runs the DVR setup dialog over a ProfileStore. It lists the stored entries in two linked combo
 * boxes (name and address, in the same order) and shows one entry's fields. On Save it checks
 * every field, writes the entry through the store and reports the outcome by signals. The entry
 * last shown is kept in loaded_, so fields the dialog has no control for return to the store
 * unchanged. Delete removes an entry and reloads the lists; Group Setup opens a second dialog on
 * the same store.
 */
#include "ui/dvr_setup_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dark_style_widget.h"
#include "ui/data_exchange_widget.h"
#include "ui/group_setup_dialog.h"
#include "ui/message_box_widget.h"

namespace quenmar {
namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

QLineEdit* Edit(QWidget* parent, const char* name, int width) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    // A width of 0 sets no fixed width, so the path fields stretch.
    if (width > 0) edit->setFixedWidth(width);
    return edit;
}

QComboBox* AddressCombo(QWidget* parent, const char* name) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->setEditable(true);
    // What is typed is a value for this entry, never a new list item; and finishing an edit
    // (Return, leaving the field) must not pick the list item of the same text either, as
    // the combo box does by itself: that would load the entry over the operator's other
    // edits. Only a choice from the list (or the arrow keys) loads an entry.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    // With the combo as receiver and a null slot, every connection from editingFinished to the
    // combo is removed, while connections to other receivers stay.
    QObject::disconnect(combo->lineEdit(), &QLineEdit::editingFinished, combo, nullptr);
    combo->setMinimumWidth(240);
    return combo;
}

QComboBox* RateCombo(QWidget* parent, const char* name) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    // Items read " 1" up to kFrameRateItems, so item i stands for rate i + 1. ShowEntry and
    // TakeValues translate each combo's stored value differently.
    for (int rate = 1; rate <= kFrameRateItems; ++rate) {
        combo->addItem(QString::asprintf("%2d", rate));
    }
    return combo;
}

QFrame* Section(QWidget* parent) {
    auto* frame = new QFrame(parent);
    // The name matches the darkSection rule of the shared sheet.
    frame->setObjectName(QStringLiteral("darkSection"));
    return frame;
}

QPushButton* Button(QWidget* parent, const QString& text, const char* name) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    // With auto-default off, Return in a field triggers only the default Save button, not
    // whichever button last had the focus.
    button->setAutoDefault(false);
    return button;
}

QString DefaultFolderChooser(QWidget* parent, const QString& start) {
    // Returns an empty string when the operator cancels, which ChooseFolderInto ignores.
    return QFileDialog::getExistingDirectory(parent, QString(), start, QFileDialog::ShowDirsOnly);
}

}  // namespace

DvrSetupDialog::DvrSetupDialog(ProfileStore& store, int brightness, std::string groupFile,
                               QWidget* parent)
    : QDialog(parent),
      store_(store),
      groupFile_(std::move(groupFile)),
      chooseFolder_(DefaultFolderChooser) {
    setWindowTitle(QStringLiteral("Network Viewer Setup"));
    // The controls must exist before FillLists and LoadEntry fill them.
    BuildControls();

    FillLists();
    progress_->setRange(0, 100);
    progress_->setValue(0);
    // LoadEntry fills the brightness field from the entry; the next line replaces it with the
    // brightness passed to the constructor.
    LoadEntry(store_.StoredSelectedIndex());
    brightness_->setText(QString::number(brightness));

    // Connected only now, so that opening the dialog does not count as the operator's change.
    connect(brightness_, &QLineEdit::textChanged, this, &DvrSetupDialog::OnBrightnessEdited);
    // activated fires only for the operator's choice, not for setCurrentIndex in ShowEntry, so
    // loading an entry neither reloads it nor emits limit16Changed.
    connect(limit16_, &QComboBox::activated, this, &DvrSetupDialog::limit16Changed);
    connect(name_, &QComboBox::activated, this, &DvrSetupDialog::OnListChosen);
    connect(host_, &QComboBox::activated, this, &DvrSetupDialog::OnListChosen);

    // Called last, once every control exists, as ApplyDarkStyle requires.
    ApplyDarkStyle(this);
}

void DvrSetupDialog::BuildControls() {
    auto* root = new QVBoxLayout(this);
    // SetFixedSize makes the dialog take its layout's size hint and keeps it from being resized.
    root->setSizeConstraint(QLayout::SetFixedSize);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(10);

    // Address and account.
    QFrame* account = Section(this);
    auto* grid = new QGridLayout(account);
    grid->setContentsMargins(12, 10, 12, 10);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(7);
    name_ = AddressCombo(account, "dvrName");
    host_ = AddressCombo(account, "ipHost");
    id_ = Edit(account, "id", 110);
    password_ = Edit(account, "password", 110);
    password_->setEchoMode(QLineEdit::Password);
    cmdPort_ = Edit(account, "cmdPort", 110);
    videoPort_ = Edit(account, "videoPort", 110);
    // The field limits a typed text; the check on Save covers text that arrives otherwise.
    id_->setMaxLength(kAccountTextMax);
    password_->setMaxLength(kAccountTextMax);
    autoLogin_ = new QCheckBox(QStringLiteral("Auto Login"), account);
    autoLogin_->setObjectName(QStringLiteral("autoLogin"));
    grid->addWidget(new QLabel(QStringLiteral("DVR Name"), account), 0, 0);
    grid->addWidget(name_, 0, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("IP/Host"), account), 1, 0);
    grid->addWidget(host_, 1, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("ID"), account), 2, 0);
    grid->addWidget(id_, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Password"), account), 2, 2);
    grid->addWidget(password_, 2, 3);
    grid->addWidget(new QLabel(QStringLiteral("CMD Port"), account), 3, 0);
    grid->addWidget(cmdPort_, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Video Port"), account), 3, 2);
    grid->addWidget(videoPort_, 3, 3);
    grid->addWidget(autoLogin_, 4, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    root->addWidget(account);

    // Recording and picture.
    QFrame* picture = Section(this);
    auto* pgrid = new QGridLayout(picture);
    pgrid->setContentsMargins(12, 10, 12, 10);
    pgrid->setHorizontalSpacing(10);
    pgrid->setVerticalSpacing(7);
    aviPath_ = Edit(picture, "aviPath", 0);
    auto* browse = Button(picture, QStringLiteral("...."), "aviBrowse");
    MarkCompact(browse);
    browse->setFixedWidth(44);
    limit16_ = RateCombo(picture, "limit16");
    limit16_->setFixedWidth(72);
    // The AVI frame rate has no visible field; the value travels with the entry.
    aviFps_ = RateCombo(picture, "aviFps");
    aviFps_->hide();
    brightness_ = Edit(picture, "brightness", 64);
    fpsMin_ = Edit(picture, "fpsMin", 64);
    fpsMax_ = Edit(picture, "fpsMax", 64);
    auto* pathRow = new QHBoxLayout;
    pathRow->setSpacing(6);
    pathRow->addWidget(aviPath_, 1);
    pathRow->addWidget(browse);
    pgrid->addWidget(new QLabel(QStringLiteral("AVI Record Path"), picture), 0, 0);
    pgrid->addLayout(pathRow, 0, 1, 1, 6);
    pgrid->addWidget(new QLabel(QStringLiteral("Maximum frames rate of 16 splits"), picture), 1, 0,
                     1, 3);
    pgrid->addWidget(limit16_, 1, 3, 1, 2);
    pgrid->addWidget(new QLabel(QStringLiteral("Brightness"), picture), 2, 0);
    pgrid->addWidget(brightness_, 2, 1);
    pgrid->addWidget(new QLabel(QStringLiteral("Min"), picture), 2, 2, Qt::AlignRight);
    pgrid->addWidget(fpsMin_, 2, 3);
    pgrid->addWidget(new QLabel(QStringLiteral("Max"), picture), 2, 4, Qt::AlignRight);
    pgrid->addWidget(fpsMax_, 2, 5);
    pgrid->setColumnStretch(6, 1);
    root->addWidget(picture);
    root->addWidget(BuildRecordGroup());

    // Automatic brightness per channel.
    auto* plovBox = new QGroupBox(QStringLiteral("PLOV( Auto Brightness )"), this);
    auto* plovGrid = new QGridLayout(plovBox);
    plovGrid->setHorizontalSpacing(12);
    plovGrid->setVerticalSpacing(6);
    plovGrid->addWidget(new QLabel(QStringLiteral("Ch1~8"), plovBox), 0, 0);
    plovGrid->addWidget(new QLabel(QStringLiteral("Ch9~16"), plovBox), 1, 0);
    for (int ch = 0; ch < kDvrChannels; ++ch) {
        auto* box = new QCheckBox(QString::number(ch + 1), plovBox);
        box->setObjectName(QString::asprintf("plov%02d", ch + 1));
        plov_[ch] = box;
        // Two rows of eight: channel index 10 goes to row 1, column 3, labelled "11". Column 0
        // holds the row labels.
        plovGrid->addWidget(box, ch / 8, 1 + ch % 8);
    }
    plovGrid->setColumnStretch(9, 1);
    root->addWidget(plovBox);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setTextVisible(false);
    root->addWidget(progress_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* groupSetup = Button(this, QStringLiteral("Group Setup"), "groupSetup");
    auto* upgrade = Button(this, QStringLiteral("Upgrade Viewer"), "upgradeViewer");
    // Automatic update is not part of this program; the button keeps its place.
    upgrade->setEnabled(false);
    // The & makes Alt+S the button's shortcut.
    auto* saveButton = Button(this, QStringLiteral("&Save"), "save");
    saveButton->setDefault(true);
    auto* deleteButton = Button(this, QStringLiteral("&Delete"), "delete");
    auto* cancel = Button(this, QStringLiteral("Cancel"), "cancel");
    buttons->addWidget(groupSetup);
    buttons->addWidget(upgrade);
    buttons->addStretch(1);
    buttons->addWidget(saveButton);
    buttons->addWidget(deleteButton);
    buttons->addWidget(cancel);
    root->addLayout(buttons);

    connect(browse, &QPushButton::clicked, this, &DvrSetupDialog::browseAviPath);
    connect(groupSetup, &QPushButton::clicked, this, &DvrSetupDialog::openGroupSetup);
    connect(saveButton, &QPushButton::clicked, this, &DvrSetupDialog::save);
    connect(deleteButton, &QPushButton::clicked, this, &DvrSetupDialog::deleteEntry);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QWidget* DvrSetupDialog::BuildRecordGroup() {
    auto* box = new QGroupBox(QStringLiteral("Local Recording"), this);
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(7);
    recMode_ = new QComboBox(box);
    recMode_->setObjectName(QStringLiteral("recMode"));
    // Item index = the stored REC MODE.
    recMode_->insertItem(kRecModeAvi, QStringLiteral("AVI"));
    recMode_->insertItem(kRecModeRaw, QStringLiteral("RAW data && Header"));
    recPath_ = Edit(box, "recPath", 0);
    auto* browse = Button(box, QStringLiteral("...."), "recBrowse");
    MarkCompact(browse);
    browse->setFixedWidth(44);
    auto* pathRow = new QHBoxLayout;
    pathRow->setSpacing(6);
    pathRow->addWidget(recPath_, 1);
    pathRow->addWidget(browse);
    grid->addWidget(new QLabel(QStringLiteral("Save Mode"), box), 0, 0);
    grid->addWidget(recMode_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Save Path"), box), 1, 0);
    grid->addLayout(pathRow, 1, 1, 1, 2);
    grid->setColumnStretch(2, 1);
    // The fields start where the AVI path's does in the section above.
    grid->setColumnMinimumWidth(
        0, box->fontMetrics().horizontalAdvance(QStringLiteral("AVI Record Path")));
    connect(browse, &QPushButton::clicked, this, &DvrSetupDialog::browseRecPath);
    return box;
}

void DvrSetupDialog::SetRecordSettings(int mode, const std::string& folder) {
    // Any mode other than kRecModeRaw, unknown values included, shows AVI.
    recMode_->setCurrentIndex(mode == kRecModeRaw ? kRecModeRaw : kRecModeAvi);
    recPath_->setText(Q(folder));
}

void DvrSetupDialog::FillLists() {
    // Both combos are refilled in the same order, so index n names the same entry in each;
    // OnListChosen and ShowEntry rely on that.
    name_->clear();
    host_->clear();
    for (const DvrListItem& item : store_.ListEntries()) {
        name_->addItem(Q(item.name));
        host_->addItem(Q(item.address));
    }
}

void DvrSetupDialog::LoadEntry(int n) {
    // Sections at or beyond the count are left-overs of deletions and are not entries.
    const bool exists = n >= 0 && n < store_.selected().count;
    ShowEntry(exists ? store_.LoadForDialog(n) : DvrEntry{}, exists ? n : -1);
}

void DvrSetupDialog::ShowEntry(const DvrEntry& e, int listIndex) {
    // Kept so TakeValues can start from it and carry back fields the dialog shows nowhere.
    loaded_ = e;
    // setCurrentIndex on an editable combo rewrites its edit text, so the entry's own alias and
    // address are set after it.
    name_->setCurrentIndex(listIndex);
    host_->setCurrentIndex(listIndex);
    name_->setEditText(Q(e.alias));
    host_->setEditText(Q(e.ip));
    id_->setText(Q(e.id));
    password_->setText(Q(e.passwd));
    cmdPort_->setText(QString::number(e.cmdPort));
    videoPort_->setText(QString::number(e.videoPort));
    autoLogin_->setChecked(e.autoLogin != 0);
    aviPath_->setText(Q(e.aviPath));
    // A stored number outside the lists selects nothing; Save then keeps the stored value.
    limit16_->setCurrentIndex(e.limite16 >= 0 && e.limite16 < kFrameRateItems ? e.limite16 : -1);
    aviFps_->setCurrentIndex(e.aviFps >= 1 && e.aviFps <= kFrameRateItems ? e.aviFps - 1 : -1);
    brightness_->setText(QString::number(e.brightness));
    fpsMin_->setText(QString::number(e.fpsMin));
    fpsMax_->setText(QString::number(e.fpsMax));
    for (int ch = 0; ch < kDvrChannels; ++ch)
        plov_[ch]->setChecked(e.plov[ch] != 0);
}

bool DvrSetupDialog::TakeValues(DvrEntry* e) {
    *e = loaded_;
    e->alias = name_->currentText().toStdString();
    e->ip = host_->currentText().toStdString();
    int cmdPort = 0;
    int videoPort = 0;
    // The || chain stops at the first refused field, so only one message appears and later fields
    // are not checked. save then drops the half-filled entry.
    if (!ExchangeText(this, id_, kAccountTextMax, &e->id) ||
        !ExchangeText(this, password_, kAccountTextMax, &e->passwd) ||
        !ExchangeInt(this, cmdPort_, kPortMin, kPortMax, &cmdPort) ||
        !ExchangeInt(this, videoPort_, kPortMin, kPortMax, &videoPort) ||
        !ExchangeInt(this, brightness_, kBrightnessMin, kBrightnessMax, &e->brightness) ||
        !ExchangeInt(this, fpsMin_, kAutoBrightnessMinLow, kAutoBrightnessMinHigh, &e->fpsMin) ||
        !ExchangeInt(this, fpsMax_, kAutoBrightnessMaxLow, kAutoBrightnessMaxHigh, &e->fpsMax)) {
        return false;
    }
    // The ports go through int locals because ExchangeInt writes an int; they are then narrowed to
    // the entry's 16-bit fields.
    e->cmdPort = static_cast<std::uint16_t>(cmdPort);
    e->videoPort = static_cast<std::uint16_t>(videoPort);
    e->autoLogin = autoLogin_->isChecked() ? 1 : 0;
    e->aviPath = aviPath_->text().toStdString();
    if (limit16_->currentIndex() >= 0) e->limite16 = limit16_->currentIndex();
    // No rate chosen reads as 0, which the store writes as 10.
    e->aviFps = aviFps_->currentIndex() + 1;
    for (int ch = 0; ch < kDvrChannels; ++ch)
        e->plov[ch] = plov_[ch]->isChecked() ? 1 : 0;
    return true;
}

void DvrSetupDialog::save() {
    DvrEntry values;
    if (!TakeValues(&values)) return;
    // Emitted before the store writes, whatever the write's result.
    emit brightnessChanged(values.brightness);

    const SaveResult result = store_.Save(values);
    switch (result.status) {
        case SaveStatus::kSaved:
            // entryAdded is emitted only for a new entry, named by the alias of the store's
            // selected entry after the save.
            if (result.isNew) emit entryAdded(Q(store_.selected().entry.alias));
            // The record settings are not part of the DvrEntry. They go out by signal, and only
            // after a successful save.
            emit recordSettingsSaved(recMode_->currentIndex(), recPath_->text());
            accept();
            return;
        case SaveStatus::kEmptyAddress:
        case SaveStatus::kListFull:
            // The store supplies the text for these two cases; the dialog stays open for a
            // correction.
            ShowMessage(this, Q(result.message));
            return;
        case SaveStatus::kWriteFailed:
            ShowMessage(this, QLatin1String(setup_message::kProfileNotWritten) + Q(store_.path()));
            return;
    }
}

void DvrSetupDialog::deleteEntry() {
    if (ShowMessage(this, QLatin1String(setup_message::kConfirmDelete), {}, MessageIcon::kQuestion,
                    MessageButtons::kYesNo) != MessageAnswer::kYes) {
        return;
    }
    const int n = name_->currentIndex();
    // The channel tree knows the entry by its listed name, whatever the field shows now.
    const QString listed = n >= 0 ? name_->itemText(n) : QString();
    // The store receives both the list index and the name as it reads in the field now.
    switch (store_.Delete(n, name_->currentText().toStdString())) {
        case DeleteStatus::kNothingSelected:
            // With no list item selected, only the address field is cleared.
            host_->setEditText(QString());
            return;
        case DeleteStatus::kOutOfRange:
            return;
        case DeleteStatus::kWriteFailed:
            ShowMessage(this, QLatin1String(setup_message::kProfileNotWritten) + Q(store_.path()));
            return;
        case DeleteStatus::kDeleted:
            emit entryRemoved(listed);
            FillLists();
            // With no entries left, LoadEntry(0) shows a blank entry.
            LoadEntry(0);
            return;
    }
}

void DvrSetupDialog::browseAviPath() {
    ChooseFolderInto(aviPath_);
}

void DvrSetupDialog::browseRecPath() {
    ChooseFolderInto(recPath_);
}

void DvrSetupDialog::ChooseFolderInto(QLineEdit* field) {
    // The chooser starts at the field's current text.
    const QString chosen = chooseFolder_(this, field->text());
    if (chosen.isEmpty()) return;
    // A missing trailing '/' is added: "/video" becomes "/video/".
    field->setText(chosen.endsWith(u'/') ? chosen : chosen + u'/');
}

void DvrSetupDialog::openGroupSetup() {
    // WA_DeleteOnClose frees the dialog when it closes. open() shows it window-modal and returns
    // at once, so no pointer to it is kept.
    auto* dialog = new GroupSetupDialog(store_, groupFile_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Signal to signal: the group dialog's groupsSaved goes out as this dialog's own.
    connect(dialog, &GroupSetupDialog::groupsSaved, this, &DvrSetupDialog::groupsSaved);
    dialog->open();
}

void DvrSetupDialog::OnListChosen(int index) {
    // The index may come from either combo, since both list the entries in the same order.
    LoadEntry(index);
}

void DvrSetupDialog::OnBrightnessEdited(const QString& text) {
    // Half-typed text ("-", "1" on the way to "12") must not reach the picture as a value
    // outside the range.
    const std::optional<int> value = ParseDialogInt(text);
    // Values outside the range emit nothing, so the picture keeps the last value sent until the
    // text is valid again.
    if (value && *value >= kBrightnessMin && *value <= kBrightnessMax) {
        emit brightnessChanged(*value);
    }
}

}  // namespace quenmar
