// The grid's data side without a window: row building from a record table
// with and without a record set, cell texts from fields and from the owner,
// colours, row images and values, finding the row of a record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/color/SpreadData.h"
#include "base/core/BitSet.h"
#include "base/core/ZfvTable.h"

namespace {

// A table of records keyed 0..n-1; record k has field 1 = "text k" and
// field 2 = the 4-byte value 100 + k.
void fillTable(CZfvTable& table, int n)
{
    for (int k = 0; k < n; ++k) {
        CZfvTable rec;
        rec.SetString(1, ("text " + std::to_string(k)).c_str());
        const int32_t v = 100 + k;
        rec.Set(2, 4, &v);
        ASSERT_EQ(table.SetTable(static_cast<uint32_t>(k), &rec), 0);
    }
}

const SpreadColumnDef kColumns[] = {
    {"one", 60, SpreadRight, 1},
    {"two", 80, SpreadLeft, kSpreadCallbackFlag | 7},
    {"blank", 40, SpreadLeft, kSpreadBlankColumn},
    {"flagged blank", 40, SpreadLeft, kSpreadCallbackFlag | kSpreadBlankColumn},
    {nullptr, 0, 0, 0},
};

std::vector<int> rowKeys(const CSpreadData& d)
{
    std::vector<int> keys;
    for (int r = 0; r < d.RowCount(); ++r) keys.push_back(d.RecordOfRow(r));
    return keys;
}

}  // namespace

TEST(SpreadData, RefusesWithoutTableOrColumns)
{
    CSpreadData d;
    CZfvTable table;
    EXPECT_EQ(d.SetData(nullptr, kColumns, nullptr, nullptr, 0, 0xFFFFFF), 0);
    EXPECT_EQ(d.SetData(&table, nullptr, nullptr, nullptr, 0, 0xFFFFFF), 0);
    // Once columns were given, a rebinding without definitions keeps them.
    EXPECT_EQ(d.SetData(&table, kColumns, nullptr, nullptr, 0, 0xFFFFFF), 1);
    EXPECT_EQ(d.SetData(&table, nullptr, nullptr, nullptr, 0, 0xFFFFFF), 1);
    EXPECT_EQ(d.ColumnCount(), 4);
}

TEST(SpreadData, EmptyTableBindsWithoutRows)
{
    CSpreadData d;
    CZfvTable table;
    EXPECT_EQ(d.SetData(&table, kColumns, nullptr, nullptr, 0, 0xFFFFFF), 1);
    EXPECT_EQ(d.RowCount(), 0);
    EXPECT_EQ(d.FindRecordRow(0), -1);
    EXPECT_STREQ(d.GetCellText(0, 0), "");
}

