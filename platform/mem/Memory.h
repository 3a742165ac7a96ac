// Hints to the kernel about large blocks of memory. They change no content
// and may be ignored: a failure (or a system without the feature) only
// leaves the block as ordinary pages.
//
//   pmem::adviseLargeBlock(p, n);  // a block that will be filled: huge pages
//   pmem::prefault(p, n);          // about to be written whole: pages now
#pragma once
#include <cstddef>

namespace pmem {

// Blocks of at least this size are worth the hints.
constexpr size_t kLargeBlockBytes = size_t(4) << 20;

// Asks for transparent huge pages behind [p, p + n) when n is at least
// kLargeBlockBytes, so filling it takes a few faults instead of one per
// 4 KB page. Pages already present stay as they are.
void adviseLargeBlock(void* p, size_t n);

// Makes the pages of [p, p + n) present and writable in one call (for a
// fresh block about to be written whole, as by a read of a file); blocks
// below 1 MB are left to the ordinary faults.
void prefault(void* p, size_t n);

}  // namespace pmem
