// Collection printing: the page box inside the margins (the printer of the
// worked example, margins larger than the sheet, margins inside the
// unprintable edge, a wide printable area), the pages each print choice
// sends, the print dialog as a collection uses it, and real PDF files
// checked with poppler: page count and size, a printed page against the
// view's image of it, a stop after page 2, and the pictures of printed pages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QGroupBox>
#include <QImage>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRadioButton>
#include <QSpinBox>
#include <climits>

#include "PlenarTestSupport.h"
#include "collection/PlenarPage.h"
#include "collection/PlenarPrint.h"
#include "collection/PrintWaitDlg.h"
#include "collection/QtPicture.h"
#include "platform/text/qt/QtText.h"
#include "support/TempDir.h"
#include "support/qt/GuiTestBase.h"

namespace {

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
    void UsePdf(QPrinter& printer) const
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(Pdf()));
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    }
    QString Run(const QString& program, const QStringList& args) const
    {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    int PdfPages() const
    {
        const QString info = Run(QStringLiteral("pdfinfo"), {QString::fromStdString(Pdf())});
        for (const QString& line : info.split(u'\n'))
            if (line.startsWith(QStringLiteral("Pages:"))) return line.mid(6).trimmed().toInt();
        return -1;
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

QRect InkBox(const QImage& img, QRect area)
{
    area = area.intersected(img.rect());
    int l = INT_MAX, t = INT_MAX, r = -1, b = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(img.pixel(x, y)) < 100) {
                l = std::min(l, x);
                t = std::min(t, y);
                r = std::max(r, x);
                b = std::max(b, y);
            }
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

TEST_F(PlenarPrintTest, PdfPageMatchesTheViewOfThePage)
{
    MakePages(3);
    renderer.SetSettings(CollectionSettings{}.faces, 0xFFFFFF, 0xFFFFFF, 0, 20, 20, 20, 20);
    QPrinter printer(QPrinter::HighResolution);
    UsePdf(printer);
    QRect box;
    ASSERT_TRUE(PrintPageBox(MeasurePrinter(printer), renderer.Margins(), &box));
    StoppingProgress progress(INT_MAX);
    int printed = 0;
    ASSERT_EQ(renderer.PrintPages(data, printer, box, 0, 2, progress, &printed), kPrintDone);
    EXPECT_EQ(printed, 3);
    EXPECT_EQ(progress.Progress(), qFromCp932("3/3枚"));
    EXPECT_EQ(PdfPages(), 3);
    const QString info = Run(QStringLiteral("pdfinfo"), {QString::fromStdString(Pdf())});
    EXPECT_TRUE(info.contains(QStringLiteral("595 x 842 pts (A4)")))
        << info.toStdString();  // A4 in points

    // Page 1 at 100 dpi against the renderer's image of the same box.
    const QString stem = QString::fromStdString(dir.path() + "/p");
    Run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-f"),
                                     QStringLiteral("2"), QStringLiteral("-l"), QStringLiteral("2"),
                                     QStringLiteral("-png"), QString::fromStdString(Pdf()), stem});
    QImage sheet(stem + QStringLiteral("-2.png"));
    if (sheet.isNull()) sheet.load(stem + QStringLiteral("-02.png"));
    ASSERT_FALSE(sheet.isNull());
    sheet = sheet.convertToFormat(QImage::Format_RGB32);
    const double scale = 100.0 / printer.resolution();
    const QRect box100(static_cast<int>(box.left() * scale), static_cast<int>(box.top() * scale),
                       static_cast<int>(box.width() * scale), static_cast<int>(box.height() * scale));
    QImage view(box100.size(), QImage::Format_RGB32);
    view.fill(Qt::white);
    {
        QPainter p(&view);
        renderer.RenderPage(data.Pages(), 1, &p, QRect(QPoint(0, 0), box100.size()));
    }
    testsupport::savePng(view, "plenar_print_view_page1");
    testsupport::savePng(sheet, "plenar_print_pdf_page1");
    const QRect inSheet = InkBox(sheet, sheet.rect()).translated(-box100.topLeft());
    const QRect inView = InkBox(view, view.rect());
    ASSERT_TRUE(inSheet.isValid());
    ASSERT_TRUE(inView.isValid());
    EXPECT_LE(std::abs(inSheet.left() - inView.left()), 3);
    EXPECT_LE(std::abs(inSheet.top() - inView.top()), 3);
    EXPECT_LE(std::abs(inSheet.right() - inView.right()), 3);
    EXPECT_LE(std::abs(inSheet.bottom() - inView.bottom()), 3);
}

