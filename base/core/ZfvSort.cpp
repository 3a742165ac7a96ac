// Ordering a record table by a key taken from each value, from one field of
// each record or from several fields in turn, and finding a value by a text
// inside it. Sorting permutes only the index entries; the values stay where
// they are in the data block, and the keys become 0..n-1 in the new order.
//
// Field f of a record is the value of the entry at POSITION f of the
// record's nested index (not the entry with key f). In the record's image
// its bytes start at 16 + 12N + 8M + the entry's offset. A value of 16 bytes
// or less, a record without that position, or a nested image that does not
// hold what its header says gives an empty field, whose key bytes are all 0.
#include <cstring>
#include <utility>

#include "base/core/ZfvTable.h"

namespace {

inline uint32_t rd32(const BYTE* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The field at `position` of the record image value[0..size): its bytes and
// length; false (empty field) when there is none.
bool fieldOf(const BYTE* value, uint32_t size, int32_t position, const BYTE** bytes, int32_t* length)
{
    *bytes = nullptr;
    *length = 0;
    if (size <= 16 || position < 0) return false;
    const uint32_t n = rd32(value + 4), m = rd32(value + 8);
    if (uint32_t(position) >= n) return false;
    const uint64_t entry = 16 + uint64_t(position) * 12;
    if (entry + 12 > size) return false;
    const uint32_t off = rd32(value + entry + 4), len = rd32(value + entry + 8);
    const uint64_t at = 16 + uint64_t(n) * 12 + uint64_t(m) * 8 + off;
    if (at + len > size || len > uint32_t(INT32_MAX)) return false;
    *bytes = value + at;
    *length = int32_t(len);
    return true;
}

struct FieldSortContext {
    const ZfvEntry* entries;
    const BYTE* data;
    int32_t field;
};

BYTE fieldByte(int32_t index, int32_t position, void* context)
{
    const FieldSortContext* c = static_cast<const FieldSortContext*>(context);
    const ZfvEntry& e = c->entries[index];
    const BYTE* bytes;
    int32_t length;
    if (!fieldOf(c->data + e.offset, e.size, c->field, &bytes, &length)) return 0;
    if (position < 0 || position >= length) return 0;
    return bytes[position];
}

}  // namespace

int32_t CZfvTable::Sort(int32_t field, const KeySpec* keys)
{
    if (!data_ || index_.GetCount() < 1) return 0;
    CRadixSorter sorter;
    const int32_t n = index_.GetCount();
    int32_t ok;
    if (field < 0) {
        ok = sorter.SortEntries(index_.Entries(), data_, n, keys);
    } else {
        FieldSortContext c{index_.Entries(), data_, field};
        ok = sorter.SortByCallback(fieldByte, index_.GetBuffer(), n, 12, keys, &c);
    }
    if (!ok) return 0;
    index_.RenumberKeys();
    return 1;
}

int32_t CZfvTable::SortByFields(const int32_t* fields, const KeySpec* keys)
{
    if (!data_) return 0;
    const int32_t n = index_.GetCount();
    if (n == 0 || !fields || fields[0] == -1) {
        index_.RenumberKeys();
        return 1;
    }
    CByteBuffer itemMemory;
    if (uint64_t(n) * sizeof(SortItem) > uint64_t(INT32_MAX)) return 0;
    if (!itemMemory.Alloc(int32_t(uint64_t(n) * sizeof(SortItem)))) return 0;
    SortItem* items = reinterpret_cast<SortItem*>(itemMemory.Data());
    const ZfvEntry* e = index_.Entries();
    for (int32_t i = 0; i < n; ++i) {
        items[i].offset = e[i].offset;
        items[i].size = e[i].size;
        items[i].level = 0;
        fieldOf(data_ + e[i].offset, e[i].size, fields[0], &items[i].key, &items[i].keyLength);
    }

    CRadixSorter sorter;
    if (!sorter.SortItems(items, n, keys)) return 0;
    int32_t s = 0;
    while (s < n) {
        const SortItem& head = items[s];
        int32_t end = s + 1;
        while (end < n && items[end].level == head.level && items[end].keyLength == head.keyLength &&
               !sorter.KeysDiffer(items[end].key, head.key, head.keyLength))
            ++end;
        if (end - s == 1) {
            s += 1;
            continue;
        }
        const int32_t next = fields[head.level + 1];
        if (next == -1) {
            s = end;
            continue;
        }
        const int32_t level = head.level + 1;
        for (int32_t i = s; i < end; ++i) {
            items[i].level = level;
            fieldOf(data_ + items[i].offset, items[i].size, next, &items[i].key, &items[i].keyLength);
        }
        if (!sorter.SortItems(items + s, end - s, keys)) return 0;  // the index is untouched
    }

    ZfvEntry* out = index_.Entries();
    for (int32_t i = 0; i < n; ++i) out[i] = ZfvEntry{uint32_t(i), items[i].offset, items[i].size};
    return 1;
}

int32_t CZfvTable::FindByText(const char* text, int32_t offset, uint32_t* key) const
{
    if (!data_ || !text) return 2;
    const int32_t r = index_.FindByText(data_, text, offset);
    const int32_t pos = r & 0x7FFFFFFF;
    if (r >= 0) {
        if (key) *key = index_.EntryAt(pos)->key;
        return 0;
    }
    if (pos >= index_.GetCount()) return 2;
    if (key) *key = index_.EntryAt(pos)->key;
    return 1;
}

// ---------------------------------------------------------------------------

namespace {

// Value bytes from offset, read as if followed by zero bytes, against the
// text with its NUL: <0 the value sorts before the text, 0 equal.
int compareText(const BYTE* value, uint32_t size, int32_t offset, const char* text, size_t textLength)
{
    if (offset < 0 || size <= uint32_t(offset)) return -1;
    const BYTE* v = value + offset;
    const uint32_t have = size - uint32_t(offset);
    const BYTE* t = reinterpret_cast<const BYTE*>(text);
    for (size_t i = 0; i <= textLength; ++i) {
        const BYTE a = i < have ? v[i] : 0;
        if (a != t[i]) return a < t[i] ? -1 : 1;
    }
    return 0;
}

}  // namespace

int32_t CZfvIndex::FindByText(const BYTE* data, const char* text, int32_t offset) const
{
    if (!GetBuffer() || GetCount() == 0 || !data || !text) return kNotFoundFlag;
    const size_t tl = std::strlen(text);
    const ZfvEntry* e = Entries();
    int32_t lo = 0, hi = GetCount();
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (compareText(data + e[mid].offset, e[mid].size, offset, text, tl) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < GetCount() && compareText(data + e[lo].offset, e[lo].size, offset, text, tl) == 0)
        return lo;
    return lo | kNotFoundFlag;
}

int32_t CZfvIndex::SwapValues(uint32_t key1, uint32_t key2)
{
    if (!GetBuffer()) return 0;
    int32_t a, b;
    if (Find(key1, &a) != 0 || Find(key2, &b) != 0) return 0;
    ZfvEntry* e = Entries();
    std::swap(e[a].offset, e[b].offset);
    std::swap(e[a].size, e[b].size);
    return 1;
}

int32_t CZfvIndex::Reorder(uint32_t first, uint32_t n, const uint32_t* keys)
{
    if (!GetBuffer()) return 0;
    if (n <= 1) return 1;
    if (!keys || uint64_t(first) + n - 1 > 0xFFFFFFFFull) return 0;
    // The range's keys are unique and ascending, so they sit at consecutive
    // positions when all are present.
    int32_t p;
    if (Find(first, &p) != 0 || uint64_t(p) + n > uint64_t(GetCount())) return 0;
    ZfvEntry* e = Entries();
    if (e[p + n - 1].key != first + n - 1) return 0;

    // The old {offset, size} pairs of the range, then one flag per key.
    CByteBuffer memory;
    if (uint64_t(n) * 9 > uint64_t(INT32_MAX) || !memory.Alloc(int32_t(n * 9))) return 0;
    uint32_t* pairs = reinterpret_cast<uint32_t*>(memory.Data());
    BYTE* seen = memory.Data() + size_t(n) * 8;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t k = keys[i];
        if (k < first || k - first >= n || seen[k - first]) return 0;  // not a permutation
        seen[k - first] = 1;
    }
    for (uint32_t i = 0; i < n; ++i) {
        pairs[2 * i] = e[p + i].offset;
        pairs[2 * i + 1] = e[p + i].size;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t src = keys[i] - first;
        e[p + i].offset = pairs[2 * src];
        e[p + i].size = pairs[2 * src + 1];
    }
    return 1;
}
