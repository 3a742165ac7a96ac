// CRadixSorter: a stable most-significant-byte-first radix sort of many
// fixed-size records (or of references to variable-length values) by a
// composite key, without comparisons.
//
// Keys are KeySpec lists ended by an element whose offset is -1:
//   {offset, length, kind, descending}
//   kind 1 bytes in order, 0 little-endian unsigned, 2 (and any other)
//   little-endian signed; descending nonzero sorts that key downwards.
// BuildKeyPlan expands a list into at most 4095 byte steps {position, XOR
// mask}; records are ordered by their masked bytes step by step, and equal
// records keep their previous order.
//
// Offers: Sort / SortWithPlan (records in place), SortToFile(WithPlan)
// (sorted records written to a file, the array unchanged), SortByCallback
// (bytes fetched through a callback), SortByCallbackToFile, SortEntries
// (record-table index entries by the bytes of their values), SortItems
// (SortItem by the bytes at their key pointers), Compare and KeysDiffer
// (by the plan of the last sort). Everywhere a position at or past a key's
// length counts as a 0 byte.
//
// Work memory: 32 bytes a record for the packed keys (records, entries and
// items), plus one element; where that cannot be had, and for the callback
// forms, 4 * count + 2052 bytes. The object itself is large (about 65 KB):
// keep it on the caller's stack or in the caller's object, one sort at a
// time.
#pragma once
#include <cstdint>

#include "base/core/ByteBuffer.h"
#include "base/core/MemPool.h"

class CBufferedWriter;

struct KeySpec {
    int32_t offset;      // -1 ends the list
    int32_t length;      // bytes, at least 1
    int32_t kind;        // 0 LE unsigned, 1 bytes, 2 LE signed
    int32_t descending;  // nonzero: descending
};

constexpr int32_t kKeyPlanSteps = 4095;

struct KeyPlan {
    int32_t position[kKeyPlanSteps + 1];  // ended by -1
    BYTE mask[kKeyPlanSteps + 1];
};

// One reference sorted by CRadixSorter::SortItems. The first three fields
// are carried along for the caller (the record table keeps a value's offset,
// size and sort level there).
struct SortItem {
    uint32_t offset;
    uint32_t size;
    int32_t level;
    const BYTE* key;
    int32_t keyLength;
};

// Record-table index entry {key, offset, size}, little-endian u32 each.
struct ZfvEntry {
    uint32_t key;
    uint32_t offset;
    uint32_t size;
};
static_assert(sizeof(ZfvEntry) == 12, "index entries are 12 bytes");

// Number of steps filled (0 .. 4095).
int32_t BuildKeyPlan(KeyPlan* plan, const KeySpec* keys);

class CRadixSorter {
public:
    // Byte of record `index` at plan position `position`.
    using ByteFn = BYTE (*)(int32_t index, int32_t position, void* context);
    // Writes record `index`; nonzero on success.
    using WriteFn = int32_t (*)(CBufferedWriter* writer, int32_t index, void* context);

    CRadixSorter();
    CRadixSorter(const CRadixSorter&) = delete;
    CRadixSorter& operator=(const CRadixSorter&) = delete;

    // 1 done (also for count 1), 0 count < 1 or no memory (records unchanged).
    int32_t Sort(BYTE* records, int32_t count, int32_t recordSize, const KeySpec* keys);
    int32_t SortWithPlan(BYTE* records, int32_t count, int32_t recordSize, const KeyPlan* plan);
    // 0 done, 1 count < 1, 2 the file cannot be opened, 3 a write failed,
    // 4 no memory.
    int32_t SortToFile(const char* path, const BYTE* records, int32_t count, int32_t recordSize,
                       const KeySpec* keys);
    int32_t SortToFileWithPlan(const char* path, const BYTE* records, int32_t count,
                               int32_t recordSize, const KeyPlan* plan);
    int32_t SortByCallback(ByteFn byteOf, BYTE* records, int32_t count, int32_t recordSize,
                           const KeySpec* keys, void* context);
    // `records` is passed on but not read.
    int32_t SortByCallbackToFile(const char* path, ByteFn byteOf, WriteFn write, const BYTE* records,
                                 int32_t count, const KeySpec* keys, void* context);
    // Entries sorted by data[offset + p]; p at or past the size is 0.
    int32_t SortEntries(ZfvEntry* entries, const BYTE* data, int32_t count, const KeySpec* keys);
    int32_t SortItems(SortItem* items, int32_t count, const KeySpec* keys);

