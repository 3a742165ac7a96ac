// The restore over a real data folder: from the folder given to the backup,
// from its "KestrinBK" and "KestrinBK(１つ前)" and from an automatic
// generation (each compared by diff -r, the replaced data kept beside the
// data folder, the restart program started once with its arguments, the
// program told to close); folders without data and folders inside the data
// folder refused before anything is copied; a failure injected at every
// step (the data folder as it was, or wholly restored); both renames of the
// swap failing; the replaced data kept while the data folder is missing;
// an abort; the dialog's controls by source kind, with grabs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <cerrno>
#include <thread>

#include "BackupTestSupport.h"
#include "base/color/ColorButton.h"
#include "base/color/ColorCombo.h"
#include "base/color/ColorEdit.h"
#include "base/color/ColorGroup.h"
#include "base/color/ColorRadio.h"
#include "childdlg/FramePort.h"
#include "childdlg/RestoreDlg.h"
#include "db/DB_AutoBackup.h"
#include "platform/text/qt/QtText.h"

using namespace backuptest;
using apptest::Cp;
using pfs::fault::Op;

namespace {

const char kDone[] = "俳句データの復元が終了しました。\n";

class RestoreDlgTest : public BackupFixture {
protected:
    void SetUp() override
    {
        BackupFixture::SetUp();
        SetRestartStarter([this](const std::vector<std::string>& argv) {
            starts.push_back(argv);
            return 0;
        });
        // Two manual generations, then the data as it is now.
        dest = Path("外付け");
        ASSERT_TRUE(pfs::makeDir(dest));
        ChangeData("一回目");
        MakeBackup();
        CopyTree(Data(), Path("gen1"));
        ChangeData("二回目");
        MakeBackup();
        CopyTree(Data(), Path("gen2"));
        ChangeData("今の句");
        CopyTree(Data(), Path("current"));
    }
    void TearDown() override
    {
        SetRestartStarter(nullptr);
        BackupFixture::TearDown();
    }
    void MakeBackup()
    {
        CBackupDlg dlg;
        dlg.DestinationEdit()->SetWindowText(dest);
        sink.answers.push_back(1);
        ASSERT_EQ(dlg.OnOK(), 0);
    }
    // The data folder back to "current", without a replaced-data folder.
    void Reset()
    {
        CopyTree(Path("current"), Data());
        fs::remove_all(Native(Data() + "(復元前)"));
        starts.clear();
        closed = 0;
    }
    // One restore of the manual kind from folder, "はい" to the question.
    int Restore(const std::string& folder)
    {
        CRestoreDlg dlg(nullptr, [this] { ++closed; });
        dlg.FolderEdit()->SetWindowText(folder);
        sink.answers.push_back(1);
        return dlg.OnOK();
    }
    std::string Replaced() const { return Data() + "(復元前)"; }
    std::string Work() const { return Data() + "($$$作業$$$)"; }

    std::string dest;
    std::vector<std::vector<std::string>> starts;
    int closed = 0;
};

TEST_F(RestoreDlgTest, RestoresFromEachKindOfBackup)
{
    // An automatic generation of the data as it was after the first backup.
    CopyTree(Path("gen1"), Data());
    ChangeData("自動");
    ASSERT_EQ(CDB_AutoBackup().Run(), 0);
    CopyTree(Data(), Path("auto"));

    struct Case {
        std::string folder;  // empty: the newest automatic generation
        std::string expected;
    } cases[] = {
        {dest, "gen2"},
        {dest + "/KestrinBK", "gen2"},
        {dest + "/KestrinBK/", "gen2"},
        {dest + "/KestrinBK(１つ前)", "gen1"},
        {"", "auto"},
    };
    char program[kSettingPathBytes];
    GetRestartProgramPath(program);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        Reset();
        // A "(復元前)" of an earlier restore goes first.
        ASSERT_TRUE(pfs::makeDirs(Replaced() + "/古い"));
        int result;
        if (c.folder.empty()) {
            CRestoreDlg dlg(nullptr, [this] { ++closed; });
            dlg.SetSourceKind(1);
            sink.answers.push_back(1);
            result = dlg.OnOK();
        } else {
            result = Restore(c.folder);
        }
        ASSERT_EQ(result, 0) << LastText();
        EXPECT_EQ(LastText(), Cp(kDone));
        EXPECT_TRUE(SameTree(Data(), Path(c.expected)));
        EXPECT_TRUE(SameTree(Replaced(), Path("current")));
        EXPECT_FALSE(pfs::exists(Work()));
        EXPECT_EQ(closed, 1);
        ASSERT_EQ(starts.size(), 1u);
        const std::vector<std::string> argv = {
            program, "-Mode=Restore", "-MutexKey=" + qToCp932(QCoreApplication::applicationName()),
            "-ExeName=" + GetExecutablePath(), std::string("-WorkPath=") + GetSettingText(kSetProgramFolder)};
        EXPECT_EQ(starts[0], argv);
        EXPECT_EQ(GetExecutablePath()[0], '/');
        EXPECT_EQ(progress.opened.title, Cp("俳句データの復元"));
        EXPECT_EQ(progress.opened.line[0], Cp("俳句データの復元を行っています。"));
    }
}

