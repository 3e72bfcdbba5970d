// quenmar: the viewer.

#include <QApplication>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <csignal>
#include <iostream>

#include "app/client_app.h"
#include "app/quit_signals_qt.h"
#include "base/log.h"
#include "media/decoder_pool.h"
#include "ui/main_window.h"
#include "ui/message_box_widget.h"

namespace {

QString Grab(quenmar::MainDialog& window, const QString& file) {
    const QPixmap picture = window.grab();
    return picture.save(file) ? QString() : QString("cannot write %1").arg(file);
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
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
        return 2;
    }

    QApplication qapp(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setApplicationName("Quenmar");

    quenmar::ClientApp app(*options);
    quenmar::MainDialogOptions windowOptions;
    windowOptions.startSplit = options->split;
    windowOptions.discovery = options->discovery;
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
    if (options->connectAlias) {
        const QString alias = QString::fromStdString(*options->connectAlias);
        QTimer::singleShot(0, window.get(), [&window, alias] { window->ConnectAlias(alias); });
    }
    if (options->exitAfterSeconds >= 0) {
        const int ms = static_cast<int>(options->exitAfterSeconds * 1000);
        const QString shot =
            options->screenshot ? QString::fromStdString(*options->screenshot) : QString();
        QTimer::singleShot(ms, window.get(), [&window, shot] {
            if (!shot.isEmpty()) {
                const QString problem = Grab(*window, shot);
                if (!problem.isEmpty()) std::cerr << "quenmar: " << problem.toStdString() << "\n";
            }
            window->OnExit();
        });
    }
    const int code = qapp.exec();
    window.reset();
    return code;
}
