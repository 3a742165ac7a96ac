// The page renderer into images: background colours, the page number's
// place for both settings, vertical columns from right to left with their
// white halo, the box cut at the page edge, inline tags (colour kept, icon
// tags drawing nothing), pictures under texts and outside the page, a photo
// larger than Qt decodes by default, the font cache, and damaged positions and sizes that must draw what they can.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cfloat>
#include <climits>
#include <cmath>

#include "PlenarTestSupport.h"
#include "collection/PlenarPage.h"
#include "collection/QtPicture.h"
#include "support/TempDir.h"

namespace {

void EnsureApp()
{
    static int argc = 1;
    static char arg0[] = "t_plenar_page";
    static char* argv[] = {arg0, nullptr};
    if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
}

QRect BoxOf(const QImage& img, QRect area, bool (*pred)(QRgb))
{
    area = area.intersected(img.rect());
    int l = INT_MAX, t = INT_MAX, r = -1, b = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (pred(img.pixel(x, y))) {
                l = std::min(l, x);
                t = std::min(t, y);
                r = std::max(r, x);
                b = std::max(b, y);
            }
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

bool IsInk(QRgb c) { return qGray(c) < 110; }
bool IsWhite(QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200; }
bool IsRed(QRgb c) { return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90; }

class PlenarPageTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureApp(); }

    CollectionPage& AddPage()
    {
        pages.push_back(std::make_unique<CollectionPage>());
        return *pages.back();
    }
    static CollectionItem& AddText(CollectionPage& page, const char* text, int size, float x,
                                   float y, int slot = kSlotHaiku)
    {
        page.items.push_back(CPlenarData::NewTextItem(text, slot, size, x, y));
        return *page.items.back();
    }
    // The page index drawn into (0, 0, width, height) of an image with room
    // around the page on the right and at the bottom.
    QImage Render(int index, int width = 600, int height = 849, QColor around = Qt::gray)
    {
        return Render(pages, index, width, height, around);
    }
    QImage Render(const CollectionPageList& list, int index, int width = 600, int height = 849,
                  QColor around = Qt::gray)
    {
        QImage img(width + 100, height + 100, QImage::Format_RGB32);
        img.fill(around);
        QPainter p(&img);
        renderer.RenderPage(list, index, &p, QRect(0, 0, width, height));
        return img;
    }
    // Page 1 of a collection of a cover and one page, which takes pictures.
    CollectionPage& PicturePage()
    {
        collection.SetUi(&collectionUi);
        collection.SetPictureDecoder(&DefaultPictureDecoder());
        collection.Pages().push_back(std::make_unique<CollectionPage>());
        collection.Pages().push_back(std::make_unique<CollectionPage>());
        return *collection.Pages()[1];
    }
    // Pages 0..n-1 without items.
    void Pages(int n)
    {
        while (static_cast<int>(pages.size()) < n) AddPage();
    }

    CollectionPageList pages;
    CPlenarPage renderer;
    CPlenarData collection;
    plenartest::RecordingUi collectionUi;
};

TEST_F(PlenarPageTest, BackgroundsAndPageNumbers)
{
    Pages(13);
    renderer.SetSettings(CollectionSettings{}.faces, 0xC0E0FF, 0xF0FFF0, 0, 20, 20, 20, 20);
    // A page 600 pixels wide: the number's cell is 24 pixels (d 12), its row
    // stands at 849 * 98 / 100 - 24 = 808.
    const struct {
        int index;
        int position;
        int left;  // of the number's box
    } cases[] = {
        {7, 0, 558},   // odd, a right-hand page: 570 - 12
        {8, 0, 30},    // even, a left-hand page
        {12, 1, 288},  // centred: 300 - 24 / 2
        {1, 1, 294},   // centred, one digit: 300 - 12 / 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        renderer.SetSettings(CollectionSettings{}.faces, 0xC0E0FF, 0xF0FFF0, c.position, 20, 20,
                             20, 20);
        const QImage img = Render(c.index);
        EXPECT_EQ(img.pixel(3, 3), QColor(0xF0, 0xFF, 0xF0).rgb());
        const QRect ink = BoxOf(img, QRect(0, 780, 600, 69), IsInk);
        ASSERT_TRUE(ink.isValid());
        EXPECT_GE(ink.left(), c.left);
        EXPECT_LE(ink.left(), c.left + 6);
        EXPECT_GE(ink.top(), 808);
        EXPECT_LE(ink.bottom(), 808 + 24);
        EXPECT_LE(ink.width(), (c.index >= 10 ? 24 : 12));
        // Nothing else is drawn on an empty page.
        EXPECT_FALSE(BoxOf(img, QRect(0, 0, 600, 780), IsInk).isValid());
    }
    // The cover: its own colour and no number.
    const QImage cover = Render(0);
    EXPECT_EQ(cover.pixel(3, 3), QColor(0xFF, 0xE0, 0xC0).rgb());
    EXPECT_FALSE(BoxOf(cover, QRect(0, 0, 600, 849), IsInk).isValid());
    // Beyond the page nothing is touched; a missing page draws nothing.
    EXPECT_EQ(cover.pixel(650, 400), QColor(Qt::gray).rgb());
    EXPECT_EQ(Render(13).pixel(3, 3), QColor(Qt::gray).rgb());
}

