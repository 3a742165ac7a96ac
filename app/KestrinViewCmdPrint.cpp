// Commands of the main view: printing the selected haiku.
#include "app/Commands.h"
#include "app/KestrinView.h"

bool CKestrinView::PrintCommand(int id, bool run)
{
    (void)id;
    (void)run;
    return false;
}
