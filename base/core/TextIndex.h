// CTextIndex: the library's full-text character index, and its wildcard
// phrase search (patterns: base/core/TextPattern.h).
//
// For every character of every text of numbered records the index keeps
// where it occurs (record, character position). A build runs
//   BeginBuild -> AddText / RemoveRecords (any order, any number) -> FinishBuild
// and leaves three sorted tables in memory: the entries {u16 position, u32
// record} grouped by character, the characters {lead, trail, first entry,
// entry count} in ascending key order (key = lead + trail * 256), and one u32
// per record number holding the record's highest character position. A
// build on a loaded index keeps the loaded tables as its sorted base, so a
// notebook update only adds the changed records and removes the retired
// ones, and FinishBuild merges them in one pass; the files come out
// identical to a fresh build of the same texts. With a memory budget and a
// work folder the loaded index is turned back into postings, which spill to
// "<folder>/%08X_work.dat".
//
// Searches (Search, SearchLiteral) fill a caller's hit list (a CSortedArray
// of 8-byte TextIndexHit rows, ordered by record then position, ended by a
// row of 0xFF bytes); HitsToRecords and WholeTextHitsToRecords turn hits
// into a record set. The notebook's six word indexes are CTextIndex objects.
//
// Files of one index share a folder and a base name, little-endian, no header:
//   <name>.index     n x {u16 position, u32 record}           (6 bytes each)
//   <name>.contents  m x {u8 lead, u8 trail, u32 first, u32 count} (10 bytes)
//   <name>.recleng   (highest record + 1) x u32 highest position of the record
//                    (may be longer: RemoveIndexedRecords keeps its size)
//
// Results are codes: 0 success; 99 the instance lock could not be taken;
//   1000           no memory for the posting table
//   1010-1015      turning a loaded index back into postings: no posting
//                  table, no entry table, no character table, table full,
//                  spill open, spill write
//   1020-1025      AddText: not begun, record out of range (0..2147483645),
//                  text of 65534 characters or more (the first 65534 stay),
//                  table full, spill open, spill write
//   1030-1034      FinishBuild: sort failed, spill open, spill append, no
//                  memory, short read
//   1040-1044      RemoveRecords after a spill: open, append, no memory, short
//                  read, rewrite (1042 also: no memory to note the records
//                  dropped from a loaded index)
//   1100-1103      building the entry table and lengths
//   1110-1118      Open: entry file cannot be opened (1110), is empty (1111),
//                  no memory (1112), read error (1113), other (1114); length
//                  file cannot be opened (1115), is empty (1116), no memory
//                  (1117), read error (1118)
//   1119           Open: entry file damaged (size not a multiple of 6, entries
//                  of a character out of order, a position above 65533)
//   1120-1129      Save: no entry table (1120), no entries (1121), cannot
//                  create (1122), write error (1123), other (1124); no lengths
//                  (1125, 1126), cannot create (1127), write error (1128);
//                  too little free disk space (1129)
//   1130, 1131     RemoveIndexedRecords: no entry table, no lengths
//   1140           ListRecords: no entry table
//   1200-1203      building the character table
//   1210-1214      Open: character file (as 1110-1114)
//   1218           Open: length file damaged (size not a multiple of 4,
//                  shorter than the highest record needs, a value above 65533)
//   1219           Open: character file damaged (size not a multiple of 10,
//                  keys out of order, ranges not contiguous or outside the
//                  entry table)
//   1220-1225      Save: character file (no table, no entries, cannot create,
//                  write error, too little free space, other)
//   1300-1307      pattern errors (TextPattern.h)
//   1400-1404      Search: no entry table, no character table, no postings,
//                  no memory for the hit list, no memory for the work hits
// The notebook index ends its load only for 99 and codes above 1111, so every
// damaged file is refused with such a code; 1110/1111 mean "no index yet",
// and 1120/1121 from Save mean "nothing to save". A BeginBuild that fails
// leaves no build begun (AddText 1020, FinishBuild 1201) and the loaded
// index untouched; a FinishBuild that fails keeps the loaded tables too.
#pragma once
#include <cstdint>

#include "base/core/BitSet.h"
#include "base/core/ByteBuffer.h"
#include "base/core/SortedArray.h"
#include "base/core/TextPattern.h"
#include "base/core/TicketLock.h"

