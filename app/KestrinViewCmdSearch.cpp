// Commands of the main view: search, narrowing, back one level, show all and the option settings.
#include "app/Commands.h"
#include "app/KestrinView.h"

bool CKestrinView::SearchCommand(int id, bool run)
{
    (void)id;
    (void)run;
    return false;
}
