// The search of the search dialog on a notebook of generated Japanese haiku:
// random conditions of one to four parts against a brute-force match over
// the texts decoded with iconv, narrowing and stepping back over several
// levels, the ten-level limit, the checks of the form with their messages,
// and the failures (pattern errors, no memory, no hits) that change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "HaikuTestUtil.h"
#include "NotebookTestUtil.h"
#include "base/core/MemPool.h"
#include "data/ListFilter.h"
#include "data/MessagePort.h"
#include "data/SD_honbun.h"
#include "data/SearchCondition.h"
#include "data/SearchIndex.h"

using notebooktest::Haiku;

namespace {

// The word indexes in the order of SearchForm::targets.
const int32_t kTargetIndex[6] = {kWordHaiku, kWordAuthor, kWordPlaceSubject, kWordMemo, kWordDestination,
                                 kWordEvaluation};
// Indexed by word index number, because SetUp fills texts_[i] from kColumns[i]. The order differs
// from the form's targets, which have to go through kTargetIndex first.
const int32_t kColumns[kWordIndexCount] = {kColumnText,         kColumnEvaluations, kColumnAuthor,
                                           kColumnPlaceSubject, kColumnMemo,        kColumnEntryNames};

// ---- a pattern and its brute-force match --------------------------------------

// One unit of a pattern: a character, or a gap of min..max characters.
struct Unit {
    char32_t ch = 0;  // 0: a gap
    int min = 0;
    // INT_MAX means no upper limit; patternText checks for exactly this value to write a bare
    // star.
    int max = 0;
};
using Pattern = std::vector<Unit>;

// Matches p from unit k on against t from position i, by backtracking. A character must be equal
// and moves both on by one; a gap tries each allowed length until the rest fits. For "acb" and
// a*b, the gap of 0 fails on c and the gap of 1 reaches b. Text left over after the last unit does
// not matter.
bool matchFrom(const std::u32string& t, size_t i, const Pattern& p, size_t k)
{
    if (k == p.size()) return true;
    const Unit& u = p[k];
    if (u.ch) return i < t.size() && t[i] == u.ch && matchFrom(t, i + 1, p, k + 1);
    // For an unbounded gap the length of the text is what ends the loop, so n stays far from
    // INT_MAX.
    for (int n = u.min; n <= u.max && i + size_t(n) <= t.size(); ++n)
        if (matchFrom(t, i + size_t(n), p, k + 1)) return true;
    return false;
}

// A match may begin at any character. An empty text has no starting position, so it matches
// nothing, not even a pattern made only of gaps.
bool occurs(const std::u32string& text, const Pattern& p)
{
    for (size_t i = 0; i < text.size(); ++i)
        if (matchFrom(text, i, p, 0)) return true;
    return false;
}

// The four bytes are copied in memory order, which is UTF-32LE on a little-endian machine.
std::string cp932Char(char32_t c)
{
    std::string utf32(4, '\0');
    std::memcpy(utf32.data(), &c, 4);
    return notebooktest::Convert(utf32, "CP932", "UTF-32LE");
}

// The pattern text: "?" per required character, then "*" (unbounded) or
// "*(n)" for the optional ones.
std::string patternText(const Pattern& p)
{
    // A gap of 1 to INT_MAX becomes "?*", one of exactly 1 becomes "?", and one of 0 to 3 becomes
    // "*(3)". The number in brackets is the optional part only, max less min.
    std::string out;
    for (const Unit& u : p) {
        if (u.ch) {
            out += cp932Char(u.ch);
            continue;
        }
        out += std::string(size_t(u.min), '?');
        if (u.max == INT_MAX) out += '*';
        else if (u.max > u.min) out += "*(" + std::to_string(u.max - u.min) + ")";
    }
    return out;
}

// ---- the fixture ------------------------------------------------------------------

struct Port : CMessagePort {
    // Checks the kind and the button of each message and keeps the text, so a test can compare the
    // whole list and notice a second message as well as a wrong one.
    int32_t ShowMessage1(int32_t kind, const char* text, const char* button) override
    {
        EXPECT_EQ(kind, kMessageInformation);
        EXPECT_STREQ(button, "確認(&X)");
        texts.push_back(text);
        return 2;
    }
    std::vector<std::string> texts;
};

using Day = std::tuple<int, int, int>;
// Leaves out the time of day, so a range end at 23:59:59 and a haiku of that day compare as equal.
// Tuples compare by year, then month, then day.
Day dayOf(const CDateTime& d) { return {d.year, d.month, d.day}; }

class SearchEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_.Make(0);
        notebooktest::NotebookFolder::Open(0);
        haiku_ = notebooktest::FixtureHaiku();
        // Dates on the edges of ranges, and haiku without one.
        haiku_[11].date = CDateTime(2001, 1, 1);
        // The day before row 11's date: a range starting on 2001-01-01 must keep row 11 and drop
        // this one.
        haiku_[12].date = CDateTime(2000, 12, 31);
        haiku_[13].date = CDateTime(2020, 2, 29);
        haiku_[14].date = CDateTime();
        haiku_[15].date = CDateTime();
        notebooktest::Fill(*SD_honbun_table(), haiku_);
        ASSERT_EQ(ResetSearchIndex(), 0);
        ShowAllHaiku();
        ASSERT_EQ(UpdateSearchIndex(), 0);
        ShowAllHaiku();
        CHaikuTable& t = *SD_honbun_table();
        // The texts are read back from the table rather than taken from haiku_, so the brute force
        // works on the same columns as the search. Row r, haiku_[r] and texts_[i][r] all belong
        // together.
        for (int32_t r = 0; r < t.Count(); ++r) {
            ids_.push_back(t.RowInt(r, kHaikuId, -1));
            for (int32_t i = 0; i < kWordIndexCount; ++i)
                texts_[i].push_back(notebooktest::ToUtf32(notebooktest::Column(t, r, kColumns[i])));
        }
        SetMessagePort(&port_);
    }
    void TearDown() override
    {
        // The port is a member of the fixture, so the pointer to it must go before the fixture
        // does. Clearing the hook keeps a failing allocation from reaching the next test.
        SetMessagePort(nullptr);
        MemSetFailHook(nullptr);
        SD_honbun_table()->Create();
        ResetSearchIndex();
        ShowAllHaiku();
    }

    // The rows a condition selects, by brute force.
    std::set<int32_t> Expected(const SearchCondition& c, const std::vector<Pattern> words[3])
    {
        // Each part that is switched on can only drop a row, through continue; a row that passes
        // them all is inserted. The parts are therefore combined with "and".
        std::set<int32_t> out;
        const int32_t* flags[6] = {&c.targetHaiku, &c.targetAuthor, &c.targetPlace,
                                   &c.targetMemo, &c.targetDestination, &c.targetEvaluation};
        for (size_t r = 0; r < haiku_.size(); ++r) {
            const Haiku& h = haiku_[r];
            if (c.wordSearchOn == 1) {
                bool all = true, any = false;
                for (int w = 0; w < 3; ++w) {
                    // An unused slot is skipped, so it neither breaks "all" nor satisfies "any".
                    if (words[w].empty()) continue;
                    bool found = false;
                    for (int g = 0; g < 6; ++g)
                        if (*flags[g] && occurs(texts_[kTargetIndex[g]][r], words[w][0])) found = true;
                    // The word counts as found if one checked field has it, so two words of a
                    // condition may be found in different fields of the haiku.
                    all = all && found;
                    any = any || found;
                }
                // Mode 0 needs every non-empty word; the other mode is content with one.
                if (c.wordMode == 0 ? !all : !any) continue;
            }
            if (c.seasonOn == 1 && h.season != c.seasonCode) continue;
            if (c.entriesOn == 1) {
                const bool published = std::any_of(h.entries.begin(), h.entries.end(),
                                                   [](const notebooktest::Entry& e) { return e.published; });
                // hasEntries 0 keeps haiku without entries. Otherwise published 0 keeps those that
                // have entries but none published, and published 1 those with at least one
                // published. A haiku with one published entry out of two is kept only by the last.
                if (c.hasEntries == 0 ? !h.entries.empty() : c.published == 0 ? h.entries.empty() || published : !published)
                    continue;
            }
            // With both ends unset the date part filters nothing, not even haiku without a date.
            if (c.dateOn == 1 && !(SearchDateIsUnset(c.dateFrom) && SearchDateIsUnset(c.dateTo))) {
                // An open end becomes a bound that the fixture's dates do not pass, so one
                // comparison serves open and closed ranges.
                const Day from = SearchDateIsUnset(c.dateFrom) ? Day{0, 0, 1} : dayOf(c.dateFrom);
                const Day to = SearchDateIsUnset(c.dateTo) ? Day{9999, 12, 31} : dayOf(c.dateTo);
                // Both ends are inclusive. A haiku without a date is dropped as soon as one end is
                // set.
                if (h.date.IsEmpty() || dayOf(h.date) < from || dayOf(h.date) > to) continue;
            }
            out.insert(int32_t(r));
        }
        return out;
    }

    // The set bits of the display set are row numbers, which makes the result directly comparable
    // with Expected().
    static std::set<int32_t> Shown()
    {
        const std::vector<int32_t> rows = haikutest::Bits(*GetDisplaySet());
        return {rows.begin(), rows.end()};
    }

    // A form that asks for the condition (dates as the date fields read them).
    static SearchForm FormOf(const SearchCondition& c)
    {
        SearchForm f;
        f.wordChoice = c.wordSearchOn;
        const int32_t flags[6] = {c.targetHaiku, c.targetAuthor, c.targetPlace,
                                  c.targetMemo, c.targetDestination, c.targetEvaluation};
        std::copy(flags, flags + 6, f.targets);
        f.wordMode = c.wordMode;
        f.words[0] = c.word1;
        f.words[1] = c.word2;
        f.words[2] = c.word3;
        f.seasonChoice = c.seasonOn;
        f.seasonCode = c.seasonCode;
        f.entriesChoice = c.entriesOn;
        f.hasEntriesChoice = c.hasEntries;
        f.publishedChoice = c.published;
        f.dateChoice = c.dateOn;
        // Result 1 tells the search that the date group was empty, 0 that a date was read. The
        // error cases in FormChecks put negative values here.
        f.fromResult = SearchDateIsUnset(c.dateFrom) ? 1 : 0;
        f.from = c.dateFrom;
        f.toResult = SearchDateIsUnset(c.dateTo) ? 1 : 0;
        f.to = c.dateTo;
        return f;
    }

    // A word of 1-3 characters from one of the texts, sometimes with a
    // wildcard or gap in it; now and then one that occurs nowhere.
    Pattern RandomWord(std::mt19937& random)
    {
        // Draws again while the chosen text is empty, so at least one target text in the fixture
        // must not be.
        for (;;) {
            const int32_t index = kTargetIndex[random() % 6];
            const std::u32string& text = texts_[index][random() % haiku_.size()];
            if (text.empty()) continue;
            const size_t length = 1 + random() % std::min<size_t>(3, text.size());
            // The start is limited so that the whole piece fits: with 5 characters and a length of
            // 3 it is 0, 1 or 2.
            const size_t from = random() % (text.size() - length + 1);
            Pattern p;
            for (char32_t ch : text.substr(from, length)) p.push_back({ch, 0, 0});
            if (random() % 9 == 0) p.back().ch = U'鰐';  // nowhere in the fixture
            if (p.size() >= 2) {
                // Between 1 and size - 1, so the gap always lands between two characters and not
                // at an end.
                const size_t at = 1 + random() % (p.size() - 1);
                switch (random() % 6) {
                case 0: p.insert(p.begin() + long(at), Unit{0, 0, INT_MAX}); break;       // a*b
                // The gap is inserted, not put in place of a character. "ab" becomes a?b, which
                // need not match the text it came from, while a*b still does.
                case 1: p.insert(p.begin() + long(at), Unit{0, 1, 1}); break;             // a?b
                // The upper limit is 2, 3 or 4 characters.
                case 2: p.insert(p.begin() + long(at), Unit{0, 0, 2 + int(random() % 3)}); break;  // a*(n)b
                case 3: p.insert(p.begin() + long(at), Unit{0, 1, INT_MAX}); break;       // a?*b
                default: break;
                }
            }
            // A leading unbounded gap does not change which texts match, so the search must find
            // the same rows with and without the star.
            if (random() % 7 == 0) p.insert(p.begin(), Unit{0, 0, INT_MAX});  // *a
            return p;
        }
    }

    // A condition of one to four parts.
    SearchCondition RandomCondition(std::mt19937& random, std::vector<Pattern> words[3], std::string texts[3])
    {
        SearchCondition c;
        ResetSearchCondition(&c);
        int parts = 0;
        // Draws again until a part is on, since the form refuses a search with none.
        while (parts == 0) {
            c.wordSearchOn = random() % 2;
            c.seasonOn = random() % 3 == 0;
            c.entriesOn = random() % 3 == 0;
            c.dateOn = random() % 3 == 0;
            parts = c.wordSearchOn + c.seasonOn + c.entriesOn + c.dateOn;
        }
        int32_t* flags[6] = {&c.targetHaiku, &c.targetAuthor, &c.targetPlace,
                             &c.targetMemo, &c.targetDestination, &c.targetEvaluation};
        // At least one target stays checked, because the form refuses a word search without one.
        do {
            for (int32_t* f : flags) *f = random() % 2;
        } while (std::none_of(flags, flags + 6, [](int32_t* f) { return *f == 1; }));
        c.wordMode = random() % 2;
        char* slots[3] = {c.word1, c.word2, c.word3};
        const int count = 1 + int(random() % 3);
        for (int w = 0; w < 3; ++w) {
            words[w].clear();
            texts[w].clear();
        }
        // The draws may hit the same slot, and the later word then replaces the earlier. Three
        // draws can leave a single word, and the slots before it can be empty, which the search
        // has to cope with.
        for (int k = 0; k < count; ++k) {
            const int w = int(random() % 3);
            words[w] = {RandomWord(random)};
            texts[w] = patternText(words[w][0]);
        }
        // The longest pattern is a star, three double-byte characters and a gap such as "*(4)", 11
        // bytes in all, so it fits the word buffers easily.
        for (int w = 0; w < 3; ++w) std::strcpy(slots[w], texts[w].c_str());
        const int32_t seasons[] = {9, 0, 1, 2, 3, 4};
        c.seasonCode = seasons[random() % 6];
        c.hasEntries = random() % 2;
        c.published = random() % 2;
        // Ranges: a full date, a year (first or last day), a year and month,
        // or open.
        auto end = [&](bool start) {
            const int year = 1995 + int(random() % 30);
            const int month = 1 + int(random() % 12);
            switch (random() % 4) {
            case 0: return SearchDateUnset();
            case 1: return start ? CDateTime(year, 1, 1) : CDateTime(year, 12, 31, 23, 59, 59);
            case 2: {
                if (start) return CDateTime(year, month, 1);
                // The last day of a month is found as the day before the first of the next. For
                // month 12 that is January 1 of year + 1, and for month 2 it is March 1, so leap
                // years come out right.
                CDateTime d(month == 12 ? year + 1 : year, month % 12 + 1, 1);
                d.PrevDay();
                d.hour = 23, d.minute = 59, d.second = 59, d.kind = 3;
                return d;
            }
            // Days stop at 28, which exists in every month.
            default: return CDateTime(year, month, 1 + int(random() % 28));
            }
        };
        // The two ends are drawn independently, so the start can lie after the end. Such a range
        // selects nothing and exercises the result without hits.
        c.dateFrom = end(true);
        c.dateTo = end(false);
        // The form refuses a date part with both ends open, so that draw gets a fixed end.
        if (c.dateOn && SearchDateIsUnset(c.dateFrom) && SearchDateIsUnset(c.dateTo)) c.dateTo = CDateTime(2010, 6, 30);
        return c;
    }

    notebooktest::NotebookFolder folder_;
    std::vector<Haiku> haiku_;
    std::vector<int32_t> ids_;
    // First the word index number, then the row.
    std::vector<std::u32string> texts_[kWordIndexCount];
    Port port_;
};

