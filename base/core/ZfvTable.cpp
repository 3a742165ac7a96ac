/*
 * Stores variable-sized byte values under 32-bit keys inside a single memory block. A sorted index
 * maps a key to the offset and size of its value, and a free map lists the unused ranges of the
 * block; the table keeps the two in step. Storing goes through Alloc, which tries the free map,
 * then a compaction, then a larger block, and enters the range in the index. spaceLost_ marks
 * bytes that neither structure accounts for, and a compaction recovers them. Since storing may
 * move the block or the values in it, pointers handed out by Get or Alloc hold only until the next
 * change.
 */
#include "base/core/ZfvTable.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "base/core/WinFile.h"

namespace {

// Get returns this for an absent key, so its result can be read as text without a null test.
const char kEmptyText[1] = {0};

// Copies through memcpy because images can start at any address, for example nested inside another
// table's block, where a direct 32-bit load could be misaligned. The bytes are taken in machine
// order, so the little-endian layout relies on a little-endian machine.
inline uint32_t rd32(const BYTE* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void wr32(BYTE* p, uint32_t v) { std::memcpy(p, &v, 4); }

// One used range of the block, needed when the values have to be put into offset order for the
// overlap check.
struct Span {
    uint32_t offset;
    uint32_t length;
};

}  // namespace

// ===========================================================================
// Layout check

int32_t ZfvCheckLayout(const BYTE* entries, uint32_t n, const BYTE* extents, uint32_t m, uint32_t d,
                       uint64_t* covered)
{
    // Returns 0 for a sound layout, 1 when the values are at fault, 2 when the free extents are,
    // and 3 when there is no memory for sorting. The sums are 64-bit so that offset + size near 4
    // GiB cannot wrap and pass the bounds test.
    uint64_t total = 0;
    bool offsetsAscend = true;
    uint32_t prevOffset = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const BYTE* e = entries + size_t(i) * 12;
        const uint32_t key = rd32(e), off = rd32(e + 4), size = rd32(e + 8);
        if (size == 0 || uint64_t(off) + size > d) return 1;
        // e - 12 is the entry before this one. Strictly ascending keys are what the binary search
        // in Find and the gap search in Stat depend on, so a repeated key is refused too.
        if (i > 0 && key <= rd32(e - 12)) return 1;
        if (i > 0 && off < prevOffset) offsetsAscend = false;
        prevOffset = off;
        total += size;
    }
    uint64_t prevEnd = 0;
    for (uint32_t i = 0; i < m; ++i) {
        const BYTE* x = extents + size_t(i) * 8;
        const uint32_t off = rd32(x), len = rd32(x + 4);
        if (len == 0 || uint64_t(off) + len > d) return 2;
        // Extents may touch but not overlap: after {0, 8}, an extent at 8 is accepted and one at 7
        // is refused.
        if (i > 0 && off < prevEnd) return 2;
        prevEnd = uint64_t(off) + len;
        total += len;
    }
    // Each range was found to lie within d bytes, so lengths adding up to more than d prove an
    // overlap without looking at positions.
    if (total > d) return n ? 1 : 2;  // something overlaps

    // Values against values and extents: walk both in offset order.
    Span local[64];
    Span* spans = nullptr;
    // Values that already lie in offset order, as after a load of freshly appended data, are
    // walked straight from the entries. Otherwise a sorted copy is made, on the stack for up to 64
    // values, because the entries themselves must stay in key order.
    if (!offsetsAscend) {
        spans = n <= 64 ? local : reinterpret_cast<Span*>(MemAlloc(int32_t(std::min<uint64_t>(
                                                         uint64_t(n) * sizeof(Span), INT32_MAX))));
        // The size asked for was capped at INT32_MAX, so a block obtained for a larger need would
        // be too short and is released again here.
        if (!spans || uint64_t(n) * sizeof(Span) > INT32_MAX) {
            if (spans && spans != local) MemFree(reinterpret_cast<BYTE*>(spans));
            return 3;
        }
        for (uint32_t i = 0; i < n; ++i)
            spans[i] = {rd32(entries + size_t(i) * 12 + 4), rd32(entries + size_t(i) * 12 + 8)};
        std::sort(spans, spans + n, [](const Span& a, const Span& b) { return a.offset < b.offset; });
    }
    // Gives the i-th value in offset order, whichever of the two sources is in use.
    auto valueAt = [&](uint32_t i) -> Span {
        if (spans) return spans[i];
        return {rd32(entries + size_t(i) * 12 + 4), rd32(entries + size_t(i) * 12 + 8)};
    };
    int32_t result = 0;
    uint32_t vi = 0, xi = 0;
    uint64_t end = 0;
    bool lastWasValue = true;
    while (vi < n || xi < m) {
        Span s;
        bool isValue;
        // Merges the two ordered lists by taking the lower offset next. At equal offsets the
        // extent goes first, and the value then fails the overlap test.
        if (xi >= m || (vi < n && valueAt(vi).offset < rd32(extents + size_t(xi) * 8))) {
            s = valueAt(vi++);
            isValue = true;
        } else {
            s = {rd32(extents + size_t(xi) * 8), rd32(extents + size_t(xi) * 8 + 4)};
            ++xi;
            isValue = false;
        }
        // With a value at 0 of length 10 and an extent at 8, end is 10 and 8 < 10, so the result
        // is 2. Two values overlapping in the same way give 1, which is why the kind of the
        // previous range is remembered.
        if (s.offset < end) {
            result = (isValue && lastWasValue) ? 1 : 2;
            break;
        }
        end = uint64_t(s.offset) + s.length;
        lastWasValue = isValue;
    }
    if (spans && spans != local) MemFree(reinterpret_cast<BYTE*>(spans));
    // Written only for a sound layout. Since nothing overlaps, a total below d means that some
    // bytes belong to no value and no extent; callers turn that into spaceLost_.
    if (result == 0 && covered) *covered = total;
    return result;
}

// ===========================================================================
// CZfvIndex

