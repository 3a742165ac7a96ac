// Metafile player. One drawing state machine (GdiPlayer) serves both file
// kinds; WmfReader and EmfReader walk the records, check each one's size
// against what is left of the file, and call the player.
//
// Coordinates are mapped to device pixels by the player itself (world
// transform for EMF, then the mapping mode's page transform, then the
// picture-to-target transform); the painter draws with an identity
// transform, so text stays upright in mapping modes whose y axis points up.
#include "dib/DibMetafile.h"

#include "dib/DibBmp.h"
#include "dib/DibImage.h"
#include "platform/text/qt/FaceResolver.h"
#include "platform/text/qt/QtText.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// ---- little-endian readers ------------------------------------------------

inline uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline int16_t I16(const uint8_t* p) { return int16_t(U16(p)); }
inline uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t I32(const uint8_t* p) { return int32_t(U32(p)); }
inline float F32(const uint8_t* p)
{
    const uint32_t v = U32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr uint32_t kEmfSignature = 0x464D4520u;  // " EMF"
constexpr int kMaxRecords = 1000000;
constexpr int kMaxSavedStates = 256;
constexpr int kMaxObjects = 65535;
constexpr double kCoordLimit = 4.0e6;
constexpr double kMaxPenWidth = 4096;
constexpr double kMaxFontPixels = 2048;

QColor ColorOf(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

double Clamp(double v)
{
    if (!std::isfinite(v))
        return 0;
    return std::max(-kCoordLimit, std::min(kCoordLimit, v));
}

QPointF ClampPoint(const QPointF& p) { return QPointF(Clamp(p.x()), Clamp(p.y())); }

// ---- objects of the metafile: pens, brushes, fonts --------------------------

struct PenObj {
    int style = 0;  // PS_SOLID 0 .. PS_INSIDEFRAME 6, with end-cap / join bits
    double width = 0;
    uint32_t color = 0;
};

struct BrushObj {
    int style = 0;  // BS_SOLID 0, BS_NULL 1, BS_HATCHED 2, pattern 3
    uint32_t color = 0xFFFFFF;
    int hatch = 0;
    QImage pattern;
};

struct FontObj {
    int height = 0;
    int escapement = 0;
    int weight = 400;
    bool italic = false, underline = false, strikeout = false;
    int charset = 1;
    QString face;
};

struct GdiObject {
    enum Kind { kNone, kPen, kBrush, kFont, kOther } kind = kNone;
    PenObj pen;
    BrushObj brush;
    FontObj font;
};

struct DcState {
    int mapMode = kMmText;
    QPointF winOrg{0, 0}, winExt{1, 1}, vpOrg{0, 0}, vpExt{1, 1};
    QTransform world;
    PenObj pen{0, 0, 0};
    BrushObj brush;
    FontObj font;
    uint32_t textColor = 0;
    uint32_t bkColor = 0xFFFFFF;
    int bkMode = 2;  // OPAQUE
    int textAlign = 0;
    int polyFill = 1;  // ALTERNATE
    int rop2 = 13;     // R2_COPYPEN
    int arcDir = 1;    // AD_COUNTERCLOCKWISE
    QPointF cur{0, 0};  // logical current position
    bool hasClip = false;
    QRegion clip;
};

// ---- the player -------------------------------------------------------------

class GdiPlayer {
public:
    GdiPlayer(QPainter& p, int width, int height, int dpiX, int dpiY)
        : painter_(p), width_(width), height_(height), dpiX_(dpiX > 0 ? dpiX : 96), dpiY_(dpiY > 0 ? dpiY : 96)
    {
        budget_ = 5e6 + 200.0 * double(width) * double(height) / 16.0;
        painter_.setRenderHint(QPainter::Antialiasing, false);
        painter_.setRenderHint(QPainter::TextAntialiasing, true);
        painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
        st_.brush.style = 0;
        st_.brush.color = 0xFFFFFF;  // WHITE_BRUSH
        st_.font.height = 0;
    }

    DcState& state() { return st_; }
    void setFrame(const QTransform& t) { frame_ = t; Update(); }
    bool exhausted() const { return budget_ <= 0; }

    // -- state changes --
    void SetMapMode(int m)
    {
        if (m >= 1 && m <= 8)
            st_.mapMode = m;
        Update();
    }
    void SetWindowOrg(double x, double y) { st_.winOrg = {x, y}; Update(); }
    void SetWindowExt(double x, double y)
    {
        if (x != 0 && y != 0)
            st_.winExt = {x, y};
        Update();
    }
    void SetViewportOrg(double x, double y) { st_.vpOrg = {x, y}; Update(); }
    void SetViewportExt(double x, double y)
    {
        if (x != 0 && y != 0)
            st_.vpExt = {x, y};
        Update();
    }
    void OffsetWindowOrg(double x, double y) { SetWindowOrg(st_.winOrg.x() + x, st_.winOrg.y() + y); }
    void OffsetViewportOrg(double x, double y) { SetViewportOrg(st_.vpOrg.x() + x, st_.vpOrg.y() + y); }
    void ScaleWindowExt(double xn, double xd, double yn, double yd)
    {
        if (xd != 0 && yd != 0)
            SetWindowExt(st_.winExt.x() * xn / xd, st_.winExt.y() * yn / yd);
    }
    void ScaleViewportExt(double xn, double xd, double yn, double yd)
    {
        if (xd != 0 && yd != 0)
            SetViewportExt(st_.vpExt.x() * xn / xd, st_.vpExt.y() * yn / yd);
    }
    void SetWorld(const QTransform& t)
    {
        if (t.isInvertible())
            st_.world = t;
        Update();
    }
    void ModifyWorld(const QTransform& t, int mode)
    {
        switch (mode) {
        case 1: st_.world = QTransform(); break;
        case 2: if (t.isInvertible()) st_.world = t * st_.world; break;
        case 3: if (t.isInvertible()) st_.world = st_.world * t; break;
        case 4: if (t.isInvertible()) st_.world = t; break;
        default: break;
        }
        Update();
    }
    void SaveDc()
    {
        if (saved_.size() < size_t(kMaxSavedStates))
            saved_.push_back(st_);
    }
    void RestoreDc(int n)
    {
        if (saved_.empty())
            return;
        size_t keep;
        if (n < 0) {
            const size_t back = size_t(-int64_t(n));
            if (back > saved_.size())
                return;
            keep = saved_.size() - back;
        } else if (n > 0 && size_t(n) <= saved_.size()) {
            keep = size_t(n) - 1;
        } else {
            return;
        }
        st_ = saved_[keep];
        saved_.resize(keep);
        Update();
        ApplyClip();
    }

    // -- coordinates --
    QPointF Map(double x, double y) const { return ClampPoint(full_.map(QPointF(x, y))); }
    QPainterPath MapPath(const QPainterPath& logical) const
    {
        QPainterPath p = full_.map(logical);
        return p;
    }
    double ScaleX() const
    {
        const double s = std::sqrt(std::fabs(full_.determinant()));
        return std::isfinite(s) ? s : 0;
    }
    double ScaleY() const
    {
        const QLineF l = full_.map(QLineF(0, 0, 0, 1));
        return std::isfinite(l.length()) ? l.length() : 0;
    }
    QTransform DeviceOfLogical() const { return full_; }

    // -- clipping (device regions) --
    QRect DeviceRect(double l, double t, double r, double b) const
    {
        const QRectF rf = QRectF(Map(l, t), Map(r, b)).normalized();
        return rf.toAlignedRect();
    }
    void IntersectClip(const QRect& r)
    {
        st_.clip = st_.hasClip ? st_.clip.intersected(r) : QRegion(r);
        st_.hasClip = true;
        ApplyClip();
    }
    void ExcludeClip(const QRect& r)
    {
        const QRegion base = st_.hasClip ? st_.clip : QRegion(0, 0, width_, height_);
        st_.clip = base.subtracted(r);
        st_.hasClip = true;
        ApplyClip();
    }
    void SetClipRegion(const QRegion& rgn, int mode)
    {
        const QRegion base = st_.hasClip ? st_.clip : QRegion(0, 0, width_, height_);
        switch (mode) {
        case 1: st_.clip = base.intersected(rgn); break;
        case 2: st_.clip = base.united(rgn); break;
        case 3: st_.clip = base.xored(rgn); break;
        case 4: st_.clip = base.subtracted(rgn); break;
        default: st_.clip = rgn; break;
        }
        st_.hasClip = true;
        ApplyClip();
    }
    void ResetClip()
    {
        st_.hasClip = false;
        st_.clip = QRegion();
        ApplyClip();
    }

    // -- objects --
    void Select(const GdiObject& o)
    {
        switch (o.kind) {
        case GdiObject::kPen: st_.pen = o.pen; break;
        case GdiObject::kBrush: st_.brush = o.brush; break;
        case GdiObject::kFont: st_.font = o.font; break;
        default: break;
        }
    }
    void SelectStock(uint32_t index)
    {
        GdiObject o;
        switch (index) {
        case 0: case 1: case 2: case 3: case 4: {
            static const uint32_t greys[5] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
            o.kind = GdiObject::kBrush;
            o.brush.style = 0;
            o.brush.color = greys[index];
            break;
        }
        case 5: o.kind = GdiObject::kBrush; o.brush.style = 1; break;
        case 6: o.kind = GdiObject::kPen; o.pen = PenObj{0, 0, 0xFFFFFF}; break;
        case 7: o.kind = GdiObject::kPen; o.pen = PenObj{0, 0, 0}; break;
        case 8: o.kind = GdiObject::kPen; o.pen = PenObj{5, 0, 0}; break;
        case 10: case 11: case 12: case 13: case 14: case 16: case 17:
            o.kind = GdiObject::kFont;
            o.font = FontObj{};
            break;
        default: return;
        }
        Select(o);
    }

    // -- drawing --
    // A shape in device coordinates: filled with the brush and/or outlined
    // with the pen, or added to the open path.
    void Shape(const QPainterPath& device, bool fill, bool stroke)
    {
        if (inPath_) {
            path_.addPath(device);
            return;
        }
        if (!Spend(device.elementCount() + device.boundingRect().intersected(Canvas()).width() *
                                               device.boundingRect().intersected(Canvas()).height() / 16.0))
            return;
        QPainterPath p = device;
        p.setFillRule(st_.polyFill == 2 ? Qt::WindingFill : Qt::OddEvenFill);
        const int rop = st_.rop2;
        if (rop == 11)  // R2_NOP
            return;
        painter_.save();
        ApplyRop();
        if (fill && st_.brush.style != 1)
            painter_.fillPath(p, Brush());
        if (stroke && (st_.pen.style & 0x0F) != 5)
            painter_.strokePath(p, Pen());
        painter_.restore();
    }

    void MoveTo(double x, double y)
    {
        st_.cur = {x, y};
        if (inPath_)
            path_.moveTo(Map(x, y));
    }
    void LineTo(double x, double y)
    {
        const QPointF a = Map(st_.cur.x(), st_.cur.y());
        const QPointF b = Map(x, y);
        st_.cur = {x, y};
        if (inPath_) {
            if (path_.elementCount() == 0)
                path_.moveTo(a);
            path_.lineTo(b);
            return;
        }
        QPainterPath p(a);
        p.lineTo(b);
        Shape(p, false, true);
    }
    void Poly(const std::vector<QPointF>& logical, bool closed, bool fromCurrent = false)
    {
        if (logical.empty())
            return;
        QPainterPath p;
        size_t i = 0;
        if (fromCurrent) {
            if (inPath_ && path_.elementCount() > 0) {
                for (const QPointF& q : logical)
                    path_.lineTo(Map(q.x(), q.y()));
                st_.cur = logical.back();
                return;
            }
            p.moveTo(Map(st_.cur.x(), st_.cur.y()));
        } else {
            p.moveTo(Map(logical[0].x(), logical[0].y()));
            i = 1;
        }
        for (; i < logical.size(); ++i)
            p.lineTo(Map(logical[i].x(), logical[i].y()));
        if (closed)
            p.closeSubpath();
        if (fromCurrent)
            st_.cur = logical.back();
        Shape(p, closed, true);
    }
    void PolyPoly(const std::vector<std::vector<QPointF>>& polys, bool closed)
    {
        QPainterPath p;
        for (const auto& poly : polys) {
            if (poly.empty())
                continue;
            p.moveTo(Map(poly[0].x(), poly[0].y()));
            for (size_t i = 1; i < poly.size(); ++i)
                p.lineTo(Map(poly[i].x(), poly[i].y()));
            if (closed)
                p.closeSubpath();
        }
        Shape(p, closed, true);
    }
    void Bezier(const std::vector<QPointF>& pts, bool fromCurrent)
    {
        // POLYBEZIERTO inside an open path continues its figure.
        const bool cont = fromCurrent && inPath_ && path_.elementCount() > 0;
        QPainterPath p;
        QPainterPath& target = cont ? path_ : p;
        size_t i = 0;
        if (!cont) {
            if (fromCurrent) {
                p.moveTo(Map(st_.cur.x(), st_.cur.y()));
            } else {
                if (pts.empty())
                    return;
                p.moveTo(Map(pts[0].x(), pts[0].y()));
                i = 1;
            }
        }
        for (; i + 2 < pts.size(); i += 3)
            target.cubicTo(Map(pts[i].x(), pts[i].y()), Map(pts[i + 1].x(), pts[i + 1].y()),
                           Map(pts[i + 2].x(), pts[i + 2].y()));
        if (fromCurrent && !pts.empty())
            st_.cur = pts.back();
        if (!cont)
            Shape(p, false, true);
    }
    // Rectangle-based shapes in logical coordinates.
    QPainterPath BoxPath(double l, double t, double r, double b, int kind, double rw = 0, double rh = 0) const
    {
        QPainterPath logical;
        const QRectF box = QRectF(QPointF(l, t), QPointF(r, b)).normalized();
        if (kind == 0)
            logical.addRect(box);
        else if (kind == 1)
            logical.addEllipse(box);
        else
            logical.addRoundedRect(box, std::fabs(rw) / 2, std::fabs(rh) / 2);
        return MapPath(logical);
    }
    void Rectangle(double l, double t, double r, double b) { Shape(BoxPath(l, t, r, b, 0), true, true); }
    void Ellipse(double l, double t, double r, double b) { Shape(BoxPath(l, t, r, b, 1), true, true); }
    void RoundRect(double l, double t, double r, double b, double w, double h)
    {
        Shape(BoxPath(l, t, r, b, 2, w, h), true, true);
    }
    // kind 0 arc, 1 chord, 2 pie.
    void Arc(double l, double t, double r, double b, double xs, double ys, double xe, double ye, int kind)
    {
        const QRectF dev = QRectF(Map(l, t), Map(r, b)).normalized();
        if (dev.width() <= 0 || dev.height() <= 0)
            return;
        const QPointF c = dev.center();
        auto angle = [&](double x, double y) {
            const QPointF p = Map(x, y);
            // Qt's angles run counter-clockwise on the screen from 3 o'clock.
            return std::atan2(-(p.y() - c.y()) * dev.width(), (p.x() - c.x()) * dev.height()) * 180.0 / M_PI;
        };
        const double a0 = angle(xs, ys);
        const double a1 = angle(xe, ye);
        double sweep = a1 - a0;
        if (st_.arcDir == 2) {  // clockwise
            while (sweep >= 0)
                sweep -= 360;
        } else {
            while (sweep <= 0)
                sweep += 360;
        }
        QPainterPath p;
        if (kind == 2)
            p.moveTo(c);
        else
            p.arcMoveTo(dev, a0);
        p.arcTo(dev, a0, sweep);
        if (kind != 0)
            p.closeSubpath();
        Shape(p, kind != 0, true);
    }
    void SetPixel(double x, double y, uint32_t color)
    {
        const QPointF d = Map(x, y);
        if (!Spend(1))
            return;
        painter_.fillRect(QRectF(std::floor(d.x()), std::floor(d.y()), 1, 1), ColorOf(color));
    }
    // Fills a device rectangle by a ternary raster operation without source.
    void PatBlt(const QRectF& dev, uint32_t rop)
    {
        if (!Spend(dev.intersected(Canvas()).width() * dev.intersected(Canvas()).height() / 16.0))
            return;
        painter_.save();
        switch (rop) {
        case 0x00000042: painter_.fillRect(dev, Qt::black); break;  // BLACKNESS
        case 0x00FF0062: painter_.fillRect(dev, Qt::white); break;  // WHITENESS
        case 0x00550009:                                            // DSTINVERT
            painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
            painter_.fillRect(dev, Qt::white);
            break;
        case 0x005A0049:  // PATINVERT
            painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            painter_.fillRect(dev, Brush());
            break;
        case 0x00AA0029: break;  // destination unchanged
        default:
            if (st_.brush.style != 1)
                painter_.fillRect(dev, Brush());
            break;
        }
        painter_.restore();
    }
    // Draws src (top row first) into the device parallelogram of the
    // logical destination rectangle, taking the source rectangle.
    void Blit(const QImage& src, const QRectF& srcRect, double dx, double dy, double dw, double dh, uint32_t rop)
    {
        if (src.isNull() || !(srcRect.width() > 0) || !(srcRect.height() > 0))
            return;
        const QPointF p0 = Map(dx, dy);
        const QPointF p1 = Map(dx + dw, dy + dh);
        const QRectF dev(p0, p1);  // may be mirrored (negative sizes)
        const QRectF norm = dev.normalized();
        if (norm.width() < 0.5 || norm.height() < 0.5)
            return;
        if (!Spend(norm.intersected(Canvas()).width() * norm.intersected(Canvas()).height() / 16.0 +
                   double(src.width()) * src.height() / 64.0))
            return;
        painter_.save();
        switch (rop) {
        case 0x008800C6: painter_.setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;  // SRCAND
        case 0x00EE0086: painter_.setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;   // SRCPAINT
        case 0x00660046: painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;  // SRCINVERT
        case 0x00330008: painter_.setCompositionMode(QPainter::RasterOp_NotSource); break;              // NOTSRCCOPY
        case 0x00AA0029: painter_.restore(); return;
        default: break;
        }
        QTransform t;
        t.translate(dev.left(), dev.top());
        t.scale(dev.width() / srcRect.width(), dev.height() / srcRect.height());
        painter_.setTransform(t, false);
        painter_.drawImage(QRectF(0, 0, srcRect.width(), srcRect.height()), src, srcRect);
        painter_.restore();
    }
    void Text(double x, double y, const QString& text, const std::vector<double>& advances, uint32_t options,
              const QRectF* clipLogical, double escapement)
    {
        if (!Spend(16 + text.size() * 16.0))
            return;
        const bool updateCp = (st_.textAlign & 1) != 0;
        const QPointF ref = updateCp ? Map(st_.cur.x(), st_.cur.y()) : Map(x, y);
        QFont f;
        // The face the metafile names, or the installed face that stands for
        // it, then the stand-in of its kind for glyphs the face lacks.
        QStringList families;
        if (!st_.font.face.isEmpty()) {
            const QString drawn = textqt::resolveFace(st_.font.face).family;
            if (!drawn.isEmpty())
                families << drawn;
            families << textqt::nearestJapaneseFamily(st_.font.face);
        } else {
            families << QStringLiteral(u"IPAゴシック");
        }
        families << QStringLiteral(u"IPAexゴシック");
        f.setFamilies(families);
        double h = st_.font.height;
        double px = h < 0 ? -h : (h > 0 ? h * 0.8 : 12.0 / std::max(ScaleY(), 1e-9));
        px *= ScaleY();
        px = std::max(1.0, std::min(kMaxFontPixels, px));
        f.setPixelSize(int(std::lround(px)));
        f.setWeight(QFont::Weight(std::max(100, std::min(900, st_.font.weight > 0 ? st_.font.weight : 400))));
        f.setItalic(st_.font.italic);
        f.setUnderline(st_.font.underline);
        f.setStrikeOut(st_.font.strikeout);
        const QFontMetricsF fm(f);
        const double sx = ScaleX();
        double width = 0;
        std::vector<double> pos;
        if (!advances.empty()) {
            pos.reserve(advances.size());
            for (double a : advances) {
                pos.push_back(width);
                width += a * sx;
            }
        } else {
            width = fm.horizontalAdvance(text);
        }
        double ox = 0;
        switch (st_.textAlign & 6) {
        case 2: ox = -width; break;  // TA_RIGHT
        case 6: ox = -width / 2; break;  // TA_CENTER
        default: break;
        }
        double oy = fm.ascent();  // TA_TOP
        if ((st_.textAlign & 24) == 24)
            oy = 0;  // TA_BASELINE
        else if (st_.textAlign & 8)
            oy = -fm.descent();  // TA_BOTTOM
        painter_.save();
        if (clipLogical && (options & 4)) {  // ETO_CLIPPED
            const QRect c = DeviceRect(clipLogical->left(), clipLogical->top(), clipLogical->right(),
                                       clipLogical->bottom());
            painter_.setClipRect(c, painter_.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
        }
        if (clipLogical && (options & 2)) {  // ETO_OPAQUE
            painter_.fillRect(DeviceRect(clipLogical->left(), clipLogical->top(), clipLogical->right(),
                                         clipLogical->bottom()),
                              ColorOf(st_.bkColor));
        }
        painter_.translate(ref);
        const double angle = (escapement != 0 ? escapement : st_.font.escapement) / 10.0;
        if (angle != 0)
            painter_.rotate(-angle);
        if (st_.bkMode == 2 && !(options & 2))
            painter_.fillRect(QRectF(ox, oy - fm.ascent(), width, fm.height()), ColorOf(st_.bkColor));
        painter_.setFont(f);
        painter_.setPen(ColorOf(st_.textColor));
        if (pos.empty()) {
            painter_.drawText(QPointF(ox, oy), text);
        } else {
            // One advance per character (the caller merged double-byte ones).
            const int n = std::min<int>(int(text.size()), int(pos.size()));
            for (int i = 0; i < n; ++i)
                painter_.drawText(QPointF(ox + pos[size_t(i)], oy), QString(text[i]));
            if (int(text.size()) > n)
                painter_.drawText(QPointF(ox + (pos.empty() ? 0 : width), oy), text.mid(n));
        }
        painter_.restore();
        if (updateCp) {
            // The current position moves by the text's width.
            const QTransform inv = full_.inverted();
            const QPointF end = inv.map(ref + QPointF(width, 0));
            st_.cur = end;
        }
    }

    // -- paths (EMF) --
    void BeginPath()
    {
        inPath_ = true;
        path_ = QPainterPath();
    }
    void EndPath() { inPath_ = false; }
    void AbortPath()
    {
        inPath_ = false;
        path_ = QPainterPath();
    }
    void CloseFigure()
    {
        if (inPath_)
            path_.closeSubpath();
    }
    void DrawPath(bool fill, bool stroke)
    {
        inPath_ = false;
        QPainterPath p = path_;
        path_ = QPainterPath();
        Shape(p, fill, stroke);
    }
    void ClipToPath(int mode)
    {
        inPath_ = false;
        const QRegion r(path_.toFillPolygon().toPolygon(), st_.polyFill == 2 ? Qt::WindingFill : Qt::OddEvenFill);
        path_ = QPainterPath();
        SetClipRegion(r, mode);
    }

    void ApplyClip()
    {
        if (st_.hasClip)
            painter_.setClipRegion(st_.clip);
        else
            painter_.setClipping(false);
    }

private:
    QRectF Canvas() const { return QRectF(0, 0, width_, height_); }

    bool Spend(double cost)
    {
        budget_ -= cost;
        return budget_ > 0;
    }

    void Update()
    {
        QTransform page;
        const int mm = st_.mapMode;
        double sx = 1, sy = 1;
        switch (mm) {
        case 2: sx = dpiX_ / 254.0; sy = -dpiY_ / 254.0; break;     // MM_LOMETRIC
        case 3: sx = dpiX_ / 2540.0; sy = -dpiY_ / 2540.0; break;   // MM_HIMETRIC
        case 4: sx = dpiX_ / 100.0; sy = -dpiY_ / 100.0; break;     // MM_LOENGLISH
        case 5: sx = dpiX_ / 1000.0; sy = -dpiY_ / 1000.0; break;   // MM_HIENGLISH
        case 6: sx = dpiX_ / 1440.0; sy = -dpiY_ / 1440.0; break;   // MM_TWIPS
        case 7:
        case 8:
            sx = st_.vpExt.x() / st_.winExt.x();
            sy = st_.vpExt.y() / st_.winExt.y();
            if (mm == 7) {
                const double m = std::min(std::fabs(sx), std::fabs(sy));
                sx = sx < 0 ? -m : m;
                sy = sy < 0 ? -m : m;
            }
            break;
        default: break;
        }
        if (!std::isfinite(sx) || !std::isfinite(sy) || sx == 0 || sy == 0)
            sx = sy = 1;
        // device = (logical - winOrg) * scale + vpOrg
        page = QTransform(sx, 0, 0, sy, st_.vpOrg.x() - st_.winOrg.x() * sx, st_.vpOrg.y() - st_.winOrg.y() * sy);
        full_ = st_.world * page * frame_;
    }

    QPen Pen() const
    {
        const int style = st_.pen.style & 0x0F;
        double w = st_.pen.width * ScaleX();
        QPen pen(ColorOf(st_.pen.color));
        if (!(w >= 1.0))
            w = 0;  // one pixel
        pen.setWidthF(std::min(w, kMaxPenWidth));
        switch (style) {
        case 1: pen.setStyle(Qt::DashLine); break;
        case 2: pen.setStyle(Qt::DotLine); break;
        case 3: pen.setStyle(Qt::DashDotLine); break;
        case 4: pen.setStyle(Qt::DashDotDotLine); break;
        default: pen.setStyle(Qt::SolidLine); break;
        }
        const int cap = st_.pen.style & 0xF00;
        pen.setCapStyle(cap == 0x100 ? Qt::SquareCap : cap == 0x200 ? Qt::FlatCap : Qt::RoundCap);
        const int join = st_.pen.style & 0xF000;
        pen.setJoinStyle(join == 0x1000 ? Qt::BevelJoin : join == 0x2000 ? Qt::MiterJoin : Qt::RoundJoin);
        if (st_.rop2 == 1)
            pen.setColor(Qt::black);
        else if (st_.rop2 == 16)
            pen.setColor(Qt::white);
        return pen;
    }

    QBrush Brush() const
    {
        const BrushObj& b = st_.brush;
        if (b.style == 1)
            return QBrush(Qt::NoBrush);
        if (b.style == 2) {
            static const Qt::BrushStyle hatches[6] = {Qt::HorPattern, Qt::VerPattern,   Qt::FDiagPattern,
                                                      Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
            return QBrush(ColorOf(b.color), hatches[b.hatch >= 0 && b.hatch < 6 ? b.hatch : 0]);
        }
        if (b.style == 3 && !b.pattern.isNull())
            return QBrush(b.pattern);
        return QBrush(ColorOf(b.color));
    }

    void ApplyRop()
    {
        switch (st_.rop2) {
        case 7: painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;   // R2_XORPEN
        case 6: painter_.setCompositionMode(QPainter::RasterOp_NotDestination); break;         // R2_NOT
        case 9: painter_.setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;   // R2_MASKPEN
        case 15: painter_.setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;   // R2_MERGEPEN
        case 4: painter_.setCompositionMode(QPainter::RasterOp_NotSource); break;              // R2_NOTCOPYPEN
        default: break;
        }
        painter_.setBackgroundMode(st_.bkMode == 2 ? Qt::OpaqueMode : Qt::TransparentMode);
        painter_.setBackground(QBrush(ColorOf(st_.bkColor)));
    }

    QPainter& painter_;
    int width_, height_;
    double dpiX_, dpiY_;
    double budget_ = 0;
    DcState st_;
    std::vector<DcState> saved_;
    QTransform frame_;
    QTransform full_;
    bool inPath_ = false;
    QPainterPath path_;
};

// A packed bitmap as a QImage (top row first), or a null image.
QImage PackedDibImage(const uint8_t* data, size_t size)
{
    CDibImage dib;
    if (DecodePackedDib(data, size, dib, false) != 0)
        return QImage();
    return DibToQImage(dib);
}

QImage DibPartsImage(const uint8_t* info, size_t infoSize, const uint8_t* rows, size_t rowsSize)
{
    CDibImage dib;
    if (DecodeDibParts(info, infoSize, rows, rowsSize, dib) != 0)
        return QImage();
    return DibToQImage(dib);
}

// A pattern brush of the image; a missing image, or one over 4096 pixels a
// side, gives the hollow brush.
GdiObject PatternBrush(const QImage& img)
{
    GdiObject o;
    o.kind = GdiObject::kBrush;
    o.brush.style = 1;
    if (!img.isNull() && img.width() <= 4096 && img.height() <= 4096) {
        o.brush.style = 3;
        o.brush.pattern = img.convertToFormat(QImage::Format_RGB32);
    }
    return o;
}

// The source rectangle of a bitmap given in DIB coordinates: StretchDIBits
// counts y from the bottom of a bottom-up bitmap.
QRectF DibSourceRect(const QImage& img, double xs, double ys, double ws, double hs, bool fromBottom,
                     const uint8_t* info, size_t infoSize)
{
    bool bottomUp = true;
    if (info && infoSize >= 12 && U32(info) >= 40)
        bottomUp = I32(info + 8) > 0;
    double top = ys;
    if (fromBottom && bottomUp)
        top = img.height() - ys - std::fabs(hs);
    return QRectF(xs, top, std::fabs(ws), std::fabs(hs));
}

// CP932 bytes split into characters: the text and one advance per
// character from a per-byte advance list.
QString DecodeText(const uint8_t* bytes, size_t n, int charset, const std::vector<int>* dxBytes,
                   std::vector<double>* advances)
{
    const bool dbcs = charset != 0 && charset != 2 && charset != 77 && charset != 161 && charset != 162 &&
                      charset != 177 && charset != 178 && charset != 186 && charset != 204 && charset != 238;
    QString out;
    size_t i = 0;
    while (i < n) {
        size_t len = 1;
        if (dbcs && i + 1 < n && ((bytes[i] >= 0x81 && bytes[i] <= 0x9F) || (bytes[i] >= 0xE0 && bytes[i] <= 0xFC)))
            len = 2;
        const QString ch = dbcs ? qFromCp932(std::string_view(reinterpret_cast<const char*>(bytes + i), len))
                                : QString(QChar(char16_t(bytes[i])));
        out += ch;
        if (dxBytes && advances) {
            double a = 0;
            for (size_t k = 0; k < len && i + k < dxBytes->size(); ++k)
                a += (*dxBytes)[i + k];
            advances->push_back(a);
            for (qsizetype extra = 1; extra < ch.size(); ++extra)
                advances->push_back(0);
        }
        i += len;
    }
    return out;
}

// ---- WMF --------------------------------------------------------------------

class WmfReader {
public:
    WmfReader(GdiPlayer& p, const uint8_t* data, size_t size) : p_(p), d_(data), size_(size) {}

    void Play(size_t at, int objects)
    {
        objects_.assign(size_t(std::min(std::max(objects, 0), kMaxObjects)), std::nullopt);
        int records = 0;
        while (at + 6 <= size_ && records++ < kMaxRecords && !p_.exhausted()) {
            const uint32_t words = U32(d_ + at);
            const uint16_t fn = U16(d_ + at + 4);
            if (words < 3 || uint64_t(words) * 2 > size_ - at)
                return;  // damaged: stop here
            rec_ = d_ + at + 6;
            params_ = (size_t(words) - 3);  // 16-bit parameters
            if (fn == 0x0000)
                return;
            Record(fn);
            at += size_t(words) * 2;
        }
    }

private:
    bool Has(size_t n) const { return params_ >= n; }
    int16_t W(size_t i) const { return I16(rec_ + 2 * i); }
    uint16_t UW(size_t i) const { return U16(rec_ + 2 * i); }
    uint32_t DW(size_t i) const { return U32(rec_ + 2 * i); }
    const uint8_t* At(size_t i) const { return rec_ + 2 * i; }
    size_t BytesFrom(size_t i) const { return i <= params_ ? (params_ - i) * 2 : 0; }

    void AddObject(const GdiObject& o)
    {
        for (auto& slot : objects_)
            if (!slot) {
                slot = o;
                return;
            }
    }

    std::vector<QPointF> Points(size_t first, size_t n) const
    {
        std::vector<QPointF> v;
        v.reserve(n);
        for (size_t i = 0; i < n; ++i)
            v.emplace_back(W(first + 2 * i), W(first + 2 * i + 1));
        return v;
    }

    void Record(uint16_t fn)
    {
        DcState& s = p_.state();
        switch (fn) {
        case 0x0103: if (Has(1)) p_.SetMapMode(W(0)); break;
        case 0x020B: if (Has(2)) p_.SetWindowOrg(W(1), W(0)); break;
        case 0x020C: if (Has(2)) p_.SetWindowExt(W(1), W(0)); break;
        case 0x020D: if (Has(2)) p_.SetViewportOrg(W(1), W(0)); break;
        case 0x020E: if (Has(2)) p_.SetViewportExt(W(1), W(0)); break;
        case 0x020F: if (Has(2)) p_.OffsetWindowOrg(W(1), W(0)); break;
        case 0x0211: if (Has(2)) p_.OffsetViewportOrg(W(1), W(0)); break;
        case 0x0410: if (Has(4)) p_.ScaleWindowExt(W(3), W(2), W(1), W(0)); break;
        case 0x0412: if (Has(4)) p_.ScaleViewportExt(W(3), W(2), W(1), W(0)); break;
        case 0x0201: if (Has(2)) s.bkColor = DW(0) & 0xFFFFFF; break;
        case 0x0209: if (Has(2)) s.textColor = DW(0) & 0xFFFFFF; break;
        case 0x0102: if (Has(1)) s.bkMode = W(0); break;
        case 0x0106: if (Has(1)) s.polyFill = W(0); break;
        case 0x0104: if (Has(1)) s.rop2 = W(0); break;
        case 0x012E: if (Has(1)) s.textAlign = UW(0); break;
        case 0x001E: p_.SaveDc(); break;
        case 0x0127: if (Has(1)) p_.RestoreDc(W(0)); break;

        case 0x02FA:  // CREATEPENINDIRECT
            if (Has(5)) {
                GdiObject o;
                o.kind = GdiObject::kPen;
                o.pen = PenObj{UW(0), double(W(1)), DW(3) & 0xFFFFFF};
                AddObject(o);
            } else {
                AddObject(GdiObject{GdiObject::kOther});
            }
            break;
        case 0x02FC:  // CREATEBRUSHINDIRECT
            if (Has(4)) {
                GdiObject o;
                o.kind = GdiObject::kBrush;
                o.brush.style = UW(0) == 2 ? 2 : (UW(0) == 1 ? 1 : 0);
                o.brush.color = DW(1) & 0xFFFFFF;
                o.brush.hatch = UW(3);
                AddObject(o);
            } else {
                AddObject(GdiObject{GdiObject::kOther});
            }
            break;
        case 0x02FB:  // CREATEFONTINDIRECT
            if (Has(9)) {
                GdiObject o;
                o.kind = GdiObject::kFont;
                o.font.height = W(0);
                o.font.escapement = W(2);
                o.font.weight = W(4);
                const uint8_t* b = At(5);
                o.font.italic = b[0] != 0;
                o.font.underline = b[1] != 0;
                o.font.strikeout = b[2] != 0;
                o.font.charset = b[3];
                const size_t faceBytes = std::min<size_t>(32, BytesFrom(9));
                const uint8_t* face = At(9);
                size_t len = 0;
                while (len < faceBytes && face[len])
                    ++len;
                o.font.face = qFromCp932(std::string_view(reinterpret_cast<const char*>(face), len));
                AddObject(o);
            } else {
                AddObject(GdiObject{GdiObject::kOther});
            }
            break;
        case 0x0142:  // DIBCREATEPATTERNBRUSH
            AddObject(PatternBrush(Has(2) ? PackedDibImage(At(2), BytesFrom(2)) : QImage()));
            break;
        case 0x00F7: case 0x00F8: case 0x01F9: case 0x02FD: case 0x06FE: case 0x06FF:
            AddObject(GdiObject{GdiObject::kOther});  // objects we do not draw with
            break;
        case 0x012D:  // SELECTOBJECT
            if (Has(1) && UW(0) < objects_.size() && objects_[UW(0)])
                p_.Select(*objects_[UW(0)]);
            break;
        case 0x01F0:  // DELETEOBJECT
            if (Has(1) && UW(0) < objects_.size())
                objects_[UW(0)].reset();
            break;

        case 0x0214: if (Has(2)) p_.MoveTo(W(1), W(0)); break;
        case 0x0213: if (Has(2)) p_.LineTo(W(1), W(0)); break;
        case 0x0325:  // POLYLINE
        case 0x0324:  // POLYGON
            if (Has(1)) {
                const size_t n = size_t(std::max<int16_t>(W(0), 0));
                if (Has(1 + 2 * n))
                    p_.Poly(Points(1, n), fn == 0x0324);
            }
            break;
        case 0x0538:  // POLYPOLYGON
            if (Has(1)) {
                const size_t polys = size_t(std::max<int16_t>(W(0), 0));
                if (!Has(1 + polys))
                    break;
                std::vector<std::vector<QPointF>> all;
                size_t at = 1 + polys;
                for (size_t i = 0; i < polys; ++i) {
                    const size_t n = size_t(std::max<int16_t>(W(1 + i), 0));
                    if (!Has(at + 2 * n))
                        return;
                    all.push_back(Points(at, n));
                    at += 2 * n;
                }
                p_.PolyPoly(all, true);
            }
            break;
        case 0x041B: if (Has(4)) p_.Rectangle(W(3), W(2), W(1), W(0)); break;
        case 0x0418: if (Has(4)) p_.Ellipse(W(3), W(2), W(1), W(0)); break;
        case 0x061C: if (Has(6)) p_.RoundRect(W(5), W(4), W(3), W(2), W(1), W(0)); break;
        case 0x0817:  // ARC
        case 0x081A:  // PIE
        case 0x0830:  // CHORD
            if (Has(8))
                p_.Arc(W(7), W(6), W(5), W(4), W(3), W(2), W(1), W(0), fn == 0x0817 ? 0 : fn == 0x0830 ? 1 : 2);
            break;
        case 0x041F: if (Has(4)) p_.SetPixel(W(3), W(2), DW(0) & 0xFFFFFF); break;
        case 0x041D:  // PATBLT
            if (Has(6)) {
                const double x = W(5), y = W(4), w = W(3), h = W(2);
                p_.PatBlt(QRectF(p_.Map(x, y), p_.Map(x + w, y + h)).normalized(), DW(0));
            }
            break;
        case 0x0521:  // TEXTOUT
            if (Has(1)) {
                const size_t len = size_t(std::max<int16_t>(W(0), 0));
                const size_t words = (len + 1) / 2;
                if (!Has(1 + words + 2))
                    break;
                const QString text = DecodeText(At(1), len, s.font.charset, nullptr, nullptr);
                p_.Text(W(1 + words + 1), W(1 + words), text, {}, 0, nullptr, 0);
            }
            break;
        case 0x0A32:  // EXTTEXTOUT
            if (Has(4)) {
                const double y = W(0), x = W(1);
                const size_t len = size_t(std::max<int16_t>(W(2), 0));
                const uint16_t opts = UW(3);
                size_t at = 4;
                QRectF rect;
                const bool hasRect = (opts & 6) != 0;
                if (hasRect) {
                    if (!Has(8))
                        break;
                    rect = QRectF(QPointF(W(4), W(5)), QPointF(W(6), W(7)));
                    at = 8;
                }
                const size_t words = (len + 1) / 2;
                if (!Has(at + words))
                    break;
                std::vector<int> dx;
                if (Has(at + words + len))
                    for (size_t i = 0; i < len; ++i)
                        dx.push_back(W(at + words + i));
                std::vector<double> adv;
                const QString text = DecodeText(At(at), len, s.font.charset, dx.empty() ? nullptr : &dx, &adv);
                p_.Text(x, y, text, adv, opts, hasRect ? &rect : nullptr, 0);
            }
            break;
        case 0x0416:  // INTERSECTCLIPRECT
            if (Has(4))
                p_.IntersectClip(p_.DeviceRect(W(3), W(2), W(1), W(0)));
            break;
        case 0x0415:  // EXCLUDECLIPRECT
            if (Has(4))
                p_.ExcludeClip(p_.DeviceRect(W(3), W(2), W(1), W(0)));
            break;
        case 0x012C: p_.ResetClip(); break;  // SELECTCLIPREGION

        case 0x0940:  // DIBBITBLT
            if (params_ <= 9) {
                // Without a bitmap: rop, ySrc, xSrc, reserved, h, w, y, x.
                if (Has(9))
                    p_.PatBlt(QRectF(p_.Map(W(8), W(7)), p_.Map(W(8) + W(6), W(7) + W(5))).normalized(), DW(0));
            } else {
                const QImage img = PackedDibImage(At(8), BytesFrom(8));
                const double w = W(5), h = W(4);
                p_.Blit(img, QRectF(W(3), W(2), std::fabs(w), std::fabs(h)), W(7), W(6), w, h, DW(0));
            }
            break;
        case 0x0B41:  // DIBSTRETCHBLT
            if (params_ == 14 - 3) {
                if (Has(11))
                    p_.PatBlt(QRectF(p_.Map(W(10), W(9)), p_.Map(W(10) + W(8), W(9) + W(7))).normalized(), DW(0));
            } else if (Has(10)) {
                const QImage img = PackedDibImage(At(10), BytesFrom(10));
                p_.Blit(img, QRectF(W(5), W(4), std::fabs(double(W(3))), std::fabs(double(W(2)))), W(9), W(8), W(7),
                        W(6), DW(0));
            }
            break;
        case 0x0F43:  // STRETCHDIB
            if (Has(11)) {
                const QImage img = PackedDibImage(At(11), BytesFrom(11));
                if (img.isNull())
                    break;
                const QRectF src = DibSourceRect(img, W(6), W(5), W(4), W(3), true, At(11), BytesFrom(11));
                p_.Blit(img, src, W(10), W(9), W(8), W(7), DW(0));
            }
            break;
        case 0x0D33:  // SETDIBTODEV
            if (Has(9)) {
                const QImage img = PackedDibImage(At(9), BytesFrom(9));
                if (img.isNull())
                    break;
                const double w = W(6), h = W(5);
                const QRectF src = DibSourceRect(img, W(4), W(3), w, h, true, At(9), BytesFrom(9));
                p_.Blit(img, src, W(8), W(7), w, h, 0x00CC0020);
            }
            break;
        default:
            break;  // skipped
        }
    }

    GdiPlayer& p_;
    const uint8_t* d_;
    size_t size_;
    const uint8_t* rec_ = nullptr;
    size_t params_ = 0;
    std::vector<std::optional<GdiObject>> objects_;
};

// ---- EMF --------------------------------------------------------------------

class EmfReader {
public:
    EmfReader(GdiPlayer& p, const uint8_t* data, size_t size) : p_(p), d_(data), size_(size) {}

    void Play(int handles)
    {
        objects_.assign(size_t(std::min(std::max(handles, 1), kMaxObjects)), std::nullopt);
        size_t at = 0;
        int records = 0;
        while (at + 8 <= size_ && records++ < kMaxRecords && !p_.exhausted()) {
            const uint32_t type = U32(d_ + at);
            const uint32_t len = U32(d_ + at + 4);
            if (len < 8 || (len & 3) || len > size_ - at)
                return;
            r_ = d_ + at;
            n_ = len;
            if (type == 14)  // EMR_EOF
                return;
            if (type != 1)
                Record(type);
            at += len;
        }
    }

private:
    bool Has(size_t bytes) const { return n_ >= bytes; }
    int32_t L(size_t off) const { return I32(r_ + off); }
    uint32_t UL(size_t off) const { return U32(r_ + off); }
    // A byte range of the record (offset and size from its fields).
    bool Range(uint32_t off, uint32_t len) const { return uint64_t(off) + len <= n_; }

    void Store(uint32_t index, const GdiObject& o)
    {
        if (index < objects_.size())
            objects_[index] = o;
    }

    std::vector<QPointF> Points(size_t off, size_t n, bool small) const
    {
        std::vector<QPointF> v;
        v.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            if (small)
                v.emplace_back(I16(r_ + off + 4 * i), I16(r_ + off + 4 * i + 2));
            else
                v.emplace_back(L(off + 8 * i), L(off + 8 * i + 4));
        }
        return v;
    }

    QTransform Xform(size_t off) const
    {
        return QTransform(F32(r_ + off), F32(r_ + off + 4), F32(r_ + off + 8), F32(r_ + off + 12), F32(r_ + off + 16),
                          F32(r_ + off + 20));
    }

    QImage Bitmap(uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits) const
    {
        if (cbBmi == 0 || !Range(offBmi, cbBmi) || !Range(offBits, cbBits))
            return QImage();
        return DibPartsImage(r_ + offBmi, cbBmi, r_ + offBits, cbBits);
    }

    void Record(uint32_t type)
    {
        DcState& s = p_.state();
        switch (type) {
        case 2: case 3: case 4: case 5: case 6:        // POLYBEZIER .. POLYLINETO
        case 85: case 86: case 87: case 88: case 89: {  // the 16-bit forms
            if (!Has(28))
                break;
            const bool small = type >= 85;
            const uint32_t count = UL(24);
            if (uint64_t(count) * (small ? 4 : 8) > n_ - 28)
                break;
            const auto pts = Points(28, count, small);
            const uint32_t base = small ? type - 83 : type;  // 2..6
            switch (base) {
            case 2: p_.Bezier(pts, false); break;
            case 3: p_.Poly(pts, true); break;
            case 4: p_.Poly(pts, false); break;
            case 5: p_.Bezier(pts, true); break;
            case 6: p_.Poly(pts, false, true); break;
            }
            break;
        }
        case 7: case 8: case 90: case 91: {  // POLYPOLYLINE, POLYPOLYGON (and 16-bit)
            if (!Has(32))
                break;
            const bool small = type >= 90;
            const uint32_t polys = UL(24), total = UL(28);
            if (uint64_t(polys) * 4 + uint64_t(total) * (small ? 4 : 8) > n_ - 32)
                break;
            std::vector<std::vector<QPointF>> all;
            size_t at = 32 + size_t(polys) * 4;
            uint64_t used = 0;
            for (uint32_t i = 0; i < polys; ++i) {
                const uint32_t c = UL(32 + 4 * size_t(i));
                used += c;
                if (used > total)
                    return;
                all.push_back(Points(at, c, small));
                at += size_t(c) * (small ? 4 : 8);
            }
            p_.PolyPoly(all, type == 8 || type == 91);
            break;
        }
        case 9: if (Has(16)) p_.SetWindowExt(L(8), L(12)); break;
        case 10: if (Has(16)) p_.SetWindowOrg(L(8), L(12)); break;
        case 11: if (Has(16)) p_.SetViewportExt(L(8), L(12)); break;
        case 12: if (Has(16)) p_.SetViewportOrg(L(8), L(12)); break;
        case 15: if (Has(20)) p_.SetPixel(L(8), L(12), UL(16) & 0xFFFFFF); break;
        case 17: if (Has(12)) p_.SetMapMode(L(8)); break;
        case 18: if (Has(12)) s.bkMode = L(8); break;
        case 19: if (Has(12)) s.polyFill = L(8); break;
        case 20: if (Has(12)) s.rop2 = L(8); break;
        case 22: if (Has(12)) s.textAlign = L(8); break;
        case 24: if (Has(12)) s.textColor = UL(8) & 0xFFFFFF; break;
        case 25: if (Has(12)) s.bkColor = UL(8) & 0xFFFFFF; break;
        case 27: if (Has(16)) p_.MoveTo(L(8), L(12)); break;
        case 29: if (Has(24)) p_.ExcludeClip(p_.DeviceRect(L(8), L(12), L(16), L(20))); break;
        case 30: if (Has(24)) p_.IntersectClip(p_.DeviceRect(L(8), L(12), L(16), L(20))); break;
        case 31: if (Has(24)) p_.ScaleViewportExt(L(8), L(12), L(16), L(20)); break;
        case 32: if (Has(24)) p_.ScaleWindowExt(L(8), L(12), L(16), L(20)); break;
        case 33: p_.SaveDc(); break;
        case 34: if (Has(12)) p_.RestoreDc(L(8)); break;
        case 35: if (Has(32)) p_.SetWorld(Xform(8)); break;
        case 36: if (Has(36)) p_.ModifyWorld(Xform(8), L(32)); break;
        case 37:  // SELECTOBJECT
            if (Has(12)) {
                const uint32_t ih = UL(8);
                if (ih & 0x80000000u)
                    p_.SelectStock(ih & 0x7FFFFFFFu);
                else if (ih < objects_.size() && objects_[ih])
                    p_.Select(*objects_[ih]);
            }
            break;
        case 38:  // CREATEPEN
            if (Has(28)) {
                GdiObject o;
                o.kind = GdiObject::kPen;
                o.pen = PenObj{int(UL(12)), double(L(16)), UL(24) & 0xFFFFFF};
                Store(UL(8), o);
            }
            break;
        case 95:  // EXTCREATEPEN
            if (Has(44)) {
                GdiObject o;
                o.kind = GdiObject::kPen;
                const uint32_t style = UL(28);
                o.pen = PenObj{int(style & 0xFFFF), (style & 0x10000) ? double(UL(32)) : 0.0, UL(40) & 0xFFFFFF};
                if (UL(36) == 1)  // BS_NULL brush: no pen
                    o.pen.style = 5;
                Store(UL(8), o);
            }
            break;
        case 39:  // CREATEBRUSHINDIRECT
            if (Has(24)) {
                GdiObject o;
                o.kind = GdiObject::kBrush;
                const uint32_t style = UL(12);
                o.brush.style = style == 1 ? 1 : style == 2 ? 2 : 0;
                o.brush.color = UL(16) & 0xFFFFFF;
                o.brush.hatch = int(UL(20));
                Store(UL(8), o);
            }
            break;
        case 93:  // CREATEMONOBRUSH
        case 94:  // CREATEDIBPATTERNBRUSHPT
            if (Has(32))
                Store(UL(8), PatternBrush(Bitmap(UL(16), UL(20), UL(24), UL(28))));
            break;
        case 82:  // EXTCREATEFONTINDIRECTW
            if (Has(12 + 92)) {
                GdiObject o;
                o.kind = GdiObject::kFont;
                o.font.height = L(12);
                o.font.escapement = L(20);
                o.font.weight = L(28);
                o.font.italic = r_[32] != 0;
                o.font.underline = r_[33] != 0;
                o.font.strikeout = r_[34] != 0;
                o.font.charset = r_[35];
                QString face;
                for (int i = 0; i < 32; ++i) {
                    const char16_t c = char16_t(U16(r_ + 40 + 2 * i));
                    if (!c)
                        break;
                    face += QChar(c);
                }
                o.font.face = face;
                Store(UL(8), o);
            }
            break;
        case 49:  // CREATEPALETTE
            if (Has(12))
                Store(UL(8), GdiObject{GdiObject::kOther});
            break;
        case 40:  // DELETEOBJECT
            if (Has(12) && UL(8) < objects_.size())
                objects_[UL(8)].reset();
            break;
        case 42: if (Has(24)) p_.Ellipse(L(8), L(12), L(16), L(20)); break;
        case 43: if (Has(24)) p_.Rectangle(L(8), L(12), L(16), L(20)); break;
        case 44: if (Has(32)) p_.RoundRect(L(8), L(12), L(16), L(20), L(24), L(28)); break;
        case 45: case 46: case 47:  // ARC, CHORD, PIE
            if (Has(40))
                p_.Arc(L(8), L(12), L(16), L(20), L(24), L(28), L(32), L(36), type == 45 ? 0 : type == 46 ? 1 : 2);
            break;
        case 54: if (Has(16)) p_.LineTo(L(8), L(12)); break;
        case 57: if (Has(12)) s.arcDir = L(8); break;
        case 59: p_.BeginPath(); break;
        case 60: p_.EndPath(); break;
        case 61: p_.CloseFigure(); break;
        case 62: p_.DrawPath(true, false); break;
        case 63: p_.DrawPath(true, true); break;
        case 64: p_.DrawPath(false, true); break;
        case 67: if (Has(12)) p_.ClipToPath(L(8)); break;
        case 68: p_.AbortPath(); break;
        case 75:  // EXTSELECTCLIPRGN
            if (Has(16)) {
                const uint32_t cb = UL(8);
                const int mode = L(12);
                if (cb == 0 || !Range(16, cb) || cb < 32) {
                    if (mode == 5)
                        p_.ResetClip();
                    break;
                }
                const uint32_t count = U32(r_ + 16 + 8);
                if (uint64_t(count) * 16 + 32 > cb)
                    break;
                QRegion rgn;
                for (uint32_t i = 0; i < count && i < 10000; ++i) {
                    const uint8_t* q = r_ + 16 + 32 + 16 * size_t(i);
                    rgn += QRect(QPoint(I32(q), I32(q + 4)), QPoint(I32(q + 8) - 1, I32(q + 12) - 1));
                }
                p_.SetClipRegion(rgn, mode);
            }
            break;
        case 76:  // BITBLT
        case 77:  // STRETCHBLT
            if (Has(100)) {
                const double x = L(24), y = L(28), w = L(32), h = L(36);
                const uint32_t rop = UL(40);
                const uint32_t offBmi = UL(84), cbBmi = UL(88), offBits = UL(92), cbBits = UL(96);
                if (cbBmi == 0) {
                    p_.PatBlt(QRectF(p_.Map(x, y), p_.Map(x + w, y + h)).normalized(), rop);
                    break;
                }
                const QImage img = Bitmap(offBmi, cbBmi, offBits, cbBits);
                if (img.isNull())
                    break;
                double sw = w, sh = h;
                if (type == 77 && Has(108)) {
                    sw = L(100);
                    sh = L(104);
                }
                p_.Blit(img, QRectF(L(44), L(48), std::fabs(sw), std::fabs(sh)), x, y, w, h, rop);
            }
            break;
        case 80:  // SETDIBITSTODEVICE
            if (Has(76)) {
                const QImage img = Bitmap(UL(48), UL(52), UL(56), UL(60));
                if (img.isNull())
                    break;
                const double w = L(40), h = L(44);
                const QRectF src = DibSourceRect(img, L(32), L(36), w, h, true,
                                                 Range(UL(48), UL(52)) ? r_ + UL(48) : nullptr, UL(52));
                p_.Blit(img, src, L(24), L(28), w, h, 0x00CC0020);
            }
            break;
        case 81:  // STRETCHDIBITS
            if (Has(80)) {
                const QImage img = Bitmap(UL(48), UL(52), UL(56), UL(60));
                if (img.isNull())
                    break;
                const QRectF src = DibSourceRect(img, L(32), L(36), L(40), L(44), true,
                                                 Range(UL(48), UL(52)) ? r_ + UL(48) : nullptr, UL(52));
                p_.Blit(img, src, L(24), L(28), L(72), L(76), UL(68));
            }
            break;
        case 83:  // EXTTEXTOUTA
        case 84:  // EXTTEXTOUTW
            if (Has(76)) {
                const double x = L(36), y = L(40);
                const uint32_t chars = UL(44), offString = UL(48), options = UL(52);
                const QRectF rect(QPointF(L(56), L(60)), QPointF(L(64), L(68)));
                const uint32_t offDx = UL(72);
                const uint32_t unit = type == 84 ? 2 : 1;
                if (chars > 65536 || !Range(offString, chars * unit))
                    break;
                std::vector<int> dx;
                if (offDx && Range(offDx, chars * 4))
                    for (uint32_t i = 0; i < chars; ++i)
                        dx.push_back(I32(r_ + offDx + 4 * size_t(i)));
                std::vector<double> adv;
                QString text;
                if (type == 84) {
                    for (uint32_t i = 0; i < chars; ++i)
                        text += QChar(char16_t(U16(r_ + offString + 2 * size_t(i))));
                    for (int a : dx)
                        adv.push_back(a);
                } else {
                    text = DecodeText(r_ + offString, chars, s.font.charset, dx.empty() ? nullptr : &dx, &adv);
                }
                p_.Text(x, y, text, adv, options, (options & 6) ? &rect : nullptr, 0);
            }
            break;
        default:
            break;  // skipped
        }
    }

    GdiPlayer& p_;
    const uint8_t* d_;
    size_t size_;
    const uint8_t* r_ = nullptr;
    size_t n_ = 0;
    std::vector<std::optional<GdiObject>> objects_;
};

bool PlainWmfHeader(const uint8_t* d, size_t size)
{
    return size >= 18 && (U16(d) == 1 || U16(d) == 2) && U16(d + 2) == 9 &&
           (U16(d + 4) == 0x0100 || U16(d + 4) == 0x0300);
}

// The first SETWINDOWEXT of a plain WMF.
bool FirstWindowExt(const uint8_t* d, size_t size, int* w, int* h)
{
    size_t at = 18;
    for (int i = 0; at + 6 <= size && i < kMaxRecords; ++i) {
        const uint32_t words = U32(d + at);
        if (words < 3 || uint64_t(words) * 2 > size - at)
            return false;
        const uint16_t fn = U16(d + at + 4);
        if (fn == 0)
            return false;
        if (fn == 0x020C && words >= 5) {
            *h = std::abs(int(I16(d + at + 6)));
            *w = std::abs(int(I16(d + at + 8)));
            return *w > 0 && *h > 0;
        }
        at += size_t(words) * 2;
    }
    return false;
}

void FitWithin(int* w, int* h, int limit)
{
    if (*w <= limit && *h <= limit)
        return;
    const double f = double(limit) / std::max(*w, *h);
    *w = std::max(1, int(*w * f));
    *h = std::max(1, int(*h * f));
}

}  // namespace

MetafileKind DetectMetafile(const uint8_t* d, size_t size)
{
    if (!d)
        return kMetaNone;
    if (size >= 22 + 18 && U32(d) == kPlaceableKey && PlainWmfHeader(d + 22, size - 22))
        return kMetaPlaceable;
    if (PlainWmfHeader(d, size))
        return kMetaWmf;
    if (size >= 88 && U32(d) == 1 && U32(d + 40) == kEmfSignature && U32(d + 4) >= 88)
        return kMetaEmf;
    return kMetaNone;
}

bool MetafileNaturalSize(const uint8_t* d, size_t size, int dpiX, int dpiY, int* width, int* height)
{
    if (dpiX <= 0)
        dpiX = 96;
    if (dpiY <= 0)
        dpiY = 96;
    int w = 0, h = 0;
    switch (DetectMetafile(d, size)) {
    case kMetaPlaceable: {
        const int inch = U16(d + 14);
        if (inch == 0)
            return false;
        w = int(std::lround(std::fabs(double(I16(d + 10) - I16(d + 6))) * dpiX / inch));
        h = int(std::lround(std::fabs(double(I16(d + 12) - I16(d + 8))) * dpiY / inch));
        break;
    }
    case kMetaEmf: {
        const double fw = double(I32(d + 32)) - I32(d + 24);
        const double fh = double(I32(d + 36)) - I32(d + 28);
        w = int(std::lround(std::fabs(fw) * dpiX / 2540.0));
        h = int(std::lround(std::fabs(fh) * dpiY / 2540.0));
        if (w <= 0 || h <= 0) {
            w = I32(d + 16) - I32(d + 8) + 1;
            h = I32(d + 20) - I32(d + 12) + 1;
        }
        break;
    }
    case kMetaWmf:
        if (!FirstWindowExt(d, size, &w, &h))
            return false;
        break;
    default: return false;
    }
    if (w <= 0 || h <= 0)
        return false;
    FitWithin(&w, &h, 8192);
    *width = w;
    *height = h;
    return true;
}

int PlayMetafile(QPainter& painter, const uint8_t* d, size_t size, int mapMode, int width, int height, int dpiX,
                 int dpiY)
{
    const MetafileKind kind = DetectMetafile(d, size);
    if (kind == kMetaNone || width <= 0 || height <= 0)
        return 13;
    GdiPlayer p(painter, width, height, dpiX, dpiY);
    if (kind == kMetaEmf) {
        // The picture frame (0.01 mm) in reference-device pixels, mapped
        // onto the target.
        const double devW = I32(d + 72), devH = I32(d + 76), mmW = I32(d + 80), mmH = I32(d + 84);
        double fl = 0, ft = 0, fr = 0, fb = 0;
        if (devW > 0 && devH > 0 && mmW > 0 && mmH > 0) {
            fl = I32(d + 24) * devW / (mmW * 100.0);
            ft = I32(d + 28) * devH / (mmH * 100.0);
            fr = I32(d + 32) * devW / (mmW * 100.0);
            fb = I32(d + 36) * devH / (mmH * 100.0);
        }
        if (!(fr - fl > 0) || !(fb - ft > 0)) {
            fl = I32(d + 8);
            ft = I32(d + 12);
            fr = double(I32(d + 16)) + 1;
            fb = double(I32(d + 20)) + 1;
        }
        QTransform frame;
        if (fr - fl > 0 && fb - ft > 0)
            frame = QTransform(width / (fr - fl), 0, 0, height / (fb - ft), -fl * width / (fr - fl),
                               -ft * height / (fb - ft));
        p.setFrame(frame);
        EmfReader r(p, d, size);
        r.Play(int(U16(d + 56)));
        return 0;
    }
    size_t at = 0;
    if (kind == kMetaPlaceable) {
        const int l = I16(d + 6), t = I16(d + 8), r = I16(d + 10), b = I16(d + 12);
        p.SetMapMode(kMmAnisotropic);
        p.SetWindowOrg(l, t);
        p.SetWindowExt(r - l != 0 ? r - l : 1, b - t != 0 ? b - t : 1);
        p.SetViewportOrg(0, 0);
        p.SetViewportExt(width, height);
        at = 22;
    } else {
        p.SetMapMode(mapMode);
        p.SetWindowExt(width, height);
        p.SetViewportExt(width, height);
    }
    const uint8_t* h = d + at;
    const int objects = U16(h + 10);
    const size_t headerBytes = size_t(U16(h + 2)) * 2;
    WmfReader r(p, h, size - at);
    r.Play(headerBytes, objects);
    return 0;
}