TEST_F(PlenarPageTest, ColumnsRunFromRightToLeftWithAWhiteHalo)
{
    Pages(1);
    CollectionPage& page = AddPage();  // page 1
    // Size 5 on 600 pixels: cells of 30 (d 15, halo 1). Two lines: the
    // first, three characters, is the right column.
    AddText(page, "春夏秋\n冬", 5, 50, 10);
    renderer.SetSettings(CollectionSettings{}.faces, 0xFFFFFF, 0x989898, 0, 20, 20, 20, 20);
    const QImage img = Render(1);
    // Box: x 300-360, y 60-150.
    const QRect right = BoxOf(img, QRect(330, 40, 30, 140), IsInk);
    const QRect left = BoxOf(img, QRect(300, 40, 30, 140), IsInk);
    ASSERT_TRUE(right.isValid());
    ASSERT_TRUE(left.isValid());
    EXPECT_GE(right.top(), 60);
    EXPECT_GT(right.bottom(), 125);  // three cells down
    EXPECT_LE(right.bottom(), 150);
    EXPECT_LT(left.bottom(), 92);    // one cell
    // The halo: white a pixel below and right of the black glyphs, on a
    // grey page.
    const QRect halo = BoxOf(img, QRect(295, 55, 75, 100), IsWhite);
    ASSERT_TRUE(halo.isValid());
    EXPECT_LE(std::abs(halo.left() - std::min(left.left(), right.left()) - 1), 2);
    EXPECT_FALSE(BoxOf(img, QRect(0, 0, 290, 780), IsInk).isValid());
}

