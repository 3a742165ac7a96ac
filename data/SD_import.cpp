// The import entry point, the own exchange format, the swap of folder 99999
// into place and the merge of destination names.
#include "data/SD_import.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/core/DateTime.h"
#include "base/core/ProgressDlg.h"
#include "base/core/WinFile.h"
#include "base/core/ZfvTable.h"
#include "data/HaikuRecord.h"
#include "data/HaikuTable.h"
#include "data/NotebookList.h"
#include "data/Settings.h"
#include "data/StoreFile.h"
#include "data/sd_to9saki.h"
#include "db/DB_Dtver.h"
#include "db/DB_Convert.h"
#include "platform/fs/Fs.h"

namespace {

constexpr int32_t kTextBufferLimit = 255;  // version text and name buffers hold 255 bytes
// The one older version that is accepted. It is compared as a whole text, not as a number, and a
// notebook carrying it is converted after it has been put in place.
const char kOldVersionText[] = "ZORIVID Ver 0.11";

// "%s/%05d/%s": a file of a notebook folder by its setting name id.
std::string notebookFile(int32_t number, int32_t nameId)
{
    // Number 7 gives the folder "00007". A path too long for the buffer is cut by snprintf and
    // never written past its end.
    char buf[kSettingPathBytes * 2];
    std::snprintf(buf, sizeof buf, "%s/%05d/%s", GetSettingText(kSetDataFolder), number, GetSettingText(nameId));
    return buf;
}

// The number behind the first 12 bytes of a version text: optional blanks
// and sign, digits with at most one decimal point; 0 without digits.
double versionNumber(const std::string& text)
{
    // "ZORIVID Ver " is exactly 12 bytes long, so the number starts at index 12; a text that ends
    // there or earlier counts as version 0.
    if (text.size() <= 12) return 0;
    size_t i = 12;
    while (i < text.size() && text[i] == ' ') ++i;
    double sign = 1;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        if (text[i] == '-') sign = -1;
        ++i;
    }
    // Digits before and behind the point are gathered as whole numbers and divided once at the
    // end. "0.12" gives whole 0, fraction 12 and scale 100, hence 0.12.
    double whole = 0, fraction = 0, scale = 1;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            if (point) {
                fraction = fraction * 10 + (c - '0');
                scale *= 10;
            } else {
                whole = whole * 10 + (c - '0');
            }
        } else {
            // A second point or any other character ends the number: "0.1.2" is read as 0.1 and
            // "0.12b" as 0.12.
            break;
        }
    }
    return sign * (whole + fraction / scale);
}

// The two numbers may come from different calculations and differ in their last bits, so they are
// not compared with ==. Versions 0.01 apart are still far outside the tolerance.
bool sameVersion(double a, double b) { return std::fabs(a - b) < 1e-9; }

// A notebook name as it may be stored in "db_title.dat".
bool usableName(const std::string& name)
{
    // The search for a NUL has to come before the character check, which gets a C string and would
    // see only the part in front of the NUL.
    return !name.empty() && name.size() <= size_t(kNotebookNameMax) && name.find('\0') == std::string::npos &&
           FindBadNotebookNameChar(name.c_str()) == 0;
}

// ---- checks of an own-format file -------------------------------------------

bool textWithin(const CZfvTable& record, uint32_t key, int32_t limit)
{
    // A missing field passes. A present one must hold a NUL within its stored size, so that code
    // reading it as a C string stops inside the field. The limit does not count the NUL: with a
    // limit of 250, a text of 250 bytes passes and one of 251 fails.
    int32_t found = 0;
    const char* p = record.Get(key, &found);
    if (!found) return true;
    const int32_t size = record.GetSize(key);
    const void* nul = std::memchr(p, 0, size_t(size));
    if (!nul) return false;
    return static_cast<const char*>(nul) - p <= limit;
}

bool sizeIs(const CZfvTable& record, uint32_t key, int32_t bytes)
{
    int32_t found = 0;
    record.Get(key, &found);
    return !found || record.GetSize(key) == bytes;
}

bool intWithin(const CZfvTable& record, uint32_t key, int32_t low, int32_t high)
{
    int32_t found = 0;
    const char* p = record.Get(key, &found);
    if (!found) return true;
    // The size is checked before the copy, as fewer than four stored bytes would be read past
    // their end. The copy goes through memcpy because the stored bytes need not be aligned for an
    // int32_t.
    if (record.GetSize(key) != 4) return false;
    int32_t v;
    std::memcpy(&v, p, 4);
    return v >= low && v <= high;
}

