/*
 * Lets the user add an address-book entry or change an existing one, as a name and a mail address
 * held in a CSD_AdrBook the caller supplies. Run first has Prepare set up the store, the online
 * settings and the fields, and shows the dialog only if that succeeds. Run mode 1 edits the given
 * record; the caption and the put flag treat mode 0 as an addition. The accept step checks the
 * input, writes it through the store and looks the entry up again, and Run hands the record number
 * found there back to its caller.
 */
#include "childdlg/AdrBookInfoInpDlg.h"

#include <QLabel>

#include "base/color/ColorButton.h"
#include "base/color/ColorEdit.h"
#include "base/color/ColorStatic.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/LogView.h"
#include "childdlg/msgdlg.h"
#include "data/MailAddress.h"
#include "data/OnlineSettings.h"
#include "data/SD_AdrBook.h"
#include "platform/text/qt/QtText.h"

namespace {

constexpr int kFieldBytes = 127;

using msgdlg::Format;
using msgdlg::Notice;

}  // namespace

CAdrBookInfoInpDlg::CAdrBookInfoInpDlg(QWidget* parent) : CEntryInpDlg(parent)
{
    setObjectName(QStringLiteral("CAdrBookInfoInpDlg"));
    setFont(DialogFont("ＭＳ Ｐゴシック", 14));
    // Dialog units are derived from the font, so the font must be set before this line; every size
    // and position below depends on it.
    const DialogUnits du(font());
    setFixedSize(du.x(216), du.y(91));

    auto* nameCaption = new QLabel(qFromCp932("名前"), this);
    nameCaption->setGeometry(du.rect(5, 5, 50, 12));
    name_ = new CColorEdit(this);
    name_->setObjectName(QStringLiteral("name"));
    name_->setGeometry(du.rect(55, 5, 155, 12));
    auto* addressCaption = new QLabel(qFromCp932("メールアドレス"), this);
    addressCaption->setGeometry(du.rect(5, 25, 50, 12));
    address_ = new CColorEdit(this);
    address_->setObjectName(QStringLiteral("address"));
    address_->setGeometry(du.rect(55, 25, 155, 12));
    label_ = new CColorStatic(this, CColorStatic::StyleSunken);
    label_->setObjectName(QStringLiteral("label"));
    label_->setGeometry(du.rect(5, 40, 205, 25));
    MakeOkCancel(du.rect(115, 70, 44, 16), du.rect(165, 70, 45, 16));
    detail_ = new CColorButton(std::string_view("詳細"), this);
    detail_->setObjectName(QStringLiteral("detail"));
    detail_->setGeometry(du.rect(5, 70, 20, 12));
    detail_->hide();
    detail_->setEnabled(false);
    // In a QDialog, Enter can press an auto-default button; turning this off keeps Enter in a
    // field from opening the detail view.
    detail_->setAutoDefault(false);

    connect(detail_, &QAbstractButton::clicked, this, &CAdrBookInfoInpDlg::onDetail);
    for (CColorEdit* field : {name_, address_}) WatchField(field);
}

CAdrBookInfoInpDlg::~CAdrBookInfoInpDlg() = default;

// Outside mode 1 the record argument is ignored and record_ becomes -1. The result record is set
// before anything can fail, so after a failure or a cancel Run still reports the edited record, or
// -1 for an addition.
bool CAdrBookInfoInpDlg::Prepare(CSD_AdrBook* store, int runMode, int32_t record)
{
    store_ = store;
    record_ = runMode == 1 ? record : -1;
    resultRecord_ = record_;
    if (!BeginRun(runMode, "CAdrBookInfoInpDlg")) return false;
    if (!store_) return false;
    // The clear must come before get, which loads the entry to edit; an addition goes on from the
    // cleared store.
    store_->clear();
    if (runMode == 1) {
        const int32_t rc = store_->get(record_);
        if (rc != 0) {
            // The message belongs to the parent window because this dialog is not on screen yet.
            Notice(parentWidget(),
                   Format("指定のアドレス帳情報を取得できませんでした。\nCSD_AdrBook.get( %d ) error=%d", record_, rc));
            return false;
        }
    }
    if (!LoadOnlineSettings()) return false;
    // The domains are kept for the address check in accept, the two texts for the label and the
    // detail view.
    GetVMailDomain(domains_);
    GetVMailTargetMsg(labelText_);
    GetVMailTargetSyousaiMsg(detailText_);
    initDialog();
    return true;
}

