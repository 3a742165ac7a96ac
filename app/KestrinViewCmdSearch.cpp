// Commands of the main view: search, narrowing, back one level, show all and the option settings.
#include "app/Commands.h"
#include "app/KestrinView.h"
#include "app/ListDlg.h"
#include "base/color/SpreadList.h"
#include "childdlg/OptionDlg.h"
#include "childdlg/SearchInpDlg.h"
#include "data/ListFilter.h"
#include "data/Settings.h"
#include "ph/PH_TateCtl.h"

bool CKestrinView::SearchCommand(int id, bool run)
{
    switch (id) {
    case ID_SEARCH:
    case ID_SHOW_ALL:
    case ID_SEARCH_PREVIOUS:
    case ID_OPTIONS:
        break;
    default:
        return false;
    }
    if (!run) return true;
    switch (id) {
    case ID_SEARCH: {
        CSearchInpDlg dlg(this);
        if (dlg.exec() != QDialog::Accepted) break;
        // The search has computed the shown rows; recomputing them would
        // only walk the table again (and forget the rows kept for going back).
        UpdateCountStatus();
        if (list_) list_->Refill(0);
        break;
    }
    case ID_SHOW_ALL:
        ShowAllHaiku();
        if (list_) list_->Refill(0);
        break;
    case ID_SEARCH_PREVIOUS:
        UndoSearch();
        if (list_) list_->Refill(0);
        break;
    case ID_OPTIONS: {
        COptionDlg dlg(this);
        dlg.exec();
        // The face again whatever the result; the vertical pane and the
        // dates read their options when they are drawn.
        if (list_) {
            list_->Grid()->SetFontFace(GetSettingText(kSetListFontName));
            list_->update();
            list_->Grid()->update();
            if (list_->Preview()) list_->Preview()->update();
        }
        break;
    }
    default:
        break;
    }
    return true;
}
