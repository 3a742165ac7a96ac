/*
 * Keeps the open notebook's haiku in one table and lets callers work on single rows through two
 * cursors bound to it. An edit moves a cursor to a row, changes fields or entries in that cursor
 * and writes it back; the write runs through a shared helper that raises the data-changed flag and
 * adds a derived haiku to the shown rows. Whole-table operations go to the table directly. The
 * flag is state of this module alone, and neither loading nor saving resets it.
 */
#include "data/SD_honbun.h"

#include "data/ListFilter.h"
#include "data/Settings.h"

namespace {

// Built in this order before main and destroyed in reverse at exit.
CHaikuTable g_table;
// Both cursors take the address of g_table, so their definitions must stay below it. C++ fixes
// this order only within one source file, so static initialisers elsewhere must not rely on these
// objects.
CHaikuRecord g_listCursor(&g_table);
CHaikuRecord g_editCursor(&g_table);
// Once raised it stays 1 until a caller passes 0 to SD_honbun_setchanged.
int32_t g_dataChanged = 0;

// The result carries either a pointer or a plain number, so the caller has to cast it according to
// the kind. Kinds 0, 3 and 5 to 8 ask the table and do not depend on the cursor passed.
intptr_t info(CHaikuRecord& cursor, int32_t kind)
{
    switch (kind) {
    case 0:
    case 8: return reinterpret_cast<intptr_t>(&g_table);
    case 1: return cursor.GetAttr(1);
    case 2: return cursor.GetAttr(2);
    case 3: return g_table.GetAttr(3);
    case 4: return cursor.GetAttr(4);
    case 5: return g_table.GetAttr(5);
    case 6: return g_table.GetAttr(6);
    case 7: return g_table.TakeReindexMark();
    default: return 0;
    }
}

int32_t set(CHaikuRecord& cursor, int32_t mode, int32_t* row)
{
    // The row goes into a local first, so that the caller's variable keeps its old value when the
    // write fails.
    int32_t written = -1;
    const int32_t code = cursor.Write(mode, &written);
    g_dataChanged = 1;
    if (code != 0) return code;
    if (row) *row = written;
    if (mode == kWriteDerived) InsertDisplayRow(written);
    return 0;
}

// The text pointers are passed on as they are, so the caller's strings must stay valid until the
// call returns.
int32_t to9add(CHaikuRecord& cursor, int32_t index, CDateTime submitted, CDateTime published,
               const char* name, const char* remark, const char* evaluation, int32_t* newIndex)
{
    SubEntryInput in;
    in.index = index;
    in.submitted = submitted;
    in.published = published;
    in.name = name;
    in.remark = remark;
    in.evaluation = evaluation;
    in.newIndex = newIndex;
    return cursor.AddSubEntry(in);
}

}  // namespace

CHaikuTable* SD_honbun_table() { return &g_table; }
CHaikuRecord* SD_honbun_editcursor() { return &g_editCursor; }
CHaikuRecord* SD_honbun_listcursor() { return &g_listCursor; }

void SD_honbun_setchanged(int32_t flag) { g_dataChanged = flag; }
int32_t SD_honbun_changed() { return g_dataChanged; }

int32_t SD_honbun_load(CHaikuTable::RowWalk* walk)
{
    SD_honbun_clearall();
    // The path is read from the settings at the time of the call, so they must already name the
    // notebook to be opened.
    const int32_t code = g_table.Load(GetSettingText(kSetNotebookHaikuFile), walk);
    SD_honbun_clearall();
    return code;
}

int32_t SD_honbun_save() { return g_table.Save(GetSettingText(kSetNotebookHaikuFile)); }

intptr_t SD_honbun_info(int32_t kind) { return info(g_editCursor, kind); }
intptr_t SD_honbun_info2(int32_t kind) { return info(g_listCursor, kind); }

void SD_honbun_clear(int32_t kind)
{
    g_listCursor.Clear(kind);
    g_editCursor.Clear(kind);
}

void SD_honbun_clearall() { SD_honbun_clear(0); }

