/*
 * Wraps one pfs file in calls that report plain integers, and answers questions about paths
 * without opening them. Reading, writing, seeking and sizing need a successful Open first, and the
 * destructor closes whatever is still open. QueryFile and GetDiskFreeBytes use no open file. They
 * cut paths with lastSeparator, which steps by whole CP932 characters so that a trail byte equal
 * to a backslash is not taken for a separator.
 */
#include "base/core/WinFile.h"

#include <cstring>
#include <vector>

#include "platform/text/Cp932.h"

namespace {

// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDelta = 116444736000000000LL;


// A lead byte with nothing after it counts as one byte, so stepping by this length never passes
// the end of the string.
size_t charLen(const std::string& s, size_t i)
{
    return (cp932::isLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
}

bool isSep(char c) { return c == '/' || c == '\\'; }

// Offset of the last one-byte separator, or npos.
size_t lastSeparator(const std::string& s)
{
    size_t found = std::string::npos;
    for (size_t i = 0; i < s.size(); i += charLen(s, i))
        if (isSep(s[i])) found = i;
    return found;
}

// Matches a name against a pattern with * and ? by whole CP932 characters.
bool wildMatch(const std::string& pat, size_t p, const std::string& name, size_t n)
{
    while (p < pat.size()) {
        if (pat[p] == '*') {
            while (p < pat.size() && pat[p] == '*') ++p;
            if (p == pat.size()) return true;
            // Tries the rest of the pattern at each character boundary, the end included, since a
            // star may cover nothing or everything. For *.dat against a.b.dat the tail .dat fails
            // at offsets 0, 1 and 2 and matches at 3.
            for (size_t k = n; k <= name.size(); k += (k < name.size() ? charLen(name, k) : 1))
                if (wildMatch(pat, p, name, k)) return true;
            return false;
        }
        if (n >= name.size()) return false;
        size_t pl = charLen(pat, p), nl = charLen(name, n);
        if (pat[p] == '?') {
            p += 1;
            n += nl;
            continue;
        }
        // Characters compare byte for byte, so case matters here.
        if (pl != nl || pat.compare(p, pl, name, n, nl) != 0) return false;
        p += pl;
        n += nl;
    }
    return n == name.size();
}

}  // namespace

FILETIME FileTimeFromUnixNs(int64_t ns)
{
    // Floor division keeps times before 1970 right.
    int64_t t = ns / 100;
    // For -150 the division gives -1 with remainder -50, and t becomes -2.
    if (ns % 100 < 0) --t;
    uint64_t v = static_cast<uint64_t>(t + kEpochDelta);
    return FILETIME{static_cast<uint32_t>(v & 0xFFFFFFFFu), static_cast<uint32_t>(v >> 32)};
}

int64_t FileTimeToUnixNs(const FILETIME& ft)
{
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    int64_t v = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    return (v - kEpochDelta) * 100;
}

// ---- CWinFile ---------------------------------------------------------------

CWinFile::CWinFile() = default;

CWinFile::~CWinFile() { Close(); }

int32_t CWinFile::Open(const char* path, int32_t mode)
{
    // The mode is stored before the checks below, so even a refused call changes what a later call
    // with an unlisted mode will use.
    switch (mode) {
    case 1: mode_ = pfs::OpenMode::ReadWriteCreate; break;
    case 2: mode_ = pfs::OpenMode::Read; break;
    case 3: mode_ = pfs::OpenMode::CreateTruncate; break;
    case 4: mode_ = pfs::OpenMode::ReadWrite; break;
    default: break;
    }
    if (file_.isOpen() || !path) return 0;
    if (!file_.open(path, mode_)) return 0;
    path_ = path;
    return 1;
}

void CWinFile::Close() { file_.close(); }

int32_t CWinFile::Read(void* buffer, int32_t n)
{
    if (n == 0) return 0;
    if (!file_.isOpen() || n < 0 || !buffer) return -1;
    int64_t r = file_.read(buffer, static_cast<size_t>(n));
    return r < 0 ? -1 : static_cast<int32_t>(r);
}

int32_t CWinFile::Write(const void* buffer, int32_t n)
{
    if (!file_.isOpen() || n < 0 || (!buffer && n > 0)) return 0;
    return file_.write(buffer, static_cast<size_t>(n)) ? 1 : 0;
}

void CWinFile::Seek(int64_t offset, int32_t origin)
{
    if (!file_.isOpen()) return;
    // Any origin other than 1 or 2 counts from the beginning.
    pfs::Origin o = origin == 1 ? pfs::Origin::Current : origin == 2 ? pfs::Origin::End : pfs::Origin::Begin;
    file_.seek(offset, o);
}

void CWinFile::Truncate()
{
    if (file_.isOpen()) file_.truncateHere();
}

int32_t CWinFile::GetSize(uint32_t* low, uint32_t* high)
{
    int64_t s = 0;
    if (!GetSize64(&s)) return 0;
    // A size of 0x100000005 is split into low 5 and high 1.
    if (low) *low = static_cast<uint32_t>(static_cast<uint64_t>(s) & 0xFFFFFFFFu);
    if (high) *high = static_cast<uint32_t>(static_cast<uint64_t>(s) >> 32);
    return 1;
}

int32_t CWinFile::GetSize64(int64_t* size)
{
    if (!file_.isOpen()) return 0;
    int64_t s = file_.size();
    if (s < 0) return 0;
    if (size) *size = s;
    return 1;
}

int32_t CWinFile::QueryFile(const char* path, FILETIME* time, int64_t* size)
{
    // Clearing the outs first lets every failing return below leave them at zero.
    if (time) *time = FILETIME{0, 0};
    if (size) *size = 0;
    if (!path || !*path) return 0;
    std::string p(path);
    size_t sep = lastSeparator(p);
    std::string name = sep == std::string::npos ? p : p.substr(sep + 1);
    bool wild = false;
    for (size_t i = 0; i < name.size(); i += charLen(name, i))
        if (name[i] == '*' || name[i] == '?') wild = true;

    int64_t mtime = 0, bytes = 0;
    if (!wild) {
        pfs::Stat st;
        if (!pfs::stat(p, st)) return 0;
        mtime = st.mtimeNs;
        bytes = st.type == pfs::FileType::Dir ? 0 : st.size;
    } else {
        // A separator at offset 0 means the root, which substr would turn into an empty name.
        std::string folder = sep == std::string::npos ? "." : sep == 0 ? "/" : p.substr(0, sep);
        if (name == "*.*") name = "*";  // every entry, as the wildcard has always meant
        std::vector<pfs::DirEntry> list;
        if (!pfs::listDir(folder, list)) return 0;
        const pfs::DirEntry* hit = nullptr;
        // The first match in the order listDir delivers wins; later ones are not looked at.
        for (const pfs::DirEntry& e : list)
            if (wildMatch(name, 0, e.name, 0)) {
                hit = &e;
                break;
            }
        if (!hit) return 0;
        mtime = hit->mtimeNs;
        bytes = hit->type == pfs::FileType::Dir ? 0 : hit->size;
    }
    if (time) *time = FileTimeFromUnixNs(mtime);
    if (size) *size = bytes;
    return 1;
}

// ---- free disk space --------------------------------------------------------

int32_t InitDiskFreeSpace() { return 1; }

int32_t IsDiskFreeSpaceAvailable() { return 1; }

void ReleaseDiskFreeSpace() {}

uint64_t GetDiskFreeBytes(const char* path)
{
    if (!path) return 0;
    std::string p(path);
    // Walk up to the nearest part of the path that exists.
    while (true) {
        if (p.empty()) p = ".";
        pfs::Stat st;
        if (pfs::stat(p, st)) break;
        // Shortening cannot mend a bad name, and "." and "/" have no parent left to try, so the
        // walk ends here. With only data existing, data/new/x.dat is tried whole, then as
        // data/new, then as data, which succeeds.
        if (pfs::lastError() == pfs::Error::BadName || p == "." || p == "/") return 0;
        size_t sep = lastSeparator(p);
        if (sep == std::string::npos) {
            p = ".";
        } else if (sep == 0) {
            // Cutting at offset 0 would leave an empty path, which the loop turns into the current
            // folder, possibly on another file system.
            p = "/";
        } else {
            p.resize(sep);
        }
    }
    uint64_t bytes = 0;
    if (!pfs::freeSpace(p, bytes)) return 0;
    return bytes;
}