TEST(SpreadData, RowsWithAndWithoutRecordSet)
{
    CZfvTable table;
    fillTable(table, 10);
    // Record 6 is missing: a record set stops just before it.
    ASSERT_EQ(table.Delete(6), 1);

    struct Case {
        const char* name;
        std::vector<int> bits;  // empty: no record set
        std::vector<int> rows;
    } cases[] = {
        // Without a set the rows are the keys 0..count-1 (9 entries here).
        {"no set: every key 0..n-1", {}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"set bits in key order", {9, 2, 4}, {2, 4, 9}},
        {"stops before a missing record", {1, 3, 6, 7, 8}, {1, 3}},
        {"stops before a key past the table", {0, 20, 5}, {0, 5}},
        {"empty set", {-1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSpreadData d;
        CBitSet set(16);
        const CBitSet* records = nullptr;
        if (!c.bits.empty()) {
            for (int b : c.bits)
                if (b >= 0) set.Set(b);
            records = &set;
        }
        ASSERT_EQ(d.SetData(&table, kColumns, nullptr, records, 0x111111, 0x222222), 1);
        EXPECT_EQ(rowKeys(d), c.rows);
    }
}

TEST(SpreadData, CellTextRules)
{
    CZfvTable table;
    fillTable(table, 3);
    struct Call {
        int record, row, textOnly;
        uint32_t data;
    };
    std::vector<Call> calls;
    auto callback = [&](CSpreadList*, int record, uint32_t data, int textOnly, int row, char* text) {
        EXPECT_STREQ(text, "");  // the buffer starts empty
        calls.push_back({record, row, textOnly, data});
        std::strcpy(text, record == 1 ? "from owner" : "x");
        return record == 2 ? 5 : 0;  // an error code leaves the cell empty
    };
    CSpreadData d;
    ASSERT_EQ(d.SetData(&table, kColumns, callback, nullptr, 0, 0xFFFFFF), 1);

    EXPECT_STREQ(d.GetCellText(0, 1), "text 1");           // a field of the record
    EXPECT_STREQ(d.GetCellText(1, 1, 0), "from owner");     // callback, painting
    EXPECT_STREQ(d.GetCellText(1, 1, 1), "from owner");     // callback, text only
    EXPECT_STREQ(d.GetCellText(1, 2), "");                  // the callback failed
    EXPECT_STREQ(d.GetCellText(2, 0), "");                  // always blank
    EXPECT_STREQ(d.GetCellText(3, 0), "");                  // blank beats the callback flag
    EXPECT_STREQ(d.GetCellText(4, 0), "");                  // no such column
    EXPECT_STREQ(d.GetCellText(0, 3), "");                  // no such row
    EXPECT_STREQ(d.GetCellText(-1, 0), "");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].textOnly, 0);
    EXPECT_EQ(calls[1].textOnly, 1);
    EXPECT_EQ(calls[0].data, 7u);  // the column data without the flag
    EXPECT_EQ(calls[0].row, 1);

    // With the flag but without a callback the field of bits 0-30 is shown.
    const SpreadColumnDef flagged[] = {{"f", 10, 0, kSpreadCallbackFlag | 1}, {nullptr, 0, 0, 0}};
    CSpreadData e;
    ASSERT_EQ(e.SetData(&table, flagged, nullptr, nullptr, 0, 0xFFFFFF), 1);
    EXPECT_STREQ(e.GetCellText(0, 2), "text 2");

    char copy[kSpreadTextBytes];
    EXPECT_STREQ(e.GetCellTextCopy(copy, 0, 0), "text 0");
}

TEST(SpreadData, LongTextsEndAtAWholeCharacter)
{
    // 1023 "あ" (CP932 82 A0) and one more byte: a field of 2047 bytes.
    std::string longText = "x";
    for (int i = 0; i < 1023; ++i) longText += "\x82\xa0";
    CZfvTable table;
    CZfvTable rec;
    rec.SetString(1, (longText + "\x82\xa0").c_str());
    ASSERT_EQ(table.SetTable(0, &rec), 0);
    CSpreadData d;
    auto callback = [&](CSpreadList*, int, uint32_t, int, int, char* text) {
        std::memset(text, 'a', kSpreadTextBytes - 2);
        text[kSpreadTextBytes - 2] = '\x82';  // a lead byte in the last place
        text[kSpreadTextBytes - 1] = '\xa0';  // no terminator of its own
        return 0;
    };
    const SpreadColumnDef cols[] = {{"f", 10, 0, 1}, {"c", 10, 0, kSpreadCallbackFlag}, {nullptr, 0, 0, 0}};
    ASSERT_EQ(d.SetData(&table, cols, callback, nullptr, 0, 0xFFFFFF), 1);
    const std::string fieldText = d.GetCellText(0, 0);
    EXPECT_EQ(fieldText, longText);
    const std::string owned = d.GetCellText(1, 0);
    EXPECT_EQ(owned.size(), static_cast<size_t>(kSpreadTextBytes - 2));
    EXPECT_EQ(owned.find('\x82'), std::string::npos);
}

