/*
 * Hands out zeroed memory from two stores: a static array of fixed blocks for small requests, and
 * a table of heap blocks for large ones or for when the array is full. A bit map per store marks
 * what is in use, and find() works out from a bare pointer which store a block belongs to, so
 * callers pass no handle. Operations on blocks run inside a Guard, whose lock covers the pool, the
 * slots and both maps; counters, reporter and hook are atomics instead. Failure messages collect
 * in the Guard and reach the reporter after the lock is released.
 */
#include "base/core/MemPool.h"

#include "base/core/TicketLock.h"
#include "platform/mem/Memory.h"
#include "platform/text/Cp932.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// A handed-over or slot block: this header, then the data.
struct MemHandleBlock {
    int32_t size;
    int32_t reserved[3];
};

namespace {

constexpr size_t kHeader = sizeof(MemHandleBlock);
constexpr int32_t kMapBytes = kMemPoolBlocks / 8;  // 100 bytes, for both maps
static_assert(kMemPoolBlocks == kMemSlots, "the two maps share their size");
// The header is 4 + 3 * 4 = 16 bytes, so data behind a 16-byte aligned heap address is 16-byte
// aligned too.
static_assert(kHeader % 16 == 0, "data stays aligned");

const char kCaption[] = "メモリ取得エラー！！";

BYTE* dataOf(HGLOBAL h) { return reinterpret_cast<BYTE*>(h) + kHeader; }

// While the slot's bit is set, pointer is handle plus kHeader: find() compares pointer, while
// realloc and free need handle.
struct Slot {
    HGLOBAL handle;
    BYTE* pointer;
};

// Process-wide state, zero at start.
alignas(16) BYTE gPool[kMemPoolBlocks][kMemPoolBlockSize];
// Bytes in use per pool block, not its capacity; MemGrow appends at this offset.
uint32_t gPoolSizes[kMemPoolBlocks];
BYTE gPoolMap[kMapBytes];
Slot gSlots[kMemSlots];
BYTE gSlotMap[kMapBytes];

std::atomic<int32_t> gGet{0};
std::atomic<int32_t> gRelease{0};
std::atomic<int32_t> gAdd{0};

void defaultReporter(const char* text, const char* caption)
{
    std::fprintf(stderr, "%s\n%s\n", cp932::toUtf8Lossy(caption).c_str(),
                 cp932::toUtf8Lossy(text).c_str());
}

std::atomic<MemReporter> gReporter{nullptr};
std::atomic<MemFailHook> gFailHook{nullptr};

// The lock is built before main and destroyed at exit; before and after it
// works unguarded (state != 1).
struct PoolLock {
    CTicketLock lock;
    ~PoolLock() { lock.Destroy(); }
};
PoolLock gLock;

// Messages made under the lock, shown after it is released.
struct Pending {
    // Two entries are enough for the longest case: a pool block that cannot move to a slot yields
    // slotAlloc's message and then MemGrow's own. Longer text is cut at 319 characters.
    char text[2][320];
    int count = 0;

    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        if (count >= 2) return;
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(text[count], sizeof text[count], fmt, ap);
        va_end(ap);
        ++count;
    }
    void addCounts(const char* fmt)
    {
        add(fmt, gGet.load(std::memory_order_relaxed), gRelease.load(std::memory_order_relaxed));
    }
    void show() const
    {
        if (count == 0) return;
        // Loaded once, so the null test and the calls below see the same function even if another
        // thread swaps it.
        MemReporter r = gReporter.load(std::memory_order_acquire);
        if (!r) r = defaultReporter;
        for (int i = 0; i < count; ++i) r(text[i], kCaption);
    }
};

