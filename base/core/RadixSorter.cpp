#include "base/core/RadixSorter.h"

#include <climits>
#include <cstring>

#include "base/core/BufferedIO.h"
#include "base/core/ProgressDlg.h"

// The sorted order is built as a singly linked list over the records in the
// work memory. A link word holds the index of the next record; bit 31 marks
// a link that leads to the first record of a group (records whose masked
// bytes agree on every step so far). The end of the list is kEnd, always
// marked. Groups of two or more are refined by the next step: their records
// are distributed, in list order, into 256 buckets and the non-empty buckets
// are spliced back in ascending order, each a new group. A stack with one
// entry per depth remembers where the walk stands at each depth.

namespace {

constexpr uint32_t kMark = 0x80000000u;
constexpr uint32_t kLinkMask = 0x7FFFFFFFu;
constexpr uint32_t kEnd = 0x7FFFFFFFu;  // "no record"; with the mark: 0xFFFFFFFF
constexpr int32_t kSmallGroup = 48;     // below this, used buckets are collected, not scanned

}  // namespace

int32_t BuildKeyPlan(KeyPlan* plan, const KeySpec* keys)
{
    int32_t n = 0;
    auto put = [&](int64_t pos, BYTE mask) {
        plan->position[n] = pos > INT32_MAX ? INT32_MAX : int32_t(pos);
        plan->mask[n] = mask;
        ++n;
    };
    for (const KeySpec* k = keys; k && k->offset != -1 && n < kKeyPlanSteps; ++k) {
        if (k->length < 1) continue;
        const BYTE lo = k->descending ? 0xFF : 0x00;
        const int64_t first = k->offset;
        const int64_t last = first + k->length - 1;
        if (k->kind == 1) {
            for (int64_t p = first; p <= last && n < kKeyPlanSteps; ++p) put(p, lo);
        } else {
            bool top = k->kind != 0;  // signed: flip the sign bit of the first byte
            for (int64_t p = last; p >= first && n < kKeyPlanSteps; --p) {
                if (top)
                    put(p, k->descending ? 0x7F : 0x80);
                else
                    put(p, lo);
                top = false;
            }
        }
    }
    plan->position[n] = -1;
    plan->mask[n] = 0;
    return n;
}

CRadixSorter::CRadixSorter()
{
    plan_.position[0] = -1;
    plan_.mask[0] = 0;
}

void CRadixSorter::SetKeys(const KeySpec* keys) { steps_ = BuildKeyPlan(&plan_, keys); }

void CRadixSorter::UsePlan(const KeyPlan* plan)
{
    int32_t n = 0;
    if (plan) {
        while (n < kKeyPlanSteps && plan->position[n] != -1) {
            plan_.position[n] = plan->position[n];
            plan_.mask[n] = plan->mask[n];
            ++n;
        }
    }
    plan_.position[n] = -1;
    plan_.mask[n] = 0;
    steps_ = n;
}

BYTE CRadixSorter::ByteAt(int32_t record, int32_t step) const
{
    const uint32_t pos = uint32_t(plan_.position[step]);
    BYTE b = 0;
    switch (source_) {
    case Source::Records:
        if (pos < uint32_t(recordSize_)) b = records_[size_t(record) * size_t(recordSize_) + pos];
        break;
    case Source::Entries: {
        const ZfvEntry* e = reinterpret_cast<const ZfvEntry*>(records_) + record;
        if (pos < e->size) b = data_[size_t(e->offset) + pos];
        break;
    }
    case Source::Items: {
        const SortItem* it = reinterpret_cast<const SortItem*>(records_) + record;
        if (it->keyLength > 0 && pos < uint32_t(it->keyLength)) b = it->key[pos];
        break;
    }
    case Source::Callback:
        b = byteOf_(record, int32_t(pos), context_);
        break;
    }
    return BYTE(b ^ plan_.mask[step]);
}

