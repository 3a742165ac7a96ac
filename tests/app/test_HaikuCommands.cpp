// The main view's haiku commands on a fixture notebook: when each is
// enabled, block moves (chains moved whole), delete / restore / undo, copy
// and move to another notebook with duplicates, chains and a failing
// target, and the collection commands with a stand-in program.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "AppTestSupport.h"
#include "KestrinAppTest.h"
#include "app/Commands.h"
#include "app/KestrinApp.h"
#include "app/KestrinView.h"
#include "app/ListDlg.h"
#include "app/MainFrm.h"
#include "base/color/SpreadList.h"
#include "base/core/MemPool.h"
#include "base/core/ProgressDlg.h"
#include "childdlg/NotebookDlgTestUtil.h"
#include "childdlg/dbcontcld.h"
#include "childdlg/dbcontdlg.h"
#include "childdlg/kigodlg.h"
#include "childdlg/onlykudlg.h"
#include "data/SD_honbun.h"
#include "data/Settings.h"
#include "platform/fs/FaultSeam.h"
#include "platform/fs/Fs.h"
#include "platform/proc/Process.h"
#include "platform/text/Cp932.h"
#include "platform/text/qt/QtText.h"
#include "support/FakeProgressWindow.h"
#include "support/SelfProgram.h"
#include "support/qt/GuiTest.h"
#include "support/qt/GuiTestBase.h"

using namespace apptest;
using testsupport::processEvents;

namespace {

// Texts here are CP932, as the narrow literals of this file.
QString textOf(CHaikuTable* table, int row)
{
    CHaikuRecord cursor(table);
    char text[256] = {};
    if (cursor.Move(row) == 0) cursor.GetColumnText(text, sizeof text, kColumnText);
    return qFromCp932(text);
}

std::string head2(const QString& text) { return qToCp932(text.left(2)); }

// The first characters of each shown haiku of a table, in table order.
std::vector<std::string> heads(CHaikuTable* table, size_t chars = 2)
{
    std::vector<std::string> out;
    for (int r = 0; r < table->Count(); ++r) {
        if (table->RowInt(r, kHaikuStatus, 0) == kStatusDeleted) continue;
        out.push_back(qToCp932(textOf(table, r).left(static_cast<int>(chars))));
    }
    return out;
}

// Selects the shown rows whose haiku begin with these texts.
void SelectStarts(CSpreadList* grid, std::initializer_list<const char*> starts)
{
    grid->SetItemState(-1, 0, kSpreadSelected | kSpreadFocused);
    for (const char* s : starts) {
        bool found = false;
        for (int row = 0; row < grid->GetItemCount(); ++row) {
            int record = -1;
            grid->GetCellInfo(0, row, &record, nullptr, nullptr);
            if (textOf(SD_honbun_table(), record).startsWith(qFromCp932(s))) {
                grid->SetItemState(row, kSpreadSelected, kSpreadSelected);
                found = true;
                break;
            }
        }
        EXPECT_TRUE(found) << s;
    }
}

class HaikuCommandsTest : public KestrinAppTest {
protected:
    CKestrinView* View() { return app->MainFrame()->View(); }
    CSpreadList* Grid() { return View()->List()->Grid(); }

