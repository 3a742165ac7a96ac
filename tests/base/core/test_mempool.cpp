/*
 * Tests the block allocator and the ticket lock. Requests of up to 4096 bytes come from a fixed
 * pool, and larger ones, or those that find the pool full, take a slot backed by the heap. The
 * fixture installs a recording reporter and a hook that can fail a chosen number of heap requests,
 * and compares usage before and after each test, so a test must free what it allocates. Large
 * blocks are also checked for zeroing and for the mapping they lie in. The lock tests cover
 * waiting, disabling and counters shared by two lock objects.
 */
#include "base/core/MemPool.h"
#include "base/core/TicketLock.h"
#include "support/LoadBounds.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Collects what MemPool reports, and checks the lock is free meanwhile.
struct Reports {
    // Guards the lists, since several threads may report at once.
    std::mutex m;
    std::vector<std::string> texts;
    std::vector<std::string> captions;
    // Turns false for good once an allocation made from inside the reporter fails.
    bool allocatedInside = true;
};
// The reporter is a plain function without a context argument, so it reaches the running test's
// record through this pointer.
Reports* gReports = nullptr;

void recordReport(const char* text, const char* caption)
{
    // Allocating here deadlocks if the reporter is called under the lock.
    // When the tables are full that allocation reports again: nested reports
    // are not recorded.
    thread_local bool inside = false;
    if (inside) return;
    {
        // The mutex is released before MemAlloc below, so it is not held while the pool takes its
        // own lock.
        std::lock_guard<std::mutex> g(gReports->m);
        gReports->texts.push_back(text);
        gReports->captions.push_back(caption);
    }
    inside = true;
    BYTE* p = MemAlloc(16);
    inside = false;
    MemFree(p);
    std::lock_guard<std::mutex> g(gReports->m);
    gReports->allocatedInside = gReports->allocatedInside && p;
}

// How many of the coming heap requests are to fail.
std::atomic<int> gFailNext{0};
// Uses up one failure per call. A failed exchange reloads n and tries again, so two threads cannot
// take the same failure. After a successful exchange n still holds the count before the decrement:
// with gFailNext at 1 the first call returns true and the next one false.
bool failHook(size_t, bool)
{
    int n = gFailNext.load();
    while (n > 0 && !gFailNext.compare_exchange_weak(n, n - 1)) {
    }
    return n > 0;
}

class MemPoolTest : public ::testing::Test {
protected:
    Reports reports;
    void SetUp() override
    {
        gReports = &reports;
        MemSetReporter(recordReport);
        MemSetFailHook(failHook);
        gFailNext = 0;
        // Usage is measured instead of assumed to be zero, because blocks may already be in use
        // when the test starts.
        MemGetUsage(&pool0, &slots0);
    }
    void TearDown() override
    {
        // The hook and the reporter go before gReports is cleared; otherwise a late report would
        // write through a null pointer.
        MemSetFailHook(nullptr);
        MemSetReporter(nullptr);
        gReports = nullptr;
        int32_t p, s;
        MemGetUsage(&p, &s);
        EXPECT_EQ(p, pool0) << "pool blocks leaked";
        EXPECT_EQ(s, slots0) << "slots leaked";
    }
    static bool allZero(const BYTE* p, size_t from, size_t to)
    {
        for (size_t i = from; i < to; ++i)
            if (p[i]) return false;
        return true;
    }
    int32_t pool0 = 0, slots0 = 0;
};

