// The search condition of the search dialog and its narrowing stack.
//
// A SearchCondition is a plain record copied whole: up to four parts (words
// in chosen fields, the season, the gathering/submission status, a range of
// the date composed), each switched on by its flag. The program keeps the
// condition that produced the list's current state (CurrentSearchCondition),
// a record of the defaults the search dialog compares its form with
// (DefaultSearchCondition), and a stack of ten conditions for narrowing:
// entry k holds the condition of narrowing level k + 1, and SearchLevel
// (0..10) counts the entries in use. While SearchLevel = L >= 1 the current
// condition equals stack entry L - 1, and the list filter's history holds
// one earlier filter per narrowing step.
//
// At program start all four hold zero bytes; the first notebook opened
// resets the current condition (ShowAllHaiku calls ResetCurrentSearch).
#pragma once
#include <cstdint>

#include "base/core/DateTime.h"

constexpr int32_t kSearchWordBytes = 512;   // a word: at most 511 bytes and the NUL
constexpr int32_t kSearchStackDepth = 10;
// The "unset" date of a condition: year 65535, every other byte 0.
constexpr uint16_t kSearchDateUnsetYear = 65535;

struct SearchCondition {
    int32_t wordSearchOn;        // 1: the word part is used                 (1)
    int32_t targetHaiku;         // word index 0, "俳句"                      (1)
    int32_t targetAuthor;        // word index 2, "作者"                      (1)
    int32_t targetPlace;         // word index 3, "場所"                      (1)
    int32_t targetMemo;          // word index 4, "メモ"                      (1)
    int32_t targetDestination;   // word index 5, "句会／投句先"              (1)
    int32_t targetEvaluation;    // word index 1, "評価"                      (1)
    int32_t wordMode;            // 0 all words (AND), 1 any word (OR)       (0)
    char word1[kSearchWordBytes];  // trimmed Shift-JIS, NUL-ended           ("")
    char word2[kSearchWordBytes];
    char word3[kSearchWordBytes];
    int32_t seasonOn;            // 1: the season part is used               (0)
    int32_t seasonCode;          // season code, -1 none chosen              (-1)
    int32_t entriesOn;           // 1: the gathering/submission part is used (0)
    int32_t hasEntries;          // 0 "なし", 1 "あり"                        (1)
    int32_t published;           // 0 "なし", 1 "あり"                        (0)
    int32_t dateOn;              // 1: the date part is used                 (0)
    CDateTime dateFrom;          // first day of the range, or unset         (unset)
    CDateTime dateTo;            // last day of the range, or unset          (unset)
};

extern SearchCondition CurrentSearchCondition;
extern SearchCondition DefaultSearchCondition;
extern SearchCondition SearchConditionStack[kSearchStackDepth];
extern int32_t SearchLevel;

// The unset date value.
CDateTime SearchDateUnset();
// Clears the record to zero bytes, then stores the defaults.
void ResetSearchCondition(SearchCondition* condition);
// The current condition back to the defaults, level 0. Cannot fail.
void ResetCurrentSearch();
// Takes back one narrowing level: from level 2 or more the level drops by
// one and the current condition becomes a copy of the stack entry of the
// level now current; at level 1 the current condition is reset and the
// level becomes 0. 1 when a level was taken back, 0 at level 0.
int32_t PopSearchCondition();
int32_t GetSearchLevel();
