/*
 * Loads prepared table files into CZfvTable, saves tables and inspects the bytes, and checks the
 * keystream behind the scrambled form. Loading is tested on good files of each form and on damaged
 * ones, where the error code tells which part was refused and the table must keep its former
 * contents. Saving is tested by comparing with a prepared file, by reading fields at fixed offsets
 * and by loading the result again. The failure tests inject disk and memory errors, and they must
 * lift them again before the next step that is meant to succeed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/core/Scramble.h"
#include "base/core/WinFile.h"
#include "base/core/ZfvTable.h"
#include "platform/fs/FaultSeam.h"
#include "support/TempDir.h"

// Fixtures: packed by tools/make_zfv_fixtures.py, independently of the writer.

namespace {

std::string fixture(const char* name) { return std::string(KESTRIN_FIXTURE_DIR) + "/zfv/" + name; }

// Takes the length from GetSize, so a value with NUL bytes inside comes back whole. The found
// flag, not the pointer, decides whether the key exists.
std::string valueOf(const CZfvTable& t, uint32_t key)
{
    int32_t found = 0;
    const char* p = t.Get(key, &found);
    return found ? std::string(p, size_t(t.GetSize(key))) : std::string("<missing>");
}

// Copies instead of casting because fields may lie at unaligned offsets, such as 22 in the
// scrambled form. The bytes are read in the order of the host.
uint32_t rd32(const std::string& s, size_t at)
{
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

TEST(ZfvFile, ReadsEachForm)
{
    // One table goes through all the loads, so each load also has to replace everything the
    // previous file left behind.
    CZfvTable t;
    ASSERT_EQ(t.Load(fixture("v2_basic.zfv").c_str()), 0);
    EXPECT_EQ(t.GetCount(), 3);
    EXPECT_STREQ(t.Get(0), "spring");
    // The largest 32-bit key is an ordinary key, and the value begins with a NUL, so its length
    // has to be given.
    EXPECT_EQ(valueOf(t, 0xFFFFFFFFu), std::string("\0\1\2", 3));
    CZfvTable rec;
    ASSERT_GT(t.GetTable(5, &rec), 0);
    EXPECT_STREQ(rec.Get(0), "古池や");
    EXPECT_STREQ(rec.Get(1), "蛙飛び込む");
    EXPECT_EQ(t.CheckLayout(true), 0);

    ASSERT_EQ(t.Load(fixture("v2_holes.zfv").c_str()), 0);
    EXPECT_EQ(t.GetBlockSize(), 20);
    EXPECT_EQ(t.GetFreeMap()->GetCount(), 2);
    EXPECT_EQ(valueOf(t, 3), "ijklm");
    EXPECT_EQ(t.CheckLayout(true), 0);
    // The holes are used: a 3-byte value fits the second one exactly.
    ASSERT_EQ(t.Set(9, 3, "xyz"), 0);
    // The address shows that the value went to offset 12, inside the block, and was not appended
    // at its end, offset 20.
    EXPECT_EQ(t.Get(9), reinterpret_cast<const char*>(t.GetData()) + 12);

    ASSERT_EQ(t.Load(fixture("v3_wrap.zfv").c_str()), 0);
    EXPECT_STREQ(t.Get(0), "scrambled!!");
    EXPECT_STREQ(t.Get(1), "plain?");

    ASSERT_EQ(t.Load(fixture("v2_empty.zfv").c_str()), 0);
    // An empty file of this form leaves the table not created, whereas the older form below gives
    // a created table with a 4096-byte block.
    EXPECT_FALSE(t.IsCreated());

    ASSERT_EQ(t.Load(fixture("zf_slots.zfv").c_str()), 0);
    // Slot numbers become keys, and an unused slot gives no entry: keys 0 and 2 exist and key 1 is
    // missing. The block holds just "hello" and "abc", 5 + 3 = 8 bytes.
    EXPECT_EQ(t.GetCount(), 2);
    EXPECT_EQ(valueOf(t, 0), "hello");
    EXPECT_EQ(valueOf(t, 1), "<missing>");
    EXPECT_EQ(valueOf(t, 2), "abc");
    EXPECT_EQ(t.GetBlockSize(), 8);
    EXPECT_EQ(t.GetFreeMap()->GetCount(), 0);
    EXPECT_EQ(t.CheckLayout(true), 0);

    // Bytes between old values are reclaimed by the first compaction.
    ASSERT_EQ(t.Load(fixture("zf_gap.zfv").c_str()), 0);
    EXPECT_EQ(t.Compact(), 0);
    EXPECT_EQ(t.CheckLayout(true), 0);
    EXPECT_EQ(valueOf(t, 1), "xyz");
    ASSERT_EQ(t.Set(2, 2, "!!"), 0);
    // The two new bytes found room in the reclaimed space, so the block did not have to grow.
    EXPECT_EQ(t.GetBlockSize(), 8);

    for (const char* name : {"zf_empty.zfv", "ZFV2_is_zf.zfv"}) {
        ASSERT_EQ(t.Load(fixture(name).c_str()), 0) << name;
        EXPECT_TRUE(t.IsCreated()) << name;  // the default table
        EXPECT_EQ(t.GetBlockSize(), 4096) << name;
        EXPECT_EQ(t.GetCount(), 0) << name;
    }
}

TEST(ZfvFile, RefusesCutAndDamagedFiles)
{
    struct Case {
        const char* file;
        int32_t code;
    };
    // Codes in the twenties stand for a cut header or data block, the thirties for the index and
    // the forties for the free extents, with separate numbers for the plain and scrambled forms.
    // Code 50 refuses the entries, 51 the extents and 52 the slots of the oldest form. Counts too
    // large for the file give 30, just like a cut index.
    const Case cases[] = {
        {"cut_9.bin", 20},
        {"cut_v2_10.bin", 21},
        {"cut_v2_index.bin", 30},
        {"cut_v2_extents.bin", 40},
        {"cut_v2_data.bin", 22},
        {"cut_v3_header.bin", 23},
        {"cut_v3_index.bin", 31},
        {"cut_v3_extents.bin", 41},
        {"cut_v3_data.bin", 24},
        {"cut_zf_slots.bin", 25},
        {"cut_zf_data.bin", 26},
        {"counts_beyond_file.bin", 30},
        {"magic_unknown.bin", 2},
        {"magic_case.bin", 2},
        {"zf_noindex.zfv", 5},
        {"bad_keys_order.bin", 50},
        {"bad_key_twice.bin", 50},
        {"bad_value_outside.bin", 50},
        {"bad_value_empty.bin", 50},
        {"bad_values_overlap.bin", 50},
        {"bad_entries_no_data.bin", 50},
        {"bad_extent_outside.bin", 51},
        {"bad_extent_over_value.bin", 51},
        {"bad_extents_order.bin", 51},
        {"bad_v3_keys_order.bin", 50},
        {"bad_zf_slot_outside.bin", 52},
        {"bad_zf_overlap.bin", 52},
        {"no_such_file.zfv", 1},
    };
    for (const Case& c : cases) {
        // Growths, append mode and a value are set beforehand, so a load that changes the table
        // before it has accepted the file shows up in one of the checks below.
        CZfvTable t(10, 200);
        t.SetString(42, "before");
        t.SetAppendMode(1);
        EXPECT_EQ(t.Load(fixture(c.file).c_str()), c.code) << c.file;
        // A failed load leaves the table as it was.
        EXPECT_STREQ(t.Get(42), "before") << c.file;
        EXPECT_EQ(t.GetCount(), 1) << c.file;
        EXPECT_EQ(t.GetIndexGrowth(), 10) << c.file;
        EXPECT_EQ(t.GetAppendMode(), 1) << c.file;
    }
}

TEST(ZfvFile, LoadedTableKeepsItsGrowths)
{
    CZfvTable t(7, 333);
    ASSERT_EQ(t.Load(fixture("zf_slots.zfv").c_str()), 0);
    EXPECT_EQ(t.GetIndexGrowth(), 7);
    EXPECT_EQ(t.GetDataGrowth(), 333);
    ASSERT_EQ(t.Set(10, 1, "x"), 0);
    // The loaded block is full with 8 bytes, so one more byte makes it grow by one whole step, to
    // 341.
    EXPECT_EQ(t.GetBlockSize(), 8 + 333);
}

TEST(ZfvFile, PeekFile)
{
    // The 9s are markers: a failed peek must write zeros, not leave the variables as they were.
    uint32_t last = 9;
    int32_t count = 9;
    CZfvTable::PeekFile(fixture("v2_basic.zfv").c_str(), &last, &count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(last, 0xFFFFFFFFu);
    CZfvTable::PeekFile(fixture("v2_empty.zfv").c_str(), &last, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(last, 0u);
    last = 9;
    count = 9;
    CZfvTable::PeekFile(fixture("missing.zfv").c_str(), &last, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(last, 0u);
    // The count pointer may be null when only the last key is wanted.
    CZfvTable::PeekFile(fixture("counts_beyond_file.bin").c_str(), &last, nullptr);
    EXPECT_EQ(last, 0u);  // the entry is not in the file
}

class ZfvSave : public testsupport::TempDirTest {};

TEST_F(ZfvSave, WritesTheFileByteForByte)
{
    CZfvTable t;
    t.SetString(1, "first");
    t.SetString(2, "second");
    t.Set(0x80000000u, 2, "\x01\x02");
    const std::string path = dir.file("t.zfv");
    ASSERT_EQ(t.Save(path.c_str(), 0), 0);
    EXPECT_EQ(dir.read("t.zfv"), testsupport::readFile(fixture("v2_saved.zfv")));

    // After deletions the file is compacted: M = 0, D = what remains, the
    // values in their old relative order.
    CZfvTable u;
    // Keys 0 to 5 get "aaa" to "fff" in order, so the data block later shows which values survived
    // and in what sequence.
    for (uint32_t k = 0; k < 6; ++k) u.Set(k, 3, std::string(3, char('a' + k)).data());
    u.Delete(1);
    u.Delete(4);
    ASSERT_EQ(u.Save(path.c_str(), 0), 0);
    const std::string f = dir.read("t.zfv");
    // A 16-byte header, four entries of 12 bytes and 12 bytes of data make 76. No free extents
    // follow the entries, since the compacted table has none.
    ASSERT_EQ(f.size(), 16u + 4 * 12 + 12);
    EXPECT_EQ(f.substr(0, 4), "zfv2");
    EXPECT_EQ(rd32(f, 4), 4u);
    EXPECT_EQ(rd32(f, 8), 0u);
    EXPECT_EQ(rd32(f, 12), 12u);
    EXPECT_EQ(f.substr(16 + 48), "aaacccdddfff");
    // Entry 3 starts at 16 + 3 * 12 = 52 with its key, and its offset follows 4 bytes later. Three
    // values of 3 bytes come before it, hence 9.
    EXPECT_EQ(rd32(f, 16 + 36), 5u);  // the last key
    EXPECT_EQ(rd32(f, 16 + 40), 9u);  // its offset

    // A table that was never filled still saves as a bare header with zero counts. Loading that
    // into a table in use must turn it back into one that is not created.
    CZfvTable none;
    ASSERT_EQ(none.Save(path.c_str(), 0), 0);
    EXPECT_EQ(dir.read("t.zfv"), std::string("zfv2\0\0\0\0\0\0\0\0\0\0\0\0", 16));
    CZfvTable back;
    back.SetString(0, "x");
    ASSERT_EQ(back.Load(path.c_str()), 0);
    EXPECT_FALSE(back.IsCreated());
}

TEST_F(ZfvSave, ScrambledFileRoundTrip)
{
    CZfvTable t;
    // Longer than 65536 bytes, so the keystream position wraps at least once inside the data.
    std::string big(70000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7);
    t.Set(0, int32_t(big.size()), big.data());
    t.SetString(1, "春の海");
    const std::string path = dir.file("s.zfv");
    ASSERT_EQ(t.Save(path.c_str(), 1), 0);
    const std::string f = dir.read("s.zfv");
    ASSERT_EQ(f.substr(0, 4), "zfv3");
    const uint32_t seed = rd32(f, 16);
    EXPECT_GE(seed, 32u);
    EXPECT_LE(seed, 403u);
    // Two bytes, low one first. The cast to BYTE keeps a byte of 0x80 or more from being
    // sign-extended.
    const uint16_t start = uint16_t(BYTE(f[20]) | BYTE(f[21]) << 8);
    // Entries are plain; the data block is scrambled from `start` on.
    EXPECT_EQ(rd32(f, 22), 0u);
    // The header is 22 bytes long here, and two entries of 12 bytes follow, so the data starts at
    // 46. Scrambling it again with the stored seed and start restores it.
    std::string data = f.substr(22 + 24);
    ScrambleBuffer(reinterpret_cast<BYTE*>(data.data()), int32_t(data.size()), seed, start);
    EXPECT_EQ(data.substr(0, big.size()), big);

    CZfvTable back;
    ASSERT_EQ(back.Load(path.c_str()), 0);
    EXPECT_EQ(valueOf(back, 0), big);
    EXPECT_STREQ(back.Get(1), "春の海");
}

TEST_F(ZfvSave, FailuresAndFullDisk)
{
    pfs::fault::Scope seam;
    CZfvTable t;
    t.SetString(0, "keep me");
    t.SetString(1, "and me");
    const std::string path = dir.file("t.zfv");
    ASSERT_EQ(t.Save(path.c_str(), 0), 0);
    const std::string good = dir.read("t.zfv");

    // The shortage is noticed before the old file is opened for writing, which is why its bytes
    // are still intact.
    pfs::fault::setFreeSpace(uint64_t(t.GetImageSize()) + 15);
    EXPECT_EQ(t.Save(path.c_str(), 0), 5);
    EXPECT_EQ(dir.read("t.zfv"), good);  // untouched
    // Room is given back so that the cases below fail at the injected call and not for lack of
    // space.
    pfs::fault::setFreeSpace(1 << 20);

    struct Case {
        pfs::fault::Op op;
        int n;
        int32_t code;
        int32_t scramble;
    };
    // The writes go header, index, data, and a failed data write has its own code. With free
    // extents in the table the data would not be the third write.
    const Case cases[] = {
        {pfs::fault::Op::Open, 1, 1, 0},
        {pfs::fault::Op::Write, 1, 2, 0},  // header
        {pfs::fault::Op::Write, 2, 2, 0},  // index
        {pfs::fault::Op::Write, 3, 4, 0},  // data (no free extents to write)
        {pfs::fault::Op::Write, 3, 4, 1},
    };
    for (const Case& c : cases) {
        pfs::fault::failAt(c.op, c.n, 28);
        EXPECT_EQ(t.Save(path.c_str(), c.scramble), c.code) << int(c.op) << " " << c.n;
        pfs::fault::reset();
        pfs::fault::setFreeSpace(1 << 20);
    }
    // A table with a hole compacts before it writes.
    t.Delete(0);
    ASSERT_EQ(t.Save(path.c_str(), 0), 0);
    CZfvTable back;
    ASSERT_EQ(back.Load(path.c_str()), 0);
    EXPECT_STREQ(back.Get(1), "and me");

    // The first read fails with its own code, while the third gives 30, the code a cut index has
    // as well. Neither may disturb the loaded table.
    pfs::fault::failAt(pfs::fault::Op::Read, 1, 5);
    EXPECT_EQ(back.Load(path.c_str()), 10);
    pfs::fault::failAt(pfs::fault::Op::Read, 3, 5);
    EXPECT_EQ(back.Load(path.c_str()), 30);
    EXPECT_STREQ(back.Get(1), "and me");
}

TEST_F(ZfvSave, ATableThatCannotBeCompactedIsNotWritten)
{
    CZfvTable t;
    t.SetString(0, "gone");
    t.SetString(1, "kept");
    t.Delete(0);  // a hole: the save must compact
    const std::string path = dir.file("t.zfv");
    ASSERT_EQ(t.Save(path.c_str(), 0), 0);
    const std::string good = dir.read("t.zfv");

    // The free map has lost its array and no memory is left to set it up
    // again: every pool block is taken and no new slot is given.
    t.GetFreeMap()->Free();
    std::vector<BYTE*> held;
    // Takes blocks until the usage count reaches the size of the pool; the blocks are kept so that
    // they can be returned afterwards.
    for (int32_t pool = 0; pool < kMemPoolBlocks;) {
        held.push_back(MemAlloc(16));
        MemGetUsage(&pool, nullptr);
    }
    // Returning true makes the request fail, which closes the way around the exhausted pool.
    MemSetFailHook([](size_t, bool) { return true; });
    const int32_t code = t.Save(path.c_str(), 0);
    // The hook is removed and the blocks are freed before anything is checked, because the second
    // save needs memory for its compaction.
    MemSetFailHook(nullptr);
    for (BYTE* b : held) MemFree(b);
    EXPECT_EQ(code, 50);
    EXPECT_EQ(dir.read("t.zfv"), good);  // the old file is left as it was

    ASSERT_EQ(t.Save(path.c_str(), 0), 0);  // with memory back it compacts and saves
    CZfvTable back;
    ASSERT_EQ(back.Load(path.c_str()), 0);
    EXPECT_STREQ(back.Get(1), "kept");
}

TEST(Scramble, KeystreamOfTheFormula)
{
    // The generator's first outputs for seed 1 are 41, 18467, 6334, 26500,
    // 19169: their low bytes are the keystream.
    BYTE b[5] = {};
    ScrambleBuffer(b, 5, 1, 0);
    EXPECT_EQ(std::vector<BYTE>(b, b + 5), (std::vector<BYTE>{0x29, 0x23, 0xBE, 0x84, 0xE1}));

    // Positions wrap: 10 bytes from 65530 are 65530..65535 then 0..3.
    BYTE whole[65536] = {};
    ScrambleBuffer(whole, 65536, 77, 0);
    BYTE part[10] = {};
    // The result is the number of bytes handled, 10, and not the next position, which would be 4
    // after the wrap.
    EXPECT_EQ(ScrambleBuffer(part, 10, 77, 65530), 10);
    EXPECT_EQ(std::memcmp(part, whole + 65530, 6), 0);
    EXPECT_EQ(std::memcmp(part + 6, whole, 4), 0);

    // Twice restores; a new seed gives another stream.
    BYTE text[] = "閑さや岩にしみ入る蝉の声";
    std::string before(reinterpret_cast<char*>(text), sizeof text);
    // The two passes with seed 201 cancel each other, and the last pass with 200 undoes the first.
    // The length includes the closing NUL.
    ScrambleBuffer(text, sizeof text, 200, 12345);
    EXPECT_NE(std::string(reinterpret_cast<char*>(text), sizeof text), before);
    ScrambleBuffer(text, sizeof text, 201, 12345);
    ScrambleBuffer(text, sizeof text, 201, 12345);
    ScrambleBuffer(text, sizeof text, 200, 12345);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text), sizeof text), before);

    BYTE d[4] = {1, 2, 3, 4};
    // Scrambling by date has to equal an ordinary pass with today's seed and the same start.
    EXPECT_EQ(ScrambleBufferByDate(d, 4, 9), 4);
    BYTE e[4] = {1, 2, 3, 4};
    ScrambleBuffer(e, 4, ScrambleSeedToday(), 9);
    EXPECT_EQ(std::memcmp(d, e, 4), 0);
}

}  // namespace
