// The notebook list and the notebook folders: the folder scan, numbering,
// title files, create/rename/delete, sorting, attributes, the name checks,
// the folder primitives of the atomic save with the fault seam failing at
// each step, and the recovery of a swap cut between its renames.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "base/core/DateTime.h"
#include "base/core/ZfvTable.h"
#include "data/NotebookList.h"
#include "data/Settings.h"
#include "data/VersionFile.h"
#include "db/DB_Dtver.h"
#include "platform/fs/FaultSeam.h"
#include "platform/fs/Fs.h"

namespace {

using pfs::fault::Op;

// Stands in for the system clock so that dates made during a test can be compared literally: a
// title stamped now ends in "#!2024.06.09" and a new entry has hour 8. Fields not set here stay
// zero.
bool Fixed2024(SystemTimeFields& out)
{
    out = SystemTimeFields{};
    out.year = 2024;
    out.month = 6;
    out.day = 9;
    out.hour = 8;
    out.minute = 7;
    out.second = 6;
    return true;
}

// Runs each test inside its own temporary directory with a settings store, an empty Data folder
// and the fixed clock. Tests put notebook folders on disk first and load the list afterwards,
// since the list reflects the disk as of the last load.
class NotebookTest : public testsupport::TempDirTest {
protected:
    void SetUp() override
    {
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        oldCwd_ = buf;
        // The change of directory has to come before the steps below, because "version.dat" and
        // "Data" are relative names and would otherwise land in the directory the test program was
        // started from.
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        ASSERT_EQ(MakeVersionFile("version.dat", 1, 0, 0, kStageRelease, 0), 0);
        ASSERT_EQ(InitSettings(), 0);
        ASSERT_EQ(mkdir("Data", 0755), 0);
        SetLocalTimeSource(Fixed2024);
    }
    // The clock source and the working directory belong to the whole process, so both are put
    // back; otherwise the next test would start inside this test's temporary directory.
    void TearDown() override
    {
        SetLocalTimeSource(nullptr);
        ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
    }

    // Gives the five-digit folder name of a notebook, so 12 becomes "00012".
    static std::string Num(int n)
    {
        char b[16];
        std::snprintf(b, sizeof b, "%05d", n);
        return b;
    }
    // A notebook folder with `count` haiku (and the reindex mark when
    // asked) and a title file (none when title is null).
    void MakeNotebook(int n, const char* title, int count = 0, bool reindexMark = false)
    {
        // The result of mkdir is ignored on purpose of use: a folder that is already there is
        // simply filled again.
        const std::string folder = "Data/" + Num(n);
        mkdir(folder.c_str(), 0755);
        CZfvTable t;
        t.Reset();
        // Records take the indexes 0 to count - 1, so the table's record count equals the number
        // of haiku as long as no mark is added.
        for (int i = 0; i < count; ++i) t.SetString(static_cast<uint32_t>(i), "句");
        if (reindexMark) {
            const int32_t one = 1;
            // The mark is one more record, at the highest index an int32_t can hold, far from the
            // haiku. A notebook with 7 haiku and the mark must still report 7, which the count
            // test checks.
            t.Set(2147483647u, 4, &one);
        }
        ASSERT_EQ(t.Save((folder + "/俳句.dat").c_str(), 0), 0);
        if (title) dir.write(folder + "/db_title.dat", title);
    }
    // Fetches a text attribute and also expects the call to report success, so it suits valid
    // indexes; tests of bad indexes call GetNotebookAttr directly.
    std::string Attr(int index, int kind)
    {
        char buf[kSettingPathBytes];
        EXPECT_EQ(GetNotebookAttr(buf, index, kind), 1);
        return buf;
    }
    int AttrInt(int index, int kind)
    {
        // Starts from a value no test expects, so a call that fails to write the number shows up
        // in the comparison.
        int32_t v = -99;
        EXPECT_EQ(GetNotebookAttr(&v, index, kind, sizeof v), 1);
        return v;
    }
    // Returns the notebook numbers in list order, so comparing the result checks both which
    // notebooks are listed and how they are sorted.
    std::vector<int> Numbers()
    {
        std::vector<int> out;
        for (int i = 0; i < GetNotebookList()->GetCount(); ++i) out.push_back(AttrInt(i, kNotebookAttrNumber));
        return out;
    }
    // The file helpers of the fixture take UTF-8 names; these take the
    // system's CP932 names (the literals here are CP932 at run time).
    bool Exists(const std::string& path) { return pfs::exists(dir.path() + "/" + path); }
    // The read result is not checked here; a failed read shows in the caller's comparison of the
    // bytes.
    std::string Read(const std::string& path)
    {
        std::string bytes;
        pfs::readFile(dir.path() + "/" + path, bytes);
        return bytes;
    }
    void Write(const std::string& path, const std::string& bytes)
    {
        ASSERT_TRUE(pfs::writeFile(dir.path() + "/" + path, bytes));
    }

