/*
 * Draws a border frame from stored colours, a border style and a list of holes. The setters store
 * values for the next paint; paintEvent then picks the enabled or disabled colours and takes one
 * of three paths: the icon, a sunken edge with background, or a border drawn by style. SetGaps
 * turns window positions into pixel intervals that fillWithGaps leaves bare, so it has to be
 * called again when those windows move relative to the frame.
 */
#include "base/color/ColorFrame.h"

#include <QPainter>

#include <algorithm>

CColorFrame::CColorFrame(QWidget* parent, unsigned style) : QWidget(parent), style_(style)
{
    // The palette is read once, here; a later palette change does not reach these colours.
    back_ = backDisabled_ = GetSysColor(SysColor::BtnFace);
}

CColorFrame::~CColorFrame() = default;

void CColorFrame::SetColor(int code, ColorRef value, int redraw)
{
    switch (code) {
    case 10: highlight_ = value; break;
    case 11: highlightDisabled_ = value; break;
    case 12: shadow_ = value; break;
    case 14: shadowDisabled_ = value; break;
    case 7: back_ = value; break;
    case 9: backDisabled_ = value; break;
    case 106: borderStyle_ = static_cast<int>(value); break;
    case 4: outline_ = value; break;
    case 6: outlineDisabled_ = value; break;
    case 101: outlineOn_ = static_cast<int>(value); break;
    default: return;
    }
    if (redraw) update();
}

void CColorFrame::SetColors(const int* table)
{
    ForEachColorEntry(table, [this](int code, ColorRef v) { SetColor(code, v, 0); });
    update();
}

int CColorFrame::GetColor(int code) const
{
    switch (code) {
    case 10: return static_cast<int>(highlight_);
    case 11: return static_cast<int>(highlightDisabled_);
    case 12: return static_cast<int>(shadow_);
    case 14: return static_cast<int>(shadowDisabled_);
    case 7: return static_cast<int>(back_);
    case 9: return static_cast<int>(backDisabled_);
    case 106: return borderStyle_;
    case 4: return static_cast<int>(outline_);
    case 6: return static_cast<int>(outlineDisabled_);
    case 101: return outlineOn_;
    default: return -1;
    }
}

// Only the pointer to the text is kept, so the text must stay valid as long as the hint is set.
// The window is held weakly, and its destruction ends the hint.
void CColorFrame::SetHint(QWidget* window, const char* text)
{
    hintWindow_ = window;
    hintText_ = text;
}

void CColorFrame::SetIcon(const QIcon& icon)
{
    icon_ = icon;
    update();
}

// Stores start and end pairs (end exclusive) along the row or column, and one pair across it,
// taken from the last window used. In mode 0, windows at x 10 and 40, both 20 wide, give gapX_
// {10, 30, 40, 60}. They must come in ascending position: fillWithGaps walks the pairs in order
// and would otherwise paint over the holes.
void CColorFrame::SetGaps(QWidget* const* windows, int count, int mode)
{
    if (mode != 0 && mode != 1) return;
    if (!windows || count <= 0) {
        gapCountX_ = gapCountY_ = 0;
        update();
        return;
    }
    // Four windows make eight numbers, the size of gapX_ and gapY_.
    count = std::min(count, 4);
    auto rectOf = [this](QWidget* w) {
        if (!w) return QRect();
        // The window's rectangle in the frame's own coordinates.
        const QPoint tl = mapFromGlobal(w->mapToGlobal(QPoint(0, 0)));
        return QRect(tl, w->size());
    };
    int* along = mode == 0 ? gapX_ : gapY_;
    int* across = mode == 0 ? gapY_ : gapX_;
    int n = 0;
    QRect last;
    for (int i = 0; i < count; ++i) {
        const QRect r = rectOf(windows[i]);
        // Null pointers and windows of zero width and height add no pair; if no pair results, both
        // counts become 0 and the fill is unbroken.
        if (r.isNull()) continue;
        along[n++] = mode == 0 ? r.left() : r.top();
        along[n++] = mode == 0 ? r.left() + r.width() : r.top() + r.height();
        last = r;
    }
    across[0] = mode == 0 ? last.top() : last.left();
    across[1] = mode == 0 ? last.top() + last.height() : last.left() + last.width();
    if (mode == 0) {
        gapCountX_ = n;
        gapCountY_ = n ? 2 : 0;
    } else {
        gapCountY_ = n;
        gapCountX_ = n ? 2 : 0;
    }
    update();
}

