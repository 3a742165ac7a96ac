// CSD_AdrBook: the address book ("アドレス帳.dat" in the data folder,
// setting 86), kept whole in memory and worked through two cursors.
//
// File: a "zfv2" record table of the CSD_RecordStore design; each value is
// the image of a nested record table (AdrBookRecord):
//   part 0  name (NUL-ended text)
//   part 1  mail address (NUL-ended text)
// A missing file is an empty store. The file is replaced safely: written
// under a new name and renamed into place, so a failed save keeps the old
// file whole.
//
// A cursor is a copy of one record with its row (-1 none) and a changed
// flag; get copies a record in, set changes a part, put writes it back.
// The operations ending in 2 work on cursor 2 the same way.
//
// Results: 0 success, negative codes for failures (-2 no such row;
// -5000..-5006 load; -5010..-5014 save; -5020 not found; -5030 no such part
// to read; -5040..-5044 set; -5070..-5073 put), except where a count or a
// 1/0 answer is given. Nothing here shows a message.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/SD_RecordStore.h"

enum AdrBookPart : int32_t {
    kAdrName = 0,
    kAdrMail = 1,
};

enum AdrBookInfo : int32_t {
    kAdrInfoTable = 0,    // the record table (CZfvTable*)
    kAdrInfoChanged = 3,  // the store's changed flag
    kAdrInfoCount = 5,    // the record count
};

class CSD_AdrBook : public CSD_RecordStore {
public:
    CSD_AdrBook();
    ~CSD_AdrBook() override;

    // load, save, info (kAdrInfo...) and del: CSD_RecordStore's.

    void clear();
    void clear2();
    // 0 when the row is already the cursor's (its unsaved changes stay);
    // else the record is copied in (0) or, with no such row, -2 with the
    // cursor emptied and its row -1.
    int32_t get(int32_t row);
    int32_t get2(int32_t row);
    // Makes parts 0 and 1 exist, then mode 1 or a cursor without a row
    // appends the record as row count (the cursor keeps its row), mode 0
    // replaces the cursor's row. changed := 1, cursor changed := 0, the
    // row written to *rowOut. 0 or -5070..-5073.
    int32_t put(int32_t mode, int32_t* rowOut);
    int32_t put2(int32_t mode, int32_t* rowOut);
    // The part's text (empty when missing) into buffer of size bytes, cut
    // at a whole character when longer. 0, or -5030 for another part.
    int32_t naiyo(char* buffer, size_t size, int32_t part) const;
    int32_t naiyo2(char* buffer, size_t size, int32_t part) const;
    int32_t naiyo(std::string& out, int32_t part) const;
    int32_t naiyo2(std::string& out, int32_t part) const;
    // Stores the text in the cursor, cursor changed := 1. 0, -5040 another
    // part, -5041 no room, -5043 no text, -5044 any other failure.
    int32_t set(int32_t part, const char* text);
    int32_t set2(int32_t part, const char* text);
    // Stable sort of all records by part 0 or 1, the first 127 bytes
    // compared as bytes; rows renumbered. 1 sorted (changed := 1), else 0.
    int32_t sort(int32_t part, int32_t descending);
    // The first row whose part (0, any other value 1) equals text exactly.
    // 0 with *rowOut; -5020 none.
    int32_t find(int32_t part, const char* text, int32_t* rowOut) const;

private:
    void ForgetCursorRows() override;
    int32_t Put(Cursor& c, int32_t mode, int32_t* rowOut);
    int32_t Naiyo(const Cursor& c, char* buffer, size_t size, int32_t part) const;
    int32_t Naiyo(const Cursor& c, std::string& out, int32_t part) const;
    int32_t Set(Cursor& c, int32_t part, const char* text);

    Cursor cursor1_;
    Cursor cursor2_;
};
