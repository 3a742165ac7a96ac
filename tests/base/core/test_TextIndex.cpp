// The full-text index: postings and their order, the three files byte for
// byte, incremental builds against fresh ones, the spill path against the
// memory path, the checks of Open, and the codes of every step.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "TextIndexTestUtil.h"
#include "platform/fs/FaultSeam.h"
#include "platform/fs/Fs.h"

using namespace textindex_test;
using testsupport::TempDirTest;

namespace {

std::string hex(const std::string& bytes) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : bytes) {
        if (!s.empty()) s += ' ';
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

std::string spillName(const CTextIndex& ix) {
    char name[32];
    std::snprintf(name, sizeof name, "%08X_work.dat", ix.GetSerial());
    return name;
}

// The bytes of the postings of a text, as a build appends them.
std::string postingBytes(int32_t record, const std::string& text) {
    std::string s;
    const auto chars = characters(text);
    for (size_t p = 0; p < chars.size(); ++p) {
        putU16(s, static_cast<uint32_t>(p));
        putU32(s, static_cast<uint32_t>(record));
        s += static_cast<char>(chars[p].first);
        s += static_cast<char>(chars[p].second);
    }
    return s;
}

// Random texts of a notebook-like mix: kanji, kana, half-width katakana,
// ASCII, and double-byte characters whose second byte is 0x5C.
std::string randomText(std::mt19937& rng, int maxChars) {
    static const char* pieces[] = {"春", "夏", "の", "を", "風", "ｱ", "a", "b", "表", "ソ",
                                   "\\", "*", "雪", "月", "花", "。", " ", "1"};
    std::uniform_int_distribution<int> len(0, maxChars);
    std::uniform_int_distribution<int> pick(0, int(std::size(pieces)) - 1);
    std::string s;
    for (int n = len(rng); n > 0; --n) s += pieces[pick(rng)];
    return s;
}

// A record set of the notebook's size holding the records.
struct RecordSet : CBitSet {
    explicit RecordSet(const std::vector<int32_t>& records) : CBitSet(0x20000) {
        for (int32_t r : records) Set(r);
    }
};

using TextIndexFiles = TempDirTest;

TEST_F(TextIndexFiles, SmallIndexByteForByte) {
    // Record 7 "aあb", record 2 "ba", record 3 empty.
    CTextIndex ix;
    ASSERT_EQ(build(ix, {{7, "aあb"}, {2, "ba"}, {3, ""}}), 0);
    ASSERT_EQ(ix.Save(dir.path().c_str(), "000"), 0);
    // a: (pos 1, rec 2) (0, 7); b: (0, 2) (2, 7); あ: (1, 7)
    EXPECT_EQ(hex(dir.read("000.index")),
              "01 00 02 00 00 00 00 00 07 00 00 00 00 00 02 00 00 00 "
              "02 00 07 00 00 00 01 00 07 00 00 00");
    EXPECT_EQ(hex(dir.read("000.contents")),
              "61 00 00 00 00 00 02 00 00 00 62 00 02 00 00 00 02 00 00 00 "
              "82 A0 04 00 00 00 01 00 00 00");
    EXPECT_EQ(hex(dir.read("000.recleng")),
              "00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 "
              "00 00 00 00 00 00 00 00 02 00 00 00");
    EXPECT_EQ(ix.GetAttr(0), 7);
    EXPECT_EQ(ix.GetAttr(1), 5);
    // An empty text and a one-character text both have length value 0.
    EXPECT_EQ(ix.RecordLength(3), 0);
    EXPECT_EQ(ix.RecordLength(2), 1);
    EXPECT_EQ(ix.RecordLength(7), 2);
    EXPECT_EQ(ix.RecordLength(8), -1);
    EXPECT_EQ(ix.RecordLength(-1), -1);
}

TEST_F(TextIndexFiles, CharacterClassesAndOrder) {
    // 0xA0 and 0xA1-0xDF (up to the semi-voiced mark) are one-byte characters; 0x80 and 0xE0-0xFF lead
    // two-byte ones. Characters sort by trail byte first, so every one-byte
    // character comes before every two-byte one; b (0x62) before あ.
    const std::string text = "\xA0\xB1\xDF\x80\x40\xE0\x40\xFF\x41" "b";
    CTextIndex ix;
    ASSERT_EQ(build(ix, {{0, text}}), 0);
    ASSERT_EQ(ix.Save(dir.path().c_str(), "x"), 0);
    const std::string chars = dir.read("x.contents");
    ASSERT_EQ(chars.size(), 70u);
    std::string keys;
    for (size_t i = 0; i < chars.size(); i += 10) keys += chars.substr(i, 2);
    EXPECT_EQ(hex(keys), "62 00 A0 00 B1 00 DF 00 80 40 E0 40 FF 41");
    EXPECT_EQ(ix.RecordLength(0), 6);
    // A lead byte cut off by the end of the text is dropped.
    CTextIndex cut;
    ASSERT_EQ(build(cut, {{0, "a\x82"}}), 0);
    EXPECT_EQ(cut.GetAttr(1), 1);
}

TEST_F(TextIndexFiles, FreshBuildMatchesTheLayoutModel) {
    std::mt19937 rng(7);
    Texts texts;
    for (int r = 0; r < 400; ++r)
        if (rng() % 5 != 0) texts[r * 3 + 1] = randomText(rng, 20);
    CTextIndex ix;
    ASSERT_EQ(build(ix, texts), 0);
    ASSERT_EQ(ix.Save(dir.path().c_str(), "m"), 0);
    expectSameFiles(readFiles(dir, "m"), modelFiles(texts));
}

TEST_F(TextIndexFiles, PostingBytesInTheSpillFile) {
    // A budget of 1 MB keeps 131072 - 2048 postings in memory; the text that
    // passes the limit sends all of them to the spill file, in the order
    // they were added.
    CTextIndex ix;
    const std::string work = dir.file("work/");
    ASSERT_EQ(ix.BeginBuild(100, 100, 1, work.c_str()), 0);
    ASSERT_EQ(ix.AddText("aあb", 7), 0);
    const std::string filler(43009, 'z');
    for (int r = 0; r < 3; ++r) ASSERT_EQ(ix.AddText(filler.c_str(), 10 + r), 0);
    const std::string spill = dir.read("work/" + spillName(ix));
    ASSERT_EQ(spill.size(), (3 + 3 * 43009u) * 8);
    EXPECT_EQ(hex(spill.substr(0, 24)),
              "00 00 07 00 00 00 61 00 01 00 07 00 00 00 82 A0 02 00 07 00 00 00 62 00");
    ASSERT_EQ(ix.FinishBuild(), 0);
    EXPECT_FALSE(dir.exists("work/" + spillName(ix)));
    EXPECT_EQ(ix.GetAttr(1), 3 + 3 * 43009);
}

TEST_F(TextIndexFiles, NoBudgetNeverSpills) {
    // The notebook's parameters: nothing is written during the build, even
    // when a folder is named.
    CTextIndex ix;
    ASSERT_EQ(ix.BeginBuild(5000, 5000, 0, dir.path().c_str()), 0);
    const std::string text(60000, 'q');
    for (int r = 0; r < 4; ++r) ASSERT_EQ(ix.AddText(text.c_str(), r), 0);
    std::vector<pfs::DirEntry> entries;
    ASSERT_TRUE(pfs::listDir(dir.path().c_str(), entries));
    EXPECT_TRUE(entries.empty());
    ASSERT_EQ(ix.FinishBuild(), 0);
    EXPECT_EQ(ix.GetAttr(1), 240000);
}

TEST(TextIndexBuild, Codes) {
    CTextIndex ix;
    EXPECT_EQ(ix.AddText("a", 0), 1020);  // not begun
    EXPECT_EQ(ix.FinishBuild(), 1201);
    EXPECT_EQ(ix.RemoveIndexedRecords(nullptr), 1130);
    CBitSet set(16);
    EXPECT_EQ(ix.ListRecords(&set), 1140);

    ASSERT_EQ(ix.BeginBuild(10, 10, 0, nullptr), 0);
    const struct {
        int32_t record;
        int32_t code;
    } records[] = {{-1, 1021}, {2147483646, 1021}, {2147483645, 0}, {0, 0}};
    for (const auto& c : records) EXPECT_EQ(ix.AddText("x", c.record), c.code) << c.record;

    // 65533 characters are indexed whole; at 65534 the text stops after
    // position 65533 with 1022, keeping what was added.
    ASSERT_EQ(ix.BeginBuild(10, 10, 0, nullptr), 0);
    EXPECT_EQ(ix.AddText(std::string(65533, 'a').c_str(), 1), 0);
    EXPECT_EQ(ix.AddText(std::string(65534, 'b').c_str(), 2), 1022);
    EXPECT_EQ(ix.AddText(std::string(70000, 'c').c_str(), 3), 1022);
    ASSERT_EQ(ix.FinishBuild(), 0);
    EXPECT_EQ(ix.RecordLength(1), 65532);
    EXPECT_EQ(ix.RecordLength(2), 65533);
    EXPECT_EQ(ix.RecordLength(3), 65533);
    EXPECT_EQ(ix.GetAttr(1), 65533 + 2 * 65534);
}

TEST(TextIndexBuild, TheHighestRecordNumbersBuild) {
    // The record lengths hold one word per record number up to the highest,
    // so these need blocks of 2 GB and 8 GB; both build and answer.
    for (const int32_t record : {536870911, 2147483645}) {
        CTextIndex ix;
        ASSERT_EQ(ix.BeginBuild(10, 10, 0, nullptr), 0);
        ASSERT_EQ(ix.AddText("b", 3), 0);
        ASSERT_EQ(ix.AddText("春a", record), 0);
        ASSERT_EQ(ix.FinishBuild(), 0) << record;
        EXPECT_EQ(ix.GetAttr(0), record);
        EXPECT_EQ(ix.GetAttr(1), 3);
        EXPECT_EQ(ix.RecordLength(record), 1);
        EXPECT_EQ(ix.RecordLength(record - 1), 0);
        EXPECT_EQ(ix.RecordLength(3), 0);
        CSortedArray hits;
        ASSERT_EQ(ix.Search(&hits, "春a", 0, nullptr), 0);
        ASSERT_EQ(hitsOf(hits).size(), 1u);
        EXPECT_EQ(hitsOf(hits)[0].record, static_cast<uint32_t>(record));
    }
}

TEST_F(TextIndexFiles, EmptyBuildHasNoEntryTable) {
    CTextIndex ix;
    ASSERT_EQ(build(ix, {{0, "春"}}), 0);
    ASSERT_EQ(ix.Save(dir.path().c_str(), "e"), 0);
    ix.Close();
    ASSERT_EQ(build(ix, {{0, ""}}), 0);
    EXPECT_EQ(ix.GetAttr(1), 0);
    // Save deletes the old entry file before it finds nothing to write.
    EXPECT_EQ(ix.Save(dir.path().c_str(), "e"), 1120);
    EXPECT_FALSE(dir.exists("e.index"));
    EXPECT_EQ(ix.Open(dir.path().c_str(), "e"), 1110);
    CSortedArray hits;
    EXPECT_EQ(ix.Search(&hits, "春", 0, nullptr), 1400);
}

TEST_F(TextIndexFiles, ListRecordsCoversHighRecordNumbers) {
    // Three entries but record 1000: the set is sized by the highest record.
    CTextIndex ix;
    ASSERT_EQ(build(ix, {{0, "a"}, {1000, "bc"}}), 0);
    CBitSet set;
    ASSERT_EQ(ix.ListRecords(&set), 0);
    EXPECT_EQ(bitsOf(set), (std::vector<int32_t>{0, 1000}));
}

// ---- incremental and spilled builds --------------------------------------

TEST_F(TextIndexFiles, IncrementalBuildGivesTheFilesOfAFreshBuild) {
    std::mt19937 rng(11);
    Texts texts;
    for (int r = 0; r < 300; ++r) texts[r] = randomText(rng, 18);
    {
        CTextIndex ix;
        ASSERT_EQ(build(ix, texts), 0);
        ASSERT_EQ(ix.Save(dir.path().c_str(), "inc"), 0);
    }
    int32_t nextRecord = 300;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        CTextIndex ix;
        ASSERT_EQ(ix.Open(dir.path().c_str(), "inc"), 0);
        if (round % 4 == 3) {
            // Removal without a rebuild leaves empty character ranges and a
            // longer length file; the next load and build must cope.
            std::vector<int32_t> gone;
            for (auto it = texts.begin(); it != texts.end();)
                if (rng() % 6 == 0) {
                    gone.push_back(it->first);
                    it = texts.erase(it);
                } else {
                    ++it;
                }
            RecordSet set(gone);
            ASSERT_EQ(ix.RemoveIndexedRecords(&set), 0);
            ASSERT_EQ(ix.Save(dir.path().c_str(), "inc"), 0);
            continue;
        }
        ASSERT_EQ(ix.BeginBuild(5000, 5000, 0, nullptr), 0);
        std::vector<int32_t> removed, changed;
        for (const auto& [record, text] : texts) {
            const unsigned pick = rng() % 10;
            if (pick == 0) removed.push_back(record);
            if (pick == 1) changed.push_back(record);
        }
        // New records may come before the removals; changed ones after.
        for (int n = rng() % 8; n > 0; --n) {
            texts[nextRecord] = randomText(rng, 18);
            ASSERT_EQ(ix.AddText(texts[nextRecord].c_str(), nextRecord), 0);
            ++nextRecord;
        }
        std::vector<int32_t> drop = removed;
        drop.insert(drop.end(), changed.begin(), changed.end());
        RecordSet set(drop);
        ASSERT_EQ(ix.RemoveRecords(&set), 0);
        for (int32_t r : removed) texts.erase(r);
        for (int32_t r : changed) {
            texts[r] = randomText(rng, 18);
            ASSERT_EQ(ix.AddText(texts[r].c_str(), r), 0);
        }
        ASSERT_EQ(ix.FinishBuild(), 0);
        ASSERT_EQ(ix.Save(dir.path().c_str(), "inc"), 0);

        CTextIndex fresh;
        ASSERT_EQ(build(fresh, texts), 0);
        ASSERT_EQ(fresh.Save(dir.path().c_str(), "fresh"), 0);
        expectSameFiles(readFiles(dir, "inc"), readFiles(dir, "fresh"));
        expectSameFiles(readFiles(dir, "fresh"), modelFiles(texts));
    }
}

