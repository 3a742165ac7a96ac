// Folder swaps cut by a crash between their two renames, and the next start
// on the folders they left. A copy of this test program saves, undoes,
// imports or restores in the program folder and is killed by the file
// layer's stop point right before the second rename; Kestrin then starts
// there: a notebook swap is finished when folder 99999 loads whole and put
// back otherwise, an unfinished restore gives the data folder its old data
// back, each with its message, and the notebook is listed and opened. The
// leftovers of swaps that did finish are left alone, and a folder that
// cannot be put back ends the start before anything could hide it.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "KestrinAppTest.h"
#include "app/KestrinView.h"
#include "app/SaveProtocol.h"
#include "base/color/ColorEdit.h"
#include "base/color/SpreadList.h"
#include "childdlg/BackupTestSupport.h"
#include "childdlg/RestoreDlg.h"
#include "data/ListFilter.h"
#include "data/SD_import.h"
#include "data/sd_to9saki.h"
#include "platform/fs/FaultSeam.h"
#include "platform/proc/Process.h"
#include "support/FakeProgressWindow.h"
#include "support/SelfProgram.h"
#include "support/qt/GuiTest.h"

using namespace apptest;
namespace fs = std::filesystem;
using pfs::fault::Op;

namespace {

const char* kRoleVar = "KESTRIN_SWAP_GAP_ROLE";
const char* kDirVar = "KESTRIN_SWAP_GAP_DIR";
constexpr int kNotStopped = 3;

const char kSaved[] = "古池や蛙飛び込む水の音";     // row 0 as the copy saved it
const char kDropped[] = "古池や蛙とびこむ水のおと";  // a later change the undo drops
const char kImportName[] = "取り込んだ句帳";

// The native form of "/Data($$$作業$$$)", the restore's copy.
const char* WorkFolderEnd() { return reinterpret_cast<const char*>(u8"/Data($$$作業$$$)"); }

std::string KtFixture() { return std::string(KESTRIN_FIXTURE_DIR) + "/kt/notebook.kt"; }

void ReviseFirst(const char* text)
{
    ASSERT_EQ(SD_honbun_get(0), 0);
    ASSERT_EQ(SD_honbun_kosin(kSetFieldText, text), 0);
    ASSERT_EQ(SD_honbun_set(0, nullptr), 0);
}

// Row 0's text of a notebook folder's "俳句.dat".
std::string FirstText(const std::string& notebook)
{
    CHaikuTable t;
    if (t.Load((notebook + "/俳句.dat").c_str()) != 0) return "<unreadable>";
    CZfvTable rec;
    if (!t.GetRow(&rec, 0)) return "<no row>";
    return rec.Get(kHaikuText);
}

// The notebook name of a folder's title file.
std::string TitleOf(const std::string& notebook)
{
    std::string text;
    pfs::readFile(notebook + "/db_title.dat", text);
    return text.substr(0, text.find("#!"));
}

std::string Notice(const char* format, const char* name)
{
    char text[512];
    std::snprintf(text, sizeof text, format, name);
    return text;
}

const char kFinished[] =
    "俳句帳「%s」のデータの書き込みが、前回途中で中断されていました。\n書き込んだデータで俳句帳を復旧しました。";
const char kPutBack[] =
    "俳句帳「%s」のデータの書き込みが、前回途中で中断されていました。\n書き込む前のデータで俳句帳を復旧しました。\n"
    "中断された書き込みの内容は反映されていません。";
const char kRestoreUndone[] =
    "前回の俳句データの復元は、途中で中断されていました。\n俳句データを復元前の状態に戻しました。\n"
    "管理メニューの「データ復元」で、もう一度復元を行って下さい。";

}  // namespace