TEST_F(PlenarPrintTest, StopAfterPageTwoEndsTheDocument)
{
    MakePages(10);
    QPrinter printer(QPrinter::ScreenResolution);
    UsePdf(printer);
    StoppingProgress progress(3);  // stopped while page 2 prints
    int printed = 0;
    EXPECT_EQ(renderer.PrintPages(data, printer, QRect(0, 0, 500, 707), 0, 9, progress, &printed),
              kPrintDone);
    EXPECT_EQ(printed, 3);
    EXPECT_EQ(progress.Progress(), qFromCp932("3/10枚"));
    EXPECT_EQ(PdfPages(), 3);
    EXPECT_FALSE(renderer.IsPrinting());

    // Stopped before the first page: no job at all.
    std::remove(Pdf().c_str());
    StoppingProgress early(0);
    EXPECT_EQ(renderer.PrintPages(data, printer, QRect(0, 0, 500, 707), 0, 9, early, &printed),
              kPrintDone);
    EXPECT_EQ(printed, 0);
    EXPECT_FALSE(testsupport::TempDir().exists("out.pdf"));
}

TEST_F(PlenarPrintTest, RefusedJobIsReported)
{
    MakePages(2);
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(dir.path() + "/no/such/folder/out.pdf"));
    StoppingProgress progress(INT_MAX);
    EXPECT_EQ(renderer.PrintPages(data, printer, QRect(0, 0, 500, 707), 0, 1, progress),
              kPrintNotStarted);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.Last(), "印刷できませんでした");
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
        auto block = std::make_unique<char[]>(static_cast<size_t>(bmp.size()) + 1);
        std::memcpy(block.get(), bmp.constData(), static_cast<size_t>(bmp.size()));
        data.Pages()[static_cast<size_t>(p)]->items.push_back(
            data.NewPictureItem(std::move(block), bmp.size(), 10, 10, {400, 566, 96, 96}));
        data.LoadPictures(p, 0);
    }
    data.LoadPictures(1, 1);  // page 1 is shown
    QPrinter printer(QPrinter::ScreenResolution);
    UsePdf(printer);
    StoppingProgress progress(INT_MAX);
    ASSERT_EQ(renderer.PrintPages(data, printer, QRect(0, 0, 500, 707), 1, 2, progress), kPrintDone);
    EXPECT_NE(data.Pages()[1]->items.back()->picture, nullptr);
    EXPECT_EQ(data.Pages()[2]->items.back()->picture, nullptr);
    EXPECT_EQ(PdfPages(), 2);
}

TEST_F(PlenarPrintTest, PrintDialogCountsPagesFromTheCover)
{
    QPrinter printer(QPrinter::HighResolution);
    UsePdf(printer);
    QPrintDialog dialog(&printer);
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintSelection |
                      QAbstractPrintDialog::PrintToFile);
    AdaptPrintDialog(dialog, 9);
    dialog.show();
    testsupport::processEvents();
    auto* group = dialog.findChild<QGroupBox*>(QStringLiteral("gbPrintRange"));
    auto* from = dialog.findChild<QSpinBox*>(QStringLiteral("from"));
    auto* to = dialog.findChild<QSpinBox*>(QStringLiteral("to"));
    auto* copies = dialog.findChild<QSpinBox*>(QStringLiteral("copies"));
    ASSERT_TRUE(group && from && to && copies);
    EXPECT_EQ(group->title(), qFromCp932("印刷範囲 （表紙は０ページになります）"));
    EXPECT_EQ(from->minimum(), 0);
    EXPECT_EQ(to->maximum(), 9);
    EXPECT_EQ(from->value(), 0);
    EXPECT_EQ(to->value(), 9);
    EXPECT_FALSE(copies->isEnabled());

    dialog.findChild<QRadioButton*>(QStringLiteral("printRange"))->setChecked(true);
    from->setValue(3);
    PrintChoice c = ReadPrintChoice(dialog);
    EXPECT_EQ(c.range, PrintChoice::PageRange);
    EXPECT_EQ(c.from, 3);
    EXPECT_EQ(c.to, 9);
    dialog.findChild<QRadioButton*>(QStringLiteral("printSelection"))->setChecked(true);
    EXPECT_EQ(ReadPrintChoice(dialog).range, PrintChoice::ShownSpread);
    dialog.findChild<QRadioButton*>(QStringLiteral("printAll"))->setChecked(true);
    EXPECT_EQ(ReadPrintChoice(dialog).range, PrintChoice::AllPages);
    dialog.reject();
}

}  // namespace
