/*
 * Lists the files or folders below a folder into a table and copies, moves or deletes what is
 * listed. Listing empties the table and starts WalkFolder, which stores each entry under the next
 * key from 0 as a fixed head followed by the NUL-ended path. Sub-folders are stored before the
 * folder that holds them; the parent links and the order of deletion rest on this. CopyFolderTree
 * and CopyFilesTo work on the list as it stands, so a listing of files must come first, while
 * DeleteFolderTree makes its own listings and replaces the contents.
 */
#include "base/core/FileList.h"

#include "base/core/DateTime.h"
#include "base/core/PathUtil.h"
#include "base/core/SjisText.h"
#include "base/core/WinFile.h"
#include "base/core/Wildcard.h"
#include "platform/fs/Fs.h"

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

bool IsSep(char c) { return c == '/' || c == '\\'; }

// A copy with one trailing one-byte separator removed.
std::string WithoutTrailingSeparator(const char* path)
{
    // A null path counts as empty. The text goes through a writable NUL-ended copy because the
    // helper edits in place.
    std::string s(path ? path : "");
    std::vector<char> buf(s.begin(), s.end());
    buf.push_back('\0');
    RemoveTrailingSlash(buf.data());
    return std::string(buf.data());
}

// A copy with every one-byte '\' made '/'.
std::string Slashed(const std::string& path)
{
    std::vector<char> buf(path.begin(), path.end());
    buf.push_back('\0');
    BackslashToSlash(buf.data());
    return std::string(buf.data());
}

// Wraps GetPathPart for strings. The parts asked for here are 0 the name, 1 the folder above it
// and 3 the extension.
std::string PathPart(const std::string& path, int part)
{
    std::vector<char> out(path.size() + 1, '\0');
    GetPathPart(path.c_str(), out.data(), part);
    return std::string(out.data());
}

// Character starts of a text where a one-byte separator stands.
std::vector<size_t> SeparatorPositions(const std::string& path)
{
    std::vector<size_t> pos;
    size_t i = 0;
    while (i < path.size()) {
        const int len = SjisCharLen(path.c_str() + i);
        if (len <= 0) break;
        // Only one-byte characters are tested, since the second byte of a Shift-JIS character can
        // equal '\' (0x5C), as in 表 (95 5C).
        if (len == 1 && IsSep(path[i])) pos.push_back(i);
        i += len;
    }
    return pos;
}

// Counts characters, not bytes: a two-byte character counts once.
size_t CharCount(const std::string& text)
{
    size_t n = 0;
    for (size_t i = 0; i < text.size();) {
        const int len = SjisCharLen(text.c_str() + i);
        if (len <= 0) break;
        i += len;
        ++n;
    }
    return n;
}

bool CopyText(const std::string& text, void* out, size_t outSize)
{
    char* dst = static_cast<char*>(out);
    if (outSize == 0) return false;
    // A text that does not fit gives an empty string and false, never a cut path that could name
    // something else. With outSize 0 nothing is written.
    if (text.size() + 1 > outSize) {
        dst[0] = '\0';
        return false;
    }
    std::memcpy(dst, text.c_str(), text.size() + 1);
    return true;
}

// Removes a file or link; when the folder refuses, makes it writable once
// and tries again.
bool RemoveFileOrLink(const std::string& path)
{
    if (pfs::removeFile(path.c_str())) return true;
    // Only a refused access is worth a second try. Removing an entry needs write permission on the
    // folder that holds it, so the parent is made writable, not the file.
    if (pfs::lastError() != pfs::Error::Access) return false;
    const std::string parent = PathPart(path, 1);
    if (parent.empty() || !pfs::makeWritable(parent.c_str())) return false;
    return pfs::removeFile(path.c_str());
}