void CRadixSorter::Refine(int32_t slot, int32_t first, int32_t n, uint32_t stopLink, int32_t step)
{
    uint32_t* w = work_;
    const int32_t heads = 1 + count_;
    const int32_t tails = heads + 256;

    BYTE used[kSmallGroup];
    int32_t usedCount = 0;
    const bool small = n < kSmallGroup;

    uint32_t r = uint32_t(first);
    for (int32_t k = 0; k < n; ++k) {
        const uint32_t next = w[1 + r] & kLinkMask;
        const BYTE b = ByteAt(int32_t(r), step);
        if (w[heads + b] == kEnd && small) used[usedCount++] = b;
        w[w[tails + b]] = r;  // an empty bucket's tail is its own head slot
        w[tails + b] = 1 + r;
        r = next;
    }

    uint32_t prev = uint32_t(slot);
    auto splice = [&](int32_t b) {
        w[prev] = w[heads + b] | kMark;
        prev = w[tails + b];
        w[heads + b] = kEnd;
        w[tails + b] = uint32_t(heads + b);
    };
    if (small) {
        for (int32_t i = 1; i < usedCount; ++i) {
            const BYTE v = used[i];
            int32_t j = i;
            while (j > 0 && used[j - 1] > v) {
                used[j] = used[j - 1];
                --j;
            }
            used[j] = v;
        }
        for (int32_t i = 0; i < usedCount; ++i) splice(used[i]);
    } else {
        for (int32_t b = 0; b < 256; ++b)
            if (w[heads + b] != kEnd) splice(b);
    }
    w[prev] = stopLink;
}

bool CRadixSorter::OrderByList(int32_t count)
{
    if (count < 1 || count > (INT32_MAX - 2052) / 4) return false;
    if (!workBuffer_.Alloc(4 * count + 2052)) return false;
    work_ = reinterpret_cast<uint32_t*>(workBuffer_.Data());
    count_ = count;
    uint32_t* w = work_;
    const int32_t heads = 1 + count;
    for (int32_t b = 0; b < 256; ++b) {
        w[heads + b] = kEnd;
        w[heads + 256 + b] = uint32_t(heads + b);
    }
    // One group of every record in index order.
    w[0] = 0 | kMark;
    for (int32_t r = 0; r + 1 < count; ++r) w[1 + r] = uint32_t(r + 1);
    w[count] = kEnd | kMark;
    if (steps_ == 0 || count == 1) return true;

    Refine(0, 0, count, kEnd | kMark, 0);
    int32_t top = 0;
    groupSlot_[0] = 0;
    groupStop_[0] = kEnd;
    for (;;) {
        const int32_t s = groupSlot_[top];
        const uint32_t f = w[s] & kLinkMask;
        if (f == groupStop_[top]) {
            if (top == 0) break;
            groupSlot_[top - 1] = s;
            --top;
            continue;
        }
        uint32_t last = f;
        int32_t n = 1;
        while (!(w[1 + last] & kMark)) {
            last = w[1 + last] & kLinkMask;
            ++n;
        }
        if (n >= 2 && top + 1 < steps_) {
            const uint32_t stopLink = w[1 + last];
            Refine(s, int32_t(f), n, stopLink, top + 1);
            ++top;
            groupSlot_[top] = s;
            groupStop_[top] = stopLink & kLinkMask;
        } else {
            groupSlot_[top] = int32_t(1 + last);
        }
    }
    return true;
}

void CRadixSorter::ReleaseWork()
{
    workBuffer_.Free();
    work_ = nullptr;
    packedBuffer_.Free();
    order_ = nullptr;
    count_ = 0;
}

// ---- packed keys ----------------------------------------------------------------
//
// The plan's steps are taken eight at a time: a record's masked bytes for
// steps 8c .. 8c+7 form one 64-bit number, most significant first, so that
// comparing the numbers compares the byte sequences. All records' first
// numbers are read in one pass in index order into a compact array, which is
// sorted stably by cache-friendly least-significant-byte-first passes. Runs
// still equal then read their next eight steps and are sorted again, until
// the steps run out or the records of a run have no bytes left at any of the
// remaining positions.

