// The stop points of the runs that write a notebook (the index update after
// a new haiku, after a change and a deletion and at a notebook's open, the
// rebuild, a text import, a copy, a move): counted through the walk probe of
// the progress window's worker seam, not by a clock. In every run no more
// than 1,024 items (rows, date entries, lines) go by between two looks at
// the stop, so a stop asked at any point is seen within them and the run
// gives up with nothing written; a stop asked once the run is past its last
// look leaves the run to finish whole. Every look and at least every 65,536
// items of a step that cannot stop are a sign of progress (the count of
// signs goes up), which is what the session's end waits for. A stop lasts
// for the rest of the process, so every stopped run goes in a process of
// its own.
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

// The most items between two looks at the stop, and the most items of a
// step that cannot stop between two signs of progress.
constexpr int64_t kItemsBetweenLooks = 1024;
constexpr int64_t kStepsBetweenSigns = 65536;
// The notebooks' size: each walk takes several times that bound, so that a
// walk that looks four times more rarely, or never, shows.
constexpr int kHaiku = 5000;
constexpr int kImportLines = 5000;

// One event the probe saw, with the count of signs the session's end
// reads at that moment.
struct Event {
    ProgressWalkEvent what;
    uint64_t signs;
};

// What the probe saw of one run.
struct Seen {
    std::mutex mutex;
    std::vector<Event> events;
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
    s.events.push_back({event, ProgressDlgBeats()});
    if (s.stopped && event == ProgressWalkEvent::Item) ++s.itemsAfterStop;
    if (at == s.stopAt.load()) {
        s.stopped = true;
        ProgressDlgStop();
    }
}

// The items of a run, the most of them between two looks (and before the
// first), the event of the last look; the items of its steps that cannot
// stop; the most of either between two signs the session's end sees (the
// count of signs going up).
struct Walked {
    int64_t items = 0;
    int64_t looks = 0;
    int64_t mostBetweenLooks = 0;
    int64_t lastLook = -1;
    int64_t steps = 0;
    int64_t stepsAfterLastLook = 0;
    int64_t mostItemsBetweenSigns = 0;
    int64_t mostStepsBetweenSigns = 0;
};
Walked Summary(const std::vector<Event>& events)
{
    Walked w;
    int64_t since = 0, itemsSinceSign = 0, stepsSinceSign = 0;
    uint64_t signs = events.empty() ? 0 : events[0].signs;
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].signs != signs) {
            signs = events[i].signs;
            itemsSinceSign = stepsSinceSign = 0;
        }
        switch (events[i].what) {
        case ProgressWalkEvent::Item:
            ++w.items;
            w.mostBetweenLooks = std::max(w.mostBetweenLooks, ++since);
            w.mostItemsBetweenSigns = std::max(w.mostItemsBetweenSigns, ++itemsSinceSign);
            break;
        case ProgressWalkEvent::Step:
            ++w.steps;
            w.mostStepsBetweenSigns = std::max(w.mostStepsBetweenSigns, ++stepsSinceSign);
            break;
        case ProgressWalkEvent::Look:
            since = 0;
            ++w.looks;
            w.lastLook = int64_t(i);
            break;
        case ProgressWalkEvent::Beat:
            break;
        }
    }
    for (size_t i = size_t(w.lastLook + 1); i < events.size(); ++i)
        w.stepsAfterLastLook += events[i].what == ProgressWalkEvent::Step;
    return w;
}

