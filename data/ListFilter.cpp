/*
 * Keeps which records a search has left and which table rows they occupy. A search result becomes
 * the filter, a set of ids; SD_honbun_idstorows turns it into the display set, a set of row
 * numbers, from which the row lookups and the count text are served. Narrowing pushes the filter
 * onto a history stack and UndoSearch pops it. Changes to the table raise an epoch that
 * invalidates saved display sets, and adding or removing an id marks the current one stale until
 * GetDisplaySet or RefreshDisplaySet rebuilds it.
 */
#include "data/ListFilter.h"

#include <cstdio>
#include <cstring>

#include "base/core/ByteBuffer.h"
#include "data/BitScan.h"
#include "data/SD_honbun.h"
#include "data/SearchCondition.h"

namespace {

struct FilterState {
    CBitSet filter;
    CBitSet display;
    CBitSet history[kSearchHistoryDepth];
    // The DisplaySet of each level before its narrowing, valid while the
    // table is as it was then (its epoch is the current one): going back a
    // level then needs no walk over the table's rows.
    CBitSet historyDisplay[kSearchHistoryDepth];
    // An entry of 0 never equals the epoch, which starts at 1 and only grows, so it marks a level
    // without a usable display set.
    uint64_t historyEpoch[kSearchHistoryDepth] = {};
    uint64_t epoch = 1;
    CBitSet preview;
    int32_t depth = 0;
    int32_t stale = 0;
    // Number of all records, not of those in the filter: counted in ShowAllHaiku and then adjusted
    // by one per added or removed id.
    int32_t total = 0;
    int32_t allShown = 1;
    bool created = false;

    // The rows of the DisplaySet in order, valid while rowsValid.
    CByteBuffer rows;
    int32_t rowCount = 0;
    bool rowsValid = false;

    CountStatusSink sink = nullptr;
    void* sinkContext = nullptr;
};

FilterState& state()
{
    static FilterState s;
    return s;
}

bool ensureSets()
{
    FilterState& s = state();
    if (s.created) return true;
    bool ok = s.filter.Create(kListFilterSetBytes) && s.display.Create(kListFilterSetBytes);
    for (CBitSet& h : s.history) ok = ok && h.Create(kListFilterSetBytes);
    for (CBitSet& h : s.historyDisplay) ok = ok && h.Create(kListFilterSetBytes);
    // Set only when every set exists; after a failure the next call tries again.
    s.created = ok;
    return ok;
}

int32_t countBits(const CBitSet& set)
{
    const BYTE* p = set.GetBuffer();
    if (!p) return 0;
    const int32_t bytes = set.GetBytes();
    int32_t c = 0;
    int32_t i = 0;
    // Counts whole 8-byte words, then the rest singly: 11 bytes are one word and three bytes. The
    // memcpy avoids an unaligned read.
    for (; i + 8 <= bytes; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        c += __builtin_popcountll(w);
    }
    for (; i < bytes; ++i) c += __builtin_popcount(p[i]);
    return c;
}

// Has to follow every change to the display set, or RowToRecord would go on answering from the old
// row vector.
void displayChanged() { state().rowsValid = false; }

// The table's rows may have changed: no saved DisplaySet holds any more.
void tableChanged() { state().epoch += 1; }

// Leaves the epoch alone: a new search does not move rows, so display sets saved at earlier levels
// remain valid.
void recomputeDisplay()
{
    FilterState& s = state();
    s.display.ClearAll();
    SD_honbun_idstorows(&s.filter, &s.display);
    s.stale = 0;
    displayChanged();
}

bool buildRows()
{
    FilterState& s = state();
    const int32_t n = countBits(s.display);
    // The bits are counted first so that the fill below cannot overrun. One spare element keeps
    // the size above zero for an empty set, and a large enough buffer is reused.
    if (s.rows.Size() < (n + 1) * 4 && !s.rows.Alloc((n + 1) * 4)) return false;
    int32_t* out = reinterpret_cast<int32_t*>(s.rows.Data());
    int32_t k = 0;
    ForEachSetBit(&s.display, kListFilterSetBytes * 8, [&](int32_t bit) {
        out[k++] = bit;
        return true;
    });
    s.rowCount = k;
    s.rowsValid = true;
    return true;
}

uint64_t loadWord(const BYTE* p, int64_t bytes, int64_t word)
{
    uint64_t w = 0;
    const int64_t at = word * 8;
    // A short tail is padded with zero bits. Bit k of the word is bit k of the set only on a
    // little-endian machine, which both scans below rely on.
    std::memcpy(&w, p + at, size_t(bytes - at < 8 ? bytes - at : 8));
    return w;
}

// The first set bit at or above from / at or below from; -1 none.
int32_t nextSet(const CBitSet& set, int32_t from)
{
    const BYTE* p = set.GetBuffer();
    const int64_t bits = int64_t(set.GetBytes()) * 8;
    if (!p || from >= bits) return -1;
    if (from < 0) from = 0;
    int64_t word = from / 64;
    const int64_t words = (bits + 63) / 64;
    const int64_t bytes = set.GetBytes();
    // Masks off the bits below from: for 70 this is word 1 with bits 0-5 cleared, so 70 itself can
    // still be found.
    uint64_t w = loadWord(p, bytes, word) & (~uint64_t(0) << (from % 64));
    for (;;) {
        if (w) {
            const int64_t bit = word * 64 + __builtin_ctzll(w);
            return bit < bits ? int32_t(bit) : -1;
        }
        if (++word >= words) return -1;
        w = loadWord(p, bytes, word);
    }
}

int32_t prevSet(const CBitSet& set, int32_t from)
{
    const BYTE* p = set.GetBuffer();
    const int64_t bits = int64_t(set.GetBytes()) * 8;
    if (!p || from < 0) return -1;
    if (from >= bits) from = int32_t(bits - 1);
    const int64_t bytes = set.GetBytes();
    int64_t word = from / 64;
    const int shift = 63 - int(from % 64);
    // Shifting up and back drops the bits above from: for 70 the shift is 57, which leaves bits
    // 0-6 of word 1.
    uint64_t w = (loadWord(p, bytes, word) << shift) >> shift;
    for (;;) {
        // With bits 0 and 2 left in word 1 there are 61 leading zeros, giving 64 + 63 - 61 = 66.
        if (w) return int32_t(word * 64 + 63 - __builtin_clzll(w));
        if (--word < 0) return -1;
        w = loadWord(p, bytes, word);
    }
}

}  // namespace

