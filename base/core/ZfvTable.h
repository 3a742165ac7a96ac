// CZfvTable: the keyed record table, the one general container of the
// system. It maps an unsigned 32-bit key to a value of one or more bytes; a
// value may be the memory image of a whole nested table (every record of
// the application is a table keyed by field number).
//
// A table keeps a key index (CZfvIndex: entries {key, offset, size} in
// ascending unsigned key order), one data block holding every value, and a
// free-space map (CFreeSpaceMap: the free extents of the block). A value goes
// into an exact fit, else the front of the largest free extent; the block is
// compacted when nothing fits and grows only when compaction does not help.
//
// Memory image (Serialize direction 1, SetTable; a "zfv2" file has exactly
// this layout), little-endian, no padding:
//   0   "zfv2"
//   4   u32 N   index entries
//   8   u32 M   free extents stored
//   12  u32 D   data bytes stored
//   16  N x {u32 key, u32 offset, u32 size}
//   ..  M x {u32 offset, u32 length}, without a last extent ending at the
//       block's end
//   ..  D bytes: the block up to the start of that dropped extent
// A table that is not created has the image "zfv2" 0 0 0.
//
// Readers of images and files check every count, offset, size and the key
// order against the bytes they hold and refuse a damaged image; a failed
// read leaves the table as it was.
//
// Failures never lose data: when the block, the index or the free map cannot
// grow, the table keeps its contents and the store fails.
//
// Offers (besides the table): Save/Load/PeekFile (ZfvFile.cpp, the file
// forms "zfv2", "zfv3", "ZF"), Sort/SortByFields/FindByText (ZfvSort.cpp),
// SplitLine/SplitLineBy (FieldSplitter.cpp).
#pragma once
#include <bit>
#include <cstdint>

#include "base/core/MemPool.h"
#include "base/core/RadixSorter.h"
#include "base/core/SortedArray.h"

static_assert(std::endian::native == std::endian::little,
              "the record table keeps its entries little-endian in memory");

class CWinFile;
struct SplitDelimiter;

// The table's key index: a CSortedArray of 12-byte ZfvEntry elements in
// ascending unsigned key order, no key twice.
class CZfvIndex : public CSortedArray {
public:
    CZfvIndex();

    // Fresh owned array for `entries` entries, count 0. 1 ok, 0 no memory.
    int32_t Init(int32_t entries, int32_t growth);
    // 0 found at *pos; 1 missing, *pos = insertion position; 2 missing and
    // *pos = count (also for an empty or unset index).
    int32_t Find(uint32_t key, int32_t* pos) const;
    // Overwrites the key's entry or inserts it in order. 1 ok, 0 failure.
    int32_t Put(uint32_t key, uint32_t offset, uint32_t size);
    int32_t GetByKey(uint32_t key, uint32_t* offset, uint32_t* size) const;
    int32_t Remove(uint32_t key);
    // mode 0 overwrites entry pos, 1 inserts before pos, 2 appends.
    int32_t PutAt(uint32_t pos, int32_t mode, uint32_t key, uint32_t offset, uint32_t size);
    int32_t GetEntry(uint32_t pos, uint32_t* key, uint32_t* offset, uint32_t* size) const;
    int32_t RemoveAt(uint32_t pos);
    // 0 the first position p whose key is not p (else the count); 1 the last
    // key; 2 the count; 3 the largest size; 4 12 x count.
    uint32_t Stat(int32_t what) const;
    void RenumberKeys();
    // Adds 1 to every key >= from. 0 (nothing changed) when that would carry
    // the key 0xFFFFFFFF over to 0.
    int32_t ShiftKeys(uint32_t from);
    // Packs the values of `data` to the front in offset order; the bytes in use.
    uint32_t Compact(BYTE* data);
    // 1: copies the entries out, *count := N; 0: takes *count entries.
    // The bytes copied.
    int32_t Serialize(int32_t direction, uint32_t* count, BYTE* entries);
    // Reads n entries into a new array of exactly n (n = 0: room for 340).
    // 1 only when all 12n bytes were read.
    int32_t ReadFrom(CWinFile* file, int32_t n);
    int32_t WriteTo(CWinFile* file) const;

    // Text search and value moves (ZfvSort.cpp).
    // Lower bound of text among values whose bytes from offset are in
    // ascending order: the position, or the insertion point | 0x80000000.
    int32_t FindByText(const BYTE* data, const char* text, int32_t offset) const;
    int32_t SwapValues(uint32_t key1, uint32_t key2);
    int32_t Reorder(uint32_t first, uint32_t n, const uint32_t* keys);

    ZfvEntry* Entries() const { return reinterpret_cast<ZfvEntry*>(GetBuffer()); }
    ZfvEntry* EntryAt(int32_t pos) const { return Entries() + pos; }
};

struct FreeExtent {
    uint32_t offset;
    uint32_t length;
};
static_assert(sizeof(FreeExtent) == 8, "free extents are 8 bytes");

// The free extents of a data block in ascending offset order, and the end
// of the area they describe (the block size).
class CFreeSpaceMap : public CSortedArray {
public:
    CFreeSpaceMap();

