// The encoding of a text file: the judge over a table of byte texts (also
// fed in every split into two pieces), against a reference of its rule
// over generated texts fed in pieces, and against iconv's CP932 for every
// one- and two-byte code; the UTF-8 to CP932 conversion; the line
// reader over UTF-8 (with and without a byte-order mark), CP932 (a pair
// without a character given as "〓"), files that are no text, lines ended
// by CR alone and a bare CR at the end, generated accented-Latin and
// Cyrillic files; a kind handed to a later reading.
#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "base/core/TextEncoding.h"
#include "support/TempDir.h"
#include "support/TextEncodingCases.h"

namespace {

std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// The rule of TextEncoding.h read byte by byte over a whole text, apart
// from the judge: its CP932 reading, its UTF-8 reading and the choice
// between them. Which pairs and characters CP932 has comes from iconv.
class EncodingRule {
public:
    EncodingRule() : pairHeld_(0x10000, false), charHeld_(0x10000, false)
    {
        iconv_t fromCp932 = iconv_open("UTF-16LE", "CP932");
        iconv_t toCp932 = iconv_open("CP932", "UTF-16LE");
        auto converts = [](iconv_t cd, std::string in) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            char out[16];
            char* src = in.data();
            char* dst = out;
            size_t left = in.size(), room = sizeof out;
            return iconv(cd, &src, &left, &dst, &room) == 0 && left == 0 && dst != out;
        };
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead)
            for (unsigned trail = 0x40; trail <= 0xFC; ++trail)
                pairHeld_[lead * 256 + trail] = converts(fromCp932, {char(lead), char(trail)});
        for (unsigned u = 0; u < 0x10000; ++u)
            if (u < 0xD800 || u > 0xDFFF) charHeld_[u] = converts(toCp932, {char(u & 0xFF), char(u >> 8)});
        iconv_close(fromCp932);
        iconv_close(toCp932);
    }

    struct Reading {
        bool whole = true;  // every byte read
        bool cut = false;   // only the end cut a character short
        std::vector<size_t> inside;  // offsets that split a character
    };
    struct Cp932Reading : Reading {
        bool unheldPair = false;
    };
    struct Utf8Reading : Reading {
        std::u32string chars;
    };

    // One byte 01-7F, A1-DF; lead 81-9F, E0-FC with trail 40-7E, 80-FC;
    // with the pairs CP932 has (lead * 256 + trail) it tells those it lacks.
    static Cp932Reading ReadCp932(std::string_view bytes, const std::vector<bool>* pairHeld = nullptr)
    {
        Cp932Reading r;
        for (size_t i = 0; i < bytes.size(); ++i) {
            const unsigned c = static_cast<unsigned char>(bytes[i]);
            if ((c >= 0x01 && c <= 0x7F) || (c >= 0xA1 && c <= 0xDF)) continue;
            const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
            if (lead && i + 1 == bytes.size()) r.cut = true;
            if (!lead || r.cut) {
                r.whole = false;
                return r;
            }
            const unsigned t = static_cast<unsigned char>(bytes[++i]);
            if (t < 0x40 || t == 0x7F || t > 0xFC) {
                r.whole = false;
                return r;
            }
            r.inside.push_back(i);
            if (pairHeld && !(*pairHeld)[c * 256 + t]) r.unheldPair = true;
        }
        return r;
    }

    // Well-formed UTF-8: no overlong form, no surrogate, nothing above
    // U+10FFFF.
    static Utf8Reading ReadUtf8(std::string_view bytes)
    {
        Utf8Reading r;
        for (size_t i = 0; i < bytes.size(); ++i) {
            const unsigned c = static_cast<unsigned char>(bytes[i]);
            if (c < 0x80) {
                r.chars += char32_t(c);
                continue;
            }
            size_t length = 0;
            char32_t value = 0, least = 0;
            if (c >= 0xC2 && c <= 0xDF) length = 2, value = c - 0xC0, least = 0x80;
            if (c >= 0xE0 && c <= 0xEF) length = 3, value = c - 0xE0, least = 0x800;
            if (c >= 0xF0 && c <= 0xF4) length = 4, value = c - 0xF0, least = 0x10000;
            for (size_t k = 1; k < length && r.whole; ++k) {
                if (i + k == bytes.size()) {
                    r.cut = true;
                    r.whole = false;
                    return r;
                }
                const unsigned t = static_cast<unsigned char>(bytes[i + k]);
                if (t < 0x80 || t > 0xBF) r.whole = false;
                value = value * 64 + (t - 0x80);
                r.inside.push_back(i + k);
            }
            if (length == 0 || value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) r.whole = false;
            if (!r.whole) return r;
            r.chars += value;
            i += length - 1;
        }
        return r;
    }

    struct Verdict {
        int32_t kind;
        bool unheldPairs;  // a CP932 text holding a pair without a character
        std::string why;   // the clause that decided
    };

    Verdict Judge(std::string_view bytes) const
    {
        if (bytes.find('\0') != std::string_view::npos) return {kTextNotText, false, "a NUL"};
        const bool marked = bytes.substr(0, 3) == kUtf8Bom;
        const Cp932Reading cp932 = ReadCp932(bytes, &pairHeld_);
        const Utf8Reading utf8 = ReadUtf8(bytes);
        const bool beyondAscii = std::any_of(bytes.begin(), bytes.end(), [](char c) { return c & 0x80; });
        const bool isUtf8 = utf8.whole && beyondAscii;
        if (marked && !isUtf8) return {kTextNotText, false, "the mark before no UTF-8"};
        if (isUtf8 && cp932.whole) {
            bool four = false, kana = false, three = false, allHeld = true;
            for (const char32_t c : utf8.chars) {
                four = four || c >= 0x10000;
                kana = kana || (c >= 0x3041 && c <= 0x30FF);
                three = three || c >= 0x800;
                allHeld = allHeld && (c < 0x80 || (c < 0x10000 && charHeld_[c]));
            }
            const std::pair<bool, const char*> clauses[] = {
                {marked, "the mark"},
                {four, "a four-byte character"},
                {kana, "a kana"},
                {cp932.unheldPair, "a pair without a character"},
                {three && allHeld, "a long form, every character held"},
            };
            std::string why;
            for (const auto& [holds, what] : clauses)
                if (holds) why += std::string(why.empty() ? "both, UTF-8 by " : " and ") + what;
            return {why.empty() ? kTextCp932 : kTextUtf8, false, why.empty() ? "both, CP932" : why};
        }
        if (isUtf8) return {kTextUtf8, false, "UTF-8 only"};
        if (cp932.whole) return {kTextCp932, cp932.unheldPair, beyondAscii ? "CP932 only" : "ASCII"};
        return {kTextNotText, false, "neither"};
    }

    // Whether no bytes after these can make them a text (a character the
    // end cuts short is not judged yet).
    bool Hopeless(std::string_view bytes) const
    {
        if (bytes.find('\0') != std::string_view::npos) return true;
        const Cp932Reading cp932 = ReadCp932(bytes);
        const Utf8Reading utf8 = ReadUtf8(bytes);
        const bool utf8Lost = !utf8.whole && !utf8.cut;
        return (utf8Lost && !cp932.whole && !cp932.cut) || (bytes.substr(0, 3) == kUtf8Bom && utf8Lost);
    }

