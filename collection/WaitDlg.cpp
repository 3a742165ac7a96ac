/*
 * Builds a small fixed-size notice without a close button and paints it synchronously.
 */
#include "collection/WaitDlg.h"

#include <QLabel>

#include "collection/PlenarWidgets.h"

CWaitDlg::CWaitDlg() : QDialog(nullptr)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QString::fromUtf16(u"処理中"));
    setFont(PlenarDialogFont());
    const ui::DialogUnits du(font());
    setFixedSize(du.x(128), du.y(37));
    QLabel* text = MakeLabel(this, "しばらくお待ち下さい．．．", du, 0, 12, 128, 12);
    text->setAlignment(Qt::AlignCenter);
}

void CWaitDlg::ShowNow()
{
    show();
    raise();
    // After show() a paint would wait for the event loop; repaint() draws at once.
    repaint();
}
