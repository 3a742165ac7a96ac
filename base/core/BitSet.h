// CBitSet: a set of small non-negative integers kept as bits over a byte
// buffer (record selections, row sets, deletion marks), and the free bit
// scans that work on any byte array.
//
// Bit k of a byte array lives in byte k / 8 under mask 1 << (k % 8).
// The application's record sets are 0x20000 bytes (ids 0 .. 1,048,575).
//
// Offers:
//   scans      BitCount, BitNextSet/BitNextClear(from), BitFirstSet/Clear,
//              BitPrevSet/BitPrevClear(from), BitFindFirstClearRun(n)
//   CBitSet    Create(bytes, external), Set/Clear/Toggle/Test/Apply(bit),
//              ClearAll/SetAll/InvertAll/Fill, byte-wise Copy/And/Or/Xor with
//              another set or a byte array, Count, the scans, and the file
//              form (Load/LoadFrom/Save/WriteTo).
//
// Bit-set file (little-endian): u32 0, u32 byte order (0 little-endian),
// u32 B, u32 0, then B bytes of bits. Older files: u32 B (nonzero), B bytes.
// Files shorter than 16 bytes are refused. Reading never goes past what the
// file holds: a file whose bits are cut short is refused (4).
#pragma once
#include <cstdint>

#include "base/core/MemPool.h"

class CWinFile;

// Free scans over a byte array of `bytes` bytes. All return -1 for "none".
int32_t BitCount(const BYTE* data, int32_t bytes);
int32_t BitNextSet(const BYTE* data, int32_t bytes, int32_t from);
int32_t BitNextClear(const BYTE* data, int32_t bytes, int32_t from);
int32_t BitFirstSet(const BYTE* data, int32_t bytes);
int32_t BitFirstClear(const BYTE* data, int32_t bytes);
// The last set / clear bit at or below from (from must be below 8 * bytes).
int32_t BitPrevSet(const BYTE* data, int32_t from);
int32_t BitPrevClear(const BYTE* data, int32_t from);
// The first clear bit that begins a run of at least n clear bits (a run may
// end at the array's end).
int32_t BitFindFirstClearRun(const BYTE* data, int32_t bytes, int32_t n);

class CBitSet {
public:
    // No buffer; with bytes != 0 Create(bytes, external).
    explicit CBitSet(int32_t bytes = 0, BYTE* external = nullptr);
    ~CBitSet();
    CBitSet(const CBitSet&) = delete;

    // Drops the old buffer; uses the caller's buffer (never freed) or
    // allocates a zeroed one. 1 ok, 0 no memory (also bytes < 1).
    int32_t Create(int32_t bytes, BYTE* external = nullptr);
    void Free();

    // 1 done; 0 without a buffer or for a bit outside the set.
    int32_t Set(int32_t bit);
    int32_t Clear(int32_t bit);
    int32_t Toggle(int32_t bit);
    int32_t Test(int32_t bit) const;
    // op 0 Clear, 1 Set, 2 Toggle; other ops 0.
    int32_t Apply(int32_t bit, int32_t op);

    int32_t ClearAll();
    int32_t SetAll();
    int32_t InvertAll();
    // op 0 ClearAll, 1 SetAll, 2 InvertAll; other ops 0.
    int32_t Fill(int32_t op);

    // Combine the first min(length, bytes) bytes with data; the rest stays.
    // 1 done; 0 without a buffer, data NULL or length 0.
    int32_t CopyBytes(const BYTE* data, int32_t length);
    int32_t AndBytes(const BYTE* data, int32_t length);
    int32_t OrBytes(const BYTE* data, int32_t length);
    int32_t XorBytes(const BYTE* data, int32_t length);
    // op 0 copy, 1 AND, 2 OR, 3 XOR; other ops 0.
    int32_t CombineBytes(const BYTE* data, int32_t length, int32_t op);

    int32_t CopyFrom(const CBitSet* other);
    int32_t And(const CBitSet* other);
    int32_t Or(const CBitSet* other);
    int32_t Xor(const CBitSet* other);
    int32_t Combine(const CBitSet* other, int32_t op);

    // Copies the other set; a set without a buffer is first given one of the
    // other's size, so `a = b` always leaves a holding b's bits.
    CBitSet& operator=(const CBitSet& other);
    CBitSet& operator|=(const CBitSet& other);
    int32_t AndWith(const CBitSet& other);

    int32_t Count() const;
    int32_t NextSet(int32_t from) const;
    int32_t NextClear(int32_t from) const;
    int32_t FirstSet() const;
    int32_t FirstClear() const;
    // from above the last bit starts at the last bit.
    int32_t PrevSet(int32_t from) const;
    int32_t PrevClear(int32_t from) const;
    int32_t FindSet(int32_t from, int32_t forward) const;
    int32_t FindClearRun(int32_t n) const;

    // 0 ok, 1 cannot open, 2 shorter than 16 bytes, 3 no memory (also B = 0),
    // 4 read error or bits cut short. A failed load leaves the set unchanged.
    int32_t Load(const char* path);
    int32_t LoadFrom(CWinFile* file);
    // 0 ok, 1 no buffer, 2 cannot create, 3 header write failed, 4 bits write
    // failed, 5 free disk space below B + 32 bytes.
    int32_t Save(const char* path);
    int32_t WriteTo(CWinFile* file);

    BYTE* GetBuffer() const { return buffer_; }
    int32_t GetBytes() const { return bytes_; }
    // 0 none, 1 owned, 2 the caller's buffer.
    int32_t GetOwnership() const { return ownership_; }

private:
    MemAllocFn alloc_;
    MemFreeFn free_;
    BYTE* buffer_ = nullptr;
    int32_t bytes_ = 0;
    int32_t ownership_ = 0;
};
