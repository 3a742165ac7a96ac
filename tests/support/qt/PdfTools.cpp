/*
 * Inspects PDFs and pictures for tests by running the poppler command line tools and parsing what
 * they print, and follows print jobs through CUPS. The functions that read a PDF go through
 * runTool, which hands back a tool's standard output; the two that rasterise let pdftoppm write
 * PNG files into a TempDir and load them from there. The pixel functions work on images already in
 * memory. For printing, testPrinterQueue comes first: it settles the environment variables that
 * waitForPrinterOutput and the CUPS job queries depend on.
 */
#include "support/qt/PdfTools.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <cups/cups.h>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/TempDir.h"

namespace testsupport {

// Blocks for up to 60 seconds. Only standard output is returned, decoded as UTF-8; what the tool
// writes to standard error is dropped. A tool that crashed reports -1.
QString runTool(const QString& program, const QStringList& args, int* exitCode)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

PdfInfo readPdfInfo(const QString& pdf)
{
    PdfInfo info;
    const QString out = runTool(QStringLiteral("pdfinfo"), {pdf});
    for (const QString& line : out.split(u'\n')) {
        if (line.startsWith(QStringLiteral("Pages:"))) info.pages = line.mid(6).trimmed().toInt();
        if (line.startsWith(QStringLiteral("Creator:"))) info.creator = line.mid(8).trimmed();
        // A line such as "Page size: 595.28 x 841.89 pts (A4)" splits into 595.28, x, 841.89 and
        // so on, so the height is field 2, not 1.
        if (line.startsWith(QStringLiteral("Page size:"))) {
            const QStringList f = line.mid(10).simplified().split(u' ');
            if (f.size() >= 3) {
                info.widthPt = f[0].toDouble();
                info.heightPt = f[2].toDouble();
            }
        }
    }
    return info;
}

QString pdfText(const QString& pdf)
{
    // The final "-" sends the text to standard output, where runTool collects it; -raw keeps the
    // order of the content stream instead of rebuilding the layout.
    return runTool(QStringLiteral("pdftotext"),
                   {QStringLiteral("-raw"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
}

std::vector<PdfWord> pdfWords(const QString& pdf, int page)
{
    const QString html = runTool(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                                  QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
    // Static, so the pattern is compiled once. The word's text is the fifth capture but goes first
    // into PdfWord. It is taken as it stands in the HTML, so an entity such as &amp; is not
    // decoded.
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    std::vector<PdfWord> out;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        out.push_back({m.captured(5), m.captured(1).toDouble(),
                       m.captured(2).toDouble(), m.captured(3).toDouble(), m.captured(4).toDouble()});
    }
    return out;
}

std::vector<PdfFont> pdfFonts(const QString& pdf)
{
    // name type encoding emb sub uni object ID, after two heading lines.
    std::vector<PdfFont> out;
    const QStringList lines = runTool(QStringLiteral("pdffonts"), {pdf}).split(u'\n', Qt::SkipEmptyParts);
    for (int i = 2; i < lines.size(); ++i) {
        // The type may contain a space, so emb is counted from the end. "AB+Sans CID TrueType
        // Identity-H yes no yes 12 0" has 9 fields, and field 9 - 5 = 4 is emb. The size check
        // also keeps that index in range.
        const QStringList f = lines[i].simplified().split(u' ');
        if (f.size() < 7) continue;
        out.push_back({f[0], f[f.size() - 5] == QStringLiteral("yes")});
    }
    return out;
}

QImage rasterPdfPage(const QString& pdf, int page, int w, int h, bool colour)
{
    TempDir tmp;
    const QString stem = QString::fromStdString(tmp.file("r"));
    // With -singlefile the output is exactly stem.png, without a page number, which is the name
    // loaded below. Both scales are given, so the page is stretched to w by h whatever its
    // proportions.
    QStringList args{QStringLiteral("-png"), QStringLiteral("-f"), QString::number(page),
                     QStringLiteral("-l"), QString::number(page), QStringLiteral("-scale-to-x"), QString::number(w),
                     QStringLiteral("-scale-to-y"), QString::number(h), QStringLiteral("-singlefile"), pdf, stem};
    if (!colour) args.prepend(QStringLiteral("-gray"));
    runTool(QStringLiteral("pdftoppm"), args);
    return QImage(stem + QStringLiteral(".png"))
        .convertToFormat(colour ? QImage::Format_RGB32 : QImage::Format_Grayscale8);
}

QByteArray encodedImage(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed encoding fails the running test without stopping it, so the caller goes on with an
    // empty array.
    if (!image.save(&buffer, format, quality)) {
        ADD_FAILURE() << "the image does not encode as " << format;
        return QByteArray();
    }
    return bytes;
}

// Dark means qGray below 128, which weighs the channels: pure red gives 87 and pure green 127, so
// both count, while yellow gives 215 and does not.
int darkPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) ++n;
    return n;
}

int colouredPixels(const QImage& image, const QRect& area)
{
    // A null area means the whole image. Any other is clipped to the image so that pixel() stays
    // in range; an area wholly outside gives an empty rectangle and a count of 0.
    const QRect r = area.isNull() ? image.rect() : area & image.rect();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            // The channels must be exactly equal to pass as grey; a difference of one level
            // already counts as colour.
            if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c)) ++n;
        }
    return n;
}

