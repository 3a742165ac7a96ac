// The list filter: the bit examples, the count line, narrowing and undoing
// with the search conditions stepping along, the ten-level limit, and the
// index update's additions and removals.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "HaikuTestUtil.h"
#include "data/ListFilter.h"
#include "data/SD_honbun.h"
#include "data/SearchCondition.h"

using namespace haikutest;

namespace {

class ListFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetCountStatusSink(&Capture, this);
        Indexed(12);
    }
    void TearDown() override
    {
        SetCountStatusSink(nullptr, nullptr);
        SD_honbun_table()->Create();
        ShowAllHaiku();
    }

    // A notebook of n indexed haiku, the id of each its row + 100.
    void Indexed(int32_t n, std::vector<int32_t> statuses = {})
    {
        std::vector<Spec> specs;
        for (int32_t r = 0; r < n; ++r)
            specs.push_back({"h" + std::to_string(r), r < int32_t(statuses.size()) ? statuses[size_t(r)] : 0, r + 100});
        Fill(*SD_honbun_table(), specs);
        ShowAllHaiku();
    }
    // The ids of the given rows.
    static void Ids(CBitSet& set, std::initializer_list<int32_t> rows)
    {
        SetBits(set, {});
        for (int32_t r : rows) set.Set(r + 100);
    }
    std::vector<int32_t> Shown() { return Bits(*GetDisplaySet()); }

    static void Capture(const char* text, void* context) { static_cast<ListFilterTest*>(context)->status = text; }

    std::string status;
};

TEST_F(ListFilterTest, BitExamples)
{
    CBitSet ids;
    const struct {
        std::initializer_list<int32_t> shown;
        const char* what;
        int32_t (*call)();
        int32_t expected;
    } cases[] = {
        {{3, 6, 10}, "RowToRecord(2)", [] { return RowToRecord(2); }, 10},
        {{3, 6, 10}, "RowToRecord(3)", [] { return RowToRecord(3); }, -1},
        {{3, 6, 10}, "RowToRecord(0)", [] { return RowToRecord(0); }, 3},
        {{3, 6, 10}, "RowToRecord(-1)", [] { return RowToRecord(-1); }, -1},
        {{3, 6, 10}, "NextDisplayedRow(10)", [] { return NextDisplayedRow(10); }, 3},
        {{3, 6, 10}, "NextDisplayedRow(3)", [] { return NextDisplayedRow(3); }, 6},
        {{3, 6, 10}, "NextDisplayedRow(4)", [] { return NextDisplayedRow(4); }, 6},
        {{3, 6, 10}, "PrevDisplayedRow(3)", [] { return PrevDisplayedRow(3); }, 10},
        {{3, 6, 10}, "PrevDisplayedRow(10)", [] { return PrevDisplayedRow(10); }, 6},
        {{3, 6, 10}, "PrevDisplayedRow(0)", [] { return PrevDisplayedRow(0); }, 10},
        {{}, "NextDisplayedRow on none", [] { return NextDisplayedRow(4); }, -1},
        {{}, "PrevDisplayedRow on none", [] { return PrevDisplayedRow(4); }, -1},
        {{}, "RowToRecord on none", [] { return RowToRecord(0); }, -1},
    };
    for (const auto& k : cases) {
        Ids(ids, k.shown);
        ApplySearch(&ids);
        EXPECT_EQ(k.call(), k.expected) << k.what;
    }

    Ids(ids, {3, 5, 9});
    ApplySearch(&ids);
    EXPECT_EQ(RowToRecord(2), 9);
    InsertDisplayRow(5);
    EXPECT_EQ(Shown(), (std::vector<int32_t>{3, 5, 6, 10}));
    EXPECT_EQ(RowToRecord(2), 6);  // the row vector follows the set
    EXPECT_EQ(RowToRecord(3), 10);
    InsertDisplayRow(0);
    EXPECT_EQ(Shown(), (std::vector<int32_t>{0, 4, 6, 7, 11}));
    InsertDisplayRow(63);
    InsertDisplayRow(60);  // 63 moves across a word boundary
    EXPECT_EQ(Shown(), (std::vector<int32_t>{0, 4, 6, 7, 11, 60, 64}));
    InsertDisplayRow(kListFilterSetBytes * 8 - 1);
    EXPECT_EQ(RowToRecord(7), kListFilterSetBytes * 8 - 1);
}

TEST_F(ListFilterTest, CountLine)
{
    Indexed(120);
    EXPECT_EQ(status, " 120件の俳句が登録されています。");
    EXPECT_EQ(IsAllShown(), 1);
    EXPECT_EQ(GetHaikuTotal(0), 120);
    EXPECT_EQ(GetHaikuTotal(1), 0);

    CBitSet ids;
    Ids(ids, {1, 2, 3, 4, 5, 6, 7});
    ApplySearch(&ids);
    EXPECT_EQ(status, " 120件中の7件が該当しました。");
    EXPECT_EQ(IsAllShown(), 0);

    SetBits(ids, {});
    for (int32_t r = 0; r < 120; ++r) ids.Set(r + 100);
    ApplySearch(&ids);
    EXPECT_EQ(status, " 120件の俳句が登録されています。");
    EXPECT_EQ(IsAllShown(), 1);

    // Only indexed haiku count and show.
    Indexed(5, {0, kStatusNew, kStatusDeletePending, kStatusDeleted, 0});
    EXPECT_EQ(status, " 2件の俳句が登録されています。");
    EXPECT_EQ(Shown(), (std::vector<int32_t>{0, 4}));
}

