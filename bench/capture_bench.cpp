// What "Capture" and the E-map cost the window thread: taking the video area of a 1024 x 768
// window, writing it as a 24-bit BMP (through a temporary file and a rename), printing it to a
// PDF, and loading a full-size site plan. Runs on Qt's offscreen platform.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <filesystem>

#include "media/bmp_reader.h"
#include "media/bmp_writer.h"
#include "ui/capture_qt.h"

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "capture_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// A window like the viewer's: a busy picture over the video area, a few child widgets.
struct Window {
    Window() {
        QImage picture(1024, 768, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                line[x] = qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
        }
        widget.setFixedSize(1024, 768);
        background = new QLabel(&widget);
        background->setPixmap(QPixmap::fromImage(picture));
        background->setGeometry(0, 0, 1024, 768);
        for (int i = 0; i < 16; ++i) {
            auto* label = new QLabel(QString("CH%1").arg(i + 1), &widget);
            label->setGeometry(20 + (i % 4) * 200, 20 + (i / 4) * 140, 60, 16);
        }
        widget.show();
        QCoreApplication::processEvents();
    }
    QWidget widget;
    QLabel* background = nullptr;
};

std::filesystem::path Scratch(const char* name) {
    return std::filesystem::temp_directory_path() / name;
}

void BM_CaptureVideoArea(benchmark::State& state) {
    App();
    Window w;
    for (auto _ : state)
        benchmark::DoNotOptimize(quenmar::CaptureVideoArea(w.widget));
}
BENCHMARK(BM_CaptureVideoArea)->Unit(benchmark::kMillisecond);

void BM_CaptureAndSaveBmp(benchmark::State& state) {
    App();
    Window w;
    const QString path = QString::fromStdString(Scratch("capture_bench.bmp").string());
    for (auto _ : state) {
        const QImage picture = quenmar::CaptureVideoArea(w.widget);
        if (!quenmar::SaveCaptureBmp(picture, path)) state.SkipWithError("cannot write");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1446734);
    std::filesystem::remove(path.toStdString());
}
BENCHMARK(BM_CaptureAndSaveBmp)->Unit(benchmark::kMillisecond);

void BM_PrintCaptureToPdf(benchmark::State& state) {
    App();
    Window w;
    const QImage picture = quenmar::CaptureVideoArea(w.widget);
    const QString path = QString::fromStdString(Scratch("capture_bench.pdf").string());
    quenmar::CapturePageInfo info{QDateTime::currentDateTime(), "bench  Channel 1"};
    for (auto _ : state) {
        QString problem;
        if (!quenmar::PrintCaptureToPdf(picture, info, path, &problem))
            state.SkipWithError(problem.toStdString().c_str());
    }
    std::filesystem::remove(path.toStdString());
}
BENCHMARK(BM_PrintCaptureToPdf)->Unit(benchmark::kMillisecond);

// A site plan as large as the map area (812 x 583), read back as the page shows it.
void BM_LoadSitePlan(benchmark::State& state) {
    const int width = 812, height = 583;
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < bgr.size(); ++i)
        bgr[i] = static_cast<std::uint8_t>(i * 7);
    const std::string path = Scratch("capture_bench_plan.bmp").string();
    if (!quenmar::WriteBmp24File(path, bgr, width, height, static_cast<std::size_t>(width) * 3)) {
        state.SkipWithError("cannot write the plan");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(quenmar::ReadBmpFile(path));
    std::filesystem::remove(path);
}
BENCHMARK(BM_LoadSitePlan)->Unit(benchmark::kMillisecond);

}  // namespace
