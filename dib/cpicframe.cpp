// The picture frame: zoomed image, drag and wheel scrolling, the overlay
// display list, file and page navigation, slide show, drops and dialogs.
#include "dib/cpicframe.h"

#include "base/color/ColorShared.h"
#include "base/core/FileList.h"
#include "dib/FileDialogs.h"
#include "dib/PictureStatic.h"
#include "platform/fs/Fs.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// One folder for the open and save dialogs of every frame.
std::string& LastImageFolder()
{
    // The folder starts as the current directory and loses its trailing separators, but a lone "/"
    // stays because the loop stops at one character. It is filled on first use, and again whenever
    // it is empty.
    static std::string folder;
    if (folder.empty()) {
        pfs::currentDir(folder);
        while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
            folder.pop_back();
    }
    return folder;
}

// Cuts at the last '/': "/pics/a.png" gives "/pics", "/a.png" gives "/". A null path, or one
// without '/', leaves the remembered folder as it was.
void RememberFolderOf(const char* path)
{
    if (!path)
        return;
    const std::string p = path;
    const size_t slash = p.find_last_of('/');
    if (slash != std::string::npos)
        LastImageFolder() = slash == 0 ? std::string("/") : p.substr(0, slash);
}

const KeySpec kByPath[] = {{0, int32_t(kPathBufferBytes), 1, 0}, {-1, 0, 0, 0}};

// Limits what DropPaths takes out of a dropped folder. Files dropped directly are not held against
// this list; loading decides about them.
const char* const kImageExtensions[] = {".jpg", ".jpeg", ".png", ".gif", ".tif", ".tiff", ".wmf", ".bmp", nullptr};

