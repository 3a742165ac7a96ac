// The address book: cursor operations, deletion, sorting, finding, and its
// file written by the safe replace.
#include "data/SD_AdrBook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs/FaultSeam.h"
#include "tests/data/StoreTestUtil.h"

using storetest::StoredText;

namespace {

// Appends name/address pairs through cursor 1.
void Fill(CSD_AdrBook& book, const std::vector<std::pair<std::string, std::string>>& rows)
{
    // The cursor is cleared for each row so that nothing of the previous pair carries over. A
    // failing ASSERT returns only from this helper, and the calling test goes on.
    for (const auto& [name, mail] : rows) {
        book.clear();
        ASSERT_EQ(book.set(kAdrName, name.c_str()), 0);
        ASSERT_EQ(book.set(kAdrMail, mail.c_str()), 0);
        ASSERT_EQ(book.put(1, nullptr), 0);
    }
}

// The store hands out its table's address as an integer. Reading the rows straight from the table
// leaves both cursors alone, so the check cannot disturb the state under test.
std::vector<std::string> Names(CSD_AdrBook& book)
{
    const CZfvTable* t = reinterpret_cast<const CZfvTable*>(book.info(kAdrInfoTable));
    std::vector<std::string> out;
    for (int32_t r = 0; r < int32_t(book.info(kAdrInfoCount)); ++r) out.push_back(StoredText(*t, r, 0));
    return out;
}

std::string Naiyo(CSD_AdrBook& book, int32_t part, bool second = false)
{
    std::string s;
    EXPECT_EQ(second ? book.naiyo2(s, part) : book.naiyo(s, part), 0);
    return s;
}

}  // namespace

// With no rows, reading row 0 gives -2, while the cursor's name still reads as empty text without
// an error.
TEST(AdrBook, NewStoreIsEmpty)
{
    CSD_AdrBook book;
    EXPECT_EQ(book.info(kAdrInfoCount), 0);
    EXPECT_EQ(book.info(kAdrInfoChanged), 0);
    EXPECT_NE(book.info(kAdrInfoTable), 0);
    EXPECT_EQ(book.info(1), 0);
    EXPECT_EQ(book.get(0), -2);
    EXPECT_EQ(Naiyo(book, kAdrName), "");
}

