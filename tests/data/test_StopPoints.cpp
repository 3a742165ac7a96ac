// The stop points of the runs that write a notebook (the index update after
// a new haiku and at a notebook's open, the rebuild, a text import, a copy, a move): counted through
// the walk probe of the progress window's worker seam, not by a clock. In
// every run no more than 1,024 items (rows, date entries, lines) go by
// between two looks at the stop, so a stop asked at any point is seen
// within them and the run gives up with nothing written; a stop asked once
// the run is past its last look leaves the run to finish whole, and the
// steps there give signs of progress, which is what the session's end waits
// for. A stop lasts for the rest of the process, so every stopped run goes
// in a process of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "NotebookTestUtil.h"
#include "base/core/BitSet.h"
#include "base/core/LibString.h"
#include "base/core/MemPool.h"
#include "base/core/RadixSorter.h"
#include "base/core/ProgressDlg.h"
#include "base/core/TextIndex.h"
#include "base/core/ZfvTable.h"
#include "data/ListFilter.h"
#include "data/NotebookCopy.h"
#include "data/NotebookList.h"
#include "data/SD_honbun.h"
#include "data/SD_import.h"
#include "data/sd_to9saki.h"
#include "data/SearchIndex.h"

using notebooktest::Haiku;

namespace {

// The most items between two looks at the stop.
constexpr int64_t kItemsBetweenLooks = 1024;
// The notebooks' size: each walk takes several times that bound, so that a
// walk that looks four times more rarely, or never, shows.
constexpr int kHaiku = 5000;
constexpr int kImportLines = 5000;

// What the probe saw of one run.
struct Seen {
    std::mutex mutex;
    std::vector<ProgressWalkEvent> events;
    std::atomic<int64_t> stopAt{-1};        // the event at which the stop is asked, -1 never
    std::atomic<int64_t> itemsAfterStop{0};  // items walked once it was asked
    std::atomic<bool> stopped{false};
};
Seen* g_seen = nullptr;

void Probe(ProgressWalkEvent event)
{
    Seen& s = *g_seen;
    std::lock_guard<std::mutex> lock(s.mutex);
    const int64_t at = int64_t(s.events.size());
    s.events.push_back(event);
    if (s.stopped && event == ProgressWalkEvent::Item) ++s.itemsAfterStop;
    if (at == s.stopAt.load()) {
        s.stopped = true;
        ProgressDlgStop();
    }
}

// The items of a run, the most of them between two looks (and before the
// first), and the event of the last look.
struct Walked {
    int64_t items = 0;
    int64_t looks = 0;
    int64_t mostBetweenLooks = 0;
    int64_t lastLook = -1;
    int64_t beatsAfterLastLook = 0;
};
Walked Summary(const std::vector<ProgressWalkEvent>& events)
{
    Walked w;
    int64_t since = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i] == ProgressWalkEvent::Item) {
            ++w.items;
            w.mostBetweenLooks = std::max(w.mostBetweenLooks, ++since);
        } else if (events[i] == ProgressWalkEvent::Look) {
            since = 0;
            ++w.looks;
            w.lastLook = int64_t(i);
        }
    }
    for (size_t i = size_t(w.lastLook + 1); i < events.size(); ++i)
        w.beatsAfterLastLook += events[i] == ProgressWalkEvent::Beat;
    return w;
}

class StopPointsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_.Make(0);
        folder_.Make(1);
        notebooktest::NotebookFolder::Open(0);
        SD_to9saki_empty();
        // Notebook 0 open and indexed; notebook 1 the copy's target, indexed.
        std::vector<Haiku> haiku;
        for (int i = 0; i < kHaiku; ++i) {
            Haiku h;
            h.text = "句" + std::to_string(i);
            h.date = CDateTime(2020 + i % 5, 1 + i % 12, 1 + i % 28);
            haiku.push_back(h);
        }
        notebooktest::Fill(*SD_honbun_table(), haiku);
        ASSERT_EQ(ResetSearchIndex(), 0);
        ShowAllHaiku();
        ASSERT_EQ(UpdateSearchIndex(), 0);
        for (Haiku& h : haiku) h.text = "別の" + h.text;
        CHaikuTable target;
        notebooktest::Fill(target, haiku);
        const std::string body = notebooktest::NotebookFolder::Body(1);
        ASSERT_EQ(target.Save(body.c_str()), 0);
        ASSERT_EQ(InitIndexBuild(), 0);
        ASSERT_EQ(RebuildIndex(body.c_str()), 0);
        ASSERT_EQ(SaveIndexFiles(notebooktest::NotebookFolder::IndexFolder(1).c_str()), 0);
        std::string lines;
        for (int i = 0; i < kImportLines; ++i) lines += "取り込む句" + std::to_string(i) + "\r\n";
        ASSERT_TRUE(pfs::writeFile(folder_.file("import.csv"), lines));
    }
    void TearDown() override
    {
        ProgressDlgSetWalkProbe(nullptr);
        SD_honbun_table()->Create();
        ResetSearchIndex();
        ShowAllHaiku();
        SD_to9saki_empty();
    }

    // One run of the table below.
    struct Run {
        const char* what;
        std::function<int32_t()> run;
        int32_t stoppedCode;
        // Items its walks take at the least: every walk that goes over a
        // whole notebook, date list or file counted.
        int64_t leastItems;
        // What a stopped run leaves: nothing written.
        std::function<bool()> leftAsBefore;
        // What a finished run leaves.
        std::function<bool()> done;
        // Signs of progress past the last look at the least: one every
        // 1,024 items of each step there that goes over many.
        int64_t leastBeatsAfterLastLook = 1;
        // Looks at the least: one for each item that is a long step of its
        // own (a copy's check of a haiku, a word search in its target).
        int64_t leastLooks = 0;
    };

    static bool Imported() { return FindNotebookByName("取込帳", nullptr, nullptr) == 1; }

    std::vector<Run> Runs()
    {
        const std::string body1 = notebooktest::NotebookFolder::Body(1);
        const std::string target = notebooktest::ReadAll(body1);
        // Every haiku of the open notebook selected.
        auto all = [](CBitSet& rows) {
            rows.Create(kIdSetBytes);
            rows.ClearAll();
            for (int i = 0; i < SD_honbun_table()->Count(); ++i) rows.Set(i);
        };
        auto markedAndAwaiting = [] { return SD_honbun_info(3) != 0 && SD_honbun_table()->TakeReindexMark() == 1; };
        auto allIndexed = [] {
            CHaikuTable& t = *SD_honbun_table();
            for (int32_t r = 0; r < t.Count(); ++r)
                if (t.RowInt(r, kHaikuStatus, -1) != kStatusIndexed) return false;
            return SD_honbun_info(3) == 0;
        };
        // Every run starts from the target as the fixture made it (an
        // earlier run in another process may have written it).
        auto freshTarget = [body1, target] { ASSERT_TRUE(pfs::writeFile(body1, target)); };
        auto targetAsBefore = [body1, target] { return notebooktest::ReadAll(body1) == target; };
        auto targetGrown = [body1] {
            CHaikuTable t;
            return t.Load(body1.c_str()) == 0 && t.Count() == 2 * kHaiku;
        };
        auto import = [this] {
            CSD_import importer;
            const ImportPair pair = {0, 0};
            CLibString errors;
            int32_t flag = 0;
            return importer.ImportText(folder_.file("import.csv").c_str(), "取込帳", 1, &pair, 0, -1, errors, &flag);
        };
        return {
            // The walk over the rows, the date list's copy, and its merge,
            // which goes over the whole list as the new haiku (without date)
            // comes first.
            {"the update after a new haiku",
             [] {
                 Haiku h;
                 h.text = "新しい句";
                 notebooktest::Store(*SD_honbun_table(), h);
                 return UpdateSearchIndex();
             },
             kIndexUpdateStopped, 3 * kHaiku, markedAndAwaiting, allIndexed},
            // The open of a notebook that carries the re-index mark (a copy
            // into it stored new haiku), under the progress window.
            {"the update at a notebook's open",
             [] {
                 for (int i = 0; i < 3; ++i) {
                     Haiku h;
                     h.text = "写された句" + std::to_string(i);
                     notebooktest::Store(*SD_honbun_table(), h);
                 }
                 SD_honbun_table()->SetReindexMark();
                 return RunSearchIndexUpdate(nullptr, "t", "x", 0);
             },
             kIndexUpdateStopped, 3 * kHaiku, markedAndAwaiting, allIndexed},
            // The walk over the rows, the records indexed, the list merged.
            // Past the last look its three passes over the haiku it
            // writes: their seasons and flags, the fields prepared, the
            // fields written.
            {"the rebuild", [] { return RebuildSearchIndex(nullptr, "t", "x", 0); }, kIndexUpdateStopped,
             3 * kHaiku, markedAndAwaiting, allIndexed, 3 * (kHaiku / kItemsBetweenLooks)},
            {"a text import", import, kImportStopped, 2 * kImportLines, [] { return !Imported(); }, Imported},
            {"a copy",
             [all, freshTarget] {
                 freshTarget();
                 CBitSet rows, skipped;
                 all(rows);
                 return CopyToNotebookDirect(&rows, &skipped, 1);
             },
             // The target's load, its new texts, the selection appended; a
             // look at each haiku checked against the target.
             kCopyStopped, 3 * kHaiku, targetAsBefore, targetGrown, 1, kHaiku},
            {"a move (its copy under the progress window)",
             [all, freshTarget] {
                 freshTarget();
                 CBitSet rows, skipped;
                 all(rows);
                 return CopyToNotebook(&rows, &skipped, 1, nullptr, "t", "x", 0);
             },
             kCopyStopped, 3 * kHaiku, targetAsBefore, targetGrown, 1, kHaiku},
        };
    }

    // The run once without a stop, every event noted.
    static std::vector<ProgressWalkEvent> DryRun(const Run& r, int32_t* rc)
    {
        Seen seen;
        g_seen = &seen;
        ProgressDlgSetWalkProbe(&Probe);
        *rc = r.run();
        ProgressDlgSetWalkProbe(nullptr);
        g_seen = nullptr;
        return seen.events;
    }

    notebooktest::NotebookFolder folder_;
};