private:
    std::vector<bool> pairHeld_;  // lead * 256 + trail
    std::vector<bool> charHeld_;  // U+0000-U+FFFF
};

// Whether every byte is CP932 by its lead and trail ranges.
bool Cp932Ranges(const std::string& bytes) { return EncodingRule::ReadCp932(bytes).whole; }

TEST(TextEncoding, JudgeTable)
{
    const struct {
        const char* what;
        std::string bytes;
        int32_t kind;
    } cases[] = {
        {"empty", "", kTextCp932},
        {"ASCII", "abc,def\r\n", kTextCp932},
        {"CP932 Japanese", "古池や,芭蕉\r\n", kTextCp932},
        {"half-width kana", "\xB6\xDE\xB7\xDE", kTextCp932},
        {"user-defined F040 and F9FC", "\xF0\x40\xF9\xFC", kTextCp932},
        {"NEC row 13", "\x87\x40\x87\x9C", kTextCp932},
        {"NEC-selected IBM rows", "\xED\x40\xEE\xFC", kTextCp932},
        {"IBM rows", "\xFA\x40\xFC\x4B", kTextCp932},
        {"UTF-8", U8(u8"古池や,芭蕉\r\n"), kTextUtf8},
        {"UTF-8 with a byte-order mark", U8(u8"\uFEFF古池や"), kTextUtf8},
        {"byte-order mark and ASCII", U8(u8"\uFEFFabc"), kTextUtf8},
        {"UTF-8 Japanese after an emoji", U8(u8"a😀古池や"), kTextUtf8},
        // Bytes that are CP932 and UTF-8 alike are CP932, unless a mark
        // begins them, they hold a four-byte UTF-8 character or a kana, or
        // they hold a three-byte UTF-8 character and every character is one
        // CP932 holds. Bytes after a mark that are not UTF-8 are no text.
        {"UTF-8 Japanese that is CP932 bytes too", U8(u8"あい"), kTextUtf8},
        {"half-width kana pairs, UTF-8 two-byte forms too", "\xCE\xBC,\xD0\xBF\r\n", kTextCp932},
        {"one half-width kana pair", "\xC3\xBD", kTextCp932},
        {"kanji and half-width kana, a UTF-8 character CP932 lacks too", "\xE8\xA1\xB1", kTextCp932},
        {"UTF-8 Latin letters without a mark", "Caf\xC3\xA9", kTextCp932},
        {"UTF-8 Latin letters with a mark", U8(u8"\uFEFFCafé"), kTextUtf8},
        {"UTF-8 Latin letters that are no CP932", U8(u8"voilà"), kTextUtf8},
        {"UTF-8 Japanese and a character CP932 lacks", U8(u8"あい𠮷"), kTextUtf8},
        {"the same with a mark", U8(u8"\uFEFFあい𠮷"), kTextUtf8},
        {"an emoji alone, CP932 bytes too", U8(u8"a😀"), kTextUtf8},
        {"the mark and a half-width kana", "\xEF\xBB\xBF\xB1", kTextNotText},
        {"the mark and a UTF-8 form cut short", "\xEF\xBB\xBF\xE3\x81", kTextNotText},
        {"the mark alone", "\xEF\xBB\xBF", kTextUtf8},
        {"the first bytes of the mark, CP932", "\xEF\xBB", kTextCp932},
        {"UTF-16LE", std::string("\xFF\xFE" "a\0b\0", 6), kTextNotText},
        {"UTF-16LE Japanese", std::string("\xFF\xFE\xE4\x53", 4), kTextNotText},
        {"NUL in a line", std::string("ab\0c\r\n", 6), kTextNotText},
        {"NUL in UTF-8", std::string(U8(u8"古") + std::string(1, '\0')), kTextNotText},
        {"lead with a blank", "\x81\x20", kTextNotText},
        {"lead before a line end", "\x82\r\nabc", kTextNotText},
        {"lead at the end", "abc\x82", kTextNotText},
        {"lead with DEL", "\x81\x7F", kTextNotText},
        {"lone 80", "a\x80", kTextNotText},
        {"lone A0", "a\xA0", kTextNotText},
        {"lone FD", "\xFD", kTextNotText},
        {"lone FF", "\xFF", kTextNotText},
        {"UTF-8 cut short", "\xE5\x8F\xA4\xE6", kTextNotText},
        {"overlong UTF-8 that is no CP932", "\xC0\xAF", kTextCp932},
        {"surrogate in UTF-8, CP932 pair", "\xED\xA0\x80", kTextNotText},
        // After a byte CP932 refuses (the A0 of "à") only the UTF-8 reading
        // is left: an overlong form, a surrogate or a value above U+10FFFF
        // ends it too, and their neighbours are UTF-8.
        {"after C3 A0: C1 BF, an overlong two-byte form", U8(u8"voilà") + "\xC1\xBF", kTextNotText},
        {"after C3 A0: U+0080", U8(u8"voilà") + "\xC2\x80", kTextUtf8},
        {"after C3 A0: U+07FF in three bytes", U8(u8"voilà") + "\xE0\x9F\xBF", kTextNotText},
        {"after C3 A0: U+0000 in three bytes", U8(u8"voilà") + "\xE0\x80\x80", kTextNotText},
        {"after C3 A0: U+0800", U8(u8"voilà") + "\xE0\xA0\x80", kTextUtf8},
        {"after C3 A0: U+D7FF", U8(u8"voilà") + "\xED\x9F\xBF", kTextUtf8},
        {"after C3 A0: the surrogate U+D800", U8(u8"voilà") + "\xED\xA0\x80", kTextNotText},
        {"after C3 A0: the surrogate U+DFFF", U8(u8"voilà") + "\xED\xBF\xBF", kTextNotText},
        {"after C3 A0: U+E000", U8(u8"voilà") + "\xEE\x80\x80", kTextUtf8},
        {"after C3 A0: U+FFFF in four bytes", U8(u8"voilà") + "\xF0\x8F\xBF\xBF", kTextNotText},
        {"after C3 A0: U+10000", U8(u8"voilà") + "\xF0\x90\x80\x80", kTextUtf8},
        {"after C3 A0: U+10FFFF", U8(u8"voilà") + "\xF4\x8F\xBF\xBF", kTextUtf8},
        {"after C3 A0: U+110000", U8(u8"voilà") + "\xF4\x90\x80\x80", kTextNotText},
    };
    auto judged = [](const std::string& bytes, int32_t kind) {
        EXPECT_EQ(JudgeTextEncoding(bytes), kind);
        // The same whatever the pieces a buffer cuts the bytes into.
        for (size_t cut = 0; cut <= bytes.size(); ++cut) {
            CTextEncodingJudge judge;
            judge.Feed(bytes.data(), cut);
            judge.Feed(bytes.data() + cut, bytes.size() - cut);
            EXPECT_EQ(judge.Result(), kind) << "cut at " << cut;
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        judged(c.bytes, c.kind);
    }
    for (const testsupport::EncodingCase& c : testsupport::SharedEncodingCases()) {
        SCOPED_TRACE(c.what);
        judged(c.bytes, c.kind);
    }
}

// Whatever iconv reads as one CP932 character is text and is read as it
// is; inside the lead and trail ranges a code iconv has no character for is
// text too, but never kept: the reader gives it as "〓".
TEST(TextEncoding, AgreesWithIconvOnEveryCode)
{
    iconv_t cd = iconv_open("UTF-16LE", "CP932");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    auto iconvReads = [&](const std::string& s) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char out[16];
        char* in = const_cast<char*>(s.data());
        size_t left = s.size(), room = sizeof out;
        char* dst = out;
        return iconv(cd, &in, &left, &dst, &room) != size_t(-1) && left == 0;
    };
    int iconvOnly = 0, keptUnread = 0, lost = 0, unread = 0;
    for (int a = 1; a < 0x100; ++a) {
        const std::string one(1, char(a));
        const bool lead = (a >= 0x81 && a <= 0x9F) || (a >= 0xE0 && a <= 0xFC);
        if (!lead) {
            const bool text = JudgeTextEncoding(one) == kTextCp932;
            if (iconvReads(one) && !text) ++iconvOnly;
            EXPECT_EQ(text, a < 0x80 || (a >= 0xA1 && a <= 0xDF)) << a;
            continue;
        }
        for (int b = 0; b < 0x100; ++b) {
            const std::string two{char(a), char(b)};
            const bool text = JudgeTextEncoding(two) == kTextCp932;
            const bool ranges = b >= 0x40 && b <= 0xFC && b != 0x7F;
            EXPECT_EQ(text, ranges) << a << " " << b;
            const bool iconv = iconvReads(two);
            if (iconv && !text) ++iconvOnly;
            if (!text) continue;
            const bool kept = FindUnheldCp932Pair(two) == std::string_view::npos;
            if (!iconv && kept) ++keptUnread;
            if (iconv && !kept) ++lost;
            if (!iconv) ++unread;
        }
    }
    iconv_close(cd);
    EXPECT_EQ(iconvOnly, 0);
    EXPECT_EQ(keptUnread, 0) << "codes in the ranges without a character are never kept";
    EXPECT_EQ(lost, 0);
    EXPECT_GT(unread, 1000) << "rows 85-86, EB-EF, FC4C onwards and the gaps";
}

