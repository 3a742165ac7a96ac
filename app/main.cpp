// Kestrin: the notebook program.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/KestrinApp.h"
#include "app/MainFrm.h"
#include "childdlg/MsgPorts.h"
#include "platform/proc/Process.h"
#include "platform/ui/QtTranslation.h"
#include "platform/ui/QtUiPorts.h"
#include "platform/ui/SessionManagerGone.h"

namespace {

// The start-up benchmark runs the program with KESTRIN_SHOWN_FD naming a
// pipe it holds open: once the main window is on screen the program writes
// "shown <peak resident KiB>" there and ends. -1 when the variable is not
// set to a descriptor that is open for writing, as in every ordinary start.
int shownReportFd()
{
    const char* v = std::getenv("KESTRIN_SHOWN_FD");
    if (v == nullptr || *v == '\0') return -1;
    char* end = nullptr;
    const long fd = std::strtol(v, &end, 10);
    if (*end != '\0' || fd < 3 || fd > 1023) return -1;
    const int flags = fcntl(int(fd), F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return -1;
    return int(fd);
}

void reportShown(CKestrinApp& app, int fd)
{
    CMainFrame* frame = app.MainFrame();
    for (int i = 0; i < 10000 && frame; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (frame->windowHandle() && frame->windowHandle()->isExposed()) break;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    char line[64];
    const int n = std::snprintf(line, sizeof line, "shown %ld\n", proc::peakResidentKiB());
    if (write(fd, line, size_t(n)) != n) std::perror("KESTRIN_SHOWN_FD");
    close(fd);
}

}  // namespace

int main(int argc, char** argv)
{
    // First of all: from here on SIGTERM, SIGHUP and SIGINT end the session
    // with code 0, the start leaving between its steps.
    CKestrinApp::InstallEndHandlers();
    proc::ignoreBrokenPipes();
    // Before the application object, which registers with the session
    // manager: a manager gone during the registration ends nothing.
    ui::KeepRunningWhenSessionManagerGoes();
    QApplication qapp(argc, argv);
    ui::InstallQtTranslation();
    ui::InstallQtUiPorts();
    InstallMsgDlgPorts();
    const int shownFd = shownReportFd();
    int code = 0;
    {
        CKestrinApp app;
        if (app.InitInstance()) {
            if (shownFd >= 0)
                reportShown(app, shownFd);
            else
                code = QApplication::exec();
        }
        app.ExitInstance();
    }
    return code;
}