    void Select(std::initializer_list<const char*> starts) { SelectStarts(Grid(), starts); }
    // The selected grid rows' haiku, first two characters each.
    std::vector<std::string> SelectedHeads()
    {
        std::vector<std::string> out;
        for (int row : Grid()->GetSelectedRows()) {
            int record = -1;
            Grid()->GetCellInfo(0, row, &record, nullptr, nullptr);
            out.push_back(head2(textOf(SD_honbun_table(), record)));
        }
        return out;
    }
    // Runs f when the next modal haiku-only list opens, then closes it.
    void OnOnlyKu(std::function<void(COnlyKuDlg*)> f)
    {
        auto* timer = new QTimer(qApp);
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, [timer, f]() {
            COnlyKuDlg* dlg = COnlyKuDlg::Current();
            if (!dlg || !dlg->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            f(dlg);
            dlg->reject();
        });
        timer->start();
    }

};

TEST_F(HaikuCommandsTest, CommandsAreEnabledBySelectionAndNotebookKind)
{
    ASSERT_NE(Start(), nullptr);
    struct Case {
        int id;
        bool plainNone, plainSelected, specialNone, specialSelected;
    };
    const Case cases[] = {
        {ID_HAIKU_DELETE, false, true, false, false},
        {ID_MOVE_TO_NOTEBOOK, false, true, false, false},
        {ID_COPY_TO_NOTEBOOK, false, true, false, true},
        {ID_MOVE_TO_LINE, false, true, false, true},
        {ID_MOVE_TOP, false, true, false, true},
        {ID_MOVE_BOTTOM, false, true, false, true},
        {ID_MOVE_BELOW_LAST, false, true, false, true},
        {ID_MOVE_ABOVE_LAST, false, true, false, true},
        {ID_SELECT_ALL, true, true, true, true},
        {ID_SELECT_INVERT, true, true, true, true},
        {ID_COLLECTION_MAKE, true, true, true, true},
        {ID_COLLECTION_EDIT, true, true, true, true},
        {ID_COLLECTION_VIEW, true, true, true, true},
        {ID_SORT_TEXT, true, true, true, true},
        {ID_KIGO, true, true, true, true},
        {ID_REBUILD_INDEX, true, true, false, false},
        {ID_HAIKU_UNDO, false, false, false, false},     // no snapshot yet
        {ID_HAIKU_UNDELETE, false, false, false, false}, // nothing deleted
    };
    for (int special = 0; special < 2; ++special) {
        SetSettingInt(kSetSystemNotebook, special);
        for (int selected = 0; selected < 2; ++selected) {
            Grid()->SetItemState(-1, selected ? unsigned{kSpreadSelected} : 0u, kSpreadSelected);
            for (const Case& c : cases) {
                const bool want = special ? (selected ? c.specialSelected : c.specialNone)
                                          : (selected ? c.plainSelected : c.plainNone);
                EXPECT_EQ(View()->IsCommandEnabled(c.id), want)
                    << c.id << " special " << special << " selected " << selected;
            }
        }
    }
    SetSettingInt(kSetSystemNotebook, 0);
}

TEST_F(HaikuCommandsTest, SelectionCommands)
{
    ASSERT_NE(Start(), nullptr);
    const int rows = Grid()->GetItemCount();
    View()->OnCommand(ID_SELECT_ALL);
    EXPECT_EQ(Grid()->GetSelectedCount(), rows);
    View()->OnCommand(ID_SELECT_NONE);
    EXPECT_EQ(Grid()->GetSelectedCount(), 0);
    Select({"古池", "夏草"});
    View()->OnCommand(ID_SELECT_INVERT);
    EXPECT_EQ(Grid()->GetSelectedCount(), rows - 2);
    EXPECT_FALSE(Grid()->IsRowSelected(0));
}

TEST_F(HaikuCommandsTest, BlockMovesKeepChainsWhole)
{
    ASSERT_NE(Start(), nullptr);
    using V = std::vector<std::string>;
    struct Step {
        std::initializer_list<const char*> select;
        int command;  // or 0 with a line
        int line;
        V head;       // the first haiku of the table afterwards
        V selected;
    };
    // Fixture order: 古池 山寺 (閑さ derived) 夏草 五月 荒海 旅に ...
    const Step steps[] = {
        // To the top; then directly below that block.
        {{"夏草"}, ID_MOVE_TOP, 0, {"夏草", "古池", "山寺", "閑さ", "五月"}, {"夏草"}},
        {{"荒海"}, ID_MOVE_BELOW_LAST, 0, {"夏草", "荒海", "古池", "山寺", "閑さ"}, {"荒海"}},
        // A derived haiku brings its parent and the chain along.
        {{"閑さ"}, ID_MOVE_TOP, 0, {"山寺", "閑さ", "夏草", "荒海", "古池"}, {"山寺", "閑さ"}},
        // Above the last block (the chain now at the top).
        {{"古池"}, ID_MOVE_ABOVE_LAST, 0, {"古池", "山寺", "閑さ", "夏草", "荒海"}, {"古池"}},
        // A line holding a derived haiku: in front of its chain's start.
        {{"荒海"}, 0, 3, {"古池", "荒海", "山寺", "閑さ", "夏草"}, {"荒海"}},
        // Several blocks at once, in table order, to the end.
        {{"古池", "夏草"}, ID_MOVE_BOTTOM, 0, {"荒海", "山寺", "閑さ", "五月"}, {"古池", "夏草"}},
    };
    int i = 0;
    for (const Step& s : steps) {
        Select(s.select);
        if (s.command)
            View()->OnCommand(s.command);
        else
            EXPECT_TRUE(View()->MoveToGridLine(s.line));
        V got = heads(SD_honbun_table());
        got.resize(s.head.size());
        EXPECT_EQ(got, s.head) << "step " << i;
        EXPECT_EQ(SelectedHeads(), s.selected) << "step " << i;
        ++i;
    }
    const V tail = heads(SD_honbun_table());
    EXPECT_EQ(V(tail.end() - 2, tail.end()), (V{"古池", "夏草"}));
    EXPECT_EQ(Grid()->GetItemCount(), 20);
    EXPECT_NE(SD_honbun_changed(), 0);
    EXPECT_FALSE(View()->MoveToGridLine(0));
    EXPECT_FALSE(View()->MoveToGridLine(21));
}

TEST_F(HaikuCommandsTest, DeleteRestoreAndUndo)
{
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    // Cancelled: nothing goes.
    Select({"山寺"});
    sink.answers = {2};
    View()->OnCommand(ID_HAIKU_DELETE);
    EXPECT_EQ(Grid()->GetItemCount(), 20);
    ASSERT_FALSE(sink.seen.empty());
    EXPECT_EQ(Last(), "選択されている俳句を削除します。\n派生句を持った原句が選択されていると、\n"
                               "配下の派生句ごと削除します。\nよろしいでしょうか。");
    // A parent takes its derived haiku along.
    sink.answers = {1};
    View()->OnCommand(ID_HAIKU_DELETE);
    EXPECT_EQ(Grid()->GetItemCount(), 18);
    frame->UpdateCommandUI();
    EXPECT_TRUE(View()->IsCommandEnabled(ID_HAIKU_UNDELETE));
    // A derived haiku alone leaves its parent.
    sink.answers = {1};
    View()->OnCommand(ID_HAIKU_UNDELETE);
    EXPECT_EQ(Grid()->GetItemCount(), 20);
    EXPECT_FALSE(View()->IsCommandEnabled(ID_HAIKU_UNDELETE));
    Select({"閑さ"});
    sink.answers = {1};
    View()->OnCommand(ID_HAIKU_DELETE);
    EXPECT_EQ(Grid()->GetItemCount(), 19);
    std::vector<std::string> shown = heads(SD_honbun_table());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "山寺"), shown.end());
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "閑さ"), shown.end());

    // Undo goes back to the snapshot taken before a creation or revision,
    // byte for byte.
    ASSERT_EQ(frame->TakeRevisionSnapshot(), 0);
    // The snapshot purged the deleted haiku; the input dialog's store
    // refills the list afterwards.
    View()->AfterEdit(0);
    const std::string snapshot = folder->Path("snapshot");
    std::filesystem::copy(NotebookFolderOf(kNotebookTemp), snapshot, std::filesystem::copy_options::recursive);
    Select({"古池", "夏草", "荒海"});
    sink.answers = {1};
    View()->OnCommand(ID_HAIKU_DELETE);
    EXPECT_EQ(Grid()->GetItemCount(), 16);
    EXPECT_TRUE(View()->IsCommandEnabled(ID_HAIKU_UNDO));
    View()->OnCommand(ID_HAIKU_UNDO);
    EXPECT_EQ(Grid()->GetItemCount(), 19);
    EXPECT_EQ(DiffFolders(snapshot, NotebookFolderOf(0)), "");
    EXPECT_FALSE(View()->IsCommandEnabled(ID_HAIKU_UNDO));
}