// Texts of a fixed sequence: UTF-8 characters, CP932 characters, or either
// with a few bytes between that are neither, chosen among the bytes where
// the readings part.
class TextMaker {
public:
    std::string Make()
    {
        std::string text;
        const unsigned family = Next(5);
        if ((family == 0 || family == 2) && Next(6) == 0) text += kUtf8Bom;
        const unsigned count = Next(2) ? Next(6) : Next(20);
        for (unsigned i = 0; i < count; ++i) {
            switch (family) {
            case 0: text += Utf8Char(); break;
            case 1: text += Cp932Char(); break;
            case 2: text += Next(2) ? Utf8Char() : Cp932Char(); break;
            default: text += Next(6) == 0 ? Odd() : family == 3 ? Utf8Char() : Cp932Char(); break;
            }
        }
        return text;
    }
    unsigned Next(unsigned n) { return rng_() % n; }

private:
    std::string Utf8Char()
    {
        static const char32_t picks[] = {
            0x80, 0x9F, 0xA0, 0xE0, 0xE9, 0x7FF, 0x800, 0x2661, 0x25A0, 0x2460, 0x3000, 0x3040, 0x3041, 0x3042,
            0x30FF, 0x3100, 0x4E00, 0x53E4, 0x6C60, 0x8C9D, 0x9ED2, 0xD7FF, 0xE000, 0xF8FF, 0xFEFF, 0xFF76,
            0xFFFF, 0x10000, 0x1F600, 0x20BB7, 0x10FFFF};
        char32_t c;
        switch (Next(8)) {
        case 0: c = char32_t(0x20 + Next(0x5F)); break;
        case 1: c = char32_t(0x80 + Next(0x780)); break;
        case 2: c = char32_t(0x400 + Next(0x60)); break;  // Cyrillic
        case 3: c = char32_t(0x4E00 + Next(0x5200)); break;
        case 4: c = char32_t(0x800 + Next(0xD000)); break;
        case 5: c = char32_t(0x10000 + Next(0x100000)); break;
        default: c = picks[Next(std::size(picks))]; break;
        }
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xE000;
        return testsupport::Utf8FromCodePoints(std::u32string(1, c));
    }
    std::string Cp932Char()
    {
        static const char* const picks[] = {"\x85\x6E", "\xEB\x40", "\xFC\x4B", "\xFC\x4C", "\x81\xAC", "\x82\xA0",
                                            "\x83\x40", "\x87\x40", "\xF0\x40", "\xF9\xFC", "\xE0\x80", "\x9F\xFC"};
        switch (Next(6)) {
        case 0: return std::string(1, char(Next(3) ? 0x20 + Next(0x60) : 1 + Next(0x1F)));
        case 1: return std::string(1, char(0xA1 + Next(0x3F)));
        case 2: return picks[Next(std::size(picks))];
        default: {
            const unsigned lead = Next(2) ? 0x81 + Next(0x1F) : 0xE0 + Next(0x1D);
            unsigned trail = 0x40 + Next(0xBD);
            if (trail == 0x7F) trail = 0x80;
            return {char(lead), char(trail)};
        }
        }
    }
    // Bytes that break one reading or both: a byte neither has alone, a
    // lead byte without its trail, a UTF-8 form cut short, overlong,
    // a surrogate or above U+10FFFF, and their well-formed neighbours.
    std::string Odd()
    {
        static const char* const picks[] = {
            "\x80", "\xA0", "\xFD", "\xFE", "\xFF", "\xBF", "\x81 ", "\x82\r\n", "\x81\x7F", "\xE3\x81", "\xF0\x9F",
            "\xC0\xAF", "\xC1\xBF", "\xC2\x80", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF",
            "\xED\xA0\x80", "\xED\xBF\xBF", "\xEE\x80\x80", "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF",
            "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xEF\xBB\xBF"};
        if (Next(40) == 0) return std::string(1, '\0');
        return picks[Next(std::size(picks))];
    }

