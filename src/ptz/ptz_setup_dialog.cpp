/*
 * Builds the modal PTZ setup dialog from two groups. The preset group has a number box, a name
 * field, a fixed list of preset rows and its buttons; the user group has user, tour name and dwell
 * choices, a fixed tour list and its own buttons. The dialog keeps no table of its own: every edit
 * goes to PtzSetupModel, and the lists are rewritten from the model's row texts after each change
 * that can alter them. Initial values are set before any signal is connected, and programmatic
 * selection changes are made with signals blocked, so the model hears only the user's own edits.
 */
#include "ptz/ptz_setup_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <string>
#include <vector>

namespace quenmar {
namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

QPushButton* Button(QWidget* parent, const char* text, const char* name) {
    auto* button = new QPushButton(QLatin1String(text), parent);
    button->setObjectName(QLatin1String(name));
    // Without autoDefault, no button turns into the dialog's default on focus, so Enter in a text
    // field clicks nothing.
    button->setAutoDefault(false);
    return button;
}

QTreeWidget* List(QWidget* parent, const char* name, const QStringList& columns,
                  const std::vector<int>& widths) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAlternatingRowColors(true);
    // The column count follows the header labels; widths may cover fewer columns, and the last
    // column stretches over the rest.
    list->setColumnCount(static_cast<int>(columns.size()));
    list->setHeaderLabels(columns);
    list->header()->setSectionsMovable(false);
    list->header()->setStretchLastSection(true);
    // No horizontal scroll bar: the set widths plus the stretched last column are meant to fill
    // the list.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (std::size_t c = 0; c < widths.size(); ++c)
        list->setColumnWidth(static_cast<int>(c), widths[c]);
    return list;
}

void SetRowTexts(QTreeWidgetItem* item, const std::vector<std::string>& texts) {
    // Texts fill columns from 0 on; columns beyond the given texts keep their old text.
    for (std::size_t c = 0; c < texts.size(); ++c)
        item->setText(static_cast<int>(c), Q(texts[c]));
}

}  // namespace

