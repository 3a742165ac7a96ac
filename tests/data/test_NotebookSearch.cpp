// The searches on a notebook of generated Japanese haiku: word searches in
// all six word indexes against a brute-force match over the same texts
// decoded with iconv, dates, flags, seasons, all indexed records, and the
// word index of another notebook.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "HaikuTestUtil.h"
#include "NotebookTestUtil.h"
#include "data/ListFilter.h"
#include "data/NotebookSearch.h"
#include "data/SD_honbun.h"
#include "data/SearchIndex.h"

using notebooktest::Haiku;

namespace {

// The place in this array is the word index number: SetUp fills texts_[i] from column kColumns[i],
// and the tests compare a search of index i with texts_[i]. The order must therefore stay that of
// the index numbers, or the brute-force side would look at another column.
const int32_t kColumns[kWordIndexCount] = {kColumnText,         kColumnEvaluations, kColumnAuthor,
                                           kColumnPlaceSubject, kColumnMemo,        kColumnEntryNames};

// A pattern as units: a character, or '?' / '*' (as U+FFFF0 / U+FFFF1).
constexpr char32_t kAny = 0xFFFF0;
// Both values lie in a private-use plane that CP932 characters do not decode to, so a '?' standing
// in a haiku (U+003F) stays apart from the wildcard.
constexpr char32_t kRun = 0xFFFF1;

// Matches the pattern from unit k against the text from character i, one unit per recursion. With
// toEnd the text must be used up when the pattern is; without it, a match of the text's next
// characters is enough.
bool matchAt(const std::u32string& t, size_t i, const std::u32string& p, size_t k, bool toEnd)
{
    if (k == p.size()) return !toEnd || i == t.size();
    // A run tries each length, zero included, so j goes up to t.size(). For "a*b" on "axxb" the
    // rest of the pattern fails at j = 1 and 2 and fits at j = 3; on "ab" it fits at once.
    if (p[k] == kRun) {
        for (size_t j = i; j <= t.size(); ++j)
            if (matchAt(t, j, p, k + 1, toEnd)) return true;
        return false;
    }
    // This check has to follow the run case: a run may match nothing at the end of the text, while
    // the other units each need a character.
    if (i >= t.size()) return false;
    if (p[k] != kAny && p[k] != t[i]) return false;
    return matchAt(t, i + 1, p, k + 1, toEnd);
}

// A whole match is tied to both ends of the text; a part match tries each start and ignores what
// follows. An empty text has no start, so it gives no part match whatever the pattern is.
bool bruteMatch(const std::u32string& text, const std::u32string& pattern, bool whole)
{
    if (whole) return matchAt(text, 0, pattern, 0, true);
    for (size_t i = 0; i < text.size(); ++i)
        if (matchAt(text, i, pattern, 0, false)) return true;
    return false;
}

// The pattern text (CP932) of units.
std::string patternText(const std::u32string& units)
{
    std::string out;
    for (char32_t c : units) {
        if (c == kAny) {
            out += '?';
        } else if (c == kRun) {
            out += '*';
        } else {
            // The character's four bytes are copied in the order the machine holds them, which is
            // UTF-32LE only on a little-endian host.
            std::string utf32(4, '\0');
            std::memcpy(utf32.data(), &c, 4);
            out += notebooktest::Convert(utf32, "CP932", "UTF-32LE");
        }
    }
    return out;
}

// haiku_, ids_ and each texts_[i] run in parallel: row r of the table is haiku_[r], with id
// ids_[r]. Brute and Where rest on this, so Fill has to keep the order of the records.
class NotebookSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_.Make(0);
        notebooktest::NotebookFolder::Open(0);
        haiku_ = notebooktest::FixtureHaiku();
        // Records 10 to 17 are set by hand for the edge cases: season 0, two records on one day,
        // the leap day before it, both sides of a year's end, and no date at all.
        haiku_[10].season = 0;
        haiku_[11].date = CDateTime(2020, 3, 1);
        haiku_[12].date = CDateTime(2020, 3, 1);
        haiku_[13].date = CDateTime(2020, 2, 29);
        haiku_[14].date = CDateTime(2020, 12, 31);
        haiku_[15].date = CDateTime(2021, 1, 1);
        haiku_[16].date = CDateTime();
        haiku_[17].text = "古池や?";  // a wildcard character in a haiku
        notebooktest::Fill(*SD_honbun_table(), haiku_);
        // The index is emptied and brought up to date only after the table is filled, so that it
        // covers these records.
        ASSERT_EQ(ResetSearchIndex(), 0);
        ShowAllHaiku();
        ASSERT_EQ(UpdateSearchIndex(), 0);
        CHaikuTable& t = *SD_honbun_table();
        // The texts are read back from the table, not taken from haiku_, so the brute-force match
        // works on what the table really holds.
        for (int32_t r = 0; r < t.Count(); ++r) {
            ids_.push_back(t.RowInt(r, kHaikuId, -1));
            for (int32_t i = 0; i < kWordIndexCount; ++i)
                texts_[i].push_back(notebooktest::ToUtf32(notebooktest::Column(t, r, kColumns[i])));
        }
    }
    // The table and the index are reached through global functions and outlive the fixture, so
    // what one test leaves in them would be met by the next.
    void TearDown() override
    {
        SD_honbun_table()->Create();
        ResetSearchIndex();
        ShowAllHaiku();
    }

    // Gives the expected ids for a search of one word index. A set makes the comparison
    // independent of the order in which records are found.
    std::set<int32_t> Brute(int32_t index, const std::u32string& pattern, bool whole)
    {
        std::set<int32_t> out;
        for (size_t r = 0; r < ids_.size(); ++r)
            if (bruteMatch(texts_[index][r], pattern, whole)) out.insert(ids_[r]);
        return out;
    }
    // A bit's number in the result is the record id, so the bits can be compared directly with
    // ids_.
    static std::set<int32_t> Ids(const CBitSet& set)
    {
        const std::vector<int32_t> bits = haikutest::Bits(set);
        return {bits.begin(), bits.end()};
    }
    // Collects the ids of the records that fit the condition, judged on the source records and not
    // on the table or the index.
    template <typename Pred>
    std::set<int32_t> Where(Pred pred)
    {
        std::set<int32_t> out;
        for (size_t r = 0; r < haiku_.size(); ++r)
            if (pred(haiku_[r])) out.insert(ids_[r]);
        return out;
    }

    notebooktest::NotebookFolder folder_;
    std::vector<Haiku> haiku_;
    std::vector<int32_t> ids_;
    std::vector<std::u32string> texts_[kWordIndexCount];
};

