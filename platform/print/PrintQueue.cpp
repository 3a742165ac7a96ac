// Print queues through Qt PrintSupport and libcups; PDF documents in memory.
#include "platform/print/PrintQueue.h"

#include "platform/fs/Fs.h"

#include "platform/print/CairoPage.h"
#include "platform/text/Cp932.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <cairo-pdf.h>
#include <cups/cups.h>

#include <cmath>
#include <memory>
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

bool IsPdfFileDestination(const QString& name)
{
    return name == QString::fromUtf16(kPdfFileDestination) || name == QString::fromUtf16(kPdfFileDestinationOld);
}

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

// ---- jobs -------------------------------------------------------------------

namespace {

// The page seams of the tests (fault::FailPagesFrom, fault::DrawOverPages).
int failPagesFrom = 0;
std::function<void(int, QPainter&)>& drawOverPages()
{
    static std::function<void(int, QPainter&)> draw;
    return draw;
}

}  // namespace

namespace fault {
void FailPagesFrom(int n) { failPagesFrom = n; }
void DrawOverPages(std::function<void(int page, QPainter& painter)> draw) { drawOverPages() = std::move(draw); }
}  // namespace fault

// cairo's output: the document in memory.
struct PdfStream {
    static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length)
    {
        auto* job = static_cast<PrintJob*>(closure);
        if (job->writeFails_) return CAIRO_STATUS_WRITE_ERROR;
        job->document_.append(reinterpret_cast<const char*>(data), qsizetype(length));
        return CAIRO_STATUS_SUCCESS;
    }
};

PrintJob::PrintJob() = default;

PrintJob::~PrintJob() { Abort(); }

int PrintJob::Open(const QString& queue, const std::string& pdfPath, const JobSettings& settings,
                   const DeviceCaps& caps, const QString& title, const QString& creator)
{
    if (open_)
        Abort();
    const bool toFile = IsPdfFileDestination(queue);
    if (toFile) {
        // A file that could never be written is refused now, before any
        // page is drawn, not when the whole document is done.
        std::string native;
        if (pdfPath.empty() || !pfs::toNative(pdfPath, native) || !CanWriteFileReplacing(pdfPath))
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
    caps_ = caps;
    pages_ = 0;
    pagesHanded_ = 0;
    pageFailed_ = false;
    document_.clear();
    writeFails_ = false;
    // The sheet in whole points, as PDF writers give the standard sizes.
    QSize pt = settings.pageSize.sizePoints();
    if (settings.orientation == QPageLayout::Landscape)
        pt.transpose();
    surface_ = cairo_pdf_surface_create_for_stream(PdfStream::Write, this, pt.width(), pt.height());
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        CloseSurface();
        return kJobWriteFailed;
    }
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, title.toUtf8().constData());
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, creator.toUtf8().constData());
    open_ = true;
    return kJobOk;
}

int PrintJob::AddPage(const PagePicture& page)
{
    if (!open_)
        return kJobNotOpen;
    const int number = ++pagesHanded_;
    std::unique_ptr<PagePicture> over;
    if (drawOverPages()) {
        over = std::make_unique<PagePicture>(caps_);
        QPainter painter(over.get());
        drawOverPages()(number, painter);
    }
    // After a failed page the document is withdrawn: nothing more goes in.
    if (pageFailed_)
        return kJobWriteFailed;
    if (failPagesFrom > 0 && pages_ + 1 >= failPagesFrom)
        writeFails_ = true;
    // The page was drawn in device pixels from the printable corner.
    const double dpiX = caps_.dpiX > 0 ? caps_.dpiX : kPdfFileDpi;
    const double dpiY = caps_.dpiY > 0 ? caps_.dpiY : dpiX;
    cairo_matrix_t base;
    cairo_matrix_init(&base, 72.0 / dpiX, 0, 0, 72.0 / dpiY, caps_.offsetX * 72.0 / dpiX,
                      caps_.offsetY * 72.0 / dpiY);
    // A queue is told the colour mode and turns the pages grey itself; a
    // PDF file in monochrome gets its pages grey as such a queue prints them.
    const bool grey = !settings_.colour && IsPdfFileDestination(queue_);
    cairo_t* cr = cairo_create(surface_);
    PlayOnCairo(page, cr, base, grey);
    if (over)
        PlayOnCairo(*over, cr, base, grey);
    cairo_show_page(cr);
    // A context in error ends no page: what the page drew stays on cairo's
    // current page, so the document cannot be delivered any more.
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS && cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    if (!ok) {
        pageFailed_ = true;
        return kJobWriteFailed;
    }
    ++pages_;
    return kJobOk;
}

int PrintJob::Finish()
{
    if (!open_)
        return kJobNotOpen;
    int r = kJobEmpty;
    if (pageFailed_) {
        r = kJobWriteFailed;
    } else if (pages_ > 0) {
        cairo_surface_finish(surface_);
        if (cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS) {
            lastDocument_ = document_;
            r = Deliver(lastDocument_);
        } else {
            r = kJobWriteFailed;
        }
    }
    CloseSurface();
    open_ = false;
    return r;
}

void PrintJob::Abort()
{
    CloseSurface();
    open_ = false;
}

void PrintJob::CloseSurface()
{
    if (surface_) {
        // What cairo still writes on the way out is dropped.
        writeFails_ = true;
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
    }
    document_.clear();
    writeFails_ = false;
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

namespace {

// The longest name one folder holds, in the bytes of the disk (UTF-8).
constexpr size_t kNameMaxBytes = 255;

// The temporary file beside path that its new bytes are written to: in the
// same folder, so that the rename stays on one file system; its name begins
// with '.', goes on with the file's name (as much of it as leaves the
// temporary name no longer than a name can be) and ends in the process id.
// false for a path without a name.
bool TemporaryBeside(const std::string& path, std::string* temp)
{
    std::string folder, name = path;
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) {
        folder = path.substr(0, slash + 1);
        name = path.substr(slash + 1);
    }
    if (name.empty())
        return false;
    const std::string end = ".part" + std::to_string(::getpid());
    // The name's characters that fit, a whole CP932 character at a time.
    std::string kept, utf8;
    for (size_t i = 0; i < name.size();) {
        const size_t n = cp932::isLeadByte(static_cast<unsigned char>(name[i])) && i + 1 < name.size() ? 2 : 1;
        const std::string longer = kept + name.substr(i, n);
        if (!cp932::toUtf8("." + longer + end, utf8) || utf8.size() > kNameMaxBytes)
            break;
        kept = longer;
        i += n;
    }
    *temp = folder + "." + kept + end;
    return true;
}

}  // namespace

bool CanWriteFileReplacing(const std::string& path)
{
    std::string temp;
    if (!TemporaryBeside(path, &temp))
        return false;
    {
        pfs::File f;
        if (!f.open(temp, pfs::OpenMode::CreateTruncate))
            return false;
        // Closed unchecked as the scope ends: nothing was written to it.
    }
    // One that stays is emptied and renamed into place by the write.
    pfs::removeFile(temp);
    return true;
}

bool WriteFileReplacing(const std::string& path, const QByteArray& bytes)
{
    std::string temp;
    if (!TemporaryBeside(path, &temp))
        return false;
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
    // The pages already lie in the chosen orientation; the job says so too,
    // so a queue that turns sheets by the job's attributes turns them alike.
    n = cupsAddOption("orientation-requested", settings.orientation == QPageLayout::Landscape ? "4" : "3", n,
                      &options);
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