// Without a stop: no stretch of more than 1,024 items without a look, every
// walk counted, and signs of progress after the last look (the steps that
// cannot stop). Then, each in a process of its own, a stop asked at the
// first item, at a quarter, half and three quarters of the items and at the
// last one is seen within 1,024 items and the run gives up with nothing
// written; a stop asked after the last look leaves the run to finish.
TEST_F(StopPointsTest, EveryWritingRunSeesAStopWithin1024Items)
{
    for (const Run& r : Runs()) {
        SCOPED_TRACE(r.what);
        // The run once without a stop, in a process of its own (each run
        // starts from the notebooks as the fixture made them): its events.
        const std::string eventsFile = folder_.file("events");
        const pid_t dry = fork();
        ASSERT_GE(dry, 0);
        if (dry == 0) {
            int32_t rc = -1;
            const std::vector<ProgressWalkEvent> events = DryRun(r, &rc);
            FILE* f = std::fopen(eventsFile.c_str(), "wb");
            if (!f || std::fwrite(events.data(), sizeof(ProgressWalkEvent), events.size(), f) != events.size()) _exit(2);
            std::fclose(f);
            _exit(rc == 0 && r.done() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(dry, &status, 0), dry);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run without a stop did not finish";
        std::vector<ProgressWalkEvent> events;
        {
            const std::string bytes = notebooktest::ReadAll(eventsFile);
            events.resize(bytes.size() / sizeof(ProgressWalkEvent));
            std::memcpy(events.data(), bytes.data(), events.size() * sizeof(ProgressWalkEvent));
        }
        const Walked w = Summary(events);
        EXPECT_LE(w.mostBetweenLooks, kItemsBetweenLooks);
        EXPECT_GE(w.items, r.leastItems) << "a walk without looks at the stop";
        EXPECT_GE(w.looks, r.leastLooks);
        EXPECT_GE(w.beatsAfterLastLook, r.leastBeatsAfterLastLook) << "too few signs of progress past the last look";
        std::vector<int64_t> itemEvents;
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i] == ProgressWalkEvent::Item) itemEvents.push_back(int64_t(i));
        ASSERT_FALSE(itemEvents.empty());
        const size_t n = itemEvents.size();
        struct Point {
            const char* where;
            int64_t event;
            bool stops;
        };
        // The last item may come after the last look, where the run goes on
        // to its end.
        std::vector<Point> points = {{"the first item", itemEvents[0], true},
                                     {"a quarter", itemEvents[n / 4], true},
                                     {"half", itemEvents[n / 2], true},
                                     {"three quarters", itemEvents[3 * n / 4], true},
                                     {"the last item", itemEvents[n - 1], itemEvents[n - 1] < w.lastLook}};
        for (size_t i = size_t(w.lastLook + 1); i < events.size(); ++i) {
            if (events[i] == ProgressWalkEvent::Beat) {
                points.push_back({"past the last look", int64_t(i), false});
                break;
            }
        }
        for (const Point& p : points) {
            SCOPED_TRACE(p.where);
            EXPECT_EXIT(
                {
                    Seen seen;
                    seen.stopAt = p.event;
                    g_seen = &seen;
                    ProgressDlgSetWalkProbe(&Probe);
                    const int32_t code = r.run();
                    ProgressDlgSetWalkProbe(nullptr);
                    const int64_t after = seen.itemsAfterStop.load();
                    const bool ok = after <= kItemsBetweenLooks &&
                                    (p.stops ? code == r.stoppedCode && r.leftAsBefore() : code == 0 && r.done());
                    if (!ok) std::fprintf(stderr, "code %d, items after the stop %lld\n", code, (long long)after);
                    _exit(ok ? 0 : 1);
                },
                ::testing::ExitedWithCode(0), "");
        }
    }
}

