// The picture frame (zoom limits and modes, scroll clamp, overlay records
// and their scaling, files, pages, drops, slide show, the file dialogs'
// refusal) and the picture label;
// a print preview page with its dashed margin lines, grabbed for a person to
// look at.
#include "dib/cpicframe.h"

#include "base/color/ColorShared.h"
#include "dib/PictureStatic.h"
#include "dib/PrinterDevice.h"
#include "platform/ui/QtUiPorts.h"
#include "support/TempDir.h"
#include "support/qt/GuiTestBase.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <tiffio.h>

#include <cstring>
#include <string>
#include <vector>

using testsupport::GuiTestBase;
using testsupport::TempDir;

namespace {

// The fixture holds a frame from its construction: the application must be
// there first.
class PictureFrameTest : public GuiTestBase {
private:
    // Made before the frame below.
    struct App {
        App() { testsupport::ensureApplication(); }
    } app_;

public:
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        frame.InitWindow();
        frame.resize(400, 300);
    }
    // A 24-bit image of w x h in the frame, shown.
    void Load(int w, int h)
    {
        ASSERT_EQ(frame.Image().Create(w, h, 24, 0, nullptr), 0);
        frame.Image().FillColor(0xFFFFFF);
        frame.RefreshImage();
    }
    int Scale() const { return int(frame.GetStatus(20)); }

    CPictureFrame frame;
};

// A PNG of w x h in one colour.
void WritePng(const std::string& path, int w, int h, QRgb colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    ASSERT_TRUE(img.save(QString::fromStdString(path), "PNG"));
}

// ---- scale ---------------------------------------------------------------------

TEST_F(PictureFrameTest, ZoomLimitsAndSteps)
{
    struct Case {
        int w, h, mode, scale;
    };
    const Case cases[] = {
        {800, 600, 5000, 4000},   // at most 4000 per mille
        {10000, 10, 4000, 3200},  // at most 32,000 pixels a side
        {800, 600, 10, 30},       // at least 30
        {800, 600, 3, 1000},      // actual size
        {800, 600, 0, 500},       // the whole picture
        {800, 300, 1, 500},       // fit the width
        {400, 1200, 2, 250},      // fit the height
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " mode " << c.mode);
        Load(c.w, c.h);
        frame.SetZoom(c.mode);
        EXPECT_EQ(Scale(), c.scale);
        EXPECT_EQ(frame.ZoomedWidth(), int64_t(c.w) * Scale() / 1000);
    }

    Load(800, 600);
    frame.SetZoom(100);
    frame.ZoomOut();  // 100 - 100 is held at 30, never 0
    EXPECT_EQ(Scale(), 30);
    EXPECT_EQ(frame.GetState(8), 0);
    EXPECT_EQ(frame.GetState(7), 1);
    frame.ZoomIn();
    EXPECT_EQ(Scale(), 130);
    frame.SetZoom(4000);
    EXPECT_EQ(frame.GetState(7), 0);
    frame.SetZoomStep(250);
    frame.ZoomOut();
    EXPECT_EQ(Scale(), 3750);
    EXPECT_EQ(frame.GetStatus(22), 250);
}

TEST_F(PictureFrameTest, CurrentModeAgainAfterAResize)
{
    Load(800, 600);
    frame.SetZoom(0);
    EXPECT_EQ(Scale(), 500);
    EXPECT_EQ(frame.GetStatus(21), 1);  // fit whole
    frame.resize(200, 300);
    frame.SetZoom(-1);
    EXPECT_EQ(Scale(), 250);
    frame.SetZoom(1500);
    EXPECT_EQ(frame.GetStatus(21), 0);
    frame.resize(600, 600);
    frame.SetZoom(-1);
    EXPECT_EQ(Scale(), 1500);
}

