// Raster pen: chain-code lines, scan-line fills from an edge table, the
// Bresenham circle, and text copied from a work image.
#include "dib/RasterPen.h"

#include "platform/text/qt/QtText.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace {

// Column and row change for each step code: 1 is up (0, -1), then clockwise to 8, up and left (-1,
// -1); entry 0 does not move. The codes must agree with stepOffsets_ in Bind, because StepImpl
// takes the coordinates from here and the memory offset from there.
constexpr int kDirDx[9] = {0, 0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kDirDy[9] = {0, -1, -1, 0, 1, 1, 1, 0, -1};

// An x of a fill row: -1 anywhere left of the image, width anywhere right.
int32_t ClampX(int64_t x, int width)
{
    return int32_t(x < 0 ? -1 : x >= width ? width : x);
}

// The step sequence from (x0, y0) to (x1, y1): max(|dx|, |dy|) steps, each a
// straight step or a diagonal one. For a slope between 0.8 and 0.99 the
// single straight step moves away from the start of the line.
template <typename StepF>
void WalkSteps(int64_t x0, int64_t y0, int64_t x1, int64_t y1, StepF step)
{
    int64_t dx = x1 - x0;
    int64_t dy = y1 - y0;
    const int h = dx >= 0 ? kStepRight : kStepLeft;
    const int v = dy >= 0 ? kStepDown : kStepUp;
    if (dx < 0)
        dx = -dx;
    if (dy < 0)
        dy = -dy;
    const int d = h == kStepRight ? (v == kStepDown ? kStepDownRight : kStepUpRight)
                                  : (v == kStepDown ? kStepDownLeft : kStepUpLeft);
    const int64_t major = dx >= dy ? dx : dy;
    const int64_t minor = dx >= dy ? dy : dx;
    const int straight = dx >= dy ? h : v;
    if (major == 0)
        return;
    // Slope in whole tenths: 8 of 10 gives 8, 2 of 4 gives 5, an exact diagonal gives 10.
    const int64_t q = minor * 10 / major;
    int64_t acc, limit, add;
    if (q == 8 || q == 9) {
        // Starting with a full accumulator makes the first step diagonal. With dx = 10 and dy = 8
        // the limit is 11 and the sums run 18, 15, 12, 9, 17, 14, 11, 19, 16, 13: only 9 and 11 do
        // not exceed it, so steps 4 and 7 are straight and the other 8 diagonal.
        acc = major;
        limit = major + 1;
        add = minor;
    } else {
        acc = 0;
        limit = major;
        // The added 1 makes the diagonal steps come to exactly minor, so the walk ends on the
        // target. With dx = 4 and dy = 2 the sums are 3, 6, 5, 4 against a limit of 4: straight,
        // diagonal, diagonal, straight. With dy = 0 the sum only just reaches the limit and no
        // step is diagonal.
        add = minor + 1;
    }
    for (int64_t i = 0; i < major; ++i) {
        acc += add;
        if (acc > limit) {
            acc -= limit;
            step(d);
        } else {
            step(straight);
        }
    }
}

}  // namespace

CRasterPen::CRasterPen() : plot_(PlotUnbound), step_(StepUnbound), fillStep_(FillStepUnbound) {}