bool dateWellFormed(const CZfvTable& record, uint32_t key)
{
    int32_t found = 0;
    const char* p = record.Get(key, &found);
    if (!found) return true;
    if (record.GetSize(key) != 8) return false;
    CDateTime d;
    std::memcpy(&d, p, 8);
    // Only ranges are checked, not the calendar: month 0 and day 0 pass, and so does a 31st in any
    // month. The year is not looked at.
    return d.kind <= 3 && d.month <= 12 && d.day <= 31;
}

bool entryWellFormed(const CZfvTable& entry)
{
    return dateWellFormed(entry, kEntrySubmitted) && dateWellFormed(entry, kEntryPublished) &&
           textWithin(entry, kEntryName, kImportEntryLimit) && textWithin(entry, kEntryRemark, kImportEntryLimit) &&
           textWithin(entry, kEntryEvaluation, kImportEntryLimit);
}

// One stored haiku: every field the program reads within its size and
// limit. Fields nothing reads (1, 2 and unknown ones) are left alone.
bool haikuWellFormed(const CZfvTable& record, CZfvTable& entries, CZfvTable& entry)
{
    if (!textWithin(record, kHaikuText, kImportTextLimit) || !textWithin(record, kHaikuAuthor, kImportFieldLimit) ||
        !textWithin(record, kHaikuPlace, kImportFieldLimit) || !textWithin(record, kHaikuSubject, kImportFieldLimit) ||
        !textWithin(record, kHaikuMemo, kImportMemoLimit))
        return false;
    const int32_t season = TableInt(record, kHaikuSeason, kSeasonNone);
    if (!sizeIs(record, kHaikuSeason, 4) || !((season >= 0 && season <= 4) || season == kSeasonNone)) return false;
    if (!dateWellFormed(record, kHaikuDate) || !sizeIs(record, kHaikuLegacyDate, 8)) return false;
    // For kHaikuHasDerived the range covers every int32_t, so the call only makes sure that the
    // field, when present, is four bytes long.
    if (!intWithin(record, kHaikuEntryCount, 0, kImportEntryCount) ||
        !intWithin(record, kHaikuPublishedCount, 0, kImportEntryCount) ||
        !intWithin(record, kHaikuId, -1, INT32_MAX) ||
        !intWithin(record, kHaikuStatus, kStatusIndexed, kStatusDeletePending) ||
        !intWithin(record, kHaikuHasDerived, INT32_MIN, INT32_MAX) ||
        !intWithin(record, kHaikuParentId, -1, INT32_MAX))
        return false;
    int32_t found = 0;
    record.Get(kHaikuEntries, &found);
    if (!found) return true;
    if (!record.GetTable(kHaikuEntries, &entries)) return false;
    int32_t count = 0;
    entries.GetCounts(nullptr, &count);
    // The entries are counted in the table itself. The stored kHaikuEntryCount was only checked
    // for its range above and is not compared with this number.
    if (count > kImportEntryCount) return false;
    const CZfvIndex* index = entries.GetIndex();
    for (int32_t p = 0; p < count; ++p) {
        const uint32_t key = index->EntryAt(p)->key;
        if (!entries.GetTable(key, &entry) || !entryWellFormed(entry)) return false;
    }
    return true;
}

// Key 0: a table of well-formed haiku (and the ReindexMark).
bool haikuTableWellFormed(const CZfvTable& haiku)
{
    // These three are working space, created once and handed down, so that each haiku and each
    // entry is unpacked into the same tables again.
    CZfvTable record(16, 4096), entries(16, 4096), entry(16, 1024);
    int32_t count = 0;
    haiku.GetCounts(nullptr, &count);
    const CZfvIndex* index = haiku.GetIndex();
    for (int32_t p = 0; p < count; ++p) {
        const ZfvEntry* e = index->EntryAt(p);
        // The mark lies among the haiku under a key of its own and is no record table, so it must
        // be sorted out before GetTable is tried on it.
        if (e->key == kReindexMarkKey) {
            if (e->size != 4) return false;
            continue;
        }
        if (!haiku.GetTable(e->key, &record) || !haikuWellFormed(record, entries, entry)) return false;
    }
    return true;
}

