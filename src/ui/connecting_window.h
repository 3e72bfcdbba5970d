#pragma once

// The small window shown while a DVR's command connection is being made: "DVR
// Connecting.....Wait!" with a running bar. The connect itself runs on a worker thread, so
// the window (and the main window beneath it) keeps painting; the bar's movement shows it.
//
// Threads: window thread only.

#include <QPoint>
#include <QWidget>

class QProgressBar;

namespace quenmar {

inline constexpr char kConnectingText[] = "DVR Connecting.....Wait!";
inline constexpr int kConnectingWidth = 300;
inline constexpr int kConnectingHeight = 50;
// Offset from the main window's client origin.
inline constexpr QPoint kConnectingOffset{500, 400};

// The window's top-left corner for a main window whose client area starts at `clientOrigin`
// (screen coordinates).
QPoint ConnectingWindowPos(QPoint clientOrigin);

class ConnectingWindow : public QWidget {
    Q_OBJECT

  public:
    explicit ConnectingWindow(QWidget* mainWindow = nullptr);

    // Places the window over `mainWindow` and shows it.
    void ShowOver(QWidget* mainWindow);

  private:
    QProgressBar* bar_ = nullptr;
};

}  // namespace quenmar