std::atomic<int64_t> g_beats{0};
void CountBeats(ProgressWalkEvent event)
{
    if (event == ProgressWalkEvent::Beat) ++g_beats;
}

// A word index's finish cannot stop: its sort and tables (a fresh build)
// give a sign of progress at least every 65,536 postings, and its merge into
// the loaded index (the update's build) one for every character it copies.
TEST(WordIndexFinish, GivesSignsOfProgressAllThrough)
{
    constexpr int kRecords = 40000;
    constexpr int kChars = 1500;  // two-byte characters, five to a text: 200,000 postings
    auto text = [](int r, char* out) {
        for (int k = 0; k < 5; ++k) {
            const int c = (r * 5 + k) * 7919 % kChars;
            out[2 * k] = char(0x88 + c / 63);
            out[2 * k + 1] = char(0x40 + c % 63);
        }
        out[10] = 0;
    };
    const struct Case {
        const char* what;
        int added;  // records of the second build, onto the first's index
        int64_t leastBeats;
    } cases[] = {
        {"a fresh build", 0, 200000 / 65536},
        {"a merge of one record into the loaded index", 1, kChars},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTextIndex index;
        char t[16];
        ASSERT_EQ(index.BeginBuild(5000, 5000, 0, nullptr), 0);
        for (int r = 0; r < kRecords; ++r) {
            text(r, t);
            ASSERT_EQ(index.AddText(t, r), 0);
        }
        if (c.added > 0) {
            ASSERT_EQ(index.FinishBuild(), 0);
            ASSERT_EQ(index.BeginBuild(5000, 5000, 0, nullptr), 0);
            for (int r = 0; r < c.added; ++r) {
                text(r, t);
                ASSERT_EQ(index.AddText(t, kRecords + r), 0);
            }
        }
        g_beats = 0;
        ProgressDlgSetWalkProbe(&CountBeats);
        EXPECT_EQ(index.FinishBuild(), 0);
        ProgressDlgSetWalkProbe(nullptr);
        EXPECT_GE(g_beats.load(), c.leastBeats);
    }
}

