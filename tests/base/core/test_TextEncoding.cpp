// The encoding of a text file: the judge over a table of byte texts (also
// fed in every split into two pieces), checked against iconv's CP932 for
// every one- and two-byte code; the UTF-8 to CP932 conversion; the line
// reader over UTF-8 (with and without a byte-order mark), CP932 (a pair
// without a character given as "〓"), files that are no text, lines ended
// by CR alone and a bare CR at the end, generated accented-Latin and
// Cyrillic files; a kind handed to a later reading.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/core/TextEncoding.h"
#include "support/TempDir.h"
#include "support/TextEncodingCases.h"

namespace {

std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// Whether every byte is CP932 by its lead and trail ranges.
bool Cp932Ranges(const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned c = static_cast<unsigned char>(bytes[i]);
        if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
            if (++i == bytes.size()) return false;
            const unsigned t = static_cast<unsigned char>(bytes[i]);
            if (t < 0x40 || t > 0xFC || t == 0x7F) return false;
        } else if (c == 0x80 || c == 0xA0 || c > 0xFC) {
            return false;
        }
    }
    return true;
}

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
