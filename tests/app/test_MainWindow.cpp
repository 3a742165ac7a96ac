// The main window on a fixture notebook, offscreen: what it shows (title,
// rows, count, menus and tool bar as laid out, commands not built yet
// disabled), the vertical pane, the placement and column layout kept
// across a restart, the date column fitted at every list size, the single-instance hand-over, and a grab of the window
// saved in the test output for a person to look at.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLockFile>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <csignal>
#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "AppTestSupport.h"
#include "KestrinAppTest.h"
#include "app/Commands.h"
#include "app/KestrinApp.h"
#include "app/KestrinView.h"
#include "app/ListDlg.h"
#include "app/MainFrm.h"
#include "base/color/SpreadHeader.h"
#include "base/core/ProgressDlg.h"
#include "base/color/SpreadList.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/SessionEndWrites.h"
#include "childdlg/msgdlg.h"
#include "data/RegistryEntries.h"
#include "data/SD_honbun.h"
#include "data/Settings.h"
#include "ph/PH_TateCtl.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/ProgressDialog.h"
#include "platform/ui/QtUiPorts.h"
#include "platform/ui/SingleInstance.h"
#include "platform/ui/port/UiPort.h"
#include "support/qt/GuiTest.h"
#include "support/qt/GuiTestBase.h"
#include "support/qt/PdfTools.h"

using namespace apptest;
using testsupport::processEvents;

namespace {

using MainWindowTest = KestrinAppTest;

QString menuTitles(QMenuBar* bar)
{
    QStringList titles;
    for (QAction* a : bar->actions()) titles << a->text();
    return titles.join(QLatin1Char('|'));
}

TEST_F(MainWindowTest, ShowsTheNotebookWithTitleRowsAndCount)
{
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(sink.seen.empty()) << sink.LastText();
    EXPECT_EQ(app->StartupStepReached(), kStartupDone);
    EXPECT_TRUE(frame->windowTitle().startsWith(QStringLiteral(u"Kestrin  ( version  1.00.00")))
        << frame->windowTitle().toStdString();
    EXPECT_TRUE(frame->windowTitle().contains(QStringLiteral(u" - 名句の手帖  【")));
    EXPECT_TRUE(frame->windowTitle().endsWith(QStringLiteral(u"】")));

    CListDlg* list = frame->View()->List();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Grid()->GetItemCount(), static_cast<int>(ClassicHaiku().size()));
    EXPECT_EQ(frame->CountPane()->text(), QStringLiteral(u" 20件の俳句が登録されています。"));
    // The first row is selected and the grid has the focus.
    EXPECT_TRUE(list->Grid()->IsRowSelected(0));
    EXPECT_EQ(qFromCp932(list->Grid()->GetCellText(1, 2)), QStringLiteral(u"　閑さや岩にしみ入る蝉の声"));

    EXPECT_EQ(menuTitles(frame->menuBar()),
              QStringLiteral(u"ﾌｧｲﾙ(&F)|編集(&E)|検索(&S)|表示(&V)|管理(&C)|ﾍﾙﾌﾟ(&H)"));
    // Tool bar: nine buttons, a separator between each two.
    QList<QAction*> tools = frame->ToolBar()->actions();
    ASSERT_EQ(tools.size(), 17);
    const int expected[9] = {32773, 32776, 32777, 32778, 32780, 32784, 32785, 32802, 57667};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(tools[2 * i]->data().toInt(), expected[i]);
        if (i < 8) {
            EXPECT_TRUE(tools[2 * i + 1]->isSeparator());
        }
    }
    // The frame's own work and the new-haiku command are enabled.
    frame->UpdateCommandUI();
    EXPECT_TRUE(frame->Action(ID_HAIKU_NEW)->isEnabled());
    EXPECT_TRUE(frame->Action(ID_SEARCH)->isEnabled());
    EXPECT_TRUE(frame->Action(ID_APP_EXIT)->isEnabled());
    EXPECT_TRUE(frame->Action(ID_APP_ABOUT)->isEnabled());
    EXPECT_TRUE(frame->Action(ID_VIEW_TOOLBAR)->isChecked());
    // The radio and check marks follow the settings.
    EXPECT_TRUE(frame->Action(ID_SORT_ASCENDING)->isChecked());
    EXPECT_FALSE(frame->Action(ID_SORT_DESCENDING)->isChecked());
    EXPECT_TRUE(frame->Action(ID_VERTICAL_PANE)->isChecked());

    // The vertical pane: preview at 0-98, grid from 100.
    EXPECT_TRUE(list->Preview()->isVisible());
    EXPECT_EQ(list->Grid()->geometry().x(), 100);
    EXPECT_EQ(list->Preview()->width(), 98);
    EXPECT_EQ(list->PreviewText(), std::string("古池や蛙飛びこむ水の音"));  // row 0
    // ... and drawn from the first moment, though it was chosen before the
    // window showed.
    EXPECT_EQ(list->Preview()->Text(), list->PreviewText());
    EXPECT_GT(testsupport::darkPixels(list->Preview()->grab().toImage()), 50);

    // Selecting a row draws it in the pane.
    list->Grid()->SetItemState(-1, 0, kSpreadSelected);
    list->Grid()->SetItemState(2, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
    processEvents();
    EXPECT_EQ(list->PreviewText(), std::string("閑さや岩にしみ入る蝉の声"));
    EXPECT_EQ(list->Preview()->Text(), list->PreviewText());

    // The picture: a plain row selected, so the derived row shows its shade.
    list->Grid()->SetItemState(-1, 0, kSpreadSelected);
    list->Grid()->SetItemState(3, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
    processEvents();
    const std::string path = testsupport::saveGrab(frame, "kestrin_main_window");
    EXPECT_FALSE(path.empty());
    // The title bar is the window manager's: its text goes beside the picture.
    std::ofstream(testsupport::testOutputDir() + "/kestrin_main_window_title.txt")
        << frame->windowTitle().toStdString() << "\n";
}

TEST_F(MainWindowTest, PopupMenuGreysByPosition)
{
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    CListDlg* list = frame->View()->List();
    list->Grid()->SetItemState(-1, 0, kSpreadSelected);
    std::unique_ptr<QMenu> menu(list->BuildPopup());
    QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 9);
    EXPECT_EQ(items[0]->text(), QStringLiteral(u"詳細閲覧・推敲(&S)"));
    EXPECT_EQ(items[1]->text(), QStringLiteral(u"削除(&D)"));
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3]->text(), QStringLiteral(u"移動・コピー(&C)"));
    EXPECT_EQ(items[4]->text(), QStringLiteral(u"選択(&L)"));
    EXPECT_EQ(items[6]->text(), QStringLiteral(u"印刷(&P)"));
    EXPECT_EQ(items[8]->text(), QStringLiteral(u"一覧の文字サイズ(&M)"));
    // Nothing selected: positions 0, 1 and 3 grey.
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_FALSE(items[1]->isEnabled());
    EXPECT_FALSE(items[3]->isEnabled());
    QList<QAction*> moves = items[3]->menu()->actions();
    ASSERT_EQ(moves.size(), 8);
    EXPECT_TRUE(moves[5]->isSeparator());
    EXPECT_EQ(moves[6]->text(), QStringLiteral(u"別の俳句帳に移動(&M)"));
    // The radio mark on the current size (code 7 "大" unless stored
    // otherwise).
    QList<QAction*> sizes = items[8]->menu()->actions();
    ASSERT_EQ(sizes.size(), 4);
    const int code = GetSettingInt(kSetListFontSize);
    const int at = code == 9 ? 0 : code == 7 ? 1 : code == 5 ? 2 : 3;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sizes[i]->isChecked(), i == at) << i;

    // With a selection the move/copy sub-menu itself opens.
    list->Grid()->SetItemState(0, kSpreadSelected, kSpreadSelected);
    std::unique_ptr<QMenu> again(list->BuildPopup());
    EXPECT_TRUE(again->actions()[3]->isEnabled());
}

