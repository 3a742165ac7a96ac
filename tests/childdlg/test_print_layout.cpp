// The print layout: items and their order, character size, lines per page,
// corrections, pagination, page numbers, and pages printed to a PDF file.
#include "childdlg/PrintLayout.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <filesystem>
#include <string>
#include <vector>

#include "data/Settings.h"
#include "dib/PrinterDevice.h"
#include "support/TempDir.h"
#include "support/qt/GuiTestBase.h"

using testsupport::GuiTestBase;
using testsupport::TempDir;

namespace {

// A4 portrait at 10 px/mm, printable area 1700 x 2300 at (200, 200).
PageMetrics A4(int w = 1700, int h = 2300)
{
    // The sheet stays 210 x 297 mm at 2100 x 2970 px whatever the arguments; w and h shrink just
    // the printable area, which is how later cases model narrow pages or margins that leave
    // nothing to print on.
    PageMetrics m;
    m.paperWidthMm = 210;
    m.paperHeightMm = 297;
    m.physicalWidth = 2100;
    m.physicalHeight = 2970;
    m.printLeft = 200;
    m.printTop = 200;
    m.printWidth = w;
    m.printHeight = h;
    return m;
}

// Every row's haiku has 17 characters and its author 5.
bool FixedTexts(int, int code, std::string* out)
{
    // The literals are double-byte CP932, so the haiku measures 17 characters and 34 bytes, the
    // author 5 and 10. Layout sums that count bytes and those that count characters both rest on
    // these figures. Other codes leave the text untouched but still return true.
    if (code == 0) *out = "ふるいけやかわずとびこむみずのお";  // 16
    if (code == 0) *out += "と";
    if (code == 3) *out = "松尾太郎丸";
    return true;
}

// Both caption lines are switched off so that the first page holds as many haiku as the others.
// The direction is left at its default; horizontal cases set it to 0 themselves.
PrintSettings Vertical(int author)
{
    PrintSettings s;
    s.check[2] = author;
    s.caption[0] = s.caption[1] = 0;
    return s;
}

// Checks are indexed by item and the order by column, and the results are item codes: check[2]
// yields code 3. An entry of a gathering is a pair whose second code is the first plus 16, such as
// 64 and 80, and the two stay side by side.
TEST(PrintLayout, ItemsFollowTheColumnOrderAndPairEntries)
{
    PrintSettings s;
    for (int& c : s.check) c = 1;
    const std::vector<int> all = CPrintLayout::BuildItems(s, DefaultColumnOrder());
    const std::vector<int> want = {0, 2, 3, 4, 5, 6, 9, 64, 80, 65, 81, 66, 82, 67, 83, 68, 84};
    EXPECT_EQ(all, want);  // all 17 selectable items are printed

    PrintSettings few;
    few.check[2] = few.check[7] = 1;  // author, gathering
    // Column 8 gives the pair 64, 80, column 3 the author and column 1 the haiku text; columns 0
    // and 13 add nothing here. The result keeps the sequence of the order passed in, so the haiku
    // comes last.
    EXPECT_EQ(CPrintLayout::BuildItems(few, {0, 8, 3, 1, 13}), (std::vector<int>{64, 80, 3, 0}));
    // The haiku text is printed even from an order that lacks its column.
    EXPECT_EQ(CPrintLayout::BuildItems(few, {3}), (std::vector<int>{0, 3}));
}

// Widths are maxima over the rows, taken separately for characters and bytes. "ab\r\nc" counts 3
// and 3 once its line break is left out, "あいx" counts 3 and 5, and row 2 is passed over because
// its callback returns false.
TEST(PrintLayout, MeasuresWidestTextWithoutLineBreaks)
{
    CPrintLayout lay;
    const auto text = [](int row, int, std::string* out) {
        if (row == 2) return false;
        *out = row == 0 ? "ab\r\nc" : "あいx";
        return true;
    };
    lay.Measure({0, 9}, 3, text);
    ASSERT_EQ(lay.Items().size(), 2u);
    EXPECT_EQ(lay.Items()[0].chars, 3);
    EXPECT_EQ(lay.Items()[0].bytes, 5);
    // Empty texts still count one cell.
    lay.Measure({9}, 1, [](int, int, std::string*) { return true; });
    // The callback returns true without writing anything, so the text is empty and the width comes
    // from the minimum of one.
    EXPECT_EQ(lay.Items()[0].chars, 1);
}

// The 23 units are 17 + 5 characters and one unit of gap. 2300 / 23 gives 100 px, so the author's
// box starts at 200 + 1800 = 2000, is 500 high and ends at 2500, exactly the bottom of the
// printable area.
TEST(PrintLayout, CandidateSizeAndBoxes)
{
    // Vertical, haiku (17) and author (5): s0 = height / 23 and the author's
    // box starts 18/23 down the column.
    CPrintLayout lay;
    PrintSettings s = Vertical(1);
    // With no fixed count, the lines per page follow from the character size: a 100 px column plus
    // a 50 px gap goes 11 times into 1700.
    s.fixedCount = 0;
    // One row makes one page, so a last page of 1 needs no correction and Paginate can return 0.
    s.page[1] = 1;
    ASSERT_EQ(lay.Paginate(&s, A4(), 1, DefaultColumnOrder(), FixedTexts, nullptr), 0);
    EXPECT_EQ(lay.CandidateSize(), 2300 / 23);
    ASSERT_EQ(lay.Boxes().size(), 2u);
    EXPECT_EQ(lay.Boxes()[1].y, 200 + 18 * 2300 / 23);
    EXPECT_EQ(lay.Boxes()[1].height, 5 * 2300 / 23);
    EXPECT_EQ(lay.CharSize(), 100);
    EXPECT_EQ(lay.LinesPerPage(), 1700 / (100 + 50));

    // Horizontal lines are measured across the 1700 px width. A byte is half a character cell,
    // hence the factor 2: 3400 / 46 gives 73, and the character count gives 1700 / 23, also 73.
    // The long caption outweighs the 44 bytes of the items, so the size drops to 3400 / 62 = 54.
    struct Case {
        int alignH, caption;
        int s0;
    } cases[] = {
        {0, 0, 2 * 1700 / (34 + 10 + 2)},  // bytes: 34 + 10, one gap of 2 units
        {3, 0, 1700 / (17 + 5 + 1)},       // characters, one gap of one unit
        {0, 1, 2 * 1700 / (60 + 2)},       // a 60-byte caption raises L
    };
    for (const Case& c : cases) {
        PrintSettings h = Vertical(1);
        h.direction = 0;
        h.alignH = c.alignH;
        h.caption[0] = c.caption;
        h.caption1 = std::string(60, 'x');
        CPrintLayout l;
        l.Paginate(&h, A4(), 1, DefaultColumnOrder(), FixedTexts, nullptr);
        EXPECT_EQ(l.CandidateSize(), c.s0) << c.alignH << c.caption;
    }
}

// The caption costs the first page three lines, so 20 a page leaves room for 17 haiku there. 45
// rows then split into 17, 20 and 8, with page 3 starting at row 37 counted from zero. 17 rows
// still fit on one page and 18 need a second.
TEST(PrintLayout, Pagination)
{
    struct Case {
        int rows, perPage, caption;
        int pages, firstPageHaiku, startOfPage3;
    } cases[] = {
        {45, 20, 1, 3, 17, 37},
        {45, 20, 0, 3, 20, 40},
        {40, 20, 0, 2, 20, -1},
        {1, 20, 0, 1, 1, -1},
        {17, 20, 1, 1, 17, -1},
        {18, 20, 1, 2, 17, -1},
    };
    for (const Case& c : cases) {
        CPrintLayout lay;
        PrintSettings s = Vertical(0);
        s.count = c.perPage;
        s.spacing = 0;
        s.caption[0] = c.caption;
        // Code 2 means no layout was possible. Both 0 and 1 are accepted, since correcting the
        // page range also returns 1 and does not matter here.
        ASSERT_NE(lay.Paginate(&s, A4(), c.rows, DefaultColumnOrder(), FixedTexts, nullptr), 2);
        EXPECT_EQ(lay.PageCount(), c.pages) << c.rows;
        // With a single page there is no second start to read, so the row count stands for the
        // haiku on page 1. PageStart gives -1 for a page past the last.
        const int page2 = lay.PageCount() > 1 ? lay.PageStart(2) : c.rows;
        EXPECT_EQ(page2, c.firstPageHaiku) << c.rows;
        EXPECT_EQ(lay.PageStart(3), c.startOfPage3) << c.rows;
    }
}

// 45 rows without captions make three pages. The corrected range is written back into the settings
// passed in: 9999 becomes 3, 0 becomes 1, and a reversed 3 to 2 is swapped. The return value is 1
// when something was corrected, 0 when the range was already good.
TEST(PrintLayout, PageRangeCorrections)
{
    struct Case {
        int first, last;
        int wantFirst, wantLast;
        const char* message;
    } cases[] = {
        {1, 9999, 1, 3, "終了ページを最後のページに補正しました。\n"},
        {0, 2, 1, 2, "開始ページを１に補正しました。\n"},
        {3, 2, 2, 3, "開始ページと終了ページを補正しました。\n"},
        {2, 3, 2, 3, ""},
    };
    for (const Case& c : cases) {
        CPrintLayout lay;
        PrintSettings s = Vertical(0);
        s.page[0] = c.first;
        s.page[1] = c.last;
        std::string msg;
        const int r = lay.Paginate(&s, A4(), 45, DefaultColumnOrder(), FixedTexts, &msg);
        EXPECT_EQ(r, *c.message ? 1 : 0);
        EXPECT_EQ(s.page[0], c.wantFirst);
        EXPECT_EQ(s.page[1], c.wantLast);
        EXPECT_EQ(msg, c.message);
    }
}

// Foot 1 counts from the first page printed, so with a start at page 3, page 5 is numbered 5 - 3 +
// 1 = 3. Foot 2 uses the page's own number, and foot 0 gives 0, meaning no number.
TEST(PrintLayout, PageNumbers)
{
    PrintSettings s;
    s.page[0] = 3;
    s.foot = 1;
    EXPECT_EQ(CPrintLayout::PageNumber(s, 3), 1);
    EXPECT_EQ(CPrintLayout::PageNumber(s, 5), 3);
    s.foot = 2;
    EXPECT_EQ(CPrintLayout::PageNumber(s, 3), 3);
    s.foot = 0;
    EXPECT_EQ(CPrintLayout::PageNumber(s, 3), 0);
}

TEST(PrintLayout, SpacingClearedAndImpossibleLayouts)
{
    // 20 columns in 100 px leave 5 px each: a 5 mm gap (50 px) is cleared.
    for (int alignH : {0, 3}) {
        CPrintLayout lay;
        PrintSettings s = Vertical(0);
        s.alignH = alignH;
        s.count = 20;
        std::string msg;
        EXPECT_EQ(lay.Paginate(&s, A4(100, 2300), 20, DefaultColumnOrder(), FixedTexts, &msg), 1);
        // The correction reaches both the caller's settings and the layout's own gap. Without the
        // gap, the 5 px a column still allow a character of 4 px once sizes are rounded to even,
        // so the page is printable and the result is 1, not 2.
        EXPECT_EQ(s.spacing, 0);
        EXPECT_EQ(lay.Gap(), 0);
        EXPECT_GE(lay.CharSize(), 4);
        EXPECT_NE(msg.find("行間の値をクリアしました"), std::string::npos) << alignH;
    }
    // 20 lines in 60 px leave 3 px a line, and 23 units in 60 px leave 2 px a character, both too
    // small to lay out. An empty printable area is reported as such even when just its height is
    // zero.
    struct Case {
        PageMetrics page;
        int count, fixed;
        const char* starts;
    } cases[] = {
        {A4(0, 0), 20, 1, "印刷できる範囲がありません"},  // margins fill the sheet
        {A4(1700, 0), 20, 0, "印刷できる範囲がありません"},
        {A4(60, 2300), 20, 1, "１ページの行数が多すぎる"},
        {A4(1700, 60), 20, 1, "１行の文字数が多すぎる"},
        {A4(1700, 60), 20, 0, "１行の文字数が多すぎる"},
    };
    for (const Case& c : cases) {
        CPrintLayout lay;
        PrintSettings s = Vertical(1);
        s.count = c.count;
        s.fixedCount = c.fixed;
        // The text put in beforehand shows that a failure replaces the message instead of adding
        // to it: the search from position 0 matches just at the very beginning.
        std::string msg = "earlier\n";
        EXPECT_EQ(lay.Paginate(&s, c.page, 5, DefaultColumnOrder(), FixedTexts, &msg), 2);
        EXPECT_EQ(msg.rfind(c.starts, 0), 0u) << c.starts;
        EXPECT_EQ(lay.PageCount(), 0);
    }
}

// Margins run top, bottom, then the two sides. Values below the device's offsets are raised to
// them, 5 mm for the top and 4 mm for a side. Pairs that use up the sheet, such as 150 + 150
// against 297 or 120 + 100 against 210, both fall back to 10. A header or footer needs 15 on its
// own edge.
TEST(PrintSettingsCorrections, Table)
{
    PageMetrics a4 = A4();
    a4.offsetXMm = 4;
    a4.offsetYMm = 5;
    struct Case {
        int margin[4];
        int head, foot, caption, fixed, count;
        int want[4];
        int wantFixed, wantCount;
        const char* first;  // first text reported, "" none
    } cases[] = {
        {{20, 20, 20, 20}, 1, 2, 0, 1, 20, {20, 20, 20, 20}, 1, 20, ""},
        {{0, 20, 20, 2}, 0, 0, 0, 1, 20, {5, 20, 20, 4}, 1, 20, "余白サイズを物理"},
        {{150, 150, 20, 20}, 0, 0, 0, 1, 20, {10, 10, 20, 20}, 1, 20, "上下の余白"},
        {{20, 20, 120, 100}, 0, 0, 0, 1, 20, {20, 20, 10, 10}, 1, 20, "左右の余白"},
        // A top margin of 0 with a header: raised to the edge, then to 15.
        {{0, 20, 20, 20}, 1, 0, 0, 1, 20, {15, 20, 20, 20}, 1, 20, "余白サイズを物理"},
        {{20, 10, 20, 20}, 0, 1, 0, 1, 20, {20, 15, 20, 20}, 1, 20, "ヘッダが存在するため下"},
        {{20, 20, 20, 20}, 0, 0, 1, 0, 3, {20, 20, 20, 20}, 1, 20, "１行目／２行目に文字列を指定"},
        {{20, 20, 20, 20}, 0, 0, 0, 1, 0, {20, 20, 20, 20}, 1, 20, "１ページに印刷する俳句数"},
        {{20, 20, 20, 20}, 0, 0, 0, 0, 0, {20, 20, 20, 20}, 0, 0, ""},
    };
    for (const Case& c : cases) {
        PrintSettings s;
        std::copy(c.margin, c.margin + 4, s.margin);
        s.head = c.head;
        s.foot = c.foot;
        s.caption[0] = c.caption;
        // A caption forces a fixed count, and the count goes back to 20. A count of 0 is likewise
        // replaced by 20 when fixed, but is left alone when the count is not fixed.
        s.fixedCount = c.fixed;
        s.count = c.count;
        std::string msg;
        EXPECT_EQ(CorrectPrintSettings(&s, a4, &msg), *c.first ? 1 : 0) << c.first;
        EXPECT_TRUE(std::equal(c.want, c.want + 4, s.margin)) << c.first << " " << s.margin[0];
        EXPECT_EQ(s.fixedCount, c.wantFixed) << c.first;
        EXPECT_EQ(s.count, c.wantCount) << c.first;
        EXPECT_EQ(msg.rfind(c.first, 0), 0u) << msg;
    }
}

// The limit is in bytes, and a cut must not split a double-byte character. Forty kana are 80
// bytes; 63 would end inside the 32nd, so 62 remain. A lone lead byte is dropped even when the
// text is shorter than the limit.
TEST(PrintSettingsCorrections, CaptionsCutAtAWholeCharacter)
{
    EXPECT_EQ(CutCp932(std::string(70, 'a'), 63), std::string(63, 'a'));
    // 31 double-byte characters and a half: the half is dropped.
    std::string kana;
    for (int i = 0; i < 40; ++i) kana += "あ";
    EXPECT_EQ(CutCp932(kana, 63).size(), 62u);
    EXPECT_EQ(CutCp932("a\x82", 63), "a");  // a lead byte cut off at the end
}

TEST(PrintSettingsStore, DefaultsAndRoundTrip)
{
    TempDir dir;
    const std::filesystem::path old = std::filesystem::current_path();
    // The settings file is found through the current directory, so the move into the temporary
    // folder must come before InitSettings; the defaults are then read with no file present.
    std::filesystem::current_path(dir.path());
    InitSettings();
    PrintSettings s = LoadPrintSettings();
    EXPECT_EQ(s.direction, 1);
    EXPECT_EQ(s.alignH, 2);
    EXPECT_EQ(s.paper, 5);
    EXPECT_EQ(s.count, 20);
    EXPECT_EQ(s.page[1], 9999);
    EXPECT_EQ(s.foot, 2);
    EXPECT_EQ(s.font, "ＭＳ 明朝");

    s.check[0] = 0;  // the haiku text cannot be switched off
    s.check[5] = 1;
    s.direction = 0;
    s.alignH = 3;
    s.alignV = 1;
    s.margin[2] = 33;
    s.caption1 = std::string(80, 'c');
    StorePrintSettings(s);
    // Flushing and then initialising again makes the values come back from the file and not from
    // memory.
    FlushSettings();
    InitSettings();
    const PrintSettings back = LoadPrintSettings();
    EXPECT_EQ(back.check[0], 1);
    EXPECT_EQ(back.check[5], 1);
    EXPECT_EQ(back.direction, 0);
    EXPECT_EQ(back.alignH, 3);
    EXPECT_EQ(back.alignV, 1);
    EXPECT_EQ(back.margin[2], 33);
    EXPECT_EQ(back.caption1, std::string(63, 'c'));
    const std::string ini = testsupport::readFile(dir.file("Kestrin.ini"));
    EXPECT_NE(ini.find("[PrinterDlg]"), std::string::npos);
    // The three radio values share one entry, in the sequence direction, alignH, alignV.
    EXPECT_NE(ini.find("radio=0,3,1"), std::string::npos);
    // The old directory is restored and the settings reloaded before the temporary folder goes
    // away, so later tests do not work on the values stored here.
    std::filesystem::current_path(old);
    InitSettings();
}

// ---- pages through the printer object -----------------------------------

QString RunTool(const QString& program, const QStringList& args)
{
    // A tool that cannot be started yields an empty string, which makes the searches in its output
    // fail in the calling test.
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Page `page` of a PDF rastered to w x h grey pixels.
QImage Raster(const QString& pdf, int page, int w, int h, const TempDir& tmp)
{
    const QString stem = QString::fromStdString(tmp.file("r"));
    // With -singlefile the tool writes stem.png without a page number in the name, which is the
    // name loaded below. Both scale options are given so that the raster has exactly the size of
    // the image it is compared with.
    RunTool("pdftoppm", {"-gray", "-png", "-f", QString::number(page), "-l", QString::number(page),
                         "-scale-to-x", QString::number(w), "-scale-to-y", QString::number(h),
                         "-singlefile", pdf, stem});
    return QImage(stem + ".png").convertToFormat(QImage::Format_Grayscale8);
}

// The dark runs across x (text columns), right to left, each with its
// lowest dark row, inside rows [top, bottom).
std::vector<std::pair<int, int>> ColumnsRightToLeft(const QImage& img, int top, int bottom)
{
    // A blank pixel column ends a run, so a run is one vertical text line as long as its glyphs
    // leave no empty column between them. Scanning from the right gives the lines in reading
    // order.
    std::vector<std::pair<int, int>> runs;  // x of the run's right edge, lowest row
    bool in = false;
    for (int x = img.width() - 1; x >= 0; --x) {
        int lowest = -1;
        for (int y = top; y < bottom; ++y)
            if (img.constScanLine(y)[x] < 128) lowest = y;
        if (lowest >= 0 && !in) runs.push_back({x, lowest});
        // The strokes in a run end at different heights; the greatest row is kept, since it tells
        // where the text of that line ends.
        if (lowest >= 0) runs.back().second = std::max(runs.back().second, lowest);
        in = lowest >= 0;
    }
    return runs;
}

// The share of pixels that are dark in one image and light in the other, from 0 to 1. Different
// sizes count as a complete mismatch, and so do two null images, which would otherwise divide by
// zero.
double Mismatch(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull()) return 1.0;
    long long diff = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            diff += (a.constScanLine(y)[x] < 128) != (b.constScanLine(y)[x] < 128);
    return double(diff) / (double(a.width()) * a.height());
}

const char* const kHaiku[] = {"古池や蛙飛び込む水の音", "夏草や兵どもが夢の跡",
                              "閑さや岩にしみ入る蝉の声"};

bool HaikuTexts(int row, int code, std::string* out)
{
    if (code != 0) return false;
    *out = kHaiku[row % 3];
    return true;
}

class PrintLayoutPdfTest : public GuiTestBase {};

// Nine rows at three a page make three pages, of which 2 and 3 are printed. Layout page 2 is
// therefore page 1 of the file, and its rows 3 to 5 show the three haiku in their listed order.
// The same page is then laid out anew for the preview and compared with the raster.
TEST_F(PrintLayoutPdfTest, PagesOfAPdfFileAndThePreview)
{
    TempDir tmp;
    const std::string path = "test-output/print_layout.pdf";
    CPrinterDevice dev;
    ASSERT_EQ(dev.SelectPrinter("PDF ファイル"), 0);
    int paper = 2, orient = 0, mode = 0;
    int margins[4] = {20, 20, 20, 20};
    dev.SetSetting(kPrnPaper, &paper);
    dev.SetSetting(kPrnOrientation, &orient);
    dev.SetSetting(kPrnMargins, margins);
    dev.SetSetting(kPrnMode, &mode);
    ASSERT_EQ(dev.ReadDeviceSettings(), 0);
    dev.SetOutputFile(path.c_str());

    PrintSettings s;
    s.caption[0] = 0;
    s.count = 3;
    s.head = 0;
    s.foot = 1;
    s.page[0] = 2;
    s.page[1] = 3;
    CPrintLayout lay;
    ASSERT_EQ(lay.Paginate(&s, dev.PrinterMetrics(), 9, DefaultColumnOrder(), HaikuTexts, nullptr),
              0);
    ASSERT_EQ(lay.PageCount(), 3);
    QPainter* p = nullptr;
    ASSERT_EQ(dev.BeginDocument(&p, 0, "俳句"), 0);
    for (int page = s.page[0]; page <= s.page[1]; ++page) {
        // The painter comes from BeginDocument, each page is closed with EndPage, and EndDocument
        // comes before the file is opened by the tools. The page count below confirms that closing
        // the last page adds no blank one.
        ASSERT_EQ(lay.RenderPage(p, page, s, HaikuTexts, ""), 0);
        dev.EndPage();
    }
    ASSERT_EQ(dev.EndDocument(), 0);

    const QString pdf = QString::fromStdString(path);
    EXPECT_NE(RunTool("pdfinfo", {pdf}).indexOf(QRegularExpression("Pages:\\s+2\\n")), -1);
    // A4 in points: 210 mm / 25.4 * 72 is about 595 and 297 mm about 842, so the sheet is upright.
    EXPECT_NE(RunTool("pdfinfo", {pdf}).indexOf("595 x 842"), -1);

    // The same page drawn for the preview, at the preview's size.
    const PageMetrics& pv = dev.PreviewMetrics();
    // Paginate may write corrections into its settings, so the preview works on a copy.
    PrintSettings ps = s;
    CPrintLayout preview;
    ASSERT_EQ(preview.Paginate(&ps, pv, 9, DefaultColumnOrder(), HaikuTexts, nullptr), 0);
    QImage shown(pv.physicalWidth, pv.physicalHeight, QImage::Format_RGB32);
    // A new QImage has undefined pixels, and the page drawing is compared against white paper.
    shown.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is saved and converted.
        QPainter painter(&shown);
        ASSERT_EQ(preview.RenderPage(&painter, 2, ps, HaikuTexts, ""), 0);
    }
    shown.save("test-output/print_layout_preview.png");
    const QImage grey = shown.convertToFormat(QImage::Format_Grayscale8);
    const QImage printed = Raster(pdf, 1, grey.width(), grey.height(), tmp);
    // Each lays out in its own pixels (character sizes rounded to even),
    // so glyphs may drift by a few pixels down a column: the same columns,
    // at the same places, ending at the same height.
    const auto cols = ColumnsRightToLeft(printed, pv.printTop, pv.printTop + pv.printHeight);
    // The rows stop at the bottom of the printable area, which keeps the page number below it from
    // counting as a column.
    const auto shownCols = ColumnsRightToLeft(grey, pv.printTop, pv.printTop + pv.printHeight);
    ASSERT_EQ(shownCols.size(), cols.size());
    for (size_t i = 0; i < cols.size(); ++i) {
        EXPECT_NEAR(shownCols[i].first, cols[i].first, pv.physicalWidth / 100) << i;
        EXPECT_NEAR(shownCols[i].second, cols[i].second, pv.physicalHeight / 50) << i;
    }
    EXPECT_LT(Mismatch(grey, printed), 0.05);

    // Columns right to left: 11, 10 and 12 characters in the order printed.
    ASSERT_EQ(cols.size(), 3u);
    // All three lines start at the top, so a longer haiku reaches lower: 11 characters beat 10,
    // and 12 beat 11.
    EXPECT_GT(cols[0].second, cols[1].second);
    EXPECT_GT(cols[2].second, cols[0].second);
    // The page number sits centred below the printable area.
    const auto foot = ColumnsRightToLeft(printed, pv.printTop + pv.printHeight, pv.physicalHeight);
    ASSERT_FALSE(foot.empty());
    // With foot 1 the first printed page is numbered 1, a single digit, so its right edge lies
    // close to the centre of the printable width.
    EXPECT_NEAR(foot.front().first, pv.printLeft + pv.printWidth / 2, pv.printWidth / 10);
    // No painter, or a page past the last one: nothing is drawn.
    EXPECT_EQ(preview.RenderPage(nullptr, 2, ps, HaikuTexts, ""), 1);
    QPainter none;
    EXPECT_EQ(preview.RenderPage(&none, 4, ps, HaikuTexts, ""), 1);
}

}  // namespace