CZfvIndex::CZfvIndex() : CSortedArray(100) { SetGeometric(true); }

// Makes an empty index with room for the given number of 12-byte entries. A count below 1, or one
// whose byte size would not fit an int32_t, frees the index and returns 0.
int32_t CZfvIndex::Init(int32_t entries, int32_t growth)
{
    SetGrowth(growth);
    if (entries < 1 || entries > INT32_MAX / 12) {
        Free();
        return 0;
    }
    return Setup(nullptr, entries * 12, 12, 0);
}

// Returns 0 when the key is present, 1 when it belongs before an existing entry, and 2 when it
// belongs at the end. In the last two cases *pos is the place to insert it. With keys 2, 5, 9: key
// 5 gives position 1 and code 0, key 7 position 2 and code 1, key 12 position 3 and code 2.
int32_t CZfvIndex::Find(uint32_t key, int32_t* pos) const
{
    int32_t p;
    int32_t r;
    if (!GetBuffer() || GetCount() == 0) {
        p = GetCount();
        r = 2;
    } else {
        int32_t f = FindInt(key, 0);
        if (f >= 0) {
            p = f;
            r = 0;
        } else {
            p = f & 0x7FFFFFFF;
            r = p == GetCount() ? 2 : 1;
        }
    }
    if (pos) *pos = p;
    return r;
}

// Replaces the entry of an existing key or inserts a new one in key order. The free map is not
// touched, so releasing the replaced range is up to the caller.
int32_t CZfvIndex::Put(uint32_t key, uint32_t offset, uint32_t size)
{
    if (!GetBuffer()) return 0;
    int32_t pos;
    ZfvEntry e{key, offset, size};
    if (Find(key, &pos) == 0) {
        *EntryAt(pos) = e;
        return 1;
    }
    return InsertAt(pos, &e);
}

int32_t CZfvIndex::GetByKey(uint32_t key, uint32_t* offset, uint32_t* size) const
{
    int32_t pos;
    if (Find(key, &pos) != 0) return 0;
    const ZfvEntry* e = EntryAt(pos);
    if (offset) *offset = e->offset;
    if (size) *size = e->size;
    return 1;
}

int32_t CZfvIndex::Remove(uint32_t key)
{
    int32_t pos;
    if (Find(key, &pos) != 0) return 0;
    return CSortedArray::RemoveAt(pos);
}

// Mode 0 overwrites the entry at pos, mode 1 inserts before it, and mode 2 appends, though pos is
// range-checked then as well. The key is not compared with its neighbours: the caller must keep
// the keys ascending, or Find stops working.
int32_t CZfvIndex::PutAt(uint32_t pos, int32_t mode, uint32_t key, uint32_t offset, uint32_t size)
{
    if (!GetBuffer() || pos > uint32_t(GetCount())) return 0;
    ZfvEntry e{key, offset, size};
    switch (mode) {
    case 0:
        if (pos >= uint32_t(GetCount())) return 0;
        *EntryAt(int32_t(pos)) = e;
        return 1;
    case 1:
        return InsertAt(int32_t(pos), &e);
    case 2:
        return InsertAt(GetCount(), &e);
    default:
        return 0;
    }
}

int32_t CZfvIndex::GetEntry(uint32_t pos, uint32_t* key, uint32_t* offset, uint32_t* size) const
{
    if (!GetBuffer() || pos >= uint32_t(GetCount())) return 0;
    const ZfvEntry* e = EntryAt(int32_t(pos));
    if (key) *key = e->key;
    if (offset) *offset = e->offset;
    if (size) *size = e->size;
    return 1;
}

int32_t CZfvIndex::RemoveAt(uint32_t pos)
{
    if (pos >= uint32_t(GetCount())) return 0;
    return CSortedArray::RemoveAt(int32_t(pos));
}

// Selects one figure: 0 the lowest unused key, 1 the last key, 2 the number of entries, 3 the
// largest value size, 4 the bytes the entries take. Without a buffer the answer is 0.
uint32_t CZfvIndex::Stat(int32_t what) const
{
    if (!GetBuffer()) return 0;
    const int32_t n = GetCount();
    const ZfvEntry* e = Entries();
    switch (what) {
    case 0: {
        // Keys are unique and ascending: the first gap is found by bisection.
        int32_t lo = 0, hi = n;
        while (lo < hi) {
            int32_t mid = lo + (hi - lo) / 2;
            // A key equal to its position means that no key is missing up to there. For keys 0, 1,
            // 2, 5, 6 the middle positions tried are 2 (equal), 4 and 3 (both differ), which
            // leaves 3 as the first free key.
            if (e[mid].key == uint32_t(mid))
                lo = mid + 1;
            else
                hi = mid;
        }
        return uint32_t(lo);
    }
    case 1:
        return n ? e[n - 1].key : 0;
    case 2:
        return uint32_t(n);
    case 3: {
        uint32_t m = 0;
        for (int32_t i = 0; i < n; ++i) m = std::max(m, e[i].size);
        return m;
    }
    case 4:
        return uint32_t(n) * 12;
    default:
        return 0;
    }
}

// Gives the entries the keys 0 to n-1 in their present order. This also restores ascending keys
// after the entries have been permuted by a sort.
void CZfvIndex::RenumberKeys()
{
    if (!GetBuffer()) return;
    ZfvEntry* e = Entries();
    for (int32_t i = 0; i < GetCount(); ++i) e[i].key = uint32_t(i);
}

// Raises the keys from `from` upwards by one to open a gap: keys 1, 3, 4 with from = 3 become 1,
// 4, 5. Order and uniqueness survive because the whole upper part moves together.
int32_t CZfvIndex::ShiftKeys(uint32_t from)
{
    if (!GetBuffer() || GetCount() == 0) return 1;
    ZfvEntry* e = Entries();
    const int32_t n = GetCount();
    // Adding one to the highest possible key would wrap to 0 and break the order, so nothing is
    // changed in that case.
    if (e[n - 1].key == 0xFFFFFFFFu && e[n - 1].key >= from) return 0;
    for (int32_t i = n - 1; i >= 0 && e[i].key >= from; --i) e[i].key += 1;
    return 1;
}

