#include "data/SearchIndex.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/core/ByteBuffer.h"
#include "base/core/FileList.h"
#include "base/core/ProgressDlg.h"
#include "base/core/RadixSorter.h"
#include "base/core/WinFile.h"
#include "data/HaikuRecord.h"
#include "data/HaikuTable.h"
#include "data/ListFilter.h"
#include "data/RecordImage.h"
#include "data/SD_honbun.h"
#include "data/SearchIndexText.h"
#include "data/Settings.h"
#include "platform/fs/Fs.h"

namespace {

SearchIndexFiles g_open;
SearchIndexFiles g_converter;

constexpr int32_t kEmptyDateListBytes = 40000;
constexpr uint64_t kSeasonFileRoom = 0x100010;

const KeySpec kById[] = {{4, 4, 0, 0}, {-1, 0, 0, 0}};
const KeySpec kByKey[] = {{0, 4, 0, 0}, {-1, 0, 0, 0}};

int32_t wordCode(int32_t index, int32_t code) { return 100000 + 10000 * index + code; }

std::string join(const char* folder, const char* name)
{
    std::string path = folder ? folder : "";
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

void wordName(char* out, int32_t index) { std::snprintf(out, 8, "%03d", index); }

// Removes a file before it is written anew (a read-only one made writable).
void clearFile(const std::string& path)
{
    pfs::makeWritable(path);
    pfs::removeFile(path);
}

bool sortDates(CSortedArray& dates, const KeySpec* keys)
{
    if (!dates.GetBuffer() || dates.GetCount() < 2) return true;
    CRadixSorter sorter;
    return sorter.Sort(dates.GetBuffer(), dates.GetCount(), int32_t(sizeof(DateListEntry)), keys) != 0;
}

}  // namespace

uint32_t DateListKey(const CDateTime& date)
{
    return uint32_t(date.year) * 65536u + uint32_t(date.month) * 256u + uint32_t(date.day);
}

// ---- the structures --------------------------------------------------------------

SearchIndexFiles::SearchIndexFiles() : dates_(100) { std::memset(seasons_, kSeasonNone, sizeof seasons_); }

SearchIndexFiles::~SearchIndexFiles() = default;

int32_t SearchIndexFiles::Load(const char* folder)
{
    for (int32_t i = 0; i < kWordIndexCount; ++i) {
        const int32_t rc = loadWord(folder, i);
        if (rc != 0) return rc;
    }
    return loadLists(folder, true);
}

int32_t SearchIndexFiles::LoadSideBySide(const char* folder, bool noteForChecks)
{
    // The haiku text index, the largest, on a worker; the others here.
    int32_t rc[kWordIndexCount] = {};
    std::thread worker;
    try {
        worker = std::thread([this, folder, &rc] { rc[0] = loadWord(folder, 0); });
    } catch (const std::system_error&) {
        rc[0] = loadWord(folder, 0);
    }
    for (int32_t i = 1; i < kWordIndexCount; ++i) rc[i] = loadWord(folder, i);
    const int32_t lists = loadLists(folder, noteForChecks);
    if (worker.joinable()) worker.join();
    for (int32_t code : rc)
        if (code != 0) return code;
    return lists;
}

int32_t SearchIndexFiles::loadWord(const char* folder, int32_t i)
{
    char name[8];
    wordName(name, i);
    const int32_t rc = words_[i].Open(folder, name);
    wordsFound_[i] = {rc == 1110 || rc == 1111, words_[i].GetAttr(1), words_[i].LengthCount()};
    return rc == 99 || rc > 1111 ? wordCode(i, rc) : 0;
}

void SearchIndexFiles::noteDateIds()
{
    dateIdCount_ = 0;
    dateIdsOnce_ = true;
    dateIdsNoted_ = (dateIds_.GetBuffer() || dateIds_.Create(kIdSetBytes)) && dateIds_.ClearAll();
    if (!dateIdsNoted_ || !dates_.GetBuffer()) return;
    const auto* entries = reinterpret_cast<const DateListEntry*>(dates_.GetBuffer());
    BYTE* bits = dateIds_.GetBuffer();
    const int32_t n = dates_.GetCount();
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t id = uint32_t(entries[i].id);
        if (id >= uint32_t(kIdSetBytes) * 8 || (bits[id >> 3] >> (id & 7)) & 1) {
            dateIdsOnce_ = false;
            continue;
        }
        bits[id >> 3] |= BYTE(1u << (id & 7));
        ++dateIdCount_;
    }
}