// A notebook's life on one open index: many updates in a row (new, removed
// and changed records, sometimes removals without a rebuild, every fourth
// update touching a third of the records) reuse the index's tables, and
// after each one the files are those of a fresh build.
TEST_F(TextIndexFiles, UpdatesInARowOnOneIndexGiveTheFilesOfAFreshBuild) {
    std::mt19937 rng(23);
    Texts texts;
    for (int r = 0; r < 20000; ++r)
        if (rng() % 7 != 0) texts[r] = randomText(rng, 18);
    CTextIndex ix;
    ASSERT_EQ(build(ix, texts), 0);
    int32_t nextRecord = 20000;
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        std::vector<int32_t> removed, changed;
        const unsigned spread = round % 4 == 3 ? 6 : 400;
        for (const auto& [record, text] : texts) {
            const unsigned pick = rng() % spread;
            if (pick == 0) removed.push_back(record);
            if (pick == 1) changed.push_back(record);
        }
        if (round % 5 == 4) {
            RecordSet set(removed);
            ASSERT_EQ(ix.RemoveIndexedRecords(&set), 0);
            for (int32_t r : removed) texts.erase(r);
        } else {
            ASSERT_EQ(ix.BeginBuild(5000, 5000, 0, nullptr), 0);
            // The highest records go now and then, so the lengths shrink.
            if (round % 3 == 2) removed.push_back(texts.rbegin()->first);
            std::vector<int32_t> drop = removed;
            drop.insert(drop.end(), changed.begin(), changed.end());
            // Removals in two calls, the second naming a record beyond the
            // first set's size.
            const size_t half = drop.size() / 2;
            RecordSet first({drop.begin(), drop.begin() + half});
            ASSERT_EQ(ix.RemoveRecords(&first), 0);
            CBitSet second(0x40000);
            for (size_t i = half; i < drop.size(); ++i) second.Set(drop[i]);
            second.Set(0x30000);
            ASSERT_EQ(ix.RemoveRecords(&second), 0);
            for (int32_t r : removed) texts.erase(r);
            for (int32_t r : changed) {
                texts[r] = randomText(rng, 18);
                ASSERT_EQ(ix.AddText(texts[r].c_str(), r), 0);
            }
            for (int n = rng() % 30; n > 0; --n) {
                texts[nextRecord] = randomText(rng, 18);
                ASSERT_EQ(ix.AddText(texts[nextRecord].c_str(), nextRecord), 0);
                ++nextRecord;
            }
            ASSERT_EQ(ix.FinishBuild(), 0);
        }
        if (round % 5 == 4) continue;  // removal without a rebuild keeps longer files
        ASSERT_EQ(ix.Save(dir.path().c_str(), "row"), 0);
        CTextIndex fresh;
        ASSERT_EQ(build(fresh, texts), 0);
        ASSERT_EQ(fresh.Save(dir.path().c_str(), "fresh"), 0);
        expectSameFiles(readFiles(dir, "row"), readFiles(dir, "fresh"));
        EXPECT_EQ(ix.GetAttr(0), fresh.GetAttr(0));
    }
}

