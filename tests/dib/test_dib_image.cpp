// CDibImage: layout queries, palette, conversions, pixel operations, the
// rectangle copies (including the copies that start outside the source),
// the size caps, drawing, and the depth rules for decoded QImages.
#include "dib/DibImage.h"

#include "base/core/MemPool.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstring>
#include <vector>

namespace {

class App : public ::testing::Environment {
public:
    void SetUp() override
    {
        // QGuiApplication holds a reference to argc and keeps the argv pointers for its whole
        // life, so these must be static; locals would dangle once SetUp returns.
        static int argc = 1;
        static char arg0[] = "test_dib_image";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance())
            app_ = new QGuiApplication(argc, argv);
    }
    QGuiApplication* app_ = nullptr;
};
// The initializer runs before main, early enough for gtest to call SetUp ahead of the first test.
// gtest takes ownership of the App object, so nothing here may delete it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new App);

const RgbQuad kBlackWhite[2] = {{0, 0, 0, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}};
const RgbQuad kWhiteBlack[2] = {{0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0xFF}};

// 24-bit pixel of display row y as a COLORREF.
ColorRef Pixel24(const CDibImage& img, int x, int y)
{
    // DisplayRow counts from the top of the picture for both row orders. The bytes in memory run
    // blue, green, red while a COLORREF has red in its low byte, hence the reversed indexes.
    const uint8_t* p = img.DisplayRow(y) + 3 * x;
    return MakeColorRef(p[2], p[1], p[0]);
}

// Inverse of Pixel24: 0x00112233 is stored as the bytes 0x11, 0x22, 0x33. Nothing checks depth or
// range, so the image must be 24-bit with (x, y) inside it.
void Set24(CDibImage& img, int x, int y, ColorRef c)
{
    uint8_t* p = img.DisplayRow(y) + 3 * x;
    p[0] = uint8_t(c >> 16);
    p[1] = uint8_t(c >> 8);
    p[2] = uint8_t(c);
}

TEST(DibImage, CreateAndQueries)
{
    CDibImage img;
    EXPECT_TRUE(img.IsEmpty());
    // Create answers 1 for a zero or negative size or a zero depth and leaves an empty object
    // empty; 0 means success.
    EXPECT_EQ(img.Create(0, 10, 24, 0, nullptr), 1);
    EXPECT_EQ(img.Create(10, 0, 24, 0, nullptr), 1);
    EXPECT_EQ(img.Create(-3, 10, 24, 0, nullptr), 1);
    EXPECT_EQ(img.Create(10, 10, 0, 0, nullptr), 1);
    EXPECT_TRUE(img.IsEmpty());

    // Three 1-bit pixels fit in one byte, but rows are padded to 4 bytes, so two rows take 8. The
    // header size counts the colour table: 40 + 2 * 4 = 48.
    ASSERT_EQ(img.Create(3, 2, 1, 0, kBlackWhite), 0);
    EXPECT_EQ(img.GetInfo(kDibInfoStride), 4);
    EXPECT_EQ(img.GetInfo(kDibInfoImageBytes), 8);
    EXPECT_EQ(img.GetInfo(kDibInfoHeaderBytes), 48);
    EXPECT_NE(img.GetInfo(kDibInfoPalette), 0);

    struct Case {
        int w, h, bpp, topDown;
        intptr_t stride, bytes, header;
    };
    // Stride is the row's bits rounded up to 32: 10 * 24 = 240 bits becomes 256, or 32 bytes, and
    // 33 bits becomes 8 bytes. Up to 8 bits per pixel the header grows by 4 bytes per palette
    // colour: 40 + 16 * 4 = 104, 40 + 256 * 4 = 1064.
    const Case cases[] = {
        {10, 5, 24, 1, 32, 160, 40}, {10, 5, 24, 0, 32, 160, 40}, {7, 3, 4, 0, 4, 12, 104},
        {9, 2, 8, 1, 12, 24, 1064},  {5, 5, 16, 0, 12, 60, 40},   {33, 1, 1, 0, 8, 8, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.bpp);
        ASSERT_EQ(img.Create(c.w, c.h, c.bpp, c.topDown, nullptr), 0);
        EXPECT_EQ(img.GetInfo(kDibInfoStride), c.stride);
        EXPECT_EQ(img.GetInfo(kDibInfoWidth), c.w);
        EXPECT_EQ(img.GetInfo(kDibInfoHeight), c.h);
        EXPECT_EQ(img.GetInfo(kDibInfoBitCount), c.bpp);
        EXPECT_EQ(img.GetInfo(kDibInfoTopDown), c.topDown);
        EXPECT_EQ(img.GetInfo(kDibInfoImageBytes), c.bytes);
        EXPECT_EQ(img.GetInfo(kDibInfoHeaderBytes), c.header);
        // Row order lives in the sign of biHeight, negative for top-down, while GetInfo reports
        // the height as positive in both cases.
        EXPECT_EQ(img.GetHeader()->biHeight, c.topDown ? -c.h : c.h);
        EXPECT_EQ(img.GetHeader()->biSizeImage, uint32_t(c.bytes));
        EXPECT_EQ(img.GetInfo(kDibInfoPage), 0);
        EXPECT_EQ(img.GetInfo(kDibInfoPageCount), 1);
    }
    ASSERT_EQ(img.Create(4, 4, 16, 0, nullptr), 0);
    EXPECT_EQ(img.GetInfo(kDibInfoPalette), 0);
    EXPECT_EQ(img.GetInfo(10), 0);
}

