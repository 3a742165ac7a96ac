// CTextCellLayout: the text-cell layout engine. Places a CP932 text into
// character cells inside a box and draws the cells on any QPainter (widget,
// QImage, QPrinter), horizontally (rows top to bottom, cells left to right)
// or vertically (Japanese columns, cells top to bottom, columns right to
// left). Used by the print layout, the preview and the collection pages.
//
// Laying out is pure arithmetic on the caller's grid (cell pitch, half
// width, spacings): no font and no painter is needed, so the caller scales
// the units to the target. The result goes into the caller's CZfvTable:
// line k under key k, a TextLine value (TextLineHeader, the TextCells, one
// terminator cell whose byteCount holds the end code 0 end of text, 9 line
// break, 8 wrapped). Inline tags in the text:
//   "#!T:RRGGBB" text colour of the following cells ("#!T:-....." back to the
//                layout's colour), "#!B:RRGGBB" background ("#!B:-" none),
//   "#!Z:hhhh"   mark of the following cells ("#!Z:-..." ends the run),
//   "#!I:nnnnnnnn" icon nnnnnnnn (hex) of the icon table set with
//                SetIconTable, for the next cell only; 0 none.
//
// Drawing takes the fonts as textqt::TextFont handles (platform/text/qt/
// TextFont.h): in vertical text a cell with the vertical-font flag (full-
// width characters and the half-width ones UsesVerticalFont names) is drawn
// with the vertical font from its top-right corner; any other half-width
// character stays upright in the horizontal font in half a column, drawn
// from its top-left corner. Draw clips to the shown box and can draw a drop
// shadow first; a text may be drawn any number of times from one layout.
//
// Typical use:
//   CTextCellLayout lay;
//   lay.SetProperty(kLayDevice, &painter);
//   lay.SetProperty(kLayHorizontalFont, upright);
//   lay.SetProperty(kLayVerticalFont, vertical);   // escapement 2700
//   lay.SetProperty(kLayDirection, 1);
//   LayoutRect box{0, 0, w, h};
//   lay.SetProperty(kLayBox, &box);
//   CZfvTable lines(1000, 100000);
//   lay.Layout(&lines, text);
//   lay.Draw(&lines, x, y, box, nullptr);
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/text/qt/TextFont.h"

class CZfvTable;
class CSortedArray;
class QImage;
class QPainter;

// A rectangle as left, top, right, bottom (right and bottom exclusive as
// extents: width = right - left).
struct LayoutRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// One cell of a laid-out line, 32 bytes, little-endian, as stored.
struct TextCell {
    int32_t x;            // layout units; vertical text: leftwards from the right edge
    int32_t y;
    uint8_t verticalFont; // 1: drawn with the vertical font in vertical text
    uint8_t units;        // width in half-width units, 1 or 2
    uint8_t byteCount;    // text bytes (1-3); in the terminator: the end code
    char text[5];
    int32_t textColor;    // COLORREF 0x00BBGGRR, -1 the layout's text colour
    int32_t background;   // COLORREF, -1 none (transparent)
    int32_t icon;         // icon number from "#!I:", 0 none
    int32_t mark;         // 0-0xFFFF from "#!Z:", -1 not marked
};
static_assert(sizeof(TextCell) == 32);
static_assert(offsetof(TextCell, verticalFont) == 8 && offsetof(TextCell, text) == 11 &&
              offsetof(TextCell, textColor) == 16 && offsetof(TextCell, mark) == 28);

struct TextLineHeader {
    uint32_t units;      // sum of the cells' units (a joined voiced mark adds one)
    uint32_t cellCount;
};
static_assert(sizeof(TextLineHeader) == 8);

// End codes in a line's terminator.
enum : int32_t { kLineEndText = 0, kLineEndWrapped = 8, kLineEndBreak = 9 };

// What Draw appends to the caller's mark list (a CSortedArray of 16-byte
// elements) for each drawn marked cell.
struct TextMark {
    int32_t x;  // device point of the cell
    int32_t y;
    int32_t byteCount;
    int32_t mark;
};
static_assert(sizeof(TextMark) == 16);

// Property ids of SetProperty / GetProperty.
enum : int32_t {
    kLayDevice = 10,          // QPainter*
    kLayHorizontalFont = 11,  // textqt::TextFont
    kLayVerticalFont = 12,    // textqt::TextFont
    kLayTextColor = 13,       // COLORREF, default 0
    kLayShadowColor = 14,     // COLORREF, default 0x808080
    kLayDirection = 15,       // 0 horizontal, other vertical; default 0
    kLayParser = 16,          // 0 one line, 1 a line per text line, other: lines + wrapping; default 2
    kLayAlignAlong = 17,      // 0 start, 1 centre, 2 end, 3 justified; default 0
    kLayAlignAcross = 18,     // the same across the lines; default 0
    kLayBox = 19,             // const LayoutRect*
    kLayPitch = 20,           // default 12
    kLayHalfWidth = 21,       // sets half width and full width (twice); default 6
    kLayCharSpacing = 22,     // default 0
    kLayLineSpacing = 23,     // default 0
    kLayShadow = 24,          // non-zero: shadow on; default 0
    kLayShadowX = 25,         // default 1
    kLayShadowY = 26,         // default 1
};