    int32_t Init(int32_t extents, int32_t growth);
    // Makes [end, newEnd) free and sets end := newEnd. 1 ok, 0 no memory.
    int32_t Extend(uint32_t newEnd);
    // One extent [0, end).
    void Reset();
    // Offset of n free bytes (exact fit, else the front of the largest
    // extent), removed from the map; -1 none.
    int32_t Take(uint32_t n);
    // 0 ok; 1 an extent already starts there; 2 or 3 the map could not grow.
    int32_t Give(uint32_t offset, uint32_t length);
    // As stored in an image: count without a last extent ending at end,
    // end minus that extent, bytes = 8 x count.
    void GetStats(int32_t* bytes, int32_t* count, uint32_t* end) const;
    int32_t Serialize(int32_t direction, uint32_t* end, uint32_t* count, BYTE* extents);
    int32_t ReadFrom(CWinFile* file, uint32_t end, int32_t n);
    int32_t WriteTo(CWinFile* file) const;
    int32_t CopyFrom(const CFreeSpaceMap* other);

    uint32_t GetEnd() const { return end_; }
    void SetEnd(uint32_t end) { end_ = end; }
    FreeExtent* Extents() const { return reinterpret_cast<FreeExtent*>(GetBuffer()); }

private:
    uint32_t end_ = 0;
};

class CZfvTable {
public:
    // Not created; the system builds its tables with (1000, 100000).
    explicit CZfvTable(int32_t indexGrowth = 1000, int32_t dataGrowth = 100000);
    ~CZfvTable();
    CZfvTable(const CZfvTable&) = delete;
    CZfvTable& operator=(const CZfvTable&) = delete;

    // 0 ok, 1 an argument < 1 (nothing freed), 2 index, 3 free map, 4 data
    // memory (the table is then not created).
    int32_t Create(int32_t entries, int32_t bytes, int32_t indexGrowth, int32_t dataGrowth);
    void Free();
    // Created: no entries, one free extent over the block; else the default
    // table Create(340, 4096, growths).
    void Reset();

    // The value (valid until the table changes); a static empty text with
    // *found = 0 for a missing key.
    const char* Get(uint32_t key, int32_t* found = nullptr) const;
    int32_t GetSize(uint32_t key) const;
    int32_t GetCopy(uint32_t key, void* buffer) const;
    // Space for size bytes under the key, or NULL (the table unchanged).
    BYTE* Alloc(uint32_t key, int32_t size);
    // 0 stored; 1 size < 1 or no room; 3 bytes NULL (space reserved).
    // bytes may point into this table.
    int32_t Set(uint32_t key, int32_t size, const void* bytes);
    int32_t SetString(uint32_t key, const char* text);
    // Stores other's memory image. 0 ok, 1 no room.
    int32_t SetTable(uint32_t key, const CZfvTable* other);
    // Rebuilds out from the image under the key; the image bytes taken, 0
    // when missing, damaged or out of memory (out unchanged).
    int32_t GetTable(uint32_t key, CZfvTable* out) const;
    // 1 removed (also when missing); 0 the free map could not take the
    // space back.
    int32_t Delete(uint32_t key);
    // The smallest key not present; -1 when the default table cannot be made.
    int32_t NextFreeKey();
    void GetCounts(uint32_t* lastKey, int32_t* count) const;
    int32_t GetMaxValueSize() const;
    // 0 done (also when not created), 1 the free map could not be rebuilt.
    int32_t Compact();
    void Renumber();
    // Every key >= from grows by 1. 1 done; 0 when the key 0xFFFFFFFF would
    // carry over (nothing changed).
    int32_t ShiftKeys(uint32_t from);
    // Stores other's values, in its key order, under count, count+1, ...
    // 1 ok; 0 other not created or a store failed.
    int32_t AppendValues(const CZfvTable* other);
    // Deep copy. 1 ok; 0 other not created or no memory (then not created).
    int32_t Copy(const CZfvTable* other);
    // Nonzero: Alloc appends new keys (ascending) without lookup and grows
    // without compaction. A key not above the last one is looked up.
    void SetAppendMode(int32_t flag) { appendMode_ = flag; }
    // 1 writes the image into image[0..length) and returns its size (0 when
    // length is too small); 0 rebuilds the table from an image of `length`
    // bytes and returns the bytes taken (0: damaged or no memory, the table
    // unchanged).
    int32_t Serialize(int32_t direction, BYTE* image, int32_t length);
    // 16 + 12N + 8M + D; 16 when not created.
    int32_t GetImageSize() const;

