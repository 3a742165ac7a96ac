// One page of a print job as it is drawn: a paint device that keeps every
// drawing call as data (rectangles, lines, paths, polygons, points,
// ellipses, images, pixmaps, tiled pixmaps, text, glyph runs), each with
// the painter's state at that moment (pen, brush, transform, clip,
// hints, composition, opacity). A finished page is written into a PDF
// (CairoPage.h).
//
// The page tells its painter the queue's resolution and printable area, so
// that fonts given in points and the device-pixel layout come out on paper
// as drawn. Glyph runs stay glyphs with the characters they stand for, and
// text drawn with a QFont is shaped here (HarfBuzz) into glyph runs of the
// face Qt draws it with, so the PDF's text is the text printed.
#pragma once
#include <QBrush>
#include <QByteArray>
#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QTransform>

#include <memory>
#include <variant>
#include <vector>

#include "platform/text/qt/TextFont.h"

namespace printq {

// Resolution of the PDF-file destination (dots per inch).
inline constexpr int kPdfFileDpi = 600;

// What a queue does with a sheet, in its own device pixels.
struct DeviceCaps {
    int dpiX = 0, dpiY = 0;
    int physicalWidth = 0, physicalHeight = 0;  // the whole sheet
    int offsetX = 0, offsetY = 0;               // unprintable edge, left / top
    int printableWidth = 0, printableHeight = 0;
};

class PageRecordEngine;

// The number of components in the frame header (SOFn) of a JPEG file: 1
// grey, 3 YCbCr or RGB, 4 CMYK or YCCK; 0 when the bytes hold none before
// the image data (not a JPEG file, or one cut short).
int JpegComponents(const QByteArray& jpeg);

class PagePicture : public QPaintDevice, public textqt::GlyphRunDevice {
public:
    // The painter's state a drawing call was made in.
    struct State {
        QPen pen;
        QBrush brush;
        QPointF brushOrigin;
        QTransform transform;  // logical to page pixels
        bool clipping = false;
        QPainterPath clip;     // in the logical coordinates of transform
        QPainter::RenderHints hints;
        QPainter::CompositionMode composition = QPainter::CompositionMode_SourceOver;
        qreal opacity = 1.0;
        bool textAsOutlines = false;  // see setTextAsOutlines
    };

    // The drawing calls.
    struct Rects { std::vector<QRectF> rects; };
    struct Lines { std::vector<QLineF> lines; };
    struct Ellipse { QRectF rect; };
    struct Path { QPainterPath path; };
    struct Points { std::vector<QPointF> points; };
    struct Polygon {
        std::vector<QPointF> points;
        QPaintEngine::PolygonDrawMode mode = QPaintEngine::OddEvenMode;
    };
    struct Image {
        QRectF target;
        QImage image;
        QRectF source;
        QByteArray jpeg;  // the JPEG file the image was decoded from, when known
    };
    struct Pixmap { QRectF target; QPixmap pixmap; QRectF source; };
    struct TiledPixmap { QRectF target; QPixmap pixmap; QPointF offset; };
    struct Glyphs {
        QPointF at;
        QGlyphRun run;
        textqt::GlyphRunText text;
    };
    // Text drawn with a QFont at a baseline point, and its shaping.
    struct Text {
        QPointF at;
        QString text;
        QFont font;
        std::vector<Glyphs> glyphs;  // empty when no face could shape it
    };
    using Call = std::variant<Rects, Lines, Ellipse, Path, Points, Polygon, Image, Pixmap, TiledPixmap,
                              Glyphs, Text>;
    struct Op {
        State state;
        Call call;
    };

    explicit PagePicture(const DeviceCaps& caps);
    ~PagePicture() override;
    PagePicture(const PagePicture&) = delete;
    PagePicture& operator=(const PagePicture&) = delete;

    QPaintEngine* paintEngine() const override;
    void drawGlyphRun(QPainter& painter, const QPointF& pos, const QGlyphRun& run,
                      const textqt::GlyphRunText& text) override;
    // Draws image into target like QPainter::drawImage, keeping jpeg (the
    // file it was decoded from) so that a PDF can hold the file itself. Only
    // a JPEG of one or three components (grey, YCbCr or RGB) is kept: a PDF
    // reader would invert the colours of a CMYK one, which is then drawn from
    // its decoded pixels.
    void drawJpegImage(QPainter& painter, const QRectF& target, const QImage& image, const QByteArray& jpeg);
    // While on, text drawn on the page is kept to be written as the filled
    // outlines of its glyphs, not as text: a second drawing of text that is
    // drawn as text already (a halo behind it) then adds no characters to
    // the PDF's text. Off at the start.
    void setTextAsOutlines(bool on) { textAsOutlines_ = on; }
    const std::vector<Op>& ops() const { return ops_; }
    const DeviceCaps& caps() const { return caps_; }

protected:
    int metric(PaintDeviceMetric m) const override;

private:
    friend class PageRecordEngine;
    void Record(const QPainter& painter, Call call);

    DeviceCaps caps_;
    bool textAsOutlines_ = false;
    std::vector<Op> ops_;
    std::unique_ptr<PageRecordEngine> engine_;
};

}  // namespace printq