// A coordinate of the overlay at scale z per mille, truncated toward zero
// and held inside the int range.
int32_t ScaleCoord(int32_t v, int z)
{
    // The product needs 64 bits: 2000000000 at 4000 per mille is 8000000000 after the division,
    // which the clamp brings to 2147483647. Small values truncate: -7 at 500 gives -3.
    const int64_t s = int64_t(v) * z / 1000;
    return static_cast<int32_t>(
        std::clamp<int64_t>(s, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Reads the i-th 32-bit word, counted in words and not bytes. Copying avoids asking the record's
// storage for int alignment.
int32_t Word(const uint8_t* p, size_t i)
{
    int32_t w;
    std::memcpy(&w, p + 4 * i, 4);
    return w;
}

}  // namespace

CPictureFrame::CPictureFrame(QWidget* parent) : QFrame(parent), files_(1000, 100000), overlay_(1000, 100000)
{
    files_.Create(5000, 320000, 1000, 100000);
    overlay_.Reset();
    // The drop option starts on, but drops reach the frame only once its
    // owner turns them on with SetOption (acceptDrops stands for that).
    std::fill(std::begin(options_), std::end(options_), 1);
    setFocusPolicy(Qt::ClickFocus);
}

CPictureFrame::~CPictureFrame()
{
    // The timer carries this frame as its owner pointer, so it stops before the members SlideTick
    // uses are torn down.
    timer_.Stop();
    // The zoom view holds a pointer to the image; unbind before either goes.
    zoom_.SetSource(nullptr);
}

void CPictureFrame::InitWindow()
{
    // The fit modes measure the source's owner window, so the image must know the frame before a
    // fit scale can follow the frame's size.
    image_.SetOwnerWindow(this);
    zoom_.Resampler().Destination().SetOwnerWindow(this);
    zoom_.VisiblePart().SetOwnerWindow(this);
    canvas_.SetOwnerWindow(this);
    // Replaces the default allowance of 16; the frame scrolls by drag and wheel and has no bars to
    // leave room for.
    zoom_.SetScrollBarAllowance(0);
}

// Only stores the value: no repaint is requested, so a change shows at the next paint. Unknown
// indexes are ignored.
void CPictureFrame::SetAttribute(int index, int value)
{
    switch (index) {
    case kPfDarkEdge: darkEdge_ = ColorRef(value); break;
    case kPfLightEdge: lightEdge_ = ColorRef(value); break;
    case kPfFrameColour: frameColour_ = ColorRef(value); break;
    case kPfBackground: background_ = ColorRef(value); break;
    case kPf3dFrame: frame3d_ = value != 0; break;
    case kPfFrame: frame_ = value != 0; break;
    default: return;
    }
}

void CPictureFrame::SetOption(int index, int on)
{
    if (index < 0 || index > 2)
        return;
    // Exactly 1 means on; any other value, 2 included, means off. The later tests against 1 rely
    // on this.
    options_[index] = on == 1 ? 1 : 0;
    if (index == kPfAcceptDrops)
        setAcceptDrops(options_[index] == 1);
    if (index == kPfShowOverlay)
        update();
}

void CPictureFrame::SetImageChangedCallback(void* context, PictureChangedCallback callback)
{
    // The callback runs at the end of RefreshImage, for a new file or page. A failed load empties
    // the frame without calling it.
    changedContext_ = context;
    changed_ = callback;
}

void CPictureFrame::SetHint(QWidget* statusWindow, const char* text)
{
    hintWindow_ = statusWindow;
    hintText_ = text ? text : "";
}

void CPictureFrame::SetSlideInterval(int seconds)
{
    // A show of less than a second would read as stopped while it runs.
    slideInterval_ = std::max(1, seconds);
    // slideShow_ is both the running flag and the ticks per picture, 0 meaning stopped. The
    // elapsed ticks are kept: going from 10 to 3 after five ticks changes the picture on the next
    // one.
    if (slideShow_)
        slideShow_ = slideInterval_;
}

// ---- geometry -----------------------------------------------------------------------

QRect CPictureFrame::PictureRect() const { return PictureArea(this, frame_, frame3d_); }

void CPictureFrame::GetWindowSize(int* width, int* height) const
{
    const QRect r = PictureRect();
    *width = r.width();
    *height = r.height();
}

void CPictureFrame::GetClientSize(int* width, int* height) const
{
    const QRect r = PictureRect();
    *width = r.width();
    *height = r.height();
}

void CPictureFrame::TakeZoomedSize()
{
    // A size of 0 x 0 stands for "nothing to show"; paintEvent and GetState test for it.
    if (zoom_.GetZoomedSize(&zoomedW_, &zoomedH_) != 0)
        zoomedW_ = zoomedH_ = 0;
}

// ---- image and files ----------------------------------------------------------------------

void CPictureFrame::RefreshImage()
{
    // Conversion comes before binding, so that the zoom view works on the final pixels. SetSource
    // then re-applies the fit mode or scale, and only after that is the zoomed size worth reading.
    image_.ToRgb24();
    zoom_.SetSource(&image_);
    TakeZoomedSize();
    scrollX_ = scrollY_ = 0;
    update();
    // Called last, so that the owner finds the new image, size and scroll position already in
    // place.
    if (changed_)
        changed_(changedContext_, this);
}

void CPictureFrame::ReleaseImages()
{
    // Only the drawn canvas goes. The overlay records stay, and ReplayOverlay can draw them again
    // for a later image.
    canvas_.Free();
    canvasScale_ = 0;
    image_.Free();
    zoom_.SetSource(&image_);  // frees the zoomed copy and the visible part
    zoomedW_ = zoomedH_ = 0;
    scrollX_ = scrollY_ = 0;
    update();
}

// On success the image has changed under a zoom view that is still bound to it, so the caller must
// go on to RefreshImage. A null or empty path gives 2 and leaves the current picture alone.
int CPictureFrame::LoadImage(const char* path)
{
    if (!path || !*path)
        return 2;
    image_.Free();
    const int r = image_.LoadFile(path, 0, 0);
    if (r != 0)
        ReleaseImages();  // a failed load leaves the frame empty
    return r;
}

// Has no slide show check, because the show itself comes through here by way of SelectFile.
int CPictureFrame::ShowFile(const char* path)
{
    const int r = LoadImage(path);
    if (r == 0)
        RefreshImage();
    return r;
}

int CPictureFrame::OpenFile(const char* path)
{
    if (slideShow_)
        return 4;
    const int r = LoadImage(path);
    if (r != 0)
        return r;
    // The list is replaced only after the load succeeded; a failure empties the frame but keeps
    // the old list and index.
    files_.Reset();
    files_.SetString(0, path);
    currentFile_ = 0;
    fileCount_ = 1;
    // Comes after the list is set, so a callback that asks for the current path gets the new one.
    RefreshImage();
    return 0;
}

const char* CPictureFrame::FileAt(int index) const
{
    int32_t found = 0;
    const char* p = files_.Get(uint32_t(index), &found);
    // A missing entry becomes an empty string, which LoadImage answers with 2.
    return found ? p : "";
}

const char* CPictureFrame::CurrentPath() const { return fileCount_ > 0 ? FileAt(currentFile_) : ""; }

void CPictureFrame::SelectFile(int index)
{
    if (fileCount_ <= 0)
        return;
    if (index < 0 || index >= fileCount_)
        index = 0;
    // Set before loading and kept if the load fails, so the next step moves on past an unreadable
    // file instead of trying it again.
    currentFile_ = index;
    ShowFile(FileAt(index));
}

void CPictureFrame::NextFile()
{
    SelectFile(currentFile_ + 1 >= fileCount_ ? 0 : currentFile_ + 1);
}

void CPictureFrame::PrevFile()
{
    // Wraps from file 0 to the last one. With an empty list this passes -1, which SelectFile drops
    // on its count check.
    SelectFile(currentFile_ - 1 < 0 ? fileCount_ - 1 : currentFile_ - 1);
}

void CPictureFrame::SelectPage(int page)
{
    const int count = image_.GetPageCount();
    if (page < 0 || page >= count)
        page = 0;
    // The zoom view is rebound only when the page was really selected; otherwise the frame's scale
    // and scroll state stay untouched.
    if (image_.SelectPage(page) == 0)
        RefreshImage();
}

void CPictureFrame::NextPage()
{
    const int next = image_.GetCurrentPage() + 1;
    SelectPage(next >= image_.GetPageCount() ? 0 : next);
}

void CPictureFrame::PrevPage()
{
    const int prev = image_.GetCurrentPage() - 1;
    SelectPage(prev < 0 ? image_.GetPageCount() - 1 : prev);
}

int CPictureFrame::SaveFile(const char* path)
{
    if (slideShow_)
        return 4;
    if (!path || !*path)
        return 2;
    // Writes image_ itself at its own size. The zoomed copy and the overlay live in other images
    // and do not get into the file.
    return image_.SaveFile(path, 80);
}

void CPictureFrame::SetFileList(CZfvTable& paths)
{
    const int n = paths.GetCount();
    // Sorts the caller's own table in place, then copies it under keys 0 to n - 1. An entry that
    // cannot be read is stored as an empty string so the indexes still match the count. Nothing is
    // loaded here; the callers show file 0 afterwards.
    paths.Sort(-1, kByPath);
    files_.Reset();
    for (int i = 0; i < n; ++i) {
        int32_t found = 0;
        const char* p = paths.Get(uint32_t(i), &found);
        files_.SetString(uint32_t(i), found ? p : "");
    }
    fileCount_ = n;
    currentFile_ = 0;
}

int CPictureFrame::OpenDialog()
{
    if (slideShow_)
        return 4;
    static const char* const kFilters[] = {
        "画像ファイル(JPG,GIF,PNG,TIF,BMP,WMF)", "*.jpg;*.gif;*.png;*.tif;*.bmp;*.wmf",
        "ＪＰＧ画像", "*.jpg", "ＧＩＦ画像", "*.gif", "ＰＮＧ画像", "*.png", "ＴＩＦ画像", "*.tif",
        "ＢＭＰ画像", "*.bmp", "ＷＭＦ画像", "*.wmf", "全ファイル(*.*)", "*.*", kFilterEnd};
    FileDialogOption(kDlgInitialFolder, LastImageFolder().c_str());
    CZfvTable chosen;
    chosen.Reset();
    if (OpenFilesDialog(&chosen, "開く画像の選択", kFilters, refuseName_) <= 0)
        return 3;
    SetFileList(chosen);
    const int r = ShowFile(FileAt(0));
    // The folder is remembered even when the first file fails to load, since the user did choose
    // from it.
    RememberFolderOf(FileAt(0));
    return r;
}

int CPictureFrame::SaveAsDialog()
{
    if (slideShow_)
        return 4;
    static const char* const kFilters[] = {"ＪＰＧ画像", "*.jpg", "ＧＩＦ画像", "*.gif", "ＰＮＧ画像", "*.png",
                                           "ＴＩＦ画像", "*.tif", "ＢＭＰ画像", "*.bmp", "ＷＭＦ画像", "*.wmf",
                                           "全ファイル(*.*)", "*.*", kFilterEnd};
    FileDialogOption(kDlgInitialFolder, LastImageFolder().c_str());
    const char* path = SaveFileDialog("画像に名前を付けて保存", kFilters, refuseName_);
    if (!path || !*path)
        return 3;
    // Takes its own copy, so the save and the folder update do not depend on how long the dialog's
    // pointer stays valid.
    const std::string chosen = path;
    const int r = SaveFile(chosen.c_str());
    RememberFolderOf(chosen.c_str());
    return r;
}

int CPictureFrame::DropPaths(const std::vector<std::string>& paths)
{
    if (slideShow_)
        return 4;
    // The new list is gathered apart from files_, so the present list survives until at least one
    // file has been found.
    CZfvTable collected;
    collected.Reset();
    int n = 0;
    for (const std::string& p : paths) {
        if (pfs::isDir(p)) {
            CFileList found;
            found.ListFiles(p.c_str(), "*.*", 1, nullptr, kImageExtensions);
            const int count = found.GetCount();
            for (int k = 0; k < count; ++k) {
                // Preset to 1 so that an entry whose kind cannot be read is skipped; only kind 0
                // is collected.
                uint8_t kind = 1;
                found.GetEntryInfo(uint32_t(k), kInfoKind, &kind, sizeof kind);
                // n moves on only when the path was stored. That keeps the keys without gaps, as
                // SetFileList reads them from 0 up to the count.
                if (kind == 0 && collected.SetString(uint32_t(n), found.GetEntryPath(uint32_t(k))) == 0)
                    ++n;
            }
        } else if (collected.SetString(uint32_t(n), p.c_str()) == 0) {
            ++n;
        }
    }
    // A drop that brings no file keeps the list that was there.
    if (n == 0)
        return 0;
    SetFileList(collected);
    return ShowFile(FileAt(0));
}

// ---- scale and scrolling ---------------------------------------------------------------------

void CPictureFrame::SetZoom(int mode)
{
    setFocus();
    if (image_.IsEmpty())
        return;
    // Mode -1 applies the present setting again. The fit mode is kept as one more than the mode
    // that set it, with 0 for a plain scale: a stored 3 becomes mode 2, fit the height.
    int m = mode;
    if (mode == -1)
        m = zoom_.GetFitMode() != 0 ? zoom_.GetFitMode() - 1 : zoom_.GetScale();
    zoom_.SetZoom(m);
    TakeZoomedSize();
    DibPoint p{0, 0};
    // Must follow the scale change, because the scroll position is worked out for the new zoomed
    // size. The overlay canvas is not redrawn here; after a change of scale paintEvent leaves it
    // out until ReplayOverlay runs.
    zoom_.Recentre(&p);
    scrollX_ = p.x;
    scrollY_ = p.y;
    update();
}

void CPictureFrame::ZoomIn() { SetZoom(std::min(kPfMaxScale, zoom_.GetScale() + zoomStep_)); }

// The lower limit also matters to SetZoom, which would read a result of 0 to 3 as a fit mode and
// -1 as "apply again".
void CPictureFrame::ZoomOut() { SetZoom(std::max(kPfMinScale, zoom_.GetScale() - zoomStep_)); }

void CPictureFrame::ScrollTo(int x, int y)
{
    int cw = 0, ch = 0;
    GetClientSize(&cw, &ch);
    // The sums are 64-bit so an extreme position cannot overflow. The far edge is clamped before
    // zero, so zero wins for a small picture: width 300 in a 400 area at x 50 gives -100, then 0.
    // Width 1000 at x 700 gives 600.
    int64_t nx = x, ny = y;
    if (nx + cw > zoomedW_)
        nx = int64_t(zoomedW_) - cw;
    if (nx < 0)
        nx = 0;
    if (ny + ch > zoomedH_)
        ny = int64_t(zoomedH_) - ch;
    if (ny < 0)
        ny = 0;
    // Repaints only when the clamped position differs, so pushing against an edge costs nothing.
    if (nx != scrollX_ || ny != scrollY_) {
        scrollX_ = int(nx);
        scrollY_ = int(ny);
        update();
    }
}

void CPictureFrame::ScrollBy(int dx, int dy)
{
    // The deltas are subtracted, as when the picture is pulled by hand: from 300, a dy of 120
    // leads to 180, nearer the top.
    const int64_t x = int64_t(scrollX_) - dx, y = int64_t(scrollY_) - dy;
    ScrollTo(int(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)), int(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX)));
}

