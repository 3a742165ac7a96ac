// CTextIndex: the wildcard phrase search and the turning of hits into record
// sets. Patterns are read by ParseTextPattern (TextPattern.h).
//
// No text is read during a search: every step works on the sorted entry
// range of one character at a time and on hit lists ordered by record and
// position. A literal run starts with the rows of its first character and
// extends them character by character; a gap joins two runs; leading and
// trailing gaps widen the hits at the end. Hit lists never grow: each one
// holds at most the longest entry range plus its end row.
#include <algorithm>
#include <cstring>

#include "base/core/TextIndex.h"

namespace {

class LockGuard {
public:
    explicit LockGuard(CTicketLock& lock) : lock_(lock), held_(lock.Acquire() != 0) {}
    ~LockGuard() {
        if (held_) lock_.Release();
    }
    bool held() const { return held_; }

private:
    CTicketLock& lock_;
    bool held_;
};

inline uint64_t rowKey(uint32_t record, uint32_t position) {
    return (static_cast<uint64_t>(record) << 16) | position;
}
// (record, position) as one number, from two loads (a six-byte copy into a
// local goes through the stack and stalls the read after it).
inline uint64_t entryKey(const BYTE* e) {
    uint16_t position;
    uint32_t record;
    std::memcpy(&position, e, 2);
    std::memcpy(&record, e + 2, 4);
    return rowKey(record, position);
}

// Rows of a hit list, read and written whole (they are not aligned).
inline TextIndexHit getRow(const BYTE* rows, int64_t i) {
    TextIndexHit h;
    std::memcpy(&h, rows + i * 8, 8);
    return h;
}
inline void putRow(BYTE* rows, int64_t i, uint32_t end, uint32_t record, uint32_t start) {
    const TextIndexHit h{static_cast<uint16_t>(end), record, static_cast<uint16_t>(start)};
    std::memcpy(rows + i * 8, &h, 8);
}
inline void putEndRow(BYTE* rows, int64_t i) { std::memset(rows + i * 8, 0xFF, 8); }

// The tables a search reads.
struct IndexView {
    const BYTE* entries;
    int64_t entryCount;
    const BYTE* chars;
    int32_t charCount;
    const BYTE* lengths;
    int64_t lengthWords;

    // The record's length value (highest position), -1 when it has none.
    int32_t length(uint32_t record) const {
        if (static_cast<int64_t>(record) >= lengthWords) return -1;
        uint32_t v;
        std::memcpy(&v, lengths + static_cast<int64_t>(record) * 4, 4);
        return static_cast<int32_t>(v);
    }

    // The entry range of a character, by binary search on its key.
    bool find(PatternUnit u, int64_t* first, int64_t* end) const {
        const int32_t key = u.lead + u.trail * 256;
        int32_t lo = 0, hi = charCount;
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            const BYTE* c = chars + int64_t(mid) * 10;
            if (c[0] + c[1] * 256 < key) lo = mid + 1;
            else hi = mid;
        }
        if (lo >= charCount) return false;
        const BYTE* c = chars + int64_t(lo) * 10;
        if (c[0] + c[1] * 256 != key) return false;
        uint32_t f, n;
        std::memcpy(&f, c + 2, 4);
        std::memcpy(&n, c + 6, 4);
        *first = std::min<int64_t>(f, entryCount);
        *end = std::min<int64_t>(*first + n, entryCount);
        return true;
    }

    // The first entry in [lo, hi) whose (record, position) is at least
    // target, probing forward from lo in growing steps first: consecutive
    // lookups of one run land close to each other.
    int64_t lowerBound(int64_t lo, int64_t hi, uint64_t target) const {
        int64_t bound = lo;
        int64_t step = 1;
        while (bound < hi && entryKey(entries + bound * 6) < target) {
            lo = bound + 1;
            bound = lo + step;
            step *= 2;
        }
        if (bound > hi) bound = hi;
        while (lo < bound) {
            const int64_t mid = lo + (bound - lo) / 2;
            if (entryKey(entries + mid * 6) < target) lo = mid + 1;
            else bound = mid;
        }
        return lo;
    }
};