// Sets up the pen for one image: its size, row order, step offsets and the three drawing functions
// for its depth. The pen keeps the bits pointer without copying the pixels, so it must be bound
// again when they move. A null header puts it back into the unbound state.
void CRasterPen::Bind(DibOwnerWindow* owner, const BitmapInfoHeader* header, uint8_t* bits)
{
    owner_ = owner;
    header_ = header;
    bits_ = bits;
    if (!header) {
        width_ = height_ = 0;
        stride_ = 0;
        plot_ = PlotUnbound;
        step_ = StepUnbound;
        fillStep_ = FillStepUnbound;
        return;
    }
    width_ = header->biWidth > 0 ? header->biWidth : 0;
    height_ = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    if (height_ < 0)
        height_ = 0;
    bpp_ = header->biBitCount;
    // A negative height in a DIB header means that the top row comes first in memory; with a
    // positive one the bottom row does.
    topDown_ = header->biHeight <= 0 ? 1 : 0;
    stride_ = DibStride(width_, bpp_);
    if (!bits_) {
        // With both extents at 0 the edge table accepts no row and FillSpans has nothing to fill.
        width_ = height_ = 0;
    }
    // Any depth other than 24 is handled as one byte per pixel, here and in OffsetOf and SetPixel.
    const int64_t b = bpp_ == 24 ? 3 : 1;
    const int64_t s = topDown_ ? stride_ : -stride_;  // one row down in memory
    stepOffsets_[0] = 0;
    // Memory distance of each step. For a bottom-up 24-bit image with a stride of 32, s is -32: up
    // adds 32, down and right adds -32 + 3 = -29.
    stepOffsets_[kStepUp] = -s;
    stepOffsets_[kStepUpRight] = -s + b;
    stepOffsets_[kStepRight] = b;
    stepOffsets_[kStepDownRight] = s + b;
    stepOffsets_[kStepDown] = s;
    stepOffsets_[kStepDownLeft] = s - b;
    stepOffsets_[kStepLeft] = -b;
    stepOffsets_[kStepUpLeft] = -s - b;
    if (bpp_ == 24) {
        plot_ = Plot24;
        step_ = Step24;
        fillStep_ = FillStep24;
    } else {
        plot_ = Plot8;
        step_ = Step8;
        fillStep_ = FillStep8;
    }
}

void CRasterPen::BindImage(CDibImage& image)
{
    Bind(image.GetOwnerWindow(), image.IsEmpty() ? nullptr : image.GetHeader(), image.GetBits());
}

// Byte offset of a pixel from bits_. In a bottom-up image 100 rows high, y = 0 is memory row 99.
// The result is also computed for points outside the image, where it must not be used for access.
int64_t CRasterPen::OffsetOf(int64_t x, int64_t y) const
{
    const int64_t row = topDown_ ? y : int64_t(height_) - 1 - y;
    return row * stride_ + x * (bpp_ == 24 ? 3 : 1);
}

// Writes without a bounds check; callers test Inside first. In 24 bits the low byte of c goes
// last, giving the blue, green, red order of a DIB. Otherwise the low byte of c is stored as it
// is.
void CRasterPen::SetPixel(int64_t offset, ColorRef c)
{
    uint8_t* p = bits_ + offset;
    if (bpp_ == 24) {
        p[0] = uint8_t(c >> 16);
        p[1] = uint8_t(c >> 8);
        p[2] = uint8_t(c);
    } else {
        p[0] = uint8_t(c);
    }
}

void CRasterPen::Plot24(CRasterPen* pen, int x, int y, ColorRef c)
{
    // The offset is set even for a point outside, because the steps that follow add to it: a line
    // that starts off the image still lands on the right bytes when it enters. curX_ and curY_ are
    // left alone, so callers set them.
    pen->curOffset_ = pen->OffsetOf(x, y);
    if (pen->Inside(x, y))
        pen->SetPixel(pen->curOffset_, c);
}

// Plot24 serves here too, since OffsetOf and SetPixel choose by bpp_.
void CRasterPen::Plot8(CRasterPen* pen, int x, int y, ColorRef c) { Plot24(pen, x, y, c); }

template <int B>
void CRasterPen::StepImpl(CRasterPen* pen, int direction, ColorRef c)
{
    // Position and offset move together even outside the image, so they still match on re-entry.
    pen->curX_ += kDirDx[direction];
    pen->curY_ += kDirDy[direction];
    pen->curOffset_ += pen->stepOffsets_[direction];
    if (!pen->Inside(pen->curX_, pen->curY_))
        return;
    if (pen->dashLength_ > 0) {
        const uint8_t d = pen->dash_[pen->dashPos_];
        // The dash advances after its value is read, for skipped pixels as well as drawn ones.
        // Steps outside the image returned above, so the dash stands still there.
        if (++pen->dashPos_ >= pen->dashLength_)
            pen->dashPos_ = 0;
        if (!d)
            return;
    }
    pen->SetPixel(pen->curOffset_, c);
}

