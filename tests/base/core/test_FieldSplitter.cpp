/*
 * Runs the splitter over short lines and compares the fields it leaves in its table with the
 * expected ones. Split takes one-byte separators and SplitByStrings takes lists of delimiters with
 * lengths; both return the number of fields, which are then read through GetFields. Equal input
 * must give equal fields on both ways. The quote helpers and the table's own line splitting are
 * tested on their own. Splitters are reused from case to case, so each call also has to replace
 * what the one before left.
 */
#include "base/core/FieldSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Fields = std::vector<std::string>;

// Copies the fields out as strings, so that they can be compared as a whole and printed on
// failure.
Fields fieldsOf(const CZfvTable& t, int32_t n)
{
    Fields out;
    for (int32_t k = 0; k < n; ++k) out.push_back(t.Get(uint32_t(k)));
    return out;
}

TEST(FieldSplitter, Split)
{
    struct Case {
        const char* name;
        const char* line;
        char sep, term;
        int32_t mode, flags;
        Fields expect;
    };
    // Mode 9 hands the fields over as they stand, while mode 2 applies the trimming and quote
    // removal the flags ask for. Flag 0x40 keeps a separator inside quotes from splitting in
    // either mode. Without it quotes are ordinary characters, so the terminator in "b;c" ends the
    // line there.
    const Case cases[] = {
        {"empty middle field", "a,,b", ',', 0, 9, 0, {"a", "", "b"}},
        {"empty line", "", ',', 0, 9, 0, {""}},
        {"quoted comma", "\"a,b\",c", ',', 0, 9, 0x40, {"\"a,b\"", "c"}},  // mode 9: untouched
        {"quotes removed", "\"a,b\",c", ',', 0, 2, 0x40, {"a,b", "c"}},
        {"doubled quotes", "\"say \"\"hi\"\"\",x", ',', 0, 2, 0xC0, {"say \"hi\"", "x"}},
        {"trim both ends", "  a  ,\tb\t", ',', 0, 2, 0x03, {"a", "b"}},
        {"full-width blanks", "　a　,b", ',', 0, 2, 0x05, {"a", "b"}},
        {"terminator ends the line", "a,b;c,d", ',', ';', 9, 0, {"a", "b"}},
        {"terminator inside quotes", "a,\"b;c\",d", ',', ';', 9, 0, {"a", "\"b"}},
        {"message lines", "line one\nline two", '\n', 0, 9, 0, {"line one", "line two"}},
        {"double-byte trail byte is no separator", "ポ|表\\x", '|', 0, 9, 0, {"ポ", "表\\x"}},
        {"mail check", " a@b.jp , \"c@d.jp\" ", ',', 0, 2, 0x47, {"a@b.jp", "c@d.jp"}},
    };
    CFieldSplitter s;
    for (const Case& c : cases) {
        const int32_t n = s.Split(c.line, c.sep, c.term, c.mode, c.flags);
        EXPECT_EQ(n, int32_t(c.expect.size())) << c.name;
        EXPECT_EQ(fieldsOf(s.GetFields(), n), c.expect) << c.name;
        // The first case leaves three fields and the second only one, so a field left over from
        // the call before would show up here.
        EXPECT_STREQ(s.GetFields().Get(uint32_t(n)), "") << c.name;  // a column the line lacks
    }
}

TEST(FieldSplitter, SplitByStrings)
{
    const SplitDelimiter seps[] = {{"::", 2}, {"|", 1}};
    // Delimiters carry their length because one of them is the zero byte itself, which a plain C
    // string could not express.
    const SplitDelimiter terms[] = {{"\r\n", 2}, {"\0", 1}};
    CFieldSplitter s;
    // The line ends at the first terminator, so d after the line break is not split off as a
    // fourth field.
    EXPECT_EQ(s.SplitByStrings("a::b|c\r\nd", seps, 2, terms, 2, 9, 0), 3);
    EXPECT_EQ(fieldsOf(s.GetFields(), 3), (Fields{"a", "b", "c"}));
    // Without a terminator that matches, the last field is not stored.
    EXPECT_EQ(s.SplitByStrings("a::b", seps, 2, terms, 1, 9, 0), 1);
    EXPECT_EQ(s.GetFields().GetCount(), 1);
    // A long line after a short one: the work buffer grows.
    const std::string longLine = std::string(5000, 'x') + "|y";
    EXPECT_EQ(s.SplitByStrings(longLine.c_str(), seps, 2, terms, 2, 9, 0), 2);
    EXPECT_EQ(std::string(s.GetFields().Get(0)).size(), 5000u);
}