// One build script run in memory and with a 1 MB budget: the same files, and
// the spill file holds exactly the postings kept so far, in their order.
TEST_F(TextIndexFiles, SpilledBuildGivesTheFilesOfAMemoryBuild) {
    std::mt19937 rng(5);
    std::vector<std::pair<int32_t, std::string>> adds;
    for (int r = 0; r < 9000; ++r) adds.push_back({r, randomText(rng, 60)});
    std::vector<int32_t> dropList;
    for (int r = 0; r < 9000; r += 7) dropList.push_back(r);
    RecordSet drop(dropList);

    auto run = [&](CTextIndex& ix, int32_t megabytes, std::string* spillAfterRemove) {
        const std::string work = dir.file("work");
        ASSERT_EQ(ix.BeginBuild(5000, 5000, megabytes, work.c_str()), 0);
        for (size_t i = 0; i < 6000; ++i)
            ASSERT_EQ(ix.AddText(adds[i].second.c_str(), adds[i].first), 0);
        ASSERT_EQ(ix.RemoveRecords(&drop), 0);
        if (spillAfterRemove) *spillAfterRemove = dir.read("work/" + spillName(ix));
        for (size_t i = 6000; i < adds.size(); ++i)
            ASSERT_EQ(ix.AddText(adds[i].second.c_str(), adds[i].first), 0);
        ASSERT_EQ(ix.FinishBuild(), 0);
    };

    CTextIndex memory;
    run(memory, 0, nullptr);
    ASSERT_EQ(memory.Save(dir.path().c_str(), "mem"), 0);

    CTextIndex spilled;
    std::string spill;
    run(spilled, 1, &spill);
    ASSERT_EQ(spilled.Save(dir.path().c_str(), "spill"), 0);
    EXPECT_FALSE(dir.exists("work/" + spillName(spilled)));

    std::string expected;
    for (size_t i = 0; i < 6000; ++i)
        if (!drop.Test(adds[i].first)) expected += postingBytes(adds[i].first, adds[i].second);
    ASSERT_GT(expected.size(), 129024u * 8) << "the script must pass the budget";
    EXPECT_TRUE(spill == expected) << spill.size() << " / " << expected.size() << " bytes";
    expectSameFiles(readFiles(dir, "spill"), readFiles(dir, "mem"));

    // A loaded index above the budget is turned back into postings through
    // the spill file, in posting order, and rebuilds to the same files.
    CTextIndex reload;
    ASSERT_EQ(reload.Open(dir.path().c_str(), "mem"), 0);
    ASSERT_EQ(reload.BeginBuild(5000, 5000, 1, dir.file("work").c_str()), 0);
    const std::string reloaded = dir.read("work/" + spillName(reload));
    const Files mem = readFiles(dir, "mem");
    ASSERT_EQ(reloaded.size(), mem.index.size() / 6 * 8);
    for (size_t c = 0; c < mem.contents.size(); c += 10) {
        uint32_t first, count;
        std::memcpy(&first, mem.contents.data() + c + 2, 4);
        std::memcpy(&count, mem.contents.data() + c + 6, 4);
        for (uint32_t i = first; i < first + count; ++i) {
            ASSERT_EQ(reloaded.substr(i * 8, 6), mem.index.substr(i * 6, 6));
            ASSERT_EQ(reloaded.substr(i * 8 + 6, 2), mem.contents.substr(c, 2));
        }
    }
    ASSERT_EQ(reload.FinishBuild(), 0);
    ASSERT_EQ(reload.Save(dir.path().c_str(), "again"), 0);
    expectSameFiles(readFiles(dir, "again"), mem);
}

