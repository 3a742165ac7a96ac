// Zoom resampler and zoom view: run tables, shrinking and enlarging values,
// bands computed once, the fit and limit arithmetic, scrolling.
#include "dib/ZoomView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Entry 0 is the colour of a clear bit and entry 1 that of a set bit, so a set bit is black here
// and white in kBlackWhite.
const RgbQuad kWhiteBlack[2] = {{0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0xFF}};
const RgbQuad kBlackWhite[2] = {{0, 0, 0, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}};

// Stands in for the owner window the view measures. Equal window and client sizes mean no scroll
// bars are showing; a test makes the client smaller than the window to mimic a bar.
struct FakeWindow : DibOwnerWindow {
    int ww = 500, wh = 500, cw = 500, ch = 500;
    void GetWindowSize(int* w, int* h) const override
    {
        *w = ww;
        *h = wh;
    }
    void GetClientSize(int* w, int* h) const override
    {
        *w = cw;
        *h = ch;
    }
};

// Leftmost pixel is the top bit of its byte: x = 10 gives byte 1, mask 0x80 >> 2 = 0x20. The OR
// can set a bit but not clear one, so callers start from a blank image.
void SetBit(CDibImage& img, int x, int y)
{
    img.DisplayRow(y)[x >> 3] |= uint8_t(0x80 >> (x & 7));
}

// Bytes lie in blue, green, red order, so index 0 of a pixel is blue in the checks below. Going
// through DisplayRow makes y count from the displayed top for both row orders.
void Set24(CDibImage& img, int x, int y, uint8_t b, uint8_t g, uint8_t r)
{
    uint8_t* p = img.DisplayRow(y) + 3 * x;
    p[0] = b;
    p[1] = g;
    p[2] = r;
}