TEST_F(MemPoolTest, AllocSizesAndCounters)
{
    MemResetCounters();
    int32_t get = -1, rel = -1;
    // Sizes of 0 or less give null without a report and without touching the counters.
    EXPECT_EQ(MemAlloc(0), nullptr);
    EXPECT_EQ(MemAlloc(-5), nullptr);
    MemGetCounters(&get, &rel);
    EXPECT_EQ(get, 0);
    EXPECT_EQ(rel, 0);

    BYTE* fromPool = MemAlloc(4096);
    ASSERT_NE(fromPool, nullptr);
    EXPECT_TRUE(allZero(fromPool, 0, 4096));
    MemGetCounters(&get, nullptr);
    EXPECT_EQ(get, 0) << "4096 bytes still come from the pool";

    BYTE* fromSlot = MemAlloc(4097);
    ASSERT_NE(fromSlot, nullptr);
    EXPECT_TRUE(allZero(fromSlot, 0, 4097));
    MemGetCounters(&get, nullptr);
    EXPECT_EQ(get, 1);

    MemFree(fromPool);
    MemFree(fromSlot);
    MemGetCounters(&get, &rel);
    EXPECT_EQ(get, 1);
    EXPECT_EQ(rel, 1);

    // NULL and foreign addresses change nothing.
    int local = 0;
    MemFree(nullptr);
    // The address belongs to neither pool nor slot, so it is ignored without a report; Grow and
    // Detach answer null for it.
    MemFree(reinterpret_cast<BYTE*>(&local));
    MemGetCounters(&get, &rel);
    EXPECT_EQ(rel, 1);
    EXPECT_EQ(MemGrow(reinterpret_cast<BYTE*>(&local), 4), nullptr);
    EXPECT_EQ(MemDetach(reinterpret_cast<BYTE*>(&local)), nullptr);
    EXPECT_TRUE(reports.texts.empty());
}

TEST_F(MemPoolTest, PoolOverflowsIntoSlotsAndSlotsRunOut)
{
    std::vector<BYTE*> pool;
    // Starts at the blocks already in use, so that the pool ends up exactly full.
    for (int i = pool0; i < kMemPoolBlocks; ++i) pool.push_back(MemAlloc(10));
    int32_t p, s;
    MemGetUsage(&p, &s);
    EXPECT_EQ(p, kMemPoolBlocks);
    MemResetCounters();
    BYTE* extra = MemAlloc(10);  // the 801st small request
    ASSERT_NE(extra, nullptr);
    int32_t get;
    MemGetCounters(&get, nullptr);
    EXPECT_EQ(get, 1) << "served from a slot";

    std::vector<BYTE*> slots{extra};
    // Starts one further, because the extra small block already holds a slot.
    for (int i = slots0 + 1; i < kMemSlots; ++i) {
        slots.push_back(MemAlloc(5000));
        ASSERT_NE(slots.back(), nullptr);
    }
    EXPECT_EQ(MemAlloc(5000), nullptr);
    // The reporter's own MemAlloc finds the tables full too and reports again, but the inside flag
    // keeps that second text out of the list.
    ASSERT_EQ(reports.texts.size(), 1u);
    EXPECT_EQ(reports.texts[0], "動的メモリの管理テーブルに空きが無い。    \nGetCount=800, ReleaseCount=0");
    EXPECT_EQ(reports.captions[0], "メモリ取得エラー！！");
    for (BYTE* b : pool) MemFree(b);
    for (BYTE* b : slots) MemFree(b);
}

TEST_F(MemPoolTest, GrowInsideAndOutOfThePool)
{
    BYTE* a = MemAlloc(4000);
    ASSERT_NE(a, nullptr);
    std::memset(a, 0xAB, 4000);
    EXPECT_EQ(MemGrow(a, 96), a) << "4096 still fits";
    EXPECT_TRUE(allZero(a, 4000, 4096));
    MemFree(a);

    BYTE* b = MemAlloc(4000);
    std::memset(b, 0xCD, 4000);
    // 4000 + 97 is one byte more than a pool block holds, so the contents move to a slot.
    BYTE* moved = MemGrow(b, 97);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, b);
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(moved[i], 0xCD) << i;
    EXPECT_TRUE(allZero(moved, 4000, 4097));

    // Slot growth: content kept, new bytes zero.
    int32_t add0 = MemGetAddCount();
    BYTE* big = MemGrow(moved, 100000);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(MemGetAddCount(), add0 + 1);
    EXPECT_EQ(big[3999], 0xCD);
    // 4097 + 100000 bytes in all. Only the first 4000 were ever written, so the rest must read
    // zero.
    EXPECT_TRUE(allZero(big, 4000, 104097));
    // Growing by 0 or less gives back the same block.
    EXPECT_EQ(MemGrow(big, 0), big);
    EXPECT_EQ(MemGrow(big, -3), big);
    MemFree(big);
}