TEST_F(NotebookSearchTest, WordSearchesMatchABruteForceSearch)
{
    // The fixed seed yields the same patterns on each run, so a failure can be repeated. Adding or
    // moving a call of random() changes the patterns after it.
    std::mt19937 random(12345);
    int checked = 0, hits = 0;
    for (int32_t index = 0; index < kWordIndexCount; ++index) {
        std::vector<size_t> rows;
        // Three characters are the least that leaves room for an inner wildcard. It also keeps
        // empty texts away from the modulo and the pop_back below.
        for (size_t r = 0; r < ids_.size(); ++r)
            if (texts_[index][r].size() >= 3) rows.push_back(r);
        ASSERT_FALSE(rows.empty()) << index;
        for (int k = 0; k < 60; ++k) {
            const std::u32string& text = texts_[index][rows[random() % rows.size()]];
            // The length is 1 to 4, or 1 to 3 for a text of three characters. A piece of 3 from
            // such a text leaves 3 - 3 + 1 = 1 start, so from is 0 and the piece stays inside the
            // text.
            const size_t length = 1 + random() % std::min<size_t>(4, text.size());
            const size_t from = random() % (text.size() - length + 1);
            std::u32string units = text.substr(from, length);
            // Some patterns get a wildcard inside.
            if (units.size() >= 3 && k % 3 == 1) units[1] = kAny;
            // Unit 1 of three or more is neither first nor last, so the wildcard put in has a unit
            // on both sides. With k % 3 == 0 the piece stays as it was cut.
            if (units.size() >= 3 && k % 3 == 2) units[1] = kRun;
            const std::string pattern = patternText(units);
            CBitSet result(kIdSetBytes);
            ASSERT_EQ(SearchWordPart(&result, pattern.c_str(), index), 0) << pattern;
            const std::set<int32_t> expected = Brute(index, units, false);
            EXPECT_EQ(Ids(result), expected) << "index " << index << " pattern " << notebooktest::ToUtf8(pattern);
            hits += int(expected.size());
            ++checked;
        }
        // Whole texts, also with a character left open.
        for (int k = 0; k < 30; ++k) {
            std::u32string units = texts_[index][rows[random() % rows.size()]];
            // For k = 9, 19 and 29 both changes apply: a text of five characters gets unit 2
            // opened and then loses unit 4, leaving a pattern of four units that no longer fits
            // its own text.
            if (k % 2) units[units.size() / 2] = kAny;
            if (k % 5 == 4) units.pop_back();  // a text that only begins like one
            const std::string pattern = patternText(units);
            CBitSet result(kIdSetBytes);
            ASSERT_EQ(SearchWordWhole(&result, pattern.c_str(), index), 0) << pattern;
            EXPECT_EQ(Ids(result), Brute(index, units, true))
                << "index " << index << " whole " << notebooktest::ToUtf8(pattern);
            ++checked;
        }
    }
    // Each index gives 60 part and 30 whole searches. The 6 is written out, so a change of
    // kWordIndexCount shows up here.
    EXPECT_EQ(checked, 6 * 90);
    // Each of the 360 part patterns fits at least the text it was cut from, so passing 500 needs
    // patterns that fit several records.
    EXPECT_GT(hits, 500);
}

