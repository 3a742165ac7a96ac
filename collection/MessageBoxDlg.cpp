/*
 * Shows a CP932 message in a modal box whose icon, buttons and default come from one flags value.
 * The constructor makes both icons and both buttons, and OnInitDialog then hides or relabels what
 * the flags do not want. ShowPlenarMessage picks between a given PlenarUi and a box of its own.
 */
#include "collection/MessageBoxDlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "collection/PlenarUi.h"
#include "collection/PlenarWidgets.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/ButtonLetters.h"

CMessageBoxDlg::CMessageBoxDlg(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(qFromCp932("俳句集"));
    setFont(PlenarDialogFont());
    const ui::DialogUnits du(font());
    setFixedSize(du.x(174), du.y(51));

    const int iconSide = std::min(du.x(20), du.y(20));
    warning_ = new QLabel(this);
    warning_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(iconSide));
    PlaceAt(warning_, du, 7, 7, 20, 20);
    question_ = new QLabel(this);
    question_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(iconSide));
    PlaceAt(question_, du, 7, 7, 20, 20);

    // One line; a text longer than the line is cut.
    text_ = MakeLabel(this, "", du, 26, 10, 148, 8);
    text_->setWordWrap(false);
    text_->setMinimumHeight(text_->fontMetrics().height());
    // The 8 units of height may be less than a line of the font needs, so the label grows to the
    // font's height.
    text_->resize(text_->width(), std::max(text_->height(), text_->fontMetrics().height()));

    ok_ = MakeButton(this, "はい(&Y)", du, 61, 30, 50, 14);
    cancel_ = MakeButton(this, "いいえ(&N)", du, 117, 30, 50, 14);
    connect(ok_, &QPushButton::clicked, this, &CMessageBoxDlg::accept);
    connect(cancel_, &QPushButton::clicked, this, &CMessageBoxDlg::reject);
}

void CMessageBoxDlg::OnInitDialog(const std::string& text, int flags)
{
    flags_ = flags;
    text_->setText(qFromCp932(text));
    // Each hex digit of flags is a separate choice: 0x124 gives the question icon (0x20), two
    // buttons (4) and the second button as default (0x100).
    const int icon = flags & 0xF0;
    if (icon == kMbIconWarning) {
        warning_->show();
        question_->hide();
    } else if (icon == kMbIconQuestion) {
        warning_->hide();
        question_->show();
    }
    // With one button, ok_ takes the closing caption, so pressing it returns 1 just as "はい" does.
    if ((flags & 0xF) == 0) {
        ok_->setText(qFromCp932("閉じる"));
        cancel_->hide();
    }
    QPushButton* def = (flags & 0xF00) == kMbDefaultSecond ? cancel_ : ok_;
    (def == ok_ ? cancel_ : ok_)->setDefault(false);
    def->setDefault(true);
    def->setFocus();
}

void CMessageBoxDlg::keyPressEvent(QKeyEvent* event)
{
    // Keys that do not press a button by its letter go on to QDialog, which handles Enter and Esc.
    if (!ui::PressButtonOfLetter(this, event)) QDialog::keyPressEvent(event);
}

int CMessageBoxDlg::Show(const std::string& text, int flags)
{
    OnInitDialog(text, flags);
    return exec();
}

int ShowPlenarMessage(QWidget* owner, PlenarUi* ui, const std::string& text, int flags)
{
    if (ui) return ui->Show(text, flags);
    CMessageBoxDlg box(owner);
    return box.Show(text, flags);
}
