/*
 * Checks CRadixSorter against orders worked out by hand and against std::stable_sort, for
 * fixed-size records, strings held by pointer or by offset, bytes supplied by a callback, and
 * output written to a file. A key list is a KeySpec array closed by an entry with offset -1. The
 * random tests build an expected order first, then sort the same input and compare; a record or
 * string number that takes no part in the keys makes a lost tie order visible. The in-memory sorts
 * return 1 on success, while the file forms return 0.
 */
#include "base/core/RadixSorter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/core/BufferedIO.h"
#include "platform/fs/FaultSeam.h"
#include "support/TempDir.h"

namespace {

// Orders two records the way a KeySpec list says, written without the plan:
// numbers are read whole, byte strings compared in order.
int compareByKeys(const BYTE* a, const BYTE* b, const std::vector<KeySpec>& keys)
{
    // Keys count in list order: the first one that differs decides, and later ones are reached
    // only on a tie.
    for (const KeySpec& k : keys) {
        int c = 0;
        if (k.kind == 1) {
            c = std::memcmp(a + k.offset, b + k.offset, size_t(k.length));
            // memcmp promises only a sign, so the result is brought to -1, 0 or 1 like the number
            // branches.
            c = c < 0 ? -1 : c > 0 ? 1 : 0;
        } else {
            uint64_t x = 0, y = 0;
            // Reads the number little-endian by starting at its highest offset: the bytes 00 01
            // become 0x0001, then 0x0100, which is 256. At most 8 bytes fit in x and y.
            for (int i = k.length - 1; i >= 0; --i) {
                x = x << 8 | a[k.offset + i];
                y = y << 8 | b[k.offset + i];
            }
            if (k.kind == 0) {
                c = x < y ? -1 : x > y ? 1 : 0;
            } else {
                // Moves the key's top bit to bit 63 and back so that the sign spreads. With length
                // 2 the shift is 48, and 0xFFFE comes back as -2. The length must be 1 to 8, as 0
                // would mean a shift by 64.
                const int shift = 64 - 8 * k.length;
                const int64_t sx = int64_t(x << shift) >> shift, sy = int64_t(y << shift) >> shift;
                c = sx < sy ? -1 : sx > sy ? 1 : 0;
            }
        }
        if (k.descending) c = -c;
        if (c) return c;
    }
    return 0;
}

// The records in the order of a plain stable sort by the keys.
std::vector<BYTE> stableSorted(const std::vector<BYTE>& recs, int32_t count, int32_t size,
                               const std::vector<KeySpec>& keys)
{
    // Sorts record numbers instead of records; starting from 0, 1, 2 and so on, equal keys keep
    // their input order.
    std::vector<int32_t> order(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
        return compareByKeys(&recs[size_t(x) * size], &recs[size_t(y) * size], keys) < 0;
    });
    std::vector<BYTE> sorted;
    for (int32_t i : order) sorted.insert(sorted.end(), &recs[size_t(i) * size], &recs[size_t(i) * size] + size);
    return sorted;
}

std::vector<KeySpec> withEnd(std::vector<KeySpec> keys)
{
    // The sorter receives a bare pointer without a count, so the list itself has to mark its end.
    // compareByKeys uses the vector's size and is given the list without this entry.
    keys.push_back({-1, 0, 0, 0});
    return keys;
}

std::vector<uint32_t> sortU32(std::vector<uint32_t> v, int32_t kind, int32_t desc)
{
    const KeySpec keys[] = {{0, 4, kind, desc}, {-1, 0, 0, 0}};
    CRadixSorter s;
    // The sort works in place on the by-value copy, so a caller can pass the same input again for
    // another kind or direction.
    EXPECT_EQ(s.Sort(reinterpret_cast<BYTE*>(v.data()), int32_t(v.size()), 4, keys), 1);
    return v;
}

TEST(RadixSorter, NumbersOfEachKind)
{
    // 0x80000000 is the largest value unsigned and the smallest signed. 0x100 and 0xFF are stored
    // as 00 01 00 00 and FF 00 00 00, so weighing the lowest address first would swap them.
    const std::vector<uint32_t> v = {0x100, 0xFF, 0x80000000u, 1};
    EXPECT_EQ(sortU32(v, 0, 0), (std::vector<uint32_t>{1, 0xFF, 0x100, 0x80000000u}));
    EXPECT_EQ(sortU32(v, 0, 1), (std::vector<uint32_t>{0x80000000u, 0x100, 0xFF, 1}));
    EXPECT_EQ(sortU32(v, 2, 0), (std::vector<uint32_t>{0x80000000u, 1, 0xFF, 0x100}));
    EXPECT_EQ(sortU32(v, 2, 1), (std::vector<uint32_t>{0x100, 0xFF, 1, 0x80000000u}));
    EXPECT_EQ(sortU32(v, 7, 0), sortU32(v, 2, 0));  // any other kind is signed
}