// The first row in [from, count) whose record is at least record.
int32_t firstRowOfRecord(const BYTE* rows, int32_t from, int32_t count, uint32_t record) {
    int32_t lo = from, hi = count;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (getRow(rows, mid).record < record) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// Finds the literal run units[first .. first + n - 1] into rows. Returns the
// list's count (rows + end row), or 0 (end row at index 0) when the run is
// nowhere. Only records with at least `literals` characters (and in the
// filter, when one is given) take part.
int32_t findRun(const IndexView& v, const PatternUnit* units, int32_t first, int32_t n,
                int32_t literals, const CBitSet* filter, BYTE* rows) {
    int64_t lo = 0, hi = 0;
    if (!v.find(units[first], &lo, &hi)) {
        putEndRow(rows, 0);
        return 0;
    }
    int32_t count = 0;
    for (int64_t i = lo; i < hi; ++i) {
        const BYTE* e = v.entries + i * 6;
        uint16_t position;
        uint32_t record;
        std::memcpy(&position, e, 2);
        std::memcpy(&record, e + 2, 4);
        if (filter != nullptr && !filter->Test(static_cast<int32_t>(record))) continue;
        const int32_t length = v.length(record);
        if (length < 0 || length + 1 < literals) continue;
        putRow(rows, count++, position, record, position);
    }
    // Each further character keeps the rows it directly follows. Rows and
    // entries are both ordered by (record, position), so one forward walk
    // through the character's range serves every row.
    for (int32_t u = 1; u < n && count > 0; ++u) {
        if (!v.find(units[first + u], &lo, &hi)) {
            count = 0;
            break;
        }
        int64_t point = lo;
        int32_t kept = 0;
        for (int32_t r = 0; r < count && point < hi; ++r) {
            const TextIndexHit h = getRow(rows, r);
            const uint64_t target = rowKey(h.record, uint32_t(h.end) + 1);
            point = v.lowerBound(point, hi, target);
            if (point < hi && entryKey(v.entries + point * 6) == target) {
                putRow(rows, kept++, uint32_t(h.end) + 1, h.record, h.start);
                ++point;
            }
        }
        count = kept;
    }
    if (count == 0) {
        putEndRow(rows, 0);
        return 0;
    }
    putEndRow(rows, count);
    return count + 1;
}

// Joins the hits (rows, lc) with the following run's hits (right, rc)
// across a gap of mn..mx characters. A right row is kept when any left row
// of its record ends mn..mx characters before it: the left rows of a record
// end in increasing order, so the ones in range form a window that only
// moves forward. The hit starts at the earliest left row in range that no
// earlier hit has used up (the left rows that end before a hit are used up),
// so hits do not overlap where the text allows; when every left row in range
// is used up, the hit starts at the first of them and overlaps the one
// before. Several hits can start at one left row, so they are collected in
// right's place (each right row gives at most one) and copied over the left
// rows at the end. Returns rows + end row.
int32_t join(BYTE* rows, int32_t lc, BYTE* right, int32_t rc, int32_t mn, int32_t mx) {
    int32_t i = 0, unused = 0, j = 0, written = 0;
    while (i < lc && j < rc) {
        const TextIndexHit l = getRow(rows, i);
        const TextIndexHit r = getRow(right, j);
        if (l.record > r.record) {
            j = firstRowOfRecord(right, j, rc, l.record);
            continue;
        }
        if (l.record < r.record) {
            i = firstRowOfRecord(rows, i, lc, r.record);
            continue;
        }
        if (int64_t(r.start) - l.end - 1 > mx) {  // too far left for this and every later right row
            ++i;
            continue;
        }
        if (int64_t(r.start) - l.end - 1 < mn) {  // every left row in range ends too late
            ++j;
            continue;
        }
        unused = std::max(unused, i);
        uint32_t start = l.start;
        if (unused < lc) {
            const TextIndexHit u = getRow(rows, unused);
            if (u.record == l.record && int64_t(r.start) - u.end - 1 >= mn) {
                start = u.start;
                while (unused < lc) {
                    const TextIndexHit next = getRow(rows, unused);
                    if (next.record != l.record || next.end >= r.start) break;
                    ++unused;
                }
            }
        }
        putRow(right, written++, r.end, l.record, start);  // written <= j
        ++j;
    }
    std::memcpy(rows, right, int64_t(written) * 8);
    putEndRow(rows, written);
    return written + 1;
}

// The first run's hits that have at least mn characters before them.
int32_t leadingRoom(BYTE* rows, int32_t count, int32_t mn) {
    int32_t kept = 0;
    for (int32_t r = 0; r < count; ++r) {
        const TextIndexHit h = getRow(rows, r);
        if (h.start >= mn) putRow(rows, kept++, h.end, h.record, h.start);
    }
    putEndRow(rows, kept);
    return kept + 1;
}

// Widens the hits over a leading gap of mn..mx characters (every hit has at
// least mn characters before it, see leadingRoom). A hit reaches back to
// the previous hit of its record (or the start of the text), over at most
// mx characters; where the previous hit leaves fewer than mn characters, it
// reaches back over min(start, mx) characters and overlaps that hit.
void leadingGap(BYTE* rows, int32_t count, int32_t mn, int32_t mx) {
    int64_t bound = 0;
    uint32_t record = 0;
    for (int32_t r = 0; r < count; ++r) {
        const TextIndexHit h = getRow(rows, r);
        if (r == 0 || h.record != record) {
            record = h.record;
            bound = 0;
        }
        int64_t room = int64_t(h.start) - bound;
        if (room < mn) {
            bound = 0;
            room = h.start;
        }
        const int64_t start = room > mx ? int64_t(h.start) - mx : bound;
        putRow(rows, r, h.end, h.record, static_cast<uint32_t>(start));
        bound = int64_t(h.end) + 1;
    }
}

// A gap of mn..mx characters after the last literal, up to the end of the
// text or the next hit of the record, walked from the last row back.
int32_t trailingGap(const IndexView& v, BYTE* rows, int32_t count, int32_t mn, int32_t mx) {
    int32_t out = count;  // kept rows collect at [out, count)
    int64_t bound = 0;
    uint32_t record = 0;
    for (int32_t r = count - 1; r >= 0; --r) {
        const TextIndexHit h = getRow(rows, r);
        if (r == count - 1 || h.record != record) {
            record = h.record;
            bound = v.length(h.record);
        }
        const int64_t room = bound - int64_t(h.end);
        if (room < 0 || room < mn) continue;
        const int64_t end = room > mx ? int64_t(h.end) + mx : bound;
        putRow(rows, --out, static_cast<uint32_t>(end), h.record, h.start);  // out >= r
        bound = h.start == 0 ? 0 : int64_t(h.start) - 1;
    }
    const int32_t kept = count - out;
    if (kept > 0 && out > 0) std::memmove(rows, rows + int64_t(out) * 8, int64_t(kept) * 8);
    putEndRow(rows, kept);
    return kept + 1;
}

// "**": every hit runs to the end of its record's text.
void extendToEnd(const IndexView& v, BYTE* rows, int32_t count) {
    for (int32_t r = 0; r < count; ++r) {
        const TextIndexHit h = getRow(rows, r);
        const int32_t length = v.length(h.record);
        if (length >= 0) putRow(rows, r, static_cast<uint32_t>(length), h.record, h.start);
    }
}

// Gives a hit list room for `rows` rows of 8 bytes; false when out of memory.
bool prepareHitList(CSortedArray* list, int64_t rows) {
    const int64_t bytes = rows * 8;
    if (bytes > INT32_MAX) return false;
    if (list->GetBuffer() == nullptr || list->GetElementSize() != 8 ||
        list->GetCapacity() < bytes)
        return list->Setup(nullptr, static_cast<int32_t>(bytes), 8, 0) != 0;
    list->SetCount(0);
    return true;
}

// Rows of a hit list before its end row.
int32_t rowCount(const CSortedArray* list) {
    const BYTE* rows = list->GetBuffer();
    const int32_t n = list->GetCount();
    int32_t k = 0;
    while (k < n && getRow(rows, k).start != 0xFFFF) ++k;
    return k;
}

}  // namespace