// The same single retry as RemoveFileOrLink, again on the parent, because a folder is an entry of
// the one above it.
bool RemoveFolder(const std::string& path)
{
    if (pfs::removeDir(path.c_str())) return true;
    if (pfs::lastError() != pfs::Error::Access) return false;
    const std::string parent = PathPart(path, 1);
    if (parent.empty() || !pfs::makeWritable(parent.c_str())) return false;
    return pfs::removeDir(path.c_str());
}

// ASCII letters in lower case, character by character (a trail byte is
// never taken for a letter).
std::string AsciiLower(const std::string& text)
{
    std::string out = text;
    for (size_t i = 0; i < out.size();) {
        const int len = SjisCharLen(out.c_str() + i);
        if (len <= 0) break;
        // The second byte of a two-byte character can lie in A-Z, as in ア (83 41); changing it
        // would make another character.
        if (len == 1 && out[i] >= 'A' && out[i] <= 'Z') out[i] = char(out[i] - 'A' + 'a');
        i += len;
    }
    return out;
}

const char* kDefaultCaption = "お問い合わせ";
const char* kDefaultQuestion = "指定されたフォルダは存在しません。\n新規作成してもよろしいでしょうか。";

}  // namespace

// The options and running totals of one listing, shared by reference through all levels of the
// recursion, so a folder's own totals are the differences between before and after its walk.
struct CFileList::Walk {
    const char* pattern;
    // Null lets every extension through.
    const char* const* extensions;
    bool folders;    // list folders (else files)
    bool recursive;
    bool links;      // list symbolic links as files (deletion only)
    // Entries stored so far, which is also the key of the next one.
    uint32_t entries = 0;
    // Files and bytes are counted in both modes; when folders are listed they supply the sizes.
    uint64_t files = 0;
    uint64_t bytes = 0;
};

CFileList::CFileList() : CZfvTable(1000, 100000) {}

// The value is the head's bytes, then the path with its NUL: a 10-byte path takes sizeof head + 11
// bytes. True when the table took it.
bool CFileList::AddEntry(uint32_t key, const FileListEntryHead& head, const std::string& path)
{
    std::vector<char> value(sizeof head + path.size() + 1, '\0');
    std::memcpy(value.data(), &head, sizeof head);
    std::memcpy(value.data() + sizeof head, path.c_str(), path.size() + 1);
    return Set(key, static_cast<int32_t>(value.size()), value.data()) == 0;
}

bool CFileList::Head(uint32_t key, FileListEntryHead& head) const
{
    int32_t found = 0;
    const char* value = Get(key, &found);
    // Refuses a missing key or a value too short for a head. The head is copied out with memcpy,
    // so the stored bytes need no alignment.
    if (!found || GetSize(key) < int32_t(sizeof head)) return false;
    std::memcpy(&head, value, sizeof head);
    return true;
}

void CFileList::SetHead(uint32_t key, const FileListEntryHead& head)
{
    // The value's bytes live in the table's own block: the head is
    // rewritten in place, the path after it stays.
    int32_t found = 0;
    const char* value = Get(key, &found);
    if (found && GetSize(key) >= int32_t(sizeof head))
        std::memcpy(const_cast<char*>(value), &head, sizeof head);
}

