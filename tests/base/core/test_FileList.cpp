// File list and folder operations on real folder trees.
#include "base/core/DateTime.h"
#include "base/core/FileList.h"
#include "base/core/WinFile.h"
#include "platform/fs/FaultSeam.h"
#include "platform/fs/Fs.h"
#include "platform/proc/Process.h"
#include "platform/text/Cp932.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::TempDirTest;

namespace {

#define U8(text) std::string(reinterpret_cast<const char*>(u8##text))

// File names are written in UTF-8 here, while the functions under test take CP932 paths. A name
// that cannot be converted fails the test at this point, not later as a missing file.
std::string Cp932(const std::string& utf8)
{
    std::string out;
    EXPECT_TRUE(cp932::fromUtf8(utf8, out)) << utf8;
    return out;
}

std::string Utf8(const std::string& cp932Text)
{
    std::string out;
    EXPECT_TRUE(cp932::toUtf8(cp932Text, out));
    return out;
}

// The listed paths, as UTF-8 paths relative to root, by key.
std::vector<std::string> Listed(const CFileList& list, const std::string& rootUtf8)
{
    std::vector<std::string> out;
    int32_t count = 0;
    list.GetCounts(nullptr, &count);
    for (int32_t k = 0; k < count; ++k) {
        // The prefix is compared with its slash, so a sibling whose name merely starts like the
        // root is not shortened. A path outside the root stays whole and is easy to spot in a
        // failure.
        std::string p = Utf8(list.GetEntryPath(uint32_t(k)));
        if (p.compare(0, rootUtf8.size() + 1, rootUtf8 + "/") == 0) p = p.substr(rootUtf8.size() + 1);
        out.push_back(p);
    }
    return out;
}

// The tree under test is the folder "root" inside the temporary folder. Targets and outside files
// lie next to it, so they are not listed with the tree and can be checked after it is deleted.
class FileListTest : public TempDirTest {
protected:
    std::string root() const { return dir.file("root"); }
    std::string rootCp932() const { return Cp932(root()); }
    void make(const std::string& relUtf8, const std::string& bytes = "x")
    {
        dir.write("root/" + relUtf8, bytes);
    }
    void makeDir(const std::string& relUtf8) { fs::create_directories(root() + "/" + relUtf8); }
};

}  // namespace

TEST_F(FileListTest, PatternChoosesFilesAndTheFoldersWalked)
{
    make("a.txt");
    make("b.dat");
    make("sub/c.txt");
    make("x.txt/d.txt");  // a folder whose name matches the pattern
    make(".git/e.txt");   // dot folders are neither listed nor walked
    make(".f.txt");       // a dot file is an ordinary file
    CFileList list;
    // The pattern is applied to folders as well: sub does not match *.txt, so sub/c.txt is not
    // found, while x.txt does match and is walked.
    EXPECT_EQ(list.ListFiles(rootCp932().c_str(), "*.txt", 1, nullptr, nullptr), 3);
    EXPECT_EQ(Listed(list, root()), (std::vector<std::string>{".f.txt", "a.txt", "x.txt/d.txt"}));
    EXPECT_EQ(list.ListAllFiles(rootCp932().c_str()), 5);
    EXPECT_EQ(list.CountFiles(rootCp932().c_str(), "*.*", 0), 3);  // not recursive
    EXPECT_EQ(list.CountFiles((rootCp932() + "/").c_str(), "*.dat", 1), 1);  // trailing separator
    // The extension table ends with a null pointer and ignores case, so .TXT finds all four .txt
    // files. With the pattern *.* the folder sub is walked too.
    const char* const exts[] = {".TXT", nullptr};
    EXPECT_EQ(list.ListFiles(rootCp932().c_str(), "*.*", 1, nullptr, exts), 4);
    EXPECT_EQ(list.CountFiles(Cp932(dir.file("missing")).c_str(), "*.*", 1), 0);
}

