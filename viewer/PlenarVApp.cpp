/*
 * Wires the viewer together: the constructor gives the model its message target and picture
 * decoder, InitInstance runs the window until it closes, and the destructor frees the model.
 */
#include "viewer/PlenarVApp.h"

#include <QCoreApplication>

#include "collection/QtPicture.h"
#include "collection/PlenarPath.h"
#include "viewer/PlenarVDlg.h"

CPlenarVApp::CPlenarVApp()
{
    QCoreApplication::setApplicationName(QStringLiteral("Plenar_V"));
    model_.SetUi(ui_);
    model_.SetPictureDecoder(&DefaultPictureDecoder());
}

CPlenarVApp::~CPlenarVApp() { model_.FreeAll(); }

void CPlenarVApp::SetUi(PlenarUi* ui)
{
    ui_ = ui ? ui : &qtUi_;
    model_.SetUi(ui_);
}

bool CPlenarVApp::SetProfilePath()
{
    std::string path;
    if (!PlenarProfilePath(&path)) return false;
    profile_.SetPath(path);
    return true;
}

int CPlenarVApp::InitInstance(const std::string& commandLine, bool pathOk)
{
    // The settings path has to be set first, because the dialog's constructor already reads the
    // stored window rectangle from the profile.
    SetProfilePath();
    CPlenarVDlg dialog(*this, commandLine, pathOk);
    qtUi_.SetParent(&dialog);
    const int result = dialog.exec();
    qtUi_.SetParent(nullptr);
    return result;
}

bool ViewerCommandLine(int argc, char** argv, std::string* commandLine)
{
    return CollectionCommandLine(argc, argv, commandLine);
}
