/*
 * Lays a text out as fixed-size cells in a caller's table and paints those cells with a QPainter.
 * Parse turns the bytes into lines of cells, resolving inline tags and wrapping as it goes. The
 * Place methods then write x or y into the stored cells, one coordinate each, so they need the
 * lines in the table first. Draw reads the same table, with an optional shadow pass before the
 * main one. Positions stay in layout units until drawing, and readers go through forEachLine,
 * which bounds-checks each stored line.
 */
#include "base/text/TextCellLayout.h"

#include "base/core/ByteBuffer.h"
#include "base/core/Number.h"
#include "base/core/SjisText.h"
#include "base/core/SortedArray.h"
#include "base/core/ZfvTable.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <cstring>

namespace {

constexpr int32_t kCellSize = static_cast<int32_t>(sizeof(TextCell));
constexpr int32_t kHeaderSize = static_cast<int32_t>(sizeof(TextLineHeader));

// Red sits in the lowest byte of a COLORREF, so 0x000000FF comes out as pure red.
QColor fromColorRef(int32_t c)
{
    const uint32_t v = static_cast<uint32_t>(c);
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                  static_cast<int>((v >> 16) & 0xFF));
}

// Hexadecimal digits of a tag field, read up to the first non-digit.
uint32_t hexField(const char* p, int n)
{
    // Nine zeroed bytes keep the copy terminated for fields of up to eight digits; n must not
    // exceed 8.
    char buf[9] = {};
    std::memcpy(buf, p, static_cast<size_t>(n));
    return ParseHex(buf, nullptr, 0, 0);
}

// A stored line, checked against its value size so that a damaged table is
// never read past its values.
struct LineRef {
    // Points into the table's own block, so it holds only until the table changes. Fields are
    // copied with memcpy because a value may start at an unaligned offset.
    BYTE* data = nullptr;
    uint32_t cells = 0;
    TextLineHeader header() const
    {
        TextLineHeader h;
        std::memcpy(&h, data, sizeof h);
        return h;
    }
    TextCell cell(uint32_t i) const
    {
        TextCell c;
        std::memcpy(&c, data + kHeaderSize + static_cast<size_t>(i) * kCellSize, sizeof c);
        return c;
    }
    // Writes straight into the stored cell; the placement methods need no second Set on the table.
    void setX(uint32_t i, int32_t x) const
    {
        std::memcpy(data + kHeaderSize + static_cast<size_t>(i) * kCellSize + offsetof(TextCell, x),
                    &x, 4);
    }
    void setY(uint32_t i, int32_t y) const
    {
        std::memcpy(data + kHeaderSize + static_cast<size_t>(i) * kCellSize + offsetof(TextCell, y),
                    &y, 4);
    }
};

// The lines of a table in key order.
template <typename F>
void forEachLine(CZfvTable* lines, F&& f)
{
    // Calls f with each usable line and a running number. The number counts accepted lines, not
    // index positions, so it stays without gaps when a damaged entry is skipped.
    if (!lines) return;
    const CZfvIndex* index = lines->GetIndex();
    BYTE* block = lines->GetData();
    if (!block) return;
    // The sum of offset and size is taken in 64 bits, so a damaged entry cannot wrap round and
    // pass the bounds test.
    const uint64_t blockSize = static_cast<uint64_t>(lines->GetBlockSize());
    const int32_t n = index->GetCount();
    int32_t count = 0;
    for (int32_t pos = 0; pos < n; ++pos) {
        uint32_t key = 0, offset = 0, size = 0;
        if (!index->GetEntry(static_cast<uint32_t>(pos), &key, &offset, &size)) break;
        if (size < static_cast<uint32_t>(kHeaderSize) ||
            static_cast<uint64_t>(offset) + size > blockSize)
            continue;
        LineRef line;
        line.data = block + offset;
        TextLineHeader h = line.header();
        // The room includes the terminator: a line of two cells is stored in 8 + 3 * 32 = 104
        // bytes, giving room 3 and cellCount 2. The smaller number wins, so a damaged count cannot
        // lead past the value.
        const uint32_t room = (size - kHeaderSize) / kCellSize;
        line.cells = h.cellCount <= room ? h.cellCount : room;
        f(line, count++);
    }
}