TEST_F(NotebookSearchTest, WordSearchEdges)
{
    CBitSet result(kIdSetBytes);
    result.Set(999);
    // The result set is added to, never cleared.
    ASSERT_EQ(SearchWordPart(&result, "古池", kWordHaiku), 0);
    EXPECT_TRUE(result.Test(999));
    EXPECT_TRUE(result.Test(ids_[17]));
    // A whole-text search finds the haiku, not one that only holds the text.
    result.ClearAll();
    // The '?' of the pattern stands for one character, which here is the '?' the haiku itself ends
    // in.
    ASSERT_EQ(SearchWordWhole(&result, "古池や?", kWordHaiku), 0);
    EXPECT_TRUE(result.Test(ids_[17]));
    result.ClearAll();
    ASSERT_EQ(SearchWordWhole(&result, "古池", kWordHaiku), 0);
    EXPECT_EQ(result.Count(), 0);
    // Index numbers outside 0..5 do nothing; pattern errors are reported.
    EXPECT_EQ(SearchWord(&result, "古", 6, 0), 0);
    EXPECT_EQ(SearchWord(&result, "古", -1, 0), 0);
    EXPECT_EQ(result.Count(), 0);
    const std::string tooLong(600, 'a');
    // The pattern of 600 characters must be refused with a code from 1300 to 1307; the test leaves
    // open which one.
    const int32_t rc = SearchWordPart(&result, tooLong.c_str(), kWordHaiku);
    EXPECT_GE(rc, 1300);
    EXPECT_LE(rc, 1307);
    // An empty word index is no hit.
    ASSERT_EQ(ResetSearchIndex(), 0);
    result.Set(5);
    EXPECT_EQ(SearchWordPart(&result, "古", kWordHaiku), 0);
    EXPECT_EQ(Ids(result), std::set<int32_t>{5});
    // With nothing indexed, the two calls differ: the word search returns 0 and leaves bit 5
    // alone, while this one returns 1140 and empties the set.
    EXPECT_EQ(GetIndexedRecords(&result), 1140);
    EXPECT_EQ(result.Count(), 0);
}

TEST_F(NotebookSearchTest, DatesFlagsSeasonsAndAllRecords)
{
    // Tuples compare year first, then month, then day, and the time is left out. The last range
    // runs from 23:59 to 0:01, yet both of its end days count in full.
    auto day = [](const CDateTime& d) { return std::make_tuple(int(d.year), int(d.month), int(d.day)); };
    const struct {
        CDateTime from, to;
    } ranges[] = {
        {CDateTime(2020, 3, 1), CDateTime(2020, 3, 1)},
        {CDateTime(2020, 2, 29), CDateTime(2020, 3, 1)},
        {CDateTime(2020, 12, 31), CDateTime(2020, 12, 31)},
        {CDateTime(2015, 1, 1), CDateTime(2018, 6, 30)},
        {CDateTime(2021, 1, 1), CDateTime(2020, 1, 1)},  // from after to
        {CDateTime(1990, 1, 1, 23, 59), CDateTime(2030, 1, 1, 0, 1)},
    };
    for (const auto& g : ranges) {
        CBitSet result(kIdSetBytes);
        // This bit belongs to no record, so the comparison below holds only if the date search
        // clears the set first, unlike the word searches.
        result.Set(777777);
        SearchDateRange(&result, g.from, g.to);
        const std::set<int32_t> expected = Where([&](const Haiku& h) {
            return !h.date.IsEmpty() && day(h.date) >= day(g.from) && day(h.date) <= day(g.to);
        });
        EXPECT_EQ(Ids(result), expected) << g.from.year << "-" << int(g.from.month) << "-" << int(g.from.day);
    }
    // The ids are written out here, so the check does not lean on the same day comparison as the
    // loop above.
    CBitSet sameDay(kIdSetBytes);
    SearchDateRange(&sameDay, CDateTime(2020, 3, 1), CDateTime(2020, 3, 1));
    EXPECT_EQ(Ids(sameDay), (std::set<int32_t>{ids_[11], ids_[12]}));

    CBitSet flags(kIdSetBytes);
    EXPECT_EQ(SearchFlagSet(&flags, 0), 1);
    EXPECT_EQ(Ids(flags), Where([](const Haiku& h) { return !h.entries.empty(); }));
    // The set still holds the hits of flag 0, so this result has to replace them and not add to
    // them.
    EXPECT_EQ(SearchFlagSet(&flags, 1), 1);
    EXPECT_EQ(Ids(flags), Where([](const Haiku& h) {
        return std::any_of(h.entries.begin(), h.entries.end(), [](const notebooktest::Entry& e) { return e.published; });
    }));
    const std::set<int32_t> before = Ids(flags);
    // A flag number other than 0 and 1 returns 0 and leaves the earlier hits standing.
    EXPECT_EQ(SearchFlagSet(&flags, 2), 0);
    EXPECT_EQ(Ids(flags), before);

    for (int32_t season : {0, 1, 2, 3, 4, 9}) {
        CBitSet result(kIdSetBytes);
        SearchSeason(&result, season);
        std::set<int32_t> expected = Where([&](const Haiku& h) { return h.season == season; });
        if (season == 9) {
            // Ids no record uses hold 9 as well.
            EXPECT_TRUE(result.Test(0xFFFFF));
            EXPECT_TRUE(result.Test(int32_t(ids_.size())));
            // Of the 0x100000 = 1048576 ids, those of the records drop out and the records with
            // season 9 come back: 100 records, 2 of them with season 9, would give 1048478. The
            // check of ids_.size() above takes the record ids to run from 0 without a gap.
            EXPECT_EQ(result.Count(), 0x100000 - int32_t(ids_.size()) + int32_t(expected.size()));
        } else {
            EXPECT_EQ(Ids(result), expected) << season;
        }
    }

    CBitSet all(kIdSetBytes);
    all.Set(5000);
    EXPECT_EQ(GetIndexedRecords(&all), 0);
    EXPECT_EQ(Ids(all), std::set<int32_t>(ids_.begin(), ids_.end()));
}

