/*
 * Defines two constant item tables and the lookups over them. The calls without "Group" in their
 * name, and CountRequiredGroupItems, read the full table, where each position has its own five
 * rows; the remaining group calls read the short one. Both sets share the two scan templates, so
 * an id or name behaves alike in either. Nothing is copied: the rows and names handed out point
 * into static data.
 */
#include "data/ItemCatalog.h"

#include <cstring>

namespace {

// The five items of one position: label, the full-width colon, field label.
#define KESTRIN_POSITION_ITEMS(position, label)                                       \
    {1000 + 100 * (position) + 1, 1, (position), 1, label "：名称"},                    \
        {1000 + 100 * (position) + 2, 1, (position), 0, label "：投句日"},              \
        {1000 + 100 * (position) + 3, 1, (position), 0, label "：掲載日"},              \
        {1000 + 100 * (position) + 4, 1, (position), 0, label "：評価"},                \
        {1000 + 100 * (position) + 5, 1, (position), 0, label "：備考"}

// Seven haiku rows plus ten positions of five rows make the 57 of kItemCatalogCount. The two must
// change together: a missing row would be left zeroed, with a null name that findByName would hand
// to strcmp.
const ItemCatalogRow kItemCatalog[kItemCatalogCount] = {
    {0, 0, -1, 1, "俳句"},
    {1, 0, -1, 0, "作者"},
    {2, 0, -1, 0, "季節"},
    {3, 0, -1, 0, "詠んだ日"},
    {4, 0, -1, 0, "場所"},
    {5, 0, -1, 0, "対象"},
    {6, 0, -1, 0, "メモ"},
    KESTRIN_POSITION_ITEMS(0, "句会"),
    KESTRIN_POSITION_ITEMS(1, "投句１"),
    KESTRIN_POSITION_ITEMS(2, "投句２"),
    KESTRIN_POSITION_ITEMS(3, "投句３"),
    KESTRIN_POSITION_ITEMS(4, "投句４"),
    KESTRIN_POSITION_ITEMS(5, "投句５"),
    KESTRIN_POSITION_ITEMS(6, "投句６"),
    KESTRIN_POSITION_ITEMS(7, "投句７"),
    KESTRIN_POSITION_ITEMS(8, "投句８"),
    KESTRIN_POSITION_ITEMS(9, "投句９"),
};

#undef KESTRIN_POSITION_ITEMS

// The ids are those of position 0, so 1001 is "名称" here but "句会：名称" in kItemCatalog. 俳句 is not
// marked required in this table.
const ItemCatalogRow kGroupItemCatalog[kGroupItemCatalogCount] = {
    {0, 0, -1, 0, "俳句"},
    {1, 0, -1, 0, "作者"},
    {2, 0, -1, 0, "季節"},
    {3, 0, -1, 0, "詠んだ日"},
    {4, 0, -1, 0, "場所"},
    {5, 0, -1, 0, "対象"},
    {6, 0, -1, 0, "メモ"},
    {1001, 1, 0, 1, "名称"},
    {1002, 1, 0, 0, "投句日"},
    {1003, 1, 0, 0, "掲載日"},
    {1004, 1, 0, 0, "評価"},
    {1005, 1, 0, 0, "備考"},
};

template <int32_t N>
const ItemCatalogRow* findById(const ItemCatalogRow (&rows)[N], int32_t id)
{
    for (const ItemCatalogRow& row : rows)
        if (row.id == id) return &row;
    return nullptr;
}

// Gives the row's id, not its index: the eighth row of either table yields 1001.
template <int32_t N>
int32_t findByName(const ItemCatalogRow (&rows)[N], const char* name)
{
    if (!name) return -1;
    for (const ItemCatalogRow& row : rows)
        if (std::strcmp(row.name, name) == 0) return row.id;
    return -1;
}

}  // namespace

void GetItemCatalog(const ItemCatalogRow** rows, int32_t* count)
{
    if (rows) *rows = kItemCatalog;
    if (count) *count = kItemCatalogCount;
}

const ItemCatalogRow* FindItem(int32_t id) { return findById(kItemCatalog, id); }

const char* GetItemName(int32_t id)
{
    const ItemCatalogRow* row = FindItem(id);
    return row ? row->name : nullptr;
}

int32_t FindItemIdByName(const char* name) { return findByName(kItemCatalog, name); }

int32_t CountRequiredItems()
{
    int32_t n = 0;
    for (const ItemCatalogRow& row : kItemCatalog)
        if (row.kind == 0 && row.required == 1) ++n;
    return n;
}

// Counts in the full table, not in kGroupItemCatalog; only id 1001 has both group 0 and required
// 1.
int32_t CountRequiredGroupItems()
{
    int32_t n = 0;
    for (const ItemCatalogRow& row : kItemCatalog)
        if (row.group == 0 && row.required == 1) ++n;
    return n;
}

void GetGroupItemCatalog(const ItemCatalogRow** rows, int32_t* count)
{
    if (rows) *rows = kGroupItemCatalog;
    if (count) *count = kGroupItemCatalogCount;
}

const ItemCatalogRow* FindGroupItem(int32_t id) { return findById(kGroupItemCatalog, id); }

const char* GetGroupItemName(int32_t id)
{
    const ItemCatalogRow* row = FindGroupItem(id);
    return row ? row->name : nullptr;
}

int32_t FindGroupItemIdByName(const char* name) { return findByName(kGroupItemCatalog, name); }
