/*
 * Sorts tables by their values or by fields of the records stored in them, then searches and
 * rearranges the sorted index. A sort gives the values new keys 0, 1, 2 and so on, and the checks
 * read the outcome through those keys. Equal values must keep their order, so several tests carry
 * a mark, such as an address or a row number, that tells equal entries apart. FindByText needs a
 * table already sorted on the same text offset. The last test works on the index directly, where a
 * refused change must leave all values in place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/core/ZfvTable.h"

namespace {

// A key is {offset, length, 1 for text or 0 for a number, 1 for descending}, and an offset of -1
// ends the list. This one compares at most the first 60 bytes as text.
const KeySpec kText60[] = {{0, 60, 1, 0}, {-1, 0, 0, 0}};

// A table of records; each record's fields are texts under keys 0..n-1.
void addRecord(CZfvTable& t, uint32_t key, const std::vector<std::string>& fields)
{
    CZfvTable rec;
    for (size_t i = 0; i < fields.size(); ++i) rec.SetString(uint32_t(i), fields[i].c_str());
    ASSERT_EQ(t.SetTable(key, &rec), 0);
}

// Looks the field up by its key, not its position. The text is copied into the returned string
// before the local record goes away.
std::string field(const CZfvTable& t, uint32_t key, uint32_t f)
{
    CZfvTable rec;
    if (!t.GetTable(key, &rec)) return "<none>";
    return rec.Get(f);
}

// Works only on a table whose keys run from 0 without gaps, as they do after a sort.
std::vector<std::string> texts(const CZfvTable& t)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < t.GetCount(); ++i) out.push_back(t.Get(uint32_t(i)));
    return out;
}

TEST(ZfvSort, TextValuesByTheirBytes)
{
    CZfvTable t;
    const char* words[] = {"sakura", "ume", "kiku", "ume", "ayame"};
    uint32_t key = 3;
    // The key is raised before use, giving 5, 7, 9, 11 and 13. After the sort the same values must
    // sit under 0 to 4.
    for (const char* w : words) t.SetString(key += 2, w);  // keys with gaps
    // Notes where each value lies in the data block. The two "ume" are entries 1 and 3, and only
    // their addresses can tell them apart later.
    const std::vector<const BYTE*> before = [&] {
        std::vector<const BYTE*> v;
        for (int32_t i = 0; i < t.GetCount(); ++i) v.push_back(t.GetData() + t.GetIndex()->EntryAt(i)->offset);
        return v;
    }();
    ASSERT_EQ(t.Sort(-1, kText60), 1);
    EXPECT_EQ(texts(t), (std::vector<std::string>{"ayame", "kiku", "sakura", "ume", "ume"}));
    // Equal texts keep their order: the first "ume" was stored first.
    EXPECT_EQ(reinterpret_cast<const BYTE*>(t.Get(3)), before[1]);
    EXPECT_EQ(reinterpret_cast<const BYTE*>(t.Get(4)), before[3]);
    // Only the index moved.
    EXPECT_EQ(t.CheckLayout(true), 0);

    // Texts that agree over the first 60 bytes keep their order.
    CZfvTable l;
    // The letters that differ come at byte 61, just past the key length, so "z" stays ahead of
    // "b".
    const std::string head(60, 'a');
    l.SetString(0, (head + "z").c_str());
    l.SetString(1, (head + "b").c_str());
    l.SetString(2, "0");
    ASSERT_EQ(l.Sort(-1, kText60), 1);
    EXPECT_EQ(texts(l), (std::vector<std::string>{"0", head + "z", head + "b"}));

    CZfvTable one;
    one.SetString(77, "only");
    // Even a single value is renumbered: key 77 becomes 0.
    EXPECT_EQ(one.Sort(-1, kText60), 1);
    EXPECT_STREQ(one.Get(0), "only");
    CZfvTable empty;
    empty.Reset();
    // For a created table without entries the two calls differ: Sort returns 0 and SortByFields 1.
    // For a table never created both return 0.
    EXPECT_EQ(empty.Sort(-1, kText60), 0);
    EXPECT_EQ(empty.SortByFields(std::vector<int32_t>{0, -1}.data(), kText60), 1);
    CZfvTable none;
    EXPECT_EQ(none.Sort(-1, kText60), 0);
    EXPECT_EQ(none.SortByFields(std::vector<int32_t>{0, -1}.data(), kText60), 0);
}

TEST(ZfvSort, RecordsByAFieldPosition)
{
    CZfvTable t;
    addRecord(t, 0, {"b", "x", "m"});
    addRecord(t, 1, {"a", "y"});  // no field 2: sorts as empty
    addRecord(t, 2, {"c", "z", "k"});
    CZfvTable emptyRec;
    emptyRec.Reset();
    ASSERT_EQ(t.SetTable(3, &emptyRec), 0);  // a 16-byte value
    // The sort texts are "m", nothing, "k" and nothing. The two records without that position come
    // first in their old order, then "k", then "m".
    ASSERT_EQ(t.Sort(2, kText60), 1);
    EXPECT_EQ(field(t, 0, 0), "a");
    EXPECT_EQ(t.GetSize(1), 16);  // the empty record, after the short one (stable)
    EXPECT_EQ(field(t, 2, 0), "c");
    EXPECT_EQ(field(t, 3, 0), "b");

    // Positions, not keys: a record whose keys skip 2 and 3 has key 4 at
    // position 2.
    CZfvTable s;
    for (const char* v : {"q", "a"}) {
        CZfvTable rec;
        rec.SetString(0, "id");
        rec.SetString(1, "x");
        rec.SetString(4, v);
        // The current count serves as the next free key, because records are only appended here.
        s.SetTable(uint32_t(s.GetCount()), &rec);
    }
    ASSERT_EQ(s.Sort(2, kText60), 1);
    CZfvTable r;
    s.GetTable(0, &r);
    EXPECT_STREQ(r.Get(4), "a");

    // Descending numbers in a field.
    CZfvTable n;
    for (uint32_t v : {5u, 300u, 7u}) {
        CZfvTable rec;
        rec.Set(0, 4, &v);
        n.SetTable(uint32_t(n.GetCount()), &rec);
    }
    // The same four-byte field as a number, with the last flag set for descending order.
    const KeySpec desc[] = {{0, 4, 0, 1}, {-1, 0, 0, 0}};
    ASSERT_EQ(n.Sort(0, desc), 1);
    std::vector<uint32_t> got;
    for (uint32_t k = 0; k < 3; ++k) {
        CZfvTable rec;
        n.GetTable(k, &rec);
        uint32_t v;
        rec.GetCopy(0, &v);
        got.push_back(v);
    }
    EXPECT_EQ(got, (std::vector<uint32_t>{300, 7, 5}));
}

TEST(ZfvSort, SeveralFieldsInTurn)
{
    struct Row {
        std::string f0, f1, f2, f3;
    };
    const std::vector<Row> rows = {
        {"r0", "b", "-", "2"}, {"r1", "a", "-", "1"}, {"r2", "c", "-", "2"},
        {"r3", "a", "-", "2"}, {"r4", "b", "-", "1"}, {"r5", "a", "-", "1"},
    };
    CZfvTable t;
    for (size_t i = 0; i < rows.size(); ++i)
        addRecord(t, uint32_t(i), {rows[i].f0, rows[i].f1, rows[i].f2, rows[i].f3});
    // The first field listed weighs most, and -1 ends the list. Rows with "1" in field 3 come
    // first, r1, r5 and r4, since field 1 puts a before b; the rows with "2" follow as r3, r0, r2.
    const int32_t fields[] = {3, 1, -1};
    ASSERT_EQ(t.SortByFields(fields, kText60), 1);
    std::vector<std::string> order;
    for (uint32_t k = 0; k < rows.size(); ++k) order.push_back(field(t, k, 0));
    // By field 3, then field 1; full ties (r1, r5) keep their order.
    EXPECT_EQ(order, (std::vector<std::string>{"r1", "r5", "r4", "r3", "r0", "r2"}));
    EXPECT_EQ(t.CheckLayout(true), 0);
}

TEST(ZfvSort, SecondFieldKeepsTheFirstLevelOrder)
{
    // A 4-byte number key over 2-byte fields: the plan starts at positions 3
    // and 2, past the fields' length. The first level must still separate
    // 0x0102 from 0x0201.
    CZfvTable t;
    // In memory on a little-endian machine 0x0201 is 01 02 and 0x0102 is 02 01. Going by the first
    // byte alone would reverse them, so the high byte has to take part in the comparison.
    const uint16_t first[] = {0x0201, 0x0102, 0x0201, 0x0102};
    const uint16_t second[] = {1, 9, 0, 5};
    for (int i = 0; i < 4; ++i) {
        CZfvTable rec;
        rec.Set(0, 2, &first[i]);
        rec.Set(1, 2, &second[i]);
        t.SetTable(uint32_t(i), &rec);
    }
    const KeySpec num[] = {{0, 4, 0, 0}, {-1, 0, 0, 0}};
    const int32_t fields[] = {0, 1, -1};
    ASSERT_EQ(t.SortByFields(fields, num), 1);
    std::vector<std::pair<uint16_t, uint16_t>> got;
    for (uint32_t k = 0; k < 4; ++k) {
        CZfvTable rec;
        t.GetTable(k, &rec);
        uint16_t a, b;
        rec.GetCopy(0, &a);
        rec.GetCopy(1, &b);
        got.emplace_back(a, b);
    }
    EXPECT_EQ(got, (std::vector<std::pair<uint16_t, uint16_t>>{{0x0102, 5}, {0x0102, 9}, {0x0201, 0}, {0x0201, 1}}));
}

TEST(ZfvSort, SortByFieldsAgreesWithStableSort)
{
    // A fixed seed repeats the same rows on every run, so a failing round can be reproduced.
    std::mt19937 rng(108);
    for (int round = 0; round < 20; ++round) {
        CZfvTable t;
        std::vector<std::vector<std::string>> rows;
        for (int i = 0; i < 200; ++i) {
            std::vector<std::string> r;
            // One or two copies of a, b or c allow only six different texts, so 200 rows produce
            // plenty of ties.
            for (int f = 0; f < 3; ++f) r.push_back(std::string(1 + rng() % 2, char('a' + rng() % 3)));
            // Field 3 holds the original row number and is never sorted on. Comparing it at the
            // end therefore checks the order of ties too.
            r.push_back(std::to_string(i));
            rows.push_back(r);
            addRecord(t, uint32_t(i), r);
        }
        // Both levels may draw the same field; the second then decides nothing and ties must still
        // keep their order.
        const int32_t fields[] = {int32_t(rng() % 3), int32_t(rng() % 3), -1};
        ASSERT_EQ(t.SortByFields(fields, kText60), 1);
        std::vector<std::vector<std::string>> expect = rows;
        std::stable_sort(expect.begin(), expect.end(), [&](const auto& a, const auto& b) {
            for (int l = 0; l < 2; ++l) {
                const std::string& x = a[size_t(fields[l])];
                const std::string& y = b[size_t(fields[l])];
                if (x != y) return x < y;
            }
            return false;
        });
        for (uint32_t k = 0; k < 200; ++k) ASSERT_EQ(field(t, k, 3), expect[k][3]) << "round " << round;
    }
}

TEST(ZfvSort, FindByText)
{
    // Records whose text starts at offset 8 of the value.
    CZfvTable t;
    const char* names[] = {"aki", "fuyu", "haru", "natsu"};
    for (uint32_t i = 0; i < 4; ++i) {
        // Eight filler digits precede the name, so a search that ignored the offset would compare
        // these instead.
        std::string v(8, char('0' + i));
        v += names[i];
        v += '\0';
        t.Set(i + 10, int32_t(v.size()), v.data());
    }
    // With five bytes it has no text at offset 8 and sorts first, taking key 0. The four names
    // move to keys 1 to 4.
    t.Set(20, 5, "short");  // not above the offset: before every text
    ASSERT_EQ(t.Sort(-1, std::vector<KeySpec>{{8, 30, 1, 0}, {-1, 0, 0, 0}}.data()), 1);
    struct Case {
        const char* text;
        int32_t code;
        uint32_t key;
    };
    // Code 0 is an exact hit, 1 gives the key of the first greater text and 2 means that every
    // text is smaller. The key is left alone for 2, so 999 survives. The empty text finds key 1,
    // so the short value does not count as equal to it.
    const Case cases[] = {
        {"haru", 0, 3},
        {"aki", 0, 1},
        {"b", 1, 2},      // between aki and fuyu: the key of fuyu
        {"zzz", 2, 999},  // after the last
        {"har", 1, 3},    // a shorter text is not found
        {"harux", 1, 4},  // nor a longer one
        {"", 1, 1},
    };
    for (const Case& c : cases) {
        uint32_t key = 999;
        EXPECT_EQ(t.FindByText(c.text, 8, &key), c.code) << c.text;
        EXPECT_EQ(key, c.key) << c.text;
    }

    // A value that ends without its NUL is not a longer text.
    CZfvTable u;
    u.Set(0, 2, "ab");
    uint32_t key = 9;
    // The end of the value acts like a NUL: "ab" is smaller than "abc", and an exact search for
    // "ab" still succeeds.
    EXPECT_EQ(u.FindByText("abc", 0, &key), 2);
    EXPECT_EQ(u.FindByText("ab", 0, &key), 0);
    CZfvTable none;
    EXPECT_EQ(none.FindByText("a", 0, &key), 2);
}

TEST(ZfvSort, SwapAndReorder)
{
    auto make = [] {
        auto t = std::make_unique<CZfvTable>();
        // Each value is its own starting key written as text, so the lists below show directly
        // where a value came from.
        for (uint32_t k = 9; k < 14; ++k) t->SetString(k, std::to_string(k).c_str());
        return t;
    };
    struct Case {
        uint32_t first, n;
        std::vector<uint32_t> keys;
        int32_t result;
        std::vector<std::string> after;  // values of keys 9..13
    };
    // Place i of the range receives the value that was under keys[i]: {12, 10, 11} puts "12" under
    // key 10. A range of one key succeeds without its list being looked at, hence the 99. The last
    // range would run past the largest 32-bit key and is refused.
    const Case cases[] = {
        {10, 3, {12, 10, 11}, 1, {"9", "12", "10", "11", "13"}},
        {9, 5, {13, 12, 11, 10, 9}, 1, {"13", "12", "11", "10", "9"}},
        {10, 1, {99}, 1, {"9", "10", "11", "12", "13"}},
        {10, 3, {12, 12, 11}, 0, {"9", "10", "11", "12", "13"}},  // not a permutation
        {10, 3, {12, 10, 13}, 0, {"9", "10", "11", "12", "13"}},  // outside the range
        {12, 3, {12, 13, 14}, 0, {"9", "10", "11", "12", "13"}},  // key 14 missing
        {0xFFFFFFFEu, 3, {0, 1, 2}, 0, {"9", "10", "11", "12", "13"}},
    };
    for (const Case& c : cases) {
        auto t = make();
        EXPECT_EQ(t->GetIndex()->Reorder(c.first, c.n, c.keys.data()), c.result) << c.first << "/" << c.n;
        std::vector<std::string> got;
        for (uint32_t k = 9; k < 14; ++k) got.push_back(t->Get(k));
        EXPECT_EQ(got, c.after) << c.first << "/" << c.n;
        EXPECT_EQ(t->CheckLayout(true), 0);
    }
    auto t = make();
    EXPECT_EQ(t->GetIndex()->SwapValues(9, 13), 1);
    EXPECT_STREQ(t->Get(9), "13");
    EXPECT_STREQ(t->Get(13), "9");
    // Swapping a key with itself succeeds only if the key exists; the empty index below returns 0
    // for the same request.
    EXPECT_EQ(t->GetIndex()->SwapValues(9, 9), 1);
    EXPECT_EQ(t->GetIndex()->SwapValues(9, 99), 0);
    CZfvIndex empty;
    EXPECT_EQ(empty.SwapValues(1, 1), 0);
    EXPECT_EQ(empty.Reorder(0, 2, std::vector<uint32_t>{1, 0}.data()), 0);
}

}  // namespace