TEST_F(SearchEngineTest, RandomConditionsMatchABruteForceSearch)
{
    // The fixed seed gives the same sequence on each run, so the case number in a failure message
    // is enough to find the case again.
    std::mt19937 random(2024);
    int applied = 0, empty = 0, narrowed = 0;
    for (int k = 0; k < 400; ++k) {
        std::vector<Pattern> words[3];
        std::string texts[3];
        const SearchCondition c = RandomCondition(random, words, texts);
        // Taken before the search: narrowing is expected to stay inside this list, and a search
        // without hits must leave it as it is.
        const std::set<int32_t> before = Shown();
        std::set<int32_t> expected = Expected(c, words);
        // Narrowing needs a level to start from and room for one more. The refusal at the full
        // depth has its own test, so it is kept out of here.
        const bool narrow = GetSearchLevel() > 0 && GetSearchLevel() < kSearchStackDepth && random() % 3 == 0;
        if (narrow) {
            std::set<int32_t> inside;
            // Narrowing keeps only rows that match the new condition and were already shown.
            std::set_intersection(expected.begin(), expected.end(), before.begin(), before.end(),
                                  std::inserter(inside, inside.end()));
            expected = inside;
        }
        const int32_t level = GetSearchLevel();
        port_.texts.clear();
        const int32_t rc = BuildSearchCondition(FormOf(c), narrow ? 1 : 0);
        const std::string what = "case " + std::to_string(k) + " words " + notebooktest::ToUtf8(texts[0]) + " | " +
                                 notebooktest::ToUtf8(texts[1]) + " | " + notebooktest::ToUtf8(texts[2]);
        if (expected.empty()) {
            ASSERT_EQ(rc, kSearchNoHits) << what;
            EXPECT_EQ(port_.texts, std::vector<std::string>{"該当データが見つかりませんでした。"});
            EXPECT_EQ(Shown(), before) << what;
            EXPECT_EQ(GetSearchLevel(), level);
            ++empty;
            continue;
        }
        ASSERT_EQ(rc, kSearchApplied) << what;
        EXPECT_TRUE(port_.texts.empty());
        EXPECT_EQ(Shown(), expected) << what;
        // A new search ends at level 1 from whatever level it starts; narrowing adds one.
        EXPECT_EQ(GetSearchLevel(), narrow ? level + 1 : 1);
        // The whole condition is compared with the top slot, which is the state that stepping back
        // later relies on.
        EXPECT_EQ(std::memcmp(&CurrentSearchCondition, &SearchConditionStack[GetSearchLevel() - 1], sizeof c), 0);
        EXPECT_STREQ(CurrentSearchCondition.word1, texts[0].c_str());
        ++applied;
        narrowed += narrow;
    }
    // Lower limits for each outcome, so a change to the fixture or the generator cannot leave the
    // test passing with hardly any hits, misses or narrowing.
    EXPECT_GT(applied, 150);
    EXPECT_GT(empty, 20);
    EXPECT_GT(narrowed, 20);
}

