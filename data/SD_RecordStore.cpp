/*
 * Carries what the stores have in common: the table in memory, its row count and the handling of
 * cursors. Rows are the table's keys and must stay 0 to count_ - 1 without gaps, which is why a
 * deletion ends in compacting, renumbering and recounting. Edits stay in a cursor until Write puts
 * them into the table.
 */
#include "data/SD_RecordStore.h"

#include "data/StoreFile.h"

CSD_RecordStore::CSD_RecordStore() = default;
CSD_RecordStore::~CSD_RecordStore() = default;

void CSD_RecordStore::Recount() { count_ = table_.GetCount(); }

int32_t CSD_RecordStore::load(const char* path)
{
    const int32_t code = LoadStoreTable(&table_, path);
    if (code != 0) return -code;
    ForgetCursorRows();
    changed_ = 0;
    Recount();
    return 0;
}

int32_t CSD_RecordStore::save(const char* path)
{
    const int32_t code = SaveStoreTable(&table_, path);
    Recount();
    return -code;
}

intptr_t CSD_RecordStore::info(int32_t kind)
{
    switch (kind) {
    case 0: return reinterpret_cast<intptr_t>(&table_);
    case 3: return changed_;
    case 5: return count_;
    default: return 0;
    }
}

int32_t CSD_RecordStore::del(int32_t row)
{
    if (row < 0 || row >= count_) return 0;
    int32_t found = 0;
    table_.Get(uint32_t(row), &found);
    if (!found || table_.Delete(uint32_t(row)) != 1) return 0;
    table_.Compact();
    table_.Renumber();
    Recount();
    changed_ = 1;
    return 1;
}

void CSD_RecordStore::Clear(Cursor& c)
{
    c.record.Reset();
    c.row = -1;
    c.changed = 0;
}

int32_t CSD_RecordStore::Get(Cursor& c, int32_t row)
{
    if (row >= 0 && row == c.row) return 0;
    Clear(c);
    if (row < 0 || table_.GetTable(uint32_t(row), &c.record) == 0) {
        // Cleared again so that a failed GetTable cannot leave part of a record behind.
        Clear(c);
        return -2;
    }
    c.row = row;
    return 0;
}

int32_t CSD_RecordStore::Write(Cursor& c, int32_t mode, int32_t* rowOut)
{
    const bool append = mode == 1 || c.row < 0 || c.row >= count_;
    // With 3 records the rows are 0 to 2 and an appended one gets 3, which keeps the keys gapless.
    const int32_t row = append ? count_ : c.row;
    const int32_t code = table_.SetTable(uint32_t(row), &c.record);
    // Code 2 gives -5071; a nonzero code outside 1 to 3 gives -5073.
    if (code != 0) return code >= 1 && code <= 3 ? -5070 - (code - 1) : -5073;
    if (append) Recount();
    changed_ = 1;
    c.changed = 0;
    if (rowOut) *rowOut = row;
    return 0;
}
