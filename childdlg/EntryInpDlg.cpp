/*
 * Carries the state of one run of an add-or-change dialog: a subclass makes its buttons and
 * watched fields, calls BeginRun, fills the fields and calls Filled, after which typing sets
 * changed_ and calls updateOk.
 */
#include "childdlg/EntryInpDlg.h"

#include <QRect>
#include <string_view>

#include "base/color/ColorButton.h"
#include "base/color/ColorEdit.h"
#include "childdlg/msgdlg.h"

CEntryInpDlg::CEntryInpDlg(QWidget* parent) : CKestrinDialog(parent) {}

void CEntryInpDlg::MakeOkCancel(const QRect& ok, const QRect& cancel)
{
    ok_ = new CColorButton(std::string_view("決定(&S)"), this);
    ok_->setObjectName(QStringLiteral("ok"));
    ok_->setGeometry(ok);
    cancel_ = new CColorButton(std::string_view("中止(&E)"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setGeometry(cancel);
    // Keeps Enter in a field from pressing one of these as an auto-default button.
    for (CColorButton* b : {ok_, cancel_}) b->setAutoDefault(false);
    connect(ok_, &QAbstractButton::clicked, this, &CEntryInpDlg::accept);
    connect(cancel_, &QAbstractButton::clicked, this, &CEntryInpDlg::reject);
}

void CEntryInpDlg::WatchField(CColorEdit* field)
{
    connect(field, &CColorEdit::changed, this, [this] {
        if (!ready_) return;
        changed_ = 1;
        updateOk();
    });
}

bool CEntryInpDlg::BeginRun(int runMode, const char* className)
{
    result_ = 0;
    runMode_ = runMode;
    changed_ = 0;
    if (runMode == 0 || runMode == 1) return true;
    msgdlg::Notice(parentWidget(), msgdlg::Format("%s.Run RunMode=%d error", className, runMode));
    return false;
}

void CEntryInpDlg::Filled()
{
    // Cleared again so that changes signalled while the fields were being filled do not count as
    // typing.
    changed_ = 0;
    ready_ = 1;
    updateOk();
}
