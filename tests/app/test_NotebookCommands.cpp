// The main view's notebook commands in the running program: a new
// notebook (its name loop, then opened in the window; a creation that fails
// leaves the open notebook and its unsaved changes as they were) and
// opening another notebook through the notebook manager, and a notebook
// exported through the view's command and imported again, which the window
// then shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "KestrinAppTest.h"
#include "AppTestSupport.h"
#include "app/Commands.h"
#include "app/KestrinApp.h"
#include "app/KestrinView.h"
#include "app/ListDlg.h"
#include "app/MainFrm.h"
#include "base/color/ColorButton.h"
#include "base/color/SpreadList.h"
#include "childdlg/ExportDlg.h"
#include "childdlg/ImportDlg.h"
#include "childdlg/dbcontdlg.h"
#include "data/NotebookList.h"
#include "data/SD_honbun.h"
#include "data/Settings.h"
#include "platform/fs/FaultSeam.h"
#include "support/qt/GuiTestBase.h"
#include "../childdlg/NotebookDlgTestUtil.h"

using namespace apptest;
using testsupport::processEvents;

namespace {

class NotebookCommandTest : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        folder = std::make_unique<ProgramFolder>();
        folder->dir.write("run/.keep", "");
        std::filesystem::copy(std::string(KESTRIN_SOURCE_DIR) + "/resources/program/OldTime",
                              folder->Path("OldTime"), std::filesystem::copy_options::recursive);
        const auto& classic = ClassicHaiku();
        MakeNotebook(0, "名句の手帖", classic);
        MakeNotebook(1, "旅の句", {classic[3], classic[4]});
        SetSettingInt(kSetCurrentNotebook, 0);
        apptest::NoInputDialogAtStart();
        FlushSettings();
        app = std::make_unique<CKestrinApp>(QString::fromStdString(folder->Path("run")));
        ASSERT_TRUE(app->InitInstance());
        frame = app->MainFrame();
        processEvents(10);
    }
    void TearDown() override
    {
        if (app) app->ExitInstance();
        app.reset();
        folder.reset();
    }
    int Rows() { return frame->View()->List()->Grid()->GetItemCount(); }

    ScriptedSink messages;
    dlgtest::ScriptedLines lines;
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<CKestrinApp> app;
    CMainFrame* frame = nullptr;
};

TEST_F(NotebookCommandTest, NewNotebookIsOpenedAfterItsNameLoop)
{
    EXPECT_EQ(Rows(), int(ClassicHaiku().size()));
    lines.answers = {Cp("名句の手帖"), Cp("春の句帳")};
    frame->View()->OnCommand(ID_NOTEBOOK_NEW);
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_EQ(messages.seen[0].text, "同名称の俳句帳がすでに存在しています。\n別の名称で再入力して下さい。");
    EXPECT_EQ(GetSettingInt(kSetCurrentNotebook), 2);
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(frame->windowTitle().contains(QStringLiteral(u" - 春の句帳  【")));
}

TEST_F(NotebookCommandTest, AFailedCreationKeepsTheUnsavedChanges)
{
    SD_honbun_setchanged(1);
    lines.answers = {Cp("春の句帳")};
    messages.answers = {1, 1};  // 保存しない, then 続行
    pfs::fault::Scope seam;
    pfs::fault::failAt(pfs::fault::Op::MakeDir, 1, EIO, -1);
    frame->View()->OnCommand(ID_NOTEBOOK_NEW);
    ASSERT_FALSE(messages.seen.empty());
    EXPECT_EQ(messages.seen.back().text.substr(0, 20), std::string("俳句帳を格納するフォルダの作成に失敗しました。").substr(0, 20));
    EXPECT_EQ(SD_honbun_changed(), 1) << "the changes stay to be saved";
    EXPECT_EQ(GetSettingInt(kSetCurrentNotebook), 0);
    EXPECT_EQ(Rows(), int(ClassicHaiku().size()));
}

TEST_F(NotebookCommandTest, OpenAnotherNotebookThroughTheManager)
{
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* manager = qobject_cast<CDbcontDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(manager, nullptr);
        seen = true;
        const int row = manager->Grid()->FindRecordRow(IndexOfNotebook(1));
        manager->Grid()->SetItemState(-1, 0, kSpreadSelected);
        manager->Grid()->SetItemState(row, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
        manager->Button(1)->click();
    });
    frame->View()->OnCommand(ID_NOTEBOOK_OPEN);
    EXPECT_TRUE(seen);
    EXPECT_EQ(GetSettingInt(kSetCurrentNotebook), 1);
    EXPECT_EQ(Rows(), 2);
    EXPECT_TRUE(frame->windowTitle().contains(QStringLiteral(u" - 旅の句  【")));
}

TEST_F(NotebookCommandTest, ExportAndImportThroughTheViewsCommands)
{
    const std::string kt = folder->Path("travel.kt");
    SetSettingInt(kSetCurrentNotebook, 1);
    frame->View()->OpenCurrentNotebook();
    frame->View()->AfterEdit(0);
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<CExportDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->Title(), Cp("旅の句"));
        dlg->SetFormat(0);
        dlg->SetFileName(kt);
        messages.answers = {1};
        dlg->OnOK();
    });
    frame->View()->OnCommand(ID_NOTEBOOK_EXPORT);
    ASSERT_FALSE(testsupport::readFile(kt).empty());

    SetSettingInt(kSetCurrentNotebook, 0);
    frame->View()->OpenCurrentNotebook();
    frame->View()->AfterEdit(0);
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<CImportDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->SetFormat(0);
        dlg->SetFileName(kt);
        messages.answers = {0, 1};  // another name; はい
        lines.answers = {Cp("旅の句・写")};
        dlg->OnOK();
    });
    frame->View()->OnCommand(ID_NOTEBOOK_IMPORT);
    int32_t number = -1;
    ASSERT_EQ(FindNotebookByName(Cp("旅の句・写").c_str(), &number, nullptr), 1);
    EXPECT_EQ(GetSettingInt(kSetCurrentNotebook), number) << "the imported notebook is opened";
    EXPECT_EQ(Rows(), 2);
    EXPECT_TRUE(frame->windowTitle().contains(QStringLiteral(u" - 旅の句・写  【")));
}

}  // namespace