    std::string oldCwd_;
};

TEST_F(NotebookTest, ScanListsOnlyNotebookFolders)
{
    // Notebook 3 is the one folder that qualifies. 99999 is complete and has five haiku but is the
    // temporary folder of a save; the others have a wrong length, a letter, no haiku file, or are
    // a plain file or a symbolic link.
    MakeNotebook(3, "三#!2020.01.02", 2);
    MakeNotebook(99999, "仮#!2020.01.02", 5);
    for (const char* name : {"1234", "123456", "0012a", "00005"}) mkdir((std::string("Data/") + name).c_str(), 0755);
    Write("Data/1234/俳句.dat", "");
    Write("Data/123456/俳句.dat", "");
    Write("Data/0012a/俳句.dat", "");
    dir.write("Data/00007", "a file, not a folder");
    symlink((dir.path() + "/Data/00003").c_str(), (dir.path() + "/Data/00008").c_str());

    ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    EXPECT_EQ(Numbers(), std::vector<int>{3});
    EXPECT_EQ(Attr(0, kNotebookAttrName), "三");
    EXPECT_EQ(AttrInt(0, kNotebookAttrCount), 2);
    // A folder without a haiku file must be passed over before missing titles are repaired, or the
    // scan would write a title into a folder that is no notebook.
    EXPECT_FALSE(Exists("Data/00005/db_title.dat"));
}

TEST_F(NotebookTest, CountsComeFromTheFileHeaderOrTheOpenNotebook)
{
    // The pair passed to the load below names the open notebook and its live count. Notebook 4 has
    // 3 haiku on disk but must show 41, while 1 to 3 take their counts from their files, with the
    // reindex mark left out: 7, 7 and 0.
    MakeNotebook(1, "a#!2020.01.01", 7);
    MakeNotebook(2, "b#!2020.01.01", 7, true);
    MakeNotebook(3, "c#!2020.01.01", 0, true);
    MakeNotebook(4, "d#!2020.01.01", 3);
    ASSERT_EQ(LoadNotebookList(4, 41), 1);
    struct Case {
        int number, count;
    };
    for (const Case c : {Case{1, 7}, Case{2, 7}, Case{3, 0}, Case{4, 41}}) {
        const int i = IndexOfNotebook(c.number);
        ASSERT_GE(i, 0);
        EXPECT_EQ(AttrInt(i, kNotebookAttrCount), c.count) << c.number;
        EXPECT_EQ(Attr(i, kNotebookAttrCountText), std::to_string(c.count)) << c.number;
    }
}

TEST_F(NotebookTest, TitleFiles)
{
    // One title file and what the load must make of it: the name, the date, and the file's content
    // afterwards. A null name stands for the cut long title, whose expected text is built in the
    // loop.
    struct Case {
        int number;
        const char* file;  // null: no title file
        const char* name;
        int year, month, day;
        const char* rewritten;  // the file afterwards (null: as it was)
    };
    // Has to outlive the table below, which keeps a pointer into this string.
    const std::string longTitle(150, 'x');
    // The date is read at fixed offsets after the first "#!": year at 0, month at 5, day at 8.
    // "2020.1.2" gives month "1." = 1 and a day past the end = 0. In "b#!1999.12.31" the year
    // field is "b#!1" = 0, the month "99" and the day "12". A title without "#!" gets today's date
    // and is written back, unless it was too long to be read whole.
    const Case cases[] = {
        {1, "句帳#!2019.05.01", "句帳", 2019, 5, 1, nullptr},
        {2, "旧い句帳", "旧い句帳", 2024, 6, 9, "旧い句帳#!2024.06.09"},
        {3, nullptr, "折々の句", 2024, 6, 9, "折々の句#!2024.06.09"},
        {4, "#!2020.1.2", "", 2020, 1, 0, nullptr},
        {5, "a#!b#!1999.12.31", "a", 0, 99, 12, nullptr},  // the numbers stand where they stand
        {6, longTitle.c_str(), nullptr, 2024, 6, 9, nullptr},  // longer than is read: kept
        {7, "", "", 2024, 6, 9, "#!2024.06.09"},
        {8, "表#!2001.02.03", "表", 2001, 2, 3, nullptr},
    };
    for (const Case& c : cases) MakeNotebook(c.number, c.file);
    // A title file that exists but cannot be read keeps its place.
    MakeNotebook(9, nullptr);
    // A directory under the title's name exists but cannot be read as a file, whatever the rights
    // of the user running the test.
    ASSERT_EQ(mkdir("Data/00009/db_title.dat", 0755), 0);

    ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    for (const Case& c : cases) {
        const int i = IndexOfNotebook(c.number);
        ASSERT_GE(i, 0) << c.number;
        const std::string name = Attr(i, kNotebookAttrName);
        if (c.name) {
            EXPECT_EQ(name, c.name) << c.number;
        } else {
            // The name keeps 127 of the 150 bytes, which leaves room for the closing NUL in 128.
            EXPECT_EQ(name, std::string(127, 'x')) << c.number;
        }
        const CZfvTable* list = GetNotebookList();
        NotebookEntry e;
        // A list record is a NotebookEntry followed directly by the name. Copying the fixed part
        // out avoids relying on the alignment of the table's memory.
        std::memcpy(&e, list->Get(static_cast<uint32_t>(i)), sizeof e);
        EXPECT_EQ(e.created.year, c.year) << c.number;
        EXPECT_EQ(e.created.month, c.month) << c.number;
        EXPECT_EQ(e.created.day, c.day) << c.number;
        const std::string path = "Data/" + Num(c.number) + "/db_title.dat";
        // The path is plain ASCII, so the fixture's UTF-8 helper can be used here. A null in the
        // rewritten column means the file must be unchanged byte for byte.
        EXPECT_EQ(dir.read(path), c.rewritten ? std::string(c.rewritten) : std::string(c.file ? c.file : ""))
            << c.number;
    }
    const int i9 = IndexOfNotebook(9);
    ASSERT_GE(i9, 0);
    EXPECT_EQ(Attr(i9, kNotebookAttrName), "折々の句");
    struct stat st;
    ASSERT_EQ(stat("Data/00009/db_title.dat", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << "the unreadable title was replaced";

    // A repaired entry carries the time of day; one read from its file not.
    NotebookEntry e;
    // Notebook 2 had no date and got its date from the clock, hence hour 8; notebook 1 was parsed
    // from text that holds no time, hence hour 0.
    std::memcpy(&e, GetNotebookList()->Get(static_cast<uint32_t>(IndexOfNotebook(2))), sizeof e);
    EXPECT_EQ(e.created.hour, 8);
    std::memcpy(&e, GetNotebookList()->Get(static_cast<uint32_t>(IndexOfNotebook(1))), sizeof e);
    EXPECT_EQ(e.created.hour, 0);
}

TEST_F(NotebookTest, DateTextWithAndWithoutEras)
{
    // The dates sit on the edges of eras: 2019.05.01 is the first day of Reiwa, so year 1, and
    // 1989.01.07 the last day of Showa, year 64. The 1801 date keeps its western year even with
    // eras switched on.
    MakeNotebook(1, "句帳#!2019.05.01");
    MakeNotebook(2, "古#!1801.03.04");
    MakeNotebook(3, "昭#!1989.01.07");
    ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    struct Case {
        int number, era;
        const char* text;
    };
    const Case cases[] = {
        {1, 1, "令和01年05月01日"}, {1, 0, "2019年05月01日"}, {2, 1, "1801年03月04日"},
        {3, 1, "昭和64年01月07日"}, {3, 0, "1989年01月07日"},
    };
    for (const Case& c : cases) {
        // The setting is changed after the load, so the date text has to be made at each request
        // and not kept from the scan.
        SetSettingInt(kSetEraDisplay, c.era);
        EXPECT_EQ(Attr(IndexOfNotebook(c.number), kNotebookAttrDateText), c.text);
    }
}

TEST_F(NotebookTest, AttributesAndLookups)
{
    MakeNotebook(12, "十二#!2020.01.01", 4);
    ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    // The paths handed out are absolute, although the tests create the folders by relative names.
    const std::string folder = dir.path() + "/Data/00012";
    EXPECT_EQ(Attr(0, kNotebookAttrFolder), folder);
    EXPECT_EQ(Attr(0, kNotebookAttrVersionFile), folder + "/db_dtver.dat");
    EXPECT_EQ(Attr(0, kNotebookAttrTitleFile), folder + "/db_title.dat");
    EXPECT_EQ(Attr(0, kNotebookAttrHaikuFile), folder + "/俳句.dat");
    EXPECT_EQ(Attr(0, kNotebookAttrIndexFolder), folder + "/index");
    EXPECT_EQ(AttrInt(0, kNotebookAttrNumber), 12);
    // Kinds 3 and 11 have no value: the call still succeeds, which Attr checks, and gives an empty
    // text.
    EXPECT_EQ(Attr(0, 3), "");
    EXPECT_EQ(Attr(0, 11), "");

    // An index outside the list returns 0 and also empties the buffer, so a caller that ignores
    // the result does not go on with the old text. The buffer is filled with junk before each call
    // to show this.
    char buf[8] = "junk";
    EXPECT_EQ(GetNotebookAttr(buf, 1, kNotebookAttrName), 0);
    EXPECT_STREQ(buf, "");
    std::strcpy(buf, "junk");
    EXPECT_EQ(GetNotebookAttr(buf, -1, kNotebookAttrName), 0);
    EXPECT_STREQ(buf, "");
    // A small buffer takes whole characters only.
    EXPECT_EQ(GetNotebookAttr(buf, 0, kNotebookAttrName, 4), 1);
    // The name is two characters of two bytes each and needs 5 bytes with its NUL. With 4 bytes
    // there is room for 3 bytes of text, and the half character is dropped, leaving one character.
    EXPECT_STREQ(buf, "十");

    EXPECT_EQ(IndexOfNotebook(12), 0);
    EXPECT_EQ(IndexOfNotebook(13), -1);
    int32_t number = -1, index = -1;
    // The lookup matches the whole name, so the first character alone finds nothing below. Both
    // output pointers may be null, and a null name is simply not found.
    EXPECT_EQ(FindNotebookByName("十二", &number, &index), 1);
    EXPECT_EQ(number, 12);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(FindNotebookByName("十二", nullptr, nullptr), 1);
    EXPECT_EQ(FindNotebookByName("十", &number, &index), 0);
    EXPECT_EQ(FindNotebookByName(nullptr, nullptr, nullptr), 0);
}

TEST_F(NotebookTest, AnEmptyDataFolderGetsTheFirstNotebook)
{
    {
        pfs::fault::Scope seam;
        // Making the folder is refused, so the load has no first notebook to offer and returns 0.
        // The fault ends with the seam's scope, and the load after it succeeds on the same empty
        // Data folder.
        pfs::fault::failAt(Op::MakeDir, 1, EACCES, -1);
        EXPECT_EQ(LoadNotebookList(-1, -1), 0);
    }
    EXPECT_FALSE(Exists("Data/00000"));
    ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    EXPECT_EQ(Numbers(), std::vector<int>{0});
    EXPECT_EQ(Attr(0, kNotebookAttrName), "折々の句");
    EXPECT_EQ(dir.read("Data/00000/db_title.dat"), "折々の句#!2024.06.09");
    EXPECT_EQ(dir.read("Data/00000/db_dtver.dat"), "ZORIVID Ver 0.12");
    struct stat st;
    ASSERT_EQ(stat("Data/00000/index", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    CZfvTable t;
    ASSERT_EQ(t.Load((dir.path() + "/Data/00000/俳句.dat").c_str()), 0);
    EXPECT_EQ(t.GetCount(), 0);
    // Read is used because the file name is in CP932. The first four bytes are the table format's
    // signature, so an empty notebook still has a real table file, not a file of zero length.
    EXPECT_EQ(Read("Data/00000/俳句.dat").substr(0, 4), "zfv2");

    // Loaded again, it is found as a notebook.
    ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    EXPECT_EQ(Numbers(), std::vector<int>{0});
}

TEST_F(NotebookTest, NewNotebooksTakeTheLowestFreeNumber)
{
    // With 0, 1 and 3 taken the gap at 2 is filled first; then 0 to 3 are taken and the next
    // number is 4. After the reload below 0 to 7 are taken, which gives 8.
    for (int n : {0, 1, 3}) MakeNotebook(n, "x#!2020.01.01");
    ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    EXPECT_EQ(AddNotebook("二"), 2);
    EXPECT_EQ(AddNotebook("四"), 4);
    EXPECT_EQ(Numbers(), (std::vector<int>{0, 1, 3, 2, 4})) << "appended, not sorted";
    EXPECT_EQ(dir.read("Data/00002/db_title.dat"), "二#!2024.06.09");
    EXPECT_EQ(dir.read("Data/00004/db_dtver.dat"), "ZORIVID Ver 0.12");
    // Index 3 is notebook 2 here, because new notebooks go to the end of the list until the next
    // sort or load.
    EXPECT_EQ(AttrInt(3, kNotebookAttrCount), 0);
    NotebookEntry e;
    std::memcpy(&e, GetNotebookList()->Get(3), sizeof e);
    EXPECT_EQ(e.created.hour, 8) << "a new entry carries the time of day";

    for (int n = 5; n <= 7; ++n) MakeNotebook(n, "x#!2020.01.01");
    ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    EXPECT_EQ(AddNotebook("八"), 8);
}

TEST_F(NotebookTest, NoFreeNumberLeft)
{
    // The list itself, filled with every user number (and a system one).
    CZfvTable* list = GetNotebookList();
    // No folders exist for these entries, so the -1 below shows that the search for a free number
    // relies on the list. Filling the list directly also spares the disk that many folders.
    list->Reset();
    for (int n = 0; n <= kNotebookUserLast + 1; ++n) {
        // Room for the entry, a name of one letter and its NUL; the NUL comes from the zero
        // initialisation.
        char value[sizeof(NotebookEntry) + 2] = {};
        NotebookEntry e{};
        e.number = n;
        std::memcpy(value, &e, sizeof e);
        value[sizeof e] = 'n';
        ASSERT_EQ(list->Set(static_cast<uint32_t>(n), sizeof value, value), 0);
    }
    EXPECT_EQ(AddNotebook("満杯"), -1);
    EXPECT_FALSE(Exists("Data/90000"));
}

TEST_F(NotebookTest, NamesThatAreRefusedOrCut)
{
    ASSERT_EQ(LoadNotebookList(-1, -1), 1);  // notebook 0
    // "#!" separates name and date in the title file, so a name containing it would be read back
    // cut short. The two characters are fine when they are not adjacent, as in "a#b!c" below.
    EXPECT_EQ(AddNotebook("春#!夏"), -3);
    EXPECT_EQ(AddNotebook(nullptr), -3);
    EXPECT_FALSE(Exists("Data/00001"));
    EXPECT_EQ(AddNotebook("a#b!c"), 1);

    // Grows to 1 + 100 * 2 = 201 bytes. The single leading byte puts the limit of 127 = 1 + 63 * 2
    // exactly on a character boundary, so the cut name must be the first 127 bytes with no
    // character split.
    std::string longName = "a";
    while (longName.size() < 200) longName += "表";
    ASSERT_EQ(AddNotebook(longName.c_str()), 2);
    const std::string stored = Attr(IndexOfNotebook(2), kNotebookAttrName);
    EXPECT_EQ(stored, longName.substr(0, 127));
    ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    EXPECT_EQ(Attr(IndexOfNotebook(2), kNotebookAttrName), stored) << "the date is found again";
    NotebookEntry e;
    std::memcpy(&e, GetNotebookList()->Get(static_cast<uint32_t>(IndexOfNotebook(2))), sizeof e);
    EXPECT_EQ(e.created.year, 2024);

    const int i = IndexOfNotebook(1);
    // A refused rename returns 0, the same value as for a bad index, and leaves the entry alone.
    EXPECT_EQ(RenameNotebook(i, "x#!y"), 0);
    EXPECT_EQ(Attr(i, kNotebookAttrName), "a#b!c");
}

// Fails each step of making a notebook in turn and expects the same result each time: -2, no
// folder and an unchanged list. The notebook would be number 1 in every case, so a folder left by
// one case would disturb the next.
TEST_F(NotebookTest, AFailedCreationLeavesNoFolder)
{
    ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    const int before = GetNotebookList()->GetCount();
    // The number n says which call of that operation fails, counted anew in each scope. For the
    // version file it is the third open, after those of the title and the haiku table.
    struct Case {
        const char* what;
        Op op;
        int n;
    };
    // In order: the title file's write, the haiku table's writes, the
    // index folder, the data-version file's write.
    const Case cases[] = {
        {"folder", Op::MakeDir, 1}, {"title", Op::Write, 1}, {"title rename", Op::Rename, 1},
        {"haiku table", Op::Write, 2}, {"index folder", Op::MakeDir, 2}, {"version file", Op::Open, 3},
    };
    for (const Case& c : cases) {
        pfs::fault::Scope seam;
        pfs::fault::failAt(c.op, c.n, ENOSPC);
        EXPECT_EQ(AddNotebook("新"), -2) << c.what;
        // Confirms that the planned fault really struck, so the -2 comes from the step the case
        // names.
        EXPECT_EQ(pfs::fault::injected(c.op), 1) << c.what;
        EXPECT_FALSE(Exists("Data/00001")) << c.what;
        EXPECT_EQ(GetNotebookList()->GetCount(), before) << c.what;
    }
    // CreateNotebookFolder takes number, name and date from its caller: 99999 is the highest
    // number allowed, and the title gets the date passed in, not today's.
    CDateTime d(2021, 2, 3);
    EXPECT_EQ(CreateNotebookFolder(100000, "x", d), 0);
    EXPECT_EQ(CreateNotebookFolder(-1, "x", d), 0);
    EXPECT_EQ(CreateNotebookFolder(5, "五", d), 1);
    EXPECT_EQ(dir.read("Data/00005/db_title.dat"), "五#!2021.02.03");
}

TEST_F(NotebookTest, RenameKeepsTheDate)
{
    MakeNotebook(4, "古い名#!2018.07.08", 3);
    MakeNotebook(5, "別#!2018.07.08");
    ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    // Rename and delete take a position in the list, not a notebook number, so the number is
    // looked up first.
    const int i = IndexOfNotebook(4);
    EXPECT_EQ(RenameNotebook(i, "新しい名"), 1);
    EXPECT_EQ(Attr(i, kNotebookAttrName), "新しい名");
    EXPECT_EQ(AttrInt(i, kNotebookAttrCount), 3);
    EXPECT_EQ(dir.read("Data/00004/db_title.dat"), "新しい名#!2018.07.08");
    EXPECT_EQ(Attr(IndexOfNotebook(5), kNotebookAttrName), "別");
    // 0 means no such entry, while -1 below means the entry exists but its title could not be
    // written.
    EXPECT_EQ(RenameNotebook(7, "x"), 0);
    EXPECT_EQ(RenameNotebook(-1, "x"), 0);
    {
        pfs::fault::Scope seam;
        pfs::fault::failAt(Op::Write, 1, ENOSPC);
        EXPECT_EQ(RenameNotebook(i, "三番目"), -1);
    }
    EXPECT_EQ(dir.read("Data/00004/db_title.dat"), "新しい名#!2018.07.08") << "a failed write keeps the old title";
    // The title is written to a second file first and renamed over the old one after that. When
    // the write fails, the second file has to be cleaned up.
    EXPECT_FALSE(Exists("Data/00004/db_title.dat_$$$"));
}

TEST_F(NotebookTest, DeleteRemovesTheEntryEvenWhenFilesRemain)
{
    for (int n : {1, 2, 3}) MakeNotebook(n, "x#!2020.01.01", 1);
    ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    ASSERT_EQ(Numbers(), (std::vector<int>{1, 2, 3}));
    // Index 1 is notebook 2.
    EXPECT_EQ(DeleteNotebook(1), 1);
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 3}));
    EXPECT_FALSE(Exists("Data/00002"));
    {
        pfs::fault::Scope seam;
        // With removal refused the folder stays with its files, yet the call returns 1 and the
        // entry leaves the list: the result tells that the entry was found, not that the disk is
        // clear.
        pfs::fault::failAt(Op::Remove, 1, EBUSY, -1);
        EXPECT_EQ(DeleteNotebook(0), 1);
    }
    EXPECT_EQ(Numbers(), std::vector<int>{3});
    EXPECT_TRUE(Exists("Data/00001/俳句.dat"));
    EXPECT_EQ(DeleteNotebook(5), 0);
    EXPECT_EQ(DeleteNotebook(-1), 0);
    EXPECT_EQ(Numbers(), std::vector<int>{3});
}

TEST_F(NotebookTest, SortingToggleAndStoredOrder)
{
    MakeNotebook(1, "b#!2021.01.01", 5);
    MakeNotebook(2, "a#!2019.01.01", 9);
    MakeNotebook(3, "c#!2020.01.01", 1);
    ASSERT_EQ(LoadNotebookList(-1, -1), 1);  // stored key 2, ascending
    // By date: 2019 (notebook 2), 2020 (3), 2021 (1).
    EXPECT_EQ(Numbers(), (std::vector<int>{2, 3, 1}));

    // A key other than the stored one is stored and keeps the direction; asking for the same key
    // again flips the direction. So the first call gives a, b, c and the second c, b, a.
    SortNotebookList(kNotebookSortName);
    EXPECT_EQ(GetSettingInt(kSetNotebookSortKey), 4);
    EXPECT_EQ(GetSettingInt(kSetNotebookSortDirection), 0);
    EXPECT_EQ(Numbers(), (std::vector<int>{2, 1, 3}));
    SortNotebookList(kNotebookSortName);
    EXPECT_EQ(GetSettingInt(kSetNotebookSortDirection), 1);
    EXPECT_EQ(Numbers(), (std::vector<int>{3, 1, 2}));

    SortNotebookList(kNotebookSortCount);  // the direction stays descending
    EXPECT_EQ(GetSettingInt(kSetNotebookSortKey), 1);
    // Counts from high to low are 9, 5, 1, which are notebooks 2, 1, 3.
    EXPECT_EQ(Numbers(), (std::vector<int>{2, 1, 3}));

    // A reload keeps the stored key and direction.
    ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    // The load sorts by the stored values without going through the toggle, or each reload would
    // reverse the list.
    EXPECT_EQ(Numbers(), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(GetSettingInt(kSetNotebookSortDirection), 1);

    // Another key leaves the order.
    SortNotebookList(3);
    EXPECT_EQ(Numbers(), (std::vector<int>{2, 1, 3}));
    // Equal keys keep their order.
    SortNotebookList(kNotebookSortDate);
    RenameNotebook(0, "same");
    RenameNotebook(1, "same");
    RenameNotebook(2, "same");
    // The order is taken after the renames, when the three names are equal; the sort by name then
    // has nothing to decide and must leave the list as it is.
    const std::vector<int> before = Numbers();
    SortNotebookList(kNotebookSortName);
    EXPECT_EQ(Numbers(), before);
}

// Both checks return the first bad byte as an unsigned value, or 0 when there is none; 0xFF must
// come back as 255, not as -1. They walk CP932 text by character, so a second byte is not tested
// by itself. The notebook check differs in also refusing "#!", reported as '#'.
TEST(NotebookNames, BadCharacters)
{
    struct Case {
        const char* name;
        // What the file name check must return.
        int file;
        // What the notebook name check must return for the same text.
        int notebook;
    };
    const Case cases[] = {
        {"a.b", '.', '.'},
        {"俳句 帳(1)", 0, 0},
        {"a|b", '|', '|'},
        {"表ソ禄", 0, 0},  // second bytes 0x5C are no backslash
        {"\xB1\xB2\xDF", 0, 0},
        {"!#$%&'()+,-=[]^_`{}~@ azAZ09", 0, 0},
        {"春#!夏", 0, '#'},
        {"#!", 0, '#'},
        {"a#b!", 0, 0},
        {"a\\b", '\\', '\\'},
        {"\"", '"', '"'},
        {"/", '/', '/'},
        {":", ':', ':'},
        {";", ';', ';'},
        {"*", '*', '*'},
        {"?", '?', '?'},
        {"<", '<', '<'},
        {">", '>', '>'},
        {"a\tb", '\t', '\t'},
        {"a\x1F", 0x1F, 0x1F},
        {"a\x7F", 0x7F, 0x7F},
        {"a\x80", 0x80, 0x80},
        {"a\xFD", 0xFD, 0xFD},
        {"a\xFF", 0xFF, 0xFF},
        {"a\x81", 0x81, 0x81},  // a lead byte before the NUL
        {"a\xE0", 0xE0, 0xE0},
        {"\x81/", 0, 0},          // the slash is taken as the second byte
        {"a.b#!", '.', '.'},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindBadFileNameChar(c.name), c.file) << c.name;
        EXPECT_EQ(FindBadNotebookNameChar(c.name), c.notebook) << c.name;
    }
    // A null name counts as having no bad character. AddNotebook refuses null by itself, so this
    // result alone does not make a name usable.
    EXPECT_EQ(FindBadFileNameChar(nullptr), 0);
    EXPECT_EQ(FindBadNotebookNameChar(nullptr), 0);
}

// ---- folder primitives of the atomic save ------------------------------

class SaveFoldersTest : public NotebookTest {
protected:
    // Adds notebook 12 as the current one, with a file "mark" that tells the generations apart:
    // "old" is the saved notebook, "new" the one being saved. After any renames the mark shows
    // which of them now stands under a given name.
    void SetUp() override
    {
        NotebookTest::SetUp();
        MakeNotebook(12, "十二#!2020.01.01", 1);
        dir.write("Data/00012/db_dtver.dat", "ZORIVID Ver 0.12");
        dir.write("Data/00012/index/000.index", "old index");
        dir.write("Data/00012/mark", "old");
        SetSettingInt(kSetCurrentNotebook, 12);
    }
    // An existing folder without a mark reads as an empty text, so the failure cases compare this
    // together with whether the folder exists.
    std::string Mark(const std::string& folder) { return dir.read("Data/" + folder + "/mark"); }

    // The main window's save of notebook 12: the steps and their codes.
    int Save()
    {
        // The new notebook is built completely in 99999 while 00012 stays untouched; after that
        // two renames exchange them. Each step has its own return code, so a test can tell where
        // the save stopped.
        if (!RemoveNotebookFolder(kNotebookTemp)) return 10;
        if (!PrepareTempNotebook(kNotebookTemp)) return 11;
        // Stands for the new content. A save that fails before this point leaves 99999 without a
        // mark.
        dir.write("Data/99999/mark", "new");
        // A parked folder left by an earlier save has to go first, because the rename below
        // refuses a name that is taken.
        if (!RemoveNotebookBackup(12, 0)) return 12;
        // With equal numbers the last argument gives the direction: 1 parks 00012 as 00012_$$$, 0
        // brings it back. Between this rename and the next there is no folder 00012.
        if (!SwapNotebookBackup(12, 12, 1)) return 13;
        if (!MoveTempToCurrent(kNotebookTemp)) {
            // Undoes the parking so that the old notebook is found under its number again. If this
            // fails too, the old notebook survives as 00012_$$$, and the code returned is still
            // 14.
            SwapNotebookBackup(12, 12, 0);
            return 14;
        }
        if (!RemoveNotebookBackup(12, 0)) return 15;
        return 0;
    }
};

TEST_F(SaveFoldersTest, TheSaveWithNothingFailing)
{
    // Leavings of an earlier save in both helper folders. If the temporary folder were not emptied
    // first, its stray file would be carried into the saved notebook.
    dir.write("Data/99999/leftover", "x");
    dir.write("Data/00012_$$$/leftover", "x");
    ASSERT_EQ(Save(), 0);
    EXPECT_EQ(Mark("00012"), "new");
    EXPECT_EQ(dir.read("Data/00012/db_title.dat"), "十二#!2020.01.01");
    EXPECT_EQ(dir.read("Data/00012/db_dtver.dat"), "ZORIVID Ver 0.12");
    EXPECT_FALSE(Exists("Data/00012/leftover"));
    EXPECT_FALSE(Exists("Data/99999"));
    EXPECT_FALSE(Exists("Data/00012_$$$"));
}

TEST_F(SaveFoldersTest, EachFailingStepLeavesTheNotebookFindable)
{
    struct Case {
        const char* what;
        Op op;
        int n, count;
        int code;
        const char* current;  // mark in 00012 afterwards (null: no folder)
        const char* backup;   // mark in 00012_$$$ (null: no folder)
        const char* temp;     // mark in 99999 (null: no folder)
    };
    // The renames of a save run in this order: park the old folder, move the new one in, and after
    // a failure put the old one back. So failing the second once gives 14 with the old notebook
    // restored, while failing two from the second on also stops the restoring and leaves it
    // parked. A parked folder that cannot be removed still gives 0, since the new notebook is in
    // place.
    const Case cases[] = {
        {"temporary folder not made", Op::MakeDir, 1, -1, 11, "old", nullptr, nullptr},
        {"files not copied", Op::Open, 1, 1, 11, "old", nullptr, ""},
        {"old folder not parked", Op::Rename, 1, 1, 13, "old", nullptr, "new"},
        {"new folder not moved, old one back", Op::Rename, 2, 1, 14, "old", nullptr, "new"},
        {"new folder not moved, old one not back", Op::Rename, 2, 2, 14, nullptr, "old", "new"},
        {"parked folder not removed", Op::Remove, 1, -1, 0, "new", "old", nullptr},
    };
    for (const Case& c : cases) {
        std::string out;
        {
            pfs::fault::Scope seam;
            pfs::fault::failAt(c.op, c.n, EIO, c.count);
            EXPECT_EQ(Save(), c.code) << c.what;
        }
        // Runs after the seam's scope has ended, so the planned faults cannot touch these checks.
        auto check = [&](const char* folder, const char* mark) {
            if (mark) {
                EXPECT_TRUE(Exists(std::string("Data/") + folder)) << c.what << ": " << folder;
                EXPECT_EQ(Mark(folder), mark) << c.what << ": " << folder;
            } else {
                EXPECT_FALSE(Exists(std::string("Data/") + folder)) << c.what << ": " << folder;
            }
        };
        check("00012", c.current);
        check("00012_$$$", c.backup);
        check("99999", c.temp);

        // The next save, with nothing failing, puts everything in order.
        if (!c.current) {
            // The save cannot start from this state: it copies the title and version files from
            // 00012, and it may not remove the parked folder while 00012 is missing. The old
            // notebook is brought back first.
            ASSERT_TRUE(SwapNotebookBackup(12, 12, 0));
        }
        ASSERT_EQ(Save(), 0) << c.what;
        EXPECT_EQ(Mark("00012"), "new") << c.what;
        EXPECT_FALSE(Exists("Data/00012_$$$")) << c.what;
        EXPECT_FALSE(Exists("Data/99999")) << c.what;
        // Puts the mark back for the next case, which expects to find the old notebook.
        dir.write("Data/00012/mark", "old");
    }
}

// The start-up recovery of a swap that ended between its two renames
// (folder n missing, n + "_$$$" there): finished when folder 99999 loads
// whole, else put back; with two such notebooks 99999 belongs to neither.
// Removing a parked folder is refused while its notebook folder is missing.
TEST_F(SaveFoldersTest, AnInterruptedSwapIsFinishedOrPutBack)
{
    // A whole 99999 is accepted as the new notebook 12 when 12 is the one notebook cut. When 13 is
    // cut too, nothing tells whose 99999 is, so both are put back and it stays on disk.
    struct Case {
        const char* what;
        const char* temp;  // 99999: "whole", "damaged" or null (none)
        bool second;       // notebook 13 cut in the same way
        int32_t outcome;
        const char* mark;  // in 00012 afterwards
        bool tempLeft;
    } cases[] = {
        {"whole temp", "whole", false, kSwapFinished, "new", false},
        {"damaged temp", "damaged", false, kSwapPutBack, "old", true},
        {"no temp", nullptr, false, kSwapPutBack, "old", false},
        {"two cut", "whole", true, kSwapPutBack, "old", true},
    };
    MakeNotebook(13, "十三#!2020.01.01", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(RemoveNotebookFolder(kNotebookTemp), 1);
        if (c.temp) {
            // Must run before the parking below, because it copies from 00012. It brings the title
            // and version files but no haiku table.
            ASSERT_EQ(PrepareTempNotebook(kNotebookTemp), 1);
            // The haiku table decides between whole and damaged: a copy of the real one loads, the
            // three bytes "cut" do not.
            Write("Data/99999/俳句.dat", std::string(c.temp) == "whole" ? Read("Data/00012/俳句.dat") : "cut");
            dir.write("Data/99999/mark", "new");
        }
        ASSERT_EQ(SwapNotebookBackup(12, 12, 1), 1);
        if (c.second) {
            ASSERT_EQ(SwapNotebookBackup(13, 13, 1), 1);
        }
        // At this moment the parked folder holds the old notebook and 00012 does not exist, so
        // removing it is refused with 0.
        EXPECT_EQ(RemoveNotebookBackup(12, 0), 0);
        EXPECT_TRUE(Exists("Data/00012_$$$"));

        std::vector<NotebookSwapRecovery> done;
        EXPECT_EQ(RecoverNotebookSwaps(&done), 1);
        ASSERT_EQ(done.size(), c.second ? 2u : 1u);
        // Notebooks are reported in number order here, 12 before 13, with the name from each one's
        // title file.
        EXPECT_EQ(done[0].number, 12);
        EXPECT_EQ(done[0].outcome, c.outcome);
        EXPECT_EQ(done[0].name, "十二");
        if (c.second) {
            EXPECT_EQ(done[1].name, "十三");
        }
        EXPECT_EQ(Mark("00012"), c.mark);
        EXPECT_FALSE(Exists("Data/00012_$$$"));
        EXPECT_FALSE(Exists("Data/00013_$$$"));
        EXPECT_EQ(Exists("Data/99999"), c.tempLeft);
        dir.write("Data/00012/mark", "old");
    }

    // The leftovers of swaps that finished are left alone.
    ASSERT_EQ(PrepareTempNotebook(kNotebookTemp), 1);
    // With 00012 present, a parked folder beside it is no sign of a cut swap, so the recovery
    // reports nothing and removes nothing.
    ASSERT_TRUE(pfs::makeDir(dir.path() + "/Data/00012_$$$"));
    std::vector<NotebookSwapRecovery> done;
    EXPECT_EQ(RecoverNotebookSwaps(&done), 1);
    EXPECT_TRUE(done.empty());
    EXPECT_TRUE(Exists("Data/00012_$$$"));
    EXPECT_TRUE(Exists("Data/99999"));

    // A parked folder that cannot be renamed back is reported.
    ASSERT_EQ(RemoveNotebookBackup(12, 0), 1);
    // Both helper folders are cleared first: the parked name must be free for the swap, and
    // without 99999 the recovery has putting back as its one choice.
    ASSERT_EQ(RemoveNotebookFolder(kNotebookTemp), 1);
    ASSERT_EQ(SwapNotebookBackup(12, 12, 1), 1);
    {
        pfs::fault::Scope seam;
        pfs::fault::failAt(Op::Rename, 1, EIO, -1);
        // The return value is 0 once a notebook could not be brought back. The parked folder must
        // remain, as it holds that notebook's files.
        EXPECT_EQ(RecoverNotebookSwaps(&done), 0);
    }
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].outcome, kSwapStuck);
    EXPECT_TRUE(Exists("Data/00012_$$$"));
}

