// The Spread grid as a widget (offscreen, QTest): the keyboard filter and its
// mask, mouse callbacks, in-cell editors and the reasons they end with, the
// cell cursor's frame, the display and selection callbacks, owner colours
// set while painting, the header (alignment, multi-row cells), columns
// fitted to a text at every font size until the user sizes them, and that a
// grid over 100,000 records only ever asks for the rows on screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QHelpEvent>
#include <QFontMetrics>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/color/SpreadCombo.h"
#include "base/color/SpreadEdit.h"
#include "base/color/SpreadHeader.h"
#include "base/color/SpreadList.h"
#include "base/core/BitSet.h"
#include "base/core/ZfvTable.h"
#include "platform/text/qt/QtText.h"
#include "support/qt/GuiTest.h"
#include "support/qt/GuiTestBase.h"

using testsupport::colorRefAt;
using testsupport::grabImage;
using testsupport::processEvents;

namespace {

void fillTable(CZfvTable& table, int n)
{
    CZfvTable rec;
    for (int k = 0; k < n; ++k) {
        rec.Reset();
        rec.SetString(1, ("r" + std::to_string(k)).c_str());
        table.SetTable(static_cast<uint32_t>(k), &rec);
    }
}

const SpreadColumnDef kColumns[] = {
    {"番号", 60, SpreadRight, 1},
    {"俳句", 120, SpreadLeft, kSpreadCallbackFlag | 1},
    {"季節", 80, SpreadLeft, kSpreadCallbackFlag | 2},
    {nullptr, 0, 0, 0},
};

class SpreadList : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        fillTable(table, 50);
        grid = std::make_unique<CSpreadList>(nullptr, 0);
    }
    void bind(std::uint32_t exStyle = 0)
    {
        ASSERT_EQ(grid->SetData(&table, kColumns, text(), nullptr, exStyle, 0x000000, 0xFFFFFF), 1);
        showAt(grid.get(), 320, 200);
        grid->activateWindow();
        (void)QTest::qWaitForWindowActive(grid.get());
        grid->setFocus();
        processEvents();
    }
    SpreadTextFn text()
    {
        return [this](CSpreadList* g, int record, uint32_t data, int textOnly, int row, char* out) {
            ++(textOnly ? textOnlyCalls : paintCalls);
            if (colourRows && !textOnly && record % 2 == 0) g->SetRowColors(row, kNoColor, 0xCCFFCC);
            if (seasonText && data == 2)
                std::snprintf(out, kSpreadTextBytes, "%s", seasonText);
            else
                std::snprintf(out, kSpreadTextBytes, "c%u-%d", data, record);
            return 0;
        };
    }
    QPoint cellCentre(int column, int row)
    {
        SpreadRect r{};
        EXPECT_EQ(grid->GetCellRect(column, row, 0, &r), 1);
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    void click(int column, int row, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mouseClick(grid->viewport(), b, {}, cellCentre(column, row));
        processEvents();
    }

    CZfvTable table;
    std::unique_ptr<CSpreadList> grid;
    int paintCalls = 0;
    int textOnlyCalls = 0;
    bool colourRows = false;
    const char* seasonText = nullptr;  // every cell of column 2, when set
};

}  // namespace

