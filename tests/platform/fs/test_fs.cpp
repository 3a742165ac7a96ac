#include "platform/fs/FaultSeam.h"
#include "platform/fs/Fs.h"
#include "support/TempDir.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::TempDir;

class FsTest : public ::testing::Test {
protected:
    TempDir dir;
    pfs::fault::Scope seam;
    // A CP932 path inside the temporary folder (the folder name is ASCII).
    std::string at(const std::string& cp932Name) const { return dir.path() + "/" + cp932Name; }
};

TEST(FsNames, PathConversion)
{
    struct Case {
        const char* cp932;
        const char8_t* utf8;  // nullptr: refused
    } cases[] = {
        {"a/b.txt", u8"a/b.txt"},
        {"Data\\00001\\x.dat", u8"Data/00001/x.dat"},
        {"表\\ソ", u8"表/ソ"},          // 0x5C trail bytes stay, the separator turns
        {"季語.dat", u8"季語.dat"},
        {"\x82", nullptr},                  // lead byte without trail
        {"\x81\x20", nullptr},              // invalid trail byte
    };
    for (const Case& c : cases) {
        std::string out;
        bool ok = pfs::toNative(c.cp932, out);
        if (!c.utf8) {
            EXPECT_FALSE(ok) << c.cp932;
            EXPECT_EQ(pfs::lastError(), pfs::Error::BadName);
        } else {
            ASSERT_TRUE(ok) << c.cp932;
            EXPECT_EQ(out, std::string(reinterpret_cast<const char*>(c.utf8)));
        }
    }
}

TEST(FsNames, NamesFromDisk)
{
    std::string out;
    EXPECT_TRUE(pfs::fromNative(reinterpret_cast<const char*>(u8"俳句.dat"), out));
    EXPECT_EQ(out, "俳句.dat");
    // Characters CP932 cannot hold, and a one-byte backslash, are refused.
    for (const char* bad : {reinterpret_cast<const char*>(u8"😀.txt"),
                            reinterpret_cast<const char*>(u8"é"), "a\\b", "\xFF\xFE"}) {
        EXPECT_FALSE(pfs::fromNative(bad, out)) << bad;
        EXPECT_EQ(pfs::lastError(), pfs::Error::BadName);
        EXPECT_TRUE(out.empty());
    }
}

