#include "ui/capture_qt.h"

#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <QRegion>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "base/log.h"
#include "media/bmp_writer.h"

namespace quenmar {

namespace {

// The page's sizes in points (1/72 inch), turned into device pixels with the device's dpi.
constexpr double kTitlePoints = 20;
constexpr double kInfoPoints = 11;
constexpr double kTitleGapPoints = 6;
constexpr double kRuleGapPoints = 4;
constexpr double kPictureGapPoints = 10;
// The rule is 5 units of a 96-dpi screen, so it keeps its look on any printer.
constexpr double kRuleUnits = 5;
constexpr double kRuleUnitsPerInch = 96;

constexpr int kSeparatorDashes = 17;
constexpr char16_t kBoxHorizontal = u'\u2500';

// The caption column of the information lines, so that their colons line up.
constexpr int kCaptionWidth = 9;

int PointsToPixels(double points, int dpi) {
    return std::max(1, static_cast<int>(std::lround(points * dpi / 72.0)));
}

QFont TitleFont(int dpiY) {
    QFont font(QStringLiteral("Verdana"));
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Bold);  // 700
    font.setPixelSize(PointsToPixels(kTitlePoints, dpiY));
    return font;
}

// "Lucida Console" where it exists, else the system's monospaced font: the separator and the
// captions line up only in a fixed pitch.
QFont InfoFont(int dpiY) {
    QFont font(QStringLiteral("Lucida Console"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    if (!QFontInfo(font).fixedPitch()) font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setWeight(QFont::Normal);  // 400
    font.setPixelSize(PointsToPixels(kInfoPoints, dpiY));
    return font;
}

QString SeparatorLine() {
    const QString dashes(kSeparatorDashes, QChar(kBoxHorizontal));
    return dashes + QStringLiteral("( Information )") + dashes;
}

QString InfoLine(const char* caption, const QString& value) {
    return QString::fromLatin1(caption).leftJustified(kCaptionWidth) + QStringLiteral(" : ") +
           value;
}

// Draws one line of text at the top of the band starting at `y`; returns the next line's top.
int DrawLine(QPainter& painter, const QRect& page, int y, const QString& text) {
    const QFontMetrics metrics = painter.fontMetrics();
    painter.drawText(QRect(page.left(), y, page.width(), metrics.height()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    return y + metrics.lineSpacing();
}

// The largest rectangle with the picture's physical aspect that is `area`'s width (or less
// when `area` is not tall enough), centred across it, at its top.
QRectF PicturePlace(const QRect& area, int dpiX, int dpiY, QSize picture) {
    if (picture.isEmpty() || area.width() <= 0 || area.height() <= 0) return {};
    // Device pixels of height per device pixel of width for this picture on this device.
    const double aspect = static_cast<double>(picture.height()) / picture.width() * dpiY / dpiX;
    double width = area.width();
    double height = width * aspect;
    if (height > area.height()) {
        height = area.height();
        width = height / aspect;
    }
    const double left = area.left() + (area.width() - width) / 2;
    return QRectF(left, area.top(), width, height);
}

bool Fail(QString* problem, const QString& why) {
    if (problem != nullptr) *problem = why;
    return false;
}

}  // namespace

QImage CaptureVideoArea(QWidget& window) {
    QImage picture(kCaptureArea.size(), QImage::Format_RGB32);
    picture.setDevicePixelRatio(1);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    // The region's top-left lands at the image's origin, one image pixel per coordinate.
    window.render(&painter, QPoint(0, 0), QRegion(kCaptureArea),
                  QWidget::DrawWindowBackground | QWidget::DrawChildren);
    painter.end();
    return picture;
}

bool SaveCaptureBmp(const QImage& picture, const QString& path) {
    const QByteArray fileName = QFile::encodeName(path);
    WriteLog("pszFileName = %s", fileName.constData());
    if (picture.isNull() || path.isEmpty()) return false;
    const QImage bgr = picture.convertToFormat(QImage::Format_BGR888);
    if (bgr.isNull()) return false;
    const std::span<const std::uint8_t> bytes(bgr.constBits(),
                                              static_cast<std::size_t>(bgr.sizeInBytes()));
    return WriteBmp24File(fileName.toStdString(), bytes, bgr.width(), bgr.height(),
                          static_cast<std::size_t>(bgr.bytesPerLine()));
}

QString WithDefaultSuffix(const QString& path, const QString& suffix) {
    if (path.isEmpty() || suffix.isEmpty()) return path;
    const QString fileName = QFileInfo(path).fileName();
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('.'))) return path;
    return path + QLatin1Char('.') + suffix;
}

void PaintCapturePage(QPainter& painter, const QRect& page, int dpiX, int dpiY,
                      const QImage& picture, const CapturePageInfo& info) {
    if (page.isEmpty() || dpiX <= 0 || dpiY <= 0) return;
    painter.save();
    painter.setPen(Qt::black);

    int y = page.top();
    painter.setFont(TitleFont(dpiY));
    y = DrawLine(painter, page, y, QStringLiteral("Digital Video Record"));
    y += PointsToPixels(kTitleGapPoints, dpiY);

    painter.setFont(InfoFont(dpiY));
    y = DrawLine(painter, page, y, SeparatorLine());
    const QString when = info.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    y = DrawLine(painter, page, y, InfoLine("Date&Time", when));
    y = DrawLine(painter, page, y, InfoLine("Camera", info.camera));

    y += PointsToPixels(kRuleGapPoints, dpiY);
    const int rule =
        std::max(1, static_cast<int>(std::lround(kRuleUnits * dpiY / kRuleUnitsPerInch)));
    painter.fillRect(QRect(page.left(), y, page.width(), rule), Qt::black);
    y += rule + PointsToPixels(kPictureGapPoints, dpiY);

    const QRect below(page.left(), y, page.width(), page.bottom() + 1 - y);
    const QRectF place = PicturePlace(below, dpiX, dpiY, picture.size());
    if (!place.isEmpty()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(place, picture);
    }
    painter.restore();
}

bool PrintCapture(QPrinter& printer, const QImage& picture, const CapturePageInfo& info,
                  QString* problem) {
    printer.setDocName(QString::fromLatin1(kCaptureDocumentName));
    printer.setPrintRange(QPrinter::AllPages);
    printer.setFromTo(0, 0);

    const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
    const QString file = printer.outputFileName();
    if (toFile && file.isEmpty()) return Fail(problem, QStringLiteral("no output file"));

    QPainter painter;
    if (!painter.begin(&printer)) {
        return Fail(problem, toFile ? QStringLiteral("can not open %1").arg(file)
                                    : QStringLiteral("the printer did not start the document"));
    }
    // The painter's origin is the printable area's corner unless the printer paints the
    // full paper.
    const QRect printable = printer.pageLayout().paintRectPixels(printer.resolution());
    const QRect page = printer.fullPage() ? printable : QRect(QPoint(0, 0), printable.size());
    PaintCapturePage(painter, page, printer.logicalDpiX(), printer.logicalDpiY(), picture, info);
    const bool ended = painter.end();
    if (!ended || printer.printerState() == QPrinter::Error) {
        return Fail(problem, QStringLiteral("the printer could not finish the document"));
    }
    if (toFile) {
        const QFileInfo written(file);
        if (!written.isFile() || written.size() == 0) {
            return Fail(problem, QStringLiteral("%1 was not written").arg(file));
        }
    }
    return true;
}

bool PrintCaptureToPdf(const QImage& picture, const CapturePageInfo& info, const QString& pdfPath,
                       QString* problem) {
    // An empty name would send the page to the system's printer instead.
    if (pdfPath.isEmpty()) return Fail(problem, QStringLiteral("no output file"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);
    return PrintCapture(printer, picture, info, problem);
}

}  // namespace quenmar
