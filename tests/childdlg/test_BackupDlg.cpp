// The manual backup over a real data folder: three backups rotating the
// generations (each compared with the data folder by diff -r), an abort in
// the progress window, a failure injected at every open, write, rename,
// remove, folder creation and free-space query of a backup (the data folder
// and two whole generations afterwards), the free-space rule, the refusal
// of folders inside the data folder (also through a link or ".."), a
// missing destination, an empty data folder, the save question before the
// dialog, and the dialog's first state with a grab.
#include <gtest/gtest.h>

#include <QTest>
#include <cerrno>

#include "BackupTestSupport.h"
#include "base/color/ColorButton.h"
#include "base/color/ColorEdit.h"
#include "base/core/FileList.h"
#include "base/core/Number.h"
#include "childdlg/FramePort.h"

using namespace backuptest;
using apptest::Cp;
using pfs::fault::Op;

namespace {

const char kDone[] = "俳句データのバックアップが終了しました。";

class BackupDlgTest : public BackupFixture {
protected:
    void SetUp() override
    {
        BackupFixture::SetUp();
        dest = Path("外付け");
        ASSERT_TRUE(pfs::makeDir(dest));
    }
    std::string Newest() const { return dest + "/KestrinBK"; }
    std::string Previous() const { return dest + "/KestrinBK(１つ前)"; }

    // One backup into folder through the dialog, "はい" to every question.
    int Backup(const std::string& folder, int answers = 1)
    {
        CBackupDlg dlg;
        dlg.DestinationEdit()->SetWindowText(folder);
        for (int i = 0; i < answers; ++i) sink.answers.push_back(1);
        return dlg.OnOK();
    }

