// "Capture": the still of the main window's video area, its BMP file, and the capture dialog's
// Save and Cancel (printing is in capture_print_test.cpp).

#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "gui_test_util.h"
#include "message_capture.h"
#include "qt_app.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "ui/capture_dialog.h"
#include "ui/capture_qt.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

constexpr int kWindowWidth = 1024;
constexpr int kWindowHeight = 768;

// A colour of its own for every pixel of the window: red and green are x and y modulo 256,
// blue holds their high bits.
QRgb PatternAt(int x, int y) {
    // x < 1024 and y < 768 give x >> 8 at most 3 and y >> 8 at most 2, so every pixel is distinct.
    // For example, (829, 602) gives red 61, green 90 and blue (3 << 4) | 2 = 50.
    return qRgb(x & 0xFF, y & 0xFF, ((x >> 8) << 4) | (y >> 8));
}

QImage PatternImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, PatternAt(x, y));
    return image;
}

// Stands in for the main window: the pattern, with solid children across the video area's
// right and bottom edges.
class PatternWindow : public QWidget {
  public:
    PatternWindow() : pattern_(PatternImage(kWindowWidth, kWindowHeight)) {
        // The fixed size keeps the captured area at the same window coordinates in every run.
        setFixedSize(kWindowWidth, kWindowHeight);
        // Across the area's last column (x = 829) and its last row (y = 602).
        AddChild(QRect(800, 100, 60, 60), Qt::red);
        AddChild(QRect(100, 580, 50, 50), Qt::green);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // The window draws only the pattern; each child fills its own rectangle on top.
        QPainter painter(this);
        painter.drawImage(0, 0, pattern_);
    }

  private:
    void AddChild(const QRect& where, QColor colour) {
        // The child has the window as parent, so it is deleted with the window. Auto-filled
        // backgrounds paint the palette's Window colour solid.
        auto* child = new QWidget(this);
        child->setGeometry(where);
        QPalette palette = child->palette();
        palette.setColor(QPalette::Window, colour);
        child->setPalette(palette);
        child->setAutoFillBackground(true);
    }

    QImage pattern_;
};

// Points of the picture worth naming: corners, the middle, and both sides of each child's
// edge inside the area.
const std::vector<QPoint>& CheckedPoints() {
    // These are picture coordinates. The capture test offsets them by (13, 13) into the window,
    // and the dialog test offsets them by (20, 50) into the dialog.
    static const std::vector<QPoint> points = {
        {0, 0},    {816, 0},   {0, 589},   {816, 589}, {408, 295}, {786, 90},
        {787, 90}, {816, 120}, {100, 566}, {100, 567}, {87, 589},
    };
    return points;
}

class CaptureTest : public ::testing::Test {
  protected:
    void SetUp() override { test::EnsureQtApp(); }
};

TEST_F(CaptureTest, PictureIsTheVideoAreaPixelForPixel) {
    PatternWindow window;
    window.show();
    // The picture is 817 × 590 starting at window pixel (13, 13). Its corner (816, 589) is window
    // pixel (829, 602), the area's last column and row.
    const QImage picture = CaptureVideoArea(window);
    ASSERT_EQ(picture.size(), QSize(817, 590));
    EXPECT_EQ(picture.format(), QImage::Format_RGB32);
    // A ratio of 1.0 means one picture pixel per logical window pixel.
    EXPECT_EQ(picture.devicePixelRatio(), 1.0);

    // The window's own pixels where nothing covers the pattern; the children where they lie.
    EXPECT_EQ(picture.pixel(0, 0), PatternAt(13, 13));
    EXPECT_EQ(picture.pixel(816, 589), PatternAt(829, 602));
    EXPECT_EQ(picture.pixel(408, 295), PatternAt(421, 308));
    EXPECT_EQ(picture.pixel(786, 90), PatternAt(799, 103));
    EXPECT_EQ(picture.pixel(787, 90), qRgb(255, 0, 0));
    EXPECT_EQ(picture.pixel(816, 120), qRgb(255, 0, 0));
    EXPECT_EQ(picture.pixel(100, 566), PatternAt(113, 579));
    EXPECT_EQ(picture.pixel(100, 567), qRgb(0, 255, 0));
    EXPECT_EQ(picture.pixel(87, 589), qRgb(0, 255, 0));

    // What the window shows, 13 pixels in from its top-left corner.
    const QImage shown = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(kWindowWidth, kWindowHeight));
    for (const QPoint& p : CheckedPoints()) {
        EXPECT_EQ(picture.pixel(p), shown.pixel(p + QPoint(13, 13))) << p.x() << "," << p.y();
    }
    // The whole picture must equal the grab's kCaptureArea rectangle, not just the sampled points.
    EXPECT_EQ(picture, shown.copy(kCaptureArea));
}

