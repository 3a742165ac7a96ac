/*
 * Turns the keys that end or move an in-cell edit, and the loss of the focus, into messages posted
 * to the object given to SetOwner; with no owner nothing is posted.
 */
#include "base/color/SpreadEdit.h"

#include <QKeyEvent>

CSpreadEdit::CSpreadEdit(QWidget* parent) : CColorEdit(parent, 0) {}

void CSpreadEdit::SetOwner(QObject* owner, unsigned message)
{
    owner_ = owner;
    message_ = message;
}

bool CSpreadEdit::FilterKeyDown(QKeyEvent* e)
{
    int code = 0;
    switch (e->key()) {
    case Qt::Key_Tab: code = (e->modifiers() & Qt::ShiftModifier) ? 25 : vk::Tab; break;
    // Qt normally reports Shift+Tab as Backtab, so both forms yield 25.
    case Qt::Key_Backtab: code = 25; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: code = vk::Return; break;
    case Qt::Key_Escape: code = vk::Escape; break;
    case Qt::Key_Up: code = vk::Up; break;
    case Qt::Key_Down: code = vk::Down; break;
    default: return false;
    }
    if (owner_) PostControlMessage(owner_, message_, static_cast<std::uintptr_t>(code), this);
    return true;
}

void CSpreadEdit::OnKillFocus(QWidget*)
{
    if (owner_) PostControlMessage(owner_, message_, 1, this);
}
