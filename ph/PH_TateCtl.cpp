/*
 * Paints a text as one vertical column and caches the rotated fonts this takes. A repaint of the
 * widget, or a direct call, ends in PaintHaikuPreview, which loads the options and passes them to
 * Draw on the shared instance. Draw fills the background, widens the text and derives the cell
 * height, which is also the font height it asks GetFont for; DrawColumn then places the characters
 * with ComputeTateColumn. The cache state is the entry array and a rising stamp counter, where a
 * larger stamp means a later use. A font pointer from GetFont can go stale at a later GetFont
 * call, so Draw uses it at once.
 */
#include "ph/PH_TateCtl.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/core/SjisText.h"
#include "data/Settings.h"

namespace {

// Red sits in the low byte, so 0x000000FF is pure red and 0x00FF0000 pure blue.
QColor toQColor(uint32_t c)
{
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

// The full-width black square, CP932 81 A1.
const char kSquare[] = "\x81\xA1";

}  // namespace

TateColumnLayout ComputeTateColumn(const TateRect& inner, int cells, int layoutMode, int count,
                                   int cx, int cy)
{
    TateColumnLayout out;
    const int width = inner.right - inner.left;
    const int height = inner.bottom - inner.top;
    out.x = inner.left + width / 2 + cx / 2;
    out.y = inner.top;
    // At least one cell, so the advances are not empty and the spacing below has a valid count.
    const int n = std::max(1, layoutMode == 0 ? cells : count);
    // Example: height 340, cy 10 and n 17 give 10 + 170 / 16 = 20.625, so the last cell starts at
    // 16 * 20.625 = 330 and ends at 340. When the cells need more than the height, the step falls
    // below cy and they overlap instead of running out at the bottom.
    const double step = n > 1 ? cy + static_cast<double>(height - cy * n) / (n - 1) : cy;
    out.advances.resize(static_cast<size_t>(2 * n));
    int sum = 0;
    for (int i = 0; i < 2 * n; ++i) {
        // Rounds the running position, not the single advance, so rounding errors do not add up. A
        // step of 20.625 gives the positions 10, 21, 31, 41 and so the advances 10, 11, 10, 10.
        const int at = static_cast<int>((i + 1) * step / 2 + 0.5);
        out.advances[static_cast<size_t>(i)] = at - sum;
        sum = at;
    }
    return out;
}

CPH_TateCtl::CPH_TateCtl() { ResetCache(); }

CPH_TateCtl::~CPH_TateCtl() = default;

void CPH_TateCtl::ResetCache()
{
    for (int i = 0; i < kCacheEntries; ++i) {
        entries_[i].face.clear();
        entries_[i].height = 0;
        entries_[i].font = textqt::TextFont();
        entries_[i].stamp = static_cast<uint32_t>(i);
    }
    nextStamp_ = kCacheEntries;
}

bool CPH_TateCtl::EntryInfo(int index, std::string* face, int* height, uint32_t* stamp) const
{
    // An index out of range writes nothing; a free entry still fills the outputs but returns
    // false.
    if (index < 0 || index >= kCacheEntries) return false;
    const Entry& e = entries_[index];
    if (face) *face = e.face;
    if (height) *height = e.height;
    if (stamp) *stamp = e.stamp;
    return !e.font.isNull();
}

const textqt::TextFont* CPH_TateCtl::GetFont(const char* face, int height)
{
    if (!face) face = "";
    int freeEntry = -1;
    // Runs downwards so that freeEntry ends as the lowest free index. It goes on past a free entry
    // because a match may still follow.
    for (int i = kCacheEntries - 1; i >= 0; --i) {
        Entry& e = entries_[i];
        if (e.font.isNull()) {
            freeEntry = i;
            continue;
        }
        if (e.height == height && e.face == face) {
            e.stamp = nextStamp_++;
            return &e.font;
        }
    }
    int take = freeEntry;
    // With no free entry, the one with the smallest stamp, used longest ago, is emptied. This
    // happens before the new font exists, so a failed create still costs that cached font.
    if (take < 0) {
        take = 0;
        for (int i = 1; i < kCacheEntries; ++i) {
            if (entries_[i].stamp < entries_[take].stamp) take = i;
        }
        entries_[take].font = textqt::TextFont();
        entries_[take].face.clear();
        entries_[take].height = 0;
    }
    Entry& e = entries_[take];
    e.stamp = 0;
    textqt::TextFont font = textqt::TextFont::create(face, height, 0, 2700);
    // The entry still holds a null font here and therefore counts as free for the next call.
    if (font.isNull()) return nullptr;
    ++created_;
    e.font = font;
    e.face = face;
    e.height = height;
    e.stamp = nextStamp_++;
    return &e.font;
}

void CPH_TateCtl::Draw(QPainter& dc, const TateRect& rect, const TateMargins& m, int layoutMode,
                       const char* face, uint32_t textColour, uint32_t backColour, int cells,
                       const char* text)
{
    const TateRect inner{rect.left + m.left, rect.top + m.top, rect.right - m.right,
                         rect.bottom - m.bottom};
    dc.fillRect(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top),
                toQColor(backColour));
    // Margins that leave no room still get the background painted above.
    if (inner.top >= inner.bottom || inner.left >= inner.right) return;

