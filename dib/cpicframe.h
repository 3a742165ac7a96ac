// CPictureFrame: the image viewer control. It shows one CDibImage at a
// chosen scale through a CZoomView, scrolls by dragging and by the wheel,
// and lays a vector overlay over the picture: a display list of points,
// lines, rectangles, polygons and circles in image pixels, drawn once per
// scale with a CRasterPen into an overlay canvas, so lines stay one pixel
// wide whatever the zoom. Around it: a list of image files with next and
// previous, the pages of a multi-page TIFF, a slide show on a CMultiTimer,
// dropped files and folders, and open and save-as dialogs.
//
// The print preview uses it so (see CPrinterDevice):
//   frame.InitWindow();
//   frame.SetAttribute(kPfBackground, 0x808080);
//   printer.SetPreviewTarget(&frame);  ... BeginDocument(1), draw, EndPage ...
//   frame.RefreshImage();
//   frame.ClearOverlay(0x010101);
//   frame.AddOverlayDash("1100");
//   frame.AddOverlayLine(x1, y1, x2, y2, 0xA0A0A0);   // image coordinates
//   frame.SetZoom(0);            // fit the page; 1000 actual size; -1 again
//   frame.ReplayOverlay();       // after every SetZoom
//
// Results of the file operations: 0 ok, 2 empty or missing name, 3 dialog
// cancelled, 4 refused while a slide show runs, else the error of
// CDibImage::LoadFile / SaveFile. Paths are CP932. The frame shows no
// messages: a name its dialogs refuse is told through the owner's refusal
// (SetFileNameRefusal). UI thread only.
#pragma once
#include "base/core/MultiTimer.h"
#include "base/core/ZfvTable.h"
#include "dib/DibImage.h"
#include "dib/FileDialogs.h"
#include "dib/RasterPen.h"
#include "dib/ZoomView.h"

#include <QFrame>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CPictureFrame;
using PictureChangedCallback = void (*)(void* context, CPictureFrame* frame);

// SetAttribute indexes.
enum PictureFrameAttribute : int {
    kPfDarkEdge = 0,
    kPfLightEdge = 1,
    kPfFrameColour = 2,
    kPfBackground = 3,
    kPf3dFrame = 4,
    kPfFrame = 5,
};
// SetOption indexes.
enum PictureFrameOption : int {
    kPfAcceptDrops = 0,
    kPfDragScroll = 1,
    kPfShowOverlay = 2,
};

// Overlay record kinds (the first word of each record).
enum OverlayKind : int32_t {
    kOvPoint = 0,      // x, y, colour
    kOvPenReset = 1,   //
    kOvLine = 2,       // x1, y1, x2, y2, colour
    kOvLineTo = 3,     // x, y, colour
    kOvRect = 4,       // x1, y1, x2, y2, outline, fill
    kOvPolygon = 5,    // n, outline, fill, n pairs x, y
    kOvCircle = 6,     // x, y, radius, outline, fill
    kOvDash = 7,       // n, n bytes 0/1
    kOvFill = 8,       // w, h, w x h bytes 0/1
};
inline constexpr int kOverlayMaxPoints = 500;
inline constexpr int kOverlayMaxPattern = 64;
inline constexpr int kPfMinScale = 30;
inline constexpr int kPfMaxScale = 4000;

class CPictureFrame : public QFrame, public DibOwnerWindow {
    Q_OBJECT
public:
    explicit CPictureFrame(QWidget* parent = nullptr);
    ~CPictureFrame() override;

    // Once the widget exists: the frame becomes the owner window of the
    // image, the zoomed copy and the overlay canvas; fits add no scroll-bar
    // allowance.
    void InitWindow();
    // 0 dark edge, 1 light edge, 2 frame colour, 3 background (0x00BBGGRR),
    // 4 3-D frame on, 5 frame on; other indexes are ignored.
    void SetAttribute(int index, int value);
    // 0 accept dropped files, 1 scroll by dragging, 2 show the overlay
    // (repaints); on = 1 sets an option, anything else clears it. Every
    // option reads 1 from the start, but dropped files are taken only once
    // SetOption(0, 1) has been called.
    void SetOption(int index, int on);
    void SetImageChangedCallback(void* context, PictureChangedCallback callback);
    // The hint text goes into the status window when the pointer enters.
    void SetHint(QWidget* statusWindow, const char* text);
    void SetZoomStep(int perMille) { zoomStep_ = perMille; }
    // Seconds, at least 1 (a smaller value is taken as 1); applied at once
    // when a show runs.
    void SetSlideInterval(int seconds);

    // ---- image and files ----------------------------------------------------
    int OpenFile(const char* path);
    // How OpenDialog and SaveAsDialog tell the writer that the file chosen
    // cannot be used (the program's message), before the dialog opens again.
    void SetFileNameRefusal(FileNameRefusal refuse) { refuseName_ = std::move(refuse); }
    int OpenDialog();
    int ShowFile(const char* path);
    void SelectFile(int index);
    void NextFile();
    void PrevFile();
    void SelectPage(int page);
    void NextPage();
    void PrevPage();
    int SaveFile(const char* path);
    int SaveAsDialog();
    // After the image was changed from outside (a printer page, a load):
    // converts it to 24 bits (a 1-bit page stays 1-bit), binds it to the
    // zoom view in its current mode, scrolls to (0, 0), repaints and calls
    // the image-changed callback.
    void RefreshImage();

    // ---- scale and scrolling -------------------------------------------------
    // -1 the current mode again; 0 fit whole, 1 fit width, 2 fit height, 3
    // 1000 per mille, other values a scale in per mille (30 to 4000, and no
    // side above 32,000 pixels). Keeps the centre of the view in place.
    void SetZoom(int mode);
    void ZoomIn();
    void ZoomOut();
    void ScrollTo(int x, int y);
    void ScrollBy(int dx, int dy);

