// Shift-JIS text functions. Narrow literals here are CP932 bytes.
#include "base/core/SjisText.h"
#include "platform/text/Cp932.h"

#include <cstring>
#include <gtest/gtest.h>
#include <iconv.h>
#include <string>
#include <vector>

namespace {

std::string hex(const std::string& s)
{
    static const char* d = "0123456789ABCDEF";
    std::string r;
    // The bytes must be unsigned: as a signed char, 0x82 would be negative and index outside the
    // digit table.
    for (unsigned char c : s) {
        r += d[c >> 4];
        r += d[c & 15];
        r += ' ';
    }
    return r;
}

bool iconvRun(const char* to, const char* from, const std::string& in, std::string& out)
{
    iconv_t cd = iconv_open(to, from);
    // iconv_open reports failure with -1 cast to its handle type, not with null.
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Four output bytes for each input byte and 16 more are ample for the short codes converted
    // here.
    out.assign(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char* dst = out.data();
    size_t room = out.size();
    size_t r = iconv(cd, &src, &left, &dst, &room);
    iconv_close(cd);
    // iconv lowers room by what it writes, so the size less room is the length of the result.
    out.resize(out.size() - room);
    // Success also requires that the whole input was used up.
    return r != static_cast<size_t>(-1) && left == 0;
}

// The one Unicode character of a CP932 text (0 when it is not exactly one).
char32_t unicodeOf(const std::string& cp932)
{
    std::u16string u;
    // The size counts UTF-16 units, so a character outside the basic plane gives 0 as well. No
    // expected value is 0, so a failed conversion shows up as a mismatch.
    if (!cp932::toUtf16(cp932, u) || u.size() != 1) return 0;
    return u[0];
}

// Restores Shift-JIS as the code page after a test that changes it.
struct CodePageGuard {
    ~CodePageGuard() { SetCodePage(0); }
};

std::string trimmed(const char* in, int32_t mode, int32_t flags)
{
    // TrimText edits its argument, so it gets a writable copy that includes the NUL.
    std::vector<char> buf(in, in + std::strlen(in) + 1);
    TrimText(buf.data(), mode, flags);
    return buf.data();
}

// The length is in bytes: 0 at the NUL, and never past it, so a lead byte right before the NUL
// counts as 1. After 8E the EUC-JP function also sets the top bit, giving 0x80000002. As an
// int32_t that is negative, so code that steps through text with it has to mask the bit off first.
TEST(SjisCharLength, BothCodePages)
{
    CodePageGuard g;
    struct Case {
        const char* text;
        int32_t sjis;
        int32_t euc;
    } cases[] = {
        {"", 0, 0},
        {"a", 1, 1},
        {"\xB1", 1, 1},                // ｱ / an EUC-JP lead before the NUL
        {"\xA0x", 1, 2},
        {"\x82\xA0", 2, 2},            // あ
        {"\x82", 1, 1},                // lead byte right before the NUL
        {"\x8E\xB1", 2, static_cast<int32_t>(0x80000002u)},
        {"\x8F\xA1\xA1", 2, 3},
        {"\x8F\xA1", 2, 2},            // cut three-byte character
        {"\x80\x40", 2, 2},
        {"\xFC\xFC", 2, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SjisCharLen(c.text), c.sjis) << hex(c.text);
        EXPECT_EQ(EucCharLen(c.text), c.euc) << hex(c.text);
    }
    int32_t id = -1;
    EXPECT_EQ(GetCharLenFunc(&id), &SjisCharLen);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(SetCodePage(1), &EucCharLen);
    // An unknown id leaves the current function in place and returns it, here still the one for
    // EUC-JP.
    EXPECT_EQ(SetCodePage(7), &EucCharLen) << "other ids change nothing";
    GetCharLenFunc(&id);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(SetCodePage(0), &SjisCharLen);
}

TEST(SjisTrim, Cases)
{
    struct Case {
        const char* in;
        int32_t mode;
        int32_t flags;
        const char* out;
    } cases[] = {
        {"　 ab 　", 2, 0x05, "ab"},
        {"　 ab 　", 2, 0x01, "　 ab 　"},  // the full-width spaces stop both ends
        {"   ", 1, 0x01, ""},
        {"   ", 0, 0x01, ""},
        {" \tab\t ", 0, 0x03, "ab\t "},
        {" \tab\t ", 1, 0x03, " \tab"},
        {" a\tb　c\x7F", 3, 0x87, "abc"},
        {"ab\r\n", 1, 0x08, "ab"},
        {"ab\r\n", 1, 0x20, "ab\r\n"},   // CR alone: the LF ends the run
        {"ab\r", 1, 0x20, "ab"},
        {",a,b,", 2, 0x10, "a,b"},
        {"表 ", 1, 0x01, "表"},
        {" 表 ", 3, 0x01, "表"},
        {"\x81\x40", 0, 0x01, "\x81\x40"},
        {"a \x82", 1, 0x01, "a \x82"},   // lone lead at the end is a character
        {" a ", 4, 0x01, " a "},
        {" a ", -1, 0x01, " a "},
        {"", 2, 0xFF, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trimmed(c.in, c.mode, c.flags), c.out) << hex(c.in) << " mode " << c.mode;
    TrimText(nullptr, 2, 0xFF);  // nothing happens
}

TEST(SjisTrim, EucCodePageUsesItsFullWidthSpace)
{
    CodePageGuard g;
    SetCodePage(1);
    // The literal is in pieces because a hex escape takes in every hex digit that follows, and a
    // and b are hex digits.
    EXPECT_EQ(trimmed("\xA1\xA1" "ab" "\xA1\xA1", 2, 0x04), "ab");
    // 81 40 is the full-width space of Shift-JIS, so under the EUC-JP code page it is kept.
    EXPECT_EQ(trimmed("\x81\x40", 2, 0x04), "\x81\x40");
    // A three-byte character stops the front trim and is kept by mode 3.
    EXPECT_EQ(trimmed(" \x8F\xA1\xA1 ", 2, 0x01), "\x8F\xA1\xA1");
    EXPECT_EQ(trimmed(" \x8F\xA1\xA1 ", 3, 0x01), "\x8F\xA1\xA1");
}

// The result is a byte offset, or -1 for no hit. The search moves by whole characters, so a match
// can only begin where a character begins. The counter holds the double quotes passed before the
// hit: in "\"a\"x" the x is at 3 with 2 quotes before it, while a hit on the first quote itself
// counts 0. An empty sought text is never found.
TEST(SjisFind, Cases)
{
    struct Case {
        const char* text;
        const char* sought;
        int32_t at;
        int32_t quotes;
    } cases[] = {
        {"あb", "b", 2, 0},
        {"表", "\\", -1, 0},             // 95 5C: the trail byte is no hit
        {"表\\", "\\", 2, 0},
        {"ソ\\x", "\\x", 2, 0},
        {"\"a\"x", "x", 3, 2},
        {"\"a\"x", "\"", 0, 0},
        {"abc", "", -1, 0},
        {"", "a", -1, 0},
        {"あいう", "いう", 2, 0},
        {"aa\x82", "\x82", 2, 0},
    };
    for (const Case& c : cases) {
        int32_t q = -1;
        EXPECT_EQ(FindTextCountingQuotes(c.text, c.sought, &q), c.at) << hex(c.text);
        // The quote count is checked only for a hit.
        if (c.at >= 0) {
            EXPECT_EQ(q, c.quotes) << hex(c.text);
        }
        EXPECT_EQ(FindText(c.text, c.sought), c.at);
    }
    EXPECT_EQ(FindText(nullptr, "a"), -1);
    EXPECT_EQ(FindText("a", nullptr), -1);
}

TEST(SjisFind, FollowsTheCodePage)
{
    CodePageGuard g;
    // Nothing sets the code page before this line, so the test relies on 0 being in force. That is
    // why tests that change it hold a guard.
    EXPECT_EQ(FindText("\xA4\xA2" "b", "\xA2" "b"), 1) << "two half-width kana in Shift-JIS";
    SetCodePage(1);
    EXPECT_EQ(FindText("\xA4\xA2" "b", "\xA2" "b"), -1) << "one EUC-JP character";
}

// ---- width ------------------------------------------------------------------

// Full-width forms of the half-width katakana 0xA1-0xDD, from Unicode's
// compatibility mappings of U+FF61-U+FF9D.
const char32_t kKanaOfHalfWidth[61] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB,
    0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1,
    0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5,
    0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9,
    0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3};

// Entry k takes two bytes in the full-width table and one in the half-width table, so the offsets
// are 2 * k and k.
std::string full(int k) { return std::string(FullWidthForms + 2 * k, 2); }
std::string half(int k) { return std::string(1, HalfWidthForms[k]); }

// The two width tables are parallel, and the ranges of k are 0-94 ASCII, 95-155 half-width
// katakana, 156-160 small and old katakana, 161-216 hiragana, 217-219 small and old hiragana, and
// 220-221 the two voicing marks. The order matters: conversion to full width takes the first entry
// with a given half form, so katakana has to come before hiragana.
TEST(SjisWidth, TablesMatchUnicode)
{
    // The zero ends.
    EXPECT_EQ(FullWidthForms[444], 0);
    EXPECT_EQ(FullWidthForms[445], 0);
    // The end at 222 here and at 444 in the full-width table both give 222 entries.
    EXPECT_EQ(HalfWidthForms[222], 0);
    // Voiced entries take two bytes in both tables, so 102 bytes are 51 entries.
    EXPECT_EQ(VoicedFullForms[102], 0);
    EXPECT_EQ(VoicedHalfForms[102], 0);

    for (int k = 0; k < 95; ++k) {
        const char c = static_cast<char>(0x20 + k);
        EXPECT_EQ(HalfWidthForms[k], c);
        // Full-width ASCII lies at a fixed distance in Unicode: 'A' is 0x41, giving 0xFF01 + 0x20
        // = 0xFF21. The space and the four characters in the switch do not follow this.
        char32_t want = c == ' ' ? 0x3000 : 0xFF01 + (c - 0x21);
        switch (c) {
        case '"': want = 0x201D; break;
        case '\'': want = 0x2019; break;
        case '`': want = 0x2018; break;
        case '\\': want = 0xFFE5; break;
        default: break;
        }
        EXPECT_EQ(unicodeOf(full(k)), want) << "ASCII " << c;
    }
    for (int k = 0; k < 61; ++k) {
        // Entry 95 + k is the byte 0xA1 + k: k = 16 is 0xB1, or ｱ, at U+FF71.
        EXPECT_EQ(unicodeOf(half(95 + k)), 0xFF61 + static_cast<char32_t>(k));
        EXPECT_EQ(unicodeOf(full(95 + k)), kKanaOfHalfWidth[k]) << k;
    }
    // ヮ ヰ ヱ ヵ ヶ as ﾜ ｲ ｴ ｶ ｹ.
    const char32_t small[5] = {0x30EE, 0x30F0, 0x30F1, 0x30F5, 0x30F6};
    const char* smallHalf = "ﾜｲｴｶｹ";
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(unicodeOf(full(156 + k)), small[k]);
        // These half forms already belong to earlier entries, so converting back gives ワ, not ヮ.
        EXPECT_EQ(HalfWidthForms[156 + k], smallHalf[k]);
    }
    // The hiragana of 0xA6-0xDD: the katakana of the same half form, less
    // 0x60 (ー stays ー).
    for (int k = 0; k < 56; ++k) {
        // 0xA6 comes five places after 0xA1, hence the 5.
        const int kata = 95 + 5 + k;  // entries of 0xA6..0xDD
        EXPECT_EQ(HalfWidthForms[161 + k], HalfWidthForms[kata]);
        // For example, ア at 0x30A2 gives あ at 0x3042. The long vowel mark has no hiragana of its
        // own, so it must not be shifted.
        char32_t want = kKanaOfHalfWidth[5 + k] == 0x30FC ? 0x30FC : kKanaOfHalfWidth[5 + k] - 0x60;
        EXPECT_EQ(unicodeOf(full(161 + k)), want) << k;
    }
    const char32_t smallHira[3] = {0x308E, 0x3090, 0x3091};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(unicodeOf(full(217 + k)), smallHira[k]);
    EXPECT_EQ(unicodeOf(full(220)), 0x309B);
    EXPECT_EQ(unicodeOf(full(221)), 0x309C);
    EXPECT_EQ(unicodeOf(half(220)), 0xFF9E);
    EXPECT_EQ(unicodeOf(half(221)), 0xFF9F);

    // Voiced kana: the base kana of the half pair plus one (dakuten) or two
    // (handakuten); ｳﾞ is ヴ; the second half is the hiragana.
    for (int k = 0; k < kVoicedFormCount; ++k) {
        const std::string base(1, VoicedHalfForms[2 * k]);
        const unsigned char mark = static_cast<unsigned char>(VoicedHalfForms[2 * k + 1]);
        ASSERT_TRUE(mark == 0xDE || mark == 0xDF) << k;
        // Without the cast a signed char would give a negative index. For ｶ the index is 0xB6 -
        // 0xA1 = 21, which holds カ at 0x30AB, and ガ is one higher.
        char32_t kana = kKanaOfHalfWidth[static_cast<unsigned char>(base[0]) - 0xA1];
        // ウ needs its own case because the code after it is the small ェ; ヴ lies apart at 0x30F4.
        char32_t want = kana == 0x30A6 ? 0x30F4 : kana + (mark == 0xDE ? 1 : 2);
        if (k >= 26) want -= 0x60;
        EXPECT_EQ(unicodeOf(std::string(VoicedFullForms + 2 * k, 2)), want) << k;
    }
}

std::string toHalf(const char* s)
{
    // Half-width text is never longer than its source: a voiced kana of two bytes becomes a base
    // and a mark of one byte each.
    std::vector<char> d(std::strlen(s) + 1);
    ToHalfWidth(s, d.data());
    return d.data();
}

std::string toFull(const char* s)
{
    // A one-byte character can become two bytes, so the buffer has twice the length and the NUL.
    std::vector<char> d(2 * std::strlen(s) + 1);
    ToFullWidth(s, d.data());
    return d.data();
}

// Half-width kana do not tell hiragana from katakana, so あ becomes ｱ, and ｱ goes back to ア. A mark
// joins the kana before it if the pair has a voiced form, while a mark standing alone becomes ゛.
// Kanji have no half form and pass through.
TEST(SjisWidth, Conversions)
{
    struct Case {
        const char* in;
        const char* half;  // nullptr: not checked
        const char* full;
    } cases[] = {
        {"ガ", "ｶﾞ", "ガ"},
        {"あ", "ｱ", "あ"},
        {"ｶﾞ", "ｶﾞ", "ガ"},
        {"ﾁﾞ", "ﾁﾞ", "ヂ"},
        {"ｱ", "ｱ", "ア"},
        {"A", "A", "Ａ"},
        {"ｱﾞ", "ｱﾞ", "ア"},        // no voiced form: the mark goes with it
        {"ﾊﾟﾋﾟ", nullptr, "パピ"},
        {"ｳﾞ", nullptr, "ヴ"},
        {"ぱ", "ﾊﾟ", nullptr},
        {"ヶー", "ｹｰ", nullptr},
        {"ﾜ", "ﾜ", "ワ"},           // the first entry wins
        {"~\\\"", "~\\\"", "～￥”"},
        {"漢字", "漢字", "漢字"},
        {"ﾞ", "ﾞ", "゛"},
        {"Ａ１　", "A1 ", nullptr},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // Comparing a std::string with a null pointer is undefined, so unchecked columns must be
        // skipped.
        if (c.half) {
            EXPECT_EQ(toHalf(c.in), c.half) << hex(c.in);
        }
        if (c.full) {
            EXPECT_EQ(toFull(c.in), c.full) << hex(c.in);
        }
    }
}

TEST(SjisWidth, EveryTableEntryConverts)
{
    for (int k = 0; k < kWidthFormCount; ++k) {
        char b[2] = {FullWidthForms[2 * k], FullWidthForms[2 * k + 1]};
        // The character is rewritten in place and the return value is its new length in bytes. It
        // is 2 for voiced kana, which become a base and a mark, and also for characters left as
        // they are.
        EXPECT_EQ(CharToHalfWidth(b), 1) << k;
        EXPECT_EQ(b[0], HalfWidthForms[k]) << k;
        // Back: the first entry with this half form.
        int first = 0;
        while (HalfWidthForms[first] != HalfWidthForms[k]) ++first;
        // The second byte gives the result room to grow from one byte to two.
        char h[2] = {HalfWidthForms[k], 0};
        EXPECT_EQ(CharToFullWidth(h), 2);
        EXPECT_EQ(std::string(h, 2), full(first)) << k;
    }
    for (int k = 0; k < kVoicedFormCount; ++k) {
        char b[2] = {VoicedFullForms[2 * k], VoicedFullForms[2 * k + 1]};
        EXPECT_EQ(CharToHalfWidth(b), 2);
        EXPECT_EQ(std::string(b, 2), std::string(VoicedHalfForms + 2 * k, 2));
    }
    char kanji[2] = {'\x8A', '\xBF'};
    EXPECT_EQ(CharToHalfWidth(kanji), 2);
    EXPECT_EQ(std::string(kanji, 2), "\x8A\xBF");
    // A0 has no full form, so it stays one byte long.
    char lone[2] = {'\xA0', 0};
    EXPECT_EQ(CharToFullWidth(lone), 1);
}

// ---- EUC-JP <-> Shift-JIS -----------------------------------------------------

// JIS X 0208 row and cell to Shift-JIS, written from the row/cell numbers.
std::string sjisOfRowCell(int row, int cell)
{
    // Two rows share one lead byte. Leads run up to 0x9F for row 62 and go on at 0xE0 for row 63,
    // because the bytes between them are one-byte codes.
    int lead = row <= 62 ? (row + 1) / 2 + 0x80 : (row + 1) / 2 + 0xC0;
    // An odd row takes the trail bytes from 0x40 and skips 0x7F, so cell 64 gets 0x80; an even row
    // starts at 0x9F. Row 4, cell 2 gives 82 A0, which is あ.
    int trail = (row % 2) ? cell + 0x3F + (cell >= 64 ? 1 : 0) : cell + 0x9E;
    return std::string{static_cast<char>(lead), static_cast<char>(trail)};
}

std::string eucToSjis(const std::string& s, CodePairTable pairs = nullptr, CodePairTable triples = nullptr)
{
    // A pair table can replace a one-byte character with two bytes, so only then is double room
    // needed.
    std::vector<char> d(pairs ? 2 * s.size() + 1 : s.size() + 1);
    EucToSjis(s.c_str(), d.data(), pairs, triples);
    return d.data();
}

std::string sjisToEuc(const std::string& s, CodePairTable pairs = nullptr, CodePairTable ext = nullptr)
{
    // A half-width kana gains the prefix 8E, so the output can be twice as long as the input.
    std::vector<char> d(2 * s.size() + 1);
    SjisToEuc(s.c_str(), d.data(), pairs, ext);
    return d.data();
}

TEST(SjisEuc, EveryJisX0208CodeAgainstIconvOrTheArithmetic)
{
    int viaIconv = 0;
    for (int row = 1; row <= 94; ++row) {
        for (int cell = 1; cell <= 94; ++cell) {
            const std::string euc{static_cast<char>(0xA0 + row), static_cast<char>(0xA0 + cell)};
            std::string want;
            std::string back;
            // The answer of iconv is used only if it converts back to the same code; otherwise a
            // one-way mapping would fail the reverse check below.
            if (iconvRun("SHIFT_JIS", "EUC-JP", euc, want) && want.size() == 2 &&
                iconvRun("EUC-JP", "SHIFT_JIS", want, back) && back == euc) {
                ++viaIconv;
            } else {
                want = sjisOfRowCell(row, cell);  // unassigned in iconv (NEC rows and others)
            }
            // An assertion stops at the first mismatch instead of reporting up to 94 * 94 = 8836
            // of them.
            ASSERT_EQ(hex(eucToSjis(euc)), hex(want)) << "row " << row << " cell " << cell;
            ASSERT_EQ(hex(sjisToEuc(want)), hex(euc)) << "row " << row << " cell " << cell;
        }
    }
    // If iconv lacked these encodings, every code would fall back to the arithmetic and the
    // outside comparison would be lost unnoticed.
    EXPECT_GE(viaIconv, 6879) << "the assigned characters of JIS X 0208";
}

TEST(SjisEuc, OneByteKanaAndTables)
{
    EXPECT_EQ(eucToSjis("\xA4\xA2"), "\x82\xA0");
    EXPECT_EQ(sjisToEuc("\x82\xA0"), "\xA4\xA2");
    EXPECT_EQ(sjisToEuc("\xB1"), "\x8E\xB1");
    EXPECT_EQ(eucToSjis("\x8E\xB1"), "\xB1");
    EXPECT_EQ(sjisToEuc("abc"), "abc");
    EXPECT_EQ(eucToSjis("abc"), "abc");

    // Three-byte codes: the triple table, else "・".
    static const unsigned char tFrom[] = {0xA2, 0xAF}, tTo[] = {0x88, 0x9F};
    // A table is a list of pointers, source code and replacement in turn, ended by a null pointer.
    const unsigned char* triples[] = {tFrom, tTo, nullptr};
    EXPECT_EQ(eucToSjis("\x8F\xA2\xAF", nullptr, triples), "\x88\x9F");
    // The x shows that exactly three bytes were consumed for the unknown code.
    EXPECT_EQ(eucToSjis("\x8F\xB0\xA1x"), "\x81\x45x");

    // Codes from F040: the extension table, else "・" of EUC-JP.
    static const unsigned char eFrom[] = {0xFA, 0x40}, eTo[] = {0xF3, 0xF3};
    const unsigned char* ext[] = {eFrom, eTo, nullptr};
    EXPECT_EQ(sjisToEuc("\xFA\x40", nullptr, ext), "\xF3\xF3");
    EXPECT_EQ(sjisToEuc("\xFA\x41"), "\xA1\xA6");

    // The pair table applies to one-byte characters and arithmetic results.
    static const unsigned char pFrom[] = {'~', 0}, pTo[] = {0x81, 0x50};
    static const unsigned char p2From[] = {0x82, 0xA0}, p2To[] = {0x82, 0xA2};
    const unsigned char* pairs[] = {pFrom, pTo, p2From, p2To, nullptr};
    // The lookup comes after the conversion: A4 A2 first becomes 82 A0, which the table then turns
    // into 82 A2.
    EXPECT_EQ(eucToSjis("~\xA4\xA2", pairs), "\x81\x50\x82\xA2");
    // A one-byte code is looked up with a second byte of 0, as it is stored in the table.
    unsigned char pair[2] = {'~', 0};
    EXPECT_EQ(ReplaceCodePair(nullptr, pair), 0);
    EXPECT_EQ(ReplaceCodePair(pairs, pair), 1);
    EXPECT_EQ(pair[0], 0x81);
    unsigned char none[2] = {'x', 0};
    EXPECT_EQ(ReplaceCodePair(pairs, none), 0);
    EXPECT_EQ(none[0], 'x');

    // Cut characters at the end are not read past.
    EXPECT_EQ(eucToSjis("a\xA4"), "a");
    EXPECT_EQ(eucToSjis("a\x8F\xA2"), "a");
    EXPECT_EQ(sjisToEuc("a\x82"), "a");
}

// ---- cells, lengths, dashes, classes, sums, GUIDs --------------------------

TEST(SjisCells, SplitAndCount)
{
    CharCell cells[8];
    std::memset(cells, 0xFF, sizeof cells);
    // With 1 as the last argument a zero cell follows the three characters. CountCharCells gets no
    // length and relies on that cell to stop. The cells were filled with FF, so the zeros checked
    // below must have been written by this call.
    EXPECT_EQ(SplitCharCells("aあｱ", cells, 1), 3);
    EXPECT_EQ(cells[0].lead, 'a');
    EXPECT_EQ(cells[0].trail, 0);
    EXPECT_EQ(cells[1].lead, 0x82);
    EXPECT_EQ(cells[1].trail, 0xA0);
    EXPECT_EQ(cells[2].lead, 0xB1);
    EXPECT_EQ(cells[3].lead, 0);
    EXPECT_EQ(cells[3].trail, 0);
    EXPECT_EQ(CountCharCells(cells), 3);
    EXPECT_EQ(CountCharCells(nullptr), 0);

    std::memset(cells, 0xFF, sizeof cells);
    EXPECT_EQ(SplitCharCells("", cells, 0), 0);
    EXPECT_EQ(cells[0].lead, 0) << "the first cell is zeroed first";
    std::memset(cells, 0xFF, sizeof cells);
    EXPECT_EQ(SplitCharCells("ab", cells), 2);
    EXPECT_EQ(cells[2].lead, 0xFF) << "the plain form zeroes nothing";
    // A null cell array gives 0 even though the text has a character.
    EXPECT_EQ(SplitCharCells("a", nullptr, 1), 0);
}

TEST(SjisSmall, LengthAndTruncate)
{
    EXPECT_EQ(SjisByteLength("aあ"), 3);
    // A lead byte cut off by the NUL still counts as one byte.
    EXPECT_EQ(SjisByteLength("a\x82"), 2);
    EXPECT_EQ(SjisByteLength(nullptr), 0);
    // The cut falls between characters: 4 bytes would split い in "aあい", so 3 remain. A negative
    // limit empties the text and one beyond its length changes nothing.
    struct Case {
        const char* in;
        int32_t max;
        const char* out;
    } cases[] = {
        {"aあい", 2, "a"}, {"aあい", 3, "aあ"}, {"aあい", 4, "aあ"}, {"aあい", 5, "aあい"},
        {"aあい", 0, ""},  {"aあい", 99, "aあい"}, {"ab", -1, ""},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        TruncateToBytes(s.data(), c.max);
        EXPECT_EQ(std::string(s.c_str()), c.out) << c.max;
    }
}

// The text is edited in place, so each character is replaced by one of the same length: one-byte
// dashes become '-', two-byte ones become －, and ヵ and ヶ become カ and ケ. The codes 84 9F and 84 AA
// are horizontal box-drawing lines.
TEST(SjisSmall, NormalizeDashes)
{
    std::string s = "ｰ_￣＿ー―‐ヵヶ\x84\x9F\x84\xAA" "a-表";
    EXPECT_EQ(NormalizeDashes(s.data()), 0);
    EXPECT_EQ(s, "--－－－－－カケ－－a-表");
}

// The flags add up over the text: 0x01 digit, 0x02 upper case, 0x04 lower case, 0x08 half-width
// kana, 0x10 symbol, 0x40 one-byte character and 0x80 two-byte character. So "a表1" gives 0x04 +
// 0x80 + 0x01 + 0x40 = 0xC5. The mask records which symbols occurred, with the space as bit 0, '/'
// as 15 and ':' as 16.
TEST(SjisSmall, CharClasses)
{
    struct Case {
        const char* text;
        int32_t flags;
        uint32_t mask;
    } cases[] = {
        {"", 0, 0},
        {"9", 0x41, 0},
        {"Z", 0x42, 0},
        {"z", 0x44, 0},
        {"ｱ", 0x48, 0},
        {"あ", 0x80, 0},
        {" !/", 0x50, (1u << 0) | (1u << 1) | (1u << 15)},
        {":@", 0x50, (1u << 16) | (1u << 22)},
        {"[`", 0x50, (1u << 23) | (1u << 28)},
        {"{~", 0x50, (1u << 27) | (1u << 30)},
        {"a表1", 0xC5, 0},
    };
    for (const Case& c : cases) {
        // Both outputs start with all bits set, so the empty text shows that they are cleared
        // before anything is added.
        int32_t f = -1;
        uint32_t m = 0xFFFFFFFF;
        GetCharClasses(c.text, &f, &m);
        EXPECT_EQ(f, c.flags) << c.text;
        EXPECT_EQ(m, c.mask) << c.text;
    }
    GetCharClasses("a", nullptr, nullptr);
}

TEST(SjisSmall, Checksums)
{
    // The sum keeps only its low byte: 0x61 + 0x62 + 0x63 = 0x126 gives 0x26. The first argument
    // is the starting value, so a sum can go on over several blocks.
    EXPECT_EQ(Sum8(0, "abc", 3), 0x26);
    EXPECT_EQ(Xor8(0, "abc", 3), 0x60);
    EXPECT_EQ(Sum8(0xF0, "\x20", 1), 0x10);
    EXPECT_EQ(Xor8(0xFF, "", 0), 0xFF);
    unsigned char s = 0, x = 0;
    // This form takes no length, so it ends at the NUL; either sum may start from the values set
    // above.
    SumAndXor8("abc", &s, &x);
    EXPECT_EQ(s, 0x26);
    EXPECT_EQ(x, 0x60);
    SumAndXor8("abc", nullptr, &x);
}

TEST(SjisSmall, Guid)
{
    unsigned char b[16];
    GuidTextToBytes("{01234567-89AB-CDEF-0123-456789abcdef}", b);
    // The first three groups are stored low byte first, so 01234567 becomes 67 45 23 01. The last
    // two groups keep the order of the text.
    const unsigned char want[16] = {0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD,
                                    0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(std::memcmp(b, want, 16), 0);
    GuidTextToBytes("{12", b);  // short: the rest reads as zeros
    // The first two digits are the high byte of the first group and so land in b[3].
    EXPECT_EQ(b[3], 0x12);
    EXPECT_EQ(b[0], 0);
    struct Case {
        char c;
        int32_t v;
    } cases[] = {{'0', 0}, {'1', 1}, {'9', 9}, {'A', 10}, {'f', 15}, {'g', 0}, {'-', 0}};
    // Unlike HexCharValue, this function gives 0 for a character that is no hex digit.
    for (const Case& c : cases) EXPECT_EQ(GuidHexValue(c.c), c.v) << c.c;
}

}  // namespace
