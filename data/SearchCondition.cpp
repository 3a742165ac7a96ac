#include "data/SearchCondition.h"

#include <cstring>

SearchCondition CurrentSearchCondition{};
SearchCondition DefaultSearchCondition{};
SearchCondition SearchConditionStack[kSearchStackDepth]{};
int32_t SearchLevel = 0;

CDateTime SearchDateUnset()
{
    CDateTime d;
    d.year = kSearchDateUnsetYear;
    return d;
}

void ResetSearchCondition(SearchCondition* c)
{
    if (!c) return;
    std::memset(static_cast<void*>(c), 0, sizeof *c);
    c->wordSearchOn = 1;
    c->targetHaiku = 1;
    c->targetAuthor = 1;
    c->targetPlace = 1;
    c->targetMemo = 1;
    c->targetDestination = 1;
    c->targetEvaluation = 1;
    c->wordMode = 0;
    c->seasonOn = 0;
    c->seasonCode = -1;
    c->entriesOn = 0;
    c->hasEntries = 1;
    c->published = 0;
    c->dateOn = 0;
    c->dateFrom = SearchDateUnset();
    c->dateTo = SearchDateUnset();
}

void ResetCurrentSearch()
{
    ResetSearchCondition(&CurrentSearchCondition);
    SearchLevel = 0;
}

int32_t PopSearchCondition()
{
    if (SearchLevel <= 0) {
        SearchLevel = 0;
        return 0;
    }
    if (SearchLevel == 1) {
        ResetCurrentSearch();
        return 1;
    }
    if (SearchLevel > kSearchStackDepth) SearchLevel = kSearchStackDepth;
    SearchLevel -= 1;
    CurrentSearchCondition = SearchConditionStack[SearchLevel - 1];
    return 1;
}

int32_t GetSearchLevel() { return SearchLevel; }