// Mode 0 writes to the cursor's row if it has one and appends otherwise; mode 1 appends in both
// cases. With rows a and b, a get(1) followed by mode 0 turns b into "new" at row 1, whereas mode
// 1 leaves b and puts "new" at row 2.
TEST(AdrBook, PutModes)
{
    struct Case {
        const char* what;
        bool getFirst;  // get(1) before the put
        int32_t mode;
        int32_t row;    // row written
        int32_t cursorRow;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"cleared cursor, mode 0 appends", false, 0, 2, -1, {"a", "b", "new"}},
        {"after get, mode 0 replaces", true, 0, 1, 1, {"a", "new"}},
        {"after get, mode 1 appends and keeps the row", true, 1, 2, 1, {"a", "b", "new"}},
        {"cleared cursor, mode 1 appends", false, 1, 2, -1, {"a", "b", "new"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSD_AdrBook book;
        Fill(book, {{"a", "a@example.jp"}, {"b", "b@example.jp"}});
        book.clear();
        if (c.getFirst) {
            ASSERT_EQ(book.get(1), 0);
        }
        ASSERT_EQ(book.set(kAdrName, "new"), 0);
        // The row starts at a value no case expects, so a put that forgot to report the row would
        // fail the check.
        int32_t row = -9;
        ASSERT_EQ(book.put(c.mode, &row), 0);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(Names(book), c.names);
        EXPECT_EQ(book.info(kAdrInfoChanged), 1);
        // The cursor stays where it was: another get of its row reads nothing.
        if (c.cursorRow >= 0) {
            EXPECT_EQ(book.get(c.cursorRow), 0);
        }
    }
}

// Only the address is set before the put, and the stored row must still give an empty name beside
// it.
TEST(AdrBook, PutMakesBothPartsExist)
{
    CSD_AdrBook book;
    ASSERT_EQ(book.set(kAdrMail, "only@example.jp"), 0);
    ASSERT_EQ(book.put(0, nullptr), 0);
    const CZfvTable* t = reinterpret_cast<const CZfvTable*>(book.info(kAdrInfoTable));
    EXPECT_EQ(StoredText(*t, 0, kAdrName), "");
    EXPECT_EQ(StoredText(*t, 0, kAdrMail), "only@example.jp");
}

// A get of the row the cursor already stands on succeeds without reading the record again, which
// is why the unsaved name survives it. Moving to row 1 drops that text. After the failed get(7)
// the cursor has no row, so get(0) reads the stored name, which the unsaved edit never reached.
TEST(AdrBook, GetOfTheCursorRowKeepsUnsavedText)
{
    CSD_AdrBook book;
    Fill(book, {{"山田", "y@example.jp"}, {"佐藤", "s@example.jp"}});
    ASSERT_EQ(book.get(0), 0);
    ASSERT_EQ(book.set(kAdrName, "山田太郎"), 0);
    EXPECT_EQ(book.get(0), 0);
    EXPECT_EQ(Naiyo(book, kAdrName), "山田太郎");
    EXPECT_EQ(book.get(1), 0);
    EXPECT_EQ(Naiyo(book, kAdrName), "佐藤");
    // A missing row empties the cursor.
    EXPECT_EQ(book.get(7), -2);
    EXPECT_EQ(Naiyo(book, kAdrName), "");
    EXPECT_EQ(book.get(0), 0);
    EXPECT_EQ(Naiyo(book, kAdrName), "山田");
}

// The calls ending in 2 work on the second cursor. It stands on row 1, so its put in mode 0
// replaces row 1, while the first cursor keeps the text of row 0 through both the put and the
// clear.
TEST(AdrBook, TwoCursorsAreIndependent)
{
    CSD_AdrBook book;
    Fill(book, {{"a", "1"}, {"b", "2"}});
    ASSERT_EQ(book.get(0), 0);
    ASSERT_EQ(book.get2(1), 0);
    EXPECT_EQ(Naiyo(book, kAdrName), "a");
    EXPECT_EQ(Naiyo(book, kAdrName, true), "b");
    ASSERT_EQ(book.set2(kAdrMail, "changed"), 0);
    int32_t row = -1;
    ASSERT_EQ(book.put2(0, &row), 0);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(Naiyo(book, kAdrMail), "1");
    book.clear2();
    EXPECT_EQ(Naiyo(book, kAdrMail, true), "");
    EXPECT_EQ(Naiyo(book, kAdrMail), "1");
}

TEST(AdrBook, PartCodesAndSizedReads)
{
    CSD_AdrBook book;
    char buf[8] = "xxxxxxx";
    // Bad part codes are refused with different results for reading and setting, and null text has
    // a code of its own.
    EXPECT_EQ(book.naiyo(buf, sizeof buf, 2), -5030);
    EXPECT_EQ(book.set(2, "x"), -5040);
    EXPECT_EQ(book.set(-1, "x"), -5040);
    EXPECT_EQ(book.set(kAdrName, nullptr), -5043);
    ASSERT_EQ(book.set(kAdrName, "あいうえお"), 0);  // ten bytes
    // A buffer of 8 leaves 7 bytes beside the NUL. Three characters of two bytes take 6, and a
    // fourth would need 8, so the copy stops after three. With a size of 2 just one byte is left,
    // too little for any of them, and the result is empty.
    EXPECT_EQ(book.naiyo(buf, sizeof buf, kAdrName), 0);
    EXPECT_STREQ(buf, "あいう");  // cut at a whole character, never spilled
    EXPECT_EQ(book.naiyo(buf, 2, kAdrName), 0);
    EXPECT_STREQ(buf, "");
}

// Deleting row 1 moves c from row 2 to row 1, so row numbers a caller held for later rows are
// stale afterwards. A row outside the table gives 0 and changes nothing.
TEST(AdrBook, DeleteRenumbers)
{
    CSD_AdrBook book;
    Fill(book, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
    ASSERT_EQ(book.get(2), 0);
    EXPECT_EQ(book.del(1), 1);
    EXPECT_EQ(Names(book), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(book.info(kAdrInfoCount), 2);
    EXPECT_EQ(book.del(5), 0);
    EXPECT_EQ(book.del(-1), 0);
    EXPECT_EQ(book.info(kAdrInfoCount), 2);
}

TEST(AdrBook, Sort)
{
    // The two names share 127 bytes and differ in the 128th alone, where longA has the larger
    // letter. A comparison of the full names would swap them.
    const std::string longA = std::string(127, 'x') + "b";
    const std::string longB = std::string(127, 'x') + "a";
    struct Case {
        int32_t part;
        int32_t descending;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {kAdrName, 0, {"b", "あ", "い"}},  // as bytes: 0x62 before 0x82 0xA0
        {kAdrName, 1, {"い", "あ", "b"}},
        {kAdrMail, 0, {"い", "b", "あ"}},
        {kAdrMail, 1, {"あ", "b", "い"}},
    };
    // Every case gets a fresh book, because a sort rewrites the row order itself. By address the
    // rows run 1, 2, 3, which is い, b, あ.
    for (const Case& c : cases) {
        CSD_AdrBook book;
        Fill(book, {{"b", "2"}, {"い", "1"}, {"あ", "3"}});
        ASSERT_EQ(book.sort(c.part, c.descending), 1);
        EXPECT_EQ(book.info(kAdrInfoChanged), 1);
        EXPECT_EQ(Names(book), c.names) << "part " << c.part << " desc " << c.descending;
    }
    // Names that agree in their first 127 bytes are equal: the order stays.
    CSD_AdrBook book;
    Fill(book, {{longA, "1"}, {longB, "2"}});
    ASSERT_EQ(book.sort(kAdrName, 0), 1);
    EXPECT_EQ(Names(book), (std::vector<std::string>{longA, longB}));
    // Both an unknown part and an empty store give 0, and the empty store is not marked as
    // changed.
    EXPECT_EQ(book.sort(3, 0), 0);
    CSD_AdrBook empty;
    EXPECT_EQ(empty.sort(kAdrName, 0), 0);
    EXPECT_EQ(empty.info(kAdrInfoChanged), 0);
}

// A hit needs the whole text to be equal byte for byte, and the lowest matching row wins. On a
// miss the row reads -1 along with the code -5020.
TEST(AdrBook, FindIsExact)
{
    CSD_AdrBook book;
    Fill(book, {{"Taro", "Taro@Example.jp"}, {"Hanako", "hanako@example.jp"}, {"Taro", "t2@example.jp"}});
    struct Case {
        int32_t part;
        const char* text;
        int32_t code;
        int32_t row;
    };
    const Case cases[] = {
        {kAdrName, "Taro", 0, 0},         // the first of two
        {kAdrName, "Tar", -5020, -1},     // no prefix match
        {kAdrName, "taro", -5020, -1},
        {kAdrMail, "taro@example.jp", -5020, -1},  // letter case counts
        {kAdrMail, "hanako@example.jp", 0, 1},
        {7, "t2@example.jp", 0, 2},       // any other part is the address
    };
    for (const Case& c : cases) {
        int32_t row = -1;
        EXPECT_EQ(book.find(c.part, c.text, &row), c.code) << c.text;
        EXPECT_EQ(row, c.row) << c.text;
    }
}

// The path is asked from the settings at each call, so save, load and the direct file checks all
// follow the same setting.
class AdrBookFile : public ::testing::Test {
protected:
    storetest::ProgramFolder folder;
    const char* path() const { return GetSettingText(kSetAddressBookFile); }
};

// Loading a file that does not exist returns -5000 and keeps the rows already in memory; it does
// not empty the book.
TEST_F(AdrBookFile, MissingFileIsAnEmptyStore)
{
    CSD_AdrBook book;
    Fill(book, {{"kept", "k"}});
    EXPECT_EQ(book.load(path()), -5000);
    EXPECT_EQ(book.info(kAdrInfoCount), 1);  // as it was
}

TEST_F(AdrBookFile, SaveAndLoadRoundTrip)
{
    CSD_AdrBook book;
    Fill(book, {{"山田", "y@example.jp"}, {"表示", "hyo@example.jp"}, {"c", "c@example.jp"}});
    ASSERT_EQ(book.del(0), 1);
    ASSERT_EQ(book.save(path()), 0);
    // The save writes to a file with this ending beside the real one, and after success no such
    // file may remain.
    EXPECT_FALSE(pfs::exists(std::string(path()) + "_$$$"));

    // The file is also read as a plain table, so an error that save and load share could not hide
    // here. The deleted first row must be gone, and 表示 is now row 0.
    CZfvTable raw;
    ASSERT_EQ(raw.Load(path()), 0);
    EXPECT_EQ(raw.GetCount(), 2);
    EXPECT_EQ(std::string(storetest::ReadBytes(path()), 0, 4), "zfv2");
    EXPECT_EQ(StoredText(raw, 0, 0), "表示");
    EXPECT_EQ(StoredText(raw, 1, 1), "c@example.jp");

    CSD_AdrBook again;
    // The failed get comes before the load on purpose: a cursor that has already missed row 0 must
    // be able to read it once the file is in.
    ASSERT_EQ(again.get(0), -2);
    ASSERT_EQ(again.load(path()), 0);
    EXPECT_EQ(again.info(kAdrInfoCount), 2);
    EXPECT_EQ(again.info(kAdrInfoChanged), 0);
    ASSERT_EQ(again.get(0), 0);
    EXPECT_EQ(Naiyo(again, kAdrMail), "hyo@example.jp");
}

// A get of the cursor's own row skips the reading, so a load that left the cursor on row 0 would
// let "unsaved" stand in for the loaded record.
TEST_F(AdrBookFile, LoadSetsCursorRowsBack)
{
    CSD_AdrBook book;
    Fill(book, {{"a", "1"}});
    ASSERT_EQ(book.save(path()), 0);
    ASSERT_EQ(book.get(0), 0);
    ASSERT_EQ(book.set(kAdrName, "unsaved"), 0);
    ASSERT_EQ(book.load(path()), 0);
    // The cursor has no row any more: get reads the record again.
    ASSERT_EQ(book.get(0), 0);
    EXPECT_EQ(Naiyo(book, kAdrName), "a");
}

TEST_F(AdrBookFile, DamagedFileLeavesTheStore)
{
    CSD_AdrBook book;
    Fill(book, {{"kept", "k"}});
    ASSERT_TRUE(pfs::writeFile(path(), "not a table at all"));
    EXPECT_EQ(book.load(path()), -5001);
    // The right four-byte mark is followed by a header that does not describe a usable table. The
    // length 16 is given because the text contains zero bytes, at which a plain C string would
    // end.
    ASSERT_TRUE(pfs::writeFile(path(), std::string("zfv2\x05\0\0\0\0\0\0\0\0\0\0\0", 16)));
    const int32_t code = book.load(path());
    // For this kind of damage the test fixes just the range of load errors, not the exact code,
    // and the row in memory must survive.
    EXPECT_LE(code, -5001);
    EXPECT_GE(code, -5006);
    EXPECT_EQ(book.info(kAdrInfoCount), 1);
}

// The book in memory has two rows while the file holds one, so a save that touched the file would
// show as a difference in its bytes. Each failing step must leave the old bytes in place and clean
// up its temporary file.
TEST_F(AdrBookFile, FailedSaveLeavesTheOldFileWhole)
{
    CSD_AdrBook book;
    Fill(book, {{"old", "old@example.jp"}});
    ASSERT_EQ(book.save(path()), 0);
    const std::string before = storetest::ReadBytes(path());
    Fill(book, {{"new", "new@example.jp"}});

    struct Case {
        const char* what;
        pfs::fault::Op op;
        int n;
        int32_t code;
    };
    // The number says which call of that operation fails, counting from 1. The return code tells
    // the stage: the first write gives -5011 and the third -5013, while a failed open and a failed
    // rename share -5010.
    const Case cases[] = {
        {"new file not created", pfs::fault::Op::Open, 1, -5010},
        {"header write fails", pfs::fault::Op::Write, 1, -5011},
        {"data write fails", pfs::fault::Op::Write, 3, -5013},
        {"rename fails", pfs::fault::Op::Rename, 1, -5010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The seam lives for one round, so a failure armed for one case does not reach the next or
        // the plain save at the end.
        pfs::fault::Scope seam;
        pfs::fault::failAt(c.op, c.n, c.op == pfs::fault::Op::Write ? ENOSPC : EIO);
        EXPECT_EQ(book.save(path()), c.code);
        EXPECT_EQ(storetest::ReadBytes(path()), before);
        EXPECT_FALSE(pfs::exists(std::string(path()) + "_$$$"));
    }
    {
        pfs::fault::Scope seam;
        // Ten bytes are fewer than the file needs, and the shortage has a code of its own.
        pfs::fault::setFreeSpace(10);
        EXPECT_EQ(book.save(path()), -5014);
        EXPECT_EQ(storetest::ReadBytes(path()), before);
    }
    EXPECT_EQ(book.info(kAdrInfoCount), 2);  // nothing lost in memory
    ASSERT_EQ(book.save(path()), 0);
    CSD_AdrBook again;
    ASSERT_EQ(again.load(path()), 0);
    EXPECT_EQ(again.info(kAdrInfoCount), 2);
}