void CRasterPen::Step24(CRasterPen* pen, int direction, ColorRef c) { StepImpl<3>(pen, direction, c); }
void CRasterPen::Step8(CRasterPen* pen, int direction, ColorRef c) { StepImpl<1>(pen, direction, c); }

template <int B>
void CRasterPen::FillStepImpl(CRasterPen* pen, ColorRef c)
{
    // Moves before drawing, so the pixel at the start of a span is the caller's to plot.
    pen->curX_ += 1;
    pen->curOffset_ += B;
    if (!pen->Inside(pen->curX_, pen->curY_))
        return;
    // The pattern is fixed to the image's origin, not to the shape, so neighbouring shapes join
    // without a break. With a pattern 4 wide, x = 10 uses column 2.
    if (pen->fillOn_ && !pen->fill_[pen->curY_ % pen->fillH_][pen->curX_ % pen->fillW_])
        return;
    pen->SetPixel(pen->curOffset_, c);
}

void CRasterPen::FillStep24(CRasterPen* pen, ColorRef c) { FillStepImpl<3>(pen, c); }
void CRasterPen::FillStep8(CRasterPen* pen, ColorRef c) { FillStepImpl<1>(pen, c); }

// Restarts the dash and forgets the current point, after which the next LineTo only sets a
// position. The dash and fill patterns stay in force.
void CRasterPen::Reset()
{
    dashPos_ = 0;
    curX_ = kNoPoint;
    curY_ = kNoPoint;
}

// -1 restarts the current dash, 0 makes lines solid, and 1 to 64 copies a new pattern in which a
// zero byte skips a pixel. Any other count, or a null pattern with a positive count, changes
// nothing.
void CRasterPen::SetDash(int n, const uint8_t* pattern)
{
    if (n == -1) {
        dashPos_ = 0;
    } else if (n == 0) {
        dashLength_ = 0;
        dashPos_ = 0;
    } else if (n >= 1 && n <= 64 && pattern) {
        std::memcpy(dash_, pattern, size_t(n));
        dashLength_ = n;
        dashPos_ = 0;
    }
}

// Same as SetDash with digits: "1110" draws three pixels and skips one. Null restarts the dash, an
// empty text makes lines solid, and more than 64 digits change nothing.
void CRasterPen::SetDashText(const char* digits)
{
    if (!digits) {
        dashPos_ = 0;
        return;
    }
    const size_t n = std::strlen(digits);
    if (n == 0) {
        dashLength_ = 0;
        dashPos_ = 0;
        return;
    }
    if (n > 64)
        return;
    for (size_t i = 0; i < n; ++i)
        dash_[i] = uint8_t(digits[i] - '0');
    dashLength_ = int(n);
    dashPos_ = 0;
}

// The pattern is read row by row, w bytes each: with w = 8, row 2 starts at byte 16. A zero size
// turns the pattern off; a size outside 1 to 64 keeps the old one.
void CRasterPen::SetFillPattern(int w, int h, const uint8_t* pattern)
{
    if (w == 0 || h == 0) {
        fillW_ = fillH_ = 0;
        return;
    }
    if (w < 0 || h < 0 || w > 64 || h > 64 || !pattern)
        return;
    for (int r = 0; r < h; ++r)
        std::memcpy(fill_[r], pattern + size_t(r) * size_t(w), size_t(w));
    fillW_ = w;
    fillH_ = h;
}

void CRasterPen::SetFillPatternText(int w, const char* digits)
{
    if (w == 0 || !digits || !*digits) {
        fillW_ = fillH_ = 0;
        return;
    }
    if (w < 0)
        return;
    const size_t len = std::strlen(digits);
    // Digits beyond the last whole row are ignored: 10 digits with w = 4 give 2 rows. Fewer digits
    // than w give 0 rows, which FillSpans treats as no pattern.
    const size_t rows = len / size_t(w);
    if (w > 64 || rows > 64)
        return;
    for (size_t r = 0; r < rows; ++r)
        for (int c = 0; c < w; ++c)
            fill_[r][c] = uint8_t(digits[r * size_t(w) + size_t(c)] - '0');
    fillW_ = w;
    fillH_ = int(rows);
}

