// The file object and free disk space, with failures from the fault seam.
#include "base/core/WinFile.h"
#include "platform/fs/FaultSeam.h"
#include "support/TempDir.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>

namespace {

// Drives CWinFile against real files in a temporary folder and compares what it returns with what
// the folder then holds. A typical test opens a path by mode number, reads or writes through the
// object, closes it, and reads the content back through dir. Failures are armed on the fault seam
// before the call they should hit. Open, Write and the size calls answer 1 or 0, while Read
// answers a byte count or -1.
class WinFileTest : public testsupport::TempDirTest {
protected:
    pfs::fault::Scope seam;
    std::string at(const std::string& name) const { return dir.path() + "/" + name; }
};

TEST_F(WinFileTest, OpenModes)
{
    CWinFile f;
    // Mode 2 and 4 need the file.
    EXPECT_EQ(f.Open(at("a.dat").c_str(), 2), 0);
    EXPECT_EQ(f.Open(at("a.dat").c_str(), 4), 0);
    // Mode 1 creates and keeps.
    ASSERT_EQ(f.Open(at("a.dat").c_str(), 1), 1);
    EXPECT_EQ(f.Write("hello", 5), 1);
    f.Close();
    ASSERT_EQ(f.Open(at("a.dat").c_str(), 1), 1);
    int64_t size = 0;
    EXPECT_EQ(f.GetSize64(&size), 1);
    EXPECT_EQ(size, 5);
    f.Close();
    // Mode 2 reads only.
    ASSERT_EQ(f.Open(at("a.dat").c_str(), 2), 1);
    EXPECT_EQ(f.Write("x", 1), 0);
    // The zero fill ends the string: Read stores 5 bytes and adds no terminator that the
    // comparison below could rely on.
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 8), 5);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(f.Read(buf, 8), 0) << "end of file";
    f.Close();
    // Mode 4 writes in place.
    ASSERT_EQ(f.Open(at("a.dat").c_str(), 4), 1);
    EXPECT_EQ(f.Write("J", 1), 1);
    f.Close();
    EXPECT_EQ(dir.read("a.dat"), "Jello");
    // Mode 3 empties; another mode number keeps the mode last set.
    ASSERT_EQ(f.Open(at("a.dat").c_str(), 3), 1);
    f.Close();
    EXPECT_EQ(dir.read("a.dat"), "");
    // The file needs content again, or an empty result after mode 0 would prove nothing.
    dir.write("a.dat", "abc");
    ASSERT_EQ(f.Open(at("a.dat").c_str(), 0), 1);
    f.Close();
    EXPECT_EQ(dir.read("a.dat"), "") << "mode 0 kept mode 3";
}

TEST_F(WinFileTest, ClosedAndDoubleOpen)
{
    CWinFile f;
    char buf[4];
    EXPECT_EQ(f.Read(buf, 0), 0) << "n = 0 even when closed";
    // -1 keeps an error apart from the 0 that an open file gives at its end.
    EXPECT_EQ(f.Read(buf, 4), -1);
    EXPECT_EQ(f.Write(buf, 4), 0);
    int64_t s = -1;
    EXPECT_EQ(f.GetSize64(&s), 0);
    uint32_t lo, hi;
    EXPECT_EQ(f.GetSize(&lo, &hi), 0);
    // Neither call returns anything, so the test is just that both come back on a closed file.
    f.Seek(10, 0);
    f.Truncate();

    ASSERT_EQ(f.Open(at("one").c_str(), 3), 1);
    // Refused before the path is touched: "two" is not even created.
    EXPECT_EQ(f.Open(at("two").c_str(), 3), 0);
    EXPECT_FALSE(dir.exists("two"));
    EXPECT_TRUE(f.IsOpen()) << "the first file stays open";
    EXPECT_STREQ(f.Path(), at("one").c_str());
    EXPECT_EQ(f.Write("abc", 3), 1);
    f.Close();
    EXPECT_EQ(dir.read("one"), "abc");
}

TEST_F(WinFileTest, SeekTruncateSize)
{
    CWinFile f;
    ASSERT_EQ(f.Open(at("s").c_str(), 3), 1);
    ASSERT_EQ(f.Write("0123456789", 10), 1);
    // Origin 2 counts from the end, so the position is 10 - 3 = 7, and Truncate cuts there.
    f.Seek(-3, 2);
    f.Truncate();
    uint32_t lo = 0, hi = 9;
    EXPECT_EQ(f.GetSize(&lo, &hi), 1);
    EXPECT_EQ(lo, 7u);
    EXPECT_EQ(hi, 0u);
    f.Seek(2, 0);
    // Origin 1 counts from the current position: 2 + 1 = 3, where the byte '3' stands.
    f.Seek(1, 1);
    char c = 0;
    EXPECT_EQ(f.Read(&c, 1), 1);
    EXPECT_EQ(c, '3');
}

