/*
 * Keeps fixed-size elements back to back in one raw byte buffer and looks them up by binary
 * search. Setup, Adopt, CopyFrom, LoadFile and ReadFrom supply the buffer, and ownership_ records
 * whose it is: 0 none, 1 this object's, 2 the caller's. Nothing here sorts: a failed search
 * returns the insert position with kNotFoundFlag set, and the caller keeps the order by passing
 * that position, flag removed, to InsertAt. Inserting may relocate the buffer through EnsureRoom,
 * so pointers from GetPtr hold only until then. In mark mode RemoveAt only marks, and
 * SetMarkMode(0) closes the gaps.
 */
#include "base/core/SortedArray.h"

#include <climits>
#include <cstring>
#include <utility>

#include "base/core/WinFile.h"

namespace {

// Built byte by byte, so p needs no alignment and the host byte order doesn't matter: 01 02 00 00
// gives 0x0201 = 513.
inline uint32_t readLe32(const BYTE* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

CSortedArray::CSortedArray(int32_t growth)
    : alloc_(MemAlloc), grow_(MemGrow), free_(MemFree), growth_(growth)
{
}

CSortedArray::~CSortedArray() { Free(); }

// The old content is dropped even when the arguments are then refused. The first count elements
// are taken as already present in the buffer, clamped to the room: 100 bytes at size 12 give room
// 8, with 4 bytes left over.
int32_t CSortedArray::Setup(BYTE* external, int32_t capacity, int32_t elementSize, int32_t count)
{
    Free();
    if (elementSize < 1 || capacity < 0) return 0;
    BYTE* b = external;
    if (!b) {
        b = alloc_(capacity);
        if (!b) return 0;
        ownership_ = 1;
    } else {
        ownership_ = 2;
    }
    buffer_ = b;
    capacity_ = capacity;
    elementSize_ = elementSize;
    room_ = capacity / elementSize;
    SetCount(count);
    return 1;
}

void CSortedArray::Free()
{
    // A buffer with ownership 2 is only forgotten; releasing it stays with the caller.
    if (ownership_ == 1 && buffer_) free_(buffer_);
    ownership_ = 0;
    buffer_ = nullptr;
    capacity_ = 0;
    elementSize_ = 0;
    room_ = 0;
    count_ = 0;
    marks_.Free();
    markMode_ = 0;
}

void CSortedArray::SetCount(int32_t count)
{
    if (count < 0) count = 0;
    if (count > room_) count = room_;
    count_ = count;
}

// Takes over the buffer, which free_ will later release, so it must come from the matching
// allocator. A null buffer leaves the array empty.
void CSortedArray::Adopt(BYTE* buffer, int32_t capacity, int32_t elementSize, int32_t count)
{
    Free();
    buffer_ = buffer;
    ownership_ = buffer ? 1 : 0;
    capacity_ = buffer ? capacity : 0;
    elementSize_ = buffer ? elementSize : 0;
    room_ = buffer && elementSize > 0 ? capacity / elementSize : 0;
    SetCount(count);
}

// Exchanges pointers and sizes without copying elements. Marks, mark mode and growth settings stay
// with their objects, so swap outside mark mode.
void CSortedArray::SwapBuffers(CSortedArray& o)
{
    std::swap(ownership_, o.ownership_);
    std::swap(buffer_, o.buffer_);
    std::swap(capacity_, o.capacity_);
    std::swap(elementSize_, o.elementSize_);
    std::swap(room_, o.room_);
    std::swap(count_, o.count_);
}

// Room grows by the largest of growth_ (at least 1), half the room when geometric_ is set, and the
// shortfall. With room and count 100, growth_ 10, geometric_ and extra 1, it adds 50.
int32_t CSortedArray::EnsureRoom(int32_t extra)
{
    if (!buffer_ || elementSize_ < 1 || extra < 0) return 0;
    const int64_t need = int64_t(count_) + extra;
    if (need <= room_) return 1;
    // A caller's buffer is never reallocated; it is simply full at room_.
    if (ownership_ != 1) return 0;
    int64_t add = growth_ > 0 ? growth_ : 1;
    if (geometric_ && room_ / 2 > add) add = room_ / 2;
    if (need - room_ > add) add = need - room_;
    // Stay below 2^31 elements and 2^31 bytes (bit 31 of a search result
    // is the "not found" flag).
    const int64_t maxRoom = INT32_MAX / elementSize_;
    if (room_ + add > maxRoom) add = maxRoom - room_;
    // The limit may have cut add below what is needed; fail before anything is changed.
    if (add < need - room_) return 0;
    const int64_t newCapacity = (room_ + add) * elementSize_;
    const int64_t bytes = newCapacity - capacity_;
    // grow_ takes the number of bytes to add, not the new size. Leftover bytes count: capacity 100
    // at size 12 growing from 8 to 9 elements asks for 108 - 100 = 8.
    BYTE* b = bytes > 0 ? grow_(buffer_, int32_t(bytes)) : buffer_;
    if (!b) return 0;  // the old buffer and its elements stay
    buffer_ = b;
    room_ = int32_t(room_ + add);
    capacity_ = int32_t(newCapacity);
    return 1;
}

int32_t CSortedArray::GetAt(int32_t i, void* out) const
{
    if (!buffer_ || i < 0 || i >= count_) return 0;
    std::memcpy(out, buffer_ + int64_t(i) * elementSize_, size_t(elementSize_));
    return elementSize_;
}

int32_t CSortedArray::GetAtUnchecked(int32_t i, void* out) const
{
    std::memcpy(out, buffer_ + int64_t(i) * elementSize_, size_t(elementSize_));
    return elementSize_;
}

BYTE* CSortedArray::GetPtr(int32_t i) const
{
    if (!buffer_ || i < 0 || i >= count_) return nullptr;
    return buffer_ + int64_t(i) * elementSize_;
}

// Index -1 or count_ appends; a smaller index overwrites in place. Returns the index written, or
// -1.
int32_t CSortedArray::SetAt(int32_t i, const void* element)
{
    if (!buffer_) return -1;
    if (i == -1) i = count_;
    if (i < 0 || i > count_) return -1;
    if (i < count_) {
        std::memmove(buffer_ + int64_t(i) * elementSize_, element, size_t(elementSize_));
        return i;
    }
    return InsertAt(i, element) ? i : -1;
}

int32_t CSortedArray::Overwrite(int32_t i, const void* element)
{
    std::memmove(buffer_ + int64_t(i) * elementSize_, element, size_t(elementSize_));
    return i;
}

// Index count_ appends. Marks are held by index and don't shift with the elements, so insert
// outside mark mode.
int32_t CSortedArray::InsertAt(int32_t i, const void* element)
{
    if (!buffer_ || i < 0 || i > count_) return 0;
    // The element may live inside this buffer; keep a copy across the move.
    BYTE local[64];
    BYTE* copy = nullptr;
    const BYTE* src = static_cast<const BYTE*>(element);
    if (src >= buffer_ && src < buffer_ + capacity_) {
        copy = elementSize_ <= int32_t(sizeof local) ? local : alloc_(elementSize_);
        if (!copy) return 0;
        std::memcpy(copy, src, size_t(elementSize_));
        src = copy;
    }
    int32_t ok = EnsureRoom(1);
    if (ok) {
        BYTE* at = buffer_ + int64_t(i) * elementSize_;
        std::memmove(at + elementSize_, at, size_t(int64_t(count_ - i) * elementSize_));
        std::memcpy(at, src, size_t(elementSize_));
        ++count_;
    }
    if (copy && copy != local) free_(copy);
    return ok;
}

// In mark mode the element, count_ and all indexes stay as they were, so a caller can go on
// removing by the original indexes.
int32_t CSortedArray::RemoveAt(int32_t i)
{
    if (!buffer_ || i < 0 || i >= count_) return 0;
    if (markMode_) return marks_.Set(i);
    BYTE* at = buffer_ + int64_t(i) * elementSize_;
    std::memmove(at, at + elementSize_, size_t(int64_t(count_ - i - 1) * elementSize_));
    --count_;
    return 1;
}

// Fills the whole capacity, not just the used part, and keeps the buffer for reuse.
void CSortedArray::RemoveAll(int32_t fillByte)
{
    if (buffer_) std::memset(buffer_, fillByte & 0xFF, size_t(capacity_));
    count_ = 0;
}

void CSortedArray::SetMarkMode(int32_t mode)
{
    if (mode) {
        if (markMode_ || !buffer_ || count_ == 0) return;
        markMode_ = 1;
        // Without marks (no memory) RemoveAt fails instead of removing.
        marks_.Create(count_ / 8 + 1);
        return;
    }
    if (!markMode_) return;
    markMode_ = 0;
    if (buffer_ && marks_.GetBuffer()) {
        // One stable pass replaces a tail move per removal. With 5 elements and marks on 1 and 3,
        // element 2 goes to 1, 4 goes to 2, and the count becomes 3.
        int32_t k = 0;
        for (int32_t i = 0; i < count_; ++i) {
            if (marks_.Test(i)) continue;
            if (k != i)
                std::memcpy(buffer_ + int64_t(k) * elementSize_, buffer_ + int64_t(i) * elementSize_,
                            size_t(elementSize_));
            ++k;
        }
        count_ = k;
    }
    marks_.Free();
}

int32_t CSortedArray::MoveUp(int32_t i)
{
    if (!buffer_ || i < 1 || i >= count_) return 0;
    BYTE* a = buffer_ + int64_t(i - 1) * elementSize_;
    BYTE* b = a + elementSize_;
    for (int32_t k = 0; k < elementSize_; ++k) std::swap(a[k], b[k]);
    return 1;
}

// Moving i down is moving i + 1 up; for the last element i + 1 equals count_, which MoveUp
// refuses.
int32_t CSortedArray::MoveDown(int32_t i)
{
    if (i < 0) return 0;
    return MoveUp(i + 1);
}

// Gathers the selected elements into one block before the element now at position; both groups
// keep their inner order. Returns the block's new start, 0 when nothing is selected, -1 without
// buffer or memory. Example: A B C D E with B and D selected and position 3 becomes A C B D E,
// result 2.
int32_t CSortedArray::MoveSelected(const CBitSet* selection, int32_t position)
{
    if (!buffer_) return -1;
    if (count_ == 0 || !selection) return 0;
    int32_t selected = 0;
    for (int32_t i = 0; i < count_; ++i) selected += selection->Test(i);
    if (selected == 0) return 0;
    if (position < 0) position = 0;
    if (position > count_) position = count_;

    const size_t es = size_t(elementSize_);
    BYTE* block = alloc_(int32_t(int64_t(selected) * elementSize_));
    if (!block) return -1;
    int32_t n = 0;
    for (int32_t i = 0; i < count_; ++i)
        if (selection->Test(i)) std::memcpy(block + size_t(n++) * es, buffer_ + size_t(i) * es, es);

    // Unselected elements before position close up towards the front. Copying forwards to lower
    // indexes overwrites only elements already moved or saved in block.
    int32_t k = 0;
    for (int32_t i = 0; i < position; ++i) {
        if (selection->Test(i)) continue;
        if (k != i) std::memcpy(buffer_ + size_t(k) * es, buffer_ + size_t(i) * es, es);
        ++k;
    }
    // Those from position on close up towards the end, hence the backward walk. The gap left
    // between the two parts holds exactly the selected elements.
    int32_t j = count_ - 1;
    for (int32_t i = count_ - 1; i >= position; --i) {
        if (selection->Test(i)) continue;
        if (j != i) std::memcpy(buffer_ + size_t(j) * es, buffer_ + size_t(i) * es, es);
        --j;
    }
    std::memcpy(buffer_ + size_t(k) * es, block, size_t(selected) * es);
    free_(block);
    return k;
}

// Needs the elements ascending by the unsigned little-endian value at offset. Finds the first
// element not below key, so duplicates give the first one: in 10 20 20 30, key 20 returns 1 and
// key 25 returns 3 with the flag.
int32_t CSortedArray::FindInt(uint32_t key, int32_t offset) const
{
    if (!buffer_ || count_ == 0 || offset < 0 || offset + 4 > elementSize_) return kNotFoundFlag;
    int32_t lo = 0, hi = count_;
    while (lo < hi) {
        // Added as unsigned because the sum of two large indexes can exceed INT32_MAX.
        int32_t mid = int32_t((uint32_t(lo) + uint32_t(hi)) / 2);
        if (readLe32(buffer_ + int64_t(mid) * elementSize_ + offset) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < count_ && readLe32(buffer_ + int64_t(lo) * elementSize_ + offset) == key) return lo;
    return lo | kNotFoundFlag;
}

// The order must be that of memcmp, which differs from numeric order for little-endian integers:
// 256 (00 01) comes before 1 (01 00).
int32_t CSortedArray::FindBytes(const BYTE* key, int32_t length, int32_t offset) const
{
    if (!buffer_ || count_ == 0 || !key || length < 0 || offset < 0 ||
        int64_t(offset) + length > elementSize_)
        return kNotFoundFlag;
    int32_t lo = 0, hi = count_;
    while (lo < hi) {
        int32_t mid = int32_t((uint32_t(lo) + uint32_t(hi)) / 2);
        if (std::memcmp(buffer_ + int64_t(mid) * elementSize_ + offset, key, size_t(length)) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < count_ &&
        std::memcmp(buffer_ + int64_t(lo) * elementSize_ + offset, key, size_t(length)) == 0)
        return lo;
    return lo | kNotFoundFlag;
}

// compare receives the element first and must return a negative value while it lies before the
// sought place; context carries the key.
int32_t CSortedArray::FindBy(CompareFn compare, void* context) const
{
    if (!buffer_ || count_ == 0 || !compare) return kNotFoundFlag;
    int32_t lo = 0, hi = count_;
    while (lo < hi) {
        int32_t mid = int32_t((uint32_t(lo) + uint32_t(hi)) / 2);
        if (compare(buffer_ + int64_t(mid) * elementSize_, context) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < count_ && compare(buffer_ + int64_t(lo) * elementSize_, context) == 0) return lo;
    return lo | kNotFoundFlag;
}

int32_t CSortedArray::CopyFrom(const CSortedArray* other)
{
    // Must come before Free, which would destroy the source.
    if (other == this) return buffer_ ? 1 : 0;
    Free();
    if (!other || !other->buffer_) return 0;
    BYTE* b = alloc_(other->capacity_);
    if (!b) return 0;
    // Copies the full capacity, so room_ stays valid. The copy owns its buffer even if the source
    // used a caller's.
    std::memcpy(b, other->buffer_, size_t(other->capacity_));
    buffer_ = b;
    ownership_ = 1;
    capacity_ = other->capacity_;
    elementSize_ = other->elementSize_;
    room_ = other->room_;
    count_ = other->count_;
    growth_ = other->growth_;
    return 1;
}

// ---------------------------------------------------------------------------
// Files

int32_t CSortedArray::LoadFile(const char* path, int32_t elementSize)
{
    // Results: 0 loaded, 1 not opened, 2 empty file, 3 too large or no memory, 4 read error, 50
    // bad element size. The old content survives any failure, as Adopt runs only after a complete
    // read.
    if (elementSize < 1) return 50;
    CWinFile file;
    if (!file.Open(path, 2)) return 1;
    int64_t size = 0;
    if (!file.GetSize64(&size)) {
        file.Close();
        return 4;
    }
    if (size == 0) {
        file.Close();
        return 2;
    }
    if (size > INT32_MAX) {
        file.Close();
        return 3;
    }
    BYTE* b = alloc_(int32_t(size));
    if (!b) {
        file.Close();
        return 3;
    }
    int32_t got = file.Read(b, int32_t(size));
    file.Close();
    if (got != int32_t(size)) {
        free_(b);
        return 4;
    }
    const int32_t growth = growth_;
    Adopt(b, int32_t(size), elementSize, int32_t(size / elementSize));
    growth_ = growth;
    return 0;
}

// Writes the bare elements without a header, so LoadFile must be given the same element size. An
// empty array returns 2 before the file is touched.
int32_t CSortedArray::SaveFile(const char* path) const
{
    if (!buffer_) return 1;
    if (count_ == 0) return 2;
    const uint64_t bytes = uint64_t(count_) * uint64_t(elementSize_);
    if (IsDiskFreeSpaceAvailable() && GetDiskFreeBytes(path) < bytes + 16) return 5;
    CWinFile file;
    if (!file.Open(path, 3)) return 3;
    int32_t ok = file.Write(buffer_, int32_t(bytes));
    file.Close();
    return ok ? 0 : 4;
}

// Reads a block as WriteTo leaves it: a 4-byte little-endian byte length, then the elements. A
// zero length returns 2 and keeps the current content.
int32_t CSortedArray::ReadFrom(CWinFile* file, int32_t elementSize)
{
    if (!file || elementSize < 1) return 4;
    BYTE head[4];
    if (file->Read(head, 4) != 4) return 4;
    const uint32_t length = readLe32(head);
    if (length == 0) return 2;
    // Rejects an impossible length before allocating. The current file position isn't considered,
    // so the byte count of the read below must still be checked.
    int64_t size = 0;
    if (!file->GetSize64(&size) || int64_t(length) > size - 4 || length > uint32_t(INT32_MAX))
        return 4;
    BYTE* b = alloc_(int32_t(length));
    if (!b) return 3;
    if (file->Read(b, int32_t(length)) != int32_t(length)) {
        free_(b);
        return 4;
    }
    const int32_t growth = growth_;
    Adopt(b, int32_t(length), elementSize, int32_t(length / uint32_t(elementSize)));
    growth_ = growth;
    return 0;
}

// The length counts bytes, not elements: 3 elements of 12 bytes start with 24 00 00 00. An empty
// array writes nothing, not even a zero length.
int32_t CSortedArray::WriteTo(CWinFile* file) const
{
    if (!buffer_) return 1;
    if (count_ == 0) return 2;
    const uint32_t length = uint32_t(count_) * uint32_t(elementSize_);
    BYTE head[4] = {BYTE(length), BYTE(length >> 8), BYTE(length >> 16), BYTE(length >> 24)};
    if (!file || !file->Write(head, 4)) return 4;
    if (!file->Write(buffer_, int32_t(length))) return 4;
    return 0;
}