TEST_F(FileListTest, FoldersDeepestFirstWithTheirParents)
{
    make("a/b/c/f1.txt", "12345");
    make("a/b/f2.txt", "12");
    make("a/g/f3.txt", "1");
    CFileList list;
    EXPECT_EQ(list.ListFolders(rootCp932().c_str(), "*.*", 1, nullptr, nullptr), 4);
    // Each folder comes after everything below it, so working through the keys in ascending order
    // handles a folder when its subfolders are done.
    EXPECT_EQ(Listed(list, root()), (std::vector<std::string>{"a/b/c", "a/b", "a/g", "a"}));
    struct Want { int key; int parent; uint32_t files; uint64_t size; };
    // Counts and sizes include the subfolders: a/b has its own 2 bytes and the 5 of a/b/c, so 2
    // files and 7 bytes. The parent is the key of another entry, or -1 at the top.
    for (const Want w : {Want{0, 1, 1, 5}, Want{1, 3, 2, 7}, Want{2, 3, 1, 1}, Want{3, -1, 3, 8}}) {
        FileListEntryHead head{};
        ASSERT_EQ(list.GetEntryInfo(uint32_t(w.key), kInfoKind, &head.kind), 1);
        EXPECT_EQ(head.kind, 1);
        int32_t found = 0;
        const char* value = list.Get(uint32_t(w.key), &found);
        ASSERT_TRUE(found);
        // An entry is a fixed head followed directly by the path and its zero byte. The head is
        // copied out because the stored bytes need not be aligned for the struct.
        std::memcpy(&head, value, sizeof head);
        EXPECT_EQ(head.parent, w.parent) << w.key;
        EXPECT_EQ(head.filesBelow, w.files) << w.key;
        EXPECT_EQ(head.size, w.size) << w.key;
        EXPECT_EQ(list.GetSize(uint32_t(w.key)),
                  int32_t(sizeof head + std::strlen(list.GetEntryPath(uint32_t(w.key))) + 1));
    }

    uint64_t total = 0;
    // The root gets an entry of its own behind the others, at key 4, but the returned count leaves
    // it out. Top folders then name it as their parent where they had -1 before.
    EXPECT_EQ(list.ListTree(rootCp932().c_str(), "*.*", 1, &total, nullptr), 4);
    EXPECT_EQ(total, 8u);
    EXPECT_STREQ(list.GetEntryPath(4), "root");  // the root entry: the folder's name only
    FileListEntryHead rootHead{};
    std::memcpy(&rootHead, list.Get(4), sizeof rootHead);
    EXPECT_EQ(rootHead.parent, -1);
    EXPECT_EQ(rootHead.filesBelow, 3u);
    std::memcpy(&rootHead, list.Get(3), sizeof rootHead);
    EXPECT_EQ(rootHead.parent, 4);  // "a" now hangs below the root entry
}

TEST_F(FileListTest, FolderSizeIsTheSumOfTheFileSizes)
{
    make("x/one.bin", std::string(1000, 'a'));
    make("x/y/two.bin", std::string(123457, 'b'));
    // In CP932 the second byte of 表 and ソ is 0x5C, the backslash. Code that looks for separators
    // byte by byte would cut these names in two.
    make(U8("表示/ソフト.dat"), std::string(77, 'c'));
    make("three.txt", "");
    uint64_t want = 0;
    int files = 0;
    // The expected numbers come from the standard library's own walk: 1000 + 123457 + 77 + 0 bytes
    // in four files. The empty file adds nothing to the size but counts as a file.
    for (const auto& e : fs::recursive_directory_iterator(root()))
        if (e.is_regular_file()) {
            want += e.file_size();
            ++files;
        }
    CFileList list;
    uint64_t total = 0;
    EXPECT_EQ(list.GetFolderSize(rootCp932().c_str(), "*.*", 1, &total), files);
    EXPECT_EQ(total, want);
}