struct CRadixSorter::PackedKey {
    uint64_t key;
    uint32_t index;
    uint32_t spare;
};

namespace {

constexpr int32_t kInsertionRun = 24;  // runs up to this size are sorted by insertion
constexpr int32_t kAhead = 12;         // records whose bytes are asked for ahead

uint64_t loadBigEndian(const BYTE* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

uint64_t loadLittleEndian(const BYTE* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

}  // namespace

void CRadixSorter::PrepareChunks()
{
    chunks_ = (steps_ + 7) / 8;
    uint32_t lowest = UINT32_MAX;
    for (int32_t c = chunks_ - 1; c >= 0; --c) {
        const int32_t first = c * 8;
        const int32_t last = first + 8 < steps_ ? first + 8 : steps_;
        uint64_t mask = 0;
        bool up = last - first == 8, down = last - first == 8;
        const uint32_t p0 = uint32_t(plan_.position[first]);
        for (int32_t j = first; j < last; ++j) {
            const uint32_t pos = uint32_t(plan_.position[j]);
            mask = mask << 8 | plan_.mask[j];
            if (pos < lowest) lowest = pos;
            up = up && uint64_t(pos) == uint64_t(p0) + uint64_t(j - first);
            down = down && int64_t(pos) == int64_t(p0) - int64_t(j - first);
        }
        mask <<= 8 * (8 - (last - first));
        chunk_[c].mask = mask;
        chunk_[c].lowest = lowest;
        if (up) {
            chunk_[c].shape = 1;
            chunk_[c].start = p0;
        } else if (down) {
            chunk_[c].shape = 2;
            chunk_[c].start = p0 - 7;
        } else {
            chunk_[c].shape = 0;
            chunk_[c].start = p0;
        }
    }
}

void CRadixSorter::BytesOf(int32_t record, const BYTE** bytes, uint32_t* length) const
{
    switch (source_) {
    case Source::Records:
        *bytes = records_ + size_t(record) * size_t(recordSize_);
        *length = uint32_t(recordSize_);
        return;
    case Source::Entries: {
        const ZfvEntry* e = reinterpret_cast<const ZfvEntry*>(records_) + record;
        *bytes = data_ + e->offset;
        *length = e->size;
        return;
    }
    case Source::Items: {
        const SortItem* it = reinterpret_cast<const SortItem*>(records_) + record;
        *bytes = it->key;
        *length = it->key && it->keyLength > 0 ? uint32_t(it->keyLength) : 0;
        return;
    }
    case Source::Callback:
        break;
    }
    *bytes = nullptr;
    *length = 0;
}

// Asks for a record's key bytes ahead of their use: the loads of the
// packed keys are bound by memory latency, not by work.
void CRadixSorter::Prefetch(int32_t record) const
{
    const BYTE* bytes;
    uint32_t length;
    BytesOf(record, &bytes, &length);
    if (bytes) __builtin_prefetch(bytes);
}

uint64_t CRadixSorter::ChunkOf(const BYTE* bytes, uint32_t length, int32_t c) const
{
    const Chunk& k = chunk_[c];
    if (k.shape == 1 && uint64_t(k.start) + 8 <= length) return loadBigEndian(bytes + k.start) ^ k.mask;
    if (k.shape == 2 && uint64_t(k.start) + 8 <= length) return loadLittleEndian(bytes + k.start) ^ k.mask;
    const int32_t first = c * 8;
    const int32_t last = first + 8 < steps_ ? first + 8 : steps_;
    uint64_t v = 0;
    for (int32_t j = first; j < last; ++j) {
        const uint32_t pos = uint32_t(plan_.position[j]);
        v = v << 8 | (pos < length ? bytes[pos] : 0);
    }
    v <<= 8 * (8 - (last - first));
    return v ^ k.mask;
}

// Stable sort of a[0 .. n) by key; t is scratch of n elements.
void CRadixSorter::SortPacked(PackedKey* a, PackedKey* t, int32_t n)
{
    if (n <= kInsertionRun) {
        for (int32_t i = 1; i < n; ++i) {
            const PackedKey v = a[i];
            int32_t j = i;
            while (j > 0 && a[j - 1].key > v.key) {
                a[j] = a[j - 1];
                --j;
            }
            a[j] = v;
        }
        return;
    }
    uint32_t counts[8][256];
    std::memset(counts, 0, sizeof counts);
    // A sort cannot stop: its walks go in blocks, each with a sign of
    // progress, for a worker whose end waits for it.
    for (int32_t i = 0; i < n;) {
        for (const int64_t end = ProgressDlgSignBlock(i, n); i < end; ++i) {
            const uint64_t k = a[i].key;
            for (int d = 0; d < 8; ++d) ++counts[d][(k >> (8 * d)) & 0xFF];
        }
    }
    PackedKey* from = a;
    PackedKey* to = t;
    for (int d = 0; d < 8; ++d) {
        uint32_t* c = counts[d];
        if (c[(from[0].key >> (8 * d)) & 0xFF] == uint32_t(n)) continue;  // one value: nothing moves
        uint32_t sum = 0;
        for (int b = 0; b < 256; ++b) {
            const uint32_t x = c[b];
            c[b] = sum;
            sum += x;
        }
        const int shift = 8 * d;
        for (int32_t i = 0; i < n;)
            for (const int64_t end = ProgressDlgSignBlock(i, n); i < end; ++i)
                to[c[(from[i].key >> shift) & 0xFF]++] = from[i];
        PackedKey* swap = from;
        from = to;
        to = swap;
    }
    if (from != a) std::memcpy(a, from, size_t(n) * sizeof(PackedKey));
}

void CRadixSorter::SortRun(PackedKey* a, PackedKey* t, int32_t n, int32_t c)
{
    SortPacked(a, t, n);
    if (c + 1 >= chunks_) return;
    const int32_t next = c + 1;
    const uint32_t lowest = chunk_[next].lowest;
    int32_t s = 0;
    while (s < n) {
        int32_t e = s + 1;
        while (e < n && a[e].key == a[s].key) ++e;
        if (e - s >= 2) {
            // Records without a byte at any remaining position are equal
            // from here on and keep their order.
            bool live = false;
            for (int32_t i = s; i < e; ++i) {
                if (i + kAhead < e) Prefetch(int32_t(a[i + kAhead].index));
                const BYTE* bytes;
                uint32_t length;
                BytesOf(int32_t(a[i].index), &bytes, &length);
                if (length > lowest) live = true;
                a[i].key = ChunkOf(bytes, length, next);
            }
            if (live) SortRun(a + s, t + s, e - s, next);
        }
        s = e;
    }
}

bool CRadixSorter::OrderPacked(int32_t count)
{
    if (size_t(count) > size_t(INT32_MAX) / (2 * sizeof(PackedKey))) return false;
    if (!packedBuffer_.Alloc(int32_t(size_t(count) * 2 * sizeof(PackedKey)))) return false;
    PackedKey* a = reinterpret_cast<PackedKey*>(packedBuffer_.Data());
    PackedKey* t = a + count;
    PrepareChunks();
    for (int32_t r = 0; r < count;) {
        for (const int64_t end = ProgressDlgSignBlock(r, count); r < end; ++r) {
            if (r + kAhead < count) Prefetch(r + kAhead);
            const BYTE* bytes;
            uint32_t length;
            BytesOf(r, &bytes, &length);
            a[r].key = ChunkOf(bytes, length, 0);
            a[r].index = uint32_t(r);
        }
    }
    SortRun(a, t, count, 0);
    // The scratch half holds the order from here on.
    order_ = reinterpret_cast<uint32_t*>(t);
    for (int32_t i = 0; i < count; ++i) order_[i] = a[i].index;
    count_ = count;
    return true;
}

bool CRadixSorter::Order(int32_t count)
{
    ReleaseWork();
    if (count < 1) return false;
    if (steps_ == 0 || count == 1 || source_ == Source::Callback || !OrderPacked(count)) {
        // The linked list needs only 4 bytes a record; the callback form
        // keeps it so that bytes are asked for only while they separate
        // records.
        packedBuffer_.Free();
        if (!OrderByList(count)) return false;
        // Turn the list into the source of every target, in the link words.
        uint32_t* w = work_;
        uint32_t r = w[0] & kLinkMask;
        for (uint32_t k = 0; r != kEnd; ++k) {
            const uint32_t next = w[1 + r] & kLinkMask;
            w[1 + r] = k;
            r = next;
        }
        for (uint32_t i = 0; i < uint32_t(count); ++i) {
            if (w[1 + i] & kMark) continue;
            uint32_t prev = i;
            uint32_t cur = w[1 + i];
            while (cur != i) {
                const uint32_t next = w[1 + cur];
                w[1 + cur] = prev | kMark;
                prev = cur;
                cur = next;
            }
            w[1 + i] = prev | kMark;
        }
        for (int32_t i = 0; i < count; ++i) w[1 + i] &= kLinkMask;
        order_ = w + 1;
    }
    return true;
}

void CRadixSorter::Permute(BYTE* elements, int32_t count, int32_t size, BYTE* temp)
{
    uint32_t* src = order_;
    const size_t es = size_t(size);
    // With room for a copy: gathered in order, reading ahead, then copied
    // back; the cycles below jump through memory one miss at a time.
    CByteBuffer copy;
    if (count > 64 && uint64_t(count) * es <= uint64_t(INT32_MAX) && copy.Alloc(int32_t(size_t(count) * es))) {
        BYTE* out = copy.Data();
        for (int32_t t = 0; t < count;) {
            for (const int64_t end = ProgressDlgSignBlock(t, count); t < end; ++t) {
                if (t + kAhead < count) __builtin_prefetch(elements + src[t + kAhead] * es);
                std::memcpy(out + size_t(t) * es, elements + src[t] * es, es);
            }
        }
        std::memcpy(elements, out, size_t(count) * es);
        return;
    }
    // Move cycle by cycle: every element once, plus one copy per cycle.
    for (uint32_t t = 0; t < uint32_t(count);) {
        for (const int64_t end = ProgressDlgSignBlock(t, count); t < end; ++t) {
            if (src[t] == t) continue;
            std::memcpy(temp, elements + t * es, es);
            uint32_t hole = t;
            for (;;) {
                const uint32_t s = src[hole];
                src[hole] = hole;
                if (s == t) {
                    std::memcpy(elements + hole * es, temp, es);
                    break;
                }
                std::memcpy(elements + hole * es, elements + s * es, es);
                hole = s;
            }
        }
    }
}

int32_t CRadixSorter::InPlace(BYTE* elements, int32_t count, int32_t size)
{
    if (count < 1 || !elements || size < 1) return 0;
    if (count == 1) return 1;
    CByteBuffer temp(size);
    if (!temp.Data()) return 0;
    if (!Order(count)) return 0;
    Permute(elements, count, size, temp.Data());
    ReleaseWork();
    return 1;
}

int32_t CRadixSorter::ToFile(const char* path, int32_t count)
{
    if (count < 1) return 1;
    if (!Order(count)) return 4;
    CBufferedWriter writer(0x8000);
    if (!writer.Open(path, 0)) {
        ReleaseWork();
        return 2;
    }
    int32_t code = 0;
    for (int32_t t = 0; t < count; ++t) {
        const uint32_t r = order_[t];
        int32_t ok;
        if (write_)
            ok = write_(&writer, int32_t(r), context_);
        else
            ok = writer.Write(records_ + size_t(r) * size_t(recordSize_), recordSize_);
        if (!ok) {
            code = 3;
            break;
        }
    }
    if (!writer.Close(1) && code == 0) code = 3;
    ReleaseWork();
    return code;
}

int32_t CRadixSorter::Sort(BYTE* records, int32_t count, int32_t recordSize, const KeySpec* keys)
{
    SetKeys(keys);
    source_ = Source::Records;
    records_ = records;
    recordSize_ = recordSize;
    return InPlace(records, count, recordSize);
}

int32_t CRadixSorter::SortWithPlan(BYTE* records, int32_t count, int32_t recordSize,
                                   const KeyPlan* plan)
{
    UsePlan(plan);
    source_ = Source::Records;
    records_ = records;
    recordSize_ = recordSize;
    return InPlace(records, count, recordSize);
}

int32_t CRadixSorter::SortToFile(const char* path, const BYTE* records, int32_t count,
                                 int32_t recordSize, const KeySpec* keys)
{
    SetKeys(keys);
    source_ = Source::Records;
    records_ = records;
    recordSize_ = recordSize;
    write_ = nullptr;
    if (!records || recordSize < 1) return count < 1 ? 1 : 4;
    return ToFile(path, count);
}

int32_t CRadixSorter::SortToFileWithPlan(const char* path, const BYTE* records, int32_t count,
                                         int32_t recordSize, const KeyPlan* plan)
{
    UsePlan(plan);
    source_ = Source::Records;
    records_ = records;
    recordSize_ = recordSize;
    write_ = nullptr;
    if (!records || recordSize < 1) return count < 1 ? 1 : 4;
    return ToFile(path, count);
}

int32_t CRadixSorter::SortByCallback(ByteFn byteOf, BYTE* records, int32_t count, int32_t recordSize,
                                     const KeySpec* keys, void* context)
{
    SetKeys(keys);
    if (!byteOf) return 0;
    source_ = Source::Callback;
    byteOf_ = byteOf;
    context_ = context;
    return InPlace(records, count, recordSize);
}

int32_t CRadixSorter::SortByCallbackToFile(const char* path, ByteFn byteOf, WriteFn write,
                                           const BYTE* records, int32_t count, const KeySpec* keys,
                                           void* context)
{
    SetKeys(keys);
    if (count < 1) return 1;
    if (!byteOf || !write) return 4;
    source_ = Source::Callback;
    byteOf_ = byteOf;
    write_ = write;
    context_ = context;
    int32_t r = ToFile(path, count);
    write_ = nullptr;
    return r;
}

int32_t CRadixSorter::SortEntries(ZfvEntry* entries, const BYTE* data, int32_t count,
                                  const KeySpec* keys)
{
    SetKeys(keys);
    source_ = Source::Entries;
    records_ = reinterpret_cast<const BYTE*>(entries);
    data_ = data;
    return InPlace(reinterpret_cast<BYTE*>(entries), count, int32_t(sizeof(ZfvEntry)));
}

int32_t CRadixSorter::SortItems(SortItem* items, int32_t count, const KeySpec* keys)
{
    SetKeys(keys);
    source_ = Source::Items;
    records_ = reinterpret_cast<const BYTE*>(items);
    return InPlace(reinterpret_cast<BYTE*>(items), count, int32_t(sizeof(SortItem)));
}

int32_t CRadixSorter::Compare(const BYTE* a, int32_t aLength, const BYTE* b, int32_t bLength) const
{
    for (int32_t j = 0; j < steps_; ++j) {
        const uint32_t pos = uint32_t(plan_.position[j]);
        const BYTE m = plan_.mask[j];
        const BYTE x = BYTE((a && aLength > 0 && pos < uint32_t(aLength) ? a[pos] : 0) ^ m);
        const BYTE y = BYTE((b && bLength > 0 && pos < uint32_t(bLength) ? b[pos] : 0) ^ m);
        if (y < x) return 1;
        if (y > x) return -1;
    }
    return 0;
}

int32_t CRadixSorter::KeysDiffer(const BYTE* a, const BYTE* b, int32_t length) const
{
    if (!a || !b || length < 1) return 0;
    for (int32_t j = 0; j < steps_; ++j) {
        const uint32_t pos = uint32_t(plan_.position[j]);
        if (pos >= uint32_t(length)) continue;  // 0 in both
        if (a[pos] != b[pos]) return 1;
    }
    return 0;
}
