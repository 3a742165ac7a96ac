// Commands of the main view: new notebook, the notebook manager, export and import.
#include "app/Commands.h"
#include "app/KestrinView.h"

bool CKestrinView::NotebookCommand(int id, bool run)
{
    (void)id;
    (void)run;
    return false;
}
