// A writer's undo of a paste that a field cuts, the way it is met on
// screen: type, paste, 元に戻す from the field's own menu or Ctrl+Z, then
// type on or undo once more. For single-line fields (QLineEdit, the combo
// boxes' edits) and memos (QPlainTextEdit).
#pragma once
#include <QKeySequence>
#include <QString>

#include <functional>
#include <vector>

class QAction;
class QPlainTextEdit;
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
// row's name. `menuUndo` gives 元に戻す of a menu that the field's owner
// builds in place of the field's own.
void expectCutPasteUndoes(QWidget* input, const CutPaste& row,
                          const std::function<QAction*()>& menuUndo = {});

// The pastes every field's undo is tried with. `single.pasted` is what a
// single-line field of 9 bytes keeps of the paste, `memo` what a memo of 9
// bytes keeps.
struct UndoCase {
    CutPaste single;
    QString memo;
};
const std::vector<UndoCase>& undoCases();
// The row as a multi-line field without a limit has it: the paste goes in
// whole, its line breaks as the field's own.
CutPaste pastedWhole(CutPaste row);

// Edits by the program among the writer's (an insertion or a deletion at a
// place the program chose, after a paste the writer undid): an undo of the
// program's edit puts the cursor where the editor does, not where it was
// before the writer's paste, whose step the program's edit replaced. The
// same for an edit that a handler of the writer's paste makes inside the
// paste's event (the event's second step): then the paste's undo too puts
// the cursor where the editor does. For a multi-line field that takes
// "abcXY" whole.
void expectProgramEditsUndoAsTheEditorDoes(QPlainTextEdit* memo);

// Text typed through the input method among the writer's edits, each then
// undone with Ctrl+Z and a key typed: a commit over a selected kanji undoes
// to that selection, and a commit after a paste with a line break keeps the
// paste's undo too, back to the cursor before the paste. For a multi-line
// field that takes 8 bytes.
void expectInputMethodCommitsUndo(QPlainTextEdit* memo);

}  // namespace testsupport