// ---- overlay -------------------------------------------------------------------------------------

void CPictureFrame::ClearOverlay(ColorRef transparent)
{
    canvas_.Free();
    canvasScale_ = 0;
    overlay_.Reset();
    overlayCount_ = 0;
    // This colour fills the canvas at the next replay and is the key when it is laid over the
    // picture, so shapes drawn in the same colour do not show.
    transparent_ = transparent;
    update();
}

void CPictureFrame::AppendRecord(const int32_t* words, int n)
{
    // The record number is its key, and it advances only if the table took the record, so keys run
    // from 0 without gaps. Adding a record draws nothing; ReplayOverlay does that.
    if (overlay_.Set(uint32_t(overlayCount_), n * 4, words) == 0)
        ++overlayCount_;
}

void CPictureFrame::AddOverlayPoint(int x, int y, ColorRef colour)
{
    // Coordinates are stored in unzoomed picture pixels and scaled at replay. The word order here
    // and in the other Add methods must match what ReplayOverlay reads for that kind.
    const int32_t w[] = {kOvPoint, x, y, int32_t(colour)};
    AppendRecord(w, 4);
}

void CPictureFrame::AddOverlayPenReset()
{
    const int32_t w[] = {kOvPenReset};
    AppendRecord(w, 1);
}

