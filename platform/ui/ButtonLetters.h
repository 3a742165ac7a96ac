// Letters that answer a message box: in a dialog of push buttons only, the
// writer types a button's underlined letter as it stands (Y for "はい(&Y)"),
// without Alt, as Qt's own message box takes it. Alt with the letter still
// reaches the button through its shortcut, as in every dialog.
//
//   void CMyBox::keyPressEvent(QKeyEvent* event)
//   {
//       if (!ui::PressButtonOfLetter(this, event)) QDialog::keyPressEvent(event);
//   }
//
// Only for dialogs without a text field: a field's letters are its input.
//
// A key held from before the box showed answers none of its buttons
// (HeldKeys.h).
#pragma once
class QKeyEvent;
class QWidget;

namespace ui {

// The key typed into dialog presses the button whose mnemonic it is when
// one of the dialog's buttons has the focus, the key comes with no modifier
// or with Shift only, is not a repeat (ui::IsKeyRepeat), and exactly one
// shown button of the dialog has that mnemonic (a letter two shown buttons share presses
// neither; hidden buttons never answer). A disabled button stays unpressed.
// Returns true when the key went to a button.
bool PressButtonOfLetter(QWidget* dialog, const QKeyEvent* event);

}  // namespace ui
