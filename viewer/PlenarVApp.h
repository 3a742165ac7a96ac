// CPlenarVApp: the application of Plenar_V, the collection viewer. It owns
// the one collection model and page renderer of the process, points the
// settings at "俳句集.ini" in the folder current at start (section
// PLENAR_VIEW, which holds only the window rectangle), and runs the main
// window CPlenarVDlg modally; the program ends when the window closes. The
// object names the program "Plenar_V" (the application name, which printed
// documents carry as Creator).
#pragma once
#include <string>

#include "collection/PlenarData.h"
#include "collection/PlenarPage.h"
#include "collection/PlenarProfile.h"
#include "collection/QtPlenarUi.h"

class CPlenarVApp {
public:
    CPlenarVApp();
    virtual ~CPlenarVApp();

    // The settings file in the current folder; false (and no file: every
    // key reads its default, nothing is written) when the folder cannot be
    // read.
    bool SetProfilePath();

    // Runs the main window on the collection path of the command line (the
    // program's arguments joined as they stand, CP932; pathOk false when
    // the path could not be held in CP932). Returns the window's result.
    int InitInstance(const std::string& commandLine, bool pathOk);

    CPlenarData& Model() { return model_; }
    CPlenarPage& Renderer() { return renderer_; }
    CPrivateProfile& Profile() { return profile_; }
    // Where the messages go: the message box, or what a test puts there.
    PlenarUi& Ui() { return *ui_; }
    void SetUi(PlenarUi* ui);

private:
    CPlenarData model_;
    CPlenarPage renderer_;
    CPrivateProfile profile_;
    QtPlenarUi qtUi_;
    PlenarUi* ui_ = &qtUi_;
};

// The command line of a start: the arguments after the program's name
// joined by spaces and converted from the file system's encoding to CP932;
// false when a character cannot be held in CP932.
bool ViewerCommandLine(int argc, char** argv, std::string* commandLine);
