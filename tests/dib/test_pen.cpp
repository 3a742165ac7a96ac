// Raster pen: step sequences of lines, dashes, rectangles, polygon fill row
// by row, fill patterns, circles (also partly outside), far-off
// coordinates, both row orders, 8-bit images and text.
#include "dib/RasterPen.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

class App : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char arg0[] = "test_pen";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance())
            new QGuiApplication(argc, argv);
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new App);

constexpr ColorRef kInk = 0x00102030;
constexpr ColorRef kFill = 0x00405060;

using Points = std::set<std::pair<int, int>>;

// The pixels of colour c, in display coordinates.
Points PixelsOf(const CDibImage& img, ColorRef c)
{
    Points out;
    for (int y = 0; y < img.Height(); ++y) {
        const uint8_t* row = img.DisplayRow(y);
        for (int x = 0; x < img.Width(); ++x) {
            const uint8_t* p = row + 3 * x;
            if (MakeColorRef(p[2], p[1], p[0]) == c)
                out.insert({x, y});
        }
    }
    return out;
}

struct Canvas {
    CDibImage img;
    CRasterPen pen;
    explicit Canvas(int w = 40, int h = 40, int topDown = 0)
    {
        EXPECT_EQ(img.Create(w, h, 24, topDown, nullptr), 0);
        img.FillColor(0x00FFFFFF);
        pen.BindImage(img);
    }
};

// The steps between consecutive pixels of a line, as letters: H
// horizontal, V vertical, D diagonal.
std::string StepsOf(const Points& pts, std::pair<int, int> from, std::pair<int, int> to)
{
    std::vector<std::pair<int, int>> path{from};
    Points left = pts;
    left.erase(from);
    std::string s;
    auto cur = from;
    while (cur != to && !left.empty()) {
        bool moved = false;
        for (auto [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}, std::pair{-1, 0}, std::pair{0, -1},
                              std::pair{-1, -1}, std::pair{1, -1}, std::pair{-1, 1}}) {
            const std::pair<int, int> n{cur.first + dx, cur.second + dy};
            if (left.count(n)) {
                s += (dx && dy) ? 'D' : dx ? 'H' : 'V';
                left.erase(n);
                cur = n;
                moved = true;
                break;
            }
        }
        if (!moved)
            break;
    }
    return s;
}

TEST(RasterPen, LineStepSequences)
{
    struct Case {
        int x0, y0, x1, y1;
        const char* steps;
    };
    const Case cases[] = {
        {0, 0, 10, 3, "HHDHHDHDHH"},
        {0, 0, 10, 9, "DDDDHDDDDD"},  // ratio 0.9: the straight step in the middle
        {0, 0, 3, 10, "VVDVVDVDVV"},
        {0, 0, 8, 0, "HHHHHHHH"},
        {0, 0, 5, 5, "DDDDD"},
        {2, 2, 12, 10, "DDDHDDHDDD"},  // ratio 0.8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        Canvas cv;
        cv.pen.Line(c.x0, c.y0, c.x1, c.y1, kInk);
        const Points pts = PixelsOf(cv.img, kInk);
        EXPECT_EQ(pts.size(), std::string(c.steps).size() + 1);
        EXPECT_EQ(StepsOf(pts, {c.x0, c.y0}, {c.x1, c.y1}), c.steps);
        EXPECT_EQ(cv.pen.CurrentX(), c.x1);
        EXPECT_EQ(cv.pen.CurrentY(), c.y1);
    }
    // Every direction reaches its end with max(|dx|, |dy|) steps.
    for (auto [dx, dy] : {std::pair{7, -3}, std::pair{-7, 3}, std::pair{-7, -3}, std::pair{-3, -9}, std::pair{3, -9},
                          std::pair{-9, 0}, std::pair{0, -9}}) {
        Canvas cv;
        cv.pen.Line(20, 20, 20 + dx, 20 + dy, kInk);
        const Points pts = PixelsOf(cv.img, kInk);
        EXPECT_EQ(int(pts.size()), std::max(std::abs(dx), std::abs(dy)) + 1);
        EXPECT_TRUE(pts.count({20 + dx, 20 + dy}));
    }
}

