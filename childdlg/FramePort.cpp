/*
 * Keeps one program-wide set of callbacks in a function-local static and forwards the free
 * functions to it, testing for an empty std::function first, since calling one would throw.
 */
#include "childdlg/FramePort.h"

namespace {

FramePort& port()
{
    static FramePort p;
    return p;
}

}  // namespace

void SetFramePort(const FramePort& p) { port() = p; }

void ClearFramePort() { port() = FramePort(); }

int FrameSaveIfModified(int showErrors, int kind)
{
    return port().saveIfModified ? port().saveIfModified(showErrors, kind) : 0;
}

void FrameHelp(unsigned context)
{
    if (port().winHelp) port().winHelp(context);
}

QWidget* FrameWindow() { return port().mainWindow ? port().mainWindow() : nullptr; }

void FrameReloadCurrent()
{
    if (port().reloadCurrent) port().reloadCurrent();
}
