/*
 * Takes one destination name, for a new entry or a rename, and stores it. Prepare loads the record
 * to change and fills the field, Run shows the dialog only if that worked, and accept checks,
 * writes, sorts and finds the entry again. The record passes through the store's working entry, so
 * the order clear, get or set, then put has to be kept.
 */
#include "app/ToukusakiListInfoInpDlg.h"

#include <QLabel>
#include <cstdio>
#include <string>

#include "base/color/ColorButton.h"
#include "base/color/ColorEdit.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/msgdlg.h"
#include "data/sd_to9saki.h"
#include "platform/text/qt/QtText.h"

namespace {

constexpr int kNameBytes = 80;

using msgdlg::Format;
using msgdlg::Notice;

}  // namespace

CToukuSakiListInfoInpDlg::CToukuSakiListInfoInpDlg(QWidget* parent) : CEntryInpDlg(parent)
{
    setObjectName(QStringLiteral("CToukuSakiListInfoInpDlg"));
    SetHelpResource(142);
    setFont(DialogFont("ＭＳ ゴシック", 14));
    const DialogUnits du(font());
    setFixedSize(du.x(184), du.y(62));

    prompt_ = new QLabel(this);
    prompt_->setObjectName(QStringLiteral("prompt"));
    prompt_->setGeometry(du.rect(4, 8, 176, 10));
    name_ = new CColorEdit(this);
    name_->setObjectName(QStringLiteral("name"));
    name_->setGeometry(du.rect(4, 20, 176, 12));
    MakeOkCancel(du.rect(85, 40, 45, 15), du.rect(135, 40, 45, 15));
    WatchField(name_);
}

CToukuSakiListInfoInpDlg::~CToukuSakiListInfoInpDlg() = default;

bool CToukuSakiListInfoInpDlg::Prepare(int runMode, int row)
{
    // Adding forces -1, so accept finds no row equal to row_ and treats an existing name at row 0
    // or above as a duplicate.
    row_ = runMode == 1 ? row : -1;
    resultRow_ = row_;
    if (!BeginRun(runMode, "CToukuSakiListInfoInpDlg")) return false;
    SD_to9saki_clear();
    if (runMode == 1) {
        const int rc = SD_to9saki_get(row_);
        if (rc != 0) {
            Notice(parentWidget(),
                   Format("指定の句会／投句先データを取得できませんでした。\nSD_to9saki_get( %d ) error=%d",
                          row_, rc));
            return false;
        }
    }
    initDialog();
    return true;
}

int CToukuSakiListInfoInpDlg::Run(int runMode, int row, int* resultRow)
{
    if (Prepare(runMode, row)) exec();
    if (resultRow) *resultRow = resultRow_;
    return result_;
}

void CToukuSakiListInfoInpDlg::initDialog()
{
    // While ready_ is 0 updateOk returns early, so filling the field below cannot switch OK on.
    ready_ = 0;
    SetDialogCaption(runMode_ == 0 ? "句会／投句先情報の追加" : "句会／投句先情報の変更");
    prompt_->setText(qFromCp932("句会／投句先名称を入力してください。"));
    name_->SetLimitText(kNameBytes);
    SetImeOnFocus(name_, true);
    std::string name;
    SD_to9saki_naiyo(name, 0);
    name_->SetWindowText(runMode_ == 0 ? std::string() : name);
    Filled();
    name_->setFocus();
}

void CToukuSakiListInfoInpDlg::updateOk()
{
    if (!ready_) return;
    // A rename needs an edit first, and a name of nothing but white space keeps OK off.
    ok_->setEnabled(changed_ == 1 && !dlgtext::TrimWhite(name_->GetWindowText()).empty());
}

void CToukuSakiListInfoInpDlg::accept()
{
    const std::string name = dlgtext::BlankControls(dlgtext::TrimWhite(name_->GetWindowText()));
    if (name.empty()) return Notice(this, "句会／投句先が入力されていません。");
    int found = -1;
    // A match on the record's own row is no duplicate: changing row 3 may keep its name, while a
    // match at row 5 is refused.
    if (SD_to9saki_find(name.c_str(), &found) == 0 && found != row_)
        return Notice(this, Format("句会／投句先名称 %s は既に存在します。", name.c_str()));
    int rc = SD_to9saki_set(0, name.c_str());
    if (rc != 0) return Notice(this, Format("句会／投句先項目保存に失敗しました。(%d)", rc));
    int written = -1;
    rc = SD_to9saki_put(runMode_ == 0 ? 1 : 0, &written);
    if (rc != 0) return Notice(this, Format("句会／投句先保存に失敗しました。(%d)", rc));
    // Sorting can move the entry, say from row 9 to row 2, so its row is looked up by name
    // afterwards; the duplicate check above makes that name identify it.
    SD_to9saki_sort(0);
    if (SD_to9saki_find(name.c_str(), &found) != 0)
        return Notice(this, Format("編集後の句会／投句先が見つかりません。(%s)\n", name.c_str()));
    resultRow_ = found;
    // Set only after the steps above have succeeded; an earlier return leaves the dialog open for
    // another try.
    result_ = 1;
    QDialog::accept();
}
