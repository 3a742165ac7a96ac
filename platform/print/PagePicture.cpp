// The page recording: drawing calls kept as data.
#include "platform/print/PagePicture.h"

#include "platform/text/qt/FaceResolver.h"
#include "platform/text/qt/GlyphCache.h"

#include <QFontInfo>

#include <algorithm>

namespace printq {

namespace {

// Text drawn with a QFont shaped into glyph runs (one per face) of the
// installed face Qt draws the font with, positioned from the baseline point
// at. Empty when that face cannot be found or read.
std::vector<PagePicture::Glyphs> ShapeText(const QPointF& at, const QString& text, const QFont& font, int dpi)
{
    std::vector<PagePicture::Glyphs> out;
    const textqt::ResolvedFace r = textqt::resolveFace(QFontInfo(font).family());
    const textqt::FaceData* face = textqt::loadFace(r.file, r.index, r.family);
    if (!face) return out;
    const textqt::ResolvedFace fb = textqt::resolveFace(textqt::nearestJapaneseFamily(r.requested));
    const textqt::FaceData* fallback = textqt::loadFace(fb.file, fb.index, fb.family);
    const double px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * dpi / 72.0;
    if (!(px > 0)) return out;
    const std::vector<textqt::ShapedGlyph> shaped = textqt::shapeText(face, fallback, text);
    // Where each cluster's characters end: at the next cluster's start.
    std::vector<int> starts;
    for (const textqt::ShapedGlyph& g : shaped) starts.push_back(g.cluster);
    std::sort(starts.begin(), starts.end());
    auto clusterEnd = [&](int cluster) {
        auto it = std::upper_bound(starts.begin(), starts.end(), cluster);
        return it == starts.end() ? int(text.size()) : *it;
    };
    std::vector<const textqt::FaceData*> faces;
    for (const textqt::ShapedGlyph& g : shaped)
        if (std::find(faces.begin(), faces.end(), g.face) == faces.end()) faces.push_back(g.face);
    for (const textqt::FaceData* f : faces) {
        const QRawFont raw = textqt::rawFont(f, px);
        if (!raw.isValid()) return {};
        PagePicture::Glyphs run;
        run.at = at;
        const textqt::FaceMetrics m = textqt::faceMetrics(f);
        run.text.file = m.file;
        run.text.index = m.index;
        QList<quint32> ids;
        QList<QPointF> positions;
        int last = -1;
        for (const textqt::ShapedGlyph& g : shaped) {
            if (g.face != f) continue;
            ids.append(g.glyph);
            positions.append(QPointF(g.x * px, -g.y * px));
            run.text.add(QStringView(text).mid(g.cluster, clusterEnd(g.cluster) - g.cluster), g.cluster == last);
            last = g.cluster;
        }
        run.run.setRawFont(raw);
        run.run.setGlyphIndexes(ids);
        run.run.setPositions(positions);
        out.push_back(std::move(run));
    }
    return out;
}

}  // namespace

// The engine of a PagePicture: it takes every primitive in the painter's
// logical coordinates (all features claimed, so QPainter transforms
// nothing itself) and keeps it with the painter's state.
class PageRecordEngine : public QPaintEngine {
public:
    explicit PageRecordEngine(PagePicture& page) : QPaintEngine(QPaintEngine::AllFeatures), page_(page) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawRects(const QRectF* rects, int count) override
    {
        Record(PagePicture::Rects{std::vector<QRectF>(rects, rects + count)});
    }
    void drawLines(const QLineF* lines, int count) override
    {
        Record(PagePicture::Lines{std::vector<QLineF>(lines, lines + count)});
    }
    void drawEllipse(const QRectF& r) override { Record(PagePicture::Ellipse{r}); }
    void drawPath(const QPainterPath& path) override { Record(PagePicture::Path{path}); }
    void drawPoints(const QPointF* points, int count) override
    {
        Record(PagePicture::Points{std::vector<QPointF>(points, points + count)});
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        Record(PagePicture::Polygon{std::vector<QPointF>(points, points + count), mode});
    }
    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override
    {
        Record(PagePicture::Pixmap{r, pm, sr});
    }
    void drawTiledPixmap(const QRectF& r, const QPixmap& pm, const QPointF& s) override
    {
        Record(PagePicture::TiledPixmap{r, pm, s});
    }
    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr,
                   Qt::ImageConversionFlags) override
    {
        Record(PagePicture::Image{r, image, sr, QByteArray()});
    }
    void drawTextItem(const QPointF& at, const QTextItem& item) override
    {
        // Text drawn with a QFont: kept as its characters in its font. The
        // background of an opaque text was filled before this call.
        const QString text = item.text();
        if (text.isEmpty()) {
            QPaintEngine::drawTextItem(at, item);  // no characters: its outline
            return;
        }
        const QFont font = item.font();
        Record(PagePicture::Text{at, text, font, ShapeText(at, text, font, page_.logicalDpiY())});
    }

private:
    void Record(PagePicture::Call call) { page_.Record(*painter(), std::move(call)); }

