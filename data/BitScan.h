// Word-wise walks over the set bits of a bit set, for the whole-table and
// list-filter loops that visit up to a million bits.
#pragma once
#include <cstdint>
#include <cstring>

#include "base/core/BitSet.h"

// Calls f(bit) for every set bit below limit, ascending. f returns false to
// stop the walk.
template <typename F>
void ForEachSetBit(const CBitSet* set, int32_t limit, F f)
{
    if (!set || !set->GetBuffer() || limit <= 0) return;
    const BYTE* data = set->GetBuffer();
    const int64_t bits = int64_t(set->GetBytes()) * 8;
    const int64_t end = limit < bits ? limit : bits;
    const int64_t bytes = (end + 7) / 8;
    for (int64_t at = 0; at < bytes; at += 8) {
        uint64_t w = 0;
        const int64_t take = bytes - at < 8 ? bytes - at : 8;
        std::memcpy(&w, data + at, size_t(take));
        while (w) {
            const int64_t bit = at * 8 + __builtin_ctzll(w);
            if (bit >= end) return;
            if (!f(int32_t(bit))) return;
            w &= w - 1;
        }
    }
}
