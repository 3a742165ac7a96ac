// CPlenarEApp: the application of Plenar_E, the collection editor. It owns
// the one collection model and page renderer of the process, points the
// settings at "俳句集.ini" in the folder current at start (section
// PLENAR_EDIT), and runs the main window CPlenarEDlg modally; the program
// ends when the window closes. The object names the program "Plenar_E" (the
// application name, which printed documents carry as Creator).
#pragma once
#include <memory>
#include <string>

#include "collection/PlenarData.h"
#include "collection/PlenarPage.h"
#include "collection/PlenarProfile.h"
#include "collection/QtPlenarUi.h"
#include "editor/QtEditorPrompts.h"

class CPlenarEDlg;
class EditorScript;

class CPlenarEApp {
public:
    CPlenarEApp();
    virtual ~CPlenarEApp();

    // The settings file in the current folder; false (no file: every key
    // reads its default, nothing is written) when the folder cannot be read.
    bool SetProfilePath();

    // Runs the main window on the command line (the program's arguments
    // joined as they stand, CP932; pathOk false when the path could not be
    // held in CP932). Returns the window's result.
    int InitInstance(const std::string& commandLine, bool pathOk);

    CPlenarData& Model() { return model_; }
    CPlenarPage& Renderer() { return renderer_; }
    CPrivateProfile& Profile() { return profile_; }
    // Where the messages and the dialogs' questions go: the real dialogs,
    // or what a test or a scripted run puts there.
    PlenarUi& Ui() { return *ui_; }
    EditorPrompts& Prompts() { return *prompts_; }
    void SetUi(PlenarUi* ui);
    void SetPrompts(EditorPrompts* prompts) { prompts_ = prompts ? prompts : &qtPrompts_; }
    // A scripted run answers every question and runs the script's commands
    // once the collection is there.
    void SetScript(std::unique_ptr<EditorScript> script);
    void AfterLoad(CPlenarEDlg* window);

private:
    CPlenarData model_;
    CPlenarPage renderer_;
    CPrivateProfile profile_;
    QtPlenarUi qtUi_;
    QtEditorPrompts qtPrompts_;
    PlenarUi* ui_ = &qtUi_;
    EditorPrompts* prompts_ = &qtPrompts_;
    std::unique_ptr<EditorScript> script_;
};