// Depth is a negative marker: -1 for entries directly in the listed folder, -2 one level down and
// so on. Keys are never negative, so a marker still waiting in parent cannot be mistaken for a
// key.
void CFileList::WalkFolder(Walk& w, const std::string& folder, int depth)
{
    std::vector<pfs::DirEntry> entries;
    if (!pfs::listDir(folder.c_str(), entries)) return;
    for (const pfs::DirEntry& e : entries) {
        const std::string path = folder + "/" + e.name;
        if (e.type == pfs::FileType::Dir) {
            // Folders whose name begins with a dot are neither entered nor listed; files named
            // that way are.
            if (e.name[0] == '.') continue;
            // The pattern applies to folder names too: a folder that does not match is skipped
            // with all below it.
            if (!MatchWildcard(w.pattern, e.name.c_str())) continue;
            const uint32_t entriesBefore = w.entries;
            const uint64_t filesBefore = w.files;
            const uint64_t bytesBefore = w.bytes;
            // Recursing before the folder itself is stored gives its sub-folders the lower keys.
            if (w.recursive) WalkFolder(w, path, depth - 1);
            if (w.folders) {
                FileListEntryHead head{};
                head.kind = 1;
                head.parent = depth;  // provisional: the depth marker
                // Covers all levels below when recursive. Without recursion the folder is not
                // walked, so its count and size stay 0.
                head.filesBelow = static_cast<uint32_t>(w.files - filesBefore);
                const FILETIME ft = FileTimeFromUnixNs(e.mtimeNs);
                head.lastWriteLow = ft.dwLowDateTime;
                head.lastWriteHigh = ft.dwHighDateTime;
                head.size = w.bytes - bytesBefore;
                const uint32_t key = w.entries;
                if (!AddEntry(key, head, path)) return;
                // The direct sub-folders (marker one below) point here.
                for (uint32_t k = entriesBefore; k < key; ++k) {
                    FileListEntryHead sub;
                    if (Head(k, sub) && sub.kind == 1 && sub.parent == depth - 1) {
                        sub.parent = static_cast<int32_t>(key);
                        SetHead(k, sub);
                    }
                }
                ++w.entries;
            }
            continue;
        }
        // A symbolic link is not entered as a folder. It counts as a file only when links are
        // asked for, and then with size 0.
        const bool file = e.type == pfs::FileType::File || (w.links && e.type == pfs::FileType::Symlink);
        if (!file) continue;
        if (!MatchWildcard(w.pattern, e.name.c_str())) continue;
        if (w.extensions && !MatchExtension(w.extensions, e.name.c_str())) continue;
        const uint64_t size = e.type == pfs::FileType::File ? static_cast<uint64_t>(e.size) : 0;
        w.bytes += size;
        if (!w.folders) {
            FileListEntryHead head{};
            const FILETIME ft = FileTimeFromUnixNs(e.mtimeNs);
            head.lastWriteLow = ft.dwLowDateTime;
            head.lastWriteHigh = ft.dwHighDateTime;
            head.size = size;
            if (!AddEntry(w.entries, head, path)) return;
            ++w.entries;
        }
        ++w.files;
    }
}

int CFileList::Listing(const char* folder, const char* pattern, int recursive, uint64_t* total,
                       const char* const* extensions, bool folders, bool links, uint64_t* filesFound)
{
    // The previous list is gone even when the folder turns out not to exist; the count and totals
    // are then 0.
    Reset();
    Walk w{pattern ? pattern : "*.*", extensions, folders, recursive != 0, links};
    const std::string root = WithoutTrailingSeparator(folder);
    pfs::Stat st;
    // The listed folder itself must be a folder, not a link to one.
    if (!root.empty() && pfs::lstat(root.c_str(), st) && st.type == pfs::FileType::Dir)
        WalkFolder(w, root, -1);
    if (total) *total = w.bytes;
    if (filesFound) *filesFound = w.files;
    return static_cast<int>(w.entries);
}

int CFileList::ListFiles(const char* folder, const char* pattern, int recursive, uint64_t* total,
                         const char* const* extensions)
{
    return Listing(folder, pattern, recursive, total, extensions, false, false, nullptr);
}

int CFileList::ListFolders(const char* folder, const char* pattern, int recursive, uint64_t* total,
                           const char* const* extensions)
{
    // The extensions restrict which files are counted in the totals, not which folders are listed.
    return Listing(folder, pattern, recursive, total, extensions, true, false, nullptr);
}

