// Drawing laid-out text into images offscreen: where the ink of each glyph
// lands in vertical writing, partial cells, colours, shadow, icons, marks,
// a PDF page, and one rendered column saved for a person to look at.
#include "base/text/TextCellLayout.h"

#include "base/core/SortedArray.h"
#include "base/core/ZfvTable.h"
#include "platform/text/qt/QtText.h"
#include "platform/text/qt/TextFont.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <string>

using textqt::TextFont;

namespace {

void ensureApp()
{
    static int argc = 1;
    static char arg0[] = "t_textcelldraw";
    static char* argv[] = {arg0, nullptr};
    static QGuiApplication* app =
        QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    (void)app;
}

std::string sj(const char16_t* s) { return qToCp932(QString::fromUtf16(s)); }

QImage whiteImage(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::white);
    return img;
}

// Bounding box of the pixels that pass a test inside an area.
template <typename Pred>
QRect boxOf(const QImage& img, QRect area, Pred pred)
{
    area = area.intersected(img.rect());
    int l = INT32_MAX, t = INT32_MAX, r = -1, b = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (pred(img.pixelColor(x, y))) {
                l = std::min(l, x);
                t = std::min(t, y);
                r = std::max(r, x);
                b = std::max(b, y);
            }
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

QRect inkBox(const QImage& img, QRect area)
{
    return boxOf(img, area, [](const QColor& c) { return qGray(c.rgb()) < 128; });
}

// The fonts a caller makes for a cell side of 2d: as the collection pages do.
struct Fonts {
    TextFont vertical;
    TextFont horizontal;
};
Fonts makeFonts(int d, const char16_t* face = u"@ＭＳ 明朝")
{
    return {TextFont::create(sj(face), 2 * d, d, 2700), TextFont::create(sj(face), 2 * d, d, 0)};
}

void setupVertical(CTextCellLayout& lay, QPainter* p, const Fonts& f, int d, LayoutRect box)
{
    lay.SetProperty(kLayDevice, p);
    lay.SetProperty(kLayHorizontalFont, f.horizontal);
    lay.SetProperty(kLayVerticalFont, f.vertical);
    lay.SetProperty(kLayDirection, 1);
    lay.SetProperty(kLayPitch, 2 * d);
    lay.SetProperty(kLayHalfWidth, d);
    lay.SetProperty(kLayBox, &box);
}

}  // namespace

// A column with 「」、。ー, a Latin letter and a turned parenthesis: each
// glyph's ink must lie where vertical Japanese text puts it.
TEST(TextCellDraw, VerticalColumnInkLiesWhereJapaneseReadersExpectIt)
{
    ensureApp();
    const int d = 24, em = 2 * d;
    Fonts f = makeFonts(d);
    ASSERT_TRUE(f.vertical && f.horizontal);
    const std::u16string text = u"「あ」、ー。Al(";
    const int n = static_cast<int>(text.size());
    LayoutRect box{0, 0, em, em * n};
    QImage img = whiteImage(120, em * n + 40);
    QPainter p(&img);
    CTextCellLayout lay;
    setupVertical(lay, &p, f, d, box);
    CZfvTable lines(1000, 100000);
    ASSERT_EQ(lay.Layout(&lines, sj(text.c_str()).c_str()), 0);
    const int x0 = 30, y0 = 10;
    lay.Draw(&lines, x0, y0, box, nullptr);
    p.end();

    auto cell = [&](int k) { return QRect(x0, y0 + em * k, em, em); };
    auto ink = [&](int k) { return inkBox(img, cell(k)); };
    const int midX = x0 + em / 2;
    auto midY = [&](int k) { return y0 + em * k + em / 2; };

    // 「 and 」 turn: their hooks open towards the text below and above.
    EXPECT_GE(ink(0).top(), midY(0) - 1);
    EXPECT_GT(ink(0).width(), ink(0).height());
    EXPECT_LE(ink(2).bottom(), midY(2) + 1);
    EXPECT_GT(ink(2).width(), ink(2).height());
    // 、 and 。 sit in the upper right quarter of their cells.
    for (int k : {3, 5}) {
        EXPECT_GE(ink(k).left(), midX) << k;
        EXPECT_LE(ink(k).bottom(), midY(k)) << k;
    }
    // ー runs down the middle of the column.
    EXPECT_GT(ink(4).height(), 2 * ink(4).width());
    EXPECT_LE(std::abs(ink(4).center().x() - midX), em / 8);
    // あ stands in its cell.
    EXPECT_TRUE(cell(1).contains(ink(1)));
    EXPECT_GT(ink(1).height(), em / 2);

    // A stays upright in the horizontal font in half a column: the same ink
    // as an upright A drawn by Qt's own text drawing in that face.
    QImage ref = whiteImage(100, 100);
    {
        QPainter rp(&ref);
        QFont qf(f.horizontal.family());
        qf.setPixelSize(em);
        rp.setFont(qf);
        rp.setPen(Qt::black);
        rp.drawText(QPoint(10, 10 + f.horizontal.ascent()), QStringLiteral("A"));
    }
    QRect refA = inkBox(ref, ref.rect());
    QRect a = ink(6);
    EXPECT_LE(std::abs(a.width() - refA.width()), 2);
    EXPECT_LE(std::abs(a.height() - refA.height()), 2);
    // Drawn from its cell's top-left corner, d/2 + 1 in from the column edge.
    const int nudge = static_cast<int>(em / 4.0 + 0.5) + 1;
    const QRect half(x0 + em - nudge - d, y0 + em * 6, d, em);
    EXPECT_LE(std::abs((a.left() - half.left()) - (refA.left() - 10)), 2);
    EXPECT_LE(std::abs((a.top() - half.top()) - (refA.top() - 10)), 2);
    EXPECT_GT(ink(7).height(), 2 * ink(7).width());  // l upright
    // The half-width parenthesis is turned: it lies across the column.
    EXPECT_GT(ink(8).width(), ink(8).height());
    EXPECT_LE(ink(8).bottom(), midY(8) + 2);  // from the top of its cell
}

