// The printer object: page measurements, settings, preview pages, and real
// jobs to the PDF-file destination and to a CUPS queue (the cups-pdf queue
// that scripts/cups-test-server.sh starts), checked with poppler and, for
// the colour setting, with the job's attributes on the server.
#include "dib/PrinterDevice.h"

#include "base/core/ZfvTable.h"
#include "dib/PrinterPropertiesDlg.h"
#include "dib/cpicframe.h"
#include "platform/fs/FaultSeam.h"
#include "support/TempDir.h"
#include "support/qt/GuiTestBase.h"
#include "support/qt/PdfTools.h"

#include <QCoreApplication>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QRadioButton>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QThread>

#include <chrono>
#include <cups/cups.h>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

using testsupport::GuiTestBase;
using testsupport::TempDir;

namespace {

// Compared byte for byte with what ListPrinters fills in, so the spelling, space included, has to
// match the device's own name for this destination.
const char kPdfFile[] = "PDF ファイル";

// ---- poppler -------------------------------------------------------------------

// The preview image of the frame as grey pixels.
QImage PreviewGrey(const CDibImage& img)
{
    // The frame holds 1 or 24 bits per pixel, depending on the colour setting. Bringing both to
    // 8-bit grey lets one comparison serve either.
    return DibToQImage(img).convertToFormat(QImage::Format_Grayscale8);
}

// One test page, drawn the same way in both modes from the current
// measurements: a black bar across the top of the printable area, a frame
// round it, a box whose place tells the page number, and a line of text.
void DrawPage(QPainter* p, const PrinterRect& area, int page)
{
    // The area is left, top, width, height. Everything but the text is sized as a fraction of w
    // and h, so the same page comes out in 600 dpi print pixels and in the much smaller preview.
    const int l = area[0], t = area[1], w = area[2], h = area[3];
    p->fillRect(QRect(l, t, w, h / 20), Qt::black);
    // A pen of width 0 is a one-pixel cosmetic line in Qt, hence the lower limit of 1. A printable
    // width of 4488 px gives 22, a preview width of 768 px gives 3.
    p->setPen(QPen(Qt::black, std::max(1, w / 200)));
    // QPainter outlines a rectangle one pixel past its width and height, so one is taken off to
    // keep the right and bottom lines on the area's edge.
    p->drawRect(QRect(l, t, w - 1, h - 1));
    // Page 1 starts at w/5, page 2 at 2w/5, page 3 at 3w/5 and page 4 back at 0. The steps are
    // wider than the box (w/6), so the boxes of neighbouring pages never overlap; pages four apart
    // look the same.
    p->fillRect(QRect(l + (page % 4) * w / 5, t + h / 3, w / 6, h / 6), Qt::black);
    QFont f("IPAexGothic");
    // Points are turned into pixels with the paint device's resolution. The text therefore matches
    // between print and preview only if each painter reports a dpi that fits its own pixel size.
    f.setPointSize(24);
    p->setFont(f);
    p->drawText(QRect(l, t + h * 3 / 4, w, h / 8), Qt::AlignCenter,
                QStringLiteral("Page %1 俳句").arg(page));
}

// Fixture for the tests that need a running GUI. The PrinterMetrics tests do without it, as they
// only call the two measuring functions.
class PrinterDeviceTest : public GuiTestBase {};

// ---- measurements -----------------------------------------------------------------

TEST(PrinterMetrics, PreviewSizeFollowsThePaper)
{
    // The sheet in printer pixels, then the preview size expected for it.
    struct Case {
        int w, h, pw, ph;
    };
    // The longer side is held to 1200 px and the other follows in proportion, rounded to nearest:
    // 4960 * 1200 / 7016 = 848.35 gives 848, and 100 * 1200 / 1201 = 99.9 gives 100, not 99.
    // Smaller sheets are not enlarged.
    const Case cases[] = {
        {4960, 7016, 848, 1200},   // A4 at 600 dpi
        {7016, 4960, 1200, 848},   // the same, landscape
        {1000, 1100, 1000, 1100},  // small enough as it is
        {1200, 1200, 1200, 1200},
        {1201, 100, 1200, 100},
        {0, 0, 0, 0},
    };
    const int margins[4] = {0, 0, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        // The millimetres are 100 x 100 for each sheet, whatever its shape, so a preview size that
        // followed them instead of the pixels would show up here.
        const PageMetrics printer = MeasurePrinterPage(100, 100, c.w, c.h, 0, 0, margins);
        const PageMetrics preview = MeasurePreviewPage(printer, margins);
        EXPECT_EQ(preview.physicalWidth, c.pw);
        EXPECT_EQ(preview.physicalHeight, c.ph);
        EXPECT_EQ(preview.offsetXPx, 0);
        EXPECT_EQ(preview.offsetYPx, 0);
    }
}

TEST(PrinterMetrics, MarginsAgainstTheUnprintableEdge)
{
    // A4 at 600 dpi with 100 px (4.2 mm) it cannot print on each side: the
    // printable area is 4760 x 6816 px, 202 x 289 mm.
    struct Case {
        // Order: left, top, right, bottom, as the uneven fourth case shows.
        int margins[4];
        PrinterRect rect;
    };
    // Margins count from the sheet's edge, but the rectangle counts from the printable area, 100
    // px further in. The scale is printable pixels over printable millimetres: 4760 / 202 = 23.56
    // px per mm. So 20 mm is 471 px and the left is 371; 5 mm on the right is 118 px and the width
    // is 4960 - 471 - 118 = 4371.
    const Case cases[] = {
        {{10, 10, 10, 10}, {136, 136, 4488, 6544}},
        {{0, 0, 0, 0}, {0, 0, 4760, 6816}},        // the whole printable area
        {{3, 3, 3, 3}, {0, 0, 4760, 6816}},        // raised to the edge
        {{20, 10, 5, 30}, {371, 136, 4371, 6072}},
        {{500, 500, 500, 500}, {11682, 11692, 0, 0}},  // wider than the sheet: nothing left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.margins[0] << "," << c.margins[1]);
        const PageMetrics m = MeasurePrinterPage(202, 289, 4960, 7016, 100, 100, c.margins);
        // 100 px at 23.56 px per mm is 4.2 mm, rounded to 4. The paper size is the printable size
        // plus that edge on both sides: 202 + 2 * 4 = 210 and 289 + 2 * 4 = 297.
        EXPECT_EQ(m.offsetXMm, 4);
        EXPECT_EQ(m.offsetYMm, 4);
        EXPECT_EQ(m.paperWidthMm, 210);
        EXPECT_EQ(m.paperHeightMm, 297);
        EXPECT_EQ(m.printLeft, c.rect[0]);
        EXPECT_EQ(m.printTop, c.rect[1]);
        EXPECT_EQ(m.printWidth, c.rect[2]);
        EXPECT_EQ(m.printHeight, c.rect[3]);
    }
}

TEST(PrinterMetrics, PreviewMarginsAndZeroSizes)
{
    const int margins[4] = {10, 10, 10, 10};
    const PageMetrics printer = MeasurePrinterPage(202, 289, 4960, 7016, 100, 100, margins);
    const PageMetrics preview = MeasurePreviewPage(printer, margins);
    // 848 px over 210 mm: 4.04 px per mm.
    EXPECT_EQ(preview.paperWidthMm, 210);
    // The preview shows the whole sheet, so its margins start at the sheet's edge: 10 mm is 40 px
    // with nothing taken off for the printer's unprintable 100 px. On paper the same margin starts
    // at 136.
    EXPECT_EQ(preview.printLeft, 40);
    EXPECT_EQ(preview.printTop, 40);
    EXPECT_EQ(preview.printWidth, 848 - 80);
    EXPECT_EQ(preview.printHeight, 1200 - 80);

    // A sheet of no size gives zeros, not a division by zero.
    const PageMetrics none = MeasurePrinterPage(0, 0, 0, 0, 0, 0, margins);
    EXPECT_EQ(none.printWidth, 0);
    EXPECT_EQ(none.offsetXMm, 0);
    // Pixels without millimetres give no scale either, so the 100 px edge and the 10 mm margins
    // both come out as 0.
    const PageMetrics noMm = MeasurePrinterPage(0, 0, 4960, 7016, 100, 100, margins);
    EXPECT_EQ(noMm.offsetXMm, 0);
    EXPECT_EQ(noMm.printLeft, 0);
}

// ---- settings -------------------------------------------------------------------------

TEST_F(PrinterDeviceTest, ListsThePdfFileDestination)
{
    CPrinterDevice dev;
    CZfvTable names;
    // Starts outside the valid range, so the checks below fail if ListPrinters leaves it alone.
    int def = -1;
    const int n = dev.ListPrinters(&names, &def);
    ASSERT_GE(n, 1);
    // The PDF destination is the last entry, after whatever queues the machine has. That is why
    // the count is at least 1 even without a print server.
    EXPECT_STREQ(names.Get(uint32_t(n - 1)), kPdfFile);
    EXPECT_GE(def, 0);
    EXPECT_LT(def, n);
    for (int i = 0; i < n; ++i)
        EXPECT_STRNE(names.Get(uint32_t(i)), "Acrobat PDFWriter");
    // The English name it was listed under before still selects it.
    EXPECT_EQ(dev.SelectPrinter("PDF file"), 0);
    // Read straight after SelectPrinter, with no ReadDeviceSettings between: choosing a printer
    // already measures its sheet.
    EXPECT_EQ(dev.GetSize(kPrnPaperMm), (PrinterSize{210, 297}));
    // Part of a name selects nothing; only the full current name or the full former one does.
    EXPECT_EQ(dev.SelectPrinter("PDF"), 1);
}

TEST_F(PrinterDeviceTest, NothingWorksBeforeAPrinterIsChosen)
{
    CPrinterDevice dev;
    int v = 1;
    QPainter* p = nullptr;
    // With no printer chosen, the calls that need one answer 10. EndPage and EndDocument answer 20
    // because no document is open.
    EXPECT_EQ(dev.ReadDeviceSettings(), 10);
    EXPECT_EQ(dev.SetSetting(kPrnPaper, &v), 10);
    EXPECT_EQ(dev.ShowProperties(nullptr), 10);
    EXPECT_EQ(dev.BeginDocument(&p, 0, "x"), 10);
    // A refused BeginDocument leaves the caller's painter pointer as it was.
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(dev.EndPage(), 20);
    EXPECT_EQ(dev.EndDocument(), 20);
    // An unknown, empty or null name is refused with 1.
    EXPECT_EQ(dev.SelectPrinter("no-such-queue-here"), 1);
    EXPECT_EQ(dev.SelectPrinter(""), 1);
    EXPECT_EQ(dev.SelectPrinter(nullptr), 1);
    // The margins start at 10 mm.
    EXPECT_EQ(dev.GetRect(kPrnMarginRect), (PrinterRect{10, 10, 10, 10}));
    EXPECT_EQ(dev.GetSetting(kPrnMode), 0);
}

TEST_F(PrinterDeviceTest, PaperOrientationAndCustomSheets)
{
    CPrinterDevice dev;
    ASSERT_EQ(dev.SelectPrinter(kPdfFile), 0);
    EXPECT_EQ(dev.GetSetting(kPrnPaper), 2);  // A4
    // 210 mm at 600 dpi is 4960.6 px and 297 mm is 7015.7 px, both rounded to nearest.
    EXPECT_EQ(dev.GetSize(kPrnPhysicalPx), (PrinterSize{4961, 7016}));  // 600 dpi
    EXPECT_EQ(dev.GetSize(kPrnOffsetPx), (PrinterSize{0, 0}));

    struct Case {
        int paper, orientation;
        PrinterSize mm;
        int readPaper;
    };
    // The rows run in order on one device and build on each other. The last two expect B5
    // landscape, 257 x 182, because the row before them set it and their own values are ignored.
    const Case cases[] = {
        {0, 0, {148, 210}, 0}, {1, 0, {182, 257}, 1}, {2, 0, {210, 297}, 2},
        {3, 0, {257, 364}, 3}, {4, 0, {297, 420}, 4}, {1, 1, {257, 182}, 1},
        {5, 0, {257, 182}, 1},   // paper 5 changes nothing (orientation left alone)
        {-1, 2, {257, 182}, 1},  // neither value is taken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "paper " << c.paper << " orientation " << c.orientation);
        // SetSetting answers 0 even for a paper number it ignores, so the result alone does not
        // tell whether a value was taken. Only the getters below do.
        EXPECT_EQ(dev.SetSetting(kPrnPaper, &c.paper), 0);
        if (c.paper != 5) {
            EXPECT_EQ(dev.SetSetting(kPrnOrientation, &c.orientation), 0);
        }
        // New settings reach the measurements when they are read back, so this has to come before
        // the getters.
        ASSERT_EQ(dev.ReadDeviceSettings(), 0);
        EXPECT_EQ(dev.GetSize(kPrnPaperMm), c.mm);
        EXPECT_EQ(dev.GetSetting(kPrnPaper), c.readPaper);
        // The expected orientation comes from the sheet itself: wider than tall is 1.
        EXPECT_EQ(dev.GetSetting(kPrnOrientation), c.mm[0] > c.mm[1] ? 1 : 0);
    }

    // A sheet given by its size (0.1 mm) is "any other" paper; the longer
    // side first means landscape.
    const int letter[2] = {2794, 2159};
    ASSERT_EQ(dev.SetSetting(kPrnCustomSheet, letter), 0);
    ASSERT_EQ(dev.ReadDeviceSettings(), 0);
    EXPECT_EQ(dev.GetSetting(kPrnPaper), kPrnPaperOther);
    EXPECT_EQ(dev.GetSetting(kPrnOrientation), 1);
    // 279.4 x 215.9 mm, rounded to whole millimetres.
    EXPECT_EQ(dev.GetSize(kPrnPaperMm), (PrinterSize{279, 216}));
}

TEST_F(PrinterDeviceTest, ModeChoosesTheMetricsTheGettersGive)
{
    CPrinterDevice dev;
    ASSERT_EQ(dev.SelectPrinter(kPdfFile), 0);
    const int margins[4] = {15, 20, 15, 20};
    ASSERT_EQ(dev.SetSetting(kPrnMargins, margins), 0);
    ASSERT_EQ(dev.ReadDeviceSettings(), 0);
    // Taken while the device is still in print mode; the same call further down gives preview
    // pixels.
    const PrinterRect onPaper = dev.GetRect(kPrnPrintableRect);
    int mode = 1;
    // Changing the mode needs no new ReadDeviceSettings. Both sets of measurements are at hand and
    // the mode only picks which one the getters return.
    ASSERT_EQ(dev.SetSetting(kPrnMode, &mode), 0);
    EXPECT_EQ(dev.GetSetting(kPrnMode), 1);
    // 849 here, not the 848 of the metrics test, because this sheet is 4961 px wide: 4961 * 1200 /
    // 7016 = 848.5.
    EXPECT_EQ(dev.GetSize(kPrnPhysicalPx), (PrinterSize{849, 1200}));
    EXPECT_EQ(dev.GetSize(kPrnPaperMm), (PrinterSize{210, 297}));
    const PrinterRect inPreview = dev.GetRect(kPrnPrintableRect);
    // The same margins in both, in each one's pixels.
    EXPECT_NEAR(double(inPreview[0]) / 849, double(onPaper[0]) / 4961, 0.002);
    // As fractions of the sheet the two agree only to within pixel rounding; 0.002 of 1200 px is
    // about 2 px.
    EXPECT_NEAR(double(inPreview[3]) / 1200, double(onPaper[3]) / 7016, 0.002);
    EXPECT_EQ(dev.GetRect(kPrnMarginRect), (PrinterRect{15, 20, 15, 20}));
    // An index that names no measurement gives zeros.
    EXPECT_EQ(dev.GetRect(9), (PrinterRect{0, 0, 0, 0}));
    EXPECT_EQ(dev.GetSize(9), (PrinterSize{0, 0}));
}

// ---- preview ----------------------------------------------------------------------------

TEST_F(PrinterDeviceTest, PreviewPagesGoToTheFrame)
{
    CPictureFrame frame;
    frame.InitWindow();
    CPrinterDevice dev;
    ASSERT_EQ(dev.SelectPrinter(kPdfFile), 0);
    QPainter* p = nullptr;
    // Mode 1 is preview and 0 is print. A preview with no frame to show it in is refused with 30,
    // and an unknown mode such as 3 with 2.
    EXPECT_EQ(dev.BeginDocument(&p, 1, ""), 30);  // no target yet
    dev.SetPreviewTarget(&frame);
    EXPECT_EQ(dev.BeginDocument(&p, 3, ""), 2);

    for (int colour : {0, 1}) {
        SCOPED_TRACE(colour);
        // The colour has to be set before the document begins, since it decides the depth of the
        // page image made there.
        ASSERT_EQ(dev.SetSetting(kPrnColour, &colour), 0);
        ASSERT_EQ(dev.ReadDeviceSettings(), 0);
        ASSERT_EQ(dev.BeginDocument(&p, 1, ""), 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(dev.GetSetting(kPrnMode), 1);
        // A second pointer, so that a wrong write by the refused call could not spoil the painter
        // in use.
        QPainter* again = nullptr;
        EXPECT_EQ(dev.BeginDocument(&again, 0, "x"), 1);  // the open document stays
        EXPECT_EQ(frame.Image().Width(), 849);
        EXPECT_EQ(frame.Image().Height(), 1200);
        // Monochrome previews are true 1-bit images, so a colour drawn on them ends up black or
        // white.
        EXPECT_EQ(frame.Image().BitCount(), colour ? 24 : 1);

        // Page 1 dark at the top left, page 2 at the bottom right: the frame
        // holds the second page, and each page starts white.
        p->fillRect(QRect(0, 0, 100, 100), Qt::black);
        ASSERT_EQ(dev.EndPage(), 0);
        // The same painter goes on after EndPage; only BeginDocument hands one out. This blue has
        // a grey value of about 73, dark enough to turn black in the 1-bit round.
        p->fillRect(QRect(700, 1000, 100, 100), QColor(0x20, 0x40, 0xC0));
        ASSERT_EQ(dev.EndPage(), 0);
        frame.RefreshImage();
        const QImage shown = DibToQImage(frame.Image());
        // This point was black on page 1, so white here shows that the page was cleared and not
        // drawn over.
        EXPECT_EQ(shown.pixel(50, 50), qRgb(255, 255, 255));
        EXPECT_EQ(shown.pixel(750, 1050), colour ? qRgb(0x20, 0x40, 0xC0) : qRgb(0, 0, 0));
        EXPECT_EQ(dev.PagesEnded(), 2);
        ASSERT_EQ(dev.EndDocument(), 0);
        // Ending a preview empties the frame, so its image has to be read before EndDocument.
        EXPECT_TRUE(frame.Image().IsEmpty());
    }
}

// ---- print jobs to a PDF file ----------------------------------------------------------

// Prints `pages` test pages in print mode; the EndDocument result.
int PrintPages(CPrinterDevice& dev, int pages, const char* title)
{
    // An earlier PreviewOf leaves the device in preview mode. Without this the printable area
    // would come back in preview pixels and the page would fill only a corner of the sheet.
    int mode = 0;
    dev.SetSetting(kPrnMode, &mode);
    if (dev.ReadDeviceSettings() != 0)
        return -1;
    const PrinterRect area = dev.GetRect(kPrnPrintableRect);
    QPainter* p = nullptr;
    const int r = dev.BeginDocument(&p, 0, title);
    // The offset keeps a refusal at the start apart from a failure at the end: 1020 is
    // BeginDocument answering 20, plain 20 is EndDocument. -1 means the printer could not be
    // measured, -2 that a page failed.
    if (r != 0)
        return 1000 + r;
    for (int i = 1; i <= pages; ++i) {
        DrawPage(p, area, i);
        if (dev.EndPage() != 0)
            return -2;
    }
    return dev.EndDocument();
}

// The preview image of test page `page` with the device's settings.
QImage PreviewOf(CPrinterDevice& dev, int page)
{
    CPictureFrame frame;
    frame.InitWindow();
    dev.SetPreviewTarget(&frame);
    // Set before the measurements are used, so that DrawPage gets the printable area in preview
    // pixels. The device stays in this mode afterwards.
    int mode = 1;
    dev.SetSetting(kPrnMode, &mode);
    dev.ReadDeviceSettings();
    QPainter* p = nullptr;
    if (dev.BeginDocument(&p, 1, "") != 0)
        return QImage();
    DrawPage(p, dev.GetRect(kPrnPrintableRect), page);
    dev.EndPage();
    // Copied out while the document is open, because EndDocument empties the frame's image.
    const QImage img = PreviewGrey(frame.Image());
    dev.EndDocument();
    // The frame ends with this function, so the device must not go on pointing at it.
    dev.SetPreviewTarget(nullptr);
    return img;
}

TEST_F(PrinterDeviceTest, PdfFileHoldsThePagesAsPreviewed)
{
    TempDir dir;
    const std::string path = dir.file("haiku.pdf");
    CPrinterDevice dev;
    ASSERT_EQ(dev.SelectPrinter(kPdfFile), 0);
    // With a file named beforehand, BeginDocument does not open the file dialog, which would wait
    // for a user.
    dev.SetOutputFile(path.c_str());
    ASSERT_EQ(PrintPages(dev, 3, "俳句帳"), 0);
    const testsupport::PdfInfo info = testsupport::readPdfInfo(QString::fromStdString(path));
    EXPECT_EQ(info.pages, 3);
    // A4 in points: 210 * 72 / 25.4 = 595.3 and 297 * 72 / 25.4 = 841.9.
    EXPECT_NEAR(info.widthPt, 595.3, 1.0);
    EXPECT_NEAR(info.heightPt, 841.9, 1.0);
    // The dash sends pdftotext's result to standard output. Finding the words shows that the page
    // holds real text and not a picture of it.
    const QString text = testsupport::runTool("pdftotext", {QString::fromStdString(path), "-"});
    EXPECT_TRUE(text.contains("Page 2")) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("俳句"))) << text.toStdString();