TEST_F(FileListTest, EntryInfo)
{
    make(U8("表示/memo.Txt"), "hello");
    const std::string file = root() + U8("/表示/memo.Txt");
    // The extra 5 ns are below the resolution of a FILETIME and must be gone when the time is read
    // back.
    ASSERT_TRUE(pfs::setModTime(Cp932(file).c_str(), 1700000000LL * 1000000000LL + 5));
    CFileList list;
    ASSERT_EQ(list.ListAllFiles(rootCp932().c_str()), 1);
    // The outputs start with values that no check below expects, so a call that reports success
    // without writing is noticed.
    uint8_t kind = 9;
    uint32_t below = 9;
    FILETIME ft{};
    CDateTime date;
    uint64_t size = 0;
    char text[kPathBufferBytes];
    EXPECT_EQ(list.GetEntryInfo(0, kInfoKind, &kind), 1);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(list.GetEntryInfo(0, kInfoFilesBelow, &below), 1);
    EXPECT_EQ(below, 0u);
    EXPECT_EQ(list.GetEntryInfo(0, kInfoLastWrite, &ft), 1);
    EXPECT_EQ(FileTimeToUnixNs(ft), 1700000000LL * 1000000000LL);  // 100 ns steps
    EXPECT_EQ(list.GetEntryInfo(0, kInfoLocalDate, &date), 1);
    // The stored date is local time, so the expected one is worked out with the machine's own time
    // zone and the test does not depend on it.
    time_t t = 1700000000;
    tm local{};
    localtime_r(&t, &local);
    EXPECT_EQ(date, CDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                              local.tm_min, local.tm_sec));
    EXPECT_EQ(list.GetEntryInfo(0, kInfoSize, &size), 1);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(list.GetEntryInfo(0, kInfoPath, text), 1);
    EXPECT_EQ(Utf8(text), file);
    EXPECT_EQ(list.GetEntryInfo(0, kInfoName, text), 1);
    EXPECT_STREQ(text, "memo.Txt");
    EXPECT_EQ(list.GetEntryInfo(0, kInfoExtension, text), 1);
    EXPECT_STREQ(text, ".Txt");
    // The last argument is the buffer's size. A path that does not fit is not cut: the call fails
    // and leaves an empty text.
    EXPECT_EQ(list.GetEntryInfo(0, kInfoPath, text, 4), 0);  // does not fit
    EXPECT_STREQ(text, "");
    int untouched = 42;
    // An unknown kind of information on an existing entry still returns 1 and writes nothing. A
    // return of 0 is what a missing key gives.
    EXPECT_EQ(list.GetEntryInfo(0, 99, &untouched), 1);
    EXPECT_EQ(untouched, 42);
    EXPECT_EQ(list.GetEntryInfo(1, kInfoKind, &kind), 0);
    EXPECT_STREQ(list.GetEntryPath(1), "");
}

TEST_F(FileListTest, CopyFolderTreeMatchesDiff)
{
    make("x/y.txt", "y");
    // The length is given because the content starts with a zero byte, at which a plain literal
    // would end.
    make(U8("表示/ソフト/深い.bin"), std::string("\0\x01\x02\xff", 4));
    make("top.dat", std::string(70000, 'z'));
    makeDir("empty-folders-are-not-listed");
    const std::string target = dir.file("target");
    CFileList list;
    ASSERT_EQ(list.ListAllFiles(rootCp932().c_str()), 3);
    std::vector<std::string> seen;
    ASSERT_EQ(list.CopyFolderTree((rootCp932() + "/").c_str(), Cp932(target).c_str(), 0,
                                  [&](int done, int total, const char* path) {
                                      EXPECT_EQ(total, 3);
                                      seen.push_back(std::to_string(done) + ":" + Utf8(path));
                                      return 1;
                                  }),
              0);
    EXPECT_EQ(seen.size(), 3u);
    // The list holds files only, so an empty folder is not copied. It is made by hand here, since
    // diff would otherwise report it as missing.
    fs::create_directory(target + "/empty-folders-are-not-listed");
    // diff ends with 0 only when both trees hold the same names with the same contents.
    EXPECT_EQ(proc::runToEnd({"diff", "-r", rootCp932(), Cp932(target)}), 0);

    // Moving: the sources go, the copy is complete.
    const std::string moved = dir.file("moved");
    ASSERT_EQ(list.ListAllFiles(rootCp932().c_str()), 3);
    ASSERT_EQ(list.CopyFolderTree(rootCp932().c_str(), Cp932(moved).c_str(), 1, nullptr), 0);
    EXPECT_EQ(list.ListAllFiles(rootCp932().c_str()), 0);
    fs::create_directory(moved + "/empty-folders-are-not-listed");
    // Compared with the first copy, because the sources are gone from the root by now.
    EXPECT_EQ(proc::runToEnd({"diff", "-r", Cp932(target), Cp932(moved)}), 0);
}

