/*
 * Passes the editing keys and the loss of focus of an in-cell combo box to its owner as posted
 * messages; SetOwner has to come first, since without an owner nothing is posted.
 */
#include "base/color/SpreadCombo.h"

#include <QKeyEvent>

CSpreadCombo::CSpreadCombo(QWidget* parent, unsigned style) : CColorCombo(parent, style) {}

void CSpreadCombo::SetOwner(QObject* owner, unsigned message)
{
    owner_ = owner;
    message_ = message;
}

bool CSpreadCombo::FilterKeyDown(QKeyEvent* e)
{
    const bool shift = (e->modifiers() & Qt::ShiftModifier) != 0;
    int code = 0;
    switch (e->key()) {
    case Qt::Key_Escape: code = vk::Escape; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: code = vk::Return; break;
    // Shift+Tab can arrive as Key_Tab with Shift or as Key_Backtab; both post 25.
    case Qt::Key_Tab: code = shift ? 25 : vk::Tab; break;
    case Qt::Key_Backtab: code = 25; break;
    case Qt::Key_Up:
        if (!shift) return false;
        code = vk::Up;
        break;
    case Qt::Key_Down:
        if (!shift) return false;
        code = vk::Down;
        break;
    default: return false;
    }
    if (owner_) PostControlMessage(owner_, message_, static_cast<std::uintptr_t>(code), this);
    return true;
}

void CSpreadCombo::OnKillFocus()
{
    if (owner_) PostControlMessage(owner_, message_, 1, this);
}