void CRasterPen::Line(int x0, int y0, int x1, int y1, ColorRef c)
{
    // Without a current point there is nothing to draw from, so the first LineTo after Reset acts
    // as a move.
    if (x0 == kNoPoint && y0 == kNoPoint) {
        curX_ = x1;
        curY_ = y1;
        return;
    }
    if (x0 == x1 && y0 == y1)
        return;
    curX_ = x0;
    curY_ = y0;
    // The start pixel is drawn whatever the dash says and does not advance it; only the steps
    // after it follow the dash.
    Plot(x0, y0, c);
    WalkSteps(x0, y0, x1, y1, [&](int dir) { step_(this, dir, c); });
    curX_ = x1;
    curY_ = y1;
}

void CRasterPen::LineTo(int x1, int y1, ColorRef c) { Line(curX_, curY_, x1, y1, c); }

void CRasterPen::Rect(int x0, int y0, int x1, int y1, ColorRef outline, ColorRef fill)
{
    const int l = std::min(x0, x1), r = std::max(x0, x1);
    const int t = std::min(y0, y1), b = std::max(y0, y1);
    // The corners are sorted first, so they may be given in any order. All four sides belong to
    // the rectangle.
    const DibPoint pts[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
    Polygon(pts, 4, outline, fill);
}

void CRasterPen::Polygon(const DibPoint* points, int n, ColorRef outline, ColorRef fill)
{
    // The fill goes first, as it covers the edge pixels too and would otherwise paint over the
    // outline.
    if (fill != kNoColor)
        FillPolygon(points, n, fill);
    if (outline != kNoColor)
        PolygonOutline(points, n, outline);
}

void CRasterPen::PolygonOutline(const DibPoint* points, int n, ColorRef c)
{
    if (!points || n < 2)
        return;
    Line(points[0].x, points[0].y, points[1].x, points[1].y, c);
    for (int i = 2; i < n; ++i)
        LineTo(points[i].x, points[i].y, c);
    // The closing edge goes back to the first point; two points give a line drawn out and back.
    // The dash runs on from edge to edge.
    LineTo(points[0].x, points[0].y, c);
}

void CRasterPen::EdgeTable::Add(int64_t x, int64_t y, int width, int height)
{
    if (y < 0 || y >= height)
        return;
    // A crossing beside the image is kept, because dropping it would break the left and right
    // pairs of its row. With width 100, crossings at -40 and 30 are stored as -1 and 30 and fill 0
    // to 30. The row comes first in the pair, so sorting orders by row, then by x.
    points.emplace_back(int32_t(y), ClampX(x, width));
}

void CRasterPen::EdgeTable::AddRun(int64_t x0, int64_t x1, int64_t y, int width, int height)
{
    if (y < 0 || y >= height)
        return;
    runs.push_back({int32_t(y), ClampX(std::min(x0, x1), width), ClampX(std::max(x0, x1), width)});
}

// Adds one crossing for each row the edge enters, however many straight steps it takes along that
// row. The start point is not added: its row has the end of the edge before, or the extra point
// from AddEdge.
void CRasterPen::WalkEdge(EdgeTable& t, int x0, int y0, int x1, int y1)
{
    int64_t x = x0, y = y0;
    WalkSteps(x0, y0, x1, y1, [&](int dir) {
        x += kDirDx[dir];
        y += kDirDy[dir];
        if (kDirDy[dir] != 0)
            t.Add(x, y, width_, height_);
    });
}

// dir carries the direction of the last edge that was not horizontal from call to call: 1 down, 2
// up. The edges must therefore be given in order round the polygon.
void CRasterPen::AddEdge(EdgeTable& t, int x0, int y0, int x1, int y1, int& dir)
{
    if (x0 == x1 && y0 == y1)
        return;
    if (y0 == y1) {
        // A horizontal edge is filled whole; it adds no crossing to its row,
        // the edges on either side supply those.
        t.AddRun(x0, x1, y0, width_, height_);
        return;
    }
    const bool down = y0 < y1;
    // Where the vertical direction reverses, the vertex counts twice.
    if ((down && dir == 2) || (!down && dir == 1)) {
        t.Add(x0, y0, width_, height_);
        dir = down ? 1 : 2;
    }
    WalkEdge(t, x0, y0, x1, y1);
}

void CRasterPen::FillPolygon(const DibPoint* points, int n, ColorRef c)
{
    if (!points || n < 2)
        return;
    int k = -1;
    // Looks back from the end for the last point on another row than point 0. The edge leaving it
    // is the last one that is not horizontal, and its direction decides whether point 0 is a
    // reversal. When every point is on one row, nothing is filled.
    for (int i = n - 1; i >= 1; --i)
        if (points[i].y != points[0].y) {
            k = i;
            break;
        }
    if (k < 0)
        return;
    int dir = points[k].y < points[0].y ? 1 : 2;
    EdgeTable t;
    // For the rectangle (0,0), (4,0), (4,4), (0,4), dir starts as 2. The right edge reverses it
    // and adds x = 4 on rows 0 to 4; the closing left edge reverses it again and adds x = 0 on
    // rows 4 to 0. Each row gets one pair.
    for (int i = 1; i < n; ++i)
        AddEdge(t, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, dir);
    AddEdge(t, points[n - 1].x, points[n - 1].y, points[0].x, points[0].y, dir);
    FillSpans(t, c);
}

void CRasterPen::FillSpans(EdgeTable& t, ColorRef c)
{
    // Both sizes must be positive, as FillStepImpl divides by them. The pattern is on only during
    // this call.
    fillOn_ = (fillW_ > 0 && fillH_ > 0) ? 1 : 0;
    std::sort(t.points.begin(), t.points.end());
    std::vector<EdgeTable::Run> spans = std::move(t.runs);
    size_t i = 0;
    while (i < t.points.size()) {
        const int32_t y = t.points[i].first;
        size_t end = i;
        while (end < t.points.size() && t.points[end].first == y)
            ++end;
        // Pairs (x0, x1), (x2, x3), ...; an odd last value is ignored.
        for (size_t p = i; p + 1 < end; p += 2)
            spans.push_back({y, t.points[p].second, t.points[p + 1].second});
        i = end;
    }
    std::sort(spans.begin(), spans.end(), [](const EdgeTable::Run& l, const EdgeTable::Run& r) {
        return l.y != r.y ? l.y < r.y : l.a != r.a ? l.a < r.a : l.b < r.b;
    });
    // Overlapping spans of a row (a horizontal edge and the pair it lies
    // between) are filled once; each span is clipped to the image.
    i = 0;
    while (i < spans.size()) {
        EdgeTable::Run s = spans[i++];
        // Sorting put the spans of a row in order of their left end, so comparing with the next
        // one is enough. 2 to 5 and 4 to 9 become 2 to 9.
        while (i < spans.size() && spans[i].y == s.y && spans[i].a <= s.b)
            s.b = std::max(s.b, spans[i++].b);
        const int xa = std::max(s.a, 0);
        const int xb = std::min(s.b, width_ - 1);
        // A span wholly to the left is -1 to -1 and becomes 0 to -1; one wholly to the right
        // starts at width. Both are skipped here.
        if (xa > xb)
            continue;
        curX_ = xa;
        curY_ = s.y;
        Plot(xa, s.y, c);  // the first pixel ignores the fill pattern
        for (int x = xa; x < xb; ++x)
            fillStep_(this, c);
    }
    fillOn_ = 0;
}

// Walks one quarter from the top to the side and mirrors each point. d stays equal to (x+1)² +
// (y-1)² - r², the error of the diagonal neighbour, and its sign picks the step. For r = 3 the
// points are (0,3), (1,3), (2,2), (3,1).
void CRasterPen::Circle(int cx, int cy, int r, ColorRef outline, ColorRef fill)
{
    int64_t x = 0, y = r, d = 2 - 2 * int64_t(r);
    const bool filling = fill != kNoColor;
    EdgeTable t;
    auto plot = [&](int64_t px, int64_t py) {
        // Plot takes int, so a sum outside that range is dropped before the conversion could
        // change it.
        if (px >= INT32_MIN && px <= INT32_MAX && py >= INT32_MIN && py <= INT32_MAX)
            Plot(int(px), int(py), outline);
    };
    if (filling) {
        // The loop stops before y = 0, so the centre row gets its two ends here.
        t.Add(int64_t(cx) + r, cy, width_, height_);
        t.Add(int64_t(cx) - r, cy, width_, height_);
    } else {
        plot(int64_t(cx) + r, cy);
        plot(int64_t(cx) - r, cy);
    }
    int64_t lastY = -1;
    while (y > 0) {
        if (filling) {
            // Only the first x of each row is added, giving the row exactly one pair. It is the
            // innermost: for r = 3 the top row fills just the centre column, and the outline
            // covers the rest.
            if (y != lastY) {
                t.Add(cx + x, cy + y, width_, height_);
                t.Add(cx + x, cy - y, width_, height_);
                t.Add(cx - x, cy + y, width_, height_);
                t.Add(cx - x, cy - y, width_, height_);
                lastY = y;
            }
        } else {
            plot(cx + x, cy + y);
            plot(cx + x, cy - y);
            plot(cx - x, cy + y);
            plot(cx - x, cy - y);
        }
        auto diagonal = [&] {
            ++x;
            --y;
            d += 2 * x - 2 * y + 2;
        };
        if (d == 0) {
            diagonal();
        } else if (d < 0) {
            if (2 * d + 2 * y - 1 > 0) {
                diagonal();
            } else {
                ++x;
                d += 2 * x + 1;
            }
        } else {
            if (2 * d - 2 * x - 1 > 0) {
                --y;
                d += 1 - 2 * y;
            } else {
                diagonal();
            }
        }
    }
    if (filling) {
        FillSpans(t, fill);
        // The second call has no fill, so it only draws the outline over the filled area and goes
        // no deeper.
        if (outline != kNoColor)
            Circle(cx, cy, r, outline, kNoColor);
    }
}

void CRasterPen::DrawTexts(const TextItem* items, int n, const QFont* font)
{
    if (!items || n <= 0 || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    const int savedDash = dashLength_;
    dashLength_ = 0;
    QFont f = font ? *font : QFont();
    // Without smoothing the glyphs come out in plain black, the only colour the copy below picks
    // up; grey edge pixels would be lost.
    f.setStyleStrategy(QFont::StyleStrategy(f.styleStrategy() | QFont::NoAntialias));
    const QFontMetrics fm(f);
    QImage work(1280, 128, QImage::Format_RGB32);
    for (int i = 0; i < n; ++i) {
        if (!items[i].text)
            continue;
        const QString text = qFromCp932(items[i].text);
        work.fill(Qt::white);
        {
            // The inner block ends the painter before the image's rows are read.
            QPainter p(&work);
            p.setFont(f);
            p.setPen(Qt::black);
            // drawText takes the baseline, so the ascent puts the top of the text in row 0 and
            // thus at the item's y.
            p.drawText(QPoint(0, fm.ascent()), text);
        }
        // Text beyond the 1280 x 128 work image is cut off.
        const int w = std::min(1280, fm.horizontalAdvance(text));
        const int h = std::min(128, fm.height());
        for (int row = 0; row < h; ++row) {
            const QRgb* line = reinterpret_cast<const QRgb*>(work.constScanLine(row));
            const int64_t py = int64_t(items[i].y) + row;
            for (int col = 0; col < w; ++col) {
                const int64_t px = int64_t(items[i].x) + col;
                // The mask removes the unused top byte of the pixel. White pixels are passed over,
                // so the image behind the text stays visible.
                if ((line[col] & 0xFFFFFF) == 0 && px <= INT32_MAX && py <= INT32_MAX)
                    Plot(int(px), int(py), items[i].colour);
            }
        }
    }
    dashLength_ = savedDash;
}
