#include "editor/NewTextDlg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "collection/MessageBoxDlg.h"
#include "collection/PlenarUi.h"
#include "collection/PlenarWidgets.h"
#include "editor/PageSideButtons.h"
#include "platform/text/qt/QtText.h"

CNewTextDlg::CNewTextDlg(QWidget* parent, PlenarUi* ui) : QDialog(parent), ui_(ui)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(qFromCp932("文章の新規作成"));
    setFont(PlenarDialogFont());
    const ui::DialogUnits du(font());
    setFixedSize(du.x(221), du.y(219));

    MakeLabel(this, "文章を新しく作成して頁に追加します。", du, 7, 7, 207, 10);
    edit_ = new QPlainTextEdit(this);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit_->setTabChangesFocus(true);
    PlaceAt(edit_, du, 7, 20, 207, 104);

    MakeGroup(this, "文字の大きさ", du, 7, 128, 96, 31);
    sizes_ = new QComboBox(this);
    FillTextSizeList(sizes_);
    PlaceAt(sizes_, du, 15, 140, 80, 13);
    MakeLabel(this, "文章が入りきらない場合は\n自動的に調整されます。", du, 109, 136, 105, 20);

    MakeGroup(this, "文章を作成する頁", du, 7, 163, 96, 28);
    // The right page's button on the right, as the pages lie.
    right_ = MakeRadio(this, "右頁", du, 58, 175, 40, 11);
    left_ = MakeRadio(this, "左頁", du, 15, 175, 40, 11);
    sides_ = GroupPageSides(right_, left_);
    hint_ = MakeLabel(this, "頁の空白部分でマウスの右ボタンを押しても出来ます。", du, 109, 167, 105,
                      20);
    hint_->setWordWrap(true);

    ok_ = MakeButton(this, "登録(&S)", du, 109, 198, 50, 14);
    ok_->setDefault(true);
    cancel_ = MakeButton(this, "中止(&E)", du, 164, 198, 50, 14);
    connect(ok_, &QPushButton::clicked, this, &CNewTextDlg::accept);
    connect(cancel_, &QPushButton::clicked, this, &CNewTextDlg::reject);
    connect(edit_, &QPlainTextEdit::textChanged, this, &CNewTextDlg::OnTimer);

    timer_ = new QTimer(this);
    timer_->setInterval(200);
    connect(timer_, &QTimer::timeout, this, &CNewTextDlg::OnTimer);
}

int CNewTextDlg::exec()
{
    OnInitDialog();
    edit_->setFocus();
    return QDialog::exec();
}

void CNewTextDlg::OnInitDialog()
{
    hint_->setVisible(mode != 1);
    const bool fixed = restriction == 1 || restriction == 2;
    right_->setEnabled(!fixed);
    left_->setEnabled(!fixed);
    listPosition = TextSizePosition(size);
    sizes_->setCurrentIndex(listPosition);
    edit_->setPlainText(ItemTextForEdit(text));
    SetPageSide(sides_, side);
    OnTimer();
    timer_->start();
}

void CNewTextDlg::OnTimer() { ok_->setEnabled(!edit_->toPlainText().isEmpty()); }

void CNewTextDlg::accept()
{
    const QString shown = edit_->toPlainText();
    listPosition = sizes_->currentIndex();
    side = PageSide(sides_);
    if (shown.isEmpty()) return;
    std::string value;
    if (!ItemTextFromEdit(shown, &value)) {
        ShowPlenarMessage(this, ui_, kTextCharacterRefused, kMbWarnClose);
        edit_->setFocus();
        return;
    }
    text = std::move(value);
    size = TextSizeAt(listPosition);
    timer_->stop();
    QDialog::accept();
}