// Runs in a program of its own started by the next test, with the screen scaled by two.
TEST_F(CaptureTest, DISABLED_ScaledScreenChild) {
    // The DISABLED_ prefix keeps this out of normal runs. The environment variable is set only by
    // the parent test.
    if (qEnvironmentVariableIsEmpty("QUENMAR_CAPTURE_SCALED_CHILD")) GTEST_SKIP();
    PatternWindow window;
    window.show();
    // QT_SCALE_FACTOR=2 gives a ratio of 2, yet the picture must still be 817 × 590 logical pixels
    // at ratio 1.
    ASSERT_EQ(window.devicePixelRatio(), 2);
    const QImage picture = CaptureVideoArea(window);
    ASSERT_EQ(picture.size(), QSize(817, 590));
    EXPECT_EQ(picture.devicePixelRatio(), 1.0);
    EXPECT_EQ(picture.pixel(408, 295), PatternAt(421, 308));
    EXPECT_EQ(picture.pixel(786, 90), PatternAt(799, 103));
    EXPECT_EQ(picture.pixel(787, 90), qRgb(255, 0, 0));
    EXPECT_EQ(picture.pixel(100, 567), qRgb(0, 255, 0));
}

TEST_F(CaptureTest, PictureKeepsItsSizeOnAScaledScreen) {
    // The scale factor is read when a Qt application starts, so the scaled check runs in a new
    // copy of this test program.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    env.insert(QStringLiteral("QUENMAR_CAPTURE_SCALED_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // Merging the channels lets the failure messages show both gtest's output and any errors.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=CaptureTest.DISABLED_ScaledScreenChild")});
    ASSERT_TRUE(child.waitForFinished(100000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << test::S(output);
    EXPECT_EQ(child.exitCode(), 0) << test::S(output);
    // gtest prints "[  PASSED  ] 1 test" only when one test ran and passed. A skipped child, or a
    // filter that matches nothing, reports 0 passed and fails here.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << test::S(output);
}

// The bytes are read little-endian, from the highest offset down. For example, 0x42 0x4D at offset
// 0 with width 2 give 0x4D42. at() throws on a file that is too short.
std::uint32_t LoadLE(const std::string& bytes, std::size_t offset, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes.at(offset + i));
    return value;
}

class CaptureBmpTest : public CaptureTest {
  protected:
    void SetUp() override {
        CaptureTest::SetUp();
        SetLogFile((dir_ / "log.txt").string());
    }
    void TearDown() override { SetLogFile(""); }

    std::string Log() const { return ReadFileBytes(dir_ / "log.txt"); }

    TempDir dir_;
};

TEST_F(CaptureBmpTest, FileHasEveryHeaderFieldAndBottomUpRows) {
    const QImage picture = PatternImage(817, 590);
    const fs::path file = dir_ / "shot.bmp";
    ASSERT_TRUE(SaveCaptureBmp(picture, QString::fromStdString(file.string())));
    // The log must hold a line naming the saved file.
    EXPECT_NE(Log().find("pszFileName = " + file.string() + "\n"), std::string::npos) << Log();

    const std::string bytes = ReadFileBytes(file);
    // The expected size is a 54-byte header plus 590 rows of 2452 bytes: 54 + 1,446,680 =
    // 1,446,734.
    ASSERT_EQ(bytes.size(), 1'446'734u);
    constexpr std::uint32_t kRowBytes = 2452;  // 817 * 3 = 2451, padded to a multiple of 4
    struct Field {
        const char* name;
        std::size_t offset;
        int width;
        std::uint32_t value;
    };
    // A 14-byte file header is followed by a 40-byte info header. 2835 pixels per metre is 72 dpi
    // (2835 / 39.37). A positive height stores the rows from the bottom up.
    const Field fields[] = {
        {"type", 0, 2, 0x4D42},  // "BM"
        {"file size", 2, 4, 1'446'734},
        {"reserved 1", 6, 2, 0},
        {"reserved 2", 8, 2, 0},
        {"pixel offset", 10, 4, 54},
        {"header size", 14, 4, 40},
        {"width", 18, 4, 817},
        {"height (bottom-up)", 22, 4, 590},
        {"planes", 26, 2, 1},
        {"bits per pixel", 28, 2, 24},
        {"compression", 30, 4, 0},
        {"image size", 34, 4, kRowBytes * 590},
        {"x pixels per metre", 38, 4, 2835},
        {"y pixels per metre", 42, 4, 2835},
        {"colours used", 46, 4, 0},
        {"important colours", 50, 4, 0},
    };
    for (const Field& f : fields)
        EXPECT_EQ(LoadLE(bytes, f.offset, f.width), f.value) << f.name;

    for (const QPoint p : {QPoint(0, 0), QPoint(816, 0), QPoint(5, 300), QPoint(816, 589)}) {
        // Picture row y is file row 589 − y, with 3 bytes per pixel in blue, green, red order. For
        // example, (5, 300) is at 54 + 289 × 2452 + 15.
        const std::size_t at = 54 + (589 - p.y()) * kRowBytes + 3 * p.x();
        const QRgb expected = PatternAt(p.x(), p.y());
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[at + 0]), qBlue(expected))
            << p.x() << "," << p.y();
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[at + 1]), qGreen(expected))
            << p.x() << "," << p.y();
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[at + 2]), qRed(expected))
            << p.x() << "," << p.y();
    }
    // The row's padding byte, first and last row.
    EXPECT_EQ(bytes[54 + kRowBytes - 1], 0);
    EXPECT_EQ(bytes[bytes.size() - 1], 0);
}