// Split's one-byte walk gives what the walk over delimiter lists gives (made
// to take the list path by a second delimiter that never matches): double-
// byte characters whose second byte is a delimiter, half-width kana, a lead
// byte cut off at the end, quotes, and terminators before, at and inside
// quotes.
TEST(FieldSplitter, OneByteDelimitersMatchTheListWalk)
{
    const char* const lines[] = {
        "", "a", ",", "a,,b,", "\"a,b\",c", "ポ|表\\x|ソ", "ｱ,ｲ|ｳ", "末尾\x82", "a,\"b;c\",d;e",
        "\"unclosed,a;b", " 空白 , x ", "a;b", "表;ソ,能",
    };
    const char delimiters[][2] = {{',', 0}, {'|', 0}, {',', ';'}, {'\\', 0}, {';', ','}, {'|', '\\'}, {0, 0}};
    const SplitDelimiter never{"\x01\x02", 2};
    // Two splitters, because the fields of both walks have to exist at the same time to be
    // compared.
    CFieldSplitter one, list;
    for (const char* line : lines) {
        for (const auto& d : delimiters) {
            for (int32_t flags : {0, 0x40}) {
                const SplitDelimiter seps[] = {{&d[0], 1}, never};
                // A terminator of 0 makes the list hold the end of the string as its delimiter.
                // SplitByStrings needs that to store the last field.
                const SplitDelimiter terms[] = {{&d[1], 1}, never};
                const int32_t n = one.Split(line, d[0], d[1], flags ? 2 : 9, flags);
                const int32_t m = list.SplitByStrings(line, seps, 2, terms, 2, flags ? 2 : 9, flags);
                ASSERT_EQ(n, m) << line << " " << int(d[0]) << " " << int(d[1]);
                EXPECT_EQ(fieldsOf(one.GetFields(), n), fieldsOf(list.GetFields(), m)) << line << " " << int(d[0]);
            }
        }
    }
}

TEST(FieldSplitter, QuoteHelpers)
{
    struct Case {
        const char* in;
        const char* stripped;
        const char* undoubled;
    };
    const Case cases[] = {
        {"\"\"\"\"", "\"\"", "\"\""},
        {"\"ab\"", "ab", "\"ab\""},
        {"\"", "\"", "\""},
        {"\"\"", "", "\""},
        {"a\"\"b\"", "a\"\"b\"", "a\"b\""},
    };
    for (const Case& c : cases) {
        // Both helpers work in place and shorten the text, but the std::string keeps its old size;
        // the results are therefore compared as C strings. StripQuotes takes off one outer pair
        // and needs both ends, so a lone quote stays. UndoubleQuotes turns each pair into one
        // quote, wherever it stands.
        std::string a = c.in, b = c.in;
        CFieldSplitter::StripQuotes(a.data());
        CFieldSplitter::UndoubleQuotes(b.data());
        EXPECT_STREQ(a.c_str(), c.stripped) << c.in;
        EXPECT_STREQ(b.c_str(), c.undoubled) << c.in;
    }
}

TEST(FieldSplitter, SplitLineFillsATable)
{
    struct Case {
        const char* name;
        const char* line;
        int32_t skip;
        Fields expect;
    };
    // Unlike Split, which gives one empty field for an empty line, this gives none. A separator at
    // the end still opens a last, empty field.
    const Case cases[] = {
        {"skip blanks", "a, b", 1, {"a", "b"}},
        {"keep blanks", "a, b", 0, {"a", " b"}},
        {"full-width blank skipped", "a,　 b", 1, {"a", "b"}},
        {"empty line", "", 1, {}},
        {"trailing separator", "a,", 0, {"a", ""}},
        {"quotes stripped", "\"x,y\",\"z\"", 0, {"x,y", "z"}},
        {"terminator", "a,b\nc,d", 0, {"a", "b"}},
        {"only a separator", ",", 0, {"", ""}},
    };
    for (const Case& c : cases) {
        CZfvTable t;
        // An entry far behind the new fields must be gone after the split, or GetCount would not
        // equal the number of fields.
        t.SetString(50, "old");
        const int32_t n = t.SplitLineBy(c.line, ',', '\n', c.skip);
        EXPECT_EQ(n, int32_t(c.expect.size())) << c.name;
        EXPECT_EQ(t.GetCount(), n) << c.name;
        EXPECT_EQ(fieldsOf(t, n), c.expect) << c.name;
    }
    // Fields longer than the first field buffer.
    CZfvTable t;
    const std::string big = std::string(9000, 'q') + ",r";
    EXPECT_EQ(t.SplitLineBy(big.c_str(), ',', 0, 0), 2);
    // The stored size includes the terminating zero: 9000 + 1.
    EXPECT_EQ(t.GetSize(0), 9001);
}

}  // namespace
