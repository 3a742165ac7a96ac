// Commands of the main view: entering, revising, deleting, undoing, reordering, selecting, moving and copying haiku.
#include "app/Commands.h"
#include "app/KestrinView.h"

bool CKestrinView::HaikuCommand(int id, bool run)
{
    (void)id;
    (void)run;
    return false;
}

void CKestrinView::ReviseListRow(int /*gridRow*/)
{
    // Revising opens the haiku input dialog; until it is there a double
    // click or Enter on a row does nothing.
}