// Narrowing up to ten levels, stepping back through each, the refusal at
// ten, and a new search from deep down.
TEST_F(SearchEngineTest, NarrowingLevelsAndSteppingBack)
{
    SearchCondition c;
    ResetSearchCondition(&c);
    c.wordSearchOn = 0;
    c.dateOn = 1;
    // shown[n] is the list at level n, with the full list at index 0, so stepping back can be
    // checked by level number.
    std::vector<std::set<int32_t>> shown{Shown()};
    std::vector<Pattern> none[3];
    // Level n keeps the haiku of 1990 + n onwards.
    for (int level = 1; level <= kSearchStackDepth; ++level) {
        // Each start date is later than the one before, so the new range lies inside the old one.
        // The narrowed list then equals the condition on its own, and Expected() needs no
        // intersection.
        c.dateFrom = CDateTime(1990 + level, 1, 1);
        c.dateTo = SearchDateUnset();
        ASSERT_EQ(BuildSearchCondition(FormOf(c), level == 1 ? 0 : 1), kSearchApplied) << level;
        EXPECT_EQ(GetSearchLevel(), level);
        EXPECT_EQ(Shown(), Expected(c, none));
        shown.push_back(Shown());
    }
    // Without these two checks the levels could all show the same rows, or none, and the steps
    // back would prove nothing.
    EXPECT_LT(shown.back().size(), shown[1].size());
    ASSERT_FALSE(shown.back().empty());

    // Level 10: narrowing is refused before anything else.
    SearchForm blank;
    EXPECT_EQ(BuildSearchCondition(blank, 1), kSearchValidation);
    EXPECT_EQ(port_.texts, std::vector<std::string>{"これ以上の絞り込み検索は出来ません。"});
    EXPECT_EQ(GetSearchLevel(), kSearchStackDepth);

    // A narrowing search whose hits all lie outside the list: no hits.
    port_.texts.clear();
    // Level 9 starts in 1999, so a range ending in 1995 has no row in common with it, although the
    // notebook as a whole has hits.
    c.dateFrom = CDateTime(1990, 1, 1);
    c.dateTo = CDateTime(1995, 12, 31);
    const std::set<int32_t> early = Expected(c, none);
    ASSERT_FALSE(early.empty());
    // At level 10 the search would be refused for its depth before it looked for hits.
    UndoSearch();  // level 9
    EXPECT_EQ(BuildSearchCondition(FormOf(c), 1), kSearchNoHits);
    EXPECT_EQ(GetSearchLevel(), 9);
    EXPECT_EQ(Shown(), shown[9]);

    // Back one level at a time: the filter and the condition of each level.
    for (int level = 8; level >= 1; --level) {
        UndoSearch();
        EXPECT_EQ(GetSearchLevel(), level);
        EXPECT_EQ(Shown(), shown[size_t(level)]) << level;
        // The condition must come back along with the list: level 3 has the start year 1993 again.
        EXPECT_EQ(CurrentSearchCondition.dateFrom.year, 1990 + level);
    }
    // From level 1: every haiku and the defaults.
    UndoSearch();
    SearchCondition defaults;
    ResetSearchCondition(&defaults);
    EXPECT_EQ(GetSearchLevel(), 0);
    EXPECT_EQ(Shown(), shown[0]);
    EXPECT_EQ(std::memcmp(&CurrentSearchCondition, &defaults, sizeof defaults), 0);

    // The end date is still 1995 from the search without hits and would cut off the searches that
    // follow, the one from 2010 entirely.
    c.dateTo = SearchDateUnset();
    // A new search at level 3 leaves one level with only its condition.
    for (int level = 1; level <= 3; ++level) {
        c.dateFrom = CDateTime(1990 + level, 1, 1);
        ASSERT_EQ(BuildSearchCondition(FormOf(c), level > 1), kSearchApplied);
    }
    c.dateFrom = CDateTime(2010, 1, 1);
    ASSERT_EQ(BuildSearchCondition(FormOf(c), 0), kSearchApplied);
    EXPECT_EQ(GetSearchLevel(), 1);
    // A single level does not count as history, although UndoSearch can still leave it.
    EXPECT_EQ(HasSearchHistory(), 0);
    EXPECT_EQ(SearchConditionStack[0].dateFrom.year, 2010);
    EXPECT_EQ(Shown(), Expected(c, none));
}

