// The save protocol over a fixture notebook in a temporary program folder:
// the questions with scripted answers and their results, the special
// notebooks and the save-enable flag, the file-system fault seam failing
// each call of a save in turn (the notebook folder afterwards holds either
// the old or the new notebook, never a mixture, and every failure shows its
// one message), the revision snapshot and its undo compared with diff -r,
// every save indexing the haiku that await the index before it writes, and
// the mends: a parked folder kept while its notebook folder is
// missing, destinations saved on their own, an undo that a leftover
// "_$$$" folder does not stop.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "AppTestSupport.h"
#include "app/SaveProtocol.h"
#include "base/core/MemPool.h"
#include "data/ListFilter.h"
#include "data/NotebookSearch.h"
#include "data/SD_honbun.h"
#include "data/sd_to9saki.h"
#include "db/DB_AutoBackup.h"
#include "platform/fs/FaultSeam.h"
#include "support/qt/GuiTestBase.h"

using namespace apptest;
namespace fs = std::filesystem;
using pfs::fault::Op;

namespace {

const char kNewText[] = "古池や蛙飛び込む水の音";  // the revision written at row 0

class SaveProtocolTest : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        folder = std::make_unique<ProgramFolder>();
        MakeNotebook(0, "名句の手帖", ClassicHaiku());
        ASSERT_EQ(LoadNotebookList(-1, -1), 1);
        SetSettingInt(kSetCurrentNotebook, 0);
        fs::copy(folder->Path("Data"), folder->Path("pristine"), fs::copy_options::recursive);
        Load();
    }
    void TearDown() override
    {
        pfs::fault::reset();
        SD_honbun_table()->Create();
        SD_honbun_clearall();
        SD_honbun_setchanged(0);
        SD_to9saki_empty();
        SetSettingInt(kSetCurrentNotebook, 0);
        folder.reset();
    }

    void Load()
    {
        ASSERT_EQ(SD_honbun_load(), 0);
        ShowAllHaiku();
        SD_to9saki_load();
        SD_honbun_setchanged(0);
    }
    // The data folder back as it was, loaded, with a revised haiku and a
    // new destination in memory.
    void FreshWithChange()
    {
        pfs::fault::reset();
        fs::remove_all(folder->Path("Data"));
        fs::copy(folder->Path("pristine"), folder->Path("Data"), fs::copy_options::recursive);
        SetSettingInt(kSetCurrentNotebook, 0);
        Load();
        Revise();
        SD_to9saki_clear();
        ASSERT_EQ(SD_to9saki_set(0, "吟行会"), 0);
        ASSERT_EQ(SD_to9saki_put(1, nullptr), 0);
    }
    void Revise()
    {
        ASSERT_EQ(SD_honbun_get(0), 0);
        ASSERT_EQ(SD_honbun_kosin(kSetFieldText, kNewText), 0);
        ASSERT_EQ(SD_honbun_set(0, nullptr), 0);
        ASSERT_EQ(SD_honbun_changed(), 1);
    }
    std::string Nb(const char* suffix = "") const { return folder->Path(std::string("Data/00000") + suffix); }
    // Row 0's text of a notebook folder's "俳句.dat" ("" when it cannot be read).
    static std::string FirstText(const std::string& notebook)
    {
        CHaikuTable t;
        if (t.Load((notebook + "/俳句.dat").c_str()) != 0) return "<unreadable>";
        CZfvTable rec;
        if (!t.GetRow(&rec, 0)) return "<no row>";
        return rec.Get(kHaikuText);
    }
    bool Untouched() const { return DiffFolders(folder->Path("pristine/00000"), Nb()).empty(); }

    ScriptedSink sink;
    std::unique_ptr<ProgramFolder> folder;
    CNotebookSaver saver;
};

TEST_F(SaveProtocolTest, UnchangedNotebookAsksNothingAndRemovesTheTempFolder)
{
    folder->dir.write("Data/99999/db_title.dat", "x");
    EXPECT_EQ(saver.SaveIfModified(1, kSaveAtExit), kSaveOk);
    EXPECT_TRUE(sink.seen.empty());
    EXPECT_FALSE(fs::exists(folder->Path("Data/99999")));
    EXPECT_TRUE(Untouched());
}

