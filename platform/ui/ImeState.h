// The input-method state of one input field: the dialogs switch the Japanese
// input method on for text fields and off for digits, dates and the like,
// from the focus hooks of their controls. On Linux this is the field's
// input-method attribute and hints: "off" leaves the field to direct input
// (Latin only), "on" lets the input method compose into it.
#pragma once

class QWidget;

namespace ime {

// Sets the state of the field (and of the widget it hands its focus to) and
// tells the running input method when the field has the focus.
void SetOpen(QWidget* field, bool on);
// The state last set (a field never set is "on" when it takes input-method
// text at all).
bool IsOpen(const QWidget* field);

}  // namespace ime