int CFileList::ListTree(const char* folder, const char* pattern, int recursive, uint64_t* total,
                        const char* const* extensions)
{
    // Local totals, because the root entry needs the byte count even when the caller passes no
    // total.
    uint64_t bytes = 0, files = 0;
    const int count = Listing(folder, pattern, recursive, &bytes, extensions, true, false, &files);
    if (total) *total = bytes;
    const std::string root = WithoutTrailingSeparator(folder);
    FileListEntryHead head{};
    head.kind = 1;
    head.parent = -1;
    FILETIME ft{};
    CWinFile::QueryFile(root.c_str(), &ft, nullptr);
    head.lastWriteLow = ft.dwLowDateTime;
    head.lastWriteHigh = ft.dwHighDateTime;
    head.filesBelow = static_cast<uint32_t>(files);
    head.size = bytes;
    // The root gets the key after the last folder, so the returned count is also the root's key.
    // With a/b below it: b is 0 with parent 1, a is 1 with parent 2, the root is 2 with parent -1.
    const uint32_t rootKey = static_cast<uint32_t>(count);
    for (uint32_t k = 0; k < rootKey; ++k) {
        FileListEntryHead sub;
        // Folders directly under the root still carry marker -1. The root has parent -1 as well,
        // but is added only after this loop.
        if (Head(k, sub) && sub.parent == -1) {
            sub.parent = static_cast<int32_t>(rootKey);
            SetHead(k, sub);
        }
    }
    // The root is stored by name only, unlike the other entries, which hold their path.
    AddEntry(rootKey, head, PathPart(root, 0));
    return count;
}

int CFileList::ListAllFiles(const char* folder) { return ListFiles(folder, "*.*", 1, nullptr, nullptr); }

int CFileList::ListAllFolders(const char* folder)
{
    return ListFolders(folder, "*.*", 1, nullptr, nullptr);
}

// Returns the number of files; the size goes to total. The list is refilled on the way, so earlier
// entries are lost.
int CFileList::GetFolderSize(const char* folder, const char* pattern, int recursive, uint64_t* total)
{
    return ListFiles(folder, pattern, recursive, total, nullptr);
}

int CFileList::CountFiles(const char* folder, const char* pattern, int recursive)
{
    return ListFiles(folder, pattern, recursive, nullptr, nullptr);
}

int CFileList::GetEntryInfo(uint32_t key, int what, void* out, size_t outSize) const
{
    FileListEntryHead head;
    if (!Head(key, head)) return 0;
    // With a null out the call only tells whether the entry exists.
    if (!out) return 1;
    const char* path = Get(key) + sizeof head;
    FILETIME ft{head.lastWriteLow, head.lastWriteHigh};
    // outSize is checked for the three texts only. For the other kinds the caller must supply room
    // for the whole value, and for kInfoFilesBelow an out aligned for uint32_t.
    switch (what) {
    case kInfoKind: *static_cast<uint8_t*>(out) = head.kind; return 1;
    case kInfoFilesBelow: *static_cast<uint32_t*>(out) = head.filesBelow; return 1;
    case kInfoLastWrite: std::memcpy(out, &ft, sizeof ft); return 1;
    case kInfoLocalDate: {
        const int64_t ns = FileTimeToUnixNs(ft);
        time_t secs = static_cast<time_t>(ns / 1000000000LL);
        // Division rounds toward zero, but a time before 1970 must round down: -500000000 ns gives
        // 0 and is corrected to -1.
        if (ns < 0 && ns % 1000000000LL) --secs;
        tm t{};
        CDateTime d;
        // If the conversion fails, d stays all zero, which means no date. A leap second (60) is
        // stored as 59.
        if (localtime_r(&secs, &t))
            d = CDateTime(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                          t.tm_sec > 59 ? 59 : t.tm_sec);
        std::memcpy(out, &d, sizeof d);
        return 1;
    }
    case kInfoSize: std::memcpy(out, &head.size, sizeof head.size); return 1;
    case kInfoPath: return CopyText(path, out, outSize) ? 1 : 0;
    case kInfoName: return CopyText(PathPart(path, 0), out, outSize) ? 1 : 0;
    case kInfoExtension: return CopyText(PathPart(path, 3), out, outSize) ? 1 : 0;
    default: return 1;
    }
}