TEST(CaptureSuffixTest, AddsTheDefaultSuffixOnlyToANameWithoutOne) {
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"/pictures/shot", "/pictures/shot.bmp"},
        {"/pictures/shot.bmp", "/pictures/shot.bmp"},
        {"/pictures/shot.BMP", "/pictures/shot.BMP"},
        {"/pictures/shot.png", "/pictures/shot.png"},
        {"/pictures/day.1/shot", "/pictures/day.1/shot.bmp"},
        {"shot", "shot.bmp"},
        {"", ""},
    };
    // Only the file name's own suffix counts. "day.1/shot" still gets ".bmp", any existing suffix
    // of any case is kept, and an empty path stays empty.
    for (const Case& c : cases) {
        EXPECT_EQ(test::S(WithDefaultSuffix(QString::fromUtf8(c.path), QStringLiteral("bmp"))),
                  c.expected)
            << c.path;
    }
}

class CaptureDialogTest : public CaptureBmpTest {
  protected:
    static CapturePageInfo Info() {
        return {QDateTime(QDate(2026, 12, 14), QTime(5, 10, 22)), QStringLiteral("DVR-ONE CH03")};
    }

    // A dialog whose save dialog answers `answer` (a path, an empty name, or cancelled).
    std::unique_ptr<CaptureDialog> MakeDialog(std::optional<QString> answer) {
        CaptureChoosers choosers;
        // A nullopt answer stands for a cancelled save dialog and an empty QString for an empty
        // name. asked_ counts how often the dialog asks.
        choosers.askSaveFile = [this, answer](QWidget*) {
            ++asked_;
            return answer;
        };
        auto dialog = std::make_unique<CaptureDialog>(picture_, Info(), std::move(choosers));
        // finished_ counts closes whether accepted or rejected.
        QObject::connect(dialog.get(), &QDialog::finished, [this](int) { ++finished_; });
        dialog->show();
        return dialog;
    }

