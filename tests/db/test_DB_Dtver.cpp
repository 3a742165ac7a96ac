// The data-version file: reading, comparing, the safe replace with the
// fault seam failing at each step, and the default path in the data folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/TempDir.h"
#include "data/Settings.h"
#include "data/VersionFile.h"
#include "db/DB_Dtver.h"
#include "platform/fs/FaultSeam.h"

namespace {

using pfs::fault::Op;

// Each test gets its own temporary folder, with path naming a version file in it that does not
// exist until the test writes one.
class DtverTest : public testsupport::TempDirTest {
protected:
    void SetUp() override { path = dir.file("db_dtver.dat"); }
    // Which of the three names exist afterwards, and what the target holds.
    void ExpectFiles(const char* target, bool temp, const char* backup, const std::string& what)
    {
        // A null target or backup means that name must not exist; a string means it must exist and
        // hold exactly that text.
        EXPECT_EQ(dir.exists("db_dtver.dat"), target != nullptr) << what;
        if (target) {
            EXPECT_EQ(dir.read("db_dtver.dat"), target) << what;
        }
        EXPECT_EQ(dir.exists("db_dtver.dat_$$$"), temp) << what;
        EXPECT_EQ(dir.exists("db_dtver.dat_bak"), backup != nullptr) << what;
        if (backup) {
            EXPECT_EQ(dir.read("db_dtver.dat_bak"), backup) << what;
        }
    }
    std::string path;
    CDB_Dtver v;
};

TEST_F(DtverTest, ReadCompareAndVersion)
{
    // The text starts non-empty so that the check below proves Read clears it when the file is
    // absent. Read returns 1 for absent, 0 for read and -1 for an error.
    std::string text = "x";
    EXPECT_EQ(v.Read(text, path.c_str()), 1);
    EXPECT_EQ(text, "");
    EXPECT_EQ(v.Equals(nullptr, path.c_str()), 1);
    EXPECT_EQ(v.Equals("", path.c_str()), 1);
    EXPECT_EQ(v.IsCurrent(path.c_str()), 0);

    struct Case {
        std::string bytes;
        std::string text;
        int32_t current;
        double version;
    };
    // Being current takes an exact match: a trailing line break or lower case fails it, though the
    // number still parses as 0.12. The text ends at the first NUL, so of the 21 bytes in the junk
    // case only the leading 16 count; the explicit length is needed to get the bytes after the NUL
    // into the string.
    const Case cases[] = {
        {"ZORIVID Ver 0.12", "ZORIVID Ver 0.12", 1, 0.12},
        {"ZORIVID Ver 0.12\r\n", "ZORIVID Ver 0.12\r\n", 0, 0.12},
        {"ZORIVID Ver 0.11", "ZORIVID Ver 0.11", 0, 0.11},
        {"ZORIVID Ver 0.10", "ZORIVID Ver 0.10", 0, 0.10},
        {"zorivid ver 0.12", "zorivid ver 0.12", 0, 0.12},
        {std::string("ZORIVID Ver 0.12\0junk", 21), "ZORIVID Ver 0.12", 1, 0.12},
        {"ZORIVID Ver ", "ZORIVID Ver ", 0, 0.0},
        {"", "", 0, 0.0},
    };
    // The order of the cases matters: the last one leaves an empty file behind, which the two
    // Equals checks after the loop rely on.
    for (const Case& c : cases) {
        dir.write("db_dtver.dat", c.bytes);
        ASSERT_EQ(v.Read(text, path.c_str()), 0);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(v.IsCurrent(path.c_str()), c.current) << c.text;
        // Preset to -1 so that a result of 0.0, for a text without a number, must have been stored
        // by the call.
        double number = -1;
        ASSERT_EQ(v.GetFileVersion(&number, path.c_str()), 0);
        EXPECT_DOUBLE_EQ(number, c.version) << c.text;
    }
    // An empty but existing file is not "absent".
    EXPECT_EQ(v.Equals("", path.c_str()), 0);
    EXPECT_EQ(v.Equals(nullptr, path.c_str()), 0);

    double current = 0;
    CDB_Dtver::GetCurrentVersion(&current);
    EXPECT_DOUBLE_EQ(current, 0.12);
    CDB_Dtver::GetCurrentText(text);
    EXPECT_EQ(text, "ZORIVID Ver 0.12");

    double number = 5;
    EXPECT_EQ(v.GetFileVersion(&number, dir.file("none").c_str()), 1);
    dir.write("db_dtver.dat", "ZORIVID Ver 0.12");
    for (Op op : {Op::Open, Op::Read}) {
        pfs::fault::Scope seam;
        // Armed anew before each call, so that each of the three meets the failure at its own
        // first open or read. An unreadable file must count neither as current nor, in Equals with
        // null, as absent.
        pfs::fault::failAt(op, 1, EIO);
        EXPECT_EQ(v.Read(text, path.c_str()), -1);
        EXPECT_EQ(text, "");
        pfs::fault::failAt(op, 1, EIO);
        EXPECT_EQ(v.IsCurrent(path.c_str()), 0);
        pfs::fault::failAt(op, 1, EIO);
        EXPECT_EQ(v.Equals(nullptr, path.c_str()), 0);
    }
    // A folder under the given name is an error, not an absent file.
    mkdir(dir.file("folder").c_str(), 0755);
    EXPECT_EQ(v.Read(text, dir.file("folder").c_str()), -1);
}

TEST_F(DtverTest, WriteCreatesOrReplacesWithoutLeftovers)
{
    ASSERT_EQ(v.Write(path.c_str()), 0);
    ExpectFiles("ZORIVID Ver 0.12", false, nullptr, "new");
    dir.write("db_dtver.dat", "ZORIVID Ver 0.11");
    // Leftovers under both helper names must neither block the write nor survive it.
    dir.write("db_dtver.dat_bak", "stale");
    dir.write("db_dtver.dat_$$$", "stale");
    // A read-only old file can still be replaced, because renaming depends on the permissions of
    // the folder, not of the file.
    chmod(path.c_str(), 0444);
    ASSERT_EQ(v.Write(path.c_str()), 0);
    ExpectFiles("ZORIVID Ver 0.12", false, nullptr, "replaced");
    EXPECT_EQ(v.IsCurrent(path.c_str()), 1);
}

TEST_F(DtverTest, EveryFailingStepKeepsTheOldText)
{
    const char* oldText = "ZORIVID Ver 0.11";
    struct Case {
        const char* what;
        Op op;
        int n;
        int count;
        const char* target;  // afterwards
        const char* backup;
    };
    // With an old file, the first rename parks it as "_bak", the second moves the temporary file
    // into place and a third puts the old one back if the second failed. So failing one call from
    // the second on still restores the old text, while failing two leaves it only in the backup.
    const Case cases[] = {
        {"temporary file not created", Op::Open, 1, 1, oldText, nullptr},
        {"temporary file not written", Op::Write, 1, 1, oldText, nullptr},
        {"old file not parked", Op::Rename, 1, 1, oldText, nullptr},
        {"new file not renamed, old one put back", Op::Rename, 2, 1, oldText, nullptr},
        // Putting the old file back fails too: it stays as "_bak".
        {"nothing renamed back", Op::Rename, 2, 2, nullptr, oldText},
    };
    for (const Case& c : cases) {
        dir.write("db_dtver.dat", oldText);
        pfs::fault::Scope seam;
        pfs::fault::failAt(c.op, c.n, EIO, c.count);
        EXPECT_EQ(v.Write(path.c_str()), -2) << c.what;
        ExpectFiles(c.target, false, c.backup, c.what);
        // The last case leaves a backup, which would upset the checks below that expect none.
        unlink(dir.file("db_dtver.dat_bak").c_str());
    }

    // Without an old file: a failed rename leaves nothing behind.
    unlink(path.c_str());
    {
        pfs::fault::Scope seam;
        // With nothing to park, the first rename is already the one that moves the temporary file
        // into place.
        pfs::fault::failAt(Op::Rename, 1, EIO);
        EXPECT_EQ(v.Write(path.c_str()), -2);
        ExpectFiles(nullptr, false, nullptr, "no old file");
    }
    {
        pfs::fault::Scope seam;
        pfs::fault::failAt(Op::Write, 1, ENOSPC);
        EXPECT_EQ(v.Write(path.c_str()), -2);
        ExpectFiles(nullptr, false, nullptr, "disk full");
    }
    EXPECT_EQ(v.Write(dir.file("missing/db_dtver.dat").c_str()), -2);
}

TEST_F(DtverTest, DefaultPathIsTheDataFolder)
{
    // The working folder belongs to the whole process, so it is remembered here and set back at
    // the end for the tests that follow.
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    ASSERT_EQ(MakeVersionFile("version.dat", 1, 0, 0, kStageRelease, 0), 0);
    ASSERT_EQ(InitSettings(), 0);
    std::string p;
    CDB_Dtver::GetDefaultPath(p);
    // The path is worked out before the Data folder exists; asking for it does not create the
    // folder.
    EXPECT_EQ(p, dir.path() + "/Data/db_dtver.dat");
    ASSERT_EQ(mkdir("Data", 0755), 0);
    std::string text;
    // Without an argument Read, Write and IsCurrent use the default path; the folder is there now
    // but the file is not, hence 1.
    EXPECT_EQ(v.Read(text), 1);
    ASSERT_EQ(v.Write(), 0);
    EXPECT_EQ(v.IsCurrent(), 1);
    EXPECT_EQ(dir.read("Data/db_dtver.dat"), "ZORIVID Ver 0.12");
    ASSERT_EQ(chdir(old), 0);
}

}  // namespace