TEST_F(FileListTest, CopyResultCodes)
{
    make("a/1.txt");
    make("b/2.txt");
    make("c.txt");
    dir.write("blocker", "a file where a folder should go");
    CFileList list;
    struct Case { std::string source, target; int move; int failOp; int cancelAt; int result; };
    const std::string t = dir.file("t");
    // In order: no source folder, a target below a file, a failing write, a source that cannot be
    // removed after copying, a callback that stops, and success. The cases from the third on share
    // one target, so copying also runs into files left there by earlier cases.
    const Case cases[] = {
        {"", t, 0, -1, 0, 2},
        {rootCp932(), Cp932(dir.file("blocker/sub")), 0, -1, 0, 4},
        {rootCp932(), Cp932(t), 0, int(pfs::fault::Op::Write), 0, 5},
        {rootCp932(), Cp932(t), 1, int(pfs::fault::Op::Remove), 0, 6},
        {rootCp932(), Cp932(t), 0, -1, 1, 1},
        {rootCp932(), Cp932(t), 0, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "result " << c.result);
        // Each case starts from all three files. After the move that cannot remove its source this
        // also shows that no source file was lost.
        ASSERT_EQ(list.ListAllFiles(rootCp932().c_str()), 3);
        // The scope lives for one round, so an injected fault does not reach the next case.
        pfs::fault::Scope seam;
        if (c.failOp >= 0) pfs::fault::failAt(pfs::fault::Op(c.failOp), 1, EIO, -1);
        int calls = 0;
        // calls is at least 1 when compared, so a cancelAt of 0 does not stop anything. The count
        // afterwards shows that the callback is not called again once it has said stop.
        const int r = list.CopyFolderTree(c.source.c_str(), c.target.c_str(), c.move,
                                          [&](int, int, const char*) { return ++calls == c.cancelAt ? 0 : 1; });
        EXPECT_EQ(r, c.result);
        if (c.cancelAt) {
            EXPECT_EQ(calls, c.cancelAt);
        }
    }
    // Flat copy into one folder (made on the way).
    ASSERT_EQ(list.ListAllFiles(rootCp932().c_str()), 3);
    const std::string flat = dir.file("flat/inner");
    // A flat copy drops the subfolders and puts the files side by side. The three names differ, so
    // none replaces another and all three arrive.
    EXPECT_EQ(list.CopyFilesTo(Cp932(flat).c_str(), 0, nullptr), 0);
    EXPECT_EQ(list.CountFiles(Cp932(flat).c_str(), "*.*", 1), 3);
    EXPECT_EQ(list.ListAllFiles(rootCp932().c_str()), 3);
    EXPECT_EQ(list.CopyFilesTo("", 0, nullptr), 2);
}

