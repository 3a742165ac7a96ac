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
    if (QAbstractButton* button = sides->button(side)) {
        button->setChecked(true);
        return;
    }
    // An exclusive group keeps one button checked; let go of it to clear.
    sides->setExclusive(false);
    for (QAbstractButton* button : sides->buttons()) button->setChecked(false);
    sides->setExclusive(true);
}

int PageSide(const QButtonGroup* sides) { return sides->checkedId(); }
