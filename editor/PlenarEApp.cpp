#include "editor/PlenarEApp.h"

#include <QCoreApplication>

#include "collection/QtPicture.h"
#include "editor/EditorScript.h"
#include "editor/PlenarEDlg.h"

CPlenarEApp::CPlenarEApp()
{
    QCoreApplication::setApplicationName(QStringLiteral("Plenar_E"));
    model_.SetUi(ui_);
    model_.SetPictureDecoder(&DefaultPictureDecoder());
    qtPrompts_.SetUi(ui_);
}

CPlenarEApp::~CPlenarEApp() { model_.FreeAll(); }

void CPlenarEApp::SetUi(PlenarUi* ui)
{
    ui_ = ui ? ui : &qtUi_;
    model_.SetUi(ui_);
    qtPrompts_.SetUi(ui_);
}

void CPlenarEApp::SetScript(std::unique_ptr<EditorScript> script)
{
    script_ = std::move(script);
    SetUi(script_.get());
    SetPrompts(script_.get());
}

void CPlenarEApp::AfterLoad(CPlenarEDlg* window)
{
    if (script_) script_->Start(window);
}

bool CPlenarEApp::SetProfilePath()
{
    std::string path;
    if (!PlenarProfilePath(&path)) return false;
    profile_.SetPath(path);
    return true;
}

int CPlenarEApp::InitInstance(const std::string& commandLine, bool pathOk)
{
    SetProfilePath();
    CPlenarEDlg dialog(*this, commandLine, pathOk);
    qtUi_.SetParent(&dialog);
    const int result = dialog.exec();
    qtUi_.SetParent(nullptr);
    return result;
}