TEST_F(PictureFrameTest, EmptyImagesAndViewsDoNotBreakTheArithmetic)
{
    // No image: zoom, scroll and overlay do nothing.
    frame.SetZoom(0);
    frame.ScrollTo(50, 50);
    frame.ClearOverlay(0x010101);
    frame.AddOverlayLine(0, 0, 10, 10, 0);
    frame.ReplayOverlay();
    EXPECT_EQ(frame.ScrollX(), 0);
    EXPECT_TRUE(frame.OverlayCanvas().IsEmpty());
    EXPECT_EQ(frame.GetState(6), 0);
    EXPECT_EQ(frame.GetState(0), 0);

    // A view of no size fits at the smallest scale.
    Load(800, 600);
    frame.resize(0, 0);
    frame.SetZoom(0);
    EXPECT_EQ(Scale(), 30);
    frame.ReplayOverlay();
    EXPECT_EQ(frame.OverlayCanvas().Width(), 24);
    frame.grab();  // paints without a visible area

    // A canvas above the bitmap cap is not made (nor is the zoomed copy).
    frame.resize(400, 300);
    CDibImage& img = frame.Image();
    static const RgbQuad kMono[2] = {{0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0}};
    ASSERT_EQ(img.Create(6000, 6000, 1, 0, kMono), 0);
    frame.RefreshImage();
    frame.SetZoom(4000);  // 24,000 x 24,000 bytes: above 512 MiB
    frame.ReplayOverlay();
    EXPECT_TRUE(frame.OverlayCanvas().IsEmpty());
    frame.grab();
}

// ---- scrolling -------------------------------------------------------------------

TEST_F(PictureFrameTest, ScrollIsHeldInsideTheImage)
{
    Load(1000, 800);
    frame.SetZoom(1000);
    struct Case {
        int x, y, wantX, wantY;
    };
    const Case to[] = {
        {-5, -5, 0, 0}, {100, 200, 100, 200}, {900, 900, 600, 500}, {INT32_MAX, INT32_MIN, 600, 0},
    };
    for (const Case& c : to) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        frame.ScrollTo(c.x, c.y);
        EXPECT_EQ(frame.ScrollX(), c.wantX);
        EXPECT_EQ(frame.ScrollY(), c.wantY);
    }
    // The wheel: a notch forward (120) moves the view up.
    frame.ScrollTo(0, 300);
    frame.ScrollBy(0, 120);
    EXPECT_EQ(frame.ScrollY(), 180);
    frame.ScrollBy(INT32_MIN, INT32_MIN);
    EXPECT_EQ(frame.ScrollX(), 600);
    EXPECT_EQ(frame.ScrollY(), 500);

    // An image smaller than the view stays at 0.
    Load(100, 100);
    frame.ScrollTo(30, 30);
    EXPECT_EQ(frame.ScrollX(), 0);
    EXPECT_EQ(frame.ScrollY(), 0);
}

TEST_F(PictureFrameTest, DraggingScrolls)
{
    showAt(&frame, 400, 300);
    Load(1000, 800);
    frame.SetZoom(1000);
    QTest::mousePress(&frame, Qt::LeftButton, {}, QPoint(200, 200));
    QTest::mouseMove(&frame, QPoint(190, 190));  // the first move only starts the drag
    EXPECT_EQ(frame.ScrollX(), 0);
    QTest::mouseMove(&frame, QPoint(150, 120));
    EXPECT_EQ(frame.ScrollX(), 50);
    EXPECT_EQ(frame.ScrollY(), 80);
    QTest::mouseMove(&frame, QPoint(-2000, -2000));
    EXPECT_EQ(frame.ScrollX(), 600);
    EXPECT_EQ(frame.ScrollY(), 500);
    QTest::mouseRelease(&frame, Qt::LeftButton, {}, QPoint(0, 0));
    QTest::mouseMove(&frame, QPoint(300, 300));
    EXPECT_EQ(frame.ScrollX(), 600);

    frame.SetOption(kPfDragScroll, 0);
    QTest::mousePress(&frame, Qt::LeftButton, {}, QPoint(200, 200));
    QTest::mouseMove(&frame, QPoint(190, 190));
    QTest::mouseMove(&frame, QPoint(300, 300));
    EXPECT_EQ(frame.ScrollX(), 600);
    QTest::mouseRelease(&frame, Qt::LeftButton, {}, QPoint(300, 300));
}

// ---- overlay ---------------------------------------------------------------------

// The bytes of overlay record `key`, after its first `skip` words.
std::vector<uint8_t> RecordBytes(const CPictureFrame& f, int key, int skip, int n)
{
    const char* rec = f.OverlayList().Get(uint32_t(key));
    return std::vector<uint8_t>(rec + 4 * skip, rec + 4 * skip + n);
}

int32_t RecordWord(const CPictureFrame& f, int key, int i)
{
    int32_t w;
    std::memcpy(&w, f.OverlayList().Get(uint32_t(key)) + 4 * i, 4);
    return w;
}

