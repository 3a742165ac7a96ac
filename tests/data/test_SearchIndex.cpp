// The notebook search index: loading a notebook without index, the ids and
// links the update gives, the status transitions with the files checked
// after each step against word indexes built afresh and a model of the other
// files, failures at every memory request leaving no haiku unfindable, the
// save and load codes, the progress window above 5000 records, and the
// converter's rebuild, which the program's end does not stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HaikuTestUtil.h"
#include "NotebookTestUtil.h"
#include "base/core/ProgressDlg.h"
#include "base/core/BitSet.h"
#include "base/core/MemPool.h"
#include "data/ListFilter.h"
#include "data/NotebookSearch.h"
#include "data/SD_honbun.h"
#include "data/SearchIndex.h"
#include "platform/fs/FaultSeam.h"
#include "platform/ui/port/UiPort.h"
#include "support/FakeProgressWindow.h"

using notebooktest::Haiku;
using pfs::fault::Op;

namespace {

using FakeWindow = testsupport::FakeProgressWindow;

struct RowState {
    int32_t status, id, parent;
    bool derived, hasDerived;
    bool operator==(const RowState&) const = default;
};

class SearchIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_.Make(0);
        notebooktest::NotebookFolder::Open(0);
        ASSERT_EQ(SD_honbun_table()->Create(), 1);
        ASSERT_EQ(ResetSearchIndex(), 0);
        ShowAllHaiku();
    }
    void TearDown() override
    {
        SD_honbun_table()->Create();
        ResetSearchIndex();
        ShowAllHaiku();
    }

    CHaikuTable& Table() { return *SD_honbun_table(); }
    void Fill(const std::vector<Haiku>& haiku)
    {
        notebooktest::Fill(Table(), haiku);
        SD_honbun_clearall();
        ShowAllHaiku();
    }

    std::vector<RowState> States()
    {
        std::vector<RowState> out;
        for (int32_t r = 0; r < Table().Count(); ++r)
            out.push_back({Table().RowInt(r, kHaikuStatus, -9), Table().RowInt(r, kHaikuId, -9),
                           Table().RowInt(r, kHaikuParentId, -9), Table().RowHas(r, kHaikuParentId),
                           Table().RowHas(r, kHaikuHasDerived)});
        return out;
    }

    // Saves the index and checks every file: the word indexes byte for byte
    // against indexes built afresh from the status-0 records, the date
    // list, season bytes and flag files against what those records hold.
    void ExpectFiles(const std::string& what)
    {
        SCOPED_TRACE(what);
        const std::string saved = folder_.file("saved-index");
        const std::string fresh = folder_.file("fresh-index");
        notebooktest::RemoveTree(saved);
        notebooktest::RemoveTree(fresh);
        ASSERT_EQ(SaveSearchIndex(saved.c_str()), 0);
        for (int32_t i = 0; i < kWordIndexCount; ++i) {
            notebooktest::FreshWordIndex(Table(), i, fresh);
            for (const char* ext : {".index", ".recleng", ".contents"}) {
                const std::string name = "00" + std::to_string(i) + ext;
                EXPECT_EQ(notebooktest::ReadAll(saved + "/" + name), notebooktest::ReadAll(fresh + "/" + name))
                    << name;
            }
        }

        std::multiset<std::pair<uint32_t, int32_t>> expectedDates;
        std::string seasons(kSeasonByteCount, char(kSeasonNone));
        std::string entryBits(kIdSetBytes, '\0'), publishedBits(kIdSetBytes, '\0');
        for (int32_t r = 0; r < Table().Count(); ++r) {
            if (Table().RowInt(r, kHaikuStatus, -1) != kStatusIndexed) continue;
            const int32_t id = Table().RowInt(r, kHaikuId, -1);
            expectedDates.insert({DateKeyOf(r), id});
            seasons[size_t(id)] = notebooktest::Column(Table(), r, kColumnSeasonCode)[0];
            if (!notebooktest::Column(Table(), r, kColumnHasEntries).empty()) entryBits[size_t(id / 8)] |= char(1 << (id % 8));
            if (!notebooktest::Column(Table(), r, kColumnHasPublished).empty())
                publishedBits[size_t(id / 8)] |= char(1 << (id % 8));
        }
        const std::string dates = notebooktest::ReadAll(saved + "/006.fixlist");
        if (expectedDates.empty()) {
            EXPECT_EQ(dates, "<missing>");
        } else {
            ASSERT_EQ(dates.size(), expectedDates.size() * 8);
            std::multiset<std::pair<uint32_t, int32_t>> got;
            uint32_t previous = 0;
            for (size_t i = 0; i < dates.size(); i += 8) {
                DateListEntry e;
                std::memcpy(&e, dates.data() + i, 8);
                EXPECT_GE(e.key, previous) << "date list out of order at " << i / 8;
                previous = e.key;
                got.insert({e.key, e.id});
            }
            EXPECT_EQ(got, expectedDates);
        }
        EXPECT_TRUE(notebooktest::ReadAll(saved + "/007.byte") == seasons) << "007.byte";
        const std::string header("\0\0\0\0\0\0\0\0\0\0\2\0\0\0\0\0", 16);
        EXPECT_TRUE(notebooktest::ReadAll(saved + "/008.bitsw") == header + entryBits) << "008.bitsw";
        EXPECT_TRUE(notebooktest::ReadAll(saved + "/009.bitsw") == header + publishedBits) << "009.bitsw";
    }

    // The date-list key of a row's date.
    uint32_t DateKeyOf(int32_t row)
    {
        CDateTime date;
        const std::string raw = notebooktest::Column(Table(), row, kColumnDateRaw);
        std::memcpy(&date, raw.data(), 8);
        return DateListKey(date);
    }

    // The date list ExpectFiles saved last, entry by entry.
    std::vector<std::pair<uint32_t, int32_t>> SavedDates()
    {
        const std::string dates = notebooktest::ReadAll(folder_.file("saved-index") + "/006.fixlist");
        std::vector<std::pair<uint32_t, int32_t>> out;
        for (size_t i = 0; i + 8 <= dates.size(); i += 8) {
            DateListEntry e;
            std::memcpy(&e, dates.data() + i, 8);
            out.push_back({e.key, e.id});
        }
        return out;
    }

    // Every status-0 haiku is found by its whole text, under its id.
    void ExpectAllFindable(const std::string& what)
    {
        SCOPED_TRACE(what);
        for (int32_t r = 0; r < Table().Count(); ++r) {
            if (Table().RowInt(r, kHaikuStatus, -1) != kStatusIndexed) continue;
            CBitSet ids(kIdSetBytes);
            const std::string text = notebooktest::Column(Table(), r, kColumnText);
            ASSERT_EQ(SearchWordWhole(&ids, text.c_str(), kWordHaiku), 0);
            EXPECT_TRUE(ids.Test(Table().RowInt(r, kHaikuId, -1))) << "row " << r;
        }
    }

    std::vector<int32_t> Shown() { return haikutest::Bits(*GetDisplaySet()); }

    notebooktest::NotebookFolder folder_;
};

