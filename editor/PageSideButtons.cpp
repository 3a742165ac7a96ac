#include "editor/PageSideButtons.h"

#include <QButtonGroup>
#include <QRadioButton>

QButtonGroup* GroupPageSides(QRadioButton* right, QRadioButton* left)
{
    auto* sides = new QButtonGroup(right->parent());
    sides->addButton(right, 0);
    sides->addButton(left, 1);
    return sides;
}

void SetPageSide(QButtonGroup* sides, int side)
{
    QAbstractButton* chosen = sides->button(side);
    if (chosen) {
        chosen->setChecked(true);
    } else {
        // An exclusive group keeps one button checked; let go of it to clear.
        sides->setExclusive(false);
        for (QAbstractButton* button : sides->buttons()) button->setChecked(false);
        sides->setExclusive(true);
    }
    // The pair is one stop of the tab order, on the checked page (both
    // stay stops while none is checked); a button given the focus takes
    // the stop over.
    for (QAbstractButton* button : sides->buttons()) {
        const Qt::FocusPolicy policy = button->focusPolicy();
        const bool stop = !chosen || button == chosen;
        button->setFocusPolicy(stop ? Qt::FocusPolicy(policy | Qt::TabFocus)
                                    : Qt::FocusPolicy(policy & ~Qt::TabFocus));
    }
}

int PageSide(const QButtonGroup* sides) { return sides->checkedId(); }