// When shrinking, a run is how many source pixels go into one destination pixel; when enlarging,
// how many destination pixels one source pixel gives. Fractions are carried, not dropped: at 300
// the ideal run is 3.33, the running ends are 3, 6 and 10, and the runs come out as 3, 3, 4.
TEST(ZoomResampler, RunTables)
{
    CDibImage src;
    ASSERT_EQ(src.Create(100, 100, 24, 0, nullptr), 0);
    CZoomResampler z;
    z.Bind(&src);
    struct Case {
        int scale;
        std::vector<int> first;
    };
    const Case cases[] = {
        {500, {2, 2, 2, 2, 2, 2}},      {2000, {2, 2, 2, 2, 2, 2}}, {1500, {1, 2, 1, 2, 1, 2}},
        {1000, {1, 1, 1, 1, 1, 1}},     {250, {4, 4, 4, 4}},        {300, {3, 3, 4, 3, 3, 4, 3}},
        {4000, {4, 4, 4, 4}},           {30, {33, 33, 34}},         {750, {1, 1, 2, 1, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        ASSERT_EQ(z.SetScale(c.scale), 0);
        for (size_t i = 0; i < c.first.size(); ++i)
            EXPECT_EQ(z.RunTable()[i], c.first[i]) << i;
    }
}

// The codes keep the failures apart: 1 no source bound, 2 empty source, 10 a destination with no
// pixels, 11 a source or destination too wide, 99 a bit depth the resampler does not take.
TEST(ZoomResampler, SetScaleErrors)
{
    CZoomResampler z;
    EXPECT_EQ(z.SetScale(500), 1);
    CDibImage empty;
    z.Bind(&empty);
    EXPECT_EQ(z.SetScale(500), 2);
    CDibImage src;
    ASSERT_EQ(src.Create(10, 10, 24, 0, nullptr), 0);
    z.Bind(&src);
    EXPECT_EQ(z.SetScale(50), 10);  // 10 * 50 / 1000 = 0
    EXPECT_EQ(z.Destination().IsEmpty(), true);
    EXPECT_EQ(z.SetScale(0), 10);
    EXPECT_EQ(z.SetScale(-100), 10);
    ASSERT_EQ(src.Create(9000, 10, 24, 0, nullptr), 0);
    z.Bind(&src);
    EXPECT_EQ(z.SetScale(4000), 11);  // 36000 wide
    // Half of 40000 is 20000, less than the 36000 refused above, so this refusal has to come from
    // the source width alone.
    ASSERT_EQ(src.Create(40000, 2, 1, 0, kWhiteBlack), 0);
    z.Bind(&src);
    EXPECT_EQ(z.SetScale(500), 11);  // the source is wider than the tables
    ASSERT_EQ(src.Create(4, 4, 8, 0, nullptr), 0);
    z.Bind(&src);
    EXPECT_EQ(z.SetScale(500), 99);
    // Render gives the same code as SetScale, so a caller that ignored the first failure still
    // gets no picture.
    EXPECT_EQ(z.Render(0, 0, 4, 4), 99);
}

TEST(ZoomResampler, ShrinkMonoAveragesAreas)
{
    // Both palettes run over the same bits and must give the same bytes, because averaging counts
    // set bits and leaves colour to the destination palette.
    for (int light = 0; light < 2; ++light) {
        CDibImage src;
        ASSERT_EQ(src.Create(4, 4, 1, 0, light ? kWhiteBlack : kBlackWhite), 0);
        SetBit(src, 0, 0);
        SetBit(src, 1, 1);  // two set bits in the top-left 2 x 2
        SetBit(src, 2, 2);
        SetBit(src, 3, 2);
        SetBit(src, 2, 3);
        SetBit(src, 3, 3);
        CZoomResampler z;
        z.Bind(&src);
        ASSERT_EQ(z.SetScale(500), 0);
        ASSERT_EQ(z.RenderAll(), 0);
        const CDibImage& d = z.Destination();
        EXPECT_EQ(d.Width(), 2);
        EXPECT_EQ(d.BitCount(), 8);
        // Two of four bits are set: 2 * 255 / 4 = 127.5, truncated to 127.
        EXPECT_EQ(d.DisplayRow(0)[0], 127);
        EXPECT_EQ(d.DisplayRow(0)[1], 0);
        EXPECT_EQ(d.DisplayRow(1)[1], 255);
        // The grey palette turns the share of 1 bits into the right grey.
        const RgbQuad p = d.GetPalette()[255];
        // Index 255 means an area of nothing but set bits, so it takes the colour of source entry
        // 1: black for kWhiteBlack, white for kBlackWhite.
        EXPECT_EQ(p.rgbRed, light ? 0 : 255);
    }
}

TEST(ZoomResampler, ShrinkRgbAveragesEachChannel)
{
    CDibImage src;
    ASSERT_EQ(src.Create(5, 3, 24, 1, nullptr), 0);
    Set24(src, 0, 0, 10, 100, 200);
    Set24(src, 1, 0, 20, 0, 0);
    Set24(src, 0, 1, 30, 0, 0);
    Set24(src, 1, 1, 41, 3, 1);
    // 5 x 3 at 500 gives 2 x 1, whose runs cover just the first four columns and two rows. This
    // pixel lies outside them, and its 90s would show up if leftovers were mixed in.
    Set24(src, 4, 2, 90, 90, 90);  // the odd last column and row
    CZoomResampler z;
    z.Bind(&src);
    ASSERT_EQ(z.SetScale(500), 0);
    ASSERT_EQ(z.RenderAll(), 0);
    const CDibImage& d = z.Destination();
    ASSERT_EQ(d.Width(), 2);
    ASSERT_EQ(d.Height(), 1);
    EXPECT_EQ(d.DisplayRow(0)[0], (10 + 20 + 30 + 41) / 4);
    EXPECT_EQ(d.DisplayRow(0)[1], 103 / 4);
    EXPECT_EQ(d.DisplayRow(0)[2], 201 / 4);
    EXPECT_TRUE(d.IsTopDown());
}

// Values move in equal integer steps from a pixel toward its right and lower neighbours. The
// vertical step is applied to the columns first and the horizontal step is then taken between the
// results, which matters for the truncation in row 1.
TEST(ZoomResampler, EnlargeStepsTowardTheNextPixel)
{
    CDibImage src;
    ASSERT_EQ(src.Create(2, 2, 24, 1, nullptr), 0);
    Set24(src, 0, 0, 0, 0, 0);
    Set24(src, 1, 0, 100, 100, 100);
    Set24(src, 0, 1, 200, 200, 200);
    Set24(src, 1, 1, 50, 50, 50);
    CZoomResampler z;
    z.Bind(&src);
    ASSERT_EQ(z.SetScale(2000), 0);
    ASSERT_EQ(z.RenderAll(), 0);
    const CDibImage& d = z.Destination();
    ASSERT_EQ(d.Width(), 4);
    // Row 0: 0, 50 (halfway to 100), 100, 100 (last pixel: no step).
    const int row0[4] = {0, 50, 100, 100};
    // Row 1: the columns advanced by their vertical steps (200 / 2 and
    // (50 - 100) / 2): 100, 88 (100 + (-25) / 2, truncated), 75, 75.
    const int row1[4] = {100, 88, 75, 75};
    const int row2[4] = {200, 125, 50, 50};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(d.DisplayRow(0)[3 * x], row0[x]) << x;
        EXPECT_EQ(d.DisplayRow(1)[3 * x], row1[x]) << x;
        EXPECT_EQ(d.DisplayRow(2)[3 * x], row2[x]) << x;
        // The last source row has no row below to step toward, so row 3 repeats row 2.
        EXPECT_EQ(d.DisplayRow(3)[3 * x], row2[x]) << x;
    }

    CDibImage mono;
    ASSERT_EQ(mono.Create(2, 1, 1, 0, kWhiteBlack), 0);
    SetBit(mono, 0, 0);
    // The resampler is reused for another source and depth; SetScale comes again before rendering,
    // as the tables and the destination depend on both.
    z.Bind(&mono);
    ASSERT_EQ(z.SetScale(2000), 0);
    ASSERT_EQ(z.RenderAll(), 0);
    EXPECT_EQ(z.Destination().DisplayRow(0)[0], 255);
    EXPECT_EQ(z.Destination().DisplayRow(0)[1], 128);  // 255 + (0 - 255) / 2
    EXPECT_EQ(z.Destination().DisplayRow(0)[2], 0);
    // At 1000 a 1-bit picture becomes 8-bit grey 1:1.
    ASSERT_EQ(z.SetScale(1000), 0);
    ASSERT_EQ(z.RenderAll(), 0);
    EXPECT_EQ(z.Destination().Width(), 2);
    EXPECT_EQ(z.Destination().DisplayRow(0)[0], 255);
}

TEST(ZoomResampler, BandsAreComputedOnce)
{
    for (int topDown = 0; topDown < 2; ++topDown) {
        for (int scale : {500, 2000}) {
            SCOPED_TRACE(testing::Message() << topDown << " " << scale);
            CDibImage src;
            ASSERT_EQ(src.Create(40, 40, 24, topDown, nullptr), 0);
            // The largest value is 39 * 5 = 195, so nothing wraps in a byte and neighbouring rows
            // and columns stay distinct.
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x)
                    Set24(src, x, y, uint8_t(y * 5), uint8_t(x * 5), 7);
            CZoomResampler z;
            z.Bind(&src);
            ASSERT_EQ(z.SetScale(scale), 0);
            const int dh = z.Destination().Height();
            ASSERT_EQ(z.Render(0, 10, 5, 6), 0);
            EXPECT_EQ(z.RowsComputed(), 6);
            ASSERT_EQ(z.Render(0, 10, 5, 6), 0);
            EXPECT_EQ(z.RowsComputed(), 6);  // the same band again: nothing
            ASSERT_EQ(z.Render(0, 12, 5, 8), 0);
            // Rows 12 to 19 are asked for and 12 to 15 exist already, so just 16 to 19 are added:
            // 6 + 4 = 10.
            EXPECT_EQ(z.RowsComputed(), 10);
            // Rendering in bands gives the same picture as all at once.
            CZoomResampler whole;
            whole.Bind(&src);
            ASSERT_EQ(whole.SetScale(scale), 0);
            ASSERT_EQ(whole.RenderAll(), 0);
            // A width of 1 is enough to complete the picture, since rows are computed over their
            // full width whatever x range is asked for. The comparison below relies on that.
            ASSERT_EQ(z.Render(0, 0, 1, dh), 0);
            EXPECT_EQ(z.RowsComputed(), dh);
            EXPECT_EQ(std::memcmp(z.Destination().GetBits(), whole.Destination().GetBits(),
                                  size_t(z.Destination().Stride()) * dh),
                      0);
            // A new scale starts over.
            ASSERT_EQ(z.SetScale(scale), 0);
            // The count drops to 0 even though the scale is the same as before, so SetScale also
            // serves to discard rows already rendered.
            EXPECT_EQ(z.RowsComputed(), 0);
        }
    }
}