    std::mt19937 rng_{60};
};

// The judge against the rule over generated texts, whole and fed in pieces
// (cut anywhere, between a lead byte and its trail, inside a UTF-8 form,
// and byte by byte): after every piece it gives the kind of the bytes so
// far, a CP932 text tells its pairs without a character, and it gives up
// once, and only once, the bytes can be no text.
TEST(TextEncoding, JudgeFollowsTheRule)
{
    const EncodingRule rule;
    TextMaker maker;
    std::map<std::string, int> clauses;
    for (int n = 0; n < 4000; ++n) {
        const std::string text = maker.Make();
        const EncodingRule::Verdict want = rule.Judge(text);
        ++clauses[want.why];
        std::string shown;
        for (const char c : text) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X ", unsigned(static_cast<unsigned char>(c)));
            shown += hex;
        }
        SCOPED_TRACE(shown + "(" + want.why + ")");
        ASSERT_EQ(JudgeTextEncoding(text), want.kind);
        // Cut points: random ones, one inside a character, every byte.
        std::vector<size_t> cuts;
        for (unsigned k = maker.Next(4); k > 0; --k) cuts.push_back(maker.Next(unsigned(text.size()) + 1));
        std::vector<size_t> inside = EncodingRule::ReadCp932(text).inside;
        const std::vector<size_t> inUtf8 = EncodingRule::ReadUtf8(text).inside;
        inside.insert(inside.end(), inUtf8.begin(), inUtf8.end());
        if (!inside.empty()) cuts.push_back(inside[maker.Next(unsigned(inside.size()))]);
        std::sort(cuts.begin(), cuts.end());
        std::vector<size_t> everyByte(text.size());
        std::iota(everyByte.begin(), everyByte.end(), size_t(1));
        for (const std::vector<size_t>* pieces : {&cuts, &everyByte}) {
            CTextEncodingJudge judge;
            size_t fed = 0;
            std::vector<size_t> ends = *pieces;
            ends.push_back(text.size());
            for (const size_t end : ends) {
                judge.Feed(text.data() + fed, end - fed);
                fed = end;
                const std::string_view so_far(text.data(), fed);
                const EncodingRule::Verdict verdict = rule.Judge(so_far);
                ASSERT_EQ(judge.Result(), verdict.kind) << "after " << fed << " bytes: " << verdict.why;
                if (verdict.kind == kTextCp932) {
                    ASSERT_EQ(judge.UnheldPairs(), verdict.unheldPairs) << "after " << fed << " bytes";
                }
                ASSERT_EQ(judge.NoText(), rule.Hopeless(so_far)) << "after " << fed << " bytes";
            }
        }
    }
    // Every clause decided some texts alone (the mark never does: its EF BB
    // is a pair CP932 has no character for).
    std::string seen;
    for (const auto& [why, count] : clauses) seen += why + ": " + std::to_string(count) + "\n";
    for (const char* why : {"a NUL", "the mark before no UTF-8", "both, UTF-8 by the mark and a pair without a character",
                            "both, UTF-8 by a four-byte character", "both, UTF-8 by a kana",
                            "both, UTF-8 by a pair without a character",
                            "both, UTF-8 by a long form, every character held", "both, CP932", "UTF-8 only",
                            "CP932 only", "ASCII", "neither"}) {
        EXPECT_GT(clauses[why], 0) << why << "\n" << seen;
    }
}

