/*
 * Keeps the haiku of one notebook in a single keyed table whose keys are the row numbers, with at
 * most one extra entry, the reindex mark, standing behind the last row. Reading goes through
 * RowImage, which finds a row's bytes in place. Sorting and moving shuffle the index entries and
 * number them anew, while the record bytes stay put. Derived haiku belong to a parent purely by
 * standing behind it, so each reordering has to respect those runs. The author list at the end is
 * built in a fixed order: attach, add, sort, then drop equal neighbours.
 */
#include "data/HaikuTable.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "base/core/ByteBuffer.h"
#include "base/core/ProgressDlg.h"
#include "base/core/RadixSorter.h"
#include "data/BitScan.h"
#include "platform/fs/Fs.h"

namespace {

// Longest sort key used for whole texts. Texts that differ only beyond it, or equal ones among
// them, need not end up side by side after a sort.
constexpr int32_t kMaxKeyLength = 4095;

// Texts up to their NUL compare equal (byte for byte).
bool sameText(const BYTE* a, int32_t aLength, const BYTE* b, int32_t bLength)
{
    // A buffer without a NUL counts with its full length, so "ab" with its NUL (3 bytes) equals
    // "ab" without one (2 bytes). A null pointer must come with length 0; two empty texts are
    // equal before either pointer is read.
    const void* na = a ? std::memchr(a, 0, size_t(aLength)) : nullptr;
    const void* nb = b ? std::memchr(b, 0, size_t(bLength)) : nullptr;
    const size_t la = na ? size_t(static_cast<const BYTE*>(na) - a) : size_t(aLength);
    const size_t lb = nb ? size_t(static_cast<const BYTE*>(nb) - b) : size_t(bLength);
    return la == lb && (la == 0 || std::memcmp(a, b, la) == 0);
}

// Codes 1 to 6 become 5000 to 5005, so 3 gives 5002; any other failure is 5006.
int32_t loadFailure(int32_t code) { return code >= 1 && code <= 6 ? 4999 + code : 5006; }

// Save also answers 5010 by itself, for a null path and for a failed rename, so that code does not
// prove that the table's own save failed.
int32_t saveFailure(int32_t code)
{
    switch (code) {
    case 1: return 5010;
    case 2: return 5011;
    case 3: return 5012;
    case 4: return 5013;
    default: return 5014;
    }
}

}  // namespace

CHaikuTable::CHaikuTable() : records_(1000, 100000) {}

CHaikuTable::~CHaikuTable() = default;

// ---- rows -------------------------------------------------------------------

int32_t CHaikuTable::Count() const
{
    if (!records_.IsCreated()) return 0;
    const CZfvIndex* index = records_.GetIndex();
    const int32_t n = index->GetCount();
    // One look at the last entry is enough because the mark stands last: five entries ending in
    // the mark are four rows. RenumberRows restores that place if the mark stands elsewhere.
    if (n > 0 && index->EntryAt(n - 1)->key == kReindexMarkKey) return n - 1;
    return n;
}

int32_t CHaikuTable::PositionOfRow(int32_t row) const
{
    if (row < 0 || uint32_t(row) == kReindexMarkKey || !records_.IsCreated()) return -1;
    const CZfvIndex* index = records_.GetIndex();
    // While the keys run without gaps a row's key is also its position, so row 7 is found at
    // position 7 at once. The search is needed only while entries are missing or out of step.
    if (row < index->GetCount() && index->EntryAt(row)->key == uint32_t(row)) return row;
    int32_t pos;
    return index->Find(uint32_t(row), &pos) == 0 ? pos : -1;
}

// The image points into the table's own data block and is not a copy. It holds only until a record
// is stored again, since that can move the data; on false both outputs are left untouched.
bool CHaikuTable::RowImage(int32_t row, const BYTE** image, uint32_t* size) const
{
    const int32_t pos = PositionOfRow(row);
    if (pos < 0) return false;
    const ZfvEntry* e = records_.GetIndex()->EntryAt(pos);
    *image = records_.GetData() + e->offset;
    *size = e->size;
    return true;
}

// The value given as missing comes back both for a row that does not exist and for a record
// without the field, so a caller that must tell them apart needs RowHas or PositionOfRow.
int32_t CHaikuTable::RowInt(int32_t row, uint32_t key, int32_t missing) const
{
    const BYTE* image;
    uint32_t size;
    if (!RowImage(row, &image, &size)) return missing;
    return RecordImageInt(image, size, key, missing);
}

bool CHaikuTable::RowHas(int32_t row, uint32_t key) const
{
    const BYTE* image;
    uint32_t size;
    const BYTE* p;
    uint32_t n;
    return RowImage(row, &image, &size) && RecordImageField(image, size, key, &p, &n);
}

int32_t CHaikuTable::SetRowInt(int32_t row, uint32_t key, int32_t value)
{
    const int32_t pos = PositionOfRow(row);
    if (pos < 0) return 1;
    const ZfvEntry* e = records_.GetIndex()->EntryAt(pos);
    // An existing int is overwritten inside the record, which moves nothing. Only a record without
    // such a slot is unpacked, extended and stored again, and after that image pointers taken
    // earlier must not be used. The result is 0, 1 for a row that cannot be found or read, or the
    // code of the failed store.
    if (BYTE* slot = RecordImageIntSlot(records_.GetData() + e->offset, e->size, key)) {
        std::memcpy(slot, &value, 4);
        return 0;
    }
    CZfvTable record(16, 1024);
    if (!records_.GetTable(uint32_t(row), &record)) return 1;
    int32_t code = record.Set(key, 4, &value);
    if (!code) code = records_.SetTable(uint32_t(row), &record);
    return code;
}

