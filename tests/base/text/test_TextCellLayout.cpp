// Layout of the text-cell engine: parsing, tags, line ends, joined voiced
// marks, wrapping, placement, alignment and spacing, as one table of cases.
// No font or painter is involved.
#include "base/text/LayoutBrushes.h"
#include "base/text/TextCellLayout.h"

#include "base/core/SjisText.h"
#include "base/core/SortedArray.h"
#include "base/core/ZfvTable.h"
#include "platform/text/qt/QtText.h"

#include <gtest/gtest.h>

#include <QString>
#include <cstring>
#include <sstream>

namespace {

// Runs a table of texts and settings through the layout engine and compares the stored lines,
// written out as one string, with the expected string. For each case a fresh CTextCellLayout gets
// its properties, Layout fills a CZfvTable with one binary record per line, and dump decodes those
// records. Further tests call the parsing and placing steps by themselves, check character widths
// in EUC-JP, and check how properties are stored and copied. The code page and the brush cache are
// shared by the whole process, so the tests that change them put them back.
std::string sj(const char16_t* s) { return qToCp932(QString::fromUtf16(s)); }

// One line per "|": "{end units} cell cell ...", a cell as text@x,y with
// "=" for 2 units, "v" for the vertical font and #c #b #i #m for tag values.
std::string dump(CZfvTable& lines)
{
    std::ostringstream out;
    int32_t count = 0;
    uint32_t last = 0;
    lines.GetCounts(&last, &count);
    // Lines must sit under the keys 0 to count - 1 without a gap. A stray record under another key
    // raises the count, and a Get in this loop then finds nothing.
    for (uint32_t k = 0; k < static_cast<uint32_t>(count); ++k) {
        int32_t found = 0;
        const char* v = lines.Get(k, &found);
        EXPECT_TRUE(found) << "line " << k;
        if (!found) break;
        TextLineHeader h;
        // The record is plain bytes, so it is copied into the struct; a cast pointer could be
        // misaligned.
        std::memcpy(&h, v, sizeof h);
        // A record is an 8-byte header, 32 bytes per cell and one more cell that closes the line.
        // Three characters make 8 + 32 * 4 = 136 bytes.
        EXPECT_EQ(lines.GetSize(k), static_cast<int32_t>(8 + 32 * (h.cellCount + 1)));
        TextCell end;
        std::memcpy(&end, v + 8 + 32 * h.cellCount, sizeof end);
        if (k) out << " | ";
        // The closing cell holds no text. Its byteCount tells how the line ended: 9 at a line
        // break, 8 where wrapping cut it, 0 for the last line.
        out << "{" << int(end.byteCount) << " " << h.units << "}";
        for (uint32_t i = 0; i < h.cellCount; ++i) {
            TextCell c;
            std::memcpy(&c, v + 8 + 32 * i, sizeof c);
            // The length comes from byteCount, which is 2 both for a full-width character and for
            // a half-width kana joined with its voiced mark.
            QString t = qFromCp932(std::string_view(c.text, c.byteCount));
            out << " " << t.toStdString() << "@" << c.x << "," << c.y;
            if (c.units == 2) out << "=";
            if (c.verticalFont) out << "v";
            // -1 means no colour was set. Red sits in the low byte, the reverse of the tag's
            // digits: the tag 102030 is stored as 302010, and FF0000 prints as ff. Switching back
            // to decimal matters, because the coordinates of the next cell go through the same
            // stream.
            if (c.textColor != -1) out << "#c" << std::hex << c.textColor << std::dec;
            if (c.background != -1) out << "#b" << std::hex << c.background << std::dec;
            // Icons use 0 for none, whereas marks use -1, so a mark numbered 0 would still be
            // printed.
            if (c.icon != 0) out << "#i" << c.icon;
            if (c.mark != -1) out << "#m" << std::hex << c.mark << std::dec;
        }
    }
    return out.str();
}

// One row of the table: the settings, the code Layout must return and the lines it must leave
// behind. The lines are compared after a failure too. A wrap that fails (1 or 4) stores nothing,
// while a failed placing step leaves the parsed lines with whatever positions were set before it.
struct Case {
    const char* name;
    const char16_t* text;  // nullptr: a NULL text
    // Direction 1 is vertical. Parser 0 keeps everything on one line, 1 breaks at line ends, 2
    // also wraps. Alignments run 0 start, 1 centre, 2 end, 3 justified. Centring "ab" in 60 gives
    // (60 - 12) / 2 = 24 for the first cell. Justifying spreads the starts between 0 and the
    // length less one full width: three characters in 49 step by 37 / 2, giving 0, 18 and 37.
    int direction, parser, along, across;
    // Wrapping measures w in half-width units for rows but h in whole pitches for columns: 60 at
    // half 6 holds five full-width characters, and 36 at pitch 12 holds three characters of either
    // width.
    int w, h;
    // Character spacing counts per unit in a row, so with 2 a full-width character advances 12 + 4
    // = 16. In a column it counts once per character: pitch 12 and spacing 5 give 17. Wrapping
    // leaves it out of the sum, so a spaced line may run past the box.
    int pitch, half, charSpacing, lineSpacing;
    // 0 is success; otherwise the number names the step that failed. Rows use 1 for wrapping, 2
    // for placing along the line and 3 for placing across; columns use 4, 5 and 6 in the same
    // order.
    int result;
    const char16_t* expect;  // dump(), UTF-16 for readability
};

// Defaults of the engine: pitch 12, half 6 (full 12), no spacing.
const Case kCases[] = {
    // Empty texts give one empty line in every mode.
    {"null text", nullptr, 0, 2, 0, 0, 60, 12, 12, 6, 0, 0, 0, u"{0 0}"},
    {"empty vertical", u"", 1, 2, 0, 0, 60, 60, 12, 6, 0, 0, 0, u"{0 0}"},
    {"empty in a box too small", u"", 0, 2, 0, 0, 3, 12, 12, 6, 0, 0, 2, u"{0 0}"},
    // Line ends.
    {"mode 1 abc CR LF", u"abc\r\n", 0, 1, 0, 0, 60, 60, 12, 6, 0, 0, 0,
     u"{9 3} a@0,0 b@6,0 c@12,0 | {0 0}"},
    {"mode 0 joins lines", u"a\r\nb", 0, 0, 0, 0, 60, 60, 12, 6, 0, 0, 0, u"{0 2} a@0,0 b@6,0"},
    {"lone CR and LF", u"a\rb\nc", 0, 1, 0, 0, 60, 60, 12, 6, 0, 0, 0,
     u"{9 1} a@0,0 | {9 1} b@0,12 | {0 1} c@0,24"},
    {"control bytes skipped", u"a\tb\x01" u"c", 0, 0, 0, 0, 60, 12, 12, 6, 0, 0, 0,
     u"{0 3} a@0,0 b@6,0 c@12,0"},
    // Wrapping.
    {"5 full-width per 60 at half 6", u"あいうえおかきくけこさ", 0, 2, 0, 0, 60, 60, 12, 6, 0, 0, 0,
     u"{8 10} あ@0,0=v い@12,0=v う@24,0=v え@36,0=v お@48,0=v"
     u" | {8 10} か@0,12=v き@12,12=v く@24,12=v け@36,12=v こ@48,12=v | {0 2} さ@0,24=v"},
    {"wrap at a line break then by width", u"ab\r\nあいう", 0, 2, 0, 0, 24, 60, 12, 6, 0, 0, 0,
     u"{9 2} a@0,0 b@6,0 | {8 4} あ@0,12=v い@12,12=v | {0 2} う@0,24=v"},
    {"wrap ignores character spacing", u"abcd", 0, 2, 0, 0, 24, 24, 12, 6, 3, 0, 0,
     u"{0 4} a@0,0 b@9,0 c@18,0 d@27,0"},
    {"voiced mark joins after the cost", u"ｶﾞｶﾞｶﾞ", 0, 2, 0, 0, 12, 60, 12, 6, 0, 0, 0,
     u"{8 4} ｶﾞ@0,0= ｶﾞ@12,0= | {0 2} ｶﾞ@0,12="},
    {"full width wider than the line stands alone", u"あい", 0, 2, 0, 0, 8, 60, 12, 6, 0, 0, 0,
     u"{8 2} あ@0,0=v | {0 2} い@0,12=v"},
    {"justified wraps one unit per character", u"あいうab", 0, 2, 3, 0, 36, 60, 12, 6, 0, 0, 0,
     u"{8 6} あ@0,0=v い@12,0=v う@24,0=v | {0 2} a@0,12 b@24,12"},
    // Alignment along a row.
    {"centre", u"ab", 0, 0, 1, 0, 60, 12, 12, 6, 0, 0, 0, u"{0 2} a@24,0 b@30,0"},
    {"end", u"ab", 0, 0, 2, 0, 60, 12, 12, 6, 0, 0, 0, u"{0 2} a@48,0 b@54,0"},
    {"centred text longer than the box starts at 0", u"あいうえおかき", 0, 0, 1, 0, 60, 12, 12, 6,
     0, 0, 0, u"{0 14} あ@0,0=v い@12,0=v う@24,0=v え@36,0=v お@48,0=v か@60,0=v き@72,0=v"},
    {"centre with spacing", u"ab", 0, 0, 1, 0, 60, 12, 12, 6, 2, 0, 0, u"{0 2} a@23,0 b@31,0"},
    {"centre drops half of an odd remainder", u"abc", 0, 0, 1, 0, 61, 12, 12, 6, 0, 0, 0,
     u"{0 3} a@21,0 b@27,0 c@33,0"},
    {"vertical centre down, odd remainder", u"あ", 1, 2, 1, 0, 60, 61, 12, 6, 0, 0, 0, u"{0 2} あ@0,24=v"},
    {"character spacing per unit", u"aあb", 0, 0, 0, 0, 60, 12, 12, 6, 2, 0, 0,
     u"{0 4} a@0,0 あ@8,0=v b@24,0"},
    {"justified row", u"abc", 0, 0, 3, 0, 60, 12, 12, 6, 0, 0, 0, u"{0 3} a@0,0 b@24,0 c@48,0"},
    {"justified single character", u"あ", 0, 0, 3, 0, 60, 12, 12, 6, 0, 0, 0, u"{0 2} あ@0,0=v"},
    {"justified uneven steps", u"abc", 0, 0, 3, 0, 49, 12, 12, 6, 0, 0, 0,
     u"{0 3} a@0,0 b@18,0 c@37,0"},
    // Rows.
    {"line spacing", u"a\nb", 0, 1, 0, 0, 60, 60, 12, 6, 0, 3, 0, u"{9 1} a@0,0 | {0 1} b@0,15"},
    {"rows centred", u"a\nb", 0, 1, 0, 1, 60, 60, 12, 6, 0, 0, 0, u"{9 1} a@0,18 | {0 1} b@0,30"},
    {"rows at the end", u"a\nb", 0, 1, 0, 2, 60, 60, 12, 6, 0, 0, 0, u"{9 1} a@0,36 | {0 1} b@0,48"},
    {"rows justified", u"a\nb\nc", 0, 1, 0, 3, 60, 60, 12, 6, 0, 0, 0,
     u"{9 1} a@0,0 | {9 1} b@0,24 | {0 1} c@0,48"},
    // Horizontal: turning characters keep one unit.
    {"horizontal parenthesis", u"(a)", 0, 0, 0, 0, 60, 12, 12, 6, 0, 0, 0,
     u"{0 3} (@0,0v a@6,0 )@12,0v"},
    {"horizontal joined mark", u"ﾊﾟa", 0, 0, 0, 0, 60, 12, 12, 6, 0, 0, 0, u"{0 3} ﾊﾟ@0,0= a@12,0"},
    // Vertical text.
    {"vertical parenthesis and Latin nudge", u"(a)", 1, 2, 0, 0, 60, 60, 12, 6, 0, 0, 0,
     u"{0 5} (@0,0=v a@4,12 )@0,24=v"},
    {"vertical half-width kana turn", u"ｰｱ｢", 1, 2, 0, 0, 60, 60, 12, 6, 0, 0, 0,
     u"{0 5} ｰ@0,0=v ｱ@4,12 ｢@0,24=v"},
    {"vertical joined mark spans the column", u"ｶﾞ", 1, 2, 0, 0, 60, 60, 12, 6, 0, 0, 0,
     u"{0 2} ｶﾞ@0,0="},
    {"vertical wrap by pitch", u"あいうえ", 1, 2, 0, 0, 60, 36, 12, 6, 0, 0, 0,
     u"{8 6} あ@0,0=v い@0,12=v う@0,24=v | {0 2} え@12,0=v"},
    {"vertical wrap one unit per character", u"abcd", 1, 2, 0, 0, 60, 36, 12, 6, 0, 0, 0,
     u"{8 3} a@4,0 b@4,12 c@4,24 | {0 1} d@16,0"},
    {"vertical character spacing", u"あい", 1, 2, 0, 0, 60, 60, 12, 6, 5, 0, 0,
     u"{0 4} あ@0,0=v い@0,17=v"},
    {"vertical line spacing", u"あ\nい", 1, 2, 0, 0, 60, 60, 12, 6, 0, 4, 0,
     u"{9 2} あ@0,0=v | {0 2} い@16,0=v"},
    {"vertical centre down", u"あ", 1, 2, 1, 0, 60, 60, 12, 6, 0, 0, 0, u"{0 2} あ@0,24=v"},
    {"vertical end down", u"あい", 1, 2, 2, 0, 60, 60, 12, 6, 0, 0, 0, u"{0 4} あ@0,36=v い@0,48=v"},
    {"vertical justified down", u"あいう", 1, 2, 3, 0, 60, 60, 12, 6, 0, 0, 0,
     u"{0 6} あ@0,0=v い@0,24=v う@0,48=v"},
    {"vertical columns at the far side", u"あ\nい", 1, 2, 0, 2, 60, 60, 12, 6, 0, 0, 0,
     u"{9 2} あ@36,0=v | {0 2} い@48,0=v"},
    {"vertical columns centred", u"あ\nい", 1, 2, 0, 1, 60, 60, 12, 6, 0, 0, 0,
     u"{9 2} あ@18,0=v | {0 2} い@30,0=v"},
    {"vertical columns justified with nudge", u"あ\nb\nう", 1, 2, 0, 3, 60, 60, 12, 6, 0, 0, 0,
     u"{9 2} あ@0,0=v | {9 1} b@28,0 | {0 2} う@48,0=v"},
    {"nudge follows the full width", u"a", 1, 2, 0, 0, 60, 60, 20, 10, 0, 0, 0, u"{0 1} a@6,0"},
    // Tags.
    {"text colour and back", u"#!T:FF0000a#!T:-xxxxxb", 0, 0, 0, 0, 60, 12, 12, 6, 0, 0, 0,
     u"{0 2} a@0,0#cff b@6,0"},
    {"background colour", u"#!B:00FF80a#!B:-12345b", 0, 0, 0, 0, 60, 12, 12, 6, 0, 0, 0,
     u"{0 2} a@0,0#b80ff00 b@6,0"},
    {"colour over lines", u"#!T:102030a\nb", 0, 1, 0, 0, 60, 60, 12, 6, 0, 0, 0,
     u"{9 1} a@0,0#c302010 | {0 1} b@0,12#c302010"},
    {"malformed colour digits", u"#!T:FFxx00a", 0, 0, 0, 0, 60, 12, 12, 6, 0, 0, 0,
     u"{0 1} a@0,0#c0"},
    {"mark run", u"#!Z:12ABab#!Z:-...c", 0, 0, 0, 0, 60, 12, 12, 6, 0, 0, 0,
     u"{0 3} a@0,0#m12ab b@6,0#m12ab c@12,0"},
    {"icon on the next cell only", u"#!I:00000002あb", 0, 0, 0, 0, 60, 12, 12, 6, 0, 0, 0,
     u"{0 3} あ@0,0=v#i2 b@12,0"},
    {"icon digits stop at a non-digit", u"#!I:1g000000a", 0, 0, 0, 0, 60, 12, 12, 6, 0, 0, 0,
     u"{0 1} a@0,0#i1"},
    {"short tag is text", u"#!Z:12", 0, 0, 0, 0, 60, 12, 12, 6, 0, 0, 0,
     u"{0 6} #@0,0 !@6,0 Z@12,0 :@18,0 1@24,0 2@30,0"},
    {"tag consumed whatever it holds", u"#!T:-\r\nxyzうa", 0, 1, 0, 0, 60, 12, 12, 6, 0, 0, 0,
     u"{0 3} う@0,0=v a@12,0"},
    // Failures, by step.
    {"horizontal wrap below one unit", u"abc", 0, 2, 0, 0, 5, 60, 12, 6, 0, 0, 1, u""},
    {"horizontal row width 0", u"abc", 0, 0, 0, 0, 0, 60, 12, 6, 0, 0, 2, u"{0 3} a@0,0 b@0,0 c@0,0"},
    {"horizontal alignment along 4", u"abc", 0, 0, 4, 0, 60, 60, 12, 6, 0, 0, 2,
     u"{0 3} a@0,0 b@0,0 c@0,0"},
    {"horizontal height below the pitch", u"abc", 0, 2, 0, 0, 60, 11, 12, 6, 0, 0, 3,
     u"{0 3} a@0,0 b@6,0 c@12,0"},
    {"horizontal alignment across -1", u"a", 0, 2, 0, -1, 60, 60, 12, 6, 0, 0, 3, u"{0 1} a@0,0"},
    {"vertical wrap below the pitch", u"abc", 1, 2, 0, 0, 60, 11, 12, 6, 0, 0, 4, u""},
    {"vertical column below the pitch", u"abc", 1, 1, 0, 0, 60, 11, 12, 6, 0, 0, 5,
     u"{0 3} a@0,0 b@0,0 c@0,0"},
    {"vertical width below the full width", u"あ", 1, 2, 0, 0, 11, 60, 12, 6, 0, 0, 6,
     u"{0 2} あ@0,0=v"},
    {"vertical alignment across 5", u"あ", 1, 2, 0, 5, 60, 60, 12, 6, 0, 0, 6, u"{0 2} あ@0,0=v"},
};

}  // namespace