TEST_F(SpreadList, KeyMask)
{
    bind();
    struct Case {
        const char* name;
        std::uint32_t mask;
        int result;  // what the key callback answers
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        std::vector<std::uint32_t> seen;  // the codes the callback gets
        bool listMoves;                   // the key reached the list (Down moves the focus)
    } cases[] = {
        {"-1 swallows every key", spreadkey::All, 1, Qt::Key_Down, {}, {}, false},
        {"Esc and Enter: Esc", 0x60, 1, Qt::Key_Escape, {}, {0x20}, false},
        {"Esc and Enter: Shift+Esc", 0x60, 1, Qt::Key_Escape, Qt::ShiftModifier, {0x20}, false},
        {"Esc and Enter: Ctrl+Enter", 0x60, 1, Qt::Key_Return, Qt::ControlModifier, {0x40}, false},
        {"Esc and Enter: Alt+Enter", 0x60, 1, Qt::Key_Return, Qt::AltModifier, {0x40}, false},
        {"Esc and Enter: Down does not reach it", 0x60, 1, Qt::Key_Down, {}, {}, true},
        // With modifier bits in the mask the Shift key itself is reported too.
        {"modifier bits in the mask", 0x60 | spreadkey::Shift, 1, Qt::Key_Escape, Qt::ShiftModifier,
         {spreadkey::Shift, 0x20 | spreadkey::Shift}, false},
        {"any key with its code", spreadkey::AnyKey | spreadkey::Del, 1, Qt::Key_Delete, {},
         {spreadkey::Del | (0x2Eu << 16)}, false},
        {"callback declines: the list moves", spreadkey::Down, 0, Qt::Key_Down, {}, {spreadkey::Down},
         true},
        {"callback consumes: the list stays", spreadkey::Down, 1, Qt::Key_Down, {}, {spreadkey::Down},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> seen;
        grid->SetCallbacks(nullptr, nullptr, nullptr, nullptr,
                           [&](CSpreadList*, std::uint32_t code) {
                               seen.push_back(code);
                               return c.result;
                           },
                           c.mask);
        grid->SetItemState(5, kSpreadFocused | kSpreadSelected, kSpreadFocused | kSpreadSelected);
        QTest::keyClick(grid.get(), c.key, c.mods);
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(grid->GetFocusedRow() != 5, c.listMoves);
    }
}

// Home and End go to the first and last row, as in a report list; with
// Shift the selection runs from the row the keys started on, with Ctrl only
// the focus moves.
TEST_F(SpreadList, HomeAndEndGoToTheFirstAndLastRow)
{
    bind();
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int focused;
        int selected;  // rows selected afterwards
    } cases[] = {
        {Qt::Key_End, {}, 49, 1},
        {Qt::Key_Home, {}, 0, 1},
        {Qt::Key_End, Qt::ControlModifier, 49, 1},  // row 20 stays selected
        {Qt::Key_Home, Qt::ControlModifier, 0, 1},
        {Qt::Key_End, Qt::ShiftModifier, 49, 30},
        {Qt::Key_Home, Qt::ShiftModifier, 0, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QTest::toString(QKeySequence(c.key | c.mods)));
        // On row 20 by keys, so that a Shift selection starts there.
        grid->SetItemState(-1, 0, kSpreadSelected);
        grid->SetItemState(19, kSpreadFocused | kSpreadSelected, kSpreadFocused | kSpreadSelected);
        QTest::keyClick(grid.get(), Qt::Key_Down);
        ASSERT_EQ(grid->GetFocusedRow(), 20);
        QTest::keyClick(grid.get(), c.key, c.mods);
        processEvents();
        EXPECT_EQ(grid->GetFocusedRow(), c.focused);
        EXPECT_EQ(grid->IsRowSelected(c.focused), !(c.mods & Qt::ControlModifier));
        EXPECT_EQ(grid->GetSelectedCount(), c.selected);
    }
    // The view follows the row.
    grid->SetItemState(-1, 0, kSpreadSelected);
    grid->SetItemState(0, kSpreadFocused | kSpreadSelected, kSpreadFocused | kSpreadSelected);
    QTest::keyClick(grid.get(), Qt::Key_End);
    processEvents();
    EXPECT_TRUE(grid->viewport()->rect().intersects(grid->visualRect(grid->model()->index(49, 1))));
}

TEST_F(SpreadList, MouseCallbacksAndClicksBesideTheCells)
{
    // Only two rows: most of the viewport lies beside the cells.
    CZfvTable small;
    fillTable(small, 2);
    ASSERT_EQ(grid->SetData(&small, kColumns, text(), nullptr, 0, 0, 0xFFFFFF), 1);
    showAt(grid.get(), 320, 200);
    grid->SetItemState(0, kSpreadSelected, kSpreadSelected);
    struct Hit {
        int x, y, column, row;
        SpreadRect cell;
    };
    std::vector<Hit> hits;
    grid->SetCallbacks(
        [&](CSpreadList*, int x, int y, SpreadRect cell, int column, int row) {
            hits.push_back({x, y, column, row, cell});
        },
        nullptr, nullptr, nullptr, nullptr, 0);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(100, 150));
    EXPECT_TRUE(hits.empty());
    EXPECT_EQ(grid->GetSelectedRows(), std::vector<int>{0});

    click(2, 1);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].column, 2);
    EXPECT_EQ(hits[0].row, 1);
    SpreadRect expected{};
    grid->GetCellRect(2, 1, 0, &expected);
    EXPECT_EQ(hits[0].cell.left, expected.left);
    EXPECT_EQ(hits[0].cell.bottom, expected.bottom);
    // The list never saw the click: the selection stays.
    EXPECT_EQ(grid->GetSelectedRows(), std::vector<int>{0});

    // Without a callback for the button the list selects as usual.
    grid->SetCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    click(1, 1);
    EXPECT_EQ(grid->GetSelectedRows(), std::vector<int>{1});
}