#pragma pack(push, 1)
// One occurrence of a character: in memory, in the spill file and as the
// sort record of a build. Ordered by the 8 bytes read as one little-endian
// u64: by trail, lead (the character key), record, position.
struct Posting {
    uint16_t position;
    uint32_t record;
    uint8_t lead;
    uint8_t trail;
};
// The first six bytes of a Posting; its character follows from the range of
// the character entry that holds it.
struct TextIndexEntry {
    uint16_t position;
    uint32_t record;
};
struct TextIndexCharEntry {
    uint8_t lead;
    uint8_t trail;
    uint32_t first;
    uint32_t count;
};
// One hit: the positions of its first and last character. HitsToRecords may
// rewrite rows to {u16 start, u32 record, u16 length}.
struct TextIndexHit {
    uint16_t end;
    uint32_t record;
    uint16_t start;
};
#pragma pack(pop)
static_assert(sizeof(Posting) == 8 && sizeof(TextIndexEntry) == 6 &&
              sizeof(TextIndexCharEntry) == 10 && sizeof(TextIndexHit) == 8);

// The index's own tables: sorted arrays whose buffers can be exchanged (a
// build makes its tables aside and swaps them in only when all succeeded)
// and that may grow geometrically (the posting table of a large build).
class CTextIndexTable : public CSortedArray {
public:
    explicit CTextIndexTable(int32_t growth) : CSortedArray(growth) {}
    using CSortedArray::SetGeometric;
    using CSortedArray::SwapBuffers;
};

constexpr int32_t kTextIndexMaxRecord = 2147483645;
constexpr int32_t kTextIndexMaxPosition = 65533;

// The record lengths of an index: one u32 per record number, in one zeroed
// block sized in 64 bits, since record numbers reach 2147483645 (8 GB of
// lengths) while a CByteBuffer stops at 2 GB.
class CTextIndexLengths {
public:
    CTextIndexLengths() = default;
    ~CTextIndexLengths() { Free(); }
    CTextIndexLengths(const CTextIndexLengths&) = delete;
    CTextIndexLengths& operator=(const CTextIndexLengths&) = delete;
    CTextIndexLengths(CTextIndexLengths&& other) noexcept;
    CTextIndexLengths& operator=(CTextIndexLengths&& other) noexcept;

    // Frees the old block, then a zeroed block of n bytes (none for n <= 0);
    // the block or NULL when there is no memory.
    BYTE* Alloc(int64_t n);
    void Free();
    BYTE* Data() const { return data_; }
    int64_t Size() const { return size_; }
    // Makes the block hold at least n bytes, keeping the lengths and the
    // size; false (nothing changed) when there is no memory.
    bool Reserve(int64_t n);
    // A new size within the block: bytes past it are zero, so a later
    // growth shows no old lengths.
    void Resize(int64_t n);

private:
    BYTE* data_ = nullptr;
    int64_t size_ = 0;
    int64_t capacity_ = 0;
};

class CTextIndex {
public:
    CTextIndex();
    ~CTextIndex();
    CTextIndex(const CTextIndex&) = delete;
    CTextIndex& operator=(const CTextIndex&) = delete;

    // Frees every table and deletes a spill file of this instance. Not locked.
    void Close();
    // Close, then loads <folder>/<name>.index, .recleng and .contents and
    // checks them against each other. On failure nothing stays loaded.
    int32_t Open(const char* folder, const char* name);
    // Writes the three files (each deleted and written anew).
    int32_t Save(const char* folder, const char* name);

    // Starts a build. A memory budget (megabytes > 0) with a work folder makes
    // the build spill its postings there once it holds more than the budget.
    // A loaded index is turned back into postings and stays searchable until
    // FinishBuild.
    int32_t BeginBuild(int32_t expectedPostings, int32_t growth, int32_t megabytes,
                       const char* workFolder);
    // One posting per character of a NUL-terminated Shift-JIS text. Not locked.
    int32_t AddText(const char* text, int32_t record);
    // Drops every posting of the records in the set. Not locked.
    int32_t RemoveRecords(const CBitSet* records);
    // Sorts the postings and builds the three tables.
    int32_t FinishBuild();