Haiku New(const char* text, int32_t parent = -2)
{
    Haiku h;
    h.text = text;
    h.parent = parent;
    return h;
}

Haiku Indexed(const char* text, int32_t id, int32_t parent = -2, bool hasDerived = false)
{
    Haiku h = New(text, parent);
    h.status = kStatusIndexed;
    h.id = id;
    h.hasDerived = hasDerived;
    return h;
}

TEST_F(SearchIndexTest, NotebookWithoutIndexFolderLoadsEmpty)
{
    notebooktest::RemoveTree(notebooktest::NotebookFolder::IndexFolder(0));
    ASSERT_EQ(LoadSearchIndex(), 0);
    SearchIndexFiles* ix = OpenNotebookIndex();
    for (int32_t i = 0; i < kWordIndexCount; ++i) EXPECT_EQ(ix->Word(i).GetAttr(1), 0) << i;
    EXPECT_NE(ix->Dates().GetBuffer(), nullptr);
    EXPECT_EQ(ix->Dates().GetCount(), 0);
    EXPECT_EQ(ix->Dates().GetCapacity(), 40000);
    for (int32_t i = 0; i < kSeasonByteCount; i += 4099) ASSERT_EQ(ix->Seasons()[i], kSeasonNone) << i;
    EXPECT_EQ(ix->EntryFlags().GetBytes(), kIdSetBytes);
    EXPECT_EQ(ix->EntryFlags().Count(), 0);
    EXPECT_EQ(ix->PublishedFlags().GetBytes(), kIdSetBytes);
    EXPECT_EQ(ix->PublishedFlags().Count(), 0);
    CBitSet ids(kIdSetBytes);
    EXPECT_EQ(SearchWordPart(&ids, "句", kWordHaiku), 0);
    EXPECT_EQ(ids.Count(), 0);
}

