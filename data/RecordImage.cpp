/*
 * Reads single fields out of packed record images and out of tables, and sorts or removes a
 * table's entries. An image is a 16-byte header, an index of 12-byte entries (key, offset, length)
 * in ascending key order, a block of 8-byte items, then the data. The header and the bounds of a
 * field are checked before a pointer to it is handed out. Such pointers lead into the image
 * itself, so they last only as long as it does.
 */
#include "data/RecordImage.h"

#include <cstring>

#include "base/core/ByteBuffer.h"

namespace {

inline uint32_t rd32(const BYTE* p)
{
    // Copied bytewise because p need not be aligned.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Position of the entry with the key in the image's index, its data start
// and the data size; false for a value that is not a sound image header.
bool findEntry(const BYTE* image, uint32_t size, uint32_t key, uint32_t* offset, uint32_t* length)
{
    if (!image || size < 16 || std::memcmp(image, "zfv2", 4) != 0) return false;
    const uint64_t n = rd32(image + 4), m = rd32(image + 8), d = rd32(image + 12);
    // Computed in 64 bits so that large counts cannot wrap round and pass the size check. With n =
    // 2, m = 0 and d = 10 the data starts at 40 and the image needs at least 50 bytes.
    const uint64_t dataStart = 16 + n * 12 + m * 8;
    if (dataStart + d > size) return false;
    const BYTE* entries = image + 16;
    uint64_t lo = 0, hi = n;
    // Finds the first entry whose key is not below the wanted one. For keys 2, 5, 9 and wanted 5,
    // hi drops to 1, lo rises to 1, and the search stops at position 1.
    while (lo < hi) {
        const uint64_t mid = (lo + hi) / 2;
        const uint32_t k = rd32(entries + mid * 12);
        if (k < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    // lo equals n when every key is smaller or the index is empty, so it is tested before the
    // entry is read.
    if (lo >= n || rd32(entries + lo * 12) != key) return false;
    const uint64_t off = rd32(entries + lo * 12 + 4), len = rd32(entries + lo * 12 + 8);
    if (off + len > d) return false;
    *offset = uint32_t(dataStart + off);
    *length = uint32_t(len);
    return true;
}

}  // namespace

// The outputs are written only on success; SortRecordsByField relies on this to keep its preset
// null and 0 for a record without the field.
bool RecordImageField(const BYTE* image, uint32_t size, uint32_t key, const BYTE** bytes,
                      uint32_t* length)
{
    uint32_t off, len;
    if (!findEntry(image, size, key, &off, &len)) return false;
    *bytes = image + off;
    *length = len;
    return true;
}

// The keys must be in ascending order, because the walk through the index does not go back: asked
// for 9 and then 5, it reports 5 as missing. A repeated key is filled in and counted each time.
int32_t RecordImageFields(const BYTE* image, uint32_t size, const uint32_t* keys, int32_t count,
                          const BYTE** bytes, uint32_t* lengths)
{
    // Cleared before any check, so the caller can read both arrays even when the image is
    // rejected.
    for (int32_t k = 0; k < count; ++k) bytes[k] = nullptr, lengths[k] = 0;
    if (count < 1 || !image || size < 16 || std::memcmp(image, "zfv2", 4) != 0) return 0;
    const uint64_t n = rd32(image + 4), m = rd32(image + 8), d = rd32(image + 12);
    const uint64_t dataStart = 16 + n * 12 + m * 8;
    if (dataStart + d > size) return 0;
    const BYTE* entries = image + 16;
    // One binary search for the first key, then forward through the index.
    uint64_t lo = 0, hi = n;
    while (lo < hi) {
        const uint64_t mid = (lo + hi) / 2;
        if (rd32(entries + mid * 12) < keys[0])
            lo = mid + 1;
        else
            hi = mid;
    }
    int32_t found = 0;
    // With index keys 2, 5, 9 and wanted keys 5, 7, 9, the walk starts at 5, moves on to 9 while
    // looking for 7, stays there, and matches it next; found is 2.
    for (int32_t k = 0; k < count && lo < n; ++k) {
        while (lo < n && rd32(entries + lo * 12) < keys[k]) ++lo;
        if (lo >= n || rd32(entries + lo * 12) != keys[k]) continue;
        const uint64_t off = rd32(entries + lo * 12 + 4), len = rd32(entries + lo * 12 + 8);
        if (off + len > d) continue;
        bytes[k] = image + dataStart + off;
        lengths[k] = uint32_t(len);
        ++found;
    }
    return found;
}

// A value shorter than 4 bytes counts as missing; of a longer one the first 4 bytes are used.
int32_t RecordImageInt(const BYTE* image, uint32_t size, uint32_t key, int32_t missing)
{
    const BYTE* p;
    uint32_t n;
    if (!RecordImageField(image, size, key, &p, &n) || n < 4) return missing;
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The text may fill its field without a closing NUL, so callers must go by length. A field of 5
// bytes holding "abc" and two NULs gives 3. A length of 0 stands for both a missing and an empty
// field.
const char* RecordImageText(const BYTE* image, uint32_t size, uint32_t key, uint32_t* length)
{
    const BYTE* p;
    uint32_t n;
    if (!RecordImageField(image, size, key, &p, &n)) {
        *length = 0;
        return "";
    }
    const void* nul = std::memchr(p, 0, n);
    *length = nul ? uint32_t(static_cast<const BYTE*>(nul) - p) : n;
    return reinterpret_cast<const char*>(p);
}

// Gives direct access for overwriting a number in place. Unlike RecordImageInt it insists on
// exactly 4 bytes. The address may be unaligned.
BYTE* RecordImageIntSlot(BYTE* image, uint32_t size, uint32_t key)
{
    uint32_t off, len;
    if (!findEntry(image, size, key, &off, &len) || len != 4) return nullptr;
    return image + off;
}

int32_t TableInt(const CZfvTable& table, uint32_t key, int32_t missing)
{
    int32_t found = 0;
    const char* p = table.Get(key, &found);
    if (!found || table.GetSize(key) < 4) return missing;
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

const char* TableText(const CZfvTable& table, uint32_t key, uint32_t* length)
{
    int32_t found = 0;
    const char* p = table.Get(key, &found);
    if (!found) {
        *length = 0;
        return "";
    }
    const uint32_t n = uint32_t(table.GetSize(key));
    const void* nul = std::memchr(p, 0, n);
    *length = nul ? uint32_t(static_cast<const char*>(nul) - p) : n;
    return p;
}

// date8 must have room for 8 bytes; they are written in every case, as zeros when the value is
// missing or too short.
void TableDate(const CZfvTable& table, uint32_t key, void* date8)
{
    int32_t found = 0;
    const char* p = table.Get(key, &found);
    if (found && table.GetSize(key) >= 8)
        std::memcpy(date8, p, 8);
    else
        std::memset(date8, 0, 8);
}

// Each value in the table is itself a record image. Only index entries are rearranged, the data
// stays where it is. A result of 0 means that memory or the sorter failed, and the index is then
// unchanged.
int32_t SortRecordsByField(CZfvTable* table, uint32_t fieldKey, const KeySpec* keys)
{
    if (!table || !table->IsCreated()) return 1;
    CZfvIndex* index = table->GetIndex();
    const int32_t n = index->GetCount();
    if (n < 2) {
        table->Renumber();
        return 1;
    }
    CByteBuffer memory;
    if (!memory.Alloc(int32_t(sizeof(SortItem)) * n)) return 0;
    SortItem* items = reinterpret_cast<SortItem*>(memory.Data());
    ZfvEntry* e = index->Entries();
    const BYTE* data = table->GetData();
    for (int32_t i = 0; i < n; ++i) {
        const BYTE* bytes = nullptr;
        uint32_t length = 0;
        RecordImageField(data + e[i].offset, e[i].size, fieldKey, &bytes, &length);
        // bytes points into the table's data, which must not move until the sort is done.
        items[i] = SortItem{e[i].offset, e[i].size, 0, bytes, int32_t(length)};
    }
    CRadixSorter sorter;
    if (!sorter.SortItems(items, n, keys)) return 0;
    // Entries get their new position as key, which keeps the index ascending but drops the old
    // keys: records 4, 8, 9 that sort as 9, 4, 8 become 0, 1, 2. Overwriting is possible because
    // items holds its own offsets and sizes.
    for (int32_t i = 0; i < n; ++i) e[i] = ZfvEntry{uint32_t(i), items[i].offset, items[i].size};
    return 1;
}

// flags needs one byte for each index position, not for each key. The remaining entries keep their
// keys and their order.
void RemoveEntriesAt(CZfvTable* table, const BYTE* flags)
{
    if (!table || !table->IsCreated() || !flags) return;
    CZfvIndex* index = table->GetIndex();
    ZfvEntry* e = index->Entries();
    const int32_t n = index->GetCount();
    int32_t kept = 0;
    bool removed = false;
    FreeExtent lowest{0, 0};
    for (int32_t i = 0; i < n; ++i) {
        if (flags[i]) {
            // removed marks whether lowest holds a real extent yet; its initial zero offset would
            // otherwise win every comparison.
            if (!removed || e[i].offset < lowest.offset) lowest = FreeExtent{e[i].offset, e[i].size};
            removed = true;
            continue;
        }
        // Flags 0, 1, 0, 1, 0 move entries 2 and 4 to positions 1 and 2, and kept ends at 3.
        if (kept != i) e[kept] = e[i];
        ++kept;
    }
    if (!removed) return;
    index->SetCount(kept);
    // Handing the lowest removed value back to the free map leaves the map
    // with an extent below the values still in use, so the compaction that
    // follows runs and packs every value; the other removed values' bytes
    // are reclaimed by it without a free-map insertion each.
    table->GetFreeMap()->Give(lowest.offset, lowest.length);
    table->Compact();
}
