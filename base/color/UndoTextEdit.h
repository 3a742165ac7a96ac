// UndoTextEdit: the multi-line text editor of the dialogs. Its undo gives
// back the cursor and selection that the undone edit started from; left to
// itself the editor drops the selection, and after an insertion at the
// start of the text puts the cursor at its end.
//
// The cursor is noted before each event by which the writer can edit (a
// key, the input method, the context menu, a drop, a mouse button's
// release); an undo step that such an event makes keeps the note. An edit
// by the program outside those events drops every note, as the cursor it
// started from is not known; its undo then places the cursor as the editor
// does. Ctrl+Z, 元に戻す of the editor's own context menu and Undo() all
// give the noted cursor back.
#pragma once
#include <QPlainTextEdit>
#include <QPointer>

#include <vector>

class QMenu;

class UndoTextEdit : public QPlainTextEdit {
public:
    explicit UndoTextEdit(QWidget* parent = nullptr);

    // Undoes the last step, cursor and selection included: for a menu that
    // the field's owner builds in place of the editor's own.
    void Undo();

protected:
    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    // The cursor before an edit: its anchor and position, and the number of
    // the document's undo steps then (which an undo of the edit gives back).
    struct Seen {
        int anchor = 0, position = 0, steps = 0;
    };
    int undoSteps() const;
    // Notes the cursor when `e` is one of the writer's editing events;
    // true when it is.
    bool noteCursor(const QEvent* e);
    // The end of an event that noteCursor took: the note ends with it,
    // unless the event opened the context menu, whose close ends it.
    void endEvent();
    // Ends the note; the one place a note ends.
    void endNote();
    void noteStep();
    void putCursorBack(int steps);

    Seen seen_;
    // seen_ waits for the first undo step of the writer's event: from the
    // event's start until that step takes it or the note ends.
    bool noteOpen_ = false;
    std::vector<Seen> before_;  // one a step, in the order of the steps
    QPointer<QMenu> menu_;      // the context menu open
};