int32_t SearchIndexFiles::loadLists(const char* folder, bool noteIds)
{
    dateIdsNoted_ = false;
    datesCut_ = false;
    switch (dates_.LoadFile(join(folder, "006.fixlist").c_str(), int32_t(sizeof(DateListEntry)))) {
    case 0:
        // The loaded array holds the whole file: a part entry at its end
        // shows as a capacity that is no whole number of entries.
        datesCut_ = dates_.GetCapacity() % int32_t(sizeof(DateListEntry)) != 0;
        break;
    case 3: return 160001;
    case 4: return 160002;
    default:
        if (!dates_.Setup(nullptr, kEmptyDateListBytes, int32_t(sizeof(DateListEntry)), 0)) return 160003;
        break;
    }
    if (noteIds) noteDateIds();

    std::memset(seasons_, kSeasonNone, sizeof seasons_);
    seasonsShort_ = true;
    {
        CWinFile f;
        if (f.Open(join(folder, "007.byte").c_str(), 2)) {
            const int32_t got = f.Read(seasons_, kSeasonByteCount);
            if (got < 0) return 170001;
            seasonsShort_ = got < kSeasonByteCount;
        }
    }

    switch (entryFlags_.Load(join(folder, "008.bitsw").c_str())) {
    case 0: break;
    case 3: return 180001;
    case 4: return 180002;
    default:
        if (!entryFlags_.Create(kIdSetBytes)) return 180003;
        break;
    }
    switch (publishedFlags_.Load(join(folder, "009.bitsw").c_str())) {
    case 0: break;
    case 3: return 190001;
    case 4: return 190002;
    default:
        if (!publishedFlags_.Create(kIdSetBytes)) return 190003;
        break;
    }
    return 0;
}

int32_t SearchIndexFiles::Save(const char* folder)
{
    MakeFolderPath(folder, nullptr, nullptr, nullptr);

    char name[8];
    for (int32_t i = 0; i < kWordIndexCount; ++i) {
        wordName(name, i);
        const int32_t rc = words_[i].Save(folder, name);
        if (rc == 99 || rc > 1121) return wordCode(i, rc);
    }

    std::string path = join(folder, "006.fixlist");
    clearFile(path);
    switch (dates_.SaveFile(path.c_str())) {
    case 0:
    case 1:
    case 2: break;  // an empty list writes no file
    case 3: return 160001;
    case 4: return 160002;
    default: return 160003;
    }

    path = join(folder, "007.byte");
    clearFile(path);
    if (IsDiskFreeSpaceAvailable() && GetDiskFreeBytes(path.c_str()) < kSeasonFileRoom) return 170003;
    {
        CWinFile f;
        if (!f.Open(path.c_str(), 3)) return 170001;
        if (!f.Write(seasons_, kSeasonByteCount)) return 170002;
    }

    path = join(folder, "008.bitsw");
    clearFile(path);
    switch (entryFlags_.Save(path.c_str())) {
    case 0:
    case 1: break;  // a set without buffer writes no file
    case 2: return 180001;
    case 3: return 180002;
    case 4: return 180003;
    default: return 180004;
    }

    path = join(folder, "009.bitsw");
    clearFile(path);
    switch (publishedFlags_.Save(path.c_str())) {
    case 0:
    case 1: break;
    case 2:
    case 3: return 190001;
    case 4: return 190002;
    default: return 190003;
    }
    return 0;
}

int32_t SearchIndexFiles::Reset()
{
    for (CTextIndex& w : words_) w.Close();
    if (!dates_.Setup(nullptr, kEmptyDateListBytes, int32_t(sizeof(DateListEntry)), 0)) return 160003;
    std::memset(seasons_, kSeasonNone, sizeof seasons_);
    if (!entryFlags_.Create(kIdSetBytes)) return 180003;
    if (!publishedFlags_.Create(kIdSetBytes)) return 190003;
    return 0;
}

SearchIndexFiles* OpenNotebookIndex() { return &g_open; }
SearchIndexFiles* ConverterIndex() { return &g_converter; }

// ---- the update -------------------------------------------------------------------