// A save point purges the deleted haiku and renumbers the table: the list
// still maps each row to the haiku it shows, keeps its selection, and the
// last moved block follows its haiku.
TEST_F(HaikuCommandsTest, SavePointPurgeKeepsTheListRight)
{
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    Select({"夏草"});
    View()->OnCommand(ID_MOVE_BOTTOM);
    Select({"古池"});
    sink.answers = {1};
    View()->OnCommand(ID_HAIKU_DELETE);
    ASSERT_EQ(Grid()->GetItemCount(), 19);
    Select({"五月", "荒海"});
    ASSERT_EQ(frame->SaveIfModified(1, kSaveWithoutQuestion), kSaveOk);
    EXPECT_EQ(SD_honbun_table()->Count(), 19) << "the deleted haiku is purged";
    EXPECT_EQ(SelectedHeads(), (std::vector<std::string>{"五月", "荒海"}));
    for (int row = 0; row < Grid()->GetItemCount(); ++row) {
        int record = -1;
        Grid()->GetCellInfo(0, row, &record, nullptr, nullptr);
        EXPECT_TRUE(qFromCp932(Grid()->GetCellText(1, row)).contains(textOf(SD_honbun_table(), record))) << row;
    }
    Select({"荒海"});
    View()->OnCommand(ID_MOVE_ABOVE_LAST);
    const std::vector<std::string> order = heads(SD_honbun_table());
    EXPECT_EQ(std::vector<std::string>(order.end() - 2, order.end()), (std::vector<std::string>{"荒海", "夏草"}));
}

// A delete purges the haiku deleted before it and renumbers the table: the
// last moved block follows its haiku.
TEST_F(HaikuCommandsTest, DeletePurgeKeepsTheLastMovedBlock)
{
    ASSERT_NE(Start(), nullptr);
    using V = std::vector<std::string>;
    // Fixture order: 古池 山寺 (閑さ derived) 夏草 五月 荒海 旅に ...
    Select({"古池"});
    sink.answers = {1};
    View()->OnCommand(ID_HAIKU_DELETE);
    Select({"荒海"});
    ASSERT_TRUE(View()->MoveToGridLine(3));  // in front of 夏草
    Select({"旅に"});
    sink.answers = {1};
    View()->OnCommand(ID_HAIKU_DELETE);  // purges 古池
    Select({"五月"});
    View()->OnCommand(ID_MOVE_BELOW_LAST);
    V got = heads(SD_honbun_table());
    got.resize(5);
    EXPECT_EQ(got, (V{"山寺", "閑さ", "荒海", "五月", "夏草"}));
    EXPECT_EQ(SelectedHeads(), V{"五月"});
}

TEST_F(HaikuCommandsTest, MoveToALineAsksAgainUntilTheLineExists)
{
    ASSERT_NE(Start(), nullptr);
    dlgtest::ScriptedLines input;
    input.answers = {"0", "21", "abc", " 4"};
    Select({"荒海"});
    View()->OnCommand(ID_MOVE_TO_LINE);
    ASSERT_EQ(input.shown.size(), 4u);
    for (const auto& shown : input.shown) EXPECT_EQ(shown.first, 2);
    ASSERT_EQ(sink.seen.size(), 3u);
    for (const MsgRequest& r : sink.seen)
        EXPECT_EQ(r.text, "移動先の行番号は、以下の範囲で指定して\n下さい。\n1 ～ 20");
    // Line 4 shows 夏草: the block lands in front of it.
    std::vector<std::string> got = heads(SD_honbun_table());
    got.resize(5);
    EXPECT_EQ(got, (std::vector<std::string>{"古池", "山寺", "閑さ", "荒海", "夏草"}));
    // Cancelled at once: nothing moves.
    sink.seen.clear();
    Select({"古池"});
    View()->OnCommand(ID_MOVE_TO_LINE);
    EXPECT_TRUE(sink.seen.empty());
    EXPECT_EQ(heads(SD_honbun_table())[0], "古池");
}

// Both ends of the range are lines to move to: line 20 (of 20) puts the
// block in front of the last haiku, line 1 in front of the first.
TEST_F(HaikuCommandsTest, MoveToTheLastAndTheFirstLine)
{
    ASSERT_NE(Start(), nullptr);
    ASSERT_EQ(Grid()->GetItemCount(), 20);
    using V = std::vector<std::string>;
    const struct {
        const char* line;
        V head, tail;  // the first three and the last four haiku after the move
    } kSteps[] = {
        {"20", {"古池", "山寺", "閑さ"}, {"去年", "風鈴", "荒海", "桜散"}},
        {"1", {"荒海", "古池", "山寺"}, {"遠山", "去年", "風鈴", "桜散"}},
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.line);
        dlgtest::ScriptedLines input;
        input.answers = {step.line};
        Select({"荒海"});
        sink.seen.clear();
        View()->OnCommand(ID_MOVE_TO_LINE);
        EXPECT_EQ(input.shown.size(), 1u) << "asked again";
        EXPECT_TRUE(sink.seen.empty()) << sink.LastText();
        const V order = heads(SD_honbun_table());
        ASSERT_EQ(order.size(), 20u);
        EXPECT_EQ(V(order.begin(), order.begin() + 3), step.head);
        EXPECT_EQ(V(order.end() - 4, order.end()), step.tail);
        EXPECT_EQ(SelectedHeads(), V{"荒海"});
    }
}

