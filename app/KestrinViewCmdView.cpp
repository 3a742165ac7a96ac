// Commands of the main view: the list's look and order, the vertical pane, the season-word dialog,
// the rebuild of the search index and the society contacts page.
#include <cstdio>

#include "app/Commands.h"
#include "app/KestrinView.h"
#include "app/ListDlg.h"
#include "app/MainFrm.h"
#include "base/color/SpreadList.h"
#include "base/core/Launcher.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/kigodlg.h"
#include "childdlg/msgdlg.h"
#include "data/HaikuTable.h"
#include "data/KigoDictionary.h"
#include "data/ListFilter.h"
#include "data/SD_honbun.h"
#include "data/SearchIndex.h"
#include "data/Settings.h"

// Called with run false, this changes nothing and just tells whether the id belongs here: true for
// the ids in the switch, false for others. An id stays claimed when there is no list, so a sort
// without one is quietly done with.
bool CKestrinView::ViewCommand(int id, bool run)
{
    switch (id) {
    case ID_SORT_TEXT:
    case ID_SORT_SEASON:
    case ID_SORT_AUTHOR:
    case ID_SORT_DATE:
        if (run && list_) {
            const int key = id == ID_SORT_TEXT     ? kSortByText
                            : id == ID_SORT_SEASON ? kSortBySeason
                            : id == ID_SORT_AUTHOR ? kSortByAuthor
                                                   : kSortByDate;
            // 1000 + key: a menu sort never flips the direction.
            list_->SortBy(1000 + key);
        }
        return true;
    case ID_SORT_ASCENDING:
    case ID_SORT_DESCENDING:
        // Stored without sorting; SortBy reads the setting when it next sorts.
        if (run) SetSettingInt(kSetListSortDirection, id == ID_SORT_DESCENDING ? 1 : 0);
        return true;
    case ID_FONT_SMALL:
    case ID_FONT_MEDIUM:
    case ID_FONT_LARGE:
    case ID_FONT_LARGEST:
        if (run) {
            SetListFontSize(id == ID_FONT_SMALL ? 0 : id == ID_FONT_MEDIUM ? 1 : id == ID_FONT_LARGE ? 2 : 3);
        }
        return true;
    case ID_VERTICAL_PANE:
        if (run) {
            // Any non-zero value counts as on and goes to 0, and 0 goes to 1. Layout then reads
            // the setting back to show or hide the pane.
            SetSettingInt(kSetVerticalView, GetSettingInt(kSetVerticalView) != 0 ? 0 : 1);
            if (list_) list_->Layout();
        }
        return true;
    case ID_KIGO:
        if (run) OnKigoDictionary();
        return true;
    case ID_REBUILD_INDEX:
        if (run) OnRebuildIndex();
        return true;
    case ID_SOCIETY_LIST:
        if (run) OnSocietyList();
        return true;
    default:
        return false;
    }
}

void CKestrinView::SetListFontSize(int index)
{
    SetSettingInt(kSetListFontSize, index);
    if (!list_) return;
    CSpreadList* grid = list_->Grid();
    // Read before the scroll to row 0 below, which would lose the place.
    const int top = grid->GetTopIndex();
    grid->EnsureVisible(0, false);
    grid->SetFontSize(GetSettingInt(kSetListFontSize));
    // After SetFontSize, because the number and date columns are fitted to the font in use.
    list_->FitColumns();
    grid->viewport()->update();
    // From the bottom up, so that the remembered row ends at the top again.
    const int rows = grid->GetItemCount();
    // With top 0 the grid is already where it should be. With top 40 of 200 rows, the jump to row
    // 199 puts row 40 above the window, and bringing it back into view stops with it as the first
    // line.
    if (rows > 0 && top > 0) {
        grid->EnsureVisible(rows - 1, false);
        grid->EnsureVisible(top, false);
    }
}

// One dialog at a time: while kigoDlg_ is set, the command brings that window forward, restoring
// it if minimised, and loads nothing.
void CKestrinView::OnKigoDictionary()
{
    if (kigoDlg_) {
        kigoDlg_->showNormal();
        kigoDlg_->raise();
        kigoDlg_->activateWindow();
        return;
    }
    // The dictionary must load (result 1) before the dialog is made. After a failure kigoDlg_
    // stays unset, so the next command tries the load again.
    if (LoadKigoDictionary(this, uiport::kIconApplication, GetSettingText(kSetKigoFile)) != 1) {
        CMsgDlg msg(frame_);
        msg.ShowMessage1(kMsgExclamation, "確認(&X)",
                         "季語辞書の読み取りに失敗しました。\n管理メニューの「データ復元」で、以前の\nデータに戻して下さい。");
        return;
    }
    kigoDlg_ = new CKigoDlg(this);
    kigoDlg_->show();
    kigoDlg_->raise();
    kigoDlg_->activateWindow();
}

void CKestrinView::OnSocietyList() { OpenDocument(this, GetSettingText(kSetSocietyPageFile)); }

void CKestrinView::OnRebuildIndex()
{
    CMsgDlg msg(frame_);
    // 1 is the first button, 実行; any other answer leaves the index untouched.
    if (msg.ShowMessage2(kMsgQuestion, "実行(&E)", "中止(&X)",
                         "検索用インデックスの再作成を実行します。\nよろしいでしょうか。") != 1)
        return;
    char title[512];
    std::snprintf(title, sizeof title, "%s - データ登録", GetSettingText(kSetTitle));
    const int code =
        RebuildSearchIndex(this, title, "データの登録作業を行っています。", uiport::kIconApplication);
    // Codes 0 and 1 both go on to the refresh; from 2 up the code is shown to the user. The refill
    // comes last because binding the grid takes the display set as it stands at that moment.
    if (code < 2) {
        ShowAllHaiku();
        RefreshDisplaySet();
        UpdateCountStatus();
        if (list_) {
            list_->Refill(0);
            list_->Grid()->setFocus();
        }
        return;
    }
    char text[512];
    std::snprintf(text, sizeof text,
                  "検索用インデックスの作成に失敗しました。\nエラーコードは[%d]です。\n"
                  "管理メニューの「インデックス再作成」で\n検索用インデックスの修復を行って下さい。",
                  code);
    msg.ShowMessage1(kMsgExclamation, "確認(&X)", text);
}