TEST_F(FsTest, WriteReadSeekTruncate)
{
    std::string p = at("俳句.dat");
    pfs::File f;
    ASSERT_TRUE(f.open(p, pfs::OpenMode::CreateTruncate));
    EXPECT_FALSE(f.open(p, pfs::OpenMode::Read)) << "second open of an open file";
    EXPECT_TRUE(f.isOpen());
    ASSERT_TRUE(f.write("hello world"));
    EXPECT_EQ(f.size(), 11);
    EXPECT_EQ(f.seek(5), 5);
    ASSERT_TRUE(f.truncateHere());
    EXPECT_EQ(f.size(), 5);
    EXPECT_EQ(f.seek(0), 0);
    char buf[16] = {};
    EXPECT_EQ(f.read(buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(f.read(buf, 0), 0);
    EXPECT_TRUE(f.close());
    EXPECT_EQ(f.read(buf, 1), -1);
    EXPECT_EQ(pfs::lastError(), pfs::Error::NotOpen);
    // The kernel sees the UTF-8 name.
    EXPECT_EQ(dir.read(reinterpret_cast<const char*>(u8"俳句.dat")), "hello");
}

// Large reads (the whole of a notebook or an index file): every byte of the
// file arrives, a short file leaves the rest of the buffer as it was, and a
// buffer that does not start on a page boundary works the same.
TEST_F(FsTest, LargeReadsKeepEveryByte)
{
    const size_t fileBytes = (size_t(5) << 20) + 123;
    std::string content(fileBytes, '\0');
    for (size_t i = 0; i < fileBytes; ++i) content[i] = char((i * 131 + i / 4096) & 0xFF);
    const std::string p = at("big.dat");
    ASSERT_TRUE(pfs::writeFile(p, content));
    for (size_t offset : {size_t(0), size_t(7)}) {
        std::vector<char> buffer(fileBytes + (size_t(2) << 20) + offset, char(0x5A));
        pfs::File f;
        ASSERT_TRUE(f.open(p, pfs::OpenMode::Read));
        ASSERT_EQ(f.read(buffer.data() + offset, buffer.size() - offset), int64_t(fileBytes)) << offset;
        EXPECT_EQ(std::string(buffer.data() + offset, fileBytes), content) << offset;
        for (size_t i = 0; i < offset; ++i) ASSERT_EQ(buffer[i], char(0x5A)) << i;
        for (size_t i = offset + fileBytes; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], char(0x5A)) << i;
    }
}

TEST_F(FsTest, OpenModes)
{
    std::string p = at("m.txt");
    pfs::File f;
    EXPECT_FALSE(f.open(p, pfs::OpenMode::Read));
    EXPECT_EQ(pfs::lastError(), pfs::Error::NotFound);
    EXPECT_FALSE(f.open(p, pfs::OpenMode::ReadWrite));
    ASSERT_TRUE(f.open(p, pfs::OpenMode::ReadWriteCreate));
    ASSERT_TRUE(f.write("abc"));
    f.close();
    ASSERT_TRUE(f.open(p, pfs::OpenMode::ReadWriteCreate));
    EXPECT_EQ(f.size(), 3) << "content kept";
    f.close();
    ASSERT_TRUE(f.open(p, pfs::OpenMode::Append));
    ASSERT_TRUE(f.write("de"));
    f.close();
    EXPECT_EQ(dir.read("m.txt"), "abcde");
    ASSERT_TRUE(f.open(p, pfs::OpenMode::CreateTruncate));
    EXPECT_EQ(f.size(), 0);
    f.close();
    // A new file only: one that is there stays as it is.
    dir.write("m.txt", "kept");
    EXPECT_FALSE(f.open(p, pfs::OpenMode::CreateNew));
    EXPECT_EQ(pfs::lastError(), pfs::Error::Exists);
    EXPECT_EQ(dir.read("m.txt"), "kept");
    ASSERT_TRUE(f.open(at("new.txt"), pfs::OpenMode::CreateNew));
    EXPECT_EQ(f.size(), 0);
    f.close();
    EXPECT_FALSE(f.open(dir.path(), pfs::OpenMode::Read));
    EXPECT_EQ(pfs::lastError(), pfs::Error::IsDir);
}

TEST_F(FsTest, FoldersRenameRemove)
{
    std::string a = at("季語/春/夏");
    ASSERT_TRUE(pfs::makeDirs(a));
    EXPECT_TRUE(pfs::isDir(a));
    EXPECT_TRUE(pfs::makeDirs(a)) << "existing is fine";
    EXPECT_FALSE(pfs::makeDir(a));
    EXPECT_EQ(pfs::lastError(), pfs::Error::Exists);
    ASSERT_TRUE(pfs::writeFile(at("季語/x"), "1"));
    EXPECT_FALSE(pfs::makeDirs(at("季語/x/y")));
    EXPECT_EQ(pfs::lastError(), pfs::Error::NotDir);

    ASSERT_TRUE(pfs::writeFile(at("季語/y"), "2"));
    ASSERT_TRUE(pfs::rename(at("季語/y"), at("季語/x")));  // replaces
    std::string s;
    ASSERT_TRUE(pfs::readFile(at("季語/x"), s));
    EXPECT_EQ(s, "2");
    EXPECT_FALSE(pfs::exists(at("季語/y")));
    EXPECT_FALSE(pfs::removeDir(at("季語")));
    EXPECT_EQ(pfs::lastError(), pfs::Error::NotEmpty);
    EXPECT_TRUE(pfs::removeFile(at("季語/x")));
    EXPECT_FALSE(pfs::removeFile(at("季語/x")));
    EXPECT_EQ(pfs::lastError(), pfs::Error::NotFound);
    EXPECT_TRUE(pfs::removeDir(a));
}

TEST_F(FsTest, ListingNeverFollowsLinksAndSkipsUnholdableNames)
{
    dir.write("b.txt", "12345");
    dir.write(reinterpret_cast<const char*>(u8"句.dat"), "x");
    dir.write(reinterpret_cast<const char*>(u8"😀"), "y");
    std::filesystem::create_directory(dir.file("sub"));
    ASSERT_EQ(::symlink(dir.file("sub").c_str(), dir.file("link").c_str()), 0);

    std::vector<pfs::DirEntry> list;
    int skipped = -1;
    ASSERT_TRUE(pfs::listDir(dir.path(), list, &skipped));
    EXPECT_EQ(skipped, 1);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].name, "b.txt");
    EXPECT_EQ(list[0].type, pfs::FileType::File);
    EXPECT_EQ(list[0].size, 5);
    EXPECT_EQ(list[1].name, "link");
    EXPECT_EQ(list[1].type, pfs::FileType::Symlink);
    EXPECT_EQ(list[2].name, "sub");
    EXPECT_EQ(list[2].type, pfs::FileType::Dir);
    EXPECT_EQ(list[3].name, "句.dat");

    EXPECT_FALSE(pfs::listDir(at("none"), list));
    EXPECT_EQ(pfs::lastError(), pfs::Error::NotFound);
}

