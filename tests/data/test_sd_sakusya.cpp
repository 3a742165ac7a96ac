// The author list: the merge of the notebooks' author files, the author
// file written from the open notebook, and the cursor operations.
#include "data/sd_sakusya.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "data/HaikuTable.h"
#include "data/NotebookList.h"
#include "data/SD_honbun.h"
#include "platform/fs/FaultSeam.h"
#include "tests/data/HaikuTestUtil.h"
#include "tests/data/StoreTestUtil.h"

namespace {

struct Author {
    int32_t row;
    std::string name;
};

class SakusyaTest : public ::testing::Test {
protected:
    void SetUp() override { SD_sakusya_empty(); }
    void TearDown() override { SD_sakusya_empty(); }

    std::string Folder(int32_t number)
    {
        char name[16];
        std::snprintf(name, sizeof name, "%05d", number);
        return std::string(GetSettingText(kSetDataFolder)) + "/" + name;
    }
    // A notebook folder with a haiku table, a title of the given year and,
    // unless authors is null, an author file.
    void Notebook(int32_t number, int year, const std::vector<Author>* authors)
    {
        const std::string folder = Folder(number);
        ASSERT_TRUE(pfs::makeDirs(folder));
        CZfvTable haiku;
        ASSERT_EQ(haiku.Save((folder + "/俳句.dat").c_str(), 0), 0);
        ASSERT_TRUE(pfs::writeFile(folder + "/db_title.dat", "句帳#!" + std::to_string(year) + ".01.01"));
        if (!authors) return;
        CZfvTable table;
        CKeyList list;
        list.Attach(&table);
        for (const Author& a : *authors) ASSERT_EQ(list.Add(a.row, number, a.name.c_str()), 1);
        ASSERT_EQ(table.Save((folder + "/作者.dat").c_str(), 0), 0);
    }
    std::vector<std::string> Names()
    {
        const CZfvTable* t = reinterpret_cast<const CZfvTable*>(SD_sakusya_info(0));
        std::vector<std::string> out;
        for (int32_t r = 0; r < int32_t(SD_sakusya_info(5)); ++r) out.push_back(t->Get(uint32_t(r)));
        return out;
    }
    static std::string Text2()
    {
        std::string s;
        EXPECT_EQ(SD_sakusya_naiyo2(s, 0), 0);
        return s;
    }

    storetest::ProgramFolder folder;
};

}  // namespace

TEST_F(SakusyaTest, MergeOfAllNotebooks)
{
    // Listed by date: notebook 5 (2020) before notebook 2 (2021), 7 (2022)
    // has no author file.
    const std::vector<Author> a5 = {{0, "高浜"}, {3, "正岡"}, {8, "共通"}};
    const std::vector<Author> a2 = {{1, "共通"}, {2, "中村"}, {4, "種田"}};
    Notebook(5, 2020, &a5);
    Notebook(2, 2021, &a2);
    Notebook(7, 2022, nullptr);
    // Notebook 9 (2023) has no haiku: its author file is the empty table
    // its save writes.
    Notebook(9, 2023, nullptr);
    ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    SetSettingInt(kSetCurrentNotebook, 9);
    SD_honbun_table()->Create();
    ASSERT_EQ(SD_sakusya_save(9), 0);
    EXPECT_EQ(storetest::ReadBytes((Folder(9) + "/作者.dat").c_str()), std::string("zfv2\0\0\0\0\0\0\0\0\0\0\0\0", 16));
    int32_t firstListed = -1;
    ASSERT_EQ(GetNotebookAttr(&firstListed, 0, kNotebookAttrNumber, sizeof firstListed), 1);
    ASSERT_EQ(firstListed, 5);

    ASSERT_EQ(SD_sakusya_load(), 0);
    // Once each; by notebook number, then row: 共通 keeps notebook 5's entry.
    EXPECT_EQ(Names(), (std::vector<std::string>{"中村", "種田", "高浜", "正岡", "共通"}));
    EXPECT_EQ(SD_sakusya_info(5), 5);
    EXPECT_EQ(SD_sakusya_info(3), 0);
    EXPECT_EQ(SD_sakusya_info2(2), -1);
}