// Entry i of the result belongs to page i + 1. The result is empty when no page was written.
std::vector<int> colouredPixelsOfPages(const QString& pdf, int dpi)
{
    TempDir tmp;
    const QString stem = QString::fromStdString(tmp.file("p"));
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi), pdf, stem});
    // pdftoppm names the pages' files p-1.png ... with as many digits as
    // the last page number has, so that they sort by name.
    const QStringList files = QDir(QString::fromStdString(tmp.path()))
                                  .entryList({QStringLiteral("p-*.png")}, QDir::Files, QDir::Name);
    std::vector<int> counts;
    for (const QString& f : files)
        counts.push_back(colouredPixels(QImage(QString::fromStdString(tmp.path()) + u'/' + f)
                                            .convertToFormat(QImage::Format_RGB32)));
    return counts;
}

// The share of pixels that are dark in one image and light in the other: 50 such pixels in 100 x
// 100 give 0.005. Images of different sizes, or null ones, count as a full mismatch, which also
// keeps the division from meeting zero.
double inkMismatch(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull()) return 1.0;
    const QImage ga = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage gb = b.convertToFormat(QImage::Format_Grayscale8);
    int64_t diff = 0;
    for (int y = 0; y < ga.height(); ++y) {
        const uchar* p = ga.constScanLine(y);
        const uchar* q = gb.constScanLine(y);
        for (int x = 0; x < ga.width(); ++x) diff += (p[x] < 128) != (q[x] < 128);
    }
    return double(diff) / (double(ga.width()) * ga.height());
}

// Like inkMismatch, but forgives edges that moved by up to radius pixels in either direction. With
// radius 0 both functions give the same result.
double inkMismatchNear(const QImage& a, const QImage& b, int radius)
{
    if (a.size() != b.size() || a.isNull()) return 1.0;
    const QImage ga = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage gb = b.convertToFormat(QImage::Format_Grayscale8);
    auto dark = [](const QImage& img, int x, int y) { return img.constScanLine(y)[x] < 128; };
    auto near = [&](const QImage& img, int x, int y, bool want) {
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx) {
                const int xx = x + dx, yy = y + dy;
                if (xx >= 0 && yy >= 0 && xx < img.width() && yy < img.height() && dark(img, xx, yy) == want)
                    return true;
            }
        return false;
    };
    int64_t diff = 0;
    for (int y = 0; y < ga.height(); ++y)
        for (int x = 0; x < ga.width(); ++x) {
            const bool da = dark(ga, x, y);
            // A differing pixel is forgiven only if b has a's value nearby and a has b's value
            // nearby. With radius 1, a stroke on columns 10 to 13 in a and 11 to 14 in b passes at
            // column 10: b is dark at 11, a is light at 9. A lone speck in b is counted, since a
            // has nothing dark around it.
            if (da != dark(gb, x, y) && !(near(gb, x, y, da) && near(ga, x, y, !da))) ++diff;
        }
    return double(diff) / (double(ga.width()) * ga.height());
}

