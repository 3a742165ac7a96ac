// The destination store: its flags, cursors, sorting and finding, and
// "投句先.dat" written only when needed and by the safe replace.
#include "data/sd_to9saki.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/core/ZfvTable.h"
#include "platform/fs/FaultSeam.h"
#include "tests/data/StoreTestUtil.h"

using storetest::StoredText;

namespace {

// Drives the destination store through its public calls and checks both the table in memory and
// the file on disk. A record is built in a cursor with set and moved into the table with put; get
// copies a row back into the cursor, and the calls ending in 2 work on a second, separate cursor.
// The store is shared global state, so the fixture empties it before and after each test. Saving
// depends on flags for changed records and for sorting, which is why many tests delete the file or
// inject a fault and then look at what a save does.
class To9sakiTest : public ::testing::Test {
protected:
    void SetUp() override { SD_to9saki_empty(); }
    void TearDown() override { SD_to9saki_empty(); }

    static const char* path() { return GetSettingText(kSetDestinationFile); }

    static void Add(const std::vector<std::string>& names)
    {
        // Clearing first makes every name a fresh record, and mode 1 appends it, so rows follow
        // the order of the list. A failed ASSERT leaves only this helper, not the calling test.
        for (const std::string& n : names) {
            SD_to9saki_clear();
            ASSERT_EQ(SD_to9saki_set(0, n.c_str()), 0);
            ASSERT_EQ(SD_to9saki_put(1, nullptr), 0);
        }
    }
    static std::vector<std::string> Names()
    {
        // Code 0 returns the table's address as an integer, and code 5 the number of rows.
        const CZfvTable* t = reinterpret_cast<const CZfvTable*>(SD_to9saki_info(0));
        std::vector<std::string> out;
        for (int32_t r = 0; r < int32_t(SD_to9saki_info(5)); ++r) out.push_back(StoredText(*t, r, 0));
        return out;
    }
    static std::string Part(int32_t part, bool second = false)
    {
        std::string s;
        // EXPECT is used because ASSERT cannot return from a function that has a result.
        EXPECT_EQ(second ? SD_to9saki_naiyo2(s, part) : SD_to9saki_naiyo(s, part), 0);
        return s;
    }

    storetest::ProgramFolder folder;
};

}  // namespace

TEST_F(To9sakiTest, MissingFileKeepsTheStore)
{
    Add({"松風句会"});
    EXPECT_EQ(SD_to9saki_load(), 5000);
    // The record added before the failed load is still there, although its modified mark, which
    // put had set, is gone.
    EXPECT_EQ(SD_to9saki_info(5), 1);
    EXPECT_EQ(SD_to9saki_info(3), 0);  // the flags are reset all the same
}

TEST_F(To9sakiTest, SaveWritesOnlyWhatChanged)
{
    Add({"b句会", "a句会"});
    ASSERT_EQ(SD_to9saki_save(), 0);
    ASSERT_TRUE(pfs::exists(path()));
    ASSERT_EQ(SD_to9saki_load(), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"b句会", "a句会"}));

    // Right after a load nothing is written (the file could even go away).
    ASSERT_TRUE(pfs::removeFile(path()));
    // With the file removed, a write would show as the file coming back.
    EXPECT_EQ(SD_to9saki_save(), 0);
    EXPECT_FALSE(pfs::exists(path()));

    // A sort alone writes the sorted table.
    ASSERT_EQ(SD_to9saki_sort(0), 1);
    // The modified mark stays 0 after a sort, yet the save below writes, so the sort is tracked by
    // a flag of its own.
    EXPECT_EQ(SD_to9saki_info(3), 0);
    ASSERT_EQ(SD_to9saki_save(), 0);
    // A separate table reads the file, so the check sees what is on disk and not the store's own
    // rows.
    CZfvTable raw;
    ASSERT_EQ(raw.Load(path()), 0);
    EXPECT_EQ(StoredText(raw, 0, 0), "a句会");
    EXPECT_EQ(StoredText(raw, 1, 0), "b句会");
    // Both flags are clear again.
    ASSERT_TRUE(pfs::removeFile(path()));
    // There was no load since the last save, so it is the save itself that cleared both flags.
    EXPECT_EQ(SD_to9saki_save(), 0);
    EXPECT_FALSE(pfs::exists(path()));
}