TEST_F(SaveProtocolTest, QuestionsAndTheirAnswers)
{
    const std::string exitQuestion =
        "現在操作中の俳句帳には、データや並び順に変更がありました。\nプログラムを終了する前に、俳句帳のデータを保存しますか。";
    const std::string opQuestion =
        "現在操作中の俳句帳には、データや並び順に変更がありました。\nご指定の処理を実行する前に、俳句帳のデータを保存しますか。";
    struct Case {
        int kind;
        std::vector<int> answers;
        int result;
        bool saved;
        const char* third;    // right-hand caption of the first question
        const char* confirm;  // text of the second question, or null
    } cases[] = {
        {kSaveAtExit, {2}, kSaveStay, false, "終了しない(&X)", nullptr},
        {kSaveAtExit, {1, 1}, kSaveDiscarded, false, "終了しない(&X)",
         "プログラムを終了すると、現在の俳句帳に対する\n変更はすべて無効となります。\nプログラムを終了してもよろしいでしょうか。"},
        {kSaveAtExit, {1, 2}, kSaveStay, false, "終了しない(&X)",
         "プログラムを終了すると、現在の俳句帳に対する\n変更はすべて無効となります。\nプログラムを終了してもよろしいでしょうか。"},
        {kSaveAtExit, {0}, kSaveOk, true, "終了しない(&X)", nullptr},
        {kSaveBeforeOperation, {1, 1}, kSaveDiscarded, false, "処理を中止する(&X)",
         "変更があった俳句データや並び順は、ご指定の処理に反映されません。\n処理を続行してもよろしいでしょうか。"},
        {kSaveBeforeOperation, {2}, kSaveStay, false, "処理を中止する(&X)", nullptr},
        {kSaveBeforeReplace, {1, 1}, kSaveDiscarded, false, "処理を中止する(&X)",
         "ご指定の処理を続行すると、現在の俳句帳に対する\n変更はすべて無効となります。\n処理を続行してもよろしいでしょうか。"},
        {kSaveBeforeReplace, {0}, kSaveOk, true, "処理を中止する(&X)", nullptr},
    };
    for (const Case& c : cases) {
        FreshWithChange();
        sink.seen.clear();
        sink.answers.assign(c.answers.begin(), c.answers.end());
        EXPECT_EQ(saver.SaveIfModified(1, c.kind), c.result) << c.kind;
        ASSERT_GE(sink.seen.size(), 1u);
        EXPECT_EQ(sink.seen[0].buttons, 3);
        EXPECT_EQ(sink.seen[0].kind, kMsgQuestion);
        EXPECT_EQ(sink.seen[0].captions[0], std::string("保存する(&Y)"));
        EXPECT_EQ(sink.seen[0].captions[1], std::string("保存しない(&N)"));
        EXPECT_EQ(sink.seen[0].captions[2], std::string(c.third));
        EXPECT_EQ(sink.seen[0].text, c.kind == kSaveAtExit ? exitQuestion : opQuestion);
        if (c.confirm) {
            ASSERT_EQ(sink.seen.size(), 2u);
            EXPECT_EQ(sink.seen[1].buttons, 2);
            EXPECT_EQ(sink.seen[1].text, std::string(c.confirm));
        } else {
            EXPECT_EQ(sink.seen.size(), 1u);
        }
        EXPECT_EQ(FirstText(Nb()), c.saved ? std::string(kNewText) : std::string("古池や蛙飛びこむ水の音"));
        EXPECT_EQ(SD_honbun_changed(), c.saved ? 0 : 1);
        EXPECT_FALSE(fs::exists(Nb("_$$$")));
    }
}

TEST_F(SaveProtocolTest, WithoutQuestionForSessionEndAndSpecialNotebooks)
{
    FreshWithChange();
    EXPECT_EQ(saver.SaveIfModified(0, kSaveWithoutQuestion), kSaveOk);
    EXPECT_TRUE(sink.seen.empty());
    EXPECT_EQ(FirstText(Nb()), std::string(kNewText));

    // A notebook numbered 90000 or above is saved at exit without asking.
    MakeNotebook(90001, "見本の句", ClassicHaiku());
    SetSettingInt(kSetCurrentNotebook, 90001);
    Load();
    Revise();
    EXPECT_EQ(saver.SaveIfModified(1, kSaveAtExit), kSaveOk);
    EXPECT_TRUE(sink.seen.empty());
    EXPECT_EQ(FirstText(folder->Path("Data/90001")), std::string(kNewText));
}

TEST_F(SaveProtocolTest, NothingIsSavedOnceSavingIsDisabled)
{
    FreshWithChange();
    saver.DisableSaving();
    EXPECT_EQ(saver.SaveIfModified(1, kSaveAtExit), kSaveOk);
    EXPECT_TRUE(sink.seen.empty());
    EXPECT_TRUE(Untouched());
    EXPECT_EQ(DiffFolders(folder->Path("pristine"), folder->Path("Data")), "");  // not even the destinations
    EXPECT_EQ(saver.TakeRevisionSnapshot(), 0);  // the snapshot is no save point
    saver.DisableSaving();
    EXPECT_EQ(saver.RunAutoBackup(1), 0);
}