TEST_F(SaveFoldersTest, RenamesNeverReplaceAFolder)
{
    // A parked folder that could not be removed, even an empty one, stops
    // the rename instead of being replaced.
    ASSERT_EQ(mkdir("Data/00012_$$$", 0755), 0);
    // POSIX rename silently replaces an empty directory, so the refusal has to come from a check
    // of the target name and not from the system call.
    EXPECT_EQ(SwapNotebookBackup(12, 12, 1), 0);
    EXPECT_EQ(Mark("00012"), "old");
    ASSERT_EQ(mkdir("Data/99999", 0755), 0);
    EXPECT_EQ(MoveTempToCurrent(kNotebookTemp), 0);
    EXPECT_EQ(Mark("00012"), "old");
    // With different numbers folder a is renamed to folder b, and the same refusal holds for a
    // target that exists.
    EXPECT_EQ(SwapNotebookBackup(99999, 12, 0), 0);
    EXPECT_EQ(SwapNotebookBackup(12, 12, 0), 0);  // "00012_$$$" onto 00012
    EXPECT_EQ(Mark("00012"), "old");

    // Into free names they work.
    ASSERT_EQ(rmdir("Data/00012_$$$"), 0);
    EXPECT_EQ(SwapNotebookBackup(12, 12, 1), 1);
    EXPECT_EQ(Mark("00012_$$$"), "old");
    EXPECT_EQ(SwapNotebookBackup(12, 12, 0), 1);
    EXPECT_EQ(Mark("00012"), "old");
    EXPECT_EQ(SwapNotebookBackup(12, 40, 1), 1);  // a != b: folder a to folder b
    EXPECT_EQ(Mark("00040"), "old");
    EXPECT_FALSE(Exists("Data/00012"));
    EXPECT_EQ(SwapNotebookBackup(12, 12, 0), 0) << "nothing to rename";
    ASSERT_EQ(rmdir("Data/99999"), 0);
    // The last argument is 0 here and was 1 for the move from 12 to 40; with different numbers
    // both go from a to b.
    EXPECT_EQ(SwapNotebookBackup(40, 99999, 0), 1);
    // The target is not passed: it is the current notebook from the settings, still 12, so the
    // folder returns to its first number.
    EXPECT_EQ(MoveTempToCurrent(kNotebookTemp), 1);
    EXPECT_EQ(Mark("00012"), "old");
}