TEST(TextCellDraw, PartialCellsLeftOutVerticallyAndClippedHorizontally)
{
    ensureApp();
    const int d = 12, em = 2 * d;
    Fonts f = makeFonts(d);
    CZfvTable lines(1000, 100000);
    {
        // Vertical: cells at 0, 24 and 48; a shown box of height 60 holds two
        // whole cells, and the third, two-thirds inside, is left out.
        QImage img = whiteImage(100, 140);
        QPainter p(&img);
        CTextCellLayout lay;
        LayoutRect layoutBox{0, 0, em, 120};
        setupVertical(lay, &p, f, d, layoutBox);
        ASSERT_EQ(lay.Layout(&lines, sj(u"漢漢漢漢").c_str()), 0);
        lay.Draw(&lines, 20, 10, LayoutRect{0, 0, em, 60}, nullptr);
        p.end();
        EXPECT_FALSE(inkBox(img, QRect(20, 10, em, em)).isNull());
        EXPECT_FALSE(inkBox(img, QRect(20, 10 + em, em, em)).isNull());
        EXPECT_TRUE(inkBox(img, QRect(0, 10 + 2 * em, 100, 140 - 2 * em - 10)).isNull());
        // Scrolled by one cell: the box's top is layout y 24.
        QImage img2 = whiteImage(100, 140);
        QPainter p2(&img2);
        lay.SetProperty(kLayDevice, &p2);
        lay.Draw(&lines, 20, 10, LayoutRect{0, 24, em, 84}, nullptr);
        p2.end();
        EXPECT_EQ(inkBox(img2, img2.rect()).top() - 10, inkBox(img, img.rect()).top() - 10);
        EXPECT_TRUE(inkBox(img2, QRect(0, 10 + 2 * em, 100, 140 - 2 * em - 10)).isNull());
    }
    {
        // Horizontal: the second cell overlaps the box edge and is cut at it.
        QImage img = whiteImage(140, 60);
        QPainter p(&img);
        CTextCellLayout lay;
        lay.SetProperty(kLayDevice, &p);
        lay.SetProperty(kLayHorizontalFont, f.horizontal);
        lay.SetProperty(kLayPitch, em);
        lay.SetProperty(kLayHalfWidth, d);
        LayoutRect box{0, 0, 100, em};
        lay.SetProperty(kLayBox, &box);
        ASSERT_EQ(lay.Layout(&lines, sj(u"漢漢漢").c_str()), 0);
        lay.Draw(&lines, 10, 10, LayoutRect{0, 0, 36, em}, nullptr);
        p.end();
        QRect all = inkBox(img, img.rect());
        QRect second = inkBox(img, QRect(10 + em, 0, 100, 60));
        EXPECT_FALSE(second.isNull());           // drawn in part
        EXPECT_LE(all.right(), 10 + 36);         // cut at the box (inclusive edge)
        EXPECT_GE(all.right(), 10 + 36 - 1);
        EXPECT_TRUE(img.pixelColor(10 + 40, 10 + em / 2) == QColor(Qt::white));
    }
}