namespace {

// What the update does with one record once the indexes are finished.
struct Pending {
    int32_t row;
    int32_t id;          // the record's id (new or kept)
    int32_t status;      // status to write: 0 indexed, 3 retired
    bool newId;          // the id was given in this run
    bool setParent;      // write parentId as the record's parent id
    int32_t parentId;
    int32_t markRow;     // row that gets the has-derived mark, -1 none
};

// A record the run takes, as the walk over the table found it.
struct Work {
    int32_t row;
    int32_t status;      // 1 changed, 2 new, 4 to be retired
    int32_t id;          // the stored id (-1 none)
    int32_t headRow;     // the nearest row above that is not derived, -1 none
    int32_t headId;      // its stored id
    bool derived;        // the record has a parent id field
    bool noParent;       // derived, with parent id -1
    bool headHasDerived; // the head row has the has-derived field
};

// What an indexed record leaves in the season bytes and the flag sets.
struct IdValues {
    int32_t id;
    uint8_t season;
    bool entries;
    bool published;
};

// One column text at a time, on library memory; every growth is checked.
class ColumnText {
public:
    void Reset() { length_ = 0; }
    bool Append(const char* text, uint32_t n)
    {
        const int64_t need = int64_t(length_) + n + 1;
        if (need > INT32_MAX) return false;
        if (need > buffer_.Size()) {
            const int64_t grown = std::max<int64_t>(need, 2 * int64_t(buffer_.Size()) + 256);
            CByteBuffer bigger(int32_t(std::min<int64_t>(grown, INT32_MAX)));
            if (!bigger.Data()) return false;
            if (length_ > 0) std::memcpy(bigger.Data(), buffer_.Data(), size_t(length_));
            buffer_ = std::move(bigger);
        }
        std::memcpy(buffer_.Data() + length_, text, n);
        length_ += int32_t(n);
        buffer_.Data()[length_] = 0;
        return true;
    }
    const char* Text()
    {
        if (!buffer_.Data()) return "";
        buffer_.Data()[length_] = 0;
        return reinterpret_cast<const char*>(buffer_.Data());
    }

private:
    CByteBuffer buffer_;
    int32_t length_ = 0;
};

// A stored record's fields as columnPieces reads them, in place from the
// record's image, one look-up per field.
struct ImageFields {
    const BYTE* image;
    uint32_t size;
    const char* Text(uint32_t key, uint32_t* length) const { return RecordImageText(image, size, key, length); }
    bool Field(uint32_t key, const BYTE** bytes, uint32_t* length) const
    {
        return RecordImageField(image, size, key, bytes, length);
    }
};

// The column text of word index i whole. False when memory ran out.
bool columnText(const BYTE* image, uint32_t size, int32_t index, ColumnText& out)
{
    out.Reset();
    return columnPieces(ImageFields{image, size}, 1u << index,
                        [&out](int32_t, const char* t, uint32_t n) { return out.Append(t, n); });
}

// One run of the update. The word indexes are built in place (a build
// keeps the loaded index searchable until it is finished); the date list,
// season bytes and flags are prepared aside and put in only when all six
// word indexes are finished; the records' ids, links and statuses are
// written last, in place. A failure before that leaves the structures as
// they were, except the word indexes already finished, from which the ids
// given in this run are taken out again.
class IndexUpdate {
public:
    // openNotebook: the table is the open notebook's (list filter, progress
    // window, index-dirty and data-changed flags, cursors).
    IndexUpdate(SearchIndexFiles& ix, CHaikuTable* table, bool openNotebook)
        : ix_(ix), table_(table), open_(openNotebook)
    {
    }

    int32_t Run()
    {
        const int32_t rc = RunSteps();
        if (rc != 0) {
            RollBack();
            if (open_) table_->SetChanged(1);
            // Stopped: the next open runs the update again.
            if (rc == kIndexUpdateStopped) table_->SetReindexMark();
        }
        if (open_ && written_ > 0) {
            SD_honbun_setchanged(1);
            ForgetWrittenRows();
        }
        return rc;
    }

private:
    int32_t RunSteps()
    {
        table_->TakeReindexMark();

        if (!ix_.EntryFlags().GetBuffer() && !ix_.EntryFlags().Create(kIdSetBytes)) return 180003;
        if (!ix_.PublishedFlags().GetBuffer() && !ix_.PublishedFlags().Create(kIdSetBytes)) return 190003;

        if (!drop_.Create(kIdSetBytes)) return 200001;
        if (!inUse_.Create(kIdSetBytes)) return 200002;
        if (!given_.Create(kIdSetBytes)) return 200002;
        if (!ScanRows() || Stopping()) return kIndexUpdateStopped;
        const bool dropping = drop_.FirstSet() >= 0;

        for (int32_t i = 0; i < kWordIndexCount; ++i) {
            const int32_t rc = ix_.Word(i).BeginBuild(5000, 5000, 0, nullptr);
            if (rc) return wordCode(i, rc);
        }
        if (dropping) {
            for (int32_t i = 0; i < kWordIndexCount; ++i) {
                const int32_t rc = ix_.Word(i).RemoveRecords(&drop_);
                if (rc) return wordCode(i, rc);
            }
        }
        if (int32_t rc = IndexRecords()) return rc;

        for (int32_t i = 0; i < kWordIndexCount; ++i) {
            const int32_t rc = ix_.Word(i).FinishBuild();
            if (rc) return wordCode(i, rc);
            finished_ = i + 1;
            if (Stopping()) return kIndexUpdateStopped;
        }
        if (int32_t rc = BuildDates(dropping)) return rc;
        // The last point to stop at: from here on the records are written.
        if (Stopping()) return kIndexUpdateStopped;

        PutStructures(dropping);

        if (int32_t rc = Prepare()) return rc;
        const int64_t pending = int64_t(pending_.size());
        for (int64_t k = 0; k < pending;) {
            for (const int64_t end = ProgressDlgSignBlock(k, pending); k < end; ++k) {
                const Pending& p = pending_[size_t(k)];
                if (int32_t rc = Write(p)) return rc;
                if (p.newId) {
                    given_.Clear(p.id);
                    if (open_) AddToFilter(p.id);
                }
                if (p.status == kStatusDeleted && open_) RemoveFromFilter(p.id);
            }
        }
        if (open_) SD_honbun_clearindexdirty();
        return 0;
    }