int32_t SD_honbun_get(int32_t row) { return g_editCursor.Move(row); }
int32_t SD_honbun_get2(int32_t row) { return g_listCursor.Move(row); }
int32_t SD_honbun_set(int32_t mode, int32_t* row) { return set(g_editCursor, mode, row); }
int32_t SD_honbun_set2(int32_t mode, int32_t* row) { return set(g_listCursor, mode, row); }

int32_t SD_honbun_text(char* buffer, int32_t size, int32_t code)
{
    return g_editCursor.GetColumnText(buffer, size, code);
}

int32_t SD_honbun_text2(char* buffer, int32_t size, int32_t code)
{
    return g_listCursor.GetColumnText(buffer, size, code);
}

int32_t SD_honbun_kosin(int32_t code, const void* value) { return g_editCursor.SetField(code, value); }
int32_t SD_honbun_kosin2(int32_t code, const void* value) { return g_listCursor.SetField(code, value); }

int32_t SD_honbun_to9add(int32_t index, CDateTime submitted, CDateTime published, const char* name,
                         const char* remark, const char* evaluation, int32_t* newIndex)
{
    return to9add(g_editCursor, index, submitted, published, name, remark, evaluation, newIndex);
}

int32_t SD_honbun_to9add2(int32_t index, CDateTime submitted, CDateTime published, const char* name,
                          const char* remark, const char* evaluation, int32_t* newIndex)
{
    return to9add(g_listCursor, index, submitted, published, name, remark, evaluation, newIndex);
}

int32_t SD_honbun_to9text(char* buffer, int32_t size, int32_t index, int32_t code)
{
    return g_editCursor.GetSubEntryText(buffer, size, index, code);
}

int32_t SD_honbun_to9text2(char* buffer, int32_t size, int32_t index, int32_t code)
{
    return g_listCursor.GetSubEntryText(buffer, size, index, code);
}

int32_t SD_honbun_to9del(int32_t index) { return g_editCursor.DeleteSubEntry(index); }
int32_t SD_honbun_to9del2(int32_t index) { return g_listCursor.DeleteSubEntry(index); }

std::vector<int32_t> SD_honbun_purge() { return g_table.Purge(); }

// The flag goes up before the result is known, so a call that fails or marks nothing counts as a
// change too.
int32_t SD_honbun_del(const CBitSet* rows)
{
    g_dataChanged = 1;
    return g_table.MarkDeleted(rows);
}

int32_t SD_honbun_expand(CBitSet* rows, int32_t flag) { return g_table.ExpandChains(rows, flag); }

int32_t SD_honbun_move(const CBitSet* rows, int32_t position, int32_t* newFirst, int32_t* count)
{
    g_dataChanged = 1;
    return g_table.MoveRows(rows, position, newFirst, count);
}

void SD_honbun_setstate(int32_t from, int32_t to)
{
    g_dataChanged = 1;
    g_table.SetStatus(from, to);
}

int32_t SD_honbun_exists(const char* text) { return g_table.HasNewText(text); }
void SD_honbun_indexids(CBitSet* drop, CBitSet* inUse) { g_table.CollectIndexIds(drop, inUse); }
void SD_honbun_indexedids(CBitSet* ids) { g_table.IndexedIds(ids); }
void SD_honbun_idstorows(const CBitSet* ids, CBitSet* rows) { g_table.IdsToRows(ids, rows); }

int32_t SD_honbun_sort(int32_t key, int32_t descending)
{
    g_dataChanged = 1;
    return g_table.Sort(key, descending);
}

// This touches the table's own flag and leaves g_dataChanged as it is; the two are reset
// separately.
void SD_honbun_clearindexdirty() { g_table.SetChanged(0); }
// The row is read from the table without moving either cursor, so a haiku being edited is not
// disturbed.
int32_t SD_honbun_getrecord(CZfvTable* record, int32_t row) { return g_table.GetRow(record, row); }
void SD_honbun_authors(CZfvTable* list, int32_t value) { g_table.DistinctAuthors(list, value); }
