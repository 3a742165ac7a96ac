// Wildcard matching of CP932 file names; case folding against ICU.
#include "base/core/Wildcard.h"
#include "platform/text/Cp932.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

TEST(Wildcard, Table)
{
    struct Case { const char* pattern; const char* name; int match; };
    const Case cases[] = {
        {"*.*", "memo.txt", 1},      {"*.*", "README", 1},        {"*.*", ".hidden", 1},
        {"*", "anything.at.all", 1}, {"*.txt", "a.txt", 1},       {"*.txt", "A.TXT", 1},
        {"*.TXT", "a.txt", 1},       {"*.txt", "a.txt.bak", 0},   {"*.txt", "atxt", 0},
        {"*.txt", ".txt", 1},        {"?.dat", "a.dat", 1},       {"?.dat", "表.dat", 1},
        {"??.dat", "表.dat", 0},     {"?.dat", "ab.dat", 0},      {"?.dat", ".dat", 0},
        {"a?c", "abc", 1},           {"a?c", "ac", 0},            {"?", "ｱ", 1},
        {"memo.*", "memo", 1},       {"memo.*", "memo.txt", 1},   {"memo.*", "memox", 0},
        {"*.", "README", 1},         {"*.", "a.txt", 0},          {"表*", "表示.txt", 1},
        {"*ソ*", "ソフト", 1},       {"*\\*", "表", 0},           {"*\\*", "a\\b", 1},
        {"ＡＢＣ.*", "ａｂｃ.TXT", 1}, {"Α*", "αβ", 1},          {"Ж", "ж", 1},
        {"Я", "я", 1},               {"ё", "Ё", 1},               {"ア", "あ", 0},
        {"*a*b*", "xaybz", 1},       {"*a*b", "xaybz", 0},        {"DB_*.dat", "db_title.dat", 1},
        {"*.kt", "x.kt", 1},         {"**.k?", "x.kt", 1},        {"0*", "00000", 1},
        {"", "", 1},                 {"", "a", 0},                {"*", "", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match)
            << cp932::toUtf8Lossy(c.pattern) << " / " << cp932::toUtf8Lossy(c.name);
    }
    // A null on either side is no match, unlike the empty pattern, which matches the empty name.
    EXPECT_EQ(MatchWildcard(nullptr, "a"), 0);
    EXPECT_EQ(MatchWildcard("a", nullptr), 0);
}

// Every CP932 letter folds to the character ICU gives as its upper case
// (when CP932 holds that one), and nothing else changes.
TEST(Wildcard, FoldingAgainstIcu)
{
    int folded = 0;
    // Codes below 0x100 are one byte; above that the high byte is the lead byte.
    for (unsigned code = 0; code <= 0xFFFF; ++code) {
        std::string bytes;
        if (code < 0x100) bytes.push_back(char(code));
        else {
            bytes.push_back(char(code >> 8));
            bytes.push_back(char(code & 0xFF));
        }
        std::u16string u;
        // A code such as 0x4142 decodes to the two characters "AB", so the size check drops it as
        // not being one double-byte character.
        if (code == 0 || !cp932::toUtf16(bytes, u) || u.size() != 1) continue;
        if (code < 0x100 && code >= 0x80) continue;  // lead bytes alone
        const char16_t upper = char16_t(u_toupper(u[0]));
        std::string upperBytes;
        // A letter is expected to change only if its upper case differs and CP932 can encode it.
        // Otherwise the code must come back unchanged.
        const bool held = upper != u[0] && cp932::fromUtf16(std::u16string(1, upper), upperBytes);
        const unsigned got = FoldCharCode(code);
        if (!held) {
            EXPECT_EQ(got, code) << std::hex << code;
            continue;
        }
        std::string gotBytes;
        if (got < 0x100) gotBytes.push_back(char(got));
        else {
            gotBytes.push_back(char(got >> 8));
            gotBytes.push_back(char(got & 0xFF));
        }
        std::u16string gotU;
        // CP932 has more than one code for some characters, so the comparison is made on the
        // decoded character and accepts whichever code the folding picked.
        ASSERT_TRUE(cp932::toUtf16(gotBytes, gotU)) << std::hex << code;
        EXPECT_EQ(gotU, std::u16string(1, upper)) << std::hex << code;
        ++folded;
    }
    // Guards against a loop that skips nearly everything and passes: the sum is 109, so at least
    // 110 codes must really have folded.
    EXPECT_GT(folded, 26 + 26 + 24 + 33);
}
