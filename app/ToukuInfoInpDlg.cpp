/*
 * Fills a fixed-size form from one entry of the edit cursor, or blank for a new one, and writes it
 * back only when every check passes. Prepare resets the state and loads the controls; edits then
 * go through onChange, today or OnSelectDestination, which set changed_, and updateOk turns that
 * into the state of the register button. While ready_ is 0, signals raised by filling the controls
 * are not taken for edits. accept is the one place that sets result_ to 1, and Run hands out
 * result_ and resultIndex_ after the dialog closes.
 */
#include "app/ToukuInfoInpDlg.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/ToukusakiListDlg.h"
#include "base/color/ColorButton.h"
#include "base/color/ColorCombo.h"
#include "base/color/ColorEdit.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/msgdlg.h"
#include "data/SD_honbun.h"
#include "data/Settings.h"
#include "data/sd_to9saki.h"
#include "platform/text/qt/QtText.h"

namespace {

// Input limit given to the evaluation and the remark; the destination needs none here, being
// read-only and filled from the list.
constexpr int kFieldBytes = 80;

using msgdlg::Format;
using msgdlg::Notice;

// A failed read gives an empty string, so the caller cannot tell it from an empty column.
std::string EntryText(int index, int code)
{
    char buffer[1024] = {};
    if (SD_honbun_to9text(buffer, sizeof buffer, index, code) != 0) return std::string();
    return buffer;
}

// The raw date column comes back through a char buffer and is copied byte for byte over the
// object. CDateTime must therefore stay trivially copyable and fit in the 16 bytes of raw. A
// failed read leaves the default-built date.
CDateTime EntryDate(int index, int code)
{
    char raw[16] = {};
    CDateTime date;
    if (SD_honbun_to9text(raw, sizeof raw, index, code) == 0) std::memcpy(&date, raw, sizeof date);
    return date;
}

}  // namespace

