// Commands of the main view: the manual backup and the restore.
#include "app/Commands.h"
#include "app/KestrinView.h"

bool CKestrinView::BackupCommand(int id, bool run)
{
    (void)id;
    (void)run;
    return false;
}