int32_t CTextIndex::ParsePattern(const char* pattern, int32_t normalise) {
    return ParseTextPattern(pattern, normalise, 0, units_, &unitCount_, segments_, &segmentCount_);
}

int32_t CTextIndex::Search(CSortedArray* hits, const char* pattern, int32_t normalise,
                           const CBitSet* filter) {
    return runSearch(hits, pattern, normalise, 0, filter);
}

int32_t CTextIndex::SearchLiteral(CSortedArray* hits, const char* text, const CBitSet* filter) {
    return runSearch(hits, text, 0, 1, filter);
}

int32_t CTextIndex::runSearch(CSortedArray* hits, const char* pattern, int32_t normalise,
                              int32_t literal, const CBitSet* filter) {
    LockGuard guard(lock_);
    if (!guard.held()) return 99;
    if (entries_.GetBuffer() == nullptr) return 1400;
    if (chars_.GetBuffer() == nullptr) return 1401;
    if (longestPlusOne_ == 0) return 1402;
    if (hits == nullptr || !prepareHitList(hits, longestPlusOne_)) return 1403;

    const int32_t literals = ParseTextPattern(pattern, normalise, literal, units_, &unitCount_,
                                              segments_, &segmentCount_);
    if (literals >= kPatternTooLong) return literals;
    literalCount_ = literals;

    const IndexView v{entries_.GetBuffer(), entries_.GetCount(), chars_.GetBuffer(),
                      chars_.GetCount(),    lengths_.Data(),      lengths_.Data() ? lengths_.Size() / 4 : 0};
    BYTE* rows = hits->GetBuffer();

    // A leading gap first keeps the first run's hits that have room before
    // them; the hits are widened over it once the runs are joined. A pattern
    // that begins with "**" has nothing before it to run to the end of; it
    // is taken as the unbounded gap "*".
    int32_t s = 0;
    bool leading = false;
    int32_t leadMin = 0, leadMax = 0;
    if (segments_[0].type == kSegmentGap || segments_[0].type == kSegmentToEnd) {
        leading = true;
        leadMin = segments_[0].type == kSegmentGap ? segments_[0].first : 0;
        leadMax = segments_[0].second;
        s = 1;
    }
    int32_t count = findRun(v, units_, segments_[s].first, segments_[s].second, literals, filter, rows);
    if (count > 1 && leadMin > 0) count = leadingRoom(rows, count - 1, leadMin);
    hits->SetCount(count);
    if (count <= 1) return 0;
    int32_t n = count - 1;

    auto applyLeading = [&]() {
        if (leading) leadingGap(rows, n, leadMin, leadMax);
    };

    for (++s; s < segmentCount_; ++s) {
        const PatternSegment seg = segments_[s];
        if (seg.type == kSegmentGap && segments_[s + 1].type == kSegmentLiteral) {
            if (!prepareHitList(&workHits_, longestPlusOne_)) return 1404;
            BYTE* work = workHits_.GetBuffer();
            const PatternSegment next = segments_[s + 1];
            const int32_t rc = findRun(v, units_, next.first, next.second, literals, nullptr, work);
            workHits_.SetCount(rc);
            if (rc == 0) {
                putEndRow(rows, 0);
                hits->SetCount(0);
                return 0;
            }
            count = join(rows, n, work, rc - 1, seg.first, seg.second);
            hits->SetCount(count);
            n = count - 1;
            if (n == 0) return 0;
            ++s;
            continue;
        }
        if (seg.type == kSegmentGap) {
            applyLeading();
            count = trailingGap(v, rows, n, seg.first, seg.second);
            hits->SetCount(count);
            return 0;
        }
        if (seg.type == kSegmentToEnd) {
            // What follows "**" is not matched.
            applyLeading();
            extendToEnd(v, rows, n);
            return 0;
        }
        break;  // the end of the pattern
    }
    applyLeading();
    return 0;
}

