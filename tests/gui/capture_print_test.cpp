// Printing a capture: the page printed to PDF and read back with poppler's pdftotext and
// pdftoppm (the header's text, the picture's place, colours and aspect), an output that
// cannot be written, and the capture dialog's "Print".

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "gui_test_util.h"
#include "message_capture.h"
#include "qt_app.h"
#include "support/temp_dir.h"
#include "ui/capture_dialog.h"
#include "ui/capture_qt.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

// At 50 dpi one point (1/72 inch) is 50/72 ≈ 0.69 pixels, so a tolerance of 2 rendered pixels is
// about 3 points, and the full-page pixel scans in PictureExtent stay small.
constexpr int kRenderDpi = 50;

// Four quadrants of distinct colours, so that each part of the picture can be found on the
// printed page.
QImage QuadrantPicture() {
    // The size gives the aspect 590 / 817 ≈ 0.722 that the page checks compare the printed height
    // against.
    QImage picture(817, 590, QImage::Format_RGB32);
    const int midX = picture.width() / 2;
    const int midY = picture.height() / 2;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // midX is 408 and midY is 295, so columns 0..407 and rows 0..294 form the left and top
            // halves.
            const bool right = x >= midX;
            const bool bottom = y >= midY;
            // Top left is red, top right green, bottom left blue and bottom right yellow. Each
            // colour's channels are at least 200 apart, so Coloured picks all of them out.
            picture.setPixel(x, y,
                             !bottom ? (right ? qRgb(0, 200, 0) : qRgb(220, 0, 0))
                                     : (right ? qRgb(230, 220, 0) : qRgb(0, 0, 210)));
        }
    }
    return picture;
}

CapturePageInfo Info() {
    // The PDF text check expects exactly "Date&Time : 2026-12-14 05:10:22" and "DVR-ONE CH03" from
    // this date and name.
    return {QDateTime(QDate(2026, 12, 14), QTime(5, 10, 22)), QStringLiteral("DVR-ONE CH03")};
}