    // The program is ending: an update of the open notebook gives up at its
    // next safe point (before any record is written).
    // Every look is a sign of progress, also where the run does not stop
    // (an update of a notebook that is not open).
    bool Stopping() const { return ProgressDlgStopPoint() != 0 && open_; }
    // The next block of a walk before the writes (ProgressDlgLookBlock);
    // *stop: the run is to give up.
    int64_t StopBlock(int64_t i, int64_t n, bool* stop) const
    {
        const int64_t end = ProgressDlgLookBlock(i, n, stop);
        *stop = *stop && open_;
        return end;
    }

    // One walk over the stored records, reading only what tells whether a
    // record takes part: the ids in use and those whose index entries go
    // (what CHaikuTable::CollectIndexIds gives), and the records of the run
    // in row order, each with the nearest row above it that is not derived.
    // The records lie all over the table's block and each would be a wait
    // for memory, so the walk runs ahead of itself: 16 rows ahead it asks
    // for a record's field list, 8 rows ahead it finds the four fields
    // there and asks for their values. False when the program's end
    // stopped it (what it found is then left unused).
    bool ScanRows()
    {
        static_assert(kHaikuId < kHaikuStatus && kHaikuStatus < kHaikuHasDerived &&
                      kHaikuHasDerived < kHaikuParentId);
        static const uint32_t keys[] = {kHaikuId, kHaikuStatus, kHaikuHasDerived, kHaikuParentId};
        struct Ahead {
            const BYTE* image;
            uint32_t size;
            bool readable;
            const BYTE* bytes[4];
            uint32_t lengths[4];
        };
        constexpr int32_t kRing = 32, kFar = 16, kNear = 8;
        Ahead ring[kRing];
        const int32_t count = table_->Count();
        auto locate = [&](int32_t row) {
            Ahead& a = ring[uint32_t(row) % kRing];
            a.readable = table_->RowImage(row, &a.image, &a.size);
            if (!a.readable) return;
            const uint32_t span = std::min<uint32_t>(a.size, 192);
            for (uint32_t off = 0; off < span; off += 64) __builtin_prefetch(a.image + off);
            if (span > 0) __builtin_prefetch(a.image + span - 1);
        };
        auto find = [&](int32_t row) {
            Ahead& a = ring[uint32_t(row) % kRing];
            if (!a.readable) return;
            RecordImageFields(a.image, a.size, keys, 4, a.bytes, a.lengths);
            for (const BYTE* v : a.bytes)
                if (v) __builtin_prefetch(v);
        };
        for (int32_t row = 0; row < kFar && row < count; ++row) locate(row);
        for (int32_t row = 0; row < kNear && row < count; ++row) find(row);

        Work head{-1, 0, -1, -1, -1, false, false, false};
        bool stopped = false;  // the work ends at the first unreadable row
        for (int32_t row = 0; row < count;) {
            bool stop;
            const int32_t blockEnd = int32_t(StopBlock(row, count, &stop));
            if (stop) return false;
            for (; row < blockEnd; ++row) {
                if (row + kFar < count) locate(row + kFar);
                if (row + kNear < count) find(row + kNear);
                const Ahead& a = ring[uint32_t(row) % kRing];
                if (!a.readable) {
                    stopped = true;
                    continue;
                }
                auto intAt = [&](int k, int32_t missing) {
                    int32_t v = missing;
                    if (a.bytes[k] && a.lengths[k] >= 4) std::memcpy(&v, a.bytes[k], 4);
                    return v;
                };
                const bool hasStatus = a.bytes[1] && a.lengths[1] >= 4;
                const int32_t status = intAt(1, kStatusIndexed);
                const int32_t id = intAt(0, -1);
                if (status == kStatusChanged || status == kStatusDeletePending) drop_.Set(id);
                if (id != -1) inUse_.Set(id);
                if (stopped) continue;

                // A record without a status counts as new for the run.
                const int32_t runStatus = hasStatus ? status : kStatusNew;
                const bool derived = a.bytes[3] != nullptr;
                if (AwaitsIndex(runStatus)) {
                    Work w{row, runStatus, id, head.row, head.id, derived, false, head.headHasDerived};
                    w.noParent = derived && intAt(3, -1) == -1;
                    work_.push_back(w);
                }
                if (!derived) {
                    head.row = row;
                    head.id = id;
                    head.headHasDerived = a.bytes[2] != nullptr;
                }
            }
        }
        table_->SetChanged(0);
        return true;
    }

