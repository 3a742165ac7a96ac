/*
 * Turns the search form into a condition record, evaluates it on sets of record ids and keeps the
 * conditions of successive narrowing steps. BuildSearchCondition fills a local record, RunSearch
 * reduces a full id set part by part and passes the result to the list filter, and only then are
 * the current condition, the stack and the level updated. These globals must change together,
 * because PopSearchCondition relies on the stack entries below the level to restore an earlier
 * state.
 */
#include "data/SearchCondition.h"

#include <cstdio>
#include <cstring>

#include "base/core/BitSet.h"
#include "base/core/SjisText.h"
#include "data/ListFilter.h"
#include "data/MessagePort.h"
#include "data/NotebookSearch.h"
#include "data/SearchIndex.h"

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
    // Zeroing first makes the three words empty strings, so only fields with another default
    // strictly need the stores below. The cast to void* is there because CDateTime has
    // constructors, which makes compilers warn about a plain memset.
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
    // RunSearch skips the season part at -1; the 0 left by the memset would count as a chosen
    // code.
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

// Moves only the condition and the level; the list filter is not touched here. The entry given up
// stays in the stack and is overwritten by the next narrowing search.
int32_t PopSearchCondition()
{
    if (SearchLevel <= 0) {
        SearchLevel = 0;
        return 0;
    }
    // Level 1 has no earlier entry to return to: the general path below would read stack index -1.
    if (SearchLevel == 1) {
        ResetCurrentSearch();
        return 1;
    }
    if (SearchLevel > kSearchStackDepth) SearchLevel = kSearchStackDepth;
    SearchLevel -= 1;
    // Entry k belongs to level k + 1, so going from level 3 to 2 copies entry 1.
    CurrentSearchCondition = SearchConditionStack[SearchLevel - 1];
    return 1;
}

int32_t GetSearchLevel() { return SearchLevel; }

// ---- the search ---------------------------------------------------------------

namespace {

void tell(const char* text) { PortShowMessage1(kMessageInformation, text, kMessageButtonConfirm); }

// The targets in the order the word part walks them: the condition's flag
// and the word index it searches.
struct Target {
    int32_t SearchCondition::*flag;
    int32_t index;
};
// The order decides which target is named when a word search fails, since the walk stops at the
// first failure. The index is not the position: evaluation comes last here.
constexpr Target kTargets[6] = {
    {&SearchCondition::targetHaiku, kWordHaiku},
    {&SearchCondition::targetAuthor, kWordAuthor},
    {&SearchCondition::targetPlace, kWordPlaceSubject},
    {&SearchCondition::targetMemo, kWordMemo},
    {&SearchCondition::targetDestination, kWordDestination},
    {&SearchCondition::targetEvaluation, kWordEvaluation},
};

bool isEmpty(const CBitSet& set) { return set.FirstSet() < 0; }

// The word part into R; 0 or the failed search's code (name set).
int32_t wordPart(const SearchCondition& c, CBitSet& r, CBitSet& t, CBitSet& w, const char** failedName)
{
    const char* words[3] = {c.word1, c.word2, c.word3};
    int32_t wordCount = 0, targetCount = 0;
    for (const char* word : words) wordCount += word[0] ? 1 : 0;
    for (const Target& g : kTargets) targetCount += c.*g.flag ? 1 : 0;
    // Without words or targets the part sets no limit, so r stays as it was.
    if (wordCount == 0 || targetCount == 0) return 0;
    const bool any = c.wordMode == 1;
    // Each start value is neutral for its operation: an empty set for OR, a full one for AND. If
    // word A hits ids 1 and 2 and word B hits 2 and 3, AND leaves 2 and OR gives 1, 2 and 3.
    if (any) w.ClearAll(); else w.SetAll();
    for (const char* word : words) {
        if (!word[0]) continue;
        // Hits of one word in several targets are joined here, so even in AND mode the words may
        // stand in different fields of a haiku. Without the clearing, the hits of the previous
        // word would leak into this one.
        t.ClearAll();
        for (const Target& g : kTargets) {
            if (!(c.*g.flag)) continue;
            // The index adds its hits to the set: T := T OR hits.
            const int32_t code = SearchWordPart(&t, word, g.index);
            if (code != 0) {
                *failedName = SearchTargetName(g.index);
                return code;
            }
        }
        if (any) w.Or(&t); else w.And(&t);
    }
    r.And(&w);
    return 0;
}

}  // namespace

const char* SearchTargetName(int32_t wordIndex)
{
    switch (wordIndex) {
    case kWordHaiku: return "俳句";
    case kWordEvaluation: return "評価";
    case kWordAuthor: return "作者";
    case kWordPlaceSubject: return "場所";
    case kWordMemo: return "メモ";
    case kWordDestination: return "句会／投句先";
    default: return "";
    }
}