// SetZoom takes 0 to 2 as fit modes, 3 as full size and the larger values used here as per mille.
// It returns 0 when the resampler is used and 1000 when the source is shown directly. GetFitMode
// is the fit argument plus one, or 0 for a fixed scale.
TEST(ZoomView, SetZoomFitsAndLimits)
{
    FakeWindow win;
    CDibImage src(&win);
    ASSERT_EQ(src.Create(2000, 1000, 24, 0, nullptr), 0);
    CZoomView view;
    int scale = -1;
    EXPECT_EQ(view.SetZoom(0, &scale), 1);  // no source
    view.SetSource(&src);
    EXPECT_EQ(view.GetScale(), 1000);
    EXPECT_EQ(view.SetZoom(0, &scale), 0);
    EXPECT_EQ(scale, 250);  // 500 / 2000, no scroll bars
    EXPECT_EQ(view.GetFitMode(), 1);
    EXPECT_EQ(view.SetZoom(1, &scale), 0);  // fit the width
    EXPECT_EQ(scale, 250);
    EXPECT_EQ(view.GetFitMode(), 2);
    // Fit the height: 500 per mille would make it 1000 wide, so a bar will
    // show: (500 - 16) * 1000 / 1000.
    EXPECT_EQ(view.SetZoom(2, &scale), 0);
    EXPECT_EQ(scale, 484);
    EXPECT_EQ(view.GetFitMode(), 3);
    // A 24-bit source at 1000 is shown from itself.
    EXPECT_EQ(view.SetZoom(3, &scale), 1000);
    EXPECT_EQ(view.GetFitMode(), 0);
    int zw = 0, zh = 0;
    EXPECT_EQ(view.GetZoomedSize(&zw, &zh), 0);
    EXPECT_EQ(zw, 2000);
    EXPECT_EQ(zh, 1000);
    EXPECT_EQ(view.SetZoom(10, &scale), 0);
    EXPECT_EQ(scale, 30);

    // Scroll bars shown now do not shrink the area a fit aims at.
    win.ww = 520;
    // Without the 16 added back the fit would be 484 * 1000 / 2000 = 242, and the picture would
    // change size merely because a bar was showing.
    win.cw = 484;
    EXPECT_EQ(view.SetZoom(0, &scale), 0);
    EXPECT_EQ(scale, 250);  // (484 + 16) / 2000

    CDibImage small(&win);
    ASSERT_EQ(small.Create(100, 50, 24, 0, nullptr), 0);
    view.SetSource(&small);  // re-applies the whole-picture fit
    // The width allows 500 * 1000 / 100 = 5000 and the height 10000; the smaller is taken and then
    // cut to the upper limit of 4000.
    EXPECT_EQ(view.GetScale(), 4000);
    EXPECT_EQ(view.SetZoom(5000, &scale), 0);
    EXPECT_EQ(scale, 4000);

    CDibImage wide(&win);
    ASSERT_EQ(wide.Create(10000, 2, 1, 0, kWhiteBlack), 0);
    view.SetSource(&wide);
    EXPECT_EQ(view.SetZoom(4000, &scale), 0);
    // 4000 would give 40000 pixels, so the scale is lowered to 32000 * 1000 / 10000 = 3200.
    EXPECT_EQ(scale, 3200);  // 32000 px at most
    EXPECT_EQ(view.GetZoomedSize(&zw, &zh), 0);
    EXPECT_EQ(zw, 32000);
}