TEST(RasterPen, CurrentPointRules)
{
    Canvas cv;
    cv.pen.Line(1, 1, 4, 1, kInk);
    cv.pen.Line(5, 5, 5, 5, kInk);  // zero length: nothing, point unchanged
    EXPECT_EQ(cv.pen.CurrentX(), 4);
    EXPECT_EQ(cv.pen.CurrentY(), 1);
    EXPECT_FALSE(PixelsOf(cv.img, kInk).count({5, 5}));
    cv.pen.Reset();
    cv.pen.LineTo(9, 9, kInk);  // no current point: only moves there
    EXPECT_EQ(PixelsOf(cv.img, kInk).size(), 4u);
    EXPECT_EQ(cv.pen.CurrentX(), 9);
    cv.pen.LineTo(9, 12, kInk);
    EXPECT_TRUE(PixelsOf(cv.img, kInk).count({9, 12}));
    // Plot leaves the current point where it was.
    cv.pen.Plot(30, 30, kInk);
    EXPECT_EQ(cv.pen.CurrentY(), 12);
}

TEST(RasterPen, Dashes)
{
    struct Case {
        const char* dash;
        int x0, x1;
        std::vector<int> set;
    };
    const Case cases[] = {
        {"1100", 0, 8, {0, 1, 2, 5, 6}},
        {"1100", -3, 6, {0, 1, 4, 5}},  // outside the image the pattern does not advance
        {"10", 0, 6, {0, 1, 3, 5}},
        {"", 0, 4, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dash << " from " << c.x0);
        Canvas cv;
        cv.pen.SetDashText(c.dash);
        cv.pen.Line(c.x0, 5, c.x1, 5, kInk);
        Points want;
        for (int x : c.set)
            want.insert({x, 5});
        EXPECT_EQ(PixelsOf(cv.img, kInk), want);
    }
    // The position runs on from line to line; -1 and Reset restart it.
    Canvas cv;
    const uint8_t pat[3] = {1, 0, 0};
    cv.pen.SetDash(3, pat);
    cv.pen.Line(0, 0, 2, 0, kInk);  // first pixel, then entries 0, 1
    EXPECT_EQ(cv.pen.DashPosition(), 2);
    cv.pen.Line(0, 2, 3, 2, kInk);  // entries 2, 0, 1
    EXPECT_TRUE(PixelsOf(cv.img, kInk).count({2, 2}));
    EXPECT_FALSE(PixelsOf(cv.img, kInk).count({1, 2}));
    cv.pen.SetDash(-1, nullptr);
    EXPECT_EQ(cv.pen.DashPosition(), 0);
    EXPECT_EQ(cv.pen.DashLength(), 3);
    std::vector<uint8_t> big(65, 1);
    cv.pen.SetDash(65, big.data());  // too long: nothing changes
    EXPECT_EQ(cv.pen.DashLength(), 3);
    cv.pen.SetDash(4, nullptr);
    EXPECT_EQ(cv.pen.DashLength(), 3);
    cv.pen.SetDashText(std::string(65, '1').c_str());
    EXPECT_EQ(cv.pen.DashLength(), 3);
    cv.pen.SetDash(0, nullptr);
    EXPECT_EQ(cv.pen.DashLength(), 0);
}

TEST(RasterPen, RectanglesAreTheSameWhateverTheCornerOrder)
{
    Canvas a, b;
    a.pen.Rect(0, 0, 10, 10, kInk, kNoColor);
    b.pen.Rect(10, 10, 0, 0, kInk, kNoColor);
    const Points pa = PixelsOf(a.img, kInk);
    EXPECT_EQ(pa, PixelsOf(b.img, kInk));
    EXPECT_EQ(pa.size(), 40u);
    Canvas c;
    c.pen.Rect(2, 2, 6, 5, kInk, kFill);
    EXPECT_EQ(PixelsOf(c.img, kFill).size(), 3u * 2u);  // the inside, outline drawn over the fill
    EXPECT_EQ(PixelsOf(c.img, kInk).size(), 14u);
}