TEST_F(MainWindowTest, PlacementAndColumnLayoutSurviveARestart)
{
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    frame->move(40, 30);
    frame->resize(1100, 640);
    processEvents();
    CSpreadList* grid = frame->View()->List()->Grid();
    grid->SetColumnWidth(1, 420);
    grid->SetColumnWidth(7, 90);
    int order[kListColumnCount];
    grid->GetColumnOrderArray(order, kListColumnCount);
    std::swap(order[2], order[3]);
    ASSERT_EQ(grid->SetColumnOrderArray(kListColumnCount, order), 1);
    // A refill keeps what the user dragged.
    frame->View()->List()->Refill(0);
    EXPECT_EQ(grid->GetColumnWidth(1), 420);
    int after[kListColumnCount];
    grid->GetColumnOrderArray(after, kListColumnCount);
    EXPECT_TRUE(std::equal(order, order + kListColumnCount, after));
    int rect[4], state;
    frame->GetPlacement(rect, &state);
    // The outer rectangle, frame included.
    EXPECT_EQ(QRect(rect[0], rect[1], rect[2], rect[3]), frame->frameGeometry());
    Close();
    EXPECT_TRUE(sink.seen.empty()) << sink.LastText();  // unchanged: no question
    // The automatic backup ran at the close.
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(folder->dir.path()) /
                                              std::filesystem::path(u8"自動バックアップ")));

    ResetListColumns();
    InitSettings();
    frame = Start();
    ASSERT_NE(frame, nullptr);
    grid = frame->View()->List()->Grid();
    EXPECT_EQ(grid->GetColumnWidth(1), 420);
    EXPECT_EQ(grid->GetColumnWidth(7), 90);
    grid->GetColumnOrderArray(after, kListColumnCount);
    EXPECT_TRUE(std::equal(order, order + kListColumnCount, after));
    const int32_t* stored = GetSettingInts(kSetWindowRect);
    EXPECT_EQ(stored[0], rect[0]);
    EXPECT_EQ(stored[1], rect[1]);
    EXPECT_EQ(stored[2], rect[2]);
    EXPECT_EQ(stored[3], rect[3]);
}