TEST(TextCellLayout, CasesTable)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CTextCellLayout lay;
        lay.SetProperty(kLayDirection, c.direction);
        lay.SetProperty(kLayParser, c.parser);
        lay.SetProperty(kLayAlignAlong, c.along);
        lay.SetProperty(kLayAlignAcross, c.across);
        lay.SetProperty(kLayPitch, c.pitch);
        lay.SetProperty(kLayHalfWidth, c.half);
        lay.SetProperty(kLayCharSpacing, c.charSpacing);
        lay.SetProperty(kLayLineSpacing, c.lineSpacing);
        LayoutRect box{10, 20, 10 + c.w, 20 + c.h};  // only the extent counts
        lay.SetProperty(kLayBox, &box);
        CZfvTable lines(1000, 100000);
        // Layout has to empty the table first. If this record survived, a one-line result would
        // count 2, and dump would look for key 1 in vain.
        lines.SetString(77, "left over from an earlier text");
        std::string text = c.text ? sj(c.text) : std::string();
        // A null text goes in as a real null pointer, not as an empty string, since the two are
        // separate cases.
        EXPECT_EQ(lay.Layout(&lines, c.text ? text.c_str() : nullptr), c.result);
        EXPECT_EQ(dump(lines), QString::fromUtf16(c.expect).toStdString());
    }
}