// Returns the previous sink but not its context, so a caller who wants to restore it must know
// that context. A null sink turns the messages off.
CountStatusSink SetCountStatusSink(CountStatusSink sink, void* context)
{
    FilterState& s = state();
    const CountStatusSink old = s.sink;
    s.sink = sink;
    s.sinkContext = context;
    return old;
}

void ShowAllHaiku()
{
    FilterState& s = state();
    tableChanged();
    if (ensureSets()) {
        s.filter.ClearAll();
        s.display.ClearAll();
        // Only the levels in use hold anything: a level is written whole
        // before it is read.
        for (int32_t level = 0; level < s.depth; ++level) s.history[level].ClearAll();
        s.depth = 0;
        SD_honbun_indexedids(&s.filter);
        SD_honbun_idstorows(&s.filter, &s.display);
        s.stale = 0;
        // The fresh count replaces the running total, and makes UpdateCountStatus below report
        // everything as shown.
        s.total = countBits(s.display);
        displayChanged();
    }
    UpdateCountStatus();
    ResetCurrentSearch();
}

// Starts a new search: the history is dropped, and a null result empties the filter so that
// nothing is shown.
void ApplySearch(const CBitSet* result)
{
    FilterState& s = state();
    if (!ensureSets()) return;
    if (result && result->GetBuffer())
        s.filter.CopyBytes(result->GetBuffer(), result->GetBytes());
    else
        s.filter.ClearAll();
    s.depth = 0;
    recomputeDisplay();
    UpdateCountStatus();
}

void NarrowSearch(const CBitSet* result, int32_t narrow)
{
    if (!narrow) {
        ApplySearch(result);
        return;
    }
    FilterState& s = state();
    // With the history full, the call changes nothing, neither filter nor display.
    if (!ensureSets() || s.depth >= kSearchHistoryDepth) return;
    CBitSet& saved = s.history[s.depth];
    saved.CopyFrom(&s.filter);
    // A stale display set is not worth saving; epoch 0 makes UndoSearch compute it anew.
    if (s.stale) {
        s.historyEpoch[s.depth] = 0;
    } else {
        s.historyDisplay[s.depth].CopyFrom(&s.display);
        s.historyEpoch[s.depth] = s.epoch;
    }
    if (result && result->GetBuffer())
        s.filter.CopyBytes(result->GetBuffer(), result->GetBytes());
    else
        s.filter.ClearAll();
    // Filter {3, 5, 9} narrowed by {5, 9, 12} becomes {5, 9}, while {3, 5, 9} stays in the history
    // for UndoSearch.
    s.filter.And(&saved);
    s.depth += 1;
    recomputeDisplay();
    UpdateCountStatus();
}

// Tells how many ids NarrowSearch would leave, working in a separate set so that the filter and
// display stay as they are.
int32_t CountSearchHits(const CBitSet* result)
{
    FilterState& s = state();
    if (!result || !result->GetBuffer() || !ensureSets()) return 0;
    if (!s.preview.GetBuffer() && !s.preview.Create(kListFilterSetBytes)) return 0;
    s.preview.ClearAll();
    s.preview.CopyBytes(result->GetBuffer(), result->GetBytes());
    s.preview.And(&s.filter);
    return countBits(s.preview);
}

