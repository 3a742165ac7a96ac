/*
 * Shows the sent-mail history from a store of its own: Run loads the file, fills the list, holds
 * the modal loop and then lets Finish write the changes. Cell texts reach the list through a
 * callback that makes a record current in the store and reads one field, so list painting and the
 * detail view share that current record. Sorting and deleting work on the store in memory, after
 * which fillList binds the list to it again and updateButtons follows the new selection and record
 * count. The file itself is written in writeStore, called from Finish or from the session's end.
 */
#include "childdlg/MailRirekiListDlg.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <string>

#include "base/color/ColorButton.h"
#include "base/color/SpreadList.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/HizukeInpDlg.h"
#include "childdlg/LogView.h"
#include "childdlg/msgdlg.h"
#include "data/Settings.h"
#include "platform/text/qt/QtText.h"

namespace {

using msgdlg::Format;
using msgdlg::Notice;

const char kDeleteQuestion[] =
    "指定のメール送信履歴情報を削除します。\nいったん削除したメール送信履歴情報は復元できません。\nよろしいですか？";
const char kNothingToDelete[] = "削除するデータがありません。";

bool Ask(QWidget* owner, const char* text)
{
    CMsgDlg ask(owner);
    // ShowMessage2 gives 1 for the first button, so any other result counts as no and nothing is
    // deleted.
    return ask.ShowMessage2(kMsgInformation, "はい(&Y)", "いいえ(&N)", text) == 1;
}

}  // namespace

CMailRirekiListDlg::CMailRirekiListDlg(QWidget* parent) : CKestrinDialog(parent)
{
    setObjectName(QStringLiteral("CMailRirekiListDlg"));
    setFont(DialogFont("ＭＳ Ｐゴシック", 14));
    // The units are computed from the dialog's font, so the font must be set before this line.
    const DialogUnits du(font());
    setFixedSize(du.x(306), du.y(237));

    // The frame is a sibling of the list and buttons, not their parent. It is created first
    // because later siblings stack above it; otherwise it would cover them.
    auto* group = new QGroupBox(qFromCp932("Briselメール送信履歴"), this);
    group->setGeometry(du.rect(5, 5, 295, 205));
    list_ = new CSpreadList(this, CSpreadList::StyleSingleSel | CSpreadList::StyleShowSelAlways);
    list_->setObjectName(QStringLiteral("list"));
    list_->setGeometry(du.rect(9, 16, 286, 169));

    struct Btn {
        CColorButton** button;
        const char* caption;
        const char* name;
        int x, y, w;
    };
    // Each row holds the address of a button member, so the loop below both creates the button and
    // fills the member. The connects further down need that done.
    const Btn buttons[] = {
        {&show_, "表示(&P)", "show", 10, 190, 35},
        {&delete_, "削除(&D)", "delete", 140, 190, 35},
        {&deleteAll_, "全削除(&A)", "deleteAll", 180, 190, 40},
        {&deleteUpTo_, "指定日以前削除(&O)", "deleteUpTo", 225, 190, 70},
        {&back_, "戻る(&E)", "back", 260, 215, 40},
    };
    for (const Btn& b : buttons) {
        *b.button = new CColorButton(std::string_view(b.caption), this);
        (*b.button)->setObjectName(QString::fromLatin1(b.name));
        (*b.button)->setGeometry(du.rect(b.x, b.y, b.w, 16));
        (*b.button)->setAutoDefault(false);
    }
    connect(show_, &QAbstractButton::clicked, this, &CMailRirekiListDlg::OnShow);
    connect(delete_, &QAbstractButton::clicked, this, &CMailRirekiListDlg::OnDelete);
    connect(deleteAll_, &QAbstractButton::clicked, this, &CMailRirekiListDlg::OnDeleteAll);
    connect(deleteUpTo_, &QAbstractButton::clicked, this, &CMailRirekiListDlg::OnDeleteUpTo);
    connect(back_, &QAbstractButton::clicked, this, &CMailRirekiListDlg::reject);
    connect(list_, &CSpreadList::columnClicked, this, &CMailRirekiListDlg::OnColumnClick);
}

CMailRirekiListDlg::~CMailRirekiListDlg() = default;

