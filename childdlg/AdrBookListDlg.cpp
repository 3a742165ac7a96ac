#include "childdlg/AdrBookListDlg.h"

#include <QGroupBox>

#include "base/color/ColorButton.h"
#include "base/color/SpreadList.h"
#include "childdlg/AdrBookInfoInpDlg.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/msgdlg.h"
#include "data/SD_AdrBook.h"
#include "platform/text/qt/QtText.h"

namespace {

using msgdlg::Format;
using msgdlg::Notice;

const char kChooseEntry[] = "アドレス帳情報を選択して下さい。";

}  // namespace

CAdrBookListDlg::CAdrBookListDlg(QWidget* parent) : CKestrinDialog(parent)
{
    setObjectName(QStringLiteral("CAdrBookListDlg"));
    setFont(TemplateFont("ＭＳ Ｐゴシック", 14));
    const DialogUnits du(font());
    setFixedSize(du.x(251), du.y(157));

    auto* group = new QGroupBox(qFromCp932("アドレス帳"), this);
    group->setGeometry(du.rect(5, 5, 240, 125));
    list_ = new CSpreadList(this, CSpreadList::StyleSingleSel | CSpreadList::StyleShowSelAlways);
    list_->setObjectName(QStringLiteral("list"));
    list_->setGeometry(du.rect(9, 16, 186, 109));

    struct Btn {
        CColorButton** button;
        const char* caption;
        const char* name;
        int x, y;
    };
    const Btn buttons[] = {
        {&add_, "追加(&A)", "add", 200, 25},       {&change_, "変更(&C)", "change", 200, 45},
        {&delete_, "削除(&D)", "delete", 200, 65}, {&pick_, "選択(&S)", "pick", 160, 135},
        {&cancel_, "中止(&E)", "cancel", 205, 135},
    };
    for (const Btn& b : buttons) {
        *b.button = new CColorButton(std::string_view(b.caption), this);
        (*b.button)->setObjectName(QString::fromLatin1(b.name));
        (*b.button)->setGeometry(du.rect(b.x, b.y, 40, 16));
        (*b.button)->setAutoDefault(false);
    }
    connect(add_, &QAbstractButton::clicked, this, &CAdrBookListDlg::OnAdd);
    connect(change_, &QAbstractButton::clicked, this, &CAdrBookListDlg::OnChange);
    connect(delete_, &QAbstractButton::clicked, this, &CAdrBookListDlg::OnDelete);
    connect(pick_, &QAbstractButton::clicked, this, &CAdrBookListDlg::accept);
    connect(cancel_, &QAbstractButton::clicked, this, &CAdrBookListDlg::reject);
    connect(list_, &CSpreadList::columnClicked, this, &CAdrBookListDlg::OnColumnClick);
}

CAdrBookListDlg::~CAdrBookListDlg() = default;

void CAdrBookListDlg::Prepare(CSD_AdrBook* store, const char* currentAddress)
{
    chosen_ = 0;
    chosenRecord_ = -1;
    current_ = currentAddress ? currentAddress : "";
    store_ = store;
    sortDirection_ = -1;
    sortField_ = -1;
    ready_ = 0;
    SetDialogCaption("アドレス帳の選択");
    fillList();
    int32_t record = -1;
    if (store_ && store_->find(kAdrMail, current_.c_str(), &record) == 0) selectRecord(record);
    ready_ = 1;
    updateButtons();
    list_->setFocus();
}

int CAdrBookListDlg::Run(CSD_AdrBook* store, const char* currentAddress, int32_t* chosenRecord)
{
    Prepare(store, currentAddress);
    exec();
    if (chosenRecord) *chosenRecord = chosenRecord_;
    return chosen_;
}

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
        if (store->get2(record) != 0) return 0;
        store->naiyo2(out, kSpreadTextBytes, static_cast<int32_t>(field & 0xFF));
        return 0;
    };
    auto* table = reinterpret_cast<CZfvTable*>(store_->info(kAdrInfoTable));
    list_->SetData(table, columns, text, nullptr, kSpreadExGridLines | kSpreadExInfoTip | kSpreadExFullRowSelect,
                   GetSysColor(SysColor::WindowText), GetSysColor(SysColor::Window));
    list_->SetFontSize(6);
    list_->SetCallbacks(nullptr,
                        [this](CSpreadList*, int, int, SpreadRect, int, int row) {
                            if (row < 0 || row >= list_->GetItemCount()) return;
                            int record = -1;
                            list_->GetCellInfo(0, row, &record, nullptr, nullptr);
                            chosenRecord_ = record;
                            chosen_ = 1;
                            // Closed as by the close box; Run reports the pick.
                            QDialog::reject();
                        },
                        nullptr, nullptr, nullptr, 0);
    list_->CacheHintCallback = [this](CSpreadList*, const SpreadCacheHint&) { updateButtons(); };
    list_->SelChangeCallback = [this](CSpreadList*) { updateButtons(); };
}

void CAdrBookListDlg::selectRecord(int32_t record)
{
    const int row = list_->FindRecordRow(record);
    if (row < 0) return;
    list_->SetItemState(row, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
    list_->SetSelectionMark(row);
    list_->EnsureVisible(row, false);
}

int32_t CAdrBookListDlg::selectedRecord() const
{
    const int row = list_->GetNextSelected(-1);
    if (row < 0) return -1;
    int record = -1;
    list_->GetCellInfo(0, row, &record, nullptr, nullptr);
    return record;
}

void CAdrBookListDlg::updateButtons()
{
    if (!ready_) return;
    const bool selected = list_->GetNextSelected(-1) >= 0;
    change_->setEnabled(selected);
    delete_->setEnabled(selected);
    pick_->setEnabled(selected);
    add_->setEnabled(true);
}

void CAdrBookListDlg::accept()
{
    const int32_t record = selectedRecord();
    if (record < 0) return Notice(this, kChooseEntry);
    chosenRecord_ = record;
    chosen_ = 1;
    QDialog::accept();
}

void CAdrBookListDlg::OnColumnClick(int column)
{
    if (column != 0 && column != 1) return;
    std::string address;
    const int32_t selected = selectedRecord();
    const bool remember = selected >= 0 && store_->get2(selected) == 0 && store_->naiyo2(address, kAdrMail) == 0;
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
        CMsgDlg ask(this);
        const int answer = ask.ShowMessage2(
            kMsgInformation, "はい(&Y)", "いいえ(&N)",
            "指定のアドレス帳情報を削除します。\nいったん削除したアドレス帳情報は復元できません。\nよろしいですか？");
        if (answer == 1) {
            const int32_t rc = store_->del(record);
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