    for (int page : {1, 3}) {
        SCOPED_TRACE(page);
        const QImage preview = PreviewOf(dev, page);
        ASSERT_EQ(preview.size(), QSize(849, 1200));
        // Rastered at exactly the preview's size, so the two can be compared pixel by pixel.
        const QImage printed = testsupport::rasterPdfPage(QString::fromStdString(path), page, 849, 1200);
        testsupport::savePng(printed, "print_pdf_page" + std::to_string(page));
        // At most 1% may differ, which leaves room for different smoothing of edges. The next
        // page's preview has to exceed the same limit, which proves that the measure notices a
        // moved box.
        EXPECT_LT(testsupport::inkMismatch(preview, printed), 0.01);
        // and the pages differ from each other where the box moved
        EXPECT_GT(testsupport::inkMismatch(PreviewOf(dev, page + 1), printed), 0.01);
    }
}

TEST_F(PrinterDeviceTest, TextInAQFontAndRasterOperations)
{
    // Text drawn with a QFont (as a metafile's text reaches the page) is
    // text in the PDF; a raster operation, which PDF has not, draws its
    // source as it is.
    TempDir dir;
    const std::string path = dir.file("kinds.pdf");
    CPrinterDevice dev;
    ASSERT_EQ(dev.SelectPrinter(kPdfFile), 0);
    dev.SetOutputFile(path.c_str());
    QPainter* p = nullptr;
    ASSERT_EQ(dev.BeginDocument(&p, 0, "kinds"), 0);
    QFont font(QStringLiteral("IPAexGothic"));
    // 200 px at 600 dpi is a third of an inch, or 24 points.
    font.setPixelSize(200);
    p->setFont(font);
    p->setPen(Qt::black);
    p->drawText(QPointF(300, 600), QString::fromUtf16(u"月見の水ーAV"));
    p->fillRect(QRect(2000, 1000, 600, 600), Qt::black);
    p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    // This square overlaps the lower right quarter of the black one, from 2300 to 2600 across and
    // 1300 to 1600 down. The rest of it lies on white paper.
    p->fillRect(QRect(2300, 1300, 600, 600), Qt::white);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    ASSERT_EQ(dev.EndPage(), 0);
    ASSERT_EQ(dev.EndDocument(), 0);
    const QString pdf = QString::fromStdString(path);
    // Spaces are dropped first, as text extraction may put some between glyphs that were placed
    // one by one.
    EXPECT_TRUE(testsupport::pdfText(pdf).remove(u' ').contains(QString::fromUtf16(u"月見の水ーAV")));
    for (const auto& f : testsupport::pdfFonts(pdf)) EXPECT_TRUE(f.embedded) << f.name.toStdString();
    // 4961 x 7016 at 600 dpi rastered at 60 dpi.
    const QImage page = testsupport::rasterPdfPage(pdf, 1, 496, 702);
    ASSERT_FALSE(page.isNull());
    // One raster pixel covers ten page pixels, so (215, 115) is (2150, 1150), in the black square
    // only, and (245, 145) lies in the overlap. (280, 180) lies on bare paper: a real XOR of white
    // with white would be black there, while the plain source stays white.
    EXPECT_LT(qGray(page.pixel(215, 115)), 64);   // black alone
    EXPECT_GT(qGray(page.pixel(245, 145)), 192);  // white over black
    EXPECT_GT(qGray(page.pixel(280, 180)), 192);  // white over white
    // Page point (400, 500) is inside the first character, which starts at x 300 on the baseline y
    // 600. The limit is loose because thin strokes cover only part of such a coarse pixel.
    EXPECT_LT(qGray(page.pixel(40, 50)), 250);    // ink of the text
}