TEST_F(SaveProtocolTest, UnloadedNotebookIsNotSavedUntilAnotherOneOpens)
{
    FreshWithChange();
    saver.SetNotebookUnloaded(true);
    EXPECT_EQ(saver.SaveIfModified(1, kSaveAtExit), kSaveOk);
    EXPECT_TRUE(Untouched());
    saver.SetNotebookUnloaded(false);
    sink.answers = {0};
    EXPECT_EQ(saver.SaveIfModified(1, kSaveAtExit), kSaveOk);
    EXPECT_EQ(FirstText(Nb()), std::string(kNewText));
}

// The message each failure shows (showErrors 1).
std::string FailureText(int result)
{
    switch (result) {
    case 1: return "俳句データ本文の保存に失敗しました。";
    case 2: return "検索用インデックスの保存に失敗しました。";
    case 3: return "句会／投句情報の保存に失敗しました。";
    case 4: return "作者情報の保存に失敗しました。";
    case 10: return "データ保存(1)に失敗しました。\n今回の登録データは、ファイルに保存できませんでした。";
    case 11: return "データ保存(2)に失敗しました。\n今回の登録データは、ファイルに保存できませんでした。";
    case 12: return "データ保存(3)に失敗しました。\n今回の登録データは、ファイルに保存できませんでした。";
    case 13: return "データ保存(4)に失敗しました。\n今回の登録データは、ファイルに保存できませんでした。";
    case 14: return "データ保存(5)に失敗しました。\n今回の登録データは、ファイルに保存できませんでした。";
    case 15: return "データ保存(7)に失敗しました。\n管理メニューの「データ復元」で、以前のデータに戻して下さい。";
    default: return "";
    }
}

TEST_F(SaveProtocolTest, AFaultAtEachStepLeavesOneWholeNotebook)
{
    std::set<int> results;
    // With and without a leftover "_$$$" folder and a stale folder 99999.
    for (bool leftovers : {false, true}) {
        for (Op op : {Op::Open, Op::Read, Op::Write, Op::Rename, Op::Remove, Op::MakeDir}) {
            // How many calls of op a whole save makes.
            FreshWithChange();
            if (leftovers) {
                folder->dir.write("Data/00000_$$$/old.dat", "old");
                folder->dir.write("Data/99999/stale.dat", "stale");
            }
            pfs::fault::failAt(op, 0, 0);
            ASSERT_EQ(saver.SaveIfModified(1, kSaveWithoutQuestion), kSaveOk);
            const int calls = pfs::fault::calls(op);
            for (int n = 1; n <= calls; ++n) {
                FreshWithChange();
                if (leftovers) {
                    folder->dir.write("Data/00000_$$$/old.dat", "old");
                    folder->dir.write("Data/99999/stale.dat", "stale");
                }
                sink.seen.clear();
                pfs::fault::failAt(op, n, op == Op::Write ? ENOSPC : EIO);
                const int r = saver.SaveIfModified(1, kSaveWithoutQuestion);
                pfs::fault::reset();
                results.insert(r);
                const std::string where = "op " + std::to_string(static_cast<int>(op)) + " call " +
                                          std::to_string(n) + (leftovers ? " with leftovers" : "") +
                                          " result " + std::to_string(r);
                ASSERT_TRUE(r == 0 || (r >= 1 && r <= 4) || (r >= 10 && r <= 15)) << where;
                ASSERT_TRUE(fs::exists(Nb())) << where;
                if (r == 0) {
                    EXPECT_EQ(FirstText(Nb()), std::string(kNewText)) << where;
                    EXPECT_FALSE(fs::exists(Nb("_$$$"))) << where;
                    EXPECT_EQ(SD_honbun_changed(), 0) << where;
                    EXPECT_TRUE(sink.seen.empty()) << where;
                    continue;
                }
                EXPECT_EQ(SD_honbun_changed(), 1) << where;
                ASSERT_EQ(sink.seen.size(), 1u) << where;
                EXPECT_EQ(sink.seen[0].text.rfind(FailureText(r), 0), 0u) << where;
                if (r == 15) {
                    // The new notebook is in place; what could not be
                    // removed of the old one is left over.
                    EXPECT_EQ(FirstText(Nb()), std::string(kNewText)) << where;
                    EXPECT_TRUE(fs::exists(Nb("_$$$"))) << where;
                } else {
                    EXPECT_TRUE(Untouched()) << where << "\n" << DiffFolders(folder->Path("pristine/00000"), Nb());
                }
            }
        }
    }
    // The faults reached the steps of the protocol.
    for (int r : {1, 2, 3, 4, 10, 11, 12, 13, 14, 15}) EXPECT_TRUE(results.count(r)) << r;
}

