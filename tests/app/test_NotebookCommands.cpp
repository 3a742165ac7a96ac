// The main view's notebook commands in the running program: a new
// notebook (its name loop, then opened in the window; a creation that fails
// leaves the open notebook and its unsaved changes as they were) and
// opening another notebook through the notebook manager, and a notebook
// exported through the view's command and imported again, which the window
// then shows. The undo of the last creation or revision belongs to the
// notebook it was taken of: every other notebook opened, made, imported
// over, imported from either format, or failing to open ends it, while a
// save point whose operation is then cancelled, or whose import refuses its
// file, keeps it.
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
#include "base/core/ZfvTable.h"
#include "childdlg/ExportDlg.h"
#include "childdlg/ImportCsvDlg.h"
#include "childdlg/ImportDlg.h"
#include "childdlg/dbcontdlg.h"
#include "data/NotebookList.h"
#include "data/SD_export.h"
#include "data/SD_honbun.h"
#include "data/Settings.h"
#include "platform/fs/FaultSeam.h"
#include "platform/fs/Fs.h"
#include "support/FakeProgressWindow.h"
#include "support/qt/GuiTestBase.h"
#include "../childdlg/NotebookDlgTestUtil.h"

using namespace apptest;
using testsupport::processEvents;

namespace {

// Drives a running program through its view's OnCommand, with scripted answers in place of a user,
// and judges the outcome by the settings, the grid rows, the window title and the folders on disk.
// One fixture builds a temporary program folder with two notebooks and starts the program on
// number 0; the fixture derived from it adds a snapshot and a stored revision, so that the undo is
// on. A command that opens a modal dialog blocks until it closes, so the dialog's handler is
// queued before the command is sent. The table-driven tests share one program among their cases
// and call Revise to begin each.
class NotebookCommandTest : public testsupport::GuiTestBase {
protected:
    // Notebooks and settings are written and flushed before the program object is made, because
    // InitInstance opens the notebook that the settings name.
    void SetUp() override
    {
        GuiTestBase::SetUp();
        folder = std::make_unique<ProgramFolder>();
        // The empty file brings the folder "run" into being, which the program object is given
        // below.
        folder->dir.write("run/.keep", "");
        std::filesystem::copy(std::string(KESTRIN_SOURCE_DIR) + "/resources/program/OldTime",
                              folder->Path("OldTime"), std::filesystem::copy_options::recursive);
        const auto& classic = ClassicHaiku();
        MakeNotebook(0, "名句の手帖", classic);
        // Two haiku, while notebook 0 has at least five (classic[4] exists), so the row count
        // alone tells which notebook the window shows.
        MakeNotebook(1, "旅の句", {classic[3], classic[4]});
        SetSettingInt(kSetCurrentNotebook, 0);
        apptest::NoInputDialogAtStart();
        FlushSettings();
        app = std::make_unique<CKestrinApp>(QString::fromStdString(folder->Path("run")));
        ASSERT_TRUE(app->InitInstance());
        frame = app->MainFrame();
        processEvents(10);
    }
    // The program ends before its folder is deleted. The test for null covers a SetUp that broke
    // off before the program was made.
    void TearDown() override
    {
        if (app) app->ExitInstance();
        app.reset();
        folder.reset();
    }
    // Counts the rows of the grid, not of the table in memory, so it tells what the window shows.
    int Rows() { return frame->View()->List()->Grid()->GetItemCount(); }