TEST_F(NotebookSearchTest, WordIndexOfAnotherNotebook)
{
    // CIndexFile reads the saved files of a notebook, not the index in memory, so the index has to
    // be written before notebook 0 can be opened.
    ASSERT_EQ(SaveSearchIndex(notebooktest::NotebookFolder::IndexFolder(0).c_str()), 0);
    folder_.Make(1);  // without index files

    CIndexFile file;
    // The codes tell the cases apart: 2 for an index number out of range, 1 for a notebook number
    // not set up here, 1110 for a notebook whose index file is absent.
    EXPECT_EQ(file.Open(0, 6), 2);
    EXPECT_EQ(file.Open(0, -1), 2);
    EXPECT_EQ(file.Open(77, 0), 1);
    ASSERT_EQ(file.Open(1, 0), 1110);
    // After a failed Open a search reports 1400, while HoldsText just answers 0, the same as for a
    // text that is not there.
    EXPECT_EQ(file.Search(0, "古"), 1400);
    EXPECT_EQ(file.HoldsText("古池や?"), 0);

    for (int32_t index : {kWordHaiku, kWordAuthor, kWordPlaceSubject}) {
        // One object is opened again for each index, so Open has to replace what was loaded
        // before. The first argument of Search picks a part search with 0 and a whole-text search
        // with 1.
        ASSERT_EQ(file.Open(0, index), 0);
        const std::u32string units = texts_[index][20].substr(0, 2);
        ASSERT_EQ(file.Search(0, patternText(units).c_str()), 0);
        EXPECT_EQ(Ids(*file.Result()), Brute(index, units, false)) << index;
        ASSERT_EQ(file.Search(1, patternText(texts_[index][21]).c_str()), 0);
        EXPECT_EQ(Ids(*file.Result()), Brute(index, texts_[index][21], true)) << index;
    }

    // The duplicate check takes a text as it stands.
    ASSERT_EQ(file.Open(0, kWordHaiku), 0);
    EXPECT_EQ(file.HoldsText("古池や?"), 1);
    EXPECT_EQ(file.HoldsText(haiku_[3].text.c_str()), 1);
    // Four bytes are the first two double-byte characters: a text that only begins like the haiku
    // is no duplicate.
    EXPECT_EQ(file.HoldsText(haiku_[3].text.substr(0, 4).c_str()), 0);
    std::string open = haiku_[3].text;
    // Bytes 2 and 3 are the second character. A whole-text search would take the '?' as a wildcard
    // and find the haiku; HoldsText compares it literally and does not.
    open.replace(2, 2, "?");
    EXPECT_EQ(file.HoldsText(open.c_str()), 0);
    EXPECT_EQ(file.HoldsText(""), 0);
}

}  // namespace