TEST_F(PrinterDeviceTest, LandscapePdfPages)
{
    TempDir dir;
    const std::string path = dir.file("wide.pdf");
    CPrinterDevice dev;
    ASSERT_EQ(dev.SelectPrinter(kPdfFile), 0);
    const int b5 = 1, landscape = 1;
    // Neither setting is read back here, because PrintPages does that before it measures.
    dev.SetSetting(kPrnPaper, &b5);
    dev.SetSetting(kPrnOrientation, &landscape);
    dev.SetOutputFile(path.c_str());
    ASSERT_EQ(PrintPages(dev, 1, "wide"), 0);
    const testsupport::PdfInfo info = testsupport::readPdfInfo(QString::fromStdString(path));
    EXPECT_EQ(info.pages, 1);
    EXPECT_NEAR(info.widthPt, 257 * 72 / 25.4, 1.0);
    EXPECT_NEAR(info.heightPt, 182 * 72 / 25.4, 1.0);
    const QImage preview = PreviewOf(dev, 1);
    EXPECT_EQ(preview.width(), 1200);
    // 1200 * 182 / 257 is 849.8, which integer division cuts to 849, so a properly rounded 850 has
    // to be allowed.
    EXPECT_NEAR(preview.height(), 1200 * 182 / 257, 1);
    EXPECT_LT(testsupport::inkMismatch(preview, testsupport::rasterPdfPage(QString::fromStdString(path), 1, preview.width(), preview.height())), 0.01);
}

