/*
 * Looks for the marker file that blocks the program's start, and deletes it on request.
 */
#include "data/UpdateLock.h"

#include <string>

#include "data/Settings.h"
#include "platform/fs/Fs.h"

namespace {

std::string LockPath(const char* folder)
{
    // Trailing slashes are dropped first, so "/" gives "/RLK.DAT".
    std::string path = (folder && *folder) ? folder : GetSettingText(kSetProgramFolder);
    while (!path.empty() && (path.back() == '/')) path.pop_back();
    return path + "/RLK.DAT";
}

}  // namespace

int32_t IsUpdateLockAbsent(const char* folder)
{
    return pfs::exists(LockPath(folder)) ? 0 : 1;
}

int32_t DeleteUpdateLock(const char* folder)
{
    const std::string path = LockPath(folder);
    if (!pfs::exists(path)) return 1;
    // A read-only mark could otherwise block the deletion.
    pfs::makeWritable(path);
    return pfs::removeFile(path) ? 1 : 0;
}
