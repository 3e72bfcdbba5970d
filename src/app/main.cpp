// quenmar: the viewer.

#include <QApplication>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <csignal>
#include <iostream>

#include "app/client_app.h"
#include "app/quit_signals_qt.h"
#include "app/script_runner_qt.h"
#include "base/log.h"
#include "media/decoder_pool.h"
#include "ui/capture_qt.h"
#include "ui/emap_map_widget.h"
#include "ui/main_window.h"
#include "ui/message_box_widget.h"

namespace {

// Saves the window's current on-screen picture to `file`, with QPixmap choosing the format from
// the file's suffix. Returns an empty string on success, or the message to print.
QString Grab(quenmar::MainDialog& window, const QString& file) {
    const QPixmap picture = window.grab();
    return picture.save(file) ? QString() : QString("cannot write %1").arg(file);
}

// --capture and --print-pdf: the picture "Capture" would take now, saved and printed by the
// code its dialog's Save and Print use. Returns false (with a line on stderr) on a failure.
bool WriteCaptures(quenmar::MainDialog& window, const quenmar::AppOptions& options) {
    // With neither option given there is nothing to write, so CaptureVideo is not called at all.
    if (!options.capture && !options.printPdf) return true;
    const QImage picture = window.CaptureVideo();
    // Both outputs are tried even when the first fails, so a failed BMP still leaves the PDF
    // written. The result is false if either one failed.
    bool ok = true;
    if (options.capture &&
        !quenmar::SaveCaptureBmp(picture, QString::fromStdString(*options.capture))) {
        std::cerr << "quenmar: can not save Bitmap file " << *options.capture << "\n";
        ok = false;
    }
    if (options.printPdf) {
        QString problem;
        if (!quenmar::PrintCaptureToPdf(picture, window.CaptureInfo(),
                                        QString::fromStdString(*options.printPdf), &problem)) {
            std::cerr << "quenmar: can not print " << *options.printPdf << ": "
                      << problem.toStdString() << "\n";
            ok = false;
        }
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Writes to a closed socket then fail with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    // --help is looked for before parsing, so it wins even next to options that would not parse.
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            std::cout << quenmar::AppUsage();
            return 0;
        }
    }
    std::string error;
    const auto options = quenmar::ParseAppOptions(args, &error);
    if (!options) {
        std::cerr << "quenmar: " << error << "\n" << quenmar::AppUsage();
        // Exit code 2 marks a command-line error, reported before any Qt object exists.
        return 2;
    }

    // QApplication takes argc and argv itself, so the Qt options that the parser let through, such
    // as -platform, reach it here.
    QApplication qapp(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setApplicationName("Quenmar");

    quenmar::ClientApp app(*options);
    quenmar::MainDialogOptions windowOptions;
    windowOptions.startSplit = options->split;
    windowOptions.discovery = options->discovery;
    // A script answers "Load Background Image" itself; its message boxes go to stderr.
    std::unique_ptr<quenmar::ScriptRunner> script;
    if (!options->script.empty()) {
        // `script` is captured by reference because it is created further down. Until then, and
        // whenever no step's answer is waiting, the ordinary file dialog is shown.
        windowOptions.askEmapPicture = [&script](const std::string& folder) {
            std::optional<std::string> answer = script ? script->TakePictureAnswer() : std::nullopt;
            return answer ? answer : quenmar::ChooseEmapPicture(nullptr, folder);
        };
        // With a script, message boxes do not wait for anyone. Each one is printed and answered No
        // to a Yes/No question and OK otherwise, so the steps run unattended.
        quenmar::SetMessageBoxHook([](const quenmar::MessageRequest& request) {
            std::cerr << "message: " << request.caption.toStdString() << ": "
                      << request.text.toStdString() << std::endl;
            return request.buttons == quenmar::MessageButtons::kYesNo ? quenmar::MessageAnswer::kNo
                                                                      : quenmar::MessageAnswer::kOk;
        });
    }
    auto window = std::make_unique<quenmar::MainDialog>(app.store(), windowOptions);
    if (!window->Construct()) {
        quenmar::ShowMessage(nullptr, quenmar::kDecodeInitFailedText);
        std::exit(-1);
    }
    window->OnInitDialog();
    window->show();

    QObject::connect(window.get(), &quenmar::MainDialog::exited, &qapp, &QApplication::quit);
    // A terminal's Ctrl+C, a service manager's stop or a logout finish the recordings too.
    quenmar::QuitSignals quitSignals([&window](int signal) {
        quenmar::WriteLog("Signal %d: exit", signal);
        window->ExitNow();
    });
    // The runner is made only now, after the window is shown and the signals are hooked, because
    // it connects to the window's connectFinished signal.
    if (!options->script.empty())
        script = std::make_unique<quenmar::ScriptRunner>(*window, options->script);
    if (options->connectAlias) {
        const QString alias = QString::fromStdString(*options->connectAlias);
        // A zero-delay timer runs the connect once the event loop is running. The script starts
        // after ConnectAlias, so Start sees the connect under way and waits for it.
        QTimer::singleShot(0, window.get(), [&window, &script, alias] {
            window->ConnectAlias(alias);
            if (script) script->Start();  // the steps wait for the attempt to end
        });
    } else if (script) {
        script->Start();
    }
    bool failed = false;
    if (options->exitAfterSeconds >= 0) {
        // Seconds become milliseconds, truncated: 2.5 gives 2500.
        const int ms = static_cast<int>(options->exitAfterSeconds * 1000);
        const QString shot =
            options->screenshot ? QString::fromStdString(*options->screenshot) : QString();
        QTimer::singleShot(ms, window.get(), [&window, &script, &failed, &options, shot] {
            if (!shot.isEmpty()) {
                const QString problem = Grab(*window, shot);
                if (!problem.isEmpty()) std::cerr << "quenmar: " << problem.toStdString() << "\n";
            }
            if (!WriteCaptures(*window, *options)) failed = true;
            // Steps still pending at the deadline count as a failure.
            if (script && script->left() > 0) {
                std::cerr << "quenmar: " << script->left() << " script steps not run\n";
                failed = true;
            }
            window->OnExit();
        });
    }
    const int code = qapp.exec();
    // The runner is destroyed before the window because it holds a reference to it.
    script.reset();
    window.reset();
    // Qt's own nonzero exit code comes first; otherwise the result is 1 if a capture, a print or
    // the script check failed, and 0 if not.
    return code != 0 ? code : failed ? 1 : 0;
}