// Holds the lock for one operation; messages are shown after the release.
class Guard {
public:
    Guard() { gLock.lock.Acquire(); }
    // The lock is released in the body because members are destroyed only after it: pending is
    // still alive for show(), and a reporter that allocates does not meet a held lock.
    ~Guard()
    {
        gLock.lock.Release();
        pending.show();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Pending pending;
};

// Runs with the pool lock held, so a hook must not call back into the allocator.
bool hookFails(size_t bytes, bool grow)
{
    MemFailHook h = gFailHook.load(std::memory_order_acquire);
    return h && h(bytes, grow);
}

// Lowest clear bit of a 100-byte map, or -1.
int32_t lowestFree(const BYTE* map)
{
    for (int32_t i = 0; i < kMapBytes; ++i) {
        if (map[i] == 0xFF) continue;
        for (int bit = 0; bit < 8; ++bit)
            if (!(map[i] & (1u << bit))) return i * 8 + bit;
    }
    return -1;
}

// Index 10 lands in byte 1 with mask 1 << 2; lowestFree uses the same numbering.
void setBit(BYTE* map, int32_t i) { map[i / 8] = static_cast<BYTE>(map[i / 8] | (1u << (i % 8))); }
void clearBit(BYTE* map, int32_t i) { map[i / 8] = static_cast<BYTE>(map[i / 8] & ~(1u << (i % 8))); }
bool testBit(const BYTE* map, int32_t i) { return map[i / 8] & (1u << (i % 8)); }

// Returns null without a message when the pool is full, because MemAlloc then tries a slot.
BYTE* poolAlloc(int32_t size)
{
    int32_t b = lowestFree(gPoolMap);
    if (b < 0) return nullptr;
    // Clears the whole block, not just size bytes, since releasePool leaves the previous content
    // in place.
    std::memset(gPool[b], 0, kMemPoolBlockSize);
    gPoolSizes[b] = static_cast<uint32_t>(size);
    setBit(gPoolMap, b);
    return gPool[b];
}

BYTE* slotAlloc(int32_t size, Pending& msg)
{
    // The table is searched before the heap is asked, so a full table leaves no heap block to give
    // back.
    int32_t s = lowestFree(gSlotMap);
    if (s < 0) {
        msg.addCounts("動的メモリの管理テーブルに空きが無い。    \nGetCount=%d, ReleaseCount=%d");
        return nullptr;
    }
    const size_t bytes = kHeader + static_cast<size_t>(size);
    // calloc: a large block comes as fresh zero pages, faulted in only where
    // it is used, instead of being cleared byte by byte up front.
    void* raw = hookFails(bytes, false) ? nullptr : std::calloc(1, bytes);
    if (!raw) {
        msg.addCounts("GlobalAlloc に失敗した。    \nGetCount=%d, ReleaseCount=%d");
        return nullptr;
    }
    HGLOBAL h = static_cast<HGLOBAL>(raw);
    h->size = size;
    pmem::adviseLargeBlock(dataOf(h), static_cast<size_t>(size));
    gSlots[s].handle = h;
    gSlots[s].pointer = dataOf(h);
    setBit(gSlotMap, s);
    gGet.fetch_add(1, std::memory_order_relaxed);
    return dataOf(h);
}

enum class Kind { Foreign, Pool, Slot };

// index is meaningful only for Pool and Slot. An address inside a used pool block matches that
// block, while a slot matches only at its exact data start. Slots are scanned one by one, up to
// kMemSlots entries.
Kind find(const BYTE* block, int32_t& index)
{
    if (!block) return Kind::Foreign;
    const BYTE* start = &gPool[0][0];
    const BYTE* end = start + sizeof gPool;
    if (block >= start && block < end) {
        index = static_cast<int32_t>((block - start) / kMemPoolBlockSize);
        return testBit(gPoolMap, index) ? Kind::Pool : Kind::Foreign;
    }
    for (int32_t s = 0; s < kMemSlots; ++s) {
        if (testBit(gSlotMap, s) && gSlots[s].pointer == block) {
            index = s;
            return Kind::Slot;
        }
    }
    return Kind::Foreign;
}

void releasePool(int32_t b)
{
    gPoolSizes[b] = 0;
    clearBit(gPoolMap, b);
}

void clearSlot(int32_t s)
{
    gSlots[s].handle = nullptr;
    gSlots[s].pointer = nullptr;
    clearBit(gSlotMap, s);
}

}  // namespace

BYTE* MemHandleData(HGLOBAL h) { return h ? dataOf(h) : nullptr; }
int32_t MemHandleSize(HGLOBAL h) { return h ? h->size : 0; }
void MemHandleFree(HGLOBAL h) { std::free(h); }

BYTE* MemAlloc(int32_t size)
{
    if (size < 1) return nullptr;
    Guard g;
    BYTE* p = nullptr;
    // 4096 bytes still fit the pool; 4097 go straight to a slot.
    if (size <= kMemPoolBlockSize) p = poolAlloc(size);
    if (!p) p = slotAlloc(size, g.pending);
    return p;
}

