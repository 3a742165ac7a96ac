/*
 * Feeds the list through a callback that reads each cell from the store by record number, so the
 * store must stay alive while the dialog shows it. Opening, sorting, adding and deleting refill
 * the list, while a change only repaints it. A stored add or change and a successful delete also
 * forget the sort, so the next header click counts as a first one. The selected row is found again
 * by mail address after a sort, and by the record the input dialog reports after an add or change.
 */
#include "childdlg/AdrBookListDlg.h"

#include "base/color/SpreadList.h"
#include "childdlg/AdrBookInfoInpDlg.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/msgdlg.h"
#include "data/SD_AdrBook.h"

namespace {

using msgdlg::Format;
using msgdlg::Notice;

const char kChooseEntry[] = "アドレス帳情報を選択して下さい。";

}  // namespace

CAdrBookListDlg::CAdrBookListDlg(QWidget* parent)
    : CRecordListDlg(parent,
                     {"ＭＳ Ｐゴシック", "アドレス帳", CSpreadList::StyleSingleSel | CSpreadList::StyleShowSelAlways, 251,
                      157, 186, 200, 160, 135},
                     kChooseEntry)
{
    setObjectName(QStringLiteral("CAdrBookListDlg"));
    connect(list_, &CSpreadList::columnClicked, this, &CAdrBookListDlg::OnColumnClick);
}

CAdrBookListDlg::~CAdrBookListDlg() = default;

void CAdrBookListDlg::Prepare(CSD_AdrBook* store, const char* currentAddress)
{
    beginPrepare();
    current_ = currentAddress ? currentAddress : "";
    store_ = store;
    sortDirection_ = -1;
    sortField_ = -1;
    SetDialogCaption("アドレス帳の選択");
    fillList();
    int32_t record = -1;
    // find gives 0 on a match. The rows must already be filled in, or there would be nothing to
    // select.
    if (store_ && store_->find(kAdrMail, current_.c_str(), &record) == 0) selectRecord(record);
    ready();
}

int CAdrBookListDlg::Run(CSD_AdrBook* store, const char* currentAddress, int32_t* chosenRecord)
{
    Prepare(store, currentAddress);
    exec();
    if (chosenRecord) *chosenRecord = pickedRecord_;
    return picked_;
}

// Expects a store: fillList checks for null before calling, and OnChange calls only after an entry
// was stored.
void CAdrBookListDlg::emptyCursors()
{
    store_->clear();
    store_->clear2();
}

void CAdrBookListDlg::fillList()
{
    if (!store_) return;
    emptyCursors();
    static const SpreadColumnDef columns[] = {
        {"氏名", 150, SpreadLeft, kSpreadCallbackFlag | kAdrName},
        {"メールアドレス", 295, SpreadLeft, kSpreadCallbackFlag | kAdrMail},
        {nullptr, 0, 0, 0},
    };
    CSD_AdrBook* store = store_;
    auto text = [store](CSpreadList*, int record, std::uint32_t field, int, int, char* out) {
        // The record is loaded first, then its field copied out. The mask strips the callback flag
        // from the column definition and leaves the field number. A failed load writes nothing to
        // out.
        if (store->get2(record) != 0) return 0;
        store->naiyo2(out, kSpreadTextBytes, static_cast<int32_t>(field & 0xFF));
        return 0;
    };
    auto* table = reinterpret_cast<CZfvTable*>(store_->info(kAdrInfoTable));
    list_->SetData(table, columns, text, nullptr, kSpreadExGridLines | kSpreadExInfoTip | kSpreadExFullRowSelect,
                   GetSysColor(SysColor::WindowText), GetSysColor(SysColor::Window));
    list_->SetFontSize(6);
    // A double click closes as by the close box; Run reports the pick.
    hookList(true);
}

void CAdrBookListDlg::OnColumnClick(int column)
{
    if (column != 0 && column != 1) return;
    std::string address;
    const int32_t selected = selectedRecord();
    // The address is copied before the sort because the selection is restored by value, not by the
    // old record number.
    const bool remember = selected >= 0 && store_->get2(selected) == 0 && store_->naiyo2(address, kAdrMail) == 0;
    // The first click sorts with direction 0, a second on the same column gives 1, a third 0
    // again. Changing column keeps the direction: name, name, address ends with the addresses
    // sorted in direction 1.
    if (sortDirection_ == -1)
        sortDirection_ = 0;
    else if (column == sortField_)
        sortDirection_ = sortDirection_ == 0 ? 1 : 0;
    store_->sort(column == 0 ? kAdrName : kAdrMail, sortDirection_);
    sortField_ = column;
    list_->SetItemState(-1, 0, kSpreadSelected | kSpreadFocused);
    fillList();
    int32_t record = -1;
    if (remember && store_->find(kAdrMail, address.c_str(), &record) == 0) selectRecord(record);
    updateButtons();
    list_->setFocus();
}

void CAdrBookListDlg::OnAdd()
{
    CAdrBookInfoInpDlg dlg(this);
    int32_t record = -1;
    if (dlg.Run(store_, 0, -1, &record) == 1) {
        sortDirection_ = -1;
        sortField_ = -1;
        fillList();
        selectRecord(record);
        updateButtons();
    }
    list_->setFocus();
}

void CAdrBookListDlg::OnChange()
{
    const int32_t record = selectedRecord();
    if (record < 0) {
        Notice(this, kChooseEntry);
    } else {
        CAdrBookInfoInpDlg dlg(this);
        int32_t changed = -1;
        if (dlg.Run(store_, 1, record, &changed) == 1) {
            // No refill is needed here: the cell texts come from the store, so repainting the
            // viewport shows the new values.
            emptyCursors();
            sortDirection_ = -1;
            sortField_ = -1;
            list_->SetItemState(-1, 0, kSpreadSelected | kSpreadFocused);
            selectRecord(changed);
            list_->viewport()->update();
            updateButtons();
        }
    }
    list_->setFocus();
}

void CAdrBookListDlg::OnDelete()
{
    const int32_t record = selectedRecord();
    if (record < 0) {
        Notice(this, kChooseEntry);
    } else {
        if (confirmDelete(
                "指定のアドレス帳情報を削除します。\nいったん削除したアドレス帳情報は復元できません。\nよろしいですか？")) {
            const int32_t rc = store_->del(record);
            // Success is 1 here, unlike get2, naiyo2 and find, where it is 0.
            if (rc == 1) {
                sortDirection_ = -1;
                sortField_ = -1;
                fillList();
                updateButtons();
            } else {
                Notice(this, Format("アドレス帳情報の削除に失敗しました。\nCSD_AdrBook.del( %d ) error=%d", record, rc));
            }
        }
    }
    list_->setFocus();
}
