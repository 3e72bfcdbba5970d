#pragma once

// Every message box of the dialogs goes through ShowMessage, so that one place decides how a
// box looks and tests can take the text instead of a modal box (SetMessageBoxHook).
//
// Threads: window thread only (the hook is a plain global read and written there).

#include <QString>
#include <functional>

class QWidget;

namespace quenmar {

// The caption of a box that names none: the application's title.
inline constexpr char kDefaultMessageCaption[] = "Quenmar";
// The caption the connection messages have always had.
inline constexpr char kNetworkViewerCaption[] = "DRAVO NetWork Viewer";

enum class MessageIcon { kNone, kInformation, kExclamation, kQuestion };
enum class MessageButtons { kOk, kYesNo };
enum class MessageAnswer { kOk, kYes, kNo };

struct MessageRequest {
    QWidget* parent = nullptr;
    QString text;
    QString caption;  // never empty by the time a hook sees it
    MessageIcon icon = MessageIcon::kNone;
    MessageButtons buttons = MessageButtons::kOk;
};

using MessageBoxHook = std::function<MessageAnswer(const MessageRequest&)>;

// Shows a modal box (or hands the request to the hook) and returns the button pressed. An
// empty caption means kDefaultMessageCaption. A box closed without a button answers kNo for
// Yes/No and kOk for OK.
MessageAnswer ShowMessage(QWidget* parent, const QString& text, const QString& caption = {},
                          MessageIcon icon = MessageIcon::kNone,
                          MessageButtons buttons = MessageButtons::kOk);

// Replaces the modal box; an empty hook brings it back. Returns the hook it replaced.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

}  // namespace quenmar
