// The pair of page buttons ("右頁", "左頁") of the editor's dialogs that act
// on one of the two shown pages: side 0 is the right page, 1 the left page,
// -1 none chosen.
#pragma once

class QButtonGroup;
class QRadioButton;

// Groups the two buttons with their sides as ids.
QButtonGroup* GroupPageSides(QRadioButton* right, QRadioButton* left);
// Checks the button of side; any other value leaves both unchecked. The
// checked button is the pair's stop in the tab order.
void SetPageSide(QButtonGroup* sides, int side);
// The side of the checked button, -1 when none is.
int PageSide(const QButtonGroup* sides);
