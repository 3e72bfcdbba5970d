/*
 * Builds the borderless, always-on-top connecting window: a framed panel holding the text and an
 * endless progress bar, styled dark. ShowOver then moves it to a fixed offset from the main
 * window's client origin and brings it to the front.
 */
#include "ui/connecting_window.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "ui/dark_style_widget.h"

namespace quenmar {

QPoint ConnectingWindowPos(QPoint clientOrigin) {
    // Example: a client origin at screen (100, 50) puts the window's corner at (600, 450).
    return clientOrigin + kConnectingOffset;
}

ConnectingWindow::ConnectingWindow(QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QLatin1String(kConnectingText));
    setFixedSize(kConnectingWidth, kConnectingHeight);

    // The window has no frame of its own; the panel draws a thin accent border instead.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("connectingPanel"));
    outer->addWidget(panel);

    auto* root = new QVBoxLayout(panel);
    root->setContentsMargins(12, 6, 12, 8);
    root->setSpacing(4);
    auto* text = new QLabel(QLatin1String(kConnectingText), panel);
    text->setObjectName(QStringLiteral("text"));
    text->setAlignment(Qt::AlignCenter);
    bar_ = new QProgressBar(panel);
    bar_->setObjectName(QStringLiteral("bar"));
    // A 0..0 range makes the bar a busy indicator rather than a percentage.
    bar_->setRange(0, 0);  // running, with no end known
    bar_->setTextVisible(false);
    bar_->setFixedHeight(8);
    root->addWidget(text);
    root->addWidget(bar_);
    ApplyDarkStyle(this, QStringLiteral("QFrame#connectingPanel { background: #1e2228;"
                                        " border: 1px solid #2f7cf6; border-radius: 4px; }"
                                        "QLabel#text { color: #e6e9ef; font-weight: 600; }"));
}

void ConnectingWindow::ShowOver(QWidget* mainWindow) {
    // mapToGlobal(0,0) turns the main window's client origin into screen coordinates. With a null
    // main window the window keeps its current place.
    if (mainWindow) move(ConnectingWindowPos(mainWindow->mapToGlobal(QPoint(0, 0))));
    show();
    // raise() after show() puts it above sibling windows that are already showing.
    raise();
}

}  // namespace quenmar