// The signs of a run the session's end sees: at every look, and at least
// every 65,536 items of a step that cannot stop.
void ExpectSignsAllThrough(const Walked& w)
{
    EXPECT_LE(w.mostItemsBetweenSigns, kItemsBetweenLooks) << "a look that is no sign of progress";
    EXPECT_LE(w.mostStepsBetweenSigns, kStepsBetweenSigns) << "a step that goes on without a sign";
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
        // Signs of progress past the last look at the least.
        int64_t leastBeatsAfterLastLook = 1;
        // Looks at the least: one for each item that is a long step of its
        // own (a copy's check of a haiku, a word search in its target).
        int64_t leastLooks = 0;
        // Items of the steps past the last look at the least: every walk
        // there that goes over many counted.
        int64_t leastStepsAfterLastLook = 0;
        // Run first, in the run's own process, before anything is counted.
        std::function<void()> prepare;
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
        // A haiku revised through the edit cursor, as the input dialog
        // stores it: its status, and its date emptied when asked.
        auto revise = [](int32_t row, int32_t status, bool undated) {
            ASSERT_EQ(SD_honbun_get(row), 0);
            ASSERT_EQ(SD_honbun_kosin(kSetFieldStatus, &status), 0);
            const CDateTime none;
            if (undated) {
                ASSERT_EQ(SD_honbun_kosin(kSetFieldDate, &none), 0);
            }
            ASSERT_EQ(SD_honbun_set(kWriteOverwrite, nullptr), 0);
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
            // Ids dropped: the walk over the rows, the date list's copy, its
            // pass over the kept entries (in id order within each date),
            // and its merge over the whole list (the changed haiku has no
            // date now).
            {"the update after a change and a deletion",
             [revise] {
                 revise(0, kStatusChanged, true);
                 revise(1, kStatusDeletePending, false);
                 return UpdateSearchIndex();
             },
             kIndexUpdateStopped, 4 * (kHaiku - 2), markedAndAwaiting,
             [] {
                 CHaikuTable& t = *SD_honbun_table();
                 return t.RowInt(0, kHaikuStatus, -1) == kStatusIndexed &&
                        t.RowInt(1, kHaikuStatus, -1) == kStatusDeleted && SD_honbun_info(3) == 0 &&
                        OpenNotebookIndex()->Dates().GetCount() == kHaiku - 1;
             }},
            // Every haiku under one date, the list in reverse id order (the
            // ids as an earlier update left them), and one changed: the
            // pass over the kept entries sorts that one run of 4,999 by id,
            // each of its passes a walk of its own.
            {"the update after a change, every haiku under one date",
             [revise] {
                 revise(0, kStatusChanged, false);
                 return UpdateSearchIndex();
             },
             kIndexUpdateStopped, 2 * kHaiku + 2 * (kHaiku - 1), markedAndAwaiting,
             [allIndexed] {
                 const CSortedArray& dates = OpenNotebookIndex()->Dates();
                 if (!allIndexed() || dates.GetCount() != kHaiku) return false;
                 const auto* e = reinterpret_cast<const DateListEntry*>(dates.GetBuffer());
                 for (int32_t i = 1; i < kHaiku; ++i)
                     if (e[i].key != e[0].key || e[i].id <= e[i - 1].id) return false;
                 return true;
             },
             1, 0, 0,
             [] {
                 std::vector<Haiku> haiku(kHaiku);
                 for (int i = 0; i < kHaiku; ++i) {
                     haiku[size_t(i)].text = "同じ日の句" + std::to_string(i);
                     haiku[size_t(i)].date = CDateTime(2021, 5, 5);
                     haiku[size_t(i)].id = kHaiku - 1 - i;
                 }
                 SD_honbun_table()->Create();
                 notebooktest::Fill(*SD_honbun_table(), haiku);
                 ASSERT_EQ(ResetSearchIndex(), 0);
                 ShowAllHaiku();
                 ASSERT_EQ(UpdateSearchIndex(), 0);
             }},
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
             3 * kHaiku, markedAndAwaiting, allIndexed, 1, 0, 3 * kHaiku},
            // The lines counted, then checked (pass 0) and read into
            // haiku (pass 1).
            {"a text import", import, kImportStopped, 3 * kImportLines, [] { return !Imported(); }, Imported},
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
    static std::vector<Event> DryRun(const Run& r, int32_t* rc)
    {
        if (r.prepare) r.prepare();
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
            const std::vector<Event> events = DryRun(r, &rc);
            FILE* f = std::fopen(eventsFile.c_str(), "wb");
            if (!f || std::fwrite(events.data(), sizeof(Event), events.size(), f) != events.size()) _exit(2);
            std::fclose(f);
            _exit(rc == 0 && r.done() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(dry, &status, 0), dry);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run without a stop did not finish";
        std::vector<Event> events;
        {
            const std::string bytes = notebooktest::ReadAll(eventsFile);
            events.resize(bytes.size() / sizeof(Event));
            std::memcpy(events.data(), bytes.data(), events.size() * sizeof(Event));
        }
        const Walked w = Summary(events);
        EXPECT_LE(w.mostBetweenLooks, kItemsBetweenLooks);
        EXPECT_GE(w.items, r.leastItems) << "a walk without looks at the stop";
        EXPECT_GE(w.looks, r.leastLooks);
        ExpectSignsAllThrough(w);
        int64_t beatsAfterLastLook = 0;
        for (size_t i = size_t(w.lastLook + 1); i < events.size(); ++i)
            beatsAfterLastLook += events[i].what == ProgressWalkEvent::Beat;
        EXPECT_GE(beatsAfterLastLook, r.leastBeatsAfterLastLook) << "no sign of progress past the last look";
        EXPECT_GE(w.stepsAfterLastLook, r.leastStepsAfterLastLook) << "a step past the last look without signs";
        std::vector<int64_t> itemEvents;
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].what == ProgressWalkEvent::Item) itemEvents.push_back(int64_t(i));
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
            if (events[i].what == ProgressWalkEvent::Beat) {
                points.push_back({"past the last look", int64_t(i), false});
                break;
            }
        }
        for (const Point& p : points) {
            SCOPED_TRACE(p.where);
            EXPECT_EXIT(
                {
                    if (r.prepare) r.prepare();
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

// The data converter's rebuild of a notebook that is not open never stops
// (it runs on at a stop), and its looks at the stop are its signs of
// progress all the same.
TEST_F(StopPointsTest, TheConvertersRebuildGivesASignAtEveryLook)
{
    const std::string body = notebooktest::NotebookFolder::Body(1);
    ASSERT_EQ(InitIndexBuild(), 0);
    Seen seen;
    g_seen = &seen;
    ProgressDlgSetWalkProbe(&Probe);
    EXPECT_EQ(RebuildIndex(body.c_str()), 0);
    ProgressDlgSetWalkProbe(nullptr);
    g_seen = nullptr;
    const Walked w = Summary(seen.events);
    EXPECT_GE(w.items, 3 * kHaiku);
    EXPECT_LE(w.mostBetweenLooks, kItemsBetweenLooks);
    ExpectSignsAllThrough(w);
}

std::atomic<int64_t> g_beats{0};
void CountBeats(ProgressWalkEvent event)
{
    if (event == ProgressWalkEvent::Beat) ++g_beats;
}

// Every event of a step that cannot stop, with the count of signs.
std::vector<Event> g_steps;
void NoteSteps(ProgressWalkEvent event) { g_steps.push_back({event, ProgressDlgBeats()}); }

// A word index's build and its removals cannot stop: each of their walks
// over the postings or entries gives a sign of progress at least every
// 65,536 of them (and the merge into the loaded index one for every
// character it copies besides).
TEST(WordIndexBuild, EveryWalkGivesSignsOfProgressAllThrough)
{
    constexpr int kRecords = 40000;
    constexpr int kPostings = 5 * kRecords;  // more than three stretches of 65,536
    constexpr int kChars = 1500;               // two-byte characters, five to a text
    auto text = [](int r, char* out) {
        for (int k = 0; k < 5; ++k) {
            const int c = (r * 5 + k) * 7919 % kChars;
            out[2 * k] = char(0x88 + c / 63);
            out[2 * k + 1] = char(0x40 + c % 63);
        }
        out[10] = 0;
    };
    auto add = [&text](CTextIndex& index, int from, int count) {
        char t[16];
        for (int r = from; r < from + count; ++r) {
            text(r - from, t);
            ASSERT_EQ(index.AddText(t, r), 0);
        }
    };
    notebooktest::NotebookFolder folder;
    const std::string work = folder.file("work");
    CBitSet evenRecords(2 * kRecords / 8 + 1);
    for (int r = 0; r < 2 * kRecords; r += 2) evenRecords.Set(r);
    // The index as each case finds it, and its step under the probe.
    const struct Case {
        const char* what;
        std::function<void(CTextIndex&)> before;
        std::function<int32_t(CTextIndex&)> step;
        int64_t leastSteps;  // every walk of the step counted
        int64_t leastBeats;
    } cases[] = {
        // The sort's count and at least one of its passes, then the
        // tables' three walks (the runs, the characters, the entries).
        {"a fresh build's finish",
         [&](CTextIndex& ix) {
             ASSERT_EQ(ix.BeginBuild(5000, 5000, 0, nullptr), 0);
             add(ix, 0, kRecords);
         },
         [](CTextIndex& ix) { return ix.FinishBuild(); }, 5 * int64_t(kPostings), kPostings / 65536},
        // A build within a memory budget starts from the loaded index's
        // postings in their order: nothing to sort, the tables' three
        // walks alone.
        {"a finish with nothing to sort",
         [&](CTextIndex& ix) {
             ASSERT_EQ(ix.BeginBuild(5000, 5000, 0, nullptr), 0);
             add(ix, 0, kRecords);
             ASSERT_EQ(ix.FinishBuild(), 0);
             ASSERT_EQ(ix.BeginBuild(5000, 5000, 64, work.c_str()), 0);
         },
         [](CTextIndex& ix) { return ix.FinishBuild(); }, 3 * int64_t(kPostings), 0},
        {"a merge of one record into the loaded index",
         [&](CTextIndex& ix) {
             ASSERT_EQ(ix.BeginBuild(5000, 5000, 0, nullptr), 0);
             add(ix, 0, kRecords);
             ASSERT_EQ(ix.FinishBuild(), 0);
             ASSERT_EQ(ix.BeginBuild(5000, 5000, 0, nullptr), 0);
             add(ix, kRecords, 1);
         },
         [](CTextIndex& ix) { return ix.FinishBuild(); }, 0, kChars},
        // RemoveRecords in its three forms: on the loaded index (the
        // postings added since), without one, and once the build spilled.
        {"a removal from the postings added to the loaded index",
         [&](CTextIndex& ix) {
             ASSERT_EQ(ix.BeginBuild(5000, 5000, 0, nullptr), 0);
             add(ix, 0, 1);
             ASSERT_EQ(ix.FinishBuild(), 0);
             ASSERT_EQ(ix.BeginBuild(5000, 5000, 0, nullptr), 0);
             add(ix, kRecords, kRecords);
         },
         [&](CTextIndex& ix) { return ix.RemoveRecords(&evenRecords); }, kPostings, 0},
        {"a removal from a build's postings",
         [&](CTextIndex& ix) {
             ASSERT_EQ(ix.BeginBuild(5000, 5000, 64, work.c_str()), 0);
             add(ix, 0, kRecords);
         },
         [&](CTextIndex& ix) { return ix.RemoveRecords(&evenRecords); }, kPostings, 0},
        {"a removal from a spilled build",
         [&](CTextIndex& ix) {
             ASSERT_EQ(ix.BeginBuild(5000, 5000, 1, work.c_str()), 0);  // 129,024 postings in memory
             add(ix, 0, kRecords);
         },
         [&](CTextIndex& ix) { return ix.RemoveRecords(&evenRecords); }, kPostings, 0},
        {"a removal from the finished index",
         [&](CTextIndex& ix) {
             ASSERT_EQ(ix.BeginBuild(5000, 5000, 0, nullptr), 0);
             add(ix, 0, kRecords);
             ASSERT_EQ(ix.FinishBuild(), 0);
         },
         [&](CTextIndex& ix) { return ix.RemoveIndexedRecords(&evenRecords); }, kPostings, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTextIndex index;
        c.before(index);
        if (::testing::Test::HasFatalFailure()) return;
        g_steps.clear();
        g_steps.reserve(size_t(12 * kPostings));
        ProgressDlgSetWalkProbe(&NoteSteps);
        EXPECT_EQ(c.step(index), 0);
        ProgressDlgSetWalkProbe(nullptr);
        const Walked w = Summary(g_steps);
        EXPECT_GE(w.steps, c.leastSteps) << "a walk without signs of progress";
        EXPECT_LE(w.mostStepsBetweenSigns, kStepsBetweenSigns);
        EXPECT_GE(int64_t(std::count_if(g_steps.begin(), g_steps.end(),
                                        [](const Event& e) { return e.what == ProgressWalkEvent::Beat; })),
                  c.leastBeats);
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
        if (c.twice) {
            EXPECT_GE(g_beatsOnceMerged.load(), 1) << "no sign once the duplicates were removed";
        }
    }
}

}  // namespace
