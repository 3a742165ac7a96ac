// One haiku of a notebook and the cursor that edits it.
//
// A haiku is a record table keyed by field number (HaikuField). Texts are
// stored with their NUL (an empty text is one byte), numbers as 4-byte
// little-endian ints, dates as the 8 bytes of a CDateTime:
//
//   0  text            4  season code (0 新年 1 春 2 夏 3 秋 4 冬, 9 none)
//   1  scratch int: 0 in stored records; the table's sort and merge keep the
//      row before sorting here
//   2  text written by setter code 2 (nothing reads it)
//   5  author          6  date composed (kind byte = precision: 0 full,
//   7  place              1 era only, 2 year, 3 year and month; year 0 none)
//   8  subject         9  number of entries   10 number of published entries
//   11 memo            20 the gathering/submission entries: a nested table
//                         keyed 0..n-1, sorted by submission date
//   90 record id in the notebook's search index, -1 while it has none
//   91 RecordStatus    92 a date of older data (only Clear kind 1 removes it)
//   98 int 1, only on a parent with derived haiku directly behind it
//   99 only on a derived haiku: its parent's id (-1 when the parent had none)
//
// An entry (SubEntryField): 0 submission date, 1 publication date (a year
// other than 0 counts it as published), 2 name of the gathering or
// destination, 3 remark, 4 evaluation; 9999 is a marker that lives only
// inside AddSubEntry (entries stored by earlier versions may still carry
// it: it is read past, and AddSubEntry takes it out of the haiku's entries).
// The record sets no limit on the number of entries.
//
// CHaikuRecord holds a working copy of one stored record and of its entry
// list, the row it came from (-1 none) and whether the copy was edited.
// Write stores the copy back over its row (mode 0), as a new record
// (mode 1, or any mode without a row) or as a derived haiku of its row
// (mode 2), which the table places behind the parent and the parent's
// earlier derived haiku.
//
// Text outputs go into a buffer of a given size (cut at a character
// boundary, always NUL-ended) or into a CLibString (whole). Raw outputs
// (ids, status, dates) need a buffer of at least their bytes.
//
// Result codes: 0 ok; 5020 no such row, 5029 no table (Move); 5030 unknown
// column code or a buffer too small for a raw value; 5040 unknown setter
// code, 5041-5044 the store failed; 5050 unknown entry column code;
// 5060-5063 the entry store failed; 5070-5073 the record store failed,
// 5079 no table (Write); 5080 an entry could not be removed.
#pragma once
#include <cstdint>

#include "base/core/DateTime.h"
#include "base/core/LibString.h"
#include "base/core/ZfvTable.h"
#include "data/RecordImage.h"

class CHaikuTable;

enum HaikuField : uint32_t {
    kHaikuText = 0,
    kHaikuScratchRow = 1,
    kHaikuUnused2 = 2,
    kHaikuSeason = 4,
    kHaikuAuthor = 5,
    kHaikuDate = 6,
    kHaikuPlace = 7,
    kHaikuSubject = 8,
    kHaikuEntryCount = 9,
    kHaikuPublishedCount = 10,
    kHaikuMemo = 11,
    kHaikuEntries = 20,
    kHaikuId = 90,
    kHaikuStatus = 91,
    kHaikuLegacyDate = 92,
    kHaikuHasDerived = 98,
    kHaikuParentId = 99,
};

enum SubEntryField : uint32_t {
    kEntrySubmitted = 0,
    kEntryPublished = 1,
    kEntryName = 2,
    kEntryRemark = 3,
    kEntryEvaluation = 4,
    kEntryMarker = 9999,
};

enum RecordStatus : int32_t {
    kStatusIndexed = 0,        // in the search index under its id
    kStatusChanged = 1,        // changed after indexing; keeps its id
    kStatusNew = 2,            // no id yet (-1)
    kStatusDeleted = 3,        // out of index and list; restorable until purged
    kStatusDeletePending = 4,  // still indexed; the next index update retires it
};

// A record of this status awaits the next index update (1, 2 or 4).
constexpr bool AwaitsIndex(int32_t status)
{
    return status == kStatusChanged || status == kStatusNew || status == kStatusDeletePending;
}

constexpr int32_t kSeasonNone = 9;

// GetColumnText codes.
enum HaikuColumnCode : int32_t {
    kColumnText = 0,
    kColumnSeasonName = 2,
    kColumnAuthor = 3,
    kColumnDateText = 4,
    kColumnPlace = 5,
    kColumnSubject = 6,
    kColumnHasEntries = 7,     // "●" when field 9 is not 0
    kColumnHasPublished = 8,   // "●" when field 10 is not 0
    kColumnMemo = 9,
    kColumnId = 40,            // 4 raw bytes, -1 when missing
    kColumnStatus = 41,        // 1 raw byte, 2 when missing
    kColumnSeasonCode = 43,    // 1 raw byte, 9 when missing
    kColumnDateRaw = 44,       // 8 raw bytes, zeros when missing
    kColumnPlaceSubject = 45,  // "%s/%s"
    kColumnEntryNames = 46,    // each name + "/", up to the first empty name
    kColumnEvaluations = 51,   // each evaluation + "/", up to the first empty one
    kColumnIsDerived = 60,     // 1 raw byte: 1 when field 99 is present
    kColumnParentId = 61,      // 4 raw bytes, -1 when missing
};

