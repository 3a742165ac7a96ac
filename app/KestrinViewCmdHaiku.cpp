// Commands of the main view: entering, revising, deleting, undoing, reordering, selecting, moving and copying haiku.
#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Commands.h"
#include "app/KestrinView.h"
#include "app/ListDlg.h"
#include "app/MainFrm.h"
#include "app/SyousaiDlg.h"
#include "base/color/SpreadList.h"
#include "base/core/BitSet.h"
#include "childdlg/dbcontcld.h"
#include "childdlg/dbcontdlg.h"
#include "childdlg/msgdlg.h"
#include "childdlg/onlykudlg.h"
#include "data/ListFilter.h"
#include "data/NotebookCopy.h"
#include "data/SD_honbun.h"
#include "data/Settings.h"

namespace {

const char kOk[] = "確認(&X)";
const char kDeleteFailed[] =
    "削除に失敗しました。\nエラーコードは[%d]です。\n管理メニューの「データ復元」で、以前の\nデータに戻して下さい。";
const char kCopyFailed[] = "コピーに失敗しました。\nエラーコードは[%d]です。\n原因を取り除いて再試行して下さい。";

// Deleted haiku that are not purged yet count too, as they still hold table rows. makeRowSet sizes
// its set from this: 17 records ask for 17 / 8 + 1 = 3, and an empty notebook still asks for 1.
int32_t recordCount() { return static_cast<int32_t>(SD_honbun_info2(5)); }

// A set with room for every record of the open notebook.
bool makeRowSet(CBitSet* set) { return set->Create(recordCount() / 8 + 1) == 1; }

// The format must hold exactly one %s, which takes the program title. The text is cut at 511 bytes
// and returned as a string of its own, so it outlives the buffer.
std::string withTitle(const char* format)
{
    char text[512];
    std::snprintf(text, sizeof text, format, GetSettingText(kSetTitle));
    return text;
}

void noticeCode(QWidget* owner, const char* format, int code)
{
    char text[512];
    std::snprintf(text, sizeof text, format, code);
    CMsgDlg msg(owner);
    msg.ShowMessage1(kMsgExclamation, kOk, text);
}

// The table rows of the selected grid rows into set (not cleared first).
void collectSelection(CSpreadList* grid, CBitSet* set)
{
    for (int row : grid->GetSelectedRows()) {
        int record = -1;
        // A grid row that maps to no table row is passed over. The set holds table rows, never
        // grid rows, so it stays meaningful when the list is refilled in another order.
        if (grid->GetCellInfo(0, row, &record, nullptr, nullptr) && record >= 0) set->Set(record);
    }
}

// The revision snapshot before the input dialog opens: none in a special
// notebook; false when it failed (the frame showed its message).
bool snapshotBeforeInput(CKestrinView* view)
{
    // In a special notebook the first test already answers true, so no snapshot is tried and the
    // input dialog may open.
    return GetSettingInt(kSetSystemNotebook) == 1 || view->Frame()->TakeRevisionSnapshot() == 0;
}

// Runs the haiku input dialog (RunMode 0 new, 1 revise `record`), then
// refreshes the list on the haiku the cursor holds.
void runInputDialog(CKestrinView* view, int runMode, int record)
{
    CSyousaiDlg dlg;
    dlg.Run(runMode, view, record);
    if (runMode == 0) {
        view->AfterEdit(-1);
        return;
    }
    const int row = static_cast<int>(SD_honbun_info(2));
    // A cursor without a row must not be handed on: AfterEdit reads -1 as the last row and -2 as
    // no selection, so the first row is taken instead.
    view->AfterEdit(row >= 0 ? row : 0);
}

}  // namespace

bool CKestrinView::HaikuCommand(int id, bool run)
{
    switch (id) {
    case ID_HAIKU_NEW:
        // When the snapshot fails the dialog stays closed, yet the id still counts as handled.
        if (run && snapshotBeforeInput(this)) runInputDialog(this, 0, 0);
        return true;
    case ID_HAIKU_REVISE:
        if (run) OnReviseHaiku();
        return true;
    case ID_HAIKU_UNDO:
        if (run) OnUndoRevision();
        return true;
    case ID_HAIKU_DELETE:
        if (run) OnDeleteHaiku();
        return true;
    case ID_HAIKU_UNDELETE:
        if (run) OnUndeleteHaiku();
        return true;
    case ID_MOVE_TOP:
        if (run) MoveSelectedRows(0);
        return true;
    case ID_MOVE_BOTTOM:
        if (run) MoveSelectedRows(kMoveToEnd);
        return true;
    case ID_MOVE_BELOW_LAST:
        // Until a block has been moved, the remembered end is kMoveToEnd and the remembered first
        // row is 0, so these two commands then act like "to the bottom" and "to the top".
        if (run) MoveSelectedRows(lastMovedEnd_);
        return true;
    case ID_MOVE_ABOVE_LAST:
        if (run) MoveSelectedRows(lastMovedFirst_);
        return true;
    case ID_MOVE_TO_LINE:
        if (run) OnMoveToLine();
        return true;
    case ID_COPY_TO_NOTEBOOK:
    case ID_MOVE_TO_NOTEBOOK:
        if (run) OnCopyOrMoveToNotebook(id == ID_MOVE_TO_NOTEBOOK);
        return true;
    case ID_SELECT_ALL:
    case ID_SELECT_NONE:
    case ID_SELECT_INVERT:
        if (run) SelectRows(id);
        return true;
    default:
        return false;
    }
}