TEST_F(SaveProtocolTest, AfterAFailedSaveTheNextOneSucceeds)
{
    // The old folder cannot be removed after the swap (the last removal of
    // a save): result 15.
    FreshWithChange();
    pfs::fault::failAt(Op::Remove, 0, 0);
    ASSERT_EQ(saver.SaveIfModified(0, kSaveWithoutQuestion), kSaveOk);
    const int calls = pfs::fault::calls(Op::Remove);
    FreshWithChange();
    pfs::fault::failAt(Op::Remove, calls, EIO);
    const int r = saver.SaveIfModified(0, kSaveWithoutQuestion);
    pfs::fault::reset();
    ASSERT_EQ(r, kSaveRemoveOldFailed);
    ASSERT_TRUE(fs::exists(Nb("_$$$")));
    // The next save clears the leftover and swaps again.
    Revise();
    EXPECT_EQ(saver.SaveIfModified(0, kSaveWithoutQuestion), kSaveOk);
    EXPECT_FALSE(fs::exists(Nb("_$$$")));
    EXPECT_EQ(FirstText(Nb()), std::string(kNewText));
}

TEST_F(SaveProtocolTest, DestinationsChangedAloneAreSavedAtEverySavePoint)
{
    Load();
    SD_to9saki_clear();
    ASSERT_EQ(SD_to9saki_set(0, "月例句会"), 0);
    ASSERT_EQ(SD_to9saki_put(1, nullptr), 0);
    ASSERT_EQ(SD_honbun_changed(), 0);
    EXPECT_EQ(saver.SaveIfModified(1, kSaveAtExit), kSaveOk);
    EXPECT_TRUE(sink.seen.empty());  // no question: the notebook did not change
    EXPECT_TRUE(Untouched());        // and no swap
    SD_to9saki_empty();
    ASSERT_EQ(SD_to9saki_load(), 0);
    int32_t row = -1;
    EXPECT_EQ(SD_to9saki_find("月例句会", &row), 0);

    // A failure is result 3 with its message; nothing is lost.
    SD_to9saki_clear();
    ASSERT_EQ(SD_to9saki_set(0, "吟行会"), 0);
    ASSERT_EQ(SD_to9saki_put(1, nullptr), 0);
    pfs::fault::failAt(Op::Open, 1, EIO, -1);
    EXPECT_EQ(saver.SaveIfModified(1, kSaveAtExit), kSaveDestinationsFailed);
    pfs::fault::reset();
    ASSERT_EQ(sink.seen.size(), 1u);
    EXPECT_EQ(sink.seen[0].text.rfind("句会／投句情報の保存に失敗しました。\nエラーコードは[", 0), 0u);
    EXPECT_EQ(saver.SaveIfModified(1, kSaveAtExit), kSaveOk);  // still marked: written now
    SD_to9saki_empty();
    ASSERT_EQ(SD_to9saki_load(), 0);
    EXPECT_EQ(SD_to9saki_find("吟行会", &row), 0);
}

TEST_F(SaveProtocolTest, SnapshotAndUndoPutTheSnapshotBack)
{
    Load();
    // An unsaved change before the snapshot is part of it.
    Revise();
    ASSERT_EQ(saver.TakeRevisionSnapshot(), 0);
    EXPECT_TRUE(saver.HasSnapshot());
    EXPECT_EQ(SD_honbun_changed(), 1);
    EXPECT_TRUE(Untouched());
    EXPECT_EQ(FirstText(folder->Path("Data/99999")), std::string(kNewText));
    fs::copy(folder->Path("Data/99999"), folder->Path("snapshot"), fs::copy_options::recursive);

    // A creation after it, then the undo.
    ASSERT_EQ(SD_honbun_get(1), 0);
    ASSERT_EQ(SD_honbun_kosin(kSetFieldText, "別の句"), 0);
    ASSERT_EQ(SD_honbun_set(1, nullptr), 0);
    ASSERT_EQ(saver.RestoreRevisionSnapshot(), 0);
    EXPECT_FALSE(saver.HasSnapshot());
    EXPECT_EQ(DiffFolders(folder->Path("snapshot"), Nb()), "");
    EXPECT_FALSE(fs::exists(folder->Path("Data/99999")));
    EXPECT_FALSE(fs::exists(Nb("_$$$")));
    // Reloaded, the notebook is the snapshot's.
    Load();
    EXPECT_EQ(SD_honbun_info(5), static_cast<intptr_t>(ClassicHaiku().size()));
    EXPECT_TRUE(sink.seen.empty());
}

