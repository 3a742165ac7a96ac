// The fixture of the suites that run Kestrin whole: a program folder with
// the shipped old-calendar files and the notebook "名句の手帖" of the
// classic haiku as notebook 0, the program started on demand, and every
// message recorded and answered by script.
#pragma once
#include <QTest>
#include <filesystem>
#include <memory>

#include "AppTestSupport.h"
#include "app/KestrinApp.h"
#include "app/ListDlg.h"
#include "app/MainFrm.h"
#include "data/RegistryEntries.h"
#include "support/qt/GuiTestBase.h"

namespace apptest {

// The shipped option opens the haiku input dialog at start and on an empty
// notebook; a test with nobody to close it switches that off.
inline void NoInputDialogAtStart()
{
    OptionParams options{};
    LoadOptionParams(&options);
    options.startWindowFlag = 0;
    SaveOptionParams(&options);
}

class KestrinAppTest : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        MakeFolder();
        MakeNotebook(0, "名句の手帖", ClassicHaiku());
        SetSettingInt(kSetCurrentNotebook, 0);
        NoInputDialogAtStart();
        FlushSettings();
        ResetListColumns();
    }
    void TearDown() override
    {
        if (app) {
            app->ExitInstance();
            app.reset();
        }
        SetRegistryFiles(nullptr, nullptr);
        folder.reset();
    }
    // A program folder with nothing but its version file, an empty data
    // folder and the shipped old-calendar files; every setting at its
    // shipped value.
    void MakeFolder()
    {
        folder = std::make_unique<ProgramFolder>();
        folder->dir.write("run/.keep", "");
        // The per-user and the system-wide registry files of the program
        // folder: the menus must not follow the machine's own.
        SetRegistryFiles(folder->Path("system-registry.ini").c_str(), folder->Path("user-registry.ini").c_str());
        // The shipped old-calendar files, for the caption in the title.
        std::filesystem::copy(std::string(KESTRIN_SOURCE_DIR) + "/resources/program/OldTime",
                              folder->Path("OldTime"), std::filesystem::copy_options::recursive);
    }
    // Starts Kestrin in the program folder.
    CMainFrame* Start()
    {
        app = std::make_unique<CKestrinApp>(QString::fromStdString(folder->Path("run")));
        EXPECT_TRUE(app->InitInstance());
        CMainFrame* frame = app->MainFrame();
        if (frame) {
            frame->resize(1280, 720);
            (void)QTest::qWaitForWindowExposed(frame);
        }
        testsupport::processEvents(10);
        return frame;
    }
    // Closes the window as the user does; the settings are written.
    void Close()
    {
        app->MainFrame()->close();
        testsupport::processEvents();
        app->ExitInstance();
        app.reset();
    }
    // The last message shown (CP932).
    std::string Last() const { return sink.seen.empty() ? "" : sink.seen.back().text; }

    ScriptedSink sink;
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<CKestrinApp> app;
};

}  // namespace apptest
