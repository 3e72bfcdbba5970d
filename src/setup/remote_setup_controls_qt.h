#pragma once

// The control of one settings field on a remote setup page, made from the field's type: a
// combo box for a list, a slider 0..9 for a picture step, a spin box for a number, a line edit
// for a text, four small edits for an address, a label for what is only shown. Each control is
// named after its field's key.
//
// What the DVR sent is shown as it came: a list byte outside its list shows as no item (and
// the page's check refuses to write it), a number above what the edit accepts widens the
// edit, a text longer than the edit's limit is shown whole (only what the operator types is
// limited). Texts travel as single bytes (Latin-1) both ways, so a text goes back byte for
// byte as it came unless the operator changed it.
//
// Threads: GUI thread only.

#include <optional>
#include <string>

#include "setup/setup_form.h"

class QWidget;

namespace quenmar {

QWidget* MakeFieldControl(const FormField& field, QWidget* parent);
// Shows the form's value of field `index` in its control.
void ShowFieldValue(QWidget* control, const SetupForm& form, std::size_t index);
// Empties the control (no item, zero, no text).
void ClearFieldValue(QWidget* control);
// Puts the control's value into the form. An error when it cannot be taken (an address edit
// left empty, a number that is not one): the page's own check message where it has one.
// A list showing no item leaves the received byte in the form, for the page's check.
std::optional<std::string> ReadFieldValue(const QWidget* control, SetupForm& form,
                                          std::size_t index);

}  // namespace quenmar
