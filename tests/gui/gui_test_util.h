#pragma once

// Small helpers shared by the dialog tests.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

namespace quenmar::test {

// Runs the event loop until `pred` holds; false when it still does not after `ms` (a limit
// for a broken build, never a timing expectation).
template <typename Pred>
bool Await(Pred pred, int ms = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The child of `parent` named `name`; fails the test when there is none.
template <typename T>
T* Child(const QWidget& parent, const char* name) {
    T* child = parent.findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << "no control named " << name;
    return child;
}

// What picking item `index` from a combo box's list does.
inline void Choose(QComboBox* combo, int index) {
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

inline void PressKey(QWidget* widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

// Shows the window and keeps its picture when QUENMAR_GUI_GRAB_DIR names a directory.
inline void Grab(QWidget& w, const char* name) {
    w.show();
    QCoreApplication::processEvents();
    const QPixmap picture = w.grab();
    EXPECT_FALSE(picture.isNull()) << name;
    const QByteArray dir = qgetenv("QUENMAR_GUI_GRAB_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        const QString file = QDir(QString::fromLocal8Bit(dir)).filePath(QLatin1String(name));
        EXPECT_TRUE(picture.save(file)) << file.toStdString();
    }
}

inline void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button,
                      Qt::KeyboardModifiers keys) {
    const QPointF local(at);
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent e(type, local, w->mapToGlobal(local), button, held, keys);
    QCoreApplication::sendEvent(w, &e);
}

// What the window system delivers for a click at `at` on `w`.
inline void Click(QWidget* w, QPoint at, Qt::KeyboardModifiers keys = Qt::NoModifier,
                  Qt::MouseButton button = Qt::LeftButton) {
    SendMouse(w, QEvent::MouseButtonPress, at, button, keys);
    SendMouse(w, QEvent::MouseButtonRelease, at, button, keys);
}

inline std::string S(const QString& text) {
    return text.toStdString();
}

}  // namespace quenmar::test

// Readable failure output for the geometry types.
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
inline void PrintTo(const QPoint& p, std::ostream* os) {
    *os << "QPoint(" << p.x() << ", " << p.y() << ")";
}
inline void PrintTo(const QSize& s, std::ostream* os) {
    *os << "QSize(" << s.width() << " x " << s.height() << ")";
}