int32_t CTextIndex::HitsToRecords(CSortedArray* hits, CBitSet* records, int32_t rewrite) {
    if (hits == nullptr || hits->GetCount() == 0 || hits->GetBuffer() == nullptr) return 0;
    LockGuard guard(lock_);
    if (!guard.held()) return 99;
    BYTE* rows = hits->GetBuffer();
    const int32_t k = rowCount(hits);
    for (int32_t r = 0; r < k; ++r) {
        const TextIndexHit h = getRow(rows, r);
        if (records != nullptr) records->Set(static_cast<int32_t>(h.record));
        if (records == nullptr || rewrite) {
            // {start, record, length}
            const uint32_t length = uint32_t(h.end) - h.start + 1;
            putRow(rows, r, h.start, h.record, length);
        }
    }
    if (records == nullptr || rewrite) hits->SetCount(k);
    return 0;
}

int32_t CTextIndex::WholeTextHitsToRecords(CSortedArray* hits, CBitSet* records, int32_t rewrite) {
    if (hits == nullptr || hits->GetCount() == 0 || hits->GetBuffer() == nullptr) return 0;
    LockGuard guard(lock_);
    if (!guard.held()) return 99;
    BYTE* rows = hits->GetBuffer();
    const int32_t k = rowCount(hits);
    const bool move = records == nullptr || rewrite;
    int32_t kept = 0;
    for (int32_t r = 0; r < k; ++r) {
        const TextIndexHit h = getRow(rows, r);
        if (h.start != 0 || int32_t(h.end) != lengthOf(h.record)) continue;
        if (records != nullptr) records->Set(static_cast<int32_t>(h.record));
        if (move) putRow(rows, kept++, 0, h.record, uint32_t(h.end) + 1);  // kept <= r
    }
    if (move) hits->SetCount(kept);
    return 0;
}
