// Commands of the main view: the list's look and order, the vertical pane, the season-word dialog.
#include "app/Commands.h"
#include "app/KestrinView.h"

bool CKestrinView::ViewCommand(int id, bool run)
{
    (void)id;
    (void)run;
    return false;
}
