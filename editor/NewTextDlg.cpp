#include "editor/NewTextDlg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "collection/PlenarWidgets.h"
#include "editor/PageSideButtons.h"
#include "platform/text/qt/QtText.h"

CNewTextDlg::CNewTextDlg(QWidget* parent, PlenarUi* ui) : CItemTextDlg(parent, ui)
{
    setWindowTitle(qFromCp932("文章の新規作成"));
    const ui::DialogUnits du(font());
    setFixedSize(du.x(221), du.y(219));

    MakeLabel(this, "文章を新しく作成して頁に追加します。", du, 7, 7, 207, 10);
    BuildTextControls(du, QRect(7, 20, 207, 104), 128, 105, 109, 198);

    MakeGroup(this, "文章を作成する頁", du, 7, 163, 96, 28);
    // The right page's button on the right, as the pages lie.
    right_ = MakeRadio(this, "右頁", du, 58, 175, 40, 11);
    left_ = MakeRadio(this, "左頁", du, 15, 175, 40, 11);
    sides_ = GroupPageSides(right_, left_);
    hint_ = MakeLabel(this, "頁の空白部分でマウスの右ボタンを押しても出来ます。", du, 109, 167, 105,
                      20);
    hint_->setWordWrap(true);
    // The template's tab order: text, size, page, then the buttons.
    SetTabChain({TextEdit(), SizeList(), right_, left_, OkButton(), CancelButton()});
}

int CNewTextDlg::exec()
{
    OnInitDialog();
    return CItemTextDlg::exec();
}

void CNewTextDlg::OnInitDialog()
{
    hint_->setVisible(mode != 1);
    const bool fixed = restriction == 1 || restriction == 2;
    right_->setEnabled(!fixed);
    left_->setEnabled(!fixed);
    SetPageSide(sides_, side);
    FillTextControls();
}

void CNewTextDlg::accept()
{
    side = PageSide(sides_);
    std::string value;
    if (!TakeText(&value)) return;
    Finish(std::move(value));
}