PtzSetupDialog::PtzSetupDialog(PtzSetupModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
    setObjectName(QStringLiteral("ptzSetupDialog"));
    setWindowTitle(QStringLiteral("PTZ Setup...."));
    setModal(true);

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(12);

    // --- Preset Setup ---
    auto* presets = new QGroupBox(QStringLiteral("Preset Setup"), this);
    presets->setObjectName(QStringLiteral("presetSetup"));
    auto* presetLayout = new QVBoxLayout(presets);
    presetLayout->setSpacing(8);
    auto* presetFields = new QGridLayout;
    presetFields->setHorizontalSpacing(8);
    presetNumber_ = new QComboBox(presets);
    presetNumber_->setObjectName(QStringLiteral("presetNumber"));
    for (int n = 1; n <= kPtzPresetNames; ++n)
        presetNumber_->addItem(QString::asprintf("%3d", n));
    // Set before the connections below, so this selection does not call back into the model.
    presetNumber_->setCurrentIndex(model_.presetNumberIndex());
    presetName_ = new QLineEdit(Q(model_.presetName()), presets);
    presetName_->setObjectName(QStringLiteral("presetName"));
    presetName_->setMaxLength(kPresetNameMaxChars);
    presetFields->addWidget(new QLabel(QStringLiteral("Preset"), presets), 0, 0);
    presetFields->addWidget(presetNumber_, 0, 1);
    presetFields->addWidget(new QLabel(QStringLiteral("Name"), presets), 1, 0);
    presetFields->addWidget(presetName_, 1, 1);
    presetFields->setColumnStretch(1, 1);
    presetLayout->addLayout(presetFields);

    presetList_ = List(presets, "presetList",
                       {QStringLiteral("Num"), QStringLiteral("Name"), QStringLiteral("Preset")},
                       {52, 110, 60});
    // Rows are created once and empty; ShowPresetRows fills them by index, so the list always
    // holds kPtzPresetNames rows.
    for (int row = 0; row < kPtzPresetNames; ++row)
        new QTreeWidgetItem(presetList_);
    presetList_->setMinimumSize(250, 300);
    presetLayout->addWidget(presetList_, 1);

    auto* presetButtons = new QHBoxLayout;
    presetButtons->setSpacing(6);
    auto* gotoButton = Button(presets, "Goto", "gotoPreset");
    auto* addPreset = Button(presets, "Add", "addPreset");
    auto* delPreset = Button(presets, "Del", "delPreset");
    auto* delAllPresets = Button(presets, "DelAll", "delAllPresets");
    auto* savePresets = Button(presets, "Save", "savePresets");
    for (QPushButton* b : {gotoButton, addPreset, delPreset, delAllPresets, savePresets}) {
        b->setProperty("compact", true);
        presetButtons->addWidget(b);
    }
    presetLayout->addLayout(presetButtons);
    root->addWidget(presets, 1);

    // --- Preset User Group ---
    auto* users = new QGroupBox(QStringLiteral("Preset User Group"), this);
    users->setObjectName(QStringLiteral("presetUserGroup"));
    auto* userLayout = new QVBoxLayout(users);
    userLayout->setSpacing(8);
    auto* userFields = new QGridLayout;
    userFields->setHorizontalSpacing(8);
    user_ = new QComboBox(users);
    user_->setObjectName(QStringLiteral("user"));
    for (int u = 1; u <= kPtzUsers; ++u)
        user_->addItem(QString::number(u));
    // Users are 1-based in the model and 0-based as combo box indices.
    user_->setCurrentIndex(model_.user() - 1);
    tourName_ = new QComboBox(users);
    tourName_->setObjectName(QStringLiteral("tourName"));
    // Editable with NoInsert: a typed name stays as edit text and is not added to the choices.
    tourName_->setEditable(true);
    tourName_->setInsertPolicy(QComboBox::NoInsert);
    tourName_->setMinimumWidth(110);
    dwell_ = new QComboBox(users);
    dwell_->setObjectName(QStringLiteral("dwellTime"));
    for (int s = 1; s <= kDwellChoices; ++s)
        dwell_->addItem(QString::number(s));
    // dwellIndex indexes the 1..kDwellChoices entries added just above.
    dwell_->setCurrentIndex(model_.dwellIndex());
    userFields->addWidget(new QLabel(QStringLiteral("User"), users), 0, 0);
    userFields->addWidget(user_, 0, 1);
    userFields->addWidget(new QLabel(QStringLiteral("Name"), users), 1, 0);
    userFields->addWidget(tourName_, 1, 1);
    userFields->addWidget(new QLabel(QStringLiteral("Time"), users), 1, 2);
    userFields->addWidget(dwell_, 1, 3);
    userFields->setColumnStretch(1, 1);
    userLayout->addLayout(userFields);

    tourList_ = List(users, "tourList",
                     {QStringLiteral("Num"), QStringLiteral("Name"), QStringLiteral("Preset"),
                      QStringLiteral("Time")},
                     {46, 110, 60, 46});
    // As with presets, the tour rows are made once and only their texts change later.
    for (int row = 0; row < kPtzTourSteps; ++row)
        new QTreeWidgetItem(tourList_);
    tourList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The minimum width is the four column widths summed plus 8.
    tourList_->setMinimumWidth(46 + 110 + 60 + 46 + 8);
    userLayout->addWidget(tourList_);
    userLayout->addStretch(1);

    auto* userButtons = new QHBoxLayout;
    userButtons->setSpacing(6);
    auto* addStep = Button(users, "Add", "addStep");
    auto* delStep = Button(users, "Del", "delStep");
    auto* delAllSteps = Button(users, "DelAll", "delAllSteps");
    auto* saveUser = Button(users, "Save", "saveUser");
    for (QPushButton* b : {addStep, delStep, delAllSteps, saveUser}) {
        b->setProperty("compact", true);
        userButtons->addWidget(b);
    }
    userLayout->addLayout(userButtons);
    root->addWidget(users, 1);

    // Filled before any connection exists, so these first fills only read from the model.
    ShowPresetRows();
    ShowTourRows();
    FillNameChoices();
    ShowCurrentRows();

    // A null item, as Qt reports when no row is current, is ignored.
    connect(presetList_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item) model_.SelectPresetRow(presetList_->indexOfTopLevelItem(item));
    });
    connect(presetNumber_, &QComboBox::currentIndexChanged, this,
            [this](int index) { model_.SelectPresetNumber(index); });
    connect(presetName_, &QLineEdit::textChanged, this,
            [this](const QString& text) { model_.SetPresetName(text.toStdString()); });
    connect(gotoButton, &QPushButton::clicked, this, [this] { model_.Goto(); });
    connect(addPreset, &QPushButton::clicked, this, [this] {
        // Rows are redrawn only when the model accepts the Add.
        if (model_.Add()) ShowPresetRows();
    });
    connect(delPreset, &QPushButton::clicked, this, [this] {
        model_.Delete();
        ShowPresetRows();
    });
    connect(delAllPresets, &QPushButton::clicked, this, [this] {
        model_.DeleteAll();
        ShowPresetRows();
    });
    connect(savePresets, &QPushButton::clicked, this, [this] {
        model_.SavePresets();
        // The name choices come from the model, so they are refilled after the presets are saved.
        FillNameChoices();
    });

    connect(user_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The model takes the 1-based user, and both the rows and the current row are redrawn for
        // that user's tour.
        model_.SelectUser(index + 1);
        ShowTourRows();
        ShowCurrentRows();
    });
    connect(tourList_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item) model_.SelectTourRow(tourList_->indexOfTopLevelItem(item));
    });
    connect(dwell_, &QComboBox::currentIndexChanged, this,
            [this](int index) { model_.SelectDwell(index); });
    connect(addStep, &QPushButton::clicked, this, [this] {
        // A name picked from the list keeps its exact bytes; a typed one is taken as typed.
        const std::vector<std::string> choices = model_.NameChoices();
        const int index = tourName_->currentIndex();
        // A name counts as picked only while the edit text still equals the item at the current
        // index. With choices {"Pre001"} and "Pre001" shown, the stored string is used; "Gate"
        // typed over it is taken from the edit text.
        const bool picked = index >= 0 && static_cast<std::size_t>(index) < choices.size() &&
                            tourName_->currentText() == tourName_->itemText(index);
        model_.SetTourName(picked ? choices[static_cast<std::size_t>(index)]
                                  : tourName_->currentText().toStdString());
        // The rows and the current row are redrawn only when AddStep succeeds.
        if (model_.AddStep()) {
            ShowTourRows();
            ShowCurrentRows();
        }
    });
    connect(delStep, &QPushButton::clicked, this, [this] {
        model_.DeleteStep();
        ShowTourRows();
    });
    connect(delAllSteps, &QPushButton::clicked, this, [this] {
        model_.DeleteAllSteps();
        ShowTourRows();
        ShowCurrentRows();
    });
    connect(saveUser, &QPushButton::clicked, this, [this] { model_.SaveUser(); });
}

