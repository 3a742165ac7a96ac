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
// A key that was already down when a modal window showed (the writer still
// holds the key that opened a box, or one typed just before) reaches none of
// its buttons nor its own keys (Enter, Esc) until it has been released: its
// repeats are not an answer. After the release the key acts as ever. This
// holds for every modal window of the application (CMsgDlg, CMessageBoxDlg,
// QMessageBox, the input dialogs): an application-wide filter, made when the
// application starts, follows the keys by their native scan code (by the Qt
// key where the platform gives none), once for each key event, and withholds
// a held key's events from modal windows. X servers report many repeats as
// plain presses, or as a release and a press, so on X11 the keys down when a
// modal window shows, or when the application becomes active, are read from
// the server's keymap, which also tells a repeat's release from a real one.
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
// or with Shift only, is not auto-repeated, and exactly one shown button of
// the dialog has that mnemonic (a letter two shown buttons share presses
// neither; hidden buttons never answer). A disabled button stays unpressed.
// Returns true when the key went to a button.
bool PressButtonOfLetter(QWidget* dialog, const QKeyEvent* event);

// The keys down now by native scan code, or nullopt where the platform
// cannot tell (everywhere but X11). Tests put a keymap of their own in its
// place; the call returns the source it replaced.
using KeymapSource = std::function<std::optional<QSet<quint32>>()>;
KeymapSource SetKeymapSource(KeymapSource source);

}  // namespace ui
