// The command table of the main view: which commands have a handler, when
// each is enabled, its check and radio marks, and the dispatch. Commands
// whose handlers are not built yet are listed but stay disabled, so that
// the menus, the tool bar and the pop-up keep their places.
#include <QApplication>

#include "app/Commands.h"
#include "app/KestrinApp.h"
#include "app/KestrinView.h"
#include "app/ListDlg.h"
#include "app/MainFrm.h"
#include "base/color/SpreadList.h"
#include "data/ListFilter.h"
#include "data/SD_honbun.h"
#include "data/SearchCondition.h"
#include "data/Settings.h"

namespace {

// True while the system notebook setting is 1. It is read anew at each call, so the update rules
// follow the setting without any state kept here.
bool special() { return GetSettingInt(kSetSystemNotebook) == 1; }

}  // namespace

// Offers a command to each area in turn; true when one of them took it.
bool CKestrinView::AreaCommand(int id, bool run)
{
    // The chain stops at the first area that answers true, so an id belongs to one area only: a
    // later area listing the same id would never be asked. The answer with run false decides
    // whether a command counts as available.
    return HaikuCommand(id, run) || ViewCommand(id, run) || NotebookCommand(id, run) ||
           BackupCommand(id, run) || SearchCommand(id, run) || PrintCommand(id, run) ||
           OnlineCommand(id, run) || CollectionCommand(id, run);
}

bool CKestrinView::IsCommandAvailable(int id) const
{
    switch (id) {
    case ID_APP_EXIT:
    case ID_APP_ABOUT:
    case ID_HELP_FINDER:
    case ID_VIEW_TOOLBAR:
    case ID_VIEW_STATUS_BAR:
    case ID_MANUAL_WORD:
    case ID_MANUAL_PDF:
        return true;
    default:
        // The area functions are not const because they act when run is true. The cast holds only
        // as long as an area changes nothing when run is false.
        return const_cast<CKestrinView*>(this)->AreaCommand(id, false);
    }
}

bool CKestrinView::IsCommandEnabled(int id) const
{
    // An id without a handler is turned away here, so the default case below means "handled, and
    // bound to no condition", not "unknown".
    if (!IsCommandAvailable(id)) return false;
    switch (id) {
    case ID_HAIKU_NEW:
    case ID_REBUILD_INDEX:
        return !special();
    case ID_HAIKU_REVISE:
    case ID_MOVE_TOP:
    case ID_MOVE_BOTTOM:
    case ID_MOVE_BELOW_LAST:
    case ID_MOVE_ABOVE_LAST:
    case ID_MOVE_TO_LINE:
    case ID_COPY_TO_NOTEBOOK:
    case ID_PRINT:
        return rowSelected();
    case ID_HAIKU_DELETE:
    case ID_MOVE_TO_NOTEBOOK:
        return !special() && rowSelected();
    case ID_HAIKU_UNDO:
        return frame_->Saver().HasSnapshot() != 0;
    case ID_HAIKU_UNDELETE:
        return SD_honbun_info2(6) != 0;
    case ID_SELECT_ALL:
    case ID_SELECT_NONE:
    case ID_SELECT_INVERT:
    case ID_COLLECTION_MAKE:
    case ID_SORT_TEXT:
    case ID_SORT_SEASON:
    case ID_SORT_AUTHOR:
    case ID_SORT_DATE:
        return listHasRows();
    case ID_NOTEBOOK_EXPORT:
        // Both conditions must hold: with rows shown, notebook 89999 can be exported and 90000
        // cannot.
        return listHasRows() && GetSettingInt(kSetCurrentNotebook) < 90000;
    case ID_SHOW_ALL:
        return GetSearchLevel() != 0;
    case ID_SEARCH_PREVIOUS:
        // Also after a first search, which it takes back to all haiku.
        return HasSearchHistory() != 0 || GetSearchLevel() != 0;
    case ID_MAIL_SEND: {
        // Before the list exists the count is 0 and mail stays disabled. The grid rows are counted
        // without their revision chains, as the mail command takes them: 100 rows pass, 101 do
        // not.
        const int n = list_ ? list_->Grid()->GetSelectedCount() : 0;
        return n >= 1 && n <= 100;
    }
    default:
        return true;
    }
}

bool CKestrinView::IsCommandCheckable(int id) const
{
    switch (id) {
    case ID_SORT_ASCENDING:
    case ID_SORT_DESCENDING:
    case ID_FONT_LARGEST:
    case ID_FONT_LARGE:
    case ID_FONT_MEDIUM:
    case ID_FONT_SMALL:
    case ID_VERTICAL_PANE:
    case ID_VIEW_TOOLBAR:
    case ID_VIEW_STATUS_BAR:
        return true;
    default:
        return false;
    }
}

bool CKestrinView::IsCommandChecked(int id) const
{
    switch (id) {
    // The two directions exclude each other, and a setting other than 0 or 1 marks neither. The
    // font sizes below work alike: only 3, 5, 7 and 9 carry a mark.
    case ID_SORT_ASCENDING: return GetSettingInt(kSetListSortDirection) == 0;
    case ID_SORT_DESCENDING: return GetSettingInt(kSetListSortDirection) == 1;
    case ID_FONT_LARGEST: return GetSettingInt(kSetListFontSize) == 9;
    case ID_FONT_LARGE: return GetSettingInt(kSetListFontSize) == 7;
    case ID_FONT_MEDIUM: return GetSettingInt(kSetListFontSize) == 5;
    case ID_FONT_SMALL: return GetSettingInt(kSetListFontSize) == 3;
    case ID_VERTICAL_PANE: return GetSettingInt(kSetVerticalView) != 0;
    case ID_VIEW_TOOLBAR: return frame_->ToolBarShown();
    case ID_VIEW_STATUS_BAR: return frame_->StatusBarShown();
    default: return false;
    }
}

void CKestrinView::OnCommand(int id)
{
    // The rule is asked again at dispatch, because the handlers rely on it: HaikuCommand, for one,
    // starts a delete without testing for a special notebook itself.
    if (!IsCommandEnabled(id)) return;
    switch (id) {
    case ID_APP_EXIT: frame_->close(); break;
    case ID_APP_ABOUT:
        if (CKestrinApp* app = CKestrinApp::Instance()) app->OnAppAbout();
        break;
    case ID_HELP_FINDER: frame_->OnHelpFinder(); break;
    case ID_VIEW_TOOLBAR: frame_->ShowToolBar(!frame_->ToolBarShown()); break;
    case ID_VIEW_STATUS_BAR: frame_->ShowStatusBar(!frame_->StatusBarShown()); break;
    case ID_MANUAL_WORD: frame_->OpenManualFolder(0); break;
    case ID_MANUAL_PDF: frame_->OpenManualFolder(1); break;
    // The result can be ignored, since the check above already found an area for this id.
    default: AreaCommand(id, true); break;
    }
    // Runs after every command that passed the check, also one the user cancelled, so marks and
    // enabling follow whatever the handler changed.
    frame_->UpdateCommandUI();
}
