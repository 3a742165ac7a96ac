// Print queues through Qt PrintSupport and libcups; PDF documents in memory.
#include "platform/print/PrintQueue.h"

#include "platform/fs/Fs.h"

#include <QBuffer>
#include <QImage>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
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

// QPicture::play draws a picture enlarged by the target's resolution over
// the application's default resolution (the screen's). The factor is
// measured once per resolution by playing a probe onto an image of that
// resolution, and taken out again when a page is played into a job.
double PlayScale(int dpi)
{
    static int cachedDpi = 0;
    static double cached = 1.0;
    if (dpi == cachedDpi)
        return cached;
    QPicture probe;
    {
        QPainter p(&probe);
        p.fillRect(QRect(100, 0, 1, 1), Qt::black);
    }
    QImage img(100 * 40, 1, QImage::Format_RGB32);
    img.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    img.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    img.fill(Qt::white);
    {
        QPainter p(&img);
        probe.play(&p);
    }
    double f = 1.0;
    const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(0));
    for (int x = 0; x < img.width(); ++x)
        if (qRed(row[x]) < 128) {
            // The default resolution is a whole number of dots per inch.
            const long base = std::lround(dpi * 100.0 / x);
            f = base > 0 ? double(dpi) / double(base) : 1.0;
            break;
        }
    cachedDpi = dpi;
    cached = f;
    return f;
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

PagePicture::PagePicture(const DeviceCaps& caps) : caps_(caps) {}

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
    default: return QPicture::metric(m);
    }
}

int PrintJob::AddPage(const QPicture& page)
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
    const double f = PlayScale(writer_->resolution());
    painter_->save();
    painter_->scale(1.0 / f, 1.0 / f);
    const_cast<QPicture&>(page).play(painter_.get());
    painter_->restore();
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