TEST(TextEncoding, Utf8ToCp932)
{
    const struct {
        std::string utf8;
        const char* cp932;
        bool held;
    } cases[] = {
        {U8(u8"古池や abc"), "古池や abc", true},
        {U8(u8"ｶﾞ"), "\xB6\xDE", true},
        {U8(u8"\uE000"), "\xF0\x40", true},
        {U8(u8"①ⅰ"), "\x87\x40\xFA\x40", true},
        {U8(u8"𠮷野家"), "〓野家", false},
        {U8(u8"恋♡😀"), "恋〓〓", false},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(Utf8ToCp932Text(c.utf8, out), c.held) << c.cp932;
        EXPECT_EQ(out, c.cp932);
    }
}

class TextLineReaderTest : public testsupport::TempDirTest {
protected:
    // Every line of a file read with the given limit: its text and whether
    // it held characters CP932 lacks (a trailing "!"), or the code.
    std::vector<std::string> Lines(const std::string& bytes, int32_t max, int32_t* kind)
    {
        dir.write("f.txt", bytes);
        CTextLineReader reader;
        EXPECT_EQ(reader.Open(dir.file("f.txt").c_str()), 1);
        *kind = reader.Encoding();
        std::vector<std::string> out;
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<std::string> lines;
            std::vector<char> buffer(size_t(max) + 1);
            for (;;) {
                bool unheld = true;
                const int32_t r = reader.ReadLine(buffer.data(), max, &unheld);
                if (r == 0) break;
                if (r < 0) {
                    lines.push_back("code " + std::to_string(r));
                    break;
                }
                EXPECT_EQ(size_t(r - 1), std::strlen(buffer.data()));
                lines.push_back(std::string(buffer.data()) + (unheld ? "!" : ""));
            }
            if (pass == 1) {
                EXPECT_EQ(lines, out) << "the same again after a rewind";
            }
            out = lines;
            reader.Rewind();
        }
        return out;
    }
};

