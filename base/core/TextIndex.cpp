// CTextIndex: building, loading and saving the full-text index (the search
// is in TextIndexSearch.cpp). Layouts and codes: TextIndex.h.
#include "base/core/TextIndex.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/core/BufferedIO.h"
#include "base/core/PathUtil.h"
#include "base/core/ProgressDlg.h"
#include "base/core/RadixSorter.h"
#include "base/core/SjisText.h"
#include "base/core/WinFile.h"
#include "platform/fs/Fs.h"

namespace {

// The instance serials of the process, taken under their own lock. The
// counter is atomic as well, since an index constructed during static
// initialisation may run before the lock is.
CTicketLock g_serialLock;
std::atomic<uint32_t> g_serialCounter{0};

uint32_t takeSerial() {
    if (!g_serialLock.Acquire()) return 0;
    const uint32_t serial = g_serialCounter.fetch_add(1) + 1;
    g_serialLock.Release();
    return serial;
}

// Holds the instance lock for one call.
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

// A block from MemAlloc, freed on scope exit.
class MemBlock {
public:
    MemBlock() = default;
    ~MemBlock() { MemFree(data_); }
    MemBlock(const MemBlock&) = delete;
    MemBlock& operator=(const MemBlock&) = delete;
    bool alloc(int64_t bytes) {
        if (bytes < 1 || bytes > INT32_MAX) return false;
        data_ = MemAlloc(static_cast<int32_t>(bytes));
        return data_ != nullptr;
    }
    BYTE* data() const { return data_; }
    BYTE* release() {
        BYTE* d = data_;
        data_ = nullptr;
        return d;
    }

private:
    BYTE* data_ = nullptr;
};

inline uint64_t postingKey(const BYTE* p) {
    uint64_t k;
    std::memcpy(&k, p, 8);
    return k;
}
inline uint32_t entryRecord(const BYTE* e) {
    uint32_t r;
    std::memcpy(&r, e + 2, 4);
    return r;
}
inline uint16_t entryPosition(const BYTE* e) {
    uint16_t p;
    std::memcpy(&p, e, 2);
    return p;
}
// (record, position) as one number: the six bytes read as a little-endian
// value. Built from two loads: a six-byte copy into a local goes through the
// stack and stalls every read that follows it.
inline uint64_t entryKey(const BYTE* e) {
    return (uint64_t(entryRecord(e)) << 16) | entryPosition(e);
}
inline uint32_t loadU32(const BYTE* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void storeU32(BYTE* p, uint32_t v) { std::memcpy(p, &v, 4); }

// folder + "/" + name + ext into a 260-byte buffer; false when it does not fit.
bool makePath(char* out, const char* folder, const char* name, const char* ext) {
    if (folder == nullptr || name == nullptr) return false;
    const int n = std::snprintf(out, 260, "%s/%s%s", folder, name, ext);
    return n > 0 && n < 260;
}

// Reads or writes a large block in pieces a CWinFile call can take.
bool writeAll(CWinFile& f, const BYTE* data, int64_t bytes) {
    while (bytes > 0) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(bytes, 1 << 30));
        if (!f.Write(data, n)) return false;
        data += n;
        bytes -= n;
    }
    return true;
}
bool readAll(CWinFile& f, BYTE* data, int64_t bytes) {
    while (bytes > 0) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(bytes, 1 << 30));
        if (f.Read(data, n) != n) return false;
        data += n;
        bytes -= n;
    }
    return true;
}

// The work folder (at most 259 bytes) with "/%08X_work.dat".
constexpr int kSpillPathSize = 288;

const KeySpec kPostingOrder[] = {{0, 8, 0, 0}, {-1, 0, 0, 0}};

// Sorts 8-byte postings by their value as a little-endian u64, which is the
// posting order: a least-significant-digit radix sort in 11-bit digits
// through a scratch block, passing over every digit that all postings share
// (the high record bits of a notebook, say). Equal postings are equal bytes,
// so the result is the one any sort gives. False when there is no scratch.
// A build's steps cannot stop half-way: their walks go in blocks, each with
// a sign of progress, so that the session's end waits for them.
bool radixSortPostings(BYTE* data, int64_t count) {
    if (count < 2) return true;
    constexpr int kBits = 11;
    constexpr int kDigits = 6;  // 66 bits cover the 64
    constexpr uint32_t kBuckets = 1u << kBits;
    MemBlock scratchBlock;
    if (!scratchBlock.alloc(count * 8)) return false;
    BYTE* scratch = scratchBlock.data();
    std::vector<int64_t> counts(size_t(kDigits) * kBuckets, 0);
    for (int64_t i = 0; i < count;) {
        for (const int64_t end = ProgressDlgSignBlock(i, count); i < end; ++i) {
            const uint64_t k = postingKey(data + i * 8);
            for (int d = 0; d < kDigits; ++d) ++counts[size_t(d) * kBuckets + ((k >> (d * kBits)) & (kBuckets - 1))];
        }
    }
    BYTE* from = data;
    BYTE* to = scratch;
    const uint64_t first = postingKey(data);
    for (int d = 0; d < kDigits; ++d) {
        int64_t* c = &counts[size_t(d) * kBuckets];
        const int shift = d * kBits;
        if (c[(first >> shift) & (kBuckets - 1)] == count) continue;  // one bucket: nothing moves
        int64_t sum = 0;
        for (uint32_t b = 0; b < kBuckets; ++b) {
            const int64_t n = c[b];
            c[b] = sum;
            sum += n;
        }
        for (int64_t i = 0; i < count;) {
            for (const int64_t end = ProgressDlgSignBlock(i, count); i < end; ++i) {
                const uint64_t k = postingKey(from + i * 8);
                std::memcpy(to + c[(k >> shift) & (kBuckets - 1)]++ * 8, &k, 8);
            }
        }
        std::swap(from, to);
    }
    if (from != data) std::memcpy(data, from, static_cast<size_t>(count) * 8);
    return true;
}

