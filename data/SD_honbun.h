// The haiku of the open notebook as the rest of the main program reaches
// them: one CHaikuTable, two cursors bound to it and the data-changed flag.
//
// The edit cursor serves the haiku input dialog with its detail and
// submission dialogs and the search-index update; the list cursor serves
// the main list, mail sending and the index update when it marks a parent.
// Functions without a suffix work on the edit cursor, the same function
// with the suffix 2 on the list cursor; whole-table functions have no twin.
//
// Loading a notebook clears both cursors (before and after the load), so a
// copy taken from the notebook open before can never be written into the
// rows of the one opened now; a load that fails leaves the table empty.
//
// The data-changed flag is set by SD_honbun_set/set2, del, move, setstate,
// sort and SD_honbun_setchanged(1); SD_honbun_kosin and the entry functions
// do not set it (a change counts once it is written with SD_honbun_set).
//
// Failure messages of the callers name SD_honbun_get, SD_honbun_set,
// SD_honbun_kosin and SD_honbun_to9del; codes pass through unchanged from
// CHaikuRecord and CHaikuTable.
#pragma once
#include <cstdint>
#include <vector>

#include "base/core/BitSet.h"
#include "base/core/DateTime.h"
#include "base/core/ZfvTable.h"
#include "data/HaikuRecord.h"
#include "data/HaikuTable.h"

void SD_honbun_setchanged(int32_t flag);
int32_t SD_honbun_changed();

// Load / save the current notebook's "俳句.dat" (setting 7). The load may
// hand every row to a walk of its own (CHaikuTable::Load).
int32_t SD_honbun_load(CHaikuTable::RowWalk* walk = nullptr);
int32_t SD_honbun_save();

// Info kinds: 0 and 8 the table (CHaikuTable*), 1 the cursor's entry list
// (CZfvTable*), 2 the cursor's row, 3 the table's index-dirty flag, 4 the
// cursor's changed flag, 5 the record count, 6 the has-deleted flag, 7 take
// the ReindexMark (1 when there was one); other kinds 0.
intptr_t SD_honbun_info(int32_t kind);
intptr_t SD_honbun_info2(int32_t kind);

// Clear(kind) on the list cursor, then on the edit cursor.
void SD_honbun_clear(int32_t kind);
void SD_honbun_clearall();

int32_t SD_honbun_get(int32_t row);
int32_t SD_honbun_get2(int32_t row);
// Writes the cursor (HaikuWriteMode). On success *row (may be null) gets
// the row, and a derived haiku (mode 2) is inserted into the list's shown
// rows; a failed write reports no row and leaves the shown rows alone. The
// data-changed flag is set in every case.
int32_t SD_honbun_set(int32_t mode, int32_t* row);
int32_t SD_honbun_set2(int32_t mode, int32_t* row);
int32_t SD_honbun_text(char* buffer, int32_t size, int32_t code);
int32_t SD_honbun_text2(char* buffer, int32_t size, int32_t code);
int32_t SD_honbun_kosin(int32_t code, const void* value);
int32_t SD_honbun_kosin2(int32_t code, const void* value);
int32_t SD_honbun_to9add(int32_t index, CDateTime submitted, CDateTime published, const char* name,
                         const char* remark, const char* evaluation, int32_t* newIndex);
int32_t SD_honbun_to9add2(int32_t index, CDateTime submitted, CDateTime published, const char* name,
                          const char* remark, const char* evaluation, int32_t* newIndex);
int32_t SD_honbun_to9text(char* buffer, int32_t size, int32_t index, int32_t code);
int32_t SD_honbun_to9text2(char* buffer, int32_t size, int32_t index, int32_t code);
int32_t SD_honbun_to9del(int32_t index);
int32_t SD_honbun_to9del2(int32_t index);

// The table rows it removed, numbered as before, in order.
std::vector<int32_t> SD_honbun_purge();
int32_t SD_honbun_del(const CBitSet* rows);
int32_t SD_honbun_expand(CBitSet* rows, int32_t flag);
int32_t SD_honbun_move(const CBitSet* rows, int32_t position, int32_t* newFirst, int32_t* count);
void SD_honbun_setstate(int32_t from, int32_t to);
int32_t SD_honbun_exists(const char* text);
void SD_honbun_indexids(CBitSet* drop, CBitSet* inUse);
void SD_honbun_indexedids(CBitSet* ids);
void SD_honbun_idstorows(const CBitSet* ids, CBitSet* rows);
int32_t SD_honbun_sort(int32_t key, int32_t descending);
void SD_honbun_clearindexdirty();
int32_t SD_honbun_getrecord(CZfvTable* record, int32_t row);
void SD_honbun_authors(CZfvTable* list, int32_t value);

// The module's objects, for code that binds them (the list grid) and tests.
CHaikuTable* SD_honbun_table();
CHaikuRecord* SD_honbun_editcursor();
CHaikuRecord* SD_honbun_listcursor();