int CPictureFrame::AddOverlayLine(int x1, int y1, int x2, int y2, ColorRef colour)
{
    const int32_t w[] = {kOvLine, x1, y1, x2, y2, int32_t(colour)};
    AppendRecord(w, 6);
    // The count after adding, so a stored line has key count - 1. If the table refused it, the
    // count is unchanged.
    return overlayCount_;
}

void CPictureFrame::AddOverlayLineTo(int x, int y, ColorRef colour)
{
    const int32_t w[] = {kOvLineTo, x, y, int32_t(colour)};
    AppendRecord(w, 4);
}

void CPictureFrame::AddOverlayRect(int x1, int y1, int x2, int y2, ColorRef outline, ColorRef fill)
{
    const int32_t w[] = {kOvRect, x1, y1, x2, y2, int32_t(outline), int32_t(fill)};
    AppendRecord(w, 7);
}

void CPictureFrame::AddOverlayPolygon(const DibPoint* points, int n, ColorRef outline, ColorRef fill)
{
    // The record is four words and then an x, y pair per point: a triangle takes 10 words, 40
    // bytes. Null points give an empty polygon, not a dropped record.
    n = std::clamp(n, 0, kOverlayMaxPoints);
    if (!points)
        n = 0;
    std::vector<int32_t> w;
    w.reserve(4 + 2 * size_t(n));
    w.push_back(kOvPolygon);
    w.push_back(n);
    w.push_back(int32_t(outline));
    w.push_back(int32_t(fill));
    for (int i = 0; i < n; ++i) {
        w.push_back(points[i].x);
        w.push_back(points[i].y);
    }
    AppendRecord(w.data(), int(w.size()));
}

