// Automatic backup generations with an injected clock: nothing to copy, an
// unchanged Data folder, a changed one, eleven generations, too little
// space, the failing steps, a left-over work folder, two runs in one second.
#include "db/DB_AutoBackup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/fs/FaultSeam.h"
#include "tests/data/StoreTestUtil.h"

namespace {

// Runs the automatic backup on a temporary Data folder under a settable clock and checks the
// generations it leaves. A run does nothing when there are no files or nothing changed; otherwise
// it copies into a work folder, renames that to a name made from the local time, and then removes
// the oldest generations beyond ten. Tests write files with fixed modification times, because
// size, time and name decide what counts as changed. They move the clock between runs since the
// name is only exact to the second, and use injected faults to show that a failed run leaves the
// older generations in place.
SystemTimeFields g_now;

bool FakeNow(SystemTimeFields& out)
{
    out = g_now;
    return true;
}

void SetNow(int y, int m, int d, int hh, int mm, int ss)
{
    g_now = SystemTimeFields{};
    g_now.year = uint16_t(y);
    g_now.month = uint16_t(m);
    g_now.day = uint16_t(d);
    g_now.hour = uint16_t(hh);
    g_now.minute = uint16_t(mm);
    g_now.second = uint16_t(ss);
}

std::string GenerationName(int y, int m, int d, int hh, int mm, int ss)
{
    char name[64];
    // The fields are zero-padded and run from year to second, so sorting the names also sorts them
    // by age.
    CDateTime(y, m, d, hh, mm, ss).Format(name, sizeof name, "%04d年%02d月%02d日 %02d時%02d分%02d秒");
    return name;
}

// Modification times are in nanoseconds; 1700000000 seconds become 1.7e18, which needs the 64-bit
// type.
constexpr int64_t kSecond = 1000000000LL;

class AutoBackupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetLocalTimeSource(&FakeNow);
        SetNow(2024, 5, 1, 9, 30, 0);
        data = GetSettingText(kSetDataFolder);
        root = GetSettingText(kSetAutoBackupFolder);
    }
    void TearDown() override { SetLocalTimeSource(nullptr); }

    // A file of the Data folder with a fixed modification time.
    void Write(const std::string& relative, const std::string& bytes, int64_t mtimeSeconds = 1700000000)
    {
        const std::string path = data + "/" + relative;
        // Cutting at the last slash gives the parent folder, which is the Data folder itself for a
        // file without a subfolder.
        ASSERT_TRUE(pfs::makeDirs(path.substr(0, path.rfind('/'))));
        ASSERT_TRUE(pfs::writeFile(path, bytes));
        // The time is set after writing, since the write itself stamps the file with the real
        // current time.
        ASSERT_TRUE(pfs::setModTime(path, mtimeSeconds * kSecond));
    }
    void Notebook()
    {
        // The four files hold 5, 20, 1000 and 4 bytes; TooLittleSpace depends on these sizes.
        Write("00000/俳句.dat", "haiku");
        Write("00000/db_title.dat", "折々の句#!2024.05.01");
        Write("00000/index/000.index", std::string(1000, 'x'));
        Write("投句先.dat", "dest");
    }
    std::vector<std::string> Generations()
    {
        std::vector<pfs::DirEntry> entries;
        std::vector<std::string> out;
        // A backup folder that does not exist counts as having no generations. Otherwise every
        // entry is returned, a left-over work folder or a foreign folder included.
        if (!pfs::listDir(root, entries)) return out;
        for (const pfs::DirEntry& e : entries) out.push_back(e.name);
        return out;
    }
    int32_t Run()
    {
        // Each run uses a new object, so what it knows of earlier backups has to come from the
        // disk.
        CDB_AutoBackup backup;
        return backup.Run();
    }

    storetest::ProgramFolder folder;
    std::string data;
    std::string root;
};

}  // namespace

TEST_F(AutoBackupTest, EmptyDataFolderMakesNothing)
{
    EXPECT_EQ(Run(), 0);
    // With nothing to copy, not even the backup folder is created.
    EXPECT_FALSE(pfs::exists(root));
    // Empty sub-folders are no files either.
    ASSERT_TRUE(pfs::makeDirs(data + "/00000/index"));
    EXPECT_EQ(Run(), 0);
    EXPECT_FALSE(pfs::exists(root));
}

