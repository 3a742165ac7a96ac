// Shared fixture of the editor's and the viewer's window tests: a temporary
// program folder made current for each test, the program object and its
// main window made from a command line, and the window ended without its
// questions.
//
//   class ViewerTest : public plenartest::PlenarWindowTest<CPlenarVApp, CPlenarVDlg, MyUi> {};
//   TEST_F(ViewerTest, ...) { Open(path); ...; EXPECT_NE(Ini().find(...), npos); }
#pragma once
#include <memory>
#include <string>

#include "platform/fs/Fs.h"
#include "support/TempDir.h"
#include "support/qt/GuiTestBase.h"

namespace plenartest {

// App: the program object (SetProfilePath, SetUi); Dlg: its window, made as
// Dlg(app, command line, pathOk); Ui: what answers the window's messages.
template <typename App, typename Dlg, typename Ui>
class PlenarWindowTest : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        pfs::currentDir(oldFolder_);
        ASSERT_TRUE(pfs::setCurrentDir(dir.path()));
    }
    void TearDown() override
    {
        Close();
        pfs::setCurrentDir(oldFolder_);
    }
    // Ends the window there is, then makes the program and its window for
    // the command line and shows it.
    void Open(const std::string& commandLine, bool pathOk = true)
    {
        Close();
        app = std::make_unique<App>();
        app->SetProfilePath();
        app->SetUi(&ui);
        PrepareApp(*app);
        dlg = std::make_unique<Dlg>(*app, commandLine, pathOk);
        dlg->show();
        testsupport::processEvents();
    }
    // What a suite sets on the program before its window is made.
    virtual void PrepareApp(App&) {}
    // Ends the window without its questions.
    void Close()
    {
        if (dlg && dlg->isVisible()) dlg->done(0);
        dlg.reset();
        app.reset();
    }
    // "俳句集.ini" of the program folder as it is now.
    std::string Ini() const
    {
        std::string bytes;
        pfs::readFile(dir.path() + "/俳句集.ini", bytes);
        return bytes;
    }

public:
    testsupport::TempDir dir;
    Ui ui;
    std::unique_ptr<App> app;
    std::unique_ptr<Dlg> dlg;

private:
    std::string oldFolder_;
};

}  // namespace plenartest
