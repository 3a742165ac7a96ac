// A haiku registered in the input dialog, then the session's end: a copy of
// this test program runs Kestrin as its main does, in a new program folder
// with the shipped files and settings (so 俳句の追加 opens at the start),
// pastes a haiku into 俳句 and presses 登録; then, with the dialog still
// open, it answers お知らせ with its close box or leaves it up, and the test
// sends SIGTERM. The program ends, the notebook it wrote holds the haiku
// indexed, and the next start lists it and a word search finds it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "AppTestSupport.h"
#include "KestrinAppTest.h"
#include "app/KestrinApp.h"
#include "app/KestrinView.h"
#include "app/MainFrm.h"
#include "app/SyousaiDlg.h"
#include "base/color/ColorButton.h"
#include "base/color/ColorEdit.h"
#include "base/color/SpreadList.h"
#include "childdlg/MsgPorts.h"
#include "data/NotebookSearch.h"
#include "data/RegistryEntries.h"
#include "platform/fs/Fs.h"
#include "platform/proc/Process.h"
#include "platform/ui/QtTranslation.h"
#include "platform/ui/QtUiPorts.h"
#include "support/LoadBounds.h"
#include "support/SelfProgram.h"
#include "support/qt/GuiTest.h"
#include "support/qt/GuiTestBase.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

const char* kDirVar = "KESTRIN_SIGNAL_AFTER_REGISTER_DIR";
const char* kBoxUpVar = "KESTRIN_SIGNAL_AFTER_REGISTER_BOX_UP";
const char kHaiku[] = "古池や蛙飛び込む水の音";
constexpr int kNotRegistered = 3;

std::string RegistryFile(const std::string& folder, const char* name) { return folder + "/" + name; }

}  // namespace

// The body of the copy (skipped in the normal run): Kestrin in the program
// folder, the haiku registered through the dialog's own controls, then the
// file "registered" (the dialog's text) for the test, which sends the
// signal: once お知らせ is closed, or while it is up.
TEST(SignalAfterRegisterCopy, Run)
{
    const char* dir = std::getenv(kDirVar);
    if (!dir) GTEST_SKIP() << "runs only as the copy";
    const std::string folder = dir;
    const bool boxUp = std::getenv(kBoxUpVar) != nullptr;
    testsupport::ensureApplication();
    // The dialog waits for the signal, not for the test's guard.
    testsupport::setModalGraceMs(600000);
    ui::InstallQtTranslation();
    ui::InstallQtUiPorts();
    InstallMsgDlgPorts();
    ASSERT_EQ(chdir(folder.c_str()), 0);
    SetRegistryFiles(RegistryFile(folder, "system-registry.ini").c_str(),
                     RegistryFile(folder, "user-registry.ini").c_str());
    testsupport::watchModal([folder, boxUp](QWidget* modal) {
        auto* dlg = qobject_cast<CSyousaiDlg*>(modal);
        if (!dlg) return false;
        QWidget* edit = dlg->TextEdit()->EditWidget();
        edit->setFocus();
        QApplication::clipboard()->setText(QString::fromUtf8(reinterpret_cast<const char*>(u8"古池や蛙飛び込む水の音")));
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        bool answered = false;
        testsupport::watchModal([folder, boxUp, dlg, &answered](QWidget* box) {
            if (box == dlg) return false;
            if (boxUp) {
                if (dlg->Saved() != 1) _exit(kNotRegistered);
                pfs::writeFile(folder + "/registered", dlg->TextEdit()->GetWindowText());
                return true;
            }
            answered = true;
            box->close();  // お知らせ's close box
            return true;
        });
        // The message box runs inside the click (left by the session's end
        // when it is still up).
        QTest::mouseClick(dlg->RegisterButton(), Qt::LeftButton);
        if (boxUp) return true;
        if (!answered || dlg->Saved() != 1) _exit(kNotRegistered);
        // The text as the dialog shows it after the store.
        pfs::writeFile(folder + "/registered", dlg->TextEdit()->GetWindowText());
        return true;
    });
    int code = 0;
    {
        CKestrinApp app(QString::fromStdString(folder + "/run"));
        if (app.InitInstance()) code = QApplication::exec();
        app.ExitInstance();
    }
    _exit(code);
}