std::string testPrinterQueue()
{
    const char* root = "/tmp/kestrin-cups";
    // A queue named in the environment wins. Otherwise the local server's socket, if present,
    // fills in all three variables, and CUPS_SERVER directs the CUPS_HTTP_DEFAULT calls below to
    // it.
    if (!std::getenv("KESTRIN_TEST_PRINTER") &&
        QFileInfo(QString::fromLatin1(root) + QStringLiteral("/cups.sock")).exists()) {
        setenv("CUPS_SERVER", "/tmp/kestrin-cups/cups.sock", 1);
        setenv("KESTRIN_TEST_PRINTER", "kestrin-pdf", 1);
        setenv("KESTRIN_TEST_PRINTER_OUT", "/tmp/kestrin-cups/pdf-out", 1);
    }
    const char* q = std::getenv("KESTRIN_TEST_PRINTER");
    const char* out = std::getenv("KESTRIN_TEST_PRINTER_OUT");
    if (!q || !*q || !out || !*out) {
        std::printf("No CUPS test queue: KESTRIN_TEST_PRINTER / KESTRIN_TEST_PRINTER_OUT are not set "
                    "(scripts/cups-test-server.sh starts one)\n");
        return std::string();
    }
    return q;
}

// Needs the output folder set, so call it after testPrinterQueue has returned a name. It polls 600
// times with 100 ms pauses, at least a minute in all, then returns an empty string. The prefix is
// part of a wildcard: "doc" also finds "doc2.pdf".
QString waitForPrinterOutput(const QString& prefix)
{
    const QDir out(QString::fromLocal8Bit(std::getenv("KESTRIN_TEST_PRINTER_OUT")));
    for (int i = 0; i < 600; ++i) {
        const QStringList found = out.entryList({prefix + QStringLiteral("*.pdf")}, QDir::Files | QDir::CaseSensitive);
        if (!found.isEmpty()) {
            const QString path = out.filePath(found.first());
            // cups-pdf writes the file in place: wait until poppler can read it.
            if (readPdfInfo(path).pages > 0) return path;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return QString();
}

int printerJobCount(const std::string& queue, const QString& title)
{
    cups_job_t* jobs = nullptr;
    // The 0 asks for the jobs of every user, and CUPS_WHICHJOBS_ALL includes finished ones. An
    // error gives -1, so the loop does not run and the count is 0.
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    const QByteArray name = title.toUtf8();
    int count = 0;
    for (int i = 0; i < n; ++i)
        if (name == jobs[i].title) ++count;
    cupsFreeJobs(n, jobs);
    return count;
}

std::string printerJobAttribute(const std::string& queue, const QString& title, const char* attribute)
{
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    const QByteArray name = title.toUtf8();
    int id = 0;
    for (int i = 0; i < n; ++i)
        if (name == jobs[i].title)
            id = std::max(id, jobs[i].id);
    cupsFreeJobs(n, jobs);
    if (id == 0)
        return std::string();
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = "ipp://localhost/jobs/" + std::to_string(id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, attribute);
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");  // frees the request
    std::string value;
    // IPP_TAG_ZERO matches the attribute whatever its type. Only its first value is read, numbers
    // being turned into text: an enum of 4 comes back as "4". The value is copied before the
    // response that owns it is deleted.
    if (ipp_attribute_t* a = response ? ippFindAttribute(response, attribute, IPP_TAG_ZERO) : nullptr) {
        if (ippGetValueTag(a) == IPP_TAG_ENUM || ippGetValueTag(a) == IPP_TAG_INTEGER)
            value = std::to_string(ippGetInteger(a, 0));
        else
            value = ippGetString(a, 0, nullptr);
    }
    ippDelete(response);
    return value;
}

}  // namespace testsupport
