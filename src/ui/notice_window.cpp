#include "ui/notice_window.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/dark_style_widget.h"

namespace quenmar {

QString FormatNoticeLine(const QDateTime& at, const QString& text) {
    const QDate d = at.date();
    const QTime t = at.time();
    return QString::asprintf("%04d-%02d-%02d:%02d:%02d:%02d ", d.year(), d.month(), d.day(),
                             t.hour(), t.minute(), t.second()) +
           text;
}

QRect NoticeWindowRect(const QRect& mainWindow, const QRect& screen) {
    // Exclusive right and bottom edges, as the window system counts them.
    const int mainRight = mainWindow.x() + mainWindow.width();
    const int mainBottom = mainWindow.y() + mainWindow.height();
    const int screenRight = screen.x() + screen.width();
    int left = mainRight;
    if (left + kNoticeWindowWidth > screenRight) left -= kNoticeWindowWidth;
    return QRect(left, mainBottom - kNoticeWindowHeight, kNoticeWindowWidth, kNoticeWindowHeight);
}

NoticeWindow::NoticeWindow(QWidget* mainWindow) : QDialog(mainWindow) {
    setWindowTitle(QStringLiteral("Notice Message"));
    setModal(false);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->setSpacing(6);
    lines_ = new QListWidget(this);
    lines_->setObjectName(QStringLiteral("lines"));
    lines_->setWordWrap(true);
    lines_->setTextElideMode(Qt::ElideNone);
    lines_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    root->addWidget(lines_, 1);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    text_ = new QLineEdit(this);
    text_->setObjectName(QStringLiteral("text"));
    auto* send = new QPushButton(QStringLiteral("Send"), this);
    send->setObjectName(QStringLiteral("send"));
    MarkCompact(send);
    send->setDefault(true);
    row->addWidget(text_, 1);
    row->addWidget(send);
    root->addLayout(row);

    // Return in the edit presses the default button; the window must not close on it.
    connect(send, &QPushButton::clicked, this, &NoticeWindow::sendText);
    resize(kNoticeWindowWidth, kNoticeWindowHeight);
    // Wrapped lines are measured without the item padding of the shared sheet; with it the
    // last word of a line would be cut off.
    ApplyDarkStyle(this, QStringLiteral("QListWidget#lines::item { padding: 1px 0px; }"));
}

void NoticeWindow::AddNoticeLine(const QString& text) {
    AddNoticeLine(text, QDateTime::currentDateTime());
}

void NoticeWindow::AddNoticeLine(const QString& text, const QDateTime& at) {
    lines_->addItem(FormatNoticeLine(at, text));
    SelectLastLine();
}

void NoticeWindow::PlaceBeside(const QWidget* mainWindow) {
    const QScreen* screen =
        mainWindow->screen() ? mainWindow->screen() : QGuiApplication::primaryScreen();
    const QRect target =
        NoticeWindowRect(mainWindow->frameGeometry(), screen ? screen->geometry() : QRect());
    // The window system adds the frame around the client area; the target includes it.
    const QMargins frame(geometry().left() - frameGeometry().left(),
                         geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(),
                         frameGeometry().bottom() - geometry().bottom());
    setGeometry(target.marginsRemoved(frame));
}

void NoticeWindow::sendText() {
    emit sendNotice(text_->text());
    SelectLastLine();
    text_->clear();
}

void NoticeWindow::SelectLastLine() {
    if (lines_->count() == 0) return;
    lines_->setCurrentRow(lines_->count() - 1);
    lines_->scrollToBottom();
}

}  // namespace quenmar
