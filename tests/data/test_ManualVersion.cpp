// The installed manuals' versions from fixture folders: present or not by
// the pattern, the version file's first line, the default version, an
// unreadable version file, and the folders recorded in the registry.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "data/ManualVersion.h"
#include "data/RegistryEntries.h"
#include "platform/fs/Fs.h"
#include "support/TempDir.h"

using testsupport::TempDirTest;

namespace {

// The names are CP932 (as every narrow literal here); the temporary folder's
// own path is ASCII, so it serves as CP932 too.
class ManualVersionTest : public TempDirTest {
protected:
    // The registry files belong to the process, not to the fixture, so the paths into the
    // temporary folder are withdrawn before the next test.
    void TearDown() override { SetRegistryFiles(nullptr, nullptr); }
    std::string At(const std::string& name) const { return dir.path() + "/" + name; }
    void Put(const std::string& name, const std::string& bytes) const
    {
        const std::string path = At(name);
        // Makes the folders in front of the last slash, so a name such as "sub/取説-1.doc" needs no
        // preparation.
        ASSERT_TRUE(pfs::makeDirs(path.substr(0, path.rfind('/'))));
        ASSERT_TRUE(pfs::writeFile(path, bytes));
    }
};

// Presence and version are separate answers: a file matching the pattern makes the manual present,
// and only then is the version file looked at. A missing or empty version file gives the default,
// while an empty first line gives an empty version. Only the line of 600 characters makes the call
// return 0, and even then the manual is present with the default version.
TEST_F(ManualVersionTest, PresenceAndVersionFromTheFolder)
{
    const std::string versionFile = "DocVer_Word(開かないで).dat";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // UTF-8 name, bytes
        int32_t result;
        int32_t present;
        const char* version;
    } cases[] = {
        {"no folder", {}, 1, 0, ""},
        {"no manual file", {{"readme.txt", ""}}, 1, 0, ""},
        {"name without the hyphen", {{"取説.doc", ""}, {versionFile, "V2\r\n"}}, 1, 0, ""},
        {"manual in a subfolder only", {{"sub/取説-1.doc", ""}}, 1, 0, ""},
        {"no version file", {{"取説-基本.doc", ""}}, 1, 1, "DOC_Ver.01.00.00"},
        {"empty version file", {{"取説-基本.doc", ""}, {versionFile, ""}}, 1, 1, "DOC_Ver.01.00.00"},
        {"first line of several", {{"取説-基本.doc", ""}, {versionFile, "DOC_Ver.02.01.00\r\nsecond\n"}}, 1, 1,
         "DOC_Ver.02.01.00"},
        {"empty first line", {{"取説-基本.doc", ""}, {versionFile, "\nDOC_Ver.02.00.00\n"}}, 1, 1, ""},
        {"no final line feed", {{"取説-基本.doc", ""}, {versionFile, "DOC_Ver.03"}}, 1, 1, "DOC_Ver.03"},
        {"line too long", {{"取説-基本.doc", ""}, {versionFile, std::string(600, 'v') + "\n"}}, 0, 1,
         "DOC_Ver.01.00.00"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each row gets a folder of its own, m0, m1 and so on. A row without files never creates
        // it, which is the case of the missing folder.
        const std::string folder = "m" + std::to_string(n++);
        for (const auto& f : c.files) Put(folder + "/" + f.first, f.second);
        // Both outputs start with values no row expects, so one left unwritten is noticed.
        int32_t present = -1;
        std::string version = "stale";
        EXPECT_EQ(ReadManualVersion(At(folder).c_str(), versionFile.c_str(), "取説-*.doc", &present, &version),
                  c.result)
            << c.name;
        EXPECT_EQ(present, c.present) << c.name;
        EXPECT_EQ(version, c.version) << c.name;
    }
}

TEST_F(ManualVersionTest, TheRecordedFoldersAreRead)
{
    // Points the registry at files that do not exist yet, hence the first read finds no folder
    // recorded. That is not an error: the call returns 1.
    SetRegistryFiles(At("system.ini").c_str(), At("user.ini").c_str());
    std::string folder = "stale", version = "stale";
    int32_t present = -1;
    // Nothing recorded: absent, an empty version.
    EXPECT_EQ(ReadWordManualVersion(&folder, &present, &version), 1);
    EXPECT_EQ(folder, "");
    EXPECT_EQ(present, 0);
    EXPECT_EQ(version, "");

    Put("word/取説-操作.doc", "");
    Put("word/DocVer_Word(開かないで).dat", "DOC_Ver.04.00.00\r\n");
    // The PDF folder gets no version file, so its manual must report the default version.
    Put("pdf/取説-操作.pdf", "");
    ASSERT_EQ(SetWordManualDir(At("word").c_str()), 1);
    ASSERT_EQ(SetPdfManualDir(At("pdf").c_str()), 1);
    EXPECT_EQ(ReadWordManualVersion(&folder, &present, &version), 1);
    EXPECT_EQ(folder, At("word"));
    EXPECT_EQ(present, 1);
    EXPECT_EQ(version, "DOC_Ver.04.00.00");
    EXPECT_EQ(ReadPdfManualVersion(&folder, &present, &version), 1);
    EXPECT_EQ(present, 1);
    // The string still held the Word manual's 04.00.00 before this call, so the default shows that
    // it was overwritten.
    EXPECT_EQ(version, "DOC_Ver.01.00.00");
}

}  // namespace
