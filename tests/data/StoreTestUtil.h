// A program folder for the tests of the shared stores: a temporary folder
// made the current folder, the settings started in it, with its "Data"
// folder. The former current folder comes back afterwards.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

#include "base/core/ZfvTable.h"
#include "data/Settings.h"
#include "platform/fs/Fs.h"
#include "support/TempDir.h"

namespace storetest {

class ProgramFolder {
public:
    ProgramFolder()
    {
        char* cwd = getcwd(nullptr, 0);
        if (cwd) {
            saved_ = cwd;
            free(cwd);
        }
        EXPECT_EQ(chdir(dir_.path().c_str()), 0);
        InitSettings();  // no version file here: 1, the paths are built all the same
        EXPECT_TRUE(pfs::makeDirs(GetSettingText(kSetDataFolder)));
    }
    ~ProgramFolder()
    {
        if (!saved_.empty()) (void)!chdir(saved_.c_str());
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    // ASCII paths inside the folder (UTF-8 and CP932 alike).
    const std::string& path() const { return dir_.path(); }
    std::string file(const std::string& name) const { return dir_.file(name); }
    const testsupport::TempDir& dir() const { return dir_; }

private:
    testsupport::TempDir dir_;
    std::string saved_;
};

// Whole file bytes through platform/fs (for CP932 names); empty when missing.
inline std::string ReadBytes(const char* path)
{
    std::string bytes;
    if (!pfs::readFile(path, bytes)) return std::string();
    return bytes;
}

// The text of part `part` of the record stored under `row`; "<none>" when
// the row or the part is missing.
inline std::string StoredText(const CZfvTable& table, uint32_t row, uint32_t part)
{
    CZfvTable record;
    if (table.GetTable(row, &record) == 0) return "<none>";
    int32_t found = 0;
    const char* text = record.Get(part, &found);
    return found ? std::string(text) : std::string("<none>");
}

}  // namespace storetest