bool CMailRirekiListDlg::Load()
{
    sortDirection_ = -1;
    sortKey_ = -1;
    // -5000: no file yet (no mail sent), an empty history.
    const int32_t rc = store_.load(GetSettingText(kSetMailHistoryFile));
    // Only values below -5000 are failures: -5000 itself goes on with an empty list, -5001 is told
    // and Run ends without opening the dialog. The parent owns the notice, as this dialog is not
    // shown yet.
    if (rc < -5000) {
        Notice(parentWidget(), Format("Briselメール送信履歴データの読み込みに失敗しました。error=%d", rc));
        return false;
    }
    // Registered only after a good load, so a store that could not be read is never written at the
    // session's end.
    endWrite_.emplace([this] { writeStore(); });
    return true;
}

void CMailRirekiListDlg::Prepare()
{
    // Keeps updateButtons idle while the list is being filled; the explicit call below then sets
    // the buttons once.
    ready_ = 0;
    SetDialogCaption("Briselメール送信履歴");
    fillList();
    ready_ = 1;
    updateButtons();
    list_->setFocus();
}

void CMailRirekiListDlg::Finish()
{
    // Dropped before the write, so the session's end no longer calls writeStore once the close has
    // taken over.
    endWrite_.reset();
    writeStore();
}

void CMailRirekiListDlg::writeStore()
{
    // info(3) is zero while nothing was changed, and the file is then left untouched.
    if (store_.info(3) == 0) return;
    const int32_t rc = store_.save(GetSettingText(kSetMailHistoryFile));
    if (rc < -5000) Notice(parentWidget(), Format("Briselメール送信履歴データの保存に失敗しました。error=%d", rc));
}

void CMailRirekiListDlg::Run()
{
    if (!Load()) return;
    Prepare();
    // The result is ignored: however the dialog was closed, Finish runs and changes are kept.
    exec();
    Finish();
}

void CMailRirekiListDlg::fillList()
{
    store_.clear();
    // The low byte of the last value is the store's field number, and the flag marks the text as
    // coming from the callback. The null row ends the table.
    static const SpreadColumnDef columns[] = {
        {"送信日時", 230, SpreadLeft, kSpreadCallbackFlag | kMailDate},
        {"送信先", 240, SpreadLeft, kSpreadCallbackFlag | kMailToName},
        {"題名", 500, SpreadLeft, kSpreadCallbackFlag | kMailSubject},
        {nullptr, 0, 0, 0},
    };
    CSD_MailRireki* store = &store_;
    auto text = [store](CSpreadList*, int record, std::uint32_t field, int, int, char* out) {
        // get makes the record current and naiyo then reads from it. If get fails, out is not
        // written.
        if (store->get(record) != 0) return 0;
        store->naiyo(out, kSpreadTextBytes, static_cast<int32_t>(field & 0xFF));
        return 0;
    };
    auto* table = reinterpret_cast<CZfvTable*>(store_.info(0));
    list_->SetData(table, columns, text, nullptr, kSpreadExGridLines | kSpreadExInfoTip | kSpreadExFullRowSelect,
                   GetSysColor(SysColor::WindowText), GetSysColor(SysColor::Window));
    list_->SetFontSize(6);
    // The date column takes a whole date and time in the list's font (the
    // installed Japanese face is wider than the one the width was made for).
    if (const QFont* font = list_->GetSlotFont(6)) {
        // Only widens: if the sample measures 250 pixels, 266 are needed, and a column of 230 is
        // set to 266 while one of 300 stays.
        const int needed = QFontMetrics(*font).horizontalAdvance(qFromCp932("0000年00月00日00時00分")) + 16;
        if (list_->GetColumnWidth(0) < needed) list_->SetColumnWidth(0, needed);
    }
    list_->SetOpenRecord([this](int record) { showRecord(record); });
    list_->CacheHintCallback = [this](CSpreadList*, const SpreadCacheHint&) { updateButtons(); };
    list_->SelChangeCallback = [this](CSpreadList*) { updateButtons(); };
}

int32_t CMailRirekiListDlg::selectedRecord() const { return list_->SelectedRecord(); }

void CMailRirekiListDlg::updateButtons()
{
    // The list's callbacks can come during the first fill, before Prepare has finished.
    if (!ready_) return;
    const bool selected = list_->GetNextSelected(-1) >= 0;
    const bool any = recordCount() > 0;
    show_->setEnabled(selected);
    delete_->setEnabled(selected);
    deleteAll_->setEnabled(any);
    deleteUpTo_->setEnabled(any);
    back_->setEnabled(true);
}

