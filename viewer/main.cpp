// Plenar_V: the collection viewer.
#include <QApplication>

#include "collection/AboutDlg.h"
#include "viewer/PlenarVApp.h"
#include "platform/proc/Process.h"
#include "platform/ui/QtTranslation.h"
#include "platform/ui/SessionManagerGone.h"

int main(int argc, char** argv)
{
    proc::ignoreBrokenPipes();
    // The session manager's end or crash ends nothing, also while the
    // application object registers with it: the collection stays open until
    // it is closed.
    ui::KeepRunningWhenSessionManagerGoes();
    QApplication qapp(argc, argv);
    // After Qt has taken its own options out of the arguments.
    std::string commandLine;
    const bool pathOk = ViewerCommandLine(argc, argv, &commandLine);
    ui::InstallQtTranslation();
    QApplication::setWindowIcon(PlenarIcon(PlenarProgram::Viewer));
    CPlenarVApp app;
    app.InitInstance(commandLine, pathOk);
    return 0;
}