// The body of the copy (skipped in the normal run): one operation in the
// program folder, killed at the stop point.
TEST(SwapGapCopy, Run)
{
    const char* role = std::getenv(kRoleVar);
    if (!role) GTEST_SKIP() << "runs only as the copy";
    testsupport::ensureApplication();
    ASSERT_EQ(chdir(std::getenv(kDirVar)), 0);
    InitSettings();
    ScriptedSink sink;
    const std::string what = role;
    if (what == "restore") {
        testsupport::FakeProgressWindow progress;
        uiport::ports().progress.store(&progress);
        SetRestartStarter([](const std::vector<std::string>&) { return 0; });
        CRestoreDlg dlg(nullptr, [] {});
        dlg.FolderEdit()->SetWindowText(std::string(GetSettingText(kSetProgramFolder)) + "/backup");
        sink.answers = {1};
        pfs::fault::stopAt(Op::Rename, WorkFolderEnd());
        dlg.OnOK();
        _exit(kNotStopped);
    }
    ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    SetSettingInt(kSetCurrentNotebook, 0);
    ASSERT_EQ(SD_honbun_load(), 0);
    ASSERT_EQ(LoadSearchIndex(), 0);
    ShowAllHaiku();
    SD_to9saki_load();
    SD_honbun_setchanged(0);
    CNotebookSaver saver;
    if (what == "save") {
        ReviseFirst(kSaved);
        pfs::fault::stopAt(Op::Rename, "/99999");
        saver.SaveIfModified(1, kSaveWithoutQuestion);
    } else if (what == "undo") {
        // The snapshot holds an unsaved change; the undo puts it in place.
        ReviseFirst(kSaved);
        ASSERT_EQ(saver.TakeRevisionSnapshot(), 0);
        ReviseFirst(kDropped);
        pfs::fault::stopAt(Op::Rename, "/99999");
        saver.RestoreRevisionSnapshot();
    } else if (what == "import") {
        CSD_import import;
        pfs::fault::stopAt(Op::Rename, "/99999");
        import.ImportOwnFormat(KtFixture().c_str(), kImportName, 0);
    }
    _exit(kNotStopped);
}

namespace {

class SwapRecoveryTest : public KestrinAppTest {
public:
    std::string Data(const std::string& name = "") const { return folder->Path("Data" + name); }

    // Runs the copy with a role; its exit code (128 + 9 when the stop
    // point killed it).
    int RunCopy(const std::string& role)
    {
        FlushSettings();
        setenv(kRoleVar, role.c_str(), 1);
        setenv(kDirVar, folder->dir.path().c_str(), 1);
        proc::Child child;
        const bool started = child.start({testsupport::selfProgram(), "--gtest_filter=SwapGapCopy.Run"});
        unsetenv(kRoleVar);
        unsetenv(kDirVar);
        if (!started) return -1;
        testsupport::waitFor([&] { return child.poll() == proc::Child::Exited; }, 60000);
        if (child.poll() == proc::Child::Exited) return child.exitCode();
        // A copy that hangs must not go on working in the program folder.
        kill(child.pid(), SIGKILL);
        child.wait();
        return -1;
    }
    int ListedHaiku()
    { return app->MainFrame()->View()->List()->Grid()->GetItemCount(); }
};

TEST_F(SwapRecoveryTest, ANotebookSwapCutBetweenItsRenamesIsFinishedOrPutBack)
{
    struct Case {
        const char* role;
        bool damagedTemp;      // folder 99999 no longer loads whole
        const char* format;    // the message
        const char* name;      // the notebook named in it, and its name after
        const char* firstText; // row 0 after the start, null: not looked at
    } cases[] = {
        {"save", false, kFinished, "名句の手帖", kSaved},
        {"save", true, kPutBack, "名句の手帖", "古池や蛙飛びこむ水の音"},
        {"undo", false, kFinished, "名句の手帖", kSaved},
        {"undo", true, kPutBack, "名句の手帖", "古池や蛙飛びこむ水の音"},
        {"import", false, kFinished, kImportName, nullptr},
        {"import", true, kPutBack, "名句の手帖", "古池や蛙飛びこむ水の音"},
    };
    fs::copy(Data(), folder->Path("pristine"), fs::copy_options::recursive);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role) + (c.damagedTemp ? ", damaged 99999" : ""));
        fs::remove_all(Data());
        fs::copy(folder->Path("pristine"), Data(), fs::copy_options::recursive);
        ASSERT_EQ(RunCopy(c.role), 128 + SIGKILL);
        // The gap: the notebook folder moved aside, the new one not yet in.
        ASSERT_FALSE(fs::exists(Data("/00000")));
        ASSERT_TRUE(fs::exists(Data("/00000_$$$")));
        ASSERT_TRUE(fs::exists(Data("/99999")));
        if (c.damagedTemp) {
            ASSERT_TRUE(pfs::writeFile(Data("/99999/俳句.dat"), "cut short"));
        }

        sink.seen.clear();
        ASSERT_TRUE(Start());
        ASSERT_EQ(sink.seen.size(), 1u) << sink.LastText();
        EXPECT_EQ(sink.seen[0].text, Notice(c.format, c.name));
        EXPECT_EQ(sink.seen[0].buttons, 1);
        EXPECT_TRUE(fs::exists(Data("/00000")));
        EXPECT_FALSE(fs::exists(Data("/00000_$$$")));
        EXPECT_EQ(TitleOf(Data("/00000")), c.name);
        if (c.firstText) {
            EXPECT_EQ(FirstText(Data("/00000")), c.firstText);
        }
        // Listed and opened.
        EXPECT_EQ(IndexOfNotebook(0), 0);
        EXPECT_EQ(GetSettingInt(kSetCurrentNotebook), 0);
        EXPECT_GT(ListedHaiku(), 0);
        app->ExitInstance();
        app.reset();
    }
}