// The checks of the form, in order: each message ends the call and changes
// nothing.
TEST_F(SearchEngineTest, FormChecks)
{
    // Passes every check of the form with only the word part on, so each case below fails through
    // its own edit alone.
    SearchCondition base;
    ResetSearchCondition(&base);
    std::strcpy(base.word1, "春");
    // The lambdas capture nothing and so convert to plain function pointers. The message is the
    // full text expected, not a part of it.
    const struct {
        const char* name;
        void (*edit)(SearchForm&);
        const char* message;
    } cases[] = {
        {"word choice", [](SearchForm& f) { f.wordChoice = -1; }, "検索語の検索指定の有無が選択されていません。"},
        {"no target", [](SearchForm& f) { std::fill(f.targets, f.targets + 6, 0); },
         "検索語の検索対象項目が１つも選択されていません。"},
        {"word mode", [](SearchForm& f) { f.wordMode = -1; }, "検索語の検索タイプが選択されていません。"},
        {"blank words", [](SearchForm& f) { f.words[0] = " \t\r\n"; }, "検索語の言葉が１つも設定されていません。"},
        {"season choice", [](SearchForm& f) { f.seasonChoice = -1; }, "季節の検索指定の有無が選択されていません。"},
        {"no season", [](SearchForm& f) { f.seasonChoice = 1; }, "季節が選択されていません。"},
        {"entries choice", [](SearchForm& f) { f.entriesChoice = -1; },
         "句会／投句有無の検索指定の有無が選択されていません。"},
        {"has entries", [](SearchForm& f) { f.hasEntriesChoice = -1; },
         "句会／投句有無の句会／投句有無が選択されていません。"},
        {"published", [](SearchForm& f) { f.publishedChoice = -1; }, "句会／投句有無の掲載有無が選択されていません。"},
        {"date choice", [](SearchForm& f) { f.dateChoice = -1; }, "詠んだ日の検索指定の有無が選択されていません。"},
        {"bad start",
         [](SearchForm& f) {
             // The message is the name of the range end followed by the error text of the date
             // field: "詠んだ日の範囲開始日の" and "年が不正です。" make the expected sentence.
             f.dateChoice = 1;
             f.fromResult = -21;
             f.fromError = "年が不正です。";
         },
         "詠んだ日の範囲開始日の年が不正です。"},
        {"bad end",
         [](SearchForm& f) {
             f.dateChoice = 1;
             f.toResult = -10;
             f.toError = "暦タイプが選択されていません。";
         },
         "詠んだ日の範囲終了日の暦タイプが選択されていません。"},
        {"no range", [](SearchForm& f) { f.dateChoice = 1; }, "詠んだ日の範囲が設定されていません。"},
        {"no part", [](SearchForm& f) { f.wordChoice = 0; }, "検索指定が１つも設定されていません。"},
        // A pattern the index refuses is a failed search of the first
        // target that tried it.
        {"lone star", [](SearchForm& f) { f.words[1] = "*"; },
         "俳句の検索に失敗しました。(1307)\nプログラムをいったん終了して下さい。"},
        {"memo only",
         [](SearchForm& f) {
             // With the memo as the only target the failure has to name the memo, where the case
             // before it names the haiku.
             std::fill(f.targets, f.targets + 6, 0);
             f.targets[3] = 1;
             f.words[0] = "a\\b";
         },
         "メモの検索に失敗しました。(1305)\nプログラムをいったん終了して下さい。"},
        {"no hits", [](SearchForm& f) { f.words[0] = "鰐鰐"; }, "該当データが見つかりませんでした。"},
    };
    std::vector<Pattern> none[3];
    // A date search puts the state at level 1 with a start year of 2001. It differs from the
    // defaults, so a failed call that resets something is noticed.
    SearchCondition first = base;
    first.wordSearchOn = 0;
    first.dateOn = 1;
    first.dateFrom = CDateTime(2001, 1, 1);
    ASSERT_EQ(BuildSearchCondition(FormOf(first), 0), kSearchApplied);
    const std::set<int32_t> shown = Shown();
    for (const auto& k : cases) {
        SearchForm f = FormOf(base);
        k.edit(f);
        port_.texts.clear();
        // Called as a narrowing search from level 1, so a case that was wrongly applied would also
        // show up as level 2.
        EXPECT_NE(BuildSearchCondition(f, 1), kSearchApplied) << k.name;
        EXPECT_EQ(port_.texts, std::vector<std::string>{k.message}) << k.name;
        EXPECT_EQ(GetSearchLevel(), 1) << k.name;
        EXPECT_EQ(HasSearchHistory(), 0) << k.name;
        EXPECT_EQ(CurrentSearchCondition.dateFrom.year, 2001) << k.name;
        EXPECT_EQ(Shown(), shown) << k.name;
    }

    // Date errors count only while the date part is on; off, a group is kept
    // as read (unset when empty, all zero when it could not be read).
    SearchForm f = FormOf(base);
    // The date part is off in this form, so the error result raises no message. The start is
    // stored as all zero even though f.from still holds the unset date.
    f.fromResult = -21;
    f.toResult = 0;
    f.to = CDateTime(1990, 5, 5);
    port_.texts.clear();
    ASSERT_EQ(BuildSearchCondition(f, 0), kSearchApplied);
    EXPECT_TRUE(port_.texts.empty());
    EXPECT_EQ(CurrentSearchCondition.dateFrom, CDateTime());
    EXPECT_EQ(CurrentSearchCondition.dateTo, CDateTime(1990, 5, 5));
    // The same field with result 1, an empty group, is stored as unset and not as zero.
    f.fromResult = 1;
    ASSERT_EQ(BuildSearchCondition(f, 0), kSearchApplied);
    EXPECT_TRUE(SearchDateIsUnset(CurrentSearchCondition.dateFrom));
}