    void ExpectStillOpen(const CaptureDialog& dialog) {
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(finished_, 0);
        // The picture must be unchanged, so it can still be saved again.
        EXPECT_EQ(dialog.picture(), picture_);
    }

    std::vector<std::string> FilesInDir() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            // log.txt is left out because the fixture's logging creates it in the same directory.
            if (entry.path().filename() != "log.txt") names.push_back(entry.path().filename());
        }
        return names;
    }

    const QImage picture_ = PatternImage(817, 590);
    int asked_ = 0;
    int finished_ = 0;
};

TEST_F(CaptureDialogTest, SaveAsksForANameThenWritesTheBitmapAndCloses) {
    struct Case {
        const char* what;
        std::optional<std::string> answer;  // a name in the test directory; nullopt: cancelled
        bool closes;
        std::vector<std::string> message;  // text, caption
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"cancelled", std::nullopt, false, {}, {}},
        {"empty name", "", false, {"Select file name", "Savefile"}, {}},
        {"no extension", "shot", true, {}, {"shot.bmp"}},
        {"with extension", "still.bmp", true, {}, {"still.bmp"}},
        {"missing directory",
         "missing/shot.bmp",
         false,
         {"can not save Bitmap file", "RerEdevud"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptying the directory makes each case's file list start from nothing.
        for (const auto& entry : fs::directory_iterator(dir_.path()))
            fs::remove_all(entry);
        asked_ = finished_ = 0;
        test::MessageCapture messages;
        std::optional<QString> answer;
        if (c.answer) {
            // An empty answer maps to an empty name rather than to the directory path, keeping it
            // distinct from a cancel.
            answer =
                c.answer->empty() ? QString() : QString::fromStdString((dir_ / *c.answer).string());
        }
        auto dialog = MakeDialog(answer);
        dialog->saveButton()->click();

        EXPECT_EQ(asked_, 1);
        if (c.closes) {
            EXPECT_FALSE(dialog->isVisible());
            EXPECT_EQ(finished_, 1);
            EXPECT_EQ(dialog->result(), QDialog::Accepted);
        } else {
            ExpectStillOpen(*dialog);
        }
        // The list holds text then caption for each message, in the order they were shown.
        std::vector<std::string> shown;
        for (const MessageRequest& r : messages.requests()) {
            shown.push_back(test::S(r.text));
            shown.push_back(test::S(r.caption));
        }
        EXPECT_EQ(shown, c.message);
        EXPECT_EQ(FilesInDir(), c.files);
        for (const std::string& name : c.files) {
            // The full size shows a complete bitmap was written, not a partial one.
            EXPECT_EQ(fs::file_size(dir_ / name), 1'446'734u) << name;
        }
    }
}

TEST_F(CaptureDialogTest, FailedSaveKeepsTheOldFileAndTheDialogWithItsPicture) {
    const fs::path file = dir_ / "shot.bmp";
    std::string old(4096, '\0');
    // Bytes of i × 7 make any change to the old file detectable.
    for (std::size_t i = 0; i < old.size(); ++i)
        old[i] = static_cast<char>(i * 7);
    test::WriteFileBytes(file, old);

    test::MessageCapture messages;
    auto dialog = MakeDialog(QString::fromStdString(file.string()));
    {
        // The first click happens inside the limit's scope, and the retry below runs after that
        // scope ends.
        const test::FileSizeLimit limit(64 * 1024);  // far below the new file's 1,446,734 bytes
        ASSERT_TRUE(limit.ok());
        dialog->saveButton()->click();
    }
    ASSERT_EQ(messages.requests().size(), 1u);
    EXPECT_EQ(test::S(messages.requests()[0].text), "can not save Bitmap file");
    EXPECT_EQ(test::S(messages.requests()[0].caption), "RerEdevud");
    // The old file must keep its exact bytes, and no other file may be left beside it.
    EXPECT_EQ(ReadFileBytes(file), old);
    EXPECT_EQ(FilesInDir(), std::vector<std::string>{"shot.bmp"});
    ExpectStillOpen(*dialog);
    EXPECT_NE(Log().find("can not save Bitmap file"), std::string::npos) << Log();

    // The picture is still there to save under another name.
    const fs::path other = dir_ / "other.bmp";
    // A new dialog with the same picture saves fully once the limit is gone.
    auto retry = MakeDialog(QString::fromStdString(other.string()));
    retry->saveButton()->click();
    EXPECT_EQ(fs::file_size(other), 1'446'734u);
}

TEST_F(CaptureDialogTest, CancelAndEscCloseWithoutAsking) {
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Esc" : "Cancel");
        asked_ = finished_ = 0;
        // "unused" would show up as a saved file if the save dialog were asked. asked_ must stay 0
        // for both Esc and Cancel.
        auto dialog = MakeDialog(QStringLiteral("unused"));
        if (byKey) {
            test::PressKey(dialog.get(), Qt::Key_Escape);
        } else {
            dialog->cancelButton()->click();
        }
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(finished_, 1);
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_EQ(asked_, 0);
    }
}