void CKestrinView::OnReviseHaiku()
{
    // Only the first selected row is revised, however many are selected; a negative row is turned
    // away by ReviseListRow.
    if (list_) ReviseListRow(list_->Grid()->GetNextSelected(-1));
}

void CKestrinView::ReviseListRow(int gridRow)
{
    if (!list_ || gridRow < 0) return;
    // The row is mapped after the snapshot: its save purges deleted haiku,
    // which renumbers the table rows.
    if (!snapshotBeforeInput(this)) return;
    const int record = RowToRecord(gridRow);
    if (record < 0) return;
    runInputDialog(this, 1, record);
}

int CKestrinView::GetSelectedRecords(CBitSet* set, bool widenChains)
{
    if (!list_ || !makeRowSet(set)) return 0;
    // collectSelection only adds rows, so the set has to start empty.
    set->ClearAll();
    collectSelection(list_->Grid(), set);
    if (set->Count() == 0) return 0;
    if (!widenChains) return set->Count();
    // Mode 0 is the widening for moves and copies; OnDeleteHaiku widens with mode 1 and therefore
    // collects its rows itself.
    return SD_honbun_expand(set, 0);
}

void CKestrinView::SelectRows(int how)
{
    if (!list_) return;
    CSpreadList* grid = list_->Grid();
    const unsigned both = kSpreadSelected | kSpreadFocused;
    switch (how) {
    // Row -1 addresses all rows. The last argument names the states to change and the middle one
    // their new values, so 0 in the next case clears both.
    case ID_SELECT_ALL: grid->SetItemState(-1, both, both); break;
    case ID_SELECT_NONE: grid->SetItemState(-1, 0, both); break;
    default: grid->InvertSelection(); break;
    }
}