// A list whose rows open records, in a dialog with a default button: a
// double click on a row or Enter on the selection opens the record the row
// shows, not the row number; Enter with nothing selected opens nothing; Esc
// and Enter never reach the dialog.
TEST_F(SpreadList, RowsOpenTheirRecordsByDoubleClickOrEnter)
{
    QDialog dialog;
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    auto* list = new CSpreadList(&dialog, 0);
    list->setGeometry(0, 30, 320, 200);
    CBitSet shown(8);
    for (int record : {3, 7, 20}) shown.Set(record);
    ASSERT_EQ(list->SetData(&table, kColumns, text(), &shown, 0, 0, 0xFFFFFF), 1);
    std::vector<int> opened;
    list->SetOpenRecord([&](int record) { opened.push_back(record); });
    showAt(&dialog, 320, 240);
    list->setFocus();
    processEvents();

    auto doubleClick = [list](int row) {
        SpreadRect r{};
        ASSERT_EQ(list->GetCellRect(1, row, 0, &r), 1);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                           QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    };
    const struct {
        const char* what;
        int selected;  // -1: no row
        std::function<void()> act;
        std::vector<int> opened;
    } cases[] = {
        {"double click on the second row", -1, [&] { doubleClick(1); }, {7}},
        {"double click beside the rows", -1,
         [&] { QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(100, 180)); }, {}},
        {"Enter on the third row", 2, [&] { QTest::keyClick(list, Qt::Key_Return); }, {20}},
        {"Enter with nothing selected", -1, [&] { QTest::keyClick(list, Qt::Key_Return); }, {}},
        {"Esc", 0, [&] { QTest::keyClick(list, Qt::Key_Escape); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        opened.clear();
        list->SetItemState(-1, 0, kSpreadSelected);
        if (c.selected >= 0) list->SetItemState(c.selected, kSpreadSelected, kSpreadSelected);
        EXPECT_EQ(list->SelectedRecord(), c.selected < 0 ? -1 : list->RowRecord(c.selected));
        c.act();
        processEvents();
        EXPECT_EQ(opened, c.opened);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), 0);
    }
    EXPECT_EQ(list->RowRecord(0), 3);
    EXPECT_EQ(list->RowRecord(-1), -1);
}

TEST_F(SpreadList, EditBoxEndsWithItsReasons)
{
    bind();
    struct End {
        int reason, column, row;
        std::string text;
    };
    std::vector<End> ends;
    std::vector<std::pair<int, int>> clicks;
    auto onEnd = [&](CSpreadList*, int reason, int column, int row, const char* text) {
        ends.push_back({reason, column, row, text});
    };
    grid->SetCallbacks([&](CSpreadList*, int, int, SpreadRect, int c, int r) { clicks.push_back({c, r}); },
                       nullptr, nullptr, nullptr, nullptr, 0);
    ASSERT_EQ(grid->BeginEdit(1, 2, onEnd, "句"), 1);
    processEvents();
    ASSERT_TRUE(grid->IsEditActive());
    CSpreadEdit* box = grid->GetEditBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetWindowText(), "句");
    EXPECT_EQ(box->GetLimitText(), 256);
    EXPECT_TRUE(box->EditWidget()->hasFocus());

    // A click on another cell ends the edit first, with reason 2.
    click(0, 4);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].reason, kSpreadEndClick);
    EXPECT_EQ(ends[0].column, 1);
    EXPECT_EQ(ends[0].row, 2);
    EXPECT_EQ(ends[0].text, "句");
    EXPECT_EQ(clicks, (std::vector<std::pair<int, int>>{{0, 4}}));
    EXPECT_TRUE(grid->IsEditActive());  // the callback decides what happens

    // A click on the edited cell itself does not end it.
    ends.clear();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(1, 2) + QPoint(0, 0));
    processEvents();

    struct KeyCase {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int reason;
    } keys[] = {{Qt::Key_Return, {}, 13}, {Qt::Key_Escape, {}, 27}, {Qt::Key_Tab, {}, 9},
                {Qt::Key_Tab, Qt::ShiftModifier, 25}, {Qt::Key_Up, {}, 38}, {Qt::Key_Down, {}, 40}};
    for (const KeyCase& k : keys) {
        ends.clear();
        QTest::keyClick(box->EditWidget(), k.key, k.mods);
        EXPECT_TRUE(ends.empty());  // posted, not called
        processEvents();
        ASSERT_EQ(ends.size(), 1u) << k.reason;
        EXPECT_EQ(ends[0].reason, k.reason);
    }
    // Moving the box to another cell reuses it.
    ASSERT_EQ(grid->BeginEdit(2, 3, onEnd, nullptr), 1);
    EXPECT_EQ(grid->GetEditBox(), box);
    EXPECT_EQ(box->GetWindowText(), "c2-3");  // the cell's own text
    ends.clear();
    QTest::keyClicks(box->EditWidget(), "x");
    QTest::keyClick(box->EditWidget(), Qt::Key_Return);
    processEvents();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].text, "x");
    EXPECT_EQ(ends[0].row, 3);

    grid->EndEdit();
    processEvents();
    EXPECT_FALSE(grid->IsEditActive());
    EXPECT_EQ(grid->GetEditBox(), nullptr);
    EXPECT_EQ(ends.size(), 1u);  // no report after EndEdit
    EXPECT_EQ(grid->BeginEdit(3, 0, onEnd, nullptr), 0);
    EXPECT_EQ(grid->BeginEdit(0, 50, onEnd, nullptr), 0);
}

TEST_F(SpreadList, EditBoxLosingTheFocusReportsReasonOne)
{
    bind();
    std::vector<int> reasons;
    ASSERT_EQ(grid->BeginEdit(1, 1, [&](CSpreadList*, int reason, int, int, const char*) { reasons.push_back(reason); },
                              "a"),
              1);
    processEvents();
    grid->setFocus();
    processEvents();
    EXPECT_EQ(reasons, std::vector<int>{kSpreadEndFocus});
}