// Blocks of several megabytes (a notebook's data, a list's rows) come zeroed
// even where the heap hands back memory a freed block had written, and keep
// their content when they grow.
TEST_F(MemPoolTest, LargeBlocksAreZeroedOnReuseAndGrowth)
{
    const int32_t sizes[] = {1 << 20, 6 << 20, (9 << 20) + 5};
    for (int32_t size : sizes) {
        // The first round leaves EE in the freed memory, so the second shows whether reused memory
        // is cleared.
        for (int round = 0; round < 2; ++round) {
            BYTE* p = MemAlloc(size);
            ASSERT_NE(p, nullptr) << size;
            EXPECT_TRUE(allZero(p, 0, size_t(size))) << size << " round " << round;
            std::memset(p, 0xEE, size_t(size));
            MemFree(p);
        }
        BYTE* p = MemAlloc(size);
        ASSERT_NE(p, nullptr);
        std::memset(p, 0x3C, size_t(size));
        BYTE* grown = MemGrow(p, 5 << 20);
        ASSERT_NE(grown, nullptr) << size;
        // A step just below 4096 touches each page without checking every byte. It may miss the
        // last byte, which is checked on its own.
        for (int32_t i = 0; i < size; i += 4093) ASSERT_EQ(grown[i], 0x3C) << i;
        EXPECT_EQ(grown[size - 1], 0x3C);
        EXPECT_TRUE(allZero(grown, size_t(size), size_t(size) + (5u << 20))) << size;
        MemFree(grown);
    }
}

// The address range of the mapping in /proc/self/maps that holds address a.
static std::pair<uintptr_t, uintptr_t> MappingOf(const void* a)
{
    // Searches the list of mappings for the range that holds the address; the upper bound is
    // exclusive. Gives {0, 0} if the file cannot be opened or no range matches.
    const uintptr_t x = reinterpret_cast<uintptr_t>(a);
    std::FILE* f = std::fopen("/proc/self/maps", "r");
    if (!f) return {0, 0};
    char line[512];
    std::pair<uintptr_t, uintptr_t> found{0, 0};
    while (std::fgets(line, sizeof line, f)) {
        unsigned long lo = 0, hi = 0;
        if (std::sscanf(line, "%lx-%lx", &lo, &hi) == 2 && x >= lo && x < hi) {
            found = {lo, hi};
            break;
        }
    }
    std::fclose(f);
    return found;
}

// A large block stays one mapping of the allocator's, so growing it moves the
// mapping instead of copying the whole block.
TEST_F(MemPoolTest, LargeBlockIsOneMappingBeforeAndAfterGrowth)
{
    BYTE* p = MemAlloc(16 << 20);
    ASSERT_NE(p, nullptr);
    auto m = MappingOf(p);
    ASSERT_NE(m.second, 0u);
    // The mapping that holds the first byte must reach at least 16 MiB further; after the growth
    // it must reach 16 + 8 = 24 MiB.
    EXPECT_GE(m.second, reinterpret_cast<uintptr_t>(p) + (16u << 20)) << "block split across mappings";
    BYTE* grown = MemGrow(p, 8 << 20);
    ASSERT_NE(grown, nullptr);
    m = MappingOf(grown);
    EXPECT_GE(m.second, reinterpret_cast<uintptr_t>(grown) + (24u << 20)) << "grown block split across mappings";
    MemFree(grown);
}

TEST_F(MemPoolTest, FailedGrowthKeepsTheOldBlock)
{
    // A pool block that cannot move into a slot.
    BYTE* a = MemAlloc(4000);
    std::memset(a, 0x11, 4000);
    // 4000 + 200 bytes need a slot, and that single heap request fails. Two reports follow: one
    // from the allocation, one from the growth that depended on it.
    gFailNext = 1;
    EXPECT_EQ(MemGrow(a, 200), nullptr);
    ASSERT_EQ(reports.texts.size(), 2u);
    // rfind from position 0 tests how the text starts, because the counters that follow depend on
    // earlier activity.
    EXPECT_EQ(reports.texts[0].rfind("GlobalAlloc に失敗した。    \nGetCount=", 0), 0u);
    EXPECT_EQ(reports.texts[1].rfind("固定→GlobalAlloc に失敗した。    \n", 0), 0u);
    EXPECT_TRUE(reports.allocatedInside);
    EXPECT_EQ(a[3999], 0x11) << "the caller still owns its block";
    // The block is still in use: the next small request does not get it.
    BYTE* other = MemAlloc(8);
    EXPECT_NE(other, a);
    MemFree(other);

    // A slot whose reallocation fails.
    BYTE* s = MemAlloc(10000);
    std::memset(s, 0x22, 10000);
    reports.texts.clear();
    gFailNext = 1;
    EXPECT_EQ(MemGrow(s, 50), nullptr);
    ASSERT_EQ(reports.texts.size(), 1u);
    EXPECT_NE(reports.texts[0].find("GlobalReAlloc に失敗した。    \n"), std::string::npos);
    // The report names the old size of the block and the bytes to be added, not the new total.
    EXPECT_NE(reports.texts[0].find("h=10000, bytes=50\n"), std::string::npos);
    EXPECT_EQ(s[9999], 0x22);
    BYTE* s2 = MemGrow(s, 50);  // the next try works on the same block
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(s2[9999], 0x22);
    EXPECT_TRUE(allZero(s2, 10000, 10050));
    MemFree(s2);
    MemFree(a);
}

