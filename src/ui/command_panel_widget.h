#pragma once

// The command buttons of the main window, each carrying its control identifier and its tool
// tip. Pressing one emits commandTriggered(id); the window runs the command. A button can be
// shown highlighted (a toggle's state, or while a dialog it opened is up).
//
// The right-hand column has three parts: the fixed upper part (window buttons, connection,
// the channel tree's place, DVR and group selectors, splits, channels, the mode row), a page
// area whose page follows the current slot's view mode (Live: audio, AVI, capture and E-map,
// or on its PTZ side the camera controls; Playback: transport and the list buttons; File: transport), and the tool rows at the
// bottom, always shown. ShowPage only changes which buttons are visible.
//
// Threads: GUI thread only.

#include <QHash>
#include <QToolButton>
#include <QWidget>

#include "playback/view_modes.h"

class QLabel;
class QSlider;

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
    // The page of mode controls; buttons of other pages are hidden.
    void ShowPage(ViewMode page);
    ViewMode page() const { return page_; }
    // The Live page has two sides: sound, recording and maps, or the PTZ controls. The tab in
    // the page caption's row switches between them.
    void ShowPtzSide(bool ptz);
    bool ptzSide() const { return ptzSide_; }
    // Whether the button is part of the page shown (or of the parts always shown).
    bool OnShownPage(int control) const;
    // The tree's place in the column.
    static QRect TreeGeometry();
    // The position slider of local file play (on the File page; it follows the playback).
    QSlider* filePosition() const { return filePosition_; }
    // The connection lamp and the event lamp.
    void SetConnectionLamp(bool on);
    void SetEventLamp(bool on);

  signals:
    void commandTriggered(int control);

  private:
    // Pages a button belongs to, as bits of 1 << ViewMode; 0 for the parts always shown.
    using PageSet = unsigned;
    QToolButton* Add(QWidget* window, int control, const QString& text, const QRect& geometry,
                     const QIcon& icon = {}, PageSet pages = 0);
    void AddModeMenu(QWidget* window, const QRect& geometry);
    void ApplyVisibility();
    PageSet ShownPages() const;
    QHash<int, QToolButton*> buttons_;
    QHash<int, PageSet> pages_;
    ViewMode page_ = ViewMode::kLive;
    bool visible_ = true;
    QLabel* pageCaption_ = nullptr;
    QToolButton* ptzTab_ = nullptr;
    bool ptzSide_ = false;
    QWidget* connectionLamp_ = nullptr;
    QWidget* eventLamp_ = nullptr;
    QList<QWidget*> decorations_;
    QList<QPair<QWidget*, PageSet>> pageWidgets_;  // other controls of a page
    QSlider* filePosition_ = nullptr;
};

}  // namespace quenmar