class CopyToNotebookTest : public HaikuCommandsTest {
protected:
    void SetUp() override
    {
        HaikuCommandsTest::SetUp();
        MakeTarget();
        SetSettingInt(kSetCurrentNotebook, 0);
        FlushSettings();
    }
    // The target holds 古池, 去年 and the revised 閑さや already.
    static void MakeTarget()
    {
        std::vector<FixtureHaiku> target = {ClassicHaiku()[0], ClassicHaiku()[17]};
        target.push_back(ClassicHaiku()[2]);
        target.back().derived = false;
        MakeNotebook(1, "写しの帳", target);
    }
    // The haiku of a notebook as its folder holds them.
    static std::vector<std::string> HeadsOnDisk(int32_t number)
    {
        CHaikuTable table;
        EXPECT_EQ(table.Load((NotebookFolderOf(number) + "/" + Cp("俳句.dat")).c_str()), 0);
        return heads(&table);
    }
    std::vector<std::string> TargetHeads() { return HeadsOnDisk(1); }
    // How often each of these haiku is in either notebook on disk.
    static std::vector<int> CountsOnDisk(std::initializer_list<const char*> starts)
    {
        std::vector<std::string> both = HeadsOnDisk(0);
        const std::vector<std::string> target = HeadsOnDisk(1);
        both.insert(both.end(), target.begin(), target.end());
        std::vector<int> out;
        for (const char* s : starts) out.push_back(static_cast<int>(std::count(both.begin(), both.end(), s)));
        return out;
    }
};

// The body of a copy of this program that a test starts and kills: it runs
// Kestrin in the program folder named by the environment, moves two haiku
// into notebook 1, says so by a file and waits to be killed.
const char kKilledMoveFolder[] = "KESTRIN_KILLED_MOVE_FOLDER";

TEST(KilledMoveCopy, Run)
{
    const char* dir = std::getenv(kKilledMoveFolder);
    if (!dir) GTEST_SKIP() << "runs only as the copy that is killed";
    testsupport::ensureApplication();
    ASSERT_EQ(chdir(dir), 0);
    ASSERT_EQ(InitSettings(), 0);
    ScriptedSink sink;
    CKestrinApp app(QString::fromUtf8(dir) + QStringLiteral("/run"));
    ASSERT_TRUE(app.InitInstance());
    processEvents(10);
    CKestrinView* view = app.MainFrame()->View();
    SelectStarts(view->List()->Grid(), {"夏草", "荒海"});
    view->CopySelectionToNotebook(1, true);
    ASSERT_FALSE(sink.seen.empty());
    ASSERT_EQ(sink.seen.back().text, "俳句の移動が完了しました。");
    ASSERT_TRUE(pfs::writeFile(std::string(dir) + "/moved", ""));
    for (;;) pause();
}

TEST_F(CopyToNotebookTest, CopyLeavesTheNotebookAndListsTheDuplicates)
{
    ASSERT_NE(Start(), nullptr);
    Select({"古池", "夏草", "五月雨を", "閑さ"});
    std::vector<std::string> listed;
    QString caption;
    OnOnlyKu([&](COnlyKuDlg* dlg) {
        caption = dlg->windowTitle();
        for (int r = 0; r < dlg->List()->GetItemCount(); ++r)
            listed.push_back(head2(qFromCp932(dlg->List()->GetCellText(1, r))));
        EXPECT_FALSE(dlg->MoveButton(0)->isVisible());
    });
    View()->CopySelectionToNotebook(1, false);
    // 古池 exists there; 閑さや exists, so its whole chain (山寺) stays.
    EXPECT_EQ(listed, (std::vector<std::string>{"古池", "山寺", "閑さ"}));
    EXPECT_TRUE(caption.endsWith(QStringLiteral(u" - コピーできなかった俳句")));
    EXPECT_EQ(TargetHeads(), (std::vector<std::string>{"古池", "去年", "閑さ", "夏草", "五月"}));
    EXPECT_EQ(Grid()->GetItemCount(), 20);

    // Everything already there: nothing copied, all listed.
    Select({"古池"});
    int shown = 0;
    OnOnlyKu([&](COnlyKuDlg* dlg) { shown = dlg->List()->GetItemCount(); });
    View()->CopySelectionToNotebook(1, false);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(TargetHeads().size(), 5u);

    // Nothing skipped: the notice of success.
    Select({"荒海"});
    View()->CopySelectionToNotebook(1, false);
    EXPECT_EQ(Last(), "俳句のコピーが完了しました。");
}

TEST_F(CopyToNotebookTest, TheManagerPicksTheTarget)
{
    ASSERT_NE(Start(), nullptr);
    Select({"荒海"});
    // Cancelled: nothing happens.
    QTimer::singleShot(50, [] {
        if (auto* dlg = qobject_cast<CDbcontDlg*>(QApplication::activeModalWidget())) dlg->reject();
    });
    View()->OnCommand(ID_MOVE_TO_NOTEBOOK);
    EXPECT_EQ(Grid()->GetItemCount(), 20);
    EXPECT_EQ(TargetHeads().size(), 3u);
    // Picked in the manager's move-target mode.
    int mode = -1;
    QTimer::singleShot(50, [&mode] {
        auto* dlg = qobject_cast<CDbcontDlg*>(QApplication::activeModalWidget());
        if (!dlg) return;
        mode = dlg->Mode();
        dlg->Grid()->SetItemState(IndexOfNotebook(1), kSpreadSelected | kSpreadFocused,
                                  kSpreadSelected | kSpreadFocused);
        dlg->OnPick();
    });
    View()->OnCommand(ID_MOVE_TO_NOTEBOOK);
    EXPECT_EQ(mode, kDbcontMoveTarget);
    EXPECT_EQ(Last(), "俳句の移動が完了しました。");
    EXPECT_EQ(Grid()->GetItemCount(), 19);
    EXPECT_EQ(TargetHeads().back(), "荒海");
}