    PagePicture& page_;
};

int JpegComponents(const QByteArray& jpeg)
{
    const auto* b = reinterpret_cast<const unsigned char*>(jpeg.constData());
    const qsizetype n = jpeg.size();
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return 0;
    qsizetype i = 2;
    while (i + 1 < n) {
        if (b[i] != 0xFF) return 0;
        const unsigned char m = b[i + 1];
        if (m == 0xFF) {  // a fill byte before the marker
            ++i;
            continue;
        }
        i += 2;
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;  // markers without a length
        if (m == 0xD9 || m == 0xDA) return 0;                   // the end, or the scan's data
        if (i + 2 > n) return 0;
        const int length = (b[i] << 8) | b[i + 1];
        if (length < 2) return 0;
        // C0-CF are the frame headers, but for C4 (Huffman tables), C8
        // (reserved) and CC (arithmetic coding conditions). The header:
        // length (2), precision (1), height (2), width (2), components (1).
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC)
            return length >= 8 && i + 8 <= n ? b[i + 7] : 0;
        i += length;
    }
    return 0;
}

PagePicture::PagePicture(const DeviceCaps& caps)
    : caps_(caps), engine_(std::make_unique<PageRecordEngine>(*this))
{
}

PagePicture::~PagePicture() = default;

QPaintEngine* PagePicture::paintEngine() const { return engine_.get(); }

void PagePicture::Record(const QPainter& painter, Call call)
{
    Op op{State{}, std::move(call)};
    State& s = op.state;
    s.pen = painter.pen();
    s.brush = painter.brush();
    s.brushOrigin = painter.brushOrigin();
    s.transform = painter.combinedTransform();
    s.clipping = painter.hasClipping();
    if (s.clipping) s.clip = painter.clipPath();
    s.hints = painter.renderHints();
    s.composition = painter.compositionMode();
    s.opacity = painter.opacity();
    s.textAsOutlines = textAsOutlines_;
    ops_.push_back(std::move(op));
}

void PagePicture::drawGlyphRun(QPainter& painter, const QPointF& pos, const QGlyphRun& run,
                               const textqt::GlyphRunText& text)
{
    Record(painter, Glyphs{pos, run, text});
}

void PagePicture::drawJpegImage(QPainter& painter, const QRectF& target, const QImage& image,
                                const QByteArray& jpeg)
{
    const int components = JpegComponents(jpeg);
    const bool keep = components == 1 || components == 3;
    Record(painter, Image{target, image, QRectF(image.rect()), keep ? jpeg : QByteArray()});
}

int PagePicture::metric(PaintDeviceMetric m) const
{
    const int dpi = caps_.dpiX > 0 ? caps_.dpiX : kPdfFileDpi;
    switch (m) {
    case PdmWidth: return caps_.printableWidth;
    case PdmHeight: return caps_.printableHeight;
    case PdmWidthMM: return int(caps_.printableWidth * 25.4 / dpi);
    case PdmHeightMM: return int(caps_.printableHeight * 25.4 / dpi);
    case PdmDpiX:
    case PdmPhysicalDpiX: return dpi;
    case PdmDpiY:
    case PdmPhysicalDpiY: return caps_.dpiY > 0 ? caps_.dpiY : dpi;
    case PdmDepth: return 32;
    case PdmNumColors: return 16777216;
    // Asked by every painter begun on a page; the base class would warn.
    case PdmDevicePixelRatio: return 1;
    case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
    default: return QPaintDevice::metric(m);
    }
}

}  // namespace printq
