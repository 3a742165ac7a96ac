/*
 * Drives CSortedArray through its public calls and checks return codes, element order and raw
 * bytes. Most cases build a small array, run one call and compare the whole content, so a wrong
 * shift shows up as a wrong string. The array is tried both with a buffer of its own (Setup given
 * nullptr) and with one lent by the caller. The last tests pass it through files in a temporary
 * directory, with faults injected into memory growth and file calls to see what survives a
 * failure.
 */
#include "base/core/SortedArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/core/WinFile.h"
#include "platform/fs/FaultSeam.h"
#include "support/TempDir.h"

namespace {

// An array of one-letter elements, for readable expectations.
struct Letters {
    CSortedArray a{4};
    // Starts with four bytes of room for one-byte elements and a count of zero, then appends each
    // character; index -1 means append. A fifth letter makes the array grow.
    explicit Letters(const char* s)
    {
        a.Setup(nullptr, 4, 1, 0);
        for (; *s; ++s) a.SetAt(-1, s);
    }
    std::string str() const
    {
        std::string out;
        for (int32_t i = 0; i < a.GetCount(); ++i) out += char(*a.GetPtr(i));
        return out;
    }
};

// Copies the key out with memcpy because an element's bytes need not be aligned for a uint32_t.
uint32_t keyAt(const CSortedArray& a, int32_t i)
{
    uint32_t k;
    std::memcpy(&k, a.GetPtr(i), 4);
    return k;
}

// A hit gives the index of the first equal key. A miss gives the index where the key would be
// inserted, with kNotFoundFlag set: in 1, 3, 3, 5 the key 4 belongs at index 3, so 3 |
// kNotFoundFlag is expected.
TEST(SortedArray, FindIntIsALowerBoundOverUnsignedKeys)
{
    CSortedArray a(10);
    ASSERT_EQ(a.FindInt(3, 0), kNotFoundFlag);  // no buffer
    a.Setup(nullptr, 64, 8, 0);
    EXPECT_EQ(a.FindInt(3, 0), kNotFoundFlag);  // empty
    // SetAt appends without sorting, so the keys must be given in ascending unsigned order for the
    // searches below to work.
    for (uint32_t k : {1u, 3u, 3u, 5u, 0x7FFFFFFFu, 0x80000000u}) {
        BYTE e[8] = {};
        std::memcpy(e, &k, 4);
        a.SetAt(-1, e);
    }
    struct Case {
        uint32_t key;
        int32_t expect;
    };
    const Case cases[] = {
        {3, 1},                          // first of equal keys
        {1, 0},
        {4, 3 | kNotFoundFlag},
        {0, 0 | kNotFoundFlag},
        {0x80000000u, 5},                // sorts after 0x7FFFFFFF
        {0xFFFFFFFFu, 6 | kNotFoundFlag},
    };
    for (const Case& c : cases) EXPECT_EQ(a.FindInt(c.key, 0), c.expect) << c.key;
    EXPECT_EQ(a.FindInt(3, 5), kNotFoundFlag);  // key would reach past the element

    const BYTE big[4] = {0x80, 0, 0, 0};
    // Compares one byte at offset 3, which is the most significant byte of a little-endian key.
    // Those bytes run 0, 0, 0, 0, 0x7F, 0x80, so 0x80 is found at index 5.
    EXPECT_EQ(a.FindBytes(big, 1, 3), 5);  // the high byte of 0x80000000
    // Returns the sign of the element against the wanted key. It compares rather than subtracts,
    // since an unsigned difference would wrap.
    auto cmp = [](const BYTE* e, void* ctx) -> int32_t {
        uint32_t k, want = *static_cast<uint32_t*>(ctx);
        std::memcpy(&k, e, 4);
        return k < want ? -1 : k > want ? 1 : 0;
    };
    uint32_t want = 5;
    EXPECT_EQ(a.FindBy(cmp, &want), 3);
    want = 2;
    EXPECT_EQ(a.FindBy(cmp, &want), 1 | kNotFoundFlag);
}

TEST(SortedArray, SetInsertRemoveAndMoves)
{
    Letters l("ABC");
    struct Op {
        const char* what;
        int32_t i;
        int32_t expect;
        const char* after;
    };
    // Each row works on the content the row before it left, so rows cannot be reordered or dropped
    // alone. SetAt returns the index written or -1, while the other calls return 1 or 0. Moving
    // the first element up or the last one down is refused and changes nothing.
    const Op ops[] = {
        {"set", 3, 3, "ABCX"},   // i = count appends
        {"set", 5, -1, "ABCX"},  // beyond the count
        {"set", 1, 1, "AXCX"},
        {"ins", 0, 1, "XAXCX"},
        {"ins", 5, 1, "XAXCXX"},
        {"ins", 7, 0, "XAXCXX"},
        {"rem", 0, 1, "AXCXX"},
        {"rem", 5, 0, "AXCXX"},
        {"up", 1, 1, "XACXX"},
        {"up", 0, 0, "XACXX"},
        {"down", 4, 0, "XACXX"},
        {"down", 1, 1, "XCAXX"},
    };
    const char x = 'X';
    for (const Op& o : ops) {
        int32_t r = 0;
        if (!std::strcmp(o.what, "set")) r = l.a.SetAt(o.i, &x);
        if (!std::strcmp(o.what, "ins")) r = l.a.InsertAt(o.i, &x);
        if (!std::strcmp(o.what, "rem")) r = l.a.RemoveAt(o.i);
        if (!std::strcmp(o.what, "up")) r = l.a.MoveUp(o.i);
        if (!std::strcmp(o.what, "down")) r = l.a.MoveDown(o.i);
        EXPECT_EQ(r, o.expect) << o.what << " " << o.i;
        EXPECT_EQ(l.str(), o.after) << o.what << " " << o.i;
    }
    char out = 0;
    EXPECT_EQ(l.a.GetAt(1, &out), 1);
    EXPECT_EQ(out, 'C');
    EXPECT_EQ(l.a.GetAt(5, &out), 0);
    EXPECT_EQ(l.a.GetPtr(-1), nullptr);

    // Inserting an element of the array itself while it grows.
    Letters g("ABCD");
    ASSERT_EQ(g.a.GetRoom(), 4);
    // The array is full, so this insert has to grow and shift the buffer its source pointer points
    // into. The value must still arrive as 'D'.
    EXPECT_EQ(g.a.InsertAt(0, g.a.GetPtr(3)), 1);
    EXPECT_EQ(g.str(), "DABCD");
}

TEST(SortedArray, CallersBufferDoesNotGrow)
{
    BYTE mine[8] = {'a', 'b', 0, 0, 0, 0, 0, 0};
    CSortedArray a(100);
    // Eight bytes with four-byte elements and one already counted leave room for exactly one more,
    // so the second append and the insert must fail.
    a.Setup(mine, 8, 4, 1);
    const BYTE e[4] = {'x', 'y', 'z', 'w'};
    EXPECT_EQ(a.SetAt(-1, e), 1);
    EXPECT_EQ(a.SetAt(-1, e), -1);
    EXPECT_EQ(a.InsertAt(0, e), 0);
    EXPECT_EQ(a.GetCount(), 2);
    a.Free();
    EXPECT_EQ(mine[4], 'x');  // never freed
}

TEST(SortedArray, MarkModeDefersRemovals)
{
    Letters l("ABCDE");
    l.a.SetMarkMode(1);
    EXPECT_EQ(l.a.RemoveAt(1), 1);
    // Index 3 still means 'D' here, because the marked 'B' has not been taken out and nothing has
    // shifted. Turning the mode off removes both at once.
    EXPECT_EQ(l.a.RemoveAt(3), 1);
    EXPECT_EQ(l.a.GetCount(), 5);
    EXPECT_EQ(l.str(), "ABCDE");  // marked elements are still readable
    l.a.SetMarkMode(0);
    EXPECT_EQ(l.str(), "ACE");
    l.a.SetMarkMode(0);  // not on: nothing
    EXPECT_EQ(l.str(), "ACE");
    EXPECT_EQ(l.a.RemoveAt(0), 1);
    EXPECT_EQ(l.str(), "CE");

    CSortedArray empty;
    empty.SetMarkMode(1);
    // An array without a buffer does not enter mark mode.
    EXPECT_EQ(empty.GetMarkMode(), 0);
}

// The position counts in the order before the move and is clamped to the array; the result is
// where the block starts afterwards. With B and D selected and position 4, the unselected A and C
// lie before it, so the block lands at 2: ACBDE.
TEST(SortedArray, MoveSelectedMovesOneBlock)
{
    struct Case {
        const char* start;
        const char* selected;  // '1' per selected element
        int32_t position;
        const char* after;
        int32_t result;
    };
    const Case cases[] = {
        {"ABCDE", "01010", 4, "ACBDE", 2},
        {"ABCDE", "01010", 0, "BDACE", 0},
        {"ABCDE", "01010", 99, "ACEBD", 3},
        {"ABCDE", "01010", -5, "BDACE", 0},
        {"ABCDE", "10001", 2, "BAECD", 1},
        {"ABCDE", "11111", 3, "ABCDE", 0},
        {"ABCDE", "00000", 3, "ABCDE", 0},
    };
    for (const Case& c : cases) {
        Letters l(c.start);
        CBitSet sel(1);
        for (int i = 0; c.selected[i]; ++i)
            if (c.selected[i] == '1') sel.Set(i);
        EXPECT_EQ(l.a.MoveSelected(&sel, c.position), c.result) << c.selected << " " << c.position;
        EXPECT_EQ(l.str(), c.after) << c.selected << " " << c.position;
    }
    CSortedArray none;
    CBitSet sel(1);
    sel.Set(0);
    EXPECT_EQ(none.MoveSelected(&sel, 0), -1);
}

TEST(SortedArray, FailedGrowthKeepsEveryElement)
{
    CSortedArray a(1000);
    // Sized in bytes, so 5000 four-byte elements fill it exactly and the next addition must grow.
    ASSERT_EQ(a.Setup(nullptr, 5000 * 4, 4, 0), 1);
    for (uint32_t k = 0; k < 5000; ++k) ASSERT_GE(a.SetAt(-1, &k), 0);
    // Fails only requests that grow a block. The checks made while the hook is set are EXPECTs, so
    // a failing one cannot leave the test with the hook still installed.
    MemSetFailHook([](size_t, bool grow) { return grow; });
    const uint32_t k = 77;
    EXPECT_EQ(a.InsertAt(0, &k), 0);
    EXPECT_EQ(a.SetAt(-1, &k), -1);
    MemSetFailHook(nullptr);
    ASSERT_NE(a.GetBuffer(), nullptr);
    ASSERT_EQ(a.GetCount(), 5000);
    for (uint32_t i = 0; i < 5000; ++i) ASSERT_EQ(keyAt(a, int32_t(i)), i);
    EXPECT_EQ(a.InsertAt(0, &k), 1);  // and it grows once memory is back
    EXPECT_EQ(keyAt(a, 0), 77u);
}

TEST(SortedArray, CopyFromIsDeep)
{
    Letters l("ABC");
    CSortedArray b;
    ASSERT_EQ(b.CopyFrom(&l.a), 1);
    EXPECT_EQ(b.GetCount(), 3);
    EXPECT_EQ(b.GetGrowth(), 4);
    *l.a.GetPtr(0) = 'Z';
    EXPECT_EQ(*b.GetPtr(0), 'A');
    CSortedArray none;
    // Copying from an array without a buffer reports 0 and also empties the target.
    EXPECT_EQ(b.CopyFrom(&none), 0);
    EXPECT_EQ(b.GetBuffer(), nullptr);
}

class SortedArrayFile : public testsupport::TempDirTest {};

TEST_F(SortedArrayFile, LoadFileAndSaveFile)
{
    dir.write("ten", "0123456789");
    CSortedArray a;
    ASSERT_EQ(a.LoadFile(dir.file("ten").c_str(), 4), 0);
    // Ten bytes hold two whole four-byte elements; the capacity stays in bytes, and saving writes
    // only the counted eight.
    EXPECT_EQ(a.GetCount(), 2);
    EXPECT_EQ(a.GetCapacity(), 10);
    EXPECT_EQ(std::memcmp(a.GetBuffer() + 8, "89", 2), 0);  // kept, not counted

    ASSERT_EQ(a.SaveFile(dir.file("out").c_str()), 0);
    EXPECT_EQ(dir.read("out"), "01234567");

    dir.write("empty", "");
    struct Case {
        const char* name;
        int32_t code;
    };
    for (const Case& c : {Case{"missing", 1}, Case{"empty", 2}}) {
        EXPECT_EQ(a.LoadFile(dir.file(c.name).c_str(), 4), c.code) << c.name;
        EXPECT_EQ(a.GetCount(), 2) << "a failed load keeps the array";
    }

    CSortedArray none;
    EXPECT_EQ(none.SaveFile(dir.file("x").c_str()), 1);
    none.Setup(nullptr, 16, 4, 0);
    EXPECT_EQ(none.SaveFile(dir.file("x").c_str()), 2);
}

TEST_F(SortedArrayFile, FileFaults)
{
    pfs::fault::Scope seam;
    dir.write("ten", "0123456789");
    CSortedArray a;
    pfs::fault::failAt(pfs::fault::Op::Read, 1, 5);
    EXPECT_EQ(a.LoadFile(dir.file("ten").c_str(), 4), 4);
    EXPECT_EQ(a.GetBuffer(), nullptr);
    ASSERT_EQ(a.LoadFile(dir.file("ten").c_str(), 4), 0);

    pfs::fault::setFreeSpace(8 + 15);
    EXPECT_EQ(a.SaveFile(dir.file("out").c_str()), 5);
    EXPECT_FALSE(dir.exists("out"));
    // Ample space again, so that the next two codes come from the injected open and write faults.
    pfs::fault::setFreeSpace(1 << 20);
    pfs::fault::failAt(pfs::fault::Op::Open, 1, 13);
    EXPECT_EQ(a.SaveFile(dir.file("out").c_str()), 3);
    pfs::fault::failAt(pfs::fault::Op::Write, 1, 28);
    EXPECT_EQ(a.SaveFile(dir.file("out").c_str()), 4);
}

TEST_F(SortedArrayFile, StreamFormWithLength)
{
    Letters l("ABCDE");
    {
        CWinFile f;
        ASSERT_TRUE(f.Open(dir.file("s").c_str(), 3));
        EXPECT_EQ(l.a.WriteTo(&f), 0);
    }
    // A four-byte little-endian length precedes the elements. The explicit size 9 is needed
    // because the literal contains zero bytes.
    EXPECT_EQ(dir.read("s"), std::string("\x05\0\0\0ABCDE", 9));
    CSortedArray b;
    {
        CWinFile f;
        ASSERT_TRUE(f.Open(dir.file("s").c_str(), 2));
        EXPECT_EQ(b.ReadFrom(&f, 1), 0);
    }
    EXPECT_EQ(b.GetCount(), 5);
    EXPECT_EQ(*b.GetPtr(4), 'E');

    struct Case {
        const char* name;
        std::string bytes;
        int32_t code;
    };
    // Bad lengths must be refused without touching the five elements b already holds. The second
    // row announces 16 bytes but only three follow.
    const Case cases[] = {
        {"zero length", std::string("\0\0\0\0", 4), 2},
        {"length beyond the file", std::string("\x10\0\0\0ABC", 7), 4},
        {"huge length", std::string("\xFF\xFF\xFF\xFF", 4), 4},
        {"no length", std::string("\x01", 1), 4},
    };
    for (const Case& c : cases) {
        dir.write("bad", c.bytes);
        CWinFile f;
        ASSERT_TRUE(f.Open(dir.file("bad").c_str(), 2));
        EXPECT_EQ(b.ReadFrom(&f, 1), c.code) << c.name;
        EXPECT_EQ(b.GetCount(), 5) << c.name;
    }
}

}  // namespace
