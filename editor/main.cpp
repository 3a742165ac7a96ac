// Plenar_E: the collection editor.
#include <QApplication>

#include "collection/AboutDlg.h"
#include "collection/PlenarPath.h"
#include "editor/EditorScript.h"
#include "editor/PlenarEApp.h"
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
    const bool pathOk = CollectionCommandLine(argc, argv, &commandLine);
    ui::InstallQtTranslation();
    QApplication::setWindowIcon(PlenarIcon(PlenarProgram::Editor));
    bool scriptFailed = false;
    std::unique_ptr<EditorScript> script = LoadEditorScript(&scriptFailed);
    if (scriptFailed) return 2;
    CPlenarEApp app;
    if (script) app.SetScript(std::move(script));
    app.InitInstance(commandLine, pathOk);
    return 0;
}