TEST(TextCellDraw, ColoursShadowIconsAndMarks)
{
    ensureApp();
    const int d = 16, em = 2 * d;
    Fonts f = makeFonts(d, u"@ＭＳ ゴシック");
    QImage icon(6, 6, QImage::Format_ARGB32);
    icon.fill(QColor(0, 200, 0));
    const QImage icons[] = {icon};

    QImage img = whiteImage(200, 200);
    QPainter p(&img);
    CTextCellLayout lay;
    LayoutRect box{0, 0, 3 * em, 5 * em};
    setupVertical(lay, &p, f, d, box);
    lay.SetProperty(kLayParser, 1);
    lay.SetIconTable(icons, 1);
    lay.SetProperty(kLayShadow, 1);
    lay.SetProperty(kLayShadowX, 3);
    lay.SetProperty(kLayShadowY, 3);
    lay.SetProperty(kLayShadowColor, 0x808080);
    // Column 0: a red 漢, an icon on 字, a marked run; column 1: a blue
    // background; and an icon number that no table holds (draws nothing).
    std::string text = sj(u"#!T:FF0000漢#!T:-.....#!I:00000001字#!Z:0007あい#!Z:-...う\n"
                          u"#!B:0000FF木#!B:-.....#!I:7FFFFFFF林");
    CZfvTable lines(1000, 100000);
    ASSERT_EQ(lay.Layout(&lines, text.c_str()), 0);
    CSortedArray marks(100);
    ASSERT_TRUE(marks.Setup(nullptr, 16 * 10, 16, 0));
    const int x0 = 20, y0 = 20;
    lay.Draw(&lines, x0, y0, box, &marks);
    p.end();

    const int right = x0 + 3 * em;
    QRect c0k0(right - em, y0, em, em);
    auto isRed = [](const QColor& c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; };
    auto isGrey = [](const QColor& c) {
        return std::abs(c.red() - 128) < 30 && std::abs(c.green() - 128) < 30 && std::abs(c.blue() - 128) < 30;
    };
    auto isBlue = [](const QColor& c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; };
    auto isIcon = [](const QColor& c) { return c.green() == 200 && c.red() == 0; };
    EXPECT_FALSE(boxOf(img, c0k0, isRed).isNull());
    // The shadow is grey and offset by (3, 3).
    QRect shadow = boxOf(img, c0k0.adjusted(0, 0, 3, 3), isGrey);
    ASSERT_FALSE(shadow.isNull());
    EXPECT_GE(shadow.right(), boxOf(img, c0k0, isRed).right() + 2);
    // 字 is black again, with the icon at its cell's top-left corner.
    QRect c0k1(right - em, y0 + em, em, em);
    EXPECT_TRUE(boxOf(img, c0k1, isRed).isNull());
    EXPECT_FALSE(inkBox(img, c0k1).isNull());
    QRect iconInk = boxOf(img, img.rect(), isIcon);
    EXPECT_EQ(iconInk.topLeft(), c0k1.topLeft());
    EXPECT_TRUE(QRect(c0k1.topLeft(), QSize(6, 6)).contains(iconInk));
    // 木 on blue, filling its column cell; 林 not.
    QRect c1k0(right - 2 * em, y0, em, em);
    QRect blue = boxOf(img, c1k0.adjusted(-4, -4, 4, 4), isBlue);
    EXPECT_EQ(blue, c1k0);
    EXPECT_TRUE(boxOf(img, QRect(right - 2 * em, y0 + em, em, em), isBlue).isNull());
    // Marks: あ and い, at their device points (top-right corners).
    ASSERT_EQ(marks.GetCount(), 2);
    TextMark m[2];
    marks.GetAt(0, &m[0]);
    marks.GetAt(1, &m[1]);
    EXPECT_EQ(m[0].x, right);
    EXPECT_EQ(m[0].y, y0 + 2 * em);
    EXPECT_EQ(m[0].byteCount, 2);
    EXPECT_EQ(m[0].mark, 7);
    EXPECT_EQ(m[1].y, y0 + 3 * em);
}