// Packs the values to the front of the block and returns the number of bytes they use. Values of
// 4, 6 and 3 bytes at offsets 0, 10 and 20 end up at 0, 4 and 10, and the result is 13. The free
// map is stale afterwards; CZfvTable::Compact rebuilds it.
uint32_t CZfvIndex::Compact(BYTE* data)
{
    if (!GetBuffer()) return 0;
    ZfvEntry* e = Entries();
    const int32_t n = GetCount();
    bool inOrder = true;
    // Sliding is right only in offset order: a value then moves down into space that was free or
    // already vacated, and cannot overwrite one still waiting to move.
    for (int32_t i = 1; i < n && inOrder; ++i) inOrder = e[i - 1].offset < e[i].offset;
    if (!inOrder)
        std::sort(e, e + n, [](const ZfvEntry& a, const ZfvEntry& b) { return a.offset < b.offset; });
    uint32_t used = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (e[i].offset != used) {
            // Source and destination may overlap when the gap is smaller than the value, which
            // rules out memcpy.
            std::memmove(data + used, data + e[i].offset, e[i].size);
            e[i].offset = used;
        }
        used += e[i].size;
    }
    if (!inOrder)
        std::sort(e, e + n, [](const ZfvEntry& a, const ZfvEntry& b) { return a.key < b.key; });
    return used;
}

// Direction 1 copies the entries out, which needs room for count * 12 bytes at the destination;
// other directions copy them in. Both return the bytes handled, so 0 can mean an empty index as
// well as a failure. Incoming entries are not validated here; LoadImage and ReadFile call
// ZfvCheckLayout for that.
int32_t CZfvIndex::Serialize(int32_t direction, uint32_t* count, BYTE* entries)
{
    if (direction == 1) {
        const int32_t n = GetBuffer() ? GetCount() : 0;
        if (count) *count = uint32_t(n);
        if (n == 0) return 0;
        std::memcpy(entries, GetBuffer(), size_t(n) * 12);
        return n * 12;
    }
    const uint32_t n = count ? *count : 0;
    if (n == 0) {
        if (!GetBuffer())
            Init(340, 1000);
        else
            SetCount(0);
        return 0;
    }
    if (n > uint32_t(INT32_MAX / 12)) return 0;
    // An existing buffer with enough room is kept; only a larger count sets up a new one.
    if (!GetBuffer() || uint32_t(GetRoom()) < n) {
        if (!Init(int32_t(n), GetGrowth())) return 0;
    }
    std::memcpy(GetBuffer(), entries, size_t(n) * 12);
    SetCount(int32_t(n));
    return int32_t(n) * 12;
}

int32_t CZfvIndex::ReadFrom(CWinFile* file, int32_t n)
{
    if (n < 0) return 0;
    // An empty index still gets a buffer, because Put and PutAt refuse to work without one.
    if (n == 0) return Init(340, GetGrowth());
    if (!file || !Init(n, GetGrowth())) return 0;
    const int32_t bytes = n * 12;
    if (file->Read(GetBuffer(), bytes) != bytes) return 0;
    SetCount(n);
    return 1;
}

int32_t CZfvIndex::WriteTo(CWinFile* file) const
{
    // Having nothing to write counts as success, and the file may then even be null.
    if (!GetBuffer() || GetCount() == 0) return 1;
    return file && file->Write(GetBuffer(), GetCount() * 12) ? 1 : 0;
}

// ===========================================================================
// CFreeSpaceMap

CFreeSpaceMap::CFreeSpaceMap() : CSortedArray(100) { SetGeometric(true); }

// Also sets end_ back to 0. Code that sets up a lost buffer for a map already in use must
// therefore save end_ and restore it afterwards.
int32_t CFreeSpaceMap::Init(int32_t extents, int32_t growth)
{
    SetGrowth(growth);
    end_ = 0;
    if (extents < 1 || extents > INT32_MAX / 8) {
        Free();
        return 0;
    }
    return Setup(nullptr, extents * 8, 8, 0);
}

// Moves the end of the mapped area up to newEnd and records the added bytes as free. A map without
// a buffer is set up with everything from 0 to newEnd free. Lowering the end is refused.
int32_t CFreeSpaceMap::Extend(uint32_t newEnd)
{
    if (!GetBuffer()) {
        if (!Init(500, 1000)) return 0;
        FreeExtent x{0, newEnd};
        if (newEnd > 0 && SetAt(-1, &x) < 0) return 0;
        end_ = newEnd;
        return 1;
    }
    if (newEnd < end_) return 0;
    if (newEnd == end_) return 1;
    const int32_t n = GetCount();
    FreeExtent* x = Extents();
    // When the last extent reaches the old end, the new space just lengthens it; a separate extent
    // is needed only when a value sits at the end.
    if (n > 0 && x[n - 1].offset + x[n - 1].length == end_) {
        x[n - 1].length += newEnd - end_;
    } else {
        FreeExtent add{end_, newEnd - end_};
        if (SetAt(-1, &add) < 0) return 0;
    }
    end_ = newEnd;
    return 1;
}

// Turns the whole area up to end_ into a single free extent, so end_ has to be right before the
// call.
void CFreeSpaceMap::Reset()
{
    if (!GetBuffer()) {
        uint32_t end = end_;
        if (!Init(500, 1000)) return;
        end_ = end;
    }
    SetCount(0);
    if (end_ > 0) {
        FreeExtent x{0, end_};
        SetAt(-1, &x);
    }
}

