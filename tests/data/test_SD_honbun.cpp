// The access functions over the open notebook: loading another notebook
// clears both cursors, a failed load leaves nothing of the old one, the
// data-changed flag, the info kinds, and a derived write that fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "HaikuTestUtil.h"
#include "data/ListFilter.h"
#include "data/SD_honbun.h"
#include "data/Settings.h"
#include "platform/fs/Fs.h"
#include "support/TempDir.h"

using namespace haikutest;

namespace {

// Takes the reports of the memory layer and drops them, so that the allocation failures forced
// below print nothing.
void Silent(const char*, const char*) {}

// The table and both cursors are reached through free functions and outlive a fixture object.
// SetUp therefore gives a test its own working directory and settings, and TearDown empties the
// shared state again.
class SdHonbunTest : public testsupport::TempDirTest {
protected:
    void SetUp() override
    {
        // The working directory belongs to the whole process, so the old one is kept and TearDown
        // goes back to it. Otherwise the next test would start in this one's folder.
        ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        InitSettings();
        MemSetReporter(Silent);
    }
    void TearDown() override
    {
        MemSetReporter(nullptr);
        SD_honbun_table()->Create();
        SD_honbun_clearall();
        ASSERT_EQ(chdir(old_), 0);
    }

    // Writes a notebook's "俳句.dat" and makes it the current notebook.
    void Notebook(int32_t number, const std::vector<Spec>& specs, bool mark = false)
    {
        // The number must be set first, because the folder and file settings read below follow it.
        // The number stays set afterwards, so the notebook written last is the current one.
        SetSettingInt(kSetCurrentNotebook, number);
        ASSERT_TRUE(pfs::makeDirs(GetSettingText(kSetNotebookFolder)));
        CHaikuTable t;
        // A local table is filled and saved; the shared table sees these rows only after
        // SD_honbun_load.
        Fill(t, specs);
        if (mark) {
            ASSERT_EQ(t.SetReindexMark(), 0);
        }
        ASSERT_EQ(t.Save(GetSettingText(kSetNotebookHaikuFile)), 0);
    }
    static std::string Text(int32_t code, bool list = false)
    {
        char buffer[256];
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns a string.
        EXPECT_EQ(list ? SD_honbun_text2(buffer, sizeof buffer, code) : SD_honbun_text(buffer, sizeof buffer, code), 0);
        return buffer;
    }