TEST_F(SpreadList, ComboBoxKeysAndSelection)
{
    bind();
    struct End {
        int reason;
        std::string text;
        int index;
    };
    std::vector<End> ends;
    const char* items[] = {"なし", "春", "夏", nullptr};
    auto onEnd = [&](CSpreadList*, int reason, int, int, const char* text, int index) {
        ends.push_back({reason, text, index});
    };
    EXPECT_EQ(grid->BeginCombo(1, 1, onEnd, items, 0, 3), 0);  // unknown type
    ASSERT_EQ(grid->BeginCombo(1, 1, onEnd, items, 1, 2), 1);
    processEvents();
    CSpreadCombo* combo = grid->GetComboBox();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(grid->IsComboActive(), 2);
    EXPECT_EQ(combo->GetCount(), 3);
    EXPECT_EQ(combo->GetCurSel(), 1);

    QTest::keyClick(combo, Qt::Key_Down);  // moves the selection, posts nothing
    processEvents();
    EXPECT_TRUE(ends.empty());
    EXPECT_EQ(combo->GetCurSel(), 2);
    QTest::keyClick(combo, Qt::Key_Up, Qt::ShiftModifier);
    processEvents();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].reason, 38);
    EXPECT_EQ(combo->GetCurSel(), 2);
    QTest::keyClick(combo, Qt::Key_Return);
    processEvents();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[1].reason, 13);
    EXPECT_EQ(ends[1].index, 2);
    EXPECT_EQ(ends[1].text, "夏");

    // Opening the combo closed nothing else; opening the edit box closes it.
    ASSERT_EQ(grid->BeginEdit(0, 0, nullptr, nullptr), 1);
    EXPECT_EQ(grid->IsComboActive(), 0);
    ASSERT_EQ(grid->BeginComboWithText(2, 2, onEnd, items, "春", 1), 1);
    EXPECT_FALSE(grid->IsEditActive());
    EXPECT_EQ(grid->GetComboBox()->GetCurSel(), 1);
    ASSERT_EQ(grid->BeginComboWithText(2, 2, onEnd, items, "秋", 1), 1);
    EXPECT_EQ(grid->GetComboBox()->GetCurSel(), -1);
    EXPECT_EQ(grid->GetComboBox()->GetWindowText(), "秋");
    grid->EndCombo();
    EXPECT_EQ(grid->IsComboActive(), 0);
}

TEST_F(SpreadList, CursorFrameMoves)
{
    bind();
    grid->SetAllColors(0xFF0000, 0x00FFFF);  // blue text on yellow
    auto framed = [&](int column, int row) {
        const QImage img = grabImage(grid->viewport());
        SpreadRect r{};
        grid->GetCellRect(column, row, 0, &r);
        const int midX = (r.left + r.right) / 2;
        return colorRefAt(img, midX, r.top) == 0 && colorRefAt(img, r.left + 1, r.top + 3) == 0 &&
               colorRefAt(img, midX, r.bottom - 2) == 0;
    };
    EXPECT_FALSE(framed(1, 1));
    EXPECT_EQ(grid->SetCursor(1, 1), 1);
    EXPECT_TRUE(framed(1, 1));
    EXPECT_EQ(grid->SetCursor(2, 3), 1);
    EXPECT_FALSE(framed(1, 1));
    EXPECT_TRUE(framed(2, 3));
    EXPECT_EQ(grid->SetCursor(3, 0), 0);
    EXPECT_EQ(grid->SetCursor(0, 50), 0);
    EXPECT_EQ(grid->CursorColumn(), 2);
    grid->HideCursor();
    EXPECT_FALSE(framed(2, 3));

    // Showing the cursor far down scrolls its row into view.
    EXPECT_EQ(grid->SetCursor(0, 40), 1);
    processEvents();
    EXPECT_LE(grid->GetTopIndex(), 40);
    EXPECT_GE(grid->GetTopIndex() + grid->GetCountPerPage(), 40);
    EXPECT_TRUE(framed(0, 40));
}

TEST_F(SpreadList, DisplayAndSelectionCallbacks)
{
    std::vector<SpreadCacheHint> hints;
    std::vector<std::string> order;
    grid->CacheHintCallback = [&](CSpreadList*, const SpreadCacheHint& h) {
        hints.push_back(h);
        order.push_back("display");
    };
    grid->SelChangeCallback = [&](CSpreadList*) { order.push_back("selection"); };
    bind();
    ASSERT_FALSE(hints.empty());
    EXPECT_EQ(hints.back().from, 0);
    const int perPage = grid->GetCountPerPage();
    EXPECT_EQ(hints.back().to, perPage);

    // Scrolling changes the visible rows.
    hints.clear();
    grid->verticalScrollBar()->setValue(10);
    processEvents();
    ASSERT_FALSE(hints.empty());
    EXPECT_EQ(hints.back().from, 10);
    EXPECT_EQ(hints.back().to, 10 + perPage);

    // A taller list shows more rows.
    hints.clear();
    grid->resize(320, 300);
    processEvents();
    ASSERT_FALSE(hints.empty());
    EXPECT_GT(hints.back().to - hints.back().from, perPage);

    // Every change of the selection: the selection callback, then the display callback.
    order.clear();
    grid->SetItemState(12, kSpreadSelected, kSpreadSelected);
    EXPECT_EQ(order, (std::vector<std::string>{"selection", "display"}));
    order.clear();
    click(0, 13);
    EXPECT_EQ(order, (std::vector<std::string>{"selection", "display"}));
    EXPECT_EQ(grid->GetSelectedRows(), std::vector<int>{13});
    order.clear();
    grid->SetItemState(-1, 0, kSpreadSelected);
    EXPECT_EQ(order, (std::vector<std::string>{"selection", "display"}));
    EXPECT_EQ(grid->GetSelectedCount(), 0);

    // Rebinding to fewer rows changes what is visible too.
    hints.clear();
    CZfvTable none;
    ASSERT_EQ(grid->SetData(&none, nullptr, text(), nullptr, 0, 0, 0xFFFFFF), 1);
    processEvents();
    ASSERT_FALSE(hints.empty());
    EXPECT_EQ(hints.back().to, hints.back().from - 1);
}

