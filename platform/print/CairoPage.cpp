// Recorded pages drawn with cairo.
#include "platform/print/CairoPage.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <QGradient>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <variant>
#include <vector>

namespace printq {

namespace {

using State = PagePicture::State;

// ---- fonts ------------------------------------------------------------------------

const cairo_user_data_key_t kFtFaceKey{};

// The cairo face of a font file's face, loaded once per process; nullptr
// when FreeType cannot read it.
cairo_font_face_t* FontFace(const QString& file, int index)
{
    static FT_Library library = [] {
        FT_Library l = nullptr;
        return FT_Init_FreeType(&l) == 0 ? l : nullptr;
    }();
    static std::map<std::pair<QString, int>, cairo_font_face_t*> faces;
    if (!library || file.isEmpty()) return nullptr;
    const auto key = std::make_pair(file, index);
    auto it = faces.find(key);
    if (it != faces.end()) return it->second;
    cairo_font_face_t* face = nullptr;
    FT_Face ft = nullptr;
    if (FT_New_Face(library, file.toLocal8Bit().constData(), index, &ft) == 0) {
        face = cairo_ft_font_face_create_for_ft_face(ft, FT_LOAD_NO_HINTING);
        // The FreeType face lives as long as the cairo face.
        if (cairo_font_face_set_user_data(face, &kFtFaceKey, ft,
                                          [](void* f) { FT_Done_Face(static_cast<FT_Face>(f)); }) !=
            CAIRO_STATUS_SUCCESS) {
            cairo_font_face_destroy(face);
            FT_Done_Face(ft);
            face = nullptr;
        }
    }
    faces.emplace(key, face);
    return face;
}

// ---- state ------------------------------------------------------------------------

cairo_matrix_t ToCairo(const QTransform& t)
{
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy());
    return m;
}

void AddPath(cairo_t* cr, const QPainterPath& path)
{
    const int n = path.elementCount();
    QPointF start;
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            cairo_move_to(cr, e.x, e.y);
            start = QPointF(e.x, e.y);
            break;
        case QPainterPath::LineToElement:
            // A subpath closed by QPainterPath ends with a line back to its
            // start: closed here too, so that its corner is joined.
            if (QPointF(e.x, e.y) == start && (i + 1 == n || path.elementAt(i + 1).isMoveTo()))
                cairo_close_path(cr);
            else
                cairo_line_to(cr, e.x, e.y);
            break;
        case QPainterPath::CurveToElement:
            if (i + 2 < n) {
                const QPainterPath::Element c2 = path.elementAt(i + 1);
                const QPainterPath::Element end = path.elementAt(i + 2);
                cairo_curve_to(cr, e.x, e.y, c2.x, c2.y, end.x, end.y);
                i += 2;
            }
            break;
        case QPainterPath::CurveToDataElement: break;
        }
    }
}

// ---- grey pages -------------------------------------------------------------------

// A page played in grey has this key set on its context.
const cairo_user_data_key_t kGreyKey{};

bool IsGrey(cairo_t* cr) { return cairo_get_user_data(cr, &kGreyKey) != nullptr; }