    // Files (ZfvFile.cpp). Save codes: 0 saved, 1 cannot create, 2 index,
    // 3 free extents, 4 data write failed, 5 free disk space below the image
    // size + 16, 50 the table could not be compacted (nothing written).
    int32_t Save(const char* path, int32_t scramble);
    int32_t SaveTo(CWinFile* file, int32_t scramble);
    // Told how the data block of a "zfv2" file arrives while it is read in
    // steps of kStepBytes (the last one shorter), so that its values can be
    // read while they are fresh in the caches: Begin with the entries
    // (checked sound) and the block, Arrived after each step with the bytes
    // read so far, End once the read is over (whole: every byte of the block
    // arrived). A load that calls no Begin (another form, no data, a failure
    // before the block) calls no End.
    class ReadWatch {
    public:
        static constexpr int kStepBits = 20;
        static constexpr uint32_t kStepBytes = uint32_t(1) << kStepBits;  // 1 MiB
        virtual ~ReadWatch() = default;
        virtual void Begin(const ZfvEntry* entries, int32_t count, const BYTE* data, uint32_t bytes) = 0;
        virtual void Arrived(uint32_t bytes) = 0;
        virtual void End(bool whole) = 0;
    };
    // Load codes: 0 loaded, 1 cannot open, 2 unknown form, 3-6 no memory,
    // 10-16 read failed, 20-26 short, 30/31 index, 40/41 free extents (see
    // ZfvFile.cpp); 50 index entries damaged, 51 free extents damaged,
    // 52 "ZF" slots damaged. A failed load leaves the table as it was.
    int32_t Load(const char* path);
    int32_t Load(const char* path, ReadWatch* watch);
    int32_t LoadFrom(CWinFile* file, ReadWatch* watch = nullptr);
    // Entry count and last key of a "zfv2" file without loading it.
    static void PeekFile(const char* path, uint32_t* lastKey, int32_t* count);

    // Sorting and text search (ZfvSort.cpp). field -1: by the values' own
    // bytes; field >= 0: by the field at that POSITION of each record. Keys
    // become 0..n-1. 1 done, 0 not created, empty or no memory.
    int32_t Sort(int32_t field, const KeySpec* keys);
    // By fields[0], ties by fields[1], ... (ended by -1).
    int32_t SortByFields(const int32_t* fields, const KeySpec* keys);
    // 0 found (*key set); 1 not found, *key = the key at the insertion
    // point; 2 not found at the end, or not created.
    int32_t FindByText(const char* text, int32_t offset, uint32_t* key) const;

    // Field splitting into this table (FieldSplitter.cpp): field k under key k.
    int32_t SplitLine(const char* line, const SplitDelimiter* separators, int32_t separatorCount,
                      const SplitDelimiter* terminators, int32_t terminatorCount, int32_t skipBlanks);
    int32_t SplitLineBy(const char* line, char separator, char terminator, int32_t skipBlanks);

    // Direct access for list code that reorders the index in place.
    CZfvIndex* GetIndex() { return &index_; }
    const CZfvIndex* GetIndex() const { return &index_; }
    CFreeSpaceMap* GetFreeMap() { return &freeMap_; }
    const CFreeSpaceMap* GetFreeMap() const { return &freeMap_; }
    BYTE* GetData() const { return data_; }
    int32_t GetBlockSize() const { return blockSize_; }
    bool IsCreated() const { return data_ != nullptr; }
    int32_t GetCount() const { return index_.GetCount(); }
    int32_t GetIndexGrowth() const { return indexGrowth_; }
    int32_t GetDataGrowth() const { return dataGrowth_; }
    int32_t GetAppendMode() const { return appendMode_; }

    // Checks the layout: values and free extents inside the block, no two
    // overlapping, keys ascending, the free map's end at the block size.
    // 0 sound; 1 entries, 2 extents at fault. For tests and diagnosis.
    int32_t CheckLayout(bool requireFullCover) const;

private:
    bool CreateDefault();
    bool IsCompact() const;
    BYTE* AllocNew(uint32_t key, int32_t size, bool append, int32_t pos);
    BYTE* AllocLarger(int32_t pos, int32_t size);
    // Grows the block by max(data growth, size, a quarter of the block); false keeps the block.
    bool GrowBlock(int32_t size);
    void SwapContents(CZfvTable& other);
    int32_t LoadImage(const BYTE* image, uint32_t length);
    int32_t ReadFile(CWinFile* file, ReadWatch* watch);

    MemAllocFn alloc_;
    MemGrowFn grow_;
    MemFreeFn free_;
    BYTE* data_ = nullptr;
    int32_t blockSize_ = 0;
    CZfvIndex index_;
    CFreeSpaceMap freeMap_;
    int32_t indexGrowth_;
    int32_t dataGrowth_;
    int32_t appendMode_ = 0;
    // Space that neither a value nor the free map holds (a free map that
    // could not grow, a loaded file with holes): the next compaction must run.
    bool spaceLost_ = false;
};

// Checks a layout of n entries and m extents (little-endian, as in an image)
// over d data bytes: keys strictly ascending, sizes >= 1, every value and
// extent inside d, extents ascending, nothing overlapping. 0 sound, 1 entries,
// 2 extents, 3 no memory for the check. *covered (when given) receives the
// bytes held by values and extents.
int32_t ZfvCheckLayout(const BYTE* entries, uint32_t n, const BYTE* extents, uint32_t m, uint32_t d,
                       uint64_t* covered);
