/*
 * Routes every message box through one function: ShowMessage fills a MessageRequest, putting the
 * default caption in for an empty one, then hands it to the installed hook if there is one, or
 * else shows a dark-styled modal QMessageBox. SetMessageBoxHook swaps the hook, kept in a
 * function-local static, and returns the one it replaced.
 */
#include "ui/message_box_widget.h"

#include <QMessageBox>
#include <utility>

#include "ui/dark_style_widget.h"

namespace quenmar {
namespace {

MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}

// kExclamation maps to Qt's Warning icon, and kNone gives no icon.
QMessageBox::Icon BoxIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::kInformation:
            return QMessageBox::Information;
        case MessageIcon::kExclamation:
            return QMessageBox::Warning;
        case MessageIcon::kQuestion:
            return QMessageBox::Question;
        case MessageIcon::kNone:
            break;
    }
    return QMessageBox::NoIcon;
}

MessageAnswer ShowModalBox(const MessageRequest& request) {
    QMessageBox box(BoxIcon(request.icon), request.caption, request.text, QMessageBox::NoButton,
                    request.parent);
    ApplyDarkStyle(&box);
    if (request.buttons == MessageButtons::kYesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        // Escape, or closing the box without a button, answers No.
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? MessageAnswer::kYes : MessageAnswer::kNo;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return MessageAnswer::kOk;
}

}  // namespace

MessageAnswer ShowMessage(QWidget* parent, const QString& text, const QString& caption,
                          MessageIcon icon, MessageButtons buttons) {
    MessageRequest request{
        parent, text, caption.isEmpty() ? QString::fromLatin1(kDefaultMessageCaption) : caption,
        icon, buttons};
    // An empty hook converts to false, so the modal box is shown.
    if (const MessageBoxHook& hook = Hook()) return hook(request);
    return ShowModalBox(request);
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    return std::exchange(Hook(), std::move(hook));
}

}  // namespace quenmar
