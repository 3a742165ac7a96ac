/*
 * Turns CP932 text into placed glyphs, then measures, lists or paints them. create() resolves the
 * faces and fixes the scale once, in an Impl that copies of the font share. place() walks the
 * bytes and lays out the cached shapes in unstretched local units; textExtent(), drawText() and
 * glyphs() all start from its Run, so they agree on positions. Stretch and rotation come in
 * afterwards, as transforms.
 */
#include "platform/text/qt/TextFont.h"

#include "platform/text/qt/FaceResolver.h"
#include "platform/text/qt/GlyphCache.h"

#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTransform>
#include <cmath>
#include <cstdint>

namespace textqt {

// Filled in by create() and const from then on. data is never null here, while fallback may be;
// both point into the process-wide face registry, which owns them.
struct TextFont::Impl {
    std::string face;
    int height = 0;
    int width = 0;
    int escapement = 0;
    bool vertical = false;
    QString family;
    const FaceData* data = nullptr;
    const FaceData* fallback = nullptr;
    double em = 12;       // pixels
    double stretch = 1;   // along the text direction
    double ascent = 0;    // pixels
    double cell = 0;      // pixels across the text
};

namespace {

// A glyph placed in the font's local frame: x along the text for horizontal
// writing, y along the text for vertical writing; rotated glyphs are placed
// in the frame turned by 90 degrees (x along the column).
struct Placed {
    const FaceData* face;
    quint32 glyph;
    QPointF pos;
    bool rotated;
    bool vertical;
    size_t source;  // byte offset of its character in the text
    char32_t ch;    // that character
};

struct Run {
    std::vector<Placed> glyphs;
    double advance = 0;  // device pixels along the text
};

// Scales only along the text, so ascent and cell need no correction for stretch.
QTransform directionScale(const TextFont::Impl& f)
{
    return f.vertical ? QTransform::fromScale(1, f.stretch) : QTransform::fromScale(f.stretch, 1);
}

// advances, when given, must hold at least text.size() entries. Positions stay in local units;
// only Run::advance is already multiplied by stretch.
Run place(const TextFont::Impl& f, std::string_view text, const int* advances)
{
    Run run;
    run.glyphs.reserve(text.size());
    double pos = 0;  // local units along the text
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const int len = cp932CharLen(lead);
        if (i + static_cast<size_t>(len) > text.size()) break;  // a lead byte cut off at the end
        unsigned code = lead;
        if (len == 2) code = (code << 8) | static_cast<unsigned char>(text[i + 1]);
        char32_t ch = cp932CharToUcs(code);
        const bool upright = f.vertical && len == 2;
        const bool rotated = f.vertical && len == 1;
        double charAdvance;  // local units
        if (ch != 0) {
            // Holding a reference is fine: the cache is an unordered_map, whose elements stay put
            // when others are added, and its entries are not erased.
            const ShapedChar& s = shapeChar(f.data, f.fallback, ch, upright);
            double pen = 0;
            for (const GlyphPos& g : s.glyphs) {
                Placed p;
                p.face = s.face;
                p.glyph = g.glyph;
                p.rotated = rotated;
                p.vertical = upright;
                p.source = i;
                p.ch = ch;
                // Local x = 0 is the column's right edge, so -cell / 2 is its centre line: a cell
                // of 20 puts it at -10. HarfBuzz offsets point up and the painter's y points down,
                // hence the subtraction.
                if (upright)
                    p.pos = QPointF(-f.cell / 2 + g.xOffset * f.em, pos + pen - g.yOffset * f.em);
                else
                    p.pos = QPointF(pos + pen + g.xOffset * f.em, f.ascent - g.yOffset * f.em);
                pen += g.advance * f.em;
                run.glyphs.push_back(p);
            }
            charAdvance = s.advance * f.em;
        } else {
            charAdvance = (len == 2 ? 1.0 : 0.5) * f.em;  // no such character: leave its room
        }
        // The caller's advances are device pixels, but the frame stretches positions later, so the
        // stretch is divided out here. With entries 6 and 6 and a stretch of 0.5, the pen moves 24
        // local units, which become 12 pixels.
        if (advances) {
            double dev = 0;
            for (int k = 0; k < len; ++k) dev += advances[i + static_cast<size_t>(k)];
            charAdvance = dev / f.stretch;
        }
        pos += charAdvance;
        i += static_cast<size_t>(len);
    }
    run.advance = pos * f.stretch;
    return run;
}

// Expects the painter's transform to be set already for the chosen group, since positions go out
// in local units.
void drawGroup(QPainter& painter, const std::vector<Placed>& glyphs, bool rotated, double em)
{
    // One glyph run per face, in drawing order of first appearance.
    std::vector<const FaceData*> faces;
    for (const Placed& p : glyphs)
        if (p.rotated == rotated && std::find(faces.begin(), faces.end(), p.face) == faces.end())
            faces.push_back(p.face);
    // Null for an ordinary paint device, which then gets a plain glyph run without the text behind
    // it.
    auto* device = dynamic_cast<GlyphRunDevice*>(painter.device());
    for (const FaceData* face : faces) {
        QRawFont raw = rawFont(face, em);
        if (!raw.isValid()) continue;
        QList<quint32> ids;
        QList<QPointF> positions;
        GlyphRunText text;
        // No byte offset equals this value, so the first glyph starts a new cluster. Glyphs of one
        // character share source, face and rotation, so a cluster is not split between runs.
        size_t last = SIZE_MAX;
        for (const Placed& p : glyphs) {
            if (p.rotated != rotated || p.face != face) continue;
            ids.append(p.glyph);
            positions.append(p.pos);
            if (!device) continue;
            const bool pair = QChar::requiresSurrogates(p.ch);
            const QChar units[2] = {pair ? QChar(QChar::highSurrogate(p.ch)) : QChar(char16_t(p.ch)),
                                    QChar(QChar::lowSurrogate(p.ch))};
            text.add(QStringView(units, pair ? 2 : 1), p.source == last);
            last = p.source;
        }
        QGlyphRun run;
        run.setRawFont(raw);
        run.setGlyphIndexes(ids);
        run.setPositions(positions);
        if (device) {
            const FaceMetrics m = faceMetrics(face);
            text.file = m.file;
            text.index = m.index;
            device->drawGlyphRun(painter, QPointF(0, 0), run, text);
        } else {
            painter.drawGlyphRun(QPointF(0, 0), run);
        }
    }
}

}  // namespace

