#include "editor/PageInsDelDlg.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include "collection/MessageBoxDlg.h"
#include "collection/PlenarUi.h"
#include "collection/PlenarWidgets.h"
#include "editor/PageSideButtons.h"
#include "platform/text/qt/QtText.h"

CPageInsDelDlg::CPageInsDelDlg(QWidget* parent, PlenarUi* ui) : QDialog(parent), ui_(ui)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(qFromCp932("頁の挿入と削除"));
    setFont(PlenarDialogFont());
    const ui::DialogUnits du(font());
    setFixedSize(du.x(168), du.y(83));

    group_ = MakeGroup(this, "追加や削除をする頁", du, 7, 7, 154, 48);
    // The right page's button on the right, as the pages lie.
    right_ = MakeRadio(this, "右頁の後ろに\n新しい頁を挿入", du, 88, 20, 68, 28);
    left_ = MakeRadio(this, "左頁の後ろに\n新しい頁を挿入", du, 15, 20, 68, 28);
    sides_ = GroupPageSides(right_, left_);

    ok_ = MakeButton(this, "実行(&G)", du, 56, 62, 50, 14);
    ok_->setDefault(true);
    cancel_ = MakeButton(this, "中止(&E)", du, 111, 62, 50, 14);
    connect(ok_, &QPushButton::clicked, this, &CPageInsDelDlg::accept);
    connect(cancel_, &QPushButton::clicked, this, &CPageInsDelDlg::reject);
}

int CPageInsDelDlg::exec()
{
    OnInitDialog();
    ok_->setFocus();
    return QDialog::exec();
}

void CPageInsDelDlg::OnInitDialog()
{
    right_->setEnabled(restriction != 2);
    left_->setEnabled(restriction != 1);
    const bool remove = mode == kDelete;
    setWindowTitle(qFromCp932(remove ? "頁の削除" : "頁の挿入"));
    group_->setTitle(qFromCp932(remove ? "削除する頁" : "挿入する頁"));
    left_->setText(qFromCp932(remove ? "左頁を削除" : "左頁の後ろに\n新しい頁を挿入"));
    right_->setText(qFromCp932(remove ? "右頁を削除" : "右頁の後ろに\n新しい頁を挿入"));
    // Only the page that exists can be chosen.
    if (restriction == 1) side = 0;
    if (restriction == 2) side = 1;
    SetPageSide(sides_, side);
}

void CPageInsDelDlg::accept()
{
    if (mode == kDelete &&
        ShowPlenarMessage(this, ui_, "この頁を削除してよろしいですか？", kMbWarnAskDefaultNo) !=
            kMbResultYes)
        return;
    side = PageSide(sides_);
    QDialog::accept();
}
