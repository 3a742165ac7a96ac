/*
 * Wraps the POSIX file calls behind CP932 paths and one error record per thread. A path function
 * converts its name with native, asks the fault seam where the operation has a fault point, and
 * only then calls the kernel. The outcome goes through ok, failErrno or failOwn, so lastError and
 * lastErrno describe the latest recording call on the same thread and must be read before the next
 * one. File owns a single descriptor, and readFile, writeFile and copyFile are built on it. Names
 * coming back from the kernel pass through fromNative, which refuses those that would not lead
 * back to the same file.
 */
#include "platform/fs/Fs.h"

#include "platform/fs/FaultSeam.h"
#include "platform/mem/Memory.h"
#include "platform/text/Cp932.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace pfs {
namespace {

// Set as a pair. An error other than None with errno 0 means that the call was refused here, not
// by the kernel.
thread_local Error tError = Error::None;
thread_local int tErrno = 0;

// Folds related codes into one class, for instance EACCES, EPERM and EROFS into Access. Codes not
// listed become Io; lastErrno still tells them apart.
Error fromErrno(int e)
{
    switch (e) {
    case 0: return Error::None;
    case ENOENT: return Error::NotFound;
    case EEXIST: return Error::Exists;
    case EACCES:
    case EPERM:
    case EROFS: return Error::Access;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return Error::NoSpace;
    case EISDIR: return Error::IsDir;
    case ENOTDIR: return Error::NotDir;
    case ENOTEMPTY: return Error::NotEmpty;
    case EINVAL:
    case ENAMETOOLONG: return Error::Invalid;
    case EBADF: return Error::NotOpen;
    case EILSEQ: return Error::BadName;
    default: return Error::Io;
    }
}

bool ok()
{
    tError = Error::None;
    tErrno = 0;
    return true;
}

bool failErrno(int e)
{
    tErrno = e;
    tError = fromErrno(e);
    return false;
}

bool failOwn(Error e)
{
    tErrno = 0;
    tError = e;
    return false;
}

// True when the seam wants this call of op to fail (the error is recorded).
bool seamFails(fault::Op op)
{
    int err = 0;
    if (!fault::shouldFail(op, &err)) return false;
    failErrno(err);
    return true;
}


// Converts a CP932 path argument; records BadName/Invalid on failure.
bool native(PathRef path, std::string& out)
{
    if (!path.c_str()) return failOwn(Error::Invalid);
    // toNative records success as well, so a caller that fails later has to record its own error.
    return toNative(path.c_str(), out);
}

FileType typeOf(mode_t m)
{
    if (S_ISREG(m)) return FileType::File;
    if (S_ISDIR(m)) return FileType::Dir;
    // Can match only on data from lstat or a no-follow fstatat, since stat reports the link's
    // target.
    if (S_ISLNK(m)) return FileType::Symlink;
    return FileType::Other;
}

void fill(const struct stat& st, Stat& out)
{
    out.type = typeOf(st.st_mode);
    out.size = static_cast<int64_t>(st.st_size);
    out.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type.
    out.mode = static_cast<uint32_t>(st.st_mode & 07777);
}

}  // namespace

Error lastError() { return tError; }
int lastErrno() { return tErrno; }

const char* errorText(Error e)
{
    switch (e) {
    case Error::None: return "no error";
    case Error::BadName: return "name not representable in CP932";
    case Error::NotFound: return "not found";
    case Error::Exists: return "already exists";
    case Error::Access: return "permission denied";
    case Error::NoSpace: return "no space left";
    case Error::IsDir: return "is a folder";
    case Error::NotDir: return "not a folder";
    case Error::NotEmpty: return "folder not empty";
    case Error::NotOpen: return "file not open";
    case Error::Invalid: return "invalid argument";
    case Error::Io: return "input/output error";
    }
    return "unknown error";
}