namespace {

class SignalAfterRegisterTest : public KestrinAppTest {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        // A new program folder as the run command seeds it: the shipped
        // files, no settings file, no notebook yet.
        MakeFolder();
        fs::copy(std::string(KESTRIN_SOURCE_DIR) + "/resources/program", folder->dir.path(),
                 fs::copy_options::recursive | fs::copy_options::skip_existing);
    }
    // One run of the copy, the signal and the next start.
    void RegisterThenSignal(bool boxUp);
};

TEST_F(SignalAfterRegisterTest, TheRegisteredHaikuIsListedAtTheNextStart)
{
    for (bool boxUp : {false, true}) {
        SCOPED_TRACE(boxUp ? "the notice box still up" : "the notice box closed");
        if (boxUp) {
            TearDown();
            SetUp();
        }
        RegisterThenSignal(boxUp);
    }
}

void SignalAfterRegisterTest::RegisterThenSignal(bool boxUp)
{
    const std::string program = testsupport::selfProgram();
    ASSERT_FALSE(program.empty());
    setenv(kDirVar, folder->dir.path().c_str(), 1);
    if (boxUp) setenv(kBoxUpVar, "1", 1);
    proc::Child copy;
    const bool started = copy.start({program, "--gtest_filter=SignalAfterRegisterCopy.Run"});
    unsetenv(kDirVar);
    unsetenv(kBoxUpVar);
    ASSERT_TRUE(started);
    const bool registered = testsupport::waitFor(
        [&] { return folder->dir.exists("registered") || copy.poll() == proc::Child::Exited; },
        6 * testsupport::kLoadedWaitMs);
    if (!registered || !folder->dir.exists("registered")) {
        if (copy.poll() == proc::Child::Running) kill(copy.pid(), SIGKILL);
        copy.wait();
        FAIL() << "the copy registered nothing; it ended with " << copy.exitCode();
    }
    // Registered; the dialog cleared its text for the next haiku.
    EXPECT_EQ(folder->dir.read("registered"), "");
    kill(copy.pid(), SIGTERM);
    const bool ended = testsupport::waitFor([&] { return copy.poll() == proc::Child::Exited; },
                                              3 * testsupport::kLoadedWaitMs);
    if (!ended) kill(copy.pid(), SIGKILL);
    copy.wait();
    ASSERT_TRUE(ended) << "the program did not end at the signal";
    EXPECT_EQ(copy.exitCode(), 0);

    // What the program wrote: the haiku indexed, the index with its words.
    SetRegistryFiles(folder->Path("system-registry.ini").c_str(), folder->Path("user-registry.ini").c_str());
    InitSettings();
    ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    const std::string notebook = NotebookFolderOf(GetSettingInt(kSetCurrentNotebook));
    CHaikuTable table;
    ASSERT_EQ(table.Load((notebook + "/俳句.dat").c_str()), 0);
    ASSERT_EQ(table.Count(), 1);
    EXPECT_EQ(table.RowInt(0, kHaikuStatus, -1), kStatusIndexed);
    EXPECT_TRUE(fs::exists(notebook + "/index/000.index"));

    // The next start, without the input dialog this time.
    NoInputDialogAtStart();
    FlushSettings();
    app = std::make_unique<CKestrinApp>(QString::fromStdString(folder->Path("run")));
    ASSERT_TRUE(app->InitInstance());
    testsupport::processEvents(10);
    EXPECT_TRUE(sink.seen.empty()) << sink.LastText();
    CMainFrame* frame = app->MainFrame();
    EXPECT_EQ(frame->CountPane()->text(), QStringLiteral(u" 1件の俳句が登録されています。"));
    EXPECT_EQ(frame->View()->List()->Grid()->GetItemCount(), 1);
    CBitSet hits(kIdSetBytes);
    EXPECT_EQ(SearchWordPart(&hits, "蛙飛び込む", kWordHaiku), 0);
    CBitSet rows(kIdSetBytes);
    SD_honbun_idstorows(&hits, &rows);
    EXPECT_EQ(rows.Count(), 1);
    EXPECT_TRUE(rows.Test(0));
    char text[256] = {};
    CHaikuRecord cursor(SD_honbun_table());
    ASSERT_EQ(cursor.Move(0), 0);
    cursor.GetColumnText(text, sizeof text, kColumnText);
    EXPECT_EQ(std::string(text), kHaiku);
}

}  // namespace
