/*
 * Checks bit scans over plain byte arrays, the set class built on the same bit order, and the file
 * form of a set. Scan tests compare each result with a bit number worked out by hand, or with -1
 * when there is no such bit. The set tests then cover range checks, combinations, copying and
 * buffer ownership. The file tests write sets or raw bytes into a temporary directory, load them
 * back and compare return codes, with injected faults for the disk errors.
 */
#include "base/core/BitSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TempDir.h"
#include "base/core/WinFile.h"
#include "platform/fs/FaultSeam.h"

namespace {

// Low byte first, so le32(0x20000) gives the bytes 00 00 02 00. Expected headers are built from
// this rather than from the code under test.
std::string le32(uint32_t v)
{
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

std::vector<BYTE> bitsOf(const std::string& pattern)
{
    // "0110..." bit k = pattern[k]; padded with 0 to whole bytes.
    std::vector<BYTE> out((pattern.size() + 7) / 8, 0);
    // Bit 0 is the lowest bit of its byte, so the string reads in the opposite direction to a
    // binary number: "00100100" sets bits 2 and 5 and becomes 0x24.
    for (size_t k = 0; k < pattern.size(); ++k)
        if (pattern[k] == '1') out[k / 8] |= BYTE(1u << (k % 8));
    return out;
}

TEST(BitScans, ForwardAndBackward)
{
    struct Case {
        const char* bits;
        int32_t from;
        int32_t nextSet, nextClear, prevSet, prevClear;
    };
    // The start bit itself counts in both directions: all ones from 3 answers 3 both forward and
    // backward. In the third row bits 2 and 5 are set, so from 3 the next set bit is 5, the
    // previous one is 2, and 3 itself is clear. The last row starts at bit 8 and must step back
    // into the first byte to find 7.
    const Case cases[] = {
        {"00000000", 0, -1, 0, -1, 0},
        {"11111111", 3, 3, -1, 3, -1},
        {"00100100", 3, 5, 3, 2, 3},
        {"0000000000000001", 0, 15, 0, -1, 0},
        {"1000000000000000", 15, -1, 15, 0, 15},
        {"0101010101010101", 8, 9, 8, 7, 8},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> d = bitsOf(c.bits);
        const int32_t n = int32_t(d.size());
        SCOPED_TRACE(c.bits);
        EXPECT_EQ(BitNextSet(d.data(), n, c.from), c.nextSet);
        EXPECT_EQ(BitNextClear(d.data(), n, c.from), c.nextClear);
        // The backward scans take no array size, since they only run from the start bit down to 0;
        // the start must therefore lie inside the array.
        EXPECT_EQ(BitPrevSet(d.data(), c.from), c.prevSet);
        EXPECT_EQ(BitPrevClear(d.data(), c.from), c.prevClear);
    }
}

// Sets longer than one 8-byte word: the forward scans skip whole words and
// must land on the same bit as a bit-by-bit look, past word and byte ends.
TEST(BitScans, ForwardScansAcrossWords)
{
    // 20 bytes are two whole words and a four-byte tail. The chosen bits sit on both sides of byte
    // and word edges, and 159 is the last bit, so starting at bit + 1 = 160 also covers a start
    // just past the end.
    for (int32_t bit : {0, 7, 8, 63, 64, 65, 130, 159}) {
        std::vector<BYTE> set(20, 0x00), clear(20, 0xFF);
        set[size_t(bit / 8)] |= BYTE(1u << (bit % 8));
        clear[size_t(bit / 8)] &= BYTE(~(1u << (bit % 8)));
        for (int32_t from : {0, 1, 9, 64, bit, bit + 1}) {
            SCOPED_TRACE(std::to_string(bit) + " from " + std::to_string(from));
            const int32_t want = from <= bit ? bit : -1;
            EXPECT_EQ(BitNextSet(set.data(), 20, from), want);
            EXPECT_EQ(BitNextClear(clear.data(), 20, from), want);
        }
    }
}

TEST(BitScans, FirstCountAndRuns)
{
    const BYTE a[] = {0xFF, 0xFF, 0x0B};
    // 0x0B is 1011 in binary, so after 16 ones the first clear bit is 16 + 2 = 18, and the count
    // below is 16 + 3 = 19.
    EXPECT_EQ(BitFirstClear(a, 3), 18);
    const BYTE full[] = {0xFF, 0xFF, 0xFF};
    EXPECT_EQ(BitFirstClear(full, 3), -1);
    const BYTE z[] = {0x00, 0x00, 0x10};
    EXPECT_EQ(BitFirstSet(z, 3), 20);
    EXPECT_EQ(BitFirstSet(z, 2), -1);
    EXPECT_EQ(BitCount(a, 3), 19);
    EXPECT_EQ(BitCount(z, 3), 1);

    // bits 0 1 1 0 0 0 1, bit 7 set
    const BYTE run[] = {BYTE(0x02 | 0x04 | 0x40 | 0x80)};
    struct Case {
        int32_t n, expect;
    };
    // The clear bits are 0 and 3 to 5. A run of one fits at 0, a run of three first fits at 3, and
    // no run of four exists.
    for (const Case& c : {Case{1, 0}, Case{3, 3}, Case{4, -1}}) EXPECT_EQ(BitFindFirstClearRun(run, 1, c.n), c.expect) << c.n;
    // A run may end at the array's end.
    const BYTE tail[] = {0xFF, 0x0F};
    EXPECT_EQ(BitFindFirstClearRun(tail, 2, 4), 12);
    EXPECT_EQ(BitFindFirstClearRun(tail, 2, 5), -1);
}

TEST(BitSet, BitsStayInsideTheSet)
{
    CBitSet s(2);
    EXPECT_EQ(s.Set(15), 1);
    EXPECT_EQ(s.GetBuffer()[1], 0x80);
    // Two bytes hold bits 0 to 15, so 16 is the first number out of range. Changes and tests
    // outside the set return 0 and touch nothing.
    for (int32_t bad : {16, -1, 1 << 30}) {
        EXPECT_EQ(s.Set(bad), 0);
        EXPECT_EQ(s.Clear(bad), 0);
        EXPECT_EQ(s.Toggle(bad), 0);
        EXPECT_EQ(s.Test(bad), 0);
    }
    EXPECT_EQ(s.Apply(3, 1), 1);
    EXPECT_EQ(s.Apply(3, 2), 1);
    EXPECT_EQ(s.Test(3), 0);
    EXPECT_EQ(s.Apply(3, 7), 0);
    // Only bit 15 is set here. A backward start beyond the end is pulled back to the last bit
    // instead of being refused. In FindSet the second argument picks the direction: 1 looks
    // forward, 0 backward.
    EXPECT_EQ(s.PrevSet(1000), 15);
    EXPECT_EQ(s.FindSet(0, 1), 15);
    EXPECT_EQ(s.FindSet(14, 0), -1);

    // A set without a buffer answers like an empty one: changes return 0 and scans return -1.
    CBitSet none;
    EXPECT_EQ(none.Set(0), 0);
    EXPECT_EQ(none.Count(), 0);
    EXPECT_EQ(none.NextSet(0), -1);
    EXPECT_EQ(none.FirstClear(), -1);
    EXPECT_EQ(none.SetAll(), 0);
    EXPECT_EQ(none.FindClearRun(1), -1);
    EXPECT_EQ(none.Create(0), 0);
}

TEST(BitSet, FillsAndCombinations)
{
    CBitSet a(4), b(2);
    a.SetAll();
    b.GetBuffer()[0] = 0x0F;
    b.GetBuffer()[1] = 0xF0;
    EXPECT_EQ(a.And(&b), 1);
    EXPECT_EQ(a.GetBuffer()[0], 0x0F);
    EXPECT_EQ(a.GetBuffer()[1], 0xF0);
    EXPECT_EQ(a.GetBuffer()[2], 0xFF);  // beyond the shorter set: unchanged
    EXPECT_EQ(a.GetBuffer()[3], 0xFF);

    struct Case {
        int32_t op;
        BYTE expect;
    };
    // Against 0x0F, the byte 0x3C shows what each code does: 0 copies, 1 is AND (0x0C), 2 is OR
    // (0x3F), 3 is XOR (0x33). The byte is reset each round because Combine changes it in place.
    for (const Case& c : {Case{0, 0x0F}, Case{1, 0x0C}, Case{2, 0x3F}, Case{3, 0x33}}) {
        a.GetBuffer()[0] = 0x3C;
        EXPECT_EQ(a.Combine(&b, c.op), 1);
        EXPECT_EQ(a.GetBuffer()[0], c.expect) << c.op;
    }
    EXPECT_EQ(a.Combine(&b, 4), 0);
    EXPECT_EQ(a.CombineBytes(nullptr, 3, 0), 0);
    EXPECT_EQ(a.CombineBytes(b.GetBuffer(), 0, 0), 0);

    EXPECT_EQ(a.Fill(0), 1);
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Fill(1), 1);
    EXPECT_EQ(a.Count(), 32);
    // Code 2 inverts: all 32 bits were set, so none remain. The refused code 3 leaves the set
    // empty, which the OR below relies on.
    EXPECT_EQ(a.Fill(2), 1);
    EXPECT_EQ(a.FirstSet(), -1);
    EXPECT_EQ(a.Fill(3), 0);

    a |= b;
    EXPECT_EQ(a.Count(), 8);
    a.SetAll();
    EXPECT_EQ(a.AndWith(b), 1);
    // 8 bits survive in the two common bytes, and the two bytes beyond the shorter set keep their
    // 16.
    EXPECT_EQ(a.Count(), 8 + 16);
}

TEST(BitSet, AssignmentSizesASetWithoutBuffer)
{
    CBitSet src(0x20000);
    src.Set(5);
    src.Set(1048575);
    CBitSet dst;
    // The target has no buffer, so assignment gives it one of the source's size. The differing
    // pointers show that the bits are copied, not shared.
    dst = src;
    ASSERT_EQ(dst.GetBytes(), 0x20000);
    EXPECT_EQ(dst.Count(), 2);
    EXPECT_EQ(dst.Test(1048575), 1);
    EXPECT_NE(dst.GetBuffer(), src.GetBuffer());

    // A set with a buffer keeps its size: the common bytes are copied.
    CBitSet small(1);
    small = src;
    EXPECT_EQ(small.GetBytes(), 1);
    EXPECT_EQ(small.Test(5), 1);
}

TEST(BitSet, CallersBuffer)
{
    BYTE mine[3] = {0, 0, 0};
    {
        // The inner block destroys the set before the array is checked. Bit 9 is bit 1 of the
        // second byte, hence 0x02.
        CBitSet s(3, mine);
        EXPECT_EQ(s.GetOwnership(), 2);
        s.Set(9);
    }
    EXPECT_EQ(mine[1], 0x02);  // written through, and not freed
}

class BitSetFile : public testsupport::TempDirTest {};

TEST_F(BitSetFile, SaveWritesHeaderAndBits)
{
    CBitSet s(0x20000);
    s.Set(0);
    s.Set(1048575);
    const std::string path = dir.file("set.bitsw");
    ASSERT_EQ(s.Save(path.c_str()), 0);
    const std::string bytes = dir.read("set.bitsw");
    ASSERT_EQ(bytes.size(), 0x20000u + 16);
    // The header is four 32-bit words, with the byte count of the bits in the third; the bits
    // follow at offset 16.
    EXPECT_EQ(bytes.substr(0, 16), le32(0) + le32(0) + le32(0x20000) + le32(0));
    EXPECT_EQ(BYTE(bytes[16]), 0x01);
    EXPECT_EQ(BYTE(bytes.back()), 0x80);

    CBitSet back;
    ASSERT_EQ(back.Load(path.c_str()), 0);
    EXPECT_EQ(back.GetBytes(), 0x20000);
    EXPECT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Test(1048575), 1);