// An author file that does not read adds nothing and the merge goes on
// with the other notebooks, so one damaged notebook never stops another
// from opening; the cursors are emptied as after every rebuild.
TEST_F(SakusyaTest, ADamagedFileAddsNothing)
{
    const std::vector<Author> a1 = {{0, "一茶"}};
    const std::vector<Author> a3 = {{0, "芭蕉"}, {2, "去来"}};
    const std::vector<Author> a4 = {{1, "蕪村"}};
    const struct Case {
        const char* what;
        std::function<void(const std::string& path)> damage;
    } kCases[] = {
        {"not a record table", [](const std::string& path) { ASSERT_TRUE(pfs::writeFile(path, "this is not a record table")); }},
        {"cut in half",
         [](const std::string& path) {
             const std::string whole = storetest::ReadBytes(path.c_str());
             ASSERT_TRUE(pfs::writeFile(path, whole.substr(0, whole.size() / 2)));
         }},
        {"emptied", [](const std::string& path) { ASSERT_TRUE(pfs::writeFile(path, "")); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        SD_sakusya_empty();
        Notebook(1, 2020, &a1);
        Notebook(3, 2021, &a3);
        Notebook(4, 2022, &a4);
        ASSERT_EQ(LoadNotebookList(-1, -1), 1);
        ASSERT_EQ(SD_sakusya_load(), 0);
        EXPECT_EQ(Names(), (std::vector<std::string>{"一茶", "芭蕉", "去来", "蕪村"}));
        ASSERT_EQ(SD_sakusya_get2(0), 0);

        c.damage(Folder(3) + "/作者.dat");
        EXPECT_EQ(SD_sakusya_load(), 0);
        EXPECT_EQ(Names(), (std::vector<std::string>{"一茶", "蕪村"}));
        EXPECT_EQ(SD_sakusya_info2(2), -1);
    }
}

TEST_F(SakusyaTest, SaveWritesTheNotebooksAuthors)
{
    Notebook(0, 2020, nullptr);
    ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    SetSettingInt(kSetCurrentNotebook, 0);
    haikutest::Fill(*SD_honbun_table(), {{"一", kStatusNew, -1, -2, false, 1, "蕪村"},
                                         {"二", kStatusIndexed, 4, -2, false, 1, "蕪村"},
                                         {"三", kStatusIndexed, 5, -2, false, 1, "蕪村"}});
    ASSERT_EQ(SD_sakusya_set2(0, "typed"), 0);
    ASSERT_EQ(SD_sakusya_put2(1, nullptr), 0);
    EXPECT_EQ(SD_sakusya_info(3), 1);
    ASSERT_EQ(SD_sakusya_save(0), 0);
    EXPECT_EQ(SD_sakusya_info(3), 0);
    const std::string path = Folder(0) + "/作者.dat";
    EXPECT_FALSE(pfs::exists(path + "_$$$"));
    CZfvTable file;
    ASSERT_EQ(file.Load(path.c_str()), 0);
    ASSERT_EQ(file.GetCount(), 1);
    int32_t row = -1, value = -1;
    std::memcpy(&row, file.Get(0), 4);
    std::memcpy(&value, file.Get(0) + 4, 4);
    EXPECT_EQ(row, 1);  // the first haiku of status 0
    EXPECT_EQ(value, 0);
    EXPECT_STREQ(file.Get(0) + 8, "蕪村");

    // A failed save leaves the old file whole.
    const std::string before = storetest::ReadBytes(path.c_str());
    haikutest::Fill(*SD_honbun_table(), {{"四", kStatusIndexed, 6, -2, false, 1, "芭蕉"}});
    {
        pfs::fault::Scope seam;
        pfs::fault::failAt(pfs::fault::Op::Rename, 1, EIO);
        EXPECT_EQ(SD_sakusya_save(0), 5010);
    }
    {
        pfs::fault::Scope seam;
        pfs::fault::failAt(pfs::fault::Op::Write, 3, ENOSPC);
        EXPECT_EQ(SD_sakusya_save(0), 5013);
    }
    EXPECT_EQ(storetest::ReadBytes(path.c_str()), before);
    EXPECT_FALSE(pfs::exists(path + "_$$$"));
    ASSERT_EQ(SD_sakusya_save(0), 0);
    ASSERT_EQ(file.Load(path.c_str()), 0);
    EXPECT_STREQ(file.Get(0) + 8, "芭蕉");
    SD_honbun_table()->Create();
}

TEST_F(SakusyaTest, CursorsAndPut)
{
    for (const char* n : {"甲", "乙", "丙"}) {
        SD_sakusya_clear2();
        ASSERT_EQ(SD_sakusya_set2(0, n), 0);
        ASSERT_EQ(SD_sakusya_put2(1, nullptr), 0);
    }
    // get2 of the row cursor 2 holds reads nothing: unsaved text survives.
    ASSERT_EQ(SD_sakusya_get2(1), 0);
    ASSERT_EQ(SD_sakusya_set2(0, "乙改"), 0);
    EXPECT_EQ(SD_sakusya_info2(4), 1);
    EXPECT_EQ(SD_sakusya_get2(1), 0);
    EXPECT_EQ(Text2(), "乙改");
    // put2 with mode 1 appends as the last row; the cursor keeps its row.
    int32_t row = -1;
    ASSERT_EQ(SD_sakusya_put2(1, &row), 0);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(SD_sakusya_info2(2), 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"甲", "乙", "丙", "乙改"}));
    // Mode 0 replaces the cursor's row.
    ASSERT_EQ(SD_sakusya_set2(0, "乙二"), 0);
    ASSERT_EQ(SD_sakusya_put2(0, &row), 0);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"甲", "乙二", "丙", "乙改"}));

    // A missing row leaves the cursor as it was.
    EXPECT_EQ(SD_sakusya_get2(9), 5020);
    EXPECT_EQ(SD_sakusya_info2(2), 1);
    EXPECT_EQ(Text2(), "乙二");
    // Cursor 1 is separate.
    ASSERT_EQ(SD_sakusya_getsorted(2, &row), 0);
    EXPECT_EQ(row, 2);
    std::string t;
    ASSERT_EQ(SD_sakusya_naiyo(t, 0), 0);
    EXPECT_EQ(t, "丙");
    EXPECT_EQ(SD_sakusya_getsorted(4, &row), 5020);
    // clear empties both.
    SD_sakusya_clear();
    EXPECT_EQ(SD_sakusya_info(2), -1);
    EXPECT_EQ(SD_sakusya_info2(2), -1);
    EXPECT_EQ(Text2(), "");
}