TEST(DibImage, CraftedSizesAreRefusedWithoutWrapping)
{
    CDibImage img;
    // This small picture is the witness: a Create that freed or resized before checking would lose
    // the width of 2 tested in the loop.
    ASSERT_EQ(img.Create(2, 2, 24, 0, nullptr), 0);
    // Sizes whose 32-bit products wrap, and sizes above the cap: refused,
    // and the old picture stays.
    struct Case {
        int w, h, bpp;
    };
    // 65536 * 65536 * 4 and 0x40000000 * 32 both wrap to 0 in 32 bits and would pass as tiny.
    // 16384 * 16384 * 3 = 805306368 bytes does not wrap, so it has to be stopped by the cap; the
    // 48000000 bytes of the last size are accepted.
    for (const Case& c : {Case{0x7FFFFFFF, 2, 24}, Case{65536, 65536, 32}, Case{100000, 100000, 1},
                          Case{0x40000000, 1, 32}, Case{16384, 16384, 24}}) {
        EXPECT_EQ(img.Create(c.w, c.h, c.bpp, 0, nullptr), 1);
        EXPECT_EQ(img.Width(), 2);
    }
    // A large but allowed size.
    EXPECT_EQ(img.Create(4000, 4000, 24, 0, nullptr), 0);
}

TEST(DibImage, PaletteEntry)
{
    CDibImage img;
    EXPECT_EQ(img.PaletteEntry(0, 5), -1);  // empty
    ASSERT_EQ(img.Create(4, 4, 8, 0, nullptr), 0);
    // With a slot from 0 to 255 the call stores the colour and returns the slot; with -1 it
    // searches for the colour and returns the first match, or -1 if there is none.
    EXPECT_EQ(img.PaletteEntry(5, 0x00123456), 5);
    EXPECT_EQ(img.PaletteEntry(0, 0x00123456), 0);
    EXPECT_EQ(img.PaletteEntry(-1, 0x00123456), 0);  // the first of slots 0 and 5
    EXPECT_EQ(img.PaletteEntry(-1, 0x00ABCDEF), -1);
    // 256 is one past the last slot, and -2 is not a second spelling of the search value; both
    // fail with -1.
    EXPECT_EQ(img.PaletteEntry(256, 1), -1);
    EXPECT_EQ(img.PaletteEntry(-2, 1), -1);
    // The colour here is laid out as 0x00RRGGBB, with blue in the low byte. That is the reverse of
    // the COLORREF order Pixel24 and Set24 use, so values can't be passed between them unswapped.
    EXPECT_EQ(img.GetPalette()[5].rgbBlue, 0x56);
    EXPECT_EQ(img.GetPalette()[5].rgbRed, 0x12);
    // All 256 slots whatever the depth.
    ASSERT_EQ(img.Create(4, 4, 1, 0, kBlackWhite), 0);
    EXPECT_EQ(img.PaletteEntry(200, 7), 200);
    // The search also runs over the slots a 1-bit image has no pixels for; stopping at the two
    // used colours would give -1.
    EXPECT_EQ(img.PaletteEntry(-1, 7), 200);
}

