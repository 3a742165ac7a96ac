// The haiku table: its file, sorting with revision chains (the examples and
// random tables), moving rows, chains, purge, merging, status changes, id
// sets and the author list.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HaikuTestUtil.h"
#include "base/core/WinFile.h"
#include "data/HaikuTable.h"
#include "data/RecordImage.h"
#include "platform/fs/FaultSeam.h"
#include "platform/fs/Fs.h"
#include "support/TempDir.h"

using namespace haikutest;

namespace {

void Silent(const char*, const char*) {}

class HaikuTableTest : public testsupport::TempDirTest {
protected:
    void SetUp() override { MemSetReporter(Silent); }
    void TearDown() override { MemSetReporter(nullptr); }
    CHaikuTable table;
};

std::string Path(const testsupport::TempDir& dir) { return dir.file("俳句.dat"); }

std::string ReadAll(const std::string& cp932Path)
{
    std::string bytes;
    pfs::readFile(cp932Path, bytes);
    return bytes;
}

// ---- file ---------------------------------------------------------------------

TEST_F(HaikuTableTest, SaveAndLoadKeepEveryField)
{
    Fill(table, {{"A", kStatusIndexed, 3, -2, true, 1, "甲", CDateTime(2001, 2, 3)},
                 {"A1", kStatusNew, -1, 3},
                 {"B", kStatusChanged, 9, -2, false, 4, "乙"}});
    ASSERT_EQ(table.Save(Path(dir).c_str()), 0);
    EXPECT_FALSE(pfs::exists(Path(dir) + "_$$$"));
    EXPECT_EQ(ReadAll(Path(dir)).substr(0, 4), "zfv2");

    CHaikuTable loaded;
    loaded.SetChanged(0);
    ASSERT_EQ(loaded.Load(Path(dir).c_str()), 0);
    EXPECT_EQ(loaded.IsChanged(), 1);  // two records await the index
    EXPECT_EQ(loaded.Count(), 3);
    EXPECT_EQ(Texts(loaded), (std::vector<std::string>{"A", "A1", "B"}));
    EXPECT_EQ(loaded.RowInt(0, kHaikuHasDerived, 0), 1);
    EXPECT_EQ(loaded.RowInt(1, kHaikuParentId, 0), 3);
    EXPECT_EQ(loaded.RowInt(2, kHaikuStatus, 0), kStatusChanged);
    EXPECT_EQ(loaded.RowInt(2, kHaikuSeason, 0), 4);
    for (int32_t r = 0; r < 3; ++r) {
        const BYTE* a;
        const BYTE* b;
        uint32_t sa, sb;
        ASSERT_TRUE(table.RowImage(r, &a, &sa));
        ASSERT_TRUE(loaded.RowImage(r, &b, &sb));
        ASSERT_EQ(sa, sb);
        EXPECT_EQ(std::memcmp(a, b, sa), 0) << r;
    }
}

TEST_F(HaikuTableTest, ReindexMarkStaysInTheFile)
{
    Fill(table, {{"A"}, {"B"}});
    ASSERT_EQ(table.SetReindexMark(), 0);
    EXPECT_EQ(table.Count(), 2);
    AddRecord(table, {"C"});  // appending goes in front of the mark
    ASSERT_EQ(table.Save(Path(dir).c_str()), 0);

    uint32_t lastKey = 0;
    int32_t entries = 0;
    CZfvTable::PeekFile(Path(dir).c_str(), &lastKey, &entries);
    EXPECT_EQ(lastKey, kReindexMarkKey);
    EXPECT_EQ(entries, 4);

    CHaikuTable loaded;
    ASSERT_EQ(loaded.Load(Path(dir).c_str()), 0);
    EXPECT_EQ(loaded.GetAttr(5), 3);
    EXPECT_EQ(Texts(loaded), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(loaded.TakeReindexMark(), 1);
    EXPECT_EQ(loaded.TakeReindexMark(), 0);
    EXPECT_EQ(loaded.Count(), 3);
}

TEST_F(HaikuTableTest, FailedLoadLeavesAnEmptyTable)
{
    Fill(table, {{"old"}});
    table.SetHasDeleted(1);
    const uint32_t generation = table.Generation();
    EXPECT_EQ(table.Load(dir.file("missing.dat").c_str()), 5000);
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.HasDeleted(), 0);
    EXPECT_NE(table.Generation(), generation);

    Fill(table, {{"old"}});
    dir.write("bad.dat", "not a table at all");
    EXPECT_EQ(table.Load(dir.file("bad.dat").c_str()), 5001);
    EXPECT_EQ(table.Count(), 0);

    // A table file cut short.
    Fill(table, {{"A"}, {"B"}});
    ASSERT_EQ(table.Save(Path(dir).c_str()), 0);
    const std::string whole = ReadAll(Path(dir));
    dir.write("short.dat", whole.substr(0, whole.size() - 10));
    EXPECT_EQ(table.Load(dir.file("short.dat").c_str()), 5006);
    EXPECT_EQ(table.Count(), 0);
}

TEST_F(HaikuTableTest, LoadRenumbersAFileWithGapsAndNotesDeletedRecords)
{
    Fill(table, {{"A"}, {"B", kStatusDeleted}, {"C"}});
    CZfvTable* records = table.Records();
    records->GetIndex()->EntryAt(1)->key = 5;
    records->GetIndex()->EntryAt(2)->key = 9;
    ASSERT_EQ(records->Save(Path(dir).c_str(), 0), 0);
    CHaikuTable loaded;
    ASSERT_EQ(loaded.Load(Path(dir).c_str()), 0);
    ExpectRowsContiguous(loaded);
    EXPECT_EQ(Texts(loaded), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(loaded.HasDeleted(), 1);
}

// A table saved with records awaiting the index (status 1, 2 or 4) loads
// index-dirty, whichever way the load walks its rows: without a walk, with
// a walk that follows the read, with one over the rows afterwards, and
// without one after the walk refused (no memory); one without them loads
// clean. The has-deleted flag is noted beside it, a deleted record before
// or after the one that awaits.
TEST_F(HaikuTableTest, RecordsAwaitingTheIndexLoadIndexDirty)
{
    struct Walk : CHaikuTable::RowWalk {
        int32_t refusals = 0;  // Begin calls to answer false
        bool Begin(int32_t, int32_t) override { return refusals-- <= 0; }
        void Row(int32_t, const BYTE*, uint32_t) override {}
        void End(int32_t) override {}
    };
    const struct {
        const char* what;
        std::vector<int32_t> statuses;
        int32_t dirty, deleted;
    } cases[] = {
        {"indexed only", {kStatusIndexed, kStatusIndexed}, 0, 0},
        {"a deleted one", {kStatusIndexed, kStatusDeleted}, 0, 1},
        {"a changed one", {kStatusIndexed, kStatusChanged}, 1, 0},
        {"a new one", {kStatusNew, kStatusIndexed}, 1, 0},
        {"a delete pending", {kStatusIndexed, kStatusDeletePending}, 1, 0},
        {"deleted, then new", {kStatusDeleted, kStatusIndexed, kStatusNew}, 1, 1},
        {"new, then deleted", {kStatusNew, kStatusIndexed, kStatusDeleted}, 1, 1},
    };
    for (const auto& c : cases) {
        std::vector<haikutest::Spec> specs;
        for (size_t i = 0; i < c.statuses.size(); ++i)
            specs.push_back({"句" + std::to_string(i), c.statuses[i], c.statuses[i] == kStatusNew ? -1 : int32_t(i)});
        Fill(table, specs);
        ASSERT_EQ(table.Save(Path(dir).c_str()), 0);
        for (int way = 0; way < 4; ++way) {
            SCOPED_TRACE(std::string(c.what) + ", load " + std::to_string(way));
            CHaikuTable loaded;
            loaded.SetChanged(1 - c.dirty);
            Walk walk;
            walk.refusals = way == 0 ? 0 : way - 1;  // 1 follows, 2 over the rows, 3 without
            ASSERT_EQ(way == 0 ? loaded.Load(Path(dir).c_str()) : loaded.Load(Path(dir).c_str(), &walk), 0);
            EXPECT_EQ(loaded.IsChanged(), c.dirty);
            EXPECT_EQ(loaded.HasDeleted(), c.deleted);
        }
    }
}

// A load with a walk hands the walk every record once: while the block is
// read in steps, by the thread that follows the read (records rewritten
// after the others lie apart from their rows), and only once all its bytes
// have arrived; for a file that is not read in steps, over the rows
// afterwards, in four parts (the most, from 200,000 rows on). The
// has-deleted flag is the same as without a walk, and a read that fails
// ends the walk without a record whose bytes never came.
TEST_F(HaikuTableTest, ALoadHandsEveryRecordToItsWalkOnce)
{
    struct Walk : CHaikuTable::RowWalk {
        std::vector<std::vector<std::string>> parts;  // the records' images
        std::atomic<int64_t> taken{0};
        int32_t ended = 0;
        bool Begin(int32_t n, int32_t) override
        {
            parts.assign(size_t(n), {});
            ended = 0;
            return true;
        }
        void Row(int32_t part, const BYTE* image, uint32_t size) override
        {
            parts[size_t(part)].emplace_back(reinterpret_cast<const char*>(image), size);
            taken.fetch_add(1, std::memory_order_release);
        }
        void End(int32_t n) override { ended = n; }
        std::vector<std::string> Texts() const
        {
            std::vector<std::string> all;
            for (const auto& p : parts)
                for (const std::string& image : p) {
                    uint32_t length = 0;
                    const char* text = RecordImageText(reinterpret_cast<const BYTE*>(image.data()),
                                                       uint32_t(image.size()), kHaikuText, &length);
                    all.emplace_back(text ? text : "", text ? length : 0);
                }
            std::sort(all.begin(), all.end());
            return all;
        }
        // The records walked that are not byte for byte a record of the
        // table, each record's id being its place in images.
        size_t Unlike(const std::vector<std::string>& images) const
        {
            size_t unlike = 0;
            std::vector<bool> seen(images.size());
            for (const auto& p : parts)
                for (const std::string& image : p) {
                    const int32_t id = RecordImageInt(reinterpret_cast<const BYTE*>(image.data()),
                                                      uint32_t(image.size()), kHaikuId, -1);
                    const bool known = id >= 0 && size_t(id) < images.size() && !seen[size_t(id)];
                    if (known) seen[size_t(id)] = true;
                    if (!known || image != images[size_t(id)]) ++unlike;
                }
            return unlike;
        }
    };
    // Small records, 4 parts of them over the rows and 3 rows more (about
    // 43 MiB); every 700th rewritten once the others are stored, one
    // deleted.
    constexpr int32_t kRows = 200003;
    ASSERT_EQ(table.Create(kRows, kRows * 256), 1);
    std::vector<std::string> texts;
    for (int32_t r = 0; r < kRows; ++r) {
        texts.push_back(std::string(8, 'a' + char(r % 26)) + std::to_string(r));
        AddRecord(table, {texts.back(), r == 123456 ? kStatusDeleted : kStatusIndexed, r});
    }
    for (int32_t r = 0; r < kRows; r += 700) ASSERT_EQ(table.SetRowInt(r, kHaikuHasDerived, 1), 0);
    ASSERT_EQ(table.Save(Path(dir).c_str()), 0);
    ASSERT_EQ(table.Records()->Save(dir.file("scrambled.dat").c_str(), 1), 0);
    std::sort(texts.begin(), texts.end());

    // Where the block begins in the file, and where each record ends in it.
    const std::string file = ReadAll(Path(dir));
    auto u32At = [&file](size_t at) {
        uint32_t v;
        std::memcpy(&v, file.data() + at, 4);
        return v;
    };
    const uint32_t entries = u32At(4), extents = u32At(8), blockBytes = u32At(12);
    const uint64_t blockAt = 16 + uint64_t(entries) * 12 + uint64_t(extents) * 8;
    ASSERT_EQ(blockAt + blockBytes, file.size());
    ASSERT_GT(blockBytes, 8 * CZfvTable::ReadWatch::kStepBytes);
    std::vector<uint64_t> ends;
    for (uint32_t e = 0; e < entries; ++e) ends.push_back(uint64_t(u32At(16 + e * 12 + 4)) + u32At(16 + e * 12 + 8));
    std::sort(ends.begin(), ends.end());

    const struct Case {
        const char* what;
        const char* file;
        int readFails;  // the read of the data block that fails, 0 none
        bool paused;    // each read of the block waits first (see below)
        int32_t code;
        size_t parts;
    } kCases[] = {
        {"read in steps", "俳句.dat", 0, false, 0, 1},
        {"read in steps, each read paused", "俳句.dat", 0, true, 0, 1},
        {"a scrambled file, read whole", "scrambled.dat", 0, false, 0, 4},
        {"the read failing in the middle", "俳句.dat", 3, false, 5006, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Walk walk;
        CHaikuTable loaded;
        {
            pfs::fault::Scope seam;
            // The header, the index and the free map come first.
            if (c.readFails) pfs::fault::failAt(pfs::fault::Op::Read, 3 + c.readFails, EIO);
            // Before each read of the block, the bytes it is to fill are
            // spoiled, and the read waits until the walk has taken every
            // record that lies wholly in the bytes that have arrived, then a
            // moment more: a walk that takes a record before its last bytes
            // have come sees spoiled bytes.
            uint64_t asked = 0;
            if (c.paused) {
                pfs::fault::beforeRead([&](void* buffer, size_t n) {
                    const uint64_t arrived = asked > blockAt ? asked - blockAt : 0;
                    asked += n;
                    if (asked <= blockAt) return;
                    std::memset(buffer, 0xA5, n);
                    const int64_t whole = std::upper_bound(ends.begin(), ends.end(), arrived) - ends.begin();
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                    while (walk.taken.load(std::memory_order_acquire) < whole &&
                           std::chrono::steady_clock::now() < until)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                });
            }
            ASSERT_EQ(loaded.Load(dir.file(c.file).c_str(), &walk), c.code);
        }
        EXPECT_EQ(walk.parts.size(), c.parts);
        if (c.code != 0) {
            EXPECT_EQ(loaded.Count(), 0);
            EXPECT_LT(walk.Texts().size(), texts.size());
            EXPECT_EQ(walk.ended, 0);
            continue;
        }
        EXPECT_EQ(walk.ended, int32_t(walk.parts.size()));
        EXPECT_EQ(walk.Texts(), texts);
        // Each record as it stands in the loaded table, by its id.
        std::vector<std::string> images(static_cast<size_t>(kRows));
        for (int32_t r = 0; r < loaded.Count(); ++r) {
            const BYTE* image;
            uint32_t size;
            ASSERT_TRUE(loaded.RowImage(r, &image, &size));
            const int32_t id = loaded.RowInt(r, kHaikuId, -1);
            ASSERT_TRUE(id >= 0 && id < kRows);
            images[size_t(id)].assign(reinterpret_cast<const char*>(image), size);
        }
        EXPECT_EQ(walk.Unlike(images), 0u) << "records walked with bytes that were not read yet";
        EXPECT_EQ(loaded.HasDeleted(), 1);
        CHaikuTable plain;
        ASSERT_EQ(plain.Load(dir.file(c.file).c_str()), 0);
        EXPECT_EQ(Texts(plain), Texts(loaded));
    }
}

TEST_F(HaikuTableTest, FailedSaveKeepsTheOldFile)
{
    Fill(table, {{"first"}});
    ASSERT_EQ(table.Save(Path(dir).c_str()), 0);
    const std::string before = ReadAll(Path(dir));
    Fill(table, {{"second"}, {"third"}});
    table.SetChanged(1);

    const struct {
        pfs::fault::Op op;
        int n;
        int32_t expected;
    } cases[] = {
        {pfs::fault::Op::Open, 1, 5010},  {pfs::fault::Op::Write, 1, 5011},
        {pfs::fault::Op::Write, 2, 5011}, {pfs::fault::Op::Write, 3, 5013},
        {pfs::fault::Op::Rename, 1, 5010},
    };
    for (const auto& k : cases) {
        pfs::fault::Scope seam;
        pfs::fault::failAt(k.op, k.n, ENOSPC);
        EXPECT_EQ(table.Save(Path(dir).c_str()), k.expected) << int(k.op) << "/" << k.n;
        EXPECT_EQ(ReadAll(Path(dir)), before);
        EXPECT_FALSE(pfs::exists(Path(dir) + "_$$$"));
        EXPECT_EQ(table.IsChanged(), 1);
    }
    {
        pfs::fault::Scope seam;
        pfs::fault::setFreeSpace(10);
        EXPECT_EQ(table.Save(Path(dir).c_str()), 5014);
        EXPECT_EQ(ReadAll(Path(dir)), before);
    }
    ASSERT_EQ(table.Save(Path(dir).c_str()), 0);
    EXPECT_EQ(table.IsChanged(), 0);
    CHaikuTable loaded;
    ASSERT_EQ(loaded.Load(Path(dir).c_str()), 0);
    EXPECT_EQ(Texts(loaded), (std::vector<std::string>{"second", "third"}));
}

// ---- sorting ------------------------------------------------------------------

TEST_F(HaikuTableTest, SortKeepsDerivedHaikuBehindTheirParent)
{
    Fill(table, {{"A", kStatusIndexed, 1, -2, true}, {"Z1", kStatusIndexed, 2, 1},
                 {"0A2", kStatusIndexed, 3, 1}, {"B", kStatusIndexed, 4}});
    ASSERT_EQ(table.Sort(kSortByText, 1), 1);
    EXPECT_EQ(Texts(table), (std::vector<std::string>{"B", "A", "Z1", "0A2"}));
    // Field 1 holds the row before the sort.
    EXPECT_EQ(table.RowInt(0, kHaikuScratchRow, -1), 3);
    EXPECT_EQ(table.RowInt(3, kHaikuScratchRow, -1), 2);
    ASSERT_EQ(table.Sort(kSortByText, 0), 1);
    EXPECT_EQ(Texts(table), (std::vector<std::string>{"A", "Z1", "0A2", "B"}));
    ExpectRowsContiguous(table);
    EXPECT_EQ(table.Sort(5, 0), 0);
}

TEST_F(HaikuTableTest, SortBySeasonDateAndTexts)
{
    Fill(table, {{"a", 0, 1, -2, false, kSeasonNone, "い", CDateTime(2003, 1, 1)},
                 {"b", 0, 2, -2, false, 4, "あ", CDateTime(2001, 1, 1)},
                 {"c", 0, 3, -2, false, 0, "う", CDateTime(2002, 1, 1)},
                 {"d", 0, 4, -2, false, 4, "あ", CDateTime()}});
    ASSERT_EQ(table.Sort(kSortBySeason, 0), 1);
    EXPECT_EQ(Texts(table), (std::vector<std::string>{"c", "b", "d", "a"}));  // 9 after 4, ties stable
    ASSERT_EQ(table.Sort(kSortBySeason, 1), 1);
    EXPECT_EQ(Texts(table), (std::vector<std::string>{"a", "b", "d", "c"}));
    ASSERT_EQ(table.Sort(kSortByDate, 0), 1);
    EXPECT_EQ(Texts(table), (std::vector<std::string>{"d", "b", "c", "a"}));
    ASSERT_EQ(table.Sort(kSortByAuthor, 0), 1);
    EXPECT_EQ(Texts(table), (std::vector<std::string>{"d", "b", "a", "c"}));
}

TEST_F(HaikuTableTest, SortWritesTheRowBeforeIntoEveryRecord)
{
    // Records that lack field 1 (as an old file may leave them) are stored
    // again with it: first, last, a middle one, or none.
    const std::vector<std::vector<int32_t>> lacking = {{}, {0}, {2, 4}, {5}};
    for (const std::vector<int32_t>& rows : lacking) {
        Fill(table, {{"e", 0, 1}, {"b", 0, 2}, {"f", 0, 3}, {"a", 0, 4}, {"d", 0, 5}, {"c", 0, 6}});
        for (int32_t r : rows) {
            ASSERT_EQ(table.RemoveRowField(r, kHaikuScratchRow), 0);
            ASSERT_FALSE(table.RowHas(r, kHaikuScratchRow));
        }
        ASSERT_EQ(table.Sort(kSortByText, 0), 1);
        EXPECT_EQ(Texts(table), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
        const std::vector<int32_t> before = {3, 1, 5, 4, 0, 2};
        for (int32_t r = 0; r < 6; ++r) EXPECT_EQ(table.RowInt(r, kHaikuScratchRow, -1), before[size_t(r)]) << r;
        ExpectRowsContiguous(table);
    }
}

TEST_F(HaikuTableTest, SortNeverLosesOrDoublesAHaikuOnRandomTables)
{
    std::mt19937 rng(7);
    const int32_t keys[] = {kSortByText, kSortBySeason, kSortByAuthor, kSortByDate, kSortByPlace, kSortBySubject};
    for (int round = 0; round < 60; ++round) {
        // Chains of 0-3 derived records; links as a restore or an old file
        // leaves them: the parent's id, -1, or an id no record carries.
        std::vector<Spec> specs;
        std::vector<int32_t> head;  // chain head of each record (by unique text)
        const int32_t n = 1 + int32_t(rng() % 40);
        if (rng() % 4 == 0) {  // a derived record at the very top
            specs.push_back({"orphan", kStatusNew, -1, 999});
            head.push_back(0);
        }
        while (int32_t(specs.size()) < n) {
            const int32_t h = int32_t(specs.size());
            const int32_t id = h + 10;
            const int32_t derived = int32_t(rng() % 4);
            Spec parent{"p" + std::to_string(h) + "_" + std::to_string(rng() % 5), kStatusIndexed, id};
            parent.hasDerived = derived > 0;
            parent.season = int32_t(rng() % 6) == 5 ? kSeasonNone : int32_t(rng() % 5);
            parent.author = std::string(1, char('a' + rng() % 3));
            parent.date = CDateTime(2000 + int(rng() % 3), 1, 1);
            specs.push_back(parent);
            head.push_back(h);
            for (int32_t d = 0; d < derived; ++d) {
                const int32_t links[] = {id, -1, 5000};
                specs.push_back({"d" + std::to_string(specs.size()), kStatusNew, -1, links[rng() % 3]});
                head.push_back(h);
            }
        }
        Fill(table, specs);
        const int32_t key = keys[rng() % 6];
        const int32_t descending = int32_t(rng() % 2);
        if (rng() % 3 == 0) {
            ASSERT_EQ(table.SetReindexMark(), 0);
        }
        const std::vector<std::string> before = Texts(table);
        ASSERT_EQ(table.Sort(key, descending), 1);
        const std::vector<std::string> after = Texts(table);
        ExpectRowsContiguous(table);

        std::vector<std::string> a = before, b = after;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        ASSERT_EQ(a, b) << "round " << round;  // every haiku exactly once

        // Every chain stays one block, head first, members in their order.
        std::map<std::string, int32_t> oldRow;
        for (size_t i = 0; i < before.size(); ++i) oldRow[before[i]] = int32_t(i);
        for (size_t i = 0; i < after.size();) {
            const int32_t r = oldRow[after[i]];
            ASSERT_EQ(head[size_t(r)], r) << "round " << round << " at " << i;
            size_t j = i + 1;
            for (int32_t m = r + 1; m < int32_t(before.size()) && head[size_t(m)] == r; ++m, ++j) {
                ASSERT_LT(j, after.size());
                EXPECT_EQ(after[j], before[size_t(m)]) << "round " << round;
            }
            i = j;
        }
        table.TakeReindexMark();
        EXPECT_EQ(table.Count(), int32_t(before.size()));
    }
}

// ---- moving, chains, purge ----------------------------------------------------

TEST_F(HaikuTableTest, MoveRowsAsOneBlock)
{
    const struct {
        int32_t position;
        std::vector<std::string> order;
        int32_t first;
    } cases[] = {
        {0, {"1", "3", "0", "2", "4"}, 0},
        {5, {"0", "2", "4", "1", "3"}, 3},
        {99, {"0", "2", "4", "1", "3"}, 3},
        {-4, {"1", "3", "0", "2", "4"}, 0},
        {3, {"0", "2", "1", "3", "4"}, 2},
    };
    for (const auto& k : cases) {
        Fill(table, {{"0"}, {"1"}, {"2"}, {"3"}, {"4"}});
        CBitSet rows;
        SetBits(rows, {1, 3, 7});  // 7 is no row
        int32_t first = -9, moved = -9;
        EXPECT_EQ(table.MoveRows(&rows, k.position, &first, &moved), k.first);
        EXPECT_EQ(first, k.first);
        EXPECT_EQ(moved, 2);
        EXPECT_EQ(Texts(table), k.order) << k.position;
        ExpectRowsContiguous(table);
    }
    CBitSet none;
    SetBits(none, {});
    int32_t first = -9, moved = -9;
    EXPECT_EQ(table.MoveRows(&none, 2, &first, &moved), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(moved, 0);
}

TEST_F(HaikuTableTest, FailedMoveRowsLeavesTheTableUnchanged)
{
    std::vector<Spec> specs;
    for (int i = 0; i < 900; ++i) specs.push_back({std::to_string(i)});
    Fill(table, specs);
    CBitSet rows(0x20000);
    for (int i = 0; i < 900; i += 2) rows.Set(i);  // 450 entries: more than a pool block
    const std::vector<std::string> before = Texts(table);
    int32_t first = 0, moved = -9, result;
    {
        HeapFailure failing(1);
        result = table.MoveRows(&rows, 0, &first, &moved);
        EXPECT_TRUE(HeapFailure::Fired());
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(Texts(table), before);
}

TEST_F(HaikuTableTest, ExpandChains)
{
    const std::vector<Spec> chain = {{"A", 0, 1, -2, true}, {"A1", 0, 2, 1}, {"A2", 0, 3, 1},
                                     {"B", 0, 4, -2, true}, {"B1", kStatusDeleted, 5, 4}, {"C", 0, 6}};
    const struct {
        std::initializer_list<int32_t> selected;
        int32_t flag;
        std::vector<int32_t> rows;
        int32_t count;
    } cases[] = {
        {{2}, 0, {0, 1, 2}, 3},
        {{2}, 1, {2}, 1},
        {{0}, 1, {0, 1, 2}, 3},
        {{1, 2}, 0, {0, 1, 2}, 3},
        {{3}, 0, {3, 4}, 1},  // a derived haiku of status 3 is taken along, not counted
        {{4, 5}, 0, {3, 4, 5}, 2},
        {{1, 4}, 1, {1, 4}, 2},
    };
    for (const auto& k : cases) {
        Fill(table, chain);
        CBitSet rows;
        SetBits(rows, k.selected);
        EXPECT_EQ(table.ExpandChains(&rows, k.flag), k.count);
        EXPECT_EQ(Bits(rows), k.rows);
    }
    // Of the derived rows, those of status 0, 1 and 2 count; 3 and 4 come
    // along uncounted. Selecting the parent or any derived row gives the same.
    const std::vector<Spec> mixed = {{"P", kStatusChanged, 1, -2, true}, {"P1", kStatusChanged, 2, 1},
                                     {"P2", kStatusNew, 3, 1},           {"P3", kStatusDeletePending, 4, 1},
                                     {"P4", kStatusIndexed, 5, 1},       {"Q", 0, 6}};
    for (int32_t selected : {0, 3}) {
        Fill(table, mixed);
        CBitSet rows;
        SetBits(rows, {selected});
        EXPECT_EQ(table.ExpandChains(&rows, 0), 4) << selected;
        EXPECT_EQ(Bits(rows), (std::vector<int32_t>{0, 1, 2, 3, 4})) << selected;
    }
    // A derived haiku with a link that names no parent, at the very top.
    Fill(table, {{"X1", 0, 1, 77}, {"X2", 0, 2, 77}, {"Y", 0, 3}});
    CBitSet rows;
    SetBits(rows, {1});
    EXPECT_EQ(table.ExpandChains(&rows, 0), 2);
    EXPECT_EQ(Bits(rows), (std::vector<int32_t>{0, 1}));
}

TEST_F(HaikuTableTest, PurgeRemovesDeletedAndRepairsParents)
{
    Fill(table, {{"A", 0, 1, -2, true}, {"A1", kStatusDeleted, 2, 1}, {"B", 0, 3, -2, true},
                 {"B1", 0, 4, 3}, {"B2", kStatusDeleted, 5, 3}, {"C", kStatusDeleted, 6},
                 {"D", 0, 7, -2, true}});
    table.SetHasDeleted(1);
    table.SetChanged(0);
    table.Purge();
    EXPECT_EQ(Texts(table), (std::vector<std::string>{"A", "B", "B1", "D"}));
    EXPECT_FALSE(table.RowHas(0, kHaikuHasDerived));
    EXPECT_TRUE(table.RowHas(1, kHaikuHasDerived));
    EXPECT_FALSE(table.RowHas(3, kHaikuHasDerived));  // the last row has nothing behind it
    EXPECT_EQ(table.HasDeleted(), 0);
    EXPECT_EQ(table.IsChanged(), 0);
    ExpectRowsContiguous(table);
    // The space of the removed records is free again.
    uint32_t lastKey;
    int32_t count;
    table.Records()->GetCounts(&lastKey, &count);
    EXPECT_EQ(count, 4);
}

TEST_F(HaikuTableTest, MarkDeletedAndSetStatus)
{
    Fill(table, {{"A", 0, 1, -2, true}, {"A1", 0, 2, 1}, {"B", kStatusDeleted, 3}, {"C", 0, 4}});
    CBitSet rows;
    SetBits(rows, {0, 3, 9});
    EXPECT_EQ(table.MarkDeleted(&rows), 0);
    EXPECT_EQ(table.RowInt(0, kHaikuStatus, -1), kStatusDeletePending);
    EXPECT_EQ(table.RowInt(1, kHaikuStatus, -1), kStatusIndexed);
    EXPECT_EQ(table.RowInt(3, kHaikuStatus, -1), kStatusDeletePending);
    EXPECT_EQ(table.IsChanged(), 1);

    table.SetHasDeleted(1);
    table.SetStatus(kStatusDeleted, kStatusNew);
    EXPECT_EQ(table.RowInt(2, kHaikuStatus, -1), kStatusNew);
    EXPECT_EQ(table.RowInt(2, kHaikuId, 0), -1);
    EXPECT_EQ(table.IsChanged(), 1);
    EXPECT_EQ(table.HasDeleted(), 0);

    table.SetStatus(kStatusIndexed, kStatusNew);  // rebuilding the index
    EXPECT_EQ(table.RowInt(1, kHaikuId, 0), -1);
    EXPECT_EQ(table.RowInt(1, kHaikuParentId, 0), -1);
    EXPECT_FALSE(table.RowHas(0, kHaikuParentId));

    table.SetHasDeleted(1);
    table.SetStatus(kStatusDeleted, kStatusNew);  // none of status 3
    EXPECT_EQ(table.IsChanged(), 0);
    EXPECT_EQ(table.HasDeleted(), 0);
}

TEST_F(HaikuTableTest, MergeDuplicatesKeepsTheFirstOfEachText)
{
    std::vector<std::pair<int32_t, int32_t>> calls;
    auto record = [](int32_t kept, int32_t dup, void* ctx) {
        static_cast<std::vector<std::pair<int32_t, int32_t>>*>(ctx)->push_back({kept, dup});
    };
    Fill(table, {{"X"}, {"Y"}, {"X"}, {"X"}});
    table.MergeDuplicates(record, &calls);
    EXPECT_EQ(Texts(table), (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(calls, (std::vector<std::pair<int32_t, int32_t>>{{0, 2}, {0, 3}}));
    ExpectRowsContiguous(table);

    // Texts longer than 60 bytes are compared whole: a text sharing their
    // first 60 bytes between two equal ones does not hide the duplicate.
    const std::string prefix(70, 'p');
    Fill(table, {{"Q"}, {prefix + "b"}, {prefix + "a"}, {prefix + "b"}, {"Q"}});
    calls.clear();
    table.MergeDuplicates(record, &calls);
    EXPECT_EQ(Texts(table), (std::vector<std::string>{"Q", prefix + "b", prefix + "a"}));
    EXPECT_EQ(calls.size(), 2u);
    table.MergeDuplicates(nullptr, nullptr);
    EXPECT_EQ(table.Count(), 3);
}

TEST_F(HaikuTableTest, IdSetsAndNewTexts)
{
    Fill(table, {{"a", kStatusIndexed, 4}, {"b", kStatusChanged, 5}, {"c", kStatusNew, -1},
                 {"d", kStatusDeletePending, 7}, {"e", kStatusDeleted, 8}, {"f", kStatusIndexed, 9}});
    table.SetChanged(1);
    CBitSet drop, inUse, ids, rows;
    SetBits(drop, {});
    SetBits(inUse, {100});
    table.CollectIndexIds(&drop, &inUse);
    EXPECT_EQ(Bits(drop), (std::vector<int32_t>{5, 7}));
    EXPECT_EQ(Bits(inUse), (std::vector<int32_t>{4, 5, 7, 8, 9, 100}));
    EXPECT_EQ(table.IsChanged(), 0);

    SetBits(ids, {});
    table.IndexedIds(&ids);
    EXPECT_EQ(Bits(ids), (std::vector<int32_t>{4, 9}));
    SetBits(ids, {5, 9, 8});
    SetBits(rows, {3});
    table.IdsToRows(&ids, &rows);
    EXPECT_EQ(Bits(rows), (std::vector<int32_t>{3, 5}));

    EXPECT_EQ(table.HasNewText("b"), 1);
    EXPECT_EQ(table.HasNewText("c"), 1);
    EXPECT_EQ(table.HasNewText("a"), 0);
    EXPECT_EQ(table.HasNewText("b "), 0);
}

TEST_F(HaikuTableTest, PlaceDerivedAndRows)
{
    Fill(table, {{"A", 0, 1, -2, true}, {"A1", 0, 2, -1}, {"B"}, {"N", kStatusNew, -1, 1}});
    EXPECT_EQ(table.PlaceDerived(0, 3, 1), 2);
    EXPECT_EQ(Texts(table), (std::vector<std::string>{"A", "A1", "N", "B"}));
    ExpectRowsContiguous(table);
    EXPECT_EQ(table.PlaceDerived(2, 3, 1), 3);

    CZfvTable copy;
    EXPECT_EQ(table.GetRow(&copy, 2), 1);
    EXPECT_STREQ(copy.Get(kHaikuText), "N");
    EXPECT_EQ(table.GetRow(&copy, 4), 0);
    EXPECT_EQ(table.GetRow(&copy, int32_t(kReindexMarkKey)), 0);
    EXPECT_EQ(table.Append(&copy), 1);
    EXPECT_EQ(table.GetAttr(5), 5);
    EXPECT_EQ(table.GetAttr(0), reinterpret_cast<intptr_t>(table.Records()));
}

TEST_F(HaikuTableTest, DistinctAuthorsAndTheKeyList)
{
    Fill(table, {{"1", 0, 1, -2, false, 9, "乙"}, {"2", 0, 2, -2, false, 9, "甲"},
                 {"3", kStatusNew, -1, -2, false, 9, "丙"}, {"4", 0, 3, -2, false, 9, "乙"},
                 {"5", 0, 4, -2, false, 9, ""}});
    CZfvTable list;
    table.DistinctAuthors(&list, 12);
    struct Entry {
        int32_t row, value;
        std::string text;
        bool operator==(const Entry&) const = default;
    };
    auto entries = [](const CZfvTable& t) {
        std::vector<Entry> out;
        for (int32_t i = 0; i < t.GetCount(); ++i) {
            const char* p = t.Get(uint32_t(i));
            Entry e;
            std::memcpy(&e.row, p, 4);
            std::memcpy(&e.value, p + 4, 4);
            e.text = p + 8;
            EXPECT_EQ(t.GetSize(uint32_t(i)), int32_t(e.text.size() + 9));
            out.push_back(e);
        }
        return out;
    };
    // By the Shift-JIS bytes: "" < 乙 (89 B3) < 甲 (8D 62).
    EXPECT_EQ(entries(list), (std::vector<Entry>{{4, 12, ""}, {0, 12, "乙"}, {1, 12, "甲"}}));

    CZfvTable other;
    CKeyList more;
    more.Attach(&other);
    more.Add(7, 3, "丁");
    more.Add(2, 3, "乙");
    more.Add(1, 1, "戊");
    CKeyList keys;
    keys.Attach(&list);  // emptied
    EXPECT_EQ(list.GetCount(), 0);
    keys.Add(0, 12, "乙");
    keys.AppendValues(&other);
    keys.Sort(1);
    EXPECT_EQ(entries(list), (std::vector<Entry>{{1, 1, "戊"}, {2, 3, "乙"}, {7, 3, "丁"}, {0, 12, "乙"}}));
    keys.Sort(0);
    keys.DropAdjacentEqual();
    EXPECT_EQ(entries(list), (std::vector<Entry>{{2, 3, "乙"}, {7, 3, "丁"}, {1, 1, "戊"}}));
    keys.Sort(5);  // nothing
    EXPECT_EQ(list.GetCount(), 3);
}

}  // namespace