// Grey levels of colours: the luminance of the sRGB colour (its channels
// decoded to linear light, weighed as the sRGB primaries under D50, as a
// colour-managed grey conversion weighs them), encoded again with the sRGB
// curve, so that a grey keeps its own level.
class GreyLevels {
public:
    GreyLevels()
    {
        for (int v = 0; v < 256; ++v) {
            const double c = v / 255.0;
            linear_[v] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        for (int i = 0; i <= kSteps; ++i) {
            const double y = double(i) / kSteps;
            const double c = y <= 0.0031308 ? y * 12.92 : 1.055 * std::pow(y, 1 / 2.4) - 0.055;
            encoded_[i] = uint8_t(std::lround(std::clamp(c, 0.0, 1.0) * 255));
        }
    }
    int Of(int r, int g, int b) const
    {
        const double y = 0.2225 * linear_[r] + 0.7169 * linear_[g] + 0.0606 * linear_[b];
        return encoded_[std::clamp(int(std::lround(y * kSteps)), 0, kSteps)];
    }

private:
    static constexpr int kSteps = 4096;
    double linear_[256];
    uint8_t encoded_[kSteps + 1];
};

int GreyOf(QRgb rgb)
{
    static const GreyLevels levels;
    return levels.Of(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

// The colour (as cairo takes it) of c on cr: its grey level on a grey page.
void ColourOn(cairo_t* cr, const QColor& c, double* r, double* g, double* b)
{
    const QColor rgb = c.toRgb();
    if (IsGrey(cr)) {
        *r = *g = *b = GreyOf(rgb.rgb()) / 255.0;
        return;
    }
    *r = rgb.redF();
    *g = rgb.greenF();
    *b = rgb.blueF();
}

void SetColour(cairo_t* cr, const QColor& c, double opacity)
{
    double r, g, b;
    ColourOn(cr, c, &r, &g, &b);
    cairo_set_source_rgba(cr, r, g, b, c.alphaF() * opacity);
}

// The UTF-8 length of UTF-16 text, as QString::toUtf8 writes it (a lone
// surrogate becomes U+FFFD).
int Utf8Bytes(QStringView text)
{
    int bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            bytes += 1;
        } else if (u < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

// The ids by which one image or pixmap drawn on many pages is written into
// the document once (a pixmap's image is new at every conversion).
QByteArray ImageId(const QImage& image) { return "qimage-" + QByteArray::number(image.cacheKey()); }
QByteArray PixmapId(const QPixmap& pixmap) { return "qpixmap-" + QByteArray::number(pixmap.cacheKey()); }

// An image surface holding a copy of the image (cairo keeps its sources
// until the page is written), known to the document by id; its pixels as
// their grey levels when grey.
cairo_surface_t* ImageSurface(const QImage& image, const QByteArray& id, bool grey)
{
    const bool alpha = image.hasAlphaChannel();
    const QImage src = image.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    cairo_surface_t* s =
        cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, src.width(), src.height());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const size_t row = size_t(src.width()) * 4;
    for (int y = 0; y < src.height(); ++y) {
        unsigned char* out = dst + size_t(y) * stride;
        if (!grey) {
            std::memcpy(out, src.constScanLine(y), row);
            continue;
        }
        // The level of each pixel's own colour, its alpha kept.
        const QRgb* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        uint32_t* px = reinterpret_cast<uint32_t*>(out);
        for (int x = 0; x < src.width(); ++x) {
            const QRgb c = alpha ? qUnpremultiply(in[x]) : in[x];
            const int l = GreyOf(c);
            px[x] = alpha ? qPremultiply(qRgba(l, l, l, qAlpha(c))) : qRgb(l, l, l);
        }
    }
    cairo_surface_mark_dirty(s);
    auto* copy = static_cast<unsigned char*>(std::malloc(size_t(id.size())));
    if (copy) {
        std::memcpy(copy, id.constData(), size_t(id.size()));
        cairo_surface_set_mime_data(s, CAIRO_MIME_TYPE_UNIQUE_ID, copy, (unsigned long)id.size(), std::free, copy);
    }
    return s;
}

// The longest side of an image cairo takes.
constexpr int kMaxImageSide = 32767;

// The page pixels that a length of 1 along each axis of the logical
// coordinates of t covers.
QSizeF AxisScale(const QTransform& t)
{
    return QSizeF(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
}

// Pixels for a side of an image that covers `covered` page pixels: no more
// than it covers (rounded up), at least 1, at most cairo's limit.
int FittedSide(double covered)
{
    if (!(covered < kMaxImageSide)) return kMaxImageSide;  // also NaN
    return std::max(1, int(std::ceil(covered)));
}

// What of an image a call writes: the part its source rectangle takes,
// scaled down to the pixels its target covers on the page (covered: page
// pixels across the whole source), never over cairo's limit; source is the
// part drawn in the pixels' coordinates.
struct FittedImage {
    QImage image;
    QRectF source;
    QByteArray id;
};

FittedImage FitImage(const QImage& image, const QByteArray& id, const QRectF& source, const QSizeF& covered,
                     bool smooth)
{
    const QRect part = source.toAlignedRect() & image.rect();
    if (part.isEmpty()) return {};
    const int w = std::min(part.width(), FittedSide(covered.width() * part.width() / source.width()));
    const int h = std::min(part.height(), FittedSide(covered.height() * part.height() / source.height()));
    if (part == image.rect() && w == image.width() && h == image.height()) return {image, source, id};
    const QImage cut = part == image.rect() ? image : image.copy(part);
    FittedImage f;
    f.image = cut.scaled(w, h, Qt::IgnoreAspectRatio, smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
    if (f.image.isNull()) return {};
    const double fx = double(w) / part.width(), fy = double(h) / part.height();
    f.source = QRectF((source.x() - part.x()) * fx, (source.y() - part.y()) * fy, source.width() * fx,
                      source.height() * fy);
    f.id = id + "-" + QByteArray::number(part.x()) + "," + QByteArray::number(part.y()) + "," +
           QByteArray::number(part.width()) + "," + QByteArray::number(part.height()) + "-" +
           QByteArray::number(w) + "x" + QByteArray::number(h);
    return f;
}

void AttachJpeg(cairo_surface_t* s, const QByteArray& jpeg)
{
    if (jpeg.isEmpty()) return;
    auto* copy = static_cast<unsigned char*>(std::malloc(size_t(jpeg.size())));
    if (!copy) return;
    std::memcpy(copy, jpeg.constData(), size_t(jpeg.size()));
    cairo_surface_set_mime_data(s, CAIRO_MIME_TYPE_JPEG, copy, (unsigned long)jpeg.size(), std::free, copy);
}

// The brush as cairo's source; false for no brush. device maps the call's
// logical coordinates to page pixels.
bool SetBrush(cairo_t* cr, const QBrush& brush, const QPointF& origin, double opacity, const QTransform& device)
{
    switch (brush.style()) {
    case Qt::NoBrush: return false;
    case Qt::SolidPattern: SetColour(cr, brush.color(), opacity); return true;
    case Qt::LinearGradientPattern:
    case Qt::RadialGradientPattern: {
        const QGradient* g = brush.gradient();
        cairo_pattern_t* p = nullptr;
        if (g->type() == QGradient::LinearGradient) {
            const auto* l = static_cast<const QLinearGradient*>(g);
            p = cairo_pattern_create_linear(l->start().x(), l->start().y(), l->finalStop().x(), l->finalStop().y());
        } else {
            const auto* r = static_cast<const QRadialGradient*>(g);
            p = cairo_pattern_create_radial(r->focalPoint().x(), r->focalPoint().y(), r->focalRadius(),
                                            r->center().x(), r->center().y(), r->radius());
        }
        for (const QGradientStop& stop : g->stops()) {
            double r, gr, b;
            ColourOn(cr, stop.second, &r, &gr, &b);
            cairo_pattern_add_color_stop_rgba(p, stop.first, r, gr, b, stop.second.alphaF() * opacity);
        }
        cairo_pattern_set_extend(p, g->spread() == QGradient::RepeatSpread    ? CAIRO_EXTEND_REPEAT
                                    : g->spread() == QGradient::ReflectSpread ? CAIRO_EXTEND_REFLECT
                                                                              : CAIRO_EXTEND_PAD);
        cairo_matrix_t m = ToCairo(brush.transform().inverted());
        cairo_pattern_set_matrix(p, &m);
        cairo_set_source(cr, p);
        cairo_pattern_destroy(p);
        return true;
    }
    default: {
        // Hatches and textures: one tile of the brush, repeated from the
        // brush origin.
        QImage tile;
        if (brush.style() == Qt::TexturePattern) {
            tile = brush.textureImage();
        } else {
            tile = QImage(8, 8, QImage::Format_ARGB32_Premultiplied);
            tile.fill(Qt::transparent);
            QPainter p(&tile);
            p.fillRect(tile.rect(), QBrush(brush.color(), brush.style()));
        }
        if (tile.isNull()) return false;
        const QTransform t = brush.transform() * QTransform::fromTranslate(origin.x(), origin.y());
        const QSizeF scale = AxisScale(t * device);
        const FittedImage fit = FitImage(tile, ImageId(tile), QRectF(tile.rect()),
                                         QSizeF(tile.width() * scale.width(), tile.height() * scale.height()), false);
        if (fit.image.isNull()) return false;
        cairo_surface_t* s = ImageSurface(fit.image, fit.id, IsGrey(cr));
        cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
        cairo_surface_destroy(s);
        cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
        // Logical coordinates to the tile's, then to the pixels written.
        const cairo_matrix_t toTile = ToCairo(t.inverted());
        cairo_matrix_t toPixels;
        cairo_matrix_init_scale(&toPixels, double(fit.image.width()) / tile.width(),
                                double(fit.image.height()) / tile.height());
        cairo_matrix_t m;
        cairo_matrix_multiply(&m, &toTile, &toPixels);
        cairo_pattern_set_matrix(p, &m);
        if (opacity < 1) {
            // A translucent texture: the tile's alpha scaled.
            cairo_push_group(cr);
            cairo_set_source(cr, p);
            cairo_paint_with_alpha(cr, opacity);
            cairo_pattern_destroy(p);
            p = cairo_pop_group(cr);
        }
        cairo_set_source(cr, p);
        cairo_pattern_destroy(p);
        return true;
    }
    }
}

// Fills the current path with the brush and keeps it.
void FillPath(cairo_t* cr, const State& s, cairo_fill_rule_t rule)
{
    if (!SetBrush(cr, s.brush, s.brushOrigin, s.opacity, s.transform)) return;
    cairo_set_fill_rule(cr, rule);
    cairo_fill_preserve(cr);
}

// Strokes the current path with the pen; a cosmetic pen's width is in page
// pixels whatever the transform. The path is cleared.
void StrokePath(cairo_t* cr, const cairo_matrix_t& base, const State& s)
{
    const QPen& pen = s.pen;
    if (pen.style() == Qt::NoPen || pen.brush().style() == Qt::NoBrush) {
        cairo_new_path(cr);
        return;
    }
    cairo_save(cr);
    double width = pen.widthF();
    if (width <= 0) width = 1;
    if (pen.isCosmetic()) cairo_set_matrix(cr, &base);  // the path stays where it was built
    cairo_set_line_width(cr, width);
    switch (pen.capStyle()) {
    case Qt::SquareCap: cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE); break;
    case Qt::RoundCap: cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND); break;
    default: cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT); break;
    }
    switch (pen.joinStyle()) {
    case Qt::BevelJoin: cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL); break;
    case Qt::RoundJoin: cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND); break;
    default:
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(cr, std::max(1.0, pen.miterLimit()));
        break;
    }
    if (pen.style() != Qt::SolidLine) {
        // Qt's dashes are in pen widths.
        const QList<qreal> pattern = pen.dashPattern();
        std::vector<double> dashes;
        for (qreal d : pattern) dashes.push_back(d * width);
        if (!dashes.empty()) cairo_set_dash(cr, dashes.data(), int(dashes.size()), pen.dashOffset() * width);
    }
    if (!SetBrush(cr, pen.brush(), s.brushOrigin, s.opacity, s.transform)) SetColour(cr, pen.color(), s.opacity);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void FillAndStroke(cairo_t* cr, const cairo_matrix_t& base, const State& s,
                   cairo_fill_rule_t rule = CAIRO_FILL_RULE_WINDING)
{
    FillPath(cr, s, rule);
    StrokePath(cr, base, s);
}

cairo_fill_rule_t RuleOf(Qt::FillRule r)
{
    return r == Qt::WindingFill ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD;
}

cairo_operator_t OperatorOf(QPainter::CompositionMode mode)
{
    // PDF has no raster operations, nor the Porter-Duff modes that read
    // the page: those draw their source as it is, as printed before. The
    // blend modes are PDF's own.
    switch (mode) {
    case QPainter::CompositionMode_Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case QPainter::CompositionMode_Screen: return CAIRO_OPERATOR_SCREEN;
    case QPainter::CompositionMode_Overlay: return CAIRO_OPERATOR_OVERLAY;
    case QPainter::CompositionMode_Darken: return CAIRO_OPERATOR_DARKEN;
    case QPainter::CompositionMode_Lighten: return CAIRO_OPERATOR_LIGHTEN;
    case QPainter::CompositionMode_ColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case QPainter::CompositionMode_ColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case QPainter::CompositionMode_HardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case QPainter::CompositionMode_SoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case QPainter::CompositionMode_Difference: return CAIRO_OPERATOR_DIFFERENCE;
    case QPainter::CompositionMode_Exclusion: return CAIRO_OPERATOR_EXCLUSION;
    default: return CAIRO_OPERATOR_OVER;
    }
}

// ---- translucent pictures on a grey page ----------------------------------------

// A queue composites the page in colour and greys what comes out: a
// translucent picture mixes its colours with the colours beneath it before
// they are greyed, and where nothing is drawn yet the picture lies over the
// paper, whose white is added after the grey. So a grey page keeps, under
// its translucent pictures, the page as drawn in colour so far (transparent
// where nothing is drawn), and gives each pixel of such a picture the grey
// that makes the grey page come out as the queue prints that pixel.
bool IsTranslucentPicture(const State& s, bool hasAlpha) { return hasAlpha || s.opacity < 1; }

// The most pixels the colour page under the pictures takes (16 MB); a larger
// area is kept at a lower resolution.
constexpr double kMaxBackdropPixels = 4.0 * 1024 * 1024;

class ColourBackdrop {
public:
    // The colour page under the translucent pictures of page; none when it
    // has none.
    static std::unique_ptr<ColourBackdrop> For(const PagePicture& page)
    {
        const std::vector<PagePicture::Op>& ops = page.ops();
        QRectF area;
        int last = -1;
        for (size_t i = 0; i < ops.size(); ++i) {
            const State& s = ops[i].state;
            QRectF target;
            if (const auto* c = std::get_if<PagePicture::Image>(&ops[i].call)) {
                if (!IsTranslucentPicture(s, c->image.hasAlphaChannel())) continue;
                target = c->target;
            } else if (const auto* c = std::get_if<PagePicture::Pixmap>(&ops[i].call)) {
                if (!IsTranslucentPicture(s, c->pixmap.hasAlphaChannel())) continue;
                target = c->target;
            } else {
                continue;
            }
            area |= s.transform.mapRect(target.normalized());
            last = int(i);
        }
        const DeviceCaps& caps = page.caps();
        area &= QRectF(-caps.offsetX, -caps.offsetY, caps.physicalWidth, caps.physicalHeight);
        if (last < 0 || area.isEmpty()) return nullptr;
        const QRect pixels = area.toAlignedRect();
        const double scale = std::min(1.0, std::sqrt(kMaxBackdropPixels / (double(pixels.width()) * pixels.height())));
        const int w = std::max(1, int(std::ceil(pixels.width() * scale)));
        const int h = std::max(1, int(std::ceil(pixels.height() * scale)));
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return nullptr;
        }
        auto b = std::unique_ptr<ColourBackdrop>(new ColourBackdrop);
        b->surface_ = surface;
        b->cr_ = cairo_create(surface);
        b->last_ = last;
        b->origin_ = pixels.topLeft();
        b->scale_ = scale;
        cairo_matrix_init(&b->base_, scale, 0, 0, scale, -pixels.x() * scale, -pixels.y() * scale);
        return b;
    }
    ~ColourBackdrop()
    {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    ColourBackdrop(const ColourBackdrop&) = delete;
    ColourBackdrop& operator=(const ColourBackdrop&) = delete;

    // The context that draws on it, in page pixels through Base().
    cairo_t* Context() const { return cr_; }
    const cairo_matrix_t& Base() const { return base_; }
    // Whether op i (in page order) must still be drawn on it.
    bool Needs(size_t i) const { return int(i) <= last_; }
    // Makes what was drawn on it readable by At.
    void Flush() const { cairo_surface_flush(surface_); }
    // The premultiplied colour at a point of the page (page pixels);
    // transparent outside.
    QRgb At(const QPointF& page) const
    {
        const int x = int(std::floor((page.x() - origin_.x()) * scale_));
        const int y = int(std::floor((page.y() - origin_.y()) * scale_));
        if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface_) ||
            y >= cairo_image_surface_get_height(surface_))
            return 0;
        const unsigned char* row = cairo_image_surface_get_data(surface_) +
                                   size_t(y) * size_t(cairo_image_surface_get_stride(surface_));
        return reinterpret_cast<const uint32_t*>(row)[x];  // cairo's ARGB32 is QRgb premultiplied
    }