TEST(ZoomView, VisibleRectDragAndRecentre)
{
    FakeWindow win;
    win.cw = win.ww = 100;
    win.ch = win.wh = 80;
    CDibImage src(&win);
    ASSERT_EQ(src.Create(400, 300, 24, 0, nullptr), 0);
    // Blue holds x and green holds y, so a rendered pixel tells where it came from. Both wrap at
    // 256, so position checks have to stay below that.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            Set24(src, x, y, uint8_t(x), uint8_t(y), 0);
    CZoomView view;
    view.SetSource(&src);
    ASSERT_EQ(view.SetZoom(500), 0);  // 200 x 150 zoomed
    DibRect rc{};
    DibPoint off{};
    ASSERT_EQ(view.GetVisibleRect(&rc, &off, 100, 80), 0);
    EXPECT_EQ(rc.right, 100);
    EXPECT_EQ(rc.bottom, 80);
    ASSERT_EQ(view.GetVisibleRect(&rc, &off, 300, 200), 0);  // a larger client: centred
    EXPECT_EQ(rc.right, 200);
    EXPECT_EQ(rc.bottom, 150);
    // The spare space is halved: (300 - 200) / 2 = 50 and (200 - 150) / 2 = 25.
    EXPECT_EQ(off.x, 50);
    EXPECT_EQ(off.y, 25);

    // The mouse starts at (50, 50) with the view scrolled to (20, 10). Dragging moves the picture
    // with the mouse, so the scroll position changes the opposite way: 20 + 50 - 40 = 30 and 10 +
    // 50 - 45 = 15.
    view.SetDragOrigin(50, 50, 20, 10);
    DibPoint pos{};
    ASSERT_EQ(view.DragTo(&pos, 40, 45), 0);
    EXPECT_EQ(pos.x, 30);
    EXPECT_EQ(pos.y, 15);
    ASSERT_EQ(view.DragTo(&pos, -500, -500), 0);  // past the right edge
    EXPECT_EQ(pos.x, 200 - 100);
    EXPECT_EQ(pos.y, 150 - 80);
    ASSERT_EQ(view.DragTo(&pos, 900, 900), 0);
    EXPECT_EQ(pos.x, 0);
    EXPECT_EQ(pos.y, 0);

    ASSERT_EQ(view.RenderVisible(60, 40, 100, 80), 0);
    EXPECT_EQ(view.VisiblePart().Width(), 100);
    // The centre is kept in source pixels, hence the factor 2 at scale 500. That lets it outlive a
    // change of scale.
    EXPECT_EQ(view.Centre().x, (60 + 50) * 2);
    EXPECT_EQ(view.Centre().y, (40 + 40) * 2);
    // The visible part is the zoomed picture's rectangle: pixel (0, 0) is
    // zoomed (60, 40), the mean of source pixels (120..121, 80..81).
    EXPECT_EQ(view.VisiblePart().DisplayRow(0)[0], 120);
    EXPECT_EQ(view.VisiblePart().DisplayRow(0)[1], 80);
    // Zooming in keeps the centre.
    ASSERT_EQ(view.SetZoom(1500), 0);  // 600 x 450
    // Recentre uses the centre left by RenderVisible above: 220 becomes 330 at 1500, less half the
    // client width gives 280. Both results lie inside the scroll range, so no limit hides an
    // error.
    ASSERT_EQ(view.Recentre(&pos), 0);
    EXPECT_EQ(pos.x, 1500 * 220 / 1000 - 50);
    EXPECT_EQ(pos.y, 1500 * 160 / 1000 - 40);

    // A narrow picture always scrolls to 0.
    ASSERT_EQ(view.SetZoom(100), 0);  // 40 x 30
    ASSERT_EQ(view.DragTo(&pos, -50, -50), 0);
    EXPECT_EQ(pos.x, 0);
    EXPECT_EQ(pos.y, 0);
}

TEST(ZoomView, MonoSourceIsAlwaysResampled)
{
    FakeWindow win;
    CDibImage src(&win);
    ASSERT_EQ(src.Create(16, 16, 1, 1, kWhiteBlack), 0);
    SetBit(src, 3, 2);
    CZoomView view;
    view.SetSource(&src);
    // A 24-bit source returns 1000 here; 0 shows that the 1-bit one goes through the resampler and
    // so comes out as 8-bit grey.
    ASSERT_EQ(view.SetZoom(3), 0);  // 1000, but through the resampler
    ASSERT_EQ(view.RenderVisible(0, 0, 16, 16), 0);
    EXPECT_EQ(view.VisiblePart().BitCount(), 8);
    EXPECT_EQ(view.VisiblePart().DisplayRow(2)[3], 255);
    EXPECT_EQ(view.VisiblePart().DisplayRow(2)[4], 0);
    CZoomView none;
    EXPECT_EQ(none.RenderVisible(0, 0, 1, 1), 1);
    CDibImage empty;
    none.SetSource(&empty);
    EXPECT_EQ(none.RenderVisible(0, 0, 1, 1), 2);
    EXPECT_EQ(none.GetZoomedSize(nullptr, nullptr), 2);
}

}  // namespace