TEST_F(SaveFoldersTest, NumbersOutsideTheRangeAndRemovals)
{
    // The nearest values outside 0 to 99999. SwapNotebookBackup has to check both of its numbers,
    // and none of the refused calls may touch notebook 12.
    for (int n : {-1, 100000}) {
        EXPECT_EQ(PrepareTempNotebook(n), 0);
        EXPECT_EQ(MoveTempToCurrent(n), 0);
        EXPECT_EQ(SwapNotebookBackup(n, 12, 1), 0);
        EXPECT_EQ(SwapNotebookBackup(12, n, 1), 0);
        EXPECT_EQ(RemoveNotebookFolder(n), 0);
        EXPECT_EQ(RemoveNotebookBackup(n, 0), 0);
    }
    EXPECT_EQ(Mark("00012"), "old");

    EXPECT_EQ(RemoveNotebookFolder(77), 1) << "no folder is success";
    // The second argument picks the folder: 0 the parked one, 1 the notebook folder itself, as
    // used further down. Another value such as 2 is refused. Here no parked folder exists, which
    // counts as success.
    EXPECT_EQ(RemoveNotebookBackup(12, 0), 1);
    EXPECT_EQ(RemoveNotebookBackup(12, 2), 0);
    EXPECT_EQ(Mark("00012"), "old");
    {
        pfs::fault::Scope seam;
        pfs::fault::failAt(Op::Remove, 2, EBUSY);
        // One failed removal leaves the folder on disk although the result is 1, so a caller that
        // needs the name free has to look for itself or rely on the renames refusing.
        EXPECT_EQ(RemoveNotebookFolder(12), 1) << "as far as it can";
    }
    EXPECT_TRUE(Exists("Data/00012"));
    EXPECT_EQ(RemoveNotebookBackup(12, 1), 1);
    EXPECT_FALSE(Exists("Data/00012"));

    // Preparing copies the two small files over what is there.
    MakeNotebook(12, "十二#!2020.01.01");
    dir.write("Data/00012/db_dtver.dat", "ZORIVID Ver 0.12");
    // Also creates the folder 99999, so preparing has to accept a temporary folder that already
    // exists.
    dir.write("Data/99999/db_title.dat", "stale");
    EXPECT_EQ(PrepareTempNotebook(kNotebookTemp), 1);
    EXPECT_EQ(dir.read("Data/99999/db_title.dat"), "十二#!2020.01.01");
    EXPECT_EQ(dir.read("Data/99999/db_dtver.dat"), "ZORIVID Ver 0.12");
    // Preparing the current folder itself copies nothing onto itself.
    EXPECT_EQ(PrepareTempNotebook(12), 1);
    // Source and target are the same file in this call; opening it for writing before reading
    // would have emptied it.
    EXPECT_EQ(dir.read("Data/00012/db_title.dat"), "十二#!2020.01.01");
    // The title file is still there, so one missing file of the two is enough to make the
    // preparation fail.
    unlink("Data/00012/db_dtver.dat");
    EXPECT_EQ(PrepareTempNotebook(kNotebookTemp), 0) << "a file to copy is missing";
}

}  // namespace