TEST(RadixSorter, ShortKeysCountAsZeroBytes)
{
    // Byte strings padded with zeros to 3.
    BYTE recs[3][3] = {{0x61, 0x62, 0x63}, {0x61, 0x62, 0}, {0x61, 0, 0}};
    const KeySpec keys[] = {{0, 3, 1, 0}, {-1, 0, 0, 0}};
    CRadixSorter s;
    ASSERT_EQ(s.Sort(&recs[0][0], 3, 3, keys), 1);
    // The explicit length 9 keeps the zero bytes in the expected string; without it the string
    // would end after the first "a".
    EXPECT_EQ(std::string(reinterpret_cast<char*>(recs), 9), std::string("a\0\0ab\0abc", 9));

    const BYTE ab[] = "ab", a[] = "a";
    SortItem items[2] = {{1, 0, 0, ab, 2}, {2, 0, 0, a, 1}};
    const KeySpec k2[] = {{0, 2, 1, 0}, {-1, 0, 0, 0}};
    ASSERT_EQ(s.SortItems(items, 2, k2), 1);
    EXPECT_EQ(items[0].offset, 2u);  // "a": its missing second byte counts as 0
    // Compare is given no key list here; the last one passed to this sorter was k2, with two byte
    // positions.
    EXPECT_EQ(s.Compare(ab, 2, a, 1), 1);
    EXPECT_EQ(s.Compare(a, 1, ab, 2), -1);
    EXPECT_EQ(s.Compare(a, 1, reinterpret_cast<const BYTE*>("a\0"), 2), 0);
}

TEST(RadixSorter, CountsAndLimits)
{
    uint32_t one = 5;
    const KeySpec keys[] = {{0, 4, 0, 0}, {-1, 0, 0, 0}};
    CRadixSorter s;
    EXPECT_EQ(s.Sort(reinterpret_cast<BYTE*>(&one), 1, 4, keys), 1);
    EXPECT_EQ(one, 5u);
    EXPECT_EQ(s.Sort(reinterpret_cast<BYTE*>(&one), 0, 4, keys), 0);

    // Lengths adding up to 5000 give 4095 steps.
    const KeySpec longKeys[] = {{0, 3000, 1, 0}, {0, 2000, 0, 1}, {-1, 0, 0, 0}};
    KeyPlan plan;
    // The first key takes 3000 steps, which leaves 1095 for the second before the limit. The step
    // after the last one holds -1 as the end mark.
    EXPECT_EQ(BuildKeyPlan(&plan, longKeys), 4095);
    EXPECT_EQ(plan.position[4095], -1);
    EXPECT_EQ(plan.position[2999], 2999);
    EXPECT_EQ(plan.position[3000], 1999);  // kind 0: most significant byte first
    // The second key is descending. XOR with 0xFF reverses the order of bytes: 1 becomes 0xFE and
    // 2 becomes 0xFD.
    EXPECT_EQ(plan.mask[3000], 0xFF);

    const KeySpec signedKey[] = {{4, 2, 2, 0}, {-1, 0, 0, 0}};
    EXPECT_EQ(BuildKeyPlan(&plan, signedKey), 2);
    // The key covers bytes 4 and 5, and its most significant byte is at 4 + 2 - 1 = 5. Flipping
    // only that byte's sign bit puts negatives first in unsigned order: 0xFF becomes 0x7F and 0x00
    // becomes 0x80.
    EXPECT_EQ(plan.position[0], 5);
    EXPECT_EQ(plan.mask[0], 0x80);
    EXPECT_EQ(plan.mask[1], 0x00);
}