    // An answer is a button's position counted from 0: at the save question 0 is 保存する, 1 is 保存しない
    // and 2 the button that calls the operation off. Answers are used up in the order in which the
    // questions come.
    ScriptedSink messages;
    dlgtest::ScriptedLines lines;
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<CKestrinApp> app;
    // Belongs to the running program, so it must not be used once app is reset.
    CMainFrame* frame = nullptr;
};

TEST_F(NotebookCommandTest, NewNotebookIsOpenedAfterItsNameLoop)
{
    EXPECT_EQ(Rows(), int(ClassicHaiku().size()));
    // The first name is taken by notebook 0, which brings the message and a second prompt; the
    // second name is free and ends the loop.
    lines.answers = {Cp("名句の手帖"), Cp("春の句帳")};
    frame->View()->OnCommand(ID_NOTEBOOK_NEW);
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_EQ(messages.seen[0].text, "同名称の俳句帳がすでに存在しています。\n別の名称で再入力して下さい。");
    // Numbers 0 and 1 are in use, so the new notebook gets 2.
    EXPECT_EQ(GetSettingInt(kSetCurrentNotebook), 2);
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(frame->windowTitle().contains(QStringLiteral(u" - 春の句帳  【")));
}

TEST_F(NotebookCommandTest, AFailedCreationKeepsTheUnsavedChanges)
{
    // Sets just the changed mark, without touching a haiku: enough to make the command ask its
    // save question.
    SD_honbun_setchanged(1);
    lines.answers = {Cp("春の句帳")};
    messages.answers = {1, 1};  // 保存しない, then 続行
    pfs::fault::Scope seam;
    // Calls are counted from 1, so the very first folder creation after this line fails with EIO.
    pfs::fault::failAt(pfs::fault::Op::MakeDir, 1, EIO, -1);
    frame->View()->OnCommand(ID_NOTEBOOK_NEW);
    ASSERT_FALSE(messages.seen.empty());
    // The save questions come first, hence the last message. Twenty bytes of UTF-8 are six
    // characters of three bytes and part of the seventh, so the wording after that is not
    // compared.
    EXPECT_EQ(messages.seen.back().text.substr(0, 20), std::string("俳句帳を格納するフォルダの作成に失敗しました。").substr(0, 20));
    // The user had agreed to lose the changes, but that agreement may take effect only once the
    // new notebook exists.
    EXPECT_EQ(SD_honbun_changed(), 1) << "the changes stay to be saved";
    EXPECT_EQ(GetSettingInt(kSetCurrentNotebook), 0);
    EXPECT_EQ(Rows(), int(ClassicHaiku().size()));
}

TEST_F(NotebookCommandTest, OpenAnotherNotebookThroughTheManager)
{
    bool seen = false;
    // The zero timer fires inside the dialog's own event loop, after OnCommand has opened it. A
    // failed ASSERT in here leaves just the lambda, so "seen" tells the test whether the handler
    // got past its type check.
    QTimer::singleShot(0, [&] {
        auto* manager = qobject_cast<CDbcontDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(manager, nullptr);
        seen = true;
        // The grid can be sorted differently from the notebook list, so the list index is
        // translated into a grid row first.
        const int row = manager->Grid()->FindRecordRow(IndexOfNotebook(1));
        // Row -1 stands for all rows: the old selection is cleared so that exactly one notebook is
        // selected when the button is clicked.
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
    // OpenCurrentNotebook takes the notebook from this setting, so the number has to be set first.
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
    // Stops here when nothing was exported, since the import below reads this very file.
    ASSERT_FALSE(testsupport::readFile(kt).empty());

    // Back to notebook 0, so that the current number at the end can come only from the import.
    SetSettingInt(kSetCurrentNotebook, 0);
    frame->View()->OpenCurrentNotebook();
    frame->View()->AfterEdit(0);
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<CImportDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->SetFormat(0);
        dlg->SetFileName(kt);
        // The file carries the name 旅の句, which notebook 1 already has, so the import first asks
        // whether to make a new notebook (0) or replace the old one (1). In the confirmation that
        // follows, はい is position 1.
        messages.answers = {0, 1};  // another name; はい
        lines.answers = {Cp("旅の句・写")};
        dlg->OnOK();
    });
    frame->View()->OnCommand(ID_NOTEBOOK_IMPORT);
    int32_t number = -1;
    // The result is 1 when the name is found and 0 when it is not; the number comes back through
    // the pointer.
    ASSERT_EQ(FindNotebookByName(Cp("旅の句・写").c_str(), &number, nullptr), 1);
    EXPECT_EQ(GetSettingInt(kSetCurrentNotebook), number) << "the imported notebook is opened";
    EXPECT_EQ(Rows(), 2);
    EXPECT_TRUE(frame->windowTitle().contains(QStringLiteral(u" - 旅の句・写  【")));
}

// Notebook 0 open, with the snapshot taken before a revision and the
// revision stored (as 詳細閲覧・推敲 and 登録 leave it): the undo is on.
class SnapshotTest : public NotebookCommandTest {
public:
    // For the cases' functions.
    using NotebookCommandTest::folder;
    using NotebookCommandTest::frame;
    using NotebookCommandTest::lines;
    using NotebookCommandTest::messages;

protected:
    void SetUp() override
    {
        // The text import reports to a progress window.
        previousProgress_ = uiport::ports().progress.exchange(&progress_);
        NotebookCommandTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // caught again before frame is used.
        ASSERT_NE(frame, nullptr);
        // Both files are exported before any revision, so a.kt holds notebook 0 with its original
        // first haiku.
        CSD_export exporter;
        ASSERT_EQ(exporter.Export(0, folder->Path("a.kt").c_str(), kExportOwnFormat, 0, nullptr, 0), 0);
        ASSERT_EQ(exporter.Export(1, folder->Path("b.kt").c_str(), kExportOwnFormat, 0, nullptr, 0), 0);
    }
    // The program is closed while the fake progress window is still installed, and the earlier one
    // is put back before the member progress_ is destroyed.
    void TearDown() override
    {
        NotebookCommandTest::TearDown();
        uiport::ports().progress.store(previousProgress_);
    }
    // Brings notebook 0 to a known state with the undo on: reopen it, take the snapshot, then
    // change row 0. The snapshot has to come before the change, or the undo would bring back the
    // revised text.
    void Revise()
    {
        SetSettingInt(kSetCurrentNotebook, 0);
        ASSERT_EQ(frame->View()->OpenCurrentNotebook(), 1);
        frame->View()->AfterEdit(0);
        ASSERT_EQ(frame->TakeRevisionSnapshot(), 0);
        // Copying over files that exist is an error for std::filesystem::copy, so the last case's
        // copy goes first. This copy serves for comparison after the undo has used up the real
        // snapshot.
        std::filesystem::remove_all(folder->Path("snapshot"));
        std::filesystem::copy(NotebookFolderOf(kNotebookTemp), folder->Path("snapshot"),
                              std::filesystem::copy_options::recursive);
        // A haiku is changed in three steps: read row 0 into the edit record, replace its text
        // there, and write the record back to row 0.
        ASSERT_EQ(SD_honbun_get(0), 0);
        ASSERT_EQ(SD_honbun_kosin(kSetFieldText, "推敲した句"), 0);
        ASSERT_EQ(SD_honbun_set(0, nullptr), 0);
        frame->View()->AfterEdit(0);
        frame->UpdateCommandUI();
        ASSERT_TRUE(frame->View()->IsCommandEnabled(ID_HAIKU_UNDO));
    }
    // Runs f on the next modal dialog of type D.
    template <class D>
    static void OnDialog(std::function<void(D*)> f)
    {
        // f is captured by value because OnDialog returns before the timer fires; a reference to
        // its parameter would dangle by then.
        QTimer::singleShot(0, [f] {
            auto* dlg = qobject_cast<D*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            f(dlg);
        });
    }
    // Fills the text import's dialog from the file's first line, names the
    // notebook and starts the import.
    static std::function<void(CImportCsvDlg*)> AssignAndImport(const char* name)
    {
        // Only the pointer is captured, so the name must outlive the dialog; the callers pass
        // string literals.
        return [name](CImportCsvDlg* csv) {
            csv->SetHeaderFlag(1);
            csv->OnHeaderClicked(1);
            csv->OnAutoAssign();
            csv->SetNotebookName(Cp(name));
            csv->OnOK();
        };
    }
    // The notebook manager picking notebook `number`.
    static void Choose(CDbcontDlg* manager, int32_t number)
    {
        const int row = manager->Grid()->FindRecordRow(IndexOfNotebook(number));
        manager->Grid()->SetItemState(-1, 0, kSpreadSelected);
        manager->Grid()->SetItemState(row, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
        manager->Button(1)->click();
    }

private:
    testsupport::FakeProgressWindow progress_;
    // Whatever was installed before SetUp, possibly null; TearDown stores it back as it was.
    uiport::ProgressWindow* previousProgress_ = nullptr;
};

TEST_F(SnapshotTest, AnotherNotebookLoadedEndsTheUndo)
{
    const struct Case {
        const char* what;
        // Replaces the open notebook (answering 保存しない and 続行 at its
        // save point); gives the notebook whose folder the undo would hit.
        std::function<int32_t(SnapshotTest&)> replace;
        bool damaged;  // notebook 1's haiku file damaged first: its open fails
    } kCases[] = {
        {"ﾌｧｲﾙ > 俳句帳を開く",
         [](SnapshotTest& t) {
             t.messages.answers = {1, 1};
             OnDialog<CDbcontDlg>([](CDbcontDlg* m) { Choose(m, 1); });
             t.frame->View()->OnCommand(ID_NOTEBOOK_OPEN);
             return int32_t(1);
         },
         false},
        {"a new notebook",
         [](SnapshotTest& t) {
             t.messages.answers = {1, 1};
             t.lines.answers = {Cp("新しい句帳")};
             t.frame->View()->OnCommand(ID_NOTEBOOK_NEW);
             // The command has made the new notebook current, so its number is read from the
             // setting.
             return GetSettingInt(kSetCurrentNotebook);
         },
         false},
        {"an import over the open notebook",
         [](SnapshotTest& t) {
             // a.kt has the name of the open notebook, so the question about the name comes up,
             // and answer 1 rewrites notebook 0 itself.
             t.messages.answers = {1, 1, 1, 1};  // 保存しない, 続行; いいえ: replace; はい
             const std::string kt = t.folder->Path("a.kt");
             OnDialog<CImportDlg>([kt](CImportDlg* dlg) {
                 dlg->SetFormat(0);
                 dlg->SetFileName(kt);
                 dlg->OnOK();
             });
             t.frame->View()->OnCommand(ID_NOTEBOOK_IMPORT);
             return int32_t(0);
         },
         false},
        {"an import into a new notebook from the manager, then 閉じる",
         [](SnapshotTest& t) {
             const std::string kt = t.folder->Path("b.kt");
             t.messages.answers = {1, 1, 0, 1};  // 保存しない, 続行; はい: a new notebook; はい
             t.lines.answers = {Cp("旅の句・写")};
             OnDialog<CDbcontDlg>([kt](CDbcontDlg* m) {
                 // Queued from inside the manager's handler, just before OnImport opens the next
                 // dialog. Queued along with the outer one, it could fire while the manager is
                 // still the active dialog and fail the type check.
                 OnDialog<CImportDlg>([kt](CImportDlg* dlg) {
                     dlg->SetFormat(0);
                     dlg->SetFileName(kt);
                     dlg->OnOK();
                 });
                 m->OnImport();
                 // OnImport returns only after the import dialog has closed, so this closes the
                 // manager and leaves notebook 0 current.
                 m->reject();
             });
             t.frame->View()->OnCommand(ID_NOTEBOOK_OPEN);
             int32_t copy = -1;
             EXPECT_EQ(FindNotebookByName(Cp("旅の句・写").c_str(), &copy, nullptr), 1);
             EXPECT_EQ(GetSettingInt(kSetCurrentNotebook), 0) << "notebook 0 stays open";
             return int32_t(0);
         },
         false},
        {"a text import into a new notebook from the manager, then 閉じる",
         [](SnapshotTest& t) {
             const std::string csv = t.folder->Path("autumn.csv");
             t.folder->dir.write("autumn.csv", "俳句,作者\r\n名月や池をめぐりて夜もすがら,芭蕉\r\n");
             // One answer fewer than for the own format: the name is given in the text import's
             // dialog, so no question about a taken name comes between the save point and the
             // confirmation.
             t.messages.answers = {1, 1, 1};  // 保存しない, 続行; はい
             OnDialog<CDbcontDlg>([csv](CDbcontDlg* m) {
                 OnDialog<CImportDlg>([csv](CImportDlg* dlg) {
                     dlg->SetFormat(1);
                     dlg->SetFileName(csv);
                     // A third level of the same nesting: OnOK opens the text import's dialog, so
                     // its handler is queued right before.
                     OnDialog<CImportCsvDlg>(AssignAndImport("秋の取込"));
                     dlg->OnOK();
                 });
                 m->OnImport();
                 m->reject();
             });
             t.frame->View()->OnCommand(ID_NOTEBOOK_OPEN);
             EXPECT_EQ(FindNotebookByName(Cp("秋の取込").c_str(), nullptr, nullptr), 1);
             EXPECT_EQ(GetSettingInt(kSetCurrentNotebook), 0) << "notebook 0 stays open";
             return int32_t(0);
         },
         false},
        {"a notebook that fails to open",
         [](SnapshotTest& t) {
             t.messages.answers = {1, 1};
             OnDialog<CDbcontDlg>([](CDbcontDlg* m) { Choose(m, 1); });
             t.frame->View()->OnCommand(ID_NOTEBOOK_OPEN);
             // rfind from position 0 compares the beginning only, leaving open what the message
             // says after it.
             EXPECT_EQ(t.messages.seen.back().text.rfind("俳句データ本文の読み取りに失敗しました。", 0), 0u);
             return int32_t(1);
         },
         true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Revise();
        if (c.damaged) {
            // The path of the haiku file follows the current notebook's number. It is switched to
            // 1 just long enough to damage that file, then back to 0, the notebook that is really
            // open.
            SetSettingInt(kSetCurrentNotebook, 1);
            ASSERT_TRUE(pfs::writeFile(GetSettingText(kSetNotebookHaikuFile), "not a record table"));
            SetSettingInt(kSetCurrentNotebook, 0);
        }
        // Taken after the damage, so the comparison below shows that the failed open changed
        // nothing in the folder, not even the damaged file.
        std::filesystem::remove_all(folder->Path("before"));
        std::filesystem::copy(NotebookFolderOf(1), folder->Path("before"), std::filesystem::copy_options::recursive);
        messages.seen.clear();
        const int32_t hit = c.replace(*this);
        if (c.damaged) {
            EXPECT_EQ(DiffFolders(folder->Path("before"), NotebookFolderOf(1)), "");
        }
        // Taken after the notebook was replaced and before the undo is tried: the state that the
        // undo command must leave alone.
        std::filesystem::remove_all(folder->Path("after"));
        std::filesystem::copy(NotebookFolderOf(hit), folder->Path("after"), std::filesystem::copy_options::recursive);

        frame->UpdateCommandUI();
        EXPECT_FALSE(frame->View()->IsCommandEnabled(ID_HAIKU_UNDO));
        EXPECT_FALSE(frame->Action(ID_HAIKU_UNDO)->isEnabled());
        // Sent although the command is disabled, to show that the command itself writes nothing
        // and does not merely rely on a greyed menu item.
        frame->View()->OnCommand(ID_HAIKU_UNDO);
        EXPECT_EQ(DiffFolders(folder->Path("after"), NotebookFolderOf(hit)), "");
        EXPECT_FALSE(pfs::exists(NotebookFolderOf(kNotebookTemp)));
        if (c.damaged) {
            SetSettingInt(kSetCurrentNotebook, 1);
            std::filesystem::remove_all(NotebookFolderOf(1));
            std::filesystem::copy(folder->Path("before"), NotebookFolderOf(1), std::filesystem::copy_options::recursive);
            // The copy put back above still contains the damaged file; this call is what makes
            // notebook 1 readable again.
            MakeNotebook(1, "旅の句", {ClassicHaiku()[3], ClassicHaiku()[4]});
        }
    }
}

// A save point answered 保存しない whose operation is then cancelled, or
// whose import refuses its file before it builds a notebook, leaves the
// notebook open as it was: the undo stays, its folder 99999 untouched, and
// puts the snapshot back.
TEST_F(SnapshotTest, ACancelledOperationKeepsTheUndo)
{
    // The own-format export of notebook 0 as an older program wrote it.
    {
        CZfvTable kt(1000, 1000000);
        ASSERT_EQ(kt.Load(folder->Path("a.kt").c_str()), 0);
        const char older[] = "ZORIVID Ver 0.09";
        // Item 1 of an exported file is its version text. It is replaced without the terminating
        // zero and saved under another name, so a.kt stays as exported.
        ASSERT_EQ(kt.Set(1, int32_t(std::strlen(older)), older), 0);
        ASSERT_EQ(kt.Save(folder->Path("older.kt").c_str(), 0), 0);
    }
    {
        std::string line;
        for (int i = 0; i < 31; ++i) line += "長";  // a haiku longer than 30 characters
        folder->dir.write("faulty.csv", "俳句\r\n" + line + "\r\n");
    }
    // Static, so that the viewer's lambda can fill it without a capture. Each case clears it
    // before it starts.
    static std::vector<std::string> errorsShown;
    // SetImportErrorViewer returns the viewer it replaces. The destructor puts that one back even
    // when an ASSERT leaves the test early.
    struct ViewerRestorer {
        ImportErrorViewer previous;
        ~ViewerRestorer() { SetImportErrorViewer(previous); }
    } restorer{SetImportErrorViewer([](QWidget*, const char*, const char* text) { errorsShown.push_back(text); })};
    const struct Case {
        const char* what;
        std::vector<int> answers;
        std::function<void(CImportDlg*, SnapshotTest&)> act;  // on the import dialog
        const char* told;  // the last message, or null
    } kCases[] = {
        {"中止 at the import dialog", {1, 1},  // 保存しない, 続行
         [](CImportDlg* dlg, SnapshotTest&) { dlg->reject(); }, nullptr},
        {"an own-format file of an older version over the open notebook", {1, 1, 1, 1},  // ...; いいえ: replace; はい
         [](CImportDlg* dlg, SnapshotTest& t) {
             dlg->SetFormat(0);
             dlg->SetFileName(t.folder->Path("older.kt"));
             dlg->OnOK();
             // A refused import may leave its dialog open, and the command would then never
             // return, so the handler closes it.
             if (dlg->isVisible()) dlg->reject();
         },
         "Kestrin形式の俳句帳の取込に失敗しました。(Err=-3)"},
        {"a text file with a line the import refuses", {1, 1, 1},  // ...; はい
         [](CImportDlg* dlg, SnapshotTest& t) {
             dlg->SetFormat(1);
             dlg->SetFileName(t.folder->Path("faulty.csv"));
             OnDialog<CImportCsvDlg>([](CImportCsvDlg* csv) {
                 AssignAndImport("長い句の帳")(csv);
                 if (csv->isVisible()) csv->reject();
             });
             dlg->OnOK();
             if (dlg->isVisible()) dlg->reject();
             // The refused line is reported through the viewer and not as a message, which is why
             // the last message expected here is still the confirmation question.
             EXPECT_EQ(errorsShown.size(), 1u);
         },
         "俳句帳の取込を行います。\nよろしいですか？"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Revise();
        errorsShown.clear();
        messages.seen.clear();
        messages.answers.assign(c.answers.begin(), c.answers.end());
        bool shown = false;
        OnDialog<CImportDlg>([&shown, &c, this](CImportDlg* dlg) {
            shown = true;
            c.act(dlg, *this);
        });
        frame->View()->OnCommand(ID_NOTEBOOK_IMPORT);
        EXPECT_TRUE(shown);
        if (c.told) {
            ASSERT_FALSE(messages.seen.empty());
            EXPECT_EQ(messages.seen.back().text.rfind(c.told, 0), 0u) << messages.LastText();
        }
        EXPECT_EQ(FindNotebookByName(Cp("長い句の帳").c_str(), nullptr, nullptr), 0);
        // Checked before the undo, which removes the folder it restores from.
        EXPECT_EQ(DiffFolders(folder->Path("snapshot"), NotebookFolderOf(kNotebookTemp)), "");
        frame->UpdateCommandUI();
        const bool undo = frame->View()->IsCommandEnabled(ID_HAIKU_UNDO);
        EXPECT_TRUE(undo);
        // Without the undo the checks below could only repeat this failure, so the next case
        // starts.
        if (!undo) continue;
        frame->View()->OnCommand(ID_HAIKU_UNDO);
        EXPECT_EQ(DiffFolders(folder->Path("snapshot"), NotebookFolderOf(0)), "");
        // The folder has been compared; this reads the table in memory, which must have been
        // loaded again to show the text from before the revision.
        ASSERT_EQ(SD_honbun_get(0), 0);
        char text[256] = {};
        SD_honbun_text(text, sizeof text, kColumnText);
        EXPECT_EQ(std::string(text), Cp(ClassicHaiku()[0].text));
        frame->UpdateCommandUI();
        // The undo works once: restoring uses up the snapshot, so the command is off until another
        // is taken.
        EXPECT_FALSE(frame->View()->IsCommandEnabled(ID_HAIKU_UNDO));
    }
}

}  // namespace