TEST_F(To9sakiTest, PutModesAndTheModifiedMark)
{
    Add({"a", "b"});
    EXPECT_EQ(SD_to9saki_info(3), 1);
    ASSERT_EQ(SD_to9saki_save(), 0);
    ASSERT_EQ(SD_to9saki_load(), 0);

    // Rewriting an unchanged record marks nothing.
    ASSERT_EQ(SD_to9saki_get(1), 0);
    // The returned row has to change from -1 to 1, the row that get put in the cursor.
    int32_t row = -1;
    ASSERT_EQ(SD_to9saki_put(0, &row), 0);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(SD_to9saki_info(3), 0);

    // An append marks, and a later unchanged rewrite keeps the mark.
    Add({"c"});
    ASSERT_EQ(SD_to9saki_get(0), 0);
    // Row 0 is written back unchanged while the mark from appending "c" is still set; put must not
    // reset it, or the new row would be missed by the save.
    ASSERT_EQ(SD_to9saki_put(0, nullptr), 0);
    EXPECT_EQ(SD_to9saki_info(3), 1);
    ASSERT_EQ(SD_to9saki_save(), 0);
    ASSERT_EQ(SD_to9saki_load(), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));

    // A changed cursor marks; mode 1 appends and keeps the cursor's row.
    ASSERT_EQ(SD_to9saki_get(0), 0);
    ASSERT_EQ(SD_to9saki_set(0, "a2"), 0);
    EXPECT_EQ(SD_to9saki_info(4), 1);
    ASSERT_EQ(SD_to9saki_put(1, &row), 0);
    // Rows 0 to 2 were taken, so the copy becomes row 3. The cursor stays on row 0, which still
    // holds "a", and its own change mark is cleared.
    EXPECT_EQ(row, 3);
    EXPECT_EQ(SD_to9saki_info(2), 0);
    EXPECT_EQ(SD_to9saki_info(4), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c", "a2"}));
}

TEST_F(To9sakiTest, RecordWithoutPartZeroGetsAnEmptyName)
{
    SD_to9saki_clear();
    ASSERT_EQ(SD_to9saki_set(3, "memo"), 0);
    // The cursor holds no row after the clear, so even mode 0 adds a record, as row 0.
    ASSERT_EQ(SD_to9saki_put(0, nullptr), 0);
    const CZfvTable* t = reinterpret_cast<const CZfvTable*>(SD_to9saki_info(0));
    EXPECT_EQ(StoredText(*t, 0, 0), "");
    EXPECT_EQ(StoredText(*t, 0, 3), "memo");
}

TEST_F(To9sakiTest, PartCodes)
{
    Add({"a"});
    ASSERT_EQ(SD_to9saki_get(0), 0);
    char buf[4];
    // Parts run from 0 to 5. Reading outside that range gives 5030 and setting gives 5040, and the
    // refused set does not mark the cursor.
    EXPECT_EQ(SD_to9saki_naiyo(buf, sizeof buf, 6), 5030);
    EXPECT_EQ(SD_to9saki_naiyo(buf, sizeof buf, -1), 5030);
    EXPECT_EQ(SD_to9saki_set(6, "x"), 5040);
    EXPECT_EQ(SD_to9saki_info(4), 0);
    EXPECT_EQ(SD_to9saki_set(5, nullptr), 5043);
    EXPECT_EQ(SD_to9saki_info(4), 1);  // marked also when the store failed
    EXPECT_EQ(SD_to9saki_naiyo(buf, sizeof buf, 5), 0);
    EXPECT_STREQ(buf, "");
    ASSERT_EQ(SD_to9saki_set(5, "句会句会"), 0);
    EXPECT_EQ(SD_to9saki_naiyo(buf, sizeof buf, 5), 0);
    // Four bytes leave three for text. The first character takes two and the second no longer
    // fits, so it is dropped whole and not split.
    EXPECT_STREQ(buf, "句");
}

TEST_F(To9sakiTest, GetAndGetSorted)
{
    Add({"a", "b", "c"});
    ASSERT_EQ(SD_to9saki_get(1), 0);
    ASSERT_EQ(SD_to9saki_set(0, "unsaved"), 0);
    EXPECT_EQ(SD_to9saki_get(1), 0);  // the cursor's row: nothing read
    EXPECT_EQ(Part(0), "unsaved");
    EXPECT_EQ(SD_to9saki_get(9), 5020);
    // A missing row empties the cursor, and the unsaved text goes with it.
    EXPECT_EQ(SD_to9saki_info(2), -1);
    EXPECT_EQ(Part(0), "");
    int32_t row = -1;
    EXPECT_EQ(SD_to9saki_getsorted2(2, &row), 0);
    // The position asked for and the row reported are both 2, and the record lands in cursor 2,
    // leaving cursor 1 alone.
    EXPECT_EQ(row, 2);
    EXPECT_EQ(Part(0, true), "c");
    EXPECT_EQ(SD_to9saki_getsorted2(3, &row), 5020);
}