TEST(RadixSorter, AgreesWithStableSort)
{
    // The fixed seed gives the same rounds on every run, so the round number in a failure message
    // is enough to find its input again.
    std::mt19937 rng(20240601);
    const int32_t size = 16;
    for (int round = 0; round < 400; ++round) {
        const int32_t count = int32_t(rng() % 300) + 1;
        const int alphabet = 1 + int(rng() % 4);  // few values: many ties
        std::vector<BYTE> recs(size_t(count) * size);
        // Gives multiples of 0x55 plus 0 or 1, so both halves of the byte range occur once the
        // alphabet has 3 values. The largest sum, 0xFF + 1, wraps to 0.
        for (size_t i = 0; i < recs.size(); ++i) recs[i] = BYTE((rng() % alphabet) * 0x55 + (rng() % 2));
        // Record number in the last two bytes, outside every key.
        for (int32_t r = 0; r < count; ++r) {
            // Up to 300 records need two bytes: number 299 is stored as 0x2B, 0x01. Records with
            // equal keys thus still differ, and the byte comparison at the end of the round
            // notices if they change places.
            recs[size_t(r) * size + 14] = BYTE(r);
            recs[size_t(r) * size + 15] = BYTE(r >> 8);
        }
        std::vector<KeySpec> keys;
        const int nkeys = 1 + int(rng() % 3);
        for (int k = 0; k < nkeys; ++k) {
            KeySpec ks;
            ks.kind = int32_t(rng() % 3);
            ks.length = ks.kind == 1 ? int32_t(rng() % 6) + 1 : int32_t(rng() % 8) + 1;
            // Keeps the key within bytes 0 to 13, clear of the record number: a length of 8 allows
            // offsets 0 to 6. Keys may overlap one another.
            ks.offset = int32_t(rng() % (14 - ks.length + 1));
            ks.descending = int32_t(rng() % 2);
            keys.push_back(ks);
        }
        // Has to be taken before the sort, which overwrites recs.
        const std::vector<BYTE> expect = stableSorted(recs, count, size, keys);

        const std::vector<KeySpec> list = withEnd(keys);
        CRadixSorter s;
        ASSERT_EQ(s.Sort(recs.data(), count, size, list.data()), 1);
        ASSERT_EQ(recs, expect) << "round " << round;
    }
}

// Byte strings sorted by one byte-string key of `keyLength`: the bytes at
// positions below keyLength, a missing byte counting as 0, ties in their
// first order.
std::vector<int32_t> referenceOrder(const std::vector<std::string>& v, int32_t keyLength, bool descending)
{
    // The cast to BYTE makes values above 0x7F compare as large, whether or not char is signed.
    auto at = [](const std::string& s, int32_t p) { return p < int32_t(s.size()) ? BYTE(s[size_t(p)]) : BYTE(0); };
    std::vector<int32_t> order(v.size());
    for (size_t i = 0; i < v.size(); ++i) order[i] = int32_t(i);
    std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
        for (int32_t p = 0; p < keyLength; ++p) {
            const BYTE a = at(v[size_t(x)], p), b = at(v[size_t(y)], p);
            // Descending turns round the byte comparison but not the ties, which return false
            // either way. A missing byte then comes last: "ab" goes before "a".
            if (a != b) return descending ? a > b : a < b;
        }
        return false;
    });
    return order;
}

TEST(RadixSorter, ItemsAndEntriesAgreeWithStableSort)
{
    struct Case {
        const char* name;
        int32_t count;
        int32_t prefix;     // bytes every string starts with
        int32_t maxTail;    // random bytes after the prefix: 0 .. maxTail
        int32_t alphabet;   // distinct tail bytes
        int32_t keyLength;
        bool descending;
    };
    const Case cases[] = {
        {"one", 1, 0, 5, 4, 8, false},
        {"two equal", 2, 6, 0, 1, 8, true},
        {"two differing past the packed bytes", 2, 9, 2, 3, 60, false},
        {"many equal keys", 3000, 40, 0, 1, 250, false},
        {"ties past eight bytes", 2000, 12, 6, 2, 250, false},
        {"ties past eight bytes, descending", 2000, 12, 6, 2, 250, true},
        {"long shared prefix", 500, 70, 4, 3, 100, true},
        {"key shorter than the strings", 1000, 3, 20, 2, 10, false},
        {"short strings, zeros count", 1500, 0, 9, 3, 16, true},
        {"bytes above 0x7F", 2500, 1, 12, 200, 30, false},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        std::vector<std::string> v(static_cast<size_t>(c.count));
        for (std::string& s : v) {
            s.assign(size_t(c.prefix), '\x83');
            const int32_t tail = c.maxTail ? int32_t(rng() % uint32_t(c.maxTail + 1)) : 0;
            // With 200 tail values the sum can reach 0x107 and wrap, so some strings contain real
            // zero bytes, which must rank the same as missing ones.
            for (int32_t i = 0; i < tail; ++i) s += char(0x40 + rng() % uint32_t(c.alphabet));
        }
        const std::vector<int32_t> expect = referenceOrder(v, c.keyLength, c.descending);
        const KeySpec keys[] = {{0, c.keyLength, 1, c.descending ? 1 : 0}, {-1, 0, 0, 0}};
        CRadixSorter s;

        std::vector<SortItem> items;
        // The items point into the strings of v, so v must not change until they are sorted. The
        // index travels in the first field and gives the resulting order.
        for (size_t i = 0; i < v.size(); ++i)
            items.push_back({uint32_t(i), 0, 0, reinterpret_cast<const BYTE*>(v[i].data()), int32_t(v[i].size())});
        ASSERT_EQ(s.SortItems(items.data(), c.count, keys), 1) << c.name;
        std::vector<int32_t> got;
        for (const SortItem& it : items) got.push_back(int32_t(it.offset));
        EXPECT_EQ(got, expect) << c.name;

        std::string data;
        std::vector<ZfvEntry> entries;
        // Entries store offsets, so data may move in memory as it grows; its address is taken only
        // after the loop.
        for (size_t i = 0; i < v.size(); ++i) {
            entries.push_back({uint32_t(i), uint32_t(data.size()), uint32_t(v[i].size())});
            data += v[i];
        }
        // Uses the sorter that has just sorted the items, so anything left over from that run must
        // not affect this one.
        ASSERT_EQ(s.SortEntries(entries.data(), reinterpret_cast<const BYTE*>(data.data()), c.count, keys), 1)
            << c.name;
        got.clear();
        for (const ZfvEntry& e : entries) got.push_back(int32_t(e.key));
        EXPECT_EQ(got, expect) << c.name;
    }
}