// The OK button of the template is hidden: nothing closes the dialog but
// "戻る(&E)" and the close box.
void CMailRirekiListDlg::accept() {}

void CMailRirekiListDlg::showRecord(int32_t record)
{
    store_.clear();
    if (store_.get(record) == 0) {
        // All five fields are copied out before the view opens, because a repaint of the list
        // behind it calls get on the same store and changes the current record.
        std::string date, from, to, subject, body;
        store_.naiyo(date, kMailDate);
        store_.naiyo(from, kMailFrom);
        store_.naiyo(to, kMailToName);
        store_.naiyo(subject, kMailSubject);
        store_.naiyo(body, kMailBody);
        const std::string text = "<送信日時> " + date + "\n<送 信 者> " + from + "\n<送 信 先> " + to +
                                 "\n<題    名> " + subject + "\n\n" + body;
        CLogView view(this);
        view.Show("送信内容", text.c_str(), 0);
    }
    list_->setFocus();
}

void CMailRirekiListDlg::OnShow()
{
    const int32_t record = selectedRecord();
    if (record < 0) {
        Notice(this, "表示するデータを選択して下さい。");
        list_->setFocus();
        return;
    }
    showRecord(record);
}

void CMailRirekiListDlg::OnColumnClick(int column)
{
    if (column < 0 || column > 2) return;
    // The first click after Load gives direction 0. Later the same column flips it and another
    // column keeps it: clicks on 0, 0, 2 sort with 0, 1, 1.
    if (sortDirection_ == -1)
        sortDirection_ = 0;
    else if (column == sortKey_)
        sortDirection_ = sortDirection_ == 0 ? 1 : 0;
    static const int32_t kKeys[3] = {kMailSortDate, kMailSortName, kMailSortSubject};
    store_.sort(kKeys[column], sortDirection_);
    sortKey_ = column;
    // The row marks belong to the old order, so they are cleared before the sorted list is bound.
    list_->SetItemState(-1, 0, kSpreadSelected | kSpreadFocused);
    fillList();
    list_->viewport()->update();
    updateButtons();
    list_->setFocus();
}

void CMailRirekiListDlg::OnDelete()
{
    const int32_t record = selectedRecord();
    if (record < 0) {
        Notice(this, "メール送信履歴報を選択して下さい。");
    } else if (Ask(this, kDeleteQuestion)) {
        const int32_t rc = store_.del(record);
        // del reports success as 1, unlike get, which reports it as 0.
        if (rc == 1) {
            fillList();
            updateButtons();
        } else {
            Notice(this, Format("メール送信履歴情報の削除に失敗しました。\nCSD_MailRireki.del( %d ) error=%d", record, rc));
        }
    }
    list_->setFocus();
}

void CMailRirekiListDlg::OnDeleteAll()
{
    if (recordCount() == 0) {
        Notice(this, kNothingToDelete);
    } else if (Ask(this, kDeleteQuestion)) {
        store_.delall();
        fillList();
        updateButtons();
    }
    list_->setFocus();
}

void CMailRirekiListDlg::OnDeleteUpTo()
{
    if (recordCount() == 0) {
        Notice(this, kNothingToDelete);
        list_->setFocus();
        return;
    }
    CDateTime start;
    CDateTime day;
    // Asks until the date matches at least one mail or the user cancels. A date without mails is
    // told and becomes the start value of the next input, so it can be corrected instead of typed
    // again.
    for (;;) {
        CHizukeInpDlg dateDlg(this);
        if (dateDlg.Run("メール送信履歴削除日付入力",
                        "ここで指定した日付以前のメール送信履歴が削除\nされます。（指定日も削除対象です。）", start,
                        &day) != 1) {
            list_->setFocus();
            return;
        }
        start = day;
        int32_t count = 0;
        store_.countupto(day, &count);
        if (count > 0) break;
        Notice(this, "指定日以前のメール送信履歴はありません。");
    }
    if (Ask(this, kDeleteQuestion)) {
        // The list is refilled even after a failure, so it shows whatever the store now holds.
        if (store_.delupto(day) != 1) Notice(this, "指定日以前のメール送信履歴削除に失敗しました。");
        fillList();
        updateButtons();
    }
    list_->setFocus();
}