TEST_F(CaptureDialogTest, ShowsThePictureUnscaledAboveItsButtons) {
    QWidget parent;
    parent.setFixedSize(kWindowWidth, kWindowHeight);
    parent.move(40, 30);
    parent.show();
    // Empty choosers are enough because nothing here asks for a file or a printer.
    CaptureDialog dialog(picture_, Info(), {}, &parent);
    test::Grab(dialog, "capture_dialog.png");

    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Capture"));
    EXPECT_EQ(dialog.size(), QSize(880, 700));
    // The dialog's top-left sits at the parent's (13, 13), the same offset at which the picture
    // was taken from the window.
    EXPECT_EQ(dialog.pos(), parent.mapToGlobal(QPoint(13, 13)));

    const QImage shown = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (const QPoint& p : CheckedPoints()) {
        // The picture is drawn unscaled from dialog pixel (20, 50).
        EXPECT_EQ(shown.pixel(p + QPoint(20, 50)), picture_.pixel(p)) << p.x() << "," << p.y();
    }
    // pictureArea.bottom() is 50 + 590 − 1 = 639, so every button must start below row 639 and lie
    // wholly inside the 880 × 700 dialog.
    const QRect pictureArea(QPoint(20, 50), QSize(817, 590));
    for (QPushButton* b : {dialog.saveButton(), dialog.printButton(), dialog.cancelButton()}) {
        SCOPED_TRACE(test::S(b->text()));
        EXPECT_TRUE(b->isVisible());
        EXPECT_GT(b->geometry().top(), pictureArea.bottom());
        EXPECT_TRUE(dialog.rect().contains(b->geometry()));
    }
    EXPECT_EQ(dialog.saveButton()->text(), QStringLiteral("Save"));
    EXPECT_EQ(dialog.printButton()->text(), QStringLiteral("Print"));
    EXPECT_EQ(dialog.cancelButton()->text(), QStringLiteral("Cancel"));
}

}  // namespace
}  // namespace quenmar
