// Commands of the main view: mail, the send history, the program update and the web links.
#include "app/Commands.h"
#include "app/KestrinView.h"

bool CKestrinView::OnlineCommand(int id, bool run)
{
    (void)id;
    (void)run;
    return false;
}