    std::string dest;
};

TEST_F(BackupDlgTest, ThreeBackupsRotateTwoGenerations)
{
    ChangeData("一回目");
    ASSERT_EQ(Backup(dest), 0);
    EXPECT_EQ(LastText(), apptest::Cp(kDone));
    EXPECT_EQ(Names(dest), std::set<std::string>{"KestrinBK"});
    EXPECT_TRUE(SameTree(Newest(), Data()));
    EXPECT_EQ(std::string(GetSettingText(kSetLastBackupFolder)), dest);
    EXPECT_EQ(progress.opened.title, Cp("俳句データのバックアップ"));
    EXPECT_EQ(progress.opened.line[0], Cp("俳句データのバックアップを行っています。"));
    EXPECT_EQ(progress.opened.fontPoints, 14);
    EXPECT_EQ(progress.opened.abortMode, 2);
    CopyTree(Data(), Path("first"));

    ChangeData("二回目");
    ASSERT_EQ(Backup(dest), 0);
    EXPECT_EQ(Names(dest), (std::set<std::string>{"KestrinBK", "KestrinBK(１つ前)"}));
    EXPECT_TRUE(SameTree(Newest(), Data()));
    EXPECT_TRUE(SameTree(Previous(), Path("first")));
    CopyTree(Data(), Path("second"));

    ChangeData("三回目");
    ASSERT_EQ(Backup(dest + "/"), 0);  // one trailing separator is dropped
    EXPECT_EQ(Names(dest), (std::set<std::string>{"KestrinBK", "KestrinBK(１つ前)"}));
    EXPECT_TRUE(SameTree(Newest(), Data()));
    EXPECT_TRUE(SameTree(Previous(), Path("second")));
}

TEST_F(BackupDlgTest, AbortLeavesTheGenerationsAndRemovesTheWorkFolder)
{
    ASSERT_EQ(Backup(dest), 0);
    ChangeData("二回目");
    ASSERT_EQ(Backup(dest), 0);
    CopyTree(Newest(), Path("newest"));
    CopyTree(Previous(), Path("previous"));

    ChangeData("三回目");
    AbortInTheMiddle();
    EXPECT_NE(Backup(dest), 0);
    EXPECT_EQ(LastText(), Cp("俳句データのバックアップを中止しました。"));
    EXPECT_EQ(Names(dest), (std::set<std::string>{"KestrinBK", "KestrinBK(１つ前)"}));
    EXPECT_TRUE(SameTree(Newest(), Path("newest")));
    EXPECT_TRUE(SameTree(Previous(), Path("previous")));
}

// Every call of each kind that a backup makes fails once in turn. Whatever
// failed, the data folder is untouched and the destination holds two whole
// generations: the old two, or the new one and the newest of before.
TEST_F(BackupDlgTest, AFailureAtAnyStepKeepsTwoWholeGenerations)
{
    ChangeData("一回目");
    ASSERT_EQ(Backup(dest), 0);
    ChangeData("二回目");
    ASSERT_EQ(Backup(dest), 0);
    ChangeData("三回目");
    CopyTree(Data(), Path("data"));
    CopyTree(dest, Path("before"));

    const Op ops[] = {Op::Open, Op::Write, Op::Rename, Op::Remove, Op::MakeDir, Op::FreeSpace};
    // How often a clean backup makes each call.
    std::map<Op, int> counts;
    {
        pfs::fault::reset();
        ASSERT_EQ(Backup(dest), 0);
        for (Op op : ops) counts[op] = pfs::fault::calls(op);
        CopyTree(Path("before"), dest);
    }
    ASSERT_GE(counts[Op::Rename], 3);
    int failures = 0;
    for (Op op : ops) {
        for (int n = 1; n <= counts[op]; ++n) {
            SCOPED_TRACE("op " + std::to_string(int(op)) + " call " + std::to_string(n));
            CopyTree(Path("before"), dest);
            pfs::fault::reset();
            pfs::fault::failAt(op, n, op == Op::Write ? ENOSPC : EIO);
            const int result = Backup(dest);
            const int injected = pfs::fault::injected(op);
            pfs::fault::reset();
            EXPECT_EQ(injected, 1);
            EXPECT_TRUE(SameTree(Data(), Path("data")));
            if (result == 0) {
                EXPECT_TRUE(SameTree(Newest(), Data()));
                EXPECT_TRUE(SameTree(Previous(), Path("before/KestrinBK")));
            } else {
                ++failures;
                EXPECT_NE(LastText(), Cp(kDone));
                EXPECT_TRUE(SameTree(Newest(), Path("before/KestrinBK")));
                EXPECT_TRUE(SameTree(Previous(), Path("before/KestrinBK(１つ前)")));
            }
            // Only a removal that failed may leave a folder behind.
            std::set<std::string> names = Names(dest);
            if (op == Op::Remove) {
                names.erase("KestrinBK($$$作業$$$)");
                names.erase("KestrinBK($$$削除$$$)");
            }
            EXPECT_EQ(names, (std::set<std::string>{"KestrinBK", "KestrinBK(１つ前)"}));
        }
    }
    EXPECT_GT(failures, 0);
}

TEST_F(BackupDlgTest, FreeSpaceCountsThirtyTwoKilobytesAFile)
{
    CFileList files;
    uint64_t total = 0;
    const int count = files.GetFolderSize(Data().c_str(), "*.*", 1, &total);
    ASSERT_GT(count, 5);
    const uint64_t need = total + 32768ull * uint64_t(count);
    struct Case {
        uint64_t free;
        bool done;
    } cases[] = {{need - 1, false}, {need, true}};
    for (const Case& c : cases) {
        pfs::fault::setFreeSpace(c.free);
        EXPECT_EQ(Backup(dest) == 0, c.done) << c.free;
        if (!c.done) {
            char a[32], b[32];
            FormatNumber(need, a, 20, 3, ',', ' ');
            FormatNumber(c.free, b, 20, 3, ',', ' ');
            EXPECT_EQ(LastText(), Cp("保存先のディスクの空き容量が不足しています。\n\n必要容量    \t") + a +
                                      Cp(" バイト\nディスク残量\t") + b + Cp(" バイト\n"));
            EXPECT_EQ(Names(dest), std::set<std::string>{});
        }
    }
}

// The data folder itself, a folder below it, a link into it and a ".." way
// into it are refused before anything is made; a sibling whose name begins
// with the data folder's name is accepted.
TEST_F(BackupDlgTest, FoldersInsideTheDataFolderAreRefused)
{
    ASSERT_TRUE(pfs::makeDirs(Data() + "/00000/index"));
    ASSERT_EQ(symlink(Native(Data()).c_str(), Native(Path("リンク")).c_str()), 0);
    ASSERT_TRUE(pfs::makeDir(Path("Data2")));
    struct Case {
        std::string folder;
        bool refused;
    } cases[] = {
        {Data(), true},
        {Data() + "/", true},
        {Data() + "/00000/index", true},
        {Data() + "/新しい", true},  // missing, but below the data folder
        {Path("リンク"), true},
        {Path("リンク/00000"), true},
        {Path("外付け/../Data/00000"), true},
        {Path("data"), true},  // letter case ignored as before
        {Path("Data2"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const int result = Backup(c.folder);
        if (c.refused) {
            EXPECT_EQ(result, 4);
            EXPECT_EQ(LastText(), Cp("指定の保存先フォルダは、実データフォルダの配下のフォルダです。\n"
                                     "実データフォルダの配下以外のフォルダを指定してください。\n\n実データフォルダ\n") +
                                      Data() + "\n");
        } else {
            EXPECT_EQ(result, 0);
        }
    }
    EXPECT_FALSE(pfs::exists(Data() + "/新しい"));
    EXPECT_FALSE(pfs::exists(Data() + "/KestrinBK($$$作業$$$)"));
    EXPECT_TRUE(SameTree(Path("Data2/KestrinBK"), Data()));
}

TEST_F(BackupDlgTest, AMissingDestinationIsMadeOnlyWhenTheUserSaysYes)
{
    const std::string missing = Path("新規/保存先");
    sink.answers = {1, 2};  // yes to the backup, no to making the folder
    CBackupDlg dlg;
    dlg.DestinationEdit()->SetWindowText(missing);
    EXPECT_EQ(dlg.OnOK(), 5);
    EXPECT_EQ(LastText(), Cp("指定された俳句データの保存先フォルダがありません。\n作成しますか？"));
    EXPECT_FALSE(pfs::exists(Path("新規")));

    EXPECT_EQ(Backup(missing, 2), 0);
    EXPECT_TRUE(SameTree(missing + "/KestrinBK", Data()));
}

TEST_F(BackupDlgTest, NoticesThatStopTheBackup)
{
    struct Case {
        std::string folder;
        bool emptyData;
        const char* text;
    } cases[] = {
        {"   ", false, "俳句データの保存先フォルダが設定されていません。"},
        {"", true, "保存する俳句データがありません。"},
    };
    for (const Case& c : cases) {
        if (c.emptyData) {
            fs::remove_all(Native(Data()));
            ASSERT_TRUE(pfs::makeDir(Data()));
        }
        EXPECT_NE(Backup(c.folder.empty() ? dest : c.folder), 0);
        EXPECT_EQ(LastText(), Cp(c.text));
    }
    // Nothing is left behind: no generation, no work folder.
    EXPECT_EQ(Names(dest), std::set<std::string>{});
    // "いいえ" to the first question does nothing at all.
    sink.answers = {2};
    CBackupDlg dlg;
    dlg.DestinationEdit()->SetWindowText(dest);
    const size_t seen = sink.seen.size();
    EXPECT_EQ(dlg.OnOK(), 1);
    EXPECT_EQ(sink.seen.size(), seen + 1);
}

TEST_F(BackupDlgTest, TheSaveQuestionComesFirst)
{
    struct Case {
        int saved;
        const char* notice;  // null: none
    } cases[] = {{8, "俳句データのバックアップを中止しました。"}, {1, nullptr}, {14, nullptr}};
    for (const Case& c : cases) {
        sink.seen.clear();
        int asked = 0, kind = -1;
        FramePort port;
        port.saveIfModified = [&](int showErrors, int k) {
            ++asked;
            kind = k;
            EXPECT_EQ(showErrors, 1);
            return c.saved;
        };
        SetFramePort(port);
        EXPECT_EQ(CBackupDlg::Run(nullptr), c.saved);
        ClearFramePort();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(kind, 2);
        if (c.notice) {
            ASSERT_EQ(sink.seen.size(), 1u);
            EXPECT_EQ(sink.seen[0].kind, kMsgExclamation);
            EXPECT_EQ(LastText(), Cp(c.notice));
        } else {
            EXPECT_TRUE(sink.seen.empty());
        }
    }
}

TEST_F(BackupDlgTest, FirstStateAndPicker)
{
    // No folder of the last backup: the default one, made on the way.
    CBackupDlg dlg;
    const std::string fallback = Path("バックアップ");
    EXPECT_EQ(dlg.DestinationEdit()->GetWindowText(), fallback);
    EXPECT_TRUE(pfs::isDir(fallback));
    EXPECT_TRUE(dlg.OkButton()->isEnabled());
    EXPECT_TRUE(dlg.windowTitle().endsWith(
        QString::fromUtf8(reinterpret_cast<const char*>(u8" - 俳句データのバックアップ"))));

    picked = dest;
    dlg.OnSettings();
    EXPECT_EQ(pickerPrompt, Cp("俳句データの保存先フォルダを選択してください。"));
    EXPECT_EQ(pickerInitial, fallback);
    EXPECT_EQ(dlg.DestinationEdit()->GetWindowText(), dest);
    dlg.DestinationEdit()->SetWindowText("  ");
    EXPECT_FALSE(dlg.OkButton()->isEnabled());

    // The last destination wins over the default.
    SetSettingText(kSetLastBackupFolder, dest.c_str());
    CBackupDlg again;
    EXPECT_EQ(again.DestinationEdit()->GetWindowText(), dest);
    again.show();
    testsupport::processEvents();
    EXPECT_FALSE(testsupport::saveGrab(&again, "BackupDlg").empty());

    // Esc and Enter close nothing; F1 opens the dialog's help page.
    unsigned help = 0;
    FramePort port;
    port.winHelp = [&help](unsigned context) { help = context; };
    SetFramePort(port);
    QTest::keyClick(&again, Qt::Key_Escape);
    QTest::keyClick(&again, Qt::Key_F1);
    ClearFramePort();
    EXPECT_TRUE(again.isVisible());
    EXPECT_EQ(help, 0x20000u + 129);
}

}  // namespace