TEST_F(PictureFrameTest, OverlayRecordsAreCut)
{
    Load(200, 200);
    frame.ClearOverlay(0x010101);
    frame.AddOverlayDash("1100");
    EXPECT_EQ(RecordBytes(frame, 0, 2, 4), (std::vector<uint8_t>{1, 1, 0, 0}));
    frame.AddOverlayDash(std::string(70, '1').c_str());
    EXPECT_EQ(RecordWord(frame, 1, 1), 64);
    std::vector<DibPoint> pts(600, DibPoint{1, 2});
    frame.AddOverlayPolygon(pts.data(), 600, 0, kNoColor);
    EXPECT_EQ(RecordWord(frame, 2, 1), 500);
    EXPECT_EQ(frame.AddOverlayFillPattern(0, "1010"), 4);  // no width: an empty pattern
    EXPECT_EQ(RecordWord(frame, 3, 1), 0);
    EXPECT_EQ(RecordWord(frame, 3, 2), 0);
    EXPECT_EQ(frame.AddOverlayFillPattern(2, "100111"), 5);  // 2 wide, 3 rows
    EXPECT_EQ(RecordWord(frame, 4, 2), 3);
    EXPECT_EQ(RecordBytes(frame, 4, 3, 6), (std::vector<uint8_t>{1, 0, 0, 1, 1, 1}));
    EXPECT_EQ(frame.AddOverlayFillBytes(100, 100, std::vector<uint8_t>(10000, 1).data()), 6);
    EXPECT_EQ(RecordWord(frame, 5, 1), 64);
    EXPECT_EQ(frame.AddOverlayLine(0, 0, 1, 1, 0), 7);
    EXPECT_EQ(frame.AddOverlayCircle(50, 50, 10, 0, 0xFF), 8);
    frame.ReplayOverlay();  // every kind replays
    frame.ClearOverlay(0x010101);
    EXPECT_EQ(frame.OverlayCount(), 0);
}

// Colour of a canvas pixel (display coordinates).
ColorRef CanvasAt(const CDibImage& c, int x, int y)
{
    const uint8_t* p = c.DisplayRow(y) + 3 * x;
    return ColorRef(p[2]) | (ColorRef(p[1]) << 8) | (ColorRef(p[0]) << 16);
}

TEST_F(PictureFrameTest, OverlayIsDrawnAtTheScale)
{
    Load(400, 400);
    frame.ClearOverlay(0x010101);
    frame.AddOverlayLine(10, 20, 110, 20, 0x0000FF);
    frame.AddOverlayRect(100, 100, 200, 150, 0x00FF00, kNoColor);
    struct Case {
        int scale;
        int x0, x1, y;  // the line's first and last pixel
    };
    const Case cases[] = {{333, 3, 36, 6}, {1000, 10, 110, 20}, {2500, 25, 275, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        frame.SetZoom(c.scale);
        frame.ReplayOverlay();
        const CDibImage& canvas = frame.OverlayCanvas();
        ASSERT_EQ(canvas.Width(), frame.ZoomedWidth());
        EXPECT_EQ(CanvasAt(canvas, c.x0, c.y), 0x0000FFu);
        EXPECT_EQ(CanvasAt(canvas, c.x1, c.y), 0x0000FFu);
        EXPECT_EQ(CanvasAt(canvas, c.x0 - 1, c.y), 0x010101u);
        EXPECT_EQ(CanvasAt(canvas, c.x1 + 1, c.y), 0x010101u);
        EXPECT_EQ(CanvasAt(canvas, c.x0, c.y + 1), 0x010101u);  // one pixel wide at every scale
        EXPECT_EQ(CanvasAt(canvas, 100 * c.scale / 1000, 125 * c.scale / 1000), 0x00FF00u);
    }
    // Shown over the picture, and left out with option 2 off.
    frame.resize(400, 400);
    frame.SetZoom(1000);
    frame.ScrollTo(0, 0);
    frame.ReplayOverlay();
    EXPECT_EQ(testsupport::colorRefAt(frame.grab().toImage(), 50, 20), 0x0000FFu);
    frame.SetOption(kPfShowOverlay, 0);
    EXPECT_EQ(testsupport::colorRefAt(frame.grab().toImage(), 50, 20), 0xFFFFFFu);
}

// ---- files and pages --------------------------------------------------------------

TEST_F(PictureFrameTest, FileListNavigation)
{
    TempDir dir;
    for (int i = 0; i < 3; ++i)
        WritePng(dir.file("p" + std::to_string(i) + ".png"), 10 + i, 10, qRgb(0, 0, 0));
    ASSERT_EQ(frame.DropFiles({dir.file("p2.png"), dir.file("p0.png"), dir.file("p1.png")}), 0);
    EXPECT_EQ(frame.GetStatus(1), 3);
    EXPECT_EQ(frame.Image().Width(), 10);  // sorted: p0 first
    struct Step {
        int op;  // 0 next, 1 previous, 2 select
        int arg, wantIndex;
    };
    const Step steps[] = {{2, 2, 2}, {0, 0, 0}, {1, 0, 2}, {1, 0, 1}, {1, 0, 0}, {2, 7, 0}, {2, -1, 0}, {0, 0, 1}};
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.op << " " << s.arg);
        if (s.op == 0)
            frame.NextFile();
        else if (s.op == 1)
            frame.PrevFile();
        else
            frame.SelectFile(s.arg);
        EXPECT_EQ(frame.GetStatus(2), s.wantIndex);
        EXPECT_EQ(frame.Image().Width(), 10 + s.wantIndex);
        EXPECT_EQ(std::string(frame.CurrentPath()), dir.file("p" + std::to_string(s.wantIndex) + ".png"));
    }
    EXPECT_EQ(frame.GetState(2), 1);

    // A missing file: the load error, an empty frame, the list as it was.
    EXPECT_NE(frame.OpenFile(dir.file("missing.png").c_str()), 0);
    EXPECT_TRUE(frame.Image().IsEmpty());
    EXPECT_EQ(frame.GetStatus(1), 3);
    EXPECT_EQ(frame.OpenFile(""), 2);
    ASSERT_EQ(frame.OpenFile(dir.file("p1.png").c_str()), 0);
    EXPECT_EQ(frame.GetStatus(1), 1);
    EXPECT_EQ(frame.GetState(2), 0);
    EXPECT_EQ(frame.GetState(5), 0) << "a one-page picture has no pages to turn";

    // Saving: by extension.
    EXPECT_EQ(frame.SaveFile(dir.file("copy.bmp").c_str()), 0);
    EXPECT_TRUE(dir.exists("copy.bmp"));
    EXPECT_EQ(frame.SaveFile(nullptr), 2);
}

