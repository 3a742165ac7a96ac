// Print jobs and their PDF writer, checked on what poppler makes of the
// PDF: the drawing calls the screen draws (a hairline pen, the fill rules
// of nested paths and polygons, images stretched out of their proportion or
// over cairo's size limit, text in a face without Japanese glyphs), the
// scan of a JPEG file's frame header that decides whether the file goes
// into the PDF, and a page that cannot be drawn, which withdraws the whole
// job (the CUPS queue of scripts/cups-test-server.sh gets no job) but not
// the next one opened on the same job object; a PDF file that cannot be
// made, refused when the job opens, and one whose temporary name is cut to
// fit; translucent fills; and monochrome PDF files, grey on every page in
// the levels the test queue prints, for translucent pictures over the paper
// and over fills too.
#include "platform/print/PrintQueue.h"

#include "platform/fs/FaultSeam.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/FaceResolver.h"
#include "platform/text/qt/GlyphCache.h"
#include "platform/text/qt/TextFont.h"
#include "support/TempDir.h"
#include "support/qt/GuiTestBase.h"
#include "support/qt/PdfTools.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPixmap>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using testsupport::TempDir;

namespace {

// Before anything asks libcups for its server.
const std::string kTestQueue = testsupport::testPrinterQueue();

using Draw = std::function<void(QPainter&)>;

// A4 on the PDF-file destination: 4961 x 7016 device pixels at 600 dpi,
// rastered here at 60 dpi (496 x 702), so a device pixel (x, y) is about
// the raster's (x / 10, y / 10).
constexpr int kRasterW = 496, kRasterH = 702;

printq::DeviceCaps PdfCaps()
{
    printq::DeviceCaps caps;
    EXPECT_TRUE(printq::Measure(QString::fromUtf16(printq::kPdfFileDestination), printq::JobSettings{}, &caps));
    return caps;
}

// What a job made of pages gave back.
struct JobRun {
    int opened = -1;
    std::vector<int> added;  // AddPage per page
    int finished = -1;
};

// One job of A4 pages at 600 dpi on job to queue (the PDF-file destination
// writing path, or a CUPS queue), one page per draw call.
JobRun RunJobOn(printq::PrintJob& job, const QString& queue, const std::string& path, const std::vector<Draw>& pages,
                const QString& title = QStringLiteral("print-job-test"), const printq::JobSettings& settings = {})
{
    JobRun run;
    const printq::DeviceCaps caps = PdfCaps();
    run.opened = job.Open(queue, path, settings, caps, title, QStringLiteral("test"));
    if (run.opened != printq::kJobOk) return run;
    for (const Draw& draw : pages) {
        printq::PagePicture page(caps);
        {
            QPainter painter(&page);
            draw(painter);
        }
        run.added.push_back(job.AddPage(page));
    }
    run.finished = job.Finish();
    return run;
}

// The same on a job of its own.
JobRun RunJob(const QString& queue, const std::string& path, const std::vector<Draw>& pages,
              const QString& title = QStringLiteral("print-job-test"), const printq::JobSettings& settings = {})
{
    printq::PrintJob job;
    return RunJobOn(job, queue, path, pages, title, settings);
}

JobRun RunPdf(const std::string& path, const std::vector<Draw>& pages)
{
    return RunJob(QString::fromUtf16(printq::kPdfFileDestination), path, pages);
}

QImage Solid(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A 2:1 image, its left half black and its right half white.
QImage HalfBlack(int w, int h)
{
    QImage image = Solid(w, h, Qt::white);
    QPainter(&image).fillRect(0, 0, w / 2, h, Qt::black);
    return image;
}

// A grey value a raster pixel must have.
struct Probe {
    int x, y;
    int minGrey, maxGrey;
};
constexpr int kDark = 96;    // at most: ink
constexpr int kLight = 224;  // at least: paper

Probe Ink(int x, int y) { return {x, y, 0, kDark}; }
Probe Paper(int x, int y) { return {x, y, kLight, 255}; }

// Two squares, the inner one inside the outer, both drawn clockwise: the
// inner one is filled by the winding rule and a hole by the odd-even rule.
QPainterPath NestedSquares(Qt::FillRule rule)
{
    QPainterPath path;
    path.addRect(1000, 2000, 1000, 1000);
    path.addRect(1250, 2250, 500, 500);
    path.setFillRule(rule);
    return path;
}

// The same squares as one polygon: round the outer one, then round the
// inner one, and back along the same edge.
void DrawNestedPolygon(QPainter& p, Qt::FillRule rule)
{
    const QPointF points[] = {{1000, 2000}, {2000, 2000}, {2000, 3000}, {1000, 3000}, {1000, 2000},
                              {1250, 2250}, {1750, 2250}, {1750, 2750}, {1250, 2750}, {1250, 2250}};
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPolygon(points, int(std::size(points)), rule);
}

class PdfWriterTest : public testsupport::GuiTestBase {};

TEST_F(PdfWriterTest, DrawsWhatTheScreenDraws)
{
    const struct {
        const char* what;
        Draw draw;
        std::vector<Probe> probes;
        std::function<void(const QImage&)> check = nullptr;  // more of the raster
    } cases[] = {
        {"a zero-width pen is a hairline of one device pixel, whatever the scale",
         [](QPainter& p) {
             // Lines 20 device pixels apart: apart on the raster too, where
             // a line of one logical unit (40 device pixels) would merge.
             p.scale(40, 40);
             p.setPen(QPen(Qt::black, 0));
             for (int k = 0; k < 10; ++k) p.drawLine(QLineF(12.5, (1005 + 20 * k) / 40.0, 62.5, (1005 + 20 * k) / 40.0));
         },
         {Paper(150, 95), Paper(150, 125)},
         [](const QImage& raster) {
             // Ten lines one or two raster rows thick, paper between them.
             int dark = 0;
             for (int y = 96; y < 124; ++y) dark += qGray(raster.pixel(150, y)) < 128;
             EXPECT_GE(dark, 10);
             EXPECT_LE(dark, 18);
         }},
        {"a path's winding rule fills the nested square",
         [](QPainter& p) { p.fillPath(NestedSquares(Qt::WindingFill), Qt::black); },
         {Ink(110, 210), Ink(150, 250), Paper(90, 250)}},
        {"a path's odd-even rule leaves the nested square empty",
         [](QPainter& p) { p.fillPath(NestedSquares(Qt::OddEvenFill), Qt::black); },
         {Ink(110, 210), Paper(150, 250), Paper(90, 250)}},
        {"a polygon's winding rule fills the nested square",
         [](QPainter& p) { DrawNestedPolygon(p, Qt::WindingFill); },
         {Ink(110, 210), Ink(150, 250)}},
        {"a polygon's odd-even rule leaves the nested square empty",
         [](QPainter& p) { DrawNestedPolygon(p, Qt::OddEvenFill); },
         {Ink(110, 210), Paper(150, 250)}},
        {"a 2:1 image in a 1:2 box is stretched along each axis by its own scale",
         [](QPainter& p) { p.drawImage(QRectF(3000, 1000, 1000, 2000), HalfBlack(200, 100)); },
         {Ink(320, 110), Paper(380, 110), Ink(320, 290), Paper(380, 290), Paper(420, 200)}},
        {"so is one with more pixels than the box covers",
         [](QPainter& p) {
             p.setRenderHint(QPainter::SmoothPixmapTransform);
             p.drawImage(QRectF(3000, 4000, 1000, 2000), HalfBlack(4000, 2000));
         },
         {Ink(320, 410), Paper(380, 410), Ink(320, 590), Paper(380, 590), Paper(420, 500)}},
        {"and one drawn under a scale",
         [](QPainter& p) {
             p.scale(0.5, 4);
             p.drawImage(QRectF(6000, 250, 2000, 500), HalfBlack(4000, 2000));
         },
         {Ink(320, 110), Paper(380, 110), Ink(320, 290), Paper(380, 290)}},
        {"a tiled pixmap with more pixels than it covers keeps the size of its tiles",
         [](QPainter& p) {
             // Tiles of 200 x 100 device pixels, 20 x 10 on the raster.
             p.scale(0.1, 0.1);
             p.drawTiledPixmap(QRectF(10000, 40000, 20000, 10000), QPixmap::fromImage(HalfBlack(2000, 1000)));
         },
         {Ink(105, 450), Paper(115, 450), Ink(125, 450), Ink(285, 450), Paper(295, 450), Paper(305, 450)}},
        {"so does a brush's texture",
         [](QPainter& p) {
             p.scale(0.1, 0.1);
             p.fillRect(QRectF(10000, 55000, 20000, 10000), QBrush(HalfBlack(2000, 1000)));
         },
         {Ink(105, 600), Paper(115, 600), Ink(125, 600), Ink(285, 600), Paper(295, 600), Paper(305, 600)}},
    };
    TempDir dir;
    const std::string path = dir.file("writer.pdf");
    std::vector<Draw> pages;
    for (const auto& c : cases) pages.push_back(c.draw);
    const JobRun run = RunPdf(path, pages);
    ASSERT_EQ(run.finished, printq::kJobOk);
    const QString pdf = QString::fromStdString(path);
    ASSERT_EQ(testsupport::readPdfInfo(pdf).pages, int(std::size(cases)));
    int page = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++page;
        const QImage raster = testsupport::rasterPdfPage(pdf, page, kRasterW, kRasterH);
        ASSERT_FALSE(raster.isNull());
        testsupport::savePng(raster, "pdf_writer_page" + std::to_string(page));
        for (const Probe& probe : c.probes) {
            const int grey = qGray(raster.pixel(probe.x, probe.y));
            EXPECT_GE(grey, probe.minGrey) << "at " << probe.x << "," << probe.y;
            EXPECT_LE(grey, probe.maxGrey) << "at " << probe.x << "," << probe.y;
        }
        if (c.check) c.check(raster);
    }
}

// An installed family that draws Latin letters and has no Japanese glyphs,
// and that the system draws as itself ("" when there is none).
QString LatinOnlyFamily()
{
    const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
    for (const QString& family : QFontDatabase::families(QFontDatabase::Latin)) {
        if (japanese.contains(family)) continue;
        const textqt::ResolvedFace face = textqt::resolveFace(family);
        if (face.exact && textqt::loadFace(face.file, face.index, face.family)) return family;
    }
    return QString();
}

// Whether a font name of pdffonts ("ABCDEF+Name", the subset's tag before
// the PostScript name) is a face that fontconfig lists for Japanese.
bool IsJapaneseFace(const QString& pdfName)
{
    const QString name = pdfName.section(u'+', -1);
    const QString listed = testsupport::runTool("fc-list", {":lang=ja", "postscriptname"});
    for (const QString& line : listed.split(u'\n', Qt::SkipEmptyParts))
        if (line.section(u'=', -1).trimmed() == name) return true;
    return false;
}

TEST_F(PdfWriterTest, TextInAFaceWithoutJapaneseFallsBackToAJapaneseFace)
{
    const QString family = LatinOnlyFamily();
    if (family.isEmpty()) GTEST_SKIP() << "no Latin-only face installed";
    SCOPED_TRACE(family.toStdString());
    // Each draws "Aあ" 300 pixels high from (500, 1000); ink is the
    // raster's part where あ stands.
    const struct {
        const char* what;
        Draw draw;
        QRect ink;
    } cases[] = {
        {"text in a QFont (its baseline at 1000)",
         [family](QPainter& p) {
             QFont font(family);
             font.setPixelSize(300);
             p.setFont(font);
             p.drawText(QPointF(500, 1000), QString::fromUtf16(u"Aあ"));
         },
         QRect(65, 72, 40, 32)},
        {"text in the system's font (its box's top at 1000)",
         [family](QPainter& p) {
             const textqt::TextFont font = textqt::TextFont::create(family.toStdString(), 300);
             ASSERT_FALSE(font.isNull());
             font.drawText(p, 500, 1000, "A\x82\xA0");  // "Aあ" in CP932
         },
         QRect(65, 100, 40, 32)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("fallback.pdf");
        ASSERT_EQ(RunPdf(path, {c.draw}).finished, printq::kJobOk);
        const QString pdf = QString::fromStdString(path);
        EXPECT_TRUE(testsupport::pdfText(pdf).contains(QString::fromUtf16(u"あ")));
        bool japanese = false;
        QString names;
        for (const testsupport::PdfFont& f : testsupport::pdfFonts(pdf)) {
            japanese = japanese || IsJapaneseFace(f.name);
            names += f.name + u' ';
        }
        EXPECT_TRUE(japanese) << names.toStdString();
        // The screen draws あ too: ink where it stands.
        const QImage raster = testsupport::rasterPdfPage(pdf, 1, kRasterW, kRasterH);
        testsupport::savePng(raster.copy(0, 0, 200, 200), "pdf_writer_fallback");
        int ink = 0;
        for (int y = c.ink.top(); y <= c.ink.bottom(); ++y)
            for (int x = c.ink.left(); x <= c.ink.right(); ++x) ink += qGray(raster.pixel(x, y)) < 128;
        EXPECT_GT(ink, 40);
    }
}

// ---- JPEG files kept for the PDF -------------------------------------------------

// A JPEG segment: marker byte and contents (its length is put before them).
QByteArray Segment(unsigned char marker, const QByteArray& contents)
{
    const int length = int(contents.size()) + 2;
    return QByteArray("\xFF", 1) + char(marker) + char(length >> 8) + char(length & 0xFF) + contents;
}

// A frame header of a 16 x 8 image with n components.
QByteArray Frame(unsigned char marker, int n)
{
    QByteArray f("\x08\x00\x08\x00\x10", 5);
    f += char(n);
    for (int i = 0; i < n; ++i) f += QByteArray::fromRawData("\x01\x11\x00", 3);
    return Segment(marker, f);
}

TEST(JpegFrame, ComponentsOfTheFrameHeader)
{
    const QByteArray soi("\xFF\xD8", 2);
    const QByteArray app14 = Segment(0xEE, QByteArray("Adobe\x00\x64\x00\x00\x00\x00\x02", 12));
    const QByteArray tables = Segment(0xDB, QByteArray(65, '\x01')) + Segment(0xC4, QByteArray(20, '\x00'));
    const QByteArray scan = Segment(0xDA, QByteArray(8, '\x00')) + QByteArray(40, '\x55') + "\xFF\xD9";
    const QByteArray cmyk = soi + app14 + tables + Frame(0xC0, 4) + scan;
    const struct {
        const char* what;
        QByteArray bytes;
        int components;
    } cases[] = {
        {"grey, baseline", soi + tables + Frame(0xC0, 1) + scan, 1},
        {"YCbCr, progressive, after the Huffman tables (C4 is no frame)", soi + tables + Frame(0xC2, 3) + scan, 3},
        {"CMYK behind an Adobe marker", cmyk, 4},
        {"fill bytes before a marker", soi + QByteArray("\xFF\xFF", 2) + Frame(0xC1, 3) + scan, 3},
        {"an arithmetic-coding table (CC) is no frame", soi + Segment(0xCC, "ab") + Frame(0xC9, 4) + scan, 4},
        {"the scan before any frame header", soi + tables + scan, 0},
        {"cut inside the frame header", cmyk.left(int(cmyk.indexOf("\xFF\xC0", 2)) + 8), 0},
        {"cut inside a segment's length", soi + QByteArray("\xFF\xDB\x00", 3), 0},
        {"a length below 2", soi + QByteArray("\xFF\xDB\x00\x01", 4) + Frame(0xC0, 3), 0},
        {"a length past the end", soi + QByteArray("\xFF\xDB\x7F\xFF", 4) + Frame(0xC0, 3), 0},
        {"no start-of-image marker", tables + Frame(0xC0, 3), 0},
        {"a byte between segments", soi + "x" + Frame(0xC0, 3), 0},
        {"nothing", QByteArray(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(printq::JpegComponents(c.bytes), c.components);
    }
    // The files Qt writes.
    EXPECT_EQ(printq::JpegComponents(testsupport::encodedImage(Solid(16, 8, Qt::red), "JPEG")), 3);
}

// ---- a page that cannot be drawn ------------------------------------------------

// Page n of a job: a black square at a place of its own, so that a page
// merged into another shows.
void PageMark(QPainter& p, int n) { p.fillRect(QRect(200, 1000 * n, 300, 300), Qt::black); }
Probe MarkOf(int n) { return Ink(35, 100 * n + 15); }
Probe NoMarkOf(int n) { return Paper(35, 100 * n + 15); }

// An image over cairo's limit of 32767 pixels a side.
QImage OverTheLimit() { return Solid(32768, 300, Qt::black); }

// A call cairo refuses: a transform whose determinant overflows.
void RefusedTransform(QPainter& p)
{
    p.scale(1e160, 1e160);
    p.fillRect(QRectF(0, 0, 1, 1), Qt::black);
}

// Draws on page 2 of a job of 3, in the box (1000, 1000, 3000, 1000).
const struct FailCase {
    const char* what;
    Draw draw;
    bool delivered;
    bool drawn;  // the box inked
} kFailCases[] = {
    {"a picture over cairo's limit is drawn from a copy it takes",
     [](QPainter& p) { p.drawImage(QRectF(1000, 1000, 3000, 1000), OverTheLimit()); }, true, true},
    {"so is a tiled pixmap",
     [](QPainter& p) { p.drawTiledPixmap(QRectF(1000, 1000, 3000, 1000), QPixmap::fromImage(OverTheLimit())); },
     true, true},
    {"and a brush's texture",
     [](QPainter& p) { p.fillRect(QRectF(1000, 1000, 3000, 1000), QBrush(OverTheLimit())); }, true, true},
    {"a singular transform draws nothing and is no failure",
     [](QPainter& p) {
         p.scale(0, 0);
         p.fillRect(QRectF(1000, 1000, 3000, 1000), Qt::black);
         p.drawImage(QRectF(1000, 1000, 3000, 1000), Solid(30, 10, Qt::black));
     },
     true, false},
    {"so does an empty target (which QPainter would not even pass on)",
     [](QPainter& p) {
         if (auto* page = dynamic_cast<printq::PagePicture*>(p.device()))
             page->drawJpegImage(p, QRectF(1000, 1000, 0, 1000), Solid(30, 10, Qt::black), QByteArray());
     },
     true, false},
    {"a transform cairo refuses (scale 1e160) fails the page and withdraws the job", RefusedTransform, false,
     false},
};

std::vector<Draw> ThreePagesWith(const Draw& second)
{
    return {[](QPainter& p) { PageMark(p, 1); },
            [second](QPainter& p) {
                PageMark(p, 2);
                second(p);
            },
            [](QPainter& p) { PageMark(p, 3); }};
}

TEST_F(PdfWriterTest, APageThatCannotBeDrawnWithdrawsTheJob)
{
    int row = 0;
    for (const FailCase& c : kFailCases) {
        SCOPED_TRACE(c.what);
        ++row;
        TempDir dir;
        dir.write("kept.pdf", "the old file");
        const std::string path = dir.file("kept.pdf");
        const JobRun run = RunPdf(path, ThreePagesWith(c.draw));
        ASSERT_EQ(run.opened, printq::kJobOk);
        if (!c.delivered) {
            // The page that failed, and every page after it.
            EXPECT_EQ(run.added, (std::vector<int>{0, printq::kJobWriteFailed, printq::kJobWriteFailed}));
            EXPECT_EQ(run.finished, printq::kJobWriteFailed);
            EXPECT_EQ(dir.read("kept.pdf"), "the old file");
            continue;
        }
        EXPECT_EQ(run.added, (std::vector<int>{0, 0, 0}));
        EXPECT_EQ(run.finished, printq::kJobOk);
        const QString pdf = QString::fromStdString(path);
        const int pages = testsupport::readPdfInfo(pdf).pages;
        EXPECT_EQ(pages, 3);
        if (pages != 3) continue;
        const QImage second = testsupport::rasterPdfPage(pdf, 2, kRasterW, kRasterH);
        testsupport::savePng(second, "pdf_writer_failcase" + std::to_string(row) + "_page2");
        for (const Probe& probe : {MarkOf(2), NoMarkOf(3), c.drawn ? Ink(250, 150) : Paper(250, 150)}) {
            const int grey = qGray(second.pixel(probe.x, probe.y));
            EXPECT_GE(grey, probe.minGrey) << "at " << probe.x << "," << probe.y;
            EXPECT_LE(grey, probe.maxGrey) << "at " << probe.x << "," << probe.y;
        }
        const QImage third = testsupport::rasterPdfPage(pdf, 3, kRasterW, kRasterH);
        EXPECT_LT(qGray(third.pixel(MarkOf(3).x, MarkOf(3).y)), kDark);
        EXPECT_GT(qGray(third.pixel(250, 150)), kLight);
    }
}

// A printer dialog keeps one device, and so one job, for all its prints: the
// job opened again after a page that failed prints the new document, to a
// PDF file and on a printer queue alike (a queue gets one job, the retry's).
TEST_F(PdfWriterTest, AJobOpenedAgainAfterAFailedPagePrints)
{
    const Draw failing = [](QPainter& p) {
        PageMark(p, 1);
        RefusedTransform(p);
    };
    const Draw retry = [](QPainter& p) {
        PageMark(p, 2);
        QFont font(QStringLiteral("IPAexGothic"));
        font.setPixelSize(200);
        p.setFont(font);
        p.drawText(QPointF(1000, 4000), QStringLiteral("retry page"));
    };
    for (const bool toQueue : {false, true}) {
        SCOPED_TRACE(toQueue ? "on the test queue" : "to a PDF file");
        if (toQueue && kTestQueue.empty()) {
            std::printf("No CUPS test queue: the retry on a queue is left out "
                        "(scripts/cups-test-server.sh starts one)\n");
            continue;
        }
        TempDir dir;
        const QString queue =
            toQueue ? QString::fromStdString(kTestQueue) : QString::fromUtf16(printq::kPdfFileDestination);
        const std::string path = toQueue ? std::string() : dir.file("retry.pdf");
        // Other test programs print to the same queue meanwhile: only this
        // title's jobs count.
        const QString title = QStringLiteral("print-job-retry-%1").arg(QCoreApplication::applicationPid());
        if (toQueue) {
            ASSERT_EQ(testsupport::printerJobCount(kTestQueue, title), 0);
        }
        printq::PrintJob job;
        const JobRun failed = RunJobOn(job, queue, path, {failing}, title);
        ASSERT_EQ(failed.opened, printq::kJobOk);
        EXPECT_EQ(failed.added, std::vector<int>{printq::kJobWriteFailed});
        EXPECT_EQ(failed.finished, printq::kJobWriteFailed);
        if (toQueue) {
            EXPECT_EQ(testsupport::printerJobCount(kTestQueue, title), 0);
        } else {
            EXPECT_FALSE(dir.exists("retry.pdf"));
        }

        const JobRun retried = RunJobOn(job, queue, path, {retry}, title);
        ASSERT_EQ(retried.opened, printq::kJobOk);
        EXPECT_EQ(retried.added, std::vector<int>{printq::kJobOk});
        ASSERT_EQ(retried.finished, printq::kJobOk);
        QString pdf;
        if (toQueue) {
            EXPECT_EQ(testsupport::printerJobCount(kTestQueue, title), 1);
            pdf = testsupport::waitForPrinterOutput(title);
            ASSERT_FALSE(pdf.isEmpty()) << "the queue wrote no PDF";
        } else {
            pdf = QString::fromStdString(path);
        }
        const int pages = testsupport::readPdfInfo(pdf).pages;
        const QString text = testsupport::pdfText(pdf);
        const QImage page = testsupport::rasterPdfPage(pdf, 1, kRasterW, kRasterH);
        if (toQueue) QFile::remove(pdf);
        ASSERT_EQ(pages, 1);
        // What the queue's filters make of the page keeps no text to read.
        if (!toQueue) {
            EXPECT_TRUE(text.contains(QStringLiteral("retry page"))) << text.toStdString();
        }
        for (const Probe& probe : {MarkOf(2), NoMarkOf(1)}) {
            const int grey = qGray(page.pixel(probe.x, probe.y));
            EXPECT_GE(grey, probe.minGrey) << "at " << probe.x << "," << probe.y;
            EXPECT_LE(grey, probe.maxGrey) << "at " << probe.x << "," << probe.y;
        }
    }
}

TEST_F(PdfWriterTest, AFailedPageSendsNoJobToTheQueue)
{
    if (kTestQueue.empty()) GTEST_SKIP() << "no CUPS test queue (scripts/cups-test-server.sh starts one)";
    const QString queue = QString::fromStdString(kTestQueue);
    const QString title = QStringLiteral("print-job-failed-%1").arg(QCoreApplication::applicationPid());
    // Other test programs print to the same queue meanwhile: only this
    // title's jobs count.
    ASSERT_EQ(testsupport::printerJobCount(kTestQueue, title), 0);
    const JobRun failed = RunJob(queue, std::string(), ThreePagesWith(RefusedTransform), title);
    ASSERT_EQ(failed.opened, printq::kJobOk);
    EXPECT_EQ(failed.finished, printq::kJobWriteFailed);
    EXPECT_EQ(testsupport::printerJobCount(kTestQueue, title), 0);
    // The same job without the failing call is sent.
    const JobRun sent = RunJob(queue, std::string(), ThreePagesWith([](QPainter&) {}), title);
    EXPECT_EQ(sent.finished, printq::kJobOk);
    EXPECT_EQ(testsupport::printerJobCount(kTestQueue, title), 1);
    const QString pdf = testsupport::waitForPrinterOutput(title);
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_EQ(testsupport::readPdfInfo(pdf).pages, 3);
    QFile::remove(pdf);
}

// ---- a file that cannot be made ------------------------------------------------

// The names in a folder, hidden ones too.
QStringList FilesIn(const TempDir& dir)
{
    return QDir(QString::fromStdString(dir.path())).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
}

// A PDF file whose folder takes no new file is refused when the job opens,
// before any page; a folder that takes it keeps no trace of the check, and
// the file it held is replaced only by the finished document. The file is
// written beside it first, under a name of '.', the file's name and
// ".part<pid>", cut to the longest name a folder holds (255 bytes).
TEST_F(PdfWriterTest, AFileThatCannotBeMadeIsRefusedWhenTheJobOpens)
{
    // A name whose temporary name would come to 256 bytes.
    const std::string longName =
        std::string(250 - std::to_string(QCoreApplication::applicationPid()).size() - 4, 'n') + ".pdf";
    ASSERT_EQ(1 + longName.size() + 5 + std::to_string(QCoreApplication::applicationPid()).size(), 256u);
    const struct {
        const char* what;
        std::string name;  // in the test's folder
        pfs::fault::Op op;  // a call of platform/fs made to fail (Count_: none)
        bool opens;
    } cases[] = {
        {"a folder that does not exist", "no/such/out.pdf", pfs::fault::Op::Count_, false},
        {"a folder that is a file", "plain/out.pdf", pfs::fault::Op::Count_, false},
        {"a folder that takes no new file", "kept.pdf", pfs::fault::Op::Open, false},
        {"a folder that takes it", "kept.pdf", pfs::fault::Op::Count_, true},
        {"one whose check's file cannot be removed: the document replaces it", "kept.pdf",
         pfs::fault::Op::Remove, true},
        {"a name whose temporary name is one byte too long uncut", longName, pfs::fault::Op::Count_, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("kept.pdf", "the old file");
        dir.write("plain", "a file");
        const bool inFolder = c.name.find('/') == std::string::npos;
        if (inFolder) dir.write(c.name, "the old file");
        const QStringList before = FilesIn(dir);
        const std::string path = dir.file(c.name);
        printq::PrintJob job;
        {
            pfs::fault::Scope seam;
            if (c.op != pfs::fault::Op::Count_) pfs::fault::failAt(c.op, 1, c.op == pfs::fault::Op::Open ? EACCES : EIO);
            EXPECT_EQ(job.Open(QString::fromUtf16(printq::kPdfFileDestination), path, printq::JobSettings{}, PdfCaps(),
                               QStringLiteral("t"), QStringLiteral("test")),
                      c.opens ? printq::kJobOk : printq::kJobWriteFailed);
            if (c.op != pfs::fault::Op::Count_) {
                EXPECT_EQ(pfs::fault::injected(c.op), 1);
            }
        }
        EXPECT_EQ(job.IsOpen(), c.opens);
        EXPECT_EQ(dir.read("kept.pdf"), "the old file");
        if (inFolder) {
            EXPECT_EQ(dir.read(c.name), "the old file");
        }
        if (c.op != pfs::fault::Op::Remove) {
            EXPECT_EQ(FilesIn(dir), before);
        }
        if (!c.opens) {
            printq::PagePicture page(PdfCaps());
            EXPECT_EQ(job.AddPage(page), printq::kJobNotOpen);
            continue;
        }
        printq::PagePicture page(PdfCaps());
        QPainter(&page).fillRect(QRect(200, 1000, 300, 300), Qt::black);
        ASSERT_EQ(job.AddPage(page), printq::kJobOk);
        ASSERT_EQ(job.Finish(), printq::kJobOk);
        EXPECT_EQ(FilesIn(dir), before);
        EXPECT_EQ(testsupport::readPdfInfo(QString::fromStdString(path)).pages, 1);
    }
}

// ---- monochrome PDF files ------------------------------------------------------

// The region of the raster (60 dpi) that a rectangle of device pixels (600
// dpi) covers.
QRect OnRaster(const QRect& device)
{
    return QRect(device.x() / 10, device.y() / 10, device.width() / 10, device.height() / 10);
}

// Pixels of the area that are not paper white.
int InkedPixels(const QImage& raster, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += raster.pixel(x, y) != qRgb(255, 255, 255);
    return n;
}

QImage Translucent(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor(0, 200, 255, 128));
    QPainter(&image).fillRect(0, 0, w / 2, h, QColor(255, 0, 0, 200));
    return image;
}

// A JPEG file the page can keep for the PDF, drawn into target.
void DrawJpeg(QPainter& p, const QRectF& target, const QByteArray& jpeg)
{
    auto* page = dynamic_cast<printq::PagePicture*>(p.device());
    ASSERT_TRUE(page);
    page->drawJpegImage(p, target, QImage::fromData(jpeg), jpeg);
}

// A 4:3 JPEG file in colour (three components) and one in grey (one).
QByteArray ColourJpeg()
{
    return testsupport::encodedImage(Solid(64, 48, QColor(200, 120, 40)), "JPEG");
}
QByteArray GreyJpeg()
{
    return testsupport::encodedImage(Solid(64, 48, QColor(90, 90, 90)).convertToFormat(QImage::Format_Grayscale8),
                                     "JPEG");
}

// The JPEG files pdfimages finds in the document (its "enc" column).
int JpegImages(const QString& pdf)
{
    // page num type width height color comp bpc enc ..., after two heading lines.
    const QStringList rows = testsupport::runTool("pdfimages", {"-list", pdf}).split(u'\n', Qt::SkipEmptyParts);
    int n = 0;
    for (int i = 2; i < rows.size(); ++i) {
        const QStringList f = rows[i].simplified().split(u' ');
        n += f.size() >= 9 && f[8] == QStringLiteral("jpeg");
    }
    return n;
}

// A job to a PDF file in monochrome has every colour and every picture of
// its pages grey, whatever draws them; in colour they keep their colours.
TEST_F(PdfWriterTest, MonochromePdfFilesAreGreyOnEveryPage)
{
    ASSERT_EQ(printq::JpegComponents(ColourJpeg()), 3);
    ASSERT_EQ(printq::JpegComponents(GreyJpeg()), 1);
    const struct {
        const char* what;
        QRect box;  // device pixels where it draws
        Draw draw;
    } cases[] = {
        {"a filled rectangle", {300, 300, 2000, 600}, [](QPainter& p) { p.fillRect(QRect(300, 300, 2000, 600), Qt::cyan); }},
        {"text in a QFont", {300, 1000, 4000, 300},
         [](QPainter& p) {
             QFont font(QStringLiteral("IPAexGothic"));
             font.setPixelSize(250);
             p.setFont(font);
             p.setPen(Qt::red);
             p.drawText(QPointF(300, 1250), QString::fromUtf16(u"赤い句 Red"));
         }},
        {"text in the system's font", {300, 1400, 4000, 300},
         [](QPainter& p) {
             p.setPen(Qt::blue);
             textqt::TextFont::create("ＭＳ ゴシック", 250).drawText(p, 300, 1400, "青い句 Blue");
         }},
        {"a line of a wide pen", {300, 1800, 4000, 100},
         [](QPainter& p) {
             p.setPen(QPen(Qt::green, 60));
             p.drawLine(300, 1850, 4300, 1850);
         }},
        {"an ellipse with a pen", {300, 2000, 2000, 600},
         [](QPainter& p) {
             p.setPen(QPen(Qt::magenta, 40));
             p.setBrush(QColor(255, 200, 0));
             p.drawEllipse(QRect(300, 2000, 2000, 600));
         }},
        {"a gradient", {2600, 2000, 2000, 600},
         [](QPainter& p) {
             QLinearGradient g(2600, 0, 4600, 0);
             g.setColorAt(0, Qt::red);
             g.setColorAt(1, Qt::blue);
             p.fillRect(QRect(2600, 2000, 2000, 600), g);
         }},
        {"a hatch", {300, 2800, 2000, 600},
         [](QPainter& p) { p.fillRect(QRect(300, 2800, 2000, 600), QBrush(Qt::red, Qt::DiagCrossPattern)); }},
        {"a brush's texture", {2600, 2800, 2000, 600},
         [](QPainter& p) { p.fillRect(QRect(2600, 2800, 2000, 600), QBrush(Solid(40, 40, QColor(0, 160, 80)))); }},
        {"an image with alpha", {300, 3600, 2000, 600},
         [](QPainter& p) { p.drawImage(QRect(300, 3600, 2000, 600), Translucent(100, 30)); }},
        {"a pixmap", {2600, 3600, 2000, 600},
         [](QPainter& p) { p.drawPixmap(QRect(2600, 3600, 2000, 600), QPixmap::fromImage(Solid(20, 6, Qt::cyan))); }},
        {"a tiled pixmap", {300, 4400, 2000, 600},
         [](QPainter& p) {
             p.drawTiledPixmap(QRect(300, 4400, 2000, 600), QPixmap::fromImage(Translucent(200, 100)));
         }},
        {"a JPEG file in colour", {2600, 4400, 800, 600}, [](QPainter& p) { DrawJpeg(p, QRect(2600, 4400, 800, 600), ColourJpeg()); }},
    };
    // Each on a page of its own, and a grey JPEG file on the last.
    std::vector<Draw> pages;
    for (const auto& c : cases) pages.push_back(c.draw);
    pages.push_back([](QPainter& p) { DrawJpeg(p, QRect(2600, 4400, 800, 600), GreyJpeg()); });
    for (const bool colour : {false, true}) {
        SCOPED_TRACE(colour ? "colour" : "monochrome");
        TempDir dir;
        const std::string path = dir.file("mono.pdf");
        printq::JobSettings settings;
        settings.colour = colour;
        ASSERT_EQ(RunJob(QString::fromUtf16(printq::kPdfFileDestination), path, pages, QStringLiteral("t"), settings)
                      .finished,
                  printq::kJobOk);
        const QString pdf = QString::fromStdString(path);
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].what);
            const QImage raster = testsupport::rasterPdfPage(pdf, int(i) + 1, kRasterW, kRasterH, true);
            ASSERT_FALSE(raster.isNull());
            // Ink where it draws, in colour only in colour.
            EXPECT_GT(InkedPixels(raster, OnRaster(cases[i].box)), 0);
            if (colour) {
                EXPECT_GT(testsupport::colouredPixels(raster, OnRaster(cases[i].box)), 0);
            } else {
                EXPECT_EQ(testsupport::colouredPixels(raster), 0);
            }
        }
        // A JPEG file goes in as itself in colour; in monochrome only the
        // grey one does.
        EXPECT_EQ(JpegImages(pdf), colour ? 2 : 1);
    }
}

// A translucent solid colour is drawn translucent, in colour and in
// monochrome: a fill of half-transparent blue over the paper comes out
// lighter than the opaque blue beside it and darker than the paper (in
// monochrome the colour is greyed first, then blended over the paper).
TEST_F(PdfWriterTest, TranslucentFillsStayTranslucent)
{
    const QRect opaque(300, 1000, 400, 400), half(1000, 1000, 400, 400);
    const Draw page = [&](QPainter& p) {
        p.fillRect(opaque, QColor(0, 0, 255));
        p.fillRect(half, QColor(0, 0, 255, 128));
    };
    // Levels apart by more than rounding and the profiles' play.
    constexpr int kApart = 40;
    for (const bool colour : {true, false}) {
        SCOPED_TRACE(colour ? "colour" : "monochrome");
        TempDir dir;
        const std::string path = dir.file("fills.pdf");
        printq::JobSettings settings;
        settings.colour = colour;
        ASSERT_EQ(RunJob(QString::fromUtf16(printq::kPdfFileDestination), path, {page}, QStringLiteral("t"), settings)
                      .finished,
                  printq::kJobOk);
        const QImage raster = testsupport::rasterPdfPage(QString::fromStdString(path), 1, kRasterW, kRasterH, true);
        ASSERT_FALSE(raster.isNull());
        // Red is 0 in the opaque blue, its grey in monochrome.
        const int solid = qRed(raster.pixel(OnRaster(opaque).center()));
        const int translucent = qRed(raster.pixel(OnRaster(half).center()));
        EXPECT_GT(translucent, solid + kApart) << "the opaque fill " << solid;
        EXPECT_LT(translucent, 255 - kApart);
        if (!colour) {
            EXPECT_EQ(testsupport::colouredPixels(raster), 0);
        }
    }
}

// The grey levels of a monochrome PDF file are those the queue prints for
// the same colours in a monochrome job (measured on the test server's
// queue, which converts through its default colour profiles), and each grey
// keeps its own level.
TEST_F(PdfWriterTest, MonochromeGreyLevelsAreThoseTheQueuePrints)
{
    const struct {
        QColor colour;
        bool picture;  // drawn as an image's pixels, else as a fill
        int level;     // as the test queue printed it
    } swatches[] = {
        {QColor(0, 255, 255), false, 227},   {QColor(255, 0, 0), false, 129},    {QColor(0, 255, 0), false, 219},
        {QColor(0, 0, 255), false, 69},      {QColor(200, 120, 40), false, 140}, {QColor(200, 120, 40), true, 140},
        {QColor(0, 0, 255, 64), true, 209},  // a quarter over the paper
    };
    // Levels apart by no more than rounding.
    constexpr int kTolerance = 3;
    // Swatches of 400 x 400 device pixels, 500 apart: 40 x 40 on the raster;
    // below them the 256 greys in 16 rows of 16, 250 x 250 each.
    const Draw page = [&swatches](QPainter& p) {
        int i = 0;
        for (const auto& s : swatches) {
            const QRect box(300 + 500 * i++, 1000, 400, 400);
            if (s.picture) {
                QImage image(8, 8, QImage::Format_ARGB32);
                image.fill(s.colour);
                p.drawImage(box, image);
            } else {
                p.fillRect(box, s.colour);
            }
        }
        for (int v = 0; v < 256; ++v) p.fillRect(QRect(300 + 250 * (v % 16), 2000 + 250 * (v / 16), 250, 250), QColor(v, v, v));
    };
    const auto levelsOf = [&swatches](const QImage& raster) {
        std::vector<int> levels;
        for (size_t i = 0; i < std::size(swatches); ++i) levels.push_back(qRed(raster.pixel(int(50 + 50 * i), 120)));
        return levels;
    };
    TempDir dir;
    const std::string path = dir.file("levels.pdf");
    printq::JobSettings mono;
    mono.colour = false;
    ASSERT_EQ(RunJob(QString::fromUtf16(printq::kPdfFileDestination), path, {page}, QStringLiteral("t"), mono).finished,
              printq::kJobOk);
    const QImage raster = testsupport::rasterPdfPage(QString::fromStdString(path), 1, kRasterW, kRasterH, true);
    ASSERT_FALSE(raster.isNull());
    const std::vector<int> file = levelsOf(raster);
    for (size_t i = 0; i < std::size(swatches); ++i) {
        SCOPED_TRACE(swatches[i].colour.name(QColor::HexArgb).toStdString());
        EXPECT_NEAR(file[i], swatches[i].level, kTolerance);
    }
    for (int v = 0; v < 256; ++v) {
        const QRgb c = raster.pixel(42 + 25 * (v % 16), 212 + 25 * (v / 16));
        EXPECT_EQ(c, qRgb(v, v, v)) << "grey " << v << " printed as " << qRed(c) << "," << qGreen(c) << "," << qBlue(c);
    }
    if (kTestQueue.empty()) {
        std::printf("No CUPS test queue: the levels are not printed on it beside the file "
                    "(scripts/cups-test-server.sh starts one)\n");
        return;
    }
    // The same page printed on the queue in monochrome.
    const QString title = QStringLiteral("print-job-levels-%1").arg(QCoreApplication::applicationPid());
    ASSERT_EQ(RunJob(QString::fromStdString(kTestQueue), std::string(), {page}, title, mono).finished, printq::kJobOk);
    const QString printed = testsupport::waitForPrinterOutput(title);
    ASSERT_FALSE(printed.isEmpty()) << "the queue wrote no PDF";
    const std::vector<int> queue = levelsOf(testsupport::rasterPdfPage(printed, 1, kRasterW, kRasterH, true));
    QFile::remove(printed);
    for (size_t i = 0; i < std::size(swatches); ++i) {
        SCOPED_TRACE(swatches[i].colour.name(QColor::HexArgb).toStdString());
        EXPECT_NEAR(file[i], queue[i], kTolerance) << "the queue printed " << queue[i];
    }
}

// A translucent picture in a monochrome PDF file comes out in the grey the
// queue prints: the queue mixes the picture's colours with the colours
// beneath it and greys the mix, and where the picture lies on the paper it
// greys the picture and adds the paper's white. The fixed levels are those
// the test queue printed; with the queue running, the same page is printed
// on it and compared too.
TEST_F(PdfWriterTest, TranslucentPicturesAreTheGreysTheQueuePrints)
{
    const QColor magenta(255, 0, 255), blue(0, 0, 255), green(0, 160, 80), yellow(255, 200, 0);
    // What draws the picture (a JPEG file: a grey one).
    enum class Drawn { Image, Pixmap, GreyJpeg };
    const struct {
        const char* what;
        QColor under;  // the fill beneath, or none: the paper
        QColor picture;
        int alpha;     // of the picture's pixels, or of the painter for an opaque picture
        bool opacity;
        int level;     // as the test queue printed it
        Drawn drawn = Drawn::Image;
    } swatches[] = {
        {"on the paper, a quarter", QColor(), magenta, 64, false, 227},
        {"on the paper, a half", QColor(), magenta, 128, false, 200},
        {"on the paper, three quarters", QColor(), magenta, 191, false, 172},
        {"on white, a quarter", Qt::white, magenta, 64, false, 211},
        {"on white, a half", Qt::white, magenta, 128, false, 175},
        {"on white, three quarters", Qt::white, magenta, 191, false, 152},
        {"on green, a quarter", green, magenta, 64, false, 110},
        {"on green, a half", green, magenta, 128, false, 100},
        {"on green, three quarters", green, magenta, 191, false, 114},
        {"on yellow, a half", yellow, blue, 128, false, 108},
        {"opaque at half the painter's opacity, on white", Qt::white, magenta, 128, true, 175},
        {"opaque at half the painter's opacity, on yellow", yellow, blue, 128, true, 108},
        {"a pixmap, a half, on white", Qt::white, magenta, 128, false, 175, Drawn::Pixmap},
        {"a grey JPEG file at half the painter's opacity, on blue", blue, QColor(), 128, true, 63, Drawn::GreyJpeg},
    };
    constexpr int kTolerance = 3;
    // Each swatch on a page of its own, 400 x 400 device pixels: 40 x 40 on
    // the raster.
    const QRect box(300, 1000, 400, 400);
    std::vector<Draw> pages;
    for (const auto& s : swatches) {
        pages.push_back([&s, box](QPainter& p) {
            if (s.under.isValid()) p.fillRect(box, s.under);
            QImage image(8, 8, QImage::Format_ARGB32);
            QColor c = s.picture;
            if (!s.opacity) c.setAlpha(s.alpha);
            image.fill(c);
            if (s.opacity) p.setOpacity(s.alpha / 255.0);
            if (s.drawn == Drawn::GreyJpeg)
                DrawJpeg(p, box, GreyJpeg());
            else if (s.drawn == Drawn::Pixmap)
                p.drawPixmap(box, QPixmap::fromImage(image));
            else
                p.drawImage(box, image);
        });
    }
    const auto levelsOf = [&](const QString& pdf) {
        std::vector<int> levels;
        for (size_t i = 0; i < std::size(swatches); ++i) {
            const QImage raster = testsupport::rasterPdfPage(pdf, int(i) + 1, kRasterW, kRasterH, true);
            EXPECT_EQ(testsupport::colouredPixels(raster), 0) << swatches[i].what;
            levels.push_back(raster.isNull() ? -1 : qRed(raster.pixel(OnRaster(box).center())));
        }
        return levels;
    };
    TempDir dir;
    const std::string path = dir.file("translucent.pdf");
    printq::JobSettings mono;
    mono.colour = false;
    ASSERT_EQ(RunJob(QString::fromUtf16(printq::kPdfFileDestination), path, pages, QStringLiteral("t"), mono).finished,
              printq::kJobOk);
    const QString pdf = QString::fromStdString(path);
    const std::vector<int> file = levelsOf(pdf);
    for (size_t i = 0; i < std::size(swatches); ++i) {
        SCOPED_TRACE(swatches[i].what);
        EXPECT_NEAR(file[i], swatches[i].level, kTolerance);
    }
    if (kTestQueue.empty()) {
        std::printf("No CUPS test queue: the levels are not printed on it beside the file "
                    "(scripts/cups-test-server.sh starts one)\n");
        return;
    }
    const QString title = QStringLiteral("print-job-translucent-%1").arg(QCoreApplication::applicationPid());
    ASSERT_EQ(RunJob(QString::fromStdString(kTestQueue), std::string(), pages, title, mono).finished, printq::kJobOk);
    const QString printed = testsupport::waitForPrinterOutput(title);
    ASSERT_FALSE(printed.isEmpty()) << "the queue wrote no PDF";
    const std::vector<int> queue = levelsOf(printed);
    QFile::remove(printed);
    for (size_t i = 0; i < std::size(swatches); ++i) {
        SCOPED_TRACE(swatches[i].what);
        EXPECT_NEAR(file[i], queue[i], kTolerance) << "the queue printed " << queue[i];
    }
}

// A translucent picture over a sheet wider than cairo's largest image
// (32767 pixels) still takes its greys from the page beneath it, kept there
// at a lower resolution.
TEST_F(PdfWriterTest, TranslucentPicturesOnAVeryWideSheetAreTheGreysTheQueuePrints)
{
    printq::JobSettings wide;
    wide.colour = false;
    wide.pageSize = QPageSize(QSizeF(100, 1500), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    wide.orientation = QPageLayout::Landscape;
    printq::DeviceCaps caps;
    ASSERT_TRUE(printq::Measure(QString::fromUtf16(printq::kPdfFileDestination), wide, &caps));
    ASSERT_GT(caps.physicalWidth, 32767);
    TempDir dir;
    const std::string path = dir.file("wide.pdf");
    printq::PrintJob job;
    ASSERT_EQ(job.Open(QString::fromUtf16(printq::kPdfFileDestination), path, wide, caps, QStringLiteral("t"),
                       QStringLiteral("test")),
              printq::kJobOk);
    printq::PagePicture page(caps);
    {
        QPainter p(&page);
        const QRect all(0, 0, caps.printableWidth, caps.printableHeight);
        p.fillRect(all, Qt::white);
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(QColor(255, 0, 255, 128));
        p.drawImage(all, image);
    }
    ASSERT_EQ(job.AddPage(page), printq::kJobOk);
    ASSERT_EQ(job.Finish(), printq::kJobOk);
    // One pixel a millimetre.
    const QImage raster = testsupport::rasterPdfPage(QString::fromStdString(path), 1, 1500, 100, true);
    ASSERT_FALSE(raster.isNull());
    // As the queue prints magenta at half over white (see above).
    EXPECT_NEAR(qRed(raster.pixel(750, 50)), 175, 3);
}

}  // namespace
