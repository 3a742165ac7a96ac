// Commands of the main view: new notebook, the notebook manager, export and import.
#include <string>

#include "app/Commands.h"
#include "app/KestrinView.h"
#include "app/MainFrm.h"
#include "childdlg/ExportDlg.h"
#include "childdlg/ImportDlg.h"
#include "childdlg/dbcontdlg.h"
#include "childdlg/msgdlg.h"
#include "data/NotebookList.h"
#include "data/SD_honbun.h"
#include "data/Settings.h"

namespace {

const char kOk[] = "確認(&X)";

}  // namespace

bool CKestrinView::NotebookCommand(int id, bool run)
{
    switch (id) {
    case ID_NOTEBOOK_NEW:
    case ID_NOTEBOOK_OPEN:
    case ID_NOTEBOOK_EXPORT:
    case ID_NOTEBOOK_IMPORT:
        break;
    default:
        return false;
    }
    // Nothing may run before this point, because the availability check comes through here too.
    if (!run) return true;
    if (id == ID_NOTEBOOK_NEW) OnNewNotebook();
    if (id == ID_NOTEBOOK_OPEN) OnOpenNotebook();
    if (id == ID_NOTEBOOK_EXPORT) CExportDlg::Run(frame_, GetSettingInt(kSetCurrentNotebook));
    if (id == ID_NOTEBOOK_IMPORT) OnImportNotebook();
    return true;
}

void CKestrinView::OnNewNotebook()
{
    std::string name;
    // The name is asked first, so cancelling it leaves the open notebook unsaved and untouched.
    if (!AskNewNotebookName(frame_, name)) return;
    const int saved = frame_->SaveIfModified(1, kSaveBeforeReplace);
    if (saved == kSaveStay) {
        CMsgDlg(frame_).ShowMessage1(kMsgExclamation, kOk, "俳句帳の新規作成を中止しました。");
        return;
    }
    // Saved or discarded, the open notebook may be replaced; other results end the command without
    // a message here.
    if (saved != kSaveOk && saved != kSaveDiscarded) return;
    const int32_t number = AddNotebook(name.c_str());
    if (number < 0) {
        ShowAddNotebookFailure(frame_, number);
        return;
    }
    // Only a notebook that exists replaces the open one: a failed creation
    // leaves the open notebook and its changed flag as they were.
    SD_honbun_setchanged(0);
    openNotebook(number);
}

void CKestrinView::OnOpenNotebook()
{
    CDbcontDlg manager(frame_);
    manager.SetMode(kDbcontOpen);
    if (manager.DoModal() == 1) {
        openNotebook(manager.ChosenNumber());
    } else {
        // openNotebook renews the title itself, so only the other answers need it here.
        frame_->OnUpdateTitle();
    }
}

void CKestrinView::OnImportNotebook()
{
    int32_t number = -1;
    // A notebook is opened only if the dialog stored a number, as -1 stands for none, and did not
    // return 2.
    if (CImportDlg::Run(frame_, &number) != 2 && number != -1) openNotebook(number);
}

void CKestrinView::openNotebook(int32_t number)
{
    // The setting must be written first, since OpenCurrentNotebook takes the notebook to load from
    // it. The result of the open is not tested: after a failure the store is empty, and AfterEdit
    // brings the list in line with that. The setting keeps the new number either way.
    SetSettingInt(kSetCurrentNotebook, number);
    OpenCurrentNotebook();
    AfterEdit(0);
    frame_->OnUpdateTitle();
}
