// Commands of the main view: making, editing and viewing a haiku collection.
#include "app/Commands.h"
#include "app/KestrinView.h"

bool CKestrinView::CollectionCommand(int id, bool run)
{
    (void)id;
    (void)run;
    return false;
}