// Under a memory budget a reloaded index becomes a sorted run of postings
// and the added ones are sorted and merged into it: two added postings out
// of order land where a fresh build puts them.
TEST_F(TextIndexFiles, TwoPostingsAddedUnderABudgetMergeAsAFreshBuild) {
    Texts texts = {{0, "ab"}, {1, "db"}};
    {
        CTextIndex ix;
        ASSERT_EQ(build(ix, texts), 0);
        ASSERT_EQ(ix.Save(dir.path().c_str(), "two"), 0);
    }
    CTextIndex ix;
    ASSERT_EQ(ix.Open(dir.path().c_str(), "two"), 0);
    ASSERT_EQ(ix.BeginBuild(5000, 5000, 1, dir.file("work").c_str()), 0);
    texts[2] = "ca";
    ASSERT_EQ(ix.AddText(texts[2].c_str(), 2), 0);
    ASSERT_EQ(ix.FinishBuild(), 0);
    ASSERT_EQ(ix.Save(dir.path().c_str(), "two"), 0);
    expectSameFiles(readFiles(dir, "two"), modelFiles(texts));
}

TEST_F(TextIndexFiles, RemovedRecordsLeaveEmptyRangesThatLoad) {
    CTextIndex ix;
    ASSERT_EQ(build(ix, {{0, "ab"}, {5, "b"}, {9, "cab"}}), 0);
    RecordSet gone({0, 9});
    ASSERT_EQ(ix.RemoveIndexedRecords(&gone), 0);
    EXPECT_EQ(ix.GetAttr(0), 5);
    EXPECT_EQ(ix.GetAttr(1), 1);
    ASSERT_EQ(ix.Save(dir.path().c_str(), "r"), 0);
    // a and c keep empty entries; the length file keeps its ten words.
    EXPECT_EQ(hex(dir.read("r.contents")),
              "61 00 00 00 00 00 00 00 00 00 62 00 00 00 00 00 01 00 00 00 "
              "63 00 01 00 00 00 00 00 00 00");
    EXPECT_EQ(dir.read("r.recleng").size(), 40u);
    // The first character's range is empty: loading must not read entry -1.
    CTextIndex loaded;
    ASSERT_EQ(loaded.Open(dir.path().c_str(), "r"), 0);
    EXPECT_EQ(loaded.GetAttr(0), 5);
    CSortedArray hits;
    ASSERT_EQ(loaded.Search(&hits, "b", 0, nullptr), 0);
    EXPECT_EQ(hitsOf(hits), (std::vector<Hit>{{5, 0, 0}}));
    ASSERT_EQ(loaded.Search(&hits, "a", 0, nullptr), 0);
    EXPECT_TRUE(hitsOf(hits).empty());
}

