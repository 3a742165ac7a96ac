// The file-system boundary. Every file operation of the system goes through
// here.
//
// Paths are CP932 texts (the system's own encoding) with '/' as separator; a
// one-byte '\' is taken as a separator too (never the second byte of a
// double-byte character such as 表). Each call converts the path to UTF-8
// for the kernel; a path that is not valid CP932 is refused with
// Error::BadName. Names read back from the disk (folder listings) are
// converted to CP932; a name that CP932 cannot hold exactly is never mangled:
// it is left out of the listing and counted.
//
// Every function returns true/false (or -1 for byte counts) and leaves the
// reason in lastError()/lastErrno() of the calling thread. Nothing throws.
//
// The fault seam (platform/fs/FaultSeam.h) lets a test make the n-th open,
// read, write, rename, remove, folder creation or free-space query fail.
//
// Offers: File (open/read/write/seek/truncate/size/sync/close), stat/lstat,
// exists/isFile/isDir, rename, removeFile, removeDir, makeDir, makeDirs,
// listDir (never follows symbolic links), freeSpace (statvfs), copyFile,
// readFile/writeFile, makeWritable, setModTime, currentDir/setCurrentDir,
// canonicalPath, toNative/fromNative (the path conversion itself).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pfs {

// A path argument: a CP932 C text (NULL is refused with Error::Invalid) or a
// std::string holding CP932 bytes.
class PathRef {
public:
    PathRef(const char* s) : s_(s) {}
    PathRef(const std::string& s) : s_(s.c_str()) {}
    const char* c_str() const { return s_; }

private:
    const char* s_;
};

enum class Error : int {
    None = 0,
    BadName,     // the path is not valid CP932, or a name CP932 cannot hold
    NotFound,    // ENOENT
    Exists,      // EEXIST
    Access,      // EACCES, EPERM, EROFS
    NoSpace,     // ENOSPC, EDQUOT, EFBIG
    IsDir,       // EISDIR
    NotDir,      // ENOTDIR
    NotEmpty,    // ENOTEMPTY
    NotOpen,     // operation on a closed File, or open on an open one
    Invalid,     // bad argument
    Io,          // any other failure of the system call
};

// Reason of the last failure on this thread (None after a success).
Error lastError();
// errno of the last failure on this thread (0 when the failure was ours).
int lastErrno();
// A short English description, for logs.
const char* errorText(Error e);

// CP932 path -> UTF-8 path for the kernel ('\' separators become '/').
// false (Error::BadName) when the text is not valid CP932.
bool toNative(std::string_view cp932Path, std::string& utf8);
// UTF-8 name from the kernel -> CP932. false (Error::BadName) when CP932
// cannot hold it exactly (the CP932 form would not lead back to this name).
bool fromNative(std::string_view utf8, std::string& cp932);

enum class OpenMode {
    Read,             // existing file, read only
    ReadWrite,        // existing file, read and write
    ReadWriteCreate,  // read and write; created when missing, content kept
    CreateTruncate,   // read and write; created when missing, emptied
    CreateNew,        // read and write; made new, fails with Exists when there
    Append,           // write at the end; created when missing
};

enum class Origin { Begin, Current, End };

// One open file. Move-only; the destructor closes.
class File {
public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    // false when already open (the open file stays) or the open fails.
    bool open(PathRef path, OpenMode mode);
    bool isOpen() const { return fd_ >= 0; }
    // Closes; false when the close reported a write error. Closed files: true.
    bool close();

    // Bytes read (0 at the end of the file), -1 on failure or when closed.
    // Reads until n bytes or the end of the file, so a short count means EOF.
    int64_t read(void* buffer, size_t n);
    // Writes all n bytes; false on failure (NoSpace for a full disk).
    bool write(const void* buffer, size_t n);
    bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
    // New position, or -1.
    int64_t seek(int64_t offset, Origin origin = Origin::Begin);
    int64_t tell() const;
    // Sets the end of the file at the current position.
    bool truncateHere();
    bool resize(int64_t size);
    // File size in bytes, or -1.
    int64_t size() const;
    bool sync();

    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

enum class FileType { None, File, Dir, Symlink, Other };

struct Stat {
    FileType type = FileType::None;
    int64_t size = 0;
    int64_t mtimeNs = 0;  // last change, ns since 1970-01-01 UTC
    uint32_t mode = 0;    // permission bits
};

// stat follows a symbolic link at the end of the path; lstat does not.
bool stat(PathRef path, Stat& out);
bool lstat(PathRef path, Stat& out);
// Whether something is there (a dangling symbolic link counts).
bool exists(PathRef path);
bool isFile(PathRef path);  // a regular file (after links)
bool isDir(PathRef path);   // a folder (after links)

// Renames, replacing an existing file of the new name (POSIX rename).
bool rename(PathRef from, PathRef to);
// Removes a file or a symbolic link (never what it points to).
bool removeFile(PathRef path);
// Removes an empty folder.
bool removeDir(PathRef path);
// Makes one folder (0777 less umask). An existing folder fails with Exists.
bool makeDir(PathRef path);
// Makes the folder and every missing one above it; true when it exists.
bool makeDirs(PathRef path);

struct DirEntry {
    std::string name;  // CP932
    FileType type = FileType::None;  // of the entry itself: links are Symlink
    int64_t size = 0;
    int64_t mtimeNs = 0;
};

// The entries of a folder (without "." and ".."), sorted by name bytes.
// Symbolic links are reported as such and never followed. Names CP932
// cannot hold are left out; their number goes to *skipped when given.
bool listDir(PathRef path, std::vector<DirEntry>& out, int* skipped = nullptr);

// Free bytes available to the caller on the file system holding path
// (statvfs f_bavail * f_frsize). The path must exist.
bool freeSpace(PathRef path, uint64_t& bytes);

// Copies a regular file's bytes (creating or emptying the target) and its
// modification time. Symbolic links are not followed at the source.
bool copyFile(PathRef from, PathRef to);

// Whole-file helpers through File (so the fault seam sees them).
bool readFile(PathRef path, std::string& bytes);
bool writeFile(PathRef path, std::string_view bytes);

// Adds owner write permission (the counterpart of clearing a read-only
// attribute before a file is rewritten).
bool makeWritable(PathRef path);
// Gives the file's owner, and only the owner, the right to run it (mode
// 0700): a downloaded program made ready to start.
bool makeOwnerExecutable(PathRef path);
// Sets the modification time (ns since the epoch).
bool setModTime(PathRef path, int64_t mtimeNs);

// The process's current folder as CP932 text.
bool currentDir(std::string& cp932);
bool setCurrentDir(PathRef path);

// The absolute form of path (relative to the current folder) with every
// symbolic link, "." and ".." resolved, as CP932 text. The path need not
// exist: the part that exists is resolved on the disk, the rest (which can
// hold no link) by its names.
bool canonicalPath(PathRef path, std::string& cp932);

}  // namespace pfs
