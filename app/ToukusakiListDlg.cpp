/*
 * Drives a pick-one list over the destination store. Prepare fills the list and preselects a row
 * by name, Run then shows the dialog and hands back the picked row, and the add, change and delete
 * handlers edit the store and bring the list and its selection back in line. Row text comes from
 * the store through a callback, so record numbers here are store rows and can shift after an edit.
 */
#include "app/ToukusakiListDlg.h"

#include <cstdio>
#include <cstring>

#include "app/ToukusakiListInfoInpDlg.h"
#include "base/color/SpreadList.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/msgdlg.h"
#include "data/sd_to9saki.h"

namespace {

using msgdlg::Notice;

const char kChooseDestination[] = "句会／投句先を選択して下さい。";

}  // namespace

CToukusakiListDlg::CToukusakiListDlg(QWidget* parent)
    : CRecordListDlg(parent,
                     {"ＭＳ ゴシック", "句会／投句先一覧",
                      CSpreadList::StyleSingleSel | CSpreadList::StyleShowSelAlways | CSpreadList::StyleNoSortHeader,
                      201, 162, 136, 150, 110, 140},
                     kChooseDestination)
{
    setObjectName(QStringLiteral("CToukusakiListDlg"));
    SetHelpResource(141);
}

CToukusakiListDlg::~CToukusakiListDlg() = default;

void CToukusakiListDlg::Prepare(const char* name)
{
    beginPrepare();
    name_ = name ? name : "";
    SetDialogCaption("句会／投句先の選択");
    loadList();
    int row = -1;
    // The lookup returns 0 on a match; for an unknown name nothing is selected from here and row
    // stays unused.
    if (SD_to9saki_find(name_.c_str(), &row) == 0) selectRecord(row);
    ready();
}

int CToukusakiListDlg::Run(const char* name, int* pickedRow)
{
    Prepare(name);
    exec();
    if (pickedRow) *pickedRow = pickedRecord_;
    return picked_;
}

void CToukusakiListDlg::loadList()
{
    SD_to9saki_clear();
    SD_to9saki_clear2();
    static const SpreadColumnDef columns[] = {
        {"句会／投句先名称", 306, SpreadLeft, kSpreadCallbackFlag | 0},
        {nullptr, 0, 0, 0},
    };
    // Fetches the record through the get2/naiyo2 pair, while the input dialog works through
    // get/naiyo. If the fetch fails, out is left as it was; the return value is 0 either way.
    auto text = [](CSpreadList*, int record, std::uint32_t, int, int, char* out) {
        if (SD_to9saki_get2(record) != 0) return 0;
        SD_to9saki_naiyo2(out, kSpreadTextBytes, 0);
        return 0;
    };
    auto* table = reinterpret_cast<CZfvTable*>(SD_to9saki_info(0));
    list_->SetData(table, columns, text, nullptr, kSpreadExGridLines | kSpreadExFullRowSelect,
                   GetSysColor(SysColor::WindowText), GetSysColor(SysColor::Window));
    list_->SetFontSize(6);
    hookList(false);
}

void CToukusakiListDlg::OnAdd()
{
    CToukuSakiListInfoInpDlg dlg(this);
    int row = -1;
    if (dlg.Run(0, -1, &row) == 1) {
        // The record count has changed, so the list is set up afresh before the new row is
        // selected in it.
        loadList();
        selectRecord(row);
        updateButtons();
    }
    list_->setFocus();
}

void CToukusakiListDlg::OnChange()
{
    const int record = selectedRecord();
    if (record < 0) {
        Notice(this, kChooseDestination);
    } else {
        CToukuSakiListInfoInpDlg dlg(this);
        int row = -1;
        if (dlg.Run(1, record, &row) == 1) {
            SD_to9saki_clear();
            SD_to9saki_clear2();
            // A rename keeps the count but can move the entry in the sorted store: row 5 may come
            // back as row 0. The old selection is therefore dropped before the returned row is
            // selected, and a repaint is enough to fetch the new texts.
            list_->SetItemState(-1, 0, kSpreadSelected | kSpreadFocused);
            selectRecord(row);
            list_->viewport()->update();
            updateButtons();
        }
    }
    list_->setFocus();
}

void CToukusakiListDlg::OnDelete()
{
    const int record = selectedRecord();
    if (record < 0) {
        Notice(this, kChooseDestination);
    } else {
        if (confirmDelete(
                "指定の句会／投句先情報を削除します。\nいったん削除した句会／投句先情報は復元できません。\nよろしいですか？")) {
            const int rc = SD_to9saki_del(record);
            // Deleting reports success as 1, unlike the find and get calls, where 0 is success.
            if (rc == 1) {
                loadList();
                updateButtons();
            } else {
                char text[256];
                std::snprintf(text, sizeof text,
                              "句会／投句先情報の削除に失敗しました。\nSD_to9saki_del( %d ) error=%d", record, rc);
                Notice(this, text);
            }
        }
    }
    list_->setFocus();
}
