// The vertical haiku preview: the column arithmetic (start point, step,
// per-byte advances), the two layouts as they come out in pixels (上詰 fills
// the upper cells of 17, 均等 spreads over the whole height, more than 17
// characters shrink the cells, a single character stands at the top), a
// window too small for the margins, half-width text drawn in full width,
// the font cache's least-recently-used replacement, and the preview window.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <string>
#include <vector>

#include "ph/PH_TateCtl.h"
#include "support/qt/GuiTestBase.h"

namespace {

class TateTest : public testsupport::GuiTestBase {};

const char kFace[] = "@ＭＳ 明朝";
constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF;

// Ink rows of a white image: first and last row holding a dark pixel.
std::pair<int, int> inkRows(const QImage& img)
{
    int first = -1, last = -1;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (qGray(img.pixel(x, y)) < 128) {
                if (first < 0) first = y;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

QImage draw(CPH_TateCtl& tate, int w, int h, int mode, const char* text, int cells = 17)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::red);
    QPainter p(&img);
    tate.Draw(p, TateRect{0, 0, w, h}, TateMargins{10, 30, 10, 30}, mode, kFace, kBlack, kWhite, cells, text);
    p.end();
    return img;
}

TEST_F(TateTest, ColumnArithmetic)
{
    struct Case {
        TateRect inner;
        int cells, mode, count, cx, cy;
        int x;
        double step;
    } cases[] = {
        {{10, 30, 88, 370}, 17, 0, 10, 20, 20, 10 + 78 / 2 + 10, 20 + (340 - 20 * 17) / 16.0},
        {{10, 30, 88, 370}, 17, 1, 10, 20, 20, 59, 20 + (340 - 200) / 9.0},
        {{10, 30, 88, 370}, 17, 0, 17, 19, 19, 10 + 39 + 9, 19 + (340 - 19 * 17) / 16.0},
        {{0, 0, 40, 100}, 1, 1, 1, 30, 30, 20 + 15, 30.0},
    };
    for (const Case& c : cases) {
        const TateColumnLayout l = ComputeTateColumn(c.inner, c.cells, c.mode, c.count, c.cx, c.cy);
        EXPECT_EQ(l.x, c.x);
        EXPECT_EQ(l.y, c.inner.top);
        const int n = c.mode == 0 ? c.cells : c.count;
        ASSERT_EQ(static_cast<int>(l.advances.size()), 2 * n);
        // Every character starts within half a pixel of k * step.
        int at = 0;
        for (int k = 0; k < n; ++k) {
            EXPECT_LE(std::abs(at - k * c.step), 0.5 + 1e-9) << k;
            at += l.advances[static_cast<size_t>(2 * k)] + l.advances[static_cast<size_t>(2 * k + 1)];
        }
    }
    // 均等: the last character ends at the bottom.
    const TateColumnLayout even = ComputeTateColumn({0, 0, 40, 340}, 17, 1, 10, 20, 20);
    int sum = 0;
    for (size_t i = 0; i < 18; ++i) sum += even.advances[i];
    EXPECT_EQ(sum + 20, 340);
}

TEST_F(TateTest, LayoutsInPixels)
{
    CPH_TateCtl tate;
    const int w = 98, h = 400;
    const int innerTop = 30, innerBottom = h - 30;
    const int cell = (innerBottom - innerTop) / 17;

    // Seventeen characters in 上詰 fill the column from top to bottom.
    auto [t17, b17] = inkRows(draw(tate, w, h, 0, "古池や蛙飛びこむ水の音古池や蛙飛び"));
    EXPECT_LT(t17, innerTop + cell / 2);
    EXPECT_GT(b17, innerBottom - cell);
    // Ten characters in 上詰: the upper ten cells of seventeen.
    auto [t10, b10] = inkRows(draw(tate, w, h, 0, "菜の花や月は東に日は"));
    EXPECT_LT(t10, innerTop + cell / 2);
    EXPECT_GT(b10, innerTop + 9 * cell);
    EXPECT_LT(b10, innerTop + 11 * cell);
    // The same ten in 均等 reach the bottom.
    auto [e10, f10] = inkRows(draw(tate, w, h, 1, "菜の花や月は東に日は"));
    EXPECT_LT(e10, innerTop + cell / 2);
    EXPECT_GT(f10, innerBottom - cell);
    // One character stands at the top in both layouts.
    for (int mode : {0, 1}) {
        auto [a, b] = inkRows(draw(tate, w, h, mode, "春"));
        EXPECT_LT(a, innerTop + cell / 2) << mode;
        EXPECT_LT(b, innerTop + 2 * cell) << mode;
    }
    // Twenty characters use twenty cells: the font shrinks to a twentieth.
    draw(tate, w, h, 0, "一二三四五六七八九十一二三四五六七八九十");
    bool found = false;
    for (int i = 0; i < CPH_TateCtl::kCacheEntries; ++i) {
        int height = 0;
        if (tate.EntryInfo(i, nullptr, &height, nullptr) && height == (innerBottom - innerTop) / 20) found = true;
    }
    EXPECT_TRUE(found);
}

TEST_F(TateTest, TooSmallWindowsAreOnlyFilled)
{
    CPH_TateCtl tate;
    for (QSize s : {QSize(98, 60), QSize(20, 400), QSize(98, 61)}) {
        const QImage img = draw(tate, s.width(), s.height(), 0, "古池や");
        bool allWhite = true;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) != qRgb(255, 255, 255)) allWhite = false;
        // 61 high leaves one pixel of column: one cell of 0 pixels, still nothing drawn.
        EXPECT_TRUE(allWhite) << s.width() << "x" << s.height();
    }
}