TEST(DibImage, ToRgb24)
{
    CDibImage img;
    EXPECT_EQ(img.ToRgb24(), 1);
    ASSERT_EQ(img.Create(3, 1, 1, 0, kBlackWhite), 0);
    // Success does not promise 24 bits: a 1-bit image returns 0 unchanged, so callers must look at
    // BitCount before reading three bytes per pixel.
    EXPECT_EQ(img.ToRgb24(), 0);
    EXPECT_EQ(img.BitCount(), 1);  // 1-bit stays

    // 16 bits: 5-5-5 widened to 0..255.
    ASSERT_EQ(img.Create(3, 1, 16, 0, nullptr), 0);
    // Blue is the low five bits: 0x001F has blue 31, which must widen to 255. A plain shift by 3
    // would stop at 248.
    const uint16_t px[3] = {0x7FFF, 0x001F, 0x0000};
    std::memcpy(img.GetBits(), px, 6);
    ASSERT_EQ(img.ToRgb24(), 0);
    EXPECT_EQ(img.BitCount(), 24);
    EXPECT_EQ(Pixel24(img, 0, 0), MakeColorRef(255, 255, 255));
    EXPECT_EQ(Pixel24(img, 1, 0), MakeColorRef(0, 0, 255));
    EXPECT_EQ(Pixel24(img, 2, 0), 0u);

    // 4 and 8 bits through the palette; orientation kept.
    RgbQuad pal[16] = {};
    // RgbQuad fields run blue, green, red, so {10, 20, 30} is expected back as MakeColorRef(30,
    // 20, 10).
    pal[1] = RgbQuad{10, 20, 30, 0};
    pal[15] = RgbQuad{1, 2, 3, 0};
    ASSERT_EQ(img.Create(3, 2, 4, 1, pal), 0);
    // The high nibble is the left pixel. The third pixel sits in the next byte, which this test
    // leaves as Create made it and expects to be 0.
    img.GetBits()[0] = 0x1F;  // row 0: 1, 15, 0
    ASSERT_EQ(img.ToRgb24(), 0);
    EXPECT_TRUE(img.IsTopDown());
    EXPECT_EQ(Pixel24(img, 0, 0), MakeColorRef(30, 20, 10));
    EXPECT_EQ(Pixel24(img, 1, 0), MakeColorRef(3, 2, 1));
    EXPECT_EQ(Pixel24(img, 2, 0), 0u);

    ASSERT_EQ(img.Create(2, 2, 32, 0, nullptr), 0);
    // The fourth byte of each pixel, 99 and 77, must be dropped; carrying it along would shift the
    // second pixel away from 4, 5, 6.
    const uint8_t q[8] = {1, 2, 3, 99, 4, 5, 6, 77};
    std::memcpy(img.GetBits(), q, 8);  // memory row 0 = bottom row
    ASSERT_EQ(img.ToRgb24(), 0);
    EXPECT_EQ(Pixel24(img, 1, 1), MakeColorRef(6, 5, 4));
}

