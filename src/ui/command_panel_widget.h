#pragma once

// The command buttons of the main window, each carrying its control identifier and its tool
// tip. Pressing one emits commandTriggered(id); the window runs the command. A button can be
// shown highlighted (a toggle's state, or while a dialog it opened is up).
//
// Threads: GUI thread only.

#include <QHash>
#include <QToolButton>
#include <QWidget>

namespace quenmar {

class CommandPanel : public QObject {
    Q_OBJECT
  public:
    // Creates the buttons as children of `window`, placed in the right-hand column and the
    // strip below the video area of a 1024 x 768 window.
    explicit CommandPanel(QWidget* window);

    QToolButton* Button(int control) const { return buttons_.value(control, nullptr); }
    void SetHighlighted(int control, bool on);
    bool IsHighlighted(int control) const;
    // Full-screen video hides every command button.
    void SetVisible(bool visible);
    // The connection lamp and the event lamp.
    void SetConnectionLamp(bool on);
    void SetEventLamp(bool on);

  signals:
    void commandTriggered(int control);

  private:
    QToolButton* Add(QWidget* window, int control, const QString& text, const QRect& geometry,
                     const QIcon& icon = {});
    QHash<int, QToolButton*> buttons_;
    QWidget* connectionLamp_ = nullptr;
    QWidget* eventLamp_ = nullptr;
    QList<QWidget*> decorations_;
};

}  // namespace quenmar