TEST_F(PictureFrameTest, DroppedFoldersAreSearched)
{
    TempDir dir;
    dir.write("pics/notes.txt", "not an image");
    dir.write("pics/sub/c.Jpeg", "not really");
    dir.write("readme.txt", "a text file");
    WritePng(dir.file("pics/a.png"), 5, 5, qRgb(1, 2, 3));
    WritePng(dir.file("pics/sub/B.PNG"), 6, 5, qRgb(1, 2, 3));

    const int r = frame.DropFiles({dir.file("readme.txt"), dir.file("pics")});
    EXPECT_EQ(r, 0);
    ASSERT_EQ(frame.GetStatus(1), 4);
    const std::vector<std::string> want = {dir.file("pics/a.png"), dir.file("pics/sub/B.PNG"),
                                           dir.file("pics/sub/c.Jpeg"), dir.file("readme.txt")};
    for (int i = 0; i < 4; ++i) {
        frame.SelectFile(i);
        EXPECT_EQ(std::string(frame.CurrentPath()), want[size_t(i)]);
    }
    // The text file is in the list, and showing it fails.
    EXPECT_NE(frame.ShowFile(want[3].c_str()), 0);
    EXPECT_TRUE(frame.Image().IsEmpty());

    // A drop that brings nothing keeps the list.
    TempDir empty;
    EXPECT_EQ(frame.DropFiles({empty.path()}), 0);
    EXPECT_EQ(frame.GetStatus(1), 4);
}

// The open and save-as dialogs: a file the system cannot hold is refused
// through the owner's refusal, and the dialog opens again; the next name is
// opened or saved to.
TEST_F(PictureFrameTest, DialogsRefuseAFileTheSystemCannotHoldAndAskAgain)
{
    TempDir dir;
    WritePng(dir.file("a\\b.png"), 5, 5, qRgb(0, 0, 0));  // a one-byte backslash: a folder and a name
    WritePng(dir.file("b.png"), 6, 5, qRgb(0, 0, 0));
    int refusals = 0, answered = 0;
    frame.SetFileNameRefusal([&refusals] { ++refusals; });
    const QString folder = QString::fromStdString(dir.path()) + "/";
    testsupport::answerFileDialogs({folder + "a\\b.png", folder + "b.png"}, &answered);
    EXPECT_EQ(frame.OpenDialog(), 0);
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(answered, 2);
    EXPECT_EQ(frame.GetStatus(1), 1);
    EXPECT_EQ(std::string(frame.CurrentPath()), dir.file("b.png"));
    EXPECT_EQ(frame.Image().Width(), 6);

    refusals = answered = 0;
    testsupport::answerFileDialogs({folder + QString::fromUtf16(u"\U00020BB7.png"), folder + "c.png"}, &answered);
    EXPECT_EQ(frame.SaveAsDialog(), 0);
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(answered, 2);
    EXPECT_TRUE(dir.exists("c.png"));
}