TEST(RadixSorter, ManyRecordsByNumbersAcrossEightByteSteps)
{
    // 24-byte records: a descending 8-byte number, 5 bytes, a signed 4-byte
    // number; the record number last, outside the keys. Few values: ties
    // reach the last key.
    const int32_t size = 24, count = 5000;
    std::mt19937 rng(11);
    std::vector<BYTE> recs(size_t(count) * size);
    for (int32_t r = 0; r < count; ++r) {
        BYTE* p = &recs[size_t(r) * size];
        for (int i = 0; i < 20; ++i) p[i] = BYTE((rng() % 3) * 0x7F);
        std::memcpy(p + 20, &r, 4);
    }
    // The keys make 17 steps. In groups of eight, the signed number is split: three of its bytes
    // fall in steps 13 to 15 and its lowest byte in step 16.
    const std::vector<KeySpec> keys = {{0, 8, 0, 1}, {8, 5, 1, 0}, {13, 4, 2, 0}};
    const std::vector<BYTE> expect = stableSorted(recs, count, size, keys);
    const std::vector<KeySpec> list = withEnd(keys);
    CRadixSorter s;
    ASSERT_EQ(s.Sort(recs.data(), count, size, list.data()), 1);
    EXPECT_EQ(recs, expect);
}

TEST(RadixSorter, EntriesByTheirValues)
{
    const BYTE data[] = "pear\0fig\0apple\0fi";
    // {key, offset, size}: "pear", "fig", "apple", "fi" (no NUL)
    ZfvEntry e[4] = {{0, 0, 5}, {1, 5, 4}, {2, 9, 6}, {3, 15, 2}};
    // The key is longer than any value, so bytes past an entry's size must count as 0 and not be
    // read from the next value in data.
    const KeySpec keys[] = {{0, 60, 1, 0}, {-1, 0, 0, 0}};
    CRadixSorter s;
    ASSERT_EQ(s.SortEntries(e, data, 4, keys), 1);
    EXPECT_EQ(e[0].key, 2u);
    EXPECT_EQ(e[1].key, 3u);  // "fi" before "fig": the missing byte is 0
    EXPECT_EQ(e[2].key, 1u);
    EXPECT_EQ(e[3].key, 0u);
}

TEST(RadixSorter, KeysDifferPassesOverPositionsPastTheLength)
{
    // A 4-byte number key walks positions 3, 2, 1, 0; a 2-byte field stops
    // nowhere: positions 3 and 2 count as 0 in both and are passed over.
    const KeySpec keys[] = {{0, 4, 0, 0}, {-1, 0, 0, 0}};
    CRadixSorter s;
    // KeysDiffer takes no key list, so the keys must be set first.
    s.SetKeys(keys);
    const BYTE a[] = {1, 2}, b[] = {1, 3};
    EXPECT_EQ(s.KeysDiffer(a, b, 2), 1);
    EXPECT_EQ(s.KeysDiffer(a, a, 2), 0);
    // With length 1 only position 0 is compared, and it holds 1 in both fields.
    EXPECT_EQ(s.KeysDiffer(a, b, 1), 0);
}