    // The date list to be, built once the word indexes are finished: the
    // kept entries of the list (without the dropped ids) and the entries of
    // the indexed records, ascending by key. Equal keys keep the order the
    // list always had: the kept entries first (in id order when ids were
    // dropped, else in their order), then the indexed ones in row order. A
    // list that is sorted already is merged with the few new entries in one
    // pass; any other is sorted whole.
    int32_t BuildDates(bool dropping)
    {
        const CSortedArray& dates = ix_.Dates();
        const int64_t oldCount = dates.GetBuffer() ? dates.GetCount() : 0;
        const int64_t need = (oldCount + int64_t(added_.size())) * 8;
        if (need > INT32_MAX) return 160001;
        CSortedArray& spare = ix_.SpareDates();
        if (spare.GetBuffer() && spare.GetOwnership() == 1 && spare.GetCapacity() >= need &&
            spare.GetElementSize() == int32_t(sizeof(DateListEntry))) {
            dates_.SwapBuffers(spare);
            dates_.SetCount(0);
        } else {
            spare.Free();
            const int64_t room = std::max<int64_t>(kEmptyDateListBytes, need + need / 8);
            if (!dates_.Setup(nullptr, int32_t(std::min<int64_t>(room, INT32_MAX / 8 * 8)), 8, 0)) return 160001;
        }

        DateListEntry* out = reinterpret_cast<DateListEntry*>(dates_.GetBuffer());
        const DateListEntry* old = reinterpret_cast<const DateListEntry*>(dates.GetBuffer());
        bool sorted = true;
        int64_t kept = 0;
        auto keep = [&](const DateListEntry& e) {
            if (!dropping || !drop_.Test(e.id)) std::memcpy(out + kept++, &e, 8);
        };
        for (int64_t i = 0; i < oldCount;) {
            bool stop;
            const int64_t end = StopBlock(i, oldCount, &stop);
            if (stop) return kIndexUpdateStopped;
            if (i == 0) keep(old[i++]);  // the first entry, with none before it
            for (; i < end; ++i) {
                DateListEntry e;
                std::memcpy(&e, old + i, 8);
                if (e.key < old[i - 1].key) sorted = false;
                keep(e);
            }
        }
        auto byKey = [](const DateListEntry& a, const DateListEntry& b) { return a.key < b.key; };

        if (!sorted) {
            // The order a whole sort gives: by id first when ids were
            // dropped, then stably by key with the indexed entries behind.
            dates_.SetCount(int32_t(kept));
            if (dropping && !sortDates(dates_, kById)) return 160001;
            if (!added_.empty()) std::memcpy(out + kept, added_.data(), added_.size() * 8);
            dates_.SetCount(int32_t(kept + int64_t(added_.size())));
            return sortDates(dates_, kByKey) ? 0 : 160001;
        }
        if (dropping) {
            // Each run of equal keys in id order: walked in blocks, and a
            // run out of order sorted by id with looks of its own, however
            // many haiku share its date.
            bool inOrder = true;
            int64_t runStart = 0;
            for (int64_t i = 0; i < kept;) {
                bool stop;
                const int64_t end = StopBlock(i, kept, &stop);
                if (stop) return kIndexUpdateStopped;
                for (; i < end; ++i) {
                    if (i > runStart && out[i].key == out[runStart].key) {
                        if (uint32_t(out[i].id) < uint32_t(out[i - 1].id)) inOrder = false;
                        continue;
                    }
                    if (!inOrder)
                        if (int32_t rc = SortRunById(out + runStart, i - runStart)) return rc;
                    runStart = i;
                    inOrder = true;
                }
            }
            if (!inOrder)
                if (int32_t rc = SortRunById(out + runStart, kept - runStart)) return rc;
        }
        std::stable_sort(added_.begin(), added_.end(), byKey);
        // Merged from the back into the room behind the kept entries: for
        // each indexed entry, the last first, the kept entries above it
        // move up in one piece and it goes in below them (on equal keys the
        // indexed entry goes behind). The kept entries not above the first
        // indexed one stay where they are. Walked in blocks of entries
        // moved or put in.
        const int64_t added = int64_t(added_.size());
        const int64_t staying =
            added > 0 ? std::upper_bound(out, out + kept, added_[0], byKey) - out : kept;
        int64_t a = kept, b = added - 1, w = kept + added;  // [a, kept) moved, [w, ...) final
        int64_t runStart = -1;  // the first kept entry above added_[b], -1 until found
        int64_t left = 0;       // the entries the block has left
        while (b >= 0) {
            if (left == 0) {
                bool stop;
                left = StopBlock(0, a - staying + b + 1, &stop);
                if (stop) return kIndexUpdateStopped;
            }
            if (runStart < 0) runStart = std::upper_bound(out + staying, out + a, added_[size_t(b)], byKey) - out;
            if (a > runStart) {
                const int64_t n = std::min(a - runStart, left);
                a -= n;
                w -= n;
                left -= n;
                std::memmove(out + w, out + a, size_t(n) * 8);
                continue;
            }
            out[--w] = added_[size_t(b--)];
            --left;
            runStart = -1;
        }
        dates_.SetCount(int32_t(kept + added));
        return 0;
    }

