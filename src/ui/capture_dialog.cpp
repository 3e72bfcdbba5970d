/*
 * Lays out the capture dialog at fixed coordinates, paints the still at its fixed spot, and routes
 * Save and Print to handlers. Those handlers ask through the given choosers or, when a chooser is
 * empty, through the modal Qt dialogs defined here. Save writes the BMP and accepts only on
 * success. Print runs under a wait cursor and only reports a failure.
 */
#include "ui/capture_dialog.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <utility>

#include "base/log.h"
#include "ui/dark_style_widget.h"
#include "ui/message_box_widget.h"

namespace quenmar {

namespace {

constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 30;
constexpr int kButtonGap = 12;
// Space between the picture's bottom edge and the buttons' top.
constexpr int kButtonsBelowPicture = 15;

std::optional<QString> AskSaveFileWithDialog(QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("Save Bitmap Files"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QStringLiteral("BMP Files (*.bmp)"), QStringLiteral("All Files (*)")});
    dialog.setDefaultSuffix(QStringLiteral("bmp"));
    // Passing false keeps the overwrite confirmation on.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    // An accepted dialog with no file gives an empty name rather than nothing, so OnSave can tell
    // a missing name from a cancel.
    return files.isEmpty() ? QString() : files.first();
}

bool AskPrinterWithDialog(QPrinter& printer, QWidget* parent) {
    QPrintDialog dialog(&printer, parent);
    // Only one page is ever printed, so selection and page range are turned off.
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    return dialog.exec() == QDialog::Accepted;
}

// The wait cursor for as long as it lives.
class WaitCursor {
  public:
    // The cursor is restored in the destructor, so every return path out of the printing scope
    // restores it.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

CaptureDialog::CaptureDialog(QImage picture, CapturePageInfo info, CaptureChoosers choosers,
                             QWidget* parent)
    : QDialog(parent),
      picture_(std::move(picture)),
      info_(std::move(info)),
      choosers_(std::move(choosers)) {
    setWindowTitle(QStringLiteral("Capture"));
    setFixedSize(kCaptureDialogSize);
    // A top-level window moves in screen coordinates; having moved, it is not re-centred
    // over its parent when shown.
    move(parent != nullptr ? parent->mapToGlobal(kCaptureDialogPosition) : kCaptureDialogPosition);

    // Same origin and size as the painted still, so the info line and buttons align with it.
    const QRect pictureArea(kCapturePicturePosition, kCaptureArea.size());
    auto* infoLine = new QLabel(this);
    infoLine->setObjectName(QStringLiteral("info"));
    infoLine->setText(
        QStringLiteral("Date&Time : %1      Camera : %2")
            .arg(info_.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), info_.camera));
    // Plain text, so the camera name is never read as markup.
    infoLine->setTextFormat(Qt::PlainText);
    infoLine->setGeometry(pictureArea.left(), 12, pictureArea.width(), 26);

    save_ = new QPushButton(QStringLiteral("Save"), this);
    save_->setObjectName(QStringLiteral("save"));
    save_->setDefault(true);
    print_ = new QPushButton(QStringLiteral("Print"), this);
    print_->setObjectName(QStringLiteral("print"));
    // With auto-default off on Print and Cancel, Enter still goes to Save when either has focus.
    print_->setAutoDefault(false);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setAutoDefault(false);

    // The buttons in a row under the picture, flush with its right edge.
    const int top = pictureArea.bottom() + 1 + kButtonsBelowPicture;
    // QRect::right() is the last pixel, hence +1. With width 100 and gap 12, Cancel starts at
    // right-100, Print at right-212 and Save at right-324.
    int right = pictureArea.right() + 1;
    for (QPushButton* button : {cancel_, print_, save_}) {
        button->setGeometry(right - kButtonWidth, top, kButtonWidth, kButtonHeight);
        right -= kButtonWidth + kButtonGap;
    }

    connect(save_, &QPushButton::clicked, this, &CaptureDialog::OnSave);
    connect(print_, &QPushButton::clicked, this, &CaptureDialog::OnPrint);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    ApplyDarkStyle(this);
}

void CaptureDialog::paintEvent(QPaintEvent* event) {
    // The base paint runs first, so the still is drawn over the dialog's background.
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.drawImage(kCapturePicturePosition, picture_);
}

void CaptureDialog::OnSave() {
    const std::optional<QString> chosen =
        choosers_.askSaveFile ? choosers_.askSaveFile(this) : AskSaveFileWithDialog(this);
    // nullopt means the operator cancelled, so no message is shown.
    if (!chosen) return;
    if (chosen->isEmpty()) {
        ShowMessage(this, QStringLiteral("Select file name"), QStringLiteral("Savefile"));
        return;
    }
    // ".bmp" is added only when the file name has no dot.
    const QString path = WithDefaultSuffix(*chosen, QStringLiteral("bmp"));
    if (!SaveCaptureBmp(picture_, path)) {
        // The dialog stays open with its picture, so the operator can try another name.
        WriteLog("can not save Bitmap file %s", QFile::encodeName(path).constData());
        ShowMessage(this, QStringLiteral("can not save Bitmap file"), QStringLiteral("RerEdevud"));
        return;
    }
    // The dialog closes only after the file is written.
    accept();
}

void CaptureDialog::OnPrint() {
    QPrinter printer(QPrinter::HighResolution);
    const bool chosen = choosers_.askPrinter ? choosers_.askPrinter(printer, this)
                                             : AskPrinterWithDialog(printer, this);
    if (!chosen) return;
    QString problem;
    bool printed = false;
    {
        // Scoped, so the cursor is back before any failure message box appears.
        const WaitCursor wait;
        printed = PrintCapture(printer, picture_, info_, &problem);
    }
    // Whether the print succeeds or fails, the dialog stays open.
    if (!printed) {
        WriteLog("can not print: %s", problem.toLocal8Bit().constData());
        ShowMessage(this, QStringLiteral("can not print"));
    }
}

}  // namespace quenmar