TEST_F(ListFilterTest, NarrowTwiceUndoThreeTimes)
{
    CBitSet s1, s2, s3, all;
    Ids(s1, {1, 2, 3, 4, 5, 6});
    Ids(s2, {2, 3, 4, 5, 9});
    Ids(s3, {3, 4, 11});
    Ids(all, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});

    // Each successful search commits its condition the way the search
    // dialog does: current := condition, stack[level] := it, level + 1.
    auto commit = [](const char* word, bool narrow) {
        SearchCondition c;
        ResetSearchCondition(&c);
        std::snprintf(c.word1, sizeof c.word1, "%s", word);
        CurrentSearchCondition = c;
        if (!narrow) SearchLevel = 0;
        SearchConditionStack[SearchLevel] = CurrentSearchCondition;
        SearchLevel += 1;
    };
    NarrowSearch(&s1, 0);
    commit("one", false);
    EXPECT_EQ(HasSearchHistory(), 0);
    EXPECT_EQ(CountSearchHits(&s3), 2);  // 3, 4 inside the filter; 11 outside
    NarrowSearch(&s2, 1);
    commit("two", true);
    EXPECT_EQ(Shown(), (std::vector<int32_t>{2, 3, 4, 5}));
    NarrowSearch(&s3, 1);
    commit("three", true);
    EXPECT_EQ(Shown(), (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(GetSearchLevel(), 3);
    EXPECT_EQ(status, " 12件中の2件が該当しました。");

    UndoSearch();
    EXPECT_EQ(Shown(), (std::vector<int32_t>{2, 3, 4, 5}));
    EXPECT_EQ(GetSearchLevel(), 2);
    EXPECT_STREQ(CurrentSearchCondition.word1, "two");
    EXPECT_EQ(HasSearchHistory(), 1);
    UndoSearch();
    EXPECT_EQ(Shown(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(GetSearchLevel(), 1);
    EXPECT_STREQ(CurrentSearchCondition.word1, "one");
    EXPECT_EQ(HasSearchHistory(), 0);
    UndoSearch();  // no history: every haiku again, the condition reset
    EXPECT_EQ(Shown().size(), 12u);
    EXPECT_EQ(GetSearchLevel(), 0);
    EXPECT_STREQ(CurrentSearchCondition.word1, "");
    EXPECT_EQ(CountSearchHits(&all), 12);
    EXPECT_EQ(status, " 12件の俳句が登録されています。");

    // With everything shown already, undo changes nothing.
    CurrentSearchCondition.wordMode = 1;
    UndoSearch();
    EXPECT_EQ(CurrentSearchCondition.wordMode, 1);
}

TEST_F(ListFilterTest, TenLevelsAtMost)
{
    CBitSet all, ids;
    Ids(all, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    ApplySearch(&all);
    for (int32_t level = 0; level < kSearchHistoryDepth; ++level) {
        SetBits(ids, {});
        for (int32_t r = 0; r < 11 - level; ++r) ids.Set(r + 100);
        NarrowSearch(&ids, 1);
    }
    EXPECT_EQ(Shown().size(), 2u);
    Ids(ids, {0});
    NarrowSearch(&ids, 1);  // refused
    EXPECT_EQ(Shown().size(), 2u);
    int undone = 0;
    while (HasSearchHistory()) {
        UndoSearch();
        ++undone;
    }
    EXPECT_EQ(undone, kSearchHistoryDepth);
    EXPECT_EQ(Shown().size(), 12u);

    // A new search drops the history.
    NarrowSearch(&ids, 1);
    EXPECT_EQ(HasSearchHistory(), 1);
    ApplySearch(&all);
    EXPECT_EQ(HasSearchHistory(), 0);
}

TEST_F(ListFilterTest, IndexUpdatesWhileASearchIsInForce)
{
    CBitSet ids;
    Ids(ids, {1, 2, 3});
    ApplySearch(&ids);
    // The index update retires row 2 and gives a new haiku its id.
    SD_honbun_table()->SetRowInt(2, kHaikuStatus, kStatusDeleted);
    RemoveFromFilter(102);
    AddRecord(*SD_honbun_table(), {"new", kStatusIndexed, 500});
    AddToFilter(500);
    EXPECT_EQ(GetHaikuTotal(0), 12);
    EXPECT_EQ(Bits(*GetDisplaySet()), (std::vector<int32_t>{1, 3, 12}));
    UpdateCountStatus();
    EXPECT_EQ(status, " 12件中の3件が該当しました。");

    // RefreshDisplaySet recomputes, dropping inserted rows.
    InsertDisplayRow(0);
    EXPECT_EQ(RowToRecord(0), 0);
    RefreshDisplaySet();
    EXPECT_EQ(RowToRecord(0), 1);
}

// Going back a level restores the list of that level as it was, unless the
// table's rows changed in between: then it is computed afresh.
TEST_F(ListFilterTest, BackALevelAfterTheRowsChanged)
{
    CBitSet s1, s2;
    Ids(s1, {1, 2, 3, 4});
    Ids(s2, {2, 3});
    ApplySearch(&s1);
    NarrowSearch(&s2, 1);
    UndoSearch();
    EXPECT_EQ(Shown(), (std::vector<int32_t>{1, 2, 3, 4}));

    // A row retired in between (the caller refreshes the shown rows) is
    // not shown again.
    NarrowSearch(&s2, 1);
    SD_honbun_table()->SetRowInt(4, kHaikuStatus, kStatusDeleted);
    RefreshDisplaySet();
    UndoSearch();
    EXPECT_EQ(Shown(), (std::vector<int32_t>{1, 2, 3}));
}

}  // namespace