TEST(DibImage, FillReplaceNormalize)
{
    CDibImage img;
    img.FillColor(0x123456);  // empty: nothing
    ASSERT_EQ(img.Create(3, 2, 24, 0, nullptr), 0);
    img.FillColor(0x00112233);
    EXPECT_EQ(Pixel24(img, 2, 1), 0x00112233u);
    EXPECT_EQ(img.GetBits()[0], 0x11);  // blue byte first
    Set24(img, 1, 0, 0x00ABCDEF);
    img.ReplaceColor(0x00112233, 0x000000FF);
    EXPECT_EQ(Pixel24(img, 0, 0), 0x000000FFu);
    EXPECT_EQ(Pixel24(img, 1, 0), 0x00ABCDEFu);
    // The colour must be compared whole: masking it to 24 bits would turn 0x010000FF into 0xFF and
    // blacken the pixel.
    img.ReplaceColor(0x01000000 | 0x000000FF, 0);  // above 0xFFFFFF: matches nothing
    EXPECT_EQ(Pixel24(img, 0, 0), 0x000000FFu);

    ASSERT_EQ(img.Create(5, 2, 8, 0, nullptr), 0);
    img.FillColor(0x00000107);  // low byte
    EXPECT_EQ(img.DisplayRow(0)[4], 7);
    // Five pixels fill bytes 0 to 4 of an 8-byte row, so byte 5 is the first padding byte. A fill
    // over the full stride would write 7 here.
    EXPECT_EQ(img.DisplayRow(0)[5], 0);  // padding untouched
    // Both colours are cut to their low byte at this depth, so pixels of 7 become 2.
    img.ReplaceColor(7, 0x202);
    EXPECT_EQ(img.DisplayRow(1)[0], 2);

    // 1-bit with a dark colour 0: palette swapped and bits inverted.
    ASSERT_EQ(img.Create(8, 2, 1, 0, kBlackWhite), 0);
    img.GetBits()[0] = 0xF0;
    // Swapping the palette and inverting the bits together leaves the visible picture as it was:
    // 0xF0 becomes 0x0F, and the untouched second row at offset 4 goes from 0x00 to 0xFF.
    img.NormalizeMonochrome();
    EXPECT_EQ(img.GetPalette()[0].rgbBlue, 0xFF);
    EXPECT_EQ(img.GetPalette()[1].rgbBlue, 0x00);
    EXPECT_EQ(img.GetBits()[0], 0x0F);
    EXPECT_EQ(img.GetBits()[4], 0xFF);
    // The choice depends on colour 0, which is light after the first call, so repeating the call
    // must not invert again.
    img.NormalizeMonochrome();  // already light: unchanged
    EXPECT_EQ(img.GetBits()[0], 0x0F);
}

// A source whose pixel (x, y) has the colour x + 16 y.
void FillPattern(CDibImage& src)
{
    // Needs a 24-bit image at most 16 pixels wide, or two pixels could share a value. At 10 x 6
    // the largest is 9 + 16 * 5 = 89, so each pixel tells which source position it came from.
    for (int y = 0; y < src.Height(); ++y)
        for (int x = 0; x < src.Width(); ++x)
            Set24(src, x, y, ColorRef(x + 16 * y));
}