TEST_F(SwapRecoveryTest, ARestoreCutBetweenItsRenamesGivesTheDataBack)
{
    // The backup to restore: the data with a file of its own.
    folder->dir.write("Data/db_dtver.dat", "ZORIVID Ver 0.12");
    fs::copy(Data(), folder->Path("backup"), fs::copy_options::recursive);
    ASSERT_TRUE(pfs::writeFile(folder->Path("backup") + "/復元元.txt", "backup"));
    fs::copy(Data(), folder->Path("before"), fs::copy_options::recursive);
    const std::string replaced = Data("(復元前)"), work = Data("($$$作業$$$)");

    ASSERT_EQ(RunCopy("restore"), 128 + SIGKILL);
    ASSERT_FALSE(fs::exists(Data()));
    ASSERT_TRUE(pfs::exists(replaced));
    ASSERT_TRUE(pfs::exists(work));

    ASSERT_TRUE(Start());
    ASSERT_EQ(sink.seen.size(), 1u) << sink.LastText();
    EXPECT_EQ(sink.seen[0].text, std::string(kRestoreUndone));
    EXPECT_EQ(DiffFolders(folder->Path("before"), Data()), "");
    EXPECT_FALSE(pfs::exists(replaced));
    EXPECT_FALSE(pfs::exists(work));
    EXPECT_EQ(ListedHaiku(), 20);
}

TEST_F(SwapRecoveryTest, LeftoversOfFinishedSwapsAreLeftAlone)
{
    // 99999 beside a whole notebook, a "_$$$" beside its notebook, the data
    // a restore replaced beside the data folder.
    folder->dir.write("Data/db_dtver.dat", "ZORIVID Ver 0.12");
    fs::copy(Data("/00000"), Data("/99999"), fs::copy_options::recursive);
    fs::copy(Data("/00000"), Data("/00000_$$$"), fs::copy_options::recursive);
    fs::copy(Data(), folder->Path("before"), fs::copy_options::recursive);
    ASSERT_TRUE(pfs::makeDirs(Data("(復元前)") + "/00000"));

    ASSERT_TRUE(Start());
    EXPECT_TRUE(sink.seen.empty()) << sink.LastText();
    EXPECT_EQ(DiffFolders(folder->Path("before"), Data()), "");
    EXPECT_TRUE(pfs::isDir(Data("(復元前)") + "/00000"));
    EXPECT_EQ(ListedHaiku(), 20);
}

TEST_F(SwapRecoveryTest, AFolderThatCannotBePutBackEndsTheStart)
{
    struct Case {
        const char* name;
        std::function<void(SwapRecoveryTest&)> prepare;
        const char* folder;  // named in the message
    } cases[] = {
        {"notebook",
         [](SwapRecoveryTest& t) { ASSERT_TRUE(pfs::rename(t.Data("/00000"), t.Data("/00000_$$$"))); },
         "/00000_$$$"},
        {"restore", [](SwapRecoveryTest& t) { ASSERT_TRUE(pfs::rename(t.Data(), t.Data("(復元前)"))); }, "(復元前)"},
    };
    fs::copy(Data(), folder->Path("pristine"), fs::copy_options::recursive);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Data());
        fs::remove_all(backuptest::Native(Data("(復元前)")));
        fs::copy(folder->Path("pristine"), Data(), fs::copy_options::recursive);
        c.prepare(*this);
        sink.seen.clear();
        pfs::fault::failAt(Op::Rename, 1, EIO, -1);
        app = std::make_unique<CKestrinApp>(QString::fromStdString(folder->Path("run")));
        EXPECT_FALSE(app->InitInstance());
        pfs::fault::reset();
        ASSERT_EQ(sink.seen.size(), 1u);
        EXPECT_NE(sink.seen[0].text.find(std::string(GetSettingText(kSetDataFolder)) + c.folder), std::string::npos)
            << sink.LastText();
        // Nothing made in place of what could not be put back.
        EXPECT_FALSE(pfs::exists(std::string(c.name) == "notebook" ? Data("/00000") : Data()));
        app->ExitInstance();
        app.reset();
    }
}

}  // namespace
