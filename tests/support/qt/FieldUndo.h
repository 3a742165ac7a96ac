// A writer's undo of a paste that a field cuts, the way it is met on
// screen: type, paste, 元に戻す from the field's own menu or Ctrl+Z, then
// type on or undo once more. For single-line fields (QLineEdit, the combo
// boxes' edits) and memos (QPlainTextEdit).
#pragma once
#include <QKeySequence>
#include <QString>

class QAction;
class QWidget;

namespace testsupport {

// Key presses that type `text`, one character each (any character, also
// those that have no key of their own).
void typeText(QWidget* input, const QString& text);

// The action of a field's own context menu that does what the key does
// (QKeySequence::Undo is 元に戻す(U), QKeySequence::Paste 貼り付け(P)),
// whatever the language of its texts, the menu popped up by the keyboard;
// nullptr when there is none.
QAction* contextMenuAction(QWidget* field, QKeySequence::StandardKey key);
// Closes every open popup menu.
void closePopups();

// One paste into a field that was cleared and then typed into.
struct CutPaste {
    const char* what;
    QString typed;   // typed into the cleared field
    QString paste;   // put on the clipboard and pasted with Ctrl+V
    QString pasted;  // the field's text after the paste
    int cursor = -1;  // the cursor before the paste; -1 where the typing left it
    int selected = 0;  // characters selected before the cursor
    QString key = QStringLiteral("x");  // typed after the undo
};

// For each way of undoing (元に戻す, Ctrl+Z) and each next step: after the
// undo the field holds the text, cursor and selection it had before the
// paste; the row's key then types at the cursor (replacing what
// was selected, as it would have before), or a second Ctrl+Z gives the
// empty field the typing started from. Failures are reported with the
// row's name.
void expectCutPasteUndoes(QWidget* input, const CutPaste& row);

}  // namespace testsupport
