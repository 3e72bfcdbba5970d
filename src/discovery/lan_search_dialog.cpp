/*
 * Runs the LAN search as a modal dialog whose list is filled from a background thread. The first
 * show and each accepted Search press call StartSearch. StartSearch joins any earlier thread,
 * clears the list and runs RunLanSearch on a new thread, whose events come back as queued OnEvent
 * calls on the GUI thread. searching_ is set there and cleared only by the kEnded event. CloseNow
 * and the destructor stop the search and join the thread through StopSearch, and closing_ makes
 * late events be dropped.
 */
#include "discovery/lan_search_dialog.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <utility>

namespace quenmar {

LanSearchDialog::LanSearchDialog(LanSearchSettings settings,
                                 std::function<void(const std::string&)> showMessage,
                                 PressFilter::TickClock tickClock, QWidget* parent)
    : QDialog(parent),
      settings_(std::move(settings)),
      showMessage_(std::move(showMessage)),
      pressFilter_(kLanSearchPressMs, std::move(tickClock)) {
    setWindowTitle(QStringLiteral("LAN DVR Search"));
    setModal(true);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(8);
    lines_ = new QListWidget(this);
    lines_->setObjectName(QStringLiteral("lines"));
    lines_->setMinimumSize(420, 240);
    lines_->setSelectionMode(QAbstractItemView::SingleSelection);
    root->addWidget(lines_, 1);

    auto* buttons = new QHBoxLayout;
    searchButton_ = new QPushButton(QStringLiteral("Search"), this);
    searchButton_->setObjectName(QStringLiteral("searchButton"));
    // Enter presses Search, and Close is kept from becoming the default, so Enter never closes the
    // dialog.
    searchButton_->setDefault(true);
    closeButton_ = new QPushButton(QStringLiteral("Close"), this);
    closeButton_->setObjectName(QStringLiteral("closeButton"));
    closeButton_->setAutoDefault(false);
    buttons->addWidget(searchButton_);
    buttons->addStretch(1);
    buttons->addWidget(closeButton_);
    root->addLayout(buttons);

    connect(searchButton_, &QPushButton::clicked, this, &LanSearchDialog::OnSearch);
    connect(closeButton_, &QPushButton::clicked, this, &LanSearchDialog::OnClose);
}

LanSearchDialog::~LanSearchDialog() {
    // The search thread posts to this dialog: it ends and is joined before anything goes.
    StopSearch();
}

void LanSearchDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first show starts a search; hiding and showing the dialog again leaves the list as
    // it is.
    if (initialized_) return;
    initialized_ = true;
    OnInitDialog();
}

void LanSearchDialog::OnInitDialog() {
    OnSearch();
}

void LanSearchDialog::OnSearch() {
    if (!pressFilter_.Accept()) return;
    if (searching_ || closing_) return;
    StartSearch();
}

void LanSearchDialog::OnClose() {
    if (!pressFilter_.Accept()) return;
    if (searching_) {
        showMessage_(std::string(lan_text::kPleaseWait));
        return;
    }
    // This calls the base reject, not this class's reject, which would call OnClose again without
    // end.
    QDialog::reject();
}

void LanSearchDialog::reject() {
    OnClose();
}

void LanSearchDialog::CloseNow() {
    // Set before anything else so that queued lines still arriving are dropped by OnEvent.
    closing_ = true;
    StopSearch();
    // The kEnded event that would clear this flag is dropped while closing_ is set.
    searching_ = false;
    QDialog::reject();
}

void LanSearchDialog::StartSearch() {
    // The previous search has shown its last line; its thread has nothing left to do.
    StopSearch();
    lines_->clear();
    searching_ = true;
    search_ = std::make_unique<LanSearch>(settings_);
    // The thread gets a raw pointer, which stays valid because search_ is reset only after the
    // join.
    thread_ = std::thread([this, search = search_.get()] {
        RunLanSearch(*search, [this](const LanSearchEvent& event) {
            // Joined before the dialog goes, and a queued call to a dialog that has gone is
            // dropped.
            QMetaObject::invokeMethod(
                this, [this, event] { OnEvent(event); }, Qt::QueuedConnection);
        });
    });
}

void LanSearchDialog::OnEvent(const LanSearchEvent& event) {
    if (closing_) return;
    lines_->addItem(QString::fromLatin1(LanEventLine(event, ShowPrintable)));
    lines_->scrollToBottom();
    if (event.kind != LanSearchEvent::Kind::kEnded) return;
    // Only kEnded ends the searching state and frees the thread and the search object.
    searching_ = false;
    // The thread posted its last line as its last step.
    StopSearch();
}

void LanSearchDialog::StopSearch() {
    // Stop comes first so a running search returns instead of being waited out, and the search
    // object goes only after the join because the thread uses it.
    if (search_) search_->Stop();
    if (thread_.joinable()) thread_.join();
    search_.reset();
}

}  // namespace quenmar
