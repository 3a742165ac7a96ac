// Reading search patterns: units, segments, literal counts and the errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/core/TextPattern.h"

namespace {

// Shortens the open upper bound in the expected segments below, where a gap without a size has no
// limit.
constexpr int32_t INF = kGapUnbounded;

struct Seg {
    int32_t type, first, second;
    bool operator==(const Seg& o) const {
        return type == o.type && first == o.first && second == o.second;
    }
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Seg. A
// failed comparison then prints the three numbers of each segment instead of raw bytes.
void PrintTo(const Seg& s, std::ostream* os) {
    *os << "{" << s.type << "," << s.first << "," << s.second << "}";
}

struct Parsed {
    int32_t result = 0;
    std::vector<PatternUnit> units;
    std::vector<Seg> segs;
};

// Only a result below kPatternTooLong is taken as a literal count with filled arrays. For any
// other result both vectors stay empty, because the counts may still be -1 and the arrays were
// never initialised here.
Parsed parse(const char* text, int normalise = 0, int literal = 0) {
    PatternUnit units[kMaxPatternUnits];
    PatternSegment segs[kMaxPatternSegments];
    int32_t nu = -1, ns = -1;
    Parsed p;
    p.result = ParseTextPattern(text, normalise, literal, units, &nu, segs, &ns);
    if (p.result < kPatternTooLong) {
        p.units.assign(units, units + nu);
        for (int i = 0; i < ns; ++i) p.segs.push_back({segs[i].type, segs[i].first, segs[i].second});
    }
    return p;
}

// Joins units back into CP932 bytes. A trail of 0 marks a one-byte unit and is left out, so a
// plain "*" comes back as its lead byte alone, while a sized one would also add its size as a
// byte.
std::string unitBytes(const std::vector<PatternUnit>& units) {
    std::string s;
    for (auto u : units) {
        s += static_cast<char>(u.lead);
        if (u.trail) s += static_cast<char>(u.trail);
    }
    return s;
}

struct SegmentCase {
    const char* pattern;
    int32_t literals;
    std::vector<Seg> segs;
};

TEST(TextPattern, Segments) {
    const Seg end{kSegmentEnd, 0, 0};
    const std::vector<SegmentCase> cases = {
        {"春", 1, {{1, 0, 1}, end}},
        {"a*b", 2, {{1, 0, 1}, {0, 0, INF}, {1, 2, 1}, end}},
        {"a?b", 2, {{1, 0, 1}, {0, 1, 1}, {1, 2, 1}, end}},
        {"a*(2)b", 2, {{1, 0, 1}, {0, 0, 2}, {1, 2, 1}, end}},
        {"??*(3)ab", 2, {{0, 2, 5}, {1, 3, 2}, end}},
        {"?*a", 1, {{0, 1, INF}, {1, 2, 1}, end}},
        {"*b", 1, {{0, 0, INF}, {1, 1, 1}, end}},
        {"ab?", 2, {{1, 0, 2}, {0, 1, 1}, end}},
        {"ab**", 2, {{1, 0, 2}, {9, 0, INF}, end}},
        {"a**z", 2, {{1, 0, 1}, {9, 0, INF}, {1, 2, 1}, end}},
        {"a?**", 1, {{1, 0, 1}, {0, 1, INF}, end}},
        {"a*(2)*(3)b", 2, {{1, 0, 1}, {0, 0, 5}, {1, 3, 1}, end}},
        {"a*(2)**", 1, {{1, 0, 1}, {0, 0, INF}, end}},
        {"a**(3)", 4, {{1, 0, 1}, {9, 0, INF}, {1, 2, 3}, end}},  // "**" then "(3)"
        {"**a", 1, {{9, 0, INF}, {1, 1, 1}, end}},
        // The gap size is read like atoi and everything up to ")" is taken.
        {"a*( 3)b", 2, {{1, 0, 1}, {0, 0, 3}, {1, 2, 1}, end}},
        {"a*(+3)b", 2, {{1, 0, 1}, {0, 0, 3}, {1, 2, 1}, end}},
        {"a*(3x)b", 2, {{1, 0, 1}, {0, 0, 3}, {1, 2, 1}, end}},
        {"a*(255)b", 2, {{1, 0, 1}, {0, 0, 255}, {1, 2, 1}, end}},
        // Escapes are literals.
        {"\\?\\*\\(\\\\", 4, {{1, 0, 4}, end}},
        {"a(b", 3, {{1, 0, 3}, end}},
        // 0x5C as the second byte of ソ and 表 is no backslash.
        {"ソ*", 1, {{1, 0, 1}, {0, 0, INF}, end}},
        {"表?", 1, {{1, 0, 1}, {0, 1, 1}, end}},
        // Half-width katakana are one-byte literals; a cut last character is dropped.
        {"ｱｲ", 2, {{1, 0, 2}, end}},
        {"a\x82", 1, {{1, 0, 1}, end}},
        // A literal whose lead byte equals a wildcard's stays a literal.
        {"\xFF\x05", 1, {{1, 0, 1}, end}},
        {"\xFD\x40*", 1, {{1, 0, 1}, {0, 0, INF}, end}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const Parsed p = parse(c.pattern);
        EXPECT_EQ(p.result, c.literals);
        EXPECT_EQ(p.segs, c.segs);
    }
}

TEST(TextPattern, Units) {
    Parsed p = parse("a?*(7)**\\*あ");
    ASSERT_EQ(p.result, 3);
    ASSERT_EQ(p.units.size(), 6u);
    // The size of a "*(7)" travels in the trail byte, and the escaped star is an ordinary literal
    // with trail 0. Only 'a', '*' and あ count as literals, hence 3 for six units.
    const uint8_t expected[6][2] = {{'a', 0}, {kUnitQuestion, 0}, {kUnitStar, 7},
                                    {kUnitToEnd, 0}, {'*', 0}, {0x82, 0xA0}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(p.units[i].lead, expected[i][0]) << i;
        EXPECT_EQ(p.units[i].trail, expected[i][1]) << i;
    }
}

TEST(TextPattern, Errors) {
    // The limit is 511 units, and wildcards use it up as well: 510 letters plus "*b" make 512
    // units although only 511 are literals.
    const std::string longest(511, 'a');
    const std::string tooLong(512, 'a');
    const std::string longWithStar = std::string(510, 'a') + "*b";
    // The bad escape would be unit 512, and its error wins over the length error, so the escape is
    // examined before the room is checked.
    const std::string longThenBadEscape = longest + "\\b";
    const struct {
        const char* pattern;
        int32_t code;
    } cases[] = {
        {"", kPatternEmpty},
        {nullptr, kPatternEmpty},
        {"*", kPatternNoLiteral},
        {"?*(3)", kPatternNoLiteral},
        {"a***", kPatternStarAfterGap},
        {"a*(3)*", kPatternStarAfterGap},
        {"a*?", kPatternQuestionAfterGap},
        {"a**?", kPatternQuestionAfterGap},
        {"a*(3)?", kPatternQuestionAfterGap},
        {"a*(3", kPatternNoClosing},
        {"a*(0)b", kPatternBadGapSize},
        {"a*(256)b", kPatternBadGapSize},
        {"a*(-3)b", kPatternBadGapSize},
        {"a*()b", kPatternBadGapSize},
        {"a*(99999999999999999999)b", kPatternBadGapSize},
        {"a\\b", kPatternBadEscape},
        {"a\\", kPatternBadEscape},
        {tooLong.c_str(), kPatternTooLong},
        {longWithStar.c_str(), kPatternTooLong},
        {longThenBadEscape.c_str(), kPatternBadEscape},
        {longest.c_str(), 511},
    };
    for (const auto& c : cases) {
        // A std::string must not be built from a null pointer, so the null case gets its own
        // label. The cut keeps the 511-letter patterns from flooding the output.
        SCOPED_TRACE(c.pattern ? std::string(c.pattern).substr(0, 40) : "NULL");
        EXPECT_EQ(parse(c.pattern).result, c.code);
    }
}

TEST(TextPattern, NormaliseTakesOneByteLiteralsFullWidth) {
    // One-byte literals, escaped ones too, become full-width; wildcards and
    // double-byte characters stay.
    Parsed p = parse("a\\?ｱ*あ", 1);
    // The four are a, the escaped ?, ｱ and あ; the star is a unit but not a literal.
    ASSERT_EQ(p.result, 4);
    EXPECT_EQ(unitBytes(p.units), std::string("ａ？ア") + "\xFF" + "あ");
    // A half-width voiced pair is taken one character at a time.
    p = parse("ｶﾞ", 1);
    // The voiced mark stays a character of its own, so two bytes give two literals and not the
    // single character ガ.
    ASSERT_EQ(p.result, 2);
    EXPECT_EQ(unitBytes(p.units), "カ゛");
}

TEST(TextPattern, LiteralFormTakesEveryCharacterAsItStands) {
    Parsed p = parse("a*b?\\(ソ", 0, 1);
    // With the literal flag set even the backslash counts: a, *, b, ?, \, ( and ソ are seven units
    // in one run. The length limit and the error for empty text still apply.
    ASSERT_EQ(p.result, 7);
    EXPECT_EQ(unitBytes(p.units), "a*b?\\(ソ");
    EXPECT_EQ(p.segs, (std::vector<Seg>{{1, 0, 7}, {kSegmentEnd, 0, 0}}));
    EXPECT_EQ(parse("", 0, 1).result, kPatternEmpty);
    EXPECT_EQ(parse(std::string(512, '*').c_str(), 0, 1).result, kPatternTooLong);
    EXPECT_EQ(parse(std::string(511, '*').c_str(), 0, 1).result, 511);
}

}  // namespace