TEST(TextCellLayout, ParsersDirectly)
{
    CTextCellLayout lay;
    CZfvTable lines(1000, 100000);
    // Wrapping needs a length of at least one unit, but an empty text never
    // looks at it.
    EXPECT_EQ(lay.ParseWrapped(&lines, "abc", 0, 0, 6, 0), 2);
    // Here the unit is 0 and the length is fine; the next call has a length of 5 against a unit of
    // 6. Both get the parser's own code 2, which differs from the 1 that Layout returns for the
    // same 5 against 6.
    EXPECT_EQ(lay.ParseWrapped(&lines, "abc", 0, 12, 0, 0), 2);
    EXPECT_EQ(lay.ParseWrapped(&lines, "abc", 0, 5, 6, 0), 2);
    // The table is emptied by hand, because a step called directly is not preceded by the clearing
    // that Layout does.
    lines.Reset();
    EXPECT_EQ(lay.ParseWrapped(&lines, "", 0, 0, 0, 0), 0);
    EXPECT_EQ(dump(lines), "{0 0}");
    // A lone lead byte at the end is one half-width character, never more.
    lines.Reset();
    // 0x82 asks for a second byte, but the terminator comes next. Taking that as the second byte
    // would carry the parser past the end of the string. The two cells expected below are "a" and
    // the lone byte.
    EXPECT_EQ(lay.ParseSingleLine(&lines, "a\x82", 0), 0);
    int32_t count = 0;
    lines.GetCounts(nullptr, &count);
    EXPECT_EQ(count, 1);
    TextLineHeader h;
    std::memcpy(&h, lines.Get(0), sizeof h);
    EXPECT_EQ(h.cellCount, 2u);
    // Placement steps refuse a length below one unit.
    EXPECT_EQ(lay.PlaceRowCells(&lines, 5, 6, 0, 0), 1);
    // The placing steps work on the line left by the parse above. Their own failure code is 1, not
    // the step number that Layout reports.
    EXPECT_EQ(lay.PlaceRows(&lines, 0, 12, 0, 0), 1);
    EXPECT_EQ(lay.PlaceColumnCells(&lines, 12, 0, 0, 0), 1);
    // 12 against 12 passes: room for exactly one unit is enough.
    EXPECT_EQ(lay.PlaceColumns(&lines, 12, 12, 0, 3), 0);
}

