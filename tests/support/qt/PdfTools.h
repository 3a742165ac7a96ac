// Printed output checked against independent tools: poppler's pdfinfo,
// pdftotext and pdftoppm on a PDF file, and the private CUPS server of
// scripts/cups-test-server.sh with its cups-pdf queue.
#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace testsupport {

// Runs a program with arguments (no shell) and returns its standard output;
// *exitCode gets its exit code, -1 when it did not end normally.
QString runTool(const QString& program, const QStringList& args, int* exitCode = nullptr);

struct PdfInfo {
    int pages = 0;
    double widthPt = 0, heightPt = 0;  // the first page
    QString creator;
};
PdfInfo readPdfInfo(const QString& pdf);

// The text of the document as pdftotext reads it (UTF-8 output), in the
// order it is drawn in (pdftotext -raw), so that a vertical column comes out
// whole, one character a line, instead of merged line by line with the
// columns beside it.
QString pdfText(const QString& pdf);

// One word of pdftotext -bbox, in points from the page's top-left corner.
struct PdfWord {
    QString text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};
// The words of one page (1-based), as the PDF's text map gives them.
std::vector<PdfWord> pdfWords(const QString& pdf, int page);

// The fonts pdffonts lists: name and whether it is embedded.
struct PdfFont {
    QString name;
    bool embedded = false;
};
std::vector<PdfFont> pdfFonts(const QString& pdf);

// Page `page` (1-based) rastered to exactly w x h grey pixels, or RGB32
// ones in colour.
QImage rasterPdfPage(const QString& pdf, int page, int w, int h, bool colour = false);

// The image as a file of that format ("JPEG", "BMP", ...) would hold it,
// at the writer's default quality or the one given; a failure is a test
// failure and gives an empty array.
QByteArray encodedImage(const QImage& image, const char* format, int quality = -1);

// How many pixels of the image are dark (grey below 128): ink on paper.
int darkPixels(const QImage& image);

// How many pixels of the image (of area, when given) are not grey: their
// red, green and blue not all the same.
int colouredPixels(const QImage& image, const QRect& area = QRect());
// The same for each page of the document rastered in colour at dpi: one
// count a page (empty when poppler reads no page).
std::vector<int> colouredPixelsOfPages(const QString& pdf, int dpi = 30);

// Share of pixels whose dark/light (below 128 or not) differs between two
// images of one size; 1 when the sizes differ.
double inkMismatch(const QImage& a, const QImage& b);
// The same, forgiving a shift of up to radius pixels: a pixel counts only
// when no pixel of the other image within radius has its dark/light.
double inkMismatchNear(const QImage& a, const QImage& b, int radius);

// The cups-pdf queue of the test server ("" when none is running, with the
// reason printed). Points libcups at the server's socket when its known
// folder holds one and the environment names no queue.
std::string testPrinterQueue();
// The PDF that cups-pdf writes for a job whose title begins with prefix,
// once poppler can read it; "" when none arrives within a minute.
QString waitForPrinterOutput(const QString& prefix);
// An attribute the test server keeps for the last job of that title on the
// queue: a keyword as it stands, an enum or integer as its number ("" when
// it knows no such job or the job has none).
std::string printerJobAttribute(const std::string& queue, const QString& title, const char* attribute);
// How many jobs of that title the test server knows on the queue, done or
// not (jobs other tests print beside it do not count).
int printerJobCount(const std::string& queue, const QString& title);

}  // namespace testsupport