// Counts with the same filter as forEachLine, so the total matches the line numbers that PlaceRows
// and PlaceColumns receive.
int32_t lineCount(CZfvTable* lines)
{
    int32_t n = 0;
    forEachLine(lines, [&n](const LineRef&, int32_t) { ++n; });
    return n;
}

// Start offset of n items of unit u and spacing s in a length a.
int64_t startOffset(int32_t align, int64_t a, int64_t u, int64_t s, int64_t n)
{
    // Spacing lies between items, hence n - 1. With a = 100, u = 6, s = 2 and n = 10 the rest is
    // 100 - 60 - 18 = 22: centred text starts at 11, end-aligned text at 22. When the items do not
    // fit, the offset is 0 and the overflow falls at the far end.
    const int64_t rest = a - u * n - s * (n - 1);
    if (align == 1) return rest > 0 ? rest / 2 : 0;
    if (align == 2) return rest > 0 ? rest : 0;
    return 0;
}

// Justified positions: the gap spread between n items, in double precision.
double justifiedStep(int64_t a, int64_t u, int64_t n)
{
    // For a = 100, u = 12 and n = 5 the gap is 40 / 4 = 10 and the step 22, so items start at 0,
    // 22, 44, 66 and 88 and the last one ends at 100. A single item stays at the start; a negative
    // gap becomes 0 so that items do not overlap.
    double step = n > 1 ? static_cast<double>(a - u * n) / static_cast<double>(n - 1) : 0.0;
    if (step < 0) step = 0;
    return step + static_cast<double>(u);
}

bool placementOk(int32_t length, int32_t unit, int32_t align)
{
    // The zero tests are needed because length >= unit alone would accept 0 and 0.
    return length != 0 && unit != 0 && length >= unit && align >= 0 && align <= 3;
}