// A TIFF of RGB pages of the given widths (height 4).
void WriteTiffPages(const std::string& path, const std::vector<int>& widths)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    for (int w : widths) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 4u);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4u);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
        std::vector<uint8_t> row(size_t(w) * 3, 0x80);
        for (uint32_t y = 0; y < 4; ++y)
            TIFFWriteScanline(t, row.data(), y, 0);
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
}

TEST_F(PictureFrameTest, TiffPagesWrapAround)
{
    TempDir dir;
    WriteTiffPages(dir.file("pages.tif"), {7, 8, 9});
    ASSERT_EQ(frame.OpenFile(dir.file("pages.tif").c_str()), 0);
    EXPECT_EQ(frame.GetStatus(3), 3);
    EXPECT_EQ(frame.GetState(5), 1);
    struct Step {
        int op, arg, page;  // op 0 next, 1 previous, 2 select
    };
    const Step steps[] = {{0, 0, 1}, {0, 0, 2}, {0, 0, 0}, {1, 0, 2}, {2, 1, 1}, {2, 5, 0}, {2, -3, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.op << " " << s.arg);
        if (s.op == 0)
            frame.NextPage();
        else if (s.op == 1)
            frame.PrevPage();
        else
            frame.SelectPage(s.arg);
        EXPECT_EQ(frame.GetStatus(4), s.page);
        EXPECT_EQ(frame.Image().Width(), 7 + s.page);
    }
}

TEST_F(PictureFrameTest, SlideShowRefusesFileChanges)
{
    ui::InstallQtUiPorts();
    TempDir dir;
    WritePng(dir.file("a.png"), 5, 5, qRgb(0, 0, 0));
    WritePng(dir.file("b.png"), 6, 5, qRgb(0, 0, 0));
    ASSERT_EQ(frame.DropFiles({dir.file("a.png"), dir.file("b.png")}), 0);
    frame.SetSlideInterval(0);  // below a second: one second
    EXPECT_EQ(frame.GetStatus(6), 1);
    frame.StartSlideShow();
    EXPECT_EQ(frame.GetStatus(5), 1);
    EXPECT_EQ(frame.GetState(4), 1);
    EXPECT_EQ(frame.GetState(1), 0);
    EXPECT_EQ(frame.GetState(0), 0);
    EXPECT_EQ(frame.OpenFile(dir.file("a.png").c_str()), 4);
    EXPECT_EQ(frame.SaveFile(dir.file("c.png").c_str()), 4);
    EXPECT_EQ(frame.DropFiles({dir.file("a.png")}), 4);
    EXPECT_EQ(frame.OpenDialog(), 4);
    EXPECT_EQ(frame.SaveAsDialog(), 4);
    frame.StopSlideShow();
    EXPECT_EQ(frame.GetStatus(5), 0);
    EXPECT_EQ(frame.GetState(1), 1);
}

TEST_F(PictureFrameTest, HintGoesToTheStatusWindow)
{
    QLabel status;
    frame.SetHint(&status, "画像をドラッグしてスクロール");
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&frame, &enter);
    EXPECT_EQ(GetWidgetText(&status), "画像をドラッグしてスクロール");
}

// ---- the picture label ------------------------------------------------------------