// The character key of a posting or character entry as the tables order it.
inline uint32_t charKey(uint8_t lead, uint8_t trail) { return lead + trail * 256u; }

// Walks sorted postings in blocks, each with a sign of progress: item(i) for
// every posting, then runEnd(i) for every posting that ends its character's
// run (unless the next posting is of the same character; the last always
// ends one). The last posting is taken apart, so that the others need no
// test for a next posting. Stops at the first code other than 0 that runEnd
// returns, and returns it.
template <class Item, class RunEnd>
int32_t walkCharRuns(const BYTE* data, int64_t count, Item item, RunEnd runEnd) {
    auto sameAsNext = [data](int64_t i) { return std::memcmp(data + i * 8 + 6, data + i * 8 + 14, 2) == 0; };
    for (int64_t i = 0; i < count;) {
        const int64_t end = ProgressDlgSignBlock(i, count);
        for (const int64_t inner = std::min(end, count - 1); i < inner; ++i) {
            item(i);
            if (!sameAsNext(i))
                if (const int32_t rc = runEnd(i)) return rc;
        }
        if (i == count - 1) {
            item(i);
            if (const int32_t rc = runEnd(i++)) return rc;
        }
    }
    return 0;
}

}  // namespace

CTextIndexLengths::CTextIndexLengths(CTextIndexLengths&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = 0;
    other.capacity_ = 0;
}

CTextIndexLengths& CTextIndexLengths::operator=(CTextIndexLengths&& other) noexcept {
    if (this != &other) {
        Free();
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.size_ = 0;
        other.capacity_ = 0;
    }
    return *this;
}

BYTE* CTextIndexLengths::Alloc(int64_t n) {
    Free();
    if (n <= 0 || static_cast<uint64_t>(n) > SIZE_MAX) return nullptr;
    // calloc: a large block comes as untouched zero pages, so only the
    // lengths actually written cost memory.
    data_ = static_cast<BYTE*>(std::calloc(static_cast<size_t>(n), 1));
    if (data_) size_ = capacity_ = n;
    return data_;
}