// Reserves n bytes and returns their offset, or -1 when no single extent is long enough. An exact
// fit wins at once, otherwise the longest extent is cut. With free lengths 10, 40 and 25, a
// request for 25 uses up the third, while one for 20 is cut from the 40 and leaves 20.
int32_t CFreeSpaceMap::Take(uint32_t n)
{
    if (!GetBuffer()) {
        uint32_t end = end_;
        if (Init(500, 1000)) end_ = end;
        return -1;
    }
    if (n == 0) return -1;
    FreeExtent* x = Extents();
    const int32_t count = GetCount();
    int32_t best = -1;
    for (int32_t i = 0; i < count; ++i) {
        if (x[i].length == n) {
            const uint32_t off = x[i].offset;
            CSortedArray::RemoveAt(i);
            return int32_t(off);
        }
        if (x[i].length > n && (best < 0 || x[i].length > x[best].length)) best = i;
    }
    if (best < 0) return -1;
    const uint32_t off = x[best].offset;
    // Cutting from the front moves the extent's offset up within its own range, so the extents
    // stay in ascending order without being moved.
    x[best].offset += n;
    x[best].length -= n;
    return int32_t(off);
}

// Returns 0 when the range is recorded as free, 1 when an extent already starts at that offset,
// and 2 or 3 when the array could not take another extent. After a nonzero code callers set
// spaceLost_, so that a compaction finds the bytes again.
int32_t CFreeSpaceMap::Give(uint32_t offset, uint32_t length)
{
    if (!GetBuffer()) return 0;
    const int32_t f = FindInt(offset, 0);
    if (f >= 0) return 1;
    const int32_t p = f & 0x7FFFFFFF;
    const int32_t count = GetCount();
    FreeExtent add{offset, length};
    // At most one neighbour is joined, and a range lying after the last extent is added on its
    // own. Touching extents can therefore remain separate until a compaction rebuilds the map.
    if (p == count) return SetAt(-1, &add) < 0 ? 2 : 0;
    FreeExtent* x = Extents();
    if (x[p].offset == offset + length) {
        x[p].offset = offset;
        x[p].length += length;
        return 0;
    }
    if (p > 0 && x[p - 1].offset + x[p - 1].length == offset) {
        x[p - 1].length += length;
        return 0;
    }
    return InsertAt(p, &add) ? 0 : 3;
}

// Leaves out a free extent that reaches the end of the block, so that this slack is not stored.
// With end_ 4096 and extents {40, 8} and {100, 3996}, the figures are 1 extent, 8 bytes and an end
// of 100.
void CFreeSpaceMap::GetStats(int32_t* bytes, int32_t* count, uint32_t* end) const
{
    int32_t n = GetBuffer() ? GetCount() : 0;
    uint32_t e = GetBuffer() ? end_ : 0;
    if (n > 0) {
        const FreeExtent& last = Extents()[n - 1];
        if (last.offset + last.length == end_) {
            --n;
            e = end_ - last.length;
        }
    }
    if (bytes) *bytes = n * 8;
    if (count) *count = n;
    if (end) *end = e;
}

int32_t CFreeSpaceMap::Serialize(int32_t direction, uint32_t* end, uint32_t* count, BYTE* extents)
{
    if (direction == 1) {
        int32_t bytes, n;
        uint32_t e;
        GetStats(&bytes, &n, &e);
        if (end) *end = e;
        if (count) *count = uint32_t(n);
        if (n > 0) std::memcpy(extents, GetBuffer(), size_t(bytes));
        return bytes;
    }
    const uint32_t n = count ? *count : 0;
    const uint32_t e = end ? *end : 0;
    if (n > uint32_t(INT32_MAX / 8) - 1) return 0;
    if (!GetBuffer() || uint32_t(GetRoom()) < n) {
        if (!Init(std::max<int32_t>(int32_t(n), 500), GetBuffer() ? GetGrowth() : 1000)) return 0;
    }
    if (n > 0) std::memcpy(GetBuffer(), extents, size_t(n) * 8);
    SetCount(int32_t(n));
    // Set after the possible Init above, which would have cleared it.
    end_ = e;
    return int32_t(n) * 8;
}

int32_t CFreeSpaceMap::ReadFrom(CWinFile* file, uint32_t end, int32_t n)
{
    if (n < 0) return 0;
    if (n == 0) {
        if (!Init(500, 1000)) return 0;
        end_ = end;
        return 1;
    }
    if (!file || !Init(n, 1000)) return 0;
    const int32_t bytes = n * 8;
    if (file->Read(GetBuffer(), bytes) != bytes) return 0;
    SetCount(n);
    end_ = end;
    return 1;
}

// Writes exactly the extents that GetStats counts, which is also the count SaveTo puts in the
// header; the two must agree or the file cannot be read back.
int32_t CFreeSpaceMap::WriteTo(CWinFile* file) const
{
    int32_t bytes, n;
    GetStats(&bytes, &n, nullptr);
    if (n == 0) return 1;
    return file && file->Write(GetBuffer(), bytes) ? 1 : 0;
}

int32_t CFreeSpaceMap::CopyFrom(const CFreeSpaceMap* other)
{
    if (other == this) return 1;
    if (!other || !CSortedArray::CopyFrom(other)) return 0;
    // The end is not an element of the array, so it has to be carried over separately.
    end_ = other->end_;
    return 1;
}

// ===========================================================================
// CZfvTable

CZfvTable::CZfvTable(int32_t indexGrowth, int32_t dataGrowth)
    : alloc_(MemAlloc), grow_(MemGrow), free_(MemFree), indexGrowth_(indexGrowth),
      dataGrowth_(dataGrowth)
{
}

CZfvTable::~CZfvTable() { Free(); }

// Returns 0, or 1 for bad arguments, 2 for no index, 3 for no free map and 4 for no data block.
// Bad arguments leave the present contents alone; the other failures come after Free and leave an
// empty table.
int32_t CZfvTable::Create(int32_t entries, int32_t bytes, int32_t indexGrowth, int32_t dataGrowth)
{
    if (entries < 1 || bytes < 1 || indexGrowth < 1 || dataGrowth < 1) return 1;
    Free();
    indexGrowth_ = indexGrowth;
    dataGrowth_ = dataGrowth;
    if (!index_.Init(entries, indexGrowth)) return 2;
    if (!freeMap_.Init(500, 1000)) {
        index_.Free();
        return 3;
    }
    BYTE* block = alloc_(bytes);
    if (!block) {
        index_.Free();
        freeMap_.Free();
        return 4;
    }
    data_ = block;
    blockSize_ = bytes;
    // The new map is empty and ends at 0, so this makes the whole block one free extent.
    freeMap_.Extend(uint32_t(bytes));
    spaceLost_ = false;
    return 0;
}

