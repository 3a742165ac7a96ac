/*
 * Resizes a picture's box with one slider while keeping its proportion. The caller fills w and h,
 * exec picks the slider's range and start from them, and accept scales both sides and writes them
 * back. Both steps ask WidthGoverns about the same box, so the slider is read for the side it was
 * set up for. Cancelling or deleting leaves w and h as they were.
 */
#include "editor/EditImageDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <cmath>

#include "collection/MessageBoxDlg.h"
#include "collection/PlenarUi.h"
#include "collection/PlenarWidgets.h"
#include "platform/text/qt/QtText.h"

CEditImageDlg::CEditImageDlg(QWidget* parent, PlenarUi* ui) : QDialog(parent), ui_(ui)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(qFromCp932("絵の調節または削除"));
    setFont(PlenarDialogFont());
    const ui::DialogUnits du(font());
    setFixedSize(du.x(194), du.y(90));

    MakeGroup(this, "絵の大きさ", du, 7, 7, 180, 56);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setTickPosition(QSlider::TicksBelow);
    PlaceAt(slider_, du, 15, 20, 164, 18);
    MakeLabel(this, "小さい", du, 15, 42, 40, 10);
    QLabel* large = MakeLabel(this, "大きい", du, 139, 42, 40, 10);
    large->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    delete_ = MakeButton(this, "削除(&D)", du, 7, 69, 50, 14);
    ok_ = MakeButton(this, "登録(&S)", du, 82, 69, 50, 14);
    ok_->setDefault(true);
    cancel_ = MakeButton(this, "中止(&E)", du, 137, 69, 50, 14);
    connect(delete_, &QPushButton::clicked, this, &CEditImageDlg::OnDelete);
    connect(ok_, &QPushButton::clicked, this, &CEditImageDlg::accept);
    connect(cancel_, &QPushButton::clicked, this, &CEditImageDlg::reject);
}

// A 50 x 50 box gives 70.75 >= 50, so the width governs; for 50 x 80 the height does.
bool CEditImageDlg::WidthGoverns(float w, float h) { return w * 1415 / 1000 >= h; }

int CEditImageDlg::exec()
{
    OnInitDialog();
    slider_->setFocus();
    return QDialog::exec();
}

void CEditImageDlg::OnInitDialog()
{
    if (WidthGoverns(w, h)) {
        slider_->setRange(1, 1000);
        slider_->setTickInterval(100);
        // Whole page units only: 50.7 starts the slider at 500. The range is set before setValue,
        // which clamps to it.
        sliderValue = static_cast<int>(std::trunc(w)) * 10;
    } else {
        slider_->setRange(1, 1415);
        slider_->setTickInterval(141);
        sliderValue = static_cast<int>(std::trunc(h)) * 10;
    }
    slider_->setPageStep(slider_->tickInterval());
    slider_->setValue(sliderValue);
}

void CEditImageDlg::OnDelete()
{
    if (ShowPlenarMessage(this, ui_, "この絵を削除してよろしいですか？", kMbWarnAskDefaultNo) ==
        kMbResultYes)
        done(kDeleteItemResult);
}

void CEditImageDlg::accept()
{
    sliderValue = slider_->value();
    const float v = static_cast<float>(sliderValue);
    const float side = WidthGoverns(w, h) ? w : h;
    if (side > 0 && std::isfinite(side)) {
        // v is in tenths, hence the / 10 below: a 50 x 40 box with the slider at 800 gives factor
        // 16, so w = 80 and h = 64.
        const float factor = v / side;
        h = h * factor / 10;
        w = w * factor / 10;
    } else {
        // A box without size has no proportion to keep: it becomes square.
        w = h = v / 10;
    }
    QDialog::accept();
}
