/*
 * Brings notebooks of layout 0.11 up to the current one and stamps the data folder's version file
 * once every listed notebook is done. ConvertAll hands each outdated notebook to ConvertNotebook,
 * which first settles a store left by an earlier run, then copies index, body and version file
 * into a new store, has Convert011 build and swap in the new files, and restores from the store
 * when that fails. The copy list and the replace list are shared by these steps: each step clears
 * a list, fills it and runs it, so one object can work on only one notebook at a time.
 */
#include "db/DB_Convert.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/core/MemPool.h"
#include "base/core/RadixSorter.h"
#include "base/core/Wildcard.h"
#include "base/core/ZfvTable.h"
#include "data/NotebookList.h"
#include "data/RecordImage.h"
#include "data/SearchIndex.h"
#include "data/Settings.h"
#include "data/StoreFile.h"
#include "db/DB_Dtver.h"
#include "platform/fs/Fs.h"

namespace {

constexpr int32_t kListGrowth = 50;
constexpr const char* kWorkName = "$$$DBC_Convert$$$";
constexpr const char* kStoreName = "DBC_Convert_Store";
constexpr const char* kBodyName = "俳句.dat";
constexpr const char* kVersionName = "db_dtver.dat";
constexpr const char* kIndexName = "index";
// Both version texts are compared whole with what Read returns. A version file with an extra line
// end matches neither and ends in -97.
constexpr const char* kVersion010 = "ZORIVID Ver 0.10";
constexpr const char* kVersion011 = "ZORIVID Ver 0.11";

// Adds a separator only where one is missing, so "a" and "a/" both give "a/name". An empty folder
// gives the bare name, which is relative to the current directory.
std::string join(const std::string& folder, const char* name)
{
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + name;
}

std::string withSeparator(const char* folder)
{
    std::string path = folder ? folder : "";
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// The entry arrays hold fixed buffers of 260 bytes, so a path may have at most 259 bytes plus its
// NUL. A longer one is refused rather than cut, because a cut path would name some other file.
bool copyPath(char* out, const std::string& path)
{
    if (path.size() >= size_t(kConvertPathBytes)) return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

// Grows an entry array by 50 entries when it is full: a new block, the old
// entries copied, the old block freed.
template <typename Entry>
bool makeRoom(Entry*& list, int32_t count, int32_t& capacity)
{
    // An empty list has count and capacity 0 and so gets its first block here. With 50 entries in
    // 50 places the next block has room for 100.
    if (count < capacity) return true;
    BYTE* block = MemAlloc(int32_t(sizeof(Entry)) * (count + kListGrowth));
    // Without memory the old block, its entries and the capacity stay as they were, so the list is
    // still usable and can still be cleared.
    if (!block) return false;
    if (list && count > 0) std::memcpy(block, list, sizeof(Entry) * size_t(count));
    MemFree(reinterpret_cast<BYTE*>(list));
    list = reinterpret_cast<Entry*>(block);
    capacity = count + kListGrowth;
    return true;
}

// The target loses its read-only state first because a read-only file would refuse to be
// overwritten. The source is made writable too, so this changes the source's attributes but not
// its content.
bool copyFileOver(const std::string& from, const std::string& to)
{
    pfs::makeWritable(from);
    if (pfs::exists(to)) pfs::makeWritable(to);
    return pfs::copyFile(from, to);
}

// A store whose version file, copied last, is there and not empty holds
// every safety copy.
bool storeIsComplete(const std::string& store)
{
    pfs::Stat s;
    return pfs::isDir(join(store, kIndexName)) && pfs::isFile(join(store, kBodyName)) &&
           pfs::stat(join(store, kVersionName), s) && s.type == pfs::FileType::File && s.size > 0;
}

}  // namespace

CDB_Convert::~CDB_Convert()
{
    ClearCopyList();
    ClearReplaceList();
}

// ---- the lists -------------------------------------------------------------------

int32_t CDB_Convert::AddCopy(int32_t isFolder, const char* from, const char* to)
{
    // makeRoom runs last in the condition, so null paths never cause the array to grow.
    if (!from || !to || !makeRoom(copy_, copyCount_, copyCapacity_)) return 0;
    ConvertCopyEntry& e = copy_[copyCount_];
    e.isFolder = isFolder ? 1 : 0;
    // The entry is filled in place beyond the counted ones. When a path is too long the count is
    // not raised, so the half-filled entry is never run and the next call overwrites it.
    if (!copyPath(e.from, isFolder ? withSeparator(from) : std::string(from)) ||
        !copyPath(e.to, isFolder ? withSeparator(to) : std::string(to)))
        return 0;
    ++copyCount_;
    return 1;
}

int32_t CDB_Convert::AddReplace(int32_t isFolder, const char* path, const char* newPath, const char* oldPath)
{
    // Unlike AddCopy this stores folder paths as given, without a trailing separator, since they
    // are renamed whole and not joined with file names.
    if (!path || !newPath || !oldPath || !makeRoom(replace_, replaceCount_, replaceCapacity_)) return 0;
    ConvertReplaceEntry& e = replace_[replaceCount_];
    e.isFolder = isFolder ? 1 : 0;
    if (!copyPath(e.path, path) || !copyPath(e.newPath, newPath) || !copyPath(e.oldPath, oldPath)) return 0;
    ++replaceCount_;
    return 1;
}

void CDB_Convert::ClearCopyList()
{
    MemFree(reinterpret_cast<BYTE*>(copy_));
    copy_ = nullptr;
    copyCount_ = copyCapacity_ = 0;
}

void CDB_Convert::ClearReplaceList()
{
    MemFree(reinterpret_cast<BYTE*>(replace_));
    replace_ = nullptr;
    replaceCount_ = replaceCapacity_ = 0;
}

int32_t CDB_Convert::RunCopyList()
{
    // Entries run in the order they were added and stop at the first failure. Callers rely on
    // this: the version file is added last, so it arrives only after everything before it was
    // copied.
    for (int32_t i = 0; i < copyCount_; ++i) {
        const ConvertCopyEntry& e = copy_[i];
        if (e.isFolder) {
            if (CopyFiles(e.from, e.to) != 0) return -2;
        } else if (!copyFileOver(e.from, e.to)) {
            return -2;
        }
    }
    return 0;
}

int32_t CDB_Convert::CopyFiles(const char* sourceFolder, const char* targetFolder)
{
    if (!sourceFolder || !targetFolder) return -2;
    // A notebook without an index folder counts as having nothing to copy. Its store then gets an
    // empty index folder, and a restore leaves an empty one in the notebook.
    if (!pfs::exists(sourceFolder)) return 0;
    std::vector<pfs::DirEntry> entries;
    if (!pfs::listDir(sourceFolder, entries)) return -2;
    const std::string from = withSeparator(sourceFolder);
    const std::string to = withSeparator(targetFolder);
    for (const pfs::DirEntry& e : entries) {
        // Only plain files are copied, so subfolders of the index folder are not part of the
        // safety copies.
        if (e.type != pfs::FileType::File) continue;
        if (!copyFileOver(from + e.name, to + e.name)) return -2;
    }
    return 0;
}

int32_t CDB_Convert::DeleteFiles(const char* pattern)
{
    if (!pattern) return -1;
    const std::string whole = pattern;
    const size_t cut = whole.rfind('/');
    const std::string folder = cut == std::string::npos ? std::string(".") : whole.substr(0, cut);
    const std::string name = cut == std::string::npos ? whole : whole.substr(cut + 1);
    std::vector<pfs::DirEntry> entries;
    if (!pfs::listDir(folder, entries)) return -1;
    int32_t matched = 0;
    for (const pfs::DirEntry& e : entries) {
        if (e.type == pfs::FileType::Dir || !MatchWildcard(name.c_str(), e.name.c_str())) continue;
        // Counted before the read-only test and regardless of whether the removal works. A return
        // of 0 therefore means that something matched, not that it is gone; RestoreFromStore lists
        // the folder again for this reason.
        ++matched;
        const std::string path = join(folder, e.name.c_str());
        pfs::Stat s;
        // The octal mask 0222 covers the write bits of owner, group and others. A file with none
        // of them set is left in place.
        if (e.type == pfs::FileType::File && pfs::stat(path, s) && (s.mode & 0222) == 0) continue;  // read-only
        pfs::removeFile(path);
    }
    return matched > 0 ? 0 : -1;
}

// Deletes files of this one level only, as DeleteFiles passes over subfolders. A folder with an
// index folder inside needs that one removed by its own call first, and callers keep this order.
void CDB_Convert::RemoveFolder(const char* folder)
{
    if (!pfs::isDir(folder)) return;
    DeleteFiles(join(folder, "*.*").c_str());
    pfs::removeDir(folder);
}

// The store's version file goes first: a store without it counts as never
// completed.
void CDB_Convert::RemoveStore(const char* store)
{
    if (!pfs::isDir(store)) return;
    const std::string version = join(store, kVersionName);
    pfs::makeWritable(version);
    pfs::removeFile(version);
    RemoveFolder(join(store, kIndexName).c_str());
    RemoveFolder(store);
}

// Works in three passes: settle old names left by an interrupted run, park and rename each entry,
// then either undo the renames or delete the parked copies. Parked content is deleted only after
// every entry has its new content in place.
int32_t CDB_Convert::RunReplaceList()
{
    const int32_t n = replaceCount_;
    auto removeOld = [this](const ConvertReplaceEntry& e) {
        if (!pfs::exists(e.oldPath)) return;
        if (e.isFolder) {
            RemoveFolder(e.oldPath);
        } else {
            pfs::makeWritable(e.oldPath);
            pfs::removeFile(e.oldPath);
        }
    };

    // A left-over old name: the only copy when its path is missing (it is
    // put back), else a parked copy no longer needed.
    for (int32_t i = 0; i < n; ++i) {
        const ConvertReplaceEntry& e = replace_[i];
        if (!pfs::exists(e.oldPath)) continue;
        // Settling has to come before the swap, because the swap parks the present content under
        // the same old name and would collide with a left-over one.
        if (!pfs::exists(e.path)) {
            if (!pfs::rename(e.oldPath, e.path)) return -2;
        } else {
            removeOld(e);
        }
    }

    // One flag per entry for each of the two renames, so that the undo pass reverses just what was
    // done. For an entry whose path did not exist, only moved is set.
    std::vector<char> parked(size_t(n), 0), moved(size_t(n), 0);
    int32_t rc = 0;
    for (int32_t i = 0; i < n && rc == 0; ++i) {
        const ConvertReplaceEntry& e = replace_[i];
        if (pfs::exists(e.path)) {
            if (!pfs::rename(e.path, e.oldPath)) {
                rc = -2;
                break;
            }
            parked[size_t(i)] = 1;
        }
        // If this fails the entry may already be parked. With two entries and a failure here on
        // the second, the undo pass first puts back the second's old content, then moves the
        // first's new content away and restores its old one.
        if (!pfs::rename(e.newPath, e.path)) {
            rc = -2;
            break;
        }
        moved[size_t(i)] = 1;
    }

    if (rc != 0) {
        // Undone in reverse order. For each entry the new content must leave the path before the
        // parked content can return to it.
        for (int32_t i = n - 1; i >= 0; --i) {
            const ConvertReplaceEntry& e = replace_[i];
            if (moved[size_t(i)] && !pfs::rename(e.path, e.newPath)) continue;  // keep the old parked
            if (parked[size_t(i)] && !pfs::rename(e.oldPath, e.path)) continue;
        }
        return rc;
    }
    for (int32_t i = 0; i < n; ++i) removeOld(replace_[i]);
    return 0;
}

// ---- converting ------------------------------------------------------------------

int32_t CDB_Convert::ConvertAll()
{
    CDB_Dtver version;
    const char* dataFolder = GetSettingText(kSetDataFolder);
    char versionPath[kSettingPathBytes], folder[kSettingPathBytes], body[kSettingPathBytes],
        index[kSettingPathBytes];
    // The loop ends at the first index for which no version path is obtained. A notebook that is
    // already current is skipped before its other paths are asked for.
    for (int32_t i = 0; GetNotebookAttr(versionPath, i, kNotebookAttrVersionFile, sizeof versionPath); ++i) {
        if (version.IsCurrent(versionPath) != 0) continue;
        if (!GetNotebookAttr(folder, i, kNotebookAttrFolder, sizeof folder) ||
            !GetNotebookAttr(body, i, kNotebookAttrHaikuFile, sizeof body) ||
            !GetNotebookAttr(index, i, kNotebookAttrIndexFolder, sizeof index))
            return -98;
        const int32_t rc = ConvertNotebook(dataFolder, folder, body, index, versionPath);
        if (rc != 0) return rc;
    }
    // A null path makes Write use the data folder's own version file.
    return version.Write(nullptr) == 0 ? 0 : -24;
}

int32_t CDB_Convert::RestoreFromStore(const char* store, const char* indexFolder, const char* bodyPath,
                                      const char* versionPath)
{
    // The list still holds the copies into the store or the body copy of Convert011, and running
    // those again would overwrite the wrong files.
    ClearCopyList();
    if (!AddCopy(1, join(store, kIndexName).c_str(), indexFolder) ||
        !AddCopy(0, join(store, kBodyName).c_str(), bodyPath) ||
        !AddCopy(0, join(store, kVersionName).c_str(), versionPath))
        return -6;
    // The swap may have left no index folder.
    if (!pfs::makeDirs(indexFolder)) return -6;
    // The index folder must hold exactly the copies afterwards.
    std::vector<pfs::DirEntry> present;
    if (pfs::listDir(indexFolder, present))
        for (const pfs::DirEntry& e : present)
            if (e.type == pfs::FileType::File) pfs::makeWritable(join(indexFolder, e.name.c_str()));
    // DeleteFiles passes over read-only files, so the loop above had to make them writable first.
    // Its result is ignored, since an empty folder also gives -1; the listing below decides.
    DeleteFiles(join(indexFolder, "*.*").c_str());
    std::vector<pfs::DirEntry> left;
    if (!pfs::listDir(indexFolder, left)) return -6;
    // A file that could not be deleted would mix new index files with the old ones, so the restore
    // gives up before copying.
    for (const pfs::DirEntry& e : left)
        if (e.type != pfs::FileType::Dir) return -6;
    return RunCopyList() == 0 ? 0 : -6;
}

int32_t CDB_Convert::ConvertNotebook(const char* /*dataFolder*/, const char* notebookFolder,
                                     const char* bodyPath, const char* indexFolder, const char* versionPath)
{
    ClearCopyList();
    ClearReplaceList();
    if (!notebookFolder || !bodyPath || !indexFolder || !versionPath) return -98;
    const std::string work = join(notebookFolder, kWorkName);
    const std::string store = join(notebookFolder, kStoreName);

    // Safety copies left by an earlier run whose restore failed (or that was
    // cut off) are the notebook as it was: they come back first.
    if (pfs::isDir(store)) {
        // An incomplete store skips the restore and is simply removed below. A complete one must
        // be restored fully first; on failure the function returns with the store untouched, so
        // the next run can try again.
        if (storeIsComplete(store) &&
            RestoreFromStore(store.c_str(), indexFolder, bodyPath, versionPath) != 0) {
            ClearCopyList();
            return -6;
        }
        RemoveFolder(join(work, kIndexName).c_str());
        RemoveFolder(work.c_str());
        RemoveStore(store.c_str());
        ClearCopyList();
    }

    CDB_Dtver dtver;
    std::string text;
    // Read only after the restore above, because that may have replaced the version file. Both
    // early returns below come before a new store exists and so have nothing to clean up.
    const int32_t read = dtver.Read(text, versionPath);
    if (read == -1) return -2;
    if (read == 1) return 0;

    // A work folder of an earlier run holds nothing worth keeping.
    RemoveFolder(join(work, kIndexName).c_str());
    if (!pfs::isDir(work) && !pfs::makeDir(work)) return -3;

    // Set only when conversion and restore have both failed. The store then holds the complete set
    // of old files and has to survive the cleanup at the end.
    bool keepStore = false;
    int32_t rc = 0;
    if (!pfs::makeDirs(join(store, kIndexName))) {
        rc = -6;
    } else {
        pfs::makeWritable(bodyPath);
        pfs::makeWritable(versionPath);
        // The version file is added last and so marks the store as complete. If the run is cut off
        // earlier, the next one finds no version file in the store and discards it.
        if (!AddCopy(1, indexFolder, join(store, kIndexName).c_str()) ||
            !AddCopy(0, bodyPath, join(store, kBodyName).c_str()) ||
            !AddCopy(0, versionPath, join(store, kVersionName).c_str()) || RunCopyList() != 0) {
            rc = -6;  // nothing of the notebook has changed
        } else if (text == kVersion010) {
            // Both refusals need no restore, since so far the notebook's files have only been
            // copied and not altered in content.
            rc = -99;
        } else if (text != kVersion011) {
            rc = -97;
        } else {
            // A failure inside may come before, during or after the swap. All are treated alike,
            // by restoring the whole set from the store, and Convert011's code is kept unless the
            // restore fails too.
            rc = Convert011(bodyPath, indexFolder, work.c_str(), versionPath);
            if (rc != 0 && RestoreFromStore(store.c_str(), indexFolder, bodyPath, versionPath) != 0) {
                rc = -6;
                keepStore = true;
            }
        }
    }

    RemoveFolder(join(work, kIndexName).c_str());
    RemoveFolder(work.c_str());
    if (!keepStore) RemoveStore(store.c_str());
    ClearCopyList();
    ClearReplaceList();
    return rc;
}

// Index and body are prepared in the work folder and reach the notebook only through
// RunReplaceList. The three index steps must run in this order, and each has its own code range: a
// rebuild failing with 5 returns -11000005.
int32_t CDB_Convert::Convert011(const char* bodyPath, const char* indexFolder, const char* workFolder,
                                const char* versionPath)
{
    const std::string workBody = join(workFolder, kBodyName);
    const std::string workIndex = join(workFolder, kIndexName);
    ClearCopyList();
    pfs::makeWritable(bodyPath);
    if (!AddCopy(0, bodyPath, workBody.c_str()) || RunCopyList() != 0) return -6;

    int32_t c = InitIndexBuild();
    if (c) return -(10000000 + c);
    // Works on the copy, so the notebook's own body keeps its content if the rebuild stops
    // halfway.
    c = RebuildIndex(workBody.c_str());
    if (c) return -(11000000 + c);
    c = SaveIndexFiles(workIndex.c_str());
    if (c) return -(12000000 + c);

    ClearReplaceList();
    const std::string oldIndex = std::string(indexFolder) + ".old";
    const std::string oldBody = std::string(bodyPath) + ".old";
    // Both go into one list so that they are swapped together: if the body cannot be replaced, the
    // index folder is put back as well.
    if (!AddReplace(1, indexFolder, workIndex.c_str(), oldIndex.c_str()) ||
        !AddReplace(0, bodyPath, workBody.c_str(), oldBody.c_str()))
        return -22;
    if (RunReplaceList() != 0) return -23;

    CDB_Dtver dtver;
    // Written last. Until then the version file still says 0.11, so an interrupted run is not
    // taken for a finished one.
    return dtver.Write(versionPath) == 0 ? 0 : -24;
}

// ---- the converter of layout 0.10 ---------------------------------------------

namespace {

// The season of an old record: its text's first character.
int32_t seasonOfText(const char* text, size_t length)
{
    // Returns the position in the list below, so a text starting with 春 gives 1. Texts under two
    // bytes and those matching no entry give 9.
    if (length < 2) return 9;
    static const char* const names[] = {"新", "春", "夏", "秋", "冬"};
    for (int32_t i = 0; i < 5; ++i)
        if (std::memcmp(text, names[i], 2) == 0) return i;
    return 9;
}

int32_t storeText(CZfvTable& to, const CZfvTable& from, uint32_t key)
{
    int32_t found = 0;
    from.Get(key, &found);
    // An absent field is no error: 0 is returned and the field stays absent in the new record.
    if (!found) return 0;
    const std::string text = RecordString(from, key);
    return to.SetString(key, text.c_str());
}

int32_t storeSized(CZfvTable& to, const CZfvTable& from, uint32_t key, int32_t size)
{
    int32_t found = 0;
    const char* value = from.Get(key, &found);
    // A value of any other size is left out without an error, so the new record holds only values
    // of the expected width.
    if (!found || from.GetSize(key) != size) return 0;
    return to.Set(key, size, value);
}

}  // namespace

// Builds a new body record by record from the old one, saves it in the work folder and swaps it
// in. The index is rebuilt only when reindex is 1, and the version file is written last.
int32_t CDB_Convert::ConvertOld(const char* bodyPath, const char* indexFolder, const char* workFolder,
                                const char* versionPath, int32_t reindex)
{
    CZfvTable oldBody, oldRecord, oldEntries, oldEntry, newBody, newRecord, newEntries, newEntry;
    CZfvTable* tables[8] = {&oldBody, &oldRecord, &oldEntries, &oldEntry,
                            &newBody, &newRecord, &newEntries, &newEntry};
    for (int32_t i = 0; i < 8; ++i) {
        const int32_t c = tables[i]->Create(340, 4096, 1000, 100000);
        // The first four tables are the old side. Code 3 from oldRecord gives -10003, from newBody
        // -20003.
        if (c) return i < 4 ? -(10000 + c) : -(20000 + c);
    }
    if (int32_t c = oldBody.Load(bodyPath)) return -(10100 + c);

    const KeySpec byDate[] = {{0, 8, 0, 1}, {-1, 0, 0, 0}};
    const CZfvIndex* index = oldBody.GetIndex();
    for (int32_t p = 0; p < index->GetCount(); ++p) {
        const uint32_t key = index->EntryAt(p)->key;
        if (!oldBody.GetTable(key, &oldRecord)) continue;  // not a record
        // One newRecord serves all records, so it is emptied each time; otherwise a field missing
        // in this record would keep the value of the one before.
        newRecord.Reset();
        int32_t c = 0;
        // Only the fields named in these lists, the season and the entries are carried over. Once
        // c is not 0 the remaining stores are skipped and the first code is kept.
        for (uint32_t field : {0u, 5u, 7u, 8u, 11u})
            if (!c) c = storeText(newRecord, oldRecord, field);
        for (uint32_t field : {6u, 92u})
            if (!c) c = storeSized(newRecord, oldRecord, field, 8);
        for (uint32_t field : {9u, 10u, 90u, 91u})
            if (!c) c = storeSized(newRecord, oldRecord, field, 4);
        int32_t found = 0;
        oldRecord.Get(4, &found);
        if (!c && found) {
            size_t length = 0;
            const char* season = RecordText(oldRecord, 4, &length);
            const int32_t code = seasonOfText(season, length);
            // Field 4 changes its type here, from text in the old record to a 4-byte number in the
            // new one.
            c = newRecord.Set(4, 4, &code);
        }
        if (c) return -(20400 + c);

        if (oldRecord.GetTable(20, &oldEntries)) {
            newEntries.Reset();
            const CZfvIndex* entries = oldEntries.GetIndex();
            for (int32_t q = 0; q < entries->GetCount(); ++q) {
                const uint32_t entryKey = entries->EntryAt(q)->key;
                if (!oldEntries.GetTable(entryKey, &oldEntry)) continue;
                newEntry.Reset();
                for (uint32_t field : {0u, 1u})
                    if (!c) c = storeSized(newEntry, oldEntry, field, 8);
                for (uint32_t field : {2u, 3u, 4u})
                    if (!c) c = storeText(newEntry, oldEntry, field);
                if (!c) c = newEntries.SetTable(entryKey, &newEntry);
                if (c) return -(20400 + c);
            }
            if (newEntries.GetCount() > 1 && !SortRecordsByField(&newEntries, 0, byDate)) return -20500;
            if (int32_t k = newEntries.Compact()) return -(20600 + k);
            int32_t count = 0;
            const char* value = oldRecord.Get(9, &found);
            if (found && oldRecord.GetSize(9) == 4) std::memcpy(&count, value, 4);
            // The rebuilt entries are attached only if field 9 holds a 4-byte number other than 0.
            // Otherwise the new record gets no field 20, even when the old one had entries.
            if (count != 0) {
                c = newRecord.SetTable(20, &newEntries);
                if (c) return -(20400 + c);
            }
        }
        if (int32_t k = newBody.SetTable(key, &newRecord)) return -(20400 + k);
    }

    const char* slash = std::strrchr(bodyPath, '/');
    // Keeps the body's file name: "x/俳句.dat" is saved as "俳句.dat.now" in the work folder.
    const std::string now = join(workFolder, slash ? slash + 1 : bodyPath) + ".now";
    if (int32_t c = newBody.Save(now.c_str(), 0)) return -(20200 + c);
    ClearReplaceList();
    if (!AddReplace(0, bodyPath, now.c_str(), (std::string(bodyPath) + ".old").c_str())) return -20;
    if (RunReplaceList() != 0) return -21;

    if (reindex == 1) {
        const std::string workIndex = join(workFolder, kIndexName);
        int32_t c = InitIndexBuild();
        if (c) return -(10000000 + c);
        // Reads the body at its final path, which at this point is already the converted one.
        c = RebuildIndex(bodyPath);
        if (c) return -(11000000 + c);
        c = SaveIndexFiles(workIndex.c_str());
        if (c) return -(20100 + c);
        ClearReplaceList();
        if (!AddReplace(1, indexFolder, workIndex.c_str(), (std::string(indexFolder) + ".old").c_str())) return -22;
        if (RunReplaceList() != 0) return -23;
    }

    CDB_Dtver dtver;
    return dtver.Write(versionPath) == 0 ? 0 : -24;
}