bool CZfvTable::CreateDefault() { return Create(340, 4096, indexGrowth_, dataGrowth_) == 0; }

// Releases the contents but keeps the growth settings and the append mode, so a later Alloc can
// create the table again with them.
void CZfvTable::Free()
{
    if (data_) free_(data_);
    data_ = nullptr;
    blockSize_ = 0;
    index_.Free();
    freeMap_.Free();
    freeMap_.SetEnd(0);
    spaceLost_ = false;
}

void CZfvTable::Reset()
{
    if (!data_) {
        CreateDefault();
        return;
    }
    index_.SetCount(0);
    // The end must be set first, because the map's Reset frees the area up to it.
    freeMap_.SetEnd(uint32_t(blockSize_));
    freeMap_.Reset();
    spaceLost_ = false;
}

// Returns a pointer into the block, without copying. A later store, compaction or growth can make
// it invalid, so callers that keep a value should use GetCopy.
const char* CZfvTable::Get(uint32_t key, int32_t* found) const
{
    int32_t pos;
    if (data_ && index_.Find(key, &pos) == 0) {
        if (found) *found = 1;
        return reinterpret_cast<const char*>(data_ + index_.EntryAt(pos)->offset);
    }
    if (found) *found = 0;
    return kEmptyText;
}

// A result of 0 means that the key is absent, since Alloc refuses sizes below 1.
int32_t CZfvTable::GetSize(uint32_t key) const
{
    int32_t pos;
    if (!data_ || index_.Find(key, &pos) != 0) return 0;
    return int32_t(index_.EntryAt(pos)->size);
}

// The buffer must hold GetSize(key) bytes. An absent key leaves it unchanged and returns 0.
int32_t CZfvTable::GetCopy(uint32_t key, void* buffer) const
{
    int32_t pos;
    if (!data_ || index_.Find(key, &pos) != 0) return 0;
    const ZfvEntry* e = index_.EntryAt(pos);
    std::memcpy(buffer, data_ + e->offset, e->size);
    return int32_t(e->size);
}

// True when the values are packed from offset 0 and the free space, if there is some, is one
// extent at the end of the block. Compacting would gain nothing then.
bool CZfvTable::IsCompact() const
{
    if (spaceLost_ || freeMap_.GetEnd() != uint32_t(blockSize_) || !freeMap_.GetBuffer()) return false;
    const int32_t n = freeMap_.GetCount();
    if (n == 0) return true;
    if (n > 1) return false;
    const FreeExtent& x = freeMap_.Extents()[0];
    return x.offset + x.length == uint32_t(blockSize_);
}

// Returns 0 when the block is compact afterwards and 1 when the map cannot hold an extent. Values
// move but keep their keys, so pointers into the block must be fetched again.
int32_t CZfvTable::Compact()
{
    if (!data_) return 0;
    if (IsCompact()) return 0;
    // The map must be able to hold the one extent before any value moves.
    if (!freeMap_.GetBuffer() && !freeMap_.Init(500, 1000)) return 1;
    if (freeMap_.GetRoom() < 1) return 1;
    const uint32_t used = index_.Compact(data_);
    // The map is rebuilt from the used total alone, which also recovers bytes that had been lost.
    // In a 4096-byte block with 13 bytes used, it becomes the one extent {13, 4083}.
    freeMap_.SetCount(0);
    freeMap_.SetEnd(uint32_t(blockSize_));
    if (used < uint32_t(blockSize_)) {
        FreeExtent x{used, uint32_t(blockSize_) - used};
        freeMap_.SetAt(-1, &x);
    }
    spaceLost_ = false;
    return 0;
}

// Enlarges the block so that at least size more bytes are free at its end. For a 4096-byte block,
// a growth of 1000 and a request of 200, a quarter of the block is the largest, so 1024 bytes are
// added and the block becomes 5120.
bool CZfvTable::GrowBlock(int32_t size)
{
    // Grow by a quarter of the block at least: a fixed step makes filling a
    // large table copy the whole block once per step. The slack past the
    // last value is never written to a file.
    int64_t add = std::max<int64_t>({dataGrowth_ > 0 ? dataGrowth_ : 0, size, int64_t(blockSize_) / 4});
    if (int64_t(blockSize_) + add > INT32_MAX) {
        // Near the limit the step shrinks to what still fits in an int32_t, and the call fails
        // only if that is less than the request.
        add = int64_t(INT32_MAX) - blockSize_;
        if (add < size) return false;
    }
    BYTE* b = grow_(data_, int32_t(add));
    if (!b) return false;  // the old block and every value stay
    data_ = b;
    blockSize_ += int32_t(add);
    if (!freeMap_.Extend(uint32_t(blockSize_))) spaceLost_ = true;
    return true;
}

// Finds room for a new key, cheapest way first: a free extent, then a compaction, then a larger
// block. Append mode skips the compaction, which could otherwise move much of the block for one
// new value.
BYTE* CZfvTable::AllocNew(uint32_t key, int32_t size, bool append, int32_t pos)
{
    int32_t at = freeMap_.Take(uint32_t(size));
    if (at < 0 && !appendMode_) {
        if (Compact() != 0) return nullptr;
        at = freeMap_.Take(uint32_t(size));
    }
    if (at < 0) {
        if (!GrowBlock(size)) return nullptr;
        at = freeMap_.Take(uint32_t(size));
        if (at < 0) return nullptr;
    }
    ZfvEntry e{key, uint32_t(at), uint32_t(size)};
    if (!append) index_.Find(key, &pos);  // a compaction keeps key order, but be exact
    if (!index_.InsertAt(append ? index_.GetCount() : pos, &e)) {
        // Without an entry the reserved range would belong to nobody, so it is returned to the map
        // or at least marked as lost.
        if (freeMap_.Give(uint32_t(at), uint32_t(size)) != 0) spaceLost_ = true;
        return nullptr;
    }
    // Computed from data_ at the very end because growth may have moved the block.
    return data_ + at;
}