void CTextIndexLengths::Free() {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

bool CTextIndexLengths::Reserve(int64_t n) {
    if (n <= capacity_) return true;
    if (static_cast<uint64_t>(n) > SIZE_MAX) return false;
    // Some room beyond, so that a growing notebook does not move the block
    // at every update.
    const int64_t want = std::max<int64_t>(n, capacity_ + capacity_ / 4);
    BYTE* grown = static_cast<BYTE*>(std::realloc(data_, static_cast<size_t>(want)));
    if (grown == nullptr) return false;
    std::memset(grown + capacity_, 0, static_cast<size_t>(want - capacity_));
    data_ = grown;
    capacity_ = want;
    return true;
}

void CTextIndexLengths::Resize(int64_t n) {
    n = std::clamp<int64_t>(n, 0, capacity_);
    if (n < size_) std::memset(data_ + n, 0, static_cast<size_t>(size_ - n));
    size_ = n;
}

CTextIndex::CTextIndex()
    : postings_(100), entries_(100), chars_(100), workHits_(100), spareEntries_(100) {
    serial_ = takeSerial();
    // Large builds grow the posting table by half its size at a time, so
    // that filling it costs linear time whatever growth the caller chose.
    postings_.SetGeometric(true);
}

CTextIndex::~CTextIndex() {
    Close();
    lock_.Destroy();
}

void CTextIndex::spillPath(char* out) const {
    std::snprintf(out, kSpillPathSize, "%s/%08X_work.dat", workFolder_, serial_);
}

void CTextIndex::deleteSpill() {
    if (workFolder_[0] == '\0') return;
    char path[kSpillPathSize];
    spillPath(path);
    pfs::removeFile(path);
}

void CTextIndex::Close() {
    postings_.Free();
    if (spilled_) {
        deleteSpill();
        spilled_ = 0;
    }
    sortedPrefix_ = 0;
    onBase_ = false;
    baseRemoved_.Free();
    spareEntries_.Free();
    entries_.Free();
    lengths_.Free();
    chars_.Free();
    longestPlusOne_ = 0;
    highestRecord_ = 0;
    workHits_.Free();
}

int32_t CTextIndex::lengthOf(uint32_t record) const {
    if (lengths_.Data() == nullptr || static_cast<int64_t>(record) >= lengths_.Size() / 4) return -1;
    return static_cast<int32_t>(loadU32(lengths_.Data() + static_cast<int64_t>(record) * 4));
}

// ---- building ---------------------------------------------------------------

int32_t CTextIndex::BeginBuild(int32_t expectedPostings, int32_t growth, int32_t megabytes,
                               const char* workFolder) {
    LockGuard guard(lock_);
    if (!guard.held()) return 99;

    // A spill of an earlier build that never finished goes first.
    if (spilled_) {
        deleteSpill();
        spilled_ = 0;
    }
    int64_t limit = 2147483647;
    workFolder_[0] = '\0';
    if (megabytes > 0 && workFolder != nullptr && workFolder[0] != '\0' &&
        std::strlen(workFolder) < sizeof workFolder_) {
        limit = std::min<int64_t>(static_cast<int64_t>(megabytes) * (1048576 / 8), 2147483647);
        std::strcpy(workFolder_, workFolder);
        RemoveTrailingSlash(workFolder_);
        pfs::makeDirs(workFolder_);
    }

    // Without a budget a loaded index stays as the sorted base of the build;
    // with one it is turned back into postings, which may spill.
    const bool useBase = entries_.GetCount() > 0 && limit == 2147483647;

    // Room for the expected postings (and the reloaded index), within the
    // budget (and within what one buffer can hold).
    int64_t room = static_cast<int64_t>(std::max(expectedPostings, 0)) +
                   (useBase ? 0 : entries_.GetCount());
    room = std::clamp<int64_t>(std::min(room, limit), 1, INT32_MAX / 8);
    postings_.SetGrowth(growth);
    if (!postings_.Setup(nullptr, static_cast<int32_t>(room * 8), 8, 0)) return 1000;

    const uint32_t loadedHighest = highestRecord_;
    highestRecord_ = 0;
    postingLimit_ = static_cast<int32_t>(limit - 2048);
    spilled_ = 0;
    sortedPrefix_ = 0;
    onBase_ = false;
    if (baseRemoved_.GetBuffer() != nullptr) baseRemoved_.ClearAll();
    deleteSpill();

    if (entries_.GetCount() == 0) return 0;
    if (useBase) {
        const int32_t rc = entries_.GetBuffer() == nullptr ? 1011 : chars_.GetBuffer() == nullptr ? 1012 : 0;
        if (rc != 0) {
            postings_.Free();
            return rc;
        }
        onBase_ = true;
        highestRecord_ = loadedHighest;
        return 0;
    }
    const int32_t rc = reloadPostings();
    if (rc != 0) {
        // Half the loaded index must never be finished into a new one: the
        // build is not begun, and the loaded tables stay as they are.
        postings_.Free();
        if (spilled_) deleteSpill();
        spilled_ = 0;
        sortedPrefix_ = 0;
    }
    return rc;
}

// Turns the loaded entry and character tables back into postings, in their
// order, which is the posting order: FinishBuild then only has to sort what
// was added.
int32_t CTextIndex::reloadPostings() {
    if (postings_.GetBuffer() == nullptr) return 1010;
    postings_.SetCount(0);
    if (entries_.GetBuffer() == nullptr) return 1011;
    if (chars_.GetBuffer() == nullptr) return 1012;
    highestRecord_ = 0;

    const int64_t n = entries_.GetCount();
    const BYTE* entries = entries_.GetBuffer();
    const int32_t m = chars_.GetCount();
    const bool spill = n > postingLimit_;

    CBufferedWriter writer(0x8000);
    if (spill) {
        char path[kSpillPathSize];
        spillPath(path);
        if (!writer.Open(path, 0)) return 1014;
    }
    const bool direct = !spill && postings_.GetRoom() >= n;
    BYTE* out = postings_.GetBuffer();
    int64_t written = 0;
    uint64_t previous = 0;
    bool sorted = true;
    for (int32_t c = 0; c < m; ++c) {
        const TextIndexCharEntry* ce =
            reinterpret_cast<const TextIndexCharEntry*>(chars_.GetBuffer() + int64_t(c) * 10);
        const int64_t first = ce->first;
        const int64_t end = std::min<int64_t>(first + ce->count, n);
        for (int64_t i = first; i < end;) {
            for (const int64_t blockEnd = ProgressDlgSignBlock(i, end); i < blockEnd; ++i) {
                BYTE p[8];
                std::memcpy(p, entries + i * 6, 6);
                p[6] = ce->lead;
                p[7] = ce->trail;
                const uint32_t record = entryRecord(p);
                if (record > highestRecord_) highestRecord_ = record;
                const uint64_t key = postingKey(p);
                if (key < previous) sorted = false;
                previous = key;
                if (spill) {
                    if (!writer.Write(p, 8)) return 1015;
                } else if (direct) {
                    std::memcpy(out + written * 8, p, 8);
                } else if (postings_.SetAt(-1, p) < 0) {
                    return 1013;
                }
                ++written;
            }
        }
    }
    if (spill) {
        if (!writer.Close(1)) return 1015;
        spilled_ = 1;
        return 0;
    }
    if (direct) postings_.SetCount(static_cast<int32_t>(written));
    sortedPrefix_ = sorted ? postings_.GetCount() : 0;
    return 0;
}

int32_t CTextIndex::AddText(const char* text, int32_t record) {
    if (postings_.GetBuffer() == nullptr) return 1020;
    if (record < 0 || record > kTextIndexMaxRecord) return 1021;
    if (text == nullptr) return 0;

    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    Posting posting{0, static_cast<uint32_t>(record), 0, 0};
    uint32_t position = 0;
    while (*p != 0) {
        uint8_t trail = 0;
        const uint8_t lead = *p;
        if (SjisSingleByte(lead)) {
            p += 1;
        } else {
            trail = p[1];
            if (trail == 0) break;  // a lead byte cut off by the end is dropped
            p += 2;
        }
        posting.position = static_cast<uint16_t>(position);
        posting.lead = lead;
        posting.trail = trail;
        if (postings_.SetAt(-1, &posting) < 0) return 1023;
        if (static_cast<uint32_t>(record) > highestRecord_) highestRecord_ = record;
        if (position == kTextIndexMaxPosition) return 1022;
        ++position;
    }
    if (postings_.GetCount() > postingLimit_) {
        const int32_t rc = appendToSpill(1024, 1025);
        if (rc != 0) return rc;
        postings_.SetCount(0);
        spilled_ = 1;
        sortedPrefix_ = 0;
    }
    return 0;
}

// Appends the postings in memory to the end of the spill file.
int32_t CTextIndex::appendToSpill(int32_t openCode, int32_t writeCode) {
    char path[kSpillPathSize];
    spillPath(path);
    CWinFile f;
    if (!f.Open(path, 1)) return openCode;
    f.Seek(0, 2);
    if (!writeAll(f, postings_.GetBuffer(), int64_t(postings_.GetCount()) * 8)) return writeCode;
    f.Close();
    return 0;
}

// The whole spill file (with the postings still in memory appended) in one
// MemAlloc block that the caller frees.
int32_t CTextIndex::readSpill(BYTE** data, int64_t* count, int32_t openCode, int32_t appendCode,
                              int32_t memoryCode, int32_t readCode) {
    *data = nullptr;
    *count = 0;
    char path[kSpillPathSize];
    spillPath(path);
    CWinFile f;
    if (!f.Open(path, 1)) return openCode;
    f.Seek(0, 2);
    if (postings_.GetBuffer() != nullptr &&
        !writeAll(f, postings_.GetBuffer(), int64_t(postings_.GetCount()) * 8))
        return appendCode;
    postings_.SetCount(0);
    int64_t size = 0;
    if (!f.GetSize64(&size)) return readCode;
    const int64_t n = size / 8;
    if (n == 0) return 0;
    MemBlock block;
    if (!block.alloc(n * 8)) return memoryCode;
    f.Seek(0, 0);
    if (!readAll(f, block.data(), n * 8)) return readCode;
    *data = block.release();
    *count = n;
    return 0;
}

int32_t CTextIndex::RemoveRecords(const CBitSet* records) {
    if (records == nullptr) return 0;
    if (onBase_) {
        // The added postings of the records go now, the base's at the finish.
        if (const int32_t rc = noteBaseRemovals(records)) return rc;
        BYTE* buf = postings_.GetBuffer();
        const int32_t n = postings_.GetCount();
        int32_t kept = 0;
        for (int32_t i = 0; i < n;) {
            for (const int64_t end = ProgressDlgSignBlock(i, n); i < end; ++i) {
                if (records->Test(static_cast<int32_t>(entryRecord(buf + int64_t(i) * 8)))) continue;
                if (kept != i) std::memcpy(buf + int64_t(kept) * 8, buf + int64_t(i) * 8, 8);
                ++kept;
            }
        }
        postings_.SetCount(kept);
        return 0;
    }
    if (!spilled_) {
        BYTE* buf = postings_.GetBuffer();
        if (buf == nullptr) return 0;
        const int32_t n = postings_.GetCount();
        int32_t kept = 0;
        int32_t keptPrefix = 0;
        uint32_t highest = 0;
        for (int32_t i = 0; i < n;) {
            for (const int64_t end = ProgressDlgSignBlock(i, n); i < end; ++i) {
                const uint32_t record = entryRecord(buf + int64_t(i) * 8);
                if (records->Test(static_cast<int32_t>(record))) continue;
                if (kept != i) std::memcpy(buf + int64_t(kept) * 8, buf + int64_t(i) * 8, 8);
                if (i < sortedPrefix_) ++keptPrefix;
                ++kept;
                if (record > highest) highest = record;
            }
        }
        postings_.SetCount(kept);
        sortedPrefix_ = keptPrefix;
        highestRecord_ = highest;
        return 0;
    }

    char path[kSpillPathSize];
    spillPath(path);
    CWinFile f;
    if (!f.Open(path, 1)) return 1040;
    f.Seek(0, 2);
    if (postings_.GetBuffer() != nullptr &&
        !writeAll(f, postings_.GetBuffer(), int64_t(postings_.GetCount()) * 8))
        return 1041;
    postings_.SetCount(0);
    int64_t size = 0;
    if (!f.GetSize64(&size)) return 1043;
    const int64_t n = size / 8;
    MemBlock block;
    if (n > 0 && !block.alloc(n * 8)) return 1042;
    f.Seek(0, 0);
    if (n > 0 && !readAll(f, block.data(), n * 8)) return 1043;
    int64_t kept = 0;
    uint32_t highest = 0;
    BYTE* buf = block.data();
    for (int64_t i = 0; i < n;) {
        for (const int64_t end = ProgressDlgSignBlock(i, n); i < end; ++i) {
            const uint32_t record = entryRecord(buf + i * 8);
            if (records->Test(static_cast<int32_t>(record))) continue;
            if (kept != i) std::memcpy(buf + kept * 8, buf + i * 8, 8);
            ++kept;
            if (record > highest) highest = record;
        }
    }
    f.Seek(0, 0);
    if (kept > 0 && !writeAll(f, buf, kept * 8)) return 1044;
    f.Truncate();
    f.Close();
    highestRecord_ = highest;
    return 0;
}

// Sorts the postings into posting order. When the table starts with the
// reloaded (already sorted) index, only the postings added after it are
// sorted, and merged in from the back: each reloaded posting moves once.
int32_t CTextIndex::sortPostings(BYTE* data, int64_t count, bool useSortedPrefix) {
    if (count > INT32_MAX) return 1030;
    // The radix sort needs a scratch block of the postings' size; without
    // one the sorter that needs only 4 bytes a posting does it.
    auto sortAll = [](BYTE* d, int64_t n) {
        if (radixSortPostings(d, n)) return true;
        CRadixSorter sorter;
        return sorter.Sort(d, static_cast<int32_t>(n), 8, kPostingOrder) != 0;
    };
    const int64_t prefix = useSortedPrefix ? std::min<int64_t>(sortedPrefix_, count) : 0;
    const int64_t tail = count - prefix;
    if (prefix == 0) return sortAll(data, count) ? 0 : 1030;
    if (tail == 0) return 0;

    BYTE* added = data + prefix * 8;
    if (tail >= 2 && !sortAll(added, tail)) return 1030;
    MemBlock copy;
    if (!copy.alloc(tail * 8))  // no room to merge: sort everything at once
        return sortAll(data, count) ? 0 : 1030;
    std::memcpy(copy.data(), added, tail * 8);

    int64_t placed = prefix;  // reloaded postings [0, placed) not yet moved
    int64_t out = count;      // everything from out on is final
    for (int64_t k = 0; k < tail;) {
        for (const int64_t end = ProgressDlgSignBlock(k, tail); k < end; ++k) {
            const int64_t j = tail - 1 - k;  // from the back
            const BYTE* p = copy.data() + j * 8;
            const uint64_t key = postingKey(p);
            int64_t lo = 0, hi = placed;  // first reloaded posting above key
            while (lo < hi) {
                const int64_t mid = lo + (hi - lo) / 2;
                if (postingKey(data + mid * 8) <= key) lo = mid + 1;
                else hi = mid;
            }
            const int64_t moving = placed - lo;
            out -= moving;
            if (moving > 0) std::memmove(data + out * 8, data + lo * 8, moving * 8);
            placed = lo;
            --out;
            std::memcpy(data + out * 8, p, 8);
        }
    }
    return 0;
}

// Builds the character table, the entry table and the record lengths from
// sorted postings. The new tables are made aside and replace the loaded ones
// only when all of them could be made, so a failure leaves the old index
// whole (and the next build can start from it).
int32_t CTextIndex::buildTables(const BYTE* data, int64_t count) {
    // The characters' runs, the longest run and the highest record first,
    // so that every table gets its final size at once.
    int64_t runs = 0;
    uint32_t longest = 0;
    uint32_t highest = highestRecord_;
    int64_t start = 0;
    walkCharRuns(
        data, count, [&](int64_t i) { highest = std::max(highest, entryRecord(data + i * 8)); },
        [&](int64_t i) {
            ++runs;
            longest = std::max<uint32_t>(longest, static_cast<uint32_t>(i + 1 - start));
            start = i + 1;
            return 0;
        });

    CTextIndexTable chars(2500);
    const int64_t charBytes = std::max<int64_t>(25000, runs * 10);
    if (charBytes > INT32_MAX || !chars.Setup(nullptr, static_cast<int32_t>(charBytes), 10, 0))
        return 1200;
    CTextIndexTable entries(100);
    CTextIndexLengths lengths;
    if (count > 0) {
        start = 0;
        // The character entry of the run that posting i ends.
        const int32_t added = walkCharRuns(data, count, [](int64_t) {}, [&](int64_t i) {
            const BYTE* p = data + i * 8;
            const TextIndexCharEntry ce{p[6], p[7], static_cast<uint32_t>(start),
                                        static_cast<uint32_t>(i + 1 - start)};
            start = i + 1;
            if (chars.SetAt(-1, &ce) >= 0) return 0;
            return i + 1 < count ? 1202 : 1203;
        });
        if (added) return added;
        if (count * 6 > INT32_MAX || !entries.Setup(nullptr, static_cast<int32_t>(count * 6), 6, 0))
            return 1101;
        const int64_t lengthBytes = (static_cast<int64_t>(highest) + 1) * 4;
        if (!lengths.Alloc(lengthBytes)) return 1102;
        BYTE* out = entries.GetBuffer();
        BYTE* words = lengths.Data();
        for (int64_t i = 0; i < count;) {
            for (const int64_t end = ProgressDlgSignBlock(i, count); i < end; ++i) {
                const BYTE* p = data + i * 8;
                std::memcpy(out + i * 6, p, 6);
                BYTE* slot = words + static_cast<int64_t>(entryRecord(p)) * 4;
                const uint32_t position = entryPosition(p);
                if (position > loadU32(slot)) storeU32(slot, position);
            }
        }
        entries.SetCount(static_cast<int32_t>(count));
    }

    // Without postings the index is left without an entry table.
    chars_.SwapBuffers(chars);
    chars_.SetGrowth(2500);
    entries_.SwapBuffers(entries);
    lengths_ = std::move(lengths);
    longestPlusOne_ = count > 0 ? longest + 1 : 0;
    highestRecord_ = count > 0 ? highest : 0;
    return 0;
}

int32_t CTextIndex::FinishBuild() {
    LockGuard guard(lock_);
    if (!guard.held()) return 99;

    int32_t rc = 0;
    BYTE* spilledPostings = nullptr;
    if (spilled_) {
        int64_t count = 0;
        rc = readSpill(&spilledPostings, &count, 1031, 1032, 1033, 1034);
        if (rc == 0 && count >= 2) rc = sortPostings(spilledPostings, count, false);
        if (rc == 0) rc = buildTables(spilledPostings, count);
    } else if (postings_.GetBuffer() == nullptr) {
        rc = 1201;  // no build begun: the tables stay as they are
    } else if (onBase_) {
        const int64_t count = postings_.GetCount();
        if (count >= 2) rc = sortPostings(postings_.GetBuffer(), count, false);
        if (rc == 0) rc = mergeIntoBase(postings_.GetBuffer(), count);
    } else {
        const int64_t count = postings_.GetCount();
        if (count >= 2) rc = sortPostings(postings_.GetBuffer(), count, true);
        if (rc == 0) rc = buildTables(postings_.GetBuffer(), count);
    }

    MemFree(spilledPostings);
    postings_.Free();
    if (spilled_) {
        deleteSpill();
        spilled_ = 0;
    }
    sortedPrefix_ = 0;
    onBase_ = false;
    return rc;
}

// Adds the records to those dropped from the base at the finish.
int32_t CTextIndex::noteBaseRemovals(const CBitSet* records) {
    const int32_t bytes = records->GetBytes();
    if (records->GetBuffer() == nullptr || bytes <= 0) return 0;
    if (baseRemoved_.GetBytes() < bytes) {
        CBitSet kept(baseRemoved_.GetBytes() > 0 ? baseRemoved_.GetBytes() : 1);
        if (kept.GetBuffer() == nullptr) return 1042;
        if (baseRemoved_.GetBuffer() != nullptr)
            kept.CopyBytes(baseRemoved_.GetBuffer(), baseRemoved_.GetBytes());
        if (!baseRemoved_.Create(bytes)) return 1042;
        baseRemoved_.CopyBytes(kept.GetBuffer(), kept.GetBytes());
    }
    baseRemoved_.OrBytes(records->GetBuffer(), bytes);
    return 0;
}

// Finishes a build on the loaded index: the base's entries without the
// dropped records and the sorted added postings, merged character by
// character into the spare entry table, which then takes the loaded one's
// place (and the loaded one becomes the spare). The lengths are mended in
// place: the dropped records' go, the added ones' come. Every table is had
// before anything loaded changes, so a failure leaves the index as it was.
// The result is the tables a fresh build of the same postings gives.
int32_t CTextIndex::mergeIntoBase(const BYTE* data, int64_t count) {
    const BYTE* base = entries_.GetBuffer();
    const int64_t baseCount = entries_.GetCount();
    const int32_t m = chars_.GetCount();
    // The dropped records in ascending order: within a character the base
    // entries are ordered by record, so each dropped record's run is found
    // by a search instead of a look at every entry.
    MemBlock removedBlock;
    const uint32_t* removed = nullptr;
    int64_t removedCount = 0;
    if (baseRemoved_.GetBuffer() != nullptr && baseRemoved_.FirstSet() >= 0) {
        removedCount = baseRemoved_.Count();
        if (!removedBlock.alloc(removedCount * 4)) return 1101;
        auto* ids = reinterpret_cast<uint32_t*>(removedBlock.data());
        int64_t k = 0;
        for (int32_t r = baseRemoved_.FirstSet(); r >= 0 && k < removedCount; r = baseRemoved_.NextSet(r + 1))
            ids[k++] = static_cast<uint32_t>(r);
        removedCount = k;
        removed = ids;
    }
    auto addedKey = [data](int64_t i) { return charKey(data[i * 8 + 6], data[i * 8 + 7]); };

    int64_t addedRuns = 0;
    for (int64_t i = 0; i < count;)
        for (const int64_t end = ProgressDlgSignBlock(i, count); i < end; ++i)
            if (i == 0 || addedKey(i) != addedKey(i - 1)) ++addedRuns;
    const int64_t bound = baseCount + count;
    if (bound * 6 > INT32_MAX) return 1101;
    CTextIndexTable chars(2500);
    const int64_t charBytes = std::max<int64_t>(25000, (m + addedRuns) * 10);
    if (charBytes > INT32_MAX || !chars.Setup(nullptr, static_cast<int32_t>(charBytes), 10, 0))
        return 1200;
    if (spareEntries_.GetBuffer() == nullptr || spareEntries_.GetCapacity() < bound * 6) {
        // A quarter more than needed, so that a growing notebook reuses it.
        const int64_t want = std::min<int64_t>((bound + bound / 4) * 6, INT32_MAX / 6 * 6);
        spareEntries_.Free();
        if (!spareEntries_.Setup(nullptr, static_cast<int32_t>(want), 6, 0)) return 1101;
    }

    BYTE* out = spareEntries_.GetBuffer();
    int64_t written = 0;
    // The first base entry in [lo, hi) whose (record, position) is not
    // below key: a gallop from lo, then a binary search, so that a run
    // costs the logarithm of its length.
    auto firstNotBelow = [base](int64_t lo, int64_t hi, uint64_t key) {
        if (lo >= hi || entryKey(base + lo * 6) >= key) return lo;
        int64_t below = lo, step = 1, above = hi;
        for (;;) {
            const int64_t probe = below + step;
            if (probe >= hi) break;
            if (entryKey(base + probe * 6) >= key) {
                above = probe;
                break;
            }
            below = probe;
            step *= 2;
        }
        int64_t a = below + 1, b = above;
        while (a < b) {
            const int64_t mid = a + (b - a) / 2;
            if (entryKey(base + mid * 6) < key)
                a = mid + 1;
            else
                b = mid;
        }
        return a;
    };
    auto copyBase = [&](int64_t from, int64_t to) {
        std::memcpy(out + written * 6, base + from * 6, size_t(to - from) * 6);
        written += to - from;
        ProgressDlgBeat();
    };
    // Base entries [from, to) of one character without those of the
    // dropped records, copied in spans between their runs.
    auto copyKept = [&](int64_t from, int64_t to) {
        if (removedCount > 0 && from < to) {
            const uint32_t* rEnd = removed + removedCount;
            const uint32_t* r = std::lower_bound(removed, rEnd, entryRecord(base + from * 6));
            while (from < to && r < rEnd) {
                const int64_t run = firstNotBelow(from, to, static_cast<uint64_t>(*r) << 16);
                copyBase(from, run);
                from = run;
                if (from == to) break;
                const uint32_t record = entryRecord(base + from * 6);
                if (record == *r) {
                    from = firstNotBelow(from, to, (static_cast<uint64_t>(*r) + 1) << 16);
                    ++r;
                } else {
                    r = std::lower_bound(r, rEnd, record);
                }
            }
        }
        if (from < to) copyBase(from, to);
    };

    uint32_t highest = 0;
    uint32_t longest = 0;
    int32_t c = 0;
    int64_t p = 0;
    while (c < m || p < count) {
        const auto* ce = c < m ? reinterpret_cast<const TextIndexCharEntry*>(chars_.GetBuffer() + int64_t(c) * 10)
                               : nullptr;
        const uint32_t baseKey = ce ? charKey(ce->lead, ce->trail) : UINT32_MAX;
        const uint32_t addKey = p < count ? addedKey(p) : UINT32_MAX;
        const uint32_t key = std::min(baseKey, addKey);
        int64_t b = 0, bEnd = 0;
        uint8_t lead, trail;
        if (baseKey == key) {
            b = std::min<int64_t>(ce->first, baseCount);
            bEnd = std::min<int64_t>(b + ce->count, baseCount);
            lead = ce->lead;
            trail = ce->trail;
            ++c;
        } else {
            lead = data[p * 8 + 6];
            trail = data[p * 8 + 7];
        }
        const int64_t start = written;
        // The added postings go in behind the base entries not above them.
        if (addKey == key) {
            // The character's added postings [p, runEnd).
            int64_t lo = p + 1, hi = count;
            while (lo < hi) {
                const int64_t mid = lo + (hi - lo) / 2;
                if (addedKey(mid) == key) lo = mid + 1;
                else hi = mid;
            }
            const int64_t runEnd = lo;
            while (p < runEnd) {
                for (const int64_t end = ProgressDlgSignBlock(p, runEnd); p < end; ++p) {
                    const int64_t at = firstNotBelow(b, bEnd, entryKey(data + p * 8) + 1);
                    copyKept(b, at);
                    b = at;
                    std::memcpy(out + written++ * 6, data + p * 8, 6);
                }
            }
        }
        copyKept(b, bEnd);
        if (written == start) continue;  // a character left without entries
        const TextIndexCharEntry entry{lead, trail, static_cast<uint32_t>(start),
                                       static_cast<uint32_t>(written - start)};
        if (chars.SetAt(-1, &entry) < 0) return 1202;
        longest = std::max<uint32_t>(longest, static_cast<uint32_t>(written - start));
        highest = std::max(highest, entryRecord(out + (written - 1) * 6));
    }
    if (written == 0) return buildTables(nullptr, 0);
    const int64_t lengthBytes = (static_cast<int64_t>(highest) + 1) * 4;
    if (!lengths_.Reserve(lengthBytes)) return 1102;

    // Nothing fails from here on.
    BYTE* words = lengths_.Data();
    const int64_t oldWords = lengths_.Size() / 4;
    for (int64_t k = 0; k < removedCount && removed[k] < oldWords; ++k)
        storeU32(words + int64_t(removed[k]) * 4, 0);
    lengths_.Resize(lengthBytes);
    for (int64_t i = 0; i < count;) {
        for (const int64_t end = ProgressDlgSignBlock(i, count); i < end; ++i) {
            const BYTE* q = data + i * 8;
            BYTE* slot = words + static_cast<int64_t>(entryRecord(q)) * 4;
            const uint32_t position = entryPosition(q);
            if (position > loadU32(slot)) storeU32(slot, position);
        }
    }
    spareEntries_.SetCount(static_cast<int32_t>(written));
    entries_.SwapBuffers(spareEntries_);
    spareEntries_.SetCount(0);
    chars_.SwapBuffers(chars);
    chars_.SetGrowth(2500);
    longestPlusOne_ = longest + 1;
    highestRecord_ = highest;
    return 0;
}

// ---- files --------------------------------------------------------------------

int32_t CTextIndex::Open(const char* folder, const char* name) {
    LockGuard guard(lock_);
    if (!guard.held()) return 99;
    Close();
    int32_t rc = loadTables(folder, name);
    if (rc == 0) rc = checkTables();
    if (rc != 0) Close();  // nothing half-loaded or unchecked stays
    return rc;
}

int32_t CTextIndex::loadTables(const char* folder, const char* name) {
    char path[260];
    if (!makePath(path, folder, name, ".index")) return 1110;
    switch (entries_.LoadFile(path, 6)) {
        case 0: break;
        case 1: return 1110;
        case 2: return 1111;
        case 3: return 1112;
        case 4: return 1113;
        default: return 1114;
    }
    if (entries_.GetCapacity() % 6 != 0) return 1119;

    if (!makePath(path, folder, name, ".recleng")) return 1115;
    CWinFile f;
    if (!f.Open(path, 2)) return 1115;
    int64_t size = 0;
    if (!f.GetSize64(&size) || size == 0) return 1116;
    if (!lengths_.Alloc(size)) return 1117;
    if (!readAll(f, lengths_.Data(), size)) return 1118;
    f.Close();
    if (size % 4 != 0) return 1218;

    if (!makePath(path, folder, name, ".contents")) return 1210;
    switch (chars_.LoadFile(path, 10)) {
        case 0: break;
        case 1: return 1210;
        case 2: return 1211;
        case 3: return 1212;
        case 4: return 1213;
        default: return 1214;
    }
    if (chars_.GetCapacity() % 10 != 0) return 1219;
    return 0;
}

// Checks the loaded tables against each other, so that no search or build
// reads outside them: the characters in ascending key order with contiguous
// ranges that cover the entry table exactly, the entries of each character in
// (record, position) order, and a length for every record up to the highest.
// Characters whose entries were all removed keep an empty range.
int32_t CTextIndex::checkTables() {
    const int64_t n = entries_.GetCount();
    const BYTE* entries = entries_.GetBuffer();
    const int32_t m = chars_.GetCount();
    int64_t next = 0;
    int32_t previousKey = -1;
    uint32_t longest = 0;
    uint32_t highest = 0;
    for (int32_t c = 0; c < m; ++c) {
        const TextIndexCharEntry* ce =
            reinterpret_cast<const TextIndexCharEntry*>(chars_.GetBuffer() + int64_t(c) * 10);
        const int32_t key = ce->lead + ce->trail * 256;
        if (key <= previousKey) return 1219;
        previousKey = key;
        if (ce->first != next || next + ce->count > n) return 1219;
        const int64_t end = next + ce->count;
        uint64_t previous = 0;
        for (int64_t i = next; i < end; ++i) {
            const BYTE* e = entries + i * 6;
            const uint64_t k = entryKey(e);
            if (k < previous || entryPosition(e) > kTextIndexMaxPosition) return 1119;
            previous = k;
        }
        if (ce->count > 0) highest = std::max(highest, entryRecord(entries + (end - 1) * 6));
        if (ce->count > longest) longest = ce->count;
        next = end;
    }
    if (next != n) return 1219;

    const int64_t lengthWords = lengths_.Size() / 4;
    if (n > 0 && lengthWords < static_cast<int64_t>(highest) + 1) return 1218;
    for (int64_t r = 0; r < lengthWords; ++r)
        if (loadU32(lengths_.Data() + r * 4) > kTextIndexMaxPosition) return 1218;

    highestRecord_ = highest;
    longestPlusOne_ = longest + 1;
    return 0;
}

int32_t CTextIndex::Save(const char* folder, const char* name) {
    LockGuard guard(lock_);
    if (!guard.held()) return 99;
    char path[260];

    if (!makePath(path, folder, name, ".index")) return 1122;
    pfs::makeWritable(path);
    pfs::removeFile(path);
    switch (entries_.SaveFile(path)) {
        case 0: break;
        case 1: return 1120;
        case 2: return 1121;
        case 3: return 1122;
        case 4: return 1123;
        case 5: return 1129;
        default: return 1124;
    }

    if (!makePath(path, folder, name, ".recleng")) return 1127;
    pfs::makeWritable(path);
    pfs::removeFile(path);
    if (lengths_.Size() <= 0) return 1125;
    if (lengths_.Data() == nullptr) return 1126;
    if (IsDiskFreeSpaceAvailable() &&
        GetDiskFreeBytes(path) < static_cast<uint64_t>(lengths_.Size()) + 32)
        return 1129;
    {
        CWinFile f;
        if (!f.Open(path, 3)) return 1127;
        if (!writeAll(f, lengths_.Data(), lengths_.Size())) return 1128;
        f.Close();
    }

    if (!makePath(path, folder, name, ".contents")) return 1222;
    pfs::makeWritable(path);
    switch (chars_.SaveFile(path)) {
        case 0: return 0;
        case 1: return 1220;
        case 2: return 1221;
        case 3: return 1222;
        case 4: return 1223;
        case 5: return 1224;
        default: return 1225;
    }
}

// ---- the finished index -----------------------------------------------------

int32_t CTextIndex::RemoveIndexedRecords(const CBitSet* records) {
    LockGuard guard(lock_);
    if (!guard.held()) return 99;
    if (entries_.GetBuffer() == nullptr) return 1130;
    if (lengths_.Data() == nullptr) return 1131;

    std::memset(lengths_.Data(), 0, lengths_.Size());
    const int64_t lengthWords = lengths_.Size() / 4;
    BYTE* entries = entries_.GetBuffer();
    const int64_t n = entries_.GetCount();
    uint32_t highest = 0;
    int64_t kept = 0;
    // Keeps entry i when its record stays; lengths and highest follow.
    auto keep = [&](int64_t i) {
        const BYTE* e = entries + i * 6;
        const uint32_t record = entryRecord(e);
        if (records != nullptr && records->Test(static_cast<int32_t>(record))) return false;
        if (kept != i) std::memmove(entries + kept * 6, e, 6);
        ++kept;
        highest = std::max(highest, record);
        if (static_cast<int64_t>(record) < lengthWords) {
            BYTE* slot = lengths_.Data() + static_cast<int64_t>(record) * 4;
            const uint32_t position = entryPosition(entries + (kept - 1) * 6);
            if (position > loadU32(slot)) storeU32(slot, position);
        }
        return true;
    };

    if (chars_.GetBuffer() != nullptr) {
        uint32_t longest = 0;
        for (int32_t c = 0; c < chars_.GetCount(); ++c) {
            TextIndexCharEntry* ce =
                reinterpret_cast<TextIndexCharEntry*>(chars_.GetBuffer() + int64_t(c) * 10);
            const int64_t first = std::min<int64_t>(ce->first, n);
            const int64_t end = std::min<int64_t>(first + ce->count, n);
            const int64_t start = kept;
            for (int64_t i = first; i < end;)
                for (const int64_t blockEnd = ProgressDlgSignBlock(i, end); i < blockEnd; ++i) keep(i);
            ce->first = static_cast<uint32_t>(start);
            ce->count = static_cast<uint32_t>(kept - start);
            if (ce->count > longest) longest = ce->count;
        }
        longestPlusOne_ = longest + 1;
    } else {
        for (int64_t i = 0; i < n;)
            for (const int64_t end = ProgressDlgSignBlock(i, n); i < end; ++i) keep(i);
    }
    entries_.SetCount(static_cast<int32_t>(kept));
    highestRecord_ = highest;
    return 0;
}

int32_t CTextIndex::ListRecords(CBitSet* out) {
    LockGuard guard(lock_);
    if (!guard.held()) return 99;
    if (entries_.GetBuffer() == nullptr) return 1140;
    if (out == nullptr) return 0;
    // One bit for every record number up to the highest.
    if (!out->Create(static_cast<int32_t>(highestRecord_ / 8 + 1))) return 0;
    out->ClearAll();
    const BYTE* entries = entries_.GetBuffer();
    for (int64_t i = 0; i < entries_.GetCount(); ++i)
        out->Set(static_cast<int32_t>(entryRecord(entries + i * 6)));
    return 0;
}

int32_t CTextIndex::RecordLength(int32_t record) {
    LockGuard guard(lock_);
    if (!guard.held()) return -99;
    if (record < 0 || static_cast<uint32_t>(record) > highestRecord_) return -1;
    return lengthOf(static_cast<uint32_t>(record));
}

int32_t CTextIndex::GetAttr(int32_t kind) {
    switch (kind) {
        case 0: return static_cast<int32_t>(highestRecord_);
        case 1: return entries_.GetCount();
        case 2: return literalCount_;
        default: return 0;
    }
}