TEST_F(SpreadList, SelectionOperations)
{
    bind();
    grid->SetItemState(-1, kSpreadSelected, kSpreadSelected);
    EXPECT_EQ(grid->GetSelectedCount(), 50);
    grid->SetItemState(3, 0, kSpreadSelected);
    grid->SetItemState(7, 0, kSpreadSelected);
    EXPECT_EQ(grid->GetNextSelected(2), 4);
    EXPECT_EQ(grid->GetNextSelected(6), 8);
    grid->InvertSelection();
    EXPECT_EQ(grid->GetSelectedRows(), (std::vector<int>{3, 7}));
    EXPECT_EQ(grid->GetNextSelected(-1), 3);
    EXPECT_EQ(grid->GetNextSelected(7), -1);
    grid->SetItemState(9, kSpreadFocused, kSpreadFocused);
    EXPECT_EQ(grid->GetItemState(9, kSpreadFocused | kSpreadSelected), kSpreadFocused);
    EXPECT_EQ(grid->GetItemState(3, kSpreadSelected), kSpreadSelected);

    CSpreadList single(nullptr, CSpreadList::StyleSingleSel);
    ASSERT_EQ(single.SetData(&table, kColumns, nullptr, nullptr, 0, 0, 0xFFFFFF), 1);
    single.SetItemState(1, kSpreadSelected, kSpreadSelected);
    single.SetItemState(2, kSpreadSelected, kSpreadSelected);
    EXPECT_EQ(single.GetSelectedRows(), std::vector<int>{2});
}

TEST_F(SpreadList, OwnerColoursTheRowItPaints)
{
    colourRows = true;
    bind();
    processEvents();
    const QImage img = grabImage(grid->viewport());
    SpreadRect even{}, odd{};
    grid->GetCellRect(2, 0, 0, &even);
    grid->GetCellRect(2, 1, 0, &odd);
    EXPECT_EQ(colorRefAt(img, even.right - 3, even.top + 2), 0xCCFFCCu);
    EXPECT_EQ(colorRefAt(img, odd.right - 3, odd.top + 2), 0xFFFFFFu);
    // Text asked for by the owner does not colour anything.
    ColorRef t = 0, b = 0;
    grid->GetCellColors(0, 3, &t, &b);
    const int before = textOnlyCalls;
    EXPECT_STREQ(grid->GetCellText(1, 3), "c1-3");
    EXPECT_EQ(textOnlyCalls, before + 1);
}

TEST_F(SpreadList, HeaderColoursAndAlignment)
{
    bind();
    CSpreadHeader* header = grid->GetHeader();
    grid->SetHeaderColors(-1, 0x000000, 0xFFFFFF);
    EXPECT_EQ(header->backgrounds[1000], 0xFFFFFFu);  // all 1024 slots
    grid->SetHeaderColors(3, 0x0000FF, 0x0000FF);     // past the last column
    EXPECT_EQ(header->backgrounds[3], 0xFFFFFFu);
    grid->SetHeaderColors(0, kNoColor, 0xEEEEEE);
    EXPECT_EQ(header->textColours[0], 0x000000u);
    EXPECT_EQ(header->backgrounds[0], 0xEEEEEEu);

    // Column 0 is right-aligned: with alignment -1 its title sits at the
    // right; after SetHeaderAlign(-1, 0) at the left.
    auto inkSpan = [&]() {
        const QImage img = grabImage(header);
        const int w = header->sectionSize(0);
        int first = w, last = -1;
        for (int x = 1; x < w - 2; ++x)
            for (int y = 2; y < img.height() - 2; ++y)
                if (colorRefAt(img, x, y) != 0xEEEEEEu) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        return std::make_pair(first, last);
    };
    auto right = inkSpan();
    EXPECT_GT(right.first, header->sectionSize(0) / 2 - 10);
    grid->SetHeaderAlign(-1, 0);
    auto left = inkSpan();
    EXPECT_LT(left.first, 8);
    EXPECT_EQ(header->alignments[700], 0);
    grid->SetHeaderAlign(3, 2);
    EXPECT_EQ(header->alignments[3], 0);
}

