// Collection printing: the page box inside the margins (the printer of the
// worked example, margins larger than the sheet, margins inside the
// unprintable edge, unequal edges, a wide printable area), the pages each print choice
// sends, the print dialog, and real jobs through the printer object checked
// with poppler: to a PDF file (page count and size, the haiku text, each
// page against the view's image of it, a stop after page 2, a file that
// cannot be made, reported before the first page, monochrome files grey on
// every page, the pictures of printed pages) and to the CUPS queue
// of the test server; the print dialog's OK keeps what プロパティ chose and
// refuses a queue that has gone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>

#include "PlenarTestSupport.h"
#include "collection/PlenarPage.h"
#include "collection/PlenarPrint.h"
#include "collection/PrintWaitDlg.h"
#include "collection/QtPicture.h"
#include "collection/PlenarWidgets.h"
#include "dib/PrinterDevice.h"
#include "dib/PrinterPropertiesDlg.h"
#include "platform/fs/FaultSeam.h"
#include "platform/text/qt/QtText.h"
#include "support/TempDir.h"
#include "support/qt/GuiTestBase.h"
#include "support/qt/PdfTools.h"
#include "support/qt/PrintSeam.h"

namespace {

// Before anything asks libcups for its server.
const std::string kTestQueue = testsupport::testPrinterQueue();

TEST(PlenarPrintBox, MarginsInsideTheSheet)
{
    // HORZSIZE 200, HORZRES 2000, VERTSIZE 280, VERTRES 2800, sheet 2100 x
    // 2900, printable corner at 50, 50.
    const PrinterMetrics m{200, 280, 2000, 2800, 2100, 2900, 50, 50};
    const struct {
        const char* what;
        PrinterMetrics metrics;
        std::array<int, 4> margins;  // left, top, right, bottom
        bool fits;
        QRect box;
    } cases[] = {
        {"20 mm each: 150 px after the edge, the height kept in proportion", m, {20, 20, 20, 20},
         true, QRect(QPoint(150, 150), QPoint(1849, 2554))},
        {"120 mm left and right leave no width", m, {120, 20, 120, 20}, false, {}},
        {"margins inside the unprintable edge count as 0", m, {2, 3, 4, 1}, true,
         QRect(0, 0, 1982, 2800)},
        {"a wide area keeps the width in proportion", {280, 200, 2800, 2000, 2900, 2100, 50, 50},
         {20, 20, 20, 20}, true, QRect(QPoint(150, 150), QPoint(150 + 1700 * 708 / 1000 - 1, 1849))},
        {"huge margins from a file", m, {INT_MAX, INT_MAX, 0, 0}, false, {}},
        {"negative margins", m, {-50, -50, -50, -50}, true, QRect(0, 0, 1982, 2800)},
        {"each side less its own unprintable edge: 30 left, 80 top, 70 right, 20 bottom",
         {200, 280, 2000, 2800, 2100, 2900, 30, 80}, {20, 20, 20, 20}, true,
         QRect(170, 120, 1700, 1700 * 1415 / 1000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QRect box;
        ASSERT_EQ(PrintPageBox(c.metrics, c.margins, &box), c.fits);
        if (c.fits) {
            EXPECT_EQ(box, c.box);
        }
    }
}

TEST(PlenarPrintRange, PagesOfEachChoice)
{
    const struct {
        const char* what;
        PrintChoice choice;
        int spread, last;
        int from, to;
    } cases[] = {
        {"shown spread 6", {PrintChoice::ShownSpread}, 6, 9, 5, 6},
        {"shown cover", {PrintChoice::ShownSpread}, 0, 9, 0, 0},
        {"last spread of 8 pages shows page 7", {PrintChoice::ShownSpread}, 8, 7, 7, 7},
        {"all pages from the cover", {PrintChoice::AllPages}, 4, 9, 0, 9},
        {"a range", {PrintChoice::PageRange, 3, 9}, 0, 9, 3, 9},
        {"a range given backwards", {PrintChoice::PageRange, 6, 2}, 0, 9, 2, 6},
        {"a range past the end", {PrintChoice::PageRange, 0, 40}, 0, 9, 0, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int from = -9, to = -9;
        PrintRange(c.choice, c.spread, c.last, &from, &to);
        EXPECT_EQ(from, c.from);
        EXPECT_EQ(to, c.to);
    }
}

TEST(PlenarPrintBox, FromTheMeasureOfAQueue)
{
    // A4 on the "PDF ファイル" destination: 600 dpi, no unprintable edge.
    printq::DeviceCaps caps;
    ASSERT_TRUE(printq::Measure(QString::fromUtf16(printq::kPdfFileDestination), printq::JobSettings{},
                                &caps));
    const PrinterMetrics m = MeasurePrinter(caps);
    EXPECT_EQ(m.widthMm, 210);
    EXPECT_EQ(m.heightMm, 297);
    EXPECT_EQ(m.widthPx, 4961);
    EXPECT_EQ(m.offsetX, 0);
    QRect box;
    ASSERT_TRUE(PrintPageBox(m, {20, 20, 20, 20}, &box));
    // 20 mm is 472 px; the width 4961 - 944 keeps the page's proportion.
    EXPECT_EQ(box.topLeft(), QPoint(472, 472));
    EXPECT_EQ(box.width(), 4961 - 2 * 472);
    EXPECT_EQ(box.height(), (4961 - 2 * 472) * 1415 / 1000);
}

class PlenarPrintTest : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        data.SetUi(&ui);
        data.SetPictureDecoder(&DefaultPictureDecoder());
    }
    // n pages: the cover with a title, then pages with one haiku each.
    void MakePages(int n)
    {
        for (int i = 0; i < n; ++i) {
            auto page = std::make_unique<CollectionPage>();
            if (i == 0)
                page->items.push_back(CPlenarData::NewTextItem("秋の句集", kSlotCoverTitle, 8, 45, 20));
            else
                page->items.push_back(
                    CPlenarData::NewTextItem("古池や蛙飛び込む水の音", kSlotHaiku, 5, 48, 10));
            data.Pages().push_back(std::move(page));
        }
    }
    std::string Pdf() const { return dir.path() + "/out.pdf"; }
    // The printer object on the "PDF ファイル" destination writing Pdf().
    void UsePdf(CPrinterDevice& device, const std::string& path = std::string()) const
    {
        ASSERT_EQ(device.SelectPrinter("PDF ファイル"), 0);
        device.SetOutputFile((path.empty() ? Pdf() : path).c_str());
    }
    QRect Box(const CPrinterDevice& device) const
    {
        QRect box;
        EXPECT_TRUE(PrintPageBox(MeasurePrinter(device.DeviceCaps()), renderer.Margins(), &box));
        return box;
    }
    // The renderer's image of page index in box (printer pixels) on a sheet
    // of sheetSize pixels, scale sheet pixels a printer pixel: what the
    // printed sheet must look like, drawn by the calls that draw the views.
    QImage ViewOnSheet(int index, const QRect& box, const QSize& sheetSize, double scale)
    {
        QImage sheet(sheetSize, QImage::Format_RGB32);
        sheet.fill(Qt::white);
        QPainter p(&sheet);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        renderer.RenderPage(data.Pages(), index, &p, box);
        return sheet;
    }

    testsupport::TempDir dir;
    plenartest::RecordingUi ui;
    CPlenarData data;
    CPlenarPage renderer;
};

// Stops the job once it has been asked before `stopBefore` pages.
class StoppingProgress : public CPrintWaitDlg {
public:
    explicit StoppingProgress(int stopBefore) : stopBefore_(stopBefore) {}
    int CheckCancel() override
    {
        CPrintWaitDlg::CheckCancel();
        if (++calls > stopBefore_) reject();
        return Cancelled();
    }
    int calls = 0;

private:
    int stopBefore_;
};

TEST_F(PlenarPrintTest, PdfFileHoldsThePagesAsTheViewShowsThem)
{
    MakePages(3);
    renderer.SetSettings(CollectionSettings{}.faces, 0xFFFFFF, 0xFFFFFF, 0, 20, 20, 20, 20);
    const QString program = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("Plenar_V"));
    struct Restore {
        QString name;
        ~Restore() { QCoreApplication::setApplicationName(name); }
    } restore{program};
    CPrinterDevice device;
    UsePdf(device);
    const QRect box = Box(device);
    StoppingProgress progress(INT_MAX);
    int printed = 0;
    ASSERT_EQ(renderer.PrintPages(data, device, box, 0, 2, "俳句集：秋の句集", &progress, &printed),
              kPrintDone);
    EXPECT_EQ(printed, 3);
    EXPECT_EQ(progress.Progress(), qFromCp932("3/3枚"));
    EXPECT_TRUE(ui.messages.empty());
    const QString pdf = QString::fromStdString(Pdf());
    const testsupport::PdfInfo info = testsupport::readPdfInfo(pdf);
    EXPECT_EQ(info.pages, 3);
    EXPECT_NEAR(info.widthPt, 595.3, 1.0);  // A4
    EXPECT_NEAR(info.heightPt, 841.9, 1.0);

    // The vertical texts are the text of the document, not only ink: the
    // cover title and the haiku, one character under the other, each
    // character itself (水, not the radical ⽔ that shares its glyph), in
    // embedded fonts; the program that printed is the Creator.
    EXPECT_EQ(info.creator, QStringLiteral("Plenar_V"));
    for (const auto& f : testsupport::pdfFonts(pdf)) EXPECT_TRUE(f.embedded) << f.name.toStdString();
    const QString text = testsupport::pdfText(pdf).remove(u'\n').remove(u' ');
    EXPECT_TRUE(text.contains(QString::fromUtf16(u"秋の句集"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf16(u"古池や蛙飛び込む水の音"))) << text.toStdString();

    // Each sheet at 100 dpi against the view's image of the page in the box.
    const double scale = 100.0 / device.DeviceCaps().dpiX;
    const QSize sheetSize(827, 1169);
    for (int page : {0, 1}) {
        SCOPED_TRACE(page);
        const QImage sheet = testsupport::rasterPdfPage(pdf, page + 1, sheetSize.width(), sheetSize.height());
        ASSERT_FALSE(sheet.isNull());
        const QImage view = ViewOnSheet(page, box, sheetSize, scale);
        testsupport::savePng(sheet, "plenar_print_pdf_page" + std::to_string(page));
        testsupport::savePng(view, "plenar_print_view_page" + std::to_string(page));
        // Against its own page the sheet differs only by a pixel's shift at
        // the glyphs' edges; against the other page in both pages' ink.
        const double own = testsupport::inkMismatchNear(sheet, view, 1);
        const double other =
            testsupport::inkMismatchNear(sheet, ViewOnSheet(1 - page, box, sheetSize, scale), 1);
        EXPECT_LT(own, other / 10) << own << " " << other;
    }
}

TEST_F(PlenarPrintTest, StopAfterPageTwoEndsTheDocument)
{
    MakePages(10);
    CPrinterDevice device;
    UsePdf(device);
    StoppingProgress progress(3);  // stopped while page 2 prints
    int printed = 0;
    EXPECT_EQ(renderer.PrintPages(data, device, QRect(0, 0, 500, 707), 0, 9, "t", &progress, &printed),
              kPrintDone);
    EXPECT_EQ(printed, 3);
    EXPECT_EQ(progress.Progress(), qFromCp932("3/10枚"));
    EXPECT_EQ(testsupport::readPdfInfo(QString::fromStdString(Pdf())).pages, 3);
    EXPECT_FALSE(renderer.IsPrinting());

    // Stopped before the first page: no document at all.
    std::remove(Pdf().c_str());
    StoppingProgress early(0);
    EXPECT_EQ(renderer.PrintPages(data, device, QRect(0, 0, 500, 707), 0, 9, "t", &early, &printed),
              kPrintDone);
    EXPECT_EQ(printed, 0);
    EXPECT_FALSE(dir.exists("out.pdf"));
    EXPECT_TRUE(ui.messages.empty());
}

// A PDF file that cannot be made in its folder is reported before the first
// page: no page is drawn, the progress counts none, and a file of that
// name is left as it was.
TEST_F(PlenarPrintTest, FileThatCannotBeMadeIsReportedBeforeTheFirstPage)
{
    MakePages(2);
    dir.write("out.pdf", "the old file");
    dir.write("plain", "a file");
    const struct {
        const char* what;
        std::string path;
        bool seam;  // the folder takes no new file (the seam refuses its open)
    } cases[] = {
        {"a folder that does not exist", dir.path() + "/no/such/folder/out.pdf", false},
        {"a folder that is a file", dir.path() + "/plain/out.pdf", false},
        {"a folder that takes no new file", Pdf(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui.messages.clear();
        CPrinterDevice device;
        UsePdf(device, c.path);
        StoppingProgress progress(INT_MAX);
        testsupport::PagesHanded handed;
        pfs::fault::Scope seam;
        if (c.seam) pfs::fault::failAt(pfs::fault::Op::Open, 1, EACCES, -1);
        EXPECT_EQ(renderer.PrintPages(data, device, QRect(0, 0, 500, 707), 0, 1, "t", &progress),
                  kPrintNotStarted);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.Last(), "印刷できませんでした");
        EXPECT_TRUE(handed.pages.empty());
        EXPECT_EQ(progress.calls, 0);
        EXPECT_FALSE(renderer.IsPrinting());
        EXPECT_EQ(dir.read("out.pdf"), "the old file");
        EXPECT_EQ(dir.read("plain"), "a file");
    }
}

QByteArray SolidBmp()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

TEST_F(PlenarPrintTest, PrintedPagesDecodeTheirPicturesOnlyWhilePrinted)
{
    MakePages(3);
    const QByteArray bmp = SolidBmp();
    for (int p = 1; p <= 2; ++p) {
        auto block = plenartest::PictureBlock(bmp.constData(), static_cast<size_t>(bmp.size()));
        data.Pages()[static_cast<size_t>(p)]->items.push_back(
            data.NewPictureItem(std::move(block), bmp.size(), 10, 10, {400, 566, 96, 96}));
        data.LoadPictures(p, 0);
    }
    data.LoadPictures(1, 1);  // page 1 is shown
    CPrinterDevice device;
    UsePdf(device);
    StoppingProgress progress(INT_MAX);
    ASSERT_EQ(renderer.PrintPages(data, device, QRect(0, 0, 500, 707), 1, 2, "t", &progress), kPrintDone);
    EXPECT_NE(data.Pages()[1]->items.back()->picture, nullptr);
    EXPECT_EQ(data.Pages()[2]->items.back()->picture, nullptr);
    EXPECT_EQ(testsupport::readPdfInfo(QString::fromStdString(Pdf())).pages, 2);
}

// Where a point of a page (page units) lies on a sheet rastered at dpi.
QPoint OnSheet(const QRect& box, const CPrinterDevice& device, QPointF units, double dpi = 100)
{
    const double scale = dpi / device.DeviceCaps().dpiX;
    return QPoint(int((box.left() + box.width() * units.x() / 100) * scale),
                  int((box.top() + box.width() * units.y() / 100) * scale));
}

TEST_F(PlenarPrintTest, JpegPicturesPrintInTheirColours)
{
    // A JPEG of three components goes into the PDF as the file itself; a
    // CMYK one (Adobe's inverted CMYK of print-ready photos), which PDF
    // readers would show in inverted colours, as the pixels Qt decodes.
    QImage orange(64, 48, QImage::Format_RGB32);
    orange.fill(QColor(200, 120, 40));
    const struct {
        const char* what;
        QByteArray jpeg;
        bool kept;
    } cases[] = {
        {"three components", testsupport::encodedImage(orange, "JPEG"), true},
        {"four components, CMYK", QByteArray::fromStdString(plenartest::FixtureBytes("pictures/cmyk.jpg")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.jpeg.isEmpty());
        data.Pages().clear();
        MakePages(2);
        // Left and right halves in the boxes' halves: 10-50 and 50-90 across.
        plenartest::PutPicture(data, 1, c.jpeg.toStdString(), {10, 60, 80, 40});
        CPrinterDevice device;
        UsePdf(device);
        const QRect box = Box(device);
        StoppingProgress progress(INT_MAX);
        ASSERT_EQ(renderer.PrintPages(data, device, box, 1, 1, "t", &progress), kPrintDone);
        // pdfimages -list: page num type width height color comp bpc enc ...
        const QString list = testsupport::runTool("pdfimages", {"-list", QString::fromStdString(Pdf())});
        const QStringList rows = list.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(rows.size(), 3) << list.toStdString();
        const QStringList f = rows[2].simplified().split(u' ');
        ASSERT_GE(f.size(), 9);
        EXPECT_EQ(f[8] == "jpeg", c.kept) << list.toStdString();
        EXPECT_EQ(device.Job().LastDocument().contains(c.jpeg), c.kept);
        EXPECT_EQ(device.Job().LastDocument().contains("/DCTDecode"), c.kept);

        // Each half prints in the colour Qt decodes for it.
        const QImage decoded = QImage::fromData(c.jpeg);
        ASSERT_FALSE(decoded.isNull());
        const QImage sheet = testsupport::rasterPdfPage(QString::fromStdString(Pdf()), 1, 827, 1169, true);
        testsupport::savePng(sheet, std::string("plenar_print_jpeg_") + (c.kept ? "rgb" : "cmyk"));
        for (const double half : {0.25, 0.75}) {
            const QColor want = decoded.pixelColor(int(decoded.width() * half), decoded.height() / 2);
            const QColor got = sheet.pixelColor(OnSheet(box, device, QPointF(10 + 80 * half, 80)));
            SCOPED_TRACE(testing::Message() << "half at " << half << ": want " << want.name().toStdString()
                                            << ", printed " << got.name().toStdString());
            EXPECT_NEAR(got.red(), want.red(), 40);
            EXPECT_NEAR(got.green(), want.green(), 40);
            EXPECT_NEAR(got.blue(), want.blue(), 40);
        }
    }
}

// In monochrome a PDF file is grey on every page: a coloured cover and
// pages, a picture, a JPEG file and text in a tag's colour; in colour they
// keep their colours.
TEST_F(PlenarPrintTest, MonochromeFilesAreGreyOnEveryPage)
{
    MakePages(3);
    renderer.SetSettings(CollectionSettings{}.faces, 0xC0FFFF, 0xE0F0FF, 0, 20, 20, 20, 20);
    plenartest::PutPicture(data, 1, SolidBmp().toStdString(), {10, 60, 40, 30});
    QImage orange(64, 48, QImage::Format_RGB32);
    orange.fill(QColor(200, 120, 40));
    plenartest::PutPicture(data, 1, testsupport::encodedImage(orange, "JPEG").toStdString(), {50, 60, 40, 30});
    data.Pages()[2]->items.push_back(CPlenarData::NewTextItem("#!T:FF0000赤い#!B:00C000句", kSlotHaiku, 5, 20, 10));
    for (const int colour : {0, 1}) {
        SCOPED_TRACE(colour ? "colour" : "monochrome");
        CPrinterDevice device;
        UsePdf(device);
        ASSERT_EQ(device.SetSetting(kPrnColour, &colour), 0);
        ASSERT_EQ(device.ReadDeviceSettings(), 0);
        StoppingProgress progress(INT_MAX);
        ASSERT_EQ(renderer.PrintPages(data, device, Box(device), 0, 2, "t", &progress), kPrintDone);
        const std::vector<int> coloured = testsupport::colouredPixelsOfPages(QString::fromStdString(Pdf()));
        ASSERT_EQ(coloured.size(), 3u);
        for (size_t page = 0; page < coloured.size(); ++page) {
            if (colour) {
                EXPECT_GT(coloured[page], 0) << "page " << page;
            } else {
                EXPECT_EQ(coloured[page], 0) << "page " << page;
            }
        }
    }
    // Without the pages' colours, the picture and the tags are what is in
    // colour.
    renderer.SetSettings(CollectionSettings{}.faces, 0xFFFFFF, 0xFFFFFF, 0, 20, 20, 20, 20);
    CPrinterDevice device;
    UsePdf(device);
    StoppingProgress progress(INT_MAX);
    ASSERT_EQ(renderer.PrintPages(data, device, Box(device), 0, 2, "t", &progress), kPrintDone);
    const std::vector<int> coloured = testsupport::colouredPixelsOfPages(QString::fromStdString(Pdf()));
    EXPECT_EQ(coloured, (std::vector<int>{0, coloured.at(1), coloured.at(2)}));
    EXPECT_GT(coloured.at(1), 0);
    EXPECT_GT(coloured.at(2), 0);
}

TEST_F(PlenarPrintTest, HaloIsPrintedButTheTextLayerHoldsEachTextOnce)
{
    // Pages drawn with the white halo: a picture under two haiku, and a
    // text the writer coloured white. Each halo is white whatever was
    // drawn before it: the second haiku's comes after the first one's
    // black glyphs.
    MakePages(2);
    QImage sky(8, 8, QImage::Format_RGB32);
    sky.fill(QColor(90, 140, 210));
    const QByteArray bmp = testsupport::encodedImage(sky, "BMP");
    plenartest::PutPicture(data, 1, bmp.toStdString(), {0, 0, 100, 141.5});
    data.Pages()[1]->items.push_back(CPlenarData::NewTextItem("名月や池をめぐりて夜もすがら", kSlotHaiku, 5, 75, 10));
    data.Pages()[1]->items.push_back(CPlenarData::NewTextItem("#!T:FFFFFF雪の朝", kSlotHaiku, 5, 20, 10));
    CPrinterDevice device;
    UsePdf(device);
    const QRect box = Box(device);
    StoppingProgress progress(INT_MAX);
    ASSERT_EQ(renderer.PrintPages(data, device, box, 1, 1, "t", &progress), kPrintDone);
    const QString pdf = QString::fromStdString(Pdf());
    const QString text = testsupport::pdfText(pdf).remove(u'\n').remove(u' ');
    EXPECT_EQ(text.count(QString::fromUtf16(u"古池や蛙飛び込む水の音")), 1) << text.toStdString();
    EXPECT_EQ(text.count(QString::fromUtf16(u"名月や池をめぐりて夜もすがら")), 1) << text.toStdString();
    EXPECT_EQ(text.count(QString::fromUtf16(u"雪の朝")), 1) << text.toStdString();
    EXPECT_EQ(text.count(u'1'), 1) << text.toStdString();  // the page number

    // The halo is drawn: about as many white pixels along the glyphs of each
    // haiku as the view shows, on a sheet at 150 dpi.
    const QSize sheetSize(1240, 1754);
    const QImage sheet = testsupport::rasterPdfPage(pdf, 1, sheetSize.width(), sheetSize.height(), true);
    const QImage view = ViewOnSheet(1, box, sheetSize, 150.0 / device.DeviceCaps().dpiX);
    testsupport::savePng(sheet, "plenar_print_halo_pdf");
    testsupport::savePng(view, "plenar_print_halo_view");
    // In each haiku's column, away from the white text.
    for (const double left : {40.0, 67.0}) {
        SCOPED_TRACE(testing::Message() << "the column from " << left);
        const QRect column(OnSheet(box, device, QPointF(left, 5), 150),
                           OnSheet(box, device, QPointF(left + 20, 100), 150));
        auto whites = [&column](const QImage& image) {
            int n = 0;
            for (int y = column.top(); y <= column.bottom(); ++y)
                for (int x = column.left(); x <= column.right(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    n += std::min({c.red(), c.green(), c.blue()}) > 230;
                }
            return n;
        };
        const int inView = whites(view), printed = whites(sheet);
        // The sheet's anti-aliased edges leave about twice the view's count.
        EXPECT_GT(inView, 200);
        EXPECT_GT(printed, inView / 2);
        EXPECT_LT(printed, inView * 3);
    }
}

TEST_F(PlenarPrintTest, APageThatCannotBeDrawnFailsTheJobAndNothingIsDelivered)
{
    // Pages 0-2; on page 1 (the job's second) a picture over cairo's limit
    // of 32768 pixels a side, or a call the test seam draws over it.
    QImage wide(32768, 300, QImage::Format_RGB32);
    wide.fill(QColor(120, 0, 0));
    const QByteArray wideJpeg = testsupport::encodedImage(wide, "JPEG");
    const struct {
        const char* what;
        bool picture;
        std::function<void(QPainter&)> draw;
        bool delivered;
    } cases[] = {
        {"a 32768 x 300 picture is printed", true, nullptr, true},
        {"a transform cairo refuses (scale 1e160) fails the job", false,
         [](QPainter& p) {
             p.scale(1e160, 1e160);
             p.fillRect(QRectF(0, 0, 1, 1), Qt::black);
         },
         false},
        {"a singular transform (scale 0) draws nothing", false,
         [](QPainter& p) {
             p.scale(0, 0);
             p.fillRect(QRectF(0, 0, 1000, 1000), Qt::black);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui.messages.clear();
        data.Pages().clear();
        MakePages(3);
        if (c.picture) plenartest::PutPicture(data, 1, wideJpeg.toStdString(), {10, 60, 80, 40});
        dir.write("out.pdf", "the old file");
        CPrinterDevice device;
        UsePdf(device);
        const QRect box = Box(device);
        StoppingProgress progress(INT_MAX);
        int printed = 0;
        // The case's drawing on page 2 of the job.
        testsupport::PagesHanded over([&c](int page, QPainter& p) {
            if (page == 2 && c.draw) c.draw(p);
        });
        const int result = renderer.PrintPages(data, device, box, 0, 2, "t", &progress, &printed);
        if (!c.delivered) {
            EXPECT_EQ(result, kPrintNotStarted);
            EXPECT_EQ(printed, 1);
            EXPECT_EQ(over.pages, (std::vector<int>{1, 2}));  // the run ended at the failed page
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_EQ(ui.Last(), "印刷できませんでした");
            EXPECT_EQ(dir.read("out.pdf"), "the old file");
            continue;
        }
        EXPECT_EQ(result, kPrintDone);
        EXPECT_EQ(printed, 3);
        EXPECT_EQ(over.pages, (std::vector<int>{1, 2, 3}));
        EXPECT_TRUE(ui.messages.empty());
        const QString pdf = QString::fromStdString(Pdf());
        ASSERT_EQ(testsupport::readPdfInfo(pdf).pages, 3);
        // The picture on its page only.
        const QPoint middle = OnSheet(box, device, QPointF(50, 80));
        for (int page : {2, 3}) {
            const QImage sheet = testsupport::rasterPdfPage(pdf, page, 827, 1169);
            if (c.picture) testsupport::savePng(sheet, "plenar_print_wide_picture_page" + std::to_string(page));
            const bool ink = qGray(sheet.pixel(middle)) < 96;
            EXPECT_EQ(ink, c.picture && page == 2) << "page " << page;
        }
    }
}

TEST_F(PlenarPrintTest, PrintDialogOffersThePrintersAndCountsPagesFromTheCover)
{
    CPrinterDevice device;
    CPlenarPrintDlg dialog(nullptr, device, 9, &ui);
    dialog.show();
    testsupport::processEvents();
    testsupport::saveGrab(&dialog, "plenar_print_dialog");
    // The printer object's list: the queues, then "PDF ファイル".
    ASSERT_FALSE(dialog.Printers().empty());
    EXPECT_EQ(dialog.Printers().back(), "PDF ファイル");
    EXPECT_EQ(dialog.PrinterCombo()->count(), static_cast<int>(dialog.Printers().size()));
    auto* group = dialog.findChild<QGroupBox*>(QStringLiteral("range"));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->title(), qFromCp932("印刷範囲 （表紙は０ページになります）"));
    EXPECT_TRUE(dialog.RangeButton()->isChecked());
    EXPECT_EQ(dialog.FromBox()->minimum(), 0);
    EXPECT_EQ(dialog.ToBox()->maximum(), 9);
    EXPECT_EQ(dialog.FromBox()->value(), 0);
    EXPECT_EQ(dialog.ToBox()->value(), 9);
    EXPECT_FALSE(dialog.CopiesBox()->isEnabled());
    EXPECT_EQ(dialog.CopiesBox()->value(), 1);

    const struct {
        QRadioButton* button;
        int from, to;
        PrintChoice::Range range;
    } cases[] = {
        {dialog.RangeButton(), 3, 9, PrintChoice::PageRange},
        {dialog.SpreadButton(), 3, 9, PrintChoice::ShownSpread},
        {dialog.AllButton(), 3, 9, PrintChoice::AllPages},
    };
    for (const auto& c : cases) {
        dialog.FromBox()->setValue(c.from);
        dialog.ToBox()->setValue(c.to);
        c.button->setChecked(true);
        const PrintChoice choice = dialog.Choice();
        EXPECT_EQ(choice.range, c.range);
        if (c.range == PrintChoice::PageRange) {
            EXPECT_EQ(choice.from, c.from);
            EXPECT_EQ(choice.to, c.to);
        }
    }
    // A number above the last page is not taken.
    dialog.ToBox()->setValue(40);
    EXPECT_EQ(dialog.ToBox()->value(), 9);

    // Choosing "PDF ファイル" selects it on the device.
    dialog.PrinterCombo()->setCurrentIndex(dialog.PrinterCombo()->count() - 1);
    EXPECT_EQ(device.PrinterName(), QStringLiteral(u"PDF ファイル"));
    // Its properties are drawn in the collection programs' dialog font.
    std::string propertiesFont;
    testsupport::onNextModal<CPrinterPropertiesDlg>([&](CPrinterPropertiesDlg* d) {
        propertiesFont = d->PaperCombo()->font().toString().toStdString();
        testsupport::saveGrab(d, "plenar_printer_properties");
        d->reject();
    });
    dialog.PropertiesButton()->click();
    EXPECT_EQ(propertiesFont, PlenarDialogFont().toString().toStdString());
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(ui.messages.empty());
}

// Every text of the print dialog, and of the properties it opens, shows
// whole in its control at the collection programs' dialog font, inside the
// dialog and clear of its neighbours.
TEST_F(PlenarPrintTest, PrintDialogAndItsPropertiesShowEveryTextWhole)
{
    CPrinterDevice device;
    CPlenarPrintDlg dialog(nullptr, device, 9, &ui);
    dialog.PrinterCombo()->setCurrentIndex(dialog.PrinterCombo()->count() - 1);
    int texts = 0;
    EXPECT_EQ(testsupport::textsNotWhole(&dialog, &texts), std::vector<std::string>{});
    EXPECT_GE(texts, 14);
    std::vector<std::string> propertiesFaults{"not opened"};
    testsupport::onNextModal<CPrinterPropertiesDlg>([&](CPrinterPropertiesDlg* d) {
        propertiesFaults = testsupport::textsNotWhole(d);
        d->reject();
    });
    dialog.PropertiesButton()->click();
    EXPECT_EQ(propertiesFaults, std::vector<std::string>{});
    dialog.show();
    testsupport::processEvents();
    EXPECT_FALSE(testsupport::saveGrab(&dialog, "plenar_print_dialog_texts").empty());
}

// OK on the print dialog keeps the paper, orientation and colour chosen
// under プロパティ for the printer still chosen, and refuses it once it is
// gone, with the properties chosen or without.
TEST_F(PlenarPrintTest, PrintDialogKeepsThePropertiesAndRefusesAGoneQueue)
{
    const QString gone = QStringLiteral("plenar-gone-%1").arg(QCoreApplication::applicationPid());
    const struct {
        const char* what;
        QString queue;
        bool choose;  // プロパティ: A3 横 モノクロ
        bool remove;  // the queue is removed before OK
        bool accepted;
    } cases[] = {
        {"the PDF-file destination keeps them", QString::fromUtf16(printq::kPdfFileDestination), true, false, true},
        {"a CUPS queue keeps them", gone, true, false, true},
        {"a CUPS queue gone after the properties", gone, true, true, false},
        {"a CUPS queue gone, nothing chosen", gone, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool cups = c.queue == gone;
        if (cups) {
            if (kTestQueue.empty()) {
                std::printf("skipped without a CUPS test queue: %s\n", c.what);
                continue;
            }
            int code = -1;
            testsupport::runTool("lpadmin", {"-p", gone, "-E", "-v", "cups-pdf:/" + QString::fromStdString(kTestQueue),
                                             "-P", "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"},
                                 &code);
            ASSERT_EQ(code, 0);
        }
        ui.messages.clear();
        CPrinterDevice device;
        CPlenarPrintDlg dialog(nullptr, device, 9, &ui);
        const auto& names = dialog.Printers();
        const auto at = std::find(names.begin(), names.end(), qToCp932(c.queue));
        ASSERT_NE(at, names.end());
        dialog.PrinterCombo()->setCurrentIndex(static_cast<int>(at - names.begin()));
        ASSERT_EQ(device.PrinterName(), c.queue);
        const int defaultPaper = device.GetSetting(kPrnPaper);
        if (c.choose) {
            testsupport::onNextModal<CPrinterPropertiesDlg>([](CPrinterPropertiesDlg* p) {
                p->PaperCombo()->setCurrentIndex(4);
                p->LandscapeButton()->setChecked(true);
                p->MonochromeButton()->setChecked(true);
                p->accept();
            });
            dialog.PropertiesButton()->click();
        }
        if (c.remove) testsupport::runTool("lpadmin", {"-x", gone});
        dialog.accept();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(ui.messages.empty());
            EXPECT_EQ(device.GetSetting(kPrnPaper), 4);
            EXPECT_EQ(device.GetSetting(kPrnOrientation), 1);
            EXPECT_EQ(device.GetSetting(kPrnColour), 0);
            EXPECT_NE(defaultPaper, 4);
        } else {
            EXPECT_EQ(ui.messages.size(), 1u);
            EXPECT_EQ(ui.Last(), "このプリンタは使用できません");
        }
        if (cups && !c.remove) testsupport::runTool("lpadmin", {"-x", gone});
    }
}

// Answers the print dialog once it is up: the last printer ("PDF ファイル")
// and OK, or Cancel.
void AnswerPrintDialog(bool ok, bool* seen)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, ok, seen] {
        auto* d = qobject_cast<CPlenarPrintDlg*>(QApplication::activeModalWidget());
        if (!d) return;
        timer->stop();
        timer->deleteLater();
        *seen = true;
        d->PrinterCombo()->setCurrentIndex(d->PrinterCombo()->count() - 1);
        if (ok)
            d->accept();
        else
            d->reject();
    });
    timer->start();
}

TEST_F(PlenarPrintTest, PrintRefusesMarginsThatLeaveNoRoomAndACancelPrintsNothing)
{
    MakePages(3);
    const struct {
        const char* what;
        int left, right;
        bool ok;
        const char* message;
    } cases[] = {
        {"120 mm left and right on A4", 120, 120, true, "印刷時の余白が大きすぎます"},
        {"the dialog cancelled", 20, 20, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui.messages.clear();
        renderer.SetSettings(CollectionSettings{}.faces, 0xFFFFFF, 0xFFFFFF, 0, c.left, 20, c.right, 20);
        bool seen = false;
        AnswerPrintDialog(c.ok, &seen);
        renderer.Print(data, 2, "秋の句集", nullptr);
        EXPECT_TRUE(seen);
        EXPECT_FALSE(renderer.IsPrinting());
        if (*c.message) {
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_EQ(ui.Last(), c.message);
        } else {
            EXPECT_TRUE(ui.messages.empty());
        }
    }
}

TEST_F(PlenarPrintTest, CupsQueuePrintsTheCollection)
{
    if (kTestQueue.empty()) GTEST_SKIP() << "no CUPS test queue (scripts/cups-test-server.sh starts one)";
    MakePages(4);
    CPrinterDevice device;
    ASSERT_EQ(device.SelectPrinter(kTestQueue.c_str()), 0);
    const int a4 = 2;
    device.SetSetting(kPrnPaper, &a4);
    ASSERT_EQ(device.ReadDeviceSettings(), 0);
    const QRect box = Box(device);
    const QString title = QStringLiteral("plenar-test-%1").arg(QCoreApplication::applicationPid());
    StoppingProgress progress(INT_MAX);
    ASSERT_EQ(renderer.PrintPages(data, device, box, 1, 3, title.toStdString(), &progress), kPrintDone);
    EXPECT_TRUE(ui.messages.empty());

    const QString pdf = testsupport::waitForPrinterOutput(title);
    ASSERT_FALSE(pdf.isEmpty()) << "cups-pdf wrote no file for " << title.toStdString();
    const testsupport::PdfInfo info = testsupport::readPdfInfo(pdf);
    EXPECT_EQ(info.pages, 3);
    EXPECT_NEAR(info.widthPt, 595.3, 2.0);
    EXPECT_NEAR(info.heightPt, 841.9, 2.0);
    // The queue's printable corner is the painter's origin: the box sits
    // that much further in on the sheet.
    const printq::DeviceCaps& caps = device.DeviceCaps();
    const double scale = 100.0 / caps.dpiX;
    const QSize sheetSize(827, 1169);
    const QImage sheet = testsupport::rasterPdfPage(pdf, 1, sheetSize.width(), sheetSize.height());
    const QImage view = ViewOnSheet(1, box.translated(caps.offsetX, caps.offsetY), sheetSize, scale);
    testsupport::savePng(sheet, "plenar_print_cups_page1");
    EXPECT_LT(testsupport::inkMismatchNear(sheet, view, 1), 0.0002);
    QFile::remove(pdf);
}

}  // namespace
