// Print queues through Qt PrintSupport and libcups; PDF documents in memory.
#include "platform/print/PrintQueue.h"

#include "platform/fs/Fs.h"

#include <QBuffer>
#include <QImage>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPdfWriter>
#include <QGlyphRun>
#include <QPaintEngine>
#include <QPixmap>
#include <QPrinter>
#include <QPrinterInfo>

#include <cups/cups.h>

#include <cmath>
#include <unistd.h>

namespace printq {

namespace {

// Device pixels of a length in points at dpi, rounded.
int PointsToPixels(qreal points, int dpi) { return int(std::lround(points * dpi / 72.0)); }

// The caps of a sheet with the given unprintable margins (points) at dpi.
DeviceCaps CapsOf(const JobSettings& s, const QMarginsF& minimumPt, int dpi)
{
    DeviceCaps c;
    c.dpiX = c.dpiY = dpi;
    // From the sheet's size in millimetres, which is exact (its size in
    // points is rounded to whole points).
    QSizeF mm = s.pageSize.size(QPageSize::Millimeter);
    if (s.orientation == QPageLayout::Landscape)
        mm.transpose();
    c.physicalWidth = int(std::lround(mm.width() * dpi / 25.4));
    c.physicalHeight = int(std::lround(mm.height() * dpi / 25.4));
    c.offsetX = PointsToPixels(minimumPt.left(), dpi);
    c.offsetY = PointsToPixels(minimumPt.top(), dpi);
    const int right = PointsToPixels(minimumPt.right(), dpi);
    const int bottom = PointsToPixels(minimumPt.bottom(), dpi);
    c.printableWidth = std::max(0, c.physicalWidth - c.offsetX - right);
    c.printableHeight = std::max(0, c.physicalHeight - c.offsetY - bottom);
    return c;
}

QByteArray MediaName(const QPageSize& size)
{
    if (size.id() != QPageSize::Custom)
        return size.key().toUtf8();
    const QSizeF mm = size.size(QPageSize::Millimeter);
    return QByteArray("Custom.") + QByteArray::number(mm.width(), 'f', 1) + "x" +
           QByteArray::number(mm.height(), 'f', 1) + "mm";
}

}  // namespace

QStringList ListQueues(QString* defaultName)
{
    if (defaultName)
        *defaultName = QPrinterInfo::defaultPrinterName();
    return QPrinterInfo::availablePrinterNames();
}

bool IsPdfFileDestination(const QString& name) { return name == QString::fromUtf16(kPdfFileDestination); }

bool QueueExists(const QString& queue)
{
    return !queue.isEmpty() && QPrinterInfo::availablePrinterNames().contains(queue);
}

bool QueueAccepting(const QString& queue)
{
    const QByteArray name = queue.toUtf8();
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr);
    if (!dest)
        return false;
    const char* accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    const bool ok = !accepting || std::string_view(accepting) != "false";
    cupsFreeDests(1, dest);
    return ok;
}

bool DefaultSettings(const QString& queue, JobSettings* out)
{
    JobSettings s;
    if (IsPdfFileDestination(queue)) {
        *out = s;
        return true;
    }
    const QPrinterInfo info = QPrinterInfo::printerInfo(queue);
    if (info.isNull())
        return false;
    const QPageSize size = info.defaultPageSize();
    if (size.isValid())
        s.pageSize = size;
    s.colour = info.defaultColorMode() == QPrinter::Color;
    *out = s;
    return true;
}

bool Measure(const QString& queue, const JobSettings& settings, DeviceCaps* out)
{
    if (!settings.pageSize.isValid())
        return false;
    if (IsPdfFileDestination(queue)) {
        *out = CapsOf(settings, QMarginsF(), kPdfFileDpi);
        return true;
    }
    const QPrinterInfo info = QPrinterInfo::printerInfo(queue);
    if (info.isNull())
        return false;
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setPageSize(settings.pageSize);
    printer.setPageOrientation(settings.orientation);
    // The minimum margins come in the layout's units; points are wanted.
    QPageLayout layout = printer.pageLayout();
    layout.setUnits(QPageLayout::Point);
    const QMarginsF minimum = layout.minimumMargins();
    const int dpi = printer.resolution() > 0 ? printer.resolution() : 300;
    *out = CapsOf(settings, minimum, dpi);
    return out->physicalWidth > 0 && out->physicalHeight > 0;
}

int ShowPageSetup(QWidget* parent, const QString& queue, JobSettings* settings)
{
    std::unique_ptr<QPrinter> printer;
    if (IsPdfFileDestination(queue)) {
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
    } else {
        const QPrinterInfo info = QPrinterInfo::printerInfo(queue);
        if (info.isNull())
            return -1;
        printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    }
    printer->setPageSize(settings->pageSize);
    printer->setPageOrientation(settings->orientation);
    printer->setColorMode(settings->colour ? QPrinter::Color : QPrinter::GrayScale);
    QPageSetupDialog dialog(printer.get(), parent);
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    const QPageLayout layout = printer->pageLayout();
    settings->pageSize = layout.pageSize();
    settings->orientation = layout.orientation();
    settings->colour = printer->colorMode() == QPrinter::Color;
    return 1;
}

