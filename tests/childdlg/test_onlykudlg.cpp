// The haiku-only list: its columns and numbering over any haiku table and
// record set, the buttons by mode, the reorder mode changing the table's
// order in memory, the column widths taken from the main list, help by
// mode, and a picture of the reorder mode.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <algorithm>

#include <QLabel>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include "app/AppTestSupport.h"
#include "base/color/SpreadList.h"
#include "base/core/BitSet.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/onlykudlg.h"
#include "data/HaikuTable.h"
#include "data/Settings.h"
#include "platform/text/qt/QtText.h"
#include "support/qt/GuiTestBase.h"
#include "NotebookDlgTestUtil.h"

using apptest::Cp;

namespace {

class OnlyKuDlgTest : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        COnlyKuDlg::ResetColumnWidths();
        ASSERT_EQ(table.Create(), 1);
        const auto& haiku = apptest::ClassicHaiku();
        for (int i = 0; i < 5; ++i) {
            CHaikuRecord cursor(&table);
            cursor.Clear(0);
            ASSERT_EQ(cursor.SetField(kSetFieldText, haiku[i].text), 0);
            ASSERT_EQ(cursor.SetField(kSetFieldAuthor, haiku[i].author), 0);
            const CDateTime date(haiku[i].year, haiku[i].month, haiku[i].day);
            ASSERT_EQ(cursor.SetField(kSetFieldDate, &date), 0);
            ASSERT_EQ(cursor.Write(kWriteAppend, nullptr), 0);
        }
    }
    // The list's haiku, first two characters each (CP932), and numbers.
    static std::vector<std::string> Shown(COnlyKuDlg& dlg, int column = 1)
    {
        std::vector<std::string> out;
        for (int r = 0; r < dlg.List()->GetItemCount(); ++r) {
            const QString text = qFromCp932(dlg.List()->GetCellText(column, r));
            out.push_back(qToCp932(column == 1 ? text.left(2) : text));
        }
        return out;
    }
    // Fills the dialog's members; initialises it as exec() does unless
    // the show is left to do it.
    void Run(COnlyKuDlg& dlg, int mode, const CBitSet* set = nullptr, bool init = true)
    {
        dlg.table = &table;
        dlg.records = set;
        dlg.mode = mode;
        dlg.SetTexts("題 - 一覧", "一行目", "二行目");
        if (init) dlg.InitDialog();
    }
    void Select(COnlyKuDlg& dlg, int row)
    {
        dlg.List()->SetItemState(-1, 0, kSpreadSelected | kSpreadFocused);
        dlg.List()->SetItemState(row, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
    }
    std::vector<bool> Enabled(COnlyKuDlg& dlg)
    {
        std::vector<bool> out;
        for (int i = 0; i < 4; ++i) out.push_back(dlg.MoveButton(i)->isEnabled());
        return out;
    }

    apptest::ProgramFolder folder;
    CHaikuTable table;
};