// The pointer leads into the table's own storage, so copy the text before the list changes. An
// unknown key gives "".
const char* CFileList::GetEntryPath(uint32_t key) const
{
    FileListEntryHead head;
    if (!Head(key, head)) return "";
    return Get(key) + sizeof head;
}

// Shared by both copy calls. Returns 0 when done, 1 when progress stopped it, 2 for an empty root
// or target, 3 or 4 from CreateFolderPath, 5 when a copy failed and 6 when a moved source could
// not be removed. It stops at the first failure, and files handled before that stay as they are.
int CFileList::CopyListed(const char* sourceRoot, const char* targetRoot, bool flat, int move,
                          const FileListProgress& progress)
{
    const std::string target = WithoutTrailingSeparator(targetRoot);
    std::string source;
    if (!flat) {
        source = Slashed(WithoutTrailingSeparator(sourceRoot));
        if (source.empty()) return 2;
    } else {
        // The null owner means that the folder is made without asking.
        if (int code = CreateFolderPath(target.c_str(), nullptr, nullptr, nullptr)) return code;
    }
    int32_t count = 0;
    GetCounts(nullptr, &count);
    // The list is walked by key; its entries are copied out first so that
    // the walk does not depend on the table while files are copied.
    std::vector<std::string> paths;
    for (int32_t k = 0; k < count; ++k) paths.emplace_back(GetEntryPath(static_cast<uint32_t>(k)));
    for (int32_t k = 0; k < count; ++k) {
        const std::string& path = paths[size_t(k)];
        const std::string name = PathPart(path, 0);
        std::string folder = target;
        if (!flat) {
            // The part between source root + "/" and "/" + name.
            const std::string slashed = Slashed(path);
            std::string relative;
            // The test for '/' after the root keeps /src2/x from passing as a path below /src. A
            // path outside the root leaves relative empty, and its file goes straight into the
            // target.
            if (slashed.size() > source.size() + 1 && slashed.compare(0, source.size(), source) == 0 &&
                slashed[source.size()] == '/') {
                relative = slashed.substr(source.size() + 1);
                // Drops "/" and the name: for root /src and path /src/a/b.txt, "a/b.txt" has 7
                // bytes and the name 5, so the first 1 byte, "a", remains. A file directly in the
                // root leaves nothing.
                relative = relative.size() > name.size() ? relative.substr(0, relative.size() - name.size() - 1)
                                                         : std::string();
            }
            if (!relative.empty()) folder += "/" + relative;
            if (int code = CreateFolderPath(folder.c_str(), nullptr, nullptr, nullptr)) return code;
        }
        const std::string to = folder + "/" + name;
        if (!pfs::copyFile(path.c_str(), to.c_str())) return 5;
        if (move == 1) {
            // The result is not needed, since the removal that follows decides. Only files are
            // removed; the source folders stay after a move.
            pfs::makeWritable(path.c_str());
            if (!pfs::removeFile(path.c_str())) return 6;
        }
        // Called after the file is done, so a stop keeps this file copied or moved.
        if (progress && progress(k + 1, count, path.c_str()) == 0) return 1;
    }
    return 0;
}

int CFileList::CopyFolderTree(const char* sourceRoot, const char* targetRoot, int move,
                              const FileListProgress& progress)
{
    // sourceRoot must be the folder that was listed, because the sub-folders are rebuilt from the
    // part of each path below it.
    return CopyListed(sourceRoot, targetRoot, false, move, progress);
}

int CFileList::CopyFilesTo(const char* targetFolder, int move, const FileListProgress& progress)
{
    // The source root may be null because the flat copy never reads it.
    return CopyListed(nullptr, targetFolder, true, move, progress);
}

