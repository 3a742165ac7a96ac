#include "data/SearchIndex.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/core/FileList.h"
#include "base/core/ProgressDlg.h"
#include "base/core/RadixSorter.h"
#include "base/core/WinFile.h"
#include "data/HaikuRecord.h"
#include "data/HaikuTable.h"
#include "data/ListFilter.h"
#include "data/RecordImage.h"
#include "data/SD_honbun.h"
#include "data/Settings.h"
#include "platform/fs/Fs.h"

namespace {

SearchIndexFiles g_open;
SearchIndexFiles g_converter;

constexpr int32_t kEmptyDateListBytes = 40000;
constexpr uint64_t kSeasonFileRoom = 0x100010;

const KeySpec kById[] = {{4, 4, 0, 0}, {-1, 0, 0, 0}};
const KeySpec kByKey[] = {{0, 4, 0, 0}, {-1, 0, 0, 0}};

// The column each word index takes its text from.
const int32_t kWordColumns[kWordIndexCount] = {kColumnText,         kColumnEvaluations,
                                               kColumnAuthor,       kColumnPlaceSubject,
                                               kColumnMemo,         kColumnEntryNames};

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
    char name[8];
    for (int32_t i = 0; i < kWordIndexCount; ++i) {
        wordName(name, i);
        const int32_t rc = words_[i].Open(folder, name);
        if (rc == 99 || rc > 1111) return wordCode(i, rc);
    }

    switch (dates_.LoadFile(join(folder, "006.fixlist").c_str(), int32_t(sizeof(DateListEntry)))) {
    case 0: break;
    case 3: return 160001;
    case 4: return 160002;
    default:
        if (!dates_.Setup(nullptr, kEmptyDateListBytes, int32_t(sizeof(DateListEntry)), 0)) return 160003;
        break;
    }