TEST_F(TateTest, HalfWidthTextIsDrawnInFullWidth)
{
    CPH_TateCtl tate;
    EXPECT_EQ(draw(tate, 98, 400, 0, "abc 123"), draw(tate, 98, 400, 0, "ａｂｃ　１２３"));
    EXPECT_EQ(draw(tate, 98, 400, 1, "ｶﾞｷ"), draw(tate, 98, 400, 1, "ガキ"));
}

TEST_F(TateTest, FontCacheReplacesTheLeastRecentlyUsed)
{
    CPH_TateCtl tate;
    for (int i = 0; i < CPH_TateCtl::kCacheEntries; ++i) ASSERT_NE(tate.GetFont(kFace, 10 + i), nullptr);
    EXPECT_EQ(tate.FontsCreated(), 20);
    // Using 10 again makes 11 the least recently used.
    ASSERT_NE(tate.GetFont(kFace, 10), nullptr);
    EXPECT_EQ(tate.FontsCreated(), 20);
    ASSERT_NE(tate.GetFont(kFace, 40), nullptr);
    EXPECT_EQ(tate.FontsCreated(), 21);
    std::vector<int> heights;
    for (int i = 0; i < CPH_TateCtl::kCacheEntries; ++i) {
        int h = 0;
        ASSERT_TRUE(tate.EntryInfo(i, nullptr, &h, nullptr));
        heights.push_back(h);
    }
    EXPECT_EQ(std::count(heights.begin(), heights.end(), 11), 0);
    EXPECT_EQ(std::count(heights.begin(), heights.end(), 10), 1);
    EXPECT_EQ(std::count(heights.begin(), heights.end(), 40), 1);
    // A recent one is served from the cache; another face is another font.
    ASSERT_NE(tate.GetFont(kFace, 40), nullptr);
    EXPECT_EQ(tate.FontsCreated(), 21);
    ASSERT_NE(tate.GetFont("@ＭＳ ゴシック", 40), nullptr);
    EXPECT_EQ(tate.FontsCreated(), 22);
    // A long face name is kept whole: two faces that share a long prefix
    // are two fonts.
    const std::string longA = std::string("@") + std::string(40, 'A') + "1";
    const std::string longB = std::string("@") + std::string(40, 'A') + "2";
    const textqt::TextFont* a = tate.GetFont(longA.c_str(), 20);
    const textqt::TextFont* b = tate.GetFont(longB.c_str(), 20);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(tate.FontsCreated(), 24);
    tate.ResetCache();
    uint32_t stamp = 99;
    EXPECT_FALSE(tate.EntryInfo(7, nullptr, nullptr, &stamp));
    EXPECT_EQ(stamp, 7u);
}

TEST_F(TateTest, PreviewWindowDrawsOnlyWhenVisible)
{
    CHaikuPreview preview;
    preview.resize(98, 400);
    DrawHaikuPreview(&preview, -1, "古池や蛙飛びこむ水の音");
    EXPECT_EQ(preview.Text(), " ");  // hidden: nothing
    showAt(&preview, 98, 400);
    DrawHaikuPreview(&preview, 0, "古池や蛙飛びこむ水の音");
    EXPECT_EQ(preview.Text(), std::string("古池や蛙飛びこむ水の音"));
    EXPECT_EQ(preview.LayoutMode(), 0);
    const QImage img = testsupport::grabImage(&preview);
    auto [top, bottom] = inkRows(img);
    EXPECT_GE(top, 30);
    EXPECT_LE(bottom, 370);
    EXPECT_GT(bottom, 30 + 10 * 20);  // eleven of seventeen cells
    testsupport::saveGrab(&preview, "kestrin_vertical_preview");
}

}  // namespace