TEST_F(PlenarPageTest, BoxOverrunningTheEdgeByHalfACellIsCut)
{
    Pages(1);
    // 800 pixels wide: size 5 is a cell of 40, d 20. One character at
    // 97.375 % (779 px) runs 19 pixels over the edge: kept; at 97.5 %
    // (780 px) 20 pixels: cut at the edge, so the cell is not drawn.
    const struct {
        float x;
        bool drawn;
    } cases[] = {{97.375f, true}, {97.5f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        pages.resize(1);
        AddText(AddPage(), "春", 5, 0, 10).x = c.x;
        const QImage img = Render(1, 800, 1132);
        EXPECT_EQ(BoxOf(img, QRect(760, 60, 140, 80), IsInk).isValid(), c.drawn);
    }
}

TEST_F(PlenarPageTest, TagsKeepTheirColourAndIconTagsDrawNothing)
{
    Pages(1);
    AddText(AddPage(), "#!T:FF0000春", 5, 50, 10);
    QImage img = Render(1);
    EXPECT_TRUE(BoxOf(img, QRect(300, 40, 100, 100), IsRed).isValid());

    // An icon tag names an icon of a table the renderer never gives: the
    // text draws as if the tag were not there.
    pages.resize(1);
    AddText(AddPage(), "#!I:00000001春", 5, 50, 10);
    const QImage tagged = Render(1);
    pages.resize(1);
    CollectionItem& plain = AddText(AddPage(), "春", 5, 50, 10);
    (void)plain;
    EXPECT_EQ(tagged, Render(1));
}

QByteArray SolidBmp(QColor color)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

std::unique_ptr<char[]> BlockOf(const QByteArray& bytes)
{
    return plenartest::PictureBlock(bytes.constData(), static_cast<size_t>(bytes.size()));
}

TEST_F(PlenarPageTest, PicturesLieUnderTextsAndMayLeaveThePage)
{
    CollectionPage& page = PicturePage();
    const QByteArray bmp = SolidBmp(QColor(0, 0, 255));
    PageViewMetrics view{600, 849, 96, 96};
    // A text first, the picture after it in the list: still drawn under it.
    page.items.push_back(CPlenarData::NewTextItem("春", kSlotHaiku, 10, 45, 10));
    page.items.push_back(collection.NewPictureItem(BlockOf(bmp), bmp.size(), 0, 0, view));
    CollectionItem& picture = *page.items.back();
    ASSERT_NE(picture.picture, nullptr);
    picture.x = 40;
    picture.y = 5;
    picture.w = 70;  // runs 10 % over the right edge
    picture.h = 20;
    const QImage img = Render(collection.Pages(), 1);
    auto isBlue = [](QRgb c) { return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60; };
    EXPECT_TRUE(isBlue(img.pixel(250, 40)));
    EXPECT_TRUE(isBlue(img.pixel(650, 40)));  // outside the page rectangle
    // The text's ink lies over the picture.
    EXPECT_TRUE(BoxOf(img, QRect(270, 60, 60, 60), [](QRgb c) { return qGray(c) < 40; }).isValid());
}

TEST_F(PlenarPageTest, PhotosAboveQtsDefaultLimitAreDrawn)
{
    // 8000 x 8000 pixels of colour decode to 244 MiB, more than Qt takes
    // by default. Built from one palette colour, so that the test itself
    // holds only a byte a pixel.
    QImage photo(8000, 8000, QImage::Format_Indexed8);
    photo.setColorTable({qRgb(0, 160, 0)});
    photo.fill(0);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(photo.save(&buffer, "JPEG", 10));
    photo = QImage();

    CollectionPage& page = PicturePage();
    page.items.push_back(collection.NewPictureItem(BlockOf(jpeg), jpeg.size(), 0, 0, {600, 849, 96, 96}));
    CollectionItem& picture = *page.items.back();
    ASSERT_NE(picture.picture, nullptr);
    EXPECT_EQ(picture.characters, 8000);
    picture.x = picture.y = 25;
    picture.w = picture.h = 50;
    const QImage img = Render(collection.Pages(), 1);
    auto isGreen = [](QRgb c) { return qGreen(c) > 120 && qRed(c) < 60 && qBlue(c) < 60; };
    // 25 to 75 units across, 25 to 75 down (849 / 141.5 pixels a unit).
    EXPECT_EQ(BoxOf(img, img.rect(), isGreen), QRect(QPoint(150, 150), QPoint(449, 449)));
}

TEST_F(PlenarPageTest, FontsAreMadeOncePerCellSize)
{
    Pages(1);
    CollectionPage& page = AddPage();
    AddText(page, "春の風", 5, 80, 10);
    AddText(page, "秋の暮", 5, 60, 10);
    AddText(page, "作者", 4, 60, 100, kSlotHaikuAuthor);
    Render(1);
    EXPECT_EQ(renderer.FontPairCount(kSlotHaiku), 1);
    EXPECT_EQ(renderer.FontPairCount(kSlotHaikuAuthor), 1);
    EXPECT_EQ(renderer.FontPairCount(kSlotPageNumber), 1);
    Render(1);
    EXPECT_EQ(renderer.FontPairCount(kSlotHaiku), 1);
    // Another page size is another cell size.
    Render(1, 300, 424);
    EXPECT_EQ(renderer.FontPairCount(kSlotHaiku), 2);
    // A new face empties only its slot.
    CollectionSettings s;
    s.faces[kSlotHaiku] = "@IPAexゴシック";
    renderer.SetSettings(s);
    EXPECT_EQ(renderer.FontPairCount(kSlotHaiku), 0);
    EXPECT_EQ(renderer.FontPairCount(kSlotHaikuAuthor), 2);
}

TEST_F(PlenarPageTest, DamagedPositionsAndSizesDrawWhatTheyCan)
{
    const float inf = std::numeric_limits<float>::max();
    const struct {
        const char* what;
        float x, y, w, h;
        int size, characters, lines;
    } cases[] = {
        {"huge position", 1e30f, 1e30f, 5, 5, 5, 1, 1},
        {"huge negative position", -1e30f, -1e30f, 5, 5, 5, 1, 1},
        {"huge box", 0, 0, inf, inf, 5, 1, 1},
        {"negative box", 10, 10, -1e30f, -1e30f, 5, 1, 1},
        {"huge size", 10, 10, 5, 5, INT_MAX, 1, 1},
        {"fit mode without lines", 10, 10, 5, 5, 0, 0, 0},
        {"fit mode with negative counts", 10, 10, 5, 5, 1, -5, INT_MIN},
        {"fit mode with huge counts", 10, 10, 5, 5, 0, INT_MAX, INT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pages.clear();
        Pages(1);
        CollectionPage& page = AddPage();
        CollectionItem& bad = AddText(page, "春夏秋冬", 5, 0, 0);
        bad.x = c.x;
        bad.y = c.y;
        bad.w = c.w;
        bad.h = c.h;
        bad.size = c.size;
        bad.characters = c.characters;
        bad.lines = c.lines;
        AddText(page, "冬", 5, 50, 60);  // a sound item beside it
        const QImage img = Render(1);
        EXPECT_TRUE(BoxOf(img, QRect(300, 360, 30, 30), IsInk).isValid());
        EXPECT_TRUE(BoxOf(img, QRect(0, 780, 600, 69), IsInk).isValid());  // the number
    }
}

}  // namespace