// SetField codes and the fields they write.
enum HaikuSetCode : int32_t {
    kSetFieldText = 0,        // 0
    kSetFieldUnused2 = 2,     // 2
    kSetFieldSeason = 4,      // 4 (int)
    kSetFieldAuthor = 5,      // 5
    kSetFieldDate = 6,        // 6 (8-byte date)
    kSetFieldPlace = 7,       // 7
    kSetFieldSubject = 8,     // 8
    kSetFieldMemo = 9,        // 11
    kSetFieldId = 11,         // 90 (int), does not mark the copy changed
    kSetFieldStatus = 12,     // 91 (int), does not mark
    kSetFieldParentId = 14,   // 99 (int), does not mark
    kSetFieldHasDerived = 15, // 98 (int), does not mark
};

// GetSubEntryText codes.
enum SubEntryColumnCode : int32_t {
    kEntryColumnName = 0,
    kEntryColumnSubmittedText = 1,
    kEntryColumnPublishedText = 6,
    kEntryColumnRemark = 11,
    kEntryColumnEvaluation = 12,
    kEntryColumnSubmittedRaw = 13,  // 8 raw bytes
    kEntryColumnPublishedRaw = 14,  // 8 raw bytes
};

// Write modes.
enum HaikuWriteMode : int32_t {
    kWriteOverwrite = 0,
    kWriteAppend = 1,
    kWriteDerived = 2,
};

// One entry to store with AddSubEntry. index -1 appends; another index
// replaces the entry there. newIndex (may be null) receives the entry's
// position after the list was sorted.
struct SubEntryInput {
    int32_t index = -1;
    CDateTime submitted;
    CDateTime published;
    const char* name = "";
    const char* remark = "";
    const char* evaluation = "";
    int32_t* newIndex = nullptr;
};

// Date display parts by precision (the date's kind byte). Each given output
// is emptied first; year 0 leaves all empty. The era is sought when the era
// flag is set or the precision is 1; without an era the year is "%d", with
// one the era's name and the year of the era "%2d"; month and day "%02d".
// Precision 1 shows the era only, 2 the year, 3 year and month, any other
// the whole date.
void FormatDateParts(const CDateTime& date, int32_t eraFlag, CLibString* era, CLibString* year,
                     CLibString* month, CLibString* day);
// The display text: era, year, "年", month, "月", day, "日" (each unit only
// after a part that is not empty); empty for year 0.
void FormatDateText(const CDateTime& date, int32_t eraFlag, CLibString* out);

class CHaikuRecord {
public:
    explicit CHaikuRecord(CHaikuTable* table = nullptr);
    ~CHaikuRecord();
    CHaikuRecord(const CHaikuRecord&) = delete;
    CHaikuRecord& operator=(const CHaikuRecord&) = delete;

    // Binds another table; row -1, not changed, the working copy kept.
    void Attach(CHaikuTable* table);
    // 1 the entry list (CZfvTable*), 2 the row, 4 the changed flag; else 0.
    intptr_t GetAttr(int32_t kind) const;
    // Kind 1 removes fields 0, 90, 91 and 92 only; any other kind empties
    // record and entry list. Row -1, not changed.
    void Clear(int32_t kind);
    // Loads a row. 0 at once when it already is the current row of the same
    // table content (the working copy stays); 5020 no such row (the cursor
    // is left empty with row -1); 5029 no table.
    int32_t Move(int32_t row);
    // Stores the working copy (see HaikuWriteMode); *row (may be null)
    // receives the row written. 0 ok; 5020 the cursor's row no longer
    // exists (mode 0 and 2); 5070-5073 the store failed (table unchanged);
    // 5079 no table.
    int32_t Write(int32_t mode, int32_t* row);

    // One column into buffer[0..size). 0, or 5030.
    int32_t GetColumnText(char* buffer, int32_t size, int32_t code) const;
    // One column, whole, into out (raw values as their bytes). 0, or 5030.
    int32_t GetColumnText(CLibString* out, int32_t code) const;
    // value: a NUL-ended text, a 4-byte int or an 8-byte date by the code.
    int32_t SetField(int32_t code, const void* value);

    int32_t AddSubEntry(const SubEntryInput& entry);
    // A missing index gives empty texts and zero dates. 0, or 5050.
    int32_t GetSubEntryText(char* buffer, int32_t size, int32_t index, int32_t code) const;
    int32_t GetSubEntryText(CLibString* out, int32_t index, int32_t code) const;
    // Removes the entry and renumbers the list 0..n-1 (an index that does
    // not exist is no failure). 0, or 5080.
    int32_t DeleteSubEntry(int32_t index);

    CZfvTable* Record() { return &record_; }
    const CZfvTable* Record() const { return &record_; }
    CZfvTable* Entries() { return &entries_; }
    const CZfvTable* Entries() const { return &entries_; }
    int32_t Row() const { return row_; }
    int32_t IsChanged() const { return changed_; }
    CHaikuTable* Table() const { return table_; }

private:
    class Sink;
    int32_t ColumnInto(Sink& out, int32_t code) const;
    int32_t EntryInto(Sink& out, int32_t index, int32_t code) const;
    int32_t WriteAppend(int32_t* row);
    int32_t WriteDerived(int32_t* row);
    int32_t takeMarkers();

    CHaikuTable* table_;
    CZfvTable record_;
    CZfvTable entries_;
    int32_t row_ = -1;
    int32_t changed_ = 0;
    uint32_t generation_ = 0;  // the table content the row belongs to
};
