#include "discovery/wan_search_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "base/log.h"

namespace quenmar {
namespace {

// The failures to reach the server are also shown as a box; the answer, "TimeOut" and a
// connection that ended without an answer only in the result field.
bool ShownAsBox(WanLookupStatus status) {
    switch (status) {
        case WanLookupStatus::kSocketError:
        case WanLookupStatus::kConnectError:
        case WanLookupStatus::kRefused:
            return true;
        case WanLookupStatus::kAnswer:
        case WanLookupStatus::kTimeOut:
        case WanLookupStatus::kBadName:
        case WanLookupStatus::kNoAnswer:
        case WanLookupStatus::kStopped:
            return false;
    }
    return false;
}

}  // namespace

WanSearchDialog::WanSearchDialog(WanLookupSettings settings,
                                 std::function<void(const std::string&)> showMessage,
                                 PressFilter::TickClock tickClock, QWidget* parent)
    : QDialog(parent),
      settings_(std::move(settings)),
      showMessage_(std::move(showMessage)),
      pressFilter_(kWanSearchPressMs, std::move(tickClock)) {
    setWindowTitle(QStringLiteral("WAN DVR Search"));
    setModal(true);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(10);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    hostName_ = new QLineEdit(this);
    hostName_->setObjectName(QStringLiteral("hostName"));
    hostName_->setMaxLength(static_cast<int>(kWanNameLength));
    hostName_->setPlaceholderText(QStringLiteral("6 characters"));
    searchButton_ = new QPushButton(QStringLiteral("Search"), this);
    searchButton_->setObjectName(QStringLiteral("searchButton"));
    searchButton_->setDefault(true);
    result_ = new QLineEdit(this);
    result_->setObjectName(QStringLiteral("result"));
    result_->setReadOnly(true);
    result_->setMinimumWidth(320);
    auto* hostLabel = new QLabel(QStringLiteral("Host Name"), this);
    hostLabel->setBuddy(hostName_);
    grid->addWidget(hostLabel, 0, 0);
    grid->addWidget(hostName_, 0, 1);
    grid->addWidget(searchButton_, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Result"), this), 1, 0);
    grid->addWidget(result_, 1, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    root->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(close);
    root->addLayout(buttons);

    connect(searchButton_, &QPushButton::clicked, this, &WanSearchDialog::OnSearch);
    connect(close, &QPushButton::clicked, this, &WanSearchDialog::reject);
}

WanSearchDialog::~WanSearchDialog() {
    // The lookup thread posts to this dialog: it ends and is joined before anything goes.
    StopLookup();
}

void WanSearchDialog::OnSearch() {
    if (!pressFilter_.Accept()) return;
    if (lookingUp()) return;
    // The length is checked on the text as typed; only a name of the right length becomes
    // the bytes that are sent.
    const QString text = hostName_->text();
    if (text.size() != static_cast<qsizetype>(kWanNameLength)) {
        showMessage_(std::string(wan_text::kNeedSixCharacters));
        return;
    }
    const QByteArray bytes = text.toLatin1();
    std::string name(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (!IsWanHostName(name)) {
        showMessage_(std::string(wan_text::kNeedSixCharacters));
        return;
    }

    result_->clear();
    SetLookingUp(true);
    const unsigned number = ++lookupNumber_;
    lookup_ = std::make_unique<WanLookup>(settings_);
    thread_ = std::thread([this, lookup = lookup_.get(), number, name = std::move(name)] {
        WanLookupResult result = lookup->Run(name);
        // Joined before the dialog goes, and a queued call to a dialog that has gone is
        // dropped.
        QMetaObject::invokeMethod(
            this, [this, number, result = std::move(result)] { OnResult(number, result); },
            Qt::QueuedConnection);
    });
}

void WanSearchDialog::reject() {
    StopLookup();
    QDialog::reject();
}

void WanSearchDialog::OnResult(unsigned number, const WanLookupResult& result) {
    if (number != lookupNumber_ || !thread_.joinable()) return;  // a stopped lookup's
    // The thread posted its result as its last step.
    StopLookup();
    if (!result.logLine.empty()) WriteLog("%s", result.logLine.c_str());
    if (result.status == WanLookupStatus::kStopped) return;
    result_->setText(QString::fromLatin1(result.message));
    if (ShownAsBox(result.status)) showMessage_(result.message);
}

void WanSearchDialog::StopLookup() {
    if (lookup_) lookup_->Stop();
    if (thread_.joinable()) thread_.join();
    lookup_.reset();
    ++lookupNumber_;
    SetLookingUp(false);
}

void WanSearchDialog::SetLookingUp(bool on) {
    searchButton_->setEnabled(!on);
    hostName_->setReadOnly(on);
}

}  // namespace quenmar
