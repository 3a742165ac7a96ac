// The wildcard phrase search of the full-text index: the hits of each
// pattern form, the deliberate rules, hits turned into record sets, the
// literal search, and a differential test against regular expressions.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <regex>

#include "TextIndexTestUtil.h"

using namespace textindex_test;

namespace {

std::vector<Hit> search(CTextIndex& ix, const char* pattern, int32_t* rc = nullptr,
                        const CBitSet* filter = nullptr, int normalise = 0) {
    CSortedArray hits;
    const int32_t code = ix.Search(&hits, pattern, normalise, filter);
    if (rc) *rc = code;
    return code == 0 ? hitsOf(hits) : std::vector<Hit>{};
}

struct HitCase {
    const char* pattern;
    const char* text;
    std::vector<std::pair<int, int>> hits;  // start..end in record 1
};

TEST(TextIndexSearch, HitsOfOneRecord) {
    const std::vector<HitCase> cases = {
        {"春", "春の春", {{0, 0}, {2, 2}}},
        {"a*b", "abab", {{0, 1}, {2, 3}}},  // no overlapping hit 0..3
        {"a?b", "abb", {{0, 2}}},
        {"a?b", "ab", {}},
        {"a*(2)b", "aXYb", {{0, 3}}},
        {"a*(2)b", "aXYZb", {}},
        {"*b", "abab", {{0, 1}, {2, 3}}},  // the second starts after the first one's end
        {"ab?", "abc", {{0, 2}}},
        {"ab?", "ab", {}},
        {"ab**", "abcde", {{0, 4}}},
        {"a**z", "abc", {{0, 2}}},  // what follows ** is not matched
        {"a**z", "a", {}},          // fewer characters than the pattern's literals
        {"ab", "a", {}},
        {"aa", "aaa", {{0, 1}, {1, 2}}},
        {"?aa", "aaa", {{0, 2}}},
        {"aa*", "aaa", {{1, 2}}},  // the trailing gap ends before the next hit
        {"a*b", "aab", {{0, 2}}},  // the earliest start joins
        {"?*b", "abab", {{0, 1}, {2, 3}}},
        {"??b", "abab", {{1, 3}}},
        {"*(1)b", "abab", {{0, 1}, {2, 3}}},
        {"b*(2)", "babcd", {{0, 1}, {2, 4}}},
        {"a?*(2)c", "abbbc", {{0, 4}}},
        {"a?*(2)c", "abbbbc", {}},
        {"**a", "ba", {{0, 1}}},  // a leading ** is taken as *
        {"\\*", "a*b", {{1, 1}}},
        {"a\\?b", "a?b", {{0, 2}}},
        {"ソ*", "ソa", {{0, 1}}},  // 0x5C as a second byte is no escape
        {"ｱｲ", "ｱｲｳ", {{0, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " in " + c.text);
        CTextIndex ix;
        ASSERT_EQ(build(ix, {{1, c.text}, {2, "春のXY"}}), 0);
        std::vector<Hit> expected;
        for (auto [s, e] : c.hits) expected.push_back({1, s, e});
        int32_t rc = -1;
        std::vector<Hit> got = search(ix, c.pattern, &rc);
        EXPECT_EQ(rc, 0);
        std::erase_if(got, [](const Hit& h) { return h.record != 1; });
        EXPECT_EQ(got, expected);
    }
}

TEST(TextIndexSearch, RowsAcrossRecordsAndFilter) {
    CTextIndex ix;
    ASSERT_EQ(build(ix, {{3, "春"}, {1, "春の春"}, {7, "夏"}, {9, "春*XYZ"}}), 0);
    EXPECT_EQ(search(ix, "春"), (std::vector<Hit>{{1, 0, 0}, {1, 2, 2}, {3, 0, 0}, {9, 0, 0}}));
    // A run whose later part is nowhere in the index finds nothing.
    EXPECT_TRUE(search(ix, "春*ZYX").empty());
    EXPECT_TRUE(search(ix, "秋").empty());
    CBitSet filter(16);
    filter.Set(3);
    filter.Set(7);
    EXPECT_EQ(search(ix, "春", nullptr, &filter), (std::vector<Hit>{{3, 0, 0}}));
    // The hit list ends with a row of 0xFF bytes.
    CSortedArray hits;
    ASSERT_EQ(ix.Search(&hits, "夏", 0, nullptr), 0);
    ASSERT_EQ(hits.GetCount(), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(hits.GetBuffer()) + 8, 8), std::string(8, '\xFF'));
}

TEST(TextIndexSearch, Codes) {
    CTextIndex ix;
    CSortedArray hits;
    // Without an entry table every pattern, an invalid one too, gives 1400.
    EXPECT_EQ(ix.Search(&hits, "a", 0, nullptr), 1400);
    EXPECT_EQ(ix.Search(&hits, "", 0, nullptr), 1400);
    EXPECT_EQ(ix.SearchLiteral(&hits, "a", nullptr), 1400);
    ASSERT_EQ(build(ix, {{0, "abc"}}), 0);
    const struct {
        const char* pattern;
        int32_t code;
    } cases[] = {{"", 1306}, {nullptr, 1306}, {"*", 1307},     {"a***", 1301},
                 {"a*?", 1302}, {"a*(3", 1303}, {"a*(0)b", 1304}, {"a\\b", 1305}};
    for (const auto& c : cases) EXPECT_EQ(ix.Search(&hits, c.pattern, 0, nullptr), c.code);
    EXPECT_EQ(ix.Search(nullptr, "a", 0, nullptr), 1403);
    EXPECT_EQ(ix.Search(&hits, "a?c", 0, nullptr), 0);
    EXPECT_EQ(ix.GetAttr(2), 2);  // literal count of the last pattern
}

TEST(TextIndexSearch, HitListIsSizedToTheLongestRange) {
    CTextIndex ix;
    ASSERT_EQ(build(ix, {{0, "aaa"}, {1, "ab"}}), 0);  // 'a' has 4 entries
    BYTE small[16];
    CSortedArray hits;
    ASSERT_TRUE(hits.Setup(small, sizeof small, 8, 2));
    ASSERT_EQ(ix.Search(&hits, "a", 0, nullptr), 0);
    EXPECT_EQ(hits.GetOwnership(), 1);
    EXPECT_EQ(hits.GetCapacity(), 5 * 8);
    EXPECT_EQ(hits.GetCount(), 5);
    // A list with room enough is used as it is.
    BYTE* before = hits.GetBuffer();
    ASSERT_EQ(ix.Search(&hits, "b", 0, nullptr), 0);
    EXPECT_EQ(hits.GetBuffer(), before);
    EXPECT_EQ(hitsOf(hits), (std::vector<Hit>{{1, 1, 1}}));
}

TEST(TextIndexSearch, NormaliseMatchesFullWidthText) {
    CTextIndex ix;
    ASSERT_EQ(build(ix, {{1, "ａｂ？"}, {2, "ab?"}}), 0);
    EXPECT_EQ(search(ix, "ab\\?", nullptr, nullptr, 1), (std::vector<Hit>{{1, 0, 2}}));
    EXPECT_EQ(search(ix, "ab\\?"), (std::vector<Hit>{{2, 0, 2}}));
}

// ---- hits to records -------------------------------------------------------

TEST(TextIndexSearch, HitsToRecordsForms) {
    CTextIndex ix;
    ASSERT_EQ(build(ix, {{1, "abab"}, {4, "xab"}}), 0);
    CSortedArray hits;
    auto rows = [&]() {
        std::vector<std::tuple<int, int, int>> out;  // rewritten {start, record, length}
        for (int32_t i = 0; i < hits.GetCount(); ++i) {
            TextIndexHit h;
            std::memcpy(&h, hits.GetBuffer() + i * 8, 8);
            out.emplace_back(int(h.end), int(h.record), int(h.start));
        }
        return out;
    };
    const std::vector<std::tuple<int, int, int>> rewritten = {{0, 1, 2}, {2, 1, 2}, {1, 4, 2}};

    ASSERT_EQ(ix.Search(&hits, "ab", 0, nullptr), 0);
    ASSERT_EQ(ix.HitsToRecords(&hits, nullptr, 0), 0);
    EXPECT_EQ(rows(), rewritten);

    CBitSet set(16);
    ASSERT_EQ(ix.Search(&hits, "ab", 0, nullptr), 0);
    ASSERT_EQ(ix.HitsToRecords(&hits, &set, 0), 0);
    EXPECT_EQ(bitsOf(set), (std::vector<int32_t>{1, 4}));
    EXPECT_EQ(hits.GetCount(), 4);  // rows and end row unchanged
    EXPECT_EQ(hitsOf(hits), (std::vector<Hit>{{1, 0, 1}, {1, 2, 3}, {4, 1, 2}}));

    set.ClearAll();
    ASSERT_EQ(ix.HitsToRecords(&hits, &set, 1), 0);
    EXPECT_EQ(bitsOf(set), (std::vector<int32_t>{1, 4}));
    EXPECT_EQ(rows(), rewritten);

    // An empty list returns at once; the set is not cleared.
    hits.SetCount(0);
    EXPECT_EQ(ix.HitsToRecords(&hits, &set, 0), 0);
    EXPECT_EQ(bitsOf(set), (std::vector<int32_t>{1, 4}));
}

TEST(TextIndexSearch, WholeTextHits) {
    CTextIndex ix;
    ASSERT_EQ(build(ix, {{1, "春の"}, {2, "春"}, {3, "春の春"}}), 0);
    auto whole = [&](const char* pattern) {
        CSortedArray hits;
        CBitSet set(16);
        EXPECT_EQ(ix.Search(&hits, pattern, 0, nullptr), 0);
        EXPECT_EQ(ix.WholeTextHitsToRecords(&hits, &set, 0), 0);
        return bitsOf(set);
    };
    EXPECT_EQ(whole("春"), (std::vector<int32_t>{2}));
    // The trailing gap runs a hit to the end of the text, but on 春の春 the
    // hits are 0..1 and 2..2, so that record is no whole-text hit.
    EXPECT_EQ(whole("春*"), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(whole("春の"), (std::vector<int32_t>{1}));

    // Without a set the counting rows move to the front as {0, record, length}.
    CSortedArray hits;
    ASSERT_EQ(ix.Search(&hits, "春*", 0, nullptr), 0);
    ASSERT_EQ(ix.WholeTextHitsToRecords(&hits, nullptr, 0), 0);
    ASSERT_EQ(hits.GetCount(), 2);
    TextIndexHit h[2];
    std::memcpy(h, hits.GetBuffer(), 16);
    auto row = [](const TextIndexHit& x) {  // {start, record, length}
        return std::make_tuple(int(x.end), uint32_t(x.record), int(x.start));
    };
    EXPECT_EQ(row(h[0]), std::make_tuple(0, 1u, 2));
    EXPECT_EQ(row(h[1]), std::make_tuple(0, 2u, 1));
}

// ---- literal search ----------------------------------------------------------

TEST(TextIndexSearch, LiteralSearchTakesWildcardsAsCharacters) {
    // Half-width *, ? and \ in a haiku are plain characters of its text.
    const Texts texts = {{1, "月*?\\ソ("}, {2, "月a?\\ソ("}, {3, "a?b"}, {4, "axb"}, {5, "xa?b"},
                         {6, "春\\"}};
    CTextIndex ix;
    ASSERT_EQ(build(ix, texts), 0);
    auto literal = [&](const char* text, bool wholeText) {
        CSortedArray hits;
        CBitSet set(16);
        EXPECT_EQ(ix.SearchLiteral(&hits, text, nullptr), 0) << text;
        if (wholeText) EXPECT_EQ(ix.WholeTextHitsToRecords(&hits, &set, 0), 0);
        else EXPECT_EQ(ix.HitsToRecords(&hits, &set, 0), 0);
        return bitsOf(set);
    };
    for (const auto& [record, text] : texts)
        EXPECT_EQ(literal(text.c_str(), true), std::vector<int32_t>{record}) << text;
    EXPECT_EQ(literal("a?b", false), (std::vector<int32_t>{3, 5}));
    EXPECT_EQ(literal("?\\ソ(", false), (std::vector<int32_t>{1, 2}));
    // As patterns the same texts mean something else, or are refused.
    int32_t rc = 0;
    EXPECT_EQ(search(ix, "a?b", &rc).size(), 3u);
    EXPECT_EQ(search(ix, "月*?\\ソ(", &rc).size(), 0u);
    EXPECT_EQ(rc, 1302);
    search(ix, "春\\", &rc);
    EXPECT_EQ(rc, 1305);
    CSortedArray hits;
    EXPECT_EQ(ix.SearchLiteral(&hits, "", nullptr), 1306);
    EXPECT_EQ(ix.SearchLiteral(&hits, std::string(512, 'a').c_str(), nullptr), 1300);
}

// ---- differential test against regular expressions ---------------------------

// Records and patterns over a small alphabet with double-byte characters
// (ソ and 表 end in 0x5C) and the wildcard characters themselves. Each
// character is one letter for std::regex.
const char* const kAlphabet[] = {"a", "あ", "ソ", "*", "(", "\\", "表", "ｱ", "?"};
constexpr int kLetters = 9;

struct Piece {
    std::string pattern, regex;
    int literals = 0;
    bool toEnd = false;  // a "**" after a run: what follows is not matched
};

struct Generator {
    std::mt19937 rng;
    int below(int n) { return static_cast<int>(rng() % n); }

    int letter() {  // the first three more often, so patterns find something
        return below(3) ? below(3) : below(kLetters);
    }
    Piece run() {
        Piece p;
        for (int n = 1 + below(3); n > 0; --n) {
            const int l = letter();
            const std::string c = kAlphabet[l];
            const bool special = c == "*" || c == "?" || c == "\\" || c == "(";
            p.pattern += special ? "\\" + c : c;  // the escapes
            p.regex += static_cast<char>('a' + l);
            ++p.literals;
        }
        return p;
    }
    // Question marks, then at most one of "*", "*(n)" and "**". "**" right
    // after a run runs to the end of the text; after "?" (or at the start
    // of the pattern) it is an unbounded gap.
    Piece gap() {
        const int q = below(3);
        int tail = below(4);  // 0 none, 1 "*", 2 "*(n)", 3 "**"
        if (q == 0 && tail == 0) tail = 1 + below(3);
        Piece p{std::string(q, '?'), ".{" + std::to_string(q) + "}"};
        if (tail == 1 || tail == 3) {
            p.pattern += tail == 1 ? "*" : "**";
            p.regex = ".{" + std::to_string(q) + ",}";
            p.toEnd = tail == 3 && q == 0;
        }
        if (tail == 2) {
            const int n = 1 + below(3);
            p.pattern += "*(" + std::to_string(n) + ")";
            p.regex = ".{" + std::to_string(q) + "," + std::to_string(q + n) + "}";
        }
        return p;
    }
    // An optional leading gap, one to four runs with gaps between them and
    // an optional trailing gap.
    Piece pattern() {
        std::vector<Piece> parts;
        if (below(3) == 0) {
            parts.push_back(gap());
            parts.back().toEnd = false;  // a leading "**" is taken as "*"
        }
        parts.push_back(run());
        for (int j = below(4); j > 0; --j) {
            parts.push_back(gap());
            parts.push_back(run());
        }
        if (below(3) == 0) parts.push_back(gap());
        Piece p;
        for (const auto& part : parts) {
            p.pattern += part.pattern;
            p.literals += part.literals;
            if (p.toEnd) continue;
            p.regex += part.regex;
            p.toEnd = part.toEnd;
        }
        return p;
    }
};

// The records a plain match finds: the pattern's expression matches
// somewhere in the text, and the text has at least as many characters as
// the pattern has literals.
std::vector<int32_t> plainMatches(const std::map<int32_t, std::string>& words,
                                  const std::regex& re, int literals) {
    std::vector<int32_t> out;
    for (const auto& [r, w] : words)
        if (static_cast<int>(w.size()) >= literals && std::regex_search(w, re)) out.push_back(r);
    return out;
}

std::vector<int32_t> foundRecords(CTextIndex& ix, const std::string& pattern,
                                  const CBitSet* filter = nullptr) {
    CSortedArray hits;
    CBitSet found(0x100);
    EXPECT_EQ(ix.Search(&hits, pattern.c_str(), 0, filter), 0);
    EXPECT_EQ(ix.HitsToRecords(&hits, &found, 0), 0);
    return bitsOf(found);
}

TEST(TextIndexSearch, AgreesWithRegularExpressions) {
    // Texts where taking the earliest hit of a run, or widening a hit over
    // a leading gap only after the runs are joined, passes over a match.
    struct Case {
        const char *pattern, *regex, *text;
    };
    const Case cases[] = {
        {"?a*b", ".a.*b", "aab"},
        {"a*b?c", "a.*b.c", "abxbyc"},
        {"??a?b", "..a.b", "xxaaxb"},
        {"a*b*(1)c", "a.*b.{0,1}c", "abxxbc"},
        {"*(1)a?b", ".{0,1}a.b", "aaxb"},
        {"a?*b?", "a.+b.", "abbb"},
        {"a**z", "a", "ab"},
        {"a**z", "a", "a"},
        {"**ab", "ab", "xab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " in " + c.text);
        CTextIndex ix;
        ASSERT_EQ(build(ix, {{1, c.text}, {2, "xyz"}}), 0);
        const std::map<int32_t, std::string> words = {{1, c.text}, {2, "xyz"}};
        int literals = 0;
        for (const char* q = c.pattern; *q; ++q) literals += std::isalpha(static_cast<unsigned char>(*q)) != 0;
        EXPECT_EQ(foundRecords(ix, c.pattern), plainMatches(words, std::regex(c.regex), literals));
    }

    Generator gen{std::mt19937(2024)};
    Texts texts;
    std::map<int32_t, std::string> letters;
    for (int32_t r = 0; r < 250; ++r) {
        std::string text, word;
        for (int n = gen.below(11); n > 0; --n) {
            const int l = gen.letter();
            text += kAlphabet[l];
            word += static_cast<char>('a' + l);
        }
        texts[r * 2] = text;
        letters[r * 2] = word;
    }
    CTextIndex ix;
    ASSERT_EQ(build(ix, texts), 0);
    CBitSet filter(0x100);
    for (int32_t r = 0; r < 500; r += 3) filter.Set(r);

    int matched = 0;
    for (int round = 0; round < 4000; ++round) {
        const Piece p = gen.pattern();
        SCOPED_TRACE(p.pattern + "  ~  " + p.regex);
        const std::regex re(p.regex);

        CSortedArray hits;
        ASSERT_EQ(ix.Search(&hits, p.pattern.c_str(), 0, nullptr), 0);
        // Every hit is a real match of the whole pattern.
        for (const Hit& h : hitsOf(hits)) {
            const std::string& w = letters[h.record];
            ASSERT_LE(h.start, h.end);
            ASSERT_LT(h.end, static_cast<int>(w.size()));
            ASSERT_TRUE(std::regex_match(w.substr(h.start, h.end - h.start + 1), re))
                << "record " << h.record << " " << h.start << ".." << h.end;
        }
        CBitSet found(0x100), whole(0x100);
        ASSERT_EQ(ix.HitsToRecords(&hits, &found, 0), 0);
        ASSERT_EQ(ix.WholeTextHitsToRecords(&hits, &whole, 0), 0);
        std::vector<int32_t> expectedWhole;
        for (const auto& [r, w] : letters)
            if (static_cast<int>(w.size()) >= p.literals && std::regex_match(w, re))
                expectedWhole.push_back(r);
        const std::vector<int32_t> gotWhole = bitsOf(whole);
        ASSERT_TRUE(std::includes(expectedWhole.begin(), expectedWhole.end(), gotWhole.begin(),
                                  gotWhole.end()));

        const std::vector<int32_t> expected = plainMatches(letters, re, p.literals);
        const std::vector<int32_t> got = bitsOf(found);
        ASSERT_EQ(got, expected);
        matched += !got.empty();

        // The record filter only narrows.
        std::vector<int32_t> inFilter;
        for (int32_t r : expected)
            if (filter.Test(r)) inFilter.push_back(r);
        ASSERT_EQ(foundRecords(ix, p.pattern, &filter), inFilter);
    }
    EXPECT_GT(matched, 1000) << "the patterns should find something often";
}

}  // namespace