TEST_F(OnlyKuDlgTest, ListsTheTableWithTextsAndNumbers)
{
    COnlyKuDlg dlg;
    Run(dlg, kOnlyKuSearchResult);
    EXPECT_EQ(dlg.windowTitle(), qFromCp932("題 - 一覧"));
    EXPECT_EQ(dlg.Line(0)->text(), qFromCp932("一行目"));
    EXPECT_EQ(dlg.Line(1)->text(), qFromCp932("二行目"));
    ASSERT_EQ(dlg.List()->GetColumnCount(), 4);
    EXPECT_EQ(Shown(dlg, 0), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(qFromCp932(dlg.List()->GetCellText(1, 0)), qFromCp932("古池や蛙飛びこむ水の音"));
    EXPECT_EQ(qFromCp932(dlg.List()->GetCellText(2, 0)), qFromCp932("松尾芭蕉"));
    EXPECT_FALSE(qFromCp932(dlg.List()->GetCellText(3, 0)).isEmpty());
    EXPECT_TRUE(dlg.List()->IsRowSelected(0));

    // A record set: only its records, numbered 1 to n.
    CBitSet set(1);
    set.Set(1);
    set.Set(4);
    COnlyKuDlg some;
    Run(some, kOnlyKuNotCopied, &set);
    EXPECT_EQ(Shown(some), (std::vector<std::string>{"山寺", "五月"}));
    EXPECT_EQ(Shown(some, 0), (std::vector<std::string>{"1", "2"}));
}

TEST_F(OnlyKuDlgTest, MoveButtonsOnlyInTheReorderMode)
{
    for (int mode : {kOnlyKuSearchResult, kOnlyKuNotCopied}) {
        COnlyKuDlg dlg;
        Run(dlg, mode);
        showAt(&dlg, dlg.width(), dlg.height());
        for (int i = 0; i < 4; ++i) EXPECT_FALSE(dlg.MoveButton(i)->isVisible()) << mode;
        EXPECT_TRUE(dlg.findChild<QPushButton*>(QStringLiteral("close"))->isVisible());
    }
    COnlyKuDlg dlg;
    Run(dlg, kOnlyKuPrintOrder);
    showAt(&dlg, dlg.width(), dlg.height());
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(dlg.MoveButton(i)->isVisible());
    EXPECT_EQ(Enabled(dlg), (std::vector<bool>{false, false, true, true}));
    Select(dlg, 4);
    EXPECT_EQ(Enabled(dlg), (std::vector<bool>{true, true, false, false}));
    Select(dlg, 2);
    EXPECT_EQ(Enabled(dlg), (std::vector<bool>{true, true, true, true}));
    dlg.List()->SetItemState(-1, 0, kSpreadSelected);
    EXPECT_EQ(Enabled(dlg), (std::vector<bool>{false, false, false, false}));
}

TEST_F(OnlyKuDlgTest, ReorderChangesTheTableOrder)
{
    using V = std::vector<std::string>;
    struct Step {
        int row;
        int button;  // 0 top, 1 up, 2 down, 3 bottom
        V order;
        int selected;
    };
    // 古池 山寺 閑さ 夏草 五月
    const Step steps[] = {
        {2, 0, {"閑さ", "古池", "山寺", "夏草", "五月"}, 0},
        {1, 3, {"閑さ", "山寺", "夏草", "五月", "古池"}, 4},
        {4, 1, {"閑さ", "山寺", "夏草", "古池", "五月"}, 3},
        {0, 2, {"山寺", "閑さ", "夏草", "古池", "五月"}, 1},
    };
    COnlyKuDlg dlg;
    Run(dlg, kOnlyKuPrintOrder);
    for (const Step& s : steps) {
        Select(dlg, s.row);
        dlg.MoveButton(s.button)->click();
        EXPECT_EQ(Shown(dlg), s.order) << s.button;
        EXPECT_EQ(dlg.List()->GetNextSelected(-1), s.selected) << s.button;
        EXPECT_EQ(Shown(dlg, 0), (V{"1", "2", "3", "4", "5"}));
    }
    // The table itself is in the new order, its rows keyed 0..4.
    CHaikuRecord cursor(&table);
    char text[64];
    ASSERT_EQ(cursor.Move(0), 0);
    cursor.GetColumnText(text, sizeof text, kColumnText);
    EXPECT_EQ(qToCp932(qFromCp932(text).left(2)), "山寺");
    EXPECT_EQ(table.Count(), 5);
    const auto saved = testsupport::grabImage(&dlg);
    testsupport::saveGrab(&dlg, "onlykudlg-reorder");
    EXPECT_FALSE(saved.isNull());
}

TEST_F(OnlyKuDlgTest, StoredMainListWidthsAndHelpByMode)
{
    int32_t widths[kSettingColumnRoom] = {};
    SetSetting(kSetListColumns, widths);
    {
        COnlyKuDlg dlg;
        Run(dlg, kOnlyKuSearchResult);
        const int want[3] = {60, 360, 180};
        for (int c = 0; c < 3; ++c) EXPECT_EQ(dlg.List()->GetColumnWidth(c), want[c]) << c;
        // The date column at its default fits an era date in the list's font.
        const int date = QFontMetrics(dlg.List()->font()).horizontalAdvance(qFromCp932("昭和64年12月31日"));
        EXPECT_GE(dlg.List()->GetColumnWidth(3), std::max(180, date + 8));
    }
    // Widths the writer stored are kept, the date column's too.
    for (int i = 0; i < kSettingColumns; ++i) widths[i] = 50 + i;
    SetSetting(kSetListColumns, widths);
    {
        COnlyKuDlg dlg;
        Run(dlg, kOnlyKuSearchResult);
        const int want[4] = {50, 51, 53, 54};
        for (int c = 0; c < 4; ++c) EXPECT_EQ(dlg.List()->GetColumnWidth(c), want[c]) << c;
    }
    dlgtest::FakeFrame frame;
    for (int mode = 0; mode < 3; ++mode) {
        COnlyKuDlg dlg;
        Run(dlg, mode);
        QTest::keyClick(&dlg, Qt::Key_F1);
    }
    EXPECT_EQ(frame.help, (std::vector<unsigned>{132304, 132305, 132306}));
}

// What the writer reads on first view, without scrolling, in the
// season-word search's results and in the order of printing at every size
// of the main list's font: every column lies whole inside the list's
// viewport (the dialog grows by what they need, the vertical scroll bar
// counted, as the rows need it), the era dates and the numbers paint
// whole, the dialog stays within its screen at its template's height with
// the move buttons in their places and 閉じる(&X) at its margin from the
// right edge. Scrolled down, the last number paints whole too.
TEST_F(OnlyKuDlgTest, EraDatesAndNumbersWholeOnFirstViewAtEverySize)
{
    const struct {
        int year, month, day;
        const char* shown;
    } kDates[] = {{1895, 10, 26, "明治28年10月26日"}, {2024, 2, 29, "令和 6年02月29日"}};
    for (const auto& d : kDates) {
        CHaikuRecord cursor(&table);
        cursor.Clear(0);
        ASSERT_EQ(cursor.SetField(kSetFieldText, apptest::ClassicHaiku()[10].text), 0);
        const CDateTime date(d.year, d.month, d.day);
        ASSERT_EQ(cursor.SetField(kSetFieldDate, &date), 0);
        ASSERT_EQ(cursor.Write(kWriteAppend, nullptr), 0);
    }
    // More rows than the list shows at any size, numbered up to five digits.
    constexpr int kRows = 10000;
    while (table.Count() < kRows) {
        CHaikuRecord cursor(&table);
        cursor.Clear(0);
        ASSERT_EQ(cursor.SetField(kSetFieldText, apptest::ClassicHaiku()[table.Count() % 20].text), 0);
        ASSERT_EQ(cursor.Write(kWriteAppend, nullptr), 0);
    }
    // The search results initialised by their show, the order as exec()
    // does it before the show.
    const struct {
        const char* list;
        int mode;
        bool initBeforeShow;
    } kLists[] = {{"search results", kOnlyKuSearchResult, false}, {"order of printing", kOnlyKuPrintOrder, true}};
    // Setting 21 is stored as the menu's index: 0 小 to 3 特大.
    const struct {
        const char* size;
        int index;
    } kSizes[] = {{"小", 0}, {"中", 1}, {"大", 2}, {"特大", 3}};
    const DialogUnits du(DialogFont("ＭＳ ゴシック", 14));
    for (const auto& list : kLists) {
        for (const auto& size : kSizes) {
            SCOPED_TRACE(testing::Message() << list.list << ", " << size.size);
            SetSettingInt(kSetListFontSize, size.index);
            COnlyKuDlg dlg;
            Run(dlg, list.mode, nullptr, list.initBeforeShow);
            CSpreadList* grid = dlg.List();
            // exec() places the dialog at the size its initialisation gave.
            const int initialWidth = dlg.width();
            dlg.show();
            (void)QTest::qWaitForWindowExposed(&dlg);
            testsupport::processEvents();
            ASSERT_EQ(grid->GetItemCount(), kRows);
            if (list.initBeforeShow) {
                EXPECT_EQ(initialWidth, dlg.width());
            }
            ASSERT_TRUE(grid->verticalScrollBar()->isVisible()) << "the rows need the vertical bar";
            EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
            for (int c = 0; c < grid->GetColumnCount(); ++c) {
                const int left = grid->horizontalHeader()->sectionViewportPosition(c);
                EXPECT_GE(left, 0) << c;
                EXPECT_LE(left + grid->GetColumnWidth(c), grid->viewport()->width()) << c;
            }
            for (int k = 0; k < 2; ++k) {
                const int row = 5 + k;
                ASSERT_EQ(grid->GetCellText(3, row), Cp(kDates[k].shown));
                EXPECT_EQ(testsupport::paintedCellText(grid, 3, row).toStdString(),
                          qFromCp932(kDates[k].shown).toStdString());
                EXPECT_EQ(testsupport::paintedCellText(grid, 0, row).toStdString(), std::to_string(row + 1));
            }
            // The dialog: within the screen, its template's height, never
            // narrower than the template; the buttons where they belong.
            const QRect screen = dlg.screen()->availableGeometry();
            EXPECT_TRUE(screen.contains(dlg.frameGeometry()))
                << dlg.frameGeometry().width() << " wide at " << dlg.frameGeometry().x();
            EXPECT_EQ(dlg.height(), du.y(211));
            EXPECT_GE(dlg.width(), du.x(296));
            // Grown by just what the columns need.
            if (dlg.width() > du.x(296)) {
                EXPECT_EQ(grid->horizontalHeader()->length(), grid->viewport()->width());
            }
            EXPECT_EQ(grid->geometry().right(), dlg.width() - 1 - (du.x(296) - du.x(4) - du.x(288)));
            auto* close = dlg.findChild<QPushButton*>(QStringLiteral("close"));
            EXPECT_EQ(dlg.width() - close->geometry().left(), du.x(296) - du.x(232));
            EXPECT_EQ(close->width(), du.x(60));
            if (list.mode == kOnlyKuPrintOrder) {
                for (int i = 0; i < 4; ++i) EXPECT_EQ(dlg.MoveButton(i)->x(), du.x(4 + 52 * i)) << i;
            }
            // The last number, scrolled down to.
            grid->scrollToBottom();
            testsupport::processEvents();
            EXPECT_EQ(testsupport::paintedCellText(grid, 0, kRows - 1).toStdString(), std::to_string(kRows));
            if (list.mode == kOnlyKuPrintOrder && size.index == 3) {
                grid->scrollToTop();
                testsupport::processEvents();
                testsupport::saveGrab(&dlg, "onlykudlg-order-largest");
            }
        }
    }
}

// Between its template and its screen: columns that need less than the
// template's viewport leave the dialog at its template's size; columns
// wider than the screen give it the screen's width, placed inside the
// screen, and the list scrolls.
TEST_F(OnlyKuDlgTest, BetweenItsTemplateAndItsScreen)
{
    const DialogUnits du(DialogFont("ＭＳ ゴシック", 14));
    SetSettingInt(kSetListFontSize, 0);
    int32_t widths0[kSettingColumnRoom] = {};
    std::copy(GetSettingInts(kSetListColumns), GetSettingInts(kSetListColumns) + kSettingColumns, widths0);
    int32_t widths[kSettingColumnRoom] = {};
    for (int i = 0; i < kSettingColumns; ++i) widths[i] = 50;
    SetSetting(kSetListColumns, widths);
    {
        COnlyKuDlg dlg;
        Run(dlg, kOnlyKuSearchResult);
        EXPECT_EQ(dlg.size(), QSize(du.x(296), du.y(211)));
        EXPECT_EQ(dlg.List()->geometry(), du.rect(4, 28, 288, 160));
        EXPECT_EQ(dlg.findChild<QPushButton*>(QStringLiteral("close"))->geometry(), du.rect(232, 192, 60, 16));
    }
    // At 特大 the five haiku need no vertical bar: the dialog grows by the
    // columns alone.
    SetSetting(kSetListColumns, widths0);
    SetSettingInt(kSetListFontSize, 3);
    {
        COnlyKuDlg dlg;
        Run(dlg, kOnlyKuSearchResult, nullptr, false);
        showAt(&dlg, dlg.width(), dlg.height());
        EXPECT_FALSE(dlg.List()->verticalScrollBar()->isVisible());
        EXPECT_GT(dlg.width(), du.x(296));
        EXPECT_EQ(dlg.List()->horizontalHeader()->length(), dlg.List()->viewport()->width());
    }
    widths[1] = 2000;  // 俳句, dragged wider than any screen
    SetSetting(kSetListColumns, widths);
    // Over a main window, which the dialog is first centred on.
    QWidget owner;
    owner.setGeometry(200, 200, 400, 300);
    owner.show();
    (void)QTest::qWaitForWindowExposed(&owner);
    for (const bool initBeforeShow : {true, false}) {
        SCOPED_TRACE(initBeforeShow ? "initialised before the show" : "initialised by the show");
        COnlyKuDlg dlg(&owner);
        Run(dlg, kOnlyKuPrintOrder, nullptr, initBeforeShow);
        dlg.show();
        dlg.activateWindow();
        (void)QTest::qWaitForWindowActive(&dlg);
        testsupport::processEvents();
        const QRect screen = dlg.screen()->availableGeometry();
        EXPECT_EQ(dlg.frameGeometry().width(), screen.width());
        EXPECT_TRUE(screen.contains(dlg.frameGeometry())) << dlg.frameGeometry().x();
        EXPECT_EQ(dlg.height(), du.y(211));
        EXPECT_TRUE(dlg.List()->horizontalScrollBar()->isVisible());
    }
}

}  // namespace
