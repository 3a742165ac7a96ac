// CSD_RecordStore: the design the address book (SD_AdrBook.h) and the mail
// history (SD_MailRireki.h) share. The store is a "zfv2" record table kept
// whole in memory, compacted and renumbered, keys = rows 0..n-1, each value
// the image of a nested record table. A cursor is a copy of one record with
// its row (-1 none) and a changed flag: get copies a record in, the store's
// set changes a part, put writes it back.
//
// Results: 0 success, negative codes for failures (-2 no such row;
// -5000..-5006 load; -5010..-5014 save; -5070..-5073 put), except where a
// count or a 1/0 answer is given. Nothing here shows a message.
#pragma once
#include <cstdint>

#include "base/core/ZfvTable.h"

class CSD_RecordStore {
public:
    CSD_RecordStore();
    virtual ~CSD_RecordStore();
    CSD_RecordStore(const CSD_RecordStore&) = delete;
    CSD_RecordStore& operator=(const CSD_RecordStore&) = delete;

    // 0; -5000 the file cannot be opened (the store stays as it was: the
    // callers take it as empty); -5001..-5005 for the reader's codes 2..6;
    // -5006 any other. On success every cursor's row becomes -1 (its
    // contents stay), changed := 0, the rows are 0..count-1.
    int32_t load(const char* path);
    // Compacts and renumbers, then writes the file by the safe replace.
    // 0, -5010..-5013 for the writer's codes 1..4, -5014 any other (too
    // little disk space among them).
    int32_t save(const char* path);
    // kind 0: the record table (CZfvTable*); 3: changed flag; 5: record
    // count; else 0.
    intptr_t info(int32_t kind);
    // Deletes the record, compacts, renumbers, recounts, changed := 1.
    // 1 done; 0 no such row or failure. The cursors are not touched.
    int32_t del(int32_t row);

protected:
    struct Cursor {
        CZfvTable record{1000, 100000};
        int32_t row = -1;
        int32_t changed = 0;
    };
    // The store's cursors, for load to forget their rows.
    virtual void ForgetCursorRows() = 0;

    // Empties the cursor: no record, row -1, unchanged.
    static void Clear(Cursor& c);
    // 0 when the row is already the cursor's (its unsaved changes stay);
    // else the record is copied in (0) or, with no such row, -2 with the
    // cursor emptied.
    int32_t Get(Cursor& c, int32_t row);
    // Mode 1 or a cursor without a row of the table appends the cursor's
    // record as row count (the cursor keeps its row), mode 0 replaces the
    // cursor's row; changed := 1, cursor changed := 0, the row written to
    // *rowOut. 0 or -5070..-5073. The parts a record must hold are the
    // caller's to make first.
    int32_t Write(Cursor& c, int32_t mode, int32_t* rowOut);
    void Recount();

    CZfvTable table_{1000, 100000};
    int32_t count_ = 0;
    int32_t changed_ = 0;
};