// ---- Open ------------------------------------------------------------------

struct Damage {
    const char* what;
    const char* file;  // extension
    std::string (*change)(std::string);
    int32_t code;
};

std::string setU32(std::string s, size_t at, uint32_t v) {
    std::memcpy(s.data() + at, &v, 4);
    return s;
}

TEST_F(TextIndexFiles, OpenRefusesDamagedFiles) {
    // a: (0,2) (0,4); b: (1,2); あ: (1,4) -- highest record 4.
    const Texts texts = {{2, "ab"}, {4, "aあ"}};
    const Damage cases[] = {
        {"entry file not a multiple of 6", ".index", [](std::string s) { return s + "x"; }, 1119},
        {"entries of a character out of order", ".index",
         [](std::string s) { return setU32(s, 2, 9); }, 1119},
        {"position above 65533", ".index",
         [](std::string s) { s[0] = '\xFE'; s[1] = '\xFF'; s[6] = '\xFF'; s[7] = '\xFF'; return s; },
         1119},
        {"length file not a multiple of 4", ".recleng", [](std::string s) { return s + "xx"; }, 1218},
        {"length file shorter than the highest record", ".recleng",
         [](std::string s) { return s.substr(0, 16); }, 1218},
        {"length value above 65533", ".recleng", [](std::string s) { return setU32(s, 0, 65534); },
         1218},
        {"character file not a multiple of 10", ".contents",
         [](std::string s) { return s.substr(0, 25); }, 1219},
        {"range beyond the entry table", ".contents",
         [](std::string s) { return setU32(s, 26, 2); }, 1219},
        {"ranges not contiguous", ".contents", [](std::string s) { return setU32(s, 12, 3); }, 1219},
        {"keys out of order", ".contents",
         [](std::string s) { std::swap(s[0], s[10]); return s; }, 1219},
        {"huge count", ".contents", [](std::string s) { return setU32(s, 6, 0xFFFFFFFF); }, 1219},
        {"entry file empty", ".index", [](std::string) { return std::string(); }, 1111},
        {"length file empty", ".recleng", [](std::string) { return std::string(); }, 1116},
        {"character file empty", ".contents", [](std::string) { return std::string(); }, 1211},
    };
    CTextIndex ix;
    ASSERT_EQ(build(ix, texts), 0);
    ASSERT_EQ(ix.Save(dir.path().c_str(), "ok"), 0);
    const Files good = readFiles(dir, "ok");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Files f = good;
        std::string ext = c.file;
        std::string& target = ext == ".index" ? f.index : ext == ".recleng" ? f.recleng : f.contents;
        target = c.change(target);
        dir.write("bad.index", f.index);
        dir.write("bad.recleng", f.recleng);
        dir.write("bad.contents", f.contents);
        CTextIndex loaded;
        EXPECT_EQ(loaded.Open(dir.path().c_str(), "bad"), c.code);
        // Nothing of a refused index stays loaded.
        EXPECT_EQ(loaded.GetAttr(1), 0);
        EXPECT_EQ(loaded.GetAttr(0), 0);
        CSortedArray hits;
        EXPECT_EQ(loaded.Search(&hits, "a", 0, nullptr), 1400);
    }
    // A longer length file is what RemoveIndexedRecords leaves: accepted.
    dir.write("long.index", good.index);
    dir.write("long.recleng", good.recleng + std::string(8, '\0'));
    dir.write("long.contents", good.contents);
    CTextIndex loaded;
    EXPECT_EQ(loaded.Open(dir.path().c_str(), "long"), 0);
    EXPECT_EQ(loaded.GetAttr(0), 4);
    // Missing files.
    const struct {
        const char* remove;
        int32_t code;
    } missing[] = {{"ok.contents", 1210}, {"ok.recleng", 1115}, {"ok.index", 1110}};
    for (const auto& m : missing) {
        std::remove(dir.file(m.remove).c_str());
        EXPECT_EQ(loaded.Open(dir.path().c_str(), "ok"), m.code) << m.remove;
    }
}