// The last write of a copy or an import, the notebook's table, cannot stop
// either: a large table is written with a sign of progress for every 8 MiB.
TEST(TableSave, GivesASignOfProgressForEvery8MiB)
{
    notebooktest::NotebookFolder folder;
    CZfvTable table(1000, 100000);
    ASSERT_EQ(table.Create(100, 1000, 100, 1000), 0);
    const std::string value(64 * 1024, 'x');
    for (uint32_t key = 0; key < 400; ++key) ASSERT_EQ(table.Set(key, int32_t(value.size()), value.data()), 0);
    g_beats = 0;
    ProgressDlgSetWalkProbe(&CountBeats);
    EXPECT_EQ(table.Save(folder.file("table.dat").c_str(), 0), 0);
    ProgressDlgSetWalkProbe(nullptr);
    EXPECT_GE(g_beats.load(), 400 * 64 / 1024 / 8);  // 25 MiB of values
}

// The merge of an import's duplicates runs past the import's last look at
// the stop and cannot stop either: each of its walks over the rows (the rows
// numbered, the sort keys read, the sorted list gone over) and each of the
// sorter's (the keys packed, the items moved into order, through a copy or,
// without room for one, cycle by cycle) gives a sign of progress so that no
// more than 65,536 of its items go by without one, every pass of the sort
// over all the keys gives one, and so does the removal of the duplicates.
// The table is one row longer than five stretches of 65,536, so that each
// walk needs five signs.
constexpr int32_t kMergeStretch = 65536;
constexpr int32_t kMergeRows = 5 * kMergeStretch + 1;
const CHaikuTable* g_merged = nullptr;
std::atomic<int64_t> g_beatsOnceMerged{0};
void CountMergeBeats(ProgressWalkEvent event)
{
    if (event != ProgressWalkEvent::Beat) return;
    ++g_beats;
    if (g_merged->Count() < kMergeRows) ++g_beatsOnceMerged;
}
// The sorter's copy of the items (as large as its packed keys): the second
// request of that size.
std::atomic<int> g_copyRequests{0};
bool FailTheSortersCopy(size_t bytes, bool grow)
{
    const size_t copy = size_t(kMergeRows) * sizeof(SortItem);
    return !grow && bytes >= copy && bytes < copy + 64 && ++g_copyRequests == 2;
}
void Silent(const char*, const char*) {}

TEST(MergeDuplicates, GivesSignsOfProgressAllThrough)
{
    constexpr int kWalks = 5;
    // The texts: six digits, each of the six bytes differing between rows,
    // so the sort makes a pass for each; in reverse order, so it moves them.
    constexpr int kPasses = 6;
    const struct Case {
        const char* what;
        bool twice;        // every text on two rows
        bool noRoomToCopy;  // the sorter's copy of the items refused
    } cases[] = {
        {"distinct texts", false, false},
        {"every text twice", true, false},
        {"the items moved cycle by cycle", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CHaikuTable table;
        ASSERT_EQ(table.Create(), 1);
        CHaikuRecord cursor(&table);
        char text[16];
        for (int32_t i = kMergeRows - 1; i >= 0; --i) {
            std::snprintf(text, sizeof text, "%06d", int(c.twice ? i / 2 : i));
            cursor.Clear(0);
            ASSERT_EQ(cursor.SetField(kSetFieldText, text), 0);
            int32_t row = -1;
            ASSERT_EQ(cursor.Write(kWriteAppend, &row), 0);
        }
        g_beats = 0;
        g_beatsOnceMerged = 0;
        g_merged = &table;
        g_copyRequests = 0;
        if (c.noRoomToCopy) {
            MemSetReporter(Silent);
            MemSetFailHook(&FailTheSortersCopy);
        }
        ProgressDlgSetWalkProbe(&CountMergeBeats);
        table.MergeDuplicates(nullptr, nullptr);
        ProgressDlgSetWalkProbe(nullptr);
        MemSetFailHook(nullptr);
        MemSetReporter(nullptr);
        EXPECT_EQ(g_copyRequests.load(), c.noRoomToCopy ? 2 : 0);
        EXPECT_EQ(table.Count(), c.twice ? (kMergeRows + 1) / 2 : kMergeRows);
        EXPECT_GE(g_beats.load(), kWalks * (kMergeRows - 1) / kMergeStretch + kPasses);
        if (c.twice) EXPECT_GE(g_beatsOnceMerged.load(), 1) << "no sign once the duplicates were removed";
    }
}

}  // namespace
