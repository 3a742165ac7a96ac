// What the notebook dialogs need of the main window, which lives in the
// program above them: the save point, the help, the window itself and the
// reload of the open notebook after an import replaced its files. The
// program installs the port when its main window exists; without one the
// save point answers 0 (nothing to save), help does nothing and there is
// no main window.
#pragma once
#include <functional>

class QWidget;

struct FramePort {
    // CMainFrame::SaveIfModified (show-errors flag, SaveQueryKind): 0 and 9
    // go on, 8 the user stays, anything else the save failed (reported).
    std::function<int(int showErrors, int kind)> saveIfModified;
    // The help at a context.
    std::function<void(unsigned context)> winHelp;
    // The main window (hidden while a collection program runs).
    std::function<QWidget*()> mainWindow;
    // The files of the open notebook (setting 5) were replaced: drop the
    // copy held in memory, unsaved changes included, and load it afresh.
    std::function<void()> reloadCurrent;
};

void SetFramePort(const FramePort& port);
void ClearFramePort();

int FrameSaveIfModified(int showErrors, int kind);
void FrameHelp(unsigned context);
QWidget* FrameWindow();
void FrameReloadCurrent();