// ---- Save ------------------------------------------------------------------

TEST_F(TextIndexFiles, SaveCodes) {
    // Entry file 5 x 6 bytes, length file 1001 x 4, character file 50 x 10:
    // the free-space limits fall between the files.
    Texts texts = {{1000, "abcde"}};
    CTextIndex small;
    ASSERT_EQ(build(small, texts), 0);
    std::string many;
    for (int c = 0; c < 50; ++c) many += static_cast<char>('0' + c);
    CTextIndex wide;
    ASSERT_EQ(build(wide, {{0, many}}), 0);

    const struct {
        const char* what;
        CTextIndex* ix;
        pfs::fault::Op op;
        int n;
        uint64_t freeBytes;
        int32_t code;
    } cases[] = {
        {"entry file cannot be created", &small, pfs::fault::Op::Open, 1, 0, 1122},
        {"length file cannot be created", &small, pfs::fault::Op::Open, 2, 0, 1127},
        {"character file cannot be created", &small, pfs::fault::Op::Open, 3, 0, 1222},
        {"entry file write error", &small, pfs::fault::Op::Write, 1, 0, 1123},
        {"length file write error", &small, pfs::fault::Op::Write, 2, 0, 1128},
        {"character file write error", &small, pfs::fault::Op::Write, 3, 0, 1223},
        {"no room for the entry file", &small, pfs::fault::Op::Count_, 0, 40, 1129},
        {"no room for the length file", &small, pfs::fault::Op::Count_, 0, 100, 1129},
        {"no room for the character file", &wide, pfs::fault::Op::Count_, 0, 400, 1224},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pfs::fault::Scope seam;
        if (c.op != pfs::fault::Op::Count_) pfs::fault::failAt(c.op, c.n, c.op == pfs::fault::Op::Open ? EACCES : ENOSPC);
        if (c.freeBytes) pfs::fault::setFreeSpace(c.freeBytes);
        EXPECT_EQ(c.ix->Save(dir.path().c_str(), "s"), c.code);
    }
    pfs::fault::Scope seam;
    EXPECT_EQ(small.Save(dir.path().c_str(), "s"), 0);
    EXPECT_EQ(dir.read("s.recleng").size(), 4004u);
    EXPECT_EQ(wide.Save(dir.path().c_str(), "s"), 0);
    EXPECT_EQ(dir.read("s.index").size(), 300u);
    EXPECT_EQ(dir.read("s.recleng").size(), 4u);
}