TEST_F(CopyToNotebookTest, MoveDeletesOnlyWhatWasCopied)
{
    ASSERT_NE(Start(), nullptr);
    // A haiku deleted before, still restorable, above the ones that stay:
    // the move's purge drops it, and the list of skipped haiku must still
    // name the right ones.
    Select({"古池"});
    sink.answers = {1};
    View()->OnCommand(ID_HAIKU_DELETE);
    ASSERT_EQ(Grid()->GetItemCount(), 19);

    Select({"夏草", "荒海", "閑さ"});
    std::vector<std::string> listed;
    QString caption;
    OnOnlyKu([&](COnlyKuDlg* dlg) {
        caption = dlg->windowTitle();
        for (int r = 0; r < dlg->List()->GetItemCount(); ++r)
            listed.push_back(head2(qFromCp932(dlg->List()->GetCellText(1, r))));
    });
    View()->CopySelectionToNotebook(1, true);
    EXPECT_EQ(listed, (std::vector<std::string>{"山寺", "閑さ"}));
    EXPECT_TRUE(caption.endsWith(QStringLiteral(u" - 移動できなかった俳句")));
    EXPECT_EQ(Grid()->GetItemCount(), 17);
    const std::vector<std::string> here = heads(SD_honbun_table());
    for (const char* gone : {"夏草", "荒海"}) EXPECT_EQ(std::find(here.begin(), here.end(), gone), here.end()) << gone;
    for (const char* kept : {"山寺", "閑さ"}) EXPECT_NE(std::find(here.begin(), here.end(), kept), here.end()) << kept;
    EXPECT_EQ(TargetHeads(), (std::vector<std::string>{"古池", "去年", "閑さ", "夏草", "荒海"}));
}

// A source notebook whose haiku the target holds (古池, 閑さや with its
// chain, 去年) stand before, between and after those it does not, with a
// chain among those too; the rows delete [these] before the copy or move,
// not purged yet when it starts:
//   夏草 古池 菜の花 (春の海 derived) 荒海 [旅に] 五月雨 風鈴 [柿くへば]
//   山寺 (閑さや, [いくたびも] derived) 去年
class SkippedHaikuTest : public CopyToNotebookTest {
protected:
    void SetUp() override
    {
        CopyToNotebookTest::SetUp();
        MakeSource();
    }
    // The source as above, the target as the copy tests have it.
    static void MakeSource()
    {
        const std::vector<FixtureHaiku>& c = ClassicHaiku();
        std::vector<FixtureHaiku> source = {c[3], c[0], c[7], c[8],  c[5],  c[6], c[4],
                                            c[18], c[10], c[1], c[2], c[11], c[17]};
        source[3].derived = true;   // 春の海 behind 菜の花
        source[11].derived = true;  // いくたびも behind 閑さや
        std::filesystem::remove_all(NotebookFolderOf(0));
        MakeNotebook(0, "名句の手帖", source);
        SetSettingInt(kSetCurrentNotebook, 0);
        FlushSettings();
    }
    // The source's haiku but 旅に and 柿くへば.
    static std::vector<std::string> SourceHeads()
    {
        return {"夏草", "古池", "菜の", "春の", "荒海", "五月", "風鈴", "山寺", "閑さ", "いく", "去年"};
    }
    static std::vector<std::string> Without(std::vector<std::string> all, const std::vector<std::string>& gone)
    {
        for (const std::string& g : gone) all.erase(std::remove(all.begin(), all.end(), g), all.end());
        return all;
    }
    // Deletes these haiku, selects those and copies or moves them to
    // notebook 1; the haiku the box of skipped haiku lists.
    std::vector<std::string> CopyOrMove(std::initializer_list<const char*> deleted,
                                        std::initializer_list<const char*> selection, bool move)
    {
        Select(deleted);
        sink.answers = {1};
        View()->OnCommand(ID_HAIKU_DELETE);
        EXPECT_EQ(Grid()->GetItemCount(), static_cast<int>(13 - deleted.size()));
        Select(selection);
        std::vector<std::string> listed;
        OnOnlyKu([&](COnlyKuDlg* dlg) {
            for (int r = 0; r < dlg->List()->GetItemCount(); ++r)
                listed.push_back(head2(qFromCp932(dlg->List()->GetCellText(1, r))));
        });
        View()->CopySelectionToNotebook(1, move);
        return listed;
    }
};