    char old_[4096];
};

TEST_F(SdHonbunTest, LoadingAnotherNotebookClearsBothCursors)
{
    // Notebook 2 is written first so that 1 is current when the load below runs.
    Notebook(2, {{"B0", 0, 1}, {"B1", 0, 2}});
    Notebook(1, {{"A0", 0, 1}, {"A1", 0, 2}});
    ASSERT_EQ(SD_honbun_load(), 0);
    ASSERT_EQ(SD_honbun_get(1), 0);
    // This edit is never written back. It gives the edit cursor both a row and a changed mark,
    // which the next load has to drop.
    ASSERT_EQ(SD_honbun_kosin(kSetFieldText, "A1 edited"), 0);
    ASSERT_EQ(SD_honbun_get2(0), 0);

    SetSettingInt(kSetCurrentNotebook, 2);
    ASSERT_EQ(SD_honbun_load(), 0);
    EXPECT_EQ(SD_honbun_info(2), -1);
    EXPECT_EQ(SD_honbun_info2(2), -1);
    EXPECT_EQ(SD_honbun_info(4), 0);
    EXPECT_EQ(Text(kColumnText), "");

    // Without a row the old copy can only be appended, never written over a
    // row of this notebook.
    int32_t row = -1;
    // The table has rows 0 and 1 and the cursor has no row, so even an overwrite appends, as row
    // 2. Its text is empty because the load also cleared the cursor's copy.
    ASSERT_EQ(SD_honbun_set(kWriteOverwrite, &row), 0);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(Texts(*SD_honbun_table()), (std::vector<std::string>{"B0", "B1", ""}));

    // The same row number reads this notebook's record.
    ASSERT_EQ(SD_honbun_get(1), 0);
    EXPECT_EQ(Text(kColumnText), "B1");
    ASSERT_EQ(SD_honbun_get2(0), 0);
    EXPECT_EQ(Text(kColumnText, true), "B0");
}

TEST_F(SdHonbunTest, FailedLoadLeavesNothingOfTheOldNotebook)
{
    Notebook(1, {{"A0", 0, 1}});
    ASSERT_EQ(SD_honbun_load(), 0);
    ASSERT_EQ(SD_honbun_get(0), 0);
    SetSettingInt(kSetCurrentNotebook, 3);  // no such folder
    EXPECT_EQ(SD_honbun_load(), 5000);
    EXPECT_EQ(SD_honbun_info(5), 0);
    EXPECT_EQ(SD_honbun_info(2), -1);
    // With a count of 0, row 0 is already out of range, although it was readable before the failed
    // load.
    EXPECT_EQ(SD_honbun_get(0), 5020);
}

TEST_F(SdHonbunTest, InfoKinds)
{
    Notebook(1, {{"A", 0, 1}, {"B", kStatusDeleted, 2}}, true);
    ASSERT_EQ(SD_honbun_load(), 0);
    EXPECT_EQ(SD_honbun_info(0), reinterpret_cast<intptr_t>(SD_honbun_table()));
    EXPECT_EQ(SD_honbun_info2(8), reinterpret_cast<intptr_t>(SD_honbun_table()));
    EXPECT_EQ(SD_honbun_info(1), reinterpret_cast<intptr_t>(SD_honbun_editcursor()->Entries()));
    EXPECT_EQ(SD_honbun_info2(1), reinterpret_cast<intptr_t>(SD_honbun_listcursor()->Entries()));
    EXPECT_EQ(SD_honbun_info(5), 2);
    EXPECT_EQ(SD_honbun_info(6), 1);
    EXPECT_EQ(SD_honbun_info(3), 0);
    // Asking for kind 7 uses up the mark set by SetReindexMark: the first call gives 1, the second
    // 0.
    EXPECT_EQ(SD_honbun_info(7), 1);
    EXPECT_EQ(SD_honbun_info(7), 0);
    EXPECT_EQ(SD_honbun_info(9), 0);
    ASSERT_EQ(SD_honbun_get(0), 0);
    ASSERT_EQ(SD_honbun_kosin(kSetFieldAuthor, "x"), 0);
    EXPECT_EQ(SD_honbun_info(4), 1);
    // The edit marks the edit cursor alone; the list cursor keeps its own flag.
    EXPECT_EQ(SD_honbun_info2(4), 0);
    // A null row pointer is accepted when the caller does not need the row number. The write
    // raises kind 3 from 0 to 1, and SD_honbun_clearindexdirty lowers it again.
    ASSERT_EQ(SD_honbun_set(kWriteOverwrite, nullptr), 0);
    EXPECT_EQ(SD_honbun_info(3), 1);
    SD_honbun_clearindexdirty();
    EXPECT_EQ(SD_honbun_info(3), 0);
}

TEST_F(SdHonbunTest, DataChangedFlag)
{
    Notebook(1, {{"A", 0, 1}, {"B", 0, 2}});
    ASSERT_EQ(SD_honbun_load(), 0);
    CBitSet rows;
    SetBits(rows, {1});
    int32_t first, count;
    // The cases share one table and run in order, so each works on what the earlier ones left. The
    // lambdas capture nothing, which lets them convert to plain function pointers; what they need
    // comes in as arguments.
    const struct {
        const char* what;
        void (*call)(CBitSet*, int32_t*, int32_t*);
        int32_t sets;
    } cases[] = {
        {"kosin", [](CBitSet*, int32_t*, int32_t*) { SD_honbun_get(0); SD_honbun_kosin(kSetFieldText, "x"); }, 0},
        {"to9add", [](CBitSet*, int32_t*, int32_t*) { SD_honbun_to9add(-1, CDateTime(), CDateTime(), "n", "", "", nullptr); }, 0},
        {"to9del", [](CBitSet*, int32_t*, int32_t*) { SD_honbun_to9del(0); }, 0},
        {"set unchanged", [](CBitSet*, int32_t*, int32_t*) { SD_honbun_get2(1); SD_honbun_set2(kWriteOverwrite, nullptr); }, 1},
        {"del", [](CBitSet* r, int32_t*, int32_t*) { SD_honbun_del(r); }, 1},
        {"move", [](CBitSet* r, int32_t* f, int32_t* c) { SD_honbun_move(r, 0, f, c); }, 1},
        {"setstate", [](CBitSet*, int32_t*, int32_t*) { SD_honbun_setstate(3, 2); }, 1},
        {"sort", [](CBitSet*, int32_t*, int32_t*) { SD_honbun_sort(kSortByText, 0); }, 1},
        {"expand", [](CBitSet* r, int32_t*, int32_t*) { SD_honbun_expand(r, 0); }, 0},
        {"purge", [](CBitSet*, int32_t*, int32_t*) { SD_honbun_purge(); }, 0},
    };
    for (const auto& k : cases) {
        // Reset before each call, so that a 1 can come only from the case being run. Writing an
        // unedited record counts as a change, while editing a cursor does not.
        SD_honbun_setchanged(0);
        k.call(&rows, &first, &count);
        EXPECT_EQ(SD_honbun_changed(), k.sets) << k.what;
    }
    SD_honbun_setchanged(1);
    EXPECT_EQ(SD_honbun_changed(), 1);
    EXPECT_EQ(SD_honbun_save(), 0);
    EXPECT_EQ(SD_honbun_info(3), 0);
}

TEST_F(SdHonbunTest, ClearKindOneOnBothCursors)
{
    Notebook(1, {{"A", 0, 1, -2, false, 2, "作者"}});
    ASSERT_EQ(SD_honbun_load(), 0);
    ASSERT_EQ(SD_honbun_get(0), 0);
    ASSERT_EQ(SD_honbun_get2(0), 0);
    ASSERT_EQ(SD_honbun_to9add(-1, CDateTime(2020, 1, 1), CDateTime(), "会", "", "", nullptr), 0);
    // Kind 1 empties the text and drops the row, but keeps author, season and destination entries
    // for the next haiku. SD_honbun_clearall below removes the author as well.
    SD_honbun_clear(1);
    for (bool list : {false, true}) {
        EXPECT_EQ(Text(kColumnText, list), "") << list;
        EXPECT_EQ(Text(kColumnAuthor, list), "作者") << list;
        EXPECT_EQ(Text(kColumnSeasonName, list), "夏") << list;
    }
    char name[16];
    ASSERT_EQ(SD_honbun_to9text(name, sizeof name, 0, kEntryColumnName), 0);
    EXPECT_STREQ(name, "会");
    EXPECT_EQ(SD_honbun_info(2), -1);
    EXPECT_EQ(SD_honbun_info2(2), -1);
    SD_honbun_clearall();
    EXPECT_EQ(Text(kColumnAuthor), "");
}

TEST_F(SdHonbunTest, DerivedWriteShowsTheNewRowOnlyWhenItSucceeds)
{
    Notebook(1, {{"A", 0, 10}, {"B", 0, 11}, {"C", 0, 12}});
    // Large enough that storing the record has to allocate, which gives the failure loop something
    // to hit.
    const std::string memo(300000, 'm');
    bool succeeded = false;
    int failures = 0;
    // Each round lets a later allocation fail, until the write gets through without meeting the
    // failure.
    for (int n = 1; n < 50 && !succeeded; ++n) {
        // Loading again gives each round the same three rows, whatever the round before did in
        // memory.
        ASSERT_EQ(SD_honbun_load(), 0);
        ShowAllHaiku();
        ASSERT_EQ(SD_honbun_get(1), 0);
        ASSERT_EQ(SD_honbun_kosin(kSetFieldMemo, memo.c_str()), 0);
        SD_honbun_setchanged(0);
        int32_t row = -7, code;
        {
            // The inner block ends the forced failure before the checks, which allocate memory
            // themselves.
            HeapFailure failing(n);
            code = SD_honbun_set(kWriteDerived, &row);
        }
        // The flag is raised even when the write fails.
        EXPECT_EQ(SD_honbun_changed(), 1);
        if (code == 0) {
            succeeded = true;
            EXPECT_EQ(row, 2);
            // The derived haiku goes in right behind its parent: parent row 1 gives new row 2, C
            // moves to 3, and the display set grows from {0,1,2} to {0,1,2,3}.
            EXPECT_EQ(Bits(*GetDisplaySet()), (std::vector<int32_t>{0, 1, 2, 3}));
            EXPECT_EQ(Texts(*SD_honbun_table()), (std::vector<std::string>{"A", "B", "B", "C"}));
            continue;
        }
        ++failures;
        // After a failure the caller's row is untouched, no row was added, and the parent is not
        // marked as having a derived haiku.
        EXPECT_EQ(row, -7) << n;
        EXPECT_EQ(Bits(*GetDisplaySet()), (std::vector<int32_t>{0, 1, 2})) << n;
        EXPECT_EQ(SD_honbun_info(5), 3) << n;
        EXPECT_FALSE(SD_honbun_table()->RowHas(1, kHaikuHasDerived)) << n;
    }
    EXPECT_TRUE(succeeded);
    // Guards against a loop that passes because no failure was ever injected.
    EXPECT_GE(failures, 1);
}

TEST_F(SdHonbunTest, WholeTableFunctions)
{
    Notebook(1, {{"A", 0, 1, -2, false, 9, "甲"}, {"N", kStatusNew, -1, -2, false, 9, "乙"}});
    ASSERT_EQ(SD_honbun_load(), 0);
    // The new haiku is found by its text, the indexed one is not.
    EXPECT_EQ(SD_honbun_exists("N"), 1);
    EXPECT_EQ(SD_honbun_exists("A"), 0);
    CZfvTable record;
    EXPECT_EQ(SD_honbun_getrecord(&record, 1), 1);
    EXPECT_STREQ(record.Get(kHaikuText), "N");
    EXPECT_EQ(SD_honbun_getrecord(&record, 2), 0);
    CZfvTable authors;
    SD_honbun_authors(&authors, 1);
    EXPECT_EQ(authors.GetCount(), 1);
    CBitSet drop, inUse, ids, rows;
    SetBits(drop, {});
    SetBits(inUse, {});
    SD_honbun_indexids(&drop, &inUse);
    // The haiku with id 1 sets bit 1; the new one has id -1 and sets none. Mapped back below, id 1
    // gives row 0, so ids and rows must not be mixed up.
    EXPECT_EQ(Bits(inUse), (std::vector<int32_t>{1}));
    SetBits(ids, {});
    SD_honbun_indexedids(&ids);
    SetBits(rows, {});
    SD_honbun_idstorows(&ids, &rows);
    EXPECT_EQ(Bits(rows), (std::vector<int32_t>{0}));
}

}  // namespace