TEST_F(SearchEngineTest, WordsAreTrimmedAndCut)
{
    // One byte is for the terminator, so 600 letters are cut to 511.
    char out[kSearchWordBytes];
    const struct {
        std::string typed, stored;
    } cases[] = {
        {"  古池 \t\r\n", "古池"},
        {"\t　古池　", "　古池　"},  // the full-width space stays
        {"古 池", "古 池"},
        {" ", ""},
        {"", ""},
        {std::string(600, 'a'), std::string(511, 'a')},
    };
    for (const auto& k : cases) {
        StoreSearchWord(out, k.typed.c_str());
        EXPECT_EQ(std::string(out), k.stored);
    }
    // A double-byte character across byte 511 is left out whole.
    std::string wide = "ab";
    // Two letters and 254 double-byte characters make 510 bytes. One more would need 512 and leave
    // no room for the terminator, so the word ends a byte short.
    for (int i = 0; i < 300; ++i) wide += "池";
    StoreSearchWord(out, wide.c_str());
    EXPECT_EQ(std::strlen(out), 510u);
    EXPECT_EQ(std::string(out), wide.substr(0, 510));
    // A null pointer is accepted and stores an empty word.
    StoreSearchWord(out, nullptr);
    EXPECT_STREQ(out, "");
}