TEST_F(TextLineReaderTest, LinesInCp932)
{
    const struct {
        const char* what;
        std::string bytes;
        int32_t max;
        int32_t kind;
        std::vector<std::string> lines;
    } cases[] = {
        {"CP932 as it is", "古池や,\"a\r\nb\"\r\n芭蕉\n", 100, kTextCp932, {"古池や,\"a\r\nb\"", "芭蕉"}},
        {"UTF-8", U8(u8"古池や,\"a\r\nb\"\r\n芭蕉\n"), 100, kTextUtf8, {"古池や,\"a\r\nb\"", "芭蕉"}},
        {"UTF-8 with a byte-order mark", U8(u8"\uFEFF俳句,作者\r\n古池や,芭蕉"), 100, kTextUtf8,
         {"俳句,作者", "古池や,芭蕉"}},
        {"a character CP932 lacks", U8(u8"\uFEFFa\r\n𠮷野家\r\nb"), 100, kTextUtf8, {"a", "〓野家!", "b"}},
        {"the same without a mark", U8(u8"a\r\n𠮷野家\r\nb"), 100, kTextUtf8, {"a", "〓野家!", "b"}},
        {"half-width kana pairs", "\xCE\xBC,\xD0\xBF\r\n\xC3\xBD", 100, kTextCp932, {"ﾎｼ,ﾐｿ", "ﾃｽ"}},
        {"UTF-8 Japanese that is CP932 bytes too", U8(u8"あい\r\nう"), 100, kTextUtf8, {"あい", "う"}},
        {"the limit counts CP932 bytes", U8(u8"あいう\r\nｱｲｳｴｵｶ\r\n"), 6, kTextUtf8, {"あいう", "ｱｲｳｴｵｶ"}},
        {"a longer line", U8(u8"あいう\r\nあいうえ\r\n"), 6, kTextUtf8, {"あいう", "code -2"}},
        {"no text", std::string("a\0b\r\n", 5), 100, kTextNotText, {}},
        // CR and no LF anywhere: CR ends a line outside quotes.
        {"lines ended by CR", "古池や,芭蕉\r閑さや,\"一\r二\"\r\r", 100, kTextCp932,
         {"古池や,芭蕉", "閑さや,\"一\r二\"", ""}},
        {"UTF-8 lines ended by CR", U8(u8"\uFEFF古池や\r芭蕉"), 100, kTextUtf8, {"古池や", "芭蕉"}},
        {"lines ended by CR, a quote open at the end", "a\r\"b\r", 100, kTextCp932, {"a", "\"b\r"}},
        {"lines ended by CR and the limit", "abcd\rabcdefg\r", 6, kTextCp932, {"abcd", "code -2"}},
        {"a CR alone", "\r", 100, kTextCp932, {""}},
        // With an LF the lines end there; a lone CR at the very end of the
        // file goes, outside quotes.
        {"a lone CR inside a line", "a\rb\nc", 100, kTextCp932, {"a\rb", "c"}},
        {"a bare CR ends an LF file", "a\nb\r", 100, kTextCp932, {"a", "b"}},
        {"a bare CR ends a CR LF file", "a\r\nb,\"c\r\nd\"\r", 100, kTextCp932, {"a", "b,\"c\r\nd\""}},
        {"a bare CR ends a UTF-8 file", U8(u8"古池や\n芭蕉\r"), 100, kTextUtf8, {"古池や", "芭蕉"}},
        {"two CRs end an LF file", "a\nb\r\r", 100, kTextCp932, {"a", "b\r"}},
        {"a CR inside a quote open at the end", "a\n\"b\r", 100, kTextCp932, {"a", "\"b\r"}},
        {"a CR before the last CR LF", "a\r\r\n", 100, kTextCp932, {"a\r"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t kind = 99;
        EXPECT_EQ(Lines(c.bytes, c.max, &kind), c.lines);
        EXPECT_EQ(kind, c.kind);
    }
    CTextLineReader reader;
    EXPECT_EQ(reader.Open(dir.file("missing.txt").c_str()), 0);
    char buffer[8];
    EXPECT_EQ(reader.ReadLine(buffer, 7), 0);
}

// The shared cases as lines, and the generated UTF-8 files: each judged
// UTF-8 and its line flagged for the character CP932 lacks, also those
// whose bytes pass the CP932 ranges.
TEST_F(TextLineReaderTest, SharedCasesAndGeneratedFiles)
{
    for (const testsupport::EncodingCase& c : testsupport::SharedEncodingCases()) {
        SCOPED_TRACE(c.what);
        int32_t kind = 99;
        const std::vector<std::string> lines = Lines(c.bytes, 100, &kind);
        EXPECT_EQ(kind, c.kind);
        std::vector<std::string> want;
        for (const testsupport::EncodingLine& line : c.lines) want.push_back(line.text + (line.unheld ? "!" : ""));
        EXPECT_EQ(lines, want);
    }
    int alsoCp932 = 0;
    const std::vector<std::string> files = testsupport::GeneratedUtf8Lines();
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        if (Cp932Ranges(file)) ++alsoCp932;
        int32_t kind = 99;
        const std::vector<std::string> lines = Lines(file, 200, &kind);
        EXPECT_EQ(kind, kTextUtf8);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].back(), '!');
    }
    EXPECT_GT(alsoCp932, int(files.size()) / 2) << "of " << files.size();
}