// The box lists exactly the haiku the copy or move left, in the list's
// order, wherever they stand among the others; the move takes the others
// out of the source, in memory and on disk at once, and leaves those.
TEST_F(SkippedHaikuTest, TheBoxListsTheHaikuLeftWhereverTheyStand)
{
    using V = std::vector<std::string>;
    const struct Case {
        const char* what;
        std::initializer_list<const char*> deleted;  // before, not yet purged
        std::initializer_list<const char*> selection;
        V skipped, copied;
    } kCases[] = {
        {"after the copied ones, nothing below",
         {"旅に", "柿く"},
         {"夏草", "菜の", "荒海", "五月", "風鈴", "山寺", "去年"},
         {"山寺", "閑さ", "いく", "去年"},
         {"夏草", "菜の", "春の", "荒海", "五月", "風鈴"}},
        {"between the copied ones",
         {"旅に", "柿く"},
         {"夏草", "古池", "菜の", "荒海"},
         {"古池"},
         {"夏草", "菜の", "春の", "荒海"}},
        {"before the copied ones", {"旅に", "柿く"}, {"古池", "荒海", "五月", "風鈴"}, {"古池"}, {"荒海", "五月", "風鈴"}},
        {"a part selected, haiku below it", {"旅に", "柿く"}, {"夏草", "閑さ"}, {"山寺", "閑さ", "いく"}, {"夏草"}},
        // A haiku deleted before, still in its chain until the purge, is
        // neither copied nor listed, and its text (held by the target, for
        // 閑さや) skips no chain.
        {"a haiku deleted in the chain left", {"旅に", "柿く", "いく"}, {"夏草", "閑さ"}, {"山寺", "閑さ"}, {"夏草"}},
        {"a haiku deleted in a chain copied",
         {"旅に", "柿く", "春の"},
         {"夏草", "古池", "菜の", "荒海"},
         {"古池"},
         {"夏草", "菜の", "荒海"}},
        {"a haiku the target holds deleted in a chain copied",
         {"旅に", "柿く", "閑さ"},
         {"古池", "山寺", "去年"},
         {"古池", "去年"},
         {"山寺", "いく"}},
    };
    for (const bool move : {true, false}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(move ? "move: " : "copy: ") + c.what);
            if (!app) {
                ASSERT_NE(Start(), nullptr);
            } else {
                std::filesystem::remove_all(NotebookFolderOf(1));
                MakeTarget();
                MakeSource();
                ASSERT_EQ(View()->OpenCurrentNotebook(), 1);
                View()->List()->Refill(0);
            }
            EXPECT_EQ(CopyOrMove(c.deleted, c.selection, move), c.skipped);
            V target = {"古池", "去年", "閑さ"};
            target.insert(target.end(), c.copied.begin(), c.copied.end());
            EXPECT_EQ(TargetHeads(), target);
            V left = Without(SourceHeads(), V(c.deleted.begin(), c.deleted.end()));
            if (move) left = Without(left, c.copied);
            EXPECT_EQ(heads(SD_honbun_table()), left);
            EXPECT_EQ(Grid()->GetItemCount(), static_cast<int>(left.size()));
            if (move) {
                EXPECT_EQ(HeadsOnDisk(0), left) << "the source is written at once";
                EXPECT_EQ(SD_honbun_table()->Count(), static_cast<int>(left.size())) << "the purged haiku remain";
            } else {
                EXPECT_EQ(HeadsOnDisk(0).size(), 13u) << "the copy writes no source";
            }
        }
    }
}

TEST_F(CopyToNotebookTest, AFailingTargetLeavesBothNotebooksAsTheyWere)
{
    ASSERT_NE(Start(), nullptr);
    const std::string before = folder->Path("before");
    std::filesystem::copy(NotebookFolderOf(1), before, std::filesystem::copy_options::recursive);
    Select({"夏草", "荒海"});
    {
        pfs::fault::Scope seam;
        pfs::fault::failAt(pfs::fault::Op::Rename, 1, EIO, -1);
        View()->CopySelectionToNotebook(1, true);
    }
    EXPECT_TRUE(Last().rfind("コピーに失敗しました。\nエラーコードは[", 0) == 0) << cp932::toUtf8Lossy(Last());
    EXPECT_EQ(Grid()->GetItemCount(), 20);
    EXPECT_EQ(DiffFolders(before, NotebookFolderOf(1)), "");
}