void PtzSetupDialog::showEvent(QShowEvent* event) {
    // The whole tour is visible: ten rows under the header, measured with the look the
    // dialog was given after it was built.
    const int row = tourList_->sizeHintForRow(0) > 0 ? tourList_->sizeHintForRow(0)
                                                     : tourList_->fontMetrics().height() + 4;
    // With a header of 24, rows of 20 and a frame of 1, this gives 24 + 10 * 20 + 2 = 226 pixels.
    tourList_->setFixedHeight(tourList_->header()->sizeHint().height() + kPtzTourSteps * row +
                              2 * tourList_->frameWidth());
    // The height is fixed first, so the list already has it when the base class shows the dialog.
    QDialog::showEvent(event);
}

void PtzSetupDialog::ShowPresetRows() {
    const auto& rows = model_.presetRows();
    for (int r = 0; r < kPtzPresetNames; ++r) {
        const auto& row = rows[static_cast<std::size_t>(r)];
        // PresetNumText gives the row's number column; the model's row gives the name and preset
        // texts.
        SetRowTexts(presetList_->topLevelItem(r), {PresetNumText(r), row.name, row.preset});
    }
}

void PtzSetupDialog::ShowTourRows() {
    const auto& rows = model_.tourRows();
    for (int r = 0; r < kPtzTourSteps; ++r) {
        const auto& row = rows[static_cast<std::size_t>(r)];
        SetRowTexts(tourList_->topLevelItem(r), {TourNumText(r), row.name, row.preset, row.time});
    }
}

void PtzSetupDialog::FillNameChoices() {
    // Blocked so that clearing and refilling the box do not report index or text changes.
    const QSignalBlocker quiet(tourName_);
    const QString typed = tourName_->currentText();
    tourName_->clear();
    for (const std::string& name : model_.NameChoices())
        tourName_->addItem(Q(name));
    // The first choice is selected when there is one.
    tourName_->setCurrentIndex(tourName_->count() > 0 ? 0 : -1);
    // With no choices, the text that was typed before the refill is put back.
    if (tourName_->count() == 0) tourName_->setEditText(typed);
}

void PtzSetupDialog::ShowCurrentRows() {
    // Both lists are blocked, so setting their current items does not send SelectPresetRow or
    // SelectTourRow back to the model.
    const QSignalBlocker quietPresets(presetList_);
    const QSignalBlocker quietTours(tourList_);
    presetList_->setCurrentItem(presetList_->topLevelItem(model_.presetRow()));
    tourList_->setCurrentItem(tourList_->topLevelItem(model_.tourRow()));
}

}  // namespace quenmar