int CPictureFrame::AddOverlayCircle(int x, int y, int radius, ColorRef outline, ColorRef fill)
{
    const int32_t w[] = {kOvCircle, x, y, radius, int32_t(outline), int32_t(fill)};
    AppendRecord(w, 6);
    return overlayCount_;
}

void CPictureFrame::AddOverlayDashBytes(int n, const uint8_t* bytes)
{
    // Five bytes take 2 + (5 + 3) / 4 = 4 words. The padding makes the record longer than its
    // data, which is why the true count is kept in the second word.
    n = bytes ? std::clamp(n, 0, kOverlayMaxPattern) : 0;
    // Two words, then the bytes, padded to a whole word.
    std::vector<int32_t> w(2 + (size_t(n) + 3) / 4, 0);
    w[0] = kOvDash;
    w[1] = n;
    if (n)
        std::memcpy(&w[2], bytes, size_t(n));
    AppendRecord(w.data(), int(w.size()));
}

void CPictureFrame::AddOverlayDash(const char* digits)
{
    // Each digit becomes its value, so "31" gives the bytes 3 and 1. Digits beyond
    // kOverlayMaxPattern are dropped; a null or empty string records an empty dash, the state a
    // replay starts with.
    uint8_t bytes[kOverlayMaxPattern];
    int n = 0;
    for (; digits && digits[n] && n < kOverlayMaxPattern; ++n)
        bytes[n] = uint8_t(digits[n] - '0');
    AddOverlayDashBytes(n, bytes);
}

int CPictureFrame::AddOverlayFillBytes(int w, int h, const uint8_t* bytes)
{
    w = std::clamp(w, 0, kOverlayMaxPattern);
    h = std::clamp(h, 0, kOverlayMaxPattern);
    if (!bytes)
        w = h = 0;
    // A 3 x 3 pattern has 9 bytes and takes 3 + (9 + 3) / 4 = 6 words. The bytes are rows packed w
    // wide, with no padding between them.
    const size_t n = size_t(w) * size_t(h);
    std::vector<int32_t> words(3 + (n + 3) / 4, 0);
    words[0] = kOvFill;
    words[1] = w;
    words[2] = h;
    if (n)
        std::memcpy(&words[3], bytes, n);
    AppendRecord(words.data(), int(words.size()));
    return overlayCount_;
}

int CPictureFrame::AddOverlayFillPattern(int w, const char* digits)
{
    // No width gives no rows: an empty pattern, so fills are solid again.
    const size_t len = digits ? std::strlen(digits) : 0;
    if (w <= 0 || len == 0)
        return AddOverlayFillBytes(0, 0, nullptr);
    // Only whole rows count: 10 digits at width 4 make 2 rows and the last 2 digits are ignored.
    const int h = int(std::min<size_t>(len / size_t(w), size_t(kOverlayMaxPattern)));
    const int cw = std::min(w, kOverlayMaxPattern);
    uint8_t bytes[kOverlayMaxPattern * kOverlayMaxPattern];
    // Reads with the caller's row width w but writes with the cropped width cw, so a pattern that
    // is too wide loses its right side and its rows stay aligned.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < cw; ++c)
            bytes[r * cw + c] = uint8_t(digits[size_t(r) * size_t(w) + size_t(c)] - '0');
    return AddOverlayFillBytes(cw, h, bytes);
}

