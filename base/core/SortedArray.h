// CSortedArray: the library's array of fixed-size elements over an owned
// (growable) or caller-supplied buffer. It keeps no order by itself: callers
// keep it sorted by inserting at the positions its searches return.
//
// Offers: Setup/Free, GetAt/GetPtr/SetAt/InsertAt/RemoveAt/RemoveAll,
// MoveUp/MoveDown, MoveSelected (a selection moved as one block), deferred
// deletion (SetMarkMode 1, RemoveAt only marks, SetMarkMode 0 drops the
// marked), binary searches FindInt/FindBytes/FindBy, CopyFrom, and the file
// forms LoadFile/SaveFile (raw elements) and ReadFrom/WriteTo (u32 byte
// length + elements).
//
// Searches return the index found, or the insertion point OR 0x80000000
// (a negative int32_t) when the key is not there; the first of equal keys is
// found.
//
// Memory: when an owned buffer cannot grow, the array keeps its old buffer
// and elements and the call fails.
#pragma once
#include <cstdint>

#include "base/core/BitSet.h"
#include "base/core/MemPool.h"

class CWinFile;

constexpr int32_t kNotFoundFlag = int32_t(0x80000000u);

class CSortedArray {
public:
    // callback(element, context) < 0: the element sorts before the sought key.
    using CompareFn = int32_t (*)(const BYTE* element, void* context);

    explicit CSortedArray(int32_t growth = 100);
    ~CSortedArray();
    CSortedArray(const CSortedArray&) = delete;
    CSortedArray& operator=(const CSortedArray&) = delete;

    // Drops the old buffer; uses the caller's buffer (never grown or freed)
    // or allocates capacity bytes. count is clamped to what fits.
    // 1 ok, 0 no buffer (no memory or a bad element size).
    int32_t Setup(BYTE* external, int32_t capacity, int32_t elementSize, int32_t count);
    void Free();

    // Copies element i; the element size, 0 when out of range.
    int32_t GetAt(int32_t i, void* out) const;
    // No checks: callers pass valid indices.
    int32_t GetAtUnchecked(int32_t i, void* out) const;
    BYTE* GetPtr(int32_t i) const;
    // -1 or count appends. i, the new index, or -1.
    int32_t SetAt(int32_t i, const void* element);
    int32_t Overwrite(int32_t i, const void* element);
    // 1 ok, 0 i > count, no buffer, or full and cannot grow.
    int32_t InsertAt(int32_t i, const void* element);
    // Removes element i (only marks it in mark mode). 1 ok, 0 i >= count.
    int32_t RemoveAt(int32_t i);
    void RemoveAll(int32_t fillByte);

    // 1 starts deferred deletion, 0 ends it and drops the marked elements.
    void SetMarkMode(int32_t mode);
    int32_t GetMarkMode() const { return markMode_; }

    int32_t MoveUp(int32_t i);
    int32_t MoveDown(int32_t i);
    // Moves the selected elements (bit per element) as one block to position
    // (clamped to 0..count); the block's new first index; 0 when empty or
    // nothing selected; -1 no buffer or no memory.
    int32_t MoveSelected(const CBitSet* selection, int32_t position);

    int32_t FindInt(uint32_t key, int32_t offset) const;
    int32_t FindBytes(const BYTE* key, int32_t length, int32_t offset) const;
    int32_t FindBy(CompareFn compare, void* context) const;

    // Deep copy into an owned buffer of the other's capacity. 1 ok; 0 when the
    // other has no buffer or memory fails (this array is then without one).
    int32_t CopyFrom(const CSortedArray* other);

    // 0 ok, 1 cannot open, 2 empty file, 3 no memory, 4 read error or short
    // read. The array is unchanged on failure.
    int32_t LoadFile(const char* path, int32_t elementSize);
    // 0 ok, 1 no buffer, 2 no elements, 3 cannot create, 4 write error,
    // 5 free disk space below count * element size + 16.
    int32_t SaveFile(const char* path) const;
    // u32 byte length L, then L bytes. 0 ok, 2 L = 0, 3 no memory, 4 read
    // error (or L beyond the file).
    int32_t ReadFrom(CWinFile* file, int32_t elementSize);
    // 0 ok, 1 no buffer, 2 no elements, 4 a write failed.
    int32_t WriteTo(CWinFile* file) const;

    int32_t GetCount() const { return count_; }
    int32_t GetRoom() const { return room_; }
    int32_t GetElementSize() const { return elementSize_; }
    int32_t GetCapacity() const { return capacity_; }
    int32_t GetGrowth() const { return growth_; }
    void SetGrowth(int32_t growth) { growth_ = growth; }
    // 0 no buffer, 1 owned, 2 the caller's buffer.
    int32_t GetOwnership() const { return ownership_; }
    BYTE* GetBuffer() const { return buffer_; }
    // Sets the count directly (clamped to 0..room); for owners that fill the
    // buffer themselves.
    void SetCount(int32_t count);

    // Makes room for at least `extra` more elements than count. Grows an
    // owned buffer by the growth (or, in geometric mode, by at least half the
    // room); 1 ok, 0 failure (the buffer and elements are kept).
    int32_t EnsureRoom(int32_t extra);
    // Exchanges buffers, counts and element sizes (not the growth) with
    // another array.
    void SwapBuffers(CSortedArray& other);

protected:
    // Geometric growth: the record table's index and free map grow by at
    // least half their room, so large tables grow in few steps.
    void SetGeometric(bool on) { geometric_ = on; }
    // Hands the buffer over to this array (owned), replacing the old one.
    void Adopt(BYTE* buffer, int32_t capacity, int32_t elementSize, int32_t count);
    MemAllocFn alloc_;
    MemGrowFn grow_;
    MemFreeFn free_;

private:
    int32_t ownership_ = 0;
    BYTE* buffer_ = nullptr;
    int32_t capacity_ = 0;
    int32_t elementSize_ = 0;
    int32_t room_ = 0;
    int32_t count_ = 0;
    int32_t growth_;
    CBitSet marks_;
    int32_t markMode_ = 0;
    bool geometric_ = false;
};
