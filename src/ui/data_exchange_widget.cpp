/*
 * Checks dialog edit fields on confirm. Each Exchange function parses or measures the field; on
 * failure Refuse shows a message parented to the dialog, focuses the field with its text selected,
 * and leaves the output untouched.
 */
#include "ui/data_exchange_widget.h"

#include <QLineEdit>

#include "base/field_int.h"
#include "ui/message_box_widget.h"

namespace quenmar {
namespace {

void Refuse(QWidget* dialog, QLineEdit* edit, const QString& message) {
    ShowMessage(dialog, message);
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}

}  // namespace

QString IntRangeMessage(int min, int max) {
    return QString::fromStdString(IntRangeText(min, max));
}

QString TextLengthMessage(int maxChars) {
    return QStringLiteral("Please enter no more than %1 characters.").arg(maxChars);
}

std::optional<int> ParseDialogInt(const QString& text) {
    return ParseFieldInt(text.toStdString());
}

bool ExchangeInt(QWidget* dialog, QLineEdit* edit, int min, int max, int* value) {
    const std::optional<int> parsed = ParseDialogInt(edit->text());
    if (!parsed) {
        // Text that is not an integer is refused before any range test. "70000" against 1..65535
        // parses, then fails the range test with the range message.
        Refuse(dialog, edit, QString::fromLatin1(dialog_message::kEnterInteger));
        return false;
    }
    if (*parsed < min || *parsed > max) {
        Refuse(dialog, edit, IntRangeMessage(min, max));
        return false;
    }
    *value = *parsed;
    return true;
}

bool ExchangeText(QWidget* dialog, QLineEdit* edit, int maxBytes, std::string* value) {
    std::string text = edit->text().toStdString();
    // The limit counts UTF-8 bytes from toStdString, not characters: eight two-byte letters make
    // 16 bytes.
    if (text.size() > static_cast<std::size_t>(maxBytes)) {
        Refuse(dialog, edit, TextLengthMessage(maxBytes));
        return false;
    }
    *value = std::move(text);
    return true;
}

}  // namespace quenmar