TEST_F(AutoBackupTest, CopyKeepsContentsAndTimes)
{
    Notebook();
    ASSERT_EQ(Run(), 0);
    const std::string gen = GenerationName(2024, 5, 1, 9, 30, 0);
    EXPECT_EQ(Generations(), std::vector<std::string>{gen});
    EXPECT_EQ(gen, "2024年05月01日 09時30分00秒");
    for (const char* rel : {"00000/俳句.dat", "00000/db_title.dat", "00000/index/000.index", "投句先.dat"}) {
        SCOPED_TRACE(rel);
        const std::string copy = root + "/" + gen + "/KestrinBK/" + rel;
        std::string a, b;
        ASSERT_TRUE(pfs::readFile(copy, b));
        ASSERT_TRUE(pfs::readFile(data + "/" + rel, a));
        EXPECT_EQ(a, b);
        pfs::Stat sa, sb;
        ASSERT_TRUE(pfs::stat(data + "/" + rel, sa));
        ASSERT_TRUE(pfs::stat(copy, sb));
        // Copies must keep the source's time, because the next run compares times and would
        // otherwise see every file as changed.
        EXPECT_EQ(sa.mtimeNs, sb.mtimeNs);
    }
    EXPECT_FALSE(pfs::exists(root + "/$$$作業$$$"));
}

TEST_F(AutoBackupTest, UnchangedChangedAndRenamed)
{
    Notebook();
    ASSERT_EQ(Run(), 0);
    SetNow(2024, 5, 1, 10, 0, 0);
    EXPECT_EQ(Run(), 0);  // nothing changed: no second generation
    EXPECT_EQ(Generations().size(), 1u);

    // New contents with the same time and size count as unchanged.
    Write("投句先.dat", "DEST");
    // "DEST" has the same four bytes in length as "dest" and gets the same default time, so the
    // run has nothing to notice.
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Generations().size(), 1u);

    // A new last-write second is a change.
    Write("投句先.dat", "DEST", 1700000001);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Generations(), (std::vector<std::string>{GenerationName(2024, 5, 1, 9, 30, 0),
                                                       GenerationName(2024, 5, 1, 10, 0, 0)}));

    // So is a renamed file, and an added one.
    ASSERT_TRUE(pfs::rename(data + "/00000/db_title.dat", data + "/00000/db_title.old"));
    SetNow(2024, 5, 2, 8, 0, 0);
    EXPECT_EQ(Run(), 0);
    Write("00001/俳句.dat", "more");
    SetNow(2024, 5, 3, 8, 0, 0);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Generations().size(), 4u);
    SetNow(2024, 5, 4, 8, 0, 0);
    EXPECT_EQ(Run(), 0);
    // The clock has moved on but the files have not, so the count stays at four.
    EXPECT_EQ(Generations().size(), 4u);

    CDB_AutoBackup backup;
    CFileList list;
    ASSERT_EQ(backup.GetBackupList(&list), 4);
    // The list runs from oldest to newest: index 0 is the first run and index 3 the last.
    EXPECT_EQ(std::string(list.GetEntryPath(0)), root + "/" + GenerationName(2024, 5, 1, 9, 30, 0));
    EXPECT_EQ(std::string(list.GetEntryPath(3)), root + "/" + GenerationName(2024, 5, 3, 8, 0, 0));
}

TEST_F(AutoBackupTest, ElevenGenerations)
{
    Notebook();
    // Eleven older generations of some other content, and a folder that is
    // not a generation.
    std::vector<std::string> older;
    // One generation for each month from January to November 2023, so their age order is known.
    for (int i = 0; i < 11; ++i) {
        older.push_back(GenerationName(2023, 1 + i, 15, 12, 0, 0));
        ASSERT_TRUE(pfs::makeDirs(root + "/" + older.back() + "/KestrinBK"));
        ASSERT_TRUE(pfs::writeFile(root + "/" + older.back() + "/KestrinBK/old.dat", "old"));
    }
    ASSERT_TRUE(pfs::makeDirs(root + "/手で作った"));

    {  // A failed run leaves all eleven.
        pfs::fault::Scope seam;
        // 100 bytes are far below what the copy needs, so the run stops before any old generation
        // is removed.
        pfs::fault::setFreeSpace(100);
        EXPECT_EQ(Run(), 4);
    }
    // Twelve entries are the eleven generations and the folder made by hand.
    EXPECT_EQ(Generations().size(), 12u);
    EXPECT_FALSE(pfs::exists(root + "/$$$作業$$$"));

    ASSERT_EQ(Run(), 0);
    // Eleven old generations and the new one make twelve, so the two oldest, January and February,
    // go and ten remain. The folder made by hand is neither counted nor removed.
    std::vector<std::string> expect(older.begin() + 2, older.end());
    expect.push_back(GenerationName(2024, 5, 1, 9, 30, 0));
    expect.push_back("手で作った");
    std::vector<std::string> got = Generations();
    std::sort(got.begin(), got.end());
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(got, expect);
    CDB_AutoBackup backup;
    CFileList list;
    EXPECT_EQ(backup.GetBackupList(&list), 10);
}