// The moved haiku leave the source notebook on disk at once: neither an
// undo, nor 保存しない at exit or before an operation, brings them back
// beside their copies in the target.
TEST_F(CopyToNotebookTest, MovedHaikuAreNeverInBothNotebooks)
{
    const struct Case {
        const char* what;
        std::function<void()> after;
    } kCases[] = {
        {"undo of the revision before the move",
         [this] {
             app->MainFrame()->UpdateCommandUI();
             if (View()->IsCommandEnabled(ID_HAIKU_UNDO)) View()->OnCommand(ID_HAIKU_UNDO);
         }},
        {"保存しない before an operation, the notebook read again",
         [this] {
             sink.answers = {1, 1};  // "保存しない(&N)", "続行(&Y)"
             const int r = app->MainFrame()->SaveIfModified(1, kSaveBeforeReplace);
             EXPECT_TRUE(r == kSaveOk || r == kSaveDiscarded) << r;
             sink.answers.clear();
             EXPECT_EQ(View()->OpenCurrentNotebook(), 1);
         }},
        {"保存しない at exit",
         [this] {
             sink.answers = {1, 1};  // "保存しない(&N)", "終了(&Y)"
             Close();
             sink.answers.clear();
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        if (!app) {
            ASSERT_NE(Start(), nullptr);
        }
        // A revision first: its snapshot holds the haiku about to move.
        ASSERT_EQ(app->MainFrame()->TakeRevisionSnapshot(), 0);
        Select({"夏草", "荒海"});
        View()->CopySelectionToNotebook(1, true);
        ASSERT_EQ(Last(), "俳句の移動が完了しました。");
        c.after();
        if (app) {
            const std::vector<std::string> here = heads(SD_honbun_table());
            for (const char* gone : {"夏草", "荒海"})
                EXPECT_EQ(std::find(here.begin(), here.end(), gone), here.end()) << gone;
        }
        EXPECT_EQ(CountsOnDisk({"夏草", "荒海"}), (std::vector<int>{1, 1}));
        // The next case moves them anew.
        std::filesystem::remove_all(NotebookFolderOf(0));
        std::filesystem::remove_all(NotebookFolderOf(1));
        MakeNotebook(0, "名句の手帖", ClassicHaiku());
        MakeNotebook(1, "写しの帳", {ClassicHaiku()[0]});
        SetSettingInt(kSetCurrentNotebook, 0);
        if (app) {
            ASSERT_EQ(View()->OpenCurrentNotebook(), 1);
            View()->List()->Refill(0);
        }
        FlushSettings();
    }
}

// Killed right after a move, the program leaves each moved haiku in one
// notebook, and the next start lists the source without them.
TEST_F(CopyToNotebookTest, MovedHaikuAreInOneNotebookAfterAKill)
{
    const std::string program = testsupport::selfProgram();
    ASSERT_FALSE(program.empty());
    setenv(kKilledMoveFolder, folder->dir.path().c_str(), 1);
    proc::Child copy;
    const bool started = copy.start({program, "--gtest_filter=KilledMoveCopy.Run"});
    unsetenv(kKilledMoveFolder);
    ASSERT_TRUE(started);
    const bool moved = testsupport::waitFor(
        [&] { return folder->dir.exists("moved") || copy.poll() == proc::Child::Exited; }, 60000);
    if (copy.poll() == proc::Child::Running) kill(copy.pid(), SIGKILL);
    copy.wait();
    ASSERT_TRUE(moved && folder->dir.exists("moved")) << "the copy ended with " << copy.exitCode();
    EXPECT_EQ(copy.exitCode(), 128 + SIGKILL);

    EXPECT_EQ(CountsOnDisk({"夏草", "荒海"}), (std::vector<int>{1, 1}));
    EXPECT_EQ(TargetHeads(), (std::vector<std::string>{"古池", "去年", "閑さ", "夏草", "荒海"}));
    ASSERT_NE(Start(), nullptr);
    EXPECT_EQ(Grid()->GetItemCount(), 18);
}

// A progress window that counts the positions as the worker posts them, on
// the worker's own thread.
class CountingProgressWindow : public testsupport::FakeProgressWindow {
public:
    void post(uiport::ProgressUpdate u) override
    {
        if (u == uiport::ProgressUpdate::Position) ++posted;
        FakeProgressWindow::post(u);
    }
    std::atomic<int> posted{0};
};

CountingProgressWindow* g_copyWindow = nullptr;
int g_stopAfterPositions = 0;
std::atomic<int> g_stoppedAtPosition{-1};

// Asked at each heap request: the program ends at the first one once the
// worker has posted so many positions.
bool StopAfterThosePositions(size_t, bool)
{
    if (g_stoppedAtPosition.load() < 0 && g_copyWindow->posted.load() >= g_stopAfterPositions) {
        g_stoppedAtPosition = g_copyWindow->posted.load();
        ProgressDlgStop();
    }
    return false;
}

class StoppedMoveTest : public CopyToNotebookTest {
protected:
    // 1,500 haiku that the target does not hold: the check of the rows
    // posts the positions 0-49, the copy 50-99.
    static constexpr int kRows = 1500;
    void SetUp() override
    {
        CopyToNotebookTest::SetUp();
        static std::vector<std::string> texts;
        texts.clear();
        for (int i = 0; i < kRows; ++i) texts.push_back("旅の句" + std::to_string(i));
        std::vector<FixtureHaiku> haiku;
        for (const std::string& text : texts) {
            FixtureHaiku h = ClassicHaiku()[1];
            h.text = text.c_str();
            haiku.push_back(h);
        }
        std::filesystem::remove_all(NotebookFolderOf(0));
        MakeNotebook(0, "名句の手帖", haiku);
        SetSettingInt(kSetCurrentNotebook, 0);
        FlushSettings();
    }

    // Moves every haiku into notebook 1 while the program ends, the stop
    // raised before the move (stopAfter 0) or once the worker has posted
    // that many positions; 0 when both notebooks are as they were, in
    // memory and on disk, else what differs (stderr) and a code.
    int MoveAllWhileStopping(int stopAfter)
    {
        if (!Start()) return 10;
        const std::string before = folder->Path("before");
        std::filesystem::copy(folder->Path("Data"), before, std::filesystem::copy_options::recursive);
        CountingProgressWindow window;
        g_copyWindow = &window;
        uiport::ProgressWindow* previous = uiport::ports().progress.exchange(&window);
        Grid()->SetItemState(-1, kSpreadSelected, kSpreadSelected);
        if (stopAfter == 0) {
            ProgressDlgStop();
        } else {
            g_stopAfterPositions = stopAfter;
            MemSetFailHook(&StopAfterThosePositions);
        }
        View()->CopySelectionToNotebook(1, true);
        MemSetFailHook(nullptr);
        uiport::ports().progress.store(previous);
        // Rows kept as they were, none marked for deletion.
        int32_t rows = 0;
        for (int32_t r = 0; r < SD_honbun_table()->Count(); ++r)
            if (SD_honbun_table()->RowInt(r, kHaikuStatus, -1) == kStatusIndexed) ++rows;
        const int shown = Grid()->GetItemCount();
        const std::string diff = DiffFolders(before, folder->Path("Data"));
        const int stoppedAt = g_stoppedAtPosition.load();
        std::fprintf(stderr, "rows %d shown %d stopped at position post %d\n%s", rows, shown, stoppedAt, diff.c_str());
        if (rows != kRows || shown != kRows) return 1;
        if (!diff.empty()) return 2;
        // The stop came inside the copy's loop, long before its 1,024th row.
        if (stopAfter > 0 && (stoppedAt < stopAfter || stoppedAt > stopAfter + 20)) return 3;
        return 0;
    }
};

// The program ends during a move of more haiku than the loops of the copy
// check at a time (a stop lasts for the rest of the process, so each row
// runs in a process of its own): whether the stop is due in the check of
// the selected rows or in the copy of them, the target is written as it
// was, byte for byte, and the source keeps every haiku, in memory and on
// disk.
TEST_F(StoppedMoveTest, AMoveStoppedAsTheProgramEndsKeepsEveryHaikuAndWritesNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct Case {
        const char* what;
        int stopAfter;
    } kCases[] = {
        {"stopped before the move: due in the check of the rows", 0},
        {"stopped as the copy of the rows begins: due there", 51},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(_exit(MoveAllWhileStopping(c.stopAfter)), ::testing::ExitedWithCode(0), "");
    }
}

// ---- collection commands ---------------------------------------------------------

class CollectionCommandsTest : public HaikuCommandsTest {
protected:
    // A stand-in for the collection programs: records its arguments, its
    // working folder and the file it was handed.
    void MakeStandIn()
    {
        out = folder->Path("standin-out");
        std::filesystem::create_directories(out);
        standIn = folder->Path("standin.sh");
        folder->dir.write("standin.sh",
                          "#!/bin/sh\n"
                          "pwd > '" + out + "/cwd'\n"
                          "printf '%s\\n' \"$#\" \"$@\" > '" + out + "/args'\n"
                          "[ -n \"$1\" ] && cp \"$1\" '" + out + "/work.csv'\n"
                          "exit 3\n");
        chmod(standIn.c_str(), 0755);
    }
    // Points a program setting at a path (the settings give the programs
    // beside the running executable, which a test cannot place).
    static void PointAt(int setting, const std::string& path)
    {
        char* p = reinterpret_cast<char*>(GetSetting(setting));
        std::snprintf(p, kSettingPathBytes, "%s", path.c_str());
    }
    std::string out, standIn;
};

TEST_F(CollectionCommandsTest, MakeHandsWorkCsvToTheEditorAndRemovesTheFolder)
{
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    MakeStandIn();
    PointAt(kSetEditorProgram, standIn);
    View()->OnCommand(ID_COLLECTION_MAKE);
    EXPECT_TRUE(sink.seen.empty()) << cp932::toUtf8Lossy(Last());
    const std::string temp = GetSettingText(kSetTempFolder);
    EXPECT_EQ(testsupport::readFile(out + "/args"), "1\n" + temp + "/work.csv\n");
    EXPECT_EQ(testsupport::readFile(out + "/cwd"), folder->dir.path() + "\n");
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_TRUE(frame->isVisible());

    const std::string csv = testsupport::readFile(out + "/work.csv");
    // Line 1 the notebook's name and "作者", then one line per haiku, a
    // derived one behind a full-width blank; CR LF ends every line.
    EXPECT_EQ(csv.rfind("名句の手帖\t作者\r\n古池や蛙飛びこむ水の音\t松尾芭蕉\r\n", 0), 0u)
        << cp932::toUtf8Lossy(csv.substr(0, 120));
    EXPECT_NE(csv.find("\r\n　閑さや岩にしみ入る蝉の声\t松尾芭蕉\r\n"), std::string::npos);
    size_t lines = 0;
    for (size_t at = csv.find("\r\n"); at != std::string::npos; at = csv.find("\r\n", at + 2)) ++lines;
    EXPECT_EQ(lines, 21u);
    EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
}

TEST_F(CollectionCommandsTest, EditAndViewStartWithoutArgumentAndReportAStartFailure)
{
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    MakeStandIn();
    struct Case {
        int command;
        int setting;
        const char* failure;
    };
    const Case cases[] = {
        {ID_COLLECTION_EDIT, kSetEditorProgram, "俳句集の修正画面を開くことができません。\nエラーコードは[-1]です。\n原因を確認して再試行して下さい。"},
        {ID_COLLECTION_VIEW, kSetViewerProgram, "俳句集の閲覧画面を開くことができません。\nエラーコードは[-1]です。\n原因を確認して再試行して下さい。"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(out + "/args");
        PointAt(c.setting, standIn);
        View()->OnCommand(c.command);
        EXPECT_EQ(testsupport::readFile(out + "/args"), "0\n") << c.command;
        EXPECT_TRUE(frame->isVisible());
        sink.seen.clear();
        PointAt(c.setting, folder->Path("no-such-program"));
        View()->OnCommand(c.command);
        EXPECT_EQ(Last(), c.failure);
        EXPECT_TRUE(frame->isVisible());
    }
    // A collection whose editor cannot start still leaves no work folder.
    PointAt(kSetEditorProgram, folder->Path("no-such-program"));
    View()->OnCommand(ID_COLLECTION_MAKE);
    EXPECT_EQ(Last(), "俳句集の作成画面を開くことができません。\nエラーコードは[-1]です。\n原因を確認して再試行して下さい。");
    EXPECT_FALSE(std::filesystem::exists(GetSettingText(kSetTempFolder)));
}

}  // namespace

namespace {

TEST_F(HaikuCommandsTest, SeasonWordDialogOpensOnceTheDictionaryReads)
{
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    // No dictionary yet: the message, no dialog; the next use tries again.
    pfs::removeFile(GetSettingText(kSetKigoFile));
    View()->OnCommand(ID_KIGO);
    EXPECT_EQ(Last(), "季語辞書の読み取りに失敗しました。\n管理メニューの「データ復元」で、以前の\nデータに戻して下さい。");
    EXPECT_EQ(View()->KigoDialog(), nullptr);

    ASSERT_TRUE(pfs::copyFile(std::string(KESTRIN_SOURCE_DIR) + "/resources/program/Data/" + Cp("季語.dat"),
                              GetSettingText(kSetKigoFile)));
    View()->OnCommand(ID_KIGO);
    CKigoDlg* dlg = View()->KigoDialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_GT(dlg->Grid()->GetItemCount(), 1000);
    dlg->Grid()->SetItemState(2, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
    dlg->move(frame->x() + 620, frame->y() + 160);
    processEvents(10);

    // The main window with the dialog over it, for a person to look at.
    QImage shot = testsupport::grabImage(frame);
    {
        QPainter p(&shot);
        p.drawImage(dlg->frameGeometry().topLeft() - frame->frameGeometry().topLeft(), testsupport::grabImage(dlg));
    }
    EXPECT_FALSE(testsupport::savePng(shot, "kestrin-kigo-dialog").empty());

    // Closing hides it; the command shows the same dialog again.
    dlg->findChild<QPushButton*>(QStringLiteral("close"))->click();
    EXPECT_FALSE(dlg->isVisible());
    View()->OnCommand(ID_KIGO);
    EXPECT_EQ(View()->KigoDialog(), dlg);
    EXPECT_TRUE(dlg->isVisible());
}

}  // namespace