// Key 3: author entries {row, value, NUL-ended name of at most 250 bytes}.
bool authorListWellFormed(const CZfvTable& authors)
{
    int32_t count = 0;
    authors.GetCounts(nullptr, &count);
    const CZfvIndex* index = authors.GetIndex();
    for (int32_t p = 0; p < count; ++p) {
        const uint32_t key = index->EntryAt(p)->key;
        const int32_t size = authors.GetSize(key);
        // Row and value take 8 bytes, so the smallest entry is 9 bytes, an empty name with its
        // NUL, and the largest 8 + 250 + 1 = 259. The lower bound also makes reading the last byte
        // below valid.
        if (size < 9 || size > 8 + kImportFieldLimit + 1) return false;
        const char* v = authors.Get(key);
        if (v[size - 1] != '\0') return false;
    }
    return true;
}

// Writes "db_title.dat": the name, "#!" and today's date, no line end.
bool writeTitle(const std::string& path, const char* name)
{
    CDateTime now;
    now.SetNow();
    char tail[32];
    std::snprintf(tail, sizeof tail, "#!%04d.%02d.%02d", now.year, now.month, now.day);
    const std::string text = std::string(name) + tail;
    // A file marked read-only could not be opened for writing, so the mark is taken off first.
    if (pfs::exists(path)) pfs::makeWritable(path);
    CWinFile file;
    if (!file.Open(path.c_str(), 3)) return false;
    const bool ok = file.Write(text.data(), int32_t(text.size())) != 0;
    file.Close();
    return ok;
}

bool writeBytes(const std::string& path, const std::string& bytes)
{
    if (pfs::exists(path)) pfs::makeWritable(path);
    CWinFile file;
    if (!file.Open(path.c_str(), 3)) return false;
    // For an empty text Write is not called at all, and the file that was opened counts as
    // written.
    const bool ok = bytes.empty() || file.Write(bytes.data(), int32_t(bytes.size())) != 0;
    file.Close();
    return ok;
}

// Turns a code of the table's Save into one of five result codes below the base. With base -5010,
// code 1 gives -5010 and code 3 gives -5012; anything outside 1 to 4 gives -5014.
int32_t saveCode(int32_t code, int32_t base)
{
    if (code >= 1 && code <= 4) return base - (code - 1);
    return base - 4;
}

// ---- the merge of destination names -------------------------------------------

std::string partText(const CZfvTable& store, uint32_t key, CZfvTable& record)
{
    // A key that cannot be read as a table yields an empty text, so such records count as equal to
    // each other and to records without a name.
    if (!store.GetTable(key, &record)) return {};
    return RecordString(record, 0);
}