bool toNative(std::string_view cp932Path, std::string& utf8)
{
    std::string slashed(cp932Path);
    for (size_t i = 0; i < slashed.size();) {
        unsigned char c = static_cast<unsigned char>(slashed[i]);
        // The second byte of a double-byte character may be 0x5C, as in 95 5C, and replacing it
        // would turn the character into another. A lead byte at the very end steps past the size
        // and ends the loop.
        if (cp932::isLeadByte(c)) {
            i += 2;
            continue;
        }
        if (c == '\\') slashed[i] = '/';
        ++i;
    }
    if (!cp932::toUtf8(slashed, utf8)) {
        utf8.clear();
        return failOwn(Error::BadName);
    }
    return ok();
}

bool fromNative(std::string_view utf8, std::string& cp932)
{
    std::string back;
    // The way back must give the same bytes; otherwise the CP932 name would point to a different
    // file, or to none.
    if (!cp932::fromUtf8(utf8, cp932) || !cp932::toUtf8(cp932, back) || back != utf8) {
        cp932.clear();
        return failOwn(Error::BadName);
    }
    // A one-byte '\' would read as a separator on the way back in.
    for (size_t i = 0; i < cp932.size();) {
        unsigned char c = static_cast<unsigned char>(cp932[i]);
        if (cp932::isLeadByte(c)) {
            i += 2;
            continue;
        }
        if (c == '\\') {
            cp932.clear();
            return failOwn(Error::BadName);
        }
        ++i;
    }
    return ok();
}

// ---- File -------------------------------------------------------------------

// Closing in the destructor keeps the error of the call that failed before.
File::~File()
{
    if (fd_ >= 0) ::close(fd_);
}