// Finds a bigger place for an existing key. The old range is freed first so that the new value may
// use it, for example joined with a free neighbour. The old bytes are not carried over on success;
// the caller has to fill the whole new value.
BYTE* CZfvTable::AllocLarger(int32_t pos, int32_t size)
{
    const ZfvEntry old = *index_.EntryAt(pos);
    // The entry must be gone before a compaction runs, or the old value would be packed as live
    // data and its space would not be gained.
    index_.RemoveAt(uint32_t(pos));
    const bool hadMap = freeMap_.GetBuffer() != nullptr;
    const bool gave = hadMap && freeMap_.Give(old.offset, old.size) == 0;
    if (!gave) spaceLost_ = true;

    int32_t at = freeMap_.Take(uint32_t(size));
    if (at >= 0) {
        ZfvEntry e{old.key, uint32_t(at), uint32_t(size)};
        index_.InsertAt(pos, &e);  // room: one entry was just removed
        return data_ + at;
    }

    // Compaction or growth comes next and may overwrite or lose the old
    // value's bytes: keep a copy, so a failure can put the value back.
    BYTE* saved = alloc_(int32_t(old.size));
    if (!saved) {
        index_.InsertAt(pos, &old);
        if (gave) {
            // The old extent is in the free map twice over now; a compaction
            // rebuilds the map from the values.
            spaceLost_ = true;
            Compact();
        }
        return nullptr;
    }
    std::memcpy(saved, data_ + old.offset, old.size);

    bool compactFailed = false;
    if (!appendMode_) {
        compactFailed = Compact() != 0;
        if (!compactFailed) at = freeMap_.Take(uint32_t(size));
    }
    if (at < 0 && !compactFailed && GrowBlock(size)) at = freeMap_.Take(uint32_t(size));

    int32_t p;
    if (at >= 0) {
        // The position is looked up again because the index may have been sorted twice by a
        // compaction in between.
        index_.Find(old.key, &p);
        ZfvEntry e{old.key, uint32_t(at), uint32_t(size)};
        index_.InsertAt(p, &e);
        free_(saved);
        return data_ + at;
    }

    // Put the old value back.
    int32_t back = freeMap_.Take(old.size);
    // Freed space may be split up or unrecorded at this point; a compaction gathers it into one
    // extent.
    if (back < 0 && Compact() == 0) back = freeMap_.Take(old.size);
    if (back >= 0) {
        std::memcpy(data_ + back, saved, old.size);
        index_.Find(old.key, &p);
        ZfvEntry e{old.key, uint32_t(back), old.size};
        index_.InsertAt(p, &e);
    }
    free_(saved);
    return nullptr;
}

// Returns room for size bytes under key, or null, creating the table when needed. With an
// unchanged size the old place and bytes stay; with another size the contents are unspecified
// until the caller writes them.
BYTE* CZfvTable::Alloc(uint32_t key, int32_t size)
{
    if (!data_ && !CreateDefault()) return nullptr;
    // A size of 0 is ruled out because GetSize uses it for an absent key and ZfvCheckLayout
    // rejects it.
    if (size < 1) return nullptr;

    bool append = appendMode_ != 0;
    // Appending needs ascending keys; any other key is looked up so that the
    // index stays sorted and unique.
    if (append && index_.GetCount() > 0 && key <= index_.EntryAt(index_.GetCount() - 1)->key)
        append = false;

    int32_t pos = index_.GetCount();
    if (!append && index_.Find(key, &pos) == 0) {
        ZfvEntry* e = index_.EntryAt(pos);
        if (e->size == uint32_t(size)) return data_ + e->offset;
        if (uint32_t(size) < e->size) {
            const uint32_t off = e->offset, old = e->size;
            const bool hadMap = freeMap_.GetBuffer() != nullptr;
            // The old range is freed and then searched together with the other extents, so the
            // shorter value may land at a different offset. After a successful Give an extent that
            // is long enough exists.
            if (hadMap && freeMap_.Give(off, old) == 0) {
                int32_t at = freeMap_.Take(uint32_t(size));
                if (at >= 0) {
                    e = index_.EntryAt(pos);
                    e->offset = uint32_t(at);
                    e->size = uint32_t(size);
                    return data_ + at;
                }
            }
            // The map could not take the space back: shrink in place; the
            // rest is reclaimed by the next compaction.
            e = index_.EntryAt(pos);
            e->size = uint32_t(size);
            spaceLost_ = true;
            return data_ + off;
        }
        return AllocLarger(pos, size);
    }
    return AllocNew(key, size, append, pos);
}

// Returns 0 when stored, 1 when it fails, and 3 when bytes is null: the room is then reserved but
// not filled.
int32_t CZfvTable::Set(uint32_t key, int32_t size, const void* bytes)
{
    if (size < 1) return 1;
    const BYTE* src = static_cast<const BYTE*>(bytes);
    BYTE* copy = nullptr;
    // A source inside this table may move with a compaction or growth.
    if (src && data_ && src >= data_ && src < data_ + blockSize_) {
        copy = alloc_(size);
        if (!copy) return 1;
        std::memcpy(copy, src, size_t(size));
        src = copy;
    }
    BYTE* at = Alloc(key, size);
    if (at && src) std::memmove(at, src, size_t(size));
    if (copy) free_(copy);
    if (!at) return 1;
    return src ? 0 : 3;
}