class CTextCellLayout {
public:
    CTextCellLayout();
    ~CTextCellLayout();
    CTextCellLayout(const CTextCellLayout&) = default;
    CTextCellLayout& operator=(const CTextCellLayout&) = default;

    // Stores one setting by id; ids outside 10-26, and ids given a value of
    // the wrong kind, are ignored.
    void SetProperty(int32_t id, int32_t value);
    void SetProperty(int32_t id, QPainter* device);                // 10
    void SetProperty(int32_t id, const textqt::TextFont& font);     // 11, 12
    void SetProperty(int32_t id, const LayoutRect* box);           // 19 (copied)
    void SetProperty(int32_t id, std::nullptr_t);                  // 10-12: none
    // The setting stored under id (21: the half width); 10 the painter, 11
    // and 12 a pointer to the stored font (0 when none), 19 a pointer to the
    // stored box; 0 for ids outside 10-26.
    intptr_t GetProperty(int32_t id) const;

    QPainter* Device() const { return device_; }
    const textqt::TextFont& HorizontalFont() const { return horizontalFont_; }
    const textqt::TextFont& VerticalFont() const { return verticalFont_; }
    const LayoutRect& Box() const { return box_; }
    int32_t FullWidth() const { return fullWidth_; }

    // The icons that "#!I:" tags name: tag value n (1..count) draws icons[n - 1]
    // at its own size; 0 and any other value draw nothing. The table is the
    // caller's and must outlive the drawing.
    void SetIconTable(const QImage* icons, int32_t count);

    // Empties lines, builds the lines and writes every cell's x and y.
    // 0 laid out; horizontal: 1 building the lines, 2 placing along the rows,
    // 3 placing the rows failed; vertical: 4, 5, 6 likewise.
    int32_t Layout(CZfvTable* lines, const char* text);

    // Draws the part of the lines inside box (layout units) with the box's
    // top-left corner at device point (x, y). marks may be nullptr.
    void Draw(CZfvTable* lines, int32_t x, int32_t y, LayoutRect box, CSortedArray* marks) const;

    // Steps of Layout and Draw.
    // Parsers: 0 done, 1 no memory; ParseWrapped also 2 (length below one unit).
    int32_t ParseSingleLine(CZfvTable* lines, const char* text, int32_t vertical) const;
    int32_t ParseLines(CZfvTable* lines, const char* text, int32_t vertical) const;
    int32_t ParseWrapped(CZfvTable* lines, const char* text, int32_t vertical, int32_t length,
                         int32_t unit, int32_t onePerChar) const;
    // Placement: 0 done, 1 the length is below one unit (or the alignment is
    // not 0-3).
    int32_t PlaceRowCells(CZfvTable* lines, int32_t length, int32_t unit, int32_t spacing,
                          int32_t align) const;
    int32_t PlaceRows(CZfvTable* lines, int32_t length, int32_t unit, int32_t spacing,
                      int32_t align) const;
    int32_t PlaceColumnCells(CZfvTable* lines, int32_t length, int32_t unit, int32_t spacing,
                             int32_t align) const;
    int32_t PlaceColumns(CZfvTable* lines, int32_t length, int32_t unit, int32_t spacing,
                         int32_t align) const;
    void DrawHorizontal(CZfvTable* lines, int32_t x0, int32_t y0, const LayoutRect& box,
                        int32_t mainPass, CSortedArray* marks) const;
    void DrawVertical(CZfvTable* lines, int32_t x0, int32_t y0, const LayoutRect& box,
                      int32_t mainPass, CSortedArray* marks) const;

private:
    int32_t Parse(CZfvTable* lines, const char* text, int32_t vertical, int32_t mode,
                  int32_t length, int32_t unit, int32_t onePerChar) const;

    int32_t direction_ = 0;
    int32_t parser_ = 2;
    int32_t alignAlong_ = 0;
    int32_t alignAcross_ = 0;
    int32_t pitch_ = 12;
    int32_t fullWidth_ = 12;
    int32_t halfWidth_ = 6;
    int32_t lineSpacing_ = 0;
    int32_t charSpacing_ = 0;
    int32_t shadow_ = 0;
    int32_t shadowX_ = 1;
    int32_t shadowY_ = 1;
    QPainter* device_ = nullptr;
    textqt::TextFont horizontalFont_;
    textqt::TextFont verticalFont_;
    LayoutRect box_;
    int32_t textColor_ = 0;
    int32_t shadowColor_ = 0x808080;
    const QImage* icons_ = nullptr;
    int32_t iconCount_ = 0;
};

// True for the half-width characters that turn with vertical text and take a
// full cell there: ( ) - = < > [ ] { } and the half-width ｢ ｣ ｰ.
int32_t UsesVerticalFont(const char* ch);