int32_t CHaikuTable::RemoveRowField(int32_t row, uint32_t key)
{
    // A missing row or field counts as done, which spares the record a needless rewrite.
    if (!RowHas(row, key)) return 0;
    CZfvTable record(16, 1024);
    if (!records_.GetTable(uint32_t(row), &record)) return 1;
    record.Delete(key);
    return records_.SetTable(uint32_t(row), &record);
}

// Gives each row its position as key and leaves the mark's key alone: keys 0, 2, 5, mark become 0,
// 1, 2, mark. It has to follow whatever removes or moves entries, because several methods here use
// a row number directly as an index position.
void CHaikuTable::RenumberRows()
{
    if (!records_.IsCreated()) return;
    CZfvIndex* index = records_.GetIndex();
    ZfvEntry* e = index->Entries();
    const int32_t n = index->GetCount();
    // The mark belongs last; only a damaged file puts keys above it.
    for (int32_t p = 0; p + 1 < n; ++p) {
        if (e[p].key != kReindexMarkKey) continue;
        const ZfvEntry mark = e[p];
        std::memmove(e + p, e + p + 1, size_t(n - p - 1) * sizeof(ZfvEntry));
        e[n - 1] = mark;
        break;
    }
    uint32_t k = 0;
    for (int32_t p = 0; p < n; ++p)
        if (e[p].key != kReindexMarkKey) e[p].key = k++;
}

// ---- file -------------------------------------------------------------------

int32_t CHaikuTable::Create() { return Create(10000, 1000000); }

// The sizes are raised to at least 10000 rows and 1000000 bytes. The result is 1 for success, the
// reverse of the zero that the underlying table returns.
int32_t CHaikuTable::Create(int32_t rows, int32_t bytes)
{
    changed_ = 0;
    hasDeleted_ = 0;
    // A record cursor remembers which content its row belongs to. Without this step, Move could
    // take the same row number of the new notebook for the row it already holds and keep the old
    // copy.
    ++generation_;
    records_.Free();
    return records_.Create(std::max(rows, 10000), std::max(bytes, 1000000), 10000, 1000000) == 0 ? 1 : 0;
}

int32_t CHaikuTable::Load(const char* path) { return Load(path, nullptr); }

namespace {

// Follows the read of a haiku table's data block on a thread of its own,
// handing each record to a walk once its bytes have arrived, while they are
// fresh in the caches. The records are taken by the MiB of the block in
// which they end (a record that was rewritten lies apart from its row's
// neighbours), in index order within one MiB.
class FollowingWalk : public CZfvTable::ReadWatch {
public:
    explicit FollowingWalk(CHaikuTable::RowWalk* walk) : walk_(walk) {}
    ~FollowingWalk() override { End(false); }