// Words are matched as typed: no folding of width or case; the words combine
// by the mode over the non-empty ones, each in any checked field.
TEST_F(SearchEngineTest, WordPartCombinations)
{
    // The same two letters appear full-width in this text, lower case in its memo and upper case
    // in the text of row 21. A search that folded width or case would return a row too many.
    haiku_[20].text = std::string("ＡＢ春の山");
    haiku_[20].memo = std::string("abメモ");
    haiku_[21].text = std::string("AB夏の海");
    haiku_[21].memo = std::string("");
    // Puts one common character in each place field, for the search at the end that has to match
    // every haiku.
    for (Haiku& h : haiku_) h.place += std::string("印");
    // The search reads the index, so the table and the index are both built again. texts_ keeps
    // the old contents, which is why this test compares with fixed row numbers and not with
    // Expected().
    notebooktest::Fill(*SD_honbun_table(), haiku_);
    ASSERT_EQ(ResetSearchIndex(), 0);
    ShowAllHaiku();
    ASSERT_EQ(UpdateSearchIndex(), 0);
    ShowAllHaiku();

    // Runs a new search over the haiku text, and over the memo if asked. A search that is not
    // applied gives an empty set, whether it had no hits or failed.
    auto rows = [&](const char* w1, const char* w2, const char* w3, int32_t mode, bool memo) {
        SearchCondition c;
        ResetSearchCondition(&c);
        c.targetAuthor = c.targetPlace = c.targetDestination = c.targetEvaluation = 0;
        c.targetMemo = memo;
        c.wordMode = mode;
        SearchForm f = FormOf(c);
        const std::string words[3] = {w1, w2, w3};
        for (int i = 0; i < 3; ++i) f.words[i] = words[i].c_str();
        port_.texts.clear();
        return BuildSearchCondition(f, 0) == kSearchApplied ? Shown() : std::set<int32_t>{};
    };
    EXPECT_EQ(rows("ＡＢ", "", "", 0, true), (std::set<int32_t>{20}));
    EXPECT_EQ(rows("AB", "", "", 0, true), (std::set<int32_t>{21}));
    EXPECT_EQ(rows("ab", "", "", 0, false), (std::set<int32_t>{}));
    EXPECT_EQ(rows("ab", "", "", 0, true), (std::set<int32_t>{20}));
    // Two words, one in the text and one in the memo.
    EXPECT_EQ(rows("ＡＢ", "", "メモ", 0, true), (std::set<int32_t>{20}));
    EXPECT_EQ(rows("ＡＢ", "", "メモ", 0, false), (std::set<int32_t>{}));
    // Mode 1 skips the empty first slot and joins the rows of the two others; the same words in
    // mode 0 find nothing, as no row has both.
    EXPECT_EQ(rows("", "ＡＢ", "AB", 1, false), (std::set<int32_t>{20, 21}));
    EXPECT_EQ(rows("", "ＡＢ", "AB", 0, false), (std::set<int32_t>{}));
    // The star spans the two characters between AB and 海 in row 21.
    EXPECT_EQ(rows("", "", "AB*海", 0, false), (std::set<int32_t>{21}));

    // A search that matches every haiku is still a level to step back from.
    SearchCondition c;
    ResetSearchCondition(&c);
    // The place field is a target by default, so this word is found in each row.
    std::strcpy(c.word1, "印");
    ASSERT_EQ(BuildSearchCondition(FormOf(c), 0), kSearchApplied);
    EXPECT_EQ(Shown().size(), haiku_.size());
    EXPECT_EQ(GetSearchLevel(), 1);
    UndoSearch();
    EXPECT_EQ(GetSearchLevel(), 0);
    EXPECT_STREQ(CurrentSearchCondition.word1, "");
}

