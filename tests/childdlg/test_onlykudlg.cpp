// The haiku-only list: its columns and numbering over any haiku table and
// record set, the buttons by mode, the reorder mode changing the table's
// order in memory, the column widths taken from the main list, help by
// mode, and a picture of the reorder mode.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <algorithm>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/AppTestSupport.h"
#include "base/color/SpreadList.h"
#include "base/core/BitSet.h"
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
    void Run(COnlyKuDlg& dlg, int mode, const CBitSet* set = nullptr)
    {
        dlg.table = &table;
        dlg.records = set;
        dlg.mode = mode;
        dlg.SetTexts("題 - 一覧", "一行目", "二行目");
        dlg.InitDialog();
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

// The date column shows a two-digit era date whole at every size of the
// main list's font, in the season-word search's results and in the order of
// printing, as the cell paints it.
TEST_F(OnlyKuDlgTest, EraDatesWholeAtEverySize)
{
    {
        const apptest::FixtureHaiku& meiji = apptest::ClassicHaiku()[10];
        CHaikuRecord cursor(&table);
        cursor.Clear(0);
        ASSERT_EQ(cursor.SetField(kSetFieldText, meiji.text), 0);
        const CDateTime date(meiji.year, meiji.month, meiji.day);
        ASSERT_EQ(cursor.SetField(kSetFieldDate, &date), 0);
        ASSERT_EQ(cursor.Write(kWriteAppend, nullptr), 0);
    }
    constexpr int kRow = 5;
    const struct {
        const char* list;
        int mode;
    } kLists[] = {{"search results", kOnlyKuSearchResult}, {"order of printing", kOnlyKuPrintOrder}};
    const struct {
        const char* size;
        int slot;
    } kSizes[] = {{"小", 3}, {"中", 5}, {"大", 7}, {"特大", 9}};
    for (const auto& list : kLists) {
        for (const auto& size : kSizes) {
            SCOPED_TRACE(testing::Message() << list.list << ", " << size.size);
            SetSettingInt(kSetListFontSize, size.slot);
            COnlyKuDlg dlg;
            Run(dlg, list.mode);
            ASSERT_EQ(dlg.List()->GetCellText(3, kRow), Cp("明治28年10月26日"));
            dlg.show();
            dlg.List()->scrollTo(dlg.List()->model()->index(kRow, 3));
            testsupport::processEvents();
            EXPECT_EQ(testsupport::paintedCellText(dlg.List(), 3, kRow).toStdString(),
                      qFromCp932("明治28年10月26日").toStdString());
        }
    }
}

}  // namespace
