/*
 * Keeps a few folder paths as text values in one section of two settings files, a per-user one and
 * a system-wide one. A getter loads its file anew on each call and nothing read is cached, so a
 * change on disk shows at the next call. The update and manual folders are looked up in the user
 * file first, while the setters load the user file, change one value and save it. The lock guards
 * only the two path overrides, not the files behind them.
 */
#include "data/RegistryEntries.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/core/FileList.h"
#include "base/core/Profile.h"
#include "data/Settings.h"
#include "platform/fs/Fs.h"

namespace {

const char kSection[] = "software\\Quendrel\\Kestrin";
constexpr size_t kValueRoom = 520;  // bytes of the value buffer, NUL included

std::mutex g_lock;
bool g_systemSet = false, g_userSet = false;
std::string g_system, g_user;

// Drops the last part of the executable's folder and appends the fixed tail: /bin leaves an empty
// prefix and gives /etc/Kestrin/registry.ini. Without a slash the result is empty, which ReadValue
// answers with 0.
std::string DefaultSystemFile()
{
    char exe[kSettingPathBytes];
    GetExecutableFolder(exe);
    std::string prefix = exe;
    const size_t slash = prefix.rfind('/');
    if (prefix.empty() || slash == std::string::npos) return {};
    prefix.resize(slash);
    return prefix + "/etc/Kestrin/registry.ini";
}

std::string DefaultUserFile()
{
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative path is passed over, here and for HOME below, since it would depend on the
    // current folder.
    if (xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || *home != '/') return {};
        base = std::string(home) + "/.config";
    }
    std::string cp932;
    if (!pfs::fromNative(base, cp932)) return {};
    return cp932 + "/Kestrin/registry.ini";
}

// The value of key in file: 1 with out, 0 when the file or the value is
// missing, empty or too long.
int32_t ReadValue(const std::string& file, const char* key, std::string& out)
{
    if (file.empty() || !pfs::isFile(file)) return 0;
    CProfile profile;
    profile.Load(file.c_str(), nullptr);
    const char* value = nullptr;
    if (!profile.Lookup(&value, kSection, key, nullptr, 1) || !value) return 0;
    std::string v = value;
    // The size check keeps a lone quote character from being taken as both ends of a pair. The
    // length limit applies after the quotes are gone, so 519 bytes of text still pass and 520 do
    // not.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.empty() || v.size() >= kValueRoom) return 0;
    out = v;
    return 1;
}

int32_t WriteValue(const char* key, const char* text)
{
    if (!text) return 0;
    const std::string file = GetUserRegistryFile();
    if (file.empty()) return 0;
    const size_t slash = file.rfind('/');
    if (slash != std::string::npos && slash > 0 &&
        MakeFolderPath(file.substr(0, slash).c_str(), nullptr, nullptr, nullptr) != 0)
        return 0;
    // Save refuses to write over a file this Load could not read whole.
    CProfile profile;
    profile.Load(file.c_str(), nullptr);
    const std::string quoted = *text ? std::string("\"") + text + "\"" : std::string();
    if (!profile.SetValue(kSection, key, quoted.c_str(), 1)) return 0;
    return profile.Save(file.c_str()) == 0 ? 1 : 0;
}

int32_t UserThenSystem(const char* key, std::string& out)
{
    out.clear();
    if (ReadValue(GetUserRegistryFile(), key, out)) return 1;
    return ReadValue(GetSystemRegistryFile(), key, out);
}

}  // namespace

void SetRegistryFiles(const char* systemFile, const char* userFile)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_systemSet = systemFile != nullptr;
    g_system = systemFile ? systemFile : "";
    g_userSet = userFile != nullptr;
    g_user = userFile ? userFile : "";
}

std::string GetSystemRegistryFile()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_systemSet ? g_system : DefaultSystemFile();
}

std::string GetUserRegistryFile()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_userSet ? g_user : DefaultUserFile();
}

int32_t GetInstallDir(std::string& out)
{
    out.clear();
    return ReadValue(GetSystemRegistryFile(), "InstDir", out);
}

int32_t GetUpdateDir(std::string& out) { return UserThenSystem("UpDtDir", out); }
int32_t GetWordManualDir(std::string& out) { return UserThenSystem("HlpDirWord", out); }
int32_t GetPdfManualDir(std::string& out) { return UserThenSystem("HlpDirPdf", out); }

int32_t GetExistingManualDir(int32_t pdf, std::string& out)
{
    // Only the first value found is tested: when the per-user folder does not exist, the
    // system-wide one is not tried.
    const int32_t found = pdf ? GetPdfManualDir(out) : GetWordManualDir(out);
    if (found && pfs::isDir(out)) return 1;
    out.clear();
    return 0;
}

int32_t SetUpdateDir(const char* text) { return WriteValue("UpDtDir", text); }
int32_t SetWordManualDir(const char* text) { return WriteValue("HlpDirWord", text); }
int32_t SetPdfManualDir(const char* text) { return WriteValue("HlpDirPdf", text); }

void DeleteUpdateDir()
{
    // Without this check WriteValue would create the folder and the file just to store an empty
    // value.
    if (!pfs::isFile(GetUserRegistryFile())) return;
    WriteValue("UpDtDir", "");
}
