// The item catalogue: every id with its kind, group, required flag and
// name, the lookups and the short catalogue of the export dialog.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "data/ItemCatalog.h"

namespace {

// Checks the item catalogue against names and ids built here from short label tables. The full
// catalogue is 7 haiku items followed by 10 positions of 5 fields, so the row and id of an entry
// item can be computed. The group catalogue keeps the 7 items and one set of the 5 fields under
// their bare names. Lookups are tried from id to name and back, in both catalogues.
const char* const kPositionLabels[10] = {"句会",   "投句１", "投句２", "投句３", "投句４",
                                         "投句５", "投句６", "投句７", "投句８", "投句９"};
const char* const kFieldLabels[5] = {"名称", "投句日", "掲載日", "評価", "備考"};
const char* const kHaikuNames[7] = {"俳句", "作者", "季節", "詠んだ日", "場所", "対象", "メモ"};

}  // namespace

TEST(ItemCatalog, RowsInOrderWithTheirIdsAndNames)
{
    const ItemCatalogRow* rows = nullptr;
    int32_t count = 0;
    GetItemCatalog(&rows, &count);
    // 7 + 10 * 5 = 57.
    ASSERT_EQ(count, 57);
    ASSERT_NE(rows, nullptr);
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(rows[i].id, i);
        EXPECT_EQ(rows[i].kind, 0);
        EXPECT_EQ(rows[i].group, -1);
        EXPECT_EQ(rows[i].required, i == 0 ? 1 : 0);
        EXPECT_STREQ(rows[i].name, kHaikuNames[i]);
    }
    for (int32_t position = 0; position < 10; ++position) {
        for (int32_t field = 1; field <= 5; ++field) {
            // Fields count from 1, hence the - 1. Position 2, field 3 is row 7 + 10 + 2 = 19, with
            // id 1203 and the name 投句２：掲載日.
            const ItemCatalogRow& row = rows[7 + position * 5 + field - 1];
            EXPECT_EQ(row.id, 1000 + 100 * position + field);
            EXPECT_EQ(row.id, EntryItemId(position, field));
            EXPECT_EQ(row.kind, 1);
            EXPECT_EQ(row.group, position);
            EXPECT_EQ(row.required, field == 1 ? 1 : 0);
            EXPECT_EQ(std::string(row.name), std::string(kPositionLabels[position]) + "：" + kFieldLabels[field - 1]);
        }
    }
    // A set drops duplicates, so a size of 57 proves the ids distinct.
    std::set<int32_t> ids;
    for (int32_t i = 0; i < count; ++i) ids.insert(rows[i].id);
    EXPECT_EQ(ids.size(), 57u);
}

TEST(ItemCatalog, Lookups)
{
    struct Case {
        int32_t id;
        const char* name;  // null: not in the catalogue
    };
    // The null cases sit just outside the valid ranges, such as 7, 1000, 1006 and 1906.
    const Case cases[] = {
        {0, "俳句"},          {6, "メモ"},           {1001, "句会：名称"},   {1005, "句会：備考"},
        {1101, "投句１：名称"}, {1903, "投句９：掲載日"}, {1905, "投句９：備考"}, {1906, nullptr},
        {7, nullptr},         {-1, nullptr},         {1000, nullptr},        {1006, nullptr},
        {2001, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const ItemCatalogRow* row = FindItem(c.id);
        if (!c.name) {
            EXPECT_EQ(row, nullptr);
            EXPECT_EQ(GetItemName(c.id), nullptr);
            continue;
        }
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->id, c.id);
        EXPECT_STREQ(GetItemName(c.id), c.name);
        EXPECT_EQ(FindItemIdByName(c.name), c.id);
    }
    // Names match whole and byte for byte; the bare names are not items.
    EXPECT_EQ(FindItemIdByName("投句１：名称"), 1101);
    EXPECT_EQ(FindItemIdByName("名称"), -1);
    EXPECT_EQ(FindItemIdByName("投句１：名称 "), -1);
    // This has a half-width 1 where the catalogue has a full-width one; widths are not folded.
    EXPECT_EQ(FindItemIdByName("投句1：名称"), -1);
    EXPECT_EQ(FindItemIdByName(""), -1);
    EXPECT_EQ(FindItemIdByName(nullptr), -1);
    // Eleven rows carry the required flag, id 0 and ten name fields, yet the result is 1: this is
    // no plain sum of the flags.
    EXPECT_EQ(CountRequiredItems(), 1);
    EXPECT_EQ(CountRequiredGroupItems(), 1);
}

TEST(ItemCatalog, GroupCatalogueHasTheBareNames)
{
    const ItemCatalogRow* rows = nullptr;
    int32_t count = 0;
    GetGroupItemCatalog(&rows, &count);
    ASSERT_EQ(count, 12);
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(rows[i].id, i);
        // Id 0 is required in the full catalogue but not here.
        EXPECT_EQ(rows[i].required, 0);
        EXPECT_STREQ(rows[i].name, kHaikuNames[i]);
    }
    for (int32_t f = 1; f <= 5; ++f) {
        const ItemCatalogRow& row = rows[6 + f];
        EXPECT_EQ(row.id, 1000 + f);
        EXPECT_EQ(row.kind, 1);
        EXPECT_EQ(row.group, 0);
        EXPECT_EQ(row.required, f == 1 ? 1 : 0);
        EXPECT_STREQ(row.name, kFieldLabels[f - 1]);
    }
    EXPECT_EQ(FindGroupItemIdByName("名称"), 1001);
    EXPECT_EQ(FindGroupItemIdByName("句会：名称"), -1);
    EXPECT_STREQ(GetGroupItemName(1004), "評価");
    // 1101 belongs to position 1, and this catalogue holds position 0 only.
    EXPECT_EQ(GetGroupItemName(1101), nullptr);
    EXPECT_EQ(FindGroupItem(1101), nullptr);
    ASSERT_NE(FindGroupItem(1002), nullptr);
    EXPECT_STREQ(FindGroupItem(1002)->name, "投句日");
}