void CPictureFrame::ReplayOverlay()
{
    if (overlayCount_ == 0)
        return;
    int zw = 0, zh = 0;
    if (image_.IsEmpty() || zoom_.GetZoomedSize(&zw, &zh) != 0) {
        canvas_.Free();
        update();
        return;
    }
    const int z = zoom_.GetScale();
    // The canvas is an image like the zoomed copy: its size, depth and
    // palette, so the visible part and the canvas compose pixel for pixel.
    const bool itself = image_.BitCount() != 1 && z == 1000;
    // At 1000 per mille a source that is not 1-bit is shown from itself, so the resampler's
    // destination is not the picture on screen and the image serves as the model.
    const CDibImage& like = itself ? image_ : zoom_.Resampler().Destination();
    if (like.IsEmpty()) {
        canvas_.Free();
        update();
        return;
    }
    // Create refuses a canvas above the bitmap cap (512 MiB): the overlay
    // is then not shown at that scale.
    if (canvas_.Create(zw, zh, like.BitCount(), like.IsTopDown() ? 1 : 0,
                       DibPaletteEntries(like.BitCount()) ? like.GetPalette() : nullptr) != 0) {
        canvas_.Free();
        update();
        return;
    }
    // Noted only once the canvas exists; paintEvent compares it with the current scale to
    // recognise an outdated canvas.
    canvasScale_ = z;
    canvas_.FillColor(transparent_);
    // The pen may still hold the position, dash and fill of an earlier replay. Clearing them makes
    // the result depend on the records alone, which are played in the order added because dash and
    // fill records act on later shapes.
    pen_.BindImage(canvas_);
    pen_.Reset();
    pen_.SetDash(0, nullptr);
    pen_.SetFillPattern(0, 0, nullptr);

    std::vector<DibPoint> pts;
    for (int key = 0; key < overlayCount_; ++key) {
        int32_t found = 0;
        const uint8_t* rec = reinterpret_cast<const uint8_t*>(overlay_.Get(uint32_t(key), &found));
        const int32_t size = overlay_.GetSize(uint32_t(key));
        // Under four bytes there is not even a kind word to read.
        if (!found || size < 4)
            continue;
        const size_t words = size_t(size) / 4;
        // A word past the end of the record reads as 0. W gives the raw word, for colours and
        // counts; S gives it scaled, for coordinates.
        auto W = [&](size_t i) { return i < words ? Word(rec, i) : 0; };
        auto S = [&](size_t i) { return ScaleCoord(W(i), z); };
        switch (W(0)) {
        case kOvPoint: pen_.Plot(S(1), S(2), ColorRef(W(3))); break;
        case kOvPenReset: pen_.Reset(); break;
        case kOvLine: pen_.Line(S(1), S(2), S(3), S(4), ColorRef(W(5))); break;
        case kOvLineTo: pen_.LineTo(S(1), S(2), ColorRef(W(3))); break;
        case kOvRect: pen_.Rect(S(1), S(2), S(3), S(4), ColorRef(W(5)), ColorRef(W(6))); break;
        case kOvPolygon: {
            // The stored count is also held to the pairs the record has room for: 10 words allow
            // (10 - 4) / 2 = 3. This relies on the four leading words that AddOverlayPolygon
            // writes.
            const int n = std::clamp<int>(W(1), 0, std::min<int>(kOverlayMaxPoints, int((words - 4) / 2)));
            pts.resize(size_t(n));
            for (int i = 0; i < n; ++i)
                pts[size_t(i)] = DibPoint{S(4 + 2 * size_t(i)), S(5 + 2 * size_t(i))};
            pen_.Polygon(pts.data(), n, ColorRef(W(2)), ColorRef(W(3)));
            break;
        }
        // The radius is scaled like a coordinate: 15 at 500 per mille becomes 7.
        case kOvCircle: pen_.Circle(S(1), S(2), S(3), ColorRef(W(4)), ColorRef(W(5))); break;
        case kOvDash: {
            // The pattern starts at byte 8, after two words. Its values are passed on unscaled,
            // unlike the coordinates.
            const int n = std::clamp<int>(W(1), 0, std::min<int>(kOverlayMaxPattern, int(size - 8)));
            pen_.SetDash(n, rec + 8);
            break;
        }
        case kOvFill: {
            int w = std::clamp<int>(W(1), 0, kOverlayMaxPattern);
            int h = std::clamp<int>(W(2), 0, kOverlayMaxPattern);
            // A size the record cannot fill becomes an empty pattern. The pattern bytes start at
            // byte 12, after three words.
            if (size_t(w) * size_t(h) > size_t(size) - 12)
                w = h = 0;
            pen_.SetFillPattern(w, h, rec + 12);
            break;
        }
        default: break;
        }
    }
    update();
}