TEST_F(SearchIndexTest, IdsAndLinksOfNewHaiku)
{
    // Three new haiku, the middle one derived without parent id, with ids 0
    // and 5 held by changed haiku further down.
    Fill({New("春の海"), New("春の海ひねもす", -1), New("古池や"), Indexed("夏草や", 0), Indexed("閑さや", 5)});
    Table().SetRowInt(3, kHaikuStatus, kStatusChanged);
    Table().SetRowInt(4, kHaikuStatus, kStatusChanged);
    ASSERT_EQ(UpdateSearchIndex(), 0);
    EXPECT_EQ(States(), (std::vector<RowState>{{0, 1, -9, false, true},
                                               {0, 2, 1, true, false},
                                               {0, 3, -9, false, false},
                                               {0, 0, -9, false, false},
                                               {0, 5, -9, false, false}}));
    EXPECT_EQ(SD_honbun_info(3), 0);
    EXPECT_EQ(SD_honbun_changed(), 1);
    EXPECT_EQ(Shown(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    ExpectFiles("first update");
}

TEST_F(SearchIndexTest, DerivedHaikuWithoutParentIdTakesTheNearestHaikuAbove)
{
    const struct {
        const char* what;
        std::vector<Haiku> rows;
        std::vector<RowState> expected;
    } cases[] = {
        {"an indexed haiku between a new one and the derived one",
         {New("一"), Indexed("二", 7), New("二の改", -1)},
         {{0, 0, -9, false, false}, {0, 7, -9, false, true}, {0, 1, 7, true, false}}},
        {"a derived haiku at the top has no haiku to belong to",
         {New("一", -1), New("二")},
         {{0, 0, -1, true, false}, {0, 1, -9, false, false}}},
        {"two derived haiku behind one new haiku",
         {New("一"), New("一の改", -1), New("一の再改", -1)},
         {{0, 0, -9, false, true}, {0, 1, 0, true, false}, {0, 2, 0, true, false}}},
        {"a restored derived haiku behind its indexed chain",
         {Indexed("一", 3, -2, true), Indexed("一の改", 4, 3), New("一の再改", -1)},
         {{0, 3, -9, false, true}, {0, 4, 3, true, false}, {0, 0, 3, true, false}}},
        {"a derived haiku whose parent id is known keeps it",
         {New("一"), New("一の改", 9)},
         {{0, 0, -9, false, false}, {0, 1, 9, true, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fill(c.rows);
        ASSERT_EQ(ResetSearchIndex(), 0);
        ASSERT_EQ(UpdateSearchIndex(), 0);
        EXPECT_EQ(States(), c.expected);
    }
}

TEST_F(SearchIndexTest, StatusTransitionsWithTheFilesAfterEachStep)
{
    std::vector<Haiku> haiku = notebooktest::FixtureHaiku();
    haiku.resize(8);
    haiku[3].parent = -1;  // derived from row 2
    Fill(haiku);
    ASSERT_EQ(UpdateSearchIndexIfDirty(nullptr, "t", "x", 0), 1);  // not dirty: nothing done
    ASSERT_EQ(RunSearchIndexUpdate(nullptr, "t", "x", 0), 0);
    EXPECT_EQ(Table().RowInt(3, kHaikuParentId, -9), 2);
    EXPECT_TRUE(Table().RowHas(2, kHaikuHasDerived));
    ExpectFiles("all new");
    EXPECT_EQ(Shown(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));

    // A revision keeps the id; the index holds the new text only.
    const std::string oldText = haiku[1].text;
    const std::string newText = "秋深き隣は何をする人ぞ";
    const int32_t changed = kStatusChanged;
    ASSERT_EQ(SD_honbun_get(1), 0);
    ASSERT_EQ(SD_honbun_kosin(kSetFieldText, newText.c_str()), 0);
    ASSERT_EQ(SD_honbun_kosin(kSetFieldStatus, &changed), 0);
    ASSERT_EQ(SD_honbun_set(kWriteOverwrite, nullptr), 0);
    ASSERT_EQ(UpdateSearchIndexIfDirty(nullptr, "t", "x", 0), 0);
    EXPECT_EQ(Table().RowInt(1, kHaikuStatus, -1), kStatusIndexed);
    EXPECT_EQ(Table().RowInt(1, kHaikuId, -1), 1);
    CBitSet ids(kIdSetBytes);
    ASSERT_EQ(SearchWordWhole(&ids, newText.c_str(), kWordHaiku), 0);
    EXPECT_EQ(haikutest::Bits(ids), std::vector<int32_t>{1});
    ids.ClearAll();
    ASSERT_EQ(SearchWordWhole(&ids, oldText.c_str(), kWordHaiku), 0);
    EXPECT_EQ(ids.Count(), 0);
    ExpectFiles("a revision");

    // Deleting: status 4, then 3 and out of index and list.
    CBitSet rows;
    haikutest::SetBits(rows, {4});
    ASSERT_EQ(SD_honbun_del(&rows), 0);
    ASSERT_EQ(UpdateSearchIndexIfDirty(nullptr, "t", "x", 0), 0);
    EXPECT_EQ(Table().RowInt(4, kHaikuStatus, -1), kStatusDeleted);
    EXPECT_EQ(Shown(), (std::vector<int32_t>{0, 1, 2, 3, 5, 6, 7}));
    ExpectFiles("a deletion");

    // Restoring gives it an id anew: the lowest free one.
    SD_honbun_setstate(kStatusDeleted, kStatusNew);
    ASSERT_EQ(UpdateSearchIndexIfDirty(nullptr, "t", "x", 0), 0);
    EXPECT_EQ(Table().RowInt(4, kHaikuStatus, -1), kStatusIndexed);
    EXPECT_EQ(Table().RowInt(4, kHaikuId, -1), 4);
    ExpectFiles("a restore");

    // A new haiku, then the rebuild command's reset with every haiku new.
    SD_honbun_clearall();
    ASSERT_EQ(SD_honbun_kosin(kSetFieldText, "菜の花や"), 0);
    ASSERT_EQ(SD_honbun_set(kWriteAppend, nullptr), 0);
    ASSERT_EQ(UpdateSearchIndexQuiet(), 0);
    EXPECT_EQ(Table().RowInt(8, kHaikuId, -1), 8);
    ExpectFiles("an addition");
    EXPECT_EQ(UpdateSearchIndexQuiet(), 1);

    ASSERT_EQ(ResetSearchIndex(), 0);
    SD_honbun_setstate(kStatusIndexed, kStatusNew);
    ASSERT_EQ(RunSearchIndexUpdate(nullptr, "t", "x", 0), 0);
    EXPECT_EQ(Table().RowInt(3, kHaikuParentId, -9), 2);
    ExpectFiles("the rebuild");
    ExpectAllFindable("the rebuild");

    // Saved with the notebook and loaded back: the same files and searches.
    const std::string indexFolder = notebooktest::NotebookFolder::IndexFolder(0);
    ASSERT_EQ(SaveSearchIndex(indexFolder.c_str()), 0);
    ASSERT_EQ(ResetSearchIndex(), 0);
    ASSERT_EQ(LoadSearchIndex(), 0);
    ExpectFiles("loaded back");
    ExpectAllFindable("loaded back");
}

TEST_F(SearchIndexTest, TheOpenTableLosesItsReindexMark)
{
    Fill({New("一"), New("二")});
    ASSERT_EQ(Table().SetReindexMark(), 0);
    ASSERT_EQ(UpdateSearchIndex(), 0);
    EXPECT_EQ(Table().TakeReindexMark(), 0);
    EXPECT_EQ(Table().Count(), 2);
    haikutest::ExpectRowsContiguous(Table());
}

// The program ends while the update runs (a stop lasts for the rest of the
// process, so it runs in a process of its own): the update gives up before
// it writes a record, every record stays as it was and awaiting the index,
// and the table carries the ReindexMark,
// so the next open runs the update again.
TEST_F(SearchIndexTest, AnUpdateStoppedAsTheProgramEndsChangesNoRecordAndMarksTheTable)
{
    Fill({Indexed("夏草や", 0), New("春の海"), New("古池や")});
    const std::vector<RowState> before = States();
    EXPECT_EXIT(
        {
            ProgressDlgStop();
            const int32_t rc = UpdateSearchIndex();
            CBitSet hits;
            hits.Create(kIdSetBytes);
            hits.ClearAll();
            SearchWordPart(&hits, "春の", kWordHaiku);
            const bool newFound = hits.FirstSet() >= 0;
            const bool unchanged = States() == before;
            const int32_t dirty = SD_honbun_info(3);
            const int32_t marked = Table().TakeReindexMark();
            if (rc != kIndexUpdateStopped || !unchanged || newFound || dirty == 0 || marked != 1) {
                std::fprintf(stderr, "rc %d unchanged %d new %d dirty %d mark %d\n", rc, int(unchanged),
                             int(newFound), dirty, marked);
                _exit(1);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A progress window that counts the positions as the worker posts them, on
// the worker's own thread.
class CountingWindow : public FakeWindow {
public:
    void post(uiport::ProgressUpdate u) override
    {
        if (u == uiport::ProgressUpdate::Position) ++posted;
        FakeWindow::post(u);
    }
    std::atomic<int> posted{0};
};

CountingWindow* g_countingWindow = nullptr;
std::atomic<int> g_postedAtStop{-1};

// Asked at each heap request: the program ends at the first one after the
// walk over the records has posted its tenth position.
bool StopOnceTenPositionsArePosted(size_t, bool)
{
    if (g_postedAtStop.load() < 0 && g_countingWindow->posted.load() >= 10) {
        g_postedAtStop = g_countingWindow->posted.load();
        ProgressDlgStop();
    }
    return false;
}

// The program ends while the update walks the records of a large notebook
// under the progress window (a process of its own, as a stop lasts): the
// walk gives up within 1,024 records of the stop instead of going on to
// the end of the notebook, no record is written, the table stays awaiting
// the index and carries the ReindexMark.
TEST_F(SearchIndexTest, AStopDuringTheWalkOverTheRecordsEndsItWithin1024Records)
{
    constexpr int kRecords = 20000;  // 200 records a position
    std::vector<Haiku> haiku;
    for (int i = 0; i < kRecords; ++i) haiku.push_back(New(("句" + std::to_string(i)).c_str()));
    Fill(haiku);
    const std::vector<RowState> before = States();
    EXPECT_EXIT(
        {
            CountingWindow window;
            g_countingWindow = &window;
            uiport::ports().progress.store(&window);
            MemSetFailHook(&StopOnceTenPositionsArePosted);
            const int32_t rc = RunSearchIndexUpdate(nullptr, "題", "登録しています。", uiport::kIconApplication);
            MemSetFailHook(nullptr);
            uiport::ports().progress.store(nullptr);
            const int atStop = g_postedAtStop.load();
            const int after = window.posted.load() - atStop;
            // Raised inside the walk, well before its last position.
            const bool inWalk = atStop >= 10 && atStop < 90;
            const bool unchanged = States() == before;
            const int32_t dirty = SD_honbun_info(3);
            const int32_t marked = Table().TakeReindexMark();
            if (rc != kIndexUpdateStopped || !inWalk || after > 1024 * 100 / kRecords + 1 || !unchanged ||
                dirty == 0 || marked != 1) {
                std::fprintf(stderr, "rc %d stop at position post %d, %d more, unchanged %d dirty %d mark %d\n", rc,
                             atStop, after, int(unchanged), dirty, marked);
                _exit(1);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A window that never opens: the program's end comes first (the display
// gone) and waits, as that end does, for the update's worker to be over.
class NeverOpenedWindow : public FakeWindow {
public:
    int exec(uiport::WindowHandle, uiport::ProgressSession&) override
    {
        ProgressDlgStop();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (ProgressDlgWholeWriterRunning() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        workerOver = ProgressDlgWholeWriterRunning() == 0;
        return -1;
    }
    bool workerOver = false;
};

// The program ends before the update's window opens (a process of its
// own, as a stop lasts): the worker does not wait for a window that never
// comes; it stops at its first look, no record written, the table marked.
TEST_F(SearchIndexTest, AStopBeforeTheWindowOpensEndsTheUpdatesWorker)
{
    constexpr int kRecords = kIndexProgressThreshold + 1;
    std::vector<Haiku> haiku;
    for (int i = 0; i < kRecords; ++i) haiku.push_back(New(("句" + std::to_string(i)).c_str()));
    Fill(haiku);
    const std::vector<RowState> before = States();
    EXPECT_EXIT(
        {
            NeverOpenedWindow window;
            uiport::ports().progress.store(&window);
            const int32_t rc = RunSearchIndexUpdate(nullptr, "題", "登録しています。", uiport::kIconApplication);
            uiport::ports().progress.store(nullptr);
            const bool unchanged = States() == before;
            const int32_t marked = Table().TakeReindexMark();
            if (!window.workerOver || rc != kIndexUpdateStopped || !unchanged || marked != 1) {
                std::fprintf(stderr, "worker over %d rc %d unchanged %d mark %d\n", int(window.workerOver), rc,
                             int(unchanged), marked);
                _exit(1);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Every memory request of an update made to fail in turn: the update
// reports it, changes no record and keeps the table index-dirty, the
// haiku indexed before stay findable, and the next update makes the files
// exactly what a fresh build gives.
TEST_F(SearchIndexTest, AFailedUpdateLeavesNoHaikuUnfindable)
{
    std::vector<Haiku> base = notebooktest::FixtureHaiku();
    base.resize(40);
    // Long memos make the texts and records ask the heap for memory.
    for (size_t i : {5u, 6u, 30u}) base[i].memo = std::string(60000, 'm');
    base[31].parent = -1;
    int failures = 0;
    std::set<int32_t> codes;
    for (int n = 1; n < 5000; ++n) {
        SCOPED_TRACE("request " + std::to_string(n));
        Fill(base);
        ASSERT_EQ(ResetSearchIndex(), 0);
        ASSERT_EQ(UpdateSearchIndex(), 0);
        // Row 31 comes back as a restored derived haiku, and its parent has
        // lost its mark: writing the mark into the long record of row 30 can
        // fail.
        CBitSet rows;
        haikutest::SetBits(rows, {31});
        ASSERT_EQ(SD_honbun_del(&rows), 0);
        ASSERT_EQ(UpdateSearchIndex(), 0);
        SD_honbun_setstate(kStatusDeleted, kStatusNew);
        ASSERT_EQ(Table().RemoveRowField(30, kHaikuHasDerived), 0);
        // A revision, two deletions, three new haiku (one derived).
        const int32_t changed = kStatusChanged;
        for (int32_t row : {5, 30}) {
            ASSERT_EQ(SD_honbun_get(row), 0);
            ASSERT_EQ(SD_honbun_kosin(kSetFieldText, ("改めた句" + std::to_string(row)).c_str()), 0);
            ASSERT_EQ(SD_honbun_kosin(kSetFieldStatus, &changed), 0);
            ASSERT_EQ(SD_honbun_set(kWriteOverwrite, nullptr), 0);
        }
        haikutest::SetBits(rows, {7, 20});
        ASSERT_EQ(SD_honbun_del(&rows), 0);
        for (const char* t : {"新しい句一", "新しい句二"}) {
            SD_honbun_clearall();
            ASSERT_EQ(SD_honbun_kosin(kSetFieldText, t), 0);
            ASSERT_EQ(SD_honbun_set(kWriteAppend, nullptr), 0);
        }
        ASSERT_EQ(SD_honbun_get(41), 0);
        ASSERT_EQ(SD_honbun_kosin(kSetFieldText, "新しい句二の改"), 0);
        ASSERT_EQ(SD_honbun_set(kWriteDerived, nullptr), 0);
        ASSERT_EQ(Table().SetRowInt(42, kHaikuParentId, -1), 0);
        const std::vector<RowState> before = States();

        int32_t rc;
        {
            const MemReporter old = MemSetReporter([](const char*, const char*) {});
            haikutest::HeapFailure fail(n);
            rc = UpdateSearchIndex();
            MemSetReporter(old);
        }
        if (rc == 0) {
            ExpectFiles("no failure left to inject");
            break;
        }
        ++failures;
        codes.insert(rc);
        // Only a parent's mark may have been written (its derived haiku
        // does stand behind it).
        std::vector<RowState> after = States();
        for (size_t r = 0; r + 1 < after.size(); ++r)
            if (after[r].hasDerived && !before[r].hasDerived && after[r + 1].derived) after[r].hasDerived = false;
        EXPECT_EQ(after, before);
        EXPECT_NE(SD_honbun_info(3), 0);
        ExpectAllFindable("after the failure");
        ASSERT_EQ(UpdateSearchIndexIfDirty(nullptr, "t", "x", 0), 0);
        ExpectFiles("the next update");
        ExpectAllFindable("the next update");
        if (HasFailure()) break;
    }
    EXPECT_GT(failures, 20);
    EXPECT_EQ(codes.count(5070), 1u);  // the mark could not be written
}

TEST_F(SearchIndexTest, SaveNeedsRoomForTheSeasonBytes)
{
    Fill({New("一"), New("二")});
    ASSERT_EQ(UpdateSearchIndex(), 0);
    const std::string target = folder_.file("out");
    pfs::fault::Scope seam;
    pfs::fault::setFreeSpace(0x10000F);
    EXPECT_EQ(SaveSearchIndex(target.c_str()), 170003);
    pfs::fault::setFreeSpace(0x100010);
    EXPECT_EQ(SaveSearchIndex(target.c_str()), 0);
}

// Each file the save opens, and each write, made to fail in turn: the save
// reports a code of the failing file, and a save after it is whole again.
TEST_F(SearchIndexTest, SaveFailuresAreReported)
{
    Fill(notebooktest::FixtureHaiku());
    ASSERT_EQ(UpdateSearchIndex(), 0);
    const std::string target = folder_.file("out");
    std::set<int32_t> seen;
    for (Op op : {Op::Open, Op::Write}) {
        for (int n = 1;; ++n) {
            int32_t rc;
            {
                pfs::fault::Scope seam;
                pfs::fault::failAt(op, n, ENOSPC);
                rc = SaveSearchIndex(target.c_str());
                if (pfs::fault::injected(op) == 0) {
                    EXPECT_EQ(rc, 0);
                    break;
                }
            }
            EXPECT_NE(rc, 0) << n;
            const bool known = (rc > 100000 && rc < 160000) || rc == 160001 || rc == 160002 ||
                               rc == 170001 || rc == 170002 || (rc >= 180001 && rc <= 180003) ||
                               rc == 190001 || rc == 190002;
            EXPECT_TRUE(known) << rc;
            seen.insert(rc / 10000);
        }
    }
    EXPECT_GE(seen.size(), 9u);  // six word indexes and four other files
    ASSERT_EQ(SaveSearchIndex(target.c_str()), 0);
    ASSERT_EQ(ResetSearchIndex(), 0);
    ASSERT_EQ(OpenNotebookIndex()->Load(target.c_str()), 0);
    ExpectAllFindable("saved after the failures");
}

TEST_F(SearchIndexTest, LoadCodes)
{
    Haiku a = New("一"), b = New("二");
    a.author = "芭蕉";
    a.memo = "旅の句";
    b.author = "蕪村";
    Fill({a, b});
    ASSERT_EQ(UpdateSearchIndex(), 0);
    const std::string pristine = folder_.file("pristine");
    const std::string saved = folder_.file("saved");
    ASSERT_EQ(SaveSearchIndex(pristine.c_str()), 0);
    const std::string bits = notebooktest::ReadAll(pristine + "/008.bitsw");
    const struct {
        const char* what;
        const char* file;
        std::string bytes;  // written over the file ("<remove>" deletes it)
        int32_t expected;
    } cases[] = {
        {"a damaged entry file", "000.index", std::string("abcde"), 100000 + 1119},
        {"a damaged character file of the author index", "002.contents", std::string("abc"), 120000 + 1219},
        {"no entry file of the memo index", "004.index", "<remove>", 0},
        {"no date list", "006.fixlist", "<remove>", 0},
        {"a short season file", "007.byte", std::string("\1\2", 2), 0},
        {"a bit-set file shorter than its header", "008.bitsw", std::string("\0\0\0", 3), 0},
        {"a bit-set file cut short", "009.bitsw", bits.substr(0, 100), 190002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        notebooktest::RemoveTree(saved);
        notebooktest::CopyFolderFiles(pristine, saved);
        const std::string path = saved + "/" + c.file;
        if (c.bytes == "<remove>") {
            ASSERT_TRUE(pfs::removeFile(path));
        } else {
            ASSERT_TRUE(pfs::writeFile(path, c.bytes));
        }
        EXPECT_EQ(OpenNotebookIndex()->Load(saved.c_str()), c.expected);
        EXPECT_EQ(OpenNotebookIndex()->LoadSideBySide(saved.c_str()), c.expected) << "side by side";
    }
    // Read side by side, two damaged files give the code of the one Load
    // meets first, whichever thread read it.
    const struct {
        const char* first;
        const char* second;
        int32_t expected;
    } pairs[] = {
        {"000.index", "009.bitsw", 100000 + 1119},
        {"002.contents", "009.bitsw", 120000 + 1219},
        {"000.index", "002.contents", 100000 + 1119},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(std::string(p.first) + " and " + p.second);
        notebooktest::RemoveTree(saved);
        notebooktest::CopyFolderFiles(pristine, saved);
        ASSERT_TRUE(pfs::writeFile(saved + "/" + p.first, std::string("abcde")));
        ASSERT_TRUE(pfs::writeFile(saved + "/" + p.second, std::string(p.second) == "009.bitsw" ? bits.substr(0, 100) : std::string("abc")));
        EXPECT_EQ(OpenNotebookIndex()->Load(saved.c_str()), p.expected);
        EXPECT_EQ(OpenNotebookIndex()->LoadSideBySide(saved.c_str()), p.expected) << "side by side";
    }
    ASSERT_EQ(OpenNotebookIndex()->LoadSideBySide(pristine.c_str()), 0);
    ExpectAllFindable("loaded side by side");
    SearchIndexFiles* ix = OpenNotebookIndex();
    notebooktest::RemoveTree(saved);
    notebooktest::CopyFolderFiles(pristine, saved);
    ASSERT_TRUE(pfs::writeFile(saved + "/007.byte", std::string("\1\2", 2)));
    ASSERT_EQ(ix->Load(saved.c_str()), 0);
    EXPECT_EQ(ix->Seasons()[0], 1);
    EXPECT_EQ(ix->Seasons()[1], 2);
    EXPECT_EQ(ix->Seasons()[2], kSeasonNone);

    pfs::fault::Scope seam;
    pfs::fault::failAt(Op::Read, 1, EIO, -1);
    EXPECT_EQ(ix->Load(saved.c_str()), 100000 + 1113);
}

// The date list holds one entry for each haiku the index holds (status 0,
// and 1 and 4 until the next update takes their entries out), and nothing
// else; its file is a whole number of entries. Ids from 1,048,576 on lie
// beyond the id sets: neither a haiku's nor a date list entry's is noted.
TEST_F(SearchIndexTest, TheDateListMustHoldOneEntryPerIndexedHaiku)
{
    Fill({New("一"), New("二"), New("三")});
    ASSERT_EQ(UpdateSearchIndex(), 0);
    const std::string pristine = folder_.file("pristine");
    const std::string saved = folder_.file("saved");
    ASSERT_EQ(SaveSearchIndex(pristine.c_str()), 0);
    const std::string dates = notebooktest::ReadAll(pristine + "/006.fixlist");
    ASSERT_EQ(dates.size(), 3 * sizeof(DateListEntry));
    auto withId = [&dates](size_t entry, int32_t id) {
        std::string out = dates;
        std::memcpy(&out[entry * sizeof(DateListEntry) + 4], &id, 4);
        return out;
    };
    auto idAt = [&dates](size_t entry) {
        int32_t id;
        std::memcpy(&id, &dates[entry * sizeof(DateListEntry) + 4], 4);
        return id;
    };
    // The entry of the haiku in row 2 (id 2).
    ASSERT_EQ(Table().RowInt(2, kHaikuId, -1), 2);
    size_t third = 0;
    while (third < 3 && idAt(third) != 2) ++third;
    ASSERT_LT(third, 3u);
    constexpr int32_t kFirstIdBeyond = kIdSetBytes * 8;
    static_assert(kFirstIdBeyond == 1048576);
    const struct {
        const char* what;
        std::string bytes;  // "<remove>" deletes the file
        int32_t status0;    // the status of row 0
        int32_t fits;
        int32_t id2 = 2;      // the id of the haiku in row 2
        int32_t damaged = 0;  // SearchIndexDamaged
    } cases[] = {
        {"intact", dates, kStatusIndexed, 1},
        {"row 0 changed", dates, kStatusChanged, 1},
        {"row 0 to be deleted", dates, kStatusDeletePending, 1},
        {"cut to two entries", dates.substr(0, 2 * sizeof(DateListEntry)), kStatusIndexed, 0},
        {"a part entry after the entries", dates + std::string("\1\2\3", 3), kStatusIndexed, 0},
        {"emptied", std::string(), kStatusIndexed, 0},
        {"removed", "<remove>", kStatusIndexed, 0},
        {"an id no haiku has", withId(1, 7), kStatusIndexed, 0},
        {"an id twice", withId(1, 0), kStatusIndexed, 0},
        // Every id is there, so only the second entry of one id tells.
        {"every id, and one of them twice",
         dates.substr(0, 2 * sizeof(DateListEntry)) + dates.substr(sizeof(DateListEntry), sizeof(DateListEntry)) +
             dates.substr(2 * sizeof(DateListEntry)),
         kStatusIndexed, 0},
        // The highest id the sets hold is noted on both sides (the index
        // does not reach it: its length table ends at id 2).
        {"id 1,048,575 on both sides", withId(third, kFirstIdBeyond - 1), kStatusIndexed, 1, kFirstIdBeyond - 1, 1},
        // One higher is noted on neither: the date list's entry spoils the
        // list, and the haiku does not count for the index.
        {"id 1,048,576 on both sides", withId(third, kFirstIdBeyond), kStatusIndexed, 0, kFirstIdBeyond, 0},
        {"id 1,048,576 in the date list", withId(third, kFirstIdBeyond), kStatusIndexed, 0},
        {"id 1,048,576 in the haiku", dates, kStatusIndexed, 0, kFirstIdBeyond, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        notebooktest::RemoveTree(saved);
        notebooktest::CopyFolderFiles(pristine, saved);
        const std::string path = saved + "/006.fixlist";
        if (c.bytes == "<remove>") {
            ASSERT_TRUE(pfs::removeFile(path));
        } else {
            ASSERT_TRUE(pfs::writeFile(path, c.bytes));
        }
        ASSERT_EQ(Table().SetRowInt(0, kHaikuStatus, c.status0), 0);
        ASSERT_EQ(Table().SetRowInt(2, kHaikuId, c.id2), 0);
        EXPECT_EQ(OpenNotebookIndex()->Load(saved.c_str()), 0);
        NoteIndexedHaiku();
        EXPECT_EQ(SearchIndexDatesFit(), c.fits);
        EXPECT_EQ(SearchIndexDamaged(), c.damaged);
    }
    // A new haiku has no entry yet.
    ASSERT_EQ(Table().SetRowInt(0, kHaikuStatus, kStatusIndexed), 0);
    ASSERT_EQ(Table().SetRowInt(2, kHaikuId, 2), 0);
    Fill({Indexed("一", 0), Indexed("二", 1), Indexed("三", 2), New("四")});
    ASSERT_EQ(OpenNotebookIndex()->Load(pristine.c_str()), 0);
    NoteIndexedHaiku();
    EXPECT_EQ(SearchIndexDatesFit(), 1);
}

// The open's check of the word indexes against the haiku, rule by rule, on
// a notebook of 600 haiku (every second id sampled: 600 / 256 rounded
// down): each damaged row is seen by one rule only, the others let it
// through. The sound rows guard the counting: the place-and-subject
// separator and the entries' "/" count, a half-width kana is one
// character, a lead byte at the end of a text is no character, haiku of
// status 1 and 4 are not compared, and an index too busy to answer tells
// nothing.
TEST_F(SearchIndexTest, EachRuleOfTheIndexCheckSeesItsDamage)
{
    const char* kanji[] = {"古", "池", "蛙", "飛", "水"};
    auto notebook = [&](int32_t count, const std::function<void(int32_t, Haiku&)>& edit) {
        std::vector<Haiku> out;
        for (int32_t i = 0; i < count; ++i) {
            Haiku h;
            for (int32_t k = 0; k < 2 + i % 5; ++k) h.text += kanji[(i + k) % 5];
            h.author = "p" + std::to_string(i);  // one byte a character
            h.place = i % 3 == 0 ? "" : "京";
            h.subject = i % 2 ? "ｱｲｳ" : "ｱｲ";
            h.memo = i % 4 == 0 ? "" : "m" + std::to_string(i);
            if (i % 3 == 0) h.entries = {{"句会", "特選"}, {"俳壇", ""}};
            edit(i, h);
            out.push_back(h);
        }
        out[0].text = "句\x88";  // a lead byte cut off by the end
        return out;
    };
    auto same = [](int32_t, Haiku&) {};
    // Every haiku of status 0 with the id of its row, as an update leaves them.
    auto indexed = [](std::vector<Haiku> haiku) {
        for (size_t i = 0; i < haiku.size(); ++i) haiku[i].status = kStatusIndexed, haiku[i].id = int32_t(i);
        return haiku;
    };
    auto indexFolder = [&](const char* name, const std::vector<Haiku>& haiku) {
        EXPECT_EQ(ResetSearchIndex(), 0);
        Fill(haiku);
        EXPECT_EQ(UpdateSearchIndex(), 0);
        const std::string folder = folder_.file(name);
        EXPECT_EQ(SaveSearchIndex(folder.c_str()), 0);
        return folder;
    };
    const std::vector<Haiku> own = notebook(600, same);
    const std::vector<Haiku> oneCharacter = notebook(600, [](int32_t, Haiku& h) { h.author = "a"; });
    const std::string pristine = indexFolder("pristine", own);
    const std::string older = indexFolder("older", std::vector<Haiku>(own.begin(), own.end() - 1));
    const std::string other = indexFolder("other", notebook(600, [](int32_t i, Haiku& h) { h.author = "q" + std::to_string(i) + "zz"; }));
    const std::string shorter = indexFolder("shorter", notebook(600, [](int32_t i, Haiku& h) {
        if (i % 2) h.text = "句";
    }));
    const std::string onesFolder = indexFolder("ones", oneCharacter);
    const std::string longerAt2 = indexFolder("longerAt2", notebook(600, [](int32_t i, Haiku& h) {
        if (i == 2) h.author += "zz";
    }));

    std::vector<Haiku> revised = indexed(own);
    revised[2].status = kStatusChanged;
    revised[2].text = "書き換へて長くなつた句";
    revised[4].status = kStatusDeletePending;
    revised[4].author = "消す前に書き換へた作者";
    revised[6].status = kStatusChanged;
    revised[6].place = "書き換へた場所";

    const struct {
        const char* what;
        const std::vector<Haiku> haiku;
        std::string from;  // the folder word index `word` is taken from ("" none)
        int32_t word;
        bool emptied;      // its entry file then emptied
        int32_t damaged;
        bool busy = false;  // word index `word` refuses its lock at the check
    } cases[] = {
        {"intact", indexed(own), "", 0, false, 0},
        {"changed and to be deleted haiku with other texts", revised, "", 0, false, 0},
        // The sample: another notebook's index as long and as far.
        {"author index of another notebook of the same size", indexed(own), other, kWordAuthor, false, 1},
        // The reach: the last haiku, not sampled, missing.
        {"author index saved before the last haiku was added", indexed(own), older, kWordAuthor, false, 1},
        // The entry count: shorter texts at the ids not sampled.
        {"haiku-text index with shorter texts at odd ids", indexed(own), shorter, kWordHaiku, false, 1},
        // The 1110/1111 note: lengths are all 0, entries at least 0.
        {"author index of one-character texts emptied", indexed(oneCharacter), onesFolder, kWordAuthor, true, 1},
        {"author index of one-character texts", indexed(oneCharacter), onesFolder, kWordAuthor, false, 0},
        // The sample's density: one other length, at id 2, which only a
        // sample of every second id reaches.
        {"author index with a longer text at id 2 only", indexed(own), longerAt2, kWordAuthor, false, 1},
        // A text of one character leaves length 0; longer ones there are
        // another notebook's.
        {"author index of longer texts for one-character texts", indexed(oneCharacter), pristine, kWordAuthor, false,
         1},
        {"author index busy", indexed(own), "", kWordAuthor, false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string saved = folder_.file("saved");
        notebooktest::RemoveTree(saved);
        notebooktest::CopyFolderFiles(c.haiku[1].author == "a" ? onesFolder : pristine, saved);
        const std::string name = "/00" + std::to_string(c.word);
        if (!c.from.empty()) {
            for (const char* ext : {".index", ".recleng", ".contents"})
                ASSERT_TRUE(pfs::copyFile(c.from + name + ext, saved + name + ext));
        }
        if (c.emptied) {
            ASSERT_TRUE(pfs::writeFile(saved + name + ".index", ""));
        }
        Fill(c.haiku);
        EXPECT_EQ(OpenNotebookIndex()->Load(saved.c_str()), 0);
        NoteIndexedHaiku();
        CTextIndex& word = OpenNotebookIndex()->Word(c.word);
        if (c.busy) {
            word.SetLockEnabled(0);
            ASSERT_EQ(word.RecordLength(0), -99);
        }
        EXPECT_EQ(SearchIndexDamaged(), c.damaged);
        word.SetLockEnabled(1);
    }
}

// An entry with an empty evaluation ends the list of evaluations the word
// index holds, one with an empty name the list of names, each on its own:
// a search finds nothing after it, and the open's check, measuring the
// same texts, sees no damage in indexes built afresh from the haiku's
// column texts.
TEST_F(SearchIndexTest, AnEmptyEntryEndsItsList)
{
    Haiku h = New("古池や");
    h.entries = {{"句会", "特選"}, {"", "佳作"}, {"吟行", ""}, {"月例", "秀逸"}};
    Fill({h, New("蛙")});
    ASSERT_EQ(UpdateSearchIndex(), 0);
    const struct {
        const char* pattern;
        int32_t word;
        bool found;
    } searches[] = {
        {"特選", kWordEvaluation, true},  {"佳作", kWordEvaluation, true},   {"秀逸", kWordEvaluation, false},
        {"句会", kWordDestination, true}, {"吟行", kWordDestination, false}, {"月例", kWordDestination, false},
    };
    for (const auto& c : searches) {
        SCOPED_TRACE(c.pattern);
        CBitSet ids(kIdSetBytes);
        ASSERT_EQ(SearchWordPart(&ids, c.pattern, c.word), 0);
        EXPECT_EQ(ids.Test(0), c.found);
    }

    const std::string saved = folder_.file("saved");
    ASSERT_EQ(SaveSearchIndex(saved.c_str()), 0);
    for (int32_t word : {kWordEvaluation, kWordDestination}) notebooktest::FreshWordIndex(Table(), word, saved);
    ASSERT_EQ(OpenNotebookIndex()->Load(saved.c_str()), 0);
    NoteIndexedHaiku();
    EXPECT_EQ(SearchIndexDamaged(), 0);
}

TEST_F(SearchIndexTest, LargeNotebooksAreUpdatedUnderTheProgressWindow)
{
    std::vector<Haiku> haiku;
    for (int i = 0; i < 5001; ++i) haiku.push_back(New(("句" + std::to_string(i)).c_str()));
    Fill(haiku);
    FakeWindow window;
    uiport::ports().progress.store(&window);
    const int32_t rc = RunSearchIndexUpdate(nullptr, "題", "登録しています。", uiport::kIconApplication);
    uiport::ports().progress.store(nullptr);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(window.runs, 1);
    EXPECT_EQ(window.opened.title, "題");
    EXPECT_EQ(window.opened.line[0], "登録しています。");
    EXPECT_EQ(window.opened.line[1], "しばらくお待ち下さい。");
    EXPECT_EQ(window.opened.line[2], "");
    EXPECT_EQ(window.opened.abortMode, 1);
    EXPECT_EQ(window.opened.fontPoints, 14);
    EXPECT_EQ(window.opened.icon, uiport::kIconApplication);
    for (size_t i = 1; i < window.positions.size(); ++i) EXPECT_LE(window.positions[i - 1], window.positions[i]);
    EXPECT_EQ(Table().RowInt(5000, kHaikuId, -1), 5000);

    // 5000 records are updated at once, without the window.
    haiku.resize(5000);
    Fill(haiku);
    uiport::ports().progress.store(&window);
    EXPECT_EQ(RunSearchIndexUpdate(nullptr, "題", "x", 0), 0);
    uiport::ports().progress.store(nullptr);
    EXPECT_EQ(window.runs, 1);

    // Without a window the worker updates all the same.
    Fill(std::vector<Haiku>(5001, New("句")));
    EXPECT_EQ(RunSearchIndexUpdate(nullptr, "題", "x", 0), 0);
    EXPECT_EQ(Table().RowInt(5000, kHaikuStatus, -1), kStatusIndexed);
}

TEST_F(SearchIndexTest, ConverterRebuildsABodyFile)
{
    // Indexed haiku get fresh ids in row order, after the ids that changed
    // and deleted haiku keep; links of derived haiku follow.
    CHaikuTable body;
    notebooktest::Fill(body, {Indexed("一", 40, -2, true), Indexed("一の改", 41, 40), Indexed("二", 1),
                              [] { Haiku h = Indexed("三", 0); h.status = kStatusChanged; return h; }(),
                              [] { Haiku h = Indexed("四", 2); h.status = kStatusDeleted; return h; }(),
                              New("五")});
    ASSERT_EQ(body.SetReindexMark(), 0);
    const std::string path = folder_.file("body.dat");
    ASSERT_EQ(body.Save(path.c_str()), 0);

    ASSERT_EQ(InitIndexBuild(), 0);
    ASSERT_EQ(RebuildIndex(path.c_str()), 0);
    CHaikuTable back;
    ASSERT_EQ(back.Load(path.c_str()), 0);
    EXPECT_EQ(back.TakeReindexMark(), 0);
    const std::vector<RowState> expected = {{0, 1, -9, false, true}, {0, 3, 1, true, false},
                                            {0, 4, -9, false, false}, {0, 0, -9, false, false},
                                            {3, 2, -9, false, false}, {0, 5, -9, false, false}};
    for (int32_t r = 0; r < back.Count(); ++r) {
        const RowState s{back.RowInt(r, kHaikuStatus, -9), back.RowInt(r, kHaikuId, -9),
                         back.RowInt(r, kHaikuParentId, -9), back.RowHas(r, kHaikuParentId),
                         back.RowHas(r, kHaikuHasDerived)};
        EXPECT_EQ(s, expected[size_t(r)]) << r;
    }
    const std::string out = folder_.file("conv-index");
    ASSERT_EQ(SaveIndexFiles(out.c_str()), 0);
    SearchIndexFiles* conv = ConverterIndex();
    EXPECT_EQ(conv->Word(kWordHaiku).RecordLength(5), 0);  // "五" under id 5
    EXPECT_EQ(conv->Dates().GetCount(), 5);

    // A body that cannot be loaded, and a save that fails, are reported.
    EXPECT_EQ(RebuildIndex(folder_.file("none.dat").c_str()), 5000);
    pfs::fault::Scope seam;
    pfs::fault::failAt(Op::Rename, 1, EIO, -1);
    EXPECT_EQ(RebuildIndex(path.c_str()), 5010);
}

// The program's end stops the update of the open notebook only: after the
// stop (which lasts for the rest of the process, so this runs in a process
// of its own) the data converter's rebuild of a body of more records than
// the update's walk looks at the stop within still runs whole.
TEST_F(SearchIndexTest, TheConvertersRebuildRunsWholeAfterAStop)
{
    constexpr int kRecords = 1100;  // the walk first looks at the stop at its 1,024th record
    std::vector<Haiku> haiku;
    for (int i = 0; i < kRecords; ++i) haiku.push_back(New(("句" + std::to_string(i)).c_str()));
    CHaikuTable body;
    notebooktest::Fill(body, haiku);
    const std::string path = folder_.file("body.dat");
    ASSERT_EQ(body.Save(path.c_str()), 0);
    EXPECT_EXIT(
        {
            ProgressDlgStop();
            int32_t rc = InitIndexBuild();
            if (rc == 0) rc = RebuildIndex(path.c_str());
            CHaikuTable back;
            int indexed = 0;
            int given = 0;
            if (rc == 0 && back.Load(path.c_str()) == 0) {
                for (int32_t r = 0; r < back.Count(); ++r) {
                    indexed += back.RowInt(r, kHaikuStatus, -9) == kStatusIndexed;
                    given += back.RowInt(r, kHaikuId, -9) == r;
                }
            }
            if (rc != 0 || indexed != kRecords || given != kRecords) {
                std::fprintf(stderr, "rc %d indexed %d ids %d\n", rc, indexed, given);
                _exit(1);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The haiku of the random rounds: 20,000 here; the benchmark build runs the
// same rounds on 100,000 (bench_index_rounds), and KESTRIN_ROUNDS_SIZE picks
// any other size.
#ifndef KESTRIN_ROUNDS_DEFAULT_SIZE
#define KESTRIN_ROUNDS_DEFAULT_SIZE 20000
#endif
size_t RoundsSize()
{
    const char* v = std::getenv("KESTRIN_ROUNDS_SIZE");
    const long n = v ? std::strtol(v, nullptr, 10) : 0;
    return n >= 100 && n <= 1000000 ? size_t(n) : size_t(KESTRIN_ROUNDS_DEFAULT_SIZE);
}

// A large notebook through random rounds of revisions, deletions, restores
// and additions: after each round the index equals a fresh build of the
// indexed haiku. Dates repeat a lot, so the date list merges many equal
// keys.
TEST_F(SearchIndexTest, RandomRoundsOnALargeNotebookGiveTheFilesOfAFreshBuild)
{
    const std::string pool = "古池や蛙飛込む水の音夏草兵どもが夢跡閑さ岩にしみ入蝉声五月雨をあつめて早し最上川菜花月東日西";
    std::mt19937 random(30);
    auto text = [&] {
        std::string t;
        const size_t chars = 4 + random() % 9;
        for (size_t k = 0; k < chars; ++k) t += pool.substr(random() % (pool.size() / 2) * 2, 2);
        return t;
    };
    auto date = [&] { return random() % 5 == 0 ? CDateTime() : CDateTime(2020 + int(random() % 3), 1 + int(random() % 4), 1); };

    std::vector<Haiku> haiku(RoundsSize());
    std::printf("random rounds on %zu haiku\n", haiku.size());
    for (size_t i = 0; i < haiku.size(); ++i) {
        haiku[i].text = text();
        haiku[i].author = i % 7 == 0 ? "芭蕉" : "蕪村";
        haiku[i].season = int32_t(i % 5);
        haiku[i].date = date();
        if (i % 10 == 9) haiku[i].parent = -1;
    }
    Fill(haiku);
    ASSERT_EQ(UpdateSearchIndex(), 0);
    ExpectFiles("the first build");
    std::vector<std::pair<uint32_t, int32_t>> dates = SavedDates();

    const int32_t changed = kStatusChanged;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        for (int k = 0; k < 40; ++k) {
            const int32_t row = int32_t(random() % uint32_t(Table().Count()));
            if (Table().RowInt(row, kHaikuStatus, -1) != kStatusIndexed) continue;
            const std::string t = text();
            const CDateTime d = date();
            ASSERT_EQ(SD_honbun_get(row), 0);
            ASSERT_EQ(SD_honbun_kosin(kSetFieldText, t.c_str()), 0);
            ASSERT_EQ(SD_honbun_kosin(kSetFieldDate, &d), 0);
            ASSERT_EQ(SD_honbun_kosin(kSetFieldStatus, &changed), 0);
            ASSERT_EQ(SD_honbun_set(kWriteOverwrite, nullptr), 0);
        }
        CBitSet rows(kIdSetBytes);
        for (int k = 0; k < 30; ++k) {
            const int32_t row = int32_t(random() % uint32_t(Table().Count()));
            if (!Table().RowHas(row, kHaikuParentId) && Table().RowInt(row, kHaikuStatus, -1) == kStatusIndexed)
                rows.Set(row);
        }
        ASSERT_EQ(SD_honbun_del(&rows), 0);
        if (round == 2) SD_honbun_setstate(kStatusDeleted, kStatusNew);
        for (int k = 0; k < 20; ++k) {
            const std::string t = text();
            const CDateTime d = date();
            SD_honbun_clearall();
            ASSERT_EQ(SD_honbun_kosin(kSetFieldText, t.c_str()), 0);
            ASSERT_EQ(SD_honbun_kosin(kSetFieldDate, &d), 0);
            ASSERT_EQ(SD_honbun_set(kWriteAppend, nullptr), 0);
        }
        // The order of equal keys a whole sort gives: the entries kept (by
        // id when ids were dropped), then the rows indexed now in row order.
        std::set<int32_t> dropped;
        std::vector<int32_t> indexedRows;
        for (int32_t r = 0; r < Table().Count(); ++r) {
            const int32_t status = Table().RowInt(r, kHaikuStatus, -1);
            if (status == kStatusChanged || status == kStatusDeletePending) dropped.insert(Table().RowInt(r, kHaikuId, -1));
            if (status == kStatusChanged || status == kStatusNew) indexedRows.push_back(r);
        }
        ASSERT_EQ(UpdateSearchIndex(), 0);
        ExpectFiles("a round");
        std::vector<std::pair<uint32_t, int32_t>> expected;
        for (const auto& e : dates)
            if (dropped.count(e.second) == 0) expected.push_back(e);
        if (!dropped.empty())
            std::stable_sort(expected.begin(), expected.end(),
                             [](const auto& a, const auto& b) { return uint32_t(a.second) < uint32_t(b.second); });
        for (int32_t r : indexedRows) expected.push_back({DateKeyOf(r), Table().RowInt(r, kHaikuId, -1)});
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        const std::vector<std::pair<uint32_t, int32_t>> got = SavedDates();
        EXPECT_TRUE(got == expected) << "the date list's order of equal keys";
        dates = got;
    }
}

}  // namespace