// Generated one- and three-line files of accented Latin and of Cyrillic
// words in UTF-8 without a mark. Those whose CP932 reading iconv cannot
// read (a byte out of the ranges, or a pair it has no character for) are
// UTF-8, their lines converted (a character CP932 lacks flagged); the
// others, whose CP932 reading is all CP932 characters, stay CP932 and are
// read as they are (the rule's price).
TEST_F(TextLineReaderTest, GeneratedAccentedLatinAndCyrillicFiles)
{
    iconv_t cd = iconv_open("UTF-16LE", "CP932");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    auto iconvReads = [&](const std::string& s) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        std::string out(4 * s.size() + 4, '\0');
        char* in = const_cast<char*>(s.data());
        size_t left = s.size(), room = out.size();
        char* dst = out.data();
        return iconv(cd, &in, &left, &dst, &room) != size_t(-1) && left == 0;
    };
    const struct {
        const char* what;
        const std::vector<std::u32string>* words;
    } kinds[] = {
        {"accented Latin", &testsupport::AccentedLatinWords()},
        {"Cyrillic", &testsupport::CyrillicWords()},
    };
    for (const auto& k : kinds) {
        for (const int lineCount : {1, 3}) {
            int outside = 0, clause = 0, price = 0;
            uint32_t seed = 1;
            for (int n = 0; n < 150; ++n) {
                std::string file;
                std::vector<std::string> want;
                for (int i = 0; i < lineCount; ++i) {
                    const std::string line = testsupport::WordLine(*k.words, seed);
                    file += line + "\r\n";
                    want.push_back(line);
                }
                SCOPED_TRACE(std::string(k.what) + ": " + file);
                const bool readsAsCp932 = iconvReads(file);
                (!Cp932Ranges(file) ? outside : readsAsCp932 ? price : clause)++;
                for (std::string& line : want) {
                    std::string cp932 = line;
                    if (!readsAsCp932) {
                        const bool held = Utf8ToCp932Text(line, cp932);
                        if (!held) cp932 += "!";
                    }
                    line = cp932;
                }
                int32_t kind = 99;
                EXPECT_EQ(Lines(file, 200, &kind), want);
                EXPECT_EQ(kind, readsAsCp932 ? kTextCp932 : kTextUtf8);
            }
            // Files of each group; the price is met in one-line files.
            EXPECT_GT(clause, 0) << k.what << ", " << lineCount << " lines";
            if (lineCount == 1) {
                EXPECT_GT(price, 0) << k.what;
            }
        }
    }
    iconv_close(cd);
}