TEST(SpreadData, FindRecordRowAndCellInfo)
{
    CZfvTable table;
    fillTable(table, 8);
    CBitSet set(1);
    for (int b : {1, 4, 5, 7}) set.Set(b);
    CSpreadData d;
    ASSERT_EQ(d.SetData(&table, kColumns, nullptr, &set, 0, 0xFFFFFF), 1);
    const int expected[8] = {-1, 0, -1, -1, 1, 2, -1, 3};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(d.FindRecordRow(k), expected[k]) << k;
    EXPECT_EQ(d.FindRecordRow(100), -1);

    int record = -9, field = -9, flag = -9;
    EXPECT_EQ(d.GetCellInfo(1, 2, &record, &field, &flag), 1);
    EXPECT_EQ(record, 5);
    EXPECT_EQ(field, 7);
    EXPECT_EQ(static_cast<uint32_t>(flag), kSpreadCallbackFlag);
    EXPECT_EQ(d.GetCellInfo(0, 3, nullptr, &field, &flag), 1);
    EXPECT_EQ(field, 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(d.GetCellInfo(0, 4, &record, nullptr, nullptr), 0);
    EXPECT_EQ(d.GetCellInfo(4, 0, &record, nullptr, nullptr), 0);
}

TEST(SpreadData, Colours)
{
    CZfvTable table;
    fillTable(table, 3);
    CSpreadData d;
    d.SetDefaultColours(0x000001, 0xFFFFFE);
    ASSERT_EQ(d.SetData(&table, kColumns, nullptr, nullptr, 0x111111, 0x222222), 1);
    auto colours = [&](int c, int r) {
        ColorRef t = 0, b = 0;
        d.GetCellColors(c, r, &t, &b);
        return std::pair<ColorRef, ColorRef>(t, b);
    };
    EXPECT_EQ(colours(3, 2), std::make_pair(ColorRef(0x111111), ColorRef(0x222222)));
    // Out of range: the system pair.
    EXPECT_EQ(colours(4, 0), std::make_pair(ColorRef(0x000001), ColorRef(0xFFFFFE)));
    EXPECT_EQ(colours(0, 3), std::make_pair(ColorRef(0x000001), ColorRef(0xFFFFFE)));

    EXPECT_EQ(d.SetCellColors(1, 1, 0xAA, kNoColor), 1);  // -1 keeps the background
    EXPECT_EQ(colours(1, 1), std::make_pair(ColorRef(0xAA), ColorRef(0x222222)));
    EXPECT_EQ(d.SetCellColors(1, 5, 0xAA, 0xBB), 0);
    EXPECT_EQ(d.SetRowColors(0, kNoColor, 0x333333), 1);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(colours(c, 0).second, 0x333333u);
    EXPECT_EQ(colours(0, 0).first, 0x111111u);
    EXPECT_EQ(d.SetRowColors(-1, 1, 1), 0);
    EXPECT_EQ(d.SetColumnColors(2, 0x444444, 0x555555), 1);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(colours(2, r), std::make_pair(ColorRef(0x444444), ColorRef(0x555555)));
    EXPECT_EQ(d.ColumnDefaultBack(2), 0x555555u);
    EXPECT_EQ(d.SetColumnColors(4, 1, 1), 0);
    d.SetAllColors(0x666666, kNoColor);
    EXPECT_EQ(colours(2, 1), std::make_pair(ColorRef(0x666666), ColorRef(0x555555)));
    d.SetAllColors(kNoColor, 0x777777);
    EXPECT_EQ(d.ColumnDefaultBack(1000), 0x777777u);
    EXPECT_EQ(colours(0, 2), std::make_pair(ColorRef(0x666666), ColorRef(0x777777)));

    // Rebuilding from a set gives every cell the system pair again.
    CBitSet all(1);
    all.SetAll();
    ASSERT_EQ(d.RebuildFromSet(&all), 1);
    EXPECT_EQ(d.RowCount(), 3);
    EXPECT_EQ(colours(1, 1), std::make_pair(ColorRef(0x000001), ColorRef(0xFFFFFE)));
    EXPECT_EQ(d.RebuildFromSet(nullptr), 0);
}

TEST(SpreadData, AppendNewRecordsAndRowWords)
{
    CZfvTable table;
    fillTable(table, 2);
    CSpreadData d;
    ASSERT_EQ(d.SetData(&table, kColumns, nullptr, nullptr, 0, 0xFFFFFF), 1);
    EXPECT_EQ(d.AppendNewRecords(0, 0xFFFFFF, 2), 1);  // nothing new
    EXPECT_EQ(d.RowCount(), 2);

    fillTable(table, 5);  // keys 2..4 are new
    CZfvTable noField;
    noField.SetString(1, "no value");
    ASSERT_EQ(table.SetTable(5, &noField), 0);
    EXPECT_EQ(d.AppendNewRecords(0x10, 0x20, 2), 1);
    ASSERT_EQ(d.RowCount(), 6);
    EXPECT_EQ(d.GetRowImage(0), -1);  // rows built by SetData have no image
    EXPECT_EQ(d.GetRowImage(2), 102);
    EXPECT_EQ(d.GetRowImage(5), -1);  // the field is missing
    EXPECT_EQ(d.GetRowValue(3), 0);
    EXPECT_EQ(d.GetRowImage(6), -1);

    const int images[] = {7, 8, 9, 10, 11, 12, 13};
    CZfvTable extra;
    extra.SetString(1, "six");
    ASSERT_EQ(table.SetTable(6, &extra), 0);
    EXPECT_EQ(d.AppendNewRecordsFromArray(0, 0, images), 1);
    EXPECT_EQ(d.GetRowImage(6), 13);

    // Words 1 and 2 from fields and arrays, and back.
    d.LoadRowWordFromField(2, 2);
    EXPECT_EQ(d.GetRowValue(4), 104);
    EXPECT_EQ(d.GetRowValue(5), -1);
    d.LoadRowWordFromArray(1, images);
    EXPECT_EQ(d.GetRowImage(3), 10);
    EXPECT_EQ(d.SetRowValue(1, 55), 1);
    EXPECT_EQ(d.SetRowValue(9, 55), 0);
    d.StoreRowWordToField(2, 9);
    CZfvTable back;
    ASSERT_GT(table.GetTable(1, &back), 0);
    int32_t v = 0;
    ASSERT_EQ(back.GetCopy(9, &v), 4);
    EXPECT_EQ(v, 55);
    EXPECT_STREQ(back.Get(1), "text 1");  // the other fields stay
    int out[7] = {};
    d.StoreRowWordToArray(1, out);
    EXPECT_EQ(out[3], 10);
}

// Rows with equal colours share them: changing one row, cell or column never
// shows in another, through many distinct colourings (which make the data
// drop the colourings no row has any more) and a rebinding with other
// columns. Checked against one plain colour pair per cell.
TEST(SpreadData, SharedColoursStayPerCell)
{
    constexpr int kRows = 20;
    CZfvTable table;
    fillTable(table, kRows);
    CSpreadData d;
    ASSERT_EQ(d.SetData(&table, kColumns, nullptr, nullptr, 0x10, 0x20), 1);
    int columns = d.ColumnCount();
    std::vector<std::pair<ColorRef, ColorRef>> expected(size_t(kRows * columns), {0x10, 0x20});
    auto check = [&](int step) {
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < columns; ++c) {
                ColorRef t = 0, b = 0;
                d.GetCellColors(c, r, &t, &b);
                ASSERT_EQ(std::make_pair(t, b), expected[size_t(r * columns + c)])
                    << "step " << step << " row " << r << " column " << c;
            }
    };
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int step = 0; step < 3000; ++step) {
        // Mostly a few colours; now and then one never seen before.
        const ColorRef t = next(8) == 0 ? ColorRef(0x100000 + step) : ColorRef(next(3));
        const ColorRef b = next(4) == 0 ? kNoColor : ColorRef(0x200 + next(3));
        const int r = int(next(kRows)), c = int(next(uint32_t(columns)));
        auto set = [&](int row, int col) {
            auto& cell = expected[size_t(row * columns + col)];
            if (t != kNoColor) cell.first = t;
            if (b != kNoColor) cell.second = b;
        };
        switch (next(10)) {
        case 0:
            ASSERT_EQ(d.SetRowColors(r, t, b), 1);
            for (int k = 0; k < columns; ++k) set(r, k);
            break;
        case 1:
            ASSERT_EQ(d.SetColumnColors(c, t, b), 1);
            for (int k = 0; k < kRows; ++k) set(k, c);
            break;
        default:
            ASSERT_EQ(d.SetCellColors(c, r, t, b), 1);
            set(r, c);
            break;
        }
        if (step % 97 == 0) check(step);
    }
    check(3000);

    // Other columns: every row starts again from the binding's colours.
    const SpreadColumnDef two[] = {{"a", 10, 0, 1}, {"b", 10, 0, 2}, {nullptr, 0, 0, 0}};
    ASSERT_EQ(d.SetData(&table, two, nullptr, nullptr, 0x30, 0x40), 1);
    columns = d.ColumnCount();
    ASSERT_EQ(columns, 2);
    expected.assign(size_t(kRows * columns), {0x30, 0x40});
    ASSERT_EQ(d.SetCellColors(1, 3, 0x50, kNoColor), 1);
    expected[size_t(3 * columns + 1)].first = 0x50;
    check(-1);
}
