// Commands of the main view: mail, the send history, the program update and the web links.
#include "app/Commands.h"
#include "app/KestrinView.h"
#include "app/MailSendDlg.h"
#include "base/core/BitSet.h"
#include "childdlg/MailRirekiListDlg.h"

namespace {

// The selected haiku, as they stand in the list (revision chains are not
// widened), go into the mail body.
void MailSend(CKestrinView* view)
{
    CBitSet selection;
    if (view->GetSelectedRecords(&selection, false) == 0) return;
    CMailSendDlg dlg(view);
    dlg.Run(&selection);
}

void MailHistory(CKestrinView* view)
{
    CMailRirekiListDlg dlg(view);
    dlg.Run();
}

}  // namespace

bool CKestrinView::OnlineCommand(int id, bool run)
{
    switch (id) {
    case ID_MAIL_SEND:
        if (run) MailSend(this);
        return true;
    case ID_MAIL_HISTORY:
        if (run) MailHistory(this);
        return true;
    default:
        return false;
    }
}