TEST_F(SpreadList, MultiRowHeaderCells)
{
    bind();
    CSpreadHeader* header = grid->GetHeader();
    header->SetMultiRowMode(1, 1, 3);  // unit height 9
    EXPECT_EQ(header->UnitHeight(), 9);
    header->SetMultiRowCell(0, 0, "上", 1, 1, 0x000000, 0x0000FF);
    header->SetMultiRowCell(0, 1, "下", 2, 1, 0x000000, 0x00FF00);
    header->SetMultiRowCell(0, 16, "ignored", 1, 0, 0, 0);
    EXPECT_EQ(header->RowSpan(0), 1);
    EXPECT_EQ(header->RowSpan(1), 2);
    processEvents();
    const QImage img = grabImage(header);
    const unsigned face = GetSysColor(SysColor::BtnFace);
    for (int y = 0; y < 8; ++y) EXPECT_EQ(colorRefAt(img, 2, y), 0x0000FFu) << y;
    EXPECT_EQ(colorRefAt(img, 2, 8), face);  // the separator line
    for (int y = 9; y < 27; ++y) EXPECT_EQ(colorRefAt(img, 2, y), 0x00FF00u) << y;
    EXPECT_GE(header->height(), 27);
    header->SetMultiRowMode(0, 0, 0);
    EXPECT_EQ(header->IsMultiRow(), 0);
}

TEST_F(SpreadList, FontSizes)
{
    bind();
    EXPECT_EQ(grid->GetFontSize(), 3);
    for (int bad : {10, -1}) {
        grid->SetFontSize(bad);
        EXPECT_EQ(grid->GetFontSize(), 3);
    }
    const int small = grid->RowHeight();
    grid->SetFontSize(9);
    EXPECT_EQ(grid->GetFontSize(), 9);
    EXPECT_GT(grid->RowHeight(), small);
    // Every row is laid out at the new height.
    for (int row : {0, 3, 10}) {
        const QRect cell = grid->visualRect(grid->model()->index(row, 0));
        EXPECT_EQ(cell.top(), row * grid->RowHeight()) << row;
        EXPECT_EQ(cell.height(), grid->RowHeight()) << row;
    }
    EXPECT_EQ(grid->font().pixelSize(), 24);
    grid->SetFontFace("ＭＳ 明朝");
    EXPECT_EQ(grid->GetFontFace(), "ＭＳ 明朝");
    EXPECT_EQ(grid->font().pixelSize(), 24);
    // The header paints with the new face (it reads the list's fonts).
    grid->SetFontFace("ＭＳ ゴシック");
    const QImage header = grid->horizontalHeader()->grab().toImage();
    EXPECT_FALSE(header.isNull());
    EXPECT_EQ(grid->font().family(), grid->GetSlotFont(9)->family());
}

// A column at its default width grows until the text fits a cell unelided;
// a column the user has sized, or a text that fits already, keeps the width.
TEST_F(SpreadList, DefaultColumnFitsTheWidestText)
{
    bind();
    grid->SetFontSize(9);
    const char* const wide = "昭和64年12月31日";
    const int needed = QFontMetrics(grid->font()).horizontalAdvance(qFromCp932(wide));
    const struct {
        const char* what;
        int width;
        const char* text;
        bool grows;
    } kCases[] = {
        {"default, text wider", 80, wide, true},
        {"default, text fits", 80, "春", false},
        {"sized by the user", 79, wide, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        grid->SetColumnWidth(2, c.width);
        grid->FitDefaultColumn(2, 80, c.text);
        if (c.grows) {
            EXPECT_GT(grid->GetColumnWidth(2), needed);
            // The cell draws the text whole, without an ellipsis.
            const QRect cell = grid->visualRect(grid->model()->index(0, 2));
            EXPECT_GE(cell.width() - 2 * 4, needed);
        } else {
            EXPECT_EQ(grid->GetColumnWidth(2), c.width);
        }
    }
}

// A fitted column follows every change of the font, down as well as up, to
// the larger of its default and the narrowest width whose cells paint the
// text whole (grid line, padding and the elision counted, as the cell
// paints it); a width the user gives it stays at every size; what is stored
// for a fitted column is its default.
TEST_F(SpreadList, FittedColumnFollowsTheFontUntilTheUserSizesIt)
{
    seasonText = "昭和64年12月31日";
    bind(kSpreadExGridLines);
    const std::string whole = qFromCp932(seasonText).toStdString();
    const auto shown = [this] { return testsupport::paintedCellText(grid.get(), 2, 0).toStdString(); };
    constexpr int kDefault = 80;
    constexpr int kUsers = 150;
    grid->SetColumnWidth(2, kDefault);
    const struct {
        const char* what;
        int slot;
        bool userSizes;  // the user gives the column kUsers first
        bool fitted;
    } kSteps[] = {
        {"largest font: wider than the default", 9, false, true},
        {"smallest font: back to the default", 0, false, true},
        {"middle font", 5, false, true},
        {"largest font again", 9, false, true},
        {"sized by the user", 9, true, false},
        {"the user's width at another size", 3, false, false},
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.what);
        if (step.userSizes) grid->SetColumnWidth(2, kUsers);
        grid->SetFontSize(step.slot);
        EXPECT_EQ(grid->FitDefaultColumn(2, kDefault, seasonText), step.fitted);
        const int width = grid->GetColumnWidth(2);
        if (!step.fitted) {
            EXPECT_EQ(width, kUsers);
            EXPECT_EQ(grid->GetStoredColumnWidth(2), kUsers);
            continue;
        }
        EXPECT_EQ(shown(), whole);
        EXPECT_EQ(grid->GetStoredColumnWidth(2), kDefault);
        if (width == kDefault) {
            EXPECT_LE(grid->GetWidthToShow(2, seasonText), kDefault);
        } else {
            // No wider than the date needs: a pixel less cuts it.
            grid->SetColumnWidth(2, width - 1);
            EXPECT_NE(shown(), whole);
            grid->SetColumnWidth(2, width);
        }
    }
}