// The date column shows every era date whole at each of the four sizes, down
// as well as up, while the writer has not resized it; the close stores its
// default, so that a start at another size fits it again. A width the writer
// gives it stays across size changes, refills and a restart.
TEST_F(MainWindowTest, DateColumnShowsEraDatesWholeAtEverySize)
{
    constexpr int kDate = 4;
    const int defaultWidth = DefaultListColumnWidth(kDate);
    // The widest era date in the list's current font.
    std::string widestDate;
    const auto widest = [&widestDate](CSpreadList* grid) {
        const QFontMetrics metrics(grid->font());
        widestDate = WidestEraDate([&metrics](const QString& t) { return metrics.horizontalAdvance(t); });
        return widestDate.c_str();
    };
    // The first date of the column that its cell does not paint whole, or "".
    const auto cut = [](CSpreadList* grid) -> std::string {
        for (int row = 0; row < grid->GetItemCount(); ++row) {
            grid->scrollTo(grid->model()->index(row, kDate));
            const QString shown = testsupport::paintedCellText(grid, kDate, row);
            if (shown != qFromCp932(grid->GetCellText(kDate, row))) return shown.toStdString();
        }
        return "";
    };
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    CSpreadList* grid = frame->View()->List()->Grid();
    // The notebook holds two-digit era dates ("明治28年10月26日").
    EXPECT_EQ(grid->GetCellText(kDate, 10), Cp("明治28年10月26日"));
    EXPECT_EQ(cut(grid), "") << "at the start";
    const struct {
        const char* size;
        int command;
    } kSizes[] = {
        {"largest", ID_FONT_LARGEST}, {"small", ID_FONT_SMALL}, {"large", ID_FONT_LARGE},
        {"medium", ID_FONT_MEDIUM},   {"largest", ID_FONT_LARGEST},
    };
    for (const auto& size : kSizes) {
        SCOPED_TRACE(size.size);
        frame->View()->OnCommand(size.command);
        EXPECT_EQ(cut(grid), "");
        EXPECT_EQ(grid->GetColumnWidth(kDate), std::max(defaultWidth, grid->GetWidthToShow(kDate, widest(grid))));
        frame->View()->List()->Refill(0);
        EXPECT_EQ(cut(grid), "") << "after a refill";
    }
    // 小 needs less than the default: the column went back down to it.
    frame->View()->OnCommand(ID_FONT_SMALL);
    EXPECT_EQ(grid->GetColumnWidth(kDate), defaultWidth);
    // 特大 needs more: the column went up again.
    frame->View()->OnCommand(ID_FONT_LARGEST);
    ASSERT_GT(grid->GetWidthToShow(kDate, widest(grid)), defaultWidth);
    EXPECT_EQ(grid->GetColumnWidth(kDate), grid->GetWidthToShow(kDate, widest(grid)));
    Close();
    InitSettings();
    EXPECT_EQ(GetSettingInts(kSetListColumns)[kDate], defaultWidth);

    // The second start at another size.
    ResetListColumns();
    SetSettingInt(kSetListFontSize, 3);  // 特大
    FlushSettings();
    frame = Start();
    ASSERT_NE(frame, nullptr);
    grid = frame->View()->List()->Grid();
    EXPECT_EQ(grid->GetFontSize(), 9);
    EXPECT_EQ(cut(grid), "") << "at the second start";
    grid->EnsureVisible(10, false);
    processEvents();
    EXPECT_FALSE(testsupport::saveGrab(frame, "kestrin_list_dates_largest").empty());

    // The writer's width, narrower than the date, stays.
    constexpr int kWriters = 150;
    grid->SetColumnWidth(kDate, kWriters);
    for (const int command : {ID_FONT_SMALL, ID_FONT_LARGEST}) {
        frame->View()->OnCommand(command);
        EXPECT_EQ(grid->GetColumnWidth(kDate), kWriters);
    }
    frame->View()->List()->Refill(0);
    EXPECT_EQ(grid->GetColumnWidth(kDate), kWriters);
    Close();
    ResetListColumns();
    InitSettings();
    EXPECT_EQ(GetSettingInts(kSetListColumns)[kDate], kWriters);
    frame = Start();
    ASSERT_NE(frame, nullptr);
    grid = frame->View()->List()->Grid();
    EXPECT_EQ(grid->GetColumnWidth(kDate), kWriters);
    frame->View()->OnCommand(ID_FONT_MEDIUM);
    EXPECT_EQ(grid->GetColumnWidth(kDate), kWriters);
}

