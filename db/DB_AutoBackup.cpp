/*
 * Copies the data folder into a new dated folder and removes the oldest copies beyond the limit.
 * Run lists the existing generations, measures and sorts the data files, and stops early if the
 * newest generation already matches them. Otherwise it builds the copy in a work folder and
 * renames that only when complete, so a dated name never stands for a half-made copy. Old
 * generations are deleted last, after the new one is in place.
 */
#include "db/DB_AutoBackup.h"

#include <string>

#include "base/core/WinFile.h"
#include "data/Settings.h"
#include "platform/fs/Fs.h"

// Must keep the same shape as the Format string in Run, or new generations would not be listed,
// compared or removed. The work folder's name does not fit it, so an unfinished copy is not taken
// for a generation.
const char* const kAutoBackupPattern = "????年??月??日 ??時??分??秒";

namespace {

constexpr const char* kWorkName = "$$$作業$$$";
constexpr const char* kCopyName = "KestrinBK";
constexpr uint64_t kBytesPerFile = 32768;

std::string WithoutTrailingSeparator(const char* path)
{
    // The paths built here add their own "/", and Relative expects one right after the root. A
    // lone "/" is kept.
    std::string p = path ? path : "";
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// Orders a file list by the entries' paths (bytes, ascending).
void SortByPath(CFileList& list)
{
    // The path lies directly behind the fixed head of each entry, hence the key's offset.
    const KeySpec keys[2] = {{int32_t(sizeof(FileListEntryHead)), int32_t(kPathBufferBytes), 1, 0},
                             {-1, 0, 0, 0}};
    if (list.GetCount() > 1) list.Sort(-1, keys);
}

// The path after its root (beginning with "/"), or "" when it does not lie
// under the root.
std::string Relative(const char* path, const std::string& root)
{
    const std::string p = path ? path : "";
    // Requiring "/" after the root keeps out siblings: under "/d/Data", "/d/Data/a.dat" gives
    // "/a.dat", but "/d/Database/a.dat" gives "".
    if (p.size() <= root.size() || p.compare(0, root.size(), root) != 0 || p[root.size()] != '/')
        return std::string();
    return p.substr(root.size());
}

// Whether the newest generation holds the same files with the same times.
bool SameAsNewest(CFileList& source, const std::string& sourceRoot, const std::string& newest)
{
    CFileList backup;
    // The files are compared pairwise by position, so the caller must pass source already sorted
    // by path; the backup list is sorted here.
    const int32_t n = backup.CountFiles(newest.c_str(), "*.*", 1);
    if (n != source.GetCount()) return false;
    SortByPath(backup);
    const std::string copyRoot = newest + "/" + kCopyName;
    for (int32_t k = 0; k < n; ++k) {
        const std::string a = Relative(source.GetEntryPath(uint32_t(k)), sourceRoot);
        const std::string b = Relative(backup.GetEntryPath(uint32_t(k)), copyRoot);
        // An empty result means a file outside the expected root, which counts as a difference.
        if (a.empty() || a != b) return false;
        CDateTime ta, tb;
        if (!source.GetEntryInfo(uint32_t(k), kInfoLocalDate, &ta, sizeof ta) ||
            !backup.GetEntryInfo(uint32_t(k), kInfoLocalDate, &tb, sizeof tb) ||
            CDB_AutoBackup::IsTimeDifferent(ta, tb))
            return false;
    }
    return true;
}

}  // namespace

int32_t CDB_AutoBackup::ListBackups(const char* folder, CFileList* out)
{
    if (!out) return 0;
    out->ListFolders(folder, kAutoBackupPattern, 0, nullptr, nullptr);
    SortByPath(*out);
    return out->GetCount();
}

int32_t CDB_AutoBackup::GetBackupList(CFileList* out)
{
    PathsRecord paths;
    GetPaths(&paths);
    return ListBackups(WithoutTrailingSeparator(paths.autoBackup).c_str(), out);
}

void CDB_AutoBackup::DeleteTree(const char* folder)
{
    if (!folder || !*folder || !pfs::exists(folder)) return;
    // Comes before the deletion so that a write-protected folder does not block it.
    pfs::makeWritable(folder);
    CFileList list;
    list.DeleteFolderTree(folder, 1, nullptr);
}

int32_t CDB_AutoBackup::IsTimeDifferent(const CDateTime& a, const CDateTime& b)
{
    // The shift drops the lowest byte, which holds the kind and not the time: keys 0x1203 and
    // 0x120A count as equal, 0x1203 and 0x1303 as different.
    return (a.SortKey() >> 8) != (b.SortKey() >> 8) ? 1 : 0;
}

int32_t CDB_AutoBackup::Run()
{
    // Relative paths used from here on are resolved against the program folder.
    pfs::setCurrentDir(GetSettingText(kSetProgramFolder));
    PathsRecord paths;
    GetPaths(&paths);
    const std::string source = WithoutTrailingSeparator(paths.dataFolder);
    const std::string root = WithoutTrailingSeparator(paths.autoBackup);

    CFileList generations;
    const int32_t found = ListBackups(root.c_str(), &generations);

    CFileList files;
    uint64_t total = 0;
    const int32_t count = files.GetFolderSize(source.c_str(), "*.*", 1, &total);
    if (count <= 0) return 0;
    SortByPath(files);
    // Ten files with 1,000,000 bytes in all need 1,000,000 + 327,680 = 1,327,680 bytes.
    const uint64_t needed = total + uint64_t(count) * kBytesPerFile;

    // The list is in ascending time order, so its last entry is the newest.
    if (found > 0 && SameAsNewest(files, source, generations.GetEntryPath(uint32_t(found - 1)))) return 0;

    if (!pfs::exists(root) && MakeFolderPath(root.c_str(), nullptr, nullptr, nullptr) != 0) return 1;

    CDateTime now;
    now.SetNow();
    char name[64];
    now.Format(name, sizeof name, "%04d年%02d月%02d日 %02d時%02d分%02d秒");
    const std::string work = root + "/" + kWorkName;
    const std::string generation = root + "/" + name;
    const std::string target = work + "/" + kCopyName;

    // Remains of an interrupted run must go first, or their files would end up in the new
    // generation.
    if (pfs::exists(work)) {
        CFileList leftover;
        leftover.DeleteFolderTree(work.c_str(), 1, nullptr);
    }
    if (!pfs::makeDir(work)) return 2;
    if (!pfs::makeDir(target)) {
        DeleteTree(work.c_str());
        return 3;
    }
    // Checked before copying, while the old generations still take up their space.
    if (GetDiskFreeBytes(target.c_str()) < needed) {
        DeleteTree(work.c_str());
        return 4;
    }
    if (files.CopyFolderTree(source.c_str(), target.c_str(), 0, nullptr) != 0) {
        DeleteTree(work.c_str());
        return 5;
    }
    // rename() would replace an empty folder of that name: never replace.
    if (pfs::exists(generation) || !pfs::rename(work, generation)) {
        DeleteTree(work.c_str());
        return 6;
    }
    // Leaves nine old generations beside the new one, which is not in this list. With found = 12
    // entries 0 to 2 are deleted; with 9 or fewer the bound is not positive and nothing is.
    for (int32_t k = 0; k < found - (kAutoBackupGenerations - 1); ++k)
        DeleteTree(generations.GetEntryPath(uint32_t(k)));
    return 0;
}