// Refused before anything is copied: the data folder is untouched, no work
// folder is made, nothing restarts.
TEST_F(RestoreDlgTest, FoldersWithoutDataOrInsideTheDataFolderAreRefused)
{
    ASSERT_TRUE(pfs::makeDirs(Path("空/KestrinBK")));
    ASSERT_TRUE(pfs::writeFile(Path("空/KestrinBK/俳句.dat"), "x"));
    ASSERT_EQ(symlink(Native(Data()).c_str(), Native(Path("リンク")).c_str()), 0);
    const std::string inside = Cp("指定の復元元フォルダは、実データフォルダの配下のフォルダです。\n"
                                  "実データフォルダの配下以外のフォルダを指定してください。\n\n実データフォルダ\n") +
                               Data() + "\n";
    const std::string noData = Cp("指定された復元する俳句データのフォルダには、俳句データがありません。");
    struct Case {
        std::string folder;
        std::string text;
    } cases[] = {
        {Path("空"), noData},
        {Path("空/KestrinBK"), noData},
        {Path("ない"), Cp("指定された復元する俳句データのフォルダがありません。")},
        {" ", Cp("復元する俳句データのフォルダが選択されていません。")},
        {Data(), inside},
        {Path("リンク"), inside},
        {Path("外付け/../Data"), inside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_NE(Restore(c.folder), 0);
        EXPECT_EQ(LastText(), c.text);
        EXPECT_TRUE(SameTree(Data(), Path("current")));
        EXPECT_FALSE(pfs::exists(Work()));
        EXPECT_FALSE(pfs::exists(Replaced()));
        EXPECT_TRUE(starts.empty());
        EXPECT_EQ(closed, 0);
    }
    // A work folder left by an earlier run is emptied before the copy, so it
    // cannot be the source.
    CopyTree(dest + "/KestrinBK", Work());
    EXPECT_NE(Restore(Work()), 0);
    EXPECT_EQ(LastText(), noData);
    EXPECT_TRUE(SameTree(Work(), dest + "/KestrinBK"));
    EXPECT_TRUE(SameTree(Data(), Path("current")));
}

// Every call of each kind that a restore makes fails once in turn: either
// the restore went through whole, or the data folder is as it was and the
// user was told.
TEST_F(RestoreDlgTest, AFailureAtAnyStepLeavesTheDataFolderAsItWas)
{
    const Op ops[] = {Op::Open, Op::Write, Op::Rename, Op::Remove, Op::MakeDir, Op::FreeSpace};
    std::map<Op, int> counts;
    Reset();
    ASSERT_TRUE(pfs::makeDirs(Replaced() + "/古い"));
    pfs::fault::reset();
    ASSERT_EQ(Restore(dest), 0);
    for (Op op : ops) counts[op] = pfs::fault::calls(op);
    ASSERT_GE(counts[Op::Rename], 2);
    int failures = 0;
    for (Op op : ops) {
        for (int n = 1; n <= counts[op]; ++n) {
            SCOPED_TRACE("op " + std::to_string(int(op)) + " call " + std::to_string(n));
            Reset();
            ASSERT_TRUE(pfs::makeDirs(Replaced() + "/古い"));
            pfs::fault::reset();
            pfs::fault::failAt(op, n, op == Op::Write ? ENOSPC : EIO);
            const int result = Restore(dest);
            EXPECT_EQ(pfs::fault::injected(op), 1);
            pfs::fault::reset();
            if (result == 0) {
                EXPECT_TRUE(SameTree(Data(), Path("gen2")));
                EXPECT_TRUE(SameTree(Replaced(), Path("current")));
                EXPECT_EQ(starts.size(), 1u);
            } else {
                ++failures;
                EXPECT_NE(LastText(), Cp(kDone));
                EXPECT_TRUE(SameTree(Data(), Path("current")));
                EXPECT_TRUE(starts.empty());
                EXPECT_EQ(closed, 0);
                if (op == Op::Rename) {
                    EXPECT_NE(LastText().find(Cp("俳句データは元のままです。")), std::string::npos);
                }
            }
            if (op != Op::Remove) {
                EXPECT_FALSE(pfs::exists(Work()));
            }
            // The manual backup read from is never touched.
            EXPECT_TRUE(SameTree(dest + "/KestrinBK", Path("gen2")));
        }
    }
    EXPECT_GT(failures, 0);
}

TEST_F(RestoreDlgTest, BothRenamesOfTheSwapFailing)
{
    Reset();
    pfs::fault::failAt(Op::Rename, 2, EIO, 2);  // the copy into place, then its undo
    EXPECT_NE(Restore(dest), 0);
    pfs::fault::reset();
    EXPECT_EQ(LastText(), Cp("復元先作業フォルダから俳句データフォルダへのネームに失敗しました。\n"
                             "元の俳句データは次のフォルダにあります。\n") +
                              Replaced());
    EXPECT_TRUE(SameTree(Replaced(), Path("current")));
    EXPECT_TRUE(starts.empty());
}

// Without a data folder, "(復元前)" holds the newest data (a restore that
// ended between its renames): the next restore keeps it.
TEST_F(RestoreDlgTest, TheReplacedDataIsKeptWhileTheDataFolderIsMissing)
{
    Reset();
    ASSERT_TRUE(pfs::rename(Data(), Replaced()));
    EXPECT_EQ(Restore(dest), 0);
    EXPECT_EQ(LastText(), Cp(kDone));
    EXPECT_TRUE(SameTree(Data(), Path("gen2")));
    EXPECT_TRUE(SameTree(Replaced(), Path("current")));
}

TEST_F(RestoreDlgTest, AbortLeavesTheDataFolder)
{
    Reset();
    AbortInTheMiddle();
    EXPECT_NE(Restore(dest), 0);
    EXPECT_EQ(LastText(), Cp("俳句データの復元を中止しました。"));
    EXPECT_TRUE(SameTree(Data(), Path("current")));
    EXPECT_FALSE(pfs::exists(Work()));
    EXPECT_TRUE(starts.empty());
}

TEST_F(RestoreDlgTest, ControlsBySourceKind)
{
    {
        // No automatic generation: that choice is disabled.
        CRestoreDlg dlg;
        EXPECT_FALSE(dlg.AutomaticRadio()->isEnabled());
        EXPECT_EQ(dlg.GenerationCombo()->GetCount(), 0);
        dlg.SetSourceKind(1);
        EXPECT_EQ(dlg.SourceKind(), 0);
        EXPECT_EQ(dlg.FolderEdit()->GetWindowText(), dest);  // the last backup's folder
    }
    // Two generations, listed newest first.
    const std::string root = GetSettingText(kSetAutoBackupFolder);
    const char* names[] = {"2024年05月01日 09時30分00秒", "2025年01月02日 03時04分05秒"};
    for (const char* name : names) {
        ASSERT_TRUE(pfs::makeDirs(root + "/" + name));
        CopyTree(dest + "/KestrinBK", root + "/" + name + "/KestrinBK");
    }
    CRestoreDlg dlg;
    ASSERT_EQ(dlg.GenerationCombo()->GetCount(), 2);
    EXPECT_EQ(dlg.GenerationCombo()->GetLBText(0),
              Cp(" 1回前の自動バックアップデータ(2025年01月02日 03時04分05秒)"));
    EXPECT_EQ(dlg.GenerationCombo()->GetLBText(1),
              Cp(" 2回前の自動バックアップデータ(2024年05月01日 09時30分00秒)"));
    EXPECT_EQ(dlg.GenerationCombo()->GetItemData(0), 1);
    EXPECT_EQ(dlg.GenerationCombo()->GetCurSel(), 0);

    struct Case {
        int kind;
        bool manual;
    } cases[] = {{0, true}, {1, false}, {0, true}};
    for (const Case& c : cases) {
        dlg.SetSourceKind(c.kind);
        EXPECT_EQ(dlg.ManualRadio()->GetCheckState(), c.manual ? 1 : 0);
        EXPECT_EQ(dlg.AutomaticRadio()->GetCheckState(), c.manual ? 0 : 1);
        EXPECT_EQ(dlg.SelectButton()->isEnabled(), c.manual);
        EXPECT_EQ(dlg.ManualGroup()->isEnabled(), c.manual);
        EXPECT_EQ(dlg.AutomaticGroup()->isEnabled(), !c.manual);
        EXPECT_EQ(dlg.FolderEdit()->IsEditable(), c.manual ? 1 : 0);
        EXPECT_EQ(dlg.GenerationCombo()->IsSelectable(), c.manual ? 0 : 1);
        EXPECT_TRUE(dlg.OkButton()->isEnabled());
    }
    dlg.FolderEdit()->SetWindowText("");
    EXPECT_FALSE(dlg.OkButton()->isEnabled());
    picked = Path("選んだ");
    dlg.OnSelect();
    EXPECT_EQ(pickerPrompt, Cp("復元する俳句データのフォルダを選択してください。"));
    EXPECT_EQ(dlg.FolderEdit()->GetWindowText(), picked);
    EXPECT_TRUE(dlg.OkButton()->isEnabled());

    dlg.show();
    testsupport::processEvents();
    EXPECT_FALSE(testsupport::saveGrab(&dlg, "RestoreDlg_manual").empty());
    dlg.SetSourceKind(1);
    testsupport::processEvents();
    EXPECT_FALSE(testsupport::saveGrab(&dlg, "RestoreDlg_automatic").empty());

    unsigned help = 0;
    FramePort port;
    port.winHelp = [&help](unsigned context) { help = context; };
    SetFramePort(port);
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QTest::keyClick(&dlg, Qt::Key_F1);
    ClearFramePort();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(help, 0x20000u + 138);
}

}  // namespace