// A notebook of 2,001 haiku: the number column shows every number whole,
// "2001" and a derived haiku's "1983*" among them, at 特大 from the start,
// after changes of the size and a refill, while the writer has not resized
// it: the stored 66 and the lists' own 60 both count as not resized, and
// the close stores the default again. A width the writer gives it stays.
TEST_F(MainWindowTest, NumberColumnShowsEveryNumberWhole)
{
    constexpr int kNumber = 0;
    constexpr int kCount = 2001;
    std::vector<FixtureHaiku> haiku;
    for (int i = 0; i < kCount; ++i) haiku.push_back(ClassicHaiku()[i % ClassicHaiku().size()]);
    MakeNotebook(1, "二千句", haiku);
    SetSettingInt(kSetCurrentNotebook, 1);
    SetSettingInt(kSetListFontSize, 3);  // 特大
    FlushSettings();
    // The number cells of the last rows and of a derived haiku that their
    // cells do not paint whole ("" when all are whole), scrolled to as the
    // writer scrolls down.
    const auto cut = [](CSpreadList* grid) -> std::string {
        std::string out;
        for (const int row : {1982, 1998, 1999, 2000}) {
            grid->scrollTo(grid->model()->index(row, kNumber));
            processEvents();
            const QString shown = testsupport::paintedCellText(grid, kNumber, row);
            if (shown != qFromCp932(grid->GetCellText(kNumber, row))) out += shown.toStdString() + "|";
        }
        return out;
    };
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    CSpreadList* grid = frame->View()->List()->Grid();
    ASSERT_EQ(grid->GetItemCount(), kCount);
    EXPECT_EQ(Cp(grid->GetCellText(kNumber, 2000)), "2001 ");
    EXPECT_EQ(Cp(grid->GetCellText(kNumber, 1982)), "1983*");
    EXPECT_EQ(cut(grid), "") << "at the start";
    grid->EnsureVisible(kCount - 1, false);
    processEvents();
    EXPECT_FALSE(testsupport::saveGrab(frame, "kestrin_list_2001_largest").empty());
    for (const int command : {ID_FONT_SMALL, ID_FONT_LARGEST, ID_FONT_LARGE, ID_FONT_LARGEST}) {
        SCOPED_TRACE(command);
        frame->View()->OnCommand(command);
        EXPECT_EQ(cut(grid), "");
        frame->View()->List()->Refill(0);
        EXPECT_EQ(cut(grid), "") << "after a refill";
    }
    frame->View()->OnCommand(ID_FONT_SMALL);
    EXPECT_EQ(grid->GetColumnWidth(kNumber), DefaultListColumnWidth(kNumber)) << "back to the default at 小";
    frame->View()->OnCommand(ID_FONT_LARGEST);
    EXPECT_GT(grid->GetColumnWidth(kNumber), DefaultListColumnWidth(kNumber));
    Close();
    InitSettings();
    EXPECT_EQ(GetSettingInts(kSetListColumns)[kNumber], DefaultListColumnWidth(kNumber));

    // Stored as 60, the lists' own default: fitted too, and stored so again.
    int32_t widths[kSettingColumnRoom] = {};
    std::copy(GetSettingInts(kSetListColumns), GetSettingInts(kSetListColumns) + kListColumnCount, widths);
    widths[kNumber] = 60;
    SetSetting(kSetListColumns, widths);
    FlushSettings();
    ResetListColumns();
    frame = Start();
    ASSERT_NE(frame, nullptr);
    grid = frame->View()->List()->Grid();
    EXPECT_EQ(cut(grid), "") << "stored as 60";
    Close();
    InitSettings();
    EXPECT_EQ(GetSettingInts(kSetListColumns)[kNumber], 60);

    // The writer's width stays at every size, after a refill and a restart.
    ResetListColumns();
    frame = Start();
    ASSERT_NE(frame, nullptr);
    grid = frame->View()->List()->Grid();
    constexpr int kWriters = 45;
    grid->SetColumnWidth(kNumber, kWriters);
    for (const int command : {ID_FONT_SMALL, ID_FONT_LARGEST}) {
        frame->View()->OnCommand(command);
        EXPECT_EQ(grid->GetColumnWidth(kNumber), kWriters);
    }
    frame->View()->List()->Refill(0);
    EXPECT_EQ(grid->GetColumnWidth(kNumber), kWriters);
    Close();
    ResetListColumns();
    InitSettings();
    EXPECT_EQ(GetSettingInts(kSetListColumns)[kNumber], kWriters);
    frame = Start();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->View()->List()->Grid()->GetColumnWidth(kNumber), kWriters);
}

// Closed while minimised, the window comes back where it stood: the stored
// rectangle is the outer one of the normal state, as applied at start.
TEST_F(MainWindowTest, PlacementRoundTripWhileMinimised)
{
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    frame->move(40, 30);
    frame->resize(1100, 640);
    processEvents();
    const QPoint framePos = frame->pos();
    const QSize outer = frame->frameGeometry().size();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        frame->showMinimized();
        processEvents();
        Close();
        InitSettings();
        const int32_t* stored = GetSettingInts(kSetWindowRect);
        EXPECT_EQ(QPoint(stored[0], stored[1]), framePos);
        EXPECT_EQ(QSize(stored[2], stored[3]), outer);
        EXPECT_EQ(GetSettingInt(kSetWindowMaximized), 0);
        frame = Start();
        ASSERT_NE(frame, nullptr);
        frame->resize(1100, 640);  // Start() sizes the window for the tests
        processEvents();
        EXPECT_EQ(frame->pos(), framePos);
    }
}

// F1 asks for the main window's help, Shift+F1 for what the next click
// names; without a help file the user is told.
TEST_F(MainWindowTest, HelpKeys)
{
    struct Opener : uiport::DesktopOpener {
        bool openPath(const std::string& path) override
        {
            opened.push_back(path);
            return true;
        }
        bool openUrl(const std::string&) override { return false; }
        std::vector<std::string> opened;
    } opener;
    uiport::DesktopOpener* previous = uiport::ports().opener.exchange(&opener);
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    frame->activateWindow();
    (void)QTest::qWaitForWindowActive(frame);

    QTest::keyClick(frame, Qt::Key_F1);
    processEvents();
    EXPECT_EQ(frame->LastHelpContext(), 0x20080u);
    ASSERT_EQ(sink.seen.size(), 1u);
    EXPECT_EQ(std::string(sink.seen[0].text).rfind("ヘルプファイルが見つかりません。\n", 0), 0u) << sink.LastText();
    EXPECT_TRUE(opener.opened.empty());

    // Shift+F1, then a click on a tool-bar button: that command's help.
    folder->dir.write("Kestrin.html", "<html></html>");
    QTest::keyClick(frame, Qt::Key_F1, Qt::ShiftModifier);
    processEvents();
    ASSERT_TRUE(frame->InContextHelpMode());
    QWidget* search = frame->ToolBar()->widgetForAction(frame->Action(ID_SEARCH));
    ASSERT_NE(search, nullptr);
    QTest::mouseClick(search, Qt::LeftButton);
    processEvents();
    EXPECT_FALSE(frame->InContextHelpMode());
    EXPECT_EQ(frame->LastHelpContext(), 0x10000u + ID_SEARCH);
    EXPECT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(sink.seen.size(), 1u);  // no second message
    // Esc leaves the mode without help.
    QTest::keyClick(frame, Qt::Key_F1, Qt::ShiftModifier);
    processEvents();
    ASSERT_TRUE(frame->InContextHelpMode());
    QTest::keyClick(frame, Qt::Key_Escape);
    processEvents();
    EXPECT_FALSE(frame->InContextHelpMode());
    EXPECT_EQ(opener.opened.size(), 1u);
    // The help command opens the page too.
    frame->OnHelpFinder();
    EXPECT_EQ(opener.opened.size(), 2u);
    uiport::ports().opener.store(previous);
}