    // Searches a wildcard pattern (normalise: one-byte literals taken as their
    // full-width forms; filter: only these records, or NULL). Hits never
    // cross a record, and a record with fewer characters than the pattern
    // has literals is never hit. A pattern that begins with "**" takes it
    // as "*" (there is nothing before it to run to the end of).
    int32_t Search(CSortedArray* hits, const char* pattern, int32_t normalise,
                   const CBitSet* filter);
    // Searches a text as it stands: "*", "?", "\" and "(" are plain
    // characters. Codes as Search (1306 for an empty text, 1300 for more than
    // 511 characters).
    int32_t SearchLiteral(CSortedArray* hits, const char* text, const CBitSet* filter);
    // Reads a pattern into the instance's units and segments; the number of
    // literal characters or 1300-1307. Used by the searches.
    int32_t ParsePattern(const char* pattern, int32_t normalise);
    // Hits to records: without a set every row becomes {start, record,
    // length} and the count the number of rows; with a set the rows' records
    // are set (and with rewrite the rows are rewritten too).
    int32_t HitsToRecords(CSortedArray* hits, CBitSet* records, int32_t rewrite);
    // The same for the hits that cover their record's whole text.
    int32_t WholeTextHitsToRecords(CSortedArray* hits, CBitSet* records, int32_t rewrite);

    // Every record with at least one entry (set sized for the highest record).
    int32_t ListRecords(CBitSet* out);
    // The record's highest character position; -1 unknown record, -99 lock.
    int32_t RecordLength(int32_t record);
    // Removes records from a finished index without a rebuild; characters
    // left without entries keep their (empty) entry.
    int32_t RemoveIndexedRecords(const CBitSet* records);
    // 0 highest record number, 1 number of entries, 2 literal count of the
    // last pattern; other kinds 0.
    int32_t GetAttr(int32_t kind);
    // The records the length table holds a length for (0 .. this - 1).
    int64_t LengthCount() const { return lengths_.Size() / 4; }

    // The number of this instance in the process (it names the spill file).
    uint32_t GetSerial() const { return serial_; }

    // Test seam: with 0 the instance lock refuses as a lock switched off
    // while waited for does (CTicketLock::SetEnabled): every locked
    // operation answers 99, RecordLength -99; 1 lets them run again.
    void SetLockEnabled(int32_t flag) { lock_.SetEnabled(flag); }

private:
    int32_t reloadPostings();
    int32_t appendToSpill(int32_t openCode, int32_t writeCode);
    int32_t readSpill(BYTE** data, int64_t* count, int32_t openCode, int32_t appendCode,
                      int32_t memoryCode, int32_t readCode);
    int32_t sortPostings(BYTE* data, int64_t count, bool useSortedPrefix);
    int32_t buildTables(const BYTE* data, int64_t count);
    int32_t noteBaseRemovals(const CBitSet* records);
    int32_t mergeIntoBase(const BYTE* data, int64_t count);
    int32_t loadTables(const char* folder, const char* name);
    int32_t checkTables();
    void spillPath(char* out) const;
    void deleteSpill();
    int32_t runSearch(CSortedArray* hits, const char* pattern, int32_t normalise, int32_t literal,
                      const CBitSet* filter);
    int32_t lengthOf(uint32_t record) const;

    CTicketLock lock_;
    CTextIndexTable postings_;
    CTextIndexTable entries_;
    CTextIndexTable chars_;
    CTextIndexLengths lengths_;
    uint32_t serial_ = 0;
    PatternUnit units_[kMaxPatternUnits];
    int32_t unitCount_ = 0;
    PatternSegment segments_[kMaxPatternSegments];
    int32_t segmentCount_ = 0;
    CSortedArray workHits_;
    int32_t literalCount_ = 0;
    uint32_t highestRecord_ = 0;
    int32_t postingLimit_ = 2147483647;
    char workFolder_[260] = {};
    uint32_t spilled_ = 0;
    uint32_t longestPlusOne_ = 0;
    // Postings [0, sortedPrefix_) of the posting table are in posting order
    // (a reloaded index); FinishBuild then sorts only the rest and merges.
    int32_t sortedPrefix_ = 0;
    // A build on a loaded index without a memory budget leaves the loaded
    // tables as its sorted base: the posting table holds only what is added,
    // baseRemoved_ the records dropped from the base, and FinishBuild merges
    // both into the spare entry table (the previous one, kept for the next
    // update), so an update costs one pass over the index.
    bool onBase_ = false;
    CBitSet baseRemoved_;
    CTextIndexTable spareEntries_;
};
