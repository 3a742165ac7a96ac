/*
 * Lets the user write a mail, with selected haiku as its starting text, and sends it through the
 * online service. Run is the whole path: Prepare loads the service parameters, the address book
 * and the sending history and fills the fields, the dialog then runs modally, and Finish writes
 * changed stores back. Prepare can refuse, in which case the dialog is not shown and nothing is
 * written. While the dialog is open, edits to the addresses and the subject switch the send
 * button, and accept makes the full checks, asks for confirmation and sends. The address book is
 * shared with the pick dialog, and both stores are handed to the sending call.
 */
#include "app/MailSendDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QTextBlock>

#include "base/color/ColorButton.h"
#include "base/color/ColorEdit.h"
#include "base/color/ColorStatic.h"
#include "childdlg/AdrBookListDlg.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/msgdlg.h"
#include "data/MailAddress.h"
#include "data/MailSend.h"
#include "data/OnlineSettings.h"
#include "data/Settings.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/ImeState.h"

namespace {

// Applies to both addresses and the subject; the body has its own limit, counted in characters.
constexpr int kAddressBytes = 127;
constexpr int kBodyCharacters = 10240;

using msgdlg::Format;
using msgdlg::Notice;

}  // namespace

CMailSendDlg::CMailSendDlg(QWidget* parent) : CKestrinDialog(parent)
{
    setObjectName(QStringLiteral("CMailSendDlg"));
    setFont(DialogFont("ＭＳ Ｐゴシック", 14));
    setSizeGripEnabled(true);
    // Dialog units are measured from the font, so setFont has to come before this; otherwise every
    // position below would be scaled for another font.
    const DialogUnits du(font());
    initialSize_ = QSize(du.x(240), du.y(237));
    // This size is the smallest allowed and also the base from which the anchors work out how far
    // the controls move or grow.
    resize(initialSize_);
    setMinimumSize(initialSize_);

    struct Caption {
        const char* text;
        int x, y, w;
    };
    const Caption captions[] = {
        {"自分のメールアドレス", 5, 5, 70}, {"相手のメールアドレス", 5, 20, 70}, {"題名", 5, 65, 20}, {"内容", 5, 80, 20}};
    for (const Caption& c : captions) {
        auto* label = new QLabel(qFromCp932(c.text), this);
        label->setGeometry(du.rect(c.x, c.y, c.w, 12));
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    from_ = new CColorEdit(this);
    from_->setObjectName(QStringLiteral("from"));
    from_->setGeometry(du.rect(80, 5, 130, 12));
    to_ = new CColorEdit(this);
    to_->setObjectName(QStringLiteral("to"));
    to_->setGeometry(du.rect(80, 20, 130, 12));
    pick_ = new CColorButton(std::string_view("選択"), this);
    pick_->setObjectName(QStringLiteral("pick"));
    pick_->setGeometry(du.rect(215, 20, 20, 12));
    label_ = new CColorStatic(this, CColorStatic::StyleSunken);
    label_->setObjectName(QStringLiteral("label"));
    label_->setGeometry(du.rect(5, 35, 205, 25));
    subject_ = new CColorEdit(this);
    subject_->setObjectName(QStringLiteral("subject"));
    subject_->setGeometry(du.rect(25, 65, 210, 12));
    body_ = new CColorEdit(this, CColorEdit::StyleMultiLine | CColorEdit::StyleWantReturn | CColorEdit::StyleVScroll);
    body_->setObjectName(QStringLiteral("body"));
    body_->setGeometry(du.rect(5, 95, 230, 121));
    send_ = new CColorButton(std::string_view("送信(&S)"), this);
    send_->setObjectName(QStringLiteral("send"));
    send_->setGeometry(du.rect(128, 220, 50, 14));
    cancel_ = new CColorButton(std::string_view("中止(&E)"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setGeometry(du.rect(183, 220, 50, 14));
    // Last in the tab order, as in the template, though it sits beside the label.
    detail_ = new CColorButton(std::string_view("詳細"), this);
    detail_->setObjectName(QStringLiteral("detail"));
    detail_->setGeometry(du.rect(215, 40, 20, 12));
    // Stays hidden until initDialog finds a detail text to show.
    detail_->hide();
    detail_->setEnabled(false);
    // Otherwise Enter in a one-line field would press one of these buttons, since push buttons in
    // a Qt dialog are auto-default.
    for (CColorButton* b : {pick_, detail_, send_, cancel_}) b->setAutoDefault(false);

    connect(send_, &QAbstractButton::clicked, this, &CMailSendDlg::accept);
    connect(cancel_, &QAbstractButton::clicked, this, &CMailSendDlg::reject);
    connect(pick_, &QAbstractButton::clicked, this, &CMailSendDlg::OnPick);
    connect(detail_, &QAbstractButton::clicked, this, &CMailSendDlg::OnDetail);
    // The body is not watched: an empty one does not disable the button but is turned down in
    // accept.
    for (CColorEdit* field : {from_, to_, subject_}) connect(field, &CColorEdit::changed, this, &CMailSendDlg::updateSend);

    QPlainTextEdit* text = body_->TextEdit();
    // With this policy a right click in the body raises the signal below instead of the standard
    // menu. exec returns when the menu has closed, so it can be deleted at once.
    text->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(text, &QWidget::customContextMenuRequested, this, [this, text](const QPoint& at) {
        QMenu* menu = BodyMenu();
        menu->exec(text->mapToGlobal(at));
        delete menu;
    });
}

CMailSendDlg::~CMailSendDlg() = default;

// Returns false when the dialog must not open; Finish belongs to a true result only. Messages use
// the parent as owner because this dialog is not on screen yet. Without a selection the body
// starts empty.
bool CMailSendDlg::Prepare(const CBitSet* selection)
{
    bodyText_.clear();
    if (selection) BuildMailBody(selection, bodyText_);
    if (!LoadOnlineSettings()) return false;
    GetVMailMode(mode_);
    GetVMailCgi(cgiUrl_);
    GetVMailCgiArg(template_);
    GetVMailDomain(domains_);
    GetVMailTargetMsg(labelText_);
    GetVMailTargetSyousaiMsg(detailText_);
    GetVMailMsg(notice_);

    QWidget* owner = parentWidget();
    // Shown before the mode is tested, so a notice from the service is seen even when the service
    // is stopped.
    if (!notice_.empty()) {
        CLogView view(owner);
        view.Show("お知らせ", notice_.c_str(), 1);
    }
    if (mode_ == 0) {
        Notice(owner, "Briselメールのサービスは停止中です。");
        return false;
    }
    if (cgiUrl_.empty() || template_.empty()) {
        Notice(owner, "Briselメールのサービスのパラメータの取得ができませんでした。");
        return false;
    }
    // -5000: the file cannot be opened (none yet), an empty store.
    int32_t rc = book_.load(GetSettingText(kSetAddressBookFile));
    if (rc < -5000) {
        Notice(owner, Format("アドレス帳データの読み込みに失敗しました。error=%d", rc));
        return false;
    }
    rc = history_.load(GetSettingText(kSetMailHistoryFile));
    // The same limit as for the address book: -5000 passes as an empty history, -5001 is reported
    // and ends the preparation.
    if (rc < -5000) {
        Notice(owner, Format("Briselメール送信履歴データの読み込みに失敗しました。error=%d", rc));
        return false;
    }
    initDialog();
    // Set up last, so a preparation that failed half-way never causes a store that was not
    // properly loaded to be written over its file.
    endWrite_.emplace([this] { writeStores(); });
    return true;
}

// Runs after a cancelled dialog as well, so changes made to the address book while picking are
// kept whether or not a mail was sent.
void CMailSendDlg::Finish()
{
    endWrite_.reset();
    writeStores();
}

// Skips a store whose info value is 0, so an untouched file is not rewritten. The two are
// independent: trouble with the address book does not keep the history from being saved.
void CMailSendDlg::writeStores()
{
    QWidget* owner = parentWidget();
    if (book_.info(kAdrInfoChanged) != 0) {
        const int32_t rc = book_.save(GetSettingText(kSetAddressBookFile));
        if (rc < -5000) Notice(owner, Format("アドレス帳データの保存に失敗しました。error=%d", rc));
    }
    if (history_.info(3) != 0) {
        const int32_t rc = history_.save(GetSettingText(kSetMailHistoryFile));
        if (rc < -5000) Notice(owner, Format("Briselメール送信履歴データの保存に失敗しました。error=%d", rc));
    }
}

// A refusal by Prepare and a cancelled dialog give the caller the same result; kResultSent means
// that accept went through to its end.
int CMailSendDlg::Run(const CBitSet* selection)
{
    if (!Prepare(selection)) return kResultCancelled;
    const int result = exec() == QDialog::Accepted ? kResultSent : kResultCancelled;
    Finish();
    return result;
}

void CMailSendDlg::initDialog()
{
    // Filling the fields raises their changed signals; updateSend ignores them until ready_ is set
    // again, when the fields are complete.
    ready_ = 0;
    SetDialogCaption("Briselメール送信");
    from_->SetLimitText(kAddressBytes);
    to_->SetLimitText(kAddressBytes);
    subject_->SetLimitText(kAddressBytes);
    body_->SetLimitChars(kBodyCharacters);
    // The sender address kept from the last successful sending.
    from_->SetWindowText(GetSettingText(kSetUserMail));
    to_->SetWindowText("");
    subject_->SetWindowText("");
    label_->SetText(labelText_.c_str(), 0);
    const bool detail = !detailText_.empty();
    detail_->setEnabled(detail);
    detail_->setVisible(detail);
    body_->SetWindowText(bodyText_);
    QPlainTextEdit* text = body_->TextEdit();
    text->setFont(DialogFont("ＭＳ ゴシック", font().pointSize()));
    // Without this, Undo could take away the text the dialog was opened with.
    text->document()->clearUndoRedoStacks();

    // Added once, even if the dialog is prepared again; adding the controls twice would register
    // them twice. Controls not listed keep their place when the window grows.
    if (!anchors_.Ready()) {
        anchors_.Add(send_, kAnchorMoveRightDown);
        anchors_.Add(cancel_, kAnchorMoveRightDown);
        anchors_.Add(subject_, kAnchorGrowWidth);
        anchors_.Add(body_, kAnchorGrowBoth);
        anchors_.SetBase(initialSize_);
    }
    anchors_.Apply(size());

    // Input method off for the addresses, on for the subject and the body, where Japanese is
    // expected.
    SetImeOnFocus(from_, false);
    SetImeOnFocus(to_, false);
    SetImeOnFocus(subject_, true);
    ime::SetOpen(body_->TextEdit(), true);
    // Must precede updateSend, which returns at once while ready_ is 0 and would leave the button
    // in its old state.
    ready_ = 1;
    updateSend();
    // With the sender already filled in, typing starts at the recipient.
    if (!from_->GetWindowText().empty()) to_->setFocus();
}

// Looks just for fields that are blank after trimming, so spaces alone keep the button disabled.
// The form of the addresses is left to accept.
void CMailSendDlg::updateSend()
{
    if (!ready_) return;
    send_->setEnabled(!dlgtext::TrimAsciiSpace(from_->GetWindowText()).empty() &&
                      !dlgtext::TrimAsciiSpace(to_->GetWindowText()).empty() &&
                      !dlgtext::TrimAsciiSpace(subject_->GetWindowText()).empty());
}

void CMailSendDlg::resizeEvent(QResizeEvent* event)
{
    CKestrinDialog::resizeEvent(event);
    // The constructor's own resize can arrive before the anchors are set up, and the size of a
    // minimised window is no basis for a layout.
    if (anchors_.Ready() && !isMinimized()) anchors_.Apply(event->size());
}

// The dialog works on book_ itself, so what it changes there is written by writeStores later.
void CMailSendDlg::OnPick()
{
    CAdrBookListDlg dlg(this);
    int32_t record = -1;
    const std::string current = to_->GetWindowText();
    if (dlg.Run(&book_, current.c_str(), &record) == 1) {
        std::string address;
        book_.clear2();
        // Both the record and its address must be read without error; otherwise the field keeps
        // what it had.
        if (book_.get2(record) == 0 && book_.naiyo2(address, kAdrMail) == 0) to_->SetWindowText(address);
        updateSend();
    }
}

void CMailSendDlg::OnDetail()
{
    CLogView view(this);
    view.Show("送信対象の詳細", detailText_.c_str(), 1);
}

// The caller deletes the menu. The entries reflect the selection, undo state and clipboard at the
// time of the call, so it is built anew for each right click.
QMenu* CMailSendDlg::BodyMenu()
{
    UndoTextEdit* text = body_->TextEdit();
    auto* menu = new QMenu(this);
    const QTextCursor cursor = text->textCursor();
    // Qt counts the closing paragraph mark as a character: five letters give 6, so the last cursor
    // position is 5. In an empty body end is 0, which makes all true and disables the select-all
    // entry.
    const int end = text->document()->characterCount() - 1;
    const bool selection = cursor.hasSelection();
    const bool all = cursor.selectionStart() == 0 && cursor.selectionEnd() == end;

    QAction* undo = menu->addAction(qFromCp932("元に戻す(&U)"), text, &UndoTextEdit::Undo);
    undo->setEnabled(text->document()->isUndoAvailable());
    menu->addSeparator();
    QAction* cut = menu->addAction(qFromCp932("切り取り(&T)"), text, &QPlainTextEdit::cut);
    cut->setEnabled(selection);
    QAction* copy = menu->addAction(qFromCp932("ｺﾋﾟｰ(&C)"), text, &QPlainTextEdit::copy);
    copy->setEnabled(selection);
    QAction* paste = menu->addAction(qFromCp932("貼り付け(&P)"), text, &QPlainTextEdit::paste);
    paste->setEnabled(text->canPaste());
    menu->addSeparator();
    QAction* selectAll = menu->addAction(qFromCp932("すべて選択(&A)"), text, &QPlainTextEdit::selectAll);
    selectAll->setEnabled(!all);
    for (QAction* a : {undo, cut, copy, paste, selectAll}) a->setObjectName(a->text());
    return menu;
}

// Checks sender, recipient, subject and body in that order and stops at the first problem with a
// message, leaving the dialog open and the input in place.
void CMailSendDlg::accept()
{
    std::string from = dlgtext::TrimAsciiSpace(from_->GetWindowText());
    if (from.empty()) return Notice(this, "自分のメールアドレスが入力されていません。");
    from = dlgtext::HalfWidth(from);
    // Written back before the check, so the user sees the half-width form that the message is
    // about.
    from_->SetWindowText(from);
    std::string problem;
    // 0 means accepted. The sender is checked without a domain list, the recipient further down
    // against the domains from the online settings.
    if (CheckMailAddress(nullptr, from.c_str(), &problem) != 0)
        return Notice(this, "自分のメールアドレスの形式が異常です。\n（" + problem + "）\n");

    std::string to = dlgtext::TrimAsciiSpace(to_->GetWindowText());
    if (to.empty()) return Notice(this, "相手のメールアドレスが入力されていません。");
    to = dlgtext::HalfWidth(to);
    to_->SetWindowText(to);
    if (CheckMailAddress(domains_.c_str(), to.c_str(), &problem) != 0)
        return Notice(this, "相手のメールアドレスの形式が異常です。\n\n" + problem);

    const std::string subject = dlgtext::TrimAsciiSpace(subject_->GetWindowText());
    if (subject.empty()) return Notice(this, "題名が入力されていません。");

    std::string body = dlgtext::TrimAsciiSpace(body_->GetWindowText());
    if (body.empty()) return Notice(this, "内容が入力されていません。");
    // Added after the test for an empty body, which it would otherwise defeat.
    body += "\r\n";

    CMsgDlg ask(this);
    if (ask.ShowMessage2(kMsgInformation, "はい(&Y)", "いいえ(&N)", "Briselメール送信を行います。\nよろしいですか？") != 1)
        return;

    // Borrows the strings and stores of this dialog, so they must stay unchanged until SendMail
    // returns.
    MailSendTarget target;
    target.cgiUrl = cgiUrl_.c_str();
    target.requestTemplate = template_.c_str();
    target.addressBook = &book_;
    target.history = &history_;
    target.showProgress = 1;
    target.progressParent = this;
    target.progressIcon = uiport::kIconApplication;
    // Any result but 1 keeps the dialog open with its text for another try. The sender address is
    // remembered only after a success, and closing with accept is what makes Run report the mail
    // as sent.
    if (SendMail(target, from.c_str(), to.c_str(), subject.c_str(), body.c_str()) != 1) return;
    SetSettingText(kSetUserMail, from.c_str());
    QDialog::accept();
}