// Bands outside the y intervals run the full width and bands outside the x intervals the full
// height, so only points inside both stay bare. With r 100 by 50 at the origin, x {10, 30} and y
// {5, 25}, the hole is x 10-29, y 5-24.
void CColorFrame::fillWithGaps(QPainter& p, const QRect& r, ColorRef colour) const
{
    if (gapCountX_ == 0 && gapCountY_ == 0) {
        FillSolid(p, r, colour);
        return;
    }
    const int L = r.left(), T = r.top(), R = r.left() + r.width(), B = r.top() + r.height();
    // Horizontal bands between the y intervals.
    int from = T;
    for (int i = 0; i + 1 < gapCountY_; i += 2) {
        // Interval ends are exclusive but QRect's corner points inclusive, hence the -1. A gap
        // starting right at the edge gives an empty band, which FillSolid skips.
        FillSolid(p, QRect(QPoint(L, from), QPoint(R - 1, gapY_[i] - 1)), colour);
        from = gapY_[i + 1];
    }
    FillSolid(p, QRect(QPoint(L, from), QPoint(R - 1, B - 1)), colour);
    // Vertical bands between the x intervals.
    from = L;
    for (int i = 0; i + 1 < gapCountX_; i += 2) {
        FillSolid(p, QRect(QPoint(from, T), QPoint(gapX_[i] - 1, B - 1)), colour);
        from = gapX_[i + 1];
    }
    FillSolid(p, QRect(QPoint(from, T), QPoint(R - 1, B - 1)), colour);
}

int CColorFrame::edgeThickness() const
{
    // The one-pixel styles win when both kinds are set.
    if (style_ & (StyleSunken | StyleStaticEdge)) return 1;
    if (style_ & (StyleClientEdge | StyleModalFrame)) return 2;
    return 0;
}

bool CColorFrame::event(QEvent* e)
{
    if (e->type() == QEvent::Enter) ShowHoverHint(this, hintWindow_, hintText_);
    return QWidget::event(e);
}

void CColorFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool enabled = isEnabled();
    const ColorRef hi = enabled ? highlight_ : highlightDisabled_;
    const ColorRef sh = enabled ? shadow_ : shadowDisabled_;
    const ColorRef bg = enabled ? back_ : backDisabled_;
    const ColorRef ol = enabled ? outline_ : outlineDisabled_;
    QRect r = rect();
    const int edge = edgeThickness();

    if (!icon_.isNull()) {
        const int off = (style_ & (StyleClientEdge | StyleModalFrame)) ? 3 : 1;
        const QList<QSize> sizes = icon_.availableSizes();
        // An icon that lists no sizes is drawn at 32 by 32.
        const QSize s = sizes.isEmpty() ? QSize(32, 32) : sizes.first();
        p.drawPixmap(r.topLeft() + QPoint(off, off),
                     icon_.pixmap(s, enabled ? QIcon::Normal : QIcon::Disabled));
    } else if (edge && borderStyle_ != 0) {
        QRect client = r;
        DrawSunkenEdge(p, client, edge);
        // DrawSunkenEdge has already shrunk client to the inside of the edge.
        if (borderStyle_ == 3 || borderStyle_ == 4) client.setWidth(client.width() - 1);
        fillWithGaps(p, client, bg);
    } else {
        if (edge) {
            QRect client = r;
            DrawSunkenEdge(p, client, edge);
            // The etched lines are laid out on the full widget rectangle; the clip keeps them off
            // the sunken edge.
            p.setClipRect(client);
        }
        if (outlineOn_) FrameRect(p, r.translated(1, 1), ol);
        auto etched = [&](const QRect& box) {
            // For a 100 by 50 box at the origin the highlight spans x 1-99, y 1-49 and the shadow
            // x 0-98, y 0-48; the shadow comes second and wins where they cross.
            const QRect a = box.adjusted(1, 1, 0, 0);
            FrameRect(p, a, hi);
            FrameRect(p, a.translated(-1, -1), sh);
        };
        switch (borderStyle_) {
        case 0: etched(r); break;
        case 1: fillWithGaps(p, r, bg); break;
        case 2:
            etched(r);
            fillWithGaps(p, r.adjusted(2, 2, -1, -1), bg);
            break;
        case 3: fillWithGaps(p, r.adjusted(0, 0, -1, 0), bg); break;
        case 4:
            etched(r.adjusted(0, 0, -1, 0));
            fillWithGaps(p, r.adjusted(2, 2, -2, -1), bg);
            break;
        default: break;
        }
    }
    if (PaintHook) {
        // The hook follows all three paths, the icon included, and gets the painter without the
        // clip set above.
        p.setClipping(false);
        PaintHook(&p);
    }
}