    // By the current plan: 1 a after b, -1 before, 0 equal.
    int32_t Compare(const BYTE* a, int32_t aLength, const BYTE* b, int32_t bLength) const;
    // 1 when a and b differ at a plan position below length; positions at or
    // past length count as 0 in both and are passed over.
    int32_t KeysDiffer(const BYTE* a, const BYTE* b, int32_t length) const;

    // Expands keys into the sorter's own plan (what Compare and KeysDiffer
    // use); the sorts do this themselves.
    void SetKeys(const KeySpec* keys);
    const KeyPlan& Plan() const { return plan_; }
    int32_t PlanSteps() const { return steps_; }

private:
    enum class Source { Records, Entries, Items, Callback };

    struct PackedKey;
    // Eight plan steps read as one number: shape 1 positions start .. start+7,
    // 2 start+7 .. start, 0 any other; lowest is the least position of this
    // and every later step.
    struct Chunk {
        uint64_t mask;
        uint32_t start;
        uint32_t lowest;
        int32_t shape;
    };

    void UsePlan(const KeyPlan* plan);
    BYTE ByteAt(int32_t record, int32_t step) const;
    // Builds the sorted order in order_ (the record of every position);
    // false: no memory.
    bool Order(int32_t count);
    bool OrderPacked(int32_t count);
    void PrepareChunks();
    void BytesOf(int32_t record, const BYTE** bytes, uint32_t* length) const;
    void Prefetch(int32_t record) const;
    uint64_t ChunkOf(const BYTE* bytes, uint32_t length, int32_t chunk) const;
    void SortPacked(PackedKey* a, PackedKey* scratch, int32_t n);
    void SortRun(PackedKey* a, PackedKey* scratch, int32_t n, int32_t chunk);
    // The sorted order as a linked list in work memory; false: no memory.
    bool OrderByList(int32_t count);
    void Refine(int32_t slot, int32_t first, int32_t n, uint32_t stopLink, int32_t step);
    void ReleaseWork();
    // Moves the elements into order_: gathered into a copy, or without room
    // for one cycle by cycle.
    void Permute(BYTE* elements, int32_t count, int32_t size, BYTE* temp);
    int32_t InPlace(BYTE* elements, int32_t count, int32_t size);
    int32_t ToFile(const char* path, int32_t count);

    KeyPlan plan_;
    int32_t steps_ = 0;
    int32_t groupSlot_[kKeyPlanSteps + 1];
    uint32_t groupStop_[kKeyPlanSteps + 1];

    Source source_ = Source::Records;
    const BYTE* records_ = nullptr;
    int32_t recordSize_ = 0;
    const BYTE* data_ = nullptr;
    ByteFn byteOf_ = nullptr;
    WriteFn write_ = nullptr;
    void* context_ = nullptr;

    // Work memory: [0] list head, [1 + r] link of record r, then 256 bucket
    // heads and 256 bucket tails.
    CByteBuffer workBuffer_;
    uint32_t* work_ = nullptr;
    int32_t count_ = 0;

    // Packed keys and their scratch half (which holds order_ at the end).
    CByteBuffer packedBuffer_;
    uint32_t* order_ = nullptr;
    Chunk chunk_[(kKeyPlanSteps + 7) / 8];
    int32_t chunks_ = 0;
};