// Adds the new names, sorts and saves the store, and drops names that
// follow an equal one. 0 or -2.
int32_t mergeNames(CHaikuTable* table, CHaikuRecord& cursor)
{
    CZfvTable* store = reinterpret_cast<CZfvTable*>(SD_to9saki_info(0));
    CZfvTable record(16, 1024);
    std::unordered_set<std::string> known;
    if (store && store->IsCreated()) {
        int32_t count = 0;
        store->GetCounts(nullptr, &count);
        const CZfvIndex* index = store->GetIndex();
        for (int32_t p = 0; p < count; ++p) known.insert(partText(*store, index->EntryAt(p)->key, record));
    }

    int32_t added = 0;
    CLibString name;
    char raw[8];
    const int32_t n = table->Count();
    for (int32_t row = 0; row < n; ++row) {
        const int32_t moved = cursor.Move(row);
        // Code 5020 only passes over this row; any other code but 0 ends the whole merge.
        if (moved == 5020) continue;
        if (moved) return -2;
        if (cursor.GetColumnText(raw, sizeof raw, kColumnStatus)) return -2;
        // The first byte is compared with the status values themselves, not with digit characters.
        // Rows outside the range from kStatusIndexed to kStatusNew contribute no names.
        if (raw[0] < kStatusIndexed || raw[0] > kStatusNew) continue;
        for (int32_t position = 0;; ++position) {
            if (cursor.GetSubEntryText(&name, position, kEntryColumnName)) return -2;
            // No entry count is asked for: the first empty name ends the walk through this haiku's
            // entries.
            if (name.Length() == 0) break;
            // Names already held or added are not added again: sorting and
            // dropping equal neighbours would leave the same store.
            if (!known.insert(std::string(name.Text(), size_t(name.Length()))).second) continue;
            SD_to9saki_clear();
            std::string text(name.Text(), size_t(name.Length()));
            int32_t written = -1;
            // A failure here leaves the names put so far in the store in memory; MergeDestinations
            // takes them back by loading the old file again or emptying the store.
            if (SD_to9saki_set(0, text.c_str()) != 0 || SD_to9saki_put(1, &written) != 0) return -2;
            ++added;
        }
    }
    if (added == 0) return 0;  // the store stays as it is

    // SD_to9saki_sort reports success as 1, the other calls as 0. Sorting has to come first,
    // because only neighbours are compared below, and saving has to follow it, because the
    // comparison works on the file.
    if (SD_to9saki_sort(0) != 1 || SD_to9saki_save() != 0) return -2;

    PathsRecord paths;
    GetPaths(&paths);
    // Equal names are dropped in a separate copy read from the file; the store in memory changes
    // only when it is loaded again at the end.
    CZfvTable saved(1000, 100000);
    if (saved.Load(paths.destinations) != 0) return -2;
    int32_t count = 0;
    saved.GetCounts(nullptr, &count);
    if (count > 1) {
        // The keys are collected beforehand so that the loop does not depend on index positions
        // while it deletes entries.
        std::vector<uint32_t> keys;
        const CZfvIndex* index = saved.GetIndex();
        for (int32_t p = 0; p < count; ++p) keys.push_back(index->EntryAt(p)->key);
        // The last name kept is what each following one is compared with. In the order A, A, B the
        // second A equals it and is deleted, then B takes its place.
        std::string kept = partText(saved, keys[0], record);
        bool dropped = false;
        for (size_t i = 1; i < keys.size(); ++i) {
            std::string current = partText(saved, keys[i], record);
            if (current == kept) {
                if (saved.Delete(keys[i]) != 1) return -2;
                dropped = true;
            } else {
                kept.swap(current);
            }
        }
        if (dropped) {
            if (saved.Compact() != 0) return -2;
            saved.Renumber();
            if (SaveTableReplacing(&saved, paths.destinations) != 0) return -2;
            if (SD_to9saki_load() != 0) return -2;
        }
    }
    return 0;
}

}  // namespace

// ---- entry point ------------------------------------------------------------

int32_t CSD_import::Import(const char* path, int32_t type, const char* name, int32_t pairCount,
                           const ImportPair* pairs, int32_t titleLine, int32_t target, int32_t* newNumber,
                           CLibString& errors, int32_t* errorFlag, uiport::WindowHandle owner, int32_t icon)
{
    if (errorFlag) *errorFlag = 0;
    int32_t result;
    if (type == kImportOwnFormat) {
        result = ImportOwnFormat(path, name, target);
    } else if (type == kImportText) {
        busy_ = 1;
        // This value remains when the wait for the dialog fails, so an import that never started
        // is reported as -1.
        threadResult_ = -1;
        int32_t flag = 0;
        ProgressDlgSetFontSize(14);
        const int run = ProgressDlgRunWorker(
            kRunWritesNotebook, owner, "取込", "テキスト形式の取込を行っています。", "しばらくお待ち下さい。", nullptr, icon, 0, 1,
            [&] {
                if (ProgressDlgWaitOpen() == 1)
                    threadResult_ = ImportText(path, name, pairCount, pairs, titleLine, target, errors, &flag);
                // The dialog is closed in either case, also when the import did not run or failed.
                ProgressDlgClose();
            },
            nullptr);
        busy_ = 0;
        result = threadResult_;
        if (errorFlag) *errorFlag = flag;
        // Without an abort button only the program's end ends the run as
        // aborted: the caller is not to go on as after an import, even when
        // the worker finished it after the stop came.
        if (run == 2) {
            result = kImportStopped;
            if (errorFlag) *errorFlag = 0;
        }
    } else {
        return -999;
    }
    // The caller's variable is written only on success and otherwise keeps its value.
    if (result == 0 && newNumber) *newNumber = newNumber_;
    return result;
}

// ---- own exchange format ----------------------------------------------------

int32_t CSD_import::ReadOwnFormatName(const char* path, char* name, size_t size)
{
    // Emptied first, so that the caller has a valid empty string after any failure below.
    if (name && size) name[0] = '\0';
    CZfvTable container(1000, 1000000);
    const int32_t loaded = path ? container.Load(path) : 1;
    // Load codes 1 to 6 become -5000 to -5005, so 3 gives -5002; any other failure gives -5006. A
    // missing path is treated like code 1.
    if (loaded >= 1 && loaded <= 6) return -(4999 + loaded);
    if (loaded != 0) return -5006;
    int32_t found = 0;
    const char* stored = container.Get(2, &found);
    const int32_t length = found ? container.GetSize(2) : 0;
    // The stored name has no NUL, so one byte of the buffer must stay free for it: a buffer of 256
    // bytes takes a name of 255.
    if (!found || length < 1 || !name || size_t(length) >= size || size_t(length) > size_t(kTextBufferLimit)) return -4;
    std::memcpy(name, stored, size_t(length));
    name[length] = '\0';
    return name[0] ? 0 : -4;
}