TEST_F(To9sakiTest, SortAndFind)
{
    Add({"b", "A", "a", "b"});
    struct Case {
        const char* name;
        int32_t code;
        int32_t row;
    };
    // Finding works on the unsorted table and returns the first match: "b" is in rows 0 and 3 and
    // gives 0. Case counts, so "a" skips "A" in row 1.
    const Case before[] = {{"b", 0, 0}, {"a", 0, 2}, {"B", 5020, -1}, {"", 5020, -1}};
    for (const Case& c : before) {
        int32_t row = -1;
        EXPECT_EQ(SD_to9saki_find(c.name, &row), c.code) << c.name;
        EXPECT_EQ(row, c.row) << c.name;
    }
    ASSERT_EQ(SD_to9saki_sort(1), 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"b", "b", "a", "A"}));
    ASSERT_EQ(SD_to9saki_sort(0), 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"A", "a", "b", "b"}));
    int32_t row = -1;
    EXPECT_EQ(SD_to9saki_find("b", &row), 0);
    // After the ascending sort the two "b" records are rows 2 and 3, and the first is returned.
    EXPECT_EQ(row, 2);
}

TEST_F(To9sakiTest, DeleteAndTheCursors)
{
    struct Case {
        const char* what;
        int32_t deleted;
        bool cursorsEmptied;
    };
    // Cursor 1 is on row 0 and cursor 2 on row 2. Deleting either row empties both cursors;
    // deleting row 1 touches neither, and their row numbers are not shifted.
    const Case cases[] = {
        {"row of cursor 2", 2, true},
        {"row of cursor 1", 0, true},
        {"another row", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SD_to9saki_empty();
        Add({"a", "b", "c"});
        ASSERT_EQ(SD_to9saki_get(0), 0);
        ASSERT_EQ(SD_to9saki_get2(2), 0);
        ASSERT_EQ(SD_to9saki_del(c.deleted), 1);
        EXPECT_EQ(SD_to9saki_info(5), 2);
        EXPECT_EQ(SD_to9saki_info(3), 1);
        EXPECT_EQ(SD_to9saki_info(2), c.cursorsEmptied ? -1 : 0);
        EXPECT_EQ(SD_to9saki_info2(2), c.cursorsEmptied ? -1 : 2);
        EXPECT_EQ(Part(0), c.cursorsEmptied ? "" : "a");
    }
    EXPECT_EQ(SD_to9saki_del(5), 0);
}

TEST_F(To9sakiTest, FailedSaveKeepsFileAndFlags)
{
    Add({"old"});
    ASSERT_EQ(SD_to9saki_save(), 0);
    // These bytes are the reference for both failures below: neither a failed write nor a failed
    // rename may alter the existing file.
    const std::string before = storetest::ReadBytes(path());
    Add({"new"});
    {
        pfs::fault::Scope seam;
        pfs::fault::failAt(pfs::fault::Op::Write, 2, ENOSPC);
        EXPECT_EQ(SD_to9saki_save(), 5011);
        EXPECT_EQ(storetest::ReadBytes(path()), before);
        // The temporary file beside the target is removed after the failed write.
        EXPECT_FALSE(pfs::exists(std::string(path()) + "_$$$"));
    }
    {
        pfs::fault::Scope seam;
        pfs::fault::failAt(pfs::fault::Op::Rename, 1, EIO);
        EXPECT_EQ(SD_to9saki_save(), 5010);
        EXPECT_EQ(storetest::ReadBytes(path()), before);
    }
    // The mark has to survive the failures, because a save without it would write nothing and
    // "new" would be lost.
    EXPECT_EQ(SD_to9saki_info(3), 1);
    ASSERT_EQ(SD_to9saki_save(), 0);  // the later save tries again
    ASSERT_EQ(SD_to9saki_load(), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"old", "new"}));
}

TEST_F(To9sakiTest, DamagedFileIsReported)
{
    Add({"kept"});
    ASSERT_TRUE(pfs::writeFile(path(), "garbage, not a record table"));
    // Unreadable contents give 5001, apart from 5000 for a missing file, and the loaded rows are
    // not replaced.
    EXPECT_EQ(SD_to9saki_load(), 5001);
    EXPECT_EQ(Names(), (std::vector<std::string>{"kept"}));
}
