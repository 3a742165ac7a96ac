#include "collection/PrintWaitDlg.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include "collection/PlenarWidgets.h"
#include "platform/text/qt/QtText.h"

CPrintWaitDlg::CPrintWaitDlg() : QDialog(nullptr)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(qFromCp932("印刷中"));
    setFont(PlenarDialogFont());
    const ui::DialogUnits du(font());
    setFixedSize(du.x(128), du.y(58));
    progress_ = MakeLabel(this, "1/1", du, 26, 7, 76, 10);
    progress_->setAlignment(Qt::AlignCenter);
    MakeLabel(this, "しばらくお待ち下さい．．．", du, 17, 21, 110, 10);
    stop_ = MakeButton(this, "中止", du, 38, 35, 50, 14);
    stop_->setDefault(true);
    connect(stop_, &QPushButton::clicked, this, &CPrintWaitDlg::reject);
    show();
    raise();
}

void CPrintWaitDlg::SetProgress(const std::string& text)
{
    progress_->setText(qFromCp932(text));
    progress_->repaint();
}

QString CPrintWaitDlg::Progress() const { return progress_->text(); }

int CPrintWaitDlg::CheckCancel()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return cancel_;
}

void CPrintWaitDlg::reject()
{
    cancel_ = 1;
    hide();
}
