#include "ui/data_exchange_widget.h"

#include <QLineEdit>
#include <climits>
#include <cstdint>

#include "ui/message_box_widget.h"

namespace quenmar {
namespace {

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

void Refuse(QWidget* dialog, QLineEdit* edit, const QString& message) {
    ShowMessage(dialog, message);
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}

}  // namespace

QString IntRangeMessage(int min, int max) {
    return QStringLiteral("Please enter an integer between %1 and %2.").arg(min).arg(max);
}

QString TextLengthMessage(int maxChars) {
    return QStringLiteral("Please enter no more than %1 characters.").arg(maxChars);
}

std::optional<int> ParseDialogInt(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && IsBlank(text[i]))
        ++i;
    const QChar first = i < n ? text[i] : QChar();
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    const qsizetype digitsStart = i;
    std::int64_t magnitude = 0;
    while (i < n && text[i] >= u'0' && text[i] <= u'9') {
        // Saturate well beyond the int range; the bound is all that matters then.
        if (magnitude <= INT64_C(1) << 40) magnitude = magnitude * 10 + (text[i].unicode() - u'0');
        ++i;
    }
    if (i == digitsStart) return std::nullopt;
    // A zero that was not written as a plain "0" ("+0", "-0") was never accepted.
    if (magnitude == 0 && first != u'0') return std::nullopt;
    while (i < n && IsBlank(text[i]))
        ++i;
    if (i != n) return std::nullopt;
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

bool ExchangeInt(QWidget* dialog, QLineEdit* edit, int min, int max, int* value) {
    const std::optional<int> parsed = ParseDialogInt(edit->text());
    if (!parsed) {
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
    if (text.size() > static_cast<std::size_t>(maxBytes)) {
        Refuse(dialog, edit, TextLengthMessage(maxBytes));
        return false;
    }
    *value = std::move(text);
    return true;
}

}  // namespace quenmar
