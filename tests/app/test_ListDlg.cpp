// The main haiku list over a fixture notebook: the cell texts of every
// column as a table, the refill's focus rules, sorting by header clicks and
// by key + 1000 (toggling and keeping the direction), the column widths and
// order through the settings, the vertical pane's layout, and Esc staying
// in the grid.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>

#include "AppTestSupport.h"
#include "app/ListDlg.h"
#include "base/color/SpreadHeader.h"
#include "base/color/SpreadList.h"
#include "data/ListFilter.h"
#include "data/SD_honbun.h"
#include "ph/PH_TateCtl.h"
#include "support/qt/GuiTestBase.h"

using namespace apptest;
using testsupport::processEvents;

namespace {

class ListDlgTest : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        folder = std::make_unique<ProgramFolder>();
        MakeNotebook(0, "名句の手帖", ClassicHaiku());
        SetSettingInt(kSetCurrentNotebook, 0);
        ASSERT_EQ(SD_honbun_load(), 0);
        ShowAllHaiku();
        ResetListColumns();
        list = std::make_unique<CListDlg>(nullptr, nullptr);
        list->resize(1200, 600);
        list->InitialUpdate();
    }
    void TearDown() override
    {
        list.reset();
        SD_honbun_table()->Create();
        SD_honbun_clearall();
        SD_honbun_setchanged(0);
        folder.reset();
    }
    std::string Cell(int column, int row) { return list->Grid()->GetCellText(column, row); }
    std::vector<std::string> TextColumn()
    {
        std::vector<std::string> out;
        for (int r = 0; r < list->Grid()->GetItemCount(); ++r) out.push_back(Cell(1, r));
        return out;
    }

    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<CListDlg> list;
};

TEST_F(ListDlgTest, CellTextsOfEveryColumn)
{
    struct Case {
        int row, column;
        const char* text;
    } cases[] = {
        {0, 0, "1 "},
        {0, 1, "古池や蛙飛びこむ水の音"},
        {0, 2, "春"},
        {0, 3, "松尾芭蕉"},
        {0, 4, "貞享 3年03月20日"},
        {0, 5, "江戸深川"},
        {0, 6, "古池"},
        {0, 7, "芭蕉庵にて。蕉風開眼の句とされる。"},
        {0, 8, "蛙合"},
        {0, 9, ""},
        {0, 13, "第一番"},
        {0, 14, ""},
        // A derived haiku: the mark, the leading full-width space.
        {2, 0, "3*"},
        {2, 1, "　閑さや岩にしみ入る蝉の声"},
        {2, 8, ""},
        {2, 9, "おくのほそ道"},
        {2, 14, "所収"},
        // A memo with a line break shows on one line.
        {6, 7, "病中吟。最後の句。"},
        {6, 2, "冬"},
        {14, 2, "新年"},
        {16, 8, "句会"},
        {16, 9, "ホトトギス"},
        {16, 13, "天"},
        {16, 14, "巻頭"},
        {18, 4, "令和 6年07月14日"},
        {19, 0, "20 "},
        {19, 17, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cell(c.column, c.row), std::string(c.text)) << c.row << "/" << c.column;
    }
    // Without the era option the year is Western.
    SetSettingInt(kSetEraDisplay, 0);
    list->Refill(0);
    EXPECT_EQ(Cell(4, 0), std::string("1686年03月20日"));
    SetSettingInt(kSetEraDisplay, 1);
    // A record that cannot be loaded gives empty cells.
    char text[64] = "x";
    bool derived = true;
    EXPECT_NE(ListCellText(999, 1, 0, text, sizeof text, &derived), 0);
    EXPECT_EQ(text[0], '\0');
    EXPECT_FALSE(derived);
}