// ---- queries --------------------------------------------------------------------------------------

intptr_t CPictureFrame::GetStatus(int id) const
{
    // Ids 12 to 19 index this table by id - 12, so 15 reads the width. Reordering the entries
    // would change what callers get.
    static const unsigned kInfoIds[8] = {kDibInfoHeaderBytes, kDibInfoImageBytes, kDibInfoStride, kDibInfoWidth,
                                         kDibInfoHeight,      kDibInfoBitCount,   kDibInfoTopDown, kDibInfoPalette};
    switch (id) {
    // A pointer carried as an integer. It is not the caller's to free, and it should be fetched
    // again after the file list changes.
    case 0: return reinterpret_cast<intptr_t>(CurrentPath());
    case 1: return fileCount_;
    case 2: return currentFile_;
    case 3: return image_.GetPageCount();
    case 4: return image_.GetCurrentPage();
    case 5: return slideShow_ ? 1 : 0;
    case 6: return slideInterval_;
    case 10: return image_.IsEmpty() ? 0 : reinterpret_cast<intptr_t>(image_.GetHeader());
    case 11: return reinterpret_cast<intptr_t>(image_.GetBits());
    case 20: return zoom_.GetScale();
    case 21: return zoom_.GetFitMode();
    case 22: return zoomStep_;
    case 30: case 31: case 32: return options_[id - 30];
    default:
        if (id >= 12 && id <= 19)
            return image_.GetInfo(kInfoIds[id - 12]);
        return 0;
    }
}

int CPictureFrame::GetState(int id) const
{
    const bool idle = slideShow_ == 0;
    // Asks for a zoomed size as well as an image, the same condition under which paintEvent draws
    // a picture.
    const bool held = !image_.IsEmpty() && zoomedW_ > 0 && zoomedH_ > 0;
    switch (id) {
    case 0: return !image_.IsEmpty() && idle;
    case 1: return idle;
    case 2: case 3: return idle && fileCount_ >= 2;
    case 4: return !idle;
    case 5: return idle && image_.GetPageCount() >= 2;
    case 6: return held;
    case 7: return held && zoom_.GetScale() != kPfMaxScale;
    case 8: return held && zoom_.GetScale() != kPfMinScale;
    default: return 0;
    }
}

// ---- slide show ------------------------------------------------------------------------------------

void CPictureFrame::SlideTick(void* owner)
{
    auto* f = static_cast<CPictureFrame*>(owner);
    // A tick that still arrives after the show was stopped does nothing.
    if (!f->slideShow_)
        return;
    // Ticks come once a second, so an interval of 5 changes the picture on the fifth tick and
    // starts counting again.
    if (++f->slideTicks_ >= f->slideShow_) {
        f->slideTicks_ = 0;
        if (f->slideDirection_ > 0)
            f->NextFile();
        else
            f->PrevFile();
    }
}

void CPictureFrame::StartShow(int direction)
{
    static const MultiTimerCallback kTick[1] = {&CPictureFrame::SlideTick};
    timer_.Stop();
    slideDirection_ = direction;
    // Set before the timer starts, so that even the first tick finds the show running.
    slideShow_ = slideInterval_;
    slideTicks_ = 0;
    // Without a timer the flag must go back to 0, or OpenFile, SaveFile and the dialogs would go
    // on answering 4 for a show that never moves.
    if (timer_.Start(this, kTick, 1, 1000) != 0)
        slideShow_ = 0;
}

void CPictureFrame::StartSlideShow() { StartShow(1); }

void CPictureFrame::StartSlideShowBackward() { StartShow(-1); }

void CPictureFrame::StopSlideShow()
{
    slideShow_ = 0;
    timer_.Stop();
}

// ---- events ----------------------------------------------------------------------------------------------

void CPictureFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    drawFrame(&p);
    const QRect pr = PictureRect();
    const int w = pr.width(), h = pr.height();
    const bool haveImage = !image_.IsEmpty() && zoomedW_ > 0 && zoomedH_ > 0;
    // The background is needed only where the picture leaves part of the area bare; a picture that
    // covers it all is drawn straight over.
    if (!haveImage || zoomedW_ < w || zoomedH_ < h)
        p.fillRect(pr, ToQColor(background_));

    // Draws the frame's own lines only if QFrame has no shape set, since drawFrame has already
    // painted that one.
    if (frameShape() == QFrame::NoFrame)
        DrawPictureLines(&p, rect(), frame_, frame3d_, frameColour_, lightEdge_, darkEdge_);
    if (!haveImage || w <= 0 || h <= 0)
        return;

    DibRect rc{0, 0, 0, 0};
    DibPoint off{0, 0};
    if (zoom_.GetVisibleRect(&rc, &off, w, h) != 0)
        return;
    const int vw = rc.right - rc.left, vh = rc.bottom - rc.top;
    // The zoomed rows are computed here, on demand, for the part about to be drawn. An error
    // leaves just the background and frame.
    if (zoom_.RenderVisible(scrollX_, scrollY_, vw, vh) != 0)
        return;
    const CDibImage* shown = &zoom_.VisiblePart();
    // Declared outside the block below because shown may point to it until Draw has finished.
    CDibImage composed;
    // The canvas is used only if it fits the present picture in size, scale and depth; otherwise
    // the plain picture is drawn. Size alone would not do, as neighbouring scales can round to the
    // same size.
    if (options_[kPfShowOverlay] == 1 && overlayCount_ > 0 && !canvas_.IsEmpty() && canvas_.Width() == zoomedW_ &&
        canvas_.Height() == zoomedH_ && canvasScale_ == zoom_.GetScale() &&
        canvas_.BitCount() == shown->BitCount()) {
        // Composes in a copy, so the zoom view's visible part stays free of overlay pixels.
        if (composed.CopyRect(*shown, 0, 0, vw, vh) == 0 &&
            composed.CopyRectTransparent(canvas_, scrollX_, scrollY_, vw, vh, transparent_) == 0)
            shown = &composed;
    }
    shown->Draw(&p, pr.x() + off.x, pr.y() + off.y);
}

void CPictureFrame::mousePressEvent(QMouseEvent* event)
{
    setFocus();
    if (event->button() == Qt::LeftButton && options_[kPfDragScroll] == 1) {
        setCursor(Qt::SizeAllCursor);
        const QPoint pos = event->position().toPoint();
        // Keeps the pointer and scroll position of the press. DragTo measures from there and not
        // from the previous move, so clamping at an edge does not add up to an error.
        zoom_.SetDragOrigin(pos.x(), pos.y(), scrollX_, scrollY_);
        // 0 is no drag, 1 pressed, 9 dragging.
        dragState_ = 1;
    }
    QFrame::mousePressEvent(event);
}

void CPictureFrame::mouseMoveEvent(QMouseEvent* event)
{
    if (options_[kPfDragScroll] == 1 && !image_.IsEmpty()) {
        if (dragState_ == 1) {
            dragState_ = 9;  // the first move after the press only starts the drag
        } else if (dragState_ == 9) {
            const QPoint pos = event->position().toPoint();
            DibPoint to{0, 0};
            if (zoom_.DragTo(&to, pos.x(), pos.y()) == 0)
                ScrollTo(to.x, to.y);
        }
    }
    QFrame::mouseMoveEvent(event);
}

void CPictureFrame::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && options_[kPfDragScroll] == 1) {
        dragState_ = 0;
        unsetCursor();
    }
    QFrame::mouseReleaseEvent(event);
}

void CPictureFrame::wheelEvent(QWheelEvent* event)
{
    // Qt's usual wheel notch is 120, taken here directly as pixels; turning the wheel away from
    // the user is positive and moves towards the top.
    ScrollBy(0, event->angleDelta().y());
    event->accept();
}

void CPictureFrame::dragEnterEvent(QDragEnterEvent* event)
{
    if (acceptDrops() && !slideShow_ && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CPictureFrame::dropEvent(QDropEvent* event)
{
    // Tested again although dragEnterEvent did so, because a slide show may have started while the
    // drag was over the frame.
    if (slideShow_ || !acceptDrops())
        return;
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile())
            continue;
        std::string cp932;
        // A name that cannot be converted is left out, and the other dropped files still go
        // through.
        if (pfs::fromNative(url.toLocalFile().toStdString(), cp932))
            paths.push_back(cp932);
    }
    // No second drop while this one is handled.
    setAcceptDrops(false);
    DropPaths(paths);
    // Restored from the option rather than to plain true, so an owner that turns drops off from
    // the change callback during the load is respected.
    setAcceptDrops(options_[kPfAcceptDrops] == 1);
    event->acceptProposedAction();
}

void CPictureFrame::enterEvent(QEnterEvent* event)
{
    if (hintWindow_ && !hintText_.empty())
        ShowHoverHint(this, hintWindow_, hintText_.c_str());
    QFrame::enterEvent(event);
}
