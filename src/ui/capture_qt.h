#pragma once

// The main window's "Capture": a still of the video area, saved as a 24-bit BMP file or
// printed on one page under a short information header.
//
// CaptureVideoArea renders the window's own widgets (whatever they show, with or without a
// DVR) at one image pixel per window coordinate, so the picture is 817 x 590 on any screen
// scaling. PaintCapturePage is the only code that lays out the printed page; the printer, a
// PDF file and a test's QImage all go through it.
//
// Threads: window thread only (widgets, QPainter on a printer and the override cursor belong
// to it).

#include <QDateTime>
#include <QImage>
#include <QRect>
#include <QString>

class QPainter;
class QPrinter;
class QWidget;

namespace quenmar {

// The video area in the main window's client coordinates.
inline constexpr QRect kCaptureArea{13, 13, 817, 590};

// The printed document's name.
inline constexpr char kCaptureDocumentName[] = "Print ...";

// What the printed page says about the picture: when it was taken and from which camera (the
// main window passes the DVR's registered name and the selected channel).
struct CapturePageInfo {
    QDateTime time;
    QString camera;
};

// kCaptureArea of `window`, rendered into an 817 x 590 Format_RGB32 image with a device pixel
// ratio of 1.
QImage CaptureVideoArea(QWidget& window);

// Writes `picture` as an uncompressed 24-bit BMP file at `path` (logged first as
// "pszFileName = ..."). False when the picture is empty or the file cannot be written.
bool SaveCaptureBmp(const QImage& picture, const QString& path);

// `path` with "." + `suffix` appended when its file name part has no '.', as a save dialog's
// default extension does; otherwise (or for an empty name) `path` unchanged.
QString WithDefaultSuffix(const QString& path, const QString& suffix);

// Paints the whole page inside `page` (device coordinates of `painter`; `dpiX`/`dpiY` are the
// device's dots per inch, from which every size is taken): the title, the information lines,
// a black rule, then `picture` at the page's width with its aspect kept, smaller when it would
// not fit below the header.
void PaintCapturePage(QPainter& painter, const QRect& page, int dpiX, int dpiY,
                      const QImage& picture, const CapturePageInfo& info);

// Prints one page named kCaptureDocumentName on `printer`, set up by the caller. False, with
// the reason in `problem` (may be null), when the document cannot be started or the printer
// ends in its error state.
bool PrintCapture(QPrinter& printer, const QImage& picture, const CapturePageInfo& info,
                  QString* problem);

// PrintCapture on a high-resolution PDF printer writing `pdfPath`. False, with the reason in
// `problem` (may be null), when the file cannot be written.
bool PrintCaptureToPdf(const QImage& picture, const CapturePageInfo& info, const QString& pdfPath,
                       QString* problem);

}  // namespace quenmar