TEST_F(SaveProtocolTest, ASavePointEndsTheSnapshotUnlessTheChangesAreKeptInMemory)
{
    Load();
    ASSERT_EQ(saver.TakeRevisionSnapshot(), 0);
    Revise();
    // "保存しない" and "続行": nothing written, the undo stays possible.
    sink.answers = {1, 1};
    EXPECT_EQ(saver.SaveIfModified(1, kSaveBeforeOperation), kSaveDiscarded);
    EXPECT_TRUE(saver.HasSnapshot());
    EXPECT_TRUE(fs::exists(folder->Path("Data/99999")));
    // "保存する": written, the undo is gone.
    sink.answers = {0};
    EXPECT_EQ(saver.SaveIfModified(1, kSaveBeforeOperation), kSaveOk);
    EXPECT_FALSE(saver.HasSnapshot());
    EXPECT_FALSE(fs::exists(folder->Path("Data/99999")));
}

// The snapshot goes back only into the notebook it was taken of: with
// another notebook current the undo is off, and asked anyway it refuses
// with its first message, touching neither notebook nor the snapshot.
TEST_F(SaveProtocolTest, TheSnapshotGoesOnlyIntoItsOwnNotebook)
{
    MakeNotebook(1, "旅の句", {ClassicHaiku()[3]});
    ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    fs::copy(folder->Path("Data/00001"), folder->Path("other"), fs::copy_options::recursive);
    SetSettingInt(kSetCurrentNotebook, 0);
    Load();
    ASSERT_EQ(saver.TakeRevisionSnapshot(), 0);
    fs::copy(folder->Path("Data/99999"), folder->Path("snapshot"), fs::copy_options::recursive);
    EXPECT_TRUE(saver.HasSnapshot());

    SetSettingInt(kSetCurrentNotebook, 1);
    EXPECT_FALSE(saver.HasSnapshot());
    sink.seen.clear();
    EXPECT_EQ(saver.RestoreRevisionSnapshot(), 6);
    ASSERT_EQ(sink.seen.size(), 1u);
    EXPECT_EQ(sink.seen[0].text, std::string("推敲したデータを元に戻す処理(1)に失敗しました。\n"
                                             "管理メニューの「データ復元」で、以前のデータに戻して下さい。"));
    EXPECT_EQ(DiffFolders(folder->Path("other"), folder->Path("Data/00001")), "");
    EXPECT_FALSE(fs::exists(folder->Path("Data/00001_$$$")));
    EXPECT_EQ(DiffFolders(folder->Path("snapshot"), folder->Path("Data/99999")), "");
    EXPECT_TRUE(Untouched());

    // Dropped, it is gone for every notebook.
    SetSettingInt(kSetCurrentNotebook, 0);
    EXPECT_TRUE(saver.HasSnapshot());
    saver.DropRevisionSnapshot();
    EXPECT_FALSE(saver.HasSnapshot());
    EXPECT_FALSE(fs::exists(folder->Path("Data/99999")));
    EXPECT_EQ(saver.RestoreRevisionSnapshot(), 6);
    EXPECT_TRUE(Untouched());
}

TEST_F(SaveProtocolTest, UndoIsNotStoppedByALeftoverOldFolder)
{
    Load();
    ASSERT_EQ(saver.TakeRevisionSnapshot(), 0);
    fs::copy(folder->Path("Data/99999"), folder->Path("snapshot"), fs::copy_options::recursive);
    folder->dir.write("Data/00000_$$$/old.dat", "left by a failed save");
    Revise();
    ASSERT_EQ(saver.RestoreRevisionSnapshot(), 0);
    EXPECT_EQ(DiffFolders(folder->Path("snapshot"), Nb()), "");
    EXPECT_FALSE(fs::exists(Nb("_$$$")));
}