TEST_F(PrinterDeviceTest, FailedPdfWritesLeaveNoHalfFile)
{
    TempDir dir;
    const std::string path = dir.file("kept.pdf");
    // An earlier file under the same name makes it visible whether a failed job damages what was
    // there.
    dir.write("kept.pdf", "the old file");
    CPrinterDevice dev;
    ASSERT_EQ(dev.SelectPrinter(kPdfFile), 0);
    dev.SetOutputFile(path.c_str());
    // One fault for each step of saving: writing the data, syncing it, closing the file and
    // renaming it into place.
    const struct {
        pfs::fault::Op op;
        int err;
        const char* what;
    } faults[] = {
        {pfs::fault::Op::Write, ENOSPC, "full"},
        {pfs::fault::Op::Sync, EIO, "no sync"},
        {pfs::fault::Op::Close, EIO, "no close"},
        {pfs::fault::Op::Rename, EIO, "no rename"},
    };
    for (const auto& f : faults) {
        pfs::fault::Scope seam;
        pfs::fault::failAt(f.op, 1, f.err);
        // 20 and not 1020: the document begins and its pages draw normally, and the failure is
        // reported by EndDocument.
        EXPECT_EQ(PrintPages(dev, 2, f.what), 20) << f.what;
        // Shows that the fault really struck. Otherwise a job that failed for some other reason
        // would pass for the one meant.
        EXPECT_EQ(pfs::fault::injected(f.op), 1) << f.what;
    }
    EXPECT_EQ(dir.read("kept.pdf"), "the old file");
    // Hidden files are counted too, so a temporary file left by any of the four failed jobs would
    // raise the count above the one kept file.
    EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // A folder that does not exist, or that takes no new file: refused when
    // the document begins, before any page is drawn.
    dev.SetOutputFile(dir.file("no/such/folder.pdf").c_str());
    EXPECT_EQ(PrintPages(dev, 1, "nowhere"), 1000 + 20);
    dev.SetOutputFile(path.c_str());
    {
        pfs::fault::Scope seam;
        pfs::fault::failAt(pfs::fault::Op::Open, 1, EACCES);
        EXPECT_EQ(PrintPages(dev, 1, "no right"), 1000 + 20);
    }
    EXPECT_EQ(dir.read("kept.pdf"), "the old file");
}