int CAdrBookInfoInpDlg::Run(CSD_AdrBook* store, int runMode, int32_t record, int32_t* resultRecord)
{
    if (Prepare(store, runMode, record)) exec();
    if (resultRecord) *resultRecord = resultRecord_;
    return result_;
}

void CAdrBookInfoInpDlg::initDialog()
{
    // While this is 0, updateOk returns at once, so filling the fields below does not switch the
    // OK button.
    ready_ = 0;
    SetDialogCaption(runMode_ == 0 ? "アドレス帳情報の追加" : "アドレス帳情報の変更");
    name_->SetLimitText(kFieldBytes);
    address_->SetLimitText(kFieldBytes);
    label_->SetText(labelText_.c_str(), 0);
    // Without a detail text there is nothing to show, so the button stays hidden.
    const bool detail = !detailText_.empty();
    detail_->setEnabled(detail);
    detail_->setVisible(detail);
    SetImeOnFocus(name_, true);
    SetImeOnFocus(address_, false);
    // For an addition both strings stay empty, and setting them wipes whatever an earlier run left
    // in the fields.
    std::string name, address;
    if (runMode_ == 1) {
        store_->naiyo(name, kAdrName);
        store_->naiyo(address, kAdrMail);
    }
    name_->SetWindowText(name);
    address_->SetWindowText(address);
    Filled();
}

// OK needs an actual change and two fields that are not blank: a name of three spaces trims to
// nothing and keeps it disabled.
void CAdrBookInfoInpDlg::updateOk()
{
    if (!ready_) return;
    ok_->setEnabled(changed_ == 1 && !dlgtext::TrimAsciiSpace(name_->GetWindowText()).empty() &&
                    !dlgtext::TrimAsciiSpace(address_->GetWindowText()).empty());
}

void CAdrBookInfoInpDlg::onDetail()
{
    CLogView view(this);
    view.Show("送信対象の詳細", detailText_.c_str(), 1);
}

// Each failed check returns without reaching QDialog::accept, so the dialog stays open with the
// user's input.
void CAdrBookInfoInpDlg::accept()
{
    const std::string name = dlgtext::TrimAsciiSpace(name_->GetWindowText());
    if (name.empty()) return Notice(this, "氏名が入力されていません。");
    std::string address = dlgtext::TrimAsciiSpace(address_->GetWindowText());
    if (address.empty()) return Notice(this, "メールアドレスが入力されていません。");
    address = dlgtext::HalfWidth(address);
    // The converted address goes back into the field, so the user sees the very text that is
    // checked and stored.
    address_->SetWindowText(address);

    std::string problem;
    if (CheckMailAddress(domains_.c_str(), address.c_str(), &problem) != 0)
        return Notice(this, "メールアドレスの形式が異常です。\n\n" + problem);
    int32_t found = -1;
    // An entry may keep its own address: editing record 5, a match at 5 passes and a match at 3 is
    // refused. For an addition record_ is -1, so a match at any record is refused.
    if (store_->find(kAdrMail, address.c_str(), &found) == 0 && found != record_)
        return Notice(this, Format("メールアドレス %s は既に存在します。", address.c_str()));

    int32_t rc = store_->set(kAdrName, name.c_str());
    if (rc != 0) return Notice(this, Format("氏名の保存に失敗しました。(%d)", rc));
    rc = store_->set(kAdrMail, address.c_str());
    if (rc != 0) return Notice(this, Format("メールアドレスの保存に失敗しました。(%d)", rc));
    int32_t written = -1;
    rc = store_->put(runMode_ == 0 ? 1 : 0, &written);
    if (rc != 0) return Notice(this, Format("アドレス帳情報の保存に失敗しました。(%d)", rc));

    // The record number is taken from a fresh search by address, which the duplicate check above
    // makes a usable key.
    if (store_->find(kAdrMail, address.c_str(), &found) != 0)
        return Notice(this, Format("編集後のアドレス帳が見つかりません。(%s)\n", address.c_str()));
    resultRecord_ = found;
    result_ = 1;
    QDialog::accept();
}
