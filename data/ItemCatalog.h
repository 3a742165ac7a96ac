// The items that the text export and the text import carry as columns.
//
// An item is named by a fixed id: 0-6 the haiku's own fields (俳句, 作者,
// 季節, 詠んだ日, 場所, 対象, メモ) and, for the ten gathering/submission
// positions of a haiku (position 0 "句会", 1-9 "投句１"-"投句９"),
// 1000 + 100 × position + field with field 1 名称, 2 投句日, 3 掲載日,
// 4 評価, 5 備考. The export writes the names as its column headings, the
// import's field assignment matches a file's first line against them and
// the exchange settings keep item lists as these ids.
//
// ItemCatalog holds the 57 items in this order; GroupItemCatalog the seven
// haiku items and the five items of position 0 under their bare names
// ("名称" ...), which the export dialog offers once for all positions.
// Both are read-only tables; every lookup scans from the first row and
// returns the first match. Names are CP932.
#pragma once
#include <cstdint>

struct ItemCatalogRow {
    int32_t id;
    int32_t kind;      // 0 haiku item, 1 gathering/submission item
    int32_t group;     // -1 haiku items; 0 "句会", 1-9 "投句１"-"投句９"
    int32_t required;  // 1 for 俳句 and every name item (xx01)
    const char* name;
};

enum ItemId : int32_t {
    kItemText = 0,
    kItemAuthor = 1,
    kItemSeason = 2,
    kItemDate = 3,
    kItemPlace = 4,
    kItemSubject = 5,
    kItemMemo = 6,
    kItemEntryBase = 1000,  // + 100 × position + field
};

enum ItemEntryField : int32_t {
    kItemEntryName = 1,
    kItemEntrySubmitted = 2,
    kItemEntryPublished = 3,
    kItemEntryEvaluation = 4,
    kItemEntryRemark = 5,
};

constexpr int32_t kItemCatalogCount = 57;
constexpr int32_t kGroupItemCatalogCount = 12;
constexpr int32_t kItemPositions = 10;

// The id of a position's field (position 0-9, field 1-5).
constexpr int32_t EntryItemId(int32_t position, int32_t field)
{
    return kItemEntryBase + 100 * position + field;
}

// The ItemCatalog rows and their number (57); either output may be null.
void GetItemCatalog(const ItemCatalogRow** rows, int32_t* count);
// The row of an id, or null.
const ItemCatalogRow* FindItem(int32_t id);
// The name of an id, or null for an id outside the catalogue.
const char* GetItemName(int32_t id);
// The id of the first row whose name equals the text byte for byte, or -1.
int32_t FindItemIdByName(const char* name);
// Rows of kind 0 with required 1 (1: 俳句).
int32_t CountRequiredItems();
// Rows of group 0 with required 1 (1: 句会：名称).
int32_t CountRequiredGroupItems();

// The same over GroupItemCatalog.
void GetGroupItemCatalog(const ItemCatalogRow** rows, int32_t* count);
const ItemCatalogRow* FindGroupItem(int32_t id);
const char* GetGroupItemName(int32_t id);
int32_t FindGroupItemIdByName(const char* name);
