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

// ---- the search ---------------------------------------------------------------
//
// RunSearch evaluates a condition over the whole open notebook on bit sets of
// record ids (0x20000 bytes each) and hands the result to the list filter: a
// new search makes it the filter, a narrowing search intersects it with the
// filter the list shows now (the conditions of earlier levels are not run
// again). Words go to the word indexes as typed: patterns of the index's
// wildcard search, without width or case folding. Its messages, like those
// of BuildSearchCondition, go through the message port (information kind,
// one button "確認(&X)").

enum SearchResult : int32_t {
    kSearchApplied = 0,
    kSearchNoHits = 1,
    kSearchValidation = -1,
    kSearchNoResultMemory = -2,
    kSearchNoWorkMemory = -3,
    kSearchWordFailed = -4,
};

// 0 applied, 1 no hits, -2 / -3 no memory, -4 a word search failed. On any
// result but 0 the list filter is untouched.
int32_t RunSearch(int32_t narrow, const SearchCondition* condition);

// The search dialog's form as the search buttons read it. Choices are 0 (the
// first button of the pair), 1 (the second) or -1 (neither checked). The date
// groups are read by the dialog's date fields (range start and range end):
// their result (0 a date, 1 nothing entered, negative an error), the date and
// the error text for the message.
struct SearchForm {
    int32_t wordChoice = -1;
    int32_t targets[6] = {};  // checked = 1: haiku, author, place, memo, destination, evaluation
    int32_t wordMode = -1;
    const char* words[3] = {"", "", ""};  // CP932, as typed
    int32_t seasonChoice = -1;
    int32_t seasonCode = -1;  // item data of the selected season, -1 none selected
    int32_t entriesChoice = -1;
    int32_t hasEntriesChoice = -1;
    int32_t publishedChoice = -1;
    int32_t dateChoice = -1;
    int32_t fromResult = 1;
    CDateTime from;
    const char* fromError = "";
    int32_t toResult = 1;
    CDateTime to;
    const char* toError = "";
};

// Checks a form, builds its condition, runs the search and on success commits
// it: the current condition, the level (1 after a new search, one more after
// a narrowing one) and its stack entry. 0 applied; -1 after a validation
// message (narrowing at level 10 is refused before anything of the form is
// looked at); otherwise RunSearch's result. Nothing changes unless 0.
int32_t BuildSearchCondition(const SearchForm& form, int32_t narrow);
// A word as it is stored: without leading and trailing blanks (space, tab,
// line ends; the full-width space stays), at most 511 bytes cut at a
// character boundary.
void StoreSearchWord(char* out, const char* typed);
// The name of a target as the messages give it ("俳句", "作者", ...), by the
// word index it searches; "" for another number.
const char* SearchTargetName(int32_t wordIndex);
// Two dates of a condition are equal when every byte but the precision is.
bool SearchDatesEqual(const CDateTime& a, const CDateTime& b);
bool SearchDateIsUnset(const CDateTime& d);
