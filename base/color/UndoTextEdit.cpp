#include "base/color/UndoTextEdit.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

UndoTextEdit::UndoTextEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    // The document stays the editor's own for its life, so one connection
    // serves.
    connect(document(), &QTextDocument::undoCommandAdded, this, &UndoTextEdit::noteStep);
}

int UndoTextEdit::undoSteps() const { return document()->availableUndoSteps(); }

void UndoTextEdit::Undo()
{
    const int steps = undoSteps();
    undo();
    putCursorBack(steps);
}

bool UndoTextEdit::event(QEvent* e)
{
    if (!noteCursor(e)) return QPlainTextEdit::event(e);
    const bool handled = QPlainTextEdit::event(e);
    endEvent();
    return handled;
}

bool UndoTextEdit::viewportEvent(QEvent* e)
{
    if (!noteCursor(e)) return QPlainTextEdit::viewportEvent(e);
    const bool handled = QPlainTextEdit::viewportEvent(e);
    endEvent();
    return handled;
}

void UndoTextEdit::keyPressEvent(QKeyEvent* e)
{
    if (e->matches(QKeySequence::Undo)) {
        const int steps = undoSteps();
        QPlainTextEdit::keyPressEvent(e);
        putCursorBack(steps);
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void UndoTextEdit::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu* menu = createStandardContextMenu(e->pos());
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Its actions edit after the event, with the cursor noted at it.
    menu_ = menu;
    connect(menu, &QObject::destroyed, this, &UndoTextEdit::endNote);
    // Connected after the editor's own undo, so this runs once it is done.
    if (auto* undo = menu->findChild<QAction*>(QStringLiteral("edit-undo"))) {
        const int steps = undoSteps();
        connect(undo, &QAction::triggered, this, [this, steps] { putCursorBack(steps); });
    }
    menu->popup(e->globalPos());
}

// Every edit by the writer comes in one of these events (the context menu's
// actions while its menu lives): the cursor is noted before the event is
// handled and holds for the edits it makes.
bool UndoTextEdit::noteCursor(const QEvent* e)
{
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::Drop:
    case QEvent::MouseButtonRelease: break;
    default: return false;
    }
    const QTextCursor c = textCursor();
    seen_ = Seen{c.anchor(), c.position(), undoSteps()};
    noteOpen_ = true;
    return true;
}

void UndoTextEdit::endEvent()
{
    if (!menu_) endNote();
}

void UndoTextEdit::endNote() { noteOpen_ = false; }

// A new undo step: it forgets the steps undone before it, and remembers the
// cursor it started from.
void UndoTextEdit::noteStep()
{
    if (!noteOpen_) {
        // Not the writer's edit, or not the first of the event; its cursor
        // is not known, and the notes of the steps it may have replaced
        // would no longer fit the text.
        before_.clear();
        return;
    }
    noteOpen_ = false;
    std::erase_if(before_, [this](const Seen& s) { return s.steps >= seen_.steps; });
    before_.push_back(seen_);
}

// After an undo from `steps` steps: the cursor and selection before the edit
// undone.
void UndoTextEdit::putCursorBack(int steps)
{
    const int now = undoSteps();
    if (now >= steps) return;
    const auto it = std::find_if(before_.begin(), before_.end(), [now](const Seen& s) { return s.steps == now; });
    if (it == before_.end()) return;
    const int end = document()->characterCount() - 1;
    QTextCursor c = textCursor();
    c.setPosition(std::clamp(it->anchor, 0, end));
    c.setPosition(std::clamp(it->position, 0, end), QTextCursor::KeepAnchor);
    setTextCursor(c);
}
