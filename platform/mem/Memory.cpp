#include "platform/mem/Memory.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace pmem {

namespace {

// The whole pages inside [p, p + n); false when there are none.
bool wholePages(void* p, size_t n, uintptr_t* first, size_t* length)
{
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
    if (!p || end <= begin) return false;
    *first = begin;
    *length = size_t(end - begin);
    return true;
}

}  // namespace

void adviseLargeBlock(void* p, size_t n)
{
#ifdef MADV_HUGEPAGE
    // Every page the block touches, the partial first and last ones too: the
    // hint is a property of the mapping, and giving it to only the inner
    // pages splits the allocator's mapping in two, after which realloc can no
    // longer move or grow the block in place and copies it whole instead.
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    if (!p || n < kLargeBlockBytes) return;
    const uintptr_t first = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n + page - 1) & ~(page - 1);
    (void)madvise(reinterpret_cast<void*>(first), size_t(end - first), MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}

void prefault(void* p, size_t n)
{
#ifdef MADV_POPULATE_WRITE
    uintptr_t first = 0;
    size_t length = 0;
    if (n >= (size_t(1) << 20) && wholePages(p, n, &first, &length))
        (void)madvise(reinterpret_cast<void*>(first), length, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)n;
#endif
}

}  // namespace pmem