// Each channel is compared on its own within the tolerance. For example, a rendered (205, 10, 5)
// is near red (220, 0, 0), but (150, 0, 0) is not.
bool Near(QRgb actual, QRgb expected, int tolerance = 40) {
    return std::abs(qRed(actual) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(actual) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

// A pixel of the picture rather than of the white page, black text or the rule.
bool Coloured(QRgb c) {
    // The spread between the strongest and weakest channel is 0 for white, black and any grey.
    // This leaves out the page, the text and the rule, and also blended edge pixels whose spread
    // is 120 or less.
    const int high = std::max({qRed(c), qGreen(c), qBlue(c)});
    const int low = std::min({qRed(c), qGreen(c), qBlue(c)});
    return high - low > 120;
}

// The extent of the picture's colours in `page`.
QRect PictureExtent(const QImage& page) {
    // found starts as a null rectangle, and uniting with a null rectangle yields the other one.
    // The result is therefore the bounding box of every coloured pixel, and it stays empty when
    // none is found.
    QRect found;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (Coloured(page.pixel(x, y))) found |= QRect(x, y, 1, 1);
    return found;
}

// Runs a poppler tool; its standard output, or nothing when it failed.
std::optional<QByteArray> RunTool(const QString& program, const QStringList& arguments) {
    // This waits at most 60 seconds. A program that cannot start, times out, crashes or exits
    // non-zero records a non-fatal test failure carrying its standard error, and returns nullopt
    // so the caller can stop.
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        ADD_FAILURE() << test::S(program)
                      << " failed: " << tool.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return tool.readAllStandardOutput();
}

// The printable area of a default PDF page, in pixels of the rendered page.
QRectF PrintableAreaAtRenderDpi() {
    // The default PDF layout's paint rectangle in points is the area inside the margins. The page
    // checks hold only when the printed capture uses this same default layout.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QRectF points = printer.pageLayout().paintRect(QPageLayout::Point);
    // Points become rendered pixels by the factor 50/72. For example, a 36-point margin becomes 25
    // pixels.
    const double scale = kRenderDpi / 72.0;
    return QRectF(points.left() * scale, points.top() * scale, points.width() * scale,
                  points.height() * scale);
}

class CapturePrintTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::EnsureQtApp();
        // GTEST_SKIP inside SetUp also skips the test body. The log file is set only when both
        // tools exist.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) {
            GTEST_SKIP() << "pdftotext/pdftoppm (poppler-utils) are not installed";
        }
        // Logging goes to the temporary directory, so Log() can read messages such as "can not
        // print".
        SetLogFile((dir_ / "log.txt").string());
    }
    void TearDown() override { SetLogFile(""); }

    QString PathIn(const std::string& name) const {
        return QString::fromStdString((dir_ / name).string());
    }
    std::string Log() const { return ReadFileBytes(dir_ / "log.txt"); }

    static QString PdfText(const QString& pdf) {
        // -layout keeps the page's line arrangement, and "-" sends the text to standard output,
        // which RunTool returns.
        const auto text = RunTool(QStringLiteral("pdftotext"),
                                  {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        // On failure this returns an empty string, so every contains() check on it fails rather
        // than passing.
        return text ? QString::fromUtf8(*text) : QString();
    }

    // The page as pdftoppm draws it at kRenderDpi.
    QImage RenderPage(const QString& pdf) const {
        const QString prefix = PathIn("page");
        // With -singlefile, pdftoppm writes exactly prefix + ".png" with no page-number suffix,
        // and that is the name read back below.
        if (!RunTool(QStringLiteral("pdftoppm"),
                     {QStringLiteral("-r"), QString::number(kRenderDpi), QStringLiteral("-png"),
                      QStringLiteral("-singlefile"), pdf, prefix}))
            return {};
        // Converting to RGB32 makes pixel() return values comparable with qRgb. An unreadable file
        // gives a null image, which callers assert against.
        return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
    }

    TempDir dir_;
    const QImage picture_ = QuadrantPicture();
};

TEST_F(CapturePrintTest, PdfPageHasTheHeaderAndThePictureAtThePrintableWidth) {
    const QString pdf = PathIn("capture.pdf");
    QString problem;
    // On failure, problem carries the reason and is printed with the assertion.
    ASSERT_TRUE(PrintCaptureToPdf(picture_, Info(), pdf, &problem)) << test::S(problem);

    const QString text = PdfText(pdf);
    // This is seventeen U+2500 box-drawing horizontal lines on each side of "( Information )".
    const QString dashes(17, QChar(0x2500));
    // pdftotext ends each page with a form feed, so one '\f' means one page.
    EXPECT_EQ(text.count(QLatin1Char('\f')), 1) << "one page";
    for (const QString& expected : {QStringLiteral("Digital Video Record"),
                                    dashes + QStringLiteral("( Information )") + dashes,
                                    QStringLiteral("Date&Time : 2026-12-14 05:10:22"),
                                    QStringLiteral("Camera"), QStringLiteral("DVR-ONE CH03")}) {
        EXPECT_TRUE(text.contains(expected)) << test::S(expected) << " not in:\n" << test::S(text);
    }
    EXPECT_LT(text.indexOf(QStringLiteral("Digital Video Record")),
              text.indexOf(QStringLiteral("( Information )")));
    // pdfinfo is not checked in SetUp, so if it is absent this assertion fails through RunTool.
    const auto info = RunTool(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(info);
    EXPECT_TRUE(QString::fromUtf8(*info).contains(QRegularExpression(
        QStringLiteral("^Title: +Print \\.\\.\\.$"), QRegularExpression::MultilineOption)))
        << info->toStdString();

    const QImage page = RenderPage(pdf);
    ASSERT_FALSE(page.isNull());
    // The rendered page is saved only when the environment variable names a directory.
    const QByteArray grabDir = qgetenv("QUENMAR_GUI_GRAB_DIR");
    if (!grabDir.isEmpty()) page.save(QString::fromLocal8Bit(grabDir) + "/capture_page.png");

    // The picture's extent on the page.
    const QRect found = PictureExtent(page);
    ASSERT_FALSE(found.isEmpty());

    // Across the printable width, its height from the picture's aspect, below the header.
    const QRectF printable = PrintableAreaAtRenderDpi();
    EXPECT_NEAR(found.left(), printable.left(), 2);
    EXPECT_NEAR(found.width(), printable.width(), 2);
    // For example, a width of 360 pixels needs a height of about 360 × 590 / 817 ≈ 260.
    EXPECT_NEAR(found.height(), found.width() * 590.0 / 817.0, 2);
    // 40 pixels is about 58 points, which leaves room for the title, three lines and the rule.
    EXPECT_GT(found.top(), printable.top() + 40);  // the header: title, three lines, the rule
    // The extra pixel allows for rounding at the printable edge.
    EXPECT_LE(found.bottom(), printable.bottom() + 1);

    // The black rule runs across the page between the text and the picture.
    int ruleRow = -1;
    // The scan runs upward from the row just above the picture and stops at the first row that is
    // over 90% dark (gray below 80) across the picture's columns. For example, a width of 360
    // needs more than 324 dark pixels.
    for (int y = found.top() - 1; y > printable.top() && ruleRow < 0; --y) {
        int black = 0;
        for (int x = found.left(); x <= found.right(); ++x)
            black += qGray(page.pixel(x, y)) < 80;
        if (black > found.width() * 9 / 10) ruleRow = y;
    }
    // A ruleRow of -1 (none found), or a rule within 20 pixels of the printable top, means no rule
    // sits between the text and the picture.
    EXPECT_GT(ruleRow, printable.top() + 20) << "no rule above the picture";

    // Each quadrant where it belongs.
    const int qx[2] = {found.left() + found.width() / 4, found.left() + found.width() * 3 / 4};
    const int qy[2] = {found.top() + found.height() / 4, found.top() + found.height() * 3 / 4};
    EXPECT_TRUE(Near(page.pixel(qx[0], qy[0]), qRgb(220, 0, 0))) << "top left";
    EXPECT_TRUE(Near(page.pixel(qx[1], qy[0]), qRgb(0, 200, 0))) << "top right";
    EXPECT_TRUE(Near(page.pixel(qx[0], qy[1]), qRgb(0, 0, 210))) << "bottom left";
    EXPECT_TRUE(Near(page.pixel(qx[1], qy[1]), qRgb(230, 220, 0))) << "bottom right";
}

// This paints directly into images at given resolutions, without going through a PDF, so the
// layout can be compared across devices.
TEST(CapturePageTest, LayoutScalesWithTheDeviceResolution) {
    test::EnsureQtApp();
    const QImage picture = QuadrantPicture();
    struct Case {
        const char* what;
        int dpi;
        QSize paper;  // in points
        bool fullWidth;
    };
    // Full width on 523 points needs 523 × 590 / 817 ≈ 378 points of picture height. A 320-point
    // page cannot give that, so its picture must be limited by height instead.
    const Case cases[] = {
        {"72 dpi", 72, {523, 770}, true},
        {"300 dpi", 300, {523, 770}, true},
        {"short page", 72, {523, 320}, false},
    };
    QRectF extentInPoints[std::size(cases)];
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const double scale = c.dpi / 72.0;
        // The 36-point border and the paper are scaled to device pixels. For example, at 300 dpi
        // the scale is 4.17, the margin is 150 pixels and the page is 2179 pixels wide.
        const int margin = static_cast<int>(std::lround(36 * scale));
        const QRect page(margin, margin, static_cast<int>(std::lround(c.paper.width() * scale)),
                         static_cast<int>(std::lround(c.paper.height() * scale)));
        // The white fill keeps the area around the page and under the header from counting as
        // coloured.
        QImage image(page.width() + 2 * margin, page.height() + 2 * margin, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            // The painter is destroyed, ending painting, before the image's pixels are scanned.
            QPainter painter(&image);
            PaintCapturePage(painter, page, c.dpi, c.dpi, picture, Info());
        }
        const QRect found = PictureExtent(image);
        ASSERT_FALSE(found.isEmpty());
        // The tolerance grows with resolution: 1.5 pixels at 72 dpi and 6.25 at 300 dpi.
        EXPECT_NEAR(found.height(), found.width() * 590.0 / 817.0, 1.5 * scale);
        EXPECT_GT(found.top(), page.top() + 40 * scale);  // below the header
        EXPECT_LE(found.bottom(), page.bottom());
        if (c.fullWidth) {
            EXPECT_NEAR(found.left(), page.left(), 1);
            EXPECT_NEAR(found.width(), page.width(), 1);
        } else {
            // Too tall for what is left below the header: down to the page's bottom, narrower
            // than the page and centred across it.
            EXPECT_NEAR(found.bottom(), page.bottom(), 1);
            EXPECT_LT(found.width(), page.width() * 0.9);
            EXPECT_NEAR(found.center().x(), page.center().x(), 1);
        }
        // Dividing by the scale turns pixel extents into points. Both images share the scaled
        // 36-point margin, so their positions are comparable.
        extentInPoints[i] = QRectF(found.left() / scale, found.top() / scale, found.width() / scale,
                                   found.height() / scale);
    }
    // The same page in points on a screen-like image and on a printer-like one.
    EXPECT_NEAR(extentInPoints[0].top(), extentInPoints[1].top(), 2);
    EXPECT_NEAR(extentInPoints[0].height(), extentInPoints[1].height(), 2);
}

TEST_F(CapturePrintTest, UnwritableOutputFails) {
    // Each path must make PrintCaptureToPdf return false and fill in problem.
    const struct {
        const char* what;
        QString path;
    } cases[] = {
        {"directory that does not exist", PathIn("missing/capture.pdf")},
        {"a directory", QString::fromStdString(dir_.path().string())},
        {"no name", QString()},
    };
    for (const auto& c : cases) {
        QString problem;
        EXPECT_FALSE(PrintCaptureToPdf(picture_, Info(), c.path, &problem)) << c.what;
        EXPECT_FALSE(problem.isEmpty()) << c.what;
    }
    // A failed print must not create the missing directory.
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(CapturePrintTest, DialogPrintsAndStaysOpen) {
    struct Case {
        const char* what;
        bool chosen;
        std::string output;  // in the test directory
        bool printed;
        bool saysCannotPrint;
    };
    const Case cases[] = {
        {"cancelled", false, "cancelled.pdf", false, false},
        {"to a file", true, "printed.pdf", true, false},
        {"to a missing directory", true, "missing/printed.pdf", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::MessageCapture messages;
        const QString output = PathIn(c.output);
        CaptureChoosers choosers;
        // The printer chooser is replaced, so no print dialog opens. It points the printer at a
        // PDF file in the test directory and returns whether the choice was made.
        choosers.askPrinter = [&](QPrinter& printer, QWidget*) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(output);
            return c.chosen;
        };
        CaptureDialog dialog(picture_, Info(), std::move(choosers));
        int finished = 0;
        // finished stays 0 when the dialog is neither accepted nor rejected by printing.
        QObject::connect(&dialog, &QDialog::finished, [&](int) { ++finished; });
        dialog.show();
        dialog.printButton()->click();

        // A null override cursor means any wait cursor has been restored, including after a cancel
        // or a failure.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor was not restored";
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(finished, 0);
        // Cancelled and failed prints must leave no file at the output path.
        EXPECT_EQ(QFile::exists(output), c.printed);
        if (c.printed) {
            EXPECT_TRUE(PdfText(output).contains(QStringLiteral("DVR-ONE CH03")));
        }
        if (c.saysCannotPrint) {
            // Exactly one message must be shown, and its text must also be logged.
            ASSERT_EQ(messages.texts(), std::vector<std::string>{"can not print"});
            EXPECT_NE(Log().find("can not print"), std::string::npos) << Log();
        } else {
            EXPECT_TRUE(messages.texts().empty());
        }
    }
}

}  // namespace
}  // namespace quenmar
