// CWinFile: the library's thin owner of one open file, and the free disk
// space of a path. Every store, index and record-table file reads and writes
// through CWinFile; all of it goes through platform/fs (CP932 paths, '/' or
// '\' separators, the fault seam).
//
// Open modes:
//   1  open always: created when missing, content kept; read and write
//   2  open existing, read only
//   3  create always (emptied); read and write
//   4  open existing; read and write
//   other: the mode last set (1 after construction)
//
// Free space: GetDiskFreeBytes(path) asks statvfs for the nearest existing
// ancestor of the path (a file about to be created does not exist yet; an
// empty path means the current folder), so it is never 0 merely because the
// file is new. InitDiskFreeSpace/IsDiskFreeSpaceAvailable are 1 on every
// POSIX system; ReleaseDiskFreeSpace has nothing to release.
#pragma once
#include <cstdint>
#include <string>

#include "platform/fs/Fs.h"

// 100-nanosecond intervals since 1601-01-01 UTC, split in two halves.
struct FILETIME {
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
};

// Conversions between FILETIME and nanoseconds since 1970-01-01 UTC.
FILETIME FileTimeFromUnixNs(int64_t ns);
int64_t FileTimeToUnixNs(const FILETIME& ft);

class CWinFile {
public:
    CWinFile();
    ~CWinFile();
    CWinFile(const CWinFile&) = delete;
    CWinFile& operator=(const CWinFile&) = delete;

    // 1 opened; 0 when a file is already open (it stays open) or the open
    // fails (pfs::lastError() tells why).
    int32_t Open(const char* path, int32_t mode);
    void Close();
    bool IsOpen() const { return file_.isOpen(); }

    // Bytes read (fewer only at the end of the file); 0 for n = 0 even when
    // closed; -1 when closed or the read fails.
    int32_t Read(void* buffer, int32_t n);
    // Nonzero when all n bytes were written; 0 when closed or on failure.
    int32_t Write(const void* buffer, int32_t n);
    // origin: 0 begin, 1 current, 2 end. Does nothing when closed.
    void Seek(int64_t offset, int32_t origin);
    // Sets the end of the file at the file pointer.
    void Truncate();
    // 1 with the size, 0 when closed.
    int32_t GetSize(uint32_t* low, uint32_t* high);
    int32_t GetSize64(int64_t* size);

    // Without opening: 1 with the last-write time and size of the first
    // folder entry matching path (the last part may hold * and ?), 0 with
    // the outs zeroed when none. Either out may be NULL.
    static int32_t QueryFile(const char* path, FILETIME* time, int64_t* size);

    // The path given to the last successful Open.
    const char* Path() const { return path_.c_str(); }

private:
    pfs::OpenMode mode_ = pfs::OpenMode::ReadWriteCreate;
    pfs::File file_;
    std::string path_;
};

int32_t InitDiskFreeSpace();
int32_t IsDiskFreeSpaceAvailable();
// Free bytes available to the caller on the file system of path's nearest
// existing ancestor; 0 for NULL or when the query fails.
uint64_t GetDiskFreeBytes(const char* path);
void ReleaseDiskFreeSpace();