private:
    ColourBackdrop() = default;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    cairo_matrix_t base_{};
    QPointF origin_;
    double scale_ = 1;
    int last_ = -1;
};

// The level (0-255) the queue prints for a premultiplied colour of the page:
// the grey of its colour, and the paper's white where it is not opaque.
double PrintedLevel(double r, double g, double b, double alpha)
{
    if (alpha <= 0) return 255;
    auto channel = [alpha](double premultiplied) {
        return std::clamp(int(std::lround(premultiplied / alpha)), 0, 255);
    };
    return alpha * GreyOf(qRgb(channel(r), channel(g), channel(b))) + (1 - alpha) * 255;
}

// An image surface of the picture's pixels in grey for a translucent
// picture over the page kept in backdrop: toPage maps the centre of a pixel
// to the page, opacity is the painter's. Each pixel keeps its alpha and gets
// the grey that, laid over the grey page beneath it, gives the level the
// queue prints for the colour page with the pixel laid over it.
cairo_surface_t* GreyOverBackdrop(const QImage& image, const QTransform& toPage, double opacity,
                                  const ColourBackdrop& backdrop)
{
    const QImage src = image.convertToFormat(QImage::Format_ARGB32);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, src.width(), src.height());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
    cairo_surface_flush(s);
    backdrop.Flush();
    unsigned char* dst = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < src.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        uint32_t* px = reinterpret_cast<uint32_t*>(dst + size_t(y) * stride);
        for (int x = 0; x < src.width(); ++x) {
            const QRgb c = in[x];
            const double a = qAlpha(c) / 255.0 * opacity;
            if (a <= 0) {
                px[x] = 0;
                continue;
            }
            const QRgb under = backdrop.At(toPage.map(QPointF(x + 0.5, y + 0.5)));
            const double ur = qRed(under), ug = qGreen(under), ub = qBlue(under), ua = qAlpha(under) / 255.0;
            const double before = PrintedLevel(ur, ug, ub, ua);
            const double after = PrintedLevel(a * qRed(c) + (1 - a) * ur, a * qGreen(c) + (1 - a) * ug,
                                              a * qBlue(c) + (1 - a) * ub, a + (1 - a) * ua);
            const int l = std::clamp(int(std::lround((after - (1 - a) * before) / a)), 0, 255);
            px[x] = qPremultiply(qRgba(l, l, l, qAlpha(c)));
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

// ---- calls ------------------------------------------------------------------------

// Paints image's source rectangle into target, from pixels no more than
// the target covers on the page; a JPEG file it was decoded from is kept
// for the PDF when its pixels go in whole (on a grey page only a grey one).
void PaintImage(cairo_t* cr, const State& s, const QRectF& target, const QImage& image, const QByteArray& id,
                const QRectF& source, const QByteArray& file, const ColourBackdrop* backdrop)
{
    const bool grey = IsGrey(cr);
    // A translucent picture on a grey page takes its greys from the page
    // beneath it, so neither its file nor its pixels are those of the
    // picture alone.
    const bool overBackdrop = grey && backdrop && IsTranslucentPicture(s, image.hasAlphaChannel());
    const QByteArray jpeg = (grey && JpegComponents(file) != 1) || overBackdrop ? QByteArray() : file;
    if (image.isNull() || !(source.width() > 0) || !(source.height() > 0)) return;
    if (target.width() == 0 || target.height() == 0) return;  // covers nothing
    const bool smooth = s.hints.testFlag(QPainter::SmoothPixmapTransform);
    FittedImage fit{image, source, id};
    const bool whole = source == QRectF(image.rect()) && image.width() <= kMaxImageSide &&
                       image.height() <= kMaxImageSide;
    if (jpeg.isEmpty() || !whole) {
        const QSizeF scale = AxisScale(s.transform);
        fit = FitImage(image, id, source,
                       QSizeF(std::abs(target.width()) * scale.width(), std::abs(target.height()) * scale.height()),
                       smooth);
        if (fit.image.isNull()) return;
    }
    // A pixel's centre in the picture, to the call's coordinates, to the page.
    const QTransform toPage = QTransform::fromTranslate(-fit.source.x(), -fit.source.y()) *
                              QTransform::fromScale(target.width() / fit.source.width(),
                                                    target.height() / fit.source.height()) *
                              QTransform::fromTranslate(target.x(), target.y()) * s.transform;
    cairo_surface_t* surface = overBackdrop ? GreyOverBackdrop(fit.image, toPage, s.opacity, *backdrop)
                                            : ImageSurface(fit.image, fit.id, grey);
    if (whole) AttachJpeg(surface, jpeg);
    cairo_save(cr);
    cairo_rectangle(cr, target.x(), target.y(), target.width(), target.height());
    cairo_clip(cr);
    cairo_translate(cr, target.x(), target.y());
    cairo_scale(cr, target.width() / fit.source.width(), target.height() / fit.source.height());
    cairo_translate(cr, -fit.source.x(), -fit.source.y());
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    cairo_paint_with_alpha(cr, s.opacity);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

// Glyphs as the filled outlines of their glyphs, in the pen's colour.
void FillGlyphOutlines(cairo_t* cr, const State& s, const PagePicture::Glyphs& g)
{
    const QList<quint32> ids = g.run.glyphIndexes();
    const QList<QPointF> positions = g.run.positions();
    const int n = int(std::min(ids.size(), positions.size()));
    const QRawFont raw = g.run.rawFont();
    QPainterPath outlines;
    for (int i = 0; i < n; ++i) outlines.addPath(raw.pathForGlyph(ids[i]).translated(g.at + positions[i]));
    AddPath(cr, outlines);
    SetColour(cr, s.pen.color(), s.opacity);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
}

// Glyphs as text in their face; as outlines when the face cannot be read
// or the page keeps this text as outlines.
void ShowGlyphs(cairo_t* cr, const State& s, const PagePicture::Glyphs& g)
{
    const QList<quint32> ids = g.run.glyphIndexes();
    const QList<QPointF> positions = g.run.positions();
    const int n = int(std::min(ids.size(), positions.size()));
    if (n == 0) return;
    cairo_font_face_t* face = s.textAsOutlines ? nullptr : FontFace(g.text.file, g.text.index);
    if (!face) {
        FillGlyphOutlines(cr, s, g);
        return;
    }
    SetColour(cr, s.pen.color(), s.opacity);
    const QRawFont raw = g.run.rawFont();
    std::vector<cairo_glyph_t> glyphs(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        glyphs[size_t(i)] = {ids[i], g.at.x() + positions[i].x(), g.at.y() + positions[i].y()};
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, raw.pixelSize());
    // The characters of each cluster, in UTF-8.
    const QByteArray utf8 = g.text.text.toUtf8();
    std::vector<cairo_text_cluster_t> clusters;
    int unit = 0, glyphCount = 0, bytes = 0;
    for (const textqt::GlyphRunText::Cluster& c : g.text.clusters) {
        const int b = Utf8Bytes(QStringView(g.text.text).mid(unit, c.units));
        clusters.push_back({b, c.glyphs});
        unit += c.units;
        bytes += b;
        glyphCount += c.glyphs;
    }
    if (!clusters.empty() && glyphCount == n && bytes == utf8.size())
        cairo_show_text_glyphs(cr, utf8.constData(), int(utf8.size()), glyphs.data(), n, clusters.data(),
                               int(clusters.size()), cairo_text_cluster_flags_t(0));
    else
        cairo_show_glyphs(cr, glyphs.data(), n);
}

struct Player {
    cairo_t* cr;
    const cairo_matrix_t& base;
    const State& s;
    const ColourBackdrop* backdrop;  // the colour page under translucent pictures, on a grey page

    void operator()(const PagePicture::Rects& c) const
    {
        for (const QRectF& r : c.rects) {
            cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
            FillAndStroke(cr, base, s);
        }
    }
    void operator()(const PagePicture::Lines& c) const
    {
        for (const QLineF& l : c.lines) {
            cairo_move_to(cr, l.x1(), l.y1());
            cairo_line_to(cr, l.x2(), l.y2());
        }
        StrokePath(cr, base, s);
    }
    void operator()(const PagePicture::Ellipse& c) const
    {
        QPainterPath p;
        p.addEllipse(c.rect);
        AddPath(cr, p);
        FillAndStroke(cr, base, s);
    }
    void operator()(const PagePicture::Path& c) const
    {
        AddPath(cr, c.path);
        FillAndStroke(cr, base, s, RuleOf(c.path.fillRule()));
    }
    void operator()(const PagePicture::Points& c) const
    {
        if (s.pen.style() == Qt::NoPen) return;
        // Each point a square of the pen's width around it.
        cairo_save(cr);
        const bool cosmetic = s.pen.isCosmetic();
        if (cosmetic) cairo_set_matrix(cr, &base);
        const double w = s.pen.widthF() > 0 ? s.pen.widthF() : 1.0;
        for (const QPointF& p : c.points) {
            const QPointF at = cosmetic ? s.transform.map(p) : p;
            cairo_rectangle(cr, at.x() - w / 2, at.y() - w / 2, w, w);
        }
        SetColour(cr, s.pen.color(), s.opacity);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    void operator()(const PagePicture::Polygon& c) const
    {
        if (c.points.empty()) return;
        cairo_move_to(cr, c.points[0].x(), c.points[0].y());
        for (size_t i = 1; i < c.points.size(); ++i) cairo_line_to(cr, c.points[i].x(), c.points[i].y());
        if (c.mode == QPaintEngine::PolylineMode) {
            StrokePath(cr, base, s);
            return;
        }
        cairo_close_path(cr);
        FillAndStroke(cr, base, s,
                      c.mode == QPaintEngine::OddEvenMode ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    }
    void operator()(const PagePicture::Image& c) const
    {
        PaintImage(cr, s, c.target, c.image, ImageId(c.image), c.source, c.jpeg, backdrop);
    }
    void operator()(const PagePicture::Pixmap& c) const
    {
        PaintImage(cr, s, c.target, c.pixmap.toImage(), PixmapId(c.pixmap), c.source, QByteArray(), backdrop);
    }
    void operator()(const PagePicture::TiledPixmap& c) const
    {
        const QImage image = c.pixmap.toImage();
        if (image.isNull()) return;
        const QSizeF scale = AxisScale(s.transform);
        const FittedImage fit =
            FitImage(image, PixmapId(c.pixmap), QRectF(image.rect()),
                     QSizeF(image.width() * scale.width(), image.height() * scale.height()),
                     s.hints.testFlag(QPainter::SmoothPixmapTransform));
        if (fit.image.isNull()) return;
        cairo_surface_t* surface = ImageSurface(fit.image, fit.id, IsGrey(cr));
        cairo_pattern_t* p = cairo_pattern_create_for_surface(surface);
        cairo_surface_destroy(surface);
        cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
        // The target's corner shows the pixmap's point offset; then the
        // pixmap's coordinates to the pixels written.
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, double(fit.image.width()) / image.width(),
                                double(fit.image.height()) / image.height());
        cairo_matrix_translate(&m, c.offset.x() - c.target.x(), c.offset.y() - c.target.y());
        cairo_pattern_set_matrix(p, &m);
        cairo_save(cr);
        cairo_rectangle(cr, c.target.x(), c.target.y(), c.target.width(), c.target.height());
        cairo_clip(cr);
        cairo_set_source(cr, p);
        cairo_paint_with_alpha(cr, s.opacity);
        cairo_restore(cr);
        cairo_pattern_destroy(p);
    }
    void operator()(const PagePicture::Glyphs& c) const { ShowGlyphs(cr, s, c); }
    void operator()(const PagePicture::Text& c) const
    {
        if (!c.glyphs.empty()) {
            for (const PagePicture::Glyphs& g : c.glyphs) ShowGlyphs(cr, s, g);
            return;
        }
        // No face to shape it with: its outline.
        QPainterPath p;
        p.addText(c.at, c.font, c.text);
        AddPath(cr, p);
        SetColour(cr, s.pen.color(), s.opacity);
        cairo_fill(cr);
    }
};

}  // namespace

namespace {

// Draws one call onto cr; base maps the page's pixels to cr's user space.
void PlayOp(const PagePicture::Op& op, cairo_t* cr, const cairo_matrix_t& base, const ColourBackdrop* backdrop)
{
    const State& s = op.state;
    // A singular transform (a scale of 0) draws nothing, as on screen;
    // cairo would refuse it and lose the page.
    const cairo_matrix_t m = ToCairo(s.transform);
    cairo_matrix_t logical;
    cairo_matrix_multiply(&logical, &m, &base);
    if (logical.xx * logical.yy - logical.yx * logical.xy == 0) return;
    cairo_reset_clip(cr);
    cairo_new_path(cr);
    cairo_set_matrix(cr, &logical);
    if (s.clipping) {
        AddPath(cr, s.clip);
        cairo_set_fill_rule(cr, RuleOf(s.clip.fillRule()));
        cairo_clip(cr);
    }
    cairo_set_operator(cr, OperatorOf(s.composition));
    std::visit(Player{cr, base, s, backdrop}, op.call);
}

}  // namespace

void PlayOnCairo(const PagePicture& page, cairo_t* cr, const cairo_matrix_t& base, bool grey)
{
    // The context's key tells every colour and image of the page to go in
    // grey; it is taken off again at the end.
    void* const wasGrey = cairo_get_user_data(cr, &kGreyKey);
    static char on;
    cairo_set_user_data(cr, &kGreyKey, grey ? &on : nullptr, nullptr);
    const std::unique_ptr<ColourBackdrop> backdrop = grey ? ColourBackdrop::For(page) : nullptr;
    cairo_save(cr);
    const std::vector<PagePicture::Op>& ops = page.ops();
    for (size_t i = 0; i < ops.size(); ++i) {
        PlayOp(ops[i], cr, base, backdrop.get());
        // The colour page goes on under the pictures still to come.
        if (backdrop && backdrop->Needs(i)) PlayOp(ops[i], backdrop->Context(), backdrop->Base(), nullptr);
    }
    cairo_restore(cr);
    cairo_set_user_data(cr, &kGreyKey, wasGrey, nullptr);
}

}  // namespace printq
