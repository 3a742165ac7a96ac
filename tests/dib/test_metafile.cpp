// Metafiles: plain WMF at a given size, placeable WMF and EMF at their own
// size, the common records (lines, polygons, rectangles, text, bitmaps),
// mapping modes, damaged and oversized files, and the clipboard paths.
// The files are packed here record by record.
#include "dib/DibImage.h"

#include "dib/DibMetafile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

class App : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char arg0[] = "test_metafile";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance())
            new QGuiApplication(argc, argv);
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new App);

void Put16(std::string& s, uint16_t v)
{
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}
void Put32(std::string& s, uint32_t v)
{
    Put16(s, uint16_t(v));
    Put16(s, uint16_t(v >> 16));
}

// A WMF of records given as 16-bit words in file order.
struct Wmf {
    std::string records;
    int objects = 8;
    void Rec(uint16_t fn, std::initializer_list<int> words)
    {
        Put32(records, uint32_t(3 + words.size()));
        Put16(records, fn);
        for (int w : words)
            Put16(records, uint16_t(w));
    }
    void RecBytes(uint16_t fn, std::initializer_list<int> before, const std::string& bytes,
                  std::initializer_list<int> after = {})
    {
        std::string b = bytes;
        if (b.size() % 2)
            b.push_back('\0');
        Put32(records, uint32_t(3 + before.size() + b.size() / 2 + after.size()));
        Put16(records, fn);
        for (int w : before)
            Put16(records, uint16_t(w));
        records += b;
        for (int w : after)
            Put16(records, uint16_t(w));
    }
    static std::vector<int> Color(uint32_t c) { return {int(c & 0xFFFF), int(c >> 16)}; }
    std::string Bytes() const
    {
        std::string out;
        std::string body = records;
        Put32(body, 3);  // EOF record
        Put16(body, 0);
        Put16(out, 1);
        Put16(out, 9);
        Put16(out, 0x0300);
        Put32(out, uint32_t((18 + body.size()) / 2));
        Put16(out, uint16_t(objects));
        Put32(out, 100);
        Put16(out, 0);
        return out + body;
    }
    std::string Placeable(int l, int t, int r, int b, int inch) const
    {
        std::string out;
        Put32(out, 0x9AC6CDD7u);
        Put16(out, 0);
        Put16(out, uint16_t(l));
        Put16(out, uint16_t(t));
        Put16(out, uint16_t(r));
        Put16(out, uint16_t(b));
        Put16(out, uint16_t(inch));
        Put32(out, 0);
        Put16(out, 0);
        return out + Bytes();
    }
};

// A 2 x 2 24-bit packed bitmap, bottom-up: red white / blue green.
std::string QuadDib()
{
    std::string d;
    Put32(d, 40);
    Put32(d, 2);
    Put32(d, 2);
    Put16(d, 1);
    Put16(d, 24);
    for (int i = 0; i < 6; ++i)
        Put32(d, 0);
    const uint8_t bottom[8] = {255, 0, 0, 0, 255, 0, 0, 0};    // blue, green
    const uint8_t top[8] = {0, 0, 255, 255, 255, 255, 0, 0};   // red, white
    d.append(reinterpret_cast<const char*>(bottom), 8);
    d.append(reinterpret_cast<const char*>(top), 8);
    return d;
}

// The common WMF drawing: in a 100 x 100 window a red rectangle with a
// blue outline, a green triangle, a black line and a text.
Wmf SampleWmf()
{
    Wmf w;
    w.Rec(0x020B, {0, 0});      // SETWINDOWORG y, x
    w.Rec(0x020C, {100, 100});  // SETWINDOWEXT y, x
    w.Rec(0x02FC, {0, 0x00FF, 0x0000, 0});         // CREATEBRUSHINDIRECT solid red -> 0
    w.Rec(0x02FA, {0, 1, 0, 0x0000, 0x00FF});      // CREATEPENINDIRECT solid blue -> 1
    w.Rec(0x02FC, {0, 0xFF00, 0x0000, 0});         // green brush -> 2
    w.Rec(0x012D, {0});
    w.Rec(0x012D, {1});
    w.Rec(0x041B, {50, 50, 10, 10});  // RECTANGLE bottom, right, top, left
    w.Rec(0x012D, {2});
    w.Rec(0x0324, {3, 60, 90, 90, 90, 75, 60});  // POLYGON (60,90) (90,90) (75,60)
    w.Rec(0x0214, {95, 5});   // MOVETO y, x
    w.Rec(0x0213, {95, 55});  // LINETO y, x
    w.RecBytes(0x0521, {2}, "Ab", {70, 10});  // TEXTOUT "Ab" at (10, 70)
    return w;
}

