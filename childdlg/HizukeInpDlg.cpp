/*
 * Shows one date in a row of controls, lets the user edit it and hands back either the confirmed
 * date or the one it was given. Run stores its arguments through Prepare, which fills the
 * controls, then blocks in exec until accept or reject has set the result and the date. Edits
 * reach onChange, which re-evaluates the confirm button, and ready_ holds those notifications off
 * while the controls are being filled.
 */
#include "childdlg/HizukeInpDlg.h"

#include <QLabel>

#include "base/color/ColorButton.h"
#include "base/color/ColorCombo.h"
#include "base/color/ColorEdit.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/msgdlg.h"
#include "data/Settings.h"
#include "platform/text/qt/QtText.h"

CHizukeInpDlg::CHizukeInpDlg(QWidget* parent) : CKestrinDialog(parent)
{
    setObjectName(QStringLiteral("CHizukeInpDlg"));
    SetHelpResource(161);
    setFont(DialogFont("ＭＳ Ｐゴシック", 14));
    const DialogUnits du(font());
    setFixedSize(du.x(186), du.y(82));

    explanationLabel_ = new QLabel(this);
    explanationLabel_->setObjectName(QStringLiteral("explanation"));
    explanationLabel_->setWordWrap(true);
    explanationLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    explanationLabel_->setGeometry(du.rect(10, 5, 170, 25));

    const DateRowPlace place{.y = 40, .height = 14, .calendarX = 35, .calendarWidth = 40, .editX = {80, 114, 140},
                             .editWidth = {24, 16, 16}, .labelGap = 1};
    // The callback may run before the buttons below exist; ready_ is still 0 then, so onChange
    // returns before ok_ is touched.
    date_ = MakeDateControls(this, du, place, nullptr, [this] { onChange(); });

    ok_ = new CColorButton(std::string_view("決定(&X)"), this);
    ok_->setObjectName(QStringLiteral("ok"));
    ok_->setGeometry(du.rect(95, 60, 40, 15));
    cancel_ = new CColorButton(std::string_view("中止(&E)"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setGeometry(du.rect(140, 60, 40, 15));
    // Qt makes push buttons in a dialog auto-default, which would let Enter in a date field press
    // one of them.
    for (CColorButton* b : {ok_, cancel_}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(ok_, &QAbstractButton::clicked, this, &CHizukeInpDlg::accept);
    connect(cancel_, &QAbstractButton::clicked, this, &CHizukeInpDlg::reject);

    setTabOrder(date_.calendar, date_.year);
    setTabOrder(date_.year, date_.month);
    setTabOrder(date_.month, date_.day);
    setTabOrder(date_.day, ok_);
    setTabOrder(ok_, cancel_);
}

CHizukeInpDlg::~CHizukeInpDlg() = default;

void CHizukeInpDlg::Prepare(const char* captionPart, const char* explanation, const CDateTime& dateIn)
{
    result_ = 0;
    changed_ = 0;
    captionPart_ = captionPart ? captionPart : "";
    explanation_ = explanation ? explanation : "";
    // Both dates start equal, so the output is defined even before the user confirms.
    dateGiven_ = dateIn;
    dateConfirmed_ = dateIn;
    initDialog();
}

int CHizukeInpDlg::Run(const char* captionPart, const char* explanation, const CDateTime& dateIn,
                       CDateTime* dateOut)
{
    Prepare(captionPart, explanation, dateIn);
    exec();
    // Written after a cancel too, when it holds the given date again.
    if (dateOut) *dateOut = dateConfirmed_;
    return result_;
}

void CHizukeInpDlg::initDialog()
{
    ready_ = 0;
    SetDialogCaption(captionPart_.c_str());
    explanationLabel_->setText(qFromCp932(explanation_));
    FillCalendarCombo(date_.calendar);
    SetImeOnFocus(date_, false);
    OptionParams options{};
    LoadOptionParams(&options);
    ShowDateInControls(kDateExact, options.eraFlag, dateGiven_, date_);
    changed_ = 0;
    ready_ = 1;
    // Must follow ready_ = 1, because updateOk returns at once while the flag is 0.
    updateOk();
    date_.calendar->setFocus();
}

void CHizukeInpDlg::onChange()
{
    if (!ready_) return;
    changed_ = 1;
    updateOk();
}

void CHizukeInpDlg::updateOk()
{
    if (!ready_) return;
    const bool filled = date_.calendar->GetCurSel() >= 0 && date_.year->GetWindowTextLength() > 0 &&
                        date_.month->GetWindowTextLength() > 0 && date_.day->GetWindowTextLength() > 0;
    ok_->setEnabled(filled);
}

void CHizukeInpDlg::accept()
{
    CDateTime date;
    // A negative code is a date that does not read: the message is shown and the return leaves the
    // dialog open with the input intact.
    const int rc = ReadDateControls(kDateExact, date_, nullptr, &date);
    if (rc < 0) {
        CMsgDlg msg(this);
        msg.ShowMessage1(kMsgInformation, "確認(&X)", DateErrorText(rc));
        return;
    }
    // Nothing entered cannot come here: the button needs all three fields.
    if (rc != kDateOk) return;
    // Stored before QDialog::accept ends exec, since Run reads both members right after it.
    dateConfirmed_ = date;
    result_ = 1;
    QDialog::accept();
}

void CHizukeInpDlg::reject()
{
    result_ = 0;
    dateConfirmed_ = dateGiven_;
    QDialog::reject();
}