// Checks the whole container before anything on disk is changed, then builds the notebook in the
// temporary folder and swaps it into place as the last step. Once that folder is being prepared,
// failures are kept in result instead of being returned, so that the clean-up at the end is
// reached on every path.
int32_t CSD_import::ImportOwnFormat(const char* path, const char* name, int32_t target)
{
    newNumber_ = -1;
    CZfvTable container(1000, 1000000);
    const int32_t loaded = path ? container.Load(path) : 1;
    if (loaded >= 1 && loaded <= 6) return -(4999 + loaded);
    if (loaded != 0) return -5006;

    // The data version.
    int32_t found = 0;
    const char* stored = container.Get(1, &found);
    if (!found || container.GetSize(1) > kTextBufferLimit) return -2;
    std::string versionText(stored, size_t(container.GetSize(1)));
    // Cut at the first NUL, so that the comparison with kOldVersionText and the version file
    // written later see the text alone.
    versionText.resize(std::strlen(versionText.c_str()));
    const double fileVersion = versionNumber(versionText);
    double programVersion = 0;
    CDB_Dtver::GetCurrentVersion(&programVersion);
    const bool current = sameVersion(fileVersion, programVersion);
    // A file newer than the program is refused here just like one that is too old.
    if (!current && versionText != kOldVersionText) return -3;

    // The name.
    std::string storedName;
    stored = container.Get(2, &found);
    if (found) {
        storedName.assign(stored, size_t(container.GetSize(2)));
        // A stored name has to be usable even when the caller supplies another. An empty one is
        // let through here, but then the caller must give a name or the next check fails.
        if (!storedName.empty() && !usableName(storedName)) return -8;
    }
    const std::string useName = (name && *name) ? std::string(name) : storedName;
    if (!usableName(useName)) return -8;

    // The haiku and the author list.
    CZfvTable haiku(10000, 1000000);
    if (!container.GetTable(0, &haiku) || !haikuTableWellFormed(haiku)) return -6;
    CZfvTable authors(10000, 200000);
    container.Get(3, &found);
    const bool hasAuthors = found != 0;
    if (hasAuthors && (!container.GetTable(3, &authors) || !authorListWellFormed(authors))) return -10006;

    // -1 asks for a new notebook. Any other number must be within the user range and in the list
    // now, before the temporary folder is touched.
    if (target != -1 && (target < 0 || target > kNotebookUserLast || IndexOfNotebook(target) < 0)) return -15;

    // From here on folder 99999 is worked in and removed at the end.
    ClaimTempNotebook();
    if (!RemoveNotebookFolder(kNotebookTemp)) return -4;
    int32_t result = 0;
    bool oldParked = false;
    int32_t n = target;
    if (!PrepareTempNotebook(kNotebookTemp)) {
        result = -5;
    } else {
        const std::string haikuFile = notebookFile(kNotebookTemp, kSetNameHaiku);
        const int32_t saved = haiku.Save(haikuFile.c_str(), 0);
        if (saved) result = saveCode(saved, -5010);
        if (!result) {
            CHaikuTable table;
            CHaikuRecord cursor(&table);
            // The haiku just saved are loaded again as a CHaikuTable, since the merge walks them
            // with a cursor. Whatever code the merge returns, the caller sees -998.
            if (table.Load(haikuFile.c_str()) != 0 || MergeDestinations(&table, &cursor) != 0) result = -998;
        }
        if (!result && hasAuthors) {
            const int32_t s = authors.Save(notebookFile(kNotebookTemp, kSetNameAuthors).c_str(), 0);
            if (s) result = saveCode(s, -15010);
        }
        if (!result) {
            const std::string index = notebookFile(kNotebookTemp, kSetNameIndex);
            if (!pfs::isDir(index) && !pfs::makeDir(index)) result = -7;
        }
        if (!result && !writeTitle(notebookFile(kNotebookTemp, kSetNameTitle), useName.c_str())) result = -9;
        // An old notebook must carry its own version text when it is swapped in, because
        // ConvertAll runs only after that.
        if (!result && !current && !writeBytes(notebookFile(kNotebookTemp, kSetNameDataVersion), versionText))
            result = -10;
        bool created = false;
        if (!result && target == -1) {
            // The list entry is made only when the folder is complete, so a failure in the steps
            // above leaves no new notebook in the list.
            n = AddNotebook(useName.c_str());
            if (n < 0) result = -11;
            created = n >= 0;
        }
        if (!result) result = SwapIn(n, created, -15, &oldParked);
    }
    // Clean-up: the old folder only once the new one is in place.
    if (result == 0 && !RemoveNotebookBackup(n, 0)) result = -16;
    // An earlier error is not overwritten. When -16 is returned, the imported notebook is already
    // in place and only the clean-up failed.
    if (!RemoveNotebookFolder(kNotebookTemp) && result == 0) result = -16;

    if (!current && result == 0) {
        // A failed conversion gives the same -3 as a refused version, but here the notebook has
        // been imported and stays.
        CDB_Convert convert;
        if (convert.ConvertAll() != 0) result = -3;
    }
    return result;
}