    CBitSet none;
    EXPECT_EQ(none.Save(path.c_str()), 1);
}

TEST_F(BitSetFile, ReadsEveryFormAndRefusesDamage)
{
    struct Case {
        const char* name;
        std::string bytes;
        int32_t code;
        int32_t setBytes;  // after a successful load
        BYTE firstByte;
    };
    const std::string bits8 = "\x81\x02\x03\x04\x05\x06\x07\x08";
    // A first word of 0 marks the form with a 16-byte header, where a second word of 1 means a
    // big-endian count. Any other first word is itself the byte count, with the bits right behind
    // it at offset 4; bytes past the count are ignored. Code 2 is a file shorter than 16 bytes, 3
    // a zero count, 4 fewer bytes than the count asks for.
    const Case cases[] = {
        {"current form", le32(0) + le32(0) + le32(8) + le32(0) + bits8, 0, 8, 0x81},
        {"big-endian count", le32(0) + le32(1) + std::string("\0\0\0\x08", 4) + le32(0) + bits8, 0, 8,
         0x81},
        {"old form, 20 bytes", le32(4) + "\xAA\xBB\xCC\xDD" + std::string(12, 'x'), 0, 4, 0xAA},
        {"old form, 16 bytes", le32(12) + std::string(12, '\x5A'), 0, 12, 0x5A},
        {"12-byte file", le32(0) + le32(0) + le32(8), 2, 0, 0},
        {"empty file", "", 2, 0, 0},
        {"count 0", le32(0) + le32(0) + le32(0) + le32(0) + bits8, 3, 0, 0},
        {"bits cut short", le32(0) + le32(0) + le32(9) + le32(0) + bits8, 4, 0, 0},
        {"old form cut short", le32(100) + std::string(20, 'q'), 4, 0, 0},
        {"count beyond 2 GB", le32(0) + le32(0) + le32(0xFFFFFFF0u) + le32(0) + bits8, 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("f", c.bytes);
        CBitSet s(1);
        s.Set(3);
        EXPECT_EQ(s.Load(dir.file("f").c_str()), c.code);
        if (c.code == 0) {
            // Unlike assignment, a load replaces the size of a set that already has a buffer.
            EXPECT_EQ(s.GetBytes(), c.setBytes);
            EXPECT_EQ(s.GetBuffer()[0], c.firstByte);
        } else {
            // A refused file leaves the set as it was.
            EXPECT_EQ(s.GetBytes(), 1);
            EXPECT_EQ(s.Test(3), 1);
        }
    }
    CBitSet s;
    EXPECT_EQ(s.Load(dir.file("missing").c_str()), 1);
}

TEST_F(BitSetFile, WriteFailuresAndFullDisk)
{
    pfs::fault::Scope seam;
    CBitSet s(64);
    const std::string path = dir.file("set");

    // Save wants 32 bytes free beyond the bits. With 95 it gives up before creating the file; 96
    // is just enough.
    pfs::fault::setFreeSpace(64 + 31);
    EXPECT_EQ(s.Save(path.c_str()), 5);
    EXPECT_FALSE(dir.exists("set"));
    pfs::fault::setFreeSpace(64 + 32);
    EXPECT_EQ(s.Save(path.c_str()), 0);

    // The first and second write fail with different codes, so a caller can tell how far the save
    // got.
    pfs::fault::failAt(pfs::fault::Op::Write, 1, 28);
    EXPECT_EQ(s.Save(path.c_str()), 3);
    pfs::fault::failAt(pfs::fault::Op::Write, 2, 28);
    EXPECT_EQ(s.Save(path.c_str()), 4);
    pfs::fault::failAt(pfs::fault::Op::Open, 1, 13);
    EXPECT_EQ(s.Save(path.c_str()), 2);
    // Writes a whole file again, so that the failing second read below is the only reason for the
    // load to fail.
    ASSERT_EQ(s.Save(path.c_str()), 0);
    pfs::fault::failAt(pfs::fault::Op::Read, 2, 5);
    CBitSet r;
    EXPECT_EQ(r.Load(path.c_str()), 4);
}

}  // namespace