    // Sorts n date entries of one key stably by id: a merge sort from the
    // bottom up through a scratch copy, its passes walked in blocks. 0, or
    // kIndexUpdateStopped when the run is to give up, 160001 without memory
    // for the copy.
    int32_t SortRunById(DateListEntry* run, int64_t n)
    {
        if (n < 2) return 0;
        std::vector<DateListEntry> scratch;
        try {
            scratch.resize(size_t(n));
        } catch (const std::bad_alloc&) {
            return 160001;
        }
        DateListEntry* from = run;
        DateListEntry* to = scratch.data();
        for (int64_t width = 1; width < n; width *= 2) {
            // Runs of width from `from` merged pairwise into `to`.
            int64_t lo = 0, mid = std::min(n, width), hi = std::min(n, 2 * width);
            int64_t x = lo, y = mid;
            for (int64_t k = 0; k < n;) {
                bool stop;
                const int64_t end = StopBlock(k, n, &stop);
                if (stop) return kIndexUpdateStopped;
                for (; k < end; ++k) {
                    if (x < mid && (y >= hi || uint32_t(from[y].id) >= uint32_t(from[x].id)))
                        to[k] = from[x++];
                    else
                        to[k] = from[y++];
                    if (k + 1 == hi) {
                        lo = hi;
                        mid = std::min(n, lo + width);
                        hi = std::min(n, lo + 2 * width);
                        x = lo;
                        y = mid;
                    }
                }
            }
            std::swap(from, to);
        }
        if (from != run) std::memcpy(run, from, size_t(n) * sizeof(DateListEntry));
        return 0;
    }

    // The records of the run, in row order: ids given, links found, texts
    // added to the word indexes, dates and values kept for the finish.
    int32_t IndexRecords()
    {
        const int32_t count = table_->Count();
        const int64_t works = int64_t(work_.size());
        for (int64_t k = 0; k < works;) {
            bool stop;
            const int64_t end = StopBlock(k, works, &stop);
            if (stop) return kIndexUpdateStopped;
            for (; k < end; ++k) {
                bool unreadable = false;
                if (int32_t rc = IndexRecord(work_[size_t(k)], count, &unreadable)) return rc;
                if (unreadable) return 0;  // the work ends at the first unreadable row
            }
        }
        return 0;
    }

    // One record of the run (IndexRecords); *unreadable when its row could
    // not be read.
    int32_t IndexRecord(const Work& w, int32_t count, bool* unreadable)
    {
        if (open_) {
            const int32_t position = int32_t(int64_t(w.row) * 100 / count);
            if (position != shown_) {
                ProgressDlgSetPos(position);
                shown_ = position;
            }
        }
        int32_t id = w.id;
        if (w.status == kStatusDeletePending) {
            pending_.push_back({w.row, id, kStatusDeleted, false, false, -1, -1});
            if (!w.derived) lastHeadRow_ = w.row, lastHeadId_ = id;
            return 0;
        }
        const BYTE* image;
        uint32_t size;
        if (!table_->RowImage(w.row, &image, &size)) {
            *unreadable = true;
            return 0;
        }
        if (id < -1 || id >= kSeasonByteCount) id = -1;  // a damaged id: a new one
        Pending p{w.row, id, kStatusIndexed, false, false, -1, -1};
        if (id == -1) {
            id = inUse_.NextClear(nextId_);
            if (id < 0) return 200003;
            inUse_.Set(id);
            given_.Set(id);
            nextId_ = id + 1;
            p.id = id;
            p.newId = true;
        }
        if (w.noParent && w.headRow >= 0) {
            p.setParent = true;
            p.parentId = w.headRow == lastHeadRow_ ? lastHeadId_ : w.headId;
            if (!w.headHasDerived && markedHeadRow_ != w.headRow) {
                p.markRow = w.headRow;
                markedHeadRow_ = w.headRow;
            }
        }
        pending_.push_back(p);
        if (!w.derived) lastHeadRow_ = w.row, lastHeadId_ = id;

        for (int32_t i = 0; i < kWordIndexCount; ++i) {
            if (!columnText(image, size, i, text_)) return 200001;
            const int32_t rc = ix_.Word(i).AddText(text_.Text(), id);
            if (rc) return wordCode(i, rc);
        }
        const BYTE* bytes;
        uint32_t length;
        CDateTime date;
        if (RecordImageField(image, size, kHaikuDate, &bytes, &length) && length >= 8)
            std::memcpy(&date, bytes, 8);
        added_.push_back({DateListKey(date), id});
        values_.push_back({id, uint8_t(RecordImageInt(image, size, kHaikuSeason, kSeasonNone)),
                           RecordImageInt(image, size, kHaikuEntryCount, 0) != 0,
                           RecordImageInt(image, size, kHaikuPublishedCount, 0) != 0});
        return 0;
    }