TEST(TextCellLayout, EucJpHalfWidthKana)
{
    SetCodePage(1);
    CTextCellLayout lay;
    lay.SetProperty(kLayParser, 0);
    LayoutRect box{0, 0, 60, 12};
    lay.SetProperty(kLayBox, &box);
    CZfvTable lines(1000, 100000);
    // EUC-JP ｶ (8E B6) is one half-width cell of two bytes; あ (A4 A2) full width.
    EXPECT_EQ(lay.Layout(&lines, "\x8E\xB6\xA4\xA2" "a"), 0);
    // Put back before the first ASSERT, which would leave the test on failure and hand the changed
    // code page to later tests.
    SetCodePage(0);
    TextLineHeader h;
    std::memcpy(&h, lines.Get(0), sizeof h);
    ASSERT_EQ(h.cellCount, 3u);
    TextCell c[3];
    // The three cells lie back to back after the 8-byte header. The ASSERT on cellCount above
    // makes sure that many are there before they are copied.
    std::memcpy(c, lines.Get(0) + 8, sizeof c);
    EXPECT_EQ(c[0].byteCount, 2);
    // Two bytes but one unit: the width has to come from the kind of character, not from its byte
    // count.
    EXPECT_EQ(c[0].units, 1);
    EXPECT_EQ(c[1].units, 2);
    EXPECT_EQ(c[1].x, 6);
    // Each x is the sum of the widths before it: 6 for the kana, then 6 + 12 = 18. The units add
    // up to 1 + 2 + 1 = 4.
    EXPECT_EQ(c[2].x, 18);
    EXPECT_EQ(h.units, 4u);
}

