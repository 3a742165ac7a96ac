/*
 * Reads, compares and replaces the small text file that names a data layout. Read fetches the
 * text, and Equals, IsCurrent and GetFileVersion are built on it; Write puts the current text in
 * place through a temporary file and renames. No state is kept between calls, and a null or empty
 * path leads each of them to the data folder's file.
 */
#include "db/DB_Dtver.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/core/Number.h"
#include "data/Settings.h"
#include "platform/fs/Fs.h"

namespace {

// GetCurrentVersion returns the same version as a separate number, so the two have to be changed
// together.
const char kCurrentText[] = "ZORIVID Ver 0.12";
constexpr size_t kPrefixBytes = 12;  // "ZORIVID Ver "

std::string Target(const char* path)
{
    if (path && *path) return path;
    std::string out;
    CDB_Dtver::GetDefaultPath(out);
    return out;
}

}  // namespace

void CDB_Dtver::GetDefaultPath(std::string& out)
{
    out = GetSettingText(kSetDataFolder);
    out += "/";
    out += GetSettingText(kSetNameDataVersion);
}

void CDB_Dtver::GetCurrentText(std::string& out) { out = kCurrentText; }

void CDB_Dtver::GetCurrentVersion(double* out) { *out = 0.12; }

int32_t CDB_Dtver::Read(std::string& text, const char* path) const
{
    text.clear();
    const std::string target = Target(path);
    if (!pfs::exists(target)) return 1;
    pfs::File file;
    if (!file.open(target, pfs::OpenMode::Read)) return -1;
    const int64_t size = file.size();
    // A size of INT32_MAX or more is refused before memory is requested.
    if (size < 0 || size >= INT32_MAX) return -1;
    char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
    if (!buffer) return -1;
    const int64_t got = file.read(buffer, static_cast<size_t>(size));
    // A short read counts as a failure, so a partly read version text is never compared.
    if (got != size) {
        std::free(buffer);
        return -1;
    }
    buffer[size] = '\0';
    text.assign(buffer, strnlen(buffer, static_cast<size_t>(size)));
    std::free(buffer);
    return 0;
}

int32_t CDB_Dtver::Equals(const char* text, const char* path) const
{
    std::string content;
    const int32_t rc = Read(content, path);
    // An empty text asks whether the file is missing. Only Read's 1 confirms that; an existing but
    // unreadable file gives 0.
    if (!text || !*text) return rc == 1 ? 1 : 0;
    if (rc != 0) return 0;
    return content == text ? 1 : 0;
}

int32_t CDB_Dtver::IsCurrent(const char* path) const { return Equals(kCurrentText, path); }

int32_t CDB_Dtver::Write(const char* path) const
{
    const std::string target = Target(path);
    const std::string temp = target + "_$$$";
    const std::string backup = target + "_bak";
    bool keepBackup = false;

    // Every exit of Write passes through here, so the temporary file goes away on success and on
    // failure alike.
    auto finish = [&](int32_t rc) {
        pfs::makeWritable(temp);
        pfs::removeFile(temp);
        if (!keepBackup) {
            pfs::makeWritable(backup);
            pfs::removeFile(backup);
        }
        return rc;
    };

    pfs::makeWritable(temp);
    {
        pfs::File file;
        if (!file.open(temp, pfs::OpenMode::CreateTruncate)) return finish(-2);
        // The size without the terminating NUL, which makes 16 bytes.
        const bool written = file.write(kCurrentText, sizeof kCurrentText - 1);
        // Closing comes first in the condition so that it happens even after a failed write, and
        // an error reported only on closing counts too.
        if (!file.close() || !written) return finish(-2);
    }

    if (pfs::exists(target)) {
        // A backup left from before would be in the way of the rename below.
        pfs::makeWritable(backup);
        pfs::removeFile(backup);
        if (!pfs::rename(target, backup)) return finish(-2);
        if (!pfs::rename(temp, target)) {
            // The old file goes back; when even that fails it stays as
            // "_bak" rather than being deleted.
            if (!pfs::rename(backup, target)) keepBackup = true;
            return finish(-2);
        }
    } else if (!pfs::rename(temp, target)) {
        return finish(-2);
    }
    return finish(0);
}

int32_t CDB_Dtver::GetFileVersion(double* out, const char* path) const
{
    std::string text;
    const int32_t rc = Read(text, path);
    // On any code but 0, *out is left unchanged. For "ZORIVID Ver 0.11" the number is parsed from
    // "0.11".
    if (rc != 0) return rc;
    *out = text.size() <= kPrefixBytes ? 0.0 : ParseDouble(text.c_str() + kPrefixBytes, nullptr, -1, 0);
    return 0;
}