TextFont::TextFont() = default;

TextFont TextFont::create(std::string_view faceCp932, int height, int width, int escapement)
{
    ResolvedFace r = resolveFace(faceCp932);
    const FaceData* data = loadFace(r.file, r.index, r.family);
    if (!data) return {};
    auto impl = std::make_shared<Impl>();
    impl->face.assign(faceCp932.data(), faceCp932.size());
    impl->height = height;
    impl->width = width;
    impl->escapement = escapement;
    // Brings the angle into 0..3599 before comparing, as % keeps the sign: -900 becomes 2700 and
    // counts as vertical.
    impl->vertical = ((escapement % 3600) + 3600) % 3600 == 2700;
    impl->family = r.family;
    impl->data = data;
    ResolvedFace fb = resolveFace(nearestJapaneseFamily(r.requested));
    impl->fallback = loadFace(fb.file, fb.index, fb.family);
    FaceMetrics m = faceMetrics(data);
    // Line height in ems, kept above zero because it divides the height below. With 0.9 + 0.3 =
    // 1.2, a height of 24 gives an em of 20.
    const double across = m.ascent + m.descent > 0 ? m.ascent + m.descent : 1.0;
    if (height > 0)
        impl->em = height / across;
    else if (height < 0)
        impl->em = -static_cast<double>(height);
    else
        impl->em = 12.0 / across;
    // With an em of 24, a half-width character is 12 wide, so width 6 gives 0.5. Zero and negative
    // widths leave the glyphs unstretched.
    impl->stretch = width > 0 ? width / (impl->em / 2) : 1.0;
    impl->ascent = m.ascent * impl->em;
    impl->cell = across * impl->em;
    TextFont f;
    f.d_ = std::move(impl);
    return f;
}

