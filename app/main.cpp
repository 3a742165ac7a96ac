// Kestrin: the notebook program.
#include <QApplication>

#include "app/KestrinApp.h"
#include "childdlg/MsgPorts.h"
#include "platform/ui/QtUiPorts.h"

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrin"));
    ui::InstallQtUiPorts();
    InstallMsgDlgPorts();
    int code = 0;
    {
        CKestrinApp app;
        if (app.InitInstance()) code = QApplication::exec();
        app.ExitInstance();
    }
    return code;
}