    // ---- overlay ---------------------------------------------------------------
    // Empties the list and the canvas; transparent is the canvas colour
    // that lets the picture show through.
    void ClearOverlay(ColorRef transparent);
    void AddOverlayPoint(int x, int y, ColorRef colour);
    void AddOverlayPenReset();
    int AddOverlayLine(int x1, int y1, int x2, int y2, ColorRef colour);
    void AddOverlayLineTo(int x, int y, ColorRef colour);
    void AddOverlayRect(int x1, int y1, int x2, int y2, ColorRef outline, ColorRef fill);
    void AddOverlayBox(int x1, int y1, int x2, int y2, ColorRef outline, ColorRef fill)
    {
        AddOverlayRect(x1, y1, x2, y2, outline, fill);
    }
    // n is cut to 500.
    void AddOverlayPolygon(const DibPoint* points, int n, ColorRef outline, ColorRef fill);
    int AddOverlayCircle(int x, int y, int radius, ColorRef outline, ColorRef fill);
    // n cut to 64.
    void AddOverlayDashBytes(int n, const uint8_t* bytes);
    // "1100": two pixels on, two off.
    void AddOverlayDash(const char* digits);
    // w, h cut to 64.
    int AddOverlayFillBytes(int w, int h, const uint8_t* bytes);
    // Rows of w digits; h = length / w. A width of 0 or less records an
    // empty pattern (solid fills).
    int AddOverlayFillPattern(int w, const char* digits);
    // Draws the list at the current scale into the canvas and repaints.
    void ReplayOverlay();

    // ---- queries -----------------------------------------------------------------
    // The values of the status table: 0 current path (const char*), 1 file
    // count, 2 current file, 3 page count, 4 current page, 5 slide show on,
    // 6 slide interval, 10 bitmap header, 11 pixel memory, 12-19 the
    // image's GetInfo 8, 9, 0, 1, 2, 3, 4, 5, 20 scale, 21 fit mode + 1,
    // 22 zoom step, 30-32 options 0-2; other ids 0.
    intptr_t GetStatus(int id) const;
    const char* CurrentPath() const;
    // 1 or 0 for a viewer's buttons: 0 image and no show, 1 no show, 2/3 no
    // show and at least 2 files, 4 show runs, 5 no show and at least 2
    // pages, 6 the zoom view holds an image, 7 and the scale is not 4000,
    // 8 and the scale is not 30.
    int GetState(int id) const;

    void StartSlideShow();
    void StartSlideShowBackward();
    void StopSlideShow();

    // What a drop of these paths (CP932) does: folders are searched with
    // their subfolders for image files (".jpg", ".jpeg", ".png", ".gif",
    // ".tif", ".tiff", ".wmf", ".bmp", any letter case), other paths are
    // taken as they are; the list is sorted by path and its first file
    // shown. 4 while a show runs; 0 and the old list kept when nothing was
    // collected; else the ShowFile result.
    int DropFiles(const std::vector<std::string>& paths) { return DropPaths(paths); }

    // ---- for the printer object and tests -------------------------------------
    CDibImage& Image() { return image_; }
    const CDibImage& Image() const { return image_; }
    // Frees the image, its zoomed copy and the overlay canvas.
    void ReleaseImages();
    int ScrollX() const { return scrollX_; }
    int ScrollY() const { return scrollY_; }
    int ZoomedWidth() const { return zoomedW_; }
    int ZoomedHeight() const { return zoomedH_; }
    int OverlayCount() const { return overlayCount_; }
    const CZfvTable& OverlayList() const { return overlay_; }
    const CDibImage& OverlayCanvas() const { return canvas_; }
    CZoomView& ZoomView() { return zoom_; }

    // DibOwnerWindow: the area the picture is shown in.
    void GetWindowSize(int* width, int* height) const override;
    void GetClientSize(int* width, int* height) const override;

    // The picture area inside the drawn frame lines.
    QRect PictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    // Frees the image and loads the file; on failure the frame is empty.
    int LoadImage(const char* path);
    void AppendRecord(const int32_t* words, int n);
    void TakeZoomedSize();
    void StartShow(int direction);
    static void SlideTick(void* owner);
    // The file list from a list of paths: sorted by bytes, current 0.
    void SetFileList(CZfvTable& paths);
    int DropPaths(const std::vector<std::string>& paths);
    const char* FileAt(int index) const;

    CDibImage image_;
    CZoomView zoom_;
    CZfvTable files_;
    int currentFile_ = 0;
    int fileCount_ = 0;
    PictureChangedCallback changed_ = nullptr;
    void* changedContext_ = nullptr;
    CMultiTimer timer_;
    int slideShow_ = 0;
    int slideInterval_ = 3;
    int slideTicks_ = 0;
    int slideDirection_ = 1;
    int zoomedW_ = 0, zoomedH_ = 0;
    int scrollX_ = 0, scrollY_ = 0;
    int zoomStep_ = 100;
    int dragState_ = 0;
    int options_[16];
    ColorRef darkEdge_ = 0x808080, lightEdge_ = 0xFFFFFF, frameColour_ = 0xB48080, background_ = 0xFFFFFF;
    int frame3d_ = 0;
    int frame_ = 0;
    CRasterPen pen_;
    CDibImage canvas_;
    CZfvTable overlay_;
    int overlayCount_ = 0;
    ColorRef transparent_ = 0x010101;
    int canvasScale_ = 0;
    QWidget* hintWindow_ = nullptr;
    std::string hintText_;
    FileNameRefusal refuseName_;
    std::string currentPathEmpty_;
};
