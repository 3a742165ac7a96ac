// Letters that answer a message box: in a dialog of push buttons only, the
// writer types a button's underlined letter as it stands (Y for "はい(&Y)"),
// without Alt, as Qt's own message box takes it. Alt with the letter still
// reaches the button through its shortcut, as in every dialog.
//
//   CMyBox::CMyBox(QWidget* parent) : QDialog(parent)
//   {
//       ui::WatchHeldKeys(this);
//       ...
//   }
//   void CMyBox::keyPressEvent(QKeyEvent* event)
//   {
//       if (!ui::PressButtonOfLetter(this, event)) QDialog::keyPressEvent(event);
//   }
//
// Only for dialogs without a text field: a field's letters are its input.
//
// A key that was already down when the box showed (the writer still holds
// the key that opened it, or one typed just before) answers nothing until it
// has been released: its repeats are not an answer. X servers report many
// repeats as plain presses, or as a release and a press, so an application-
// wide filter follows the keys by their native scan code (by the Qt key where
// the platform gives none), and on X11 the keys down when a box shows, or
// when the application becomes active, are read from the server's keymap,
// which also tells a repeat's release from a real one.
#pragma once
#include <QSet>
#include <QtGlobal>
#include <functional>
#include <optional>

class QKeyEvent;
class QWidget;

namespace ui {

// The key typed into dialog presses the button whose mnemonic it is when
// one of the dialog's buttons has the focus, the key comes with no modifier
// or with Shift only, is not auto-repeated and was not held since the
// dialog showed (WatchHeldKeys), and exactly one shown button of the dialog
// has that mnemonic (a letter two shown buttons share presses neither;
// hidden buttons never answer). A disabled button stays unpressed.
// Returns true when the key went to a button.
bool PressButtonOfLetter(QWidget* dialog, const QKeyEvent* event);

// From now on, each time box shows, the keys down at that moment answer
// none of its buttons until they are released.
void WatchHeldKeys(QWidget* box);

// The keys down now by native scan code, or nullopt where the platform
// cannot tell (everywhere but X11). Tests put a keymap of their own in its
// place; the call returns the source it replaced.
using KeymapSource = std::function<std::optional<QSet<quint32>>()>;
KeymapSource SetKeymapSource(KeymapSource source);

}  // namespace ui