    // Nothing here can fail: the prepared date list takes the old one's
    // place, the dropped ids lose their season and flags, the indexed ones
    // get theirs.
    void PutStructures(bool dropping)
    {
        ix_.Dates().SwapBuffers(dates_);
        ix_.SpareDates().SwapBuffers(dates_);  // the old list's buffer, for the next run
        dates_.Free();
        uint8_t* seasons = ix_.Seasons();
        if (dropping) {
            for (int32_t id = drop_.NextSet(0); id >= 0; id = drop_.NextSet(id + 1)) {
                seasons[id] = kSeasonNone;
                ix_.EntryFlags().Clear(id);
                ix_.PublishedFlags().Clear(id);
            }
        }
        const int64_t values = int64_t(values_.size());
        for (int64_t k = 0; k < values;) {
            for (const int64_t end = ProgressDlgSignBlock(k, values); k < end; ++k) {
                const IdValues& v = values_[size_t(k)];
                seasons[v.id] = v.season;
                ix_.EntryFlags().Apply(v.id, v.entries ? 1 : 0);
                ix_.PublishedFlags().Apply(v.id, v.published ? 1 : 0);
            }
        }
        put_ = true;
    }

    bool InPlace(int32_t row, uint32_t key) const
    {
        const BYTE* image;
        uint32_t size;
        const BYTE* bytes;
        uint32_t length;
        return table_->RowImage(row, &image, &size) && RecordImageField(image, size, key, &bytes, &length) &&
               length == 4;
    }

    // The writes that may need memory, before any record changes its
    // status: the parents' marks (a derived haiku does stand behind each),
    // and an id, link or status field that is not yet a 4-byte int in its
    // record, stored with the value it is to get (an id or link) or has (a
    // status). None changes what a record means, so a failure here leaves
    // the run to the next update.
    int32_t Prepare()
    {
        const int64_t pending = int64_t(pending_.size());
        for (int64_t k = 0; k < pending;) {
            for (const int64_t end = ProgressDlgSignBlock(k, pending); k < end; ++k) {
                const Pending& p = pending_[size_t(k)];
                if (p.markRow >= 0) {
                    if (table_->SetRowInt(p.markRow, kHaikuHasDerived, 1)) return 5070;
                    ++written_;
                }
                if (!InPlace(p.row, kHaikuId)) {
                    if (table_->SetRowInt(p.row, kHaikuId, p.id)) return 5070;
                    ++written_;
                }
                if (p.setParent && !InPlace(p.row, kHaikuParentId)) {
                    if (table_->SetRowInt(p.row, kHaikuParentId, p.parentId)) return 5070;
                    ++written_;
                }
                if (!InPlace(p.row, kHaikuStatus)) {
                    if (table_->SetRowInt(p.row, kHaikuStatus, table_->RowInt(p.row, kHaikuStatus, kStatusNew)))
                        return 5070;
                    ++written_;
                }
            }
        }
        return 0;
    }

    // The record's id, link and status, in place.
    int32_t Write(const Pending& p)
    {
        if (p.newId && table_->SetRowInt(p.row, kHaikuId, p.id)) return 5070;
        if (p.setParent && table_->SetRowInt(p.row, kHaikuParentId, p.parentId)) return 5070;
        if (table_->SetRowInt(p.row, kHaikuStatus, p.status)) return 5070;
        if (p.status == kStatusDeleted) table_->SetHasDeleted(1);
        ++written_;
        return 0;
    }

    // A cursor that holds a copy of a row written here loads it afresh
    // next time, so no copy from before can be written back over it.
    void ForgetWrittenRows()
    {
        for (CHaikuRecord* cursor : {SD_honbun_editcursor(), SD_honbun_listcursor()}) {
            const int32_t row = int32_t(cursor->GetAttr(2));
            if (row < 0) continue;
            for (const Pending& p : pending_) {
                if (p.row == row || p.markRow == row) {
                    cursor->Clear(0);
                    break;
                }
            }
        }
    }

    // The ids given in this run to records that were not written leave the
    // word indexes already finished and, once they were put in, the date
    // list, season bytes and flags. Needs no memory. The records keep their
    // statuses, so the next update indexes them anew.
    void RollBack()
    {
        if (!given_.GetBuffer() || given_.FirstSet() < 0) return;
        for (int32_t i = 0; i < finished_; ++i) ix_.Word(i).RemoveIndexedRecords(&given_);
        if (!put_) return;
        CSortedArray& dates = ix_.Dates();
        if (dates.GetBuffer()) {
            BYTE* data = dates.GetBuffer();
            const int32_t n = dates.GetCount();
            int32_t kept = 0;
            for (int32_t i = 0; i < n; ++i) {
                DateListEntry e;
                std::memcpy(&e, data + int64_t(i) * 8, 8);
                if (given_.Test(e.id)) continue;
                if (kept != i) std::memcpy(data + int64_t(kept) * 8, &e, 8);
                ++kept;
            }
            dates.SetCount(kept);
        }
        for (int32_t id = given_.NextSet(0); id >= 0; id = given_.NextSet(id + 1)) {
            ix_.Seasons()[id] = kSeasonNone;
            ix_.EntryFlags().Clear(id);
            ix_.PublishedFlags().Clear(id);
        }
    }