TEST(RadixSorter, CallbackFormAsksForEveryByte)
{
    std::vector<std::string> words = {"kiku", "ume", "kaki", "ume", "ayame"};
    std::vector<int32_t> idx = {0, 1, 2, 3, 4};
    auto byteOf = [](int32_t i, int32_t p, void* ctx) -> BYTE {
        const auto& w = *static_cast<std::vector<std::string>*>(ctx);
        // The key asks for positions 0 to 7 but the words have 3 to 5 letters, so the callback
        // itself must answer 0 past the end.
        return p < int32_t(w[size_t(i)].size()) ? BYTE(w[size_t(i)][size_t(p)]) : 0;
    };
    const KeySpec keys[] = {{0, 8, 1, 1}, {-1, 0, 0, 0}};
    CRadixSorter s;
    ASSERT_EQ(s.SortByCallback(byteOf, reinterpret_cast<BYTE*>(idx.data()), 5, 4, keys, &words), 1);
    EXPECT_EQ(idx, (std::vector<int32_t>{1, 3, 0, 2, 4}));  // descending, ties stable
}

class RadixSorterFile : public testsupport::TempDirTest {};

TEST_F(RadixSorterFile, SortedRecordsReplaceTheFile)
{
    // The old content is longer than the 12 bytes written next, so any remainder of it would show.
    dir.write("out", std::string(100, 'z'));
    std::vector<uint32_t> v = {30, 10, 20};
    const KeySpec keys[] = {{0, 4, 0, 0}, {-1, 0, 0, 0}};
    CRadixSorter s;
    const std::string path = dir.file("out");
    ASSERT_EQ(s.SortToFile(path.c_str(), reinterpret_cast<BYTE*>(v.data()), 3, 4, keys), 0);
    EXPECT_EQ(v, (std::vector<uint32_t>{30, 10, 20}));  // the array is not changed
    EXPECT_EQ(dir.read("out"), std::string("\x0a\0\0\0\x14\0\0\0\x1e\0\0\0", 12));

    EXPECT_EQ(s.SortToFile(path.c_str(), reinterpret_cast<BYTE*>(v.data()), 1, 4, keys), 0);
    EXPECT_EQ(dir.read("out").size(), 4u);
    // An empty sort returns 1 and a path in a folder that does not exist returns 2, so callers can
    // tell the two apart.
    EXPECT_EQ(s.SortToFile(path.c_str(), reinterpret_cast<BYTE*>(v.data()), 0, 4, keys), 1);
    EXPECT_EQ(s.SortToFile(dir.file("no/such/folder").c_str(), reinterpret_cast<BYTE*>(v.data()), 3, 4, keys), 2);

    // Records known only through callbacks.
    auto byteOf = [](int32_t i, int32_t p, void*) -> BYTE { return BYTE(p == 0 ? 9 - i : 0); };
    auto write = [](CBufferedWriter* w, int32_t i, void*) -> int32_t {
        const char c = char('0' + i);
        return w->Write(&c, 1);
    };
    const KeySpec k1[] = {{0, 1, 1, 0}, {-1, 0, 0, 0}};
    // Records 0 to 3 have the key bytes 9, 8, 7 and 6, so ascending order is 3, 2, 1, 0. There is
    // no record array: the callbacks work from the number alone.
    EXPECT_EQ(s.SortByCallbackToFile(path.c_str(), byteOf, write, nullptr, 4, k1, nullptr), 0);
    EXPECT_EQ(dir.read("out"), "3210");
}

TEST_F(RadixSorterFile, LostLastWriteIsReported)
{
    pfs::fault::Scope seam;
    std::vector<uint32_t> v(100, 7);
    const KeySpec keys[] = {{0, 4, 0, 0}, {-1, 0, 0, 0}};
    CRadixSorter s;
    // Everything fits in the writer's buffer: the one write happens at close.
    pfs::fault::failAt(pfs::fault::Op::Write, 1, 28);
    // The 400 bytes reach the file only at close, so the failure shows only if the result of
    // closing is checked. It has its own code, 3, apart from the 2 for a path that cannot be
    // opened.
    EXPECT_EQ(s.SortToFile(dir.file("out").c_str(), reinterpret_cast<BYTE*>(v.data()), 100, 4, keys), 3);
}

}  // namespace