TEST(DibImage, CopyRect)
{
    for (int srcTopDown = 0; srcTopDown < 2; ++srcTopDown) {
        SCOPED_TRACE(srcTopDown ? "top-down source" : "bottom-up source");
        CDibImage src;
        ASSERT_EQ(src.Create(10, 6, 24, srcTopDown, nullptr), 0);
        FillPattern(src);
        CDibImage dst;
        // A fresh destination takes the source's depth and row order. The rectangle is given in
        // display coordinates, so the expected pixels are the same for both row orders.
        ASSERT_EQ(dst.CopyRect(src, 2, 1, 4, 3), 0);
        EXPECT_EQ(dst.Width(), 4);
        EXPECT_EQ(dst.Height(), 3);
        EXPECT_EQ(dst.IsTopDown(), bool(srcTopDown));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(Pixel24(dst, x, y), ColorRef(x + 2 + 16 * (y + 1)));

        // Past the right edge: only the pixels up to the edge; past the
        // bottom only the rows that exist, in memory order from row 0.
        dst.FillColor(0xFFFFFF);
        // The source is 10 x 6, so from (8, 4) just 2 columns and 2 rows exist. The destination
        // already has the right size and depth and is reused, which is why the white fill survives
        // in the rest.
        ASSERT_EQ(dst.CopyRect(src, 8, 4, 4, 3), 0);
        const int h = 3;
        for (int mem = 0; mem < h; ++mem) {
            // Rows are read in memory order because clipped rows are packed from memory row 0. In
            // a bottom-up destination they land at the bottom of the picture: memory row 0 holds
            // source row 5, whose first pixel is 8 + 16 * 5 = 88.
            const uint8_t* row = dst.GetBits() + mem * dst.Stride();
            for (int x = 0; x < 4; ++x) {
                const ColorRef c = MakeColorRef(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                const bool copied = mem < 2 && x < 2;
                if (copied) {
                    // memory row mem holds display row 4 + mem (top-down)
                    // or 5 - mem (bottom-up)
                    const int sy = srcTopDown ? 4 + mem : 5 - mem;
                    EXPECT_EQ(c, ColorRef(8 + x + 16 * sy)) << mem << "," << x;
                } else {
                    EXPECT_EQ(c, 0xFFFFFFu) << mem << "," << x;
                }
            }
        }
    }
}

TEST(DibImage, CopyRectOutsideTheSourceCopiesNothing)
{
    CDibImage src;
    ASSERT_EQ(src.Create(10, 6, 24, 0, nullptr), 0);
    FillPattern(src);
    struct Case {
        int x, y;
    };
    // x = 10 and y = 6 are the first positions past the edges. A start of -1 would still overlap
    // the source, yet it is not clipped the way the right and bottom edges are: nothing is copied
    // and the call returns 0.
    for (const Case& c : {Case{-1, 0}, Case{0, -1}, Case{10, 0}, Case{25, 2}, Case{3, 6}, Case{-5, -5}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        CDibImage dst;
        ASSERT_EQ(dst.Create(4, 3, 24, 0, nullptr), 0);
        dst.FillColor(0x00ABCDEF);
        EXPECT_EQ(dst.CopyRect(src, c.x, c.y, 4, 3), 0);
        EXPECT_EQ(dst.Width(), 4);
        EXPECT_EQ(dst.Height(), 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(Pixel24(dst, x, y), 0x00ABCDEFu);
    }
    // A fresh destination is still made w x h.
    CDibImage fresh;
    // The destination is prepared before the start point rules out the copy, so a caller gets an
    // image of the requested size even when no pixel is copied.
    EXPECT_EQ(fresh.CopyRect(src, -3, 0, 5, 2), 0);
    EXPECT_EQ(fresh.Width(), 5);
    EXPECT_EQ(fresh.Height(), 2);
}

TEST(DibImage, CopyRectDepths)
{
    CDibImage src8;
    RgbQuad grey[256];
    for (int i = 0; i < 256; ++i)
        grey[i] = RgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0xFF};
    ASSERT_EQ(src8.Create(6, 4, 8, 1, grey), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            src8.DisplayRow(y)[x] = uint8_t(10 * y + x);
    CDibImage dst;
    ASSERT_EQ(dst.CopyRect(src8, 1, 1, 3, 2), 0);
    EXPECT_EQ(dst.BitCount(), 8);
    // Destination (2, 1) comes from source (3, 2), which holds 10 * 2 + 3 = 23.
    EXPECT_EQ(dst.DisplayRow(1)[2], 23);
    EXPECT_EQ(dst.GetPalette()[200].rgbRed, 200);  // the source's palette

    // An object of the right size but another depth is made again.
    CDibImage src24;
    ASSERT_EQ(src24.Create(6, 4, 24, 1, nullptr), 0);
    // dst is still 3 x 2 from the 8-bit copy. Reusing it on size alone would put 3-byte pixels
    // into rows made for one byte each.
    ASSERT_EQ(dst.CopyRect(src24, 0, 0, 3, 2), 0);
    EXPECT_EQ(dst.BitCount(), 24);

    CDibImage mono, out;
    ASSERT_EQ(mono.Create(8, 8, 1, 0, kBlackWhite), 0);
    // A 1-bit source is refused with 99, a different code from the 1 that Create gives for bad
    // sizes.
    EXPECT_EQ(out.CopyRect(mono, 0, 0, 4, 4), 99);
}

TEST(DibImage, CopyRectTransparent)
{
    CDibImage canvas;
    ASSERT_EQ(canvas.Create(4, 2, 24, 0, nullptr), 0);
    canvas.FillColor(0x00010101);
    Set24(canvas, 1, 0, 0x000000FF);
    Set24(canvas, 3, 1, 0x0000FF00);
    CDibImage view;
    ASSERT_EQ(view.Create(3, 2, 24, 0, nullptr), 0);
    // Grey marks what was there before: it must show through wherever the canvas holds the key
    // colour.
    view.FillColor(0x00777777);
    // The overlay laid over the view: the key colour is left out.
    ASSERT_EQ(view.CopyRectTransparent(canvas, 1, 0, 3, 2, 0x00010101), 0);
    // The copy starts at canvas column 1, so canvas (1, 0) arrives at view (0, 0) and canvas (3,
    // 1) at view (2, 1).
    EXPECT_EQ(Pixel24(view, 0, 0), 0x000000FFu);
    EXPECT_EQ(Pixel24(view, 1, 0), 0x00777777u);
    EXPECT_EQ(Pixel24(view, 2, 1), 0x0000FF00u);
    EXPECT_EQ(Pixel24(view, 0, 1), 0x00777777u);

    // 8 bits compare the low byte of the key.
    CDibImage a, b;
    ASSERT_EQ(a.Create(3, 1, 8, 0, nullptr), 0);
    ASSERT_EQ(b.Create(3, 1, 8, 0, nullptr), 0);
    a.GetBits()[0] = 1;
    a.GetBits()[1] = 9;
    a.GetBits()[2] = 1;
    b.FillColor(5);
    // The key 0x101 is cut to 1, so the two pixels of value 1 are skipped and keep the 5 below
    // them, while the 9 is copied.
    ASSERT_EQ(b.CopyRectTransparent(a, 0, 0, 3, 1, 0x101), 0);
    EXPECT_EQ(b.GetBits()[0], 5);
    EXPECT_EQ(b.GetBits()[1], 9);
    // Depths that differ are refused instead of read past the rows.
    CDibImage c24;
    ASSERT_EQ(c24.Create(3, 1, 24, 0, nullptr), 0);
    EXPECT_EQ(b.CopyRectTransparent(c24, 0, 0, 3, 1, 0), 99);
}

TEST(DibImage, AttachCopyChecksItsInput)
{
    // A packed bitmap is header, colour table, then rows: 40 bytes, 2 entries of 4, and 2 padded
    // rows of 4, or 56 in all. The bits therefore start at offset 48.
    std::vector<uint8_t> packed(40 + 8 + 8, 0);
    BitmapInfoHeader h{};
    h.biSize = 40;
    h.biWidth = 3;
    h.biHeight = 2;
    h.biPlanes = 1;
    h.biBitCount = 1;
    std::memcpy(packed.data(), &h, 40);
    packed[40 + 4] = 0xFF;  // palette entry 1 blue
    packed[48] = 0xA0;
    CDibImage img;
    EXPECT_EQ(img.AttachCopy(nullptr, 0), 1);
    // The length must cover the last padded row in full, so 55 bytes are refused and 56 accepted.
    EXPECT_EQ(img.AttachCopy(packed.data(), packed.size() - 1), 1);  // one byte short
    ASSERT_EQ(img.AttachCopy(packed.data(), packed.size()), 0);
    EXPECT_EQ(img.Width(), 3);
    EXPECT_EQ(img.GetBits()[0], 0xA0);
    EXPECT_EQ(img.GetPalette()[1].rgbBlue, 0xFF);
    EXPECT_EQ(img.GetMemoryKind(), kDibMemPool);
    // 0x40000000 pixels of 4 bytes come to 2^32 per row, which is 0 in 32 bits. A wrapped size
    // would seem to fit the 56 bytes supplied.
    h.biWidth = 0x40000000;  // a size whose bytes wrap in 32 bits
    h.biBitCount = 32;
    std::memcpy(packed.data(), &h, 40);
    EXPECT_EQ(img.AttachCopy(packed.data(), packed.size()), 1);
}

TEST(DibImage, FreeReleasesEveryKind)
{
    int32_t pool0, slots0;
    // Usage is read before the inner scope opens and again after it closes, so the image's
    // destructor has run by the second reading and the two must agree.
    MemGetUsage(&pool0, &slots0);
    {
        CDibImage img;
        ASSERT_EQ(img.Create(100, 100, 24, 0, nullptr), 0);
        // 4 x 4 at 24 bits needs 4 rows of 12 bytes, so 48 of the 64 are used. Attach hands the
        // block over to the image; the test must not free it as well.
        uint8_t* block = static_cast<uint8_t*>(std::malloc(64));
        BitmapInfoHeader h{};
        h.biSize = 40;
        h.biWidth = 4;
        h.biHeight = 4;
        h.biBitCount = 24;
        img.Attach(&h, block, block, kDibMemGlobal);  // frees the pool rows first
        EXPECT_EQ(img.Width(), 4);
    }
    int32_t pool1, slots1;
    MemGetUsage(&pool1, &slots1);
    EXPECT_EQ(slots1, slots0);
    EXPECT_EQ(pool1, pool0);
}

TEST(DibImage, DrawAndDrawTiled)
{
    QImage target(20, 10, QImage::Format_RGB32);
    target.fill(Qt::blue);
    CDibImage empty;
    {
        // The painter is kept in its own scope so that it has finished with the target before the
        // pixels are read or the image is filled again.
        QPainter p(&target);
        empty.Draw(&p, 0, 0);  // nothing, not even a background
    }
    EXPECT_EQ(target.pixel(0, 0), qRgb(0, 0, 255));

    for (int topDown = 0; topDown < 2; ++topDown) {
        CDibImage img;
        ASSERT_EQ(img.Create(3, 2, 24, topDown, nullptr), 0);
        img.FillColor(0x000000FF);                   // red
        // One odd corner is enough to expose a picture drawn upside down or mirrored.
        Set24(img, 2, 1, MakeColorRef(0, 255, 0));  // bottom-right green
        target.fill(Qt::blue);
        {
            QPainter p(&target);
            img.Draw(&p, 5, 4);
        }
        EXPECT_EQ(target.pixel(5, 4), qRgb(255, 0, 0));
        EXPECT_EQ(target.pixel(7, 5), qRgb(0, 255, 0));
        EXPECT_EQ(target.pixel(8, 5), qRgb(0, 0, 255));

        // Tiles across 8 x 3: the last column cut, the last band 1 row.
        target.fill(Qt::blue);
        {
            QPainter p(&target);
            // Tiles start at x = 0, 3 and 6. The third has room for two columns, so its green
            // column would fall at x = 8, outside the area: (7, 1) is red and (8, 1) stays blue.
            img.DrawTiled(&p, 0, 0, 8, 3);
        }
        EXPECT_EQ(target.pixel(2, 1), qRgb(0, 255, 0));
        EXPECT_EQ(target.pixel(5, 1), qRgb(0, 255, 0));
        EXPECT_EQ(target.pixel(7, 1), qRgb(255, 0, 0));
        EXPECT_EQ(target.pixel(8, 1), qRgb(0, 0, 255));
        // The shortened band: rows from the top of the memory block for a
        // bottom-up image (its bottom display row), row 0 for a top-down one.
        EXPECT_EQ(target.pixel(2, 2), topDown ? qRgb(255, 0, 0) : qRgb(0, 255, 0));
        EXPECT_EQ(target.pixel(2, 3), qRgb(0, 0, 255));
    }
}

TEST(DibImage, DecodedImagesKeepTheirDepth)
{
    CDibImage img;
    // 1-bit stays 1-bit with its colour table, rows bottom-up.
    QImage mono(10, 3, QImage::Format_Mono);
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    mono.fill(0);
    // Pixel 9 is the second pixel of byte 1. With the leftmost pixel in the top bit that is 0x40.
    mono.setPixel(9, 0, 1);
    ASSERT_EQ(img.FromGdiplusBitmap(mono), 0);
    EXPECT_EQ(img.BitCount(), 1);
    EXPECT_FALSE(img.IsTopDown());
    EXPECT_EQ(img.GetPalette()[0].rgbRed, 255);
    EXPECT_EQ(img.DisplayRow(0)[1], 0x40);

    // This format numbers bits from the low end, so pixel 9 is stored as 0x02 and the conversion
    // has to reverse the bits to give 0x40 again.
    QImage lsb = mono.convertToFormat(QImage::Format_MonoLSB);
    ASSERT_EQ(img.FromGdiplusBitmap(lsb), 0);
    EXPECT_EQ(img.BitCount(), 1);
    EXPECT_EQ(img.DisplayRow(0)[1], 0x40);

    QImage idx(5, 2, QImage::Format_Indexed8);
    idx.setColorTable({qRgb(1, 2, 3), qRgba(4, 5, 6, 0), qRgb(7, 8, 9)});
    idx.fill(1);
    idx.setPixel(4, 1, 2);
    ASSERT_EQ(img.FromGdiplusBitmap(idx), 0);
    EXPECT_EQ(img.BitCount(), 8);
    EXPECT_EQ(img.DisplayRow(1)[4], 2);
    EXPECT_EQ(img.GetPalette()[1].rgbReserved, 0);  // alpha of the entry kept
    // The second argument asks for 4 bits. Two pixels of 1 pack into 0x11; the fifth pixel, 2,
    // takes the high nibble of byte 2 and the unused low nibble is 0, giving 0x20.
    ASSERT_EQ(img.FromGdiplusBitmap(idx, 4), 0);
    EXPECT_EQ(img.BitCount(), 4);
    EXPECT_EQ(img.DisplayRow(1)[0], 0x11);
    EXPECT_EQ(img.DisplayRow(1)[2], 0x20);

    // A greyscale QImage has no colour table, so the conversion must supply a grey ramp in which
    // entry 77 is the grey 77.
    QImage grey(3, 1, QImage::Format_Grayscale8);
    grey.fill(77);
    ASSERT_EQ(img.FromGdiplusBitmap(grey), 0);
    EXPECT_EQ(img.BitCount(), 8);
    EXPECT_EQ(img.GetPalette()[77].rgbGreen, 77);

    // Without an alpha channel the result is 24-bit; the ARGB image below becomes 32-bit so that
    // its alpha survives in the fourth byte.
    QImage rgb(2, 2, QImage::Format_RGB32);
    rgb.fill(qRgb(10, 20, 30));
    ASSERT_EQ(img.FromGdiplusBitmap(rgb), 0);
    EXPECT_EQ(img.BitCount(), 24);
    EXPECT_EQ(Pixel24(img, 1, 1), MakeColorRef(10, 20, 30));

    QImage argb(2, 2, QImage::Format_ARGB32);
    argb.fill(qRgba(10, 20, 30, 40));
    ASSERT_EQ(img.FromGdiplusBitmap(argb), 0);
    EXPECT_EQ(img.BitCount(), 32);
    EXPECT_EQ(img.GetBits()[3], 40);

    // 16-bit grey goes to 32 bits with each channel cut to 8, so 0xFFFF becomes 0xFF.
    QImage deep(2, 1, QImage::Format_Grayscale16);
    deep.fill(0xFFFF);
    ASSERT_EQ(img.FromGdiplusBitmap(deep), 0);
    EXPECT_EQ(img.BitCount(), 32);
    EXPECT_EQ(img.GetBits()[0], 0xFF);

    // The round trip to a QImage draws what the bitmap holds.
    const QImage back = DibToQImage(img);
    EXPECT_EQ(back.pixel(1, 0), qRgb(255, 255, 255));
}

TEST(DibImage, StartupKeepsTheDefaultOwner)
{
    struct Owner : DibOwnerWindow {
        void GetWindowSize(int* w, int* h) const override { *w = *h = 0; }
        void GetClientSize(int* w, int* h) const override { *w = *h = 0; }
    } owner;
    // The library keeps the pointer, not a copy, so owner must stay alive until ImagingShutdown.
    // The images are declared after it and are destroyed first.
    EXPECT_EQ(ImagingStartup(&owner), 0);
    CDibImage a;
    // Plain construction already picks up the default owner, with no Create needed.
    EXPECT_EQ(a.GetOwnerWindow(), &owner);
    CDibImage b(nullptr);
    // Clears the owner explicitly, so the one found after Create can have come from nowhere but
    // that call.
    b.SetOwnerWindow(nullptr);
    ASSERT_EQ(b.Create(1, 1, 24, 0, nullptr), 0);  // an attach takes the default owner
    EXPECT_EQ(b.GetOwnerWindow(), &owner);
    // Shutdown drops the default owner, so later tests don't inherit a pointer to this local
    // object.
    ImagingShutdown();
    EXPECT_EQ(ImagingDefaultOwner(), nullptr);
}

}  // namespace
