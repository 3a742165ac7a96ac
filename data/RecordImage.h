// Reading fields of a record image in place, and the few whole-table moves
// that the haiku table and its entry lists share.
//
// A record image is the memory image of a nested record table stored as one
// value ("zfv2", u32 N, u32 M, u32 D, N entries {key, offset, size}, M free
// extents, D data bytes; see ZfvTable.h). Reading a field in place costs a
// binary search over the record's few entries instead of rebuilding the
// record, which is what lets whole-table walks over 100,000 haiku stay
// fast. Every offset and size is checked against the image, so a damaged
// value reads as a record without fields.
#pragma once
#include <cstdint>

#include "base/core/RadixSorter.h"
#include "base/core/ZfvTable.h"

// The bytes of the field with the given key. False when the image is not a
// record table or has no such field.
bool RecordImageField(const BYTE* image, uint32_t size, uint32_t key, const BYTE** bytes,
                      uint32_t* length);
// Several fields at once, keys ascending: bytes[k] and lengths[k] for
// keys[k], or null and 0 when missing. Costs one search for the first key
// and a walk forward, which suits the few fields a whole-table walk reads.
// The number found.
int32_t RecordImageFields(const BYTE* image, uint32_t size, const uint32_t* keys, int32_t count,
                          const BYTE** bytes, uint32_t* lengths);
// A 4-byte little-endian int field; `missing` when absent or shorter.
int32_t RecordImageInt(const BYTE* image, uint32_t size, uint32_t key, int32_t missing);
// A text field up to its first NUL (or its whole length); "" with length 0
// when missing. The text is not NUL-ended when the field holds no NUL: use
// the length.
const char* RecordImageText(const BYTE* image, uint32_t size, uint32_t key, uint32_t* length);
// Writable bytes of a 4-byte field inside an image, or null when the field
// is not there with exactly 4 bytes.
BYTE* RecordImageIntSlot(BYTE* image, uint32_t size, uint32_t key);

// The same on a record table that is not an image (a cursor's copy).
int32_t TableInt(const CZfvTable& table, uint32_t key, int32_t missing);
const char* TableText(const CZfvTable& table, uint32_t key, uint32_t* length);
// An 8-byte date field; all zero when missing or shorter.
void TableDate(const CZfvTable& table, uint32_t key, void* date8);

// Stable sort of all values of a table by the bytes of the field `fieldKey`
// of each value (a record image); a value without that field sorts as an
// empty field (zero bytes). Keys become 0..n-1. 1 done, 0 no memory (the
// order unchanged).
int32_t SortRecordsByField(CZfvTable* table, uint32_t fieldKey, const KeySpec* keys);

// Removes the index entries at the positions flagged nonzero in
// flags[0..count), keeping the order of the rest, and packs the data block
// so their space is free again. Keys are left as they were.
void RemoveEntriesAt(CZfvTable* table, const BYTE* flags);