// Saturates rather than wraps, so an extreme coordinate stays on its own side of the origin.
int32_t clampInt(int64_t v)
{
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

int32_t UsesVerticalFont(const char* ch)
{
    // Looks at the first byte only, which is enough because Parse asks only about characters it
    // has classed as half-width.
    if (!ch) return 0;
    const unsigned char c = static_cast<unsigned char>(ch[0]);
    switch (c) {
    case '(': case ')': case '-': case '=': case '<': case '>':
    case '[': case ']': case '{': case '}':
    case 0xA2: case 0xA3: case 0xB0:
        return 1;
    default:
        return 0;
    }
}

CTextCellLayout::CTextCellLayout() = default;
CTextCellLayout::~CTextCellLayout() = default;

// Values are stored unchecked. An alignment outside 0-3 shows up later, when the placement methods
// return 1.
void CTextCellLayout::SetProperty(int32_t id, int32_t value)
{
    switch (id) {
    case kLayTextColor: textColor_ = value; break;
    case kLayShadowColor: shadowColor_ = value; break;
    case kLayDirection: direction_ = value; break;
    case kLayParser: parser_ = value; break;
    case kLayAlignAlong: alignAlong_ = value; break;
    case kLayAlignAcross: alignAcross_ = value; break;
    case kLayPitch: pitch_ = value; break;
    case kLayHalfWidth:
        halfWidth_ = value;
        // The full width has no id of its own; it follows the half width here, doubled in 64 bits
        // and clamped.
        fullWidth_ = clampInt(static_cast<int64_t>(value) * 2);
        break;
    case kLayCharSpacing: charSpacing_ = value; break;
    case kLayLineSpacing: lineSpacing_ = value; break;
    case kLayShadow: shadow_ = value; break;
    case kLayShadowX: shadowX_ = value; break;
    case kLayShadowY: shadowY_ = value; break;
    default: break;
    }
}

void CTextCellLayout::SetProperty(int32_t id, QPainter* device)
{
    if (id == kLayDevice) device_ = device;
}

void CTextCellLayout::SetProperty(int32_t id, const textqt::TextFont& font)
{
    if (id == kLayHorizontalFont) horizontalFont_ = font;
    if (id == kLayVerticalFont) verticalFont_ = font;
}

void CTextCellLayout::SetProperty(int32_t id, const LayoutRect* box)
{
    // A null box leaves the previous one in force.
    if (id == kLayBox && box) box_ = *box;
}

// Without this overload a plain nullptr would be ambiguous between the pointer versions. The box
// cannot be cleared this way.
void CTextCellLayout::SetProperty(int32_t id, std::nullptr_t)
{
    if (id == kLayDevice) device_ = nullptr;
    if (id == kLayHorizontalFont) horizontalFont_ = textqt::TextFont();
    if (id == kLayVerticalFont) verticalFont_ = textqt::TextFont();
}

// The font and box results point at members of this object, so they are valid only while it lives
// and show later changes.
intptr_t CTextCellLayout::GetProperty(int32_t id) const
{
    switch (id) {
    case kLayDevice: return reinterpret_cast<intptr_t>(device_);
    case kLayHorizontalFont:
        return horizontalFont_ ? reinterpret_cast<intptr_t>(&horizontalFont_) : 0;
    case kLayVerticalFont: return verticalFont_ ? reinterpret_cast<intptr_t>(&verticalFont_) : 0;
    case kLayTextColor: return textColor_;
    case kLayShadowColor: return shadowColor_;
    case kLayDirection: return direction_;
    case kLayParser: return parser_;
    case kLayAlignAlong: return alignAlong_;
    case kLayAlignAcross: return alignAcross_;
    case kLayBox: return reinterpret_cast<intptr_t>(&box_);
    case kLayPitch: return pitch_;
    case kLayHalfWidth: return halfWidth_;
    case kLayCharSpacing: return charSpacing_;
    case kLayLineSpacing: return lineSpacing_;
    case kLayShadow: return shadow_;
    case kLayShadowX: return shadowX_;
    case kLayShadowY: return shadowY_;
    default: return 0;
    }
}

void CTextCellLayout::SetIconTable(const QImage* icons, int32_t count)
{
    // Pointer and count are cleared together, so a table with no icons is treated the same as no
    // table.
    icons_ = count > 0 ? icons : nullptr;
    iconCount_ = icons_ ? count : 0;
}

// ---- building the lines ------------------------------------------------------

int32_t CTextCellLayout::ParseSingleLine(CZfvTable* lines, const char* text, int32_t vertical) const
{
    // Mode 0 does not split at line breaks: CR and LF are dropped like other control characters
    // and the text stays on one line.
    return Parse(lines, text, vertical, 0, 0, 0, 0);
}

int32_t CTextCellLayout::ParseLines(CZfvTable* lines, const char* text, int32_t vertical) const
{
    return Parse(lines, text, vertical, 1, 0, 0, 0);
}

int32_t CTextCellLayout::ParseWrapped(CZfvTable* lines, const char* text, int32_t vertical,
                                      int32_t length, int32_t unit, int32_t onePerChar) const
{
    // Mode 2 breaks at line ends and also when the next character no longer fits in length.
    return Parse(lines, text, vertical, 2, length, unit, onePerChar);
}

// Builds one line at a time in a scratch buffer laid out as header, cells, terminator, and stores
// it under the next key. Mode 0 makes one line, 1 splits at breaks, 2 also wraps. Returns 0 when
// done, 1 on a missing table, lack of memory or a failed Set, 2 when the length cannot hold one
// unit.
int32_t CTextCellLayout::Parse(CZfvTable* lines, const char* text, int32_t vertical, int32_t mode,
                               int32_t length, int32_t unit, int32_t onePerChar) const
{
    if (!lines) return 1;
    if (!text || !*text) {
        // Empty text still gives one line: a zeroed header and a terminator whose end code 0 is
        // kLineEndText. This comes before the length test, so the wrap length does not matter
        // here.
        BYTE empty[kHeaderSize + kCellSize] = {};
        return lines->Set(0, sizeof empty, empty) == 0 ? 0 : 1;
    }
    const size_t textLen = std::strlen(text);
    // Each cell uses up at least one text byte, so 32 bytes per byte of text plus 8 for the header
    // and 32 for the terminator hold the longest line; three bytes need at most 136. The limit
    // keeps that size within int32_t.
    if (textLen > (INT32_MAX - 40) / 32) return 1;
    CByteBuffer scratch(static_cast<int32_t>(32 * textLen + 40));
    BYTE* buf = scratch.Data();
    if (!buf) return 1;
    if (mode == 2 && (length == 0 || unit == 0 || length < unit)) return 2;

    CharLenFunc charLen = GetCharLenFunc();
    // Declared outside the line loop, so a colour or mark set by a tag stays in force over line
    // ends until another tag changes it.
    int32_t textColor = -1, background = -1, icon = 0, mark = -1;
    const char* p = text;
    uint32_t key = 0;
    for (;;) {
        uint32_t units = 0, count = 0;
        int64_t left = length;
        int32_t endCode = kLineEndText;
        for (;;) {
            const int32_t v = charLen(p);
            if (v == 0) break;
            // The length result carries two things: the low 31 bits are the byte count, and a set
            // top bit marks a half-width character. A plain 1 is half-width too, a plain 2 is
            // full-width.
            const bool half = v == 1 || (static_cast<uint32_t>(v) & 0x80000000u) != 0;
            int32_t n = static_cast<int32_t>(static_cast<uint32_t>(v) & 0x7FFFFFFFu);
            // Never step over the end of the text.
            n = static_cast<int32_t>(strnlen(p, static_cast<size_t>(n < 5 ? n : 5)));
            // A zero length would leave p where it is and the loop would not end.
            if (n == 0) break;
            if (v == 1) {
                // CR LF counts as one break, so "a\r\n\r\nb" gives three lines with an empty one
                // in the middle. A break at the very end of the text is followed by one more empty
                // line that carries the end-of-text code.
                if (mode != 0 && (p[0] == '\r' || p[0] == '\n')) {
                    p += (p[0] == '\r' && p[1] == '\n') ? 2 : 1;
                    endCode = kLineEndBreak;
                    break;
                }
                // Other control characters are dropped without a cell or any width.
                if (static_cast<unsigned char>(p[0]) < 0x20) {
                    ++p;
                    continue;
                }
                // A tag cut short by the end of the text fails its length test and is laid out as
                // ordinary characters, so "#!Z:12" appears as six cells. Complete tags take no
                // cell and no width.
                if (p[0] == '#' && p[1] == '!') {
                    const size_t rest = strnlen(p, 12);
                    if (p[2] == 'Z' && p[3] == ':' && rest >= 8) {
                        // The mark field is four characters wide even when it starts with a dash;
                        // "#!Z:001F" sets mark 31.
                        mark = p[4] == '-' ? -1 : static_cast<int32_t>(hexField(p + 4, 4));
                        p += 8;
                        continue;
                    }
                    if (p[2] == 'I' && p[3] == ':' && rest >= 12) {
                        icon = static_cast<int32_t>(hexField(p + 4, 8));
                        p += 12;
                        continue;
                    }
                    if ((p[2] == 'T' || p[2] == 'B') && p[3] == ':' && rest >= 10) {
                        // With a dash the colour stays -1, and the tag still takes up ten
                        // characters.
                        int32_t colour = -1;
                        if (p[4] != '-') {
                            // RRGGBB read as BBGGRR: the COLORREF.
                            const char bgr[6] = {p[8], p[9], p[6], p[7], p[4], p[5]};
                            // "FF8000" is rearranged to "0080FF" and read as 0x0080FF: red FF in
                            // the low byte, then green 80, then blue 00.
                            colour = static_cast<int32_t>(hexField(bgr, 6));
                        }
                        (p[2] == 'T' ? textColor : background) = colour;
                        p += 10;
                        continue;
                    }
                }
            }
            if (mode == 2) {
                // With length 60 and unit 6 a line takes ten half-width or five full-width
                // characters; with onePerChar it takes ten of either kind.
                const int64_t cost = static_cast<int64_t>(unit) * (half || onePerChar ? 1 : 2);
                // A character wider than the whole line stands alone on it
                // rather than ending every line before it.
                if (left - cost < 0 && count > 0) {
                    // p has not moved, so this character opens the next line. As a line with no
                    // cells accepts its first character, every wrapped line makes progress and the
                    // outer loop ends.
                    endCode = kLineEndWrapped;
                    break;
                }
                left -= cost;
            }
            TextCell c{};
            std::memcpy(c.text, p, static_cast<size_t>(n));
            c.byteCount = static_cast<uint8_t>(n);
            p += n;
            if (half) {
                c.units = 1;
                units += 1;
                // The flag is stored for horizontal text too, where drawing ignores it. Only
                // vertical text widens the cell: "(" takes one unit in a row and two in a column.
                if (UsesVerticalFont(c.text)) {
                    c.verticalFont = 1;
                    if (vertical) {
                        c.units = 2;
                        units += 1;
                    }
                }
                const unsigned char next = static_cast<unsigned char>(*p);
                // A half-width voiced or semi-voiced sound mark joins the character before it, so
                // the pair is placed and drawn as one cell: bytes B6 DE give one cell of two bytes
                // and two units. The size test keeps the append inside the five bytes of text.
                if ((next == 0xDE || next == 0xDF) && c.byteCount < 5) {
                    c.text[c.byteCount++] = *p++;
                    c.units = 2;
                    units += 1;
                }
            } else {
                c.units = 2;
                units += 2;
                c.verticalFont = 1;
            }
            c.textColor = textColor;
            c.background = background;
            c.mark = mark;
            c.icon = icon;
            // An icon belongs to one cell, so it is cleared once used; until then it waits, even
            // over a line break.
            icon = 0;
            std::memcpy(buf + kHeaderSize + static_cast<size_t>(count) * kCellSize, &c, sizeof c);
            ++count;
        }
        // The header goes in last, since its totals are known only after the cells; its space at
        // the front was left free.
        TextLineHeader h{units, count};
        std::memcpy(buf, &h, sizeof h);
        TextCell end{};
        // The terminator is not part of cellCount, so placement and drawing do not visit it.
        end.byteCount = static_cast<uint8_t>(endCode);
        std::memcpy(buf + kHeaderSize + static_cast<size_t>(count) * kCellSize, &end, sizeof end);
        const int32_t size = kHeaderSize + kCellSize * static_cast<int32_t>(count + 1);
        // Keys rise from 0, so key order is line order, which forEachLine relies on.
        if (lines->Set(key++, size, buf) != 0) return 1;
        if (mode == 0 || endCode == kLineEndText) break;
    }
    return 0;
}

// ---- placement -------------------------------------------------------------

int32_t CTextCellLayout::PlaceRowCells(CZfvTable* lines, int32_t length, int32_t unit,
                                       int32_t spacing, int32_t align) const
{
    // Writes x for the cells of horizontal rows. The start offset is worked out per line from its
    // own unit total, so each row is aligned by itself.
    if (!placementOk(length, unit, align)) return 1;
    forEachLine(lines, [&](const LineRef& line, int32_t) {
        if (align == 3) {
            // Justified rows count cells, not units: narrow and wide characters get the same step,
            // which is why Layout passes the full width as unit here.
            const double step = justifiedStep(length, unit, line.cells);
            double at = 0;
            for (uint32_t i = 0; i < line.cells; ++i) {
                line.setX(i, clampInt(static_cast<int64_t>(at)));
                at += step;
            }
            return;
        }
        int64_t x = startOffset(align, length, unit, spacing, line.header().units);
        for (uint32_t i = 0; i < line.cells; ++i) {
            line.setX(i, clampInt(x));
            // Spacing is added per half-width unit. With unit 6 and spacing 1 a half-width cell
            // advances 7 and a full-width one 14, so half, full, half start at 0, 7 and 21.
            x += static_cast<int64_t>(unit + static_cast<int64_t>(spacing)) * line.cell(i).units;
        }
    });
    return 0;
}

int32_t CTextCellLayout::PlaceRows(CZfvTable* lines, int32_t length, int32_t unit,
                                   int32_t spacing, int32_t align) const
{
    // Writes one y for a whole row. Three rows of unit 12 and spacing 3 in a length of 100,
    // end-aligned, have a rest of 100 - 36 - 6 = 58 and lie at 58, 73 and 88.
    if (!placementOk(length, unit, align)) return 1;
    const int64_t n = lineCount(lines);
    const int64_t s0 = startOffset(align, length, unit, spacing, n);
    const double step = justifiedStep(length, unit, n);
    double at = 0;
    forEachLine(lines, [&](const LineRef& line, int32_t k) {
        int32_t y = align == 3 ? clampInt(static_cast<int64_t>(at))
                               : clampInt(s0 + k * (static_cast<int64_t>(unit) + spacing));
        at += step;
        for (uint32_t i = 0; i < line.cells; ++i) line.setY(i, y);
    });
    return 0;
}

int32_t CTextCellLayout::PlaceColumnCells(CZfvTable* lines, int32_t length, int32_t unit,
                                          int32_t spacing, int32_t align) const
{
    // Writes y down each column. Every cell takes one unit of height whether half- or full-width,
    // so the cell count is used and not the header's unit total.
    if (!placementOk(length, unit, align)) return 1;
    forEachLine(lines, [&](const LineRef& line, int32_t) {
        const int64_t s0 = startOffset(align, length, unit, spacing, line.cells);
        const double step = justifiedStep(length, unit, line.cells);
        double at = 0;
        for (uint32_t i = 0; i < line.cells; ++i) {
            line.setY(i, align == 3 ? clampInt(static_cast<int64_t>(at))
                                    : clampInt(s0 + i * (static_cast<int64_t>(unit) + spacing)));
            at += step;
        }
    });
    return 0;
}

int32_t CTextCellLayout::PlaceColumns(CZfvTable* lines, int32_t length, int32_t unit,
                                      int32_t spacing, int32_t align) const
{
    // Writes x as a distance leftwards from the right edge, so the first line becomes the
    // rightmost column; DrawVertical turns it round.
    if (!placementOk(length, unit, align)) return 1;
    const int64_t n = lineCount(lines);
    const int64_t s0 = startOffset(align, length, unit, spacing, n);
    const double step = justifiedStep(length, unit, n);
    // Half-width upright characters move towards the middle of the column.
    const int32_t nudge = static_cast<int32_t>(fullWidth_ / 4.0 + 0.5) + 1;
    double at = 0;
    forEachLine(lines, [&](const LineRef& line, int32_t k) {
        int64_t x = align == 3 ? static_cast<int64_t>(at)
                               : s0 + k * (static_cast<int64_t>(unit) + spacing);
        at += step;
        // Only one-unit cells are nudged; joined pairs and turned characters fill the column.
        for (uint32_t i = 0; i < line.cells; ++i)
            line.setX(i, clampInt(line.cell(i).units == 1 ? x + nudge : x));
    });
    return 0;
}

// ---- layout ----------------------------------------------------------------

int32_t CTextCellLayout::Layout(CZfvTable* lines, const char* text)
{
    // Runs the three steps in order: build the lines, then place along them, then place across
    // them. The return code names the step that failed.
    const bool vertical = direction_ != 0;
    if (!lines) return vertical ? 4 : 1;
    // Parse overwrites keys from 0 up, so without this a shorter text would keep the last lines of
    // the one before.
    lines->Reset();
    const int32_t w = clampInt(static_cast<int64_t>(box_.right) - box_.left);
    const int32_t h = clampInt(static_cast<int64_t>(box_.bottom) - box_.top);
    auto build = [&](int32_t length, int32_t unit, int32_t onePerChar) {
        const int32_t v = vertical ? 1 : 0;
        // Length, unit and onePerChar matter only to the wrapping parser.
        if (parser_ == 0) return ParseSingleLine(lines, text, v);
        if (parser_ == 1) return ParseLines(lines, text, v);
        return ParseWrapped(lines, text, v, length, unit, onePerChar);
    };
    if (!vertical) {
        const bool justified = alignAlong_ == 3;
        // Wrapping must count as PlaceRowCells places. At width 100 and half width 6 a row holds
        // 16 half-width characters, but only 8 of any kind when justified, each taking a full
        // width of 12.
        const int32_t unit = justified ? fullWidth_ : halfWidth_;
        if (build(w, unit, justified ? 1 : 0) != 0) {
            lines->Reset();
            return 1;
        }
        // From here on a failure leaves the parsed lines in the table, without the coordinates of
        // the steps not done.
        if (PlaceRowCells(lines, w, unit, charSpacing_, alignAlong_) != 0) return 2;
        if (PlaceRows(lines, h, pitch_, lineSpacing_, alignAcross_) != 0) return 3;
        return 0;
    }
    // In a column each character costs one pitch: height 100 and pitch 12 give 8 characters to a
    // column.
    if (build(h, pitch_, 1) != 0) {
        lines->Reset();
        return 4;
    }
    if (PlaceColumnCells(lines, h, pitch_, charSpacing_, alignAlong_) != 0) return 5;
    if (PlaceColumns(lines, w, fullWidth_, lineSpacing_, alignAcross_) != 0) return 6;
    return 0;
}

// ---- drawing ---------------------------------------------------------------

namespace {

// What the painter has in force during a main pass.
struct DrawState {
    bool cellColour = false;  // a cell's own text colour is set
    // Meaningful only while cellColour is set.
    int32_t colour = -1;
    int32_t background = -1;  // -1: transparent
};

}  // namespace

void CTextCellLayout::Draw(CZfvTable* lines, int32_t x, int32_t y, LayoutRect box,
                           CSortedArray* marks) const
{
    if (!device_ || !horizontalFont_ || (direction_ != 0 && !verticalFont_)) return;
    QPainter& p = *device_;
    // CellPainter assumes a transparent background at the start and changes the mode only on a
    // difference, so the mode has to be set before the passes.
    p.setBackgroundMode(Qt::TransparentMode);
    const bool hadClip = p.hasClipping();
    const QRegion oldClip = hadClip ? p.clipRegion() : QRegion();
    // Here the right and bottom edges count as inside: a box from 0 to 99 clips to 100 device
    // pixels. An inverted box gives an empty clip.
    const int64_t w = static_cast<int64_t>(box.right) - box.left + 1;
    const int64_t h = static_cast<int64_t>(box.bottom) - box.top + 1;
    // Within a clip the caller has set, never outside it.
    p.setClipRect(QRect(x, y, clampInt(w < 0 ? 0 : w), clampInt(h < 0 ? 0 : h)),
                  hadClip ? Qt::IntersectClip : Qt::ReplaceClip);
    // The shadow goes first so that the text covers it. With mainPass 0 the cells' own colours,
    // backgrounds and icons are left out, and no mark list is passed, so each mark is recorded
    // once. The clip does not move with the shadow.
    if (shadow_) {
        p.setPen(fromColorRef(shadowColor_));
        if (direction_ == 0)
            DrawHorizontal(lines, x + shadowX_, y + shadowY_, box, 0, nullptr);
        else
            DrawVertical(lines, x + shadowX_, y + shadowY_, box, 0, nullptr);
    }
    // The main pass expects the layout's text colour in the pen, because cells without their own
    // colour do not set it at the start.
    p.setPen(fromColorRef(textColor_));
    if (direction_ == 0)
        DrawHorizontal(lines, x, y, box, 1, marks);
    else
        DrawVertical(lines, x, y, box, 1, marks);
    // Leave the painter's clip as the caller had it.
    if (hadClip)
        p.setClipRegion(oldClip);
    else
        p.setClipping(false);
}

namespace {

// Remembers what the painter has in force, so pen and background are touched only when a cell
// differs from the one before. It must be made afresh for each pass.
struct CellPainter {
    QPainter& p;
    int32_t textColor;
    const QImage* icons;
    int32_t iconCount;
    CSortedArray* marks;
    DrawState st;

    // Colours, icon and mark of a cell in the main pass. (left, top) is the
    // cell's top-left corner on the device, (dx, dy) its text point.
    void prepare(const TextCell& c, int32_t left, int32_t top, int32_t dx, int32_t dy)
    {
        // The pen goes back to the layout's colour once, at the first plain cell after a coloured
        // one.
        if (c.textColor == -1) {
            if (st.cellColour) {
                p.setPen(fromColorRef(textColor));
                st.cellColour = false;
                st.colour = -1;
            }
        } else if (!st.cellColour || c.textColor != st.colour) {
            p.setPen(fromColorRef(c.textColor));
            st.cellColour = true;
            st.colour = c.textColor;
        }
        if (c.background == -1) {
            if (st.background != -1) {
                p.setBackgroundMode(Qt::TransparentMode);
                st.background = -1;
            }
        } else if (c.background != st.background) {
            p.setBackground(fromColorRef(c.background));
            p.setBackgroundMode(Qt::OpaqueMode);
            st.background = c.background;
        }
        // Tag numbers start at 1, so icon 3 is icons[2]. The range test keeps a number from the
        // text from reading outside the table.
        if (c.icon > 0 && c.icon <= iconCount && icons)
            p.drawImage(QPoint(left, top), icons[c.icon - 1]);
        if (marks && c.mark != -1) {
            // The point is where the text is drawn: in vertical text that is the right side of a
            // cell in the vertical font and the left side of an upright one.
            TextMark m{dx, dy, c.byteCount, c.mark};
            marks->SetAt(-1, &m);
        }
    }
};

// The count comes from stored data and is held to the size of text. The view points into c, which
// must outlive it.
std::string_view cellText(const TextCell& c)
{
    return std::string_view(c.text, c.byteCount <= 5 ? c.byteCount : 5);
}

}  // namespace

void CTextCellLayout::DrawHorizontal(CZfvTable* lines, int32_t x0, int32_t y0,
                                     const LayoutRect& box, int32_t mainPass,
                                     CSortedArray* marks) const
{
    if (!device_ || !horizontalFont_) return;
    CellPainter cp{*device_, textColor_, icons_, iconCount_, marks, {}};
    forEachLine(lines, [&](const LineRef& line, int32_t) {
        for (uint32_t i = 0; i < line.cells; ++i) {
            const TextCell c = line.cell(i);
            const int64_t cx = c.x, cy = c.y;
            // Skips only cells wholly outside the box; one that crosses an edge is drawn and cut
            // by the clip.
            if (cy + pitch_ < box.top || cy > box.bottom ||
                cx + static_cast<int64_t>(c.units) * halfWidth_ < box.left || cx > box.right)
                continue;
            // Shifts from layout to device: with box.left 100 and x0 10, a cell at x 112 is drawn
            // at 22.
            const int32_t dx = clampInt(x0 + cx - box.left);
            const int32_t dy = clampInt(y0 + cy - box.top);
            // Comes before the text, so an icon lies under its character.
            if (mainPass) cp.prepare(c, dx, dy, dx, dy);
            horizontalFont_.drawText(*device_, dx, dy, cellText(c));
        }
    });
}

void CTextCellLayout::DrawVertical(CZfvTable* lines, int32_t x0, int32_t y0, const LayoutRect& box,
                                   int32_t mainPass, CSortedArray* marks) const
{
    if (!device_ || !horizontalFont_ || !verticalFont_) return;
    CellPainter cp{*device_, textColor_, icons_, iconCount_, marks, {}};
    forEachLine(lines, [&](const LineRef& line, int32_t) {
        for (uint32_t i = 0; i < line.cells; ++i) {
            const TextCell c = line.cell(i);
            const int64_t cx = c.x, cy = c.y;
            const int64_t extent = static_cast<int64_t>(c.units) * halfWidth_;
            // Only whole cells: a character cut in half reads as another one.
            if (cy < box.top || cy + pitch_ > box.bottom || cx < box.left || cx + extent > box.right)
                continue;
            const int32_t dy = clampInt(y0 + cy - box.top);
            // Layout x runs leftwards, so it is subtracted: with x0 10, box.right 100 and cx 4 the
            // right side is at 106, and an upright cell 6 wide is drawn from 100.
            int64_t right = x0 + static_cast<int64_t>(box.right) - cx;
            const int32_t left = clampInt(right - extent);
            const int32_t dx = c.verticalFont ? clampInt(right) : left;
            if (mainPass) cp.prepare(c, left, dy, dx, dy);
            (c.verticalFont ? verticalFont_ : horizontalFont_).drawText(*device_, dx, dy, cellText(c));
        }
    });
}