TEST_F(PrinterDeviceTest, UnfinishedPagesAndJobsAreNotPrinted)
{
    TempDir dir;
    const std::string path = dir.file("partial.pdf");
    {
        CPrinterDevice dev;
        ASSERT_EQ(dev.SelectPrinter(kPdfFile), 0);
        dev.SetOutputFile(path.c_str());
        QPainter* p = nullptr;
        ASSERT_EQ(dev.BeginDocument(&p, 0, "x"), 0);
        p->fillRect(QRect(0, 0, 500, 500), Qt::black);
        ASSERT_EQ(dev.EndPage(), 0);
        p->fillRect(QRect(0, 0, 500, 500), Qt::black);
        // destroyed with the job open
    }
    // The first page was properly ended, yet without EndDocument the destructor drops the whole
    // job and no file appears under the name.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));

    CPrinterDevice dev;
    ASSERT_EQ(dev.SelectPrinter(kPdfFile), 0);
    dev.SetOutputFile(path.c_str());
    QPainter* p = nullptr;
    ASSERT_EQ(dev.BeginDocument(&p, 0, "x"), 0);
    DrawPage(p, dev.GetRect(kPrnPrintableRect), 1);
    ASSERT_EQ(dev.EndPage(), 0);
    p->fillRect(QRect(0, 0, 500, 500), Qt::black);  // never ended
    ASSERT_EQ(dev.EndDocument(), 0);
    // Drawing after the last EndPage belongs to no page, so the file holds one page and not two.
    EXPECT_EQ(testsupport::readPdfInfo(QString::fromStdString(path)).pages, 1);
    EXPECT_EQ(dev.EndDocument(), 20);  // nothing open any more
}

