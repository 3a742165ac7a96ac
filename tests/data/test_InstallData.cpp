// The installation's small pieces: the code tables, the update lock and
// the registry values in their two settings files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/TempDir.h"
#include "data/CodeTables.h"
#include "data/RegistryEntries.h"
#include "data/Settings.h"
#include "data/UpdateLock.h"
#include "data/VersionFile.h"
#include "platform/fs/FaultSeam.h"

namespace {

// Exercises the season, layout-mode and calendar-type tables, the RLK.DAT lock and the install,
// update and manual folder values. The table tests need no files, while the lock and registry
// fixtures work inside a temporary directory. SetRegistryFiles points the registry functions at
// two files there: getters read both, setters and DeleteUpdateDir change the per-user one.
// Registry getters return 1 and fill an out string on success, whereas the table entry calls
// return 0 on success and -1 on failure.
TEST(CodeTables, Seasons)
{
    EXPECT_EQ(GetSeasonCount(), 6);
    struct Row {
        int32_t id;
        const char* text;
        const char* list;
    };
    // Rows stand in table order, which is not id order: id 9 comes first, so id 0 is at index 1
    // and id 4 at index 5. Id 9 also has an empty text but a non-empty list text.
    const Row rows[] = {{9, "", "なし"}, {0, "新年", "新年"}, {1, "春", "春"},
                        {2, "夏", "夏"}, {3, "秋", "秋"},     {4, "冬", "冬"}};
    for (int i = 0; i < 6; ++i) {
        // The starting values match no row, so an out parameter left unwritten shows up.
        int32_t id = -7;
        const char* text = nullptr;
        const char* list = nullptr;
        ASSERT_EQ(GetSeasonEntry(i, &id, &text, &list), 0);
        EXPECT_EQ(id, rows[i].id);
        EXPECT_STREQ(text, rows[i].text);
        EXPECT_STREQ(list, rows[i].list);
        EXPECT_EQ(FindSeasonIndex(rows[i].id), i);
        EXPECT_STREQ(GetSeasonName(rows[i].id), rows[i].text);
        EXPECT_STREQ(GetSeasonListText(rows[i].id), rows[i].list);
    }
    // 6 is the first index past the end. A failed call still overwrites all three outputs, with -1
    // and empty strings rather than null.
    for (int32_t index : {6, -1, 100}) {
        int32_t id = 0;
        const char* text = "x";
        const char* list = "x";
        EXPECT_EQ(GetSeasonEntry(index, &id, &text, &list), -1);
        EXPECT_EQ(id, -1);
        EXPECT_STREQ(text, "");
        EXPECT_STREQ(list, "");
    }
    // An unknown id gives null, which callers must tell apart from the empty string of id 9.
    EXPECT_EQ(GetSeasonName(5), nullptr);
    EXPECT_EQ(GetSeasonListText(-1), nullptr);
    EXPECT_EQ(FindSeasonIndex(5), -1);
    // Ids are taken as 16 bits.
    EXPECT_EQ(FindSeasonIndex(0x10004), 5);
    // 0x10009 keeps only its low 16 bits, 9, and so finds row 0.
    EXPECT_STREQ(GetSeasonName(0x10009), "");
}

TEST(CodeTables, LayoutModesAndCalendarTypes)
{
    EXPECT_EQ(GetLayoutModeCount(), 2);
    EXPECT_EQ(GetCalendarTypeCount(), 2);
    EXPECT_STREQ(GetLayoutModeName(0), "固定");
    EXPECT_STREQ(GetLayoutModeName(1), "均等");
    EXPECT_EQ(GetLayoutModeName(2), nullptr);
    EXPECT_STREQ(GetCalendarTypeName(0), "西暦");
    EXPECT_STREQ(GetCalendarTypeName(1), "和暦");
    EXPECT_EQ(GetCalendarTypeName(-1), nullptr);
    EXPECT_EQ(FindLayoutModeIndex(1), 1);
    EXPECT_EQ(FindCalendarTypeIndex(0x10001), 1);
    EXPECT_EQ(FindCalendarTypeIndex(3), -1);
    int32_t id;
    const char* text;
    ASSERT_EQ(GetLayoutModeEntry(1, &id, &text), 0);
    EXPECT_EQ(id, 1);
    EXPECT_STREQ(text, "均等");
    ASSERT_EQ(GetCalendarTypeEntry(0, &id, &text), 0);
    EXPECT_EQ(id, 0);
    EXPECT_STREQ(text, "西暦");
    // id and text still hold the calendar row read above, so this shows that failure replaces
    // them.
    EXPECT_EQ(GetLayoutModeEntry(2, &id, &text), -1);
    EXPECT_EQ(id, -1);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(GetCalendarTypeEntry(-1, &id, &text), -1);
}

class UpdateLockTest : public testsupport::TempDirTest {};

TEST_F(UpdateLockTest, ExistenceAndDeletion)
{
    const std::string folder = dir.path();
    // The result is 1 when there is no lock, and deleting a lock that is not there counts as
    // success.
    EXPECT_EQ(IsUpdateLockAbsent(folder.c_str()), 1);
    EXPECT_EQ(DeleteUpdateLock(folder.c_str()), 1);
    // An empty file is already a lock; only its existence matters.
    dir.write("RLK.DAT", "");
    EXPECT_EQ(IsUpdateLockAbsent(folder.c_str()), 0);
    EXPECT_EQ(IsUpdateLockAbsent((folder + "/").c_str()), 0);
    // On POSIX systems removal depends on the folder's permissions, not the file's mode, so the
    // refusal below has to be injected.
    chmod(dir.file("RLK.DAT").c_str(), 0444);
    {
        // The block keeps the injected failure away from the second deletion, which must succeed.
        pfs::fault::Scope seam;
        pfs::fault::failAt(pfs::fault::Op::Remove, 1, EACCES);
        EXPECT_EQ(DeleteUpdateLock(folder.c_str()), 0);
        EXPECT_TRUE(dir.exists("RLK.DAT"));
    }
    EXPECT_EQ(DeleteUpdateLock(folder.c_str()), 1);
    EXPECT_FALSE(dir.exists("RLK.DAT"));

    // No folder: the program folder.
    char old[4096];
    // The working directory belongs to the whole process, so it is saved here and put back at the
    // end of the test.
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    ASSERT_EQ(MakeVersionFile("version.dat", 1, 0, 0, kStageRelease, 0), 0);
    // Runs after the chdir so that the program folder is the temporary one, where RLK.DAT is
    // written below.
    ASSERT_EQ(InitSettings(), 0);
    EXPECT_EQ(IsUpdateLockAbsent(nullptr), 1);
    dir.write("RLK.DAT", "x");
    EXPECT_EQ(IsUpdateLockAbsent(nullptr), 0);
    EXPECT_EQ(IsUpdateLockAbsent(""), 0);
    EXPECT_EQ(DeleteUpdateLock(nullptr), 1);
    EXPECT_EQ(IsUpdateLockAbsent(nullptr), 1);
    ASSERT_EQ(chdir(old), 0);
}

class RegistryTest : public testsupport::TempDirTest {
protected:
    void SetUp() override
    {
        system = dir.file("prefix/etc/Kestrin/registry.ini");
        user = dir.file("config/Kestrin/registry.ini");
        SetRegistryFiles(system.c_str(), user.c_str());
    }
    // Two nulls drop the redirection, so later tests get the default paths again.
    void TearDown() override { SetRegistryFiles(nullptr, nullptr); }
    // Supplies the section header; body holds only the value lines, each with its own CRLF.
    void WriteSystem(const std::string& body)
    {
        dir.write("prefix/etc/Kestrin/registry.ini", "[software\\Quendrel\\Kestrin]\r\n" + body);
    }
    void WriteUser(const std::string& body)
    {
        dir.write("config/Kestrin/registry.ini", "[software\\Quendrel\\Kestrin]\r\n" + body);
    }
    std::string system, user;
};

TEST_F(RegistryTest, NothingRecorded)
{
    std::string out = "x";
    EXPECT_EQ(GetInstallDir(out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(GetUpdateDir(out), 0);
    EXPECT_EQ(GetWordManualDir(out), 0);
    EXPECT_EQ(GetPdfManualDir(out), 0);
    EXPECT_EQ(GetExistingManualDir(1, out), 0);
    // Deleting a value that was never recorded must not create the file.
    DeleteUpdateDir();
    EXPECT_FALSE(dir.exists("config/Kestrin/registry.ini"));
}

TEST_F(RegistryTest, PerUserValuesWinExceptForTheInstallFolder)
{
    // UpDtDir is written without quotes on purpose: both forms must read the same.
    WriteSystem("InstDir=\"/opt/kestrin\"\r\nUpDtDir=/opt/kestrin/update\r\n"
                "HlpDirWord=\"/opt/kestrin/doc/word\"\r\nHlpDirPdf=\"/opt/kestrin/doc/pdf\"\r\n");
    // The per-user InstDir is a decoy that must be ignored. The double slash in HlpDirPdf must
    // come back as it stands.
    WriteUser("InstDir=\"/home/u/fake\"\r\nHlpDirPdf=\"/home/u/manual//pdf\"\r\n");
    std::string out;
    ASSERT_EQ(GetInstallDir(out), 1);
    EXPECT_EQ(out, "/opt/kestrin");
    ASSERT_EQ(GetUpdateDir(out), 1);
    EXPECT_EQ(out, "/opt/kestrin/update");
    ASSERT_EQ(GetWordManualDir(out), 1);
    EXPECT_EQ(out, "/opt/kestrin/doc/word");
    ASSERT_EQ(GetPdfManualDir(out), 1);
    EXPECT_EQ(out, "/home/u/manual//pdf");
}

TEST_F(RegistryTest, WritesGoToThePerUserFile)
{
    WriteSystem("UpDtDir=\"/opt/kestrin/update\"\r\n");
    // Semicolons, a double slash and Japanese text must survive the round trip unchanged.
    const std::string updateDir = "/home/u/更新;;x//y";
    ASSERT_EQ(SetUpdateDir(updateDir.c_str()), 1);
    ASSERT_EQ(SetWordManualDir("/home/u/取説/word"), 1);
    // The folder does not exist yet; the setter stores the path without asking for it.
    ASSERT_EQ(SetPdfManualDir(dir.file("pdf").c_str()), 1);
    std::string out;
    ASSERT_EQ(GetUpdateDir(out), 1);
    EXPECT_EQ(out, updateDir);
    ASSERT_EQ(GetWordManualDir(out), 1);
    EXPECT_EQ(out, "/home/u/取説/word");
    EXPECT_NE(dir.read("prefix/etc/Kestrin/registry.ini").find("/opt/kestrin/update"), std::string::npos);

    // Removing the per-user copy lets the system-wide value show again.
    DeleteUpdateDir();
    ASSERT_EQ(GetUpdateDir(out), 1);
    EXPECT_EQ(out, "/opt/kestrin/update");
    ASSERT_EQ(GetWordManualDir(out), 1);  // the other values stay

    // A manual folder is offered only when it exists.
    EXPECT_EQ(GetExistingManualDir(1, out), 0);
    EXPECT_EQ(out, "");
    ASSERT_EQ(mkdir(dir.file("pdf").c_str(), 0755), 0);
    // Argument 1 selects the PDF folder, which has just been created.
    ASSERT_EQ(GetExistingManualDir(1, out), 1);
    EXPECT_EQ(out, dir.file("pdf"));
    EXPECT_EQ(GetExistingManualDir(0, out), 0);
}

TEST_F(RegistryTest, TooLongOrEmptyValuesCountAsMissing)
{
    WriteSystem("HlpDirWord=\"/opt/word\"\r\n");
    // The longest accepted value is 519 bytes: that one wins over the system-wide folder, while
    // 520 bytes or an empty string reads as not recorded.
    WriteUser("HlpDirWord=\"" + std::string(519, 'a') + "\"\r\nHlpDirPdf=\"" + std::string(520, 'b') +
              "\"\r\nUpDtDir=\"\"\r\n");
    std::string out;
    ASSERT_EQ(GetWordManualDir(out), 1);
    EXPECT_EQ(out.size(), 519u);
    EXPECT_EQ(GetPdfManualDir(out), 0);
    EXPECT_EQ(GetUpdateDir(out), 0);
}

TEST_F(RegistryTest, FailedWritesAreReported)
{
    {
        // The per-user folder has not been made yet, so the write fails while creating it.
        pfs::fault::Scope seam;
        pfs::fault::failAt(pfs::fault::Op::MakeDir, 1, EACCES, -1);
        EXPECT_EQ(SetUpdateDir("/x"), 0);
    }
    {
        // Here the failure comes at the rename that puts the new file in place.
        pfs::fault::Scope seam;
        pfs::fault::failAt(pfs::fault::Op::Rename, 1, EIO, -1);
        EXPECT_EQ(SetUpdateDir("/x"), 0);
    }
    std::string out;
    // Neither failed write may leave a value behind.
    EXPECT_EQ(GetUpdateDir(out), 0);
    EXPECT_EQ(SetUpdateDir(nullptr), 0);
    ASSERT_EQ(SetUpdateDir("/x"), 1);
    ASSERT_EQ(GetUpdateDir(out), 1);
    EXPECT_EQ(out, "/x");
}

TEST(RegistryDefaults, FilesFollowTheExecutableAndTheConfigFolder)
{
    SetRegistryFiles(nullptr, nullptr);
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // The text is copied because setenv may invalidate the pointer from getenv; xdg later serves
    // only to tell whether the variable was set.
    const std::string saved = xdg ? xdg : "";
    setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(GetUserRegistryFile(), "/tmp/cfg/Kestrin/registry.ini");
    unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (home && *home == '/') {
        EXPECT_EQ(GetUserRegistryFile(), std::string(home) + "/.config/Kestrin/registry.ini");
    }
    if (xdg) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);

    char exe[kSettingPathBytes];
    GetExecutableFolder(exe);
    std::string prefix = exe;
    if (!prefix.empty()) {
        // Cuts the last path component: with the executable in /opt/kestrin/bin the prefix is
        // /opt/kestrin.
        prefix.resize(prefix.rfind('/'));
        EXPECT_EQ(GetSystemRegistryFile(), prefix + "/etc/Kestrin/registry.ini");
    }
}

}  // namespace
