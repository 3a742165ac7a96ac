#include "collection/PrintWaitDlg.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QWindow>

#include "collection/PlenarWidgets.h"
#include "platform/text/qt/QtText.h"

CPrintWaitDlg::CPrintWaitDlg(QWidget* owner) : QDialog(owner ? owner->window() : nullptr)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(qFromCp932("印刷中"));
    setFont(PlenarDialogFont());
    const ui::DialogUnits du(font());
    setFixedSize(du.x(128), du.y(58));
    progress_ = MakeLabel(this, "1/1", du, 26, 7, 76, 10);
    progress_->setAlignment(Qt::AlignCenter);
    progress_->setObjectName(QStringLiteral("progress"));
    MakeLabel(this, "しばらくお待ち下さい．．．", du, 17, 21, 110, 10);
    stop_ = MakeButton(this, "中止", du, 38, 35, 50, 14);
    stop_->setDefault(true);
    connect(stop_, &QPushButton::clicked, this, &CPrintWaitDlg::reject);
    show();
    raise();
    activateWindow();
}

void CPrintWaitDlg::SetProgress(const std::string& text)
{
    progress_->setText(qFromCp932(text));
    progress_->repaint();
}

QString CPrintWaitDlg::Progress() const { return progress_->text(); }

void CPrintWaitDlg::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    if (windowHandle() && windowHandle()->isExposed()) painted_ = true;
}

void CPrintWaitDlg::WaitUntilShown()
{
    // The window manager maps the window a while after show(); pages drawn
    // before it is on the screen would leave it unpainted until the job
    // ends. A window manager that never maps or focuses it costs this wait
    // once, and the job prints all the same.
    QElapsedTimer waited;
    waited.start();
    while (isVisible() && waited.elapsed() < kShowWaitMs &&
           !(painted_ && windowHandle() && windowHandle()->isExposed() && isActiveWindow())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

int CPrintWaitDlg::CheckCancel()
{
    if (!waited_) {
        waited_ = true;
        WaitUntilShown();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return cancel_;
}

void CPrintWaitDlg::reject()
{
    cancel_ = 1;
    hide();
}