TEST(TextCellDraw, NothingWithoutPainterOrFontsAndRepeatedDrawsAgree)
{
    ensureApp();
    const int d = 12;
    Fonts f = makeFonts(d);
    LayoutRect box{0, 0, 48, 96};
    CZfvTable lines(1000, 100000);
    QImage img = whiteImage(100, 120);
    QPainter p(&img);
    CTextCellLayout lay;
    setupVertical(lay, &p, f, d, box);
    ASSERT_EQ(lay.Layout(&lines, sj(u"古池や").c_str()), 0);

    CTextCellLayout noFont = lay;
    noFont.SetProperty(kLayVerticalFont, nullptr);
    noFont.Draw(&lines, 0, 0, box, nullptr);
    CTextCellLayout noDevice = lay;
    noDevice.SetProperty(kLayDevice, nullptr);
    noDevice.Draw(&lines, 0, 0, box, nullptr);
    EXPECT_TRUE(inkBox(img, img.rect()).isNull());

    // Drawing twice draws the same (the collection pages draw each text twice).
    lay.Draw(&lines, 0, 0, box, nullptr);
    QImage once = img.copy();
    lay.Draw(&lines, 0, 0, box, nullptr);
    p.end();
    EXPECT_FALSE(inkBox(once, once.rect()).isNull());
    // (Antialiased edges darken where drawn twice: allow a pixel.)
    const QRect a = inkBox(once, once.rect()), b = inkBox(img, img.rect());
    EXPECT_LE(std::abs(a.left() - b.left()) + std::abs(a.top() - b.top()) +
                  std::abs(a.right() - b.right()) + std::abs(a.bottom() - b.bottom()),
              2);

    // A clip of the caller's limits the drawing and is there afterwards.
    QImage clipped = whiteImage(100, 120);
    QPainter cp(&clipped);
    lay.SetProperty(kLayDevice, &cp);
    cp.setClipRect(QRect(0, 0, 100, 30));
    lay.Draw(&lines, 0, 0, box, nullptr);
    EXPECT_TRUE(cp.hasClipping());
    EXPECT_EQ(cp.clipBoundingRect().toRect(), QRect(0, 0, 100, 30));
    cp.end();
    EXPECT_LE(inkBox(clipped, clipped.rect()).bottom(), 29);
    EXPECT_GT(inkBox(once, once.rect()).bottom(), 40);
}

// The layout drawn on a PDF page (what printing does) and read back by
// poppler: the glyphs come out where the image shows them.
TEST(TextCellDraw, PdfPageMatchesTheImage)
{
    ensureApp();
    QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty()) GTEST_SKIP() << "pdftoppm (poppler-utils) missing";
    testsupport::TempDir dir;
    const QString pdf = QString::fromStdString(dir.file("page.pdf"));
    const int d = 24, em = 2 * d;
    Fonts f = makeFonts(d);
    LayoutRect box{0, 0, em, 4 * em};
    CZfvTable lines(1000, 100000);
    {
        QPdfWriter writer(pdf);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QSize(200, 250), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&writer);
        CTextCellLayout lay;
        setupVertical(lay, &p, f, d, box);
        ASSERT_EQ(lay.Layout(&lines, sj(u"あ。ーA").c_str()), 0);
        lay.Draw(&lines, 50, 20, box, nullptr);
    }
    QProcess proc;
    proc.start(pdftoppm, {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                          QStringLiteral("-singlefile"), pdf,
                          QString::fromStdString(dir.file("page"))});
    ASSERT_TRUE(proc.waitForFinished(30000));
    QImage page(QString::fromStdString(dir.file("page.png")));
    ASSERT_FALSE(page.isNull());
    page = page.convertToFormat(QImage::Format_ARGB32);
    QRect maru = inkBox(page, QRect(50, 20 + em, em, em));
    ASSERT_FALSE(maru.isNull());
    EXPECT_GE(maru.left(), 50 + em / 2 - 1);
    EXPECT_LE(maru.bottom(), 20 + em + em / 2 + 1);
    QRect bar = inkBox(page, QRect(50, 20 + 2 * em, em, em));
    EXPECT_GT(bar.height(), 2 * bar.width());
}

// A page corner as the print layout draws it: the title, two haiku and a
// column mixing marks, brackets and Latin. Saved for a person to look at.
TEST(TextCellDraw, SavesARenderedColumnForALook)
{
    ensureApp();
    const int d = 20, em = 2 * d;
    Fonts f = makeFonts(d);
    const int columns = 5, rows = 17;
    LayoutRect box{0, 0, columns * em + (columns - 1) * 12, rows * em};
    QImage img = whiteImage(box.right + 40, box.bottom + 40);
    QPainter p(&img);
    CTextCellLayout lay;
    setupVertical(lay, &p, f, d, box);
    lay.SetProperty(kLayLineSpacing, 12);
    CZfvTable lines(1000, 100000);
    std::string text = sj(u"俳句帳　其の一\n"
                          u"古池や蛙飛び込む水の音\n"
                          u"閑さや岩にしみ入る蝉の声\n"
                          u"「ラーメン」、冬の夜〜。\n"
                          u"Haiku(句会)ＡＢＣ…");
    ASSERT_EQ(lay.Layout(&lines, text.c_str()), 0);
    lay.Draw(&lines, 20, 20, box, nullptr);
    p.end();
    const std::string path = testsupport::testOutputDir() + "/text_layout_vertical_column.png";
    ASSERT_TRUE(img.save(QString::fromStdString(path)));
    EXPECT_FALSE(inkBox(img, img.rect()).isNull());
}
