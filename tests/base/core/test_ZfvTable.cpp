/*
 * Checks a table that maps 32-bit keys to byte values, and the map of free extents that tracks the
 * holes in its data block. Expected images are put together byte by byte with small helpers and
 * compared with what Serialize writes, or fed to it to see what it accepts. Table state is read
 * back through Get and GetSize, while CheckLayout tests the inner structure after changes. Growth
 * failures are forced through the MemPool hook, which must be cleared again before other tests
 * run. A long random run compares the table with a std::map step by step.
 */
#include "base/core/ZfvTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Writes the lowest byte first whatever the host's byte order, so 12 becomes 0C 00 00 00.
std::string le32(uint32_t v)
{
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// Builds the 16-byte header: the tag, the number of values, the number of free extents and the
// length of the data. The rest must follow as entries, then extents, then data. The counts are not
// checked against the rest, which lets a test build an image that contradicts itself.
std::string image(uint32_t n, uint32_t m, uint32_t d, const std::string& rest)
{
    return "zfv2" + le32(n) + le32(m) + le32(d) + rest;
}

// One index entry takes 12 bytes; the offset counts from the start of the data, not of the image.
std::string entry(uint32_t key, uint32_t off, uint32_t size) { return le32(key) + le32(off) + le32(size); }
std::string extent(uint32_t off, uint32_t len) { return le32(off) + le32(len); }

// Asks the found flag rather than the pointer, because Get returns "" for a missing key. The
// length comes from GetSize, so a value stored by SetString compares with its NUL included.
std::string valueOf(const CZfvTable& t, uint32_t key)
{
    int32_t found = 0;
    const char* p = t.Get(key, &found);
    return found ? std::string(p, size_t(t.GetSize(key))) : std::string("<missing>");
}

// A first argument of 1 makes Serialize write. It must fill exactly the bytes that GetImageSize
// announced, so the two methods have to agree.
std::string imageOf(CZfvTable& t)
{
    std::string out(size_t(t.GetImageSize()), '\0');
    EXPECT_EQ(t.Serialize(1, reinterpret_cast<BYTE*>(out.data()), int32_t(out.size())), int32_t(out.size()));
    return out;
}

// A first argument of 0 makes Serialize read. The result is the number of bytes used, or 0 when
// the image is refused. The copy is there because Serialize takes a pointer to writable bytes.
int32_t readImage(CZfvTable& t, const std::string& img)
{
    std::string copy = img;
    return t.Serialize(0, reinterpret_cast<BYTE*>(copy.data()), int32_t(copy.size()));
}

// Fails every slot reallocation while it lives.
struct NoGrowth {
    // Returning the grow flag itself fails growth requests and lets fresh allocations through.
    NoGrowth() { MemSetFailHook([](size_t, bool grow) { return grow; }); }
    // The hook is global, so it is cleared here even when an ASSERT leaves the scope early.
    ~NoGrowth() { MemSetFailHook(nullptr); }
};

TEST(ZfvTable, ValuesAndMissingKeys)
{
    CZfvTable t;
    // Starts at 7 so that the check below proves Get writes 0 for a missing key.
    int32_t found = 7;
    EXPECT_STREQ(t.Get(5, &found), "");
    EXPECT_EQ(found, 0);
    EXPECT_FALSE(t.IsCreated());
    // Set answers 1 for a size of 0, 3 for a null value and 0 when the value was stored.
    EXPECT_EQ(t.Set(1, 0, "x"), 1);
    EXPECT_EQ(t.SetString(1, nullptr), 3);
    EXPECT_EQ(t.Set(1, 3, "abc"), 0);
    EXPECT_TRUE(t.IsCreated());
    EXPECT_EQ(t.GetBlockSize(), 4096);
    EXPECT_EQ(valueOf(t, 1), "abc");
    // The answer is 3 as for a null string, yet the key now exists with 5 bytes, as GetSize
    // confirms.
    EXPECT_EQ(t.Set(2, 5, nullptr), 3);  // reserved
    EXPECT_EQ(t.GetSize(2), 5);
    EXPECT_EQ(t.SetString(3, "haiku"), 0);
    // Five letters and the NUL.
    EXPECT_EQ(t.GetSize(3), 6);
    char buf[8] = {};
    EXPECT_EQ(t.GetCopy(3, buf), 6);
    EXPECT_STREQ(buf, "haiku");
    EXPECT_EQ(t.GetCopy(99, buf), 0);
    EXPECT_EQ(t.GetMaxValueSize(), 6);

    // The same size keeps the place.
    const char* before = t.Get(1);
    // A replacement of equal size is written over the old bytes, so pointers from an earlier Get
    // still point at the value.
    EXPECT_EQ(t.Set(1, 3, "xyz"), 0);
    EXPECT_EQ(t.Get(1), before);
    // Delete answers 1 whether or not the key was there.
    EXPECT_EQ(t.Delete(1), 1);
    EXPECT_EQ(t.Delete(1), 1);
    EXPECT_EQ(t.GetSize(1), 0);
    EXPECT_EQ(t.CheckLayout(true), 0);
}

TEST(ZfvTable, UnsignedKeysAndCounts)
{
    CZfvTable t;
    // Both start at 1 to show that an empty table sets them to 0 instead of leaving them alone.
    uint32_t last = 1;
    int32_t count = 1;
    t.GetCounts(&last, &count);
    EXPECT_EQ(last, 0u);
    EXPECT_EQ(count, 0);
    // These keys lie on both sides of the sign bit. Compared as signed numbers 0xFFFFFFFF would
    // sort before 3 and the last key would come out wrong.
    t.SetString(0xFFFFFFFFu, "a");
    t.SetString(0x7FFFFFFFu, "b");
    t.SetString(3, "c");
    t.GetCounts(&last, &count);
    EXPECT_EQ(last, 0xFFFFFFFFu);
    EXPECT_EQ(count, 3);
    t.GetCounts(nullptr, nullptr);
    EXPECT_EQ(t.ShiftKeys(0), 0);  // 0xFFFFFFFF would carry over to 0
    EXPECT_EQ(valueOf(t, 0xFFFFFFFFu), std::string("a\0", 2));
    t.Delete(0xFFFFFFFFu);
    // Keys from 4 upwards move up by one: 0x7FFFFFFF becomes 0x80000000, while 3 keeps its number.
    EXPECT_EQ(t.ShiftKeys(4), 1);
    EXPECT_EQ(valueOf(t, 0x80000000u), std::string("b\0", 2));
    EXPECT_EQ(valueOf(t, 3), std::string("c\0", 2));
    // Keys are handed out again from 0 in their old order, so 3 becomes 0 and 0x80000000 becomes
    // 1.
    t.Renumber();
    EXPECT_EQ(valueOf(t, 1), std::string("b\0", 2));
}

TEST(ZfvTable, NextFreeKey)
{
    struct Case {
        std::vector<uint32_t> keys;
        int32_t expect;
    };
    // The answer is the lowest unused key: 2 for the gap in {0, 1, 3}, 0 when 0 itself is unused,
    // and the count when there is no gap.
    const Case cases[] = {{{0, 1, 3}, 2}, {{1, 2}, 0}, {{0, 1, 2}, 3}, {{}, 0}};
    for (const Case& c : cases) {
        CZfvTable t;
        for (uint32_t k : c.keys) t.SetString(k, "v");
        EXPECT_EQ(t.NextFreeKey(), c.expect);
        // Matters for the case without keys, where NextFreeKey itself has to create the table.
        EXPECT_TRUE(t.IsCreated());
    }
}

TEST(ZfvTable, GrowthAfterCompaction)
{
    CZfvTable t;
    std::string big(5000, 'q');
    // 5000 bytes do not fit the default block of 4096, so one growth step of 100000 is added.
    ASSERT_EQ(t.Set(0, 5000, big.data()), 0);
    EXPECT_EQ(t.GetBlockSize(), 4096 + 100000);
    std::string huge(200000, 'h');
    // 99096 bytes are free here, and one more step would make 199096, still short of 200000. The
    // block therefore grows by more than its step.
    ASSERT_EQ(t.Set(1, 200000, huge.data()), 0);
    EXPECT_EQ(t.GetBlockSize(), 4096 + 100000 + 200000);
    EXPECT_EQ(valueOf(t, 0), big);
    EXPECT_EQ(t.CheckLayout(true), 0);

    // Holes are compacted away before the block grows.
    CZfvTable c(1000, 100000);
    ASSERT_EQ(c.Create(10, 100, 10, 1000), 0);
    // Ten values of 10 bytes fill the block of 100. Deleting the even keys then frees 50 bytes in
    // five holes of 10, none of which can take the 50-byte value alone.
    for (uint32_t k = 0; k < 10; ++k) c.Set(k, 10, "0123456789");
    for (uint32_t k = 0; k < 10; k += 2) c.Delete(k);
    ASSERT_EQ(c.Set(20, 50, std::string(50, 'z').data()), 0);
    EXPECT_EQ(c.GetBlockSize(), 100);
    EXPECT_EQ(valueOf(c, 9), "0123456789");
    EXPECT_EQ(c.CheckLayout(true), 0);
}

TEST(ZfvTable, FreeSpaceMapTakeAndGive)
{
    // Builds a map from extents listed by rising offset; an index of -1 in SetAt appends. The end
    // is the size of the block that the map describes.
    auto mapOf = [](std::vector<FreeExtent> xs, uint32_t end) {
        auto m = std::make_unique<CFreeSpaceMap>();
        m->Init(10, 10);
        for (const FreeExtent& x : xs) m->SetAt(-1, &x);
        m->SetEnd(end);
        return m;
    };
    // Writes the extents as text, so that a case can state the whole map it expects in one string.
    auto extents = [](const CFreeSpaceMap& m) {
        std::string s;
        for (int32_t i = 0; i < m.GetCount(); ++i)
            s += "{" + std::to_string(m.Extents()[i].offset) + "," + std::to_string(m.Extents()[i].length) + "}";
        return s;
    };
    struct TakeCase {
        uint32_t n;
        int32_t expect;
        const char* after;
    };
    // An exact fit wins: 5 takes {100,5} whole, and 30 takes the first of the two extents of that
    // length. Otherwise the cut comes from the front of a largest extent: 7 passes over {0,10} and
    // turns {20,30} into {27,23}. With no extent long enough the answer is -1 and the map stays as
    // it was.
    for (const TakeCase& c : {TakeCase{5, 100, "{0,10}{20,30}{60,30}"},
                              TakeCase{7, 20, "{0,10}{27,23}{60,30}{100,5}"},
                              TakeCase{31, -1, "{0,10}{20,30}{60,30}{100,5}"},
                              TakeCase{30, 20, "{0,10}{60,30}{100,5}"}}) {
        auto m = mapOf({{0, 10}, {20, 30}, {60, 30}, {100, 5}}, 200);
        EXPECT_EQ(m->Take(c.n), c.expect) << c.n;
        EXPECT_EQ(extents(*m), c.after) << c.n;
    }
    struct GiveCase {
        uint32_t off, len;
        int32_t expect;
        const char* after;
    };
    // Neighbouring extents may stay unjoined: {10,10} touches both sides but merges with the next
    // one alone, leaving {0,10}{10,40}. Giving back {20,3}, which is already free, answers 1 and
    // changes nothing.
    for (const GiveCase& c : {GiveCase{10, 10, 0, "{0,10}{10,40}{80,5}"},  // joins the next only
                              GiveCase{50, 5, 0, "{0,10}{20,35}{80,5}"},  // joins the one before
                              GiveCase{90, 5, 0, "{0,10}{20,30}{80,5}{90,5}"},  // last: appended
                              GiveCase{85, 5, 0, "{0,10}{20,30}{80,5}{85,5}"},  // not joined
                              GiveCase{12, 3, 0, "{0,10}{12,3}{20,30}{80,5}"},
                              GiveCase{20, 3, 1, "{0,10}{20,30}{80,5}"}}) {
        auto m = mapOf({{0, 10}, {20, 30}, {80, 5}}, 100);
        EXPECT_EQ(m->Give(c.off, c.len), c.expect) << c.off;
        EXPECT_EQ(extents(*m), c.after) << c.off;
    }
    auto m = mapOf({{0, 10}, {90, 10}}, 100);
    int32_t bytes, count;
    uint32_t end;
    // The extent that reaches the block's end counts as tail, not as a hole. That leaves one hole,
    // described by 8 bytes in an image, and the used part ends at 90 where the tail starts.
    m->GetStats(&bytes, &count, &end);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(bytes, 8);
    EXPECT_EQ(end, 90u);
    // The block grows from 100 to 150 bytes, so the tail at 90 grows from 10 to 60.
    EXPECT_EQ(m->Extend(150), 1);
    EXPECT_EQ(extents(*m), "{0,10}{90,60}");
    // A map without Init has nothing to hand out, and giving to it is not an error.
    CFreeSpaceMap none;
    EXPECT_EQ(none.Take(1), -1);
    EXPECT_EQ(none.Give(0, 1), 0);
}

TEST(ZfvTable, ImagesOfEmptyTables)
{
    CZfvTable t;
    // A table that was never created still has an image, the bare header with three zeros. Reading
    // that header creates the reader, whereas Copy from such a table answers 0 and creates
    // nothing.
    EXPECT_EQ(t.GetImageSize(), 16);
    EXPECT_EQ(imageOf(t), image(0, 0, 0, ""));
    CZfvTable r;
    EXPECT_EQ(readImage(r, image(0, 0, 0, "")), 16);
    EXPECT_TRUE(r.IsCreated());
    EXPECT_EQ(r.GetCount(), 0);
    CZfvTable c;
    EXPECT_EQ(c.Copy(&t), 0);
    EXPECT_FALSE(c.IsCreated());
}

TEST(ZfvTable, ImageLayoutKeepsHoles)
{
    CZfvTable t;
    ASSERT_EQ(t.Create(4, 64, 4, 64), 0);
    t.Set(5, 4, "aaaa");
    t.Set(6, 4, "bbbb");
    t.Set(7, 4, "cccc");
    // Delete does not clear the bytes, so "bbbb" still shows up in the image's data. The image has
    // 16 + 2 * 12 + 8 + 12 = 60 bytes.
    t.Delete(6);
    // Extents: the hole {4,4} and the tail {12,52}; the tail is not stored.
    const std::string expect =
        image(2, 1, 12, entry(5, 0, 4) + entry(7, 8, 4) + extent(4, 4) + "aaaabbbbcccc");
    EXPECT_EQ(imageOf(t), expect);

    CZfvTable r;
    ASSERT_EQ(readImage(r, expect), int32_t(expect.size()));
    EXPECT_EQ(r.GetBlockSize(), 4096);  // a small image goes into the default block
    EXPECT_EQ(valueOf(r, 7), "cccc");
    EXPECT_EQ(r.CheckLayout(true), 0);
    // The hole survives the round trip, and the larger block leaves no trace because the tail is
    // left out.
    EXPECT_EQ(imageOf(r), expect);
}

TEST(ZfvTable, ImageReaderRefusesDamage)
{
    // Two values of 4 bytes that fill the 8 bytes of data; the cases below depart from this image.
    const std::string good = image(2, 0, 8, entry(1, 0, 4) + entry(2, 4, 4) + "abcdwxyz");
    struct Case {
        const char* name;
        std::string img;
        int32_t length;  // -1: the whole string
    };
    // Some cases aim at checks that are easy to get wrong. 0xFFFFFFFC + 8 wraps to 4 in 32 bits
    // and would pass a plain comparison with the data length of 8. In the overlap out of key
    // order, key 1 holds bytes 3 to 6 and key 2 bytes 0 to 3, so they share byte 3 although the
    // higher key lies first.
    const Case cases[] = {
        {"shorter than the header", "zfv2" + le32(0), -1},
        {"counts beyond the image", image(3, 0, 8, entry(1, 0, 4) + entry(2, 4, 4) + "abcdwxyz"), -1},
        {"cut data", good, int32_t(good.size()) - 1},
        {"keys out of order", image(2, 0, 8, entry(2, 0, 4) + entry(1, 4, 4) + "abcdwxyz"), -1},
        {"same key twice", image(2, 0, 8, entry(1, 0, 4) + entry(1, 4, 4) + "abcdwxyz"), -1},
        {"value past the data", image(2, 0, 8, entry(1, 0, 4) + entry(2, 5, 4) + "abcdwxyz"), -1},
        {"offset wrapping around", image(1, 0, 8, entry(1, 0xFFFFFFFCu, 8) + "abcdwxyz"), -1},
        {"empty value", image(2, 0, 8, entry(1, 0, 4) + entry(2, 4, 0) + "abcdwxyz"), -1},
        {"values overlapping", image(2, 0, 8, entry(1, 0, 5) + entry(2, 4, 4) + "abcdwxyz"), -1},
        {"overlap out of key order", image(2, 0, 8, entry(1, 3, 4) + entry(2, 0, 4) + "abcdwxyz"), -1},
        {"extent over a value", image(1, 1, 8, entry(1, 0, 4) + extent(2, 4) + "abcdwxyz"), -1},
        {"extent past the data", image(1, 1, 8, entry(1, 0, 4) + extent(6, 4) + "abcdwxyz"), -1},
        {"entries without data", image(1, 0, 0, entry(1, 0, 4)), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZfvTable t;
        // A value is present beforehand, so a reader that dropped the old contents before it had
        // checked the whole image would fail below.
        t.SetString(9, "kept");
        std::string copy = c.img;
        const int32_t len = c.length < 0 ? int32_t(copy.size()) : c.length;
        EXPECT_EQ(t.Serialize(0, reinterpret_cast<BYTE*>(copy.data()), len), 0);
        EXPECT_EQ(valueOf(t, 9), std::string("kept\0", 5));
        EXPECT_EQ(t.GetCount(), 1);
    }
    CZfvTable t;
    EXPECT_EQ(readImage(t, good), int32_t(good.size()));
    EXPECT_EQ(valueOf(t, 2), "wxyz");
}

TEST(ZfvTable, NestedTablesAndSelfReferences)
{
    CZfvTable rec;
    rec.SetString(0, "古池や");
    rec.SetString(1, "蛙飛び込む");
    CZfvTable list;
    // The nested table is stored as its image, hence the equal sizes. GetTable answers the bytes
    // it read, or 0 for a missing key.
    ASSERT_EQ(list.SetTable(7, &rec), 0);
    EXPECT_EQ(list.GetSize(7), rec.GetImageSize());
    CZfvTable back;
    EXPECT_EQ(list.GetTable(7, &back), rec.GetImageSize());
    EXPECT_STREQ(back.Get(1), "蛙飛び込む");
    EXPECT_EQ(list.GetTable(8, &back), 0);

    // Storing a table into itself and reading an image out of oneself.
    ASSERT_EQ(rec.SetTable(5, &rec), 0);
    CZfvTable inner;
    ASSERT_GT(rec.GetTable(5, &inner), 0);
    EXPECT_EQ(inner.GetCount(), 2);
    // The image lies in the very block that the read replaces, so that block must not go before
    // the image has been used.
    ASSERT_GT(rec.GetTable(5, &rec), 0);
    EXPECT_EQ(rec.GetCount(), 2);
    EXPECT_STREQ(rec.Get(0), "古池や");

    // A value copied from the same table, across a growth of the block.
    CZfvTable t;
    t.Create(4, 64, 4, 64);
    t.Set(1, 40, std::string(40, 'k').data());
    // 24 of the 64 bytes are free, so the block must grow and may move while the source pointer
    // still points into the old one.
    ASSERT_EQ(t.Set(2, 40, t.Get(1)), 0);
    EXPECT_EQ(valueOf(t, 2), std::string(40, 'k'));
    // The source is the second half of the value being replaced, so its bytes must be kept until
    // they are copied.
    ASSERT_EQ(t.Set(1, 20, t.Get(1) + 20), 0);  // shrinking onto itself
    EXPECT_EQ(valueOf(t, 1), std::string(20, 'k'));

    // Appending a table to itself.
    CZfvTable a;
    a.SetString(0, "x");
    a.SetString(1, "y");
    // The copies go under the keys 2 and 3. A count of 4 shows that values added on the way are
    // not appended again.
    ASSERT_EQ(a.AppendValues(&a), 1);
    EXPECT_EQ(a.GetCount(), 4);
    EXPECT_STREQ(a.Get(3), "y");
    CZfvTable none;
    EXPECT_EQ(a.AppendValues(&none), 0);
}

TEST(ZfvTable, AppendModeAppendsAndStaysSorted)
{
    CZfvTable t;
    // Rising keys can go straight to the end of the index in this mode; the lower keys set after
    // the loop must still find their old entries.
    t.SetAppendMode(1);
    for (uint32_t k = 0; k < 1000; ++k) ASSERT_EQ(t.SetString(k, "値"), 0);
    // A key that is not new is looked up instead of appended twice.
    ASSERT_EQ(t.SetString(10, "十"), 0);
    ASSERT_EQ(t.SetString(5, "five"), 0);
    EXPECT_EQ(t.GetCount(), 1000);
    EXPECT_STREQ(t.Get(10), "十");
    EXPECT_EQ(t.CheckLayout(false), 0);
}

TEST(ZfvTable, FailedGrowthKeepsTheTable)
{
    CZfvTable t;
    std::string v(3000, 'v');
    ASSERT_EQ(t.Set(0, 3000, v.data()), 0);
    ASSERT_EQ(t.Set(1, 3000, v.data()), 0);  // the block is now a slot of 104096 bytes
    const int32_t block = t.GetBlockSize();
    // Adds values until the block grows once more: 34 values of 3000 bytes fit into 104096, and
    // the 35th needs the next step. About 99096 bytes are free afterwards, too few for the 200000
    // asked for below.
    for (uint32_t k = 2; t.GetBlockSize() == block; ++k) ASSERT_EQ(t.Set(k, 3000, v.data()), 0);
    const std::string before = imageOf(t);
    {
        NoGrowth failing;
        const std::string bigger(200000, 'B');
        // Neither a new key nor a replacement may leave traces when the growth fails: key 1000
        // must stay missing, and key 1 must keep its 3000 bytes.
        EXPECT_EQ(t.Alloc(1000, 200000), nullptr);
        // A larger value under an existing key: the old value stays.
        EXPECT_EQ(t.Set(1, 200000, bigger.data()), 1);
    }
    EXPECT_EQ(valueOf(t, 1), v);
    EXPECT_EQ(valueOf(t, 0), v);
    EXPECT_EQ(t.GetSize(1000), 0);
    EXPECT_EQ(t.CheckLayout(true), 0);
    for (uint32_t k = 0; k < uint32_t(t.GetCount()); ++k) EXPECT_EQ(valueOf(t, k), v) << k;
    (void)before;
}

TEST(ZfvTable, FailedIndexGrowthKeepsEveryKey)
{
    CZfvTable t;
    for (uint32_t k = 0; k < 2000; ++k) ASSERT_EQ(t.SetString(k, "k"), 0);
    {
        NoGrowth failing;
        int32_t failed = 0;
        // Stops at the first refusal. Keys run from 0 without gaps, so the count gives the range
        // of keys to check below.
        for (uint32_t k = 2000; k < 10000 && !failed; ++k) failed = t.SetString(k, "k") != 0;
        EXPECT_TRUE(failed);
    }
    EXPECT_GE(t.GetCount(), 2000);
    for (uint32_t k = 0; k < uint32_t(t.GetCount()); ++k) ASSERT_STREQ(t.Get(k), "k") << k;
    EXPECT_EQ(t.CheckLayout(true), 0);
}

// Every operation against a std::map, with the layout checked after each.
TEST(ZfvTable, AgreesWithAMap)
{
    // A fixed seed repeats the same operations, so a failure can be found again by its round and
    // step.
    std::mt19937 rng(1102);
    for (int round = 0; round < 30; ++round) {
        // Steps of 3 entries and 64 bytes make growth frequent, the large steps make it rare, and
        // the two remainders mix them across rounds.
        CZfvTable t(round % 2 ? 1000 : 3, round % 3 ? 100000 : 64);
        std::map<uint32_t, std::string> oracle;
        // With 20 keys most operations hit existing values; with 300 the index gets longer.
        const uint32_t keySpace = round % 4 == 0 ? 20 : 300;
        for (int step = 0; step < 800; ++step) {
            const uint32_t key = rng() % keySpace;
            // The ranges below give each operation its share, such as 45 in 100 for Set. A copy
            // drawn while the map is empty falls through to Delete.
            const int op = int(rng() % 100);
            if (op < 45) {
                size_t size = 1 + rng() % (rng() % 8 == 0 ? 2000 : 60);
                // Reuses the old size now and then, which random sizes would seldom hit, to reach
                // the replacement in place.
                if (oracle.count(key) && rng() % 3 == 0) size = oracle[key].size();
                std::string v(size, '\0');
                for (char& c : v) c = char('a' + rng() % 26);
                ASSERT_EQ(t.Set(key, int32_t(size), v.data()), 0);
                oracle[key] = v;
            } else if (op < 55 && !oracle.empty()) {
                // Copy one value of the table to another key.
                auto it = oracle.begin();
                std::advance(it, rng() % oracle.size());
                const uint32_t from = it->first;
                ASSERT_EQ(t.Set(key, int32_t(it->second.size()), t.Get(from)), 0);
                oracle[key] = oracle[from];
            } else if (op < 75) {
                ASSERT_EQ(t.Delete(key), 1);
                oracle.erase(key);
            } else if (op < 80) {
                ASSERT_EQ(t.Compact(), 0);
                // Packed: at most one free extent, at the end of the block.
                const CFreeSpaceMap* m = t.GetFreeMap();
                ASSERT_LE(m->GetCount(), 1);
                if (m->GetCount() == 1) {
                    ASSERT_EQ(m->Extents()[0].offset + m->Extents()[0].length, uint32_t(t.GetBlockSize()));
                }
            } else if (op < 85) {
                // Growth steps unlike those of the source, since an image must not depend on them.
                CZfvTable r(7, 100);
                const std::string img = imageOf(t);
                ASSERT_EQ(readImage(r, img), int32_t(img.size()));
                ASSERT_EQ(r.CheckLayout(true), 0);
                ASSERT_EQ(r.GetCount(), int32_t(oracle.size()));
                for (auto& kv : oracle) ASSERT_EQ(valueOf(r, kv.first), kv.second);
                if (rng() % 2) {
                    // The following steps then run on a table that came from an image, with the
                    // reader's growth steps of 7 and 100.
                    ASSERT_EQ(t.Copy(&r), 1);
                }
            } else if (op < 90) {
                CZfvTable holder;
                ASSERT_EQ(holder.SetTable(key, &t), 0);
                CZfvTable r;
                ASSERT_GT(holder.GetTable(key, &r), 0);
                ASSERT_EQ(r.GetCount(), int32_t(oracle.size()));
                for (auto& kv : oracle) ASSERT_EQ(valueOf(r, kv.first), kv.second);
            } else if (op < 95) {
                int32_t found = -1;
                t.Get(key, &found);
                ASSERT_EQ(found, oracle.count(key) ? 1 : 0);
            } else {
                BYTE* p = t.Alloc(key, int32_t(1 + rng() % 100));
                ASSERT_NE(p, nullptr);
                const int32_t size = t.GetSize(key);
                // Alloc leaves the filling to the caller, who writes through the pointer before
                // the next change to the table.
                std::memset(p, 'Z', size_t(size));
                oracle[key] = std::string(size_t(size), 'Z');
            }
            ASSERT_EQ(t.CheckLayout(true), 0) << "round " << round << " step " << step;
            ASSERT_EQ(t.GetCount(), int32_t(oracle.size()));
        }
        for (auto& kv : oracle) ASSERT_EQ(valueOf(t, kv.first), kv.second) << kv.first;
        uint32_t last;
        int32_t count;
        t.GetCounts(&last, &count);
        ASSERT_EQ(count, int32_t(oracle.size()));
        if (!oracle.empty()) {
            // An empty map has no last key, so there is nothing to compare then.
            ASSERT_EQ(last, oracle.rbegin()->first);
        }
    }
}

TEST(ZfvTable, CreateAndReset)
{
    CZfvTable t;
    // Zero for the index size or for the data growth is refused with 1.
    EXPECT_EQ(t.Create(0, 10, 1, 1), 1);
    EXPECT_EQ(t.Create(10, 10, 1, 0), 1);
    ASSERT_EQ(t.Create(10, 100, 5, 50), 0);
    EXPECT_EQ(t.GetIndexGrowth(), 5);
    t.SetString(1, "a");
    // Reset empties the table but keeps its block, which becomes one free extent.
    t.Reset();
    EXPECT_EQ(t.GetCount(), 0);
    EXPECT_EQ(t.GetBlockSize(), 100);
    EXPECT_EQ(t.GetFreeMap()->GetCount(), 1);
    t.Free();
    EXPECT_FALSE(t.IsCreated());
    // After Free the former size of 100 is forgotten, and Reset creates the table with the default
    // block.
    t.Reset();
    EXPECT_EQ(t.GetBlockSize(), 4096);
}

TEST(ZfvTable, CopyIsDeep)
{
    CZfvTable a(10, 500);
    a.SetString(1, "one");
    a.SetAppendMode(1);
    CZfvTable b;
    ASSERT_EQ(b.Copy(&a), 1);
    EXPECT_EQ(b.GetIndexGrowth(), 10);
    EXPECT_EQ(b.GetDataGrowth(), 500);
    EXPECT_EQ(b.GetAppendMode(), 1);
    // "two" is as long as "one" and overwrites it in place, so a block shared by both tables would
    // show up in b.
    a.SetString(1, "two");
    EXPECT_STREQ(b.Get(1), "one");
}

}  // namespace