TEST_F(FileListTest, SymbolicLinksAreNeverFollowed)
{
    make("a/real.txt", "1234");
    make("b.txt", "56");
    dir.write("outside/kept.txt", "outside");
    // Following this link would walk the root again inside itself without end.
    ASSERT_EQ(symlink(root().c_str(), (root() + "/a/loop").c_str()), 0);  // a loop back to the root
    ASSERT_EQ(symlink("../b.txt", (root() + "/a/to-file").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("outside").c_str(), (root() + "/out").c_str()), 0);
    CFileList list;
    uint64_t total = 0;
    // Just the two real files count, 4 + 2 bytes. Neither the link to b.txt nor the file in the
    // linked folder adds to the number or the size.
    EXPECT_EQ(list.GetFolderSize(rootCp932().c_str(), "*.*", 1, &total), 2);
    EXPECT_EQ(total, 6u);
    EXPECT_EQ(list.ListAllFolders(rootCp932().c_str()), 1);
    EXPECT_EQ(Listed(list, root()), std::vector<std::string>{"a"});
    // A listed folder that is itself a link is not walked.
    EXPECT_EQ(list.ListAllFiles(Cp932(root() + "/out").c_str()), 0);

    // Deleting removes the links, never what they point to.
    int notRemoved = -1;
    EXPECT_EQ(list.DeleteFolderTree(rootCp932().c_str(), 1, nullptr, &notRemoved), 0);
    EXPECT_EQ(notRemoved, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(root())));
    EXPECT_EQ(dir.read("outside/kept.txt"), "outside");
}

TEST_F(FileListTest, DeleteFolderTree)
{
    auto build = [&] {
        make("f1.txt");
        make("d1/f2.txt");
        make("d1/d2/f3.txt");
        make(U8("表示/f4.txt"));
    };
    build();
    CFileList list;
    int notRemoved = -1;
    // With 0 the folder is emptied but stays. With 1, as further down, it goes as well.
    EXPECT_EQ(list.DeleteFolderTree(rootCp932().c_str(), 0, nullptr, &notRemoved), 0);
    EXPECT_EQ(notRemoved, 0);
    EXPECT_TRUE(fs::is_directory(root()));
    EXPECT_TRUE(fs::is_empty(root()));

    // A callback that stops at once leaves everything after the first file.
    build();
    int calls = 0;
    // The callback runs after a file has been removed, so stopping at the first call still costs
    // one of the four files, and the result is 1.
    EXPECT_EQ(list.DeleteFolderTree(rootCp932().c_str(), 1,
                                    [&](int done, int total, const char*) {
                                        EXPECT_EQ(done, 1);
                                        EXPECT_EQ(total, 4);
                                        return ++calls == 1 ? 0 : 1;
                                    }),
              1);
    EXPECT_EQ(list.ListAllFiles(rootCp932().c_str()), 3);

    // What would not go is counted, and the result stays 0.
    {
        // Three files are left from the stopped run. The fault hits the second removal, and the
        // run goes on with the rest instead of giving up.
        pfs::fault::Scope seam;
        pfs::fault::failAt(pfs::fault::Op::Remove, 2, EIO);  // the second file
        EXPECT_EQ(list.DeleteFolderTree(rootCp932().c_str(), 1, nullptr, &notRemoved), 0);
    }
    // The file, and the folders above it up to the root, stayed.
    EXPECT_GE(notRemoved, 2);
    EXPECT_EQ(list.ListAllFiles(rootCp932().c_str()), 1);
    EXPECT_EQ(list.DeleteFolderTree(rootCp932().c_str(), 1, nullptr, &notRemoved), 0);
    EXPECT_EQ(notRemoved, 0);
    EXPECT_FALSE(fs::exists(root()));

    // A folder that does not exist counts as deleted, with result 0 and nothing left over. An
    // empty or null path is a wrong argument and gives 2.
    EXPECT_EQ(list.DeleteFolderTree(rootCp932().c_str(), 1, nullptr, &notRemoved), 0);  // missing
    EXPECT_EQ(list.DeleteFolderTree("", 1, nullptr), 2);
    EXPECT_EQ(list.DeleteFolderTree(nullptr, 1, nullptr), 2);
}

namespace {

// Stands in for the dialog: it gives the preset answer, counts the questions and keeps the last
// caption and text for the checks.
class FakeQuestion : public uiport::Question {
public:
    bool askOkCancel(uiport::WindowHandle, const std::string& c, const std::string& t) override
    {
        caption = c;
        text = t;
        ++asked;
        return answer;
    }
    bool answer = true;
    int asked = 0;
    std::string caption, text;
};

}  // namespace