// A cell offers its whole text as a tip only when the cell cuts it; a line
// break, painted as a space, does not count as a cut.
TEST_F(SpreadList, TipOnlyForACutCell)
{
    const char* const longText = "古池や蛙飛び込む水の音閑かさや岩にしみ入る蝉の声";
    const std::string longWithBreak = std::string("古池や\r\n") + longText;
    const struct {
        const char* what;
        const char* text;
        bool tip;
    } kCases[] = {
        {"fits", "古池や", false},
        {"fits, with a line break", "古池や\r\n蛙", false},
        {"fits, with a line feed", "古池や\n蛙", false},
        {"cut", longText, true},
        {"cut, with a line break", longWithBreak.c_str(), true},
    };
    bind(kSpreadExGridLines | kSpreadExInfoTip);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        QToolTip::hideText();
        (void)testsupport::waitFor([] { return !QToolTip::isVisible(); });
        ASSERT_FALSE(QToolTip::isVisible());
        seasonText = c.text;
        grid->viewport()->update();
        const QString painted = testsupport::paintedCellText(grid.get(), 2, 0);
        EXPECT_EQ(painted != qFromCp932(c.text).replace(QChar('\r'), QChar(' ')).replace(QChar('\n'), QChar(' ')),
                  c.tip)
            << painted.toStdString();
        const QPoint at = cellCentre(2, 0);
        QHelpEvent help(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &help);
        EXPECT_EQ(QToolTip::isVisible(), c.tip);
        if (c.tip) {
            EXPECT_EQ(QToolTip::text(), qFromCp932(c.text));
        }
    }
    QToolTip::hideText();
    seasonText = nullptr;
}

TEST_F(SpreadList, GeometryAndColumns)
{
    bind();
    SpreadRect r{};
    EXPECT_EQ(grid->GetCellRect(0, 0, 0, &r), 1);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 60);
    EXPECT_EQ(r.bottom - r.top, grid->RowHeight());
    EXPECT_EQ(grid->GetCellRect(1, 0, 1, &r), 1);
    EXPECT_EQ(r.right, grid->viewport()->width());
    EXPECT_EQ(grid->GetCellRect(1, 0, 2, &r), 1);
    EXPECT_EQ(r.bottom, grid->viewport()->height());
    EXPECT_EQ(grid->GetCellRect(1, 45, 0, &r), 0);  // not visible
    EXPECT_EQ(r.right, 0);                          // cleared
    EXPECT_EQ(grid->GetCellRect(1, 0, 3, &r), 0);

    int column = -9, top = -9;
    grid->GetTopLeftCell(&column, &top);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(top, 0);

    int order[3] = {2, 0, 1};
    EXPECT_EQ(grid->SetColumnOrderArray(3, order), 1);
    int back[3] = {};
    EXPECT_EQ(grid->GetColumnOrderArray(back, 3), 3);
    EXPECT_EQ(std::vector<int>(back, back + 3), std::vector<int>(order, order + 3));
    int bad[3] = {0, 0, 1};
    EXPECT_EQ(grid->SetColumnOrderArray(3, bad), 0);
    // Rebinding without definitions keeps the user's widths and order.
    grid->SetColumnWidth(1, 77);
    ASSERT_EQ(grid->SetData(&table, nullptr, text(), nullptr, 0, 0, 0xFFFFFF), 1);
    EXPECT_EQ(grid->GetColumnWidth(1), 77);
    EXPECT_EQ(grid->GetColumnOrderArray(back, 3), 3);
    EXPECT_EQ(back[0], 2);

    // Appending records: no new ones, then three with scrolling.
    EXPECT_EQ(grid->AppendNewRecords(0, 0xFFFFFF, -1, 1), 1);
    EXPECT_EQ(grid->GetTopIndex(), 0);
    CZfvTable rec;
    rec.SetString(1, "new");
    for (uint32_t k = 50; k < 53; ++k) table.SetTable(k, &rec);
    EXPECT_EQ(grid->AppendNewRecords(0, 0xFFFFFF, -1, 1), 1);
    processEvents();
    EXPECT_EQ(grid->GetItemCount(), 53);
    EXPECT_GE(grid->GetTopIndex() + grid->GetCountPerPage(), 52);
    EXPECT_EQ(grid->FindRecordRow(52), 52);
}