// ---- jobs -------------------------------------------------------------------

PrintJob::PrintJob() = default;

PrintJob::~PrintJob() { Abort(); }

int PrintJob::Open(const QString& queue, const std::string& pdfPath, const JobSettings& settings,
                   const DeviceCaps& caps, const QString& title)
{
    if (open_)
        Abort();
    const bool toFile = IsPdfFileDestination(queue);
    if (toFile) {
        std::string native;
        if (pdfPath.empty() || !pfs::toNative(pdfPath, native))
            return kJobWriteFailed;
    } else {
        if (!QueueExists(queue))
            return kJobNoQueue;
        if (!QueueAccepting(queue))
            return kJobRefused;
    }
    queue_ = queue;
    pdfPath_ = toFile ? pdfPath : std::string();
    settings_ = settings;
    title_ = title;
    pages_ = 0;
    buffer_ = std::make_unique<QBuffer>();
    buffer_->open(QIODevice::WriteOnly);
    writer_ = std::make_unique<QPdfWriter>(buffer_.get());
    writer_->setTitle(title);
    writer_->setCreator(QStringLiteral("Kestrin"));
    const int dpi = caps.dpiX > 0 ? caps.dpiX : kPdfFileDpi;
    writer_->setResolution(dpi);
    // The painter's origin is the printable corner, as on the printer itself.
    const QMarginsF margins(caps.offsetX * 72.0 / dpi, caps.offsetY * 72.0 / dpi,
                            std::max(0, caps.physicalWidth - caps.offsetX - caps.printableWidth) * 72.0 / dpi,
                            std::max(0, caps.physicalHeight - caps.offsetY - caps.printableHeight) * 72.0 / dpi);
    writer_->setPageLayout(QPageLayout(settings.pageSize, settings.orientation, margins, QPageLayout::Point,
                                       QMarginsF()));
    open_ = true;
    return kJobOk;
}

// ---- page recording ------------------------------------------------------------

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
        std::vector<QRectF> r(rects, rects + count);
        Record([r](QPainter& p) { p.drawRects(r.data(), int(r.size())); });
    }
    void drawLines(const QLineF* lines, int count) override
    {
        std::vector<QLineF> l(lines, lines + count);
        Record([l](QPainter& p) { p.drawLines(l.data(), int(l.size())); });
    }
    void drawEllipse(const QRectF& r) override
    {
        Record([r](QPainter& p) { p.drawEllipse(r); });
    }
    void drawPath(const QPainterPath& path) override
    {
        Record([path](QPainter& p) { p.drawPath(path); });
    }
    void drawPoints(const QPointF* points, int count) override
    {
        std::vector<QPointF> pts(points, points + count);
        Record([pts](QPainter& p) { p.drawPoints(pts.data(), int(pts.size())); });
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        std::vector<QPointF> pts(points, points + count);
        Record([pts, mode](QPainter& p) {
            switch (mode) {
            case PolylineMode: p.drawPolyline(pts.data(), int(pts.size())); break;
            case WindingMode: p.drawPolygon(pts.data(), int(pts.size()), Qt::WindingFill); break;
            default: p.drawPolygon(pts.data(), int(pts.size()), Qt::OddEvenFill); break;
            }
        });
    }
    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override
    {
        Record([r, pm, sr](QPainter& p) { p.drawPixmap(r, pm, sr); });
    }
    void drawTiledPixmap(const QRectF& r, const QPixmap& pm, const QPointF& s) override
    {
        Record([r, pm, s](QPainter& p) { p.drawTiledPixmap(r, pm, s); });
    }
    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr,
                   Qt::ImageConversionFlags flags) override
    {
        Record([r, image, sr, flags](QPainter& p) { p.drawImage(r, image, sr, flags); });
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
        Record([at, text, font](QPainter& p) {
            p.setFont(font);
            p.setBackgroundMode(Qt::TransparentMode);
            p.drawText(at, text);
        });
    }

private:
    void Record(std::function<void(QPainter&)> draw) { page_.Record(*painter(), std::move(draw)); }

    PagePicture& page_;
};

PagePicture::PagePicture(const DeviceCaps& caps)
    : caps_(caps), engine_(std::make_unique<PageRecordEngine>(*this))
{
}

PagePicture::~PagePicture() = default;

QPaintEngine* PagePicture::paintEngine() const { return engine_.get(); }

void PagePicture::Record(const QPainter& painter, std::function<void(QPainter&)> draw)
{
    Op op;
    State& s = op.state;
    s.pen = painter.pen();
    s.brush = painter.brush();
    s.brushOrigin = painter.brushOrigin();
    s.background = painter.background();
    s.backgroundMode = painter.backgroundMode();
    s.font = painter.font();
    s.transform = painter.combinedTransform();
    s.clipping = painter.hasClipping();
    if (s.clipping) s.clip = painter.clipPath();
    s.hints = painter.renderHints();
    s.composition = painter.compositionMode();
    s.opacity = painter.opacity();
    op.draw = std::move(draw);
    ops_.push_back(std::move(op));
}

