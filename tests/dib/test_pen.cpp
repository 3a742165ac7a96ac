// Raster pen: step sequences of lines, dashes, rectangles, polygon fill row
// by row, fill patterns, circles, filled shapes partly outside the image
// (clipped, never losing rows), far-off coordinates, both row orders, 8-bit
// images and text.
#include "dib/RasterPen.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <map>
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

// The same pixels moved by (dx, dy) and cut to a w x h image.
Points Shifted(const Points& pts, int dx, int dy, int w, int h)
{
    Points out;
    for (auto [x, y] : pts)
        if (x + dx >= 0 && x + dx < w && y + dy >= 0 && y + dy < h)
            out.insert({x + dx, y + dy});
    return out;
}

// The pixels of a rectangle, both corners included, cut to a w x h image.
Points Box(int l, int t, int r, int b, int w, int h)
{
    Points out;
    for (int y = std::max(t, 0); y <= std::min(b, h - 1); ++y)
        for (int x = std::max(l, 0); x <= std::min(r, w - 1); ++x)
            out.insert({x, y});
    return out;
}

Points Row(const Points& pts, int y)
{
    Points out;
    for (auto p : pts)
        if (p.second == y)
            out.insert(p);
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
    EXPECT_EQ(PixelsOf(c.img, kFill), Box(3, 3, 5, 4, 40, 40));  // the inside, outline drawn over the fill
    EXPECT_EQ(PixelsOf(c.img, kInk).size(), 14u);
}

TEST(RasterPen, FilledRectanglesHaveNoGap)
{
    // Without an outline the fill covers every row, the top and bottom rows
    // included, and is clipped to the image.
    struct Case {
        int x0, y0, x1, y1;
    };
    const Case cases[] = {
        {4, 4, 9, 7},
        {9, 7, 4, 4},      // corners in the other order
        {3, 10, 3, 15},    // one pixel wide
        {2, 5, 12, 6},     // two rows
        {-5, -3, 6, 4},    // over the top-left corner
        {30, 35, 45, 50},  // over the bottom-right corner
        {-2000000000, 8, 2000000000, 11},  // far beyond both sides
        {50, 2, 60, 9},    // wholly outside
    };
    for (int topDown = 0; topDown < 2; ++topDown)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1 << " td " << topDown);
            Canvas cv(40, 40, topDown);
            cv.pen.Rect(c.x0, c.y0, c.x1, c.y1, kNoColor, kFill);
            const Points want =
                Box(std::min(c.x0, c.x1), std::min(c.y0, c.y1), std::max(c.x0, c.x1), std::max(c.y0, c.y1), 40, 40);
            const Points got = PixelsOf(cv.img, kFill);
            for (int y = 0; y < 40; ++y)
                EXPECT_EQ(Row(got, y), Row(want, y)) << "row " << y;
        }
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
    // Row 10, the horizontal bottom edge, fills whole.
    EXPECT_EQ(Row(pts, 10), Box(0, 10, 10, 10, 20, 20));

    Canvas flat;
    const DibPoint line[3] = {{1, 4}, {8, 4}, {3, 4}};
    flat.pen.FillPolygon(line, 3, kFill);
    EXPECT_TRUE(PixelsOf(flat.img, kFill).empty());

    // Horizontal edges at tops, bottoms and steps fill whole, in either
    // winding; a concave polygon leaves its notch empty.
    struct Shape {
        const char* name;
        std::vector<DibPoint> points;
        Points want;
    };
    Points u = Box(0, 0, 4, 8, 20, 20), stairs = Box(0, 0, 10, 5, 20, 20);
    for (auto p : Box(8, 0, 12, 8, 20, 20))
        u.insert(p);
    for (auto p : Box(0, 8, 12, 12, 20, 20))
        u.insert(p);
    for (auto p : Box(0, 5, 16, 12, 20, 20))
        stairs.insert(p);
    const Shape shapes[] = {
        {"U", {{0, 0}, {4, 0}, {4, 8}, {8, 8}, {8, 0}, {12, 0}, {12, 12}, {0, 12}}, u},
        {"stairs", {{0, 0}, {10, 0}, {10, 5}, {16, 5}, {16, 12}, {0, 12}}, stairs},
        {"stairs reversed", {{0, 0}, {0, 12}, {16, 12}, {16, 5}, {10, 5}, {10, 0}}, stairs},
        {"stairs from a step", {{10, 5}, {16, 5}, {16, 12}, {0, 12}, {0, 0}, {10, 0}}, stairs},
    };
    for (const Shape& sh : shapes) {
        SCOPED_TRACE(sh.name);
        Canvas cv2(20, 20);
        cv2.pen.Polygon(sh.points.data(), int(sh.points.size()), kNoColor, kFill);
        const Points got = PixelsOf(cv2.img, kFill);
        for (int y = 0; y < 20; ++y)
            EXPECT_EQ(Row(got, y), Row(sh.want, y)) << "row " << y;
    }
}

