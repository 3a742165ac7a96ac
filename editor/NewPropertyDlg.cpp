#include "editor/NewPropertyDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "collection/PlenarWidgets.h"
#include "platform/text/qt/QtText.h"

namespace {

constexpr int kPerPageChoices = 10;

}  // namespace

CNewPropertyDlg::CNewPropertyDlg(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(qFromCp932("俳句集の新規作成"));
    setFont(PlenarDialogFont());
    const ui::DialogUnits du(font());
    setFixedSize(du.x(133), du.y(163));

    MakeLabel(this, "俳句帳から俳句集を作成します。", du, 7, 7, 122, 10);
    MakeGroup(this, "挿入頁", du, 7, 20, 119, 50);
    preface_ = MakeCheck(this, "序文", du, 16, 32, 100, 11);
    contents_ = MakeCheck(this, "目次", du, 16, 44, 100, 11);
    afterword_ = MakeCheck(this, "あとがき", du, 16, 56, 100, 11);

    MakeGroup(this, "俳句頁", du, 7, 74, 119, 60);
    MakeLabel(this, "１頁あたりの俳句数", du, 16, 89, 72, 10);
    perPage_ = new QComboBox(this);
    for (int i = 1; i <= kPerPageChoices; ++i) perPage_->addItem(QString::number(i));
    perPage_->setMaxVisibleItems(kPerPageChoices);
    PlaceAt(perPage_, du, 88, 87, 30, 13);
    author_ = MakeCheck(this, "俳句の作者名を入れる", du, 16, 110, 106, 11);

    ok_ = MakeButton(this, "作成(&S)", du, 21, 142, 50, 14);
    ok_->setDefault(true);
    cancel_ = MakeButton(this, "中止(&E)", du, 76, 142, 50, 14);
    connect(ok_, &QPushButton::clicked, this, &CNewPropertyDlg::accept);
    connect(cancel_, &QPushButton::clicked, this, &CNewPropertyDlg::reject);
}

int32_t CNewPropertyDlg::IndexForHaikuPerPage(int perPage)
{
    if (perPage < 1 || perPage > kPerPageChoices) return kPerPageChoices - 1;
    return perPage - 1;
}

int CNewPropertyDlg::exec()
{
    OnInitDialog();
    ok_->setFocus();
    return QDialog::exec();
}

void CNewPropertyDlg::OnInitDialog()
{
    preface_->setChecked(preface != 0);
    contents_->setChecked(contents != 0);
    afterword_->setChecked(afterword != 0);
    author_->setChecked(authorNames != 0);
    if (perPageIndex < 0 || perPageIndex >= kPerPageChoices) perPageIndex = kPerPageChoices - 1;
    perPage_->setCurrentIndex(perPageIndex);
}

void CNewPropertyDlg::accept()
{
    preface = preface_->isChecked() ? 1 : 0;
    contents = contents_->isChecked() ? 1 : 0;
    afterword = afterword_->isChecked() ? 1 : 0;
    authorNames = author_->isChecked() ? 1 : 0;
    perPageIndex = perPage_->currentIndex();
    if (perPageIndex < 0) perPageIndex = kPerPageChoices - 1;
    QDialog::accept();
}