// With the notebook folder missing, its "_$$$" folder is the only copy of
// the notebook: neither a save nor an undo removes it.
TEST_F(SaveProtocolTest, AParkedFolderIsKeptWhileTheNotebookFolderIsMissing)
{
    for (bool undo : {false, true}) {
        SCOPED_TRACE(undo ? "undo" : "save");
        FreshWithChange();
        if (undo) {
            ASSERT_EQ(saver.TakeRevisionSnapshot(), 0);
        }
        fs::rename(Nb(), Nb("_$$$"));
        sink.seen.clear();
        if (undo) {
            EXPECT_EQ(saver.RestoreRevisionSnapshot(), 6);
        } else {
            EXPECT_EQ(saver.SaveIfModified(1, kSaveWithoutQuestion), kSavePrepareTempFailed);
        }
        EXPECT_EQ(sink.seen.size(), 1u);
        EXPECT_EQ(DiffFolders(folder->Path("pristine/00000"), Nb("_$$$")), "");
        EXPECT_FALSE(fs::exists(Nb()));
    }
}

TEST_F(SaveProtocolTest, SnapshotAndUndoFailures)
{
    struct Case {
        bool undo;
        Op op;
        int n;
        int result;
        const char* text;
    } cases[] = {
        {false, Op::Remove, 1, 5, "データ保存(1)に失敗しました。"},
        {false, Op::MakeDir, 1, 6, "データ保存(2)に失敗しました。"},
        {true, Op::Rename, 1, 6, "推敲したデータを元に戻す処理(1)に失敗しました。\n管理メニューの「データ復元」で、以前のデータに戻して下さい。"},
        {true, Op::Rename, 2, 7, "推敲したデータを元に戻す処理(2)に失敗しました。\n管理メニューの「データ復元」で、以前のデータに戻して下さい。"},
        {true, Op::Remove, 1, 8, "推敲したデータを元に戻す処理(3)に失敗しました。\n管理メニューの「データ復元」で、以前のデータに戻して下さい。"},
    };
    for (const Case& c : cases) {
        FreshWithChange();
        folder->dir.write("Data/99999/stale.dat", "stale");
        sink.seen.clear();
        int r;
        if (c.undo) {
            ASSERT_EQ(saver.TakeRevisionSnapshot(), 0);
            pfs::fault::failAt(c.op, c.n, EIO);
            r = saver.RestoreRevisionSnapshot();
        } else {
            pfs::fault::failAt(c.op, c.n, EIO);
            r = saver.TakeRevisionSnapshot();
        }
        pfs::fault::reset();
        EXPECT_EQ(r, c.result) << c.text;
        ASSERT_EQ(sink.seen.size(), 1u) << c.text;
        EXPECT_EQ(sink.seen[0].text, std::string(c.text));
        EXPECT_EQ(sink.seen[0].kind, kMsgExclamation);
        EXPECT_EQ(sink.seen[0].captions[2], std::string("確認(&X)"));
        // The notebook folder is the old notebook, except after an undo's
        // last step, where the snapshot is already in place.
        if (c.result != 8) {
            EXPECT_TRUE(Untouched()) << c.text;
        }
        EXPECT_TRUE(fs::exists(Nb()));
    }
}

// A snapshot that fails has already removed the one before it: nothing is
// left to undo, and the undo refuses without touching the notebook.
TEST_F(SaveProtocolTest, AFailedSnapshotLeavesNoneToUndo)
{
    Load();
    ASSERT_EQ(saver.TakeRevisionSnapshot(), 0);
    Revise();
    pfs::fault::failAt(Op::MakeDir, 1, EIO);
    EXPECT_EQ(saver.TakeRevisionSnapshot(), 6);
    pfs::fault::reset();
    EXPECT_FALSE(saver.HasSnapshot());
    sink.seen.clear();
    EXPECT_EQ(saver.RestoreRevisionSnapshot(), 6);
    EXPECT_EQ(sink.seen.size(), 1u);
    EXPECT_TRUE(Untouched());
}

// Haiku stored since the last index update: a new one, a revision and a
// deletion, the edit cursor still on the revised row, as the input dialog
// leaves them before the update that ends the edit.
void StoreAwaitingTheIndex()
{
    SD_honbun_clearall();
    ASSERT_EQ(SD_honbun_kosin(kSetFieldText, "初時雨猿も小蓑をほしげなり"), 0);
    const CDateTime date(1689, 11, 1);
    ASSERT_EQ(SD_honbun_kosin(kSetFieldDate, &date), 0);
    ASSERT_EQ(SD_honbun_set(kWriteAppend, nullptr), 0);
    CBitSet rows(kIdSetBytes);
    rows.Set(3);
    ASSERT_EQ(SD_honbun_del(&rows), 0);
    const int32_t changed = kStatusChanged;
    ASSERT_EQ(SD_honbun_get(0), 0);
    ASSERT_EQ(SD_honbun_kosin(kSetFieldText, kNewText), 0);
    ASSERT_EQ(SD_honbun_kosin(kSetFieldStatus, &changed), 0);
    ASSERT_EQ(SD_honbun_set(kWriteOverwrite, nullptr), 0);
    ASSERT_NE(SD_honbun_info(3), 0);
}

