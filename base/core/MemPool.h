// MemPool: the library-wide allocator behind every container of base/core
// (record table, sorted array, bit set, library string, byte buffer).
//
// Requests of up to 4096 bytes come from a static pool of 800 blocks of 4096
// bytes; larger ones (or when the pool is full) from up to 800 heap slots.
// Everything runs under one CTicketLock, so any thread may allocate.
//
// Contract of the four allocator callbacks that containers hold:
//   MemAlloc(size)      zeroed block of at least size bytes; NULL when
//                       size < 1 or no memory.
//   MemGrow(block, n)   the block enlarged BY n bytes, content kept, the n
//                       new bytes zero; the block may move. On NULL the old
//                       block is untouched and STILL OWNED BY THE CALLER
//                       (keep it and its contents; free it as usual).
//                       n < 1 returns the block unchanged.
//   MemFree(block)      releases; NULL and foreign addresses are ignored.
//   MemDetach(block)    hands the memory over as an HGLOBAL the caller owns
//                       (MemHandleData/MemHandleSize/MemHandleFree); the
//                       block itself is released.
//
// Failures of the system allocator are reported once through the reporter
// (MemSetReporter), always after the lock is released, with the texts and
// caption the program shows to the user. The default reporter writes to
// stderr; the GUI installs one that shows a message box.
#pragma once
#include <cstddef>
#include <cstdint>

using BYTE = unsigned char;

// A block handed over by MemDetach: owned by the receiver.
struct MemHandleBlock;
using HGLOBAL = MemHandleBlock*;

BYTE* MemHandleData(HGLOBAL h);      // NULL for NULL
int32_t MemHandleSize(HGLOBAL h);    // bytes; 0 for NULL
void MemHandleFree(HGLOBAL h);       // NULL ignored

// Allocator callback types held by the containers.
using MemAllocFn = BYTE* (*)(int32_t size);
using MemGrowFn = BYTE* (*)(BYTE* block, int32_t n);
using MemFreeFn = void (*)(BYTE* block);
using MemDetachFn = HGLOBAL (*)(BYTE* block);

BYTE* MemAlloc(int32_t size);
BYTE* MemGrow(BYTE* block, int32_t n);
void MemFree(BYTE* block);
HGLOBAL MemDetach(BYTE* block);

// Get := 0, Release := 0 (Add is kept).
void MemResetCounters();
// Get (successful slot allocations) and Release (slot blocks freed or
// handed over); either pointer may be NULL.
void MemGetCounters(int32_t* get, int32_t* release);
// Add: growths of slot blocks attempted.
int32_t MemGetAddCount();
// Pool blocks and slots in use now (for diagnosis and tests).
void MemGetUsage(int32_t* poolBlocks, int32_t* slots);

constexpr int32_t kMemPoolBlockSize = 4096;
constexpr int32_t kMemPoolBlocks = 800;
constexpr int32_t kMemSlots = 800;

// Shows a memory message (text and caption are CP932). Called without the
// MemPool lock held, so it may allocate.
using MemReporter = void (*)(const char* text, const char* caption);
// Installs a reporter (NULL: the default one); returns the previous one.
MemReporter MemSetReporter(MemReporter reporter);

// Test seam: when set, the hook is asked before every heap request of a slot
// (grow = false: a new slot, true: a slot reallocation) and a true answer
// makes that request fail as if the system had no memory. NULL removes it.
using MemFailHook = bool (*)(size_t bytes, bool grow);
void MemSetFailHook(MemFailHook hook);