TEST_F(SpreadList, HundredThousandRowsAskOnlyForTheScreen)
{
    CZfvTable big;
    fillTable(big, 100000);
    ASSERT_EQ(grid->SetData(&big, kColumns, text(), nullptr, kSpreadExGridLines, 0, 0xFFFFFF), 1);
    showAt(grid.get(), 320, 400);
    EXPECT_EQ(grid->GetItemCount(), 100000);
    paintCalls = textOnlyCalls = 0;
    (void)grid->viewport()->grab();
    const int cells = (grid->GetCountPerPage() + 2) * 2;  // two callback columns
    EXPECT_GT(paintCalls, 0);
    EXPECT_LE(paintCalls, cells);

    grid->verticalScrollBar()->setValue(99000);
    processEvents();
    paintCalls = 0;
    (void)grid->viewport()->grab();
    EXPECT_LE(paintCalls, cells);
    EXPECT_EQ(grid->GetTopIndex(), 99000);

    // Sizing columns to their content measures the rows on screen only.
    textOnlyCalls = 0;
    grid->AutoSizeColumns(0, 99);
    EXPECT_GT(textOnlyCalls, 0);
    EXPECT_LE(textOnlyCalls, cells);
    EXPECT_GE(grid->GetColumnWidth(1), 100);  // widened to the minimum

    // Selecting and inverting everything stays a matter of ranges.
    grid->SetItemState(-1, kSpreadSelected, kSpreadSelected);
    EXPECT_EQ(grid->GetSelectedCount(), 100000);
    grid->SetItemState(500, 0, kSpreadSelected);
    grid->InvertSelection();
    EXPECT_EQ(grid->GetSelectedRows(), std::vector<int>{500});
}

TEST_F(SpreadList, ColouredGridWithMultiRowHeaderPicture)
{
    // A season-coloured notebook page with a two-level header, saved for a
    // person to look at.
    const char* seasons[] = {"新年", "春", "夏", "秋", "冬"};
    const ColorRef tints[] = {0xE0E0FF, 0xE0FFE0, 0xFFF0D0, 0xD0E8FF, 0xF8E8E8};
    const char* haiku[] = {"古池や蛙飛び込む水の音", "柿くへば鐘が鳴るなり法隆寺", "閑かさや岩にしみ入る蝉の声",
                           "菜の花や月は東に日は西に", "雪とけて村いっぱいの子どもかな"};
    CZfvTable notebook;
    for (int k = 0; k < 12; ++k) {
        CZfvTable rec;
        rec.SetString(1, haiku[k % 5]);
        rec.SetString(2, seasons[k % 5]);
        rec.SetString(3, k % 2 ? "芭蕉" : "蕪村");
        notebook.SetTable(static_cast<uint32_t>(k), &rec);
    }
    const SpreadColumnDef cols[] = {
        {"番号", 50, SpreadRight, kSpreadCallbackFlag | 0},
        {"俳句", 230, SpreadLeft, 1},
        {"季節", 60, SpreadCenter, 2},
        {"作者", 70, SpreadLeft, 3},
        {nullptr, 0, 0, 0},
    };
    auto number = [](CSpreadList*, int record, uint32_t, int, int row, char* out) {
        std::snprintf(out, kSpreadTextBytes, "%d%s", row + 1, record % 4 == 3 ? "*" : " ");
        return 0;
    };
    ASSERT_EQ(grid->SetData(&notebook, cols, number, nullptr, kSpreadExGridLines | kSpreadExInfoTip,
                            GetSysColor(SysColor::WindowText), GetSysColor(SysColor::Window)),
              1);
    grid->SetFontSize(6);
    for (int r = 0; r < 12; ++r) grid->SetRowColors(r, kNoColor, tints[r % 5]);
    grid->SetCellColors(2, 4, 0x0000C0, kNoColor);
    grid->SetColumnColors(0, 0x606060, kNoColor);
    CSpreadHeader* header = grid->GetHeader();
    header->SetMultiRowMode(1, 6, 2);  // unit 19 for the 18-pixel font, two rows
    const struct {
        int column, row;
        const char* text;
        ColorRef back;
    } cells[] = {
        {0, 0, "句帳", 0x804020}, {0, 1, "番号", 0xC08040},
        {1, 0, "句", 0x408020},   {1, 1, "俳句", 0x60C040},
        {2, 0, "分類", 0x204080}, {2, 1, "季節", 0x4080C0},
        {3, 0, "分類", 0x204080}, {3, 1, "作者", 0x4080C0},
    };
    for (const auto& c : cells) header->SetMultiRowCell(c.column, c.row, c.text, 1, 1, 0xFFFFFF, c.back);
    grid->SetItemState(2, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
    showAt(grid.get(), 440, 260);
    grid->SetCursor(3, 6);
    const std::string path = testsupport::saveGrab(grid.get(), "spread_coloured_multirow_header");
    ASSERT_FALSE(path.empty());
    const QImage img = grabImage(grid.get());
    EXPECT_EQ(colorRefAt(img, header->sectionSize(0) + 3, 2), 0x408020u);
}