TEST_F(ListDlgTest, DerivedRowsAreShaded)
{
    list->show();
    processEvents();
    list->Grid()->SetItemState(-1, 0, kSpreadSelected);
    const QImage img = testsupport::grabImage(list->Grid());
    ColorRef text, back;
    list->Grid()->GetCellColors(3, 2, &text, &back);
    EXPECT_EQ(back, GetSettingColor(kSetDerivedRowColor));
    list->Grid()->GetCellColors(3, 1, &text, &back);
    EXPECT_EQ(back, GetSysColor(SysColor::Window));
}

TEST_F(ListDlgTest, RefillFocusRules)
{
    CSpreadList* grid = list->Grid();
    struct Case {
        int focus;
        int selected;  // grid row, -1 none
    } cases[] = {{-2, -1}, {-1, 19}, {0, 0}, {5, 5}, {123, 0}};
    for (const Case& c : cases) {
        list->Refill(c.focus);
        EXPECT_EQ(grid->GetNextSelected(-1), c.selected) << c.focus;
        EXPECT_LE(grid->GetSelectedCount(), 1);
    }
}

TEST_F(ListDlgTest, HeaderClicksToggleAndMenuSortsKeepTheDirection)
{
    SetSettingInt(kSetListSortDirection, 0);
    CSpreadList* grid = list->Grid();
    // Header "作者" (column 3): ascending, then descending.
    emit grid->columnClicked(3);
    EXPECT_EQ(GetSettingInt(kSetListSortDirection), 0);
    // Texts compare by their CP932 bytes: 高 8D82 ... 与 975E.
    const std::string firstAscending = "高浜虚子";
    EXPECT_EQ(Cell(3, 0), firstAscending);
    emit grid->columnClicked(3);
    EXPECT_EQ(GetSettingInt(kSetListSortDirection), 1);
    EXPECT_EQ(Cell(3, 0), std::string("与謝蕪村"));
    EXPECT_EQ(Cell(3, 19), firstAscending);
    EXPECT_EQ(SD_honbun_changed(), 1);
    // The menu's sort (key + 1000) keeps the direction, twice.
    list->SortBy(1002);
    EXPECT_EQ(GetSettingInt(kSetListSortDirection), 1);
    list->SortBy(1002);
    EXPECT_EQ(GetSettingInt(kSetListSortDirection), 1);
    // A header click on the same key after a menu sort flips it.
    emit grid->columnClicked(3);
    EXPECT_EQ(GetSettingInt(kSetListSortDirection), 0);
    EXPECT_EQ(Cell(3, 0), firstAscending);
    // Columns without a key do nothing.
    const std::vector<std::string> before = TextColumn();
    emit grid->columnClicked(0);
    emit grid->columnClicked(7);
    emit grid->columnClicked(12);
    EXPECT_EQ(TextColumn(), before);
    EXPECT_EQ(list->LastSortKey(), 2);
}

TEST_F(ListDlgTest, SortKeepsDerivedHaikuBehindTheirParent)
{
    struct Case {
        int column;
        int key;
    } cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 10}, {6, 11}};
    for (const Case& c : cases) {
        for (int pass = 0; pass < 2; ++pass) {
            emit list->Grid()->columnClicked(c.column);
            EXPECT_EQ(list->LastSortKey(), c.key);
            const std::vector<std::string> texts = TextColumn();
            auto child = std::find(texts.begin(), texts.end(), std::string("　閑さや岩にしみ入る蝉の声"));
            ASSERT_NE(child, texts.end());
            ASSERT_NE(child, texts.begin());
            EXPECT_EQ(*(child - 1), std::string("山寺や石にしみつく蝉の声")) << c.column << " pass " << pass;
            EXPECT_EQ(Cell(0, static_cast<int>(child - texts.begin())).back(), '*');
        }
    }
}

TEST_F(ListDlgTest, SortingAnEmptyNotebookDoesNothing)
{
    SD_honbun_table()->Create();
    ShowAllHaiku();
    list->Refill(0);
    SD_honbun_setchanged(0);
    list->SortBy(0);
    EXPECT_EQ(SD_honbun_changed(), 0);
    EXPECT_EQ(list->LastSortKey(), -1);
}