bool SearchDatesEqual(const CDateTime& a, const CDateTime& b)
{
    return a.second == b.second && a.minute == b.minute && a.hour == b.hour && a.day == b.day &&
           a.month == b.month && a.year == b.year;
}

bool SearchDateIsUnset(const CDateTime& d) { return SearchDatesEqual(d, SearchDateUnset()); }

// Each active part is worked out in t, u or w and then ANDed into r, so parts can only remove ids
// and their order does not affect the result. Once r is empty, the season, entries and date parts
// are skipped.
int32_t RunSearch(int32_t narrow, const SearchCondition* condition)
{
    if (!condition) return kSearchNoHits;
    const SearchCondition& c = *condition;
    CBitSet r, t, u, w;
    if (!r.Create(kIdSetBytes)) {
        tell("結果用のメモリ取得に失敗しました。\nプログラムをいったん終了して下さい。");
        return kSearchNoResultMemory;
    }
    if (!t.Create(kIdSetBytes) || !u.Create(kIdSetBytes) || !w.Create(kIdSetBytes)) {
        tell("作業用のメモリ取得に失敗しました。\nプログラムをいったん終了して下さい。");
        return kSearchNoWorkMemory;
    }
    r.SetAll();

    if (c.wordSearchOn == 1) {
        const char* name = "";
        const int32_t code = wordPart(c, r, t, w, &name);
        if (code != 0) {
            char text[256];
            std::snprintf(text, sizeof text, "%sの検索に失敗しました。(%d)\nプログラムをいったん終了して下さい。",
                          name, code);
            tell(text);
            return kSearchWordFailed;
        }
    }
    if (c.seasonOn == 1 && c.seasonCode != -1 && !isEmpty(r)) {
        SearchSeason(&t, c.seasonCode);
        u.ClearAll();
        GetIndexedRecords(&u);
        t.And(&u);
        r.And(&t);
    }
    // Three cases: without entries, with entries but unpublished, and published. With ids 1 to 5
    // indexed, 1, 2 and 3 in flag set 0 and 3 in flag set 1, they give 4 and 5, then 1 and 2, then
    // 3. The published value is ignored when hasEntries is 0.
    if (c.entriesOn == 1 && !isEmpty(r)) {
        if (c.hasEntries == 0) {
            SearchFlagSet(&t, 0);
            // Inverting also sets the bits of ids that no haiku uses, so the result must be cut
            // down to the indexed records.
            t.InvertAll();
            u.ClearAll();
            GetIndexedRecords(&u);
            t.And(&u);
            r.And(&t);
        } else if (c.published == 0) {
            SearchFlagSet(&u, 1);
            u.InvertAll();
            w.ClearAll();
            GetIndexedRecords(&w);
            u.And(&w);
            SearchFlagSet(&t, 0);
            t.And(&u);
            r.And(&t);
        } else {
            SearchFlagSet(&t, 1);
            r.And(&t);
        }
    }
    if (c.dateOn == 1 && !isEmpty(r)) {
        const bool fromSet = !SearchDateIsUnset(c.dateFrom);
        const bool toSet = !SearchDateIsUnset(c.dateTo);
        if (fromSet || toSet) {
            CDateTime from = fromSet ? c.dateFrom : CDateTime();
            // An open start has day 1, which DateListKey turns into key 1. A haiku without a
            // stored date is listed by the index update under the default date, key 0, just below
            // that.
            if (!fromSet) from.day = 1;
            const CDateTime to = toSet ? c.dateTo : CDateTime(9999, 12, 31, 23, 59, 59);
            SearchDateRange(&t, from, to);
            r.And(&t);
        }
    }

    // Counted before the filter is touched, so a search without hits leaves the list as it is.
    const int32_t hits = narrow ? CountSearchHits(&r) : r.Count();
    if (hits == 0) {
        tell("該当データが見つかりませんでした。");
        return kSearchNoHits;
    }
    NarrowSearch(&r, narrow);
    return kSearchApplied;
}

// The buffer out must hold kSearchWordBytes and must not overlap typed, because its first byte is
// cleared before typed is read. A null typed gives an empty word.
void StoreSearchWord(char* out, const char* typed)
{
    out[0] = 0;
    if (!typed) return;
    auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
    const char* from = typed;
    while (blank(*from)) ++from;
    size_t n = std::strlen(from);
    while (n > 0 && blank(from[n - 1])) --n;
    // A blank byte is never the second byte of a double-byte character
    // (those are 0x40 and above), so the end can be trimmed bytewise. The cut
    // at 511 bytes keeps whole characters.
    size_t keep = 0;
    while (keep < n) {
        const size_t len = size_t(SjisCharLen(from + keep));
        // Stops before a character that would pass the trimmed end or the 511-byte limit. For 300
        // double-byte characters it keeps 255, or 510 bytes, as the next would need 512.
        if (keep + len > n || keep + len > size_t(kSearchWordBytes - 1)) break;
        keep += len;
    }
    std::memcpy(out, from, keep);
    out[keep] = 0;
}