TEST(TextCellLayout, Properties)
{
    CTextCellLayout lay;
    struct { int32_t id; intptr_t value; } defaults[] = {
        {kLayTextColor, 0}, {kLayShadowColor, 0x808080}, {kLayDirection, 0}, {kLayParser, 2},
        {kLayAlignAlong, 0}, {kLayAlignAcross, 0}, {kLayPitch, 12}, {kLayHalfWidth, 6},
        {kLayCharSpacing, 0}, {kLayLineSpacing, 0}, {kLayShadow, 0}, {kLayShadowX, 1},
        {kLayShadowY, 1}, {kLayDevice, 0}, {kLayHorizontalFont, 0}, {kLayVerticalFont, 0},
        {9, 0}, {27, 0},
    };
    for (auto d : defaults) EXPECT_EQ(lay.GetProperty(d.id), d.value) << d.id;
    EXPECT_EQ(lay.FullWidth(), 12);
    // Every number gets a value of its own, so two properties sharing one place would show up in
    // the second loop.
    for (int32_t id = 13; id <= 26; ++id) {
        // This property takes the address of a rectangle, so a made-up number would be read as a
        // pointer.
        if (id == kLayBox) continue;
        lay.SetProperty(id, 100 + id);
    }
    for (int32_t id = 13; id <= 26; ++id) {
        if (id != kLayBox) {
            EXPECT_EQ(lay.GetProperty(id), 100 + id) << id;
        }
    }
    EXPECT_EQ(lay.FullWidth(), 242);  // twice the half width (id 21)
    lay.SetProperty(5, 99);           // ignored
    // A null pointer given to a colour changes nothing: the 100 + 13 from the loop still stands.
    lay.SetProperty(kLayTextColor, nullptr);
    EXPECT_EQ(lay.GetProperty(kLayTextColor), 113);
    LayoutRect r{1, 2, 3, 4};
    lay.SetProperty(kLayBox, &r);
    r.left = 50;  // copied, not referenced
    // The property reads back as the address of the engine's own rectangle, so it is good only
    // while lay exists.
    auto* stored = reinterpret_cast<const LayoutRect*>(lay.GetProperty(kLayBox));
    EXPECT_EQ(stored, &lay.Box());
    EXPECT_EQ(stored->left, 1);
    EXPECT_EQ(stored->bottom, 4);
    // A copy is a whole value.
    CTextCellLayout copy = lay;
    // Character spacing has the number 22, so the loop above left 122 in it.
    EXPECT_EQ(copy.GetProperty(kLayCharSpacing), 122);
    EXPECT_EQ(copy.Box().right, 3);
}

TEST(LayoutBrushes, CachedPerColourInOrder)
{
    // The cache outlives a single test, so it is emptied first; otherwise the counts below would
    // include brushes made elsewhere.
    FreeLayoutBrushes();
    const QBrush* red = GetLayoutBrush(0x0000FF);
    const QBrush* blue = GetLayoutBrush(0xFF0000);
    const QBrush* grey = GetLayoutBrush(0x808080);
    ASSERT_TRUE(red && blue && grey);
    // The same pointer comes back after two more colours were added, so growing the cache does not
    // move earlier brushes.
    EXPECT_EQ(GetLayoutBrush(0x0000FF), red);
    EXPECT_EQ(GetLayoutBrush(0x808080), grey);
    // Five requests, three colours: asking again adds nothing.
    EXPECT_EQ(LayoutBrushCount(), 3);
    FreeLayoutBrushes();
    EXPECT_EQ(LayoutBrushCount(), 0);
    // The cache fills again after being emptied. The earlier three pointers are not used past that
    // point.
    EXPECT_NE(GetLayoutBrush(0x00FF00), nullptr);
    EXPECT_EQ(LayoutBrushCount(), 1);
    FreeLayoutBrushes();
}