TEST(RasterPen, FillPatterns)
{
    Canvas cv;
    cv.pen.SetFillPatternText(2, "1001");  // a checkerboard
    cv.pen.Rect(4, 4, 9, 7, kNoColor, kFill);
    const Points pts = PixelsOf(cv.img, kFill);
    for (int y = 3; y <= 8; ++y)
        for (int x = 3; x <= 10; ++x) {
            // Every row alike; the first pixel of a span ignores the pattern.
            const bool want = y >= 4 && y <= 7 && x >= 4 && x <= 9 && (x == 4 || (x % 2) == (y % 2));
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
    EXPECT_EQ(PixelsOf(solid.img, kFill), Box(0, 0, 3, 2, 40, 40));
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

    // A filled disc without outline: each row one span, its ends within one
    // pixel of the disc x*x + y*y <= r*r.
    for (int r : {1, 5, 8, 13, 19}) {
        SCOPED_TRACE(testing::Message() << "r " << r);
        Canvas d;
        d.pen.Circle(20, 20, r, kNoColor, kFill);
        const Points disc = PixelsOf(d.img, kFill);
        size_t total = 0;
        for (int dy = -r; dy <= r; ++dy) {
            const Points row = Row(disc, 20 + dy);
            ASSERT_FALSE(row.empty()) << "row " << dy;
            const int a = row.begin()->first, b = row.rbegin()->first;
            EXPECT_EQ(int(row.size()), b - a + 1) << "row " << dy;  // no gap
            const int half = int(std::floor(std::sqrt(double(r * r - dy * dy))));
            EXPECT_LE(std::abs((20 - a) - half), 1) << "row " << dy;
            EXPECT_LE(std::abs((b - 20) - half), 1) << "row " << dy;
            total += row.size();
        }
        EXPECT_EQ(total, disc.size());  // nothing outside rows -r .. r
    }
}

TEST(RasterPen, FilledShapesPartlyOutsideAreClipped)
{
    // Drawn across the border of a 20 x 20 image, a filled shape sets exactly
    // the part of each row that the same shape sets when drawn wholly inside
    // a larger image: no row is lost when one of its ends lies outside.
    constexpr int kBig = 90, kShift = 35;
    struct Case {
        const char* name;
        int kind;  // 0 circle (a = cx, b = cy, c = r), 1 polygon
        int a, b, c;
        std::vector<DibPoint> points;
    };
    const Case cases[] = {
        {"circle over the left edge", 0, 2, 10, 5, {}},
        {"circle over the right edge", 0, 17, 8, 6, {}},
        {"circle over the top-left corner", 0, -3, 1, 9, {}},
        {"circle over the bottom edge", 0, 10, 22, 7, {}},
        {"circle around the image", 0, 10, 10, 16, {}},
        {"circle centred outside", 0, -6, 10, 8, {}},
        {"triangle over the left edge", 1, 0, 0, 0, {{-10, 18}, {8, 2}, {12, 18}}},
        {"triangle over the top", 1, 0, 0, 0, {{3, -8}, {16, 6}, {-4, 12}}},
        {"U over the right edge", 1, 0, 0, 0, {{10, 2}, {14, 2}, {14, 10}, {18, 10}, {18, 2}, {26, 2}, {26, 16}, {10, 16}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas small(20, 20), big(kBig, kBig);
        if (c.kind == 0) {
            small.pen.Circle(c.a, c.b, c.c, kNoColor, kFill);
            big.pen.Circle(c.a + kShift, c.b + kShift, c.c, kNoColor, kFill);
        } else {
            std::vector<DibPoint> moved = c.points;
            for (DibPoint& p : moved) {
                p.x += kShift;
                p.y += kShift;
            }
            small.pen.Polygon(c.points.data(), int(c.points.size()), kNoColor, kFill);
            big.pen.Polygon(moved.data(), int(moved.size()), kNoColor, kFill);
        }
        const Points got = PixelsOf(small.img, kFill);
        const Points want = Shifted(PixelsOf(big.img, kFill), -kShift, -kShift, 20, 20);
        ASSERT_FALSE(want.empty());
        for (int y = 0; y < 20; ++y)
            EXPECT_EQ(Row(got, y), Row(want, y)) << "row " << y;
    }

    // The circle over the left edge, row by row against the disc: the rows
    // it crosses start at x 0 and end within one pixel of the disc.
    Canvas edge(20, 20);
    edge.pen.Circle(2, 10, 5, kNoColor, kFill);
    const Points e = PixelsOf(edge.img, kFill);
    for (int dy = -5; dy <= 5; ++dy) {
        const Points row = Row(e, 10 + dy);
        ASSERT_FALSE(row.empty()) << "row " << dy;
        const int half = int(std::floor(std::sqrt(25.0 - dy * dy)));
        if (2 - half - 1 < 0)
            EXPECT_EQ(row.begin()->first, 0) << "row " << dy;  // crosses the left edge: clipped there
        else
            EXPECT_LE(std::abs(row.begin()->first - (2 - half)), 1) << "row " << dy;
        EXPECT_LE(std::abs(row.rbegin()->first - (2 + half)), 1) << "row " << dy;
        EXPECT_EQ(int(row.size()), row.rbegin()->first - row.begin()->first + 1) << "row " << dy;
    }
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