TEST_F(ListDlgTest, ColumnLayoutThroughTheSettings)
{
    CSpreadList* grid = list->Grid();
    grid->SetColumnWidth(0, 44);
    grid->SetColumnWidth(17, 77);
    int order[kListColumnCount];
    for (int i = 0; i < kListColumnCount; ++i) order[i] = kListColumnCount - 1 - i;
    ASSERT_EQ(grid->SetColumnOrderArray(kListColumnCount, order), 1);
    SaveColumnLayout();
    const int32_t* widths = GetSettingInts(kSetListColumns);
    const int32_t* stored = GetSettingInts(kSetListColumnOrder);
    EXPECT_EQ(widths[0], 44);
    EXPECT_EQ(widths[17], 77);
    for (int i = 0; i < kListColumnCount; ++i) EXPECT_EQ(stored[i], order[i]) << i;
    // Loaded back into the column table.
    ResetListColumns();
    LoadColumnWidths();
    EXPECT_EQ(ListColumns()[0].width, 44);
    EXPECT_EQ(ListColumns()[17].width, 77);
    // A refill binds with them and the stored order.
    list->Refill(0);
    int after[kListColumnCount];
    grid->GetColumnOrderArray(after, kListColumnCount);
    for (int i = 0; i < kListColumnCount; ++i) EXPECT_EQ(after[i], order[i]) << i;
    EXPECT_EQ(grid->GetColumnWidth(17), 77);
    // A first stored width of 0 keeps the table's widths.
    int32_t zero[kSettingColumnRoom] = {};
    SetSetting(kSetListColumns, zero);
    ResetListColumns();
    LoadColumnWidths();
    EXPECT_EQ(ListColumns()[0].width, 60);
    EXPECT_EQ(ListColumns()[1].width, 360);
}

TEST_F(ListDlgTest, VerticalPaneLayout)
{
    list->show();
    processEvents();
    SetSettingInt(kSetVerticalView, 1);
    list->Layout();
    EXPECT_TRUE(list->Preview()->isVisible());
    EXPECT_EQ(list->Preview()->geometry(), QRect(0, 0, 98, 600));
    EXPECT_EQ(list->Grid()->geometry(), QRect(100, 0, 1100, 600));
    SetSettingInt(kSetVerticalView, 0);
    list->Layout();
    EXPECT_FALSE(list->Preview()->isVisible());
    EXPECT_EQ(list->Grid()->geometry(), QRect(0, 0, 1200, 600));
    // Off, a selection change draws nothing; on again, the pane shows the
    // selected haiku.
    list->Grid()->SetItemState(-1, 0, kSpreadSelected);
    list->Grid()->SetItemState(7, kSpreadSelected, kSpreadSelected);
    processEvents();
    SetSettingInt(kSetVerticalView, 1);
    list->Grid()->SetItemState(-1, 0, kSpreadSelected);
    list->Grid()->SetItemState(8, kSpreadSelected, kSpreadSelected);
    processEvents();
    list->Layout();
    EXPECT_EQ(list->PreviewText(), std::string("春の海終日のたりのたりかな"));
    EXPECT_EQ(list->Preview()->Text(), list->PreviewText());
    // No selection clears the pane.
    list->Grid()->SetItemState(-1, 0, kSpreadSelected);
    processEvents();
    EXPECT_EQ(list->Preview()->Text(), " ");
    EXPECT_EQ(list->LastPreviewRow(), -1);
}

TEST_F(ListDlgTest, EscStaysInTheGrid)
{
    QDialog dialog;
    list->setParent(&dialog);
    list->show();
    showAt(&dialog, 800, 400);
    list->Grid()->setFocus();
    processEvents();
    QTest::keyClick(list->Grid(), Qt::Key_Escape);
    processEvents();
    EXPECT_TRUE(dialog.isVisible());
    list->setParent(nullptr);
}

}  // namespace