const std::string& TextFont::faceName() const
{
    // Static, so the reference returned for a null font stays valid.
    static const std::string none;
    return d_ ? d_->face : none;
}
QString TextFont::family() const { return d_ ? d_->family : QString(); }
int TextFont::height() const { return d_ ? d_->height : 0; }
int TextFont::width() const { return d_ ? d_->width : 0; }
int TextFont::escapement() const { return d_ ? d_->escapement : 0; }
bool TextFont::isVertical() const { return d_ && d_->vertical; }
double TextFont::emPixels() const { return d_ ? d_->em : 0; }
int TextFont::cellHeight() const { return d_ ? static_cast<int>(std::lround(d_->cell)) : 0; }
int TextFont::ascent() const { return d_ ? static_cast<int>(std::lround(d_->ascent)) : 0; }

QSize TextFont::textExtent(std::string_view text) const
{
    if (!d_) return {};
    Run run = place(*d_, text, nullptr);
    // The width is the length along the text even in vertical writing, where it runs down the
    // screen.
    return QSize(static_cast<int>(std::lround(run.advance)), cellHeight());
}

void TextFont::drawText(QPainter& painter, int x, int y, std::string_view text,
                        const int* advances) const
{
    if (!d_ || text.empty()) return;
    const Impl& f = *d_;
    Run run = place(f, text, advances);
    // Done before the check for glyphs, so characters that only take up room still get their
    // background. The box uses the painter's own transform, as its sizes are already in stretched
    // pixels.
    if (painter.backgroundMode() == Qt::OpaqueMode) {
        const int along = static_cast<int>(std::lround(run.advance));
        const int across = cellHeight();
        QRect box = f.vertical ? QRect(x - across, y, across, along) : QRect(x, y, along, across);
        painter.fillRect(box, painter.background());
    }
    if (run.glyphs.empty()) return;
    const QTransform old = painter.worldTransform();
    // Qt applies the leftmost transform first: stretch, move to the reference point, then the
    // caller's transform.
    const QTransform frame = directionScale(f) * QTransform::fromTranslate(x, y) * old;
    bool anyUpright = false, anyRotated = false;
    for (const Placed& p : run.glyphs) (p.rotated ? anyRotated : anyUpright) = true;
    if (anyUpright) {
        painter.setWorldTransform(frame);
        drawGroup(painter, run.glyphs, false, f.em);
    }
    if (anyRotated) {
        QTransform turn;
        turn.rotate(90);
        // The turn comes first and maps (x, y) to (-y, x), so the stretch then acts down the
        // column. The baseline ends up ascent pixels left of the column's right edge.
        painter.setWorldTransform(turn * frame);
        drawGroup(painter, run.glyphs, true, f.em);
    }
    painter.setWorldTransform(old);
}

std::vector<GlyphInfo> TextFont::glyphs(std::string_view text, const int* advances) const
{
    std::vector<GlyphInfo> out;
    if (!d_) return out;
    Run run = place(*d_, text, advances);
    // No translation here, unlike in drawText(): the results are relative to the reference point.
    const QTransform frame = directionScale(*d_);
    QTransform turn;
    turn.rotate(90);
    for (const Placed& p : run.glyphs) {
        GlyphInfo g;
        g.glyph = p.glyph;
        g.family = faceMetrics(p.face).family;
        g.vertical = p.vertical;
        g.rotated = p.rotated;
        QPointF at = p.rotated ? (turn * frame).map(p.pos) : frame.map(p.pos);
        g.x = at.x();
        g.y = at.y();
        out.push_back(g);
    }
    return out;
}

}  // namespace textqt
