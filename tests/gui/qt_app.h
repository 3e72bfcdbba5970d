#pragma once

// One QApplication for a whole GUI test program. Widget tests call EnsureQtApp() before
// creating any widget (typically in SetUp); the first call creates the application, later
// calls return it. The tests run on Qt's offscreen platform unless QT_QPA_PLATFORM says
// otherwise, so no display is needed.
//
// The application is deleted when the test program's global tear-down runs, while all of
// Qt's own globals still exist; deleting it later, among the exit-time destructors, would
// touch Qt globals (the input device list) that are already gone.

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>

namespace quenmar::test {

class QtAppEnvironment : public ::testing::Environment {
  public:
    explicit QtAppEnvironment(QApplication* app) : app_(app) {}
    void TearDown() override { delete app_; }

  private:
    QApplication* app_;
};

inline QApplication& EnsureQtApp() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return *existing;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "quenmar_gui_tests";
    static char* argv[] = {name, nullptr};
    auto* app = new QApplication(argc, argv);
    ::testing::AddGlobalTestEnvironment(new QtAppEnvironment(app));
    return *app;
}

}  // namespace quenmar::test