    std::memset(seasons_, kSeasonNone, sizeof seasons_);
    {
        CWinFile f;
        if (f.Open(join(folder, "007.byte").c_str(), 2) && f.Read(seasons_, kSeasonByteCount) < 0) return 170001;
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

// How the update reaches the records of a table: the open notebook through
// its access functions, the converter through cursors of its own.
class RecordAccess {
public:
    virtual ~RecordAccess() = default;
    virtual CHaikuTable* Table() = 0;
    // The cursor the texts are read from, moved to the row.
    virtual CHaikuRecord* Read(int32_t row, int32_t* code) = 0;
    virtual int32_t Commit(const Pending& p) = 0;
    virtual int32_t MarkParent(int32_t row) = 0;
    virtual void CollectIds(CBitSet* drop, CBitSet* inUse) = 0;
    virtual void Added(int32_t) {}
    virtual void Retired(int32_t) {}
    virtual void Progress(int32_t) {}
    virtual void ClearDirty() = 0;
    virtual void SetDirty() = 0;
};

int32_t writeFields(CHaikuRecord* cursor, const Pending& p)
{
    int32_t rc = 0;
    if (p.newId) rc = cursor->SetField(kSetFieldId, &p.id);
    if (!rc && p.setParent) rc = cursor->SetField(kSetFieldParentId, &p.parentId);
    if (!rc) rc = cursor->SetField(kSetFieldStatus, &p.status);
    return rc;
}

class OpenNotebookAccess final : public RecordAccess {
public:
    CHaikuTable* Table() override { return SD_honbun_table(); }
    // Every row is loaded afresh: a cursor that still holds a copy of the
    // row from before (the list's, or one this update wrote through the
    // other cursor) must never write that copy back.
    CHaikuRecord* Read(int32_t row, int32_t* code) override
    {
        SD_honbun_editcursor()->Clear(0);
        *code = SD_honbun_get(row);
        return SD_honbun_editcursor();
    }
    int32_t Commit(const Pending& p) override
    {
        SD_honbun_editcursor()->Clear(0);
        int32_t rc = SD_honbun_get(p.row);
        if (!rc && p.newId) rc = SD_honbun_kosin(kSetFieldId, &p.id);
        if (!rc && p.setParent) rc = SD_honbun_kosin(kSetFieldParentId, &p.parentId);
        if (!rc) rc = SD_honbun_kosin(kSetFieldStatus, &p.status);
        if (!rc) rc = SD_honbun_set(kWriteOverwrite, nullptr);
        return rc;
    }
    int32_t MarkParent(int32_t row) override
    {
        const int32_t one = 1;
        SD_honbun_listcursor()->Clear(0);
        int32_t rc = SD_honbun_get2(row);
        if (!rc) rc = SD_honbun_kosin2(kSetFieldHasDerived, &one);
        if (!rc) rc = SD_honbun_set2(kWriteOverwrite, nullptr);
        return rc;
    }
    void CollectIds(CBitSet* drop, CBitSet* inUse) override { SD_honbun_indexids(drop, inUse); }
    void Added(int32_t id) override { AddToFilter(id); }
    void Retired(int32_t id) override { RemoveFromFilter(id); }
    void Progress(int32_t position) override { ProgressDlgSetPos(position); }
    void ClearDirty() override { SD_honbun_clearindexdirty(); }
    void SetDirty() override { SD_honbun_table()->SetChanged(1); }
};

class OwnTableAccess final : public RecordAccess {
public:
    explicit OwnTableAccess(CHaikuTable* table) : table_(table), edit_(table), list_(table) {}
    CHaikuTable* Table() override { return table_; }
    CHaikuRecord* Read(int32_t row, int32_t* code) override
    {
        edit_.Clear(0);
        *code = edit_.Move(row);
        return &edit_;
    }
    int32_t Commit(const Pending& p) override
    {
        edit_.Clear(0);
        int32_t rc = edit_.Move(p.row);
        if (!rc) rc = writeFields(&edit_, p);
        if (!rc) rc = edit_.Write(kWriteOverwrite, nullptr);
        return rc;
    }
    int32_t MarkParent(int32_t row) override
    {
        const int32_t one = 1;
        list_.Clear(0);
        int32_t rc = list_.Move(row);
        if (!rc) rc = list_.SetField(kSetFieldHasDerived, &one);
        if (!rc) rc = list_.Write(kWriteOverwrite, nullptr);
        return rc;
    }
    void CollectIds(CBitSet* drop, CBitSet* inUse) override { table_->CollectIndexIds(drop, inUse); }
    void ClearDirty() override {}
    void SetDirty() override {}

private:
    CHaikuTable* table_;
    CHaikuRecord edit_;
    CHaikuRecord list_;
};

class IndexUpdate {
public:
    IndexUpdate(SearchIndexFiles& ix, RecordAccess& access) : ix_(ix), access_(access) {}

    int32_t Run()
    {
        const int32_t rc = RunSteps();
        if (rc != 0) {
            RollBack();
            access_.SetDirty();
        }
        return rc;
    }

private:
    int32_t RunSteps()
    {
        CHaikuTable* table = access_.Table();
        table->TakeReindexMark();

        if (!ix_.Dates().GetBuffer() &&
            !ix_.Dates().Setup(nullptr, kEmptyDateListBytes, int32_t(sizeof(DateListEntry)), 0))
            return 160003;
        if (!ix_.EntryFlags().GetBuffer() && !ix_.EntryFlags().Create(kIdSetBytes)) return 180003;
        if (!ix_.PublishedFlags().GetBuffer() && !ix_.PublishedFlags().Create(kIdSetBytes)) return 190003;

        if (!drop_.Create(kIdSetBytes)) return 200001;
        if (!inUse_.Create(kIdSetBytes)) return 200002;
        if (!given_.Create(kIdSetBytes)) return 200002;
        access_.CollectIds(&drop_, &inUse_);

        for (int32_t i = 0; i < kWordIndexCount; ++i) {
            const int32_t rc = ix_.Word(i).BeginBuild(5000, 5000, 0, nullptr);
            if (rc) return wordCode(i, rc);
        }

        if (drop_.FirstSet() >= 0) {
            for (int32_t i = 0; i < kWordIndexCount; ++i) {
                const int32_t rc = ix_.Word(i).RemoveRecords(&drop_);
                if (rc) return wordCode(i, rc);
            }
            if (int32_t rc = DropDates()) return rc;
        }

        if (int32_t rc = IndexRecords(table)) return rc;

        for (int32_t i = 0; i < kWordIndexCount; ++i) {
            const int32_t rc = ix_.Word(i).FinishBuild();
            if (rc) return wordCode(i, rc);
            finished_ = i + 1;
        }
        if (!sortDates(ix_.Dates(), kByKey)) return 160001;

        for (const Pending& p : pending_) {
            if (p.markRow >= 0) {
                if (int32_t rc = access_.MarkParent(p.markRow)) return rc;
            }
            if (int32_t rc = access_.Commit(p)) return rc;
            if (p.newId) {
                given_.Clear(p.id);
                access_.Added(p.id);
            }
            if (p.status == kStatusDeleted) access_.Retired(p.id);
            ++committed_;
        }
        access_.ClearDirty();
        return 0;
    }

    // The dropped ids leave the date list (sorted by id for the binary
    // searches, then re-sorted by key at the end), the season bytes and the
    // flag sets.
    int32_t DropDates()
    {
        CSortedArray& dates = ix_.Dates();
        if (dates.GetBuffer()) {
            if (!sortDates(dates, kById)) return 160001;
            dates.SetMarkMode(1);
        }
        for (int32_t id = drop_.NextSet(0); id >= 0; id = drop_.NextSet(id + 1)) {
            if (dates.GetBuffer()) {
                const int32_t at = dates.FindInt(uint32_t(id), 4);
                if (at >= 0) dates.RemoveAt(at);
            }
            ix_.Seasons()[id] = kSeasonNone;
            ix_.EntryFlags().Clear(id);
            ix_.PublishedFlags().Clear(id);
        }
        if (dates.GetBuffer()) dates.SetMarkMode(0);
        return 0;
    }

    int32_t IndexRecords(CHaikuTable* table)
    {
        const int32_t count = table->Count();
        int32_t nextId = 0;       // the search for a free id starts here
        int32_t headRow = -1;     // the nearest row above that is not derived
        int32_t headId = -1;
        int32_t headMarked = 0;
        int32_t shown = -1;
        CLibString text;
        for (int32_t row = 0; row < count; ++row) {
            const int32_t position = int32_t(int64_t(row) * 100 / count);
            if (position != shown) {
                access_.Progress(position);
                shown = position;
            }
            const BYTE* image;
            uint32_t size;
            if (!table->RowImage(row, &image, &size)) break;
            const BYTE* field;
            uint32_t length;
            const bool derived = RecordImageField(image, size, kHaikuParentId, &field, &length);
            const int32_t status = RecordImageInt(image, size, kHaikuStatus, kStatusNew);
            int32_t id = RecordImageInt(image, size, kHaikuId, -1);

            if (status == kStatusDeletePending) {
                pending_.push_back({row, id, kStatusDeleted, false, false, -1, -1});
            } else if (status == kStatusChanged || status == kStatusNew) {
                int32_t rc = 0;
                CHaikuRecord* record = access_.Read(row, &rc);
                if (rc) return rc;
                const CZfvTable& fields = *record->Record();
                id = TableInt(fields, kHaikuId, -1);
                if (id < -1 || id >= kSeasonByteCount) id = -1;  // a damaged id: a new one
                Pending p{row, id, kStatusIndexed, false, false, -1, -1};
                if (id == -1) {
                    id = inUse_.NextClear(nextId);
                    if (id < 0) return 200003;
                    inUse_.Set(id);
                    given_.Set(id);
                    nextId = id + 1;
                    p.id = id;
                    p.newId = true;
                }
                if (derived && TableInt(fields, kHaikuParentId, -1) == -1 && headRow >= 0) {
                    p.setParent = true;
                    p.parentId = headId;
                    if (!headMarked) {
                        p.markRow = headRow;
                        headMarked = 1;
                    }
                }
                pending_.push_back(p);

                for (int32_t i = 0; i < kWordIndexCount; ++i) {
                    text.Empty();
                    record->GetColumnText(&text, kWordColumns[i]);
                    rc = ix_.Word(i).AddText(text.Text(), id);
                    if (rc) return wordCode(i, rc);
                }
                CDateTime date;
                TableDate(fields, kHaikuDate, &date);
                const DateListEntry entry{DateListKey(date), id};
                if (ix_.Dates().SetAt(-1, &entry) < 0) return 160001;
                ix_.Seasons()[id] = uint8_t(TableInt(fields, kHaikuSeason, kSeasonNone));
                ix_.EntryFlags().Apply(id, TableInt(fields, kHaikuEntryCount, 0) != 0 ? 1 : 0);
                ix_.PublishedFlags().Apply(id, TableInt(fields, kHaikuPublishedCount, 0) != 0 ? 1 : 0);
            }

            if (!derived) {
                headRow = row;
                headId = id;
                headMarked = RecordImageField(image, size, kHaikuHasDerived, &field, &length) ? 1 : 0;
            }
        }
        return 0;
    }

    // The ids given in this run to records that were not written leave
    // every structure again; the records keep their statuses, so the next
    // update indexes them anew.
    void RollBack()
    {
        if (!given_.GetBuffer() || given_.FirstSet() < 0) {
            sortDates(ix_.Dates(), kByKey);
            return;
        }
        for (int32_t i = 0; i < finished_; ++i) ix_.Word(i).RemoveIndexedRecords(&given_);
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
            sortDates(dates, kByKey);
        }
        for (int32_t id = given_.NextSet(0); id >= 0; id = given_.NextSet(id + 1)) {
            ix_.Seasons()[id] = kSeasonNone;
            ix_.EntryFlags().Clear(id);
            ix_.PublishedFlags().Clear(id);
        }
    }

    SearchIndexFiles& ix_;
    RecordAccess& access_;
    CBitSet drop_;
    CBitSet inUse_;
    CBitSet given_;  // ids given in this run and not yet written
    std::vector<Pending> pending_;
    int32_t finished_ = 0;
    size_t committed_ = 0;
};

std::atomic<int32_t> g_workerResult{0};

// The worker of an update under the progress window: waits for the window,
// updates, leaves its code and closes the window.
void UpdateSearchIndexThread(std::atomic<int>* ran)
{
    ProgressDlgWaitOpen(nullptr);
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
    OpenNotebookAccess access;
    IndexUpdate update(g_open, access);
    return update.Run();
}

int32_t UpdateSearchIndexWithProgress(uiport::WindowHandle parent, const char* title,
                                      const char* text, int icon)
{
    if (SD_honbun_info(5) <= kIndexProgressThreshold) return UpdateSearchIndex();
    std::atomic<int> ran{0};
    g_workerResult.store(0);
    ProgressDlgSetFontSize(14);
    ProgressDlgRunWorker(parent, title, text, "しばらくお待ち下さい。", nullptr, icon, 1, 1,
                         [&ran] { UpdateSearchIndexThread(&ran); }, nullptr);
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
        OwnTableAccess access(&table);
        IndexUpdate update(g_converter, access);
        if (int32_t rc = update.Run()) return rc;
    }
    return table.Save(bodyPath);
}

int32_t SaveIndexFiles(const char* folder) { return g_converter.Save(folder); }
