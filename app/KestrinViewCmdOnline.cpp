// Commands of the main view: mail, the send history, the program update and the web links.
#include <QMetaObject>

#include "app/Commands.h"
#include "app/KestrinView.h"
#include "app/MailSendDlg.h"
#include "app/MainFrm.h"
#include "base/core/BitSet.h"
#include "base/core/Launcher.h"
#include "childdlg/MailRirekiListDlg.h"
#include "childdlg/UpdateProc.h"
#include "data/OnlineSettings.h"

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
    case ID_PROGRAM_UPDATE:
        if (run) OnProgramUpdate();
        return true;
    case ID_WEB_LINK:
        if (run) OnWebLink();
        return true;
    default:
        return false;
    }
}

void CKestrinView::OnProgramUpdate()
{
    CMainFrame* frame = frame_;
    CUpdateProc update;
    // Once the package runs, nothing may be saved or backed up over what it
    // installs: the program closes without either.
    update.Run(this, uiport::kIconApplication, [frame] {
        frame->Saver().DisableSaving();
        QMetaObject::invokeMethod(frame, "close", Qt::QueuedConnection);
    });
}

void CKestrinView::OnWebLink()
{
    std::string url;
    if (GetUrlGetDtInfo(url) != 1) return;
    OpenDocument(this, url.c_str());
}