// Parks the present folder of notebook n under its backup name, then moves the temporary folder to
// n. If the second move fails, the old folder is put back. The flag oldParked tells whether the
// old folder still lies under the backup name when the method returns.
int32_t CSD_import::SwapIn(int32_t n, bool created, int32_t failCode, bool* oldParked)
{
    *oldParked = false;
    // A backup left from before has to go first, as the folder is parked under that same name. If
    // this or the parking fails, folder n has not been replaced.
    if (RemoveNotebookBackup(n, 0) && SwapNotebookBackup(n, n, 1)) {
        *oldParked = true;
        if (SwapNotebookBackup(kNotebookTemp, n, 0)) {
            newNumber_ = n;
            return 0;
        }
        // Whatever the failed move left at n is removed to free the name. This must not happen
        // before the parking, when n still holds the old notebook.
        RemoveNotebookFolder(n);
        if (SwapNotebookBackup(n, n, 0)) *oldParked = false;
    }
    // A notebook added for this import goes again. When the old folder
    // could not be put back it stays under its backup name, never removed.
    if (created && !*oldParked) {
        // Deleting works by list index, not by notebook number, so the place of n is looked up
        // first.
        const int32_t index = IndexOfNotebook(n);
        if (index >= 0) DeleteNotebook(index);
    }
    return failCode;
}

// ---- destinations -----------------------------------------------------------

int32_t CSD_import::MergeDestinations(CHaikuTable* table, CHaikuRecord* cursor)
{
    if (!table) return -2;
    // The store in memory is written out first, because the backup is a copy of the file and an
    // undo loads that copy. Changes not yet saved would otherwise be lost.
    if (SD_to9saki_save() != 0) return -98;

    PathsRecord paths;
    GetPaths(&paths);
    const std::string store = paths.destinations;
    const std::string backup = store + "._$$$";
    // A store that has no file yet needs no backup: putting it back means
    // removing the file the merge wrote.
    const bool hadFile = pfs::isFile(store);
    if (hadFile) {
        if (pfs::exists(backup)) pfs::makeWritable(backup);
        if (!pfs::copyFile(store, backup)) {
            // A copy that broke off may have left part of a file, which must not remain as a
            // backup.
            pfs::removeFile(backup);
            return -99;
        }
    }

    CHaikuRecord own(table);
    CHaikuRecord& walker = cursor ? *cursor : own;
    // A cursor passed in is bound to this table and stays so after the return, so the caller must
    // not use it beyond the table's life.
    if (cursor) cursor->Attach(table);
    int32_t code = mergeNames(table, walker);

    if (code != 0) {
        bool restored;
        if (hadFile) {
            pfs::makeWritable(store);
            restored = pfs::copyFile(backup, store) && SD_to9saki_load() == 0;
        } else {
            restored = !pfs::exists(store) || pfs::removeFile(store);
            // Without an earlier file there is nothing to load again, so the store in memory is
            // emptied to match the removed file.
            SD_to9saki_empty();
        }
        // This replaces the merge's own code: -2 means the old store is back, -97 that it could
        // not be restored.
        if (!restored) code = -97;
    }
    if (hadFile) {
        pfs::makeWritable(backup);
        pfs::removeFile(backup);
    }
    return code;
}