    void Begin(const ZfvEntry* entries, int32_t count, const BYTE* data, uint32_t bytes) override
    {
        // The partly filled last step needs a slot as well: a block of two and a half steps gives
        // 2 + 1 = 3.
        const uint32_t steps = (bytes >> kStepBits) + 1;
        order_.reset(new (std::nothrow) int32_t[size_t(count) + 1]);
        firsts_.reset(new (std::nothrow) uint32_t[size_t(steps) + 1]);
        const int32_t rows = count > 0 && entries[count - 1].key == kReindexMarkKey ? count - 1 : count;
        // If memory is short, the walk declines or the thread cannot start, Walked stays false and
        // Load walks the finished table instead. A walk may therefore receive Begin twice for one
        // load and must be ready to start over.
        if (!order_ || !firsts_ || !walk_->Begin(1, rows)) return;
        try {
            thread_ = std::thread([this, entries, count, data, bytes, steps] {
                Follow(entries, count, data, bytes, steps);
            });
        } catch (const std::system_error&) {
        }
    }
    void Arrived(uint32_t bytes) override
    {
        // The value is the total that has arrived so far, not an increment. It replaces the whole
        // state, so it must not follow End, whose flag it would wipe out. The release pairs with
        // the acquire in WaitFor and makes the bytes visible to the walking thread.
        state_.store(bytes, std::memory_order_release);
        state_.notify_all();
    }
    void End(bool) override
    {
        // Adding the flag keeps the byte count, so a thread that lags behind still handles what
        // did arrive. A second End finds nothing to join and does no harm, which matters because
        // Load and the destructor both call it.
        state_.fetch_or(kEnded, std::memory_order_release);
        state_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    // Every record was handed to the walk.
    bool Walked() const { return walked_; }
    // The result flags are plain bools written by the walking thread; read them only after End has
    // joined it.
    bool FoundDeleted() const { return deleted_; }
    bool FoundAwaiting() const { return awaiting_; }

private:
    // Bit 32 lies above any 32-bit byte count, so one atomic carries both and a single wait
    // notices a change in either.
    static constexpr uint64_t kEnded = uint64_t(1) << 32;
    // The read's step: a record's bytes have all arrived once the step it
    // ends in has.
    static constexpr int kStepBits = CZfvTable::ReadWatch::kStepBits;

    // Waits until the first `need` bytes have arrived; false when the read
    // ended without them.
    bool WaitFor(uint64_t need)
    {
        uint64_t state = state_.load(std::memory_order_acquire);
        // The count is tested before the end flag: bytes that arrived just before the read ended
        // still satisfy the wait.
        while ((state & 0xFFFFFFFFu) < need) {
            if (state & kEnded) return false;
            state_.wait(state, std::memory_order_acquire);
            state = state_.load(std::memory_order_acquire);
        }
        return true;
    }

    void Follow(const ZfvEntry* entries, int32_t count, const BYTE* data, uint32_t bytes, uint32_t steps)
    {
        // The entries by the MiB they end in (a counting sort; no value is
        // empty or outside the block).
        uint32_t* firsts = firsts_.get();
        std::fill(firsts, firsts + steps + 1, 0u);
        // The last byte decides the step. A record of 10 bytes that starts 4 bytes before a step
        // boundary belongs to the next step, since it is incomplete until that one has arrived.
        auto stepOf = [&](int32_t p) { return (entries[p].offset + entries[p].size - 1) >> kStepBits; };
        // Counts go one slot higher, so the running sum turns them into starts. Three entries
        // ending in steps 0, 2, 0 give counts 0, 2, 0, 1 and starts 0, 2, 2, 3. Placing them
        // yields the order 0, 2, 1 and moves the starts on to 2, 2, 3, which are the ends of the
        // three steps.
        for (int32_t p = 0; p < count; ++p) ++firsts[stepOf(p) + 1];
        for (uint32_t k = 0; k < steps; ++k) firsts[k + 1] += firsts[k];
        for (int32_t p = 0; p < count; ++p) order_[firsts[stepOf(p)]++] = p;
        // firsts[k] is now where step k + 1 begins.
        uint32_t from = 0;
        for (uint32_t k = 0; k < steps; ++k) {
            const uint32_t to = firsts[k];
            if (from == to) continue;
            // The last step is usually not full, so the need is cut to the size of the block;
            // otherwise the thread would wait for bytes that cannot come. Leaving here keeps
            // walked_ false, and the partial findings are not used.
            if (!WaitFor(std::min<uint64_t>(bytes, uint64_t(k + 1) << kStepBits))) return;
            for (uint32_t i = from; i < to; ++i) {
                const ZfvEntry& e = entries[order_[i]];
                // The mark was sorted in with the rest because the counting covers the whole
                // index, but it is no haiku.
                if (e.key == kReindexMarkKey) continue;
                const BYTE* image = data + e.offset;
                const int32_t status = RecordImageInt(image, e.size, kHaikuStatus, 0);
                if (status == kStatusDeleted) deleted_ = true;
                if (AwaitsIndex(status)) awaiting_ = true;
                walk_->Row(0, image, e.size);
            }
            from = to;
        }
        walked_ = true;
    }

    CHaikuTable::RowWalk* walk_;
    std::thread thread_;
    std::unique_ptr<int32_t[]> order_;
    std::unique_ptr<uint32_t[]> firsts_;
    // The bytes arrived, and kEnded once the read is over.
    std::atomic<uint64_t> state_{0};
    bool walked_ = false;
    bool deleted_ = false;
    bool awaiting_ = false;
};

}  // namespace

// Whichever way the records are visited, during the read, afterwards or for their status alone,
// hasDeleted_ and changed_ end up describing the loaded rows. Returns 0 or a code from 5000 to
// 5006.
int32_t CHaikuTable::Load(const char* path, RowWalk* walk)
{
    changed_ = 0;
    hasDeleted_ = 0;
    ++generation_;
    FollowingWalk follow(walk);
    const int32_t code = records_.Load(path, walk ? &follow : nullptr);
    // The thread reads the table's data block, so it must be finished before the table is freed,
    // renumbered or asked for anything else.
    follow.End(code == 0);
    if (code != 0) {
        // Never the previous notebook's haiku under the new one's name.
        records_.Free();
        return loadFailure(code);
    }
    const int32_t n = Count();
    const CZfvIndex* index = records_.GetIndex();
    bool contiguous = true;
    // Renumbering changes keys only. What a walk has already taken from the record images stays
    // valid, as it is handed no row numbers.
    for (int32_t p = 0; p < n && contiguous; ++p) contiguous = index->EntryAt(p)->key == uint32_t(p);
    if (!contiguous) RenumberRows();
    // Haiku saved before the index took them leave the table index-dirty.
    if (walk && follow.Walked()) {
        hasDeleted_ = follow.FoundDeleted() ? 1 : 0;
        changed_ = follow.FoundAwaiting() ? 1 : 0;
        walk->End(1);
        return 0;
    }
    if (walk) {
        bool awaiting = false;
        hasDeleted_ = WalkRows(walk, &awaiting) ? 1 : 0;
        changed_ = awaiting ? 1 : 0;
        return 0;
    }
    // Stops as soon as both flags are set, since further rows could not change the outcome.
    for (int32_t r = 0; r < n && !(hasDeleted_ && changed_); ++r) {
        const int32_t status = RowInt(r, kHaikuStatus, 0);
        if (status == kStatusDeleted) hasDeleted_ = 1;
        if (AwaitsIndex(status)) changed_ = 1;
    }
    return 0;
}

// Visits each row once and returns whether a deleted one was seen; awaiting may be null, walk may
// not. Different parts can call Row at the same time, so a walk must keep its results apart by
// part number until End.
bool CHaikuTable::WalkRows(RowWalk* walk, bool* awaiting) const
{
    constexpr int32_t kRowsPerPart = 50000, kMostParts = 4;
    const int32_t n = Count();
    // One part per full 50000 rows, between 1 and 4: 30000 rows stay in one part, 120000 are split
    // into 0..60000 and 60000..120000.
    int32_t parts = std::clamp(n / kRowsPerPart, 1, kMostParts);
    // A walk that declines still leaves the statuses to be read, which one part does on the
    // calling thread.
    if (!walk->Begin(parts, n)) {
        walk = nullptr;
        parts = 1;
    }
    bool deleted[kMostParts] = {};
    bool pending[kMostParts] = {};
    auto part = [&](int32_t p) {
        // The products are formed in 64 bits, as n * p could overflow an int. Each part ends
        // exactly where the next begins, so no row is skipped or visited twice.
        const int32_t from = int32_t(int64_t(n) * p / parts), to = int32_t(int64_t(n) * (p + 1) / parts);
        for (int32_t r = from; r < to; ++r) {
            const BYTE* image;
            uint32_t size;
            if (!RowImage(r, &image, &size)) continue;
            const int32_t status = RecordImageInt(image, size, kHaikuStatus, 0);
            if (status == kStatusDeleted) deleted[p] = true;
            if (AwaitsIndex(status)) pending[p] = true;
            // With a walk, each row must be handed over. Without one, the part may stop once
            // nothing it could still find would matter.
            if (walk) {
                walk->Row(p, image, size);
            } else if (deleted[p] && (pending[p] || !awaiting)) {
                break;
            }
        }
    };
    std::thread threads[kMostParts - 1];
    for (int32_t p = 1; p < parts; ++p) {
        try {
            threads[p - 1] = std::thread(part, p);
        } catch (const std::system_error&) {
            // A part whose thread could not start runs here under its own number, so the result
            // slots and the walk's parts still match.
            part(p);
        }
    }
    part(0);
    for (std::thread& t : threads)
        if (t.joinable()) t.join();
    if (walk) walk->End(parts);
    if (awaiting) *awaiting = std::find(pending, pending + parts, true) != pending + parts;
    return std::find(deleted, deleted + parts, true) != deleted + parts;
}

int32_t CHaikuTable::Save(const char* path)
{
    if (!path) return 5010;
    int32_t found = 0;
    records_.Get(kReindexMarkKey, &found);
    // While the mark is present the table is written as it stands, neither compacted nor
    // renumbered.
    if (!found) {
        records_.Compact();
        RenumberRows();
    }
    if (pfs::exists(path)) pfs::makeWritable(path);
    // The new content is written beside the target and renamed over it once complete, so a failed
    // write leaves the previous notebook in place. changed_ is cleared only after the rename has
    // succeeded.
    const std::string temp = std::string(path) + "_$$$";
    const int32_t code = records_.Save(temp.c_str(), 0);
    if (code != 0) {
        pfs::removeFile(temp);
        return saveFailure(code);
    }
    if (!pfs::rename(temp, path)) {
        pfs::removeFile(temp);
        return 5010;
    }
    changed_ = 0;
    return 0;
}

intptr_t CHaikuTable::GetAttr(int32_t kind) const
{
    switch (kind) {
    // Hands out the live table itself, so changes made through it bypass changed_ and the
    // generation.
    case 0: return reinterpret_cast<intptr_t>(&records_);
    case 3: return changed_;
    case 5: return Count();
    case 6: return hasDeleted_;
    default: return 0;
    }
}

// ---- status and deletion ----------------------------------------------------

std::vector<int32_t> CHaikuTable::Purge()
{
    // The rows returned are ascending numbers from before the removal. Purging rows 1 and 3 of
    // five returns {1, 3}, and the former row 4 is row 2 afterwards.
    std::vector<int32_t> removed;
    const int32_t n = Count();
    if (n > 0) {
        CByteBuffer flags;
        const int32_t entries = records_.GetIndex()->GetCount();
        // One flag per index entry, the mark included, because the removal goes by position. Only
        // deleted rows are written, so the rest relies on the buffer starting out as zeros.
        if (flags.Alloc(entries)) {
            for (int32_t r = 0; r < n; ++r)
                if (RowInt(r, kHaikuStatus, 0) == kStatusDeleted) {
                    flags.Data()[r] = 1;
                    removed.push_back(r);
                }
            if (!removed.empty()) {
                RemoveEntriesAt(&records_, flags.Data());
                RenumberRows();
            }
        }
    }
    hasDeleted_ = 0;
    // A parent keeps its mark only while a derived haiku stands behind it.
    const int32_t left = Count();
    for (int32_t r = 0; r < left; ++r)
        if (RowHas(r, kHaikuHasDerived) && !(r + 1 < left && IsDerivedAt(r + 1)))
            RemoveRowField(r, kHaikuHasDerived);
    return removed;
}

// Rows become delete-pending (4) and not deleted (3), because they stay in the search index until
// its next update. Only the given bits count; derived haiku are added beforehand by ExpandChains.
int32_t CHaikuTable::MarkDeleted(const CBitSet* rows)
{
    ForEachSetBit(rows, Count(), [&](int32_t r) {
        SetRowInt(r, kHaikuStatus, kStatusDeletePending);
        return true;
    });
    changed_ = 1;
    return 0;
}

// With flag 0 any selected member brings in its whole chain; otherwise only a selected head does,
// and a derived haiku stays alone. With head 4, derived 5 and 6 and only 6 set, flag 0 selects 4,
// 5, 6 and returns 3, while flag 1 leaves 6 and returns 1.
int32_t CHaikuTable::ExpandChains(CBitSet* rows, int32_t flag)
{
    if (!rows || !rows->GetBuffer()) return 0;
    const int32_t n = Count();
    int32_t count = 0;
    int32_t r = rows->NextSet(0);
    while (r >= 0 && r < n) {
        bool derived = IsDerivedAt(r);
        if (derived && flag == 0) {
            int32_t head = r - 1;
            while (head >= 0 && IsDerivedAt(head)) --head;
            if (head < 0) head = 0;  // a chain at the very top heads itself
            rows->Set(head);
            r = head;
            derived = IsDerivedAt(r);
        }
        ++count;
        int32_t last = r;
        if (!derived || flag == 0) {
            for (int32_t f = r + 1; f < n && IsDerivedAt(f); ++f) {
                rows->Set(f);
                // Derived haiku that are deleted or delete-pending still get their bit but are not
                // counted, so the result can be smaller than the number of bits set.
                const int32_t s = RowInt(f, kHaikuStatus, 0);
                if (s >= kStatusIndexed && s <= kStatusNew) ++count;
                last = f;
            }
        }
        // Continuing behind the chain keeps members that were just set, or were selected already,
        // from being counted again.
        r = rows->NextSet(last + 1);
    }
    return count;
}

// Gathers the selected rows into one block before the old row number position. With six rows, 1
// and 4 selected and position 3, the order becomes 0, 2, 1, 4, 3, 5 and the result is 2, the
// block's first row. Returns 0 when nothing is selected and -1 without memory, with the order
// unchanged.
int32_t CHaikuTable::MoveRows(const CBitSet* rows, int32_t position, int32_t* newFirst, int32_t* moved)
{
    const int32_t n = Count();
    int32_t selected = 0;
    ForEachSetBit(rows, n, [&](int32_t) {
        ++selected;
        return true;
    });
    if (newFirst) *newFirst = 0;
    if (moved) *moved = 0;
    if (selected == 0) return 0;
    if (position < 0) position = 0;
    if (position > n) position = n;

    CByteBuffer block;
    if (!block.Alloc(selected * int32_t(sizeof(ZfvEntry)))) {
        if (newFirst) *newFirst = -1;
        return -1;
    }
    ZfvEntry* e = records_.GetIndex()->Entries();
    ZfvEntry* out = reinterpret_cast<ZfvEntry*>(block.Data());
    int32_t b = 0;
    ForEachSetBit(rows, n, [&](int32_t r) {
        out[b++] = e[r];
        return true;
    });
    const BYTE* bits = rows->GetBuffer();
    auto isSelected = [&](int32_t r) { return (bits[r >> 3] >> (r & 7)) & 1; };
    int32_t k = 0;
    // Unselected rows below position close up to the left, the others to the right, which leaves a
    // gap exactly as long as the block. Writing never overtakes reading in either direction, so
    // only the selected entries needed a copy.
    for (int32_t i = 0; i < position; ++i) {
        if (isSelected(i)) continue;
        e[k++] = e[i];
    }
    int32_t j = n - 1;
    for (int32_t i = n - 1; i >= position; --i) {
        if (isSelected(i)) continue;
        e[j--] = e[i];
    }
    std::memcpy(e + k, out, size_t(selected) * sizeof(ZfvEntry));
    RenumberRows();
    if (newFirst) *newFirst = k;
    if (moved) *moved = selected;
    return k;
}

void CHaikuTable::SetStatus(int32_t from, int32_t to)
{
    // Set again below only if a row really changes status, so afterwards it speaks for this call
    // alone.
    changed_ = 0;
    if (from == kStatusDeleted) hasDeleted_ = 0;
    const int32_t n = Count();
    for (int32_t r = 0; r < n; ++r) {
        if (RowInt(r, kHaikuStatus, 0) != from) continue;
        SetRowInt(r, kHaikuStatus, to);
        if (to == kStatusNew) {
            // A new haiku has no place in the index yet, so its id is reset. The parent link is
            // set to -1 but not removed, because the field's mere presence is what makes a record
            // derived.
            SetRowInt(r, kHaikuId, -1);
            if (RowHas(r, kHaikuParentId)) SetRowInt(r, kHaikuParentId, -1);
        }
        changed_ = 1;
    }
}

// ---- ids for the search index -----------------------------------------------

int32_t CHaikuTable::HasNewText(const char* text) const
{
    if (!text) return 0;
    const size_t want = std::strlen(text);
    const int32_t n = Count();
    for (int32_t r = 0; r < n; ++r) {
        const BYTE* image;
        uint32_t size;
        if (!RowImage(r, &image, &size)) continue;
        const int32_t s = RecordImageInt(image, size, kHaikuStatus, 0);
        // Statuses 1 and 2 are the haiku whose present text the index does not yet hold; the
        // others are passed over.
        if (s != kStatusChanged && s != kStatusNew) continue;
        uint32_t len;
        const char* t = RecordImageText(image, size, kHaikuText, &len);
        if (len == want && std::memcmp(t, text, want) == 0) return 1;
    }
    return 0;
}

// drop receives the ids whose index entries are out of date, from changed and delete-pending
// haiku. inUse receives each id that a record still carries, those in drop included, whatever its
// status. Either set may be null.
void CHaikuTable::CollectIndexIds(CBitSet* drop, CBitSet* inUse)
{
    const int32_t n = Count();
    for (int32_t r = 0; r < n; ++r) {
        const BYTE* image;
        uint32_t size;
        if (!RowImage(r, &image, &size)) continue;
        const int32_t s = RecordImageInt(image, size, kHaikuStatus, 0);
        const int32_t id = RecordImageInt(image, size, kHaikuId, -1);
        if (drop && (s == kStatusChanged || s == kStatusDeletePending)) drop->Set(id);
        if (inUse && id != -1) inUse->Set(id);
    }
    changed_ = 0;
}

namespace {

// Calls f(image, size) for each status-0 record of table until it answers
// true; whether one did.
template <class F>
bool AnyIndexedRecord(const CHaikuTable& table, F f)
{
    const int32_t n = table.Count();
    for (int32_t r = 0; r < n; ++r) {
        const BYTE* image;
        uint32_t size;
        if (!table.RowImage(r, &image, &size)) continue;
        if (RecordImageInt(image, size, kHaikuStatus, 0) != kStatusIndexed) continue;
        if (f(image, size)) return true;
    }
    return false;
}

}  // namespace

void CHaikuTable::IndexedIds(CBitSet* ids) const
{
    if (!ids) return;
    AnyIndexedRecord(*this, [ids](const BYTE* image, uint32_t size) {
        ids->Set(RecordImageInt(image, size, kHaikuId, -1));
        // Answering false keeps the search going, so all indexed records are visited.
        return false;
    });
}

// Sets a row's bit when the record is indexed and its id is in ids. Bits already in rows stay set,
// so clear it first for a fresh result. Rows beyond the size of rows and ids outside ids are
// passed over; id 10 is looked up in byte 1, bit 2.
void CHaikuTable::IdsToRows(const CBitSet* ids, CBitSet* rows) const
{
    if (!ids || !rows || !ids->GetBuffer() || !rows->GetBuffer()) return;
    const BYTE* idBits = ids->GetBuffer();
    const int64_t idLimit = int64_t(ids->GetBytes()) * 8;
    BYTE* rowBits = rows->GetBuffer();
    const int32_t n = Count();
    const int32_t rowLimit = int32_t(int64_t(rows->GetBytes()) * 8 < n ? int64_t(rows->GetBytes()) * 8 : n);
    for (int32_t r = 0; r < rowLimit; ++r) {
        const BYTE* image;
        uint32_t size;
        if (!RowImage(r, &image, &size)) continue;
        if (RecordImageInt(image, size, kHaikuStatus, 0) != kStatusIndexed) continue;
        const int32_t id = RecordImageInt(image, size, kHaikuId, -1);
        if (id < 0 || id >= idLimit || !((idBits[id >> 3] >> (id & 7)) & 1)) continue;
        rowBits[r >> 3] |= BYTE(1u << (r & 7));
    }
}

// ---- order ------------------------------------------------------------------

int32_t CHaikuTable::Sort(int32_t key, int32_t descending)
{
    // Returns 1 when sorted, also for an empty table, and 0 for an unknown key or a lack of
    // memory.
    uint32_t field;
    int32_t length, kind;
    switch (key) {
    case kSortByText: field = kHaikuText, length = 60, kind = 1; break;
    case kSortBySeason: field = kHaikuSeason, length = 4, kind = 0; break;
    case kSortByAuthor: field = kHaikuAuthor, length = 250, kind = 1; break;
    case kSortByDate: field = kHaikuDate, length = 8, kind = 0; break;
    case kSortByPlace: field = kHaikuPlace, length = 250, kind = 1; break;
    case kSortBySubject: field = kHaikuSubject, length = 250, kind = 1; break;
    default: return 0;
    }
    KeySpec keys[] = {{0, length, kind, descending ? 1 : 0}, {-1, 0, 0, 0}};
    const int32_t n = Count();
    if (n == 0) return 1;

    // Chains as the layout shows them now: a head and the derived records
    // behind it. Only the heads are sorted; each takes its chain along.
    const size_t origBytes = size_t(n) * sizeof(ZfvEntry);
    CByteBuffer memory;
    // One block holds the sort items, a copy of the index and one flag byte per row. The flags
    // come last so that their odd length cannot misalign the structures.
    if (!memory.Alloc(int32_t(origBytes + size_t(n) + size_t(n) * sizeof(SortItem)))) {
        for (int32_t r = 0; r < n; ++r) SetRowInt(r, kHaikuScratchRow, r);
        return 0;
    }
    SortItem* items = reinterpret_cast<SortItem*>(memory.Data());
    ZfvEntry* orig = reinterpret_cast<ZfvEntry*>(memory.Data() + size_t(n) * sizeof(SortItem));
    BYTE* derived = memory.Data() + size_t(n) * sizeof(SortItem) + origBytes;
    // The key field, field 1 and the parent link, in key order.
    uint32_t wanted[3] = {kHaikuScratchRow, field, kHaikuParentId};
    int32_t at[3] = {0, 1, 2};  // scratch row, key field, parent link
    // Only the text, field 0, comes before the scratch field. Then wanted is {0, 1, 99} and at is
    // {1, 0, 2}, so bytes[at[1]] is the sort key in either case.
    if (field < kHaikuScratchRow) {
        wanted[0] = field, wanted[1] = kHaikuScratchRow;
        at[0] = 1, at[1] = 0;
    }
    // Field 1 holds the row before the sort. It is written in place during
    // the one visit to each record that also takes the key; a record without
    // the field is stored again, which can move every record, so then the
    // field is written row by row first and the records visited again.
    int32_t heads = 0;
    for (int pass = 0; pass < 2; ++pass) {
        ZfvEntry* e = records_.GetIndex()->Entries();
        BYTE* data = records_.GetData();
        bool stored = false;
        heads = 0;
        for (int32_t r = 0; r < n; ++r) {
            if (r + 12 < n) __builtin_prefetch(data + e[r + 12].offset);  // latency, not work, bounds this walk
            BYTE* image = data + e[r].offset;
            const BYTE* bytes[3];
            uint32_t lengths[3];
            RecordImageFields(image, e[r].size, wanted, 3, bytes, lengths);
            if (pass == 0) {
                if (bytes[at[0]] && lengths[at[0]] == 4 && e[r].key == uint32_t(r)) {
                    std::memcpy(const_cast<BYTE*>(bytes[at[0]]), &r, 4);
                } else {
                    stored = true;
                    break;
                }
            }
            derived[r] = bytes[at[2]] ? 1 : 0;
            // Row 0 is taken as a head even if it is derived. Otherwise a run at the very top
            // would belong to no item and be lost when the index is rebuilt.
            if (r > 0 && derived[r]) continue;
            items[heads++] = SortItem{e[r].offset, e[r].size, r, bytes[at[1]], int32_t(bytes[at[1]] ? lengths[at[1]] : 0)};
        }
        if (!stored) break;
        for (int32_t r = 0; r < n; ++r) SetRowInt(r, kHaikuScratchRow, r);
    }
    ZfvEntry* e = records_.GetIndex()->Entries();
    std::memcpy(orig, e, origBytes);
    // Bytes past the longest field are zero in every key, so the key need
    // not reach further; equal keys then stop early instead of running
    // through the padding.
    int32_t longest = 1;
    for (int32_t i = 0; i < heads; ++i)
        if (items[i].keyLength > longest) longest = items[i].keyLength;
    if (kind == 1 && longest < length) keys[0].length = longest;
    CRadixSorter sorter;
    // Nothing in the index has been moved yet, so a failed sort leaves the old order whole.
    if (heads > 1 && !sorter.SortItems(items, heads, keys)) return 0;

    int32_t pos = 0;
    for (int32_t i = 0; i < heads; ++i) {
        // level is the head's old row. With B at row 0, its derived haiku at 1 and A at 2, the
        // heads sort as 2, 0 and the rebuilt order is 2, 0, 1. Reading from orig is needed because
        // e is overwritten along the way.
        int32_t r = items[i].level;
        do {
            e[pos] = orig[r];
            e[pos].key = uint32_t(pos);
            ++pos;
            ++r;
        } while (r < n && derived[r]);
    }
    return 1;
}

int32_t CHaikuTable::PlaceDerived(int32_t parentRow, int32_t newRow, int32_t parentId)
{
    (void)parentId;  // the chain is the run of derived records behind the parent
    const int32_t n = Count();
    // Rows that do not fit, among them a parent at or behind the new row, leave the order alone
    // and return newRow.
    if (newRow < 0 || newRow >= n || parentRow < 0 || parentRow >= newRow) return newRow;
    int32_t i = parentRow + 1;
    while (i < newRow && IsDerivedAt(i)) ++i;
    if (i == newRow) return i;
    ZfvEntry* e = records_.GetIndex()->Entries();
    const ZfvEntry moving = e[newRow];
    // With parent 2, its derived haiku at 3 and the new one at 6, i is 4: rows 4 and 5 move to 5
    // and 6, and the new haiku lands at 4. Only the keys from i to newRow need renumbering.
    std::memmove(e + i + 1, e + i, size_t(newRow - i) * sizeof(ZfvEntry));
    e[i] = moving;
    for (int32_t p = i; p <= newRow; ++p) e[p].key = uint32_t(p);
    return i;
}

int32_t CHaikuTable::SetReindexMark()
{
    const int32_t one = 1;
    return records_.Set(kReindexMarkKey, 4, &one);
}

// Reading the mark also removes it, so a second call returns 0 until it is set again.
int32_t CHaikuTable::TakeReindexMark()
{
    int32_t found = 0;
    records_.Get(kReindexMarkKey, &found);
    if (!found) return 0;
    records_.Delete(kReindexMarkKey);
    return 1;
}

// The merge cannot stop half-way: its walks give signs of progress (an
// import's worker runs it, and the session's end waits for it).
void CHaikuTable::MergeDuplicates(MergeCallback callback, void* context)
{
    const int32_t n = Count();
    if (n < 2) return;
    for (int32_t r = 0; r < n;)
        for (const int64_t end = ProgressDlgSignBlock(r, n); r < end; ++r) SetRowInt(r, kHaikuScratchRow, r);

    const int32_t entries = records_.GetIndex()->GetCount();
    CByteBuffer memory;
    if (!memory.Alloc(int32_t(size_t(n) * sizeof(SortItem) + size_t(entries)))) return;
    SortItem* items = reinterpret_cast<SortItem*>(memory.Data());
    BYTE* drop = memory.Data() + size_t(n) * sizeof(SortItem);
    // Taken after the scratch rows are written, because SetRowInt can store records again and move
    // both index and data.
    const ZfvEntry* e = records_.GetIndex()->Entries();
    const BYTE* data = records_.GetData();
    // Texts are compared whole, so the sort key covers the longest one: two
    // equal texts then always end up neighbours.
    int32_t keyLength = 60;
    for (int32_t r = 0; r < n;) {
        for (const int64_t end = ProgressDlgSignBlock(r, n); r < end; ++r) {
            const BYTE* bytes = nullptr;
            uint32_t len = 0;
            RecordImageField(data + e[r].offset, e[r].size, kHaikuText, &bytes, &len);
            items[r] = SortItem{e[r].offset, e[r].size, r, bytes, int32_t(len)};
            if (int32_t(len) > keyLength) keyLength = len > uint32_t(kMaxKeyLength) ? kMaxKeyLength : int32_t(len);
        }
    }
    const KeySpec keys[] = {{0, keyLength, 1, 0}, {-1, 0, 0, 0}};
    CRadixSorter sorter;
    if (!sorter.SortItems(items, n, keys)) return;
    int32_t base = 0;
    bool any = false;
    for (int32_t i = 1; i < n;) {
        for (const int64_t end = ProgressDlgSignBlock(i, n); i < end; ++i) {
            if (!sameText(items[i].key, items[i].keyLength, items[base].key, items[base].keyLength)) {
                base = i;
                continue;
            }
            // base is the first of a run of equal texts and the one that stays. The callback gets
            // its row and the dropped row, both numbered as before the removal, while both records
            // still exist. It must not store into this table, as the sort items point into its
            // data.
            if (callback) callback(items[base].level, items[i].level, context);
            drop[items[i].level] = 1;
            any = true;
        }
    }
    if (!any) return;
    RemoveEntriesAt(&records_, drop);
    ProgressDlgBeat();
    RenumberRows();
}

// ---- single records -----------------------------------------------------------

int32_t CHaikuTable::GetRow(CZfvTable* out, int32_t row) const
{
    if (!out || PositionOfRow(row) < 0) return 0;
    return records_.GetTable(uint32_t(row), out) ? 1 : 0;
}

int32_t CHaikuTable::Append(const CZfvTable* record)
{
    if (!record) return 0;
    // The new record takes the row count as its key, 4 after rows 0..3. The mark is not part of
    // that count, so it is not overwritten.
    return records_.SetTable(uint32_t(Count()), record) == 0 ? 1 : 0;
}

void CHaikuTable::DistinctAuthors(CZfvTable* list, int32_t value)
{
    CKeyList keys;
    keys.Attach(list);
    if (!list) return;
    const int32_t n = Count();
    // Only the first haiku of each author goes into the list: the stable
    // sort and the drop of equal neighbours below would keep just that one.
    // A text the sort key cannot cover whole is added every time, as equal
    // ones need not end up neighbours.
    std::unordered_set<std::string_view> seen;
    std::string author;
    for (int32_t r = 0; r < n; ++r) {
        const BYTE* image;
        uint32_t size;
        if (!RowImage(r, &image, &size)) continue;
        if (RecordImageInt(image, size, kHaikuStatus, 0) != kStatusIndexed) continue;
        uint32_t len;
        const char* text = RecordImageText(image, size, kHaikuAuthor, &len);
        const std::string_view name(text, strnlen(text, len));
        if (name.size() < size_t(kMaxKeyLength) && !seen.insert(name).second) continue;
        author.assign(name);
        keys.Add(r, value, author.c_str());
    }
    // Equal authors become neighbours only through the sort, so the drop must come second.
    keys.Sort(0);
    keys.DropAdjacentEqual();
}

// ---- CKeyList -------------------------------------------------------------------

void CKeyList::Attach(CZfvTable* table)
{
    table_ = table;
    // Whatever the table held is discarded; the list keeps only the pointer, so the table must
    // outlive it.
    if (table_) table_->Reset();
}

int32_t CKeyList::Add(int32_t row, int32_t value, const char* text)
{
    if (!table_) return 0;
    if (!text) text = "";
    const size_t len = std::strlen(text);
    if (len + 9 > size_t(INT32_MAX)) return 0;
    CByteBuffer entry;
    if (!entry.Alloc(int32_t(len + 9))) return 0;
    std::memcpy(entry.Data(), &row, 4);
    std::memcpy(entry.Data() + 4, &value, 4);
    std::memcpy(entry.Data() + 8, text, len + 1);
    // An entry is the row, the value and the text with its NUL, so "ab" takes 4 + 4 + 3 = 11
    // bytes. The count serves as the next key, which is free only while the keys run without gaps;
    // DropAdjacentEqual restores that by renumbering.
    return table_->Set(uint32_t(table_->GetCount()), int32_t(len + 9), entry.Data()) == 0 ? 1 : 0;
}

int32_t CKeyList::AppendValues(const CZfvTable* other)
{
    return table_ ? table_->AppendValues(other) : 0;
}

// Mode 0 orders by text, mode 1 by value, then row, then text; the offsets 8, 4 and 0 follow the
// layout written by Add. Any other mode does nothing.
void CKeyList::Sort(int32_t mode)
{
    if (!table_ || !table_->IsCreated() || (mode != 0 && mode != 1)) return;
    // Authors are at most 250 bytes as entered; a longer one (an imported
    // notebook) is compared whole, so equal texts stay neighbours.
    int32_t textLength = 250;
    const CZfvIndex* index = table_->GetIndex();
    for (int32_t i = 0; i < index->GetCount(); ++i) {
        const int32_t size = int32_t(index->EntryAt(i)->size) - 8;
        if (size > textLength) textLength = size > kMaxKeyLength ? kMaxKeyLength : size;
    }
    if (mode == 0) {
        const KeySpec keys[] = {{8, textLength, 1, 0}, {-1, 0, 0, 0}};
        table_->Sort(-1, keys);
    } else {
        const KeySpec keys[] = {{4, 4, 0, 0}, {0, 4, 0, 0}, {8, textLength, 1, 0}, {-1, 0, 0, 0}};
        table_->Sort(-1, keys);
    }
}

// Drops each entry whose text equals that of the last one kept, so the first row and value of a
// run survive. Only neighbours are compared: a, a, b, a leaves a, b, a, and a list without repeats
// needs Sort(0) first.
void CKeyList::DropAdjacentEqual()
{
    if (!table_ || !table_->IsCreated()) return;
    const CZfvIndex* index = table_->GetIndex();
    const int32_t n = index->GetCount();
    if (n < 2) {
        table_->Compact();
        table_->Renumber();
        return;
    }
    CByteBuffer flags;
    // Without memory for the flags the list stays complete, repeats included.
    if (!flags.Alloc(n)) return;
    const BYTE* data = table_->GetData();
    auto textOf = [&](int32_t i, const BYTE** p, int32_t* len) {
        const ZfvEntry* e = index->EntryAt(i);
        *p = e->size > 8 ? data + e->offset + 8 : nullptr;
        *len = e->size > 8 ? int32_t(e->size) - 8 : 0;
    };
    int32_t kept = 0;
    bool any = false;
    for (int32_t i = 1; i < n; ++i) {
        const BYTE *a, *b;
        int32_t la, lb;
        textOf(i, &a, &la);
        textOf(kept, &b, &lb);
        if (sameText(a, la, b, lb)) {
            flags.Data()[i] = 1;
            any = true;
        } else {
            kept = i;
        }
    }
    if (any) RemoveEntriesAt(table_, flags.Data());
    table_->Compact();
    table_->Renumber();
}