// Memory for the result set, then for a working set, fails: the message,
// the code, and nothing changed.
TEST_F(SearchEngineTest, NoMemoryChangesNothing)
{
    // Static because the hook captures nothing and can reach only variables that outlive the
    // block.
    static int failAt;
    static int seen;
    SearchCondition c;
    ResetSearchCondition(&c);
    std::strcpy(c.word1, "の");
    // The first request of the size of an id set is the result and the third is a working set, so
    // the two failures must give different codes and messages.
    for (const auto& [at, code, message] :
         {std::tuple{1, kSearchNoResultMemory, "結果用のメモリ取得に失敗しました。\nプログラムをいったん終了して下さい。"},
          std::tuple{3, kSearchNoWorkMemory, "作業用のメモリ取得に失敗しました。\nプログラムをいったん終了して下さい。"}}) {
        failAt = at;
        seen = 0;
        port_.texts.clear();
        // The pool adds a small header to each request.
        MemSetFailHook([](size_t bytes, bool) {
            // Only requests of an id set's size, with up to 63 bytes for the header, reach the
            // counter. Other allocations neither fail nor shift the count.
            return bytes >= size_t(kIdSetBytes) && bytes < size_t(kIdSetBytes) + 64 && ++seen == failAt;
        });
        EXPECT_EQ(BuildSearchCondition(FormOf(c), 0), code);
        // Removed before the checks, since Shown() and the string comparisons allocate too.
        MemSetFailHook(nullptr);
        EXPECT_EQ(port_.texts, std::vector<std::string>{message});
        // The level is still 0 and the full list is still shown, so the failed search has
        // committed nothing.
        EXPECT_EQ(GetSearchLevel(), 0);
        EXPECT_EQ(Shown().size(), haiku_.size());
    }
}

}  // namespace
