#pragma once

// "Capture": shows the still the main window took of its video area (unscaled at (20, 50))
// and lets the operator save it as a BMP file ("Save") or print it ("Print"); "Cancel" and
// Esc close it. A save that fails keeps the dialog open with its picture, so the still is not
// lost; a print, done or failed, also leaves the dialog open.
//
// Controls carry object names: "info", "save", "print", "cancel".
//
// Threads: window thread only.

#include <QDialog>
#include <QImage>
#include <QString>
#include <functional>
#include <optional>

#include "ui/capture_qt.h"

class QPrinter;
class QPushButton;

namespace quenmar {

inline constexpr QSize kCaptureDialogSize{880, 700};
// Where the dialog goes, in the parent window's client coordinates.
inline constexpr QPoint kCaptureDialogPosition{13, 13};
// Where the picture is drawn in the dialog.
inline constexpr QPoint kCapturePicturePosition{20, 50};

// The questions the dialog asks; tests answer them without modal dialogs.
struct CaptureChoosers {
    // The save dialog: nothing when cancelled; the chosen name (possibly empty) otherwise.
    // Empty function: a QFileDialog titled "Save Bitmap Files", filters "BMP Files (*.bmp)"
    // and "All Files (*)", default suffix bmp, overwrite prompt on.
    std::function<std::optional<QString>(QWidget* parent)> askSaveFile;
    // Sets up the printer; false when cancelled. Empty: a QPrintDialog with no selection and
    // no page range (its "Print to File" kept for PDF output).
    std::function<bool(QPrinter& printer, QWidget* parent)> askPrinter;
};

class CaptureDialog : public QDialog {
    Q_OBJECT

  public:
    CaptureDialog(QImage picture, CapturePageInfo info, CaptureChoosers choosers = {},
                  QWidget* parent = nullptr);

    const QImage& picture() const { return picture_; }
    const CapturePageInfo& info() const { return info_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* printButton() const { return print_; }
    QPushButton* cancelButton() const { return cancel_; }

  public slots:
    // "Save": asks for a name and writes the BMP; closes the dialog as accepted once written.
    void OnSave();
    // "Print": asks for a printer and prints the page; the dialog stays open.
    void OnPrint();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const QImage picture_;
    const CapturePageInfo info_;
    const CaptureChoosers choosers_;
    QPushButton* save_ = nullptr;
    QPushButton* print_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace quenmar