TEST_F(FsTest, CopyKeepsBytesAndTime)
{
    std::string big(200000, 'q');
    big[123456] = 'Z';
    dir.write("src", big);
    ASSERT_TRUE(pfs::setModTime(at("src"), 1000000000LL * 1600000000LL));
    ASSERT_TRUE(pfs::copyFile(at("src"), at("dst")));
    EXPECT_EQ(dir.read("dst"), big);
    pfs::Stat st;
    ASSERT_TRUE(pfs::stat(at("dst"), st));
    EXPECT_EQ(st.mtimeNs, 1000000000LL * 1600000000LL);
}

TEST_F(FsTest, FreeSpace)
{
    uint64_t n = 0;
    ASSERT_TRUE(pfs::freeSpace(dir.path(), n));
    EXPECT_GT(n, 0u);
    EXPECT_FALSE(pfs::freeSpace(at("missing"), n));
    EXPECT_EQ(n, 0u);
    pfs::fault::setFreeSpace(1234);
    ASSERT_TRUE(pfs::freeSpace(dir.path(), n));
    EXPECT_EQ(n, 1234u);
}

// ---- the fault seam -------------------------------------------------------

TEST_F(FsTest, SeamFailsTheNthWrite)
{
    pfs::File f;
    ASSERT_TRUE(f.open(at("w"), pfs::OpenMode::CreateTruncate));
    pfs::fault::failAt(pfs::fault::Op::Write, 2, ENOSPC);
    EXPECT_TRUE(f.write("a"));
    EXPECT_FALSE(f.write("b"));
    EXPECT_EQ(pfs::lastError(), pfs::Error::NoSpace);
    EXPECT_EQ(pfs::lastErrno(), ENOSPC);
    EXPECT_TRUE(f.write("c")) << "only one failure was asked for";
    EXPECT_EQ(pfs::fault::calls(pfs::fault::Op::Write), 3);
    EXPECT_EQ(pfs::fault::injected(pfs::fault::Op::Write), 1);
    f.close();
    EXPECT_EQ(dir.read("w"), "ac");
}

TEST_F(FsTest, SeamFullDiskFromThenOn)
{
    pfs::fault::failAt(pfs::fault::Op::Write, 1, ENOSPC, -1);
    EXPECT_FALSE(pfs::writeFile(at("full"), "data"));
    EXPECT_EQ(pfs::lastError(), pfs::Error::NoSpace);
    pfs::File f;
    ASSERT_TRUE(f.open(at("full"), pfs::OpenMode::Append));
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(f.write("x"));
    EXPECT_EQ(dir.read("full"), "");
}

