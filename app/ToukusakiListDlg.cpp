#include "app/ToukusakiListDlg.h"

#include <QGroupBox>
#include <cstdio>
#include <cstring>

#include "app/ToukusakiListInfoInpDlg.h"
#include "base/color/ColorButton.h"
#include "base/color/SpreadList.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/msgdlg.h"
#include "data/sd_to9saki.h"
#include "platform/text/qt/QtText.h"

namespace {

using msgdlg::Notice;

}  // namespace

CToukusakiListDlg::CToukusakiListDlg(QWidget* parent) : CKestrinDialog(parent)
{
    setObjectName(QStringLiteral("CToukusakiListDlg"));
    SetHelpResource(141);
    setFont(TemplateFont("ＭＳ ゴシック", 14));
    const DialogUnits du(font());
    setFixedSize(du.x(201), du.y(162));

    auto* group = new QGroupBox(qFromCp932("句会／投句先一覧"), this);
    group->setGeometry(du.rect(5, 5, 190, 125));
    list_ = new CSpreadList(this, CSpreadList::StyleSingleSel | CSpreadList::StyleShowSelAlways |
                                      CSpreadList::StyleNoSortHeader);
    list_->setObjectName(QStringLiteral("list"));
    list_->setGeometry(du.rect(9, 16, 136, 109));

    struct Btn {
        CColorButton** button;
        const char* caption;
        const char* name;
        int x, y;
    };
    const Btn buttons[] = {
        {&add_, "追加(&A)", "add", 150, 25},       {&change_, "変更(&C)", "change", 150, 45},
        {&delete_, "削除(&D)", "delete", 150, 65}, {&pick_, "選択(&S)", "pick", 110, 140},
        {&cancel_, "中止(&E)", "cancel", 155, 140},
    };
    for (const Btn& b : buttons) {
        *b.button = new CColorButton(std::string_view(b.caption), this);
        (*b.button)->setObjectName(QString::fromLatin1(b.name));
        (*b.button)->setGeometry(du.rect(b.x, b.y, 40, 16));
        (*b.button)->setAutoDefault(false);
    }
    connect(add_, &QAbstractButton::clicked, this, &CToukusakiListDlg::OnAdd);
    connect(change_, &QAbstractButton::clicked, this, &CToukusakiListDlg::OnChange);
    connect(delete_, &QAbstractButton::clicked, this, &CToukusakiListDlg::OnDelete);
    connect(pick_, &QAbstractButton::clicked, this, &CToukusakiListDlg::accept);
    connect(cancel_, &QAbstractButton::clicked, this, &CToukusakiListDlg::reject);
}

CToukusakiListDlg::~CToukusakiListDlg() = default;

void CToukusakiListDlg::Prepare(const char* name)
{
    picked_ = 0;
    pickedRow_ = -1;
    name_ = name ? name : "";
    ready_ = 0;
    SetDialogCaption("句会／投句先の選択");
    loadList();
    int row = -1;
    if (SD_to9saki_find(name_.c_str(), &row) == 0) selectRow(row);
    ready_ = 1;
    updateButtons();
    list_->setFocus();
}

int CToukusakiListDlg::Run(const char* name, int* pickedRow)
{
    Prepare(name);
    exec();
    if (pickedRow) *pickedRow = pickedRow_;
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
    auto text = [](CSpreadList*, int record, std::uint32_t, int, int, char* out) {
        if (SD_to9saki_get2(record) != 0) return 0;
        SD_to9saki_naiyo2(out, kSpreadTextBytes, 0);
        return 0;
    };
    auto* table = reinterpret_cast<CZfvTable*>(SD_to9saki_info(0));
    list_->SetData(table, columns, text, nullptr, kSpreadExGridLines | kSpreadExFullRowSelect,
                   GetSysColor(SysColor::WindowText), GetSysColor(SysColor::Window));
    list_->SetFontSize(6);
    list_->SetCallbacks(nullptr,
                        [this](CSpreadList*, int, int, SpreadRect, int, int row) {
                            if (row < 0 || row >= list_->GetItemCount()) return;
                            int record = -1;
                            list_->GetCellInfo(0, row, &record, nullptr, nullptr);
                            pickedRow_ = record;
                            picked_ = 1;
                            QDialog::accept();
                        },
                        nullptr, nullptr, nullptr, 0);
    list_->CacheHintCallback = [this](CSpreadList*, const SpreadCacheHint&) { updateButtons(); };
    list_->SelChangeCallback = [this](CSpreadList*) { updateButtons(); };
}

void CToukusakiListDlg::selectRow(int record)
{
    const int row = list_->FindRecordRow(record);
    if (row < 0) return;
    list_->SetItemState(row, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
    list_->SetSelectionMark(row);
    list_->EnsureVisible(row, false);
}

int CToukusakiListDlg::selectedRecord() const
{
    const int row = list_->GetNextSelected(-1);
    if (row < 0) return -1;
    int record = -1;
    list_->GetCellInfo(0, row, &record, nullptr, nullptr);
    return record;
}

void CToukusakiListDlg::updateButtons()
{
    if (!ready_) return;
    const bool selected = list_->GetNextSelected(-1) >= 0;
    change_->setEnabled(selected);
    delete_->setEnabled(selected);
    pick_->setEnabled(selected);
}

void CToukusakiListDlg::accept()
{
    const int record = selectedRecord();
    if (record < 0) return Notice(this, "句会／投句先を選択して下さい。");
    pickedRow_ = record;
    picked_ = 1;
    QDialog::accept();
}

void CToukusakiListDlg::OnAdd()
{
    CToukuSakiListInfoInpDlg dlg(this);
    int row = -1;
    if (dlg.Run(0, -1, &row) == 1) {
        loadList();
        selectRow(row);
        updateButtons();
    }
    list_->setFocus();
}

void CToukusakiListDlg::OnChange()
{
    const int record = selectedRecord();
    if (record < 0) {
        Notice(this, "句会／投句先を選択して下さい。");
    } else {
        CToukuSakiListInfoInpDlg dlg(this);
        int row = -1;
        if (dlg.Run(1, record, &row) == 1) {
            SD_to9saki_clear();
            SD_to9saki_clear2();
            list_->SetItemState(-1, 0, kSpreadSelected | kSpreadFocused);
            selectRow(row);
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
        Notice(this, "句会／投句先を選択して下さい。");
    } else {
        CMsgDlg ask(this);
        const int answer = ask.ShowMessage2(
            kMsgInformation, "はい(&Y)", "いいえ(&N)",
            "指定の句会／投句先情報を削除します。\nいったん削除した句会／投句先情報は復元できません。\nよろしいですか？");
        if (answer == 1) {
            const int rc = SD_to9saki_del(record);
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