TEST_F(MemPoolTest, FailedSlotAllocationReports)
{
    // 9000 bytes cannot come from the pool, so the request reaches the hook.
    gFailNext = 1;
    EXPECT_EQ(MemAlloc(9000), nullptr);
    ASSERT_EQ(reports.texts.size(), 1u);
    EXPECT_EQ(reports.texts[0].rfind("GlobalAlloc に失敗した。    \nGetCount=", 0), 0u);
}

TEST_F(MemPoolTest, Detach)
{
    BYTE* a = MemAlloc(10);
    std::memcpy(a, "0123456789", 10);
    MemResetCounters();
    // The handle covers the full 4096 bytes, as the 10 bytes asked for are not what sets its size.
    // A slot further down keeps its exact 5000.
    HGLOBAL h = MemDetach(a);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(MemHandleSize(h), 4096) << "the whole pool block";
    EXPECT_EQ(std::memcmp(MemHandleData(h), "0123456789", 10), 0);
    MemHandleFree(h);

    BYTE* b = MemAlloc(5000);
    b[4999] = 7;
    h = MemDetach(b);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(MemHandleSize(h), 5000);
    EXPECT_EQ(MemHandleData(h)[4999], 7);
    int32_t rel;
    MemGetCounters(nullptr, &rel);
    // Detaching the pool block and then the slot adds up to one release.
    EXPECT_EQ(rel, 1);
    MemHandleFree(h);
    EXPECT_EQ(MemDetach(nullptr), nullptr);
    EXPECT_EQ(MemHandleData(nullptr), nullptr);
    EXPECT_EQ(MemHandleSize(nullptr), 0);
}

TEST_F(MemPoolTest, AddressInsideAPoolBlockSelectsIt)
{
    BYTE* a = MemAlloc(100);
    int32_t p1;
    MemGetUsage(&p1, nullptr);
    // The block is found by the range the address falls into, so a pointer 50 bytes past its start
    // frees it as well.
    MemFree(a + 50);
    int32_t p2;
    MemGetUsage(&p2, nullptr);
    EXPECT_EQ(p2, p1 - 1);
}

// Many threads allocating, growing and freeing; every block carries its own
// pattern, so a block handed out twice or moved wrongly shows up.
TEST_F(MemPoolTest, ThreadStress)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 4000;
    std::atomic<int> errors{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &errors] {
            // A different seed per thread, so that the threads do not run the same sequence.
            std::mt19937 rng(1234 + t);
            struct Held {
                BYTE* p;
                int32_t size;
                BYTE tag;
            };
            std::vector<Held> held;
            for (int r = 0; r < kRounds; ++r) {
                int what = static_cast<int>(rng() % 3);
                if (what == 0 || held.empty()) {
                    // Three in four requests stay within the pool's 4096 bytes; the others may go
                    // up to 20000 and mostly use slots.
                    int32_t size = 1 + static_cast<int32_t>(rng() % (rng() % 4 ? 4096 : 20000));
                    BYTE* p = MemAlloc(size);
                    if (!p) continue;  // tables full under contention: allowed
                    // The low bit is set so that the tag is never 0 and cannot be mistaken for
                    // cleared memory.
                    BYTE tag = static_cast<BYTE>(rng() | 1);
                    for (int32_t i = 0; i < size; ++i)
                        if (p[i]) ++errors;
                    std::memset(p, tag, static_cast<size_t>(size));
                    held.push_back({p, size, tag});
                } else {
                    size_t k = rng() % held.size();
                    Held& h = held[k];
                    for (int32_t i = 0; i < h.size; i += 97)
                        if (h.p[i] != h.tag) ++errors;
                    // The step of 97 may skip the last byte, which an incomplete copy would lose
                    // first.
                    if (h.p[h.size - 1] != h.tag) ++errors;
                    if (what == 1) {
                        int32_t n = 1 + static_cast<int32_t>(rng() % 3000);
                        BYTE* g = MemGrow(h.p, n);
                        // The entry keeps its pointer, size and tag, which still describe the old
                        // block.
                        if (!g) continue;  // old block kept
                        for (int32_t i = h.size; i < h.size + n; ++i)
                            if (g[i]) ++errors;
                        std::memset(g + h.size, h.tag, static_cast<size_t>(n));
                        h.p = g;
                        h.size += n;
                    } else {
                        MemFree(h.p);
                        // Fills the gap with the last entry, as the order does not matter; h must
                        // not be used after this.
                        held[k] = held.back();
                        held.pop_back();
                    }
                }
                // Bounds what a thread holds: eight threads with 60 blocks each make 480.
                if (held.size() > 60) {
                    MemFree(held.front().p);
                    held.erase(held.begin());
                }
            }
            for (Held& h : held) MemFree(h.p);
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(errors.load(), 0);
}