BYTE* MemGrow(BYTE* block, int32_t n)
{
    if (n < 1) return block;
    Guard g;
    int32_t i = 0;
    switch (find(block, i)) {
    case Kind::Foreign:
        return nullptr;
    case Kind::Pool: {
        const int64_t u = gPoolSizes[i];
        // Summed in 64 bits so that a large n cannot wrap. With 4000 bytes used, n = 96 gives 4096
        // and stays in place, while n = 97 gives 4097 and moves to a slot.
        const int64_t want = u + n;
        if (want <= kMemPoolBlockSize) {
            // Bytes past the used size are zero from the allocation unless a
            // caller wrote beyond its size; make the promise hold anyway.
            std::memset(gPool[i] + u, 0, static_cast<size_t>(n));
            gPoolSizes[i] = static_cast<uint32_t>(want);
            return gPool[i];
        }
        BYTE* p = want <= INT32_MAX ? slotAlloc(static_cast<int32_t>(want), g.pending) : nullptr;
        if (!p) {
            g.pending.addCounts("固定→GlobalAlloc に失敗した。    \nGetCount=%d, ReleaseCount=%d");
            return nullptr;  // the pool block stays with the caller
        }
        // Only the used bytes are copied; the n new ones are already zero from calloc. The pool
        // block is released after the copy, so a failure above leaves it intact.
        std::memcpy(p, gPool[i], static_cast<size_t>(u));
        releasePool(i);
        return p;
    }
    case Kind::Slot: {
        // Counted before the attempt, so failed growths are included.
        gAdd.fetch_add(1, std::memory_order_relaxed);
        HGLOBAL h = gSlots[i].handle;
        const int32_t a = h->size;
        const int64_t want = static_cast<int64_t>(a) + n;
        void* raw = nullptr;
        // Stands when realloc is never reached, because the size exceeds INT32_MAX or the hook
        // refuses, and when realloc fails without setting errno.
        int err = ENOMEM;
        if (want <= INT32_MAX && !hookFails(kHeader + static_cast<size_t>(want), true)) {
            errno = 0;
            raw = std::realloc(h, kHeader + static_cast<size_t>(want));
            if (!raw && errno) err = errno;
        }
        if (!raw) {
            // Sums the data sizes of the used slots for the message, in 64 bits and capped at
            // INT32_MAX when printed with %d.
            int64_t total = 0;
            for (int32_t s = 0; s < kMemSlots; ++s)
                if (testBit(gSlotMap, s)) total += gSlots[s].handle->size;
            g.pending.add(
                "GlobalReAlloc に失敗した。    \nGetCount=%d, ReleaseCount=%d, AddCount=%d\nh=%d, "
                "bytes=%d\ntotal=%d,lasterror=%d",
                gGet.load(), gRelease.load(), gAdd.load(), a, n,
                static_cast<int32_t>(total > INT32_MAX ? INT32_MAX : total), err);
            return nullptr;  // realloc left the old block as it was
        }
        // realloc may have moved the block, so the header and both slot fields are rewritten; with
        // the old pointer left in the slot, find() would not recognise the address returned here.
        h = static_cast<HGLOBAL>(raw);
        h->size = static_cast<int32_t>(want);
        pmem::adviseLargeBlock(dataOf(h), static_cast<size_t>(want));
        // realloc leaves the added bytes undefined; they start at the old size a.
        std::memset(dataOf(h) + a, 0, static_cast<size_t>(n));
        gSlots[i].handle = h;
        gSlots[i].pointer = dataOf(h);
        return dataOf(h);
    }
    }
    return nullptr;
}

void MemFree(BYTE* block)
{
    if (!block) return;
    Guard g;
    int32_t i = 0;
    switch (find(block, i)) {
    case Kind::Foreign: break;
    case Kind::Pool: releasePool(i); break;
    case Kind::Slot:
        // Must come before clearSlot, which wipes the handle. Pool blocks do not touch the Get and
        // Release counters.
        std::free(gSlots[i].handle);
        clearSlot(i);
        gRelease.fetch_add(1, std::memory_order_relaxed);
        break;
    }
}

HGLOBAL MemDetach(BYTE* block)
{
    if (!block) return nullptr;
    Guard g;
    int32_t i = 0;
    switch (find(block, i)) {
    case Kind::Foreign: return nullptr;
    // Pool blocks have no header and live in static memory, so the content is copied into a heap
    // block that MemHandleFree can free.
    case Kind::Pool: {
        // The whole block is handed over, not only its used size.
        const size_t bytes = kHeader + kMemPoolBlockSize;
        void* raw = hookFails(bytes, false) ? nullptr : std::malloc(bytes);
        HGLOBAL h = static_cast<HGLOBAL>(raw);
        if (h) {
            h->size = kMemPoolBlockSize;
            std::memcpy(dataOf(h), gPool[i], kMemPoolBlockSize);
        }
        releasePool(i);
        return h;
    }
    // Nothing is copied: a slot block already has its header, so forgetting it here is enough to
    // pass ownership to the caller.
    case Kind::Slot: {
        HGLOBAL h = gSlots[i].handle;
        clearSlot(i);
        gRelease.fetch_add(1, std::memory_order_relaxed);
        return h;
    }
    }
    return nullptr;
}

// Slots still in use keep no trace of the reset, so freeing them later can take Release above Get.
void MemResetCounters()
{
    gGet.store(0, std::memory_order_relaxed);
    gRelease.store(0, std::memory_order_relaxed);
}

// The two loads are separate and take no lock, so the pair may straddle another thread's
// operation.
void MemGetCounters(int32_t* get, int32_t* release)
{
    if (get) *get = gGet.load(std::memory_order_relaxed);
    if (release) *release = gRelease.load(std::memory_order_relaxed);
}

int32_t MemGetAddCount() { return gAdd.load(std::memory_order_relaxed); }

void MemGetUsage(int32_t* poolBlocks, int32_t* slots)
{
    // Both maps are counted under one lock, so the two numbers belong to the same moment.
    Guard g;
    int32_t p = 0, s = 0;
    for (int32_t i = 0; i < kMemPoolBlocks; ++i) p += testBit(gPoolMap, i) ? 1 : 0;
    for (int32_t i = 0; i < kMemSlots; ++i) s += testBit(gSlotMap, i) ? 1 : 0;
    if (poolBlocks) *poolBlocks = p;
    if (slots) *slots = s;
}

// Null is stored as it is; Pending::show replaces it with defaultReporter, so null is also what
// comes back when no reporter was installed.
MemReporter MemSetReporter(MemReporter reporter) { return gReporter.exchange(reporter); }

void MemSetFailHook(MemFailHook hook) { gFailHook.store(hook); }
