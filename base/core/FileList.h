// CFileList: a record table (CZfvTable) holding one FileListEntry per file
// or folder found under a folder, with the operations on such a list: copy
// a tree, copy flat, delete a tree; folder creation level by level with an
// optional question to the user; the extension filter.
//
// Paths are CP932 texts with '/' (or a one-byte '\') as separator; entry
// paths are folder + "/" + name. Every listing first empties the list;
// keys are 0..n-1 in the order found (names in byte order within a folder,
// a folder's entry after everything below it). Walks never follow symbolic
// links: links are neither listed nor descended into (DeleteFolderTree
// removes the links themselves), and a listed folder that is a link is not
// walked. Folders whose names begin with '.' are skipped. Names match the
// pattern as in Wildcard.h; the same pattern applies at every depth, so a
// sub-folder is walked only when its name matches.
//
// Each operation has its own result codes, which its callers tell apart
// (see each function). The only user interaction is CreateFolderPath's question, through the
// Question port (platform/ui/port/UiPort.h); without an installed port the
// folder is created without asking.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/core/ZfvTable.h"
#include "platform/ui/port/UiPort.h"

struct FILETIME;

// Called after each entry: (entries done, entries in this pass, path just
// handled); 0 cancels the operation (which then returns 1).
using FileListProgress = std::function<int(int done, int total, const char* path)>;

// The fixed part of a listed entry; the NUL-ended path follows it. Bytes
// not named here are zero.
struct FileListEntryHead {
    uint8_t kind;          // 0 file, 1 folder
    uint8_t reserved[3];
    int32_t parent;        // folders: key of the containing folder's entry, -1 at the top; files 0
    uint32_t filesBelow;   // folders: matching files anywhere below
    uint32_t lastWriteLow;   // FILETIME, UTC
    uint32_t lastWriteHigh;
    uint32_t reserved2;
    uint64_t size;         // a file's size, or the bytes of the matching files below a folder
};
static_assert(sizeof(FileListEntryHead) == 32, "entry head is 32 bytes");

// What GetEntryInfo reads.
enum FileListInfo : int {
    kInfoKind = 0,        // uint8_t
    kInfoFilesBelow = 1,  // uint32_t
    kInfoLastWrite = 2,   // FILETIME
    kInfoLocalDate = 3,   // CDateTime, local time
    kInfoSize = 4,        // uint64_t
    kInfoPath = 5,        // text
    kInfoName = 6,        // name with extension, text
    kInfoExtension = 7,   // extension with its dot, text
};

// Room of the path buffers of the system (259 bytes and the NUL).
constexpr size_t kPathBufferBytes = 260;

class CFileList : public CZfvTable {
public:
    CFileList();

    // extensions: null-ended list of ".ext" (may be null). total (may be
    // null) receives the bytes of the matching files.
    // The number of file entries.
    int ListFiles(const char* folder, const char* pattern, int recursive, uint64_t* total,
                  const char* const* extensions);
    // The number of folder entries.
    int ListFolders(const char* folder, const char* pattern, int recursive, uint64_t* total,
                    const char* const* extensions);
    // ListFolders and a root entry (named after the folder's last part,
    // parent of the top folders) under the next key; the count without it.
    int ListTree(const char* folder, const char* pattern, int recursive, uint64_t* total,
                 const char* const* extensions);
    int ListAllFiles(const char* folder);    // "*.*", recursive
    int ListAllFolders(const char* folder);  // "*.*", recursive
    int GetFolderSize(const char* folder, const char* pattern, int recursive, uint64_t* total);
    int CountFiles(const char* folder, const char* pattern, int recursive);

    // 1, or 0 when the key is missing (or a text does not fit outSize
    // bytes: out then holds an empty text). Another `what` leaves out
    // untouched and gives 1.
    int GetEntryInfo(uint32_t key, int what, void* out, size_t outSize = kPathBufferBytes) const;
    // The stored path, or "" when the key is missing.
    const char* GetEntryPath(uint32_t key) const;

    // The listed files (from ListAllFiles or GetFolderSize of sourceRoot)
    // copied to the same relative paths under targetRoot, folders made as
    // needed, existing files overwritten; with move 1 each source goes
    // after its copy. 0 done, 1 cancelled, 2 empty source root, 3 or 4 from
    // CreateFolderPath, 5 a copy failed, 6 a delete failed. Stops at the
    // first failure; what was copied (or moved) stays.
    int CopyFolderTree(const char* sourceRoot, const char* targetRoot, int move,
                       const FileListProgress& progress);
    // The listed files into one flat folder: 0, 1, 2-4 (folder creation), 5, 6.
    int CopyFilesTo(const char* targetFolder, int move, const FileListProgress& progress);

    // Deletes every file (and link) below folder, then every sub-folder,
    // deepest first, and with removeRoot 1 the folder itself. 0 done (also
    // when not everything could be removed, or the folder does not exist),
    // 1 cancelled, 2 no path. notRemoved (may be null) receives the number
    // of entries that could not be removed. The list's content is replaced.
    int DeleteFolderTree(const char* folder, int removeRoot, const FileListProgress& progress,
                         int* notRemoved = nullptr);

    // 0 exists or created; 1 the user cancelled; 2 no path; 3 three
    // characters or fewer (a root); 4 a level could not be created. With an owner the user is asked first (caption
    // and question: null or empty for the defaults "お問い合わせ" and
    // "指定されたフォルダは存在しません。\n新規作成してもよろしいでしょうか。").
    int CreateFolderPath(const char* path, uiport::WindowHandle owner, const char* caption,
                         const char* question);

private:
    struct Walk;
    void WalkFolder(Walk& w, const std::string& folder, int depth);
    int Listing(const char* folder, const char* pattern, int recursive, uint64_t* total,
                const char* const* extensions, bool folders, bool links, uint64_t* filesFound);
    bool AddEntry(uint32_t key, const FileListEntryHead& head, const std::string& path);
    bool Head(uint32_t key, FileListEntryHead& head) const;
    void SetHead(uint32_t key, const FileListEntryHead& head);
    int CopyListed(const char* sourceRoot, const char* targetRoot, bool flat, int move,
                   const FileListProgress& progress);
};

// CreateFolderPath on a list of its own.
int MakeFolderPath(const char* path, uiport::WindowHandle owner, const char* caption,
                   const char* question);

// 1 when the name's extension is one of extensions (".jpg", null-ended),
// ASCII letters without regard to case.
int MatchExtension(const char* const* extensions, const char* name);
