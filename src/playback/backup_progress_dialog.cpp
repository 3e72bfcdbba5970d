#include "playback/backup_progress_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "playback/backup_files_dialog.h"

namespace quenmar {
namespace {

// A label that shows its text as it is: a DVR's file name is never read as markup.
QLabel* PlainLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    // An empty label keeps its line, so the window does not change height when texts come.
    label->setMinimumHeight(label->fontMetrics().height());
    return label;
}

}  // namespace

BackupProgressDialog::BackupProgressDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("backupProgressDialog"));
    setWindowTitle(QStringLiteral("Network Bacup..."));
    setModal(false);
    setMinimumWidth(380);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 12);
    root->setSpacing(8);

    fileName_ = PlainLabel(this, "fileName");
    root->addWidget(fileName_);

    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("progressBar"));
    bar_->setRange(0, 100);
    // The percentage is part of the bytes text below.
    bar_->setTextVisible(false);
    root->addWidget(bar_);

    auto* texts = new QHBoxLayout;
    fileCount_ = PlainLabel(this, "fileCount");
    bytes_ = PlainLabel(this, "bytesText");
    bytes_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    texts->addWidget(fileCount_);
    texts->addStretch(1);
    texts->addWidget(bytes_);
    root->addLayout(texts);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Enter pressed by chance must not end a download.
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    root->addSpacing(4);
    root->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &BackupProgressDialog::cancelRequested);
    Reset();
}

BackupProgressDialog::~BackupProgressDialog() = default;

void BackupProgressDialog::Show(const BackupProgress& progress) {
    if (progress.active) {
        bar_->setValue(std::clamp(progress.percent, 0, 100));
        fileName_->setText(BackupNameText(progress.fileName));
        fileCount_->setText(QString::fromStdString(BackupFileCountText(progress)));
        bytes_->setText(QString::fromStdString(BackupBytesText(progress)));
    } else if (progress.converting) {
        // filesDone already counts the file being converted, so the count stays as it was.
        fileName_->setText(BackupNameText(progress.fileName));
        bytes_->setText(QLatin1String(kConvertingText));
    }
}

void BackupProgressDialog::Reset() {
    bar_->setValue(0);
    fileName_->clear();
    fileCount_->clear();
    bytes_->clear();
}

void BackupProgressDialog::reject() {
    // QDialog would hide the window here; the owner hides it once the download has stopped.
    emit cancelRequested();
}

}  // namespace quenmar