int32_t CZfvTable::SetString(uint32_t key, const char* text)
{
    if (!text) return 3;
    // The terminating NUL is stored too, so "abc" takes 4 bytes and Get returns a proper C string.
    const size_t n = std::strlen(text) + 1;
    if (n > size_t(INT32_MAX)) return 1;
    return Set(key, int32_t(n), text);
}

int32_t CZfvTable::SetTable(uint32_t key, const CZfvTable* other)
{
    if (!other) return 1;
    const int32_t size = other->GetImageSize();
    // Alloc would change this table before its image was written, so the image is built in a
    // separate buffer first. For another table it is written straight into the new value.
    if (other == this) {
        BYTE* image = alloc_(size);
        if (!image) return 1;
        const_cast<CZfvTable*>(other)->Serialize(1, image, size);
        int32_t r = Set(key, size, image);
        free_(image);
        return r == 0 ? 0 : 1;
    }
    BYTE* at = Alloc(key, size);
    if (!at) return 1;
    const_cast<CZfvTable*>(other)->Serialize(1, at, size);
    return 0;
}

int32_t CZfvTable::GetTable(uint32_t key, CZfvTable* out) const
{
    if (!out || !data_) return 0;
    int32_t pos;
    if (index_.Find(key, &pos) != 0) return 0;
    const ZfvEntry e = *index_.EntryAt(pos);
    // Loading replaces the block that holds the nested image, so the image is copied out first.
    if (out == this) {
        BYTE* image = alloc_(int32_t(e.size));
        if (!image) return 0;
        std::memcpy(image, data_ + e.offset, e.size);
        int32_t r = out->LoadImage(image, e.size);
        free_(image);
        return r;
    }
    return out->LoadImage(data_ + e.offset, e.size);
}

// Returns 1 when the key is gone and its space is recorded as free, and also when there was no
// such key. A result of 0 still means the entry was removed, but its bytes wait for a compaction.
int32_t CZfvTable::Delete(uint32_t key)
{
    if (!data_) return 1;
    int32_t pos;
    if (index_.Find(key, &pos) != 0) return 1;
    const ZfvEntry e = *index_.EntryAt(pos);
    index_.RemoveAt(uint32_t(pos));
    if (!freeMap_.GetBuffer() || freeMap_.Give(e.offset, e.size) != 0) {
        spaceLost_ = true;
        return 0;
    }
    return 1;
}

// With keys 0, 1 and 3 in use this gives 2. Nothing is reserved, so the same key is returned until
// it is stored. -1 means that no table could be created.
int32_t CZfvTable::NextFreeKey()
{
    if (!data_ && !CreateDefault()) return -1;
    return int32_t(index_.Stat(0));
}

void CZfvTable::GetCounts(uint32_t* lastKey, int32_t* count) const
{
    const bool any = data_ && index_.GetCount() > 0;
    // A last key of 0 can mean an empty table or a single entry with key 0; the count tells them
    // apart.
    if (lastKey) *lastKey = any ? index_.Stat(1) : 0;
    if (count) *count = any ? index_.GetCount() : 0;
}

int32_t CZfvTable::GetMaxValueSize() const { return data_ ? int32_t(index_.Stat(3)) : 0; }

void CZfvTable::Renumber() { index_.RenumberKeys(); }

int32_t CZfvTable::ShiftKeys(uint32_t from) { return index_.ShiftKeys(from); }

// Copies the other table's values to keys counted on from this table's number of entries. That
// suits keys numbered 0 to n-1; with gaps, an existing key in the target range has its value
// replaced. A failure midway returns 0 and keeps the values copied so far.
int32_t CZfvTable::AppendValues(const CZfvTable* other)
{
    if (!other || !other->data_) {
        if (!data_) CreateDefault();
        return 0;
    }
    if (other == this) {
        // Set changes the index and may move the block while the loop still reads from them, so
        // appending a table to itself works from a snapshot.
        CZfvTable snapshot(indexGrowth_, dataGrowth_);
        if (!snapshot.Copy(this)) return 0;
        return AppendValues(&snapshot);
    }
    if (!data_ && !CreateDefault()) return 0;
    const uint32_t base = uint32_t(index_.GetCount());
    const int32_t n = other->index_.GetCount();
    for (int32_t i = 0; i < n; ++i) {
        const ZfvEntry* e = other->index_.EntryAt(i);
        if (Set(base + uint32_t(i), int32_t(e->size), other->data_ + e->offset) != 0) return 0;
    }
    return 1;
}

// Drops the present contents first, so a failure or a source that was not created leaves this
// table empty. The block is copied whole, slack included, which keeps the offsets valid as they
// are.
int32_t CZfvTable::Copy(const CZfvTable* other)
{
    if (other == this) return data_ ? 1 : 0;
    Free();
    if (!other || !other->data_) return 0;
    BYTE* block = alloc_(other->blockSize_);
    if (!block || !index_.CopyFrom(&other->index_) || !freeMap_.CopyFrom(&other->freeMap_)) {
        if (block) free_(block);
        Free();
        return 0;
    }
    std::memcpy(block, other->data_, size_t(other->blockSize_));
    data_ = block;
    blockSize_ = other->blockSize_;
    indexGrowth_ = other->indexGrowth_;
    dataGrowth_ = other->dataGrowth_;
    appendMode_ = other->appendMode_;
    spaceLost_ = other->spaceLost_;
    return 1;
}

int32_t CZfvTable::GetImageSize() const
{
    if (!data_) return 16;
    int32_t bytes;
    uint32_t d;
    freeMap_.GetStats(&bytes, nullptr, &d);
    // Header, entries, inner extents and data up to the free tail. Two entries, one inner extent
    // and data ending at 100 give 16 + 24 + 8 + 100 = 148 bytes.
    const int64_t size = 16 + int64_t(index_.GetCount()) * 12 + bytes + d;
    return size > INT32_MAX ? INT32_MAX : int32_t(size);
}