// Heap requests of MemPool fail while this is set.
bool g_noMemory = false;
bool failWhenAsked(size_t, bool) { return g_noMemory; }
void quiet(const char*, const char*) {}

TEST_F(TextIndexFiles, NoMemoryCodes) {
    std::string big;
    for (int i = 0; i < 3000; ++i) big += "春夏";
    CTextIndex ix;
    ASSERT_EQ(build(ix, {{0, big}, {1, "秋"}}), 0);
    ASSERT_EQ(ix.Save(dir.path().c_str(), "n"), 0);
    MemSetFailHook(failWhenAsked);
    const MemReporter reporter = MemSetReporter(quiet);
    const struct {
        const char* what;
        int32_t (*step)(CTextIndex&, const std::string&);
        int32_t code;
    } cases[] = {
        {"posting table", [](CTextIndex& x, const std::string&) { return x.BeginBuild(5000, 5000, 0, nullptr); }, 1000},
        {"entry file", [](CTextIndex& x, const std::string& d) { return x.Open(d.c_str(), "n"); }, 1112},
        {"hit list", [](CTextIndex& x, const std::string&) {
             CSortedArray hits;
             return x.Search(&hits, "春", 0, nullptr);
         }, 1403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_noMemory = false;
        CTextIndex fresh;
        ASSERT_EQ(fresh.Open(dir.path().c_str(), "n"), 0);
        g_noMemory = true;
        EXPECT_EQ(c.step(fresh, dir.path()), c.code);
        g_noMemory = false;
    }
    // A finish that cannot make its tables keeps the loaded index whole:
    // still searchable, and the next build starts from it.
    ASSERT_EQ(ix.BeginBuild(5000, 5000, 0, nullptr), 0);
    ASSERT_EQ(ix.AddText("冬", 2), 0);
    g_noMemory = true;
    EXPECT_EQ(ix.FinishBuild(), 1200);
    g_noMemory = false;
    EXPECT_EQ(ix.GetAttr(1), 6001);
    CSortedArray hits;
    ASSERT_EQ(ix.Search(&hits, "秋", 0, nullptr), 0);
    EXPECT_EQ(hitsOf(hits), (std::vector<Hit>{{1, 0, 0}}));
    ASSERT_EQ(ix.BeginBuild(5000, 5000, 0, nullptr), 0);
    ASSERT_EQ(ix.AddText("冬", 2), 0);
    ASSERT_EQ(ix.FinishBuild(), 0);
    EXPECT_EQ(ix.GetAttr(1), 6002);

    // A sort that cannot get its work memory fails.
    CTextIndex other;
    ASSERT_EQ(other.BeginBuild(5000, 5000, 0, nullptr), 0);
    ASSERT_EQ(other.AddText(std::string(600, 'x').c_str(), 0), 0);
    g_noMemory = true;
    EXPECT_EQ(other.FinishBuild(), 1030);
    g_noMemory = false;
    MemSetFailHook(nullptr);
    MemSetReporter(reporter);
    EXPECT_EQ(build(other, {{0, "a"}}), 0);
    EXPECT_EQ(other.GetAttr(1), 1);
}

TEST_F(TextIndexFiles, FailedBeginKeepsTheLoadedIndex) {
    // 180000 entries pass a 1 MB budget, so they go back through the spill
    // file, which cannot be opened.
    const std::string text(60000, 'k');
    CTextIndex ix;
    ASSERT_EQ(build(ix, {{0, text}, {1, text}, {2, text + "m"}}), 0);
    {
        pfs::fault::Scope seam;
        pfs::fault::failAt(pfs::fault::Op::Open, 1, EACCES);
        EXPECT_EQ(ix.BeginBuild(5000, 5000, 1, dir.path().c_str()), 1014);
    }
    EXPECT_EQ(ix.AddText("x", 3), 1020);
    EXPECT_EQ(ix.FinishBuild(), 1201);
    EXPECT_EQ(ix.GetAttr(1), 180001);
    CSortedArray hits;
    ASSERT_EQ(ix.Search(&hits, "km", 0, nullptr), 0);
    EXPECT_EQ(hitsOf(hits), (std::vector<Hit>{{2, 59999, 60000}}));
}

TEST_F(TextIndexFiles, SerialsAreUniqueAndNameTheSpillFile) {
    CTextIndex a, b;
    EXPECT_NE(a.GetSerial(), 0u);
    EXPECT_EQ(b.GetSerial(), a.GetSerial() + 1);
    // Close deletes the spill file of an unfinished build.
    ASSERT_EQ(a.BeginBuild(10, 10, 1, dir.path().c_str()), 0);
    const std::string text(60000, 'k');
    for (int r = 0; r < 3; ++r) ASSERT_EQ(a.AddText(text.c_str(), r), 0);
    EXPECT_TRUE(dir.exists(spillName(a)));
    a.Close();
    EXPECT_FALSE(dir.exists(spillName(a)));
}

}  // namespace
