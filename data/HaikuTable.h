// The haiku of one notebook in list order ("俳句.dat"), and the small entry
// list in which distinct authors are gathered ("作者.dat").
//
// CHaikuTable keeps a record table whose keys are the rows 0..count-1 and
// whose values are haiku records (HaikuRecord.h). The file is that record
// table saved whole as "zfv2".
//
// Revision chains: a derived haiku (field 99) lies directly behind its
// parent (field 98) and the parent's earlier derived haiku. Whole-table
// operations treat a chain as what the layout shows: a record without
// field 99 and the derived records that follow it without a gap. So a
// derived haiku whose link names no parent, or a link of -1 left by a
// restore, still belongs to the chain it stands in, and no operation loses
// or doubles a record. A derived record at the very top (no record above it
// to belong to) heads its own chain.
//
// ReindexMark: the key 0x7FFFFFFF with the int 1, stored after bulk writes
// and kept in the file; opening the notebook takes it out and re-indexes.
// Counting leaves it out, appending stores in front of it, sorting and
// moving leave it where it is, and saving does not renumber while it is
// there.
//
// Row sets and id sets are bit sets; the application makes them 0x20000
// bytes (bits 0 to 1,048,575).
//
// Result codes: Load 0, 5000 cannot open, 5001 not a record-table file,
// 5002-5005 no memory, 5006 a failed, short or damaged read (a failed load
// leaves the table empty); Save 0, 5010 cannot create (or rename into
// place), 5011-5013 writing index, free map or data failed, 5014 any other
// (not enough disk space). The file is written under name + "_$$$" and
// renamed over the old one, so a failed save leaves the old file whole.
#pragma once
#include <cstdint>
#include <vector>

#include "base/core/BitSet.h"
#include "base/core/ZfvTable.h"
#include "data/HaikuRecord.h"

constexpr uint32_t kReindexMarkKey = 0x7FFFFFFFu;

enum HaikuSortKey : int32_t {
    kSortByText = 0,
    kSortBySeason = 1,
    kSortByAuthor = 2,
    kSortByDate = 3,
    kSortByPlace = 10,
    kSortBySubject = 11,
};

// MergeDuplicates hands each dropped duplicate with the record kept for its
// text, both as rows before the merge.
using MergeCallback = void (*)(int32_t keptRow, int32_t duplicateRow, void* context);

class CHaikuTable {
public:
    // A walk over the rows of a table, split by row ranges into parts that
    // run at once, each on a thread of its own (WalkRows).
    class RowWalk {
    public:
        virtual ~RowWalk() = default;
        // Before the walk, for this many parts and records in all; false
        // (no memory) leaves the walk out.
        virtual bool Begin(int32_t parts, int32_t rows) = 0;
        // One stored record, on the thread of its part. Over the rows
        // (WalkRows) each part takes its records in row order; during a
        // load's read the one part takes them by the MiB of the file's data
        // block they end in, in row order within one MiB (so a record
        // rewritten after its neighbours, which lies apart from them, comes
        // with the MiB it lies in).
        virtual void Row(int32_t part, const BYTE* image, uint32_t size) = 0;
        // Once every part is done, on the calling thread.
        virtual void End(int32_t parts) = 0;
    };

    CHaikuTable();
    ~CHaikuTable();
    CHaikuTable(const CHaikuTable&) = delete;
    CHaikuTable& operator=(const CHaikuTable&) = delete;

    // Empty table for a bulk build (10000 entries and 1,000,000 bytes,
    // growing by as much); flags 0. 1 ok, 0 no memory.
    int32_t Create();
    // The same with room for about rows records of bytes in all at the
    // start (at least the defaults above), so a build of known size does
    // not grow the block step by step. Room no record used is never
    // written to a file.
    int32_t Create(int32_t rows, int32_t bytes);
    // A table that holds records awaiting the index (AwaitsIndex: saved
    // before an update took them) loads index-dirty, else not.
    int32_t Load(const char* path);
    // The same load whose walk over the rows (the one that finds a record
    // of status 3) also hands every record to a walk. The data block of a
    // "zfv2" file is read in steps of 1 MiB, which a thread of its own
    // follows: in one part, it hands over the records that end in a MiB
    // once that MiB has arrived, while they are fresh in the caches. When
    // no thread follows the read (a scrambled or older form, a file without
    // data, no memory or no thread for it), WalkRows walks the rows once
    // the read is over. A failed load calls no End.
    int32_t Load(const char* path, RowWalk* walk);
    // Hands every row to the walk, split into up to 4 parts of at least
    // 50,000 rows, on threads; true when a record of status 3 is there.
    // awaiting (may be null) tells whether a record awaits the index.
    bool WalkRows(RowWalk* walk, bool* awaiting = nullptr) const;
    int32_t Save(const char* path);
    // 0 the record table (CZfvTable*), 3 the changed (index-dirty) flag,
    // 5 the record count, 6 the has-deleted flag; other kinds 0.
    intptr_t GetAttr(int32_t kind) const;