// A CP932 file whose only pair without a character lies around the end of
// a read of the judge (16 KiB): that line, and only that one, is flagged.
TEST_F(TextLineReaderTest, UnheldPairAtTheEndOfARead)
{
    for (const size_t at : {size_t(16382), size_t(16383), size_t(16384), size_t(32767)}) {
        SCOPED_TRACE(at);
        int32_t line = 0;
        const std::string file = testsupport::Cp932FileWithUnheldPairAt(at, &line);
        ASSERT_EQ(file.substr(at, 2), "\x85\x6E");
        int32_t kind = 99;
        const std::vector<std::string> lines = Lines(file, 100, &kind);
        EXPECT_EQ(kind, kTextCp932);
        ASSERT_GT(lines.size(), size_t(line));
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i + 1 == size_t(line)) {
                EXPECT_EQ(lines[i], "蛙〓,芭蕉!");
            } else {
                EXPECT_NE(lines[i].back(), '!') << "line " << i + 1;
            }
        }
    }
}

// A later reading takes the kind an earlier one judged, the line ends and
// the pairs without a character included, and does not judge the file
// again.
TEST_F(TextLineReaderTest, KnownKindIsTaken)
{
    dir.write("f.txt", "a\rb\r");
    CTextLineReader reader;
    ASSERT_EQ(reader.Open(dir.file("f.txt").c_str()), 1);
    const TextFileKind judged = reader.Kind();
    EXPECT_EQ(judged.encoding, kTextCp932);
    EXPECT_TRUE(judged.crLines);
    auto lines = [&](const TextFileKind& kind) {
        CTextLineReader again;
        EXPECT_EQ(again.Open(dir.file("f.txt").c_str(), kind), 1);
        std::vector<std::string> out;
        char buffer[16];
        while (again.ReadLine(buffer, 15) > 0) out.push_back(buffer);
        return out;
    };
    EXPECT_EQ(lines(judged), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(lines(TextFileKind{kTextCp932, false}), (std::vector<std::string>{"a\rb"}));
    EXPECT_EQ(lines(TextFileKind{kTextNotText, true}), std::vector<std::string>{});

    // That the file holds a pair CP932 has no character for is part of
    // its kind: a later reading gives it as "〓" too.
    dir.write("f.txt", "a\x85\x6E\r\nb");
    ASSERT_EQ(reader.Open(dir.file("f.txt").c_str()), 1);
    EXPECT_EQ(reader.Kind().encoding, kTextCp932);
    EXPECT_TRUE(reader.Kind().unheldPairs);
    EXPECT_EQ(lines(reader.Kind()), (std::vector<std::string>{"a〓", "b"}));
}

}  // namespace