// The source gives up its descriptor, so that just one of the two objects closes it.
File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept
{
    // Without this test a self-assignment would close the descriptor it is meant to keep.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool File::open(PathRef path, OpenMode mode)
{
    // Opening over an open descriptor would lose it, so the caller has to close first.
    if (fd_ >= 0) return failOwn(Error::NotOpen);
    std::string p;
    if (!native(path, p)) return false;
    if (seamFails(fault::Op::Open)) return false;
    // Child programs started with exec do not inherit the descriptor.
    int flags = O_CLOEXEC;
    switch (mode) {
    case OpenMode::Read: flags |= O_RDONLY; break;
    case OpenMode::ReadWrite: flags |= O_RDWR; break;
    case OpenMode::ReadWriteCreate: flags |= O_RDWR | O_CREAT; break;
    case OpenMode::CreateTruncate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case OpenMode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    case OpenMode::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    }
    int fd;
    do {
        fd = ::open(p.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return failErrno(errno);
    struct stat st;
    // The kernel lets a folder be opened for reading, so that case is caught here and reported as
    // EISDIR.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return failErrno(EISDIR);
    }
    fd_ = fd;
    return ok();
}

bool File::close()
{
    if (fd_ < 0) return ok();
    int r = ::close(fd_);
    // Forgotten whatever close returned: on Linux the descriptor is gone even after EINTR, and a
    // second close could hit a file that another thread has just opened.
    fd_ = -1;
    if (r != 0 && errno != EINTR) return failErrno(errno);
    if (seamFails(fault::Op::Close)) return false;
    return ok();
}

int64_t File::read(void* buffer, size_t n)
{
    if (fd_ < 0) {
        failOwn(Error::NotOpen);
        return -1;
    }
    // Tested before the buffer, so a null buffer with length 0 is accepted.
    if (n == 0) {
        ok();
        return 0;
    }
    if (!buffer) {
        failOwn(Error::Invalid);
        return -1;
    }
    if (seamFails(fault::Op::Read)) return -1;
    fault::readHook(buffer, n);
    char* p = static_cast<char*>(buffer);
    // A large read usually lands in a fresh block: its pages come in one
    // call rather than one fault per page during the copy.
    pmem::prefault(p, n);
    size_t done = 0;
    // Short reads are continued, so a result below n means the end of the file; readFile and
    // copyFile rely on this. An error after some bytes returns -1, although the file position has
    // already moved.
    while (done < n) {
        ssize_t r = ::read(fd_, p + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            failErrno(errno);
            return -1;
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    ok();
    return static_cast<int64_t>(done);
}

bool File::write(const void* buffer, size_t n)
{
    if (fd_ < 0) return failOwn(Error::NotOpen);
    if (n == 0) return ok();
    if (!buffer) return failOwn(Error::Invalid);
    if (seamFails(fault::Op::Write)) return false;
    const char* p = static_cast<const char*>(buffer);
    size_t done = 0;
    // Partial writes are continued from where they stopped. On failure the bytes written so far
    // stay in the file.
    while (done < n) {
        ssize_t r = ::write(fd_, p + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            return failErrno(errno);
        }
        // No progress without an error is reported as a full disk; repeating it could loop
        // forever.
        if (r == 0) return failErrno(ENOSPC);
        done += static_cast<size_t>(r);
    }
    return ok();
}

int64_t File::seek(int64_t offset, Origin origin)
{
    if (fd_ < 0) {
        failOwn(Error::NotOpen);
        return -1;
    }
    int whence = origin == Origin::Begin ? SEEK_SET : origin == Origin::Current ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (r < 0) {
        failErrno(errno);
        return -1;
    }
    ok();
    return static_cast<int64_t>(r);
}

// Leaves the recorded error alone, unlike seek; truncateHere therefore records it on its own.
int64_t File::tell() const
{
    if (fd_ < 0) return -1;
    off_t r = ::lseek(fd_, 0, SEEK_CUR);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

bool File::truncateHere()
{
    int64_t pos = tell();
    // errno is still the one from the lseek inside tell, as no other call came between.
    if (pos < 0) return fd_ < 0 ? failOwn(Error::NotOpen) : failErrno(errno);
    return resize(pos);
}

bool File::resize(int64_t size)
{
    if (fd_ < 0) return failOwn(Error::NotOpen);
    if (size < 0) return failOwn(Error::Invalid);
    int r;
    do {
        // Growing the file adds zero bytes, and the file position does not move in either case.
        r = ::ftruncate(fd_, static_cast<off_t>(size));
    } while (r != 0 && errno == EINTR);
    if (r != 0) return failErrno(errno);
    return ok();
}

// Gives -1 both for a closed file and for a failed fstat, without touching the recorded error.
int64_t File::size() const
{
    if (fd_ < 0) return -1;
    struct stat st;
    if (::fstat(fd_, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool File::sync()
{
    if (fd_ < 0) return failOwn(Error::NotOpen);
    if (seamFails(fault::Op::Sync)) return false;
    if (::fsync(fd_) != 0) return failErrno(errno);
    return ok();
}

// ---- paths ------------------------------------------------------------------

bool stat(PathRef path, Stat& out)
{
    // Cleared first, so a failed call does not leave the caller with old values.
    out = Stat{};
    std::string p;
    if (!native(path, p)) return false;
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return failErrno(errno);
    fill(st, out);
    return ok();
}

bool lstat(PathRef path, Stat& out)
{
    out = Stat{};
    std::string p;
    if (!native(path, p)) return false;
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return failErrno(errno);
    fill(st, out);
    return ok();
}

bool exists(PathRef path)
{
    Stat s;
    // Looks at the name itself, so a link with a missing target exists, while isFile and isDir
    // follow links and return false for it. False may also mean that the lookup failed for another
    // reason; lastError tells.
    return lstat(path, s);
}

bool isFile(PathRef path)
{
    Stat s;
    // When the path exists but has another type, the result is false while lastError is None.
    return stat(path, s) && s.type == FileType::File;
}

bool isDir(PathRef path)
{
    Stat s;
    return stat(path, s) && s.type == FileType::Dir;
}

bool rename(PathRef from, PathRef to)
{
    std::string a, b;
    // Both names are converted before the stop point, so a name that cannot be converted is
    // refused without reaching it.
    if (!native(from, a) || !native(to, b)) return false;
    fault::stopPoint(fault::Op::Rename, a.c_str());
    if (seamFails(fault::Op::Rename)) return false;
    // An existing target file is replaced in one step, so other processes see either the old file
    // or the new one.
    if (::rename(a.c_str(), b.c_str()) != 0) return failErrno(errno);
    return ok();
}

bool removeFile(PathRef path)
{
    std::string p;
    if (!native(path, p)) return false;
    fault::stopPoint(fault::Op::Remove, p.c_str());
    if (seamFails(fault::Op::Remove)) return false;
    // For a symbolic link this removes the link and not its target.
    if (::unlink(p.c_str()) != 0) return failErrno(errno);
    return ok();
}

bool removeDir(PathRef path)
{
    std::string p;
    if (!native(path, p)) return false;
    fault::stopPoint(fault::Op::Remove, p.c_str());
    if (seamFails(fault::Op::Remove)) return false;
    if (::rmdir(p.c_str()) != 0) return failErrno(errno);
    return ok();
}

bool makeDir(PathRef path)
{
    std::string p;
    if (!native(path, p)) return false;
    fault::stopPoint(fault::Op::MakeDir, p.c_str());
    if (seamFails(fault::Op::MakeDir)) return false;
    // An existing folder is an error here (Exists), whereas makeDirs accepts it.
    if (::mkdir(p.c_str(), 0777) != 0) return failErrno(errno);
    return ok();
}

bool makeDirs(PathRef path)
{
    std::string p;
    if (!native(path, p)) return false;
    if (p.empty()) return failOwn(Error::Invalid);
    // Walk the UTF-8 form: '/' never occurs inside a multi-byte character.
    size_t pos = 0;
    // Each turn takes the path up to the next slash. For "a//b/" the prefixes are "a", then "a/",
    // which is skipped for its trailing slash, then "a//b", and the loop ends because nothing
    // follows the last slash.
    while (true) {
        size_t slash = p.find('/', pos);
        std::string prefix = slash == std::string::npos ? p : p.substr(0, slash);
        pos = slash == std::string::npos ? p.size() : slash + 1;
        if (!prefix.empty() && prefix.back() != '/') {
            struct stat st;
            if (::stat(prefix.c_str(), &st) == 0) {
                if (!S_ISDIR(st.st_mode)) return failErrno(ENOTDIR);
            } else {
                if (seamFails(fault::Op::MakeDir)) return false;
                // EEXIST is accepted because another process may have made the folder since the
                // stat above.
                if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return failErrno(errno);
            }
        }
        if (slash == std::string::npos || pos >= p.size()) break;
    }
    // Confirms the result, since the name that caused an accepted EEXIST may belong to something
    // other than a folder.
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return failErrno(errno);
    if (!S_ISDIR(st.st_mode)) return failErrno(ENOTDIR);
    return ok();
}

bool listDir(PathRef path, std::vector<DirEntry>& out, int* skipped)
{
    out.clear();
    if (skipped) *skipped = 0;
    std::string p;
    if (!native(path, p)) return false;
    DIR* d = ::opendir(p.c_str());
    if (!d) return failErrno(errno);
    int dfd = ::dirfd(d);
    int bad = 0;
    while (true) {
        // readdir returns null both at the end and on an error; only a cleared errno tells them
        // apart.
        errno = 0;
        struct dirent* e = ::readdir(d);
        if (!e) {
            if (errno != 0) {
                // Saved because closedir may change errno.
                int err = errno;
                ::closedir(d);
                out.clear();
                return failErrno(err);
            }
            break;
        }
        const char* n = e->d_name;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
        DirEntry entry;
        // Such a name could not be passed back in, so it is counted and left out. The BadName
        // recorded here is overwritten by the final ok().
        if (!fromNative(n, entry.name)) {
            ++bad;
            continue;
        }
        struct stat st;
        // Looked up relative to the open folder, so no full path is built, and links are reported
        // as links.
        if (::fstatat(dfd, n, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.type = typeOf(st.st_mode);
            entry.size = static_cast<int64_t>(st.st_size);
            entry.mtimeNs =
                static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        } else {
            // Vanished between readdir and stat: leave it out.
            continue;
        }
        out.push_back(std::move(entry));
    }
    ::closedir(d);
    // Orders by the bytes of the CP932 names, as readdir promises no order.
    std::sort(out.begin(), out.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    if (skipped) *skipped = bad;
    return ok();
}

bool freeSpace(PathRef path, uint64_t& bytes)
{
    bytes = 0;
    std::string p;
    if (!native(path, p)) return false;
    // An injected failure comes before a faked value when both are set.
    if (seamFails(fault::Op::FreeSpace)) return false;
    if (fault::fakeFreeSpace(&bytes)) return ok();
    struct statvfs v;
    if (::statvfs(p.c_str(), &v) != 0) return failErrno(errno);
    // Blocks open to ordinary users times the fragment size: 1000 blocks of 4096 bytes give
    // 4096000.
    bytes = static_cast<uint64_t>(v.f_bavail) * static_cast<uint64_t>(v.f_frsize);
    return ok();
}

bool copyFile(PathRef from, PathRef to)
{
    Stat s;
    if (!lstat(from, s)) return false;
    // Because lstat is used, a symbolic link is refused with EINVAL instead of being followed, and
    // so are pipes and devices.
    if (s.type != FileType::File) return failErrno(s.type == FileType::Dir ? EISDIR : EINVAL);
    File in, out;
    if (!in.open(from, OpenMode::Read)) return false;
    if (!out.open(to, OpenMode::CreateTruncate)) return false;
    std::vector<char> buf(1 << 16);
    bool good = true;
    while (true) {
        int64_t n = in.read(buf.data(), buf.size());
        if (n < 0) {
            good = false;
            break;
        }
        if (n == 0) break;
        if (!out.write(buf.data(), static_cast<size_t>(n))) {
            good = false;
            break;
        }
        // A short read already means the end. A file of exactly 65536 bytes fills the buffer once
        // and ends on the next read, which returns 0.
        if (static_cast<size_t>(n) < buf.size()) break;
    }
    // Saved because the close and the name conversion below record outcomes of their own.
    Error e = tError;
    int en = tErrno;
    // The close runs in either case, but its error counts only if the copy was good so far, so the
    // first error is the one reported.
    if (!out.close() && good) {
        good = false;
        e = tError;
        en = tErrno;
    }
    if (!good) {
        std::string p;
        // Removes the incomplete target with a plain unlink, which passes no fault point of the
        // seam.
        if (toNative(to.c_str(), p)) ::unlink(p.c_str());
        tError = e;
        tErrno = en;
        return false;
    }
    // Done after the close, as writing sets the time anew. If it fails, the result is false but
    // the copied file stays.
    return setModTime(to, s.mtimeNs);
}

bool readFile(PathRef path, std::string& bytes)
{
    bytes.clear();
    File f;
    if (!f.open(path, OpenMode::Read)) return false;
    int64_t sz = f.size();
    // Only a hint that saves reallocations; the loop reads to the real end even if the size is 0,
    // unknown or has changed.
    if (sz > 0) bytes.reserve(static_cast<size_t>(sz));
    char buf[1 << 15];
    while (true) {
        int64_t n = f.read(buf, sizeof buf);
        if (n < 0) {
            bytes.clear();
            return false;
        }
        bytes.append(buf, static_cast<size_t>(n));
        if (static_cast<size_t>(n) < sizeof buf) break;
    }
    return ok();
}

bool writeFile(PathRef path, std::string_view bytes)
{
    File f;
    if (!f.open(path, OpenMode::CreateTruncate)) return false;
    if (!f.write(bytes)) return false;
    // Closed by hand so that a late error reaches the caller; the destructor would drop it. After
    // a failed write the file stays behind with whatever was written.
    return f.close();
}

bool makeWritable(PathRef path)
{
    Stat s;
    if (!stat(path, s)) return false;
    if (s.mode & S_IWUSR) return ok();
    std::string p;
    if (!native(path, p)) return false;
    // Adds the owner's write bit and keeps the others: 0444 becomes 0644.
    if (::chmod(p.c_str(), static_cast<mode_t>(s.mode | S_IWUSR)) != 0) return failErrno(errno);
    return ok();
}

bool makeOwnerExecutable(PathRef path)
{
    std::string p;
    if (!native(path, p)) return false;
    // Sets the mode to exactly 0700, so any rights of group and others are removed.
    if (::chmod(p.c_str(), S_IRWXU) != 0) return failErrno(errno);
    return ok();
}

bool setModTime(PathRef path, int64_t mtimeNs)
{
    std::string p;
    if (!native(path, p)) return false;
    struct timespec ts[2];
    ts[0].tv_sec = 0;
    // Leaves the access time as it is.
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_sec = static_cast<time_t>(mtimeNs / 1000000000LL);
    ts[1].tv_nsec = static_cast<long>(mtimeNs % 1000000000LL);
    // Division truncates towards zero, but tv_nsec must not be negative. A time of -1 ns first
    // gives 0 s and -1 ns, and becomes -1 s and 999999999 ns.
    if (ts[1].tv_nsec < 0) {
        ts[1].tv_nsec += 1000000000L;
        ts[1].tv_sec -= 1;
    }
    if (::utimensat(AT_FDCWD, p.c_str(), ts, 0) != 0) return failErrno(errno);
    return ok();
}

bool currentDir(std::string& cp932)
{
    cp932.clear();
    std::vector<char> buf(PATH_MAX);
    if (!::getcwd(buf.data(), buf.size())) return failErrno(errno);
    return fromNative(buf.data(), cp932);
}

bool setCurrentDir(PathRef path)
{
    std::string p;
    if (!native(path, p)) return false;
    // The current folder belongs to the process, so this changes what relative paths mean on every
    // thread.
    if (::chdir(p.c_str()) != 0) return failErrno(errno);
    return ok();
}

bool canonicalPath(PathRef path, std::string& cp932)
{
    cp932.clear();
    std::string p;
    if (!native(path, p)) return false;
    if (p.empty()) return failOwn(Error::Invalid);
    if (p[0] != '/') {
        std::vector<char> buf(PATH_MAX);
        if (!::getcwd(buf.data(), buf.size())) return failErrno(errno);
        p = std::string(buf.data()) + "/" + p;
    }
    // Component by component: while the path exists each step is resolved
    // by the kernel (links included); once a name is missing, the rest can
    // hold no link and is resolved by its names.
    std::string cur = "/";
    bool onDisk = true;
    size_t i = 0;
    while (i < p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        const std::string name = p.substr(i, j - i);
        i = j + 1;
        // Drops the empty names of doubled slashes and single dots: "/a//./b" gives "/a/b".
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            // Links before this point were already replaced by their targets, so cutting the last
            // name gives the real parent: with /a/l leading to /x/y, "/a/l/.." is /x. At the root
            // it stays "/".
            const size_t slash = cur.rfind('/');
            cur.resize(slash == 0 ? 1 : slash);
            continue;
        }
        std::string next = cur == "/" ? "/" + name : cur + "/" + name;
        if (onDisk) {
            struct stat st;
            if (::lstat(next.c_str(), &st) == 0) {
                // A link with a missing target passes lstat but fails here, so the whole call
                // fails. The string is allocated by realpath and must be freed after the copy.
                char* real = ::realpath(next.c_str(), nullptr);
                if (!real) return failErrno(errno);
                next = real;
                std::free(real);
            } else if (errno == ENOENT) {
                // A missing name is no error, so the path of a file yet to be created can be
                // resolved too.
                onDisk = false;
            } else {
                return failErrno(errno);
            }
        }
        cur = next;
    }
    if (!fromNative(cur, cp932)) return false;
    return ok();
}

}  // namespace pfs