    // Removes every record of status 3; a parent with no derived record
    // left behind it loses field 98. Gives the rows removed, numbered as
    // before, in order.
    std::vector<int32_t> Purge();
    // Status 4 on every selected row; changed := 1. 0.
    int32_t MarkDeleted(const CBitSet* rows);
    // Widens a selection over revision chains. A selected parent takes its
    // derived haiku along; a selected derived haiku stays alone with flag 1
    // (deleting) and brings its whole chain with flag 0 (moving, copying).
    // Returns the rows counted: every chain head and selected derived row,
    // and the derived rows taken along whose status is 0-2.
    int32_t ExpandChains(CBitSet* rows, int32_t flag);
    // Moves the selected rows as one block in front of position (clamped to
    // 0..count), the others keeping their order. Returns and reports the
    // block's new first row (0 when nothing is selected, -1 when memory
    // fails, the table then unchanged) and the number of rows moved.
    int32_t MoveRows(const CBitSet* rows, int32_t position, int32_t* newFirst, int32_t* moved);
    // Every record of status `from` gets `to`; to 2 also resets the id and
    // an existing parent link to -1. The changed flag ends 1 only when a
    // record changed; from 3 clears has-deleted.
    void SetStatus(int32_t from, int32_t to);
    // 1 when a record of status 1 or 2 has exactly this text.
    int32_t HasNewText(const char* text) const;
    // Ids of status 1 and 4 into drop, every id other than -1 into inUse
    // (neither cleared first); changed := 0.
    void CollectIndexIds(CBitSet* drop, CBitSet* inUse);
    // Ids of all status-0 records (not cleared first).
    void IndexedIds(CBitSet* ids) const;
    // Rows of the status-0 records whose id is in ids (not cleared first).
    void IdsToRows(const CBitSet* ids, CBitSet* rows) const;
    // Stable sort of the whole table by one field (HaikuSortKey), derived
    // haiku kept behind their parents in their previous order. Field 1 of
    // every record holds its row before the sort. 1 done, 0 unknown key or
    // no memory (the order unchanged).
    int32_t Sort(int32_t key, int32_t descending);
    // Moves a just-appended derived haiku at newRow behind the chain of
    // parentRow; returns its row.
    int32_t PlaceDerived(int32_t parentRow, int32_t newRow, int32_t parentId);
    // The record table's store code.
    int32_t SetReindexMark();
    // 1 when there was a mark (now removed), else 0.
    int32_t TakeReindexMark();
    // Keeps the first record of each text in table order, drops the others
    // and keeps the order of the rest.
    void MergeDuplicates(MergeCallback callback, void* context);
    // Copy of a stored record. 1 ok, 0 no such row.
    int32_t GetRow(CZfvTable* out, int32_t row) const;
    // Stores a copy at the next row. 1 ok, 0 failure.
    int32_t Append(const CZfvTable* record);
    // One AuthorEntry {row, value, author} per distinct author of the
    // status-0 records, sorted by author, the lowest row of each kept.
    void DistinctAuthors(CZfvTable* list, int32_t value);

    // ---- for the cursors and the access functions -------------------------
    CZfvTable* Records() { return &records_; }
    const CZfvTable* Records() const { return &records_; }
    int32_t Count() const;
    int32_t IsChanged() const { return changed_; }
    void SetChanged(int32_t flag) { changed_ = flag; }
    int32_t HasDeleted() const { return hasDeleted_; }
    void SetHasDeleted(int32_t flag) { hasDeleted_ = flag; }
    // Changes whenever the table gets new content (Load, Create), so a
    // cursor can tell a row of the old content from one of the new.
    uint32_t Generation() const { return generation_; }
    // The stored image of a row, in place (valid until the table changes).
    bool RowImage(int32_t row, const BYTE** image, uint32_t* size) const;
    int32_t RowInt(int32_t row, uint32_t key, int32_t missing) const;
    bool RowHas(int32_t row, uint32_t key) const;
    // Stores an int field of a stored record (in place when it is there
    // with 4 bytes). 0 ok, else the record table's store code.
    int32_t SetRowInt(int32_t row, uint32_t key, int32_t value);
    // Removes a field of a stored record. 0 ok, else a store code.
    int32_t RemoveRowField(int32_t row, uint32_t key);

private:
    int32_t PositionOfRow(int32_t row) const;
    // Keys 0..count-1 in index order; the mark keeps its key.
    void RenumberRows();
    bool IsDerivedAt(int32_t row) const { return RowHas(row, kHaikuParentId); }

    CZfvTable records_;
    int32_t changed_ = 0;
    int32_t hasDeleted_ = 0;
    uint32_t generation_ = 1;
};

// Author list entries (AuthorEntry), as stored in the list table and in
// "作者.dat", little-endian: bytes 0-3 row, 4-7 value, from 8 the text and
// its NUL. Keys 0..n-1 in list order.
class CKeyList {
public:
    // Uses the table (not owned) and empties it.
    void Attach(CZfvTable* table);
    // Appends an entry under key = number of entries (nothing without a
    // table). 1 ok, 0 failure.
    int32_t Add(int32_t row, int32_t value, const char* text);
    // Appends all values of another table in its key order.
    int32_t AppendValues(const CZfvTable* other);
    // 0 by the text (bytes as bytes, ascending); 1 by value, then row, then
    // text; keys renumbered. Other modes nothing.
    void Sort(int32_t mode);
    // Drops every entry whose text equals that of the last kept entry
    // before it; then compacts and renumbers 0..n-1.
    void DropAdjacentEqual();

    CZfvTable* Table() const { return table_; }

private:
    CZfvTable* table_ = nullptr;
};