int32_t CZfvTable::Serialize(int32_t direction, BYTE* image, int32_t length)
{
    // Direction 0 loads from the image; other values write one. Writing does not compact, so the
    // image can contain free extents.
    if (direction == 0) return length < 0 || !image ? 0 : LoadImage(image, uint32_t(length));

    const int32_t size = GetImageSize();
    if (!image || length < size) return 0;
    std::memcpy(image, "zfv2", 4);
    if (!data_) {
        wr32(image + 4, 0);
        wr32(image + 8, 0);
        wr32(image + 12, 0);
        return 16;
    }
    uint32_t n = 0, m = 0, d = 0;
    BYTE* p = image + 16;
    p += index_.Serialize(1, &n, p);
    p += freeMap_.Serialize(1, &d, &m, p);
    // The counts are known only after both parts have been written, so the header is completed
    // last.
    wr32(image + 4, n);
    wr32(image + 8, m);
    wr32(image + 12, d);
    std::memcpy(p, data_, d);
    return size;
}

// Returns the bytes used from the image, or 0 on failure. The image must not lie inside this
// table's own block, which may be freed or overwritten before the data is read; GetTable makes a
// copy for that reason.
int32_t CZfvTable::LoadImage(const BYTE* image, uint32_t length)
{
    if (!image || length < 16) return 0;
    const uint32_t n = rd32(image + 4), m = rd32(image + 8), d = rd32(image + 12);
    // Added in 64 bits, so huge counts cannot wrap to a small total and pass the length test.
    const uint64_t total = 16 + uint64_t(n) * 12 + uint64_t(m) * 8 + d;
    if (total > length) return 0;

    if (n == 0) {
        if (!data_) return CreateDefault() ? 16 : 0;
        Reset();
        return 16;
    }
    const BYTE* entries = image + 16;
    const BYTE* extents = entries + size_t(n) * 12;
    const BYTE* bytes = extents + size_t(m) * 8;
    uint64_t covered = 0;
    if (ZfvCheckLayout(entries, n, extents, m, d, &covered) != 0) return 0;

    // Get every buffer first, so that a failure leaves the table as it was.
    // A table not created becomes the default table (a 4096-byte block) first.
    const bool created = data_ != nullptr;
    const int32_t current = created ? blockSize_ : 4096;
    // A block larger than the data is reused; otherwise one of exactly d bytes is taken. In a
    // 4096-byte block, 1000 data bytes stay in place, while 5000 get a new block of 5000.
    const bool newBlock = !created || d >= uint32_t(current);
    const int32_t blockSize = d >= uint32_t(current) ? int32_t(d) : current;
    BYTE* block = nullptr;
    if (newBlock) {
        block = alloc_(blockSize);
        if (!block) return 0;
    }
    CZfvIndex idx;
    const bool newIndex = !created || !index_.GetBuffer() || uint32_t(index_.GetRoom()) < n;
    if (newIndex && !idx.Init(int32_t(std::max<uint32_t>(n, created ? 1 : 340)), indexGrowth_)) {
        if (block) free_(block);
        return 0;
    }
    CFreeSpaceMap map;
    // One extent more than the image has, because Extend may append the unused rest of the block
    // below.
    const bool newMap = !created || !freeMap_.GetBuffer() || uint32_t(freeMap_.GetRoom()) < m + 1;
    if (newMap && !map.Init(int32_t(std::max<uint32_t>(m + 1, 500)), 1000)) {
        if (block) free_(block);
        return 0;
    }

    // No step from here on allocates a buffer, so the old contents can be given up.
    if (newIndex) index_.SwapBuffers(idx);
    index_.SetGrowth(indexGrowth_);
    if (newMap) freeMap_.SwapBuffers(map);
    if (newBlock) {
        if (data_) free_(data_);
        data_ = block;
        blockSize_ = blockSize;
    }
    std::memcpy(index_.GetBuffer(), entries, size_t(n) * 12);
    index_.SetCount(int32_t(n));
    if (m) std::memcpy(freeMap_.GetBuffer(), extents, size_t(m) * 8);
    freeMap_.SetCount(int32_t(m));
    freeMap_.SetEnd(d);
    std::memcpy(data_, bytes, d);
    // The map ended at d. With d 1000 and a block of 4096, the bytes from 1000 on become free.
    if (d < uint32_t(blockSize_)) freeMap_.Extend(uint32_t(blockSize_));
    spaceLost_ = covered != d;
    return int32_t(total);
}

// Exchanges contents but not settings: growths, append mode and allocator functions stay with
// their table, so both tables must be able to free each other's block. LoadFrom uses this to take
// over a fully read file in one step.
void CZfvTable::SwapContents(CZfvTable& o)
{
    std::swap(data_, o.data_);
    std::swap(blockSize_, o.blockSize_);
    index_.SwapBuffers(o.index_);
    freeMap_.SwapBuffers(o.freeMap_);
    const uint32_t end = freeMap_.GetEnd();
    freeMap_.SetEnd(o.freeMap_.GetEnd());
    o.freeMap_.SetEnd(end);
    std::swap(spaceLost_, o.spaceLost_);
    index_.SetGrowth(indexGrowth_);
    o.index_.SetGrowth(o.indexGrowth_);
}

// Checks the live table against the whole block: 0 is sound, 1 is a fault in the values, 2 in the
// free map, 3 is no memory for the check. With requireFullCover, bytes that are neither used nor
// free also give 2; these are normal while spaceLost_ is set.
int32_t CZfvTable::CheckLayout(bool requireFullCover) const
{
    if (!data_) return index_.GetCount() == 0 ? 0 : 1;
    if (freeMap_.GetEnd() != uint32_t(blockSize_)) return 2;
    uint64_t covered = 0;
    const BYTE* extents = freeMap_.GetBuffer();
    const int32_t m = extents ? freeMap_.GetCount() : 0;
    int32_t r = ZfvCheckLayout(index_.GetBuffer(), uint32_t(index_.GetCount()), extents, uint32_t(m),
                               uint32_t(blockSize_), &covered);
    if (r != 0) return r;
    if (requireFullCover && covered != uint64_t(blockSize_)) return 2;
    return 0;
}