TEST_F(PrinterDeviceTest, DialogsOfThePrinter)
{
    CPrinterDevice dev;
    ASSERT_EQ(dev.SelectPrinter(kPdfFile), 0);
    const int b4 = 3;
    dev.SetSetting(kPrnPaper, &b4);
    // The properties dialog: Cancel keeps everything; OK takes the paper,
    // orientation and colour chosen; a sheet of no paper index stays as it
    // is when OK changes nothing else.
    const struct {
        const char* what;
        bool ok;
        int paper;  // entry of the paper list, -1 unchanged
        bool landscape, colour;
        int wantPaper, wantOrientation, wantColour;
    } cases[] = {
        {"cancel", false, 4, true, false, 3, 0, 1},
        {"A3 landscape monochrome", true, 4, true, false, 4, 1, 0},
        {"B5 portrait colour", true, 1, false, true, 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(dev.SelectPrinter(kPdfFile), 0);
        // Set back to B4 for each case, because the dialog is expected to open on entry 3.
        dev.SetSetting(kPrnPaper, &b4);
        // The handler has to be in place before ShowProperties, which runs a modal dialog and does
        // not return until it is closed.
        testsupport::onNextModal<CPrinterPropertiesDlg>([&c](CPrinterPropertiesDlg* d) {
            EXPECT_EQ(d->PaperCombo()->count(), 5);
            EXPECT_EQ(d->PaperCombo()->currentIndex(), 3);
            d->PaperCombo()->setCurrentIndex(c.paper);
            (c.landscape ? d->LandscapeButton() : d->PortraitButton())->setChecked(true);
            (c.colour ? d->ColourButton() : d->MonochromeButton())->setChecked(true);
            testsupport::saveGrab(d, "printer_properties");
            c.ok ? d->accept() : d->reject();
        });
        // 0 for OK and Cancel alike; the caller can tell them apart only by the settings.
        EXPECT_EQ(dev.ShowProperties(nullptr), 0);
        ASSERT_EQ(dev.ReadDeviceSettings(), 0);
        EXPECT_EQ(dev.GetSetting(kPrnPaper), c.wantPaper);
        EXPECT_EQ(dev.GetSetting(kPrnOrientation), c.wantOrientation);
        EXPECT_EQ(dev.GetSetting(kPrnColour), c.wantColour);
    }
    const int postcard[2] = {1000, 1480};
    dev.SetSetting(kPrnCustomSheet, postcard);
    testsupport::onNextModal<CPrinterPropertiesDlg>([](CPrinterPropertiesDlg* d) {
        // The sixth entry stands for the current sheet when it is none of the five papers. It is
        // selected on opening, so a plain OK keeps 100 x 148 mm.
        EXPECT_EQ(d->PaperCombo()->count(), 6);
        EXPECT_EQ(d->PaperCombo()->currentIndex(), 5);
        d->accept();
    });
    EXPECT_EQ(dev.ShowProperties(nullptr), 0);
    ASSERT_EQ(dev.ReadDeviceSettings(), 0);
    EXPECT_EQ(dev.GetSetting(kPrnPaper), kPrnPaperOther);
    EXPECT_EQ(dev.GetSize(kPrnPaperMm), (PrinterSize{100, 148}));

    // Without a file named beforehand the PDF destination asks for one.
    QPainter* p = nullptr;
    testsupport::onNextModal<QFileDialog>([](QFileDialog* d) { d->reject(); });
    // Cancelling the file dialog gives its own result, 21, and leaves no document open, so the
    // next BeginDocument can succeed on the same device.
    EXPECT_EQ(dev.BeginDocument(&p, 0, "x"), 21);
    EXPECT_FALSE(dev.IsDocumentOpen());
    TempDir dir;
    const QString chosen = QString::fromStdString(dir.file("chosen.pdf"));
    testsupport::onNextModal<QFileDialog>([chosen](QFileDialog* d) {
        // The object name of the name field in Qt's own file dialog; a native dialog would have no
        // such child.
        d->findChild<QLineEdit*>("fileNameEdit")->setText(chosen);
        // QFileDialog makes accept protected, while it is public in QDialog. The cast gets at it,
        // and as the function is virtual the file dialog's version still runs.
        static_cast<QDialog*>(d)->accept();
    });
    ASSERT_EQ(dev.BeginDocument(&p, 0, "x"), 0);
    DrawPage(p, dev.GetRect(kPrnPrintableRect), 1);
    dev.EndPage();
    ASSERT_EQ(dev.EndDocument(), 0);
    EXPECT_EQ(testsupport::readPdfInfo(chosen).pages, 1);
}

// ---- print jobs to a CUPS queue -------------------------------------------------------------

// Before anything asks libcups for its server: the test server's queue, or
// "" (scripts/cups-test-server.sh starts one).
const std::string kTestQueue = testsupport::testPrinterQueue();
// The name is fetched once, during static initialisation, so it is ready before the first test
// body runs. The CUPS tests skip themselves when it is empty.
std::string TestQueue() { return kTestQueue; }

// Runs a CUPS administration command against the test server.
int Admin(const QString& program, const QStringList& args)
{
    // Not zero from the start, so an exit code that was never filled in does not pass for success.
    int code = -1;
    testsupport::runTool(program, args, &code);
    return code;
}

TEST_F(PrinterDeviceTest, CupsQueuePrintsThePages)
{
    const std::string queue = TestQueue();
    if (queue.empty())
        GTEST_SKIP() << "no CUPS test queue";
    // Listed, and the server's default queue is the default.
    ASSERT_EQ(Admin("lpadmin", {"-d", QString::fromStdString(queue)}), 0);
    CPrinterDevice dev;
    CZfvTable names;
    int def = -1;
    const int n = dev.ListPrinters(&names, &def);
    int at = -1;
    // Other queues may be listed as well, so the position is looked up and not assumed.
    for (int i = 0; i < n; ++i)
        if (queue == names.Get(uint32_t(i)))
            at = i;
    ASSERT_GE(at, 0) << queue;
    EXPECT_EQ(def, at);

    ASSERT_EQ(dev.SelectPrinter(queue.c_str()), 0);
    const int a4 = 2;
    ASSERT_EQ(dev.SetSetting(kPrnPaper, &a4), 0);
    ASSERT_EQ(dev.ReadDeviceSettings(), 0);
    const PrinterSize px = dev.GetSize(kPrnPhysicalPx);
    // The queue's driver decides the resolution, so only the shape of the sheet is checked, not
    // its pixel count.
    EXPECT_NEAR(double(px[0]) / px[1], 210.0 / 297.0, 0.002);
    // The title is how the job's output is found again. The process id keeps it apart from the
    // output of other runs.
    const QString title = QStringLiteral("kestrin-test-%1").arg(QCoreApplication::applicationPid());
    ASSERT_EQ(PrintPages(dev, 2, title.toUtf8().constData()), 0);

    // The server prints on its own time after EndDocument has returned, so the file has to be
    // waited for.
    const QString pdf = testsupport::waitForPrinterOutput(title);
    ASSERT_FALSE(pdf.isEmpty()) << "cups-pdf wrote no file for " << title.toStdString();
    const testsupport::PdfInfo info = testsupport::readPdfInfo(pdf);
    EXPECT_EQ(info.pages, 2);
    // The limits here are twice those of the PDF-file test, because the queue produces this file
    // and not the device.
    EXPECT_NEAR(info.widthPt, 595.3, 2.0);
    EXPECT_NEAR(info.heightPt, 841.9, 2.0);
    const QImage preview = PreviewOf(dev, 2);
    const QImage printed = testsupport::rasterPdfPage(pdf, 2, preview.width(), preview.height());
    testsupport::savePng(printed, "print_cups_page2");
    EXPECT_LT(testsupport::inkMismatch(preview, printed), 0.02);
    QFile::remove(pdf);
}

TEST_F(PrinterDeviceTest, CupsJobsCarryTheColourSetting)
{
    const std::string queue = TestQueue();
    if (queue.empty())
        GTEST_SKIP() << "no CUPS test queue";
    CPrinterDevice dev;
    ASSERT_EQ(dev.SelectPrinter(queue.c_str()), 0);
    // The second column holds the keywords that the standard print-color-mode job attribute uses.
    const struct {
        int colour;
        const char* mode;
    } cases[] = {{0, "monochrome"}, {1, "color"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour);
        ASSERT_EQ(dev.SetSetting(kPrnColour, &c.colour), 0);
        // The colour is part of the title, so the attribute lookup cannot pick up the job of the
        // other round.
        const QString title =
            QStringLiteral("kestrin-colour-%1-%2").arg(QCoreApplication::applicationPid()).arg(c.colour);
        ASSERT_EQ(PrintPages(dev, 1, title.toUtf8().constData()), 0);
        EXPECT_EQ(dev.GetSetting(kPrnColour), c.colour);
        EXPECT_EQ(testsupport::printerJobAttribute(queue, title, "print-color-mode"), c.mode);
        // Waits for the job's output as well as removing it, so no file is left behind by a job
        // still at work.
        QFile::remove(testsupport::waitForPrinterOutput(title));
    }
}

TEST_F(PrinterDeviceTest, CupsQueueWithAnUnprintableEdge)
{
    const std::string queue = TestQueue();
    if (queue.empty())
        GTEST_SKIP() << "no CUPS test queue";
    // A PostScript driver whose sheets have an unprintable edge.
    const QString name = QStringLiteral("kestrin-edged-%1").arg(QCoreApplication::applicationPid());
    // -E enables the new queue and makes it accept jobs, -v gives the same kind of backend address
    // as the test queue, and -m picks the driver from those the server knows.
    ASSERT_EQ(Admin("lpadmin", {"-p", name, "-E", "-v", QString("cups-pdf:/%1").arg(QString::fromStdString(queue)),
                                "-m", "drv:///sample.drv/generic.ppd"}),
              0);
    CPrinterDevice dev;
    ASSERT_EQ(dev.SelectPrinter(name.toUtf8().constData()), 0);
    const int a4 = 2, none[4] = {0, 0, 0, 0};
    dev.SetSetting(kPrnPaper, &a4);
    dev.SetSetting(kPrnMargins, none);
    ASSERT_EQ(dev.ReadDeviceSettings(), 0);
    // The edge is taken to be equal on opposite sides, so the printable area expected below is the
    // sheet less twice the offset. It starts at 0, 0 because positions count from the printable
    // corner.
    const PrinterSize offset = dev.GetSize(kPrnOffsetPx);
    const PrinterSize phys = dev.GetSize(kPrnPhysicalPx);
    EXPECT_GT(offset[0], 0);
    EXPECT_GT(offset[1], 0);
    EXPECT_GT(dev.GetSize(kPrnOffsetMm)[0], 0);
    EXPECT_EQ(dev.GetSize(kPrnPaperMm), (PrinterSize{210, 297}));
    // Margins of 0 mm: the whole printable area.
    EXPECT_EQ(dev.GetRect(kPrnPrintableRect),
              (PrinterRect{0, 0, phys[0] - 2 * offset[0], phys[1] - 2 * offset[1]}));
    // The queue lives on the server and not in this process, so it has to be deleted there.
    Admin("lpadmin", {"-x", name});
}

TEST_F(PrinterDeviceTest, CupsQueueThatRefusesOrVanishes)
{
    const std::string queue = TestQueue();
    if (queue.empty())
        GTEST_SKIP() << "no CUPS test queue";
    const QString ppd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";
    const QString uri = QString("cups-pdf:/%1").arg(QString::fromStdString(queue));
    const QString refusing = QStringLiteral("kestrin-refusing-%1").arg(QCoreApplication::applicationPid());
    const QString vanishing = QStringLiteral("kestrin-vanishing-%1").arg(QCoreApplication::applicationPid());
    ASSERT_EQ(Admin("lpadmin", {"-p", refusing, "-E", "-v", uri, "-P", ppd}), 0);
    // The queue still exists and can be measured, but takes no jobs.
    ASSERT_EQ(Admin("cupsreject", {refusing}), 0);
    ASSERT_EQ(Admin("lpadmin", {"-p", vanishing, "-E", "-v", uri, "-P", ppd}), 0);

    CPrinterDevice dev;
    ASSERT_EQ(dev.SelectPrinter(refusing.toUtf8().constData()), 0);
    // 1000 + 20: a queue that rejects jobs is noticed when the document begins, before a page is
    // drawn.
    EXPECT_EQ(PrintPages(dev, 1, "refused"), 1020);

    ASSERT_EQ(dev.SelectPrinter(vanishing.toUtf8().constData()), 0);
    // Deleted only after it was selected, so the device is left with a printer that was there a
    // moment ago.
    Admin("lpadmin", {"-x", vanishing});
    EXPECT_EQ(PrintPages(dev, 1, "vanished"), -1);  // cannot be measured any more
    QPainter* p = nullptr;
    // Called directly because PrintPages stops at the failed measurement. 12 sets a vanished queue
    // apart from no printer chosen (10) and from a refused job (20).
    EXPECT_EQ(dev.BeginDocument(&p, 0, "vanished"), 12);

    Admin("lpadmin", {"-x", refusing});
}

}  // namespace