// The statuses of a notebook folder's haiku, and what its index finds of
// the new haiku (by a word of it and by its date) and of the revision, as
// ids of the saved table.
struct SavedNotebook {
    int32_t count = 0;
    int32_t awaiting = 0;  // rows of status 1, 2 or 4
    int32_t newId = -1, revisedId = -1;
    bool wordFound = false, dateFound = false, revisionFound = false;
};

SavedNotebook ReadSaved(const std::string& notebook)
{
    SavedNotebook out;
    CHaikuTable t;
    EXPECT_EQ(t.Load((notebook + "/俳句.dat").c_str()), 0);
    out.count = t.Count();
    for (int32_t row = 0; row < t.Count(); ++row) {
        const int32_t status = t.RowInt(row, kHaikuStatus, -1);
        if (AwaitsIndex(status)) ++out.awaiting;
        CZfvTable rec;
        t.GetRow(&rec, row);
        const std::string text = rec.Get(kHaikuText);
        if (text == "初時雨猿も小蓑をほしげなり") out.newId = t.RowInt(row, kHaikuId, -1);
        if (text == kNewText) out.revisedId = t.RowInt(row, kHaikuId, -1);
    }
    // The index as the next open loads it.
    SearchIndexFiles& ix = *OpenNotebookIndex();
    EXPECT_EQ(ix.Load((notebook + "/index").c_str()), 0);
    CBitSet hits(kIdSetBytes);
    EXPECT_EQ(SearchWordPart(&hits, "猿も小蓑", kWordHaiku), 0);
    out.wordFound = out.newId >= 0 && hits.Test(out.newId) && hits.Count() == 1;
    CBitSet dated(kIdSetBytes);
    SearchDateRange(&dated, CDateTime(1689, 11, 1), CDateTime(1689, 11, 1));
    out.dateFound = out.newId >= 0 && dated.Test(out.newId) && dated.Count() == 1;
    CBitSet revised(kIdSetBytes);
    EXPECT_EQ(SearchWordPart(&revised, "蛙飛び込む", kWordHaiku), 0);
    out.revisionFound = out.revisedId >= 0 && revised.Test(out.revisedId) && revised.Count() == 1;
    return out;
}

bool g_failIdSet = false;

// Refuses the first request for a working id set of an update (0x20000
// bytes and the allocator's header), once.
bool FailOneIdSet(size_t bytes, bool)
{
    if (!g_failIdSet || bytes < size_t(kIdSetBytes) || bytes > size_t(kIdSetBytes) + 64) return false;
    g_failIdSet = false;
    return true;
}