void UndoSearch()
{
    FilterState& s = state();
    if (s.depth > 0) {
        s.depth -= 1;
        s.filter.CopyFrom(&s.history[s.depth]);
        if (s.historyEpoch[s.depth] == s.epoch) {
            s.display.CopyFrom(&s.historyDisplay[s.depth]);
            s.stale = 0;
            displayChanged();
        } else {
            recomputeDisplay();
        }
        // Drops the condition belonging to the level just left, keeping the condition list in step
        // with the filter.
        PopSearchCondition();
        UpdateCountStatus();
        return;
    }
    // At the first level (no history) going back shows all haiku again,
    // also when the search had matched every haiku.
    if (!s.allShown || GetSearchLevel() != 0) ShowAllHaiku();
}

int32_t HasSearchHistory() { return state().depth > 0 ? 1 : 0; }

void AddToFilter(int32_t id)
{
    FilterState& s = state();
    if (!ensureSets()) return;
    tableChanged();
    s.filter.Set(id);
    // Added without testing whether the id was already set, so call this once per new record. The
    // row lookups read the display set as it stands; refresh it before using them.
    s.total += 1;
    s.stale = 1;
}

void RemoveFromFilter(int32_t id)
{
    FilterState& s = state();
    if (!ensureSets()) return;
    tableChanged();
    s.filter.Clear(id);
    s.total -= 1;
    s.stale = 1;
}

void RefreshDisplaySet()
{
    if (!ensureSets()) return;
    tableChanged();
    recomputeDisplay();
}

const CBitSet* GetDisplaySet()
{
    FilterState& s = state();
    if (s.stale) RefreshDisplaySet();
    return &s.display;
}

// Gives the table row of the n-th displayed entry, counted from 0: with rows {2, 5, 9} shown, 1
// gives 5 and 3 gives -1.
int32_t RowToRecord(int32_t n)
{
    FilterState& s = state();
    if (n < 0) return -1;
    if (!s.rowsValid && !buildRows()) {
        // No memory for the row vector: walk the set instead.
        int32_t bit = -1;
        for (int32_t i = 0; i <= n; ++i) {
            bit = nextSet(s.display, bit + 1);
            if (bit < 0) return -1;
        }
        return bit;
    }
    return n < s.rowCount ? reinterpret_cast<const int32_t*>(s.rows.Data())[n] : -1;
}

// Wraps around: with {2, 5, 9} shown, 5 leads to 9 and 9 back to 2. Only an empty set gives -1.
int32_t NextDisplayedRow(int32_t row)
{
    const CBitSet& d = state().display;
    const int32_t next = row < 0 ? nextSet(d, 0) : nextSet(d, row + 1);
    return next >= 0 ? next : nextSet(d, 0);
}

int32_t PrevDisplayedRow(int32_t row)
{
    const CBitSet& d = state().display;
    const int32_t prev = row <= 0 ? -1 : prevSet(d, row - 1);
    // The start value is one past the last bit; prevSet clips it, so this finds the last displayed
    // row.
    return prev >= 0 ? prev : prevSet(d, kListFilterSetBytes * 8);
}

void InsertDisplayRow(int32_t row)
{
    FilterState& s = state();
    BYTE* p = s.display.GetBuffer();
    const int32_t bytes = s.display.GetBytes();
    if (!p || row < 0 || int64_t(row) >= int64_t(bytes) * 8) return;
    tableChanged();
    // Shift every bit at or above row up by one, from the top down; the
    // topmost bit falls off the set.
    const int32_t first = row >> 3;
    // Going down lets each byte take the top bit of its lower neighbour before that neighbour is
    // shifted.
    for (int32_t b = bytes - 1; b > first; --b) p[b] = BYTE((p[b] << 1) | (p[b - 1] >> 7));
    const BYTE low = BYTE((1u << (row & 7)) - 1);
    // Keeps the bits below row and moves the others up. Rows {2, 5} with row 3 inserted: 0x24
    // becomes 0x44, then 0x4C, which is {2, 3, 6}.
    p[first] = BYTE((p[first] & low) | ((p[first] & ~low) << 1));
    p[first] |= BYTE(1u << (row & 7));
    displayChanged();
}

void UpdateCountStatus()
{
    FilterState& s = state();
    const int32_t shown = countBits(s.display);
    char text[128];
    // A search that matches every record also counts as all shown.
    if (s.total == shown) {
        s.allShown = 1;
        std::snprintf(text, sizeof text, " %d件の俳句が登録されています。", s.total);
    } else {
        s.allShown = 0;
        std::snprintf(text, sizeof text, " %d件中の%d件が該当しました。", s.total, shown);
    }
    if (s.sink) s.sink(text, s.sinkContext);
}

int32_t IsAllShown() { return state().allShown; }

int32_t GetHaikuTotal(int32_t flag) { return flag ? 0 : state().total; }