QRgb Px(const CDibImage& img, int x, int y)
{
    const uint8_t* p = img.DisplayRow(y) + 3 * x;
    return qRgb(p[2], p[1], p[0]);
}

bool AnyNonWhite(const CDibImage& img, int x0, int y0, int x1, int y1)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (Px(img, x, y) != qRgb(255, 255, 255))
                return true;
    return false;
}

class MetafileTest : public testsupport::TempDirTest {};

TEST_F(MetafileTest, DetectsTheKinds)
{
    const std::string wmf = SampleWmf().Bytes();
    const std::string apm = SampleWmf().Placeable(0, 0, 100, 100, 96);
    auto kind = [](const std::string& s) {
        return DetectMetafile(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    EXPECT_EQ(kind(wmf), kMetaWmf);
    EXPECT_EQ(kind(apm), kMetaPlaceable);
    EXPECT_EQ(kind("no metafile at all, just text"), kMetaNone);
    EXPECT_EQ(kind(wmf.substr(0, 10)), kMetaNone);
}

TEST_F(MetafileTest, PlainWmfAtTheAskedSize)
{
    dir.write("pic.wmf", SampleWmf().Bytes());
    CDibImage img;
    ASSERT_EQ(img.LoadFile(dir.file("pic.wmf").c_str(), 640, 480), 0);
    EXPECT_EQ(img.Width(), 640);
    EXPECT_EQ(img.Height(), 480);
    EXPECT_EQ(img.BitCount(), 24);
    EXPECT_EQ(Px(img, 2, 2), qRgb(255, 255, 255));         // white background
    EXPECT_EQ(Px(img, 30 * 64 / 10, 30 * 48 / 10), qRgb(255, 0, 0));  // inside the rectangle
    EXPECT_EQ(Px(img, 64, 30 * 48 / 10), qRgb(0, 0, 255));  // its outline at x = 10
    EXPECT_EQ(Px(img, 75 * 64 / 10, 85 * 48 / 10), qRgb(0, 255, 0));  // the triangle
    EXPECT_EQ(Px(img, 30 * 64 / 10, 95 * 48 / 10), qRgb(0, 0, 255));  // the line in the blue pen
    EXPECT_TRUE(AnyNonWhite(img, 10 * 64 / 10, 70 * 48 / 10, 30 * 64 / 10, 85 * 48 / 10));  // the text
}

// Text in a face that is not installed draws as the installed face that
// stands for it: a 明朝 face as IPA明朝, a ゴシック face as IPAゴシック.
TEST_F(MetafileTest, TextInAMissingFaceDrawsInItsStandIn)
{
    auto render = [&](const std::string& face) {
        Wmf w;
        w.Rec(0x020B, {0, 0});
        w.Rec(0x020C, {100, 100});
        // CREATEFONTINDIRECT: height -60, weight 400, charset 128 (Shift-JIS)
        w.RecBytes(0x02FB, {-60, 0, 0, 0, 400, 0, 0x8000, 0, 0}, face + std::string(1, '\0'));
        w.Rec(0x012D, {0});
        w.RecBytes(0x0521, {4}, "永東", {80, 5});
        dir.write("text.wmf", w.Bytes());
        CDibImage img;
        EXPECT_EQ(img.LoadFile(dir.file("text.wmf").c_str(), 200, 200), 0);
        std::string px;
        for (int y = 0; y < img.Height(); ++y)
            px.append(reinterpret_cast<const char*>(img.DisplayRow(y)), size_t(img.Width()) * 3);
        return px;
    };
    const struct {
        const char* missing;
        const char* standIn;
        const char* otherKind;
    } cases[] = {
        {"ＭＳ 明朝", "IPA明朝", "IPAゴシック"},
        {"ＭＳ ゴシック", "IPAゴシック", "IPA明朝"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.standIn);
        const std::string drawn = render(c.missing);
        EXPECT_EQ(drawn, render(c.standIn));
        EXPECT_NE(drawn, render(c.otherKind));
    }
}

TEST_F(MetafileTest, WithoutASizeThePictureGetsItsOwn)
{
    dir.write("pic.wmf", SampleWmf().Bytes());
    CDibImage img;
    ASSERT_EQ(img.LoadFile(dir.file("pic.wmf").c_str(), 0, 0), 0);
    EXPECT_EQ(img.Width(), 100);  // the window extent
    EXPECT_EQ(Px(img, 30, 30), qRgb(255, 0, 0));

    // A placeable file is not a plain one: its box and resolution decide
    // the size even when one was asked for.
    dir.write("apm.wmf", SampleWmf().Placeable(0, 0, 100, 100, 48));
    ASSERT_EQ(img.LoadFile(dir.file("apm.wmf").c_str(), 640, 480), 0);
    EXPECT_EQ(img.Width(), 200);  // 100 units at 48 a inch, 96 dpi
    EXPECT_EQ(img.Height(), 200);
    EXPECT_EQ(Px(img, 60, 60), qRgb(255, 0, 0));
    EXPECT_EQ(img.LoadWmf(dir.file("apm.wmf").c_str(), 640, 480), 2);
    EXPECT_EQ(img.LoadWmf(dir.file("none.wmf").c_str(), 640, 480), 1);
}

TEST_F(MetafileTest, StretchedBitmapsKeepTheirRowOrder)
{
    Wmf w;
    w.Rec(0x020C, {100, 100});
    // STRETCHDIB: rop, usage, srcH, srcW, ySrc, xSrc, destH, destW, yDst, xDst, DIB.
    w.RecBytes(0x0F43, {0x0020, 0x00CC, 0, 2, 2, 0, 0, 80, 80, 10, 10}, QuadDib());
    // DIBSTRETCHBLT: rop, srcH, srcW, ySrc, xSrc, destH, destW, yDest, xDest, DIB.
    Wmf v;
    v.Rec(0x020C, {100, 100});
    v.RecBytes(0x0B41, {0x0020, 0x00CC, 2, 2, 0, 0, 80, 80, 10, 10}, QuadDib());
    for (const Wmf* m : {&w, &v}) {
        dir.write("bmp.wmf", m->Bytes());
        CDibImage img;
        ASSERT_EQ(img.LoadFile(dir.file("bmp.wmf").c_str(), 100, 100), 0);
        EXPECT_EQ(Px(img, 30, 30), qRgb(255, 0, 0));
        EXPECT_EQ(Px(img, 70, 30), qRgb(255, 255, 255));
        EXPECT_EQ(Px(img, 30, 70), qRgb(0, 0, 255));
        EXPECT_EQ(Px(img, 70, 70), qRgb(0, 255, 0));
        EXPECT_EQ(Px(img, 5, 5), qRgb(255, 255, 255));
    }
}

TEST_F(MetafileTest, MappingModes)
{
    // MM_LOMETRIC: 0.1 mm units, y upward from the origin at the top left.
    Wmf w;
    w.Rec(0x0103, {2});
    w.Rec(0x02FC, {0, 0x0000, 0x00FF, 0});  // blue brush (0x00FF0000)
    w.Rec(0x012D, {0});
    w.Rec(0x041B, {-254, 254, 0, 0});  // 25.4 mm square below the origin
    dir.write("lo.wmf", w.Bytes());
    CDibImage img;
    ASSERT_EQ(img.LoadFile(dir.file("lo.wmf").c_str(), 200, 200), 0);
    EXPECT_EQ(Px(img, 50, 50), qRgb(0, 0, 255));   // one inch = 96 px
    EXPECT_EQ(Px(img, 120, 50), qRgb(255, 255, 255));

    MetafilePict pict;
    const std::string b = SampleWmf().Bytes();
    pict.data = reinterpret_cast<const uint8_t*>(b.data());
    pict.size = b.size();
    pict.mm = kMmIsotropic;
    EXPECT_EQ(img.RenderMetafile(&pict, 10, 10), 10);
    pict.mm = kMmAnisotropic;
    pict.xExt = 2540;  // 0.01 mm: one inch
    pict.yExt = 5080;
    ASSERT_EQ(img.RenderMetafile(&pict, 0, 0), 0);
    EXPECT_EQ(img.Width(), 96);
    EXPECT_EQ(img.Height(), 192);
    pict.xExt = 0;
    EXPECT_EQ(img.RenderMetafile(&pict, 0, 0), 11);
}

// An EMF: header (bounds, frame of 200 x 100 reference pixels at 1024 px =
// 320 mm), then the records.
struct Emf {
    std::string records;
    int count = 1;
    void Rec(uint32_t type, std::initializer_list<uint32_t> v, const std::string& tail = {})
    {
        std::string t = tail;
        while (t.size() % 4)
            t.push_back('\0');
        Put32(records, type);
        Put32(records, uint32_t(8 + 4 * v.size() + t.size()));
        for (uint32_t x : v)
            Put32(records, x);
        records += t;
        ++count;
    }
    std::string Bytes() const
    {
        std::string body = records;
        Put32(body, 14);  // EOF
        Put32(body, 20);
        Put32(body, 0);
        Put32(body, 0);
        Put32(body, 20);
        std::string h;
        Put32(h, 1);
        Put32(h, 88);
        for (uint32_t v : {0u, 0u, 199u, 99u})  // bounds
            Put32(h, v);
        for (uint32_t v : {0u, 0u, 6250u, 3125u})  // frame, 0.01 mm
            Put32(h, v);
        Put32(h, 0x464D4520u);
        Put32(h, 0x10000);
        Put32(h, uint32_t(88 + body.size()));
        Put32(h, uint32_t(count + 1));
        Put16(h, 8);
        Put16(h, 0);
        for (uint32_t v : {0u, 0u, 0u, 1024u, 768u, 320u, 240u})
            Put32(h, v);
        return h + body;
    }
};

TEST_F(MetafileTest, EmfRecords)
{
    Emf e;
    e.Rec(39, {1, 0, 0x0000FFFF, 0});  // CREATEBRUSHINDIRECT 1: solid yellow
    e.Rec(37, {1});                     // SELECTOBJECT
    e.Rec(37, {0x80000008});            // NULL_PEN
    e.Rec(43, {10, 10, 60, 60});        // RECTANGLE
    e.Rec(38, {2, 0, 3, 0, 0x00FF0000});  // CREATEPEN 2: solid blue, width 3
    e.Rec(37, {2});
    // POLYLINE16: bounds, count, points (x, y as 16-bit pairs).
    e.Rec(87, {0, 0, 0, 0, 2, (90u << 16) | 100u, (90u << 16) | 190u});
    // STRETCHDIBITS: bounds, xDest, yDest, xSrc, ySrc, cxSrc, cySrc, offBmi,
    // cbBmi, offBits, cbBits, usage, rop, cxDest, cyDest; then the bitmap.
    const std::string dib = QuadDib();
    e.Rec(81, {0, 0, 0, 0, 120, 10, 0, 0, 2, 2, 80, 40, 120, 16, 0, 0x00CC0020, 60, 60}, dib);
    // EXTTEXTOUTW "Hi" at (10, 70).
    std::string text;
    Put16(text, 'H');
    Put16(text, 'i');
    e.Rec(24, {0});  // SETTEXTCOLOR black
    e.Rec(84, {0, 0, 0, 0, 1, 0x3F800000, 0x3F800000, 10, 70, 2, 76, 0, 0, 0, 0, 0, 0}, text);
    dir.write("pic.emf", e.Bytes());

    CDibImage img;
    ASSERT_EQ(img.LoadFile(dir.file("pic.emf").c_str(), 0, 0), 0);
    // The frame is 62.5 mm x 31.25 mm: 236 x 118 at 96 dpi.
    ASSERT_EQ(img.Width(), 236);
    ASSERT_EQ(img.Height(), 118);
    const double s = 236.0 / 200.0;
    auto at = [&](int x, int y) { return Px(img, int(x * s), int(y * s)); };
    EXPECT_EQ(at(35, 35), qRgb(255, 255, 0));
    EXPECT_EQ(at(5, 5), qRgb(255, 255, 255));
    EXPECT_EQ(at(150, 90), qRgb(0, 0, 255));
    EXPECT_EQ(at(135, 25), qRgb(255, 0, 0));
    EXPECT_EQ(at(165, 25), qRgb(255, 255, 255));
    EXPECT_EQ(at(135, 55), qRgb(0, 0, 255));
    EXPECT_EQ(at(165, 55), qRgb(0, 255, 0));
    EXPECT_TRUE(AnyNonWhite(img, int(10 * s), int(70 * s), int(40 * s), int(95 * s)));

    // At a given size the frame fills the target.
    MetafilePict pict;
    const std::string b = e.Bytes();
    pict.data = reinterpret_cast<const uint8_t*>(b.data());
    pict.size = b.size();
    ASSERT_EQ(img.RenderMetafile(&pict, 400, 200), 0);
    EXPECT_EQ(Px(img, 70, 70), qRgb(255, 255, 0));
}

TEST_F(MetafileTest, DamagedAndHostileFiles)
{
    CDibImage img;
    // A record that claims more than the file holds ends the playing; what
    // came before is drawn.
    std::string w = SampleWmf().Bytes();
    std::string cut = w;
    const size_t rect = cut.find(std::string("\x1B\x04", 2));
    ASSERT_NE(rect, std::string::npos);
    cut[rect - 4] = char(0xFF);
    cut[rect - 3] = char(0x7F);
    dir.write("cut.wmf", cut);
    ASSERT_EQ(img.LoadFile(dir.file("cut.wmf").c_str(), 100, 100), 0);
    EXPECT_EQ(Px(img, 30, 30), qRgb(255, 255, 255));

    // Truncated anywhere: never a crash, a picture or a refusal.
    for (size_t n = 0; n < w.size(); n += 3) {
        dir.write("t.wmf", w.substr(0, n));
        const int r = img.LoadFile(dir.file("t.wmf").c_str(), 50, 50);
        EXPECT_TRUE(r == 0 || r == 1 || r == 10 || r == 11) << n << ": " << r;
    }

    // Huge coordinates, a huge pen and font, and very many records finish
    // quickly.
    Wmf h;
    h.Rec(0x020C, {1, 1});  // one unit = the whole target
    h.Rec(0x02FA, {0, 30000, 0, 0, 0});
    h.Rec(0x012D, {0});
    h.Rec(0x02FB, {-32000, 0, 900, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0});
    h.Rec(0x012D, {1});
    for (int i = 0; i < 20000; ++i) {
        h.Rec(0x041B, {32767, 32767, -32768, -32768});
        h.Rec(0x0418, {32000, -32000, -32000, 32000});
        h.RecBytes(0x0521, {4}, "WWWW", {-30000, 30000});
    }
    dir.write("big.wmf", h.Bytes());
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(img.LoadFile(dir.file("big.wmf").c_str(), 300, 300), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));

    // Objects beyond the table and deleted objects are ignored.
    Wmf o;
    o.objects = 1;
    o.Rec(0x02FC, {0, 0x00FF, 0, 0});
    o.Rec(0x02FC, {0, 0xFF00, 0, 0});  // no free slot: dropped
    o.Rec(0x012D, {5});
    o.Rec(0x01F0, {0});
    o.Rec(0x012D, {0});
    o.Rec(0x041B, {50, 50, 10, 10});  // still the default white brush
    dir.write("obj.wmf", o.Bytes());
    ASSERT_EQ(img.LoadFile(dir.file("obj.wmf").c_str(), 100, 100), 0);
    EXPECT_EQ(Px(img, 30, 30), qRgb(255, 255, 255));
    EXPECT_EQ(Px(img, 10, 30), qRgb(0, 0, 0));
}

TEST_F(MetafileTest, Clipboard)
{
    QClipboard* cb = QGuiApplication::clipboard();
    auto* md = new QMimeData;
    const std::string w = SampleWmf().Bytes();
    md->setData("image/x-wmf", QByteArray(w.data(), qsizetype(w.size())));
    cb->setMimeData(md);
    CDibImage img;
    ASSERT_EQ(img.Paste(200, 100), 0);  // no bitmap on the clipboard: the metafile
    EXPECT_EQ(img.Width(), 200);
    EXPECT_EQ(Px(img, 60, 30), qRgb(255, 0, 0));
    ASSERT_EQ(img.PasteMetafile(0, 0), 0);
    EXPECT_EQ(img.Width(), 100);
    const std::string out = dir.file("clip.wmf");
    dir.write("clip.wmf", "old");
    ASSERT_EQ(SaveClipboardMetafile(out.c_str()), 0);
    EXPECT_EQ(testsupport::readFile(out), w);

    // A bitmap on the clipboard wins and keeps its depth.
    QImage mono(9, 4, QImage::Format_Mono);
    mono.fill(1);
    cb->setImage(mono);
    ASSERT_EQ(img.Paste(0, 0), 0);
    EXPECT_EQ(img.Width(), 9);
    // A packed bitmap (a BMP file without its file header, as the clipboard
    // carries one) keeps its row order.
    auto* dibData = new QMimeData;
    const std::string dib = QuadDib();
    dibData->setData("image/bmp", QByteArray(dib.data(), qsizetype(dib.size())));
    cb->setMimeData(dibData);
    ASSERT_EQ(img.PasteDib(), 0);
    EXPECT_EQ(img.BitCount(), 24);
    EXPECT_EQ(Px(img, 0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(Px(img, 0, 1), qRgb(0, 0, 255));

    cb->clear();
    EXPECT_EQ(img.Paste(0, 0), 1);
    EXPECT_EQ(SaveClipboardMetafile(out.c_str()), 1);
    EXPECT_EQ(img.Width(), 2);  // unchanged
}

}  // namespace