// Every save point indexes the haiku awaiting the index before it writes:
// the session end's, the exit's, and the revision snapshot's. What it
// writes lists them: each is indexed (no row awaits the index), the
// deleted one is gone, the new one is found by a word and by its date, and
// the revision by its new text. The edit cursor stays on its row, so a
// dialog still open stores over the revised haiku, not after it.
TEST_F(SaveProtocolTest, EverySaveIndexesTheHaikuAwaitingTheIndexFirst)
{
    const int32_t classic = int32_t(ClassicHaiku().size());
    struct Case {
        const char* what;
        std::vector<int> answers;
        std::function<int(CNotebookSaver&)> save;
        const char* written;
    } cases[] = {
        {"the session end", {}, [](CNotebookSaver& s) { return s.SaveIfModified(0, kSaveWithoutQuestion); }, ""},
        {"the exit, 保存する", {0}, [](CNotebookSaver& s) { return s.SaveIfModified(1, kSaveAtExit); }, ""},
        {"the revision snapshot", {}, [](CNotebookSaver& s) { return s.TakeRevisionSnapshot(); }, "99999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder->Path("Data"));
        fs::copy(folder->Path("pristine"), folder->Path("Data"), fs::copy_options::recursive);
        SetSettingInt(kSetCurrentNotebook, 0);
        Load();
        ASSERT_EQ(LoadSearchIndex(), 0);
        StoreAwaitingTheIndex();
        sink.answers.assign(c.answers.begin(), c.answers.end());
        EXPECT_EQ(c.save(saver), 0);
        EXPECT_EQ(SD_honbun_info(3), 0);
        // The dialog's next store overwrites the revised haiku.
        EXPECT_EQ(SD_honbun_info(2), 0);
        ASSERT_EQ(SD_honbun_kosin(kSetFieldMemo, "改めて"), 0);
        ASSERT_EQ(SD_honbun_set(kWriteOverwrite, nullptr), 0);
        EXPECT_EQ(SD_honbun_info(5), classic);

        const std::string notebook = *c.written ? folder->Path(std::string("Data/") + c.written) : Nb();
        const SavedNotebook saved = ReadSaved(notebook);
        EXPECT_EQ(saved.count, classic);
        EXPECT_EQ(saved.awaiting, 0);
        EXPECT_TRUE(saved.wordFound);
        EXPECT_TRUE(saved.dateFound);
        EXPECT_TRUE(saved.revisionFound);
        SD_honbun_clearall();
    }
}

// An update that fails at a save point loses nothing: the save writes the
// haiku as they are, awaiting the index in the saved table (so the next
// open indexes them), the index as it was, and the table stays
// index-dirty, so the next save indexes them.
TEST_F(SaveProtocolTest, ASaveWhoseIndexUpdateFailsWritesTheHaikuAwaitingIt)
{
    ASSERT_EQ(LoadSearchIndex(), 0);
    StoreAwaitingTheIndex();
    g_failIdSet = true;
    const MemReporter old = MemSetReporter([](const char*, const char*) {});
    MemSetFailHook(&FailOneIdSet);
    const int r = saver.SaveIfModified(0, kSaveWithoutQuestion);
    MemSetFailHook(nullptr);
    MemSetReporter(old);
    EXPECT_FALSE(g_failIdSet);  // the update did ask
    EXPECT_EQ(r, kSaveOk);
    EXPECT_TRUE(sink.seen.empty());
    EXPECT_NE(SD_honbun_info(3), 0);
    const SavedNotebook first = ReadSaved(Nb());
    EXPECT_EQ(first.count, int32_t(ClassicHaiku().size()) + 1);
    EXPECT_EQ(first.awaiting, 3);
    EXPECT_EQ(first.newId, -1);
    EXPECT_EQ(DiffFolders(folder->Path("pristine/00000/index"), Nb("/index")), "");

    // The next save point indexes them.
    ASSERT_EQ(LoadSearchIndex(), 0);
    SD_honbun_setchanged(1);
    EXPECT_EQ(saver.SaveIfModified(0, kSaveWithoutQuestion), kSaveOk);
    const SavedNotebook second = ReadSaved(Nb());
    EXPECT_EQ(second.awaiting, 0);
    EXPECT_TRUE(second.wordFound);
    EXPECT_TRUE(second.dateFound);
}

TEST_F(SaveProtocolTest, AutomaticBackupAtTheOptionAndItsFailure)
{
    Load();
    const std::string backups = std::string(GetSettingText(kSetAutoBackupFolder));
    // On by default: one generation of the data folder.
    EXPECT_EQ(saver.RunAutoBackup(1), 0);
    CFileList list;
    CDB_AutoBackup backup;
    EXPECT_EQ(backup.GetBackupList(&list), 1);
    // Nothing changed: no second generation.
    EXPECT_EQ(saver.RunAutoBackup(1), 0);
    CFileList again;
    EXPECT_EQ(backup.GetBackupList(&again), 1);
    EXPECT_TRUE(sink.seen.empty());

    // A failure shows its message (with the leading blank of its button).
    folder->dir.write("Data/new.dat", "changed");
    pfs::fault::failAt(Op::MakeDir, 1, EACCES, -1);
    EXPECT_EQ(saver.RunAutoBackup(1), 1);
    pfs::fault::reset();
    ASSERT_EQ(sink.seen.size(), 1u);
    EXPECT_EQ(sink.seen[0].captions[2], std::string(" 確認(&X)"));
    EXPECT_EQ(sink.seen[0].text.rfind("自動バックアップに失敗しました。\nエラーコードは[", 0), 0u);
    EXPECT_NE(sink.seen[0].text.find("今回の自動バックアップは行われませんでした。"), std::string::npos);
    // Without showErrors nothing is shown; the option off does nothing.
    pfs::fault::failAt(Op::MakeDir, 1, EACCES, -1);
    EXPECT_EQ(saver.RunAutoBackup(0), 1);
    pfs::fault::reset();
    EXPECT_EQ(sink.seen.size(), 1u);
    OptionParams options;
    LoadOptionParams(&options);
    options.autoBackupFlag = 0;
    SaveOptionParams(&options);
    pfs::fault::failAt(Op::MakeDir, 1, EACCES, -1);
    EXPECT_EQ(saver.RunAutoBackup(1), 0);
    pfs::fault::reset();
    EXPECT_EQ(sink.seen.size(), 1u);
}

}  // namespace
