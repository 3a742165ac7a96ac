/*
 * Keeps the notebooks as numbered folders on disk and as a table of entries in memory, which the
 * functions here share through List(). At start-up RecoverNotebookSwaps first mends half-done
 * folder swaps, then LoadNotebookList scans the folders, reads their titles and counts, and sorts.
 * Adding, renaming and deleting change both the disk and the table, and rely on the table's keys
 * running 0..n-1 without a gap. The save primitives touch folders but not the table: folder 99999
 * is prepared, folder n moves to its "_$$$" name, 99999 takes the name n, and the backup is
 * dropped. An empty path from FolderOf stands for "no folder" and stops the functions that change
 * the disk.
 */
#include "data/NotebookList.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/core/FileList.h"
#include "base/core/SjisText.h"
#include "base/core/WinFile.h"
#include "base/core/ZfvTable.h"
#include "data/HaikuTable.h"
#include "data/SearchIndex.h"
#include "db/DB_Dtver.h"
#include "platform/fs/Fs.h"

namespace {

const char kDefaultName[] = "折々の句";
constexpr int32_t kNameSortBytes = 132;

CZfvTable& List()
{
    // Built at the first call and not freed, so the table stays usable until the process ends.
    static CZfvTable* list = [] {
        CZfvTable* t = new CZfvTable(1000, 100000);
        t->Reset();
        return t;
    }();
    return *list;
}

bool InRange(int32_t number) { return number >= 0 && number <= kNotebookTemp; }

// Folder n, or "" while no data folder is known (so nothing is ever made
// or deleted at the root).
std::string FolderOf(int32_t number)
{
    const char* data = GetSettingText(kSetDataFolder);
    if (!data || !*data) return {};
    char buf[kSettingPathBytes];
    const int n = std::snprintf(buf, sizeof buf, "%s/%05d", data, number);
    // snprintf gives the length it needed, so a path too long for buf yields "" instead of a cut
    // path that could name another folder.
    if (n < 0 || n >= static_cast<int>(sizeof buf)) return {};
    return buf;
}

// With an empty folder the result is a path at the root, so test what FolderOf gave before writing
// there.
std::string InFolder(const std::string& folder, int32_t nameId)
{
    return folder + "/" + GetSettingText(nameId);
}

// A name as it may be stored: null or holding "#!" refused; cut to 127
// bytes at a character boundary.
bool StorableName(const char* name, std::string& out)
{
    if (!name || FindText(name, "#!") >= 0) return false;
    out = name;
    // The cut is made inside the string's own buffer and leaves size() as it was. The resize below
    // drops the rest; without it the stored value would have the wrong length and
    // FindNotebookByName's comparison would fail.
    TruncateToBytes(out.data(), kNotebookNameMax);
    out.resize(std::strlen(out.c_str()));
    return true;
}

// Holds copies of a list value, so it stays good after the table changes; RenameNotebook still
// uses head after storing and compacting.
struct Listed {
    NotebookEntry head;
    std::string name;
};

bool ReadEntry(uint32_t key, Listed& out)
{
    int32_t found = 0;
    const char* v = List().Get(key, &found);
    const int32_t size = List().GetSize(key);
    // The smallest valid value is 17 bytes: the 16 of the head and the NUL of an empty name.
    if (!found || size < static_cast<int32_t>(sizeof(NotebookEntry)) + 1) return false;
    std::memcpy(&out.head, v, sizeof out.head);
    out.name.assign(v + sizeof out.head, strnlen(v + sizeof out.head, size - sizeof out.head));
    return true;
}

// Builds the value as head, name, NUL: the default name, 8 bytes in CP932, gives 16 + 8 + 1 = 25
// bytes. The vector is zero-filled, which supplies the NUL.
bool StoreEntry(uint32_t key, const NotebookEntry& head, const std::string& name)
{
    std::vector<char> value(sizeof head + name.size() + 1, '\0');
    std::memcpy(value.data(), &head, sizeof head);
    std::memcpy(value.data() + sizeof head, name.data(), name.size());
    return List().Set(key, static_cast<int32_t>(value.size()), value.data()) == 0;
}

CDateTime Today()
{
    CDateTime now;
    now.SetNow();
    return now;
}

// Writes "db_title.dat" through a new file renamed into place, so the old
// title survives a failed write.
bool WriteTitleFile(const std::string& path, const std::string& name, const CDateTime& date)
{
    char tail[32];
    // With a four-digit year the tail is 12 bytes, as in "#!2024.03.05". A name of 127 bytes then
    // makes a file of 139, inside the 144 that ReadTitle reads.
    std::snprintf(tail, sizeof tail, "#!%04d.%02d.%02d", date.year, date.month, date.day);
    const std::string temp = path + "_$$$";
    // A temp file left by an interrupted write may be write-protected. The result is not looked
    // at, since the file is normally absent and writeFile reports a real failure.
    pfs::makeWritable(temp);
    if (!pfs::writeFile(temp, name + tail)) {
        pfs::removeFile(temp);
        return false;
    }
    pfs::makeWritable(path);
    if (!pfs::rename(temp, path)) {
        pfs::removeFile(temp);
        return false;
    }
    return true;
}

// The leading decimal digits at text[pos], 0 when there are none.
int32_t DigitsAt(const std::string& text, size_t pos)
{
    int32_t v = 0;
    // Nine digits at most keep v within int32_t. A pos behind the end of the text fails the first
    // test and gives 0, so a title cut short after "#!" reads as zeros.
    for (int n = 0; pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && n < 9; ++pos, ++n)
        v = v * 10 + (text[pos] - '0');
    return v;
}

// Name and date of a notebook from its title file, repairing the file as
// the list load does.
void ReadTitle(const std::string& folder, std::string& name, CDateTime& date)
{
    const std::string path = InFolder(folder, kSetNameTitle);
    if (!pfs::exists(path)) {
        name = kDefaultName;
        date = Today();
        WriteTitleFile(path, name, date);
        return;
    }
    char buf[kNotebookTitleRead + 1] = {};
    // Stays negative when the open fails, and is set back to negative when the size cannot be had,
    // because the repair decision at the end needs both the bytes and the size.
    int32_t got = -1;
    int64_t fileSize = 0;
    {
        // The inner block ends the reader's life before WriteTitleFile may rename a new file onto
        // the same path.
        CWinFile file;
        if (file.Open(path.c_str(), 2)) {
            got = file.Read(buf, kNotebookTitleRead);
            if (!file.GetSize64(&fileSize)) got = -1;
        }
    }
    if (got < 0) {
        // Kept as it is: a file that cannot be read now may be readable
        // later, and its name must not be replaced by the default.
        name = kDefaultName;
        date = Today();
        return;
    }
    const std::string text(buf, strnlen(buf, static_cast<size_t>(got)));
    const int32_t mark = FindText(text.c_str(), "#!");
    if (mark >= 0) {
        // Not cut to 127 bytes, unlike a name that passes through StorableName; a "#!" at the very
        // start gives an empty name.
        name = text.substr(0, static_cast<size_t>(mark));
        date = CDateTime();
        // For "俳句#!2024.03.05" mark is 4: the year is read from byte 6, the month from 11, the day
        // from 14, and the dots end the year and the month.
        date.year = static_cast<uint16_t>(DigitsAt(text, static_cast<size_t>(mark) + 2));
        date.month = static_cast<uint8_t>(DigitsAt(text, static_cast<size_t>(mark) + 7));
        date.day = static_cast<uint8_t>(DigitsAt(text, static_cast<size_t>(mark) + 10));
        return;
    }
    // No date: the whole text is the name, dated today. The file is
    // repaired only when all of it was read (a longer file would lose its
    // tail).
    StorableName(text.c_str(), name);
    date = Today();
    if (fileSize <= kNotebookTitleRead) WriteTitleFile(path, name, date);
}

// The length test keeps backup folders such as "00012_$$$" out of the list; RecoverNotebookSwaps
// passes in just the first five characters of such a name.
bool FiveDigitName(const char* name)
{
    if (std::strlen(name) != 5) return false;
    for (int i = 0; i < 5; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return std::strcmp(name, "99999") != 0;
}

void SortBy(int32_t key, int32_t descending)
{
    // The offsets follow NotebookEntry: number at 0, count at 4, created at 8, the name behind the
    // 16 fixed bytes. Changing that struct means changing these specs.
    KeySpec keys[2] = {{0, 0, 0, 0}, {-1, 0, 0, 0}};
    switch (key) {
    case kNotebookSortCount: keys[0] = {4, 4, 0, descending}; break;
    case kNotebookSortDate: keys[0] = {8, 8, 0, descending}; break;
    case kNotebookSortName:
        keys[0] = {static_cast<int32_t>(sizeof(NotebookEntry)), kNameSortBytes, 1, descending};
        break;
    default: return;
    }
    if (List().GetCount() > 1) List().Sort(-1, keys);
}

// Renames a folder only when nothing stands at the new name.
bool RenameFolder(const std::string& from, const std::string& to)
{
    if (from.empty() || to.empty()) return false;
    pfs::Stat st;
    // lstat also sees a dangling symbolic link, so that counts as a taken name too.
    if (pfs::lstat(to, st)) return false;
    return pfs::rename(from, to);
}

int32_t RemoveTree(const std::string& folder)
{
    if (folder.empty()) return 0;
    CFileList list;
    return list.DeleteFolderTree(folder.c_str(), 1, nullptr) == 0 ? 1 : 0;
}

}  // namespace

int32_t LoadNotebookList(int32_t openNumber, int32_t openCount)
{
    CZfvTable& list = List();
    list.Reset();
    CFileList folders;
    const int found = folders.ListFolders(GetSettingText(kSetDataFolder), "*.*", 0, nullptr, nullptr);
    // Advances when an entry was stored, not per folder found, so skipped folders leave no gap in
    // the keys.
    uint32_t next = 0;
    for (int k = 0; k < found; ++k) {
        char name[kSettingPathBytes];
        if (!folders.GetEntryInfo(static_cast<uint32_t>(k), kInfoName, name, sizeof name)) continue;
        if (!FiveDigitName(name)) continue;
        const std::string folder = folders.GetEntryPath(static_cast<uint32_t>(k));
        const std::string haiku = InFolder(folder, kSetNameHaiku);
        if (!pfs::exists(haiku)) continue;

        NotebookEntry head{};
        head.number = std::atoi(name);
        if (head.number == openNumber) {
            head.count = openCount;
        } else {
            uint32_t lastKey = 0;
            int32_t count = 0;
            CZfvTable::PeekFile(haiku.c_str(), &lastKey, &count);
            // The reindex mark is a record of its own with the last key: a file of 51 records
            // ending in the mark is listed with 50 haiku.
            if (count > 0 && lastKey == kReindexMarkKey) --count;
            head.count = count;
        }
        std::string title;
        ReadTitle(folder, title, head.created);
        if (StoreEntry(next, head, title)) ++next;
    }
    if (next == 0) {
        const CDateTime now = Today();
        if (!CreateNotebookFolder(0, kDefaultName, now)) return 0;
        NotebookEntry head{};
        head.number = 0;
        head.created = now;
        if (!StoreEntry(0, head, kDefaultName)) return 0;
    }
    SortBy(GetSettingInt(kSetNotebookSortKey), GetSettingInt(kSetNotebookSortDirection));
    return 1;
}

// Key and direction go to the settings, where LoadNotebookList finds them for the next sort.
// Sorting gives entries new indexes, so hold on to a notebook's number, not its index, across this
// call.
void SortNotebookList(int32_t key)
{
    int32_t direction = GetSettingInt(kSetNotebookSortDirection);
    if (key == GetSettingInt(kSetNotebookSortKey)) {
        direction = direction == 0 ? 1 : 0;
        SetSettingInt(kSetNotebookSortDirection, direction);
    } else {
        SetSettingInt(kSetNotebookSortKey, key);
    }
    SortBy(key, direction);
}

// Hands out the live table, which stays owned here; it must not be deleted, and its keys must stay
// 0..n-1.
CZfvTable* GetNotebookList() { return &List(); }

int32_t GetNotebookAttr(void* buffer, int32_t index, int32_t kind, size_t size)
{
    if (!buffer || size == 0) return 0;
    char* out = static_cast<char*>(buffer);
    // Set before the lookup, so a bad index, an unknown kind or a buffer too small for an integer
    // leaves an empty text.
    out[0] = '\0';
    Listed e;
    if (index < 0 || !ReadEntry(static_cast<uint32_t>(index), e)) return 0;

    auto put = [&](const std::string& text) {
        std::string t = text;
        // Cut on a copy first, because snprintf alone could split a double-byte character: with
        // size 6, three such characters become two (4 bytes), not two and a half.
        TruncateToBytes(t.data(), static_cast<int32_t>(size - 1));
        std::snprintf(out, size, "%s", t.c_str());
    };
    auto putInt = [&](int32_t v) {
        if (size >= sizeof v) std::memcpy(out, &v, sizeof v);
    };
    const std::string folder = FolderOf(e.head.number);
    switch (kind) {
    case kNotebookAttrFolder: put(folder); break;
    case kNotebookAttrCountText: put(std::to_string(e.head.count)); break;
    case kNotebookAttrDateText: {
        const CDateTime& d = e.head.created;
        char text[64];
        int era = 0;
        int16_t yearOfEra = 0;
        // A date that ToEra cannot place falls through to the western form, as in "2024年03月05日".
        if (GetSettingInt(kSetEraDisplay) != 0 && d.year > 1801 && d.ToEra(&era, &yearOfEra) == 1) {
            std::snprintf(text, sizeof text, "%s%02d年%02d月%02d日", CDateTime::GetEraName(era), yearOfEra,
                          d.month, d.day);
        } else {
            std::snprintf(text, sizeof text, "%04d年%02d月%02d日", d.year, d.month, d.day);
        }
        put(text);
        break;
    }
    case kNotebookAttrName: put(e.name); break;
    case kNotebookAttrVersionFile: put(InFolder(folder, kSetNameDataVersion)); break;
    case kNotebookAttrTitleFile: put(InFolder(folder, kSetNameTitle)); break;
    case kNotebookAttrHaikuFile: put(InFolder(folder, kSetNameHaiku)); break;
    case kNotebookAttrIndexFolder: put(InFolder(folder, kSetNameIndex)); break;
    case kNotebookAttrNumber: putInt(e.head.number); break;
    case kNotebookAttrCount: putInt(e.head.count); break;
    default: break;
    }
    return 1;
}

int32_t IndexOfNotebook(int32_t number)
{
    const int32_t n = List().GetCount();
    for (int32_t i = 0; i < n; ++i) {
        Listed e;
        if (ReadEntry(static_cast<uint32_t>(i), e) && e.head.number == number) return i;
    }
    return -1;
}

// Names need not be unique, since AddNotebook and RenameNotebook do not look for duplicates; the
// first match in display order wins. Without a match number and index are left untouched.
int32_t FindNotebookByName(const char* name, int32_t* number, int32_t* index)
{
    if (!name) return 0;
    const int32_t n = List().GetCount();
    for (int32_t i = 0; i < n; ++i) {
        Listed e;
        if (ReadEntry(static_cast<uint32_t>(i), e) && e.name == name) {
            if (number) *number = e.head.number;
            if (index) *index = i;
            return 1;
        }
    }
    return 0;
}

int32_t AddNotebook(const char* name)
{
    std::string stored;
    if (!StorableName(name, stored)) return -3;
    // Marks the user numbers in use; system notebooks in the list are passed over. With 0, 1 and 3
    // taken, the search below gives 2.
    std::vector<bool> used(kNotebookUserLast + 1, false);
    const int32_t n = List().GetCount();
    for (int32_t i = 0; i < n; ++i) {
        Listed e;
        if (ReadEntry(static_cast<uint32_t>(i), e) && e.head.number >= 0 && e.head.number <= kNotebookUserLast)
            used[static_cast<size_t>(e.head.number)] = true;
    }
    int32_t number = 0;
    while (number <= kNotebookUserLast && used[static_cast<size_t>(number)]) ++number;
    if (number > kNotebookUserLast) return -1;

    NotebookEntry head{};
    head.number = number;
    head.created = Today();
    if (!CreateNotebookFolder(number, stored.c_str(), head.created)) return -2;
    // n is the first free key because the keys run 0..n-1; with a gap below, this could overwrite
    // an entry. The new notebook stays last until the next sort.
    if (!StoreEntry(static_cast<uint32_t>(n), head, stored)) return -2;
    return number;
}

int32_t RenameNotebook(int32_t index, const char* name)
{
    Listed e;
    std::string stored;
    if (index < 0 || !ReadEntry(static_cast<uint32_t>(index), e)) return 0;
    if (!StorableName(name, stored)) return 0;
    // The list changes before the file. If the title file then cannot be written, the new name
    // lasts until the list is loaded again from disk. The list is not sorted again, so index still
    // means this notebook.
    if (!StoreEntry(static_cast<uint32_t>(index), e.head, stored)) return 0;
    List().Compact();
    const std::string folder = FolderOf(e.head.number);
    if (folder.empty() || !WriteTitleFile(InFolder(folder, kSetNameTitle), stored, e.head.created)) return -1;
    return 1;
}

int32_t DeleteNotebook(int32_t index)
{
    Listed e;
    if (index < 0 || !ReadEntry(static_cast<uint32_t>(index), e)) return 0;
    // The result is not used: the entry goes even when files remain. If "俳句.dat" is among them,
    // the next LoadNotebookList lists the notebook again.
    RemoveTree(FolderOf(e.head.number));
    List().Delete(static_cast<uint32_t>(index));
    // Closes the gap left by the deletion, which the loops over 0..n-1 and AddNotebook's append
    // depend on. Entries behind the deleted one move down by one index.
    List().Renumber();
    List().Compact();
    return 1;
}

// Meant for a number without a notebook: an existing folder gets a new title and an empty haiku
// table, and a failure after the folder is made removes the whole tree, including what it held
// before. Each step runs only when the ones before it worked.
int32_t CreateNotebookFolder(int32_t number, const char* name, const CDateTime& created)
{
    if (!InRange(number) || !name) return 0;
    const std::string folder = FolderOf(number);
    if (folder.empty()) return 0;
    if (MakeFolderPath(folder.c_str(), nullptr, nullptr, nullptr) != 0) return 0;

    bool ok = WriteTitleFile(InFolder(folder, kSetNameTitle), name, created);
    if (ok) {
        CZfvTable empty;
        empty.Reset();
        ok = empty.Save(InFolder(folder, kSetNameHaiku).c_str(), 0) == 0;
    }
    if (ok) {
        const std::string index = InFolder(folder, kSetNameIndex);
        ok = pfs::isDir(index) || pfs::makeDir(index);
    }
    if (ok) {
        CDB_Dtver version;
        ok = version.Write(InFolder(folder, kSetNameDataVersion).c_str()) == 0;
    }
    if (!ok) {
        RemoveTree(folder);
        return 0;
    }
    return 1;
}

int32_t PrepareTempNotebook(int32_t number)
{
    if (!InRange(number)) return 0;
    const std::string folder = FolderOf(number);
    const std::string current = GetSettingText(kSetNotebookFolder);
    if (folder.empty() || current.empty()) return 0;
    if (MakeFolderPath(folder.c_str(), nullptr, nullptr, nullptr) != 0 || !pfs::isDir(folder)) return 0;
    if (folder == current) return 1;  // the files are already there
    // Just these two files are carried over; the haiku table, the authors and the index are for
    // the caller to write before the folder can take the notebook's place.
    for (int32_t name : {kSetNameDataVersion, kSetNameTitle}) {
        const std::string target = InFolder(folder, name);
        pfs::makeWritable(target);
        if (!pfs::copyFile(InFolder(current, name), target)) return 0;
    }
    return 1;
}

// The current folder must have been moved away first, for example with SwapNotebookBackup(n, n,
// 1), because RenameFolder refuses a name that is taken.
int32_t MoveTempToCurrent(int32_t number)
{
    if (!InRange(number)) return 0;
    return RenameFolder(FolderOf(number), GetSettingText(kSetNotebookFolder)) ? 1 : 0;
}

// Examples: (12, 12, 1) renames "00012" to "00012_$$$", (12, 12, 0) undoes that, and (99999, 12,
// 0) gives the temporary folder the name "00012"; flag has no effect when a and b differ.
int32_t SwapNotebookBackup(int32_t a, int32_t b, int32_t flag)
{
    if (!InRange(a) || !InRange(b)) return 0;
    const std::string folderA = FolderOf(a);
    if (folderA.empty()) return 0;
    bool ok;
    if (a != b) ok = RenameFolder(folderA, FolderOf(b));
    else if (flag) ok = RenameFolder(folderA, folderA + "_$$$");
    else ok = RenameFolder(folderA + "_$$$", folderA);
    return ok ? 1 : 0;
}

namespace {

struct ClaimHook {
    void (*hook)(void*) = nullptr;
    void* context = nullptr;
};

ClaimHook& TempClaimHook()
{
    static ClaimHook h;
    return h;
}

}  // namespace

void SetTempNotebookClaimHook(void (*hook)(void* context), void* context)
{
    TempClaimHook() = ClaimHook{hook, context};
}

void ClaimTempNotebook()
{
    // Works on a copy, so the function and its context stay a matching pair even if the hook
    // itself calls SetTempNotebookClaimHook.
    const ClaimHook h = TempClaimHook();
    if (h.hook) h.hook(h.context);
}

int32_t RemoveNotebookFolder(int32_t number)
{
    if (!InRange(number)) return 0;
    return RemoveTree(FolderOf(number));
}

int32_t RemoveNotebookBackup(int32_t number, int32_t flag)
{
    if (!InRange(number)) return 0;
    const std::string folder = FolderOf(number);
    if (folder.empty()) return 0;
    if (flag == 0) {
        if (!pfs::exists(folder) && pfs::exists(folder + "_$$$")) return 0;
        return RemoveTree(folder + "_$$$");
    }
    if (flag == 1) return RemoveTree(folder);
    return 0;
}

namespace {

// A notebook folder that opens as the main window would open it: the
// haiku table and the search index load, the author file loads or is
// absent, the title file is there.
bool LoadsWhole(const std::string& folder)
{
    if (!pfs::isFile(InFolder(folder, kSetNameTitle))) return false;
    {
        // Each table lives in its own block, so its memory is released before the next file is
        // loaded.
        CHaikuTable table;
        if (table.Load(InFolder(folder, kSetNameHaiku).c_str()) != 0) return false;
    }
    {
        CZfvTable authors(1000, 100000);
        const int32_t code = authors.Load(InFolder(folder, kSetNameAuthors).c_str());
        if (code != 0 && code != 1) return false;
    }
    auto index = std::make_unique<SearchIndexFiles>();
    return index->Load(InFolder(folder, kSetNameIndex).c_str()) == 0;
}

}  // namespace

int32_t RecoverNotebookSwaps(std::vector<NotebookSwapRecovery>* recovered)
{
    // The numbers n that have "n_$$$" but no folder n. They are gathered before anything is
    // renamed, because whether 99999 may be used depends on how many there are.
    std::vector<int32_t> cut;
    std::vector<pfs::DirEntry> entries;
    const std::string data = GetSettingText(kSetDataFolder);
    if (data.empty() || !pfs::listDir(data, entries)) return 1;
    for (const pfs::DirEntry& e : entries) {
        if (e.type != pfs::FileType::Dir || e.name.size() != 9 || e.name.compare(5, 4, "_$$$") != 0) continue;
        const std::string digits = e.name.substr(0, 5);
        if (!FiveDigitName(digits.c_str())) continue;
        const int32_t number = std::atoi(digits.c_str());
        pfs::Stat st;
        // "00012_$$$" counts as cut only when nothing at all is named "00012"; beside an existing
        // folder it is a leftover and stays.
        if (!pfs::lstat(FolderOf(number), st)) cut.push_back(number);
    }
    // Folder 99999 holds one swap's notebook; with more than one notebook
    // cut it cannot be told whose.
    const bool finish = cut.size() == 1 && LoadsWhole(FolderOf(kNotebookTemp));
    int32_t ok = 1;
    for (int32_t number : cut) {
        NotebookSwapRecovery r{number, kSwapStuck, {}};
        const std::string folder = FolderOf(number);
        // The backup is removed after 99999 has taken the name, so a complete copy exists
        // throughout. If this rename fails, the branch below still puts the backup back.
        if (finish && RenameFolder(FolderOf(kNotebookTemp), folder)) {
            r.outcome = kSwapFinished;
            RemoveTree(folder + "_$$$");
        } else if (RenameFolder(folder + "_$$$", folder)) {
            r.outcome = kSwapPutBack;
        }
        if (r.outcome == kSwapStuck) {
            ok = 0;
        } else {
            CDateTime date;
            // Also repairs a missing or undated title file; the date is not needed here.
            ReadTitle(folder, r.name, date);
        }
        if (recovered) recovered->push_back(r);
    }
    return ok;
}

int32_t FindBadFileNameChar(const char* name)
{
    if (!name) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
    while (*p) {
        const unsigned char c = *p;
        // The second byte must be skipped untested, as it can equal a forbidden character: "表" is
        // 0x95 0x5C, and 0x5C alone is the backslash.
        if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
            // Without this test the step of two would jump over the NUL and read past the end of
            // the name.
            if (p[1] == 0) return c;
            p += 2;
            continue;
        }
        if (c >= 0xA0 && c <= 0xDF) {
            ++p;
            continue;
        }
        // Also catches 0x80 and 0xFD-0xFF, which neither range above takes. As c is unsigned, the
        // byte is returned as a positive number.
        if (c < 0x20 || c > 0x7E || std::strchr("\\\"/:.;*?<>|", c)) return c;
        ++p;
    }
    return 0;
}

int32_t FindBadNotebookNameChar(const char* name)
{
    // Forbidden bytes are reported ahead of the mark: "a:#!" gives ':', while "a#!" gives '#'.
    const int32_t bad = FindBadFileNameChar(name);
    if (bad) return bad;
    return name && FindText(name, "#!") >= 0 ? '#' : 0;
}
