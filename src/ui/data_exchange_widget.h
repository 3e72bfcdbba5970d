#pragma once

// The checks the dialogs run on their edit fields when the operator confirms (OK, Save):
// the same rules and texts the Windows program's dialogs had, so an operator meets the same
// refusals. A refused field shows its message, gets the focus with its text selected, and the
// dialog stays open.
//
// Threads: window thread only.

#include <QString>
#include <optional>
#include <string>

#include "base/field_int.h"

class QLineEdit;
class QWidget;

namespace quenmar {

namespace dialog_message {
inline constexpr const char* kEnterInteger = kEnterIntegerMessage;
}  // namespace dialog_message

// "Please enter an integer between MIN and MAX."
QString IntRangeMessage(int min, int max);
// "Please enter no more than N characters."
QString TextLengthMessage(int maxChars);

// A field's text read as an integer (ParseFieldInt).
std::optional<int> ParseDialogInt(const QString& text);

// Reads `edit` as an integer in [min, max] into *value. On refusal shows the message with
// `dialog` as parent, selects the field and returns false (*value unchanged).
bool ExchangeInt(QWidget* dialog, QLineEdit* edit, int min, int max, int* value);
// Reads `edit` as text of at most `maxBytes` bytes in UTF-8 (the DVR takes that many bytes)
// into *value; refused like ExchangeInt.
bool ExchangeText(QWidget* dialog, QLineEdit* edit, int maxBytes, std::string* value);

}  // namespace quenmar