int32_t BuildSearchCondition(const SearchForm& f, int32_t narrow)
{
    narrow = narrow ? 1 : 0;
    // At level 10 the commit below would write stack entry 10, one past the end. A new search is
    // still accepted there because it starts again from entry 0.
    if (narrow == 1 && SearchLevel >= kSearchStackDepth) {
        tell("これ以上の絞り込み検索は出来ません。");
        return kSearchValidation;
    }
    // With all haiku shown a narrowing search is a new one (and the filter
    // history keeps one entry per narrowing step).
    if (SearchLevel == 0) narrow = 0;
    auto refuse = [](const char* text) {
        tell(text);
        return int32_t(kSearchValidation);
    };
    SearchCondition c;
    ResetSearchCondition(&c);
    // Counts the parts switched on; a form with none is refused before the search, where r would
    // stay full.
    int32_t parts = 0;

    if (f.wordChoice == -1) return refuse("検索語の検索指定の有無が選択されていません。");
    c.wordSearchOn = f.wordChoice;
    parts += f.wordChoice == 1;
    int32_t* targets[6] = {&c.targetHaiku, &c.targetAuthor, &c.targetPlace,
                           &c.targetMemo, &c.targetDestination, &c.targetEvaluation};
    int32_t checked = 0;
    for (int i = 0; i < 6; ++i) {
        *targets[i] = f.targets[i] ? 1 : 0;
        checked += *targets[i];
    }
    if (c.wordSearchOn == 1 && checked == 0)
        return refuse("検索語の検索対象項目が１つも選択されていません。");
    // Checked even when the word part is off, as are the two entries choices further down, so a
    // stored condition holds no -1 in these fields.
    if (f.wordMode == -1) return refuse("検索語の検索タイプが選択されていません。");
    c.wordMode = f.wordMode;
    StoreSearchWord(c.word1, f.words[0]);
    StoreSearchWord(c.word2, f.words[1]);
    StoreSearchWord(c.word3, f.words[2]);
    if (c.wordSearchOn == 1 && !c.word1[0] && !c.word2[0] && !c.word3[0])
        return refuse("検索語の言葉が１つも設定されていません。");

    if (f.seasonChoice == -1) return refuse("季節の検索指定の有無が選択されていません。");
    c.seasonOn = f.seasonChoice;
    parts += f.seasonChoice == 1;
    c.seasonCode = f.seasonCode;
    if (c.seasonOn == 1 && c.seasonCode == -1) return refuse("季節が選択されていません。");

    if (f.entriesChoice == -1) return refuse("句会／投句有無の検索指定の有無が選択されていません。");
    c.entriesOn = f.entriesChoice;
    parts += f.entriesChoice == 1;
    if (f.hasEntriesChoice == -1) return refuse("句会／投句有無の句会／投句有無が選択されていません。");
    if (f.publishedChoice == -1) return refuse("句会／投句有無の掲載有無が選択されていません。");
    c.hasEntries = f.hasEntriesChoice;
    c.published = f.publishedChoice;

    if (f.dateChoice == -1) return refuse("詠んだ日の検索指定の有無が選択されていません。");
    c.dateOn = f.dateChoice;
    parts += f.dateChoice == 1;
    // With the date part off a group is stored as read: the date, unset when
    // empty, all zero when it could not be read.
    char text[256];
    if (c.dateOn == 1 && f.fromResult < 0) {
        std::snprintf(text, sizeof text, "詠んだ日の範囲開始日の%s", f.fromError ? f.fromError : "");
        return refuse(text);
    }
    c.dateFrom = f.fromResult == 0 ? f.from : f.fromResult == 1 ? SearchDateUnset() : CDateTime();
    if (c.dateOn == 1 && f.toResult < 0) {
        std::snprintf(text, sizeof text, "詠んだ日の範囲終了日の%s", f.toError ? f.toError : "");
        return refuse(text);
    }
    c.dateTo = f.toResult == 0 ? f.to : f.toResult == 1 ? SearchDateUnset() : CDateTime();
    // RunSearch ignores a date part with both ends unset, so the empty range is refused here.
    if (c.dateOn == 1 && f.fromResult == 1 && f.toResult == 1)
        return refuse("詠んだ日の範囲が設定されていません。");

    if (parts == 0) return refuse("検索指定が１つも設定されていません。");

    const int32_t result = RunSearch(narrow, &c);
    if (result != kSearchApplied) return result;
    // Reached only after success. From level 3, a new search writes entry 0 and ends at level 1,
    // while a narrowing one writes entry 3 and ends at level 4.
    CurrentSearchCondition = c;
    if (narrow == 0) SearchLevel = 0;
    SearchConditionStack[SearchLevel] = CurrentSearchCondition;
    SearchLevel += 1;
    return kSearchApplied;
}