    const char* src = text ? text : "";
    // Room for two bytes out for each byte in, and the terminator.
    std::vector<char> full(2 * std::strlen(src) + 1);
    ToFullWidth(src, full.data());
    const int count = static_cast<int>(std::strlen(full.data()) / 2);
    if (count == 0) return;
    // A text longer than the column adds cells and so shrinks the font: 340 pixels give a height
    // of 20 for 17 cells, but 17 for 20 characters.
    cells = std::max(cells, count);
    const int cellHeight = (inner.bottom - inner.top) / cells;
    // More cells than pixels: the integer division gives 0, and there is no font to ask for.
    if (cellHeight == 0) return;
    const textqt::TextFont* font = GetFont(face, cellHeight);
    if (!font) return;
    dc.save();
    dc.setPen(toQColor(textColour));
    dc.setBackground(toQColor(backColour));
    DrawColumn(dc, *font, inner, cells, layoutMode, full.data(), count, backColour);
    dc.restore();
}

void CPH_TateCtl::DrawColumn(QPainter& dc, const textqt::TextFont& font, const TateRect& inner,
                             int cells, int layoutMode, const char* text, int count,
                             uint32_t backColour)
{
    // Along the column the square measures its advance, across it the cell.
    const QSize square = font.textExtent(kSquare);
    const int cy = square.width();
    const int cx = square.height();
    const TateColumnLayout layout = ComputeTateColumn(inner, cells, layoutMode, count, cx, cy);
    const QRect clip(inner.left, inner.top, inner.right - inner.left, inner.bottom - inner.top);
    // Keeps the clip and background mode set below from reaching the caller's painter state.
    dc.save();
    dc.fillRect(clip, toQColor(backColour));
    // Intersecting respects a clip already set on the painter.
    dc.setClipRect(clip, Qt::IntersectClip);
    dc.setBackgroundMode(Qt::TransparentMode);
    font.drawText(dc, layout.x, layout.y, std::string_view(text, static_cast<size_t>(2 * count)),
                  layout.advances.data());
    dc.restore();
}

CPH_TateCtl& TateCtl()
{
    // Kept for the life of the process; the application empties the cache
    // at exit (ResetCache), before the glyph caches go.
    static CPH_TateCtl* instance = new CPH_TateCtl;
    return *instance;
}

CHaikuPreview::CHaikuPreview(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HaikuPreview"));
    // Qt skips erasing the widget first; this holds because Draw fills the whole client rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CHaikuPreview::SetHaiku(const char* text, int layoutMode)
{
    text_ = text ? text : "";
    layoutMode_ = layoutMode;
    repaint();
}

void CHaikuPreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PaintHaikuPreview(p, rect(), layoutMode_, text_.c_str());
}

void PaintHaikuPreview(QPainter& dc, const QRect& client, int layoutMode, const char* text)
{
    OptionParams options;
    LoadOptionParams(&options);
    // Built from width and height because QRect::right() and bottom() are one less than the
    // exclusive edges needed here.
    const TateRect rect{client.left(), client.top(), client.left() + client.width(),
                        client.top() + client.height()};
    const TateMargins margins{10, 30, 10, 30};
    if (layoutMode == -1) layoutMode = options.layoutMode;
    TateCtl().Draw(dc, rect, margins, layoutMode, options.verticalFont, options.screenText,
                   options.screenBack, 17, text);
}

void DrawHaikuPreview(CHaikuPreview* window, int layoutMode, const char* text)
{
    // A hidden window does not take over the new text either; it keeps the one it had.
    if (!window || !window->isVisible()) return;
    window->SetHaiku(text, layoutMode);
}