CToukuInfoInpDlg::CToukuInfoInpDlg(QWidget* parent) : CKestrinDialog(parent)
{
    setObjectName(QStringLiteral("CToukuInfoInpDlg"));
    SetHelpResource(143);
    // The font must be set before du is built, because the dialog units that place every control
    // are derived from it.
    setFont(DialogFont("ＭＳ Ｐゴシック", 14));
    const DialogUnits du(font());
    setFixedSize(du.x(231), du.y(136));

    auto label = [&](const char* text, int x, int y, int w) {
        auto* l = new QLabel(qFromCp932(text), this);
        l->setGeometry(du.rect(x, y, w, 10));
        return l;
    };
    label("句会／投句先", 5, 12, 55);
    select_ = new CColorButton(std::string_view("選択"), this);
    select_->setObjectName(QStringLiteral("select"));
    select_->setGeometry(du.rect(60, 10, 20, 12));
    destination_ = new QLineEdit(this);
    destination_->setObjectName(QStringLiteral("destination"));
    destination_->setGeometry(du.rect(85, 10, 110, 12));
    destination_->setReadOnly(true);
    // Tab skips this field, so tabbing through the form does not trigger the FocusIn that opens
    // the destination list.
    destination_->setFocusPolicy(Qt::ClickFocus);
    destination_->installEventFilter(this);

    auto dateRow = [&](DateControls& d, const char* caption, const char* prefix, int y,
                       CColorButton** todayButton) {
        label(caption, 5, y + 2, 55);
        const DateRowPlace place{.y = y, .calendarX = 60, .calendarWidth = 36, .editX = {100, 133, 162},
                                 .editWidth = {22, 14, 14}, .labelGap = 1};
        // Edits in either date row reach the same onChange as the text fields.
        d = MakeDateControls(this, du, place, prefix, [this] { onChange(); });
        *todayButton = new CColorButton(std::string_view("今日"), this);
        (*todayButton)->setObjectName(QString::fromLatin1(prefix) + QStringLiteral("Today"));
        (*todayButton)->setGeometry(du.rect(200, y, 24, 12));
    };
    dateRow(submitted_, "句会／投句日", "submitted", 30, &submittedToday_);
    dateRow(published_, "掲載日", "published", 50, &publishedToday_);

    label("評価", 5, 72, 55);
    evaluation_ = new CColorEdit(this);
    evaluation_->setObjectName(QStringLiteral("evaluation"));
    evaluation_->setGeometry(du.rect(85, 70, 135, 12));
    label("備考", 5, 92, 55);
    remark_ = new CColorEdit(this);
    remark_->setObjectName(QStringLiteral("remark"));
    remark_->setGeometry(du.rect(85, 90, 135, 12));
    for (CColorEdit* e : {evaluation_, remark_})
        connect(e, &CColorEdit::changed, this, &CToukuInfoInpDlg::onChange);

    ok_ = new CColorButton(std::string_view("登録(&S)"), this);
    ok_->setObjectName(QStringLiteral("ok"));
    ok_->setGeometry(du.rect(145, 115, 38, 15));
    cancel_ = new CColorButton(std::string_view("中止(&E)"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setGeometry(du.rect(187, 115, 38, 15));
    // Keeps QDialog from choosing one of these buttons as the one that Enter clicks.
    for (CColorButton* b : {select_, submittedToday_, publishedToday_, ok_, cancel_})
        b->setAutoDefault(false);

    connect(select_, &QAbstractButton::clicked, this, &CToukuInfoInpDlg::OnSelectDestination);
    connect(submittedToday_, &QAbstractButton::clicked, this, [this] { today(submitted_); });
    connect(publishedToday_, &QAbstractButton::clicked, this, [this] { today(published_); });
    connect(ok_, &QAbstractButton::clicked, this, &CToukuInfoInpDlg::accept);
    connect(cancel_, &QAbstractButton::clicked, this, &CToukuInfoInpDlg::reject);
    // textChanged also fires when code calls setText, which is why showEntry clears ready_ first.
    connect(destination_, &QLineEdit::textChanged, this, &CToukuInfoInpDlg::onChange);

    QWidget* order[] = {select_,           submitted_.calendar, submitted_.year, submitted_.month,
                        submitted_.day,    submittedToday_,     published_.calendar,
                        published_.year,   published_.month,    published_.day,
                        publishedToday_,   evaluation_,         remark_,
                        ok_,               cancel_};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

CToukuInfoInpDlg::~CToukuInfoInpDlg() = default;

bool CToukuInfoInpDlg::Prepare(int runMode, int entryIndex)
{
    result_ = 0;
    runMode_ = runMode;
    changed_ = 0;
    // Adding drops the index passed in. Run(0, 5, &i) that is cancelled gives -1, while a
    // cancelled Run(1, 5, &i) gives 5.
    entryIndex_ = runMode == 1 ? entryIndex : -1;
    resultIndex_ = entryIndex_;
    if (runMode != 0 && runMode != 1) {
        Notice(parentWidget(), Format("CToukuInfoInpDlg.Run RunMode=%d error", runMode));
        return false;
    }
    initDialog();
    return true;
}

// The index is written even after a cancel or a refused run mode; a null resultIndex is allowed.
int CToukuInfoInpDlg::Run(int runMode, int entryIndex, int* resultIndex)
{
    if (Prepare(runMode, entryIndex)) exec();
    if (resultIndex) *resultIndex = resultIndex_;
    return result_;
}

void CToukuInfoInpDlg::initDialog()
{
    // Stays 0 until the controls are filled. updateOk also returns early at 0, so it is called
    // after ready_ is set, and with changed_ at 0 it leaves the register button disabled.
    ready_ = 0;
    SetDialogCaption(runMode_ == 0 ? "句会／投句情報の追加" : "句会／投句情報の変更");
    OptionParams options{};
    LoadOptionParams(&options);
    // showEntry passes this flag on when it shows the dates, so it has to be read first.
    eraFlag_ = options.eraFlag;
    FillCalendarCombo(submitted_.calendar);
    FillCalendarCombo(published_.calendar);
    evaluation_->SetLimitText(kFieldBytes);
    remark_->SetLimitText(kFieldBytes);
    SetImeOnFocus(submitted_, false);
    SetImeOnFocus(published_, false);
    SetImeOnFocus(evaluation_, true);
    SetImeOnFocus(remark_, true);
    showEntry();
    changed_ = 0;
    ready_ = 1;
    updateOk();
    select_->setFocus();
}

void CToukuInfoInpDlg::showEntry()
{
    // Saved and restored, so that refilling the controls leaves the edit state as it was.
    const int keepReady = ready_, keepChanged = changed_;
    ready_ = 0;
    const int i = entryIndex_;
    const bool adding = i < 0;
    destination_->setText(qFromCp932(adding ? std::string() : EntryText(i, kEntryColumnName)));
    ShowDateInControls(kDateRangeStart, eraFlag_, adding ? CDateTime() : EntryDate(i, kEntryColumnSubmittedRaw),
                       submitted_);
    ShowDateInControls(kDateRangeStart, eraFlag_, adding ? CDateTime() : EntryDate(i, kEntryColumnPublishedRaw),
                       published_);
    evaluation_->SetWindowText(adding ? std::string() : EntryText(i, kEntryColumnEvaluation));
    remark_->SetWindowText(adding ? std::string() : EntryText(i, kEntryColumnRemark));
    ready_ = keepReady;
    changed_ = keepChanged;
}

void CToukuInfoInpDlg::onChange()
{
    if (!ready_) return;
    changed_ = 1;
    updateOk();
}

// A name of white space alone counts as empty. When an existing entry is opened, the button stays
// disabled until something is edited, even though the name is there. Dates are not checked until
// accept.
void CToukuInfoInpDlg::updateOk()
{
    if (!ready_) return;
    const std::string name = dlgtext::TrimWhite(qToCp932(destination_->text()));
    ok_->setEnabled(changed_ == 1 && !name.empty());
}

void CToukuInfoInpDlg::today(const DateControls& date)
{
    CDateTime now;
    now.SetNow();
    ShowDateInControls(kDateExact, eraFlag_, now, date);
    changed_ = 1;
    updateOk();
}

bool CToukuInfoInpDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Clicking into the destination field opens the list, with the focus
    // first moved to "選択".
    if (watched == destination_ && event->type() == QEvent::FocusIn && !choosing_) {
        // With the focus moved away, closing the list does not return it to the destination field,
        // where another FocusIn would open the list again.
        select_->setFocus();
        // The zero timer opens the modal list from the event loop, after this focus event has been
        // handled.
        QTimer::singleShot(0, this, &CToukuInfoInpDlg::OnSelectDestination);
    }
    return CKestrinDialog::eventFilter(watched, event);
}

void CToukuInfoInpDlg::OnSelectDestination()
{
    // The button and the delayed call from eventFilter both lead here; a second request while the
    // list is running is dropped.
    if (choosing_) return;
    choosing_ = true;
    CToukusakiListDlg list(this);
    int row = -1;
    const std::string current = qToCp932(destination_->text());
    const int picked = list.Run(current.c_str(), &row);
    choosing_ = false;
    if (picked != 1 || row < 0) return;
    SD_to9saki_clear();
    // The list yields only a row number. The row is loaded first, since SD_to9saki_naiyo takes no
    // row of its own.
    int rc = SD_to9saki_get(row);
    if (rc != 0)
        return Notice(this, std::string("句会／投句先取得に失敗しました。\n") +
                                Format("SD_to9saki_get( %d ) error=%d", row, rc));
    std::string name;
    rc = SD_to9saki_naiyo(name, 0);
    if (rc != 0)
        return Notice(this, std::string("句会／投句先名称取得に失敗しました。\n") +
                                Format("SD_to9saki_naiyo() error=%d", rc));
    destination_->setText(qFromCp932(name));
    // Picking the name already shown raises no textChanged, so the change is recorded here by
    // hand.
    changed_ = 1;
    updateOk();
}

// Each failed check returns before QDialog::accept, so the form stays open with the input intact
// and the cursor untouched.
void CToukuInfoInpDlg::accept()
{
    const std::string name = dlgtext::BlankControls(dlgtext::TrimWhite(qToCp932(destination_->text())));
    if (name.empty()) return Notice(this, "句会／投句先が選択されていません。");
    CDateTime submitted;
    int rc = ReadDateControls(kDateRangeStart, submitted_, nullptr, &submitted);
    if (rc < 0) return Notice(this, Format("句会／投句日の%s", DateErrorText(rc)));
    if (rc == kDateNothing) return Notice(this, "句会／投句日が設定されていません。");
    CDateTime published;
    rc = ReadDateControls(kDateRangeStart, published_, nullptr, &published);
    // Only a negative code stops here: unlike the submission date, the publication date may be
    // left empty.
    if (rc < 0) return Notice(this, Format("掲載日の%s", DateErrorText(rc)));
    const std::string evaluation = dlgtext::BlankControls(dlgtext::TrimWhite(evaluation_->GetWindowText()));
    const std::string remark = dlgtext::BlankControls(dlgtext::TrimWhite(remark_->GetWindowText()));
    int index = entryIndex_;
    // entryIndex_ is -1 for a new entry. The index comes back separately because a changed
    // submission date can move the entry within the sorted list.
    rc = SD_honbun_to9add(entryIndex_, submitted, published, name.c_str(), remark.c_str(),
                          evaluation.c_str(), &index);
    if (rc != 0) return Notice(this, Format("句会／投句先保存に失敗しました。(%d)", rc));
    resultIndex_ = index;
    result_ = 1;
    QDialog::accept();
}