// ---- CTicketLock ------------------------------------------------------------

TEST(TicketLock, UnreadyAndDestroyedLocksDoNotWait)
{
    // Memory of zeros acts as a lock whose constructor has not run. Acquire must then succeed at
    // once, even twice in a row.
    alignas(CTicketLock) unsigned char zeroed[sizeof(CTicketLock)] = {};
    CTicketLock* raw = reinterpret_cast<CTicketLock*>(zeroed);
    EXPECT_EQ(raw->Acquire(), 1);
    EXPECT_EQ(raw->Acquire(), 1) << "no waiting for itself";

    CTicketLock lock;
    EXPECT_EQ(lock.State(), 1);
    EXPECT_EQ(lock.Acquire(), 1);
    // The lock is still held here, so an ordinary second Acquire would wait for ever.
    lock.Destroy();
    EXPECT_EQ(lock.State(), -1);
    EXPECT_EQ(lock.Acquire(), 1) << "destroyed: returns at once though still held";
    lock.Release();
}

TEST(TicketLock, DisabledLockLetsWaitersGo)
{
    CTicketLock lock;
    ASSERT_EQ(lock.Acquire(), 1);
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = lock.Acquire(); });
    // Gives the waiter time to reach Acquire. If it starts late, result is still -1 and the check
    // holds all the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result.load(), -1) << "waits while held";
    // The lock is never released, so the waiter can return only because of this call. It gets 0,
    // meaning that it does not hold the lock.
    lock.SetEnabled(0);
    waiter.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(TicketLock, SharedCountersAndMutualExclusion)
{
    // The counters live outside the lock objects. Both a and b work on them and so form one lock,
    // whether they are bound by the constructor or by SetCounters.
    int32_t next = 0, serving = 0, enabled = 1;
    CTicketLock a(&next, &serving, &enabled);
    CTicketLock b;
    b.SetCounters(&next, &serving, &enabled);
    long counter = 0;  // guarded only by the shared counters
    // A strict turn order hands the lock to one thread at a time: on a
    // machine with every core taken each hand-off waits for that thread to
    // be scheduled, so the threads stop early past the shared bound.
    const auto late = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kLoadedWaitMs);
    std::atomic<long> taken{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&, t] {
            CTicketLock& l = t % 2 ? a : b;
            // The clock is read once in 256 rounds, so a thread that starts in time completes at
            // least 256. That gives the lower bound of 4 * 256 checked below.
            for (int i = 0; i < 20000 && (i % 256 || std::chrono::steady_clock::now() < late); ++i) {
                ASSERT_EQ(l.Acquire(), 1);
                // A plain increment: two threads inside the lock at once could lose one, and
                // counter would fall behind taken.
                ++counter;
                l.Release();
                ++taken;
            }
        });
    for (auto& th : ts) th.join();
    EXPECT_GE(taken.load(), 4 * 256);
    EXPECT_EQ(counter, taken.load());
    // Each Acquire draws one ticket and each Release moves on by one, so both counters end at the
    // number of rounds.
    EXPECT_EQ(next, taken.load());
    EXPECT_EQ(serving, taken.load());
}

}  // namespace
