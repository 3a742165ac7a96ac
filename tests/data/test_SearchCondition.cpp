// The search condition's defaults and the narrowing stack's levels.
#include <gtest/gtest.h>

#include <cstring>

#include "data/SearchCondition.h"

namespace {

// Starts from the defaults and changes only the first word, so two conditions built here differ in
// word1 alone. The word must fit that buffer together with its terminator.
SearchCondition Named(const char* word)
{
    SearchCondition c;
    ResetSearchCondition(&c);
    std::strcpy(c.word1, word);
    return c;
}

// Stacks conditions as successful searches commit them.
void StackLevels(std::initializer_list<const char*> words)
{
    // A push writes the slot at the current level and then raises the level, so at level n the
    // current condition is in slot n - 1. After {"a", "b"} the slots 0 and 1 are filled and the
    // level is 2.
    SearchLevel = 0;
    for (const char* w : words) {
        CurrentSearchCondition = Named(w);
        SearchConditionStack[SearchLevel] = CurrentSearchCondition;
        SearchLevel += 1;
    }
}

TEST(SearchCondition, Defaults)
{
    SearchCondition c;
    // Garbage in every byte first, so a field that the reset leaves out cannot pass by happening
    // to be zero.
    std::memset(static_cast<void*>(&c), 0x5A, sizeof c);
    ResetSearchCondition(&c);
    for (int32_t v : {c.wordSearchOn, c.targetHaiku, c.targetAuthor, c.targetPlace, c.targetMemo,
                      c.targetDestination, c.targetEvaluation, c.hasEntries})
        EXPECT_EQ(v, 1);
    for (int32_t v : {c.wordMode, c.seasonOn, c.entriesOn, c.published, c.dateOn}) EXPECT_EQ(v, 0);
    EXPECT_EQ(c.seasonCode, -1);
    for (const char* w : {c.word1, c.word2, c.word3})
        for (int i = 0; i < kSearchWordBytes; ++i) ASSERT_EQ(w[i], 0);
    EXPECT_EQ(c.dateFrom, SearchDateUnset());
    EXPECT_EQ(c.dateTo, SearchDateUnset());
    EXPECT_EQ(c.dateFrom.year, 65535);
    EXPECT_EQ(c.dateFrom.kind | c.dateFrom.day | c.dateFrom.month | c.dateFrom.hour, 0);
}

TEST(SearchCondition, PopStepsBackOneLevel)
{
    // Popping {"a", "b"} goes to level 1 and brings back slot 0, "a". Popping the only level still
    // returns 1, while a pop at level 0 returns 0.
    const struct {
        std::initializer_list<const char*> stacked;
        int32_t result;
        int32_t level;
        const char* current;
    } cases[] = {
        {{}, 0, 0, ""},
        {{"a"}, 1, 0, ""},
        {{"a", "b"}, 1, 1, "a"},
        {{"a", "b", "c"}, 1, 2, "b"},
        {{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, 1, 9, "8"},
    };
    for (const auto& k : cases) {
        ResetCurrentSearch();
        StackLevels(k.stacked);
        EXPECT_EQ(PopSearchCondition(), k.result);
        EXPECT_EQ(GetSearchLevel(), k.level);
        EXPECT_STREQ(CurrentSearchCondition.word1, k.current);
        if (k.level >= 1) {
            EXPECT_EQ(std::memcmp(&CurrentSearchCondition, &SearchConditionStack[k.level - 1],
                                  sizeof CurrentSearchCondition),
                      0);
        }
    }
    // Popping down to the bottom ends with the defaults at level 0.
    StackLevels({"a", "b", "c"});
    // Three pops return 1 and reach level 0; the fourth returns 0 and ends the loop.
    while (PopSearchCondition()) {
    }
    SearchCondition defaults;
    ResetSearchCondition(&defaults);
    EXPECT_EQ(std::memcmp(&CurrentSearchCondition, &defaults, sizeof defaults), 0);
    EXPECT_EQ(GetSearchLevel(), 0);
}

TEST(SearchCondition, ResetCurrentSearch)
{
    StackLevels({"a", "b"});
    ResetCurrentSearch();
    EXPECT_EQ(GetSearchLevel(), 0);
    EXPECT_EQ(CurrentSearchCondition.wordSearchOn, 1);
    EXPECT_STREQ(CurrentSearchCondition.word1, "");
    EXPECT_STREQ(SearchConditionStack[1].word1, "b");  // the stack itself is not wiped
}

}  // namespace