TEST_F(PictureFrameTest, PictureLabel)
{
    TempDir dir;
    WritePng(dir.file("wide.png"), 300, 200, qRgb(0xFF, 0, 0));
    CPictureStatic label;
    label.InitWindow();
    label.resize(200, 100);
    label.SetAttribute(kPsFill, 1);
    label.SetAttribute(kPsCentre, 1);
    label.SetAttribute(kPsBackground, 0x00FF00);
    EXPECT_EQ(label.LoadFile(nullptr), 2);
    EXPECT_EQ(label.LoadFile(""), 2);
    ASSERT_EQ(label.LoadFile(dir.file("wide.png").c_str()), 0);
    EXPECT_EQ(label.ImageOrigin(), QPoint(0, 0));  // larger than the label: at the corner, cut
    EXPECT_EQ(testsupport::colorRefAt(label.grab().toImage(), 199, 99), 0x0000FFu);

    // The same name is not read again, even when the file changed.
    WritePng(dir.file("wide.png"), 50, 40, qRgb(0, 0, 0xFF));
    ASSERT_EQ(label.LoadFile(dir.file("wide.png").c_str()), 0);
    EXPECT_EQ(label.Image().Width(), 300);

    // A missing file: the load error and an empty label, then the first
    // name loads again (no name is remembered after a failure).
    EXPECT_NE(label.LoadFile(dir.file("missing.png").c_str()), 0);
    EXPECT_TRUE(label.Image().IsEmpty());
    EXPECT_EQ(testsupport::colorRefAt(label.grab().toImage(), 100, 50), 0x00FF00u);
    ASSERT_EQ(label.LoadFile(dir.file("wide.png").c_str()), 0);
    EXPECT_EQ(label.Image().Width(), 50);
    EXPECT_EQ(label.ImageOrigin(), QPoint(75, 30));  // centred
    label.SetAttribute(kPsCentre, 0);
    EXPECT_EQ(label.ImageOrigin(), QPoint(0, 0));
    label.SetAttribute(kPs3dFrame, 1);
    label.SetAttribute(99, 1);  // ignored
    EXPECT_EQ(label.ImageOrigin(), QPoint(2, 2));
    label.SetAttribute(kPsCentre, 1);
    label.SetAttribute(kPsBackground, 0xFFFFFF);
    testsupport::saveGrab(&label, "picture_label");
}

// ---- a print preview page ---------------------------------------------------------

TEST_F(PictureFrameTest, PreviewPageWithMarginLines)
{
    CPrinterDevice dev;
    ASSERT_EQ(dev.SelectPrinter("PDF ファイル"), 0);
    int mode = 1;
    dev.SetSetting(kPrnMode, &mode);
    const int margins[4] = {20, 25, 20, 25};
    dev.SetSetting(kPrnMargins, margins);
    ASSERT_EQ(dev.ReadDeviceSettings(), 0);
    dev.SetPreviewTarget(&frame);
    QPainter* p = nullptr;
    ASSERT_EQ(dev.BeginDocument(&p, 1, ""), 0);
    const PrinterRect a = dev.GetRect(kPrnPrintableRect);
    QFont f("IPAexMincho");
    f.setPointSize(20);
    p->setFont(f);
    const QString lines[] = {QStringLiteral("古池や"), QStringLiteral("蛙飛びこむ"), QStringLiteral("水の音")};
    for (int i = 0; i < 3; ++i)
        p->drawText(QRect(a[0], a[1] + i * 60, a[2], 60), Qt::AlignCenter, lines[i]);
    ASSERT_EQ(dev.EndPage(), 0);

    frame.SetAttribute(kPfBackground, 0x808080);
    frame.RefreshImage();
    frame.ClearOverlay(0x010101);
    frame.AddOverlayDash("1100");
    const PrinterSize page = dev.GetSize(kPrnPhysicalPx);
    const int right = a[0] + a[2], bottom = a[1] + a[3];
    frame.AddOverlayLine(a[0], 0, a[0], page[1], 0xA0A0A0);
    frame.AddOverlayLine(right, 0, right, page[1], 0xA0A0A0);
    frame.AddOverlayLine(0, a[1], page[0], a[1], 0xA0A0A0);
    frame.AddOverlayLine(0, bottom, page[0], bottom, 0xA0A0A0);
    showAt(&frame, 500, 600);
    frame.SetZoom(0);
    frame.ReplayOverlay();
    const QImage shot = frame.grab().toImage();
    testsupport::savePng(shot, "print_preview_page");

    // Grey round the page, the page white, the margin lines dashed grey.
    EXPECT_EQ(testsupport::colorRefAt(shot, 2, 300), 0x808080u);
    const int s = Scale();
    const int x0 = (500 - frame.ZoomedWidth()) / 2;
    const int lineX = x0 + a[0] * s / 1000;
    int grey = 0, white = 0;
    for (int y = 100; y < 140; ++y) {
        const ColorRef c = testsupport::colorRefAt(shot, lineX, y);
        grey += c == 0xA0A0A0u;
        white += c == 0xFFFFFFu;
    }
    EXPECT_GT(grey, 10);
    EXPECT_GT(white, 10);
    EXPECT_EQ(dev.EndDocument(), 0);
    EXPECT_TRUE(frame.Image().IsEmpty());
}

}  // namespace