TEST_F(MainWindowTest, StoredRectangleIsUsedOnlyWhenValid)
{
    struct Case {
        int32_t rect[4];
        bool applied;
    } cases[] = {
        {{50, 60, 900, 500}, true},
        {{50, 60, 0, 500}, false},
        {{-10000, 60, 900, 500}, false},
        {{-9999, -9999, 900, 500}, true},
    };
    for (const Case& c : cases) {
        // The placement is read at start; a stored value counts from then.
        SetSetting(kSetWindowRect, c.rect);
        SetSettingInt(kSetWindowMaximized, 0);
        FlushSettings();
        InitSettings();
        CMainFrame frame;
        frame.ApplyPlacement();
        if (c.applied) {
            EXPECT_EQ(frame.size(), QSize(c.rect[2], c.rect[3])) << c.rect[0];
        } else {
            EXPECT_EQ(frame.size(), QSize(1024, 720)) << c.rect[0];
        }
    }
}

TEST_F(MainWindowTest, ASecondStartHandsOverAndEnds)
{
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    frame->showMinimized();
    processEvents();
    {
        CKestrinApp second(QString::fromStdString(folder->Path("run")));
        EXPECT_FALSE(second.InitInstance());
        EXPECT_EQ(second.StartupStepReached(), kStartupAnotherInstance);
        EXPECT_EQ(second.MainFrame(), nullptr);
        second.ExitInstance();
    }
    ASSERT_TRUE(testsupport::waitFor([&] { return app->ActivationCount() == 1; }));
    EXPECT_FALSE(frame->isMinimized());
    EXPECT_TRUE(sink.seen.empty());
}

// SIGTERM, and a quit that no close of the window asked for (the session
// manager's end), save once without a box, write the settings and end the
// process without the window's close handler; an open dialog's write comes
// once, after the notebook's save. A commit request that comes once the
// end is under way (after the signal, before its pipe is read) saves
// nothing of its own.
TEST_F(MainWindowTest, TheSessionsEndSavesAndWritesTheSettingsWithoutTheCloseHandler)
{
    const struct Case {
        const char* what;
        std::function<void()> end;
        bool underWayAtOnce;  // the end is under way once end() returns
    } cases[] = {
        {"SIGTERM", [] { std::raise(SIGTERM); }, true},
        {"SIGHUP", [] { std::raise(SIGHUP); }, true},
        {"SIGINT", [] { std::raise(SIGINT); }, true},
        {"quit", [] { QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit)); }, false},
    };
    // This program may have been started with SIGINT ignored (in the
    // background): the program under test is started with each signal's
    // default.
    std::signal(SIGHUP, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    static int exited = -1;
    // Whether the single-instance lock was free when the process was to end.
    static QString lockPath;
    static bool lockFree = false;
    CKestrinApp::SetSessionExit([](int code) {
        QLockFile probe(lockPath);
        lockFree = probe.tryLock(0);
        exited = code;
    });
    lockPath = ui::SingleInstance(QStringLiteral("Kestrin"), QString::fromStdString(folder->Path("run"))).lockPath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        exited = -1;
        lockFree = false;
        CMainFrame* frame = Start();
        ASSERT_NE(frame, nullptr);
        frame->resize(1000, 600);
        processEvents();
        SetSettingInt(kSetListSortDirection, 1);  // in memory only until the end
        ASSERT_EQ(SD_honbun_get(0), 0);
        ASSERT_EQ(SD_honbun_kosin(kSetFieldText, c.what), 0);
        ASSERT_EQ(SD_honbun_set(0, nullptr), 0);
        // An open dialog's write: it sees the notebook saved already.
        int writes = 0;
        bool afterTheSave = false;
        const SessionEndWrite dialogWrite([&] {
            ++writes;
            afterTheSave = SD_honbun_changed() == 0;
        });
        c.end();
        if (c.underWayAtOnce) {
            app->CommitSessionData();
            EXPECT_EQ(writes, 0) << "the commit request wrote the dialog's stores";
            EXPECT_NE(SD_honbun_changed(), 0) << "the commit request saved";
            EXPECT_FALSE(frame->SessionEnded());
        }
        ASSERT_TRUE(testsupport::waitFor([&] { return exited == 0; }));
        EXPECT_EQ(writes, 1);
        EXPECT_TRUE(afterTheSave) << "the dialog's write came before the notebook's save";
        EXPECT_TRUE(lockFree) << "the lock was still held at the end";
        EXPECT_TRUE(frame->SessionEnded());
        EXPECT_FALSE(frame->Closing()) << "the close handler ran";
        EXPECT_TRUE(frame->isVisible());
        const std::string ini = folder->dir.read("Kestrin.ini");
        EXPECT_NE(ini.find("UpDown=1"), std::string::npos);
        EXPECT_NE(ini.find("LastPos="), std::string::npos);
        EXPECT_TRUE(sink.seen.empty());
        CHaikuTable t;
        ASSERT_EQ(t.Load(GetSettingText(kSetNotebookHaikuFile)), 0);
        CZfvTable rec;
        ASSERT_TRUE(t.GetRow(&rec, 0));
        EXPECT_EQ(std::string(rec.Get(kHaikuText)), std::string(c.what));
        app->ExitInstance();
        app.reset();
    }
    CKestrinApp::SetSessionExit(nullptr);
}