TEST_F(SakusyaTest, PartCodesAndSizedRead)
{
    char buf[5];
    EXPECT_EQ(SD_sakusya_naiyo2(buf, sizeof buf, 1), 5030);
    EXPECT_EQ(SD_sakusya_set2(1, "x"), 5040);
    ASSERT_EQ(SD_sakusya_set2(0, "あいうえ"), 0);
    ASSERT_EQ(SD_sakusya_naiyo2(buf, sizeof buf, 0), 0);
    EXPECT_STREQ(buf, "あい");
    EXPECT_EQ(SD_sakusya_info(1), 0);
}

TEST_F(SakusyaTest, DeleteSortFind)
{
    for (const char* n : {"Ｂ", "a", "B", "b"}) {
        SD_sakusya_clear2();
        ASSERT_EQ(SD_sakusya_set2(0, n), 0);
        ASSERT_EQ(SD_sakusya_put2(1, nullptr), 0);
    }
    struct Case {
        const char* name;
        int32_t code;
        int32_t row;
    };
    // Letter case and full-width against half-width are different names.
    const Case cases[] = {{"b", 0, 3}, {"B", 0, 2}, {"Ｂ", 0, 0}, {"ｂ", 5020, -1}, {"A", 5020, -1}};
    for (const Case& c : cases) {
        int32_t row = -1;
        EXPECT_EQ(SD_sakusya_find(c.name, &row), c.code) << c.name;
        EXPECT_EQ(row, c.row) << c.name;
    }
    ASSERT_EQ(SD_sakusya_sort(0), 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"B", "a", "b", "Ｂ"}));
    ASSERT_EQ(SD_sakusya_sort(1), 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Ｂ", "b", "a", "B"}));

    ASSERT_EQ(SD_sakusya_get(0), 0);
    ASSERT_EQ(SD_sakusya_get2(3), 0);
    ASSERT_EQ(SD_sakusya_del(1), 1);  // another row: the cursors stay
    EXPECT_EQ(Names(), (std::vector<std::string>{"Ｂ", "a", "B"}));
    EXPECT_EQ(SD_sakusya_info(2), 0);
    EXPECT_EQ(SD_sakusya_info2(2), 3);
    ASSERT_EQ(SD_sakusya_del(0), 1);  // cursor 1's row: both emptied
    EXPECT_EQ(SD_sakusya_info(2), -1);
    EXPECT_EQ(SD_sakusya_info2(2), -1);
    EXPECT_EQ(SD_sakusya_info(5), 2);
    EXPECT_EQ(SD_sakusya_info(3), 1);
    EXPECT_EQ(SD_sakusya_del(2), 0);
}
