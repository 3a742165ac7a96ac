/*
 * Asks for a page number and keeps the dialog open until it parses and lies in range. The caller
 * sets number, minimum and count before exec, and reads number after an accepted run.
 */
#include "collection/PageNumberDlg.h"

#include <QLineEdit>
#include <QPushButton>

#include "base/color/ColorShared.h"
#include "collection/MessageBoxDlg.h"
#include "collection/PlenarUi.h"
#include "collection/PlenarWidgets.h"
#include "platform/text/qt/QtText.h"

CPageNumberDlg::CPageNumberDlg(QWidget* parent, PlenarUi* ui) : QDialog(parent), ui_(ui)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(qFromCp932("指定のページを表示します。"));
    setFont(PlenarDialogFont());
    const ui::DialogUnits du(font());
    setFixedSize(du.x(153), du.y(64));
    MakeLabel(this, "表示する頁の番号を入力してください。", du, 7, 7, 146, 10);
    edit_ = new QLineEdit(this);
    FittingValidator::Attach(edit_);
    PlaceAt(edit_, du, 57, 21, 40, 12);
    ok_ = MakeButton(this, "表示(&V)", du, 40, 43, 50, 14);
    ok_->setDefault(true);
    cancel_ = MakeButton(this, "中止(&E)", du, 96, 43, 50, 14);
    connect(ok_, &QPushButton::clicked, this, &CPageNumberDlg::accept);
    connect(cancel_, &QPushButton::clicked, this, &CPageNumberDlg::reject);
}

int CPageNumberDlg::exec()
{
    // Refilled at each run and selected, so the first typed digit replaces the old number.
    edit_->setText(QString::number(number));
    edit_->selectAll();
    edit_->setFocus();
    return QDialog::exec();
}

int CPageNumberDlg::Message(const char* text)
{
    return ShowPlenarMessage(this, ui_, text, kMbWarnClose);
}

void CPageNumberDlg::accept()
{
    int value = 0;
    // Text that does not parse leaves number unchanged and is selected for retyping.
    if (!ParseDialogInt(edit_->text(), &value)) {
        Message("整数を入力してください。");
        edit_->setFocus();
        edit_->selectAll();
        return;
    }
    number = value;
    if (number < minimum) {
        Message("頁番号が小さすぎます");
        edit_->setFocus();
        return;
    }
    // count is exclusive: with minimum 0 and count 10, the numbers 0 to 9 pass and 10 is refused.
    if (number >= count) {
        Message("頁番号が大きすぎます");
        edit_->setFocus();
        return;
    }
    QDialog::accept();
}