TEST_F(FileListTest, CreateFolderPath)
{
    dir.write("file", "x");
    FakeQuestion question;
    // The port holds a plain pointer to this local object, and other code in the program shares
    // it. It has to be set back to null before the test ends, or it would point to an object that
    // is gone.
    uiport::ports().question.store(&question);
    int owner = 0;
    struct Case { std::string path; void* owner; bool answer; int result; bool existsAfter; };
    // An owner means that the user is asked before a missing folder is made; without one it is
    // made silently, with any missing parents. Something that already exists gives 0 without a
    // question, even when it is a file. Refusing gives 1, and a path that leads through a file
    // gives 4.
    const Case cases[] = {
        {"", nullptr, true, 2, false},
        {"/", nullptr, true, 3, true},  // (the root exists anyway)
        {"/ab", nullptr, true, 3, false},
        {Cp932(dir.file("file")), &owner, false, 0, true},  // exists: nothing asked
        {Cp932(dir.file("n1/n2/n3")), nullptr, false, 0, true},
        {Cp932(dir.file(U8("表/ソ/能/"))), nullptr, false, 0, true},
        {Cp932(dir.file("file/below")), nullptr, true, 4, false},
        {Cp932(dir.file("asked/no")), &owner, false, 1, false},
        {Cp932(dir.file("asked/yes")), &owner, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        question.answer = c.answer;
        question.asked = 0;
        EXPECT_EQ(MakeFolderPath(c.path.c_str(), c.owner, nullptr, ""), c.result);
        if (!c.path.empty()) {
            EXPECT_EQ(pfs::exists(c.path.c_str()), c.existsAfter);
        }
        // Result 0 is left out because it covers two cases with an owner: the existing path, where
        // nothing is asked, and the question answered with yes.
        if (c.owner && c.result != 0) {
            EXPECT_EQ(question.asked, 1);
        }
        if (!c.owner) {
            EXPECT_EQ(question.asked, 0);
        }
    }
    // Text from the last question asked. The loop passed a null caption and an empty text, and
    // both are replaced by the default wording.
    EXPECT_EQ(question.caption, "お問い合わせ");
    EXPECT_EQ(question.text, "指定されたフォルダは存在しません。\n新規作成してもよろしいでしょうか。");
    EXPECT_FALSE(fs::exists(dir.file("asked/no")));
    CFileList list;
    EXPECT_EQ(list.CreateFolderPath(Cp932(dir.file("custom")).c_str(), &owner, "確認", "作りますか"), 0);
    EXPECT_EQ(question.caption, "確認");
    EXPECT_EQ(question.text, "作りますか");
    // Without a question port the folder is made without asking.
    uiport::ports().question.store(nullptr);
    EXPECT_EQ(list.CreateFolderPath(Cp932(dir.file("unasked")).c_str(), &owner, nullptr, nullptr), 0);
    EXPECT_TRUE(fs::is_directory(dir.file("unasked")));
}

TEST(FileListExtension, Table)
{
    // The entries include the dot, and a null pointer ends the table.
    const char* const images[] = {".jpg", ".JPEG", ".png", nullptr};
    struct Case { const char* name; int match; };
    // Only the last extension counts, so e.jpg.txt is a .txt, and a name without a dot has none. A
    // name that is nothing but an extension matches too. The 表 case ends its first character with
    // the byte of a backslash just before the dot.
    for (const Case c : {Case{"a.jpg", 1}, Case{"A.JPG", 1}, Case{"b.jpeg", 1}, Case{"c.Png", 1},
                         Case{"d.gif", 0}, Case{"jpg", 0}, Case{"e.jpg.txt", 0}, Case{"表.png", 1},
                         Case{".png", 1}}) {
        EXPECT_EQ(MatchExtension(images, c.name), c.match) << c.name;
    }
    EXPECT_EQ(MatchExtension(nullptr, "a.jpg"), 0);
    EXPECT_EQ(MatchExtension(images, nullptr), 0);
}