TEST_F(WinFileTest, CP932Paths)
{
    CWinFile f;
    ASSERT_EQ(f.Open(at("俳句.dat").c_str(), 3), 1);
    f.Close();
    EXPECT_TRUE(dir.exists(reinterpret_cast<const char*>(u8"俳句.dat")));
    EXPECT_EQ(f.Open((dir.path() + "\\俳句.dat").c_str(), 2), 1) << "a backslash separates too";
    f.Close();
    // 0x82 opens a two-byte character in CP932, and here the string ends before its second byte.
    EXPECT_EQ(f.Open(at("bad\x82").c_str(), 3), 0) << "not CP932";
    EXPECT_EQ(pfs::lastError(), pfs::Error::BadName);
}

TEST_F(WinFileTest, QueryFile)
{
    dir.write("x1.dat", "12345");
    dir.write("x2.txt", "1");
    pfs::setModTime(at("x1.dat"), 1600000000LL * 1000000000LL);
    FILETIME ft{1, 1};
    int64_t size = -1;
    ASSERT_EQ(CWinFile::QueryFile(at("x1.dat").c_str(), &ft, &size), 1);
    EXPECT_EQ(size, 5);
    // The time is a whole second, so the 100 ns steps of a FILETIME lose nothing on the way back.
    EXPECT_EQ(FileTimeToUnixNs(ft), 1600000000LL * 1000000000LL);
    // 2020-09-13 12:26:40 UTC in 100 ns steps since 1601.
    EXPECT_EQ((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, 132444736000000000ull);

    ASSERT_EQ(CWinFile::QueryFile(at("*.txt").c_str(), nullptr, &size), 1);
    EXPECT_EQ(size, 1);
    ASSERT_EQ(CWinFile::QueryFile(at("x?.dat").c_str(), nullptr, &size), 1);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(CWinFile::QueryFile(at("*.*").c_str(), nullptr, nullptr), 1);
    // A miss clears the outputs: size still held 5 and ft the time of x1.dat.
    EXPECT_EQ(CWinFile::QueryFile(at("none.dat").c_str(), &ft, &size), 0);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(ft.dwLowDateTime, 0u);
    EXPECT_EQ(CWinFile::QueryFile(at("*.png").c_str(), nullptr, &size), 0);
    EXPECT_EQ(CWinFile::QueryFile(nullptr, nullptr, nullptr), 0);
    // -150 ns is -1.5 steps. Flooring gives -2 steps, or -200 ns; cutting towards zero would give
    // -100.
    EXPECT_EQ(FileTimeToUnixNs(FileTimeFromUnixNs(-150)), -200) << "times before 1970 floor";
}

TEST_F(WinFileTest, FreeSpaceOfNearestExistingAncestor)
{
    EXPECT_EQ(InitDiskFreeSpace(), 1);
    EXPECT_EQ(IsDiskFreeSpaceAvailable(), 1);
    const uint64_t here = GetDiskFreeBytes(dir.path().c_str());
    ASSERT_GT(here, 0u);
    // A file about to be created, in folders that do not exist yet.
    EXPECT_GT(GetDiskFreeBytes(at("new/deeper/file.dat").c_str()), 0u);
    EXPECT_GT(GetDiskFreeBytes(at("new\\file.dat").c_str()), 0u);
    EXPECT_GT(GetDiskFreeBytes(""), 0u) << "the current folder";
    EXPECT_GT(GetDiskFreeBytes("relative/not/there.dat"), 0u);
    EXPECT_EQ(GetDiskFreeBytes(nullptr), 0u);

    pfs::fault::setFreeSpace(4096);
    EXPECT_EQ(GetDiskFreeBytes(at("x.dat").c_str()), 4096u);
    pfs::fault::reset();
    pfs::fault::failAt(pfs::fault::Op::FreeSpace, 1, EIO);
    EXPECT_EQ(GetDiskFreeBytes(at("x.dat").c_str()), 0u) << "a failed query gives 0";
    ReleaseDiskFreeSpace();
    EXPECT_EQ(IsDiskFreeSpaceAvailable(), 1);
}

TEST_F(WinFileTest, FailingWriteAndFullDisk)
{
    CWinFile f;
    ASSERT_EQ(f.Open(at("w.dat").c_str(), 3), 1);
    // Counting starts here: write 1 passes, write 2 fails, and the -1 keeps the failure going, so
    // "third" fails too.
    pfs::fault::failAt(pfs::fault::Op::Write, 2, ENOSPC, -1);
    EXPECT_EQ(f.Write("first", 5), 1);
    EXPECT_EQ(f.Write("second", 6), 0);
    EXPECT_EQ(pfs::lastError(), pfs::Error::NoSpace);
    EXPECT_EQ(f.Write("third", 5), 0);
    f.Close();
    EXPECT_EQ(dir.read("w.dat"), "first");

    pfs::fault::failAt(pfs::fault::Op::Open, 1, EMFILE);
    EXPECT_EQ(f.Open(at("w.dat").c_str(), 2), 0);
    EXPECT_FALSE(f.IsOpen());
    // Without the last argument the failure strikes once. The Open in between does not use it up,
    // and the second Read still gets all 5 bytes.
    pfs::fault::failAt(pfs::fault::Op::Read, 1, EIO);
    ASSERT_EQ(f.Open(at("w.dat").c_str(), 2), 1);
    char buf[8];
    EXPECT_EQ(f.Read(buf, 8), -1);
    EXPECT_EQ(f.Read(buf, 8), 5);
}

}  // namespace