TEST(RasterPen, PolygonFillRowByRow)
{
    Canvas cv(20, 20);
    const DibPoint tri[3] = {{0, 10}, {5, 0}, {10, 10}};
    cv.pen.FillPolygon(tri, 3, kFill);
    const Points pts = PixelsOf(cv.img, kFill);
    // Spans per row from the two slanted edges stepped as lines.
    const std::vector<std::pair<int, int>> spans = {{5, 5}, {5, 5}, {4, 6}, {4, 6}, {3, 7}, {2, 7},
                                                    {2, 8}, {1, 9}, {1, 9}, {0, 10}};
    for (int y = 0; y < 10; ++y) {
        Points want;
        for (int x = spans[size_t(y)].first; x <= spans[size_t(y)].second; ++x)
            want.insert({x, y});
        Points got;
        for (auto p : pts)
            if (p.second == y)
                got.insert(p);
        EXPECT_EQ(got, want) << "row " << y;
    }
    // Row 10: only the end pixels.
    Points row10;
    for (auto p : pts)
        if (p.second == 10)
            row10.insert(p);
    EXPECT_EQ(row10, (Points{{0, 10}, {10, 10}}));

    Canvas flat;
    const DibPoint line[3] = {{1, 4}, {8, 4}, {3, 4}};
    flat.pen.FillPolygon(line, 3, kFill);
    EXPECT_TRUE(PixelsOf(flat.img, kFill).empty());

    // A concave polygon leaves its notch empty.
    Canvas u(20, 20);
    const DibPoint shape[8] = {{0, 0}, {4, 0}, {4, 8}, {8, 8}, {8, 0}, {12, 0}, {12, 12}, {0, 12}};
    u.pen.Polygon(shape, 8, kNoColor, kFill);
    const Points up = PixelsOf(u.img, kFill);
    EXPECT_TRUE(up.count({2, 4}));
    EXPECT_TRUE(up.count({10, 4}));
    EXPECT_FALSE(up.count({6, 4}));
    EXPECT_TRUE(up.count({6, 10}));
}

TEST(RasterPen, FillPatterns)
{
    Canvas cv;
    cv.pen.SetFillPatternText(2, "1001");  // a checkerboard
    cv.pen.Rect(4, 4, 9, 7, kNoColor, kFill);
    const Points pts = PixelsOf(cv.img, kFill);
    for (int y = 4; y <= 7; ++y)
        for (int x = 4; x <= 9; ++x) {
            bool want;
            if (y == 4 || y == 7)
                want = x == 4 || x == 9;  // top and bottom rows: their corner pairs only
            else
                want = x == 4 || ((x % 2) == (y % 2));  // the first pixel of a span ignores the pattern
            EXPECT_EQ(pts.count({x, y}) == 1, want) << x << "," << y;
        }
    // Too large: nothing changes; 0: no pattern.
    const uint8_t p[2] = {1, 0};
    cv.pen.SetFillPattern(65, 1, p);
    cv.pen.SetFillPattern(1, 0, p);
    Canvas solid;
    solid.pen.SetFillPattern(2, 1, p);
    solid.pen.SetFillPattern(0, 0, nullptr);
    solid.pen.Rect(0, 0, 3, 2, kNoColor, kFill);
    EXPECT_EQ(PixelsOf(solid.img, kFill).size(), 8u);  // row 1 whole, rows 0 and 2 their ends
}