    SearchIndexFiles& ix_;
    CHaikuTable* table_;
    bool open_;
    CBitSet drop_;
    CBitSet inUse_;
    CBitSet given_;  // ids given in this run and not yet written
    CSortedArray dates_{100};
    std::vector<Work> work_;
    std::vector<Pending> pending_;
    std::vector<DateListEntry> added_;
    std::vector<IdValues> values_;
    // IndexRecords' walk: the search for a free id starts at nextId_; the
    // last record of the run that is not derived and the id it has now; the
    // row that got the has-derived mark; the position shown.
    int32_t nextId_ = 0;
    int32_t lastHeadRow_ = -1;
    int32_t lastHeadId_ = -1;
    int32_t markedHeadRow_ = -1;
    int32_t shown_ = -1;
    ColumnText text_;
    int32_t finished_ = 0;
    int32_t written_ = 0;
    bool put_ = false;
};

std::atomic<int32_t> g_workerResult{0};

// The worker of an update under the progress window: waits for the window,
// updates, leaves its code and closes the window. The end's stop ends the
// wait too: after the display's end the window never opens, and the update
// then stops at its first look.
void UpdateSearchIndexThread(std::atomic<int>* ran, const std::atomic<int>* cancel)
{
    ProgressDlgWaitOpen(cancel);
    ran->store(1);
    g_workerResult.store(UpdateSearchIndex());
    ProgressDlgClose();
}

int32_t isDirty() { return SD_honbun_info(3) != 0 ? 1 : 0; }

}  // namespace

// ---- the open notebook ---------------------------------------------------------

int32_t LoadSearchIndex() { return g_open.Load(GetSettingText(kSetNotebookIndexFolder)); }

int32_t SaveSearchIndex(const char* folder) { return g_open.Save(folder); }

int32_t ResetSearchIndex() { return g_open.Reset(); }

int32_t UpdateSearchIndex()
{
    IndexUpdate update(g_open, SD_honbun_table(), true);
    return update.Run();
}

int32_t UpdateSearchIndexWithProgress(uiport::WindowHandle parent, const char* title,
                                      const char* text, int icon)
{
    if (SD_honbun_info(5) <= kIndexProgressThreshold) return UpdateSearchIndex();
    std::atomic<int> ran{0};
    std::atomic<int> cancel{0};
    g_workerResult.store(0);
    ProgressDlgSetFontSize(14);
    ProgressDlgRunWorker(kRunWritesNotebookWhole, parent, title, text, "しばらくお待ち下さい。", nullptr, icon, 1,
                         1, [&ran, &cancel] { UpdateSearchIndexThread(&ran, &cancel); }, &cancel);
    // Another progress run was active and the worker never started: the
    // update runs here instead of being lost.
    if (!ran.load()) return UpdateSearchIndex();
    return g_workerResult.load();
}

int32_t RunSearchIndexUpdate(uiport::WindowHandle parent, const char* title, const char* text,
                             int icon)
{
    return UpdateSearchIndexWithProgress(parent, title, text, icon);
}

int32_t RebuildSearchIndex(uiport::WindowHandle parent, const char* title, const char* text, int icon)
{
    ResetSearchIndex();
    SD_honbun_setstate(kStatusIndexed, kStatusNew);
    return RunSearchIndexUpdate(parent, title, text, icon);
}

int32_t UpdateSearchIndexIfDirty(uiport::WindowHandle parent, const char* title,
                                 const char* text, int icon)
{
    if (!isDirty()) return 1;
    return UpdateSearchIndexWithProgress(parent, title, text, icon);
}

int32_t UpdateSearchIndexQuiet()
{
    if (!isDirty()) return 1;
    return UpdateSearchIndex();
}

// ---- the data converter ----------------------------------------------------------

int32_t InitIndexBuild() { return g_converter.Reset(); }

int32_t RebuildIndex(const char* bodyPath)
{
    CHaikuTable table;
    if (int32_t rc = table.Load(bodyPath)) return rc;
    table.SetStatus(kStatusIndexed, kStatusNew);
    {
        IndexUpdate update(g_converter, &table, false);
        if (int32_t rc = update.Run()) return rc;
    }
    return table.Save(bodyPath);
}

int32_t SaveIndexFiles(const char* folder) { return g_converter.Save(folder); }