void CKestrinView::MoveSelectedRows(int position)
{
    if (!list_) return;
    // A block never lands between a haiku and its derived haiku.
    CHaikuTable* table = SD_honbun_table();
    while (position > 0 && position < table->Count() && table->RowHas(position, kHaikuParentId)) --position;

    CBitSet set;
    // The position has been walked up to the head of its chain by now: with a haiku at row 5 and
    // derived haiku at 6 and 7, position 7 becomes 5. Positions at or past the end, kMoveToEnd
    // among them, stay as given.
    const int count = GetSelectedRecords(&set);
    if (count == 0) return;
    int32_t first = 0, moved = 0;
    if (SD_honbun_move(&set, position, &first, &moved) < 0) return;
    // The move renumbers table rows, so the display set is renewed before the grid is filled. The
    // refill gets -2 because the moved block is selected below.
    RefreshDisplaySet();
    list_->Refill(-2);

    CSpreadList* grid = list_->Grid();
    const int row = grid->FindRecordRow(first);
    if (row < 0) return;
    // The last grid row of the block, kept inside the grid: row 4 with count 3 gives 6, but in a
    // grid of 6 rows it gives 5.
    const int last = std::min(row + count, grid->GetItemCount()) - 1;
    const int columns = std::max(1, grid->GetColumnCount());
    QAbstractItemModel* model = grid->model();
    grid->selectionModel()->select(QItemSelection(model->index(row, 0), model->index(last, columns - 1)),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Selecting through the selection model does not move the current row, so the focus is set
    // separately.
    grid->SetItemState(row, kSpreadFocused, kSpreadFocused);
    grid->EnsureVisible(row, false);
    lastMovedFirst_ = first;
    // The end is exclusive: a block of 3 at table row 10 is kept as 10 and 13, and "below the
    // last" then inserts in front of row 13. Both are table rows and have to be shifted after each
    // purge.
    lastMovedEnd_ = first + count;
}

void CKestrinView::OnUndoRevision()
{
    // Each step runs only if the one before succeeded. Opening the notebook drops the snapshot, so
    // one undo uses it up.
    if (frame_->RestoreRevisionSnapshot() == 0 && OpenCurrentNotebook() == 1 && list_) list_->Refill(0);
}

void CKestrinView::OnDeleteHaiku()
{
    if (!list_) return;
    CBitSet set;
    if (!makeRowSet(&set)) return;
    set.ClearAll();
    collectSelection(list_->Grid(), &set);
    SD_honbun_expand(&set, 1);
    if (set.Count() == 0) return;
    CMsgDlg msg(frame_);
    if (msg.ShowMessage2(kMsgQuestion, "実行(&E)", "中止(&X)",
                         "選択されている俳句を削除します。\n派生句を持った原句が選択されていると、\n"
                         "配下の派生句ごと削除します。\nよろしいでしょうか。") != 1)
        return;
    const int code = SD_honbun_del(&set);
    SD_honbun_clearall();
    if (code != 0) noticeCode(frame_, kDeleteFailed, code);
    // The purge must come before AfterEdit. It takes out haiku deleted earlier, while those just
    // marked become deleted only in AfterEdit's index update, and so can still be undeleted. Both
    // steps also run after a failed delete, so the list shows what the table really holds.
    PurgeTable();
    AfterEdit(0);
}

void CKestrinView::OnUndeleteHaiku()
{
    CMsgDlg msg(frame_);
    if (msg.ShowMessage2(kMsgQuestion, "実行(&E)", "中止(&X)", "削除された俳句を元に戻します。\nよろしいでしょうか。") == 2)
        return;
    // Every haiku still marked as deleted comes back, with the state "new" rather than the one it
    // had before.
    SD_honbun_setstate(kStatusDeleted, kStatusNew);
    AfterEdit(0);
}

void CKestrinView::OnMoveToLine()
{
    if (!list_) return;
    CDbcontCld input(frame_);
    input.SetMode(2);
    input.SetText("");
    while (input.DoModal() == 1) {
        // Read as a decimal number: text that is none counts as 0.
        const long n = std::strtol(input.Text().c_str(), nullptr, 10);
        const int rows = list_->Grid()->GetItemCount();
        // The range is tested on the long, before the cast, so a huge number cannot shrink into a
        // valid line. A refused line shows the range and asks again, until the dialog is
        // cancelled.
        if (n >= 1 && n <= rows && MoveToGridLine(static_cast<int>(n))) return;
        char text[256];
        std::snprintf(text, sizeof text, "移動先の行番号は、以下の範囲で指定して\n下さい。\n1 ～ %d", rows);
        CMsgDlg msg(frame_);
        msg.ShowMessage1(kMsgExclamation, kOk, text);
    }
}

void CKestrinView::OnCopyOrMoveToNotebook(bool move)
{
    CBitSet set;
    // This set only tells whether there is anything to take, before the manager opens;
    // CopySelectionToNotebook collects the selection again.
    if (GetSelectedRecords(&set) == 0) return;
    CDbcontDlg manager(frame_);
    manager.SetMode(move ? kDbcontMoveTarget : kDbcontCopyTarget);
    if (manager.DoModal() != 1) return;
    CopySelectionToNotebook(manager.ChosenNumber(), move);
}

bool CKestrinView::MoveToGridLine(int line)
{
    if (!list_) return false;
    CSpreadList* grid = list_->Grid();
    if (line < 1 || line > grid->GetItemCount()) return false;
    int record = -1;
    if (!grid->GetCellInfo(0, line - 1, &record, nullptr, nullptr) || record < 0) return false;
    MoveSelectedRows(record);
    return true;
}

void CKestrinView::CopySelectionToNotebook(int target, bool move)
{
    CBitSet set;
    if (GetSelectedRecords(&set) == 0) return;
    CBitSet skipped;
    if (!makeRowSet(&skipped)) return;
    skipped.ClearAll();
    const std::string title = withTitle(move ? "%s - 別の俳句帳に移動" : "%s - 別の俳句帳にコピー");
    const int code = CopyToNotebook(&set, &skipped, target, this, title.c_str(),
                                    move ? "別の俳句帳に移動します。" : "別の俳句帳にコピーします。",
                                    uiport::kIconApplication);
    // A move deletes from the source only after the copy succeeded, so on failure the source haiku
    // all stay.
    if (code != 0) {
        noticeCode(frame_, kCopyFailed, code);
        return;
    }
    if (move && set.Count() > 0) {
        const int deleted = SD_honbun_del(&set);
        if (deleted != 0) noticeCode(frame_, kDeleteFailed, deleted);
        SD_honbun_clearall();
        // The skipped haiku are listed below over the table as the purges
        // leave it: this one (haiku deleted before) and the save's, which
        // takes out the moved haiku, deleted by the index update.
        FollowPurges(&skipped);
        PurgeTable();
        AfterEdit(0);
        // The target is written already: the source is written at once too,
        // so that no undo, discarded save or crash brings the moved haiku
        // back beside their copies.
        frame_->SaveIfModified(1, kSaveWithoutQuestion);
        // The set is local to this method, so the view must let go of it before the return. Its
        // rows are up to date by now for the dialog below.
        FollowPurges(nullptr);
    }
    if (skipped.Count() > 0) {
        COnlyKuDlg dlg(frame_);
        dlg.table = SD_honbun_table();
        dlg.records = &skipped;
        dlg.mode = kOnlyKuNotCopied;
        dlg.SetTexts(withTitle(move ? "%s - 移動できなかった俳句" : "%s - コピーできなかった俳句").c_str(),
                     move ? "移動先の俳句帳にも同じ俳句があったため、" : "コピー先の俳句帳にも同じ俳句があったため、",
                     move ? "以下の俳句は、移動することができませんでした。"
                          : "以下の俳句は、コピーすることができませんでした。");
        dlg.exec();
        // The completion message is shown only when no haiku was skipped.
        return;
    }
    CMsgDlg msg(frame_);
    msg.ShowMessage1(kMsgInformation, kOk, move ? "俳句の移動が完了しました。" : "俳句のコピーが完了しました。");
}