TEST_F(FsTest, SeamEachOperation)
{
    using pfs::fault::Op;
    dir.write("a", "1");
    struct Case {
        Op op;
        std::function<bool()> call;
    } cases[] = {
        {Op::Open, [&] { pfs::File f; return f.open(at("a"), pfs::OpenMode::Read); }},
        {Op::Read, [&] { std::string s; return pfs::readFile(at("a"), s); }},
        {Op::Rename, [&] { return pfs::rename(at("a"), at("a")); }},
        {Op::Remove, [&] { dir.write("r", ""); return pfs::removeFile(at("r")); }},
        {Op::MakeDir, [&] { return pfs::makeDirs(at("d1/d2")); }},
        {Op::FreeSpace, [&] { uint64_t n; return pfs::freeSpace(dir.path(), n); }},
        {Op::Sync, [&] { pfs::File f; return f.open(at("a"), pfs::OpenMode::Read) && f.sync(); }},
        // A failed close still ends the descriptor: the file is closed.
        {Op::Close, [&] {
             pfs::File f;
             const bool closed = f.open(at("a"), pfs::OpenMode::Read) && f.close();
             EXPECT_FALSE(f.isOpen());
             return closed;
         }},
    };
    for (const Case& c : cases) {
        pfs::fault::failAt(c.op, 1, EIO);
        EXPECT_FALSE(c.call()) << static_cast<int>(c.op);
        EXPECT_EQ(pfs::lastErrno(), EIO);
        EXPECT_EQ(pfs::fault::injected(c.op), 1);
        EXPECT_TRUE(c.call()) << static_cast<int>(c.op);
    }
    EXPECT_EQ(dir.read("a"), "1") << "an injected failure touches nothing";
}

TEST_F(FsTest, SeamRemoveAndRenameLeaveFilesAlone)
{
    dir.write("keep", "k");
    pfs::fault::failAt(pfs::fault::Op::Remove, 1, EBUSY);
    EXPECT_FALSE(pfs::removeFile(at("keep")));
    EXPECT_TRUE(dir.exists("keep"));
    pfs::fault::failAt(pfs::fault::Op::Rename, 1, EXDEV);
    EXPECT_FALSE(pfs::rename(at("keep"), at("moved")));
    EXPECT_TRUE(dir.exists("keep"));
    EXPECT_FALSE(dir.exists("moved"));
}

// A stop point ends a child process with SIGKILL right before the chosen
// call: the calls before it are done, that one is not.
TEST_F(FsTest, StopPointKillsTheProcessBeforeTheCall)
{
    dir.write("first", "1");
    dir.write("second", "2");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pfs::fault::stopAt(pfs::fault::Op::Rename, "/second");
        pfs::rename(at("first"), at("first.moved"));
        pfs::rename(at("second"), at("second.moved"));
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_TRUE(dir.exists("first.moved"));
    EXPECT_TRUE(dir.exists("second"));
    EXPECT_FALSE(dir.exists("second.moved"));
}

TEST_F(FsTest, CopyFailureRemovesThePartialTarget)
{
    dir.write("src", std::string(300000, 'x'));
    pfs::fault::failAt(pfs::fault::Op::Write, 2, ENOSPC);
    EXPECT_FALSE(pfs::copyFile(at("src"), at("dst")));
    EXPECT_EQ(pfs::lastError(), pfs::Error::NoSpace);
    EXPECT_FALSE(dir.exists("dst"));
}

}  // namespace

TEST_F(FsTest, CanonicalPathResolvesLinksDotsAndAMissingTail)
{
    const std::string base = std::filesystem::canonical(dir.path()).string();
    ASSERT_TRUE(pfs::makeDirs(at("データ/00000")));
    ASSERT_EQ(::symlink((base + reinterpret_cast<const char*>(u8"/データ")).c_str(), dir.file("link").c_str()), 0);
    struct Case {
        std::string path;
        std::string expected;  // after base
    } cases[] = {
        {at("データ"), "/データ"},
        {at("データ/"), "/データ"},
        {at("./データ//00000/."), "/データ/00000"},
        {at("link"), "/データ"},
        {at("link/00000"), "/データ/00000"},
        {at("link/../データ/新しい/下"), "/データ/新しい/下"},  // the link's target's parent
        {at("other/../データ"), "/データ"},
        {at("新しい/../../") + dir.path().substr(dir.path().rfind('/') + 1), ""},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(pfs::canonicalPath(c.path, out)) << c.path;
        EXPECT_EQ(out, base + c.expected) << c.path;
    }
    // A relative path is taken from the current folder.
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_TRUE(pfs::setCurrentDir(at("データ")));
    std::string out;
    EXPECT_TRUE(pfs::canonicalPath("00000/../00000", out));
    EXPECT_EQ(out, base + "/データ/00000");
    ASSERT_EQ(::chdir(old), 0);
}