TEST_F(AutoBackupTest, TooLittleSpace)
{
    Notebook();
    // The files' bytes plus 32768 for each of the four files.
    const uint64_t needed = 5 + 20 + 1000 + 4 + 4 * 32768;
    {
        pfs::fault::Scope seam;
        pfs::fault::setFreeSpace(needed - 1);
        EXPECT_EQ(Run(), 4);
        EXPECT_TRUE(Generations().empty());  // the backup folder stays, empty
    }
    {
        pfs::fault::Scope seam;
        pfs::fault::setFreeSpace(needed);
        // Exactly the needed space is enough; one byte less fails above.
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(Generations().size(), 1u);
    }
}

TEST_F(AutoBackupTest, FailingSteps)
{
    Notebook();
    struct Case {
        const char* what;
        bool rootExists;
        pfs::fault::Op op;
        int n;
        int32_t code;
    };
    const Case cases[] = {
        {"backup folder", false, pfs::fault::Op::MakeDir, 1, 1},
        {"work folder", true, pfs::fault::Op::MakeDir, 1, 2},
        {"KestrinBK", true, pfs::fault::Op::MakeDir, 2, 3},
        {"a copy", true, pfs::fault::Op::Open, 3, 5},
        {"the rename", true, pfs::fault::Op::Rename, 1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without old backups, and the folder is prepared before the fault is
        // armed, so the setup's own calls are not counted. That is why the first MakeDir is the
        // backup folder in the first case and the work folder in the second.
        CDB_AutoBackup::DeleteTree(root.c_str());
        if (c.rootExists) {
            ASSERT_TRUE(pfs::makeDirs(root));
        }
        pfs::fault::Scope seam;
        pfs::fault::failAt(c.op, c.n, EIO);
        EXPECT_EQ(Run(), c.code);
        // A failed run takes away a backup folder it had to create but leaves one that was there
        // before.
        EXPECT_EQ(pfs::exists(root), c.rootExists);
        EXPECT_TRUE(Generations().empty());
    }
}

TEST_F(AutoBackupTest, LeftOverWorkFolderAndTheSameSecond)
{
    Notebook();
    ASSERT_TRUE(pfs::makeDirs(root + "/$$$作業$$$/KestrinBK/stale"));
    ASSERT_TRUE(pfs::writeFile(root + "/$$$作業$$$/KestrinBK/stale/x.dat", "x"));
    ASSERT_EQ(Run(), 0);
    const std::string gen = root + "/" + GenerationName(2024, 5, 1, 9, 30, 0);
    EXPECT_FALSE(pfs::exists(root + "/$$$作業$$$"));
    // The old work folder is cleared before copying; otherwise its contents would be renamed into
    // the new generation.
    EXPECT_FALSE(pfs::exists(gen + "/KestrinBK/stale"));

    // A change and a second run within the same second: the name is taken.
    Write("投句先.dat", "changed", 1700000100);
    // The clock has not moved, so the new name equals the first generation's. The run gives 6,
    // clears its work folder and leaves the first copy with "dest".
    EXPECT_EQ(Run(), 6);
    EXPECT_FALSE(pfs::exists(root + "/$$$作業$$$"));
    std::string kept;
    ASSERT_TRUE(pfs::readFile(gen + "/KestrinBK/投句先.dat", kept));
    EXPECT_EQ(kept, "dest");
    // An empty folder of that name is not replaced either.
    ASSERT_TRUE(pfs::makeDir(root + "/" + GenerationName(2024, 5, 1, 9, 30, 1)));
    SetNow(2024, 5, 1, 9, 30, 1);
    // A POSIX rename would replace an empty folder without an error, so the taken name has to be
    // noticed in some other way.
    EXPECT_EQ(Run(), 6);
}

TEST(AutoBackupTime, IsTimeDifferent)
{
    CDateTime a(2024, 5, 1, 9, 30, 0), b = a;
    // Only kind differs between the two values, and it must not count as a different time.
    b.kind = 2;
    EXPECT_EQ(CDB_AutoBackup::IsTimeDifferent(a, b), 0);
    EXPECT_EQ(CDB_AutoBackup::IsTimeDifferent(a, CDateTime(2024, 5, 1, 9, 30, 1)), 1);
    EXPECT_EQ(CDB_AutoBackup::IsTimeDifferent(a, CDateTime(2025, 5, 1, 9, 30, 0)), 1);
    // An empty or null path must simply return; there is no result to check.
    CDB_AutoBackup::DeleteTree("");
    CDB_AutoBackup::DeleteTree(nullptr);
}