// The end of the session while a worker writes: the end waits for the
// run to be over, and no box shows meanwhile, not even one asked for while
// the worker stops (a stop lasts for the rest of the process, so this runs
// in a process of its own).
TEST_F(MainWindowTest, NoBoxAndNoEndWhileAWorkerStopsAtTheSessionsEnd)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ui::InstallQtUiPorts();
            CMainFrame* frame = Start();
            if (!frame) _exit(1);
            static int exited = -1;
            CKestrinApp::SetSessionExit([](int code) { exited = code; });
            std::atomic<int> cancel{0};
            QTimer::singleShot(100, [] { std::raise(SIGTERM); });
            const int r = ProgressDlgRunWorker(kRunWritesNotebook, frame, "題", "行", nullptr, nullptr, 0, 1, 1, [&cancel] {
                ProgressDlgWaitOpen(&cancel);
                for (int i = 0; i < 5000 && cancel.load() == 0; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                QMetaObject::invokeMethod(qApp, [] {
                    CMsgDlg box;
                    box.ShowMessage1(kMsgExclamation, "確認(&X)", "止まりました。");
                }, Qt::QueuedConnection);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                ProgressDlgClose();
            }, &cancel);
            const bool endedDuringRun = exited != -1;
            const bool ended = testsupport::waitFor([] { return exited == 0; });
            if (r != 2 || endedDuringRun || !ended || !sink.seen.empty()) {
                std::fprintf(stderr, "run %d, ended during the run %d, ended %d, boxes %zu\n", r, int(endedDuringRun),
                             int(ended), sink.seen.size());
                _exit(2);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A worker that does not stop keeps the process no longer than the end's
// bound, and nothing is saved while it runs: at a signal, and at the
// session manager's quit, which comes without one.
TEST_F(MainWindowTest, AWorkerThatDoesNotStopEndsTheProcessWithoutASave)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct Case {
        const char* what;
        void (*end)();
    } cases[] = {
        {"SIGTERM", [] { std::raise(SIGTERM); }},
        {"the session manager's quit", [] { QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                ui::InstallQtUiPorts();
                CMainFrame* frame = Start();
                if (!frame) _exit(1);
                ASSERT_EQ(SD_honbun_get(0), 0);
                ASSERT_EQ(SD_honbun_kosin(kSetFieldText, "書き換えた句"), 0);
                ASSERT_EQ(SD_honbun_set(0, nullptr), 0);
                static int exited = -1;
                CKestrinApp::SetSessionExit([](int code) { exited = code; });
                QTimer::singleShot(100, c.end);
                std::atomic<bool> ended{false};
                ProgressDlgRunWorker(kRunWritesNotebook, frame, "題", "行", nullptr, nullptr, 0, 1, 1, [&ended] {
                    ProgressDlgWaitOpen();
                    // Deaf to the stop, until the end was decided.
                    for (int i = 0; i < 10000 && exited == -1; ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    ended = exited == 3;  // the cut's code: nothing saved
                    ProgressDlgClose();
                }, nullptr);
                if (!ended || frame->SessionEnded() || SD_honbun_changed() == 0) _exit(2);
                _exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// The bound for a worker that does not stop never cuts an end that has
// begun: a worker that stops late, just before the bound, lets the end
// start; the bound then passes while the end still writes (an open
// dialog's write, slow here), and the process ends once, after it.
TEST_F(MainWindowTest, TheBoundNeverCutsAnEndThatHasBegun)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ui::InstallQtUiPorts();
            CMainFrame* frame = Start();
            if (!frame) _exit(1);
            static std::atomic<bool> writing{false};
            static std::atomic<int> calls{0};
            static std::atomic<bool> cutWhileWriting{false};
            CKestrinApp::SetSessionExit([](int) {
                if (calls.fetch_add(1) == 0) cutWhileWriting = writing.load();
            });
            SessionEndWrite slowWrite([] {
                writing = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                writing = false;
            });
            QTimer::singleShot(100, [] { std::raise(SIGTERM); });
            ProgressDlgRunWorker(kRunWritesNotebook, frame, "題", "行", nullptr, nullptr, 0, 1, 1, [] {
                ProgressDlgWaitOpen();
                // Deaf to the stop until shortly before the bound.
                std::this_thread::sleep_for(std::chrono::milliseconds(3500));
                ProgressDlgClose();
            }, nullptr);
            testsupport::waitFor([] { return calls.load() > 0; });
            // Time for a second end to come, had the bound cut the first.
            testsupport::pumpEvents(1000);
            if (calls.load() != 1 || cutWhileWriting || !frame->SessionEnded()) {
                std::fprintf(stderr, "ends %d, cut while writing %d\n", calls.load(), int(cutWhileWriting.load()));
                _exit(2);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The signal shuts the message gate at once, before its pipe is read: a box
// that the user-interface thread asks for meanwhile (a request failed by the
// stop) answers as its Esc does and shows nothing.
TEST_F(MainWindowTest, ABoxAskedRightAfterTheSignalAnswersAsItsEsc)
{
    std::signal(SIGHUP, SIG_DFL);
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    static int exited = -1;
    exited = -1;
    CKestrinApp::SetSessionExit([](int code) { exited = code; });
    sink.answers = {1};
    std::raise(SIGHUP);
    CMsgDlg box;
    EXPECT_EQ(box.ShowMessage2(kMsgQuestion, "再試行(&R)", "中止(&X)", "接続できませんでした。"), 2);
    EXPECT_TRUE(sink.seen.empty());
    EXPECT_TRUE(testsupport::waitFor([] { return exited == 0; }));
    CKestrinApp::SetSessionExit(nullptr);
}

// A progress window that is slow to come: its run is active, its window not
// attached, until the program ends (or the shared bound went by).
class UnattachedProgressWindow : public uiport::ProgressWindow {
public:
    int exec(uiport::WindowHandle, uiport::ProgressSession&) override
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kLoadedWaitMs);
        while (ProgressDlgStopping() == 0 && std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 2;
    }
};

// The end waits for an active run whose window is not up yet and stops it:
// nothing is saved while its worker runs, the end follows the run within a
// second (the window alone gives up after 3 s).
TEST_F(MainWindowTest, TheEndWaitsForARunWhoseWindowIsNotUpYet)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ui::InstallQtUiPorts();
            CMainFrame* frame = Start();
            if (!frame) _exit(1);
            static UnattachedProgressWindow slow;
            uiport::ports().progress.store(&slow);
            static int exited = -1;
            static std::chrono::steady_clock::time_point signalled;
            static std::chrono::steady_clock::time_point ended;
            CKestrinApp::SetSessionExit([](int code) {
                ended = std::chrono::steady_clock::now();
                exited = code;
            });
            if (SD_honbun_get(0) != 0 || SD_honbun_kosin(kSetFieldText, "書き換えた句") != 0 ||
                SD_honbun_set(0, nullptr) != 0)
                _exit(1);
            std::atomic<int> cancel{0};
            std::atomic<bool> savedDuringRun{false};
            QTimer::singleShot(50, [] {
                signalled = std::chrono::steady_clock::now();
                std::raise(SIGTERM);
            });
            ProgressDlgRunWorker(kRunWritesNotebook, frame, "題", "行", nullptr, nullptr, 0, 1, 1, [&] {
                while (cancel.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // The worker still writes for a while after its stop.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                savedDuringRun = SD_honbun_changed() == 0 || exited != -1;
            }, &cancel);
            const bool over = testsupport::waitFor([] { return exited == 0; });
            const double seconds = std::chrono::duration<double>(ended - signalled).count();
            if (savedDuringRun || !over || seconds > 1.0 || !frame->SessionEnded() || SD_honbun_changed() != 0) {
                std::fprintf(stderr, "saved during the run %d, ended %d after %.2f s\n", int(savedDuringRun.load()),
                             int(over), over ? seconds : -1.0);
                _exit(2);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The session manager's commit request while a run is active saves nothing
// (the worker writes the data); a close of the window, and the quit that
// follows it, end through the close's own way, not the session's end.
TEST_F(MainWindowTest, NoSessionSaveDuringARunAndTheCloseIsNotTheSessionsEnd)
{
    // Takes the quit once the program's own filter (installed later, so
    // asked first) let it through: a quit that reached the application
    // would end every event loop of this test program from then on.
    struct QuitTaker : QObject {
        bool taken = false;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (watched != qApp || event->type() != QEvent::Quit) return false;
            taken = true;
            return true;
        }
    } quitTaker;
    qApp->installEventFilter(&quitTaker);
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    static int exited = -1;
    CKestrinApp::SetSessionExit([](int code) { exited = code; });
    exited = -1;
    ASSERT_EQ(SD_honbun_get(0), 0);
    ASSERT_EQ(SD_honbun_kosin(kSetFieldText, "書き換えた句"), 0);
    ASSERT_EQ(SD_honbun_set(0, nullptr), 0);
    std::atomic<int> cancel{0};
    ui::QtProgressWindow window;
    uiport::ProgressWindow* before = uiport::ports().progress.exchange(&window);
    ProgressDlgRunWorker(kRunWritesNotebook, frame, "題", "行", nullptr, nullptr, 0, 1, 1, [] {
        if (ProgressDlgWaitOpen() != 1) return;
        QMetaObject::invokeMethod(qApp, [] { CKestrinApp::Instance()->CommitSessionData(); }, Qt::QueuedConnection);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ProgressDlgClose();
    }, &cancel);
    uiport::ports().progress.store(before);
    processEvents();
    EXPECT_FALSE(frame->SessionEnded());
    EXPECT_NE(SD_honbun_changed(), 0) << "saved while the run was active";
    // Once no run is active the request saves.
    app->CommitSessionData();
    EXPECT_TRUE(frame->SessionEnded());
    EXPECT_EQ(SD_honbun_changed(), 0);
    // The close: nothing to ask, the window goes; the quit after it is not
    // the session's end.
    EXPECT_TRUE(frame->close());
    EXPECT_TRUE(frame->Closing());
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
    EXPECT_TRUE(quitTaker.taken) << "the program kept the quit";
    EXPECT_EQ(exited, -1) << "the close ended through the session's end";
    EXPECT_FALSE(CKestrinApp::Ending());
    CKestrinApp::SetSessionExit(nullptr);
    EXPECT_TRUE(sink.seen.empty());
    qApp->removeEventFilter(&quitTaker);
}

TEST_F(MainWindowTest, ACancelledSessionEndLeavesTheWindowAsBefore)
{
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->OnQueryEndSession());
    EXPECT_TRUE(sink.seen.empty());
    // The session goes on: a change made now is asked about at the close.
    ASSERT_EQ(SD_honbun_get(0), 0);
    ASSERT_EQ(SD_honbun_kosin(kSetFieldText, "書き換えた句"), 0);
    ASSERT_EQ(SD_honbun_set(0, nullptr), 0);
    sink.answers = {2};  // "終了しない"
    EXPECT_FALSE(frame->close());
    ASSERT_EQ(sink.seen.size(), 1u);
    EXPECT_EQ(sink.seen[0].buttons, 3);
    EXPECT_TRUE(frame->isVisible());
    sink.answers = {0};  // "保存する"
    EXPECT_TRUE(frame->close());
    SetSettingInt(kSetCurrentNotebook, 0);
    CHaikuTable t;
    ASSERT_EQ(t.Load(GetSettingText(kSetNotebookHaikuFile)), 0);
    CZfvTable rec;
    ASSERT_TRUE(t.GetRow(&rec, 0));
    EXPECT_EQ(std::string(rec.Get(kHaikuText)), std::string("書き換えた句"));
}

TEST_F(MainWindowTest, AboutBoxShowsTheTitle)
{
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    QTimer::singleShot(0, [] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), qFromCp932(GetSettingText(kSetTitle)) + QStringLiteral(u" - バージョン情報"));
        auto* title = box->findChild<QLabel*>(QStringLiteral("title"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), qFromCp932(GetSettingText(kSetTitle)));
        EXPECT_FALSE(box->windowIcon().isNull());
        auto* ok = box->findChild<QPushButton*>(QStringLiteral("ok"));
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text(), QStringLiteral(u"確認(&X)"));
        ok->click();
    });
    frame->View()->OnCommand(ID_APP_ABOUT);
}

TEST_F(MainWindowTest, ANotebookFrom90000OnIsSpecial)
{
    MakeNotebook(90001, "見本の句帳", ClassicHaiku());
    SetSettingInt(kSetCurrentNotebook, 90001);
    FlushSettings();
    InitSettings();
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(GetSettingInt(kSetSystemNotebook), 1);
    EXPECT_TRUE(frame->windowTitle().contains(QStringLiteral(u" - 見本の句帳  【")));
    SetSettingInt(kSetCurrentNotebook, 0);
    EXPECT_EQ(frame->View()->OpenCurrentNotebook(), 1);
    EXPECT_EQ(GetSettingInt(kSetSystemNotebook), 0);
    EXPECT_TRUE(frame->windowTitle().contains(QStringLiteral(u" - 名句の手帖  【")));
}

// A menu as text: ids, "-" for separators, sub-menus in brackets.
std::string menuLayout(QMenu* menu)
{
    std::string out;
    for (QAction* a : menu->actions()) {
        if (!out.empty()) out += ",";
        if (a->isSeparator()) {
            out += "-";
        } else if (a->menu()) {
            out += "[" + menuLayout(a->menu()) + "]";
        } else {
            out += std::to_string(a->data().toInt());
        }
    }
    return out;
}

TEST_F(MainWindowTest, MenusAreLaidOutAsGiven)
{
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    const char* expected[6] = {
        "32812,32773,32774,32814,-,32813,32824,32825,-,32776,-,57665",
        "32777,32778,32800,32779,32798,[32804,32805,32806,32807,32808,32809,32810],[32781,32782,32783]",
        "32784,32785,-,32802",
        "[32786,32788,32787,32789],[32790,32791],[32771,32792,32793,32794],-,32780,-,32801,59392,59393",
        "32795,32796,32799,-,32797,-,32819,32817,32823",
        "57667,57664,-,32820,32821",
    };
    const QList<QAction*> menus = frame->menuBar()->actions();
    ASSERT_EQ(menus.size(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(menuLayout(menus[i]->menu()), expected[i]) << i;
    // Texts and prompts: the status-bar part and the tool tip.
    QAction* open = frame->Action(ID_NOTEBOOK_OPEN);
    EXPECT_EQ(open->text(), QStringLiteral(u"俳句帳を開く(&O)"));
    EXPECT_EQ(open->statusTip(), QStringLiteral(u"俳句帳の選択画面を開きます。ここで新しい俳句帳を作成することも可能です。"));
    EXPECT_EQ(open->toolTip(), QStringLiteral(u"俳句帳の選択"));
    // The Edit menu's move/copy sub-menu is the main menu's, not the pop-up's.
    const QList<QAction*> edit = menus[1]->menu()->actions();
    ASSERT_GE(edit.size(), 7);
    EXPECT_EQ(edit[5]->text(), QStringLiteral(u"移動・コピー"));
    EXPECT_EQ(edit[6]->text(), QStringLiteral(u"選択(&L)"));
    EXPECT_EQ(frame->Action(ID_PROGRAM_UPDATE)->text(),
              QStringLiteral(u"プログラムの更新(&U)        [インターネット]"));
}

TEST_F(MainWindowTest, ManualFolderItemsStandBelowTheFirstTwoHelpItems)
{
    const std::string word = folder->Path("manual-word"), pdf = folder->Path("manual-pdf");
    folder->dir.write("manual-word/.keep", "");
    folder->dir.write("manual-pdf/.keep", "");
    ASSERT_EQ(SetWordManualDir(word.c_str()), 1);
    ASSERT_EQ(SetPdfManualDir(pdf.c_str()), 1);
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(menuLayout(frame->menuBar()->actions()[5]->menu()), "57667,57664,32827,32826,-,32820,32821");
    EXPECT_TRUE(frame->Action(ID_MANUAL_PDF)->isEnabled());
    // Only the Word folder exists: only its item.
    app->ExitInstance();
    app.reset();
    std::filesystem::remove_all(pdf);
    frame = Start();
    EXPECT_EQ(menuLayout(frame->menuBar()->actions()[5]->menu()), "57667,57664,32826,-,32820,32821");
}

}  // namespace