TEST(RasterPen, Circles)
{
    Canvas cv;
    cv.pen.Circle(20, 20, 8, kInk, kNoColor);
    const Points ring = PixelsOf(cv.img, kInk);
    for (auto p : {std::pair{28, 20}, std::pair{12, 20}, std::pair{20, 12}, std::pair{20, 28}})
        EXPECT_TRUE(ring.count(p));
    for (auto [x, y] : ring) {
        const double d = std::hypot(x - 20.0, y - 20.0);
        EXPECT_NEAR(d, 8.0, 0.75) << x << "," << y;
        EXPECT_TRUE(ring.count({40 - x, y}));  // symmetric
        EXPECT_TRUE(ring.count({x, 40 - y}));
    }

    Canvas filled;
    filled.pen.Circle(20, 20, 8, kInk, kFill);
    const Points inside = PixelsOf(filled.img, kFill);
    EXPECT_TRUE(inside.count({20, 20}));
    EXPECT_TRUE(inside.count({14, 20}));
    EXPECT_FALSE(inside.count({29, 20}));
    EXPECT_EQ(PixelsOf(filled.img, kInk), ring);  // outline over the fill

    // Partly outside: a row whose left end falls off keeps one point and
    // fills nothing; rows whose ends both lie inside fill.
    Canvas edge(20, 20);
    edge.pen.Circle(2, 10, 5, kNoColor, kFill);
    const Points e = PixelsOf(edge.img, kFill);
    for (int x = 0; x < 20; ++x)
        EXPECT_FALSE(e.count({x, 10})) << x;
    EXPECT_TRUE(e.count({2, 5}));
    EXPECT_TRUE(e.count({2, 15}));
}

TEST(RasterPen, FarCoordinatesComputeIn64Bits)
{
    // y * stride of the start point does not fit in 32 bits: the line must
    // still enter the image at the right pixels.
    for (int topDown = 0; topDown < 2; ++topDown) {
        Canvas cv(4000, 8, topDown);
        cv.pen.Line(5, -200000, 5, 6, kInk);
        Points want;
        for (int y = 0; y <= 6; ++y)
            want.insert({5, y});
        EXPECT_EQ(PixelsOf(cv.img, kInk), want);
        cv.pen.Plot(2000000000, 2000000000, kFill);  // far outside: nothing
        EXPECT_TRUE(PixelsOf(cv.img, kFill).empty());
    }
}

TEST(RasterPen, BothRowOrdersAndEightBits)
{
    Canvas bu(30, 30, 0), td(30, 30, 1);
    for (Canvas* c : {&bu, &td}) {
        c->pen.Line(1, 2, 25, 17, kInk);
        const DibPoint poly[4] = {{3, 20}, {12, 22}, {9, 29}, {2, 27}};
        c->pen.Polygon(poly, 4, kInk, kFill);
        c->pen.Circle(20, 8, 6, kInk, kFill);
    }
    EXPECT_EQ(PixelsOf(bu.img, kInk), PixelsOf(td.img, kInk));
    EXPECT_EQ(PixelsOf(bu.img, kFill), PixelsOf(td.img, kFill));

    CDibImage img8;
    ASSERT_EQ(img8.Create(10, 10, 8, 0, nullptr), 0);
    CRasterPen pen;
    pen.BindImage(img8);
    pen.Line(0, 9, 9, 9, 0x1234);
    EXPECT_EQ(img8.DisplayRow(9)[4], 0x34);
    EXPECT_EQ(img8.DisplayRow(8)[4], 0);
}

TEST(RasterPen, Text)
{
    Canvas cv(200, 60);
    cv.pen.SetDashText("10");
    QFont font;
    font.setPixelSize(20);
    const TextItem items[2] = {{10, 5, "A", kInk}, {100, 30, "\x82\xa0", kFill}};  // "A" and あ in CP932
    cv.pen.DrawTexts(items, 2, &font);
    const Points a = PixelsOf(cv.img, kInk);
    ASSERT_FALSE(a.empty());
    for (auto [x, y] : a) {
        EXPECT_GE(x, 10);
        EXPECT_LT(x, 40);
        EXPECT_GE(y, 5);
        EXPECT_LT(y, 35);
    }
    const Points b = PixelsOf(cv.img, kFill);
    ASSERT_FALSE(b.empty());
    for (auto [x, y] : b)
        EXPECT_GE(x, 100);
    EXPECT_EQ(cv.pen.DashLength(), 2);  // restored after the text
}

}  // namespace
