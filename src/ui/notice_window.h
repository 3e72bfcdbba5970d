#pragma once

// "Notice Message": a window beside the main window that lists the DVR's notices and log-in
// lines with their local time, and lets the operator send a line of text to the current DVR.
// It is modeless; the main window creates it at log-in, places it with PlaceBeside and shows it.
//
// The window does not send anything itself: the send command emits sendNotice, and the main
// window sends the text when the current slot is online.
//
// Controls carry object names: "lines", "text", "send".
//
// Threads: window thread only. Lines from worker threads reach AddNoticeLine through a queued
// call.

#include <QDateTime>
#include <QDialog>
#include <QRect>
#include <QString>

class QLineEdit;
class QListWidget;

namespace quenmar {

inline constexpr int kNoticeWindowWidth = 250;
inline constexpr int kNoticeWindowHeight = 500;

// "YYYY-MM-DD:hh:mm:ss text" for a line shown at local time `at`.
QString FormatNoticeLine(const QDateTime& at, const QString& text);

// Where the window goes: 250 x 500, its bottom level with the main window's bottom and its
// left edge at the main window's right edge; 250 pixels further left when it would pass the
// screen's right edge there. Both rectangles in screen coordinates, frames included.
QRect NoticeWindowRect(const QRect& mainWindow, const QRect& screen);

class NoticeWindow : public QDialog {
    Q_OBJECT

  public:
    explicit NoticeWindow(QWidget* mainWindow = nullptr);

    // Appends the line with the local time now (or `at`) and selects it.
    void AddNoticeLine(const QString& text);
    void AddNoticeLine(const QString& text, const QDateTime& at);
    // Moves the window to NoticeWindowRect of `mainWindow` on its screen.
    void PlaceBeside(const QWidget* mainWindow);

    QListWidget* lines() const { return lines_; }

  signals:
    void sendNotice(const QString& text);

  public slots:
    // The send command: hands the edit's text on, selects the last line, empties the edit.
    void sendText();

  private:
    void SelectLastLine();

    QListWidget* lines_ = nullptr;
    QLineEdit* text_ = nullptr;
};

}  // namespace quenmar