// Returns 0 after a full pass even if some entries stayed; notRemoved holds their number. 1 means
// progress stopped it, 2 that no folder was named.
int CFileList::DeleteFolderTree(const char* folder, int removeRoot, const FileListProgress& progress,
                                int* notRemoved)
{
    if (notRemoved) *notRemoved = 0;
    if (!folder || !*folder) return 2;
    const std::string root = WithoutTrailingSeparator(folder);
    int failed = 0;

    // Files and links first.
    const int files = Listing(root.c_str(), "*.*", 1, nullptr, nullptr, false, true, nullptr);
    for (int k = 0; k < files; ++k) {
        const std::string path = GetEntryPath(static_cast<uint32_t>(k));
        if (!RemoveFileOrLink(path)) ++failed;
        if (progress && progress(k + 1, files, path.c_str()) == 0) {
            if (notRemoved) *notRemoved = failed;
            return 1;
        }
    }
    // Then the folders, deepest first (the order of the listing).
    const int folders = ListAllFolders(root.c_str());
    for (int k = 0; k < folders; ++k) {
        const std::string path = GetEntryPath(static_cast<uint32_t>(k));
        if (!RemoveFolder(path)) ++failed;
        if (progress && progress(k + 1, folders, path.c_str()) == 0) {
            if (notRemoved) *notRemoved = failed;
            return 1;
        }
    }
    if (removeRoot == 1) {
        pfs::Stat st;
        // lstat looks at the root itself, so a root that is a link is removed as a link. A root
        // that no longer exists is not counted as a failure.
        if (pfs::lstat(root.c_str(), st)) {
            const bool gone = st.type == pfs::FileType::Dir ? RemoveFolder(root) : RemoveFileOrLink(root);
            if (!gone) ++failed;
        }
    }
    if (notRemoved) *notRemoved = failed;
    return 0;
}

// Returns 0 when the path exists or was made, 1 when the user declined, 2 for an empty path, 3 for
// one too short and 4 when a level could not be made. Levels made before a failure stay.
int CFileList::CreateFolderPath(const char* path, uiport::WindowHandle owner, const char* caption,
                                const char* question)
{
    if (!caption || !*caption) caption = kDefaultCaption;
    if (!question || !*question) question = kDefaultQuestion;
    if (!path || !*path) return 2;
    std::string p(path);
    // Roots and paths too short to name a folder of their own ("/", "/ab")
    // are refused; "//server" is an ordinary path like any other.
    if (CharCount(p) <= 3) return 3;

    p = WithoutTrailingSeparator(path);
    if (pfs::exists(p.c_str())) return 0;

    if (owner) {
        uiport::Question* ask = uiport::ports().question.load();
        // Without a registered question port the folder is made as if the user had agreed.
        if (ask && !ask->askOkCancel(owner, caption, question)) return 1;
    }

    // The levels from the shortest to the full path.
    std::vector<std::string> levels;
    // "/a/b/c" has separators at 0, 2 and 4 and gives "/a", "/a/b" and then the full path.
    // Position 0 would give an empty level.
    for (size_t pos : SeparatorPositions(p))
        if (pos > 0) levels.push_back(p.substr(0, pos));
    levels.push_back(p);
    for (const std::string& level : levels) {
        // A path beginning with "//" yields "/" as its first level, which must not be created.
        if (level.empty() || (level.size() == 1 && IsSep(level[0]))) continue;
        if (pfs::exists(level.c_str())) continue;
        if (!pfs::makeDir(level.c_str())) return 4;
    }
    return 0;
}

int MakeFolderPath(const char* path, uiport::WindowHandle owner, const char* caption, const char* question)
{
    // The list stays empty; it only gives access to the member function, which uses no entries.
    CFileList list;
    return list.CreateFolderPath(path, owner, caption, question);
}

int MatchExtension(const char* const* extensions, const char* name)
{
    if (!extensions || !name) return 0;
    const std::string ext = PathPart(name, 3);
    if (ext.empty()) return 0;
    const std::string want = AsciiLower(ext);
    // The array must end with a null pointer, and its entries must have the form in which
    // GetPathPart returns an extension. Only the case of ASCII letters is ignored.
    for (const char* const* e = extensions; *e; ++e)
        if (AsciiLower(*e) == want) return 1;
    return 0;
}