void PagePicture::drawGlyphRun(QPainter& painter, const QPointF& pos, const QGlyphRun& run)
{
    Record(painter, [pos, run](QPainter& p) { p.drawGlyphRun(pos, run); });
}

void PagePicture::play(QPainter& painter) const
{
    painter.save();
    const QTransform base = painter.transform();
    for (const Op& op : ops_) {
        const State& s = op.state;
        painter.setTransform(s.transform * base);
        if (s.clipping)
            painter.setClipPath(s.clip);
        else
            painter.setClipping(false);
        painter.setPen(s.pen);
        painter.setBrush(s.brush);
        painter.setBrushOrigin(s.brushOrigin);
        painter.setBackground(s.background);
        painter.setBackgroundMode(s.backgroundMode);
        painter.setFont(s.font);
        painter.setRenderHints(QPainter::RenderHints(~0), false);
        painter.setRenderHints(s.hints, true);
        painter.setCompositionMode(s.composition);
        painter.setOpacity(s.opacity);
        op.draw(painter);
    }
    painter.restore();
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

int PrintJob::AddPage(const PagePicture& page)
{
    if (!open_)
        return kJobNotOpen;
    if (!painter_) {
        painter_ = std::make_unique<QPainter>();
        if (!painter_->begin(writer_.get())) {
            painter_.reset();
            return kJobWriteFailed;
        }
    } else if (!writer_->newPage()) {
        return kJobWriteFailed;
    }
    // The page was drawn at the writer's resolution: played one to one.
    page.play(*painter_);
    ++pages_;
    return kJobOk;
}

int PrintJob::Finish()
{
    if (!open_)
        return kJobNotOpen;
    int r = kJobEmpty;
    if (painter_) {
        const bool ended = painter_->end();
        painter_.reset();
        writer_.reset();
        buffer_->close();
        lastDocument_ = buffer_->data();
        r = ended ? Deliver(lastDocument_) : kJobWriteFailed;
    }
    painter_.reset();
    writer_.reset();
    buffer_.reset();
    open_ = false;
    return r;
}

void PrintJob::Abort()
{
    if (painter_)
        painter_->end();
    painter_.reset();
    writer_.reset();
    buffer_.reset();
    open_ = false;
}

int PrintJob::Deliver(const QByteArray& pdf)
{
    if (IsPdfFileDestination(queue_))
        return WriteFileReplacing(pdfPath_, pdf) ? kJobOk : kJobWriteFailed;
    if (!QueueExists(queue_))
        return kJobNoQueue;
    return SubmitPdf(queue_, title_, settings_, pdf) > 0 ? kJobOk : kJobRefused;
}

// ---- delivery -------------------------------------------------------------------

bool WriteFileReplacing(const std::string& path, const QByteArray& bytes)
{
    if (path.empty())
        return false;
    // The temporary file sits beside the target, so the rename stays on one
    // file system; its name begins with '.' and ends in the process id.
    std::string folder, name = path;
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) {
        folder = path.substr(0, slash + 1);
        name = path.substr(slash + 1);
    }
    if (name.empty())
        return false;
    const std::string temp = folder + "." + name + ".part" + std::to_string(::getpid());
    bool ok = false;
    {
        pfs::File f;
        if (f.open(temp, pfs::OpenMode::CreateTruncate)) {
            ok = f.write(bytes.constData(), size_t(bytes.size())) && f.sync();
            ok = f.close() && ok;
        } else {
            return false;
        }
    }
    if (ok)
        ok = pfs::rename(temp, path);
    if (!ok)
        pfs::removeFile(temp);
    return ok;
}

int SubmitPdf(const QString& queue, const QString& title, const JobSettings& settings, const QByteArray& pdf,
              QString* error)
{
    const QByteArray q = queue.toUtf8();
    const QByteArray t = title.isEmpty() ? QByteArray("Kestrin") : title.toUtf8();
    const QByteArray media = MediaName(settings.pageSize);
    cups_option_t* options = nullptr;
    int n = 0;
    n = cupsAddOption("media", media.constData(), n, &options);
    n = cupsAddOption("print-color-mode", settings.colour ? "color" : "monochrome", n, &options);
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, q.constData(), t.constData(), n, options);
    cupsFreeOptions(n, options);
    auto fail = [&](int id) {
        if (error)
            *error = QString::fromUtf8(cupsLastErrorString());
        if (id > 0)
            cupsCancelJob2(CUPS_HTTP_DEFAULT, q.constData(), id, 0);
        return 0;
    };
    if (job <= 0)
        return fail(0);
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, q.constData(), job, t.constData(), CUPS_FORMAT_PDF, 1) !=
        HTTP_STATUS_CONTINUE)
        return fail(job);
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.constData(), size_t(pdf.size())) != HTTP_STATUS_CONTINUE) {
        cupsFinishDocument(CUPS_HTTP_DEFAULT, q.constData());
        return fail(job);
    }
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, q.constData()) > IPP_STATUS_OK_CONFLICTING)
        return fail(job);
    return job;
}

}  // namespace printq
