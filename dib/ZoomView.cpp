// The resampler kernels and the zoom view's scale and scroll arithmetic.
//
// The destination has the source's row order, so memory rows of both run
// the same way and the kernels walk memory rows: shrinking takes run[i]
// source rows (and run[l] columns) into destination row i (pixel l);
// enlarging makes run[i] destination rows (run[l] pixels) from source row i
// (pixel l), stepping linearly toward the next row (pixel).
#include "dib/ZoomView.h"

#include "base/core/MemPool.h"

#include <algorithm>
#include <cstring>

namespace {

// Bounds the run, done and work tables. Prepare refuses any picture whose source or destination
// side is longer, so the kernels can index these tables by row or column.
constexpr int kTable = kZoomTableSize;

// The byte count is worked out in 64 bits but handed over as int32_t, so n times the element size
// must fit that type. The result can be null, which callers test before use.
template <typename T>
T* AllocArray(int n)
{
    return reinterpret_cast<T*>(MemAlloc(static_cast<int32_t>(int64_t(n) * int64_t(sizeof(T)))));
}

void FreeArray(void* p) { MemFree(static_cast<BYTE*>(p)); }

}  // namespace

// ---- CZoomResampler -------------------------------------------------------

CZoomResampler::CZoomResampler()
{
    // Entry k belongs to the k-th pixel from the left, which is bit 7 - k of the byte. 0xA0 gives
    // 1, 0, 1, 0, 0, 0, 0, 0. ShrinkMono adds these eight entries instead of testing bits.
    for (int b = 0; b < 256; ++b)
        for (int k = 0; k < 8; ++k)
            bitTable_[b][k] = (b >> (7 - k)) & 1;
}

CZoomResampler::~CZoomResampler()
{
    FreeArray(runs_);
    FreeArray(done_);
    for (int32_t*& w : work_) {
        FreeArray(w);
        w = nullptr;
    }
    dest_.Free();
}

// Keeps only the pointer, so the source must stay alive until the next Bind. The tables are
// allocated once and reused. A failed allocation is not reported here but by Prepare, as 14.
// Setting the scale to 0 makes Render answer 3 until SetScale has been called.
void CZoomResampler::Bind(const CDibImage* source)
{
    if (!runs_)
        runs_ = AllocArray<int32_t>(kTable);
    if (!done_)
        done_ = AllocArray<uint8_t>(kTable);
    if (runs_)
        std::memset(runs_, 0, sizeof(int32_t) * kTable);
    if (done_)
        std::memset(done_, 0, kTable);
    dest_.Free();
    source_ = source;
    scale_ = 0;
    rowsComputed_ = 0;
    if (source)
        dest_.SetOwnerWindow(source->GetOwnerWindow());
}

// Must follow Bind. A 1-bit source gets an 8-bit destination, because averaged or interpolated
// bits need grey levels. The scale is stored even when the call fails.
int CZoomResampler::SetScale(int scale)
{
    scale_ = scale;
    if (!source_)
        return 1;
    if (source_->IsEmpty())
        return 2;
    switch (source_->BitCount()) {
    case 24: return Prepare(24);
    case 1: return Prepare(8);
    default: dest_.Free(); return 99;
    }
}

// Creates the empty destination and the run table; no pixel is computed until Render asks for its
// row.
int CZoomResampler::Prepare(int depth)
{
    dest_.Free();
    rowsComputed_ = 0;
    const int64_t sw = source_->Width();
    const int64_t sh = source_->Height();
    const int64_t dw = sw * scale_ / 1000;
    const int64_t dh = sh * scale_ / 1000;
    // This also turns away a scale of 0 or less, which the run loops below rely on: with a scale
    // of 0 the shrinking loop would never end.
    if (dw <= 0 || dh <= 0)
        return 10;
    if (dw > kTable || dh > kTable || sw > kTable || sh > kTable)
        return 11;
    if (!runs_ || !done_)
        return 14;

    RgbQuad grey[256];
    if (depth == 8) {
        // A destination value counts the share of 1 bits; when colour 0 is
        // light the 1 bits are dark.
        const bool zeroLight = source_->GetPalette()[0].rgbBlue != 0;
        // With a light colour 0, a block with one 1 bit in four gets the value 63 and is shown as
        // grey 192.
        for (int i = 0; i < 256; ++i) {
            const uint8_t v = uint8_t(zeroLight ? 255 - i : i);
            grey[i] = RgbQuad{v, v, v, 0xFF};
        }
    }
    const int r = dest_.Create(int(dw), int(dh), depth, source_->IsTopDown() ? 1 : 0, depth == 8 ? grey : nullptr);
    if (r != 0)
        return r == 1 ? 12 : 13;

    // Clearing the done flags is what forces rows to be computed again for the new scale.
    std::memset(runs_, 0, sizeof(int32_t) * kTable);
    std::memset(done_, 0, kTable);
    if (scale_ > 1000) {
        // Carries the remainder from entry to entry, so the first m runs add up to m * scale /
        // 1000 rounded down. Scale 2500 gives 2, 3, 2, 3, and the runs of all source columns add
        // up to exactly the destination width. Each run is at least 1, so the enlarging kernels
        // can divide by it.
        int acc = scale_;
        for (int i = 0; i < kTable; ++i) {
            while (acc > 999) {
                ++runs_[i];
                acc -= 1000;
            }
            acc += scale_;
        }
    } else {
        // Here the first m runs add up to 1000 * m / scale rounded down. Scale 400 gives 2, 3, 2,
        // 3. Source rows or columns left at the end go unused: 6 columns at 400 make 2 pixels from
        // the first 5. Scale 1000 gives runs of 1.
        int acc = scale_;
        for (int i = 0; i < kTable; ++i) {
            while (acc <= 1000) {
                ++runs_[i];
                acc += scale_;
            }
            acc -= 1000;
        }
    }
    return 0;
}

// Allocates on first use and keeps the buffers for later pictures. After a failure, the buffers
// already obtained stay, and the next call tries only the others.
bool CZoomResampler::EnsureWork()
{
    for (int32_t*& w : work_) {
        if (!w)
            w = AllocArray<int32_t>(kTable);
        if (!w)
            return false;
    }
    return true;
}

// Computes the destination rows of the display band y to y + h - 1 that are not done yet. Rows are
// made in full width, so x and w have no effect and scrolling sideways costs nothing more.
// Finished rows are kept until Bind or SetScale, so later changes to the source's pixels do not
// show before then.
int CZoomResampler::Render(int x, int y, int w, int h)
{
    if (!source_)
        return 1;
    if (source_->IsEmpty())
        return 2;
    if (scale_ == 0)
        return 3;
    const int bpp = source_->BitCount();
    if (bpp != 1 && bpp != 24)
        return 99;
    // A destination that could not be created also ends here with 0; GetZoomedSize is where the
    // view notices it.
    if (dest_.IsEmpty() || h <= 0)
        return 0;
    if (!EnsureWork())
        return 14;
    const int H = dest_.Height();
    const int top = std::max(0, y);
    const int bottom = static_cast<int>(std::min<int64_t>(int64_t(y) + h, H));
    if (bottom <= top)
        return 0;
    // Turns display rows into memory rows. In a bottom-up image 100 rows high, display rows 10 to
    // 29 are memory rows 70 to 89.
    const int first = dest_.IsTopDown() ? top : H - bottom;
    const int last = dest_.IsTopDown() ? bottom - 1 : H - top - 1;
    if (bpp == 24) {
        if (scale_ < 1000)
            ShrinkRgb(first, last);
        else if (scale_ > 1000)
            EnlargeRgb(first, last);
    } else {
        // Scale 1000 goes to the enlarging kernel as well: with runs of 1 it just turns each bit
        // into 0 or 255.
        if (scale_ < 1000)
            ShrinkMono(first, last);
        else
            EnlargeMono(first, last);
    }
    return 0;
}

int CZoomResampler::RenderAll()
{
    return Render(0, 0, dest_.IsEmpty() ? 0 : dest_.Width(), dest_.IsEmpty() ? 0 : dest_.Height());
}

// Averages a block of source pixels in two steps: the rows of a run are summed per column, then
// the column sums are added across each column run. The sums fit in an int: at scale 1 a block is
// 1000 x 1000, at most 255,000,000 per channel.
void CZoomResampler::ShrinkRgb(int first, int last)
{
    const int sw = source_->Width();
    const int sh = source_->Height();
    const int dw = dest_.Width();
    const int64_t sStride = source_->Stride();
    const int64_t dStride = dest_.Stride();
    const uint8_t* src = source_->GetBits();
    uint8_t* dst = dest_.GetBits();
    int32_t* sumB = work_[0];
    int32_t* sumG = work_[1];
    int32_t* sumR = work_[2];

    int srcRow = 0;
    for (int i = 0; i <= last; ++i) {
        // The source position is the sum of all earlier runs, so it must advance for skipped rows
        // too, before the test below.
        const int start = srcRow;
        srcRow += runs_[i];
        if (i < first || done_[i])
            continue;
        if (start >= sh)
            break;
        const int rows = std::min(runs_[i], sh - start);
        std::memset(sumB, 0, sizeof(int32_t) * size_t(sw));
        std::memset(sumG, 0, sizeof(int32_t) * size_t(sw));
        std::memset(sumR, 0, sizeof(int32_t) * size_t(sw));
        for (int r = 0; r < rows; ++r) {
            const uint8_t* s = src + int64_t(start + r) * sStride;
            for (int c = 0; c < sw; ++c, s += 3) {
                sumB[c] += s[0];
                sumG[c] += s[1];
                sumR[c] += s[2];
            }
        }
        uint8_t* d = dst + int64_t(i) * dStride;
        int col = 0;
        for (int l = 0; l < dw; ++l, d += 3) {
            const int cols = std::min(runs_[l], std::max(0, sw - col));
            int b = 0, g = 0, rr = 0;
            for (int k = 0; k < cols; ++k) {
                b += sumB[col + k];
                g += sumG[col + k];
                rr += sumR[col + k];
            }
            col += runs_[l];
            // The divisor counts the pixels really summed, not the nominal run sizes, so a block
            // cut off at the source's edge still gets a true average.
            const int n = rows * cols;
            if (n > 0) {
                d[0] = uint8_t(b / n);
                d[1] = uint8_t(g / n);
                d[2] = uint8_t(rr / n);
            } else {
                d[0] = d[1] = d[2] = 0;
            }
        }
        done_[i] = 1;
        ++rowsComputed_;
    }
}

// Works like ShrinkRgb but counts 1 bits; the value is their share of the block scaled to 255,
// rounded down.
void CZoomResampler::ShrinkMono(int first, int last)
{
    const int sw = source_->Width();
    const int sh = source_->Height();
    const int dw = dest_.Width();
    const int rowBytes = (sw + 7) / 8;
    const int64_t sStride = source_->Stride();
    const int64_t dStride = dest_.Stride();
    const uint8_t* src = source_->GetBits();
    uint8_t* dst = dest_.GetBits();
    int32_t* sum = work_[0];

    int srcRow = 0;
    for (int i = 0; i <= last; ++i) {
        const int start = srcRow;
        srcRow += runs_[i];
        if (i < first || done_[i])
            continue;
        if (start >= sh)
            break;
        const int rows = std::min(runs_[i], sh - start);
        // Whole bytes are added below, so the sums need room for the padding bits too: 10 columns
        // use 16 entries. The limit on cols keeps those extra entries out of the result.
        std::memset(sum, 0, sizeof(int32_t) * size_t(rowBytes) * 8);
        for (int r = 0; r < rows; ++r) {
            const uint8_t* s = src + int64_t(start + r) * sStride;
            for (int bi = 0; bi < rowBytes; ++bi) {
                const uint8_t b = s[bi];
                // A zero byte adds nothing, so blank stretches of a page are passed over quickly.
                if (!b)
                    continue;
                int32_t* p = sum + bi * 8;
                const int32_t* e = bitTable_[b];
                for (int k = 0; k < 8; ++k)
                    p[k] += e[k];
            }
        }
        uint8_t* d = dst + int64_t(i) * dStride;
        int col = 0;
        for (int l = 0; l < dw; ++l) {
            const int cols = std::min(runs_[l], std::max(0, sw - col));
            int v = 0;
            for (int k = 0; k < cols; ++k)
                v += sum[col + k];
            col += runs_[l];
            const int n = rows * cols;
            d[l] = n > 0 ? uint8_t(v * 255 / n) : 0;
        }
        done_[i] = 1;
        ++rowsComputed_;
    }
}

namespace {

// One destination row from the current column values: source pixel l gives
// run[l] pixels stepping toward pixel l + 1.
inline void EnlargeLine(const int32_t* cur, const int32_t* runs, int sw, int dw, uint8_t* d, int step)
{
    int x = 0;
    for (int l = 0; l < sw && x < dw; ++l) {
        const int n = runs[l];
        // The division drops the fraction, so values never pass the next pixel's: from 0 to 100
        // over a run of 3 gives 0, 33, 66, and the next run starts at exactly 100. The last pixel
        // has no neighbour and is repeated.
        const int h = (l + 1 < sw) ? (cur[l + 1] - cur[l]) / n : 0;
        int v = cur[l];
        for (int t = 0; t < n && x < dw; ++t, ++x) {
            // step is the byte distance between pixels, 3 for one channel of a 24-bit row and 1
            // for an 8-bit row.
            d[int64_t(x) * step] = uint8_t(v);
            v += h;
        }
    }
}

}  // namespace

// Each destination row is computed from its source row and the next one alone, so a band can start
// anywhere. The columns are first interpolated downward into the work buffer, then EnlargeLine
// spreads them sideways.
void CZoomResampler::EnlargeRgb(int first, int last)
{
    const int sw = source_->Width();
    const int sh = source_->Height();
    const int dw = dest_.Width();
    const int dh = dest_.Height();
    const int64_t sStride = source_->Stride();
    const int64_t dStride = dest_.Stride();
    const uint8_t* src = source_->GetBits();
    uint8_t* dst = dest_.GetBits();

    int destRow = 0;
    for (int i = 0; i < sh; ++i) {
        const int n = runs_[i];
        const int groupStart = destRow;
        destRow += n;
        if (groupStart > last || groupStart >= dh)
            break;
        if (destRow - 1 < first)
            continue;  // the whole group lies before the band
        const uint8_t* s0 = src + int64_t(i) * sStride;
        // The last source row has no row below it, so its whole group repeats it unchanged.
        const uint8_t* s1 = i + 1 < sh ? s0 + sStride : nullptr;
        for (int k = 0; k < n; ++k) {
            const int dr = groupStart + k;
            if (dr >= dh || dr > last)
                break;
            if (dr < first || done_[dr])
                continue;
            uint8_t* d = dst + int64_t(dr) * dStride;
            for (int ch = 0; ch < 3; ++ch) {
                int32_t* cur = work_[ch];
                for (int c = 0; c < sw; ++c) {
                    const int v0 = s0[3 * c + ch];
                    const int step = s1 ? (s1[3 * c + ch] - v0) / n : 0;
                    cur[c] = v0 + k * step;
                }
                EnlargeLine(cur, runs_, sw, dw, d + ch, 3);
            }
            done_[dr] = 1;
            ++rowsComputed_;
        }
    }
}

// Same path as EnlargeRgb with bits read as 0 or 255, so edges between black and white become grey
// ramps: a run of 2 gives 0, 127 before the next 255.
void CZoomResampler::EnlargeMono(int first, int last)
{
    const int sw = source_->Width();
    const int sh = source_->Height();
    const int dw = dest_.Width();
    const int dh = dest_.Height();
    const int64_t sStride = source_->Stride();
    const int64_t dStride = dest_.Stride();
    const uint8_t* src = source_->GetBits();
    uint8_t* dst = dest_.GetBits();
    int32_t* cur = work_[0];

    int destRow = 0;
    for (int i = 0; i < sh; ++i) {
        const int n = runs_[i];
        const int groupStart = destRow;
        destRow += n;
        if (groupStart > last || groupStart >= dh)
            break;
        if (destRow - 1 < first)
            continue;
        const uint8_t* s0 = src + int64_t(i) * sStride;
        const uint8_t* s1 = i + 1 < sh ? s0 + sStride : nullptr;
        for (int k = 0; k < n; ++k) {
            const int dr = groupStart + k;
            if (dr >= dh || dr > last)
                break;
            if (dr < first || done_[dr])
                continue;
            for (int c = 0; c < sw; ++c) {
                const int v0 = ((s0[c >> 3] >> (7 - (c & 7))) & 1) ? 255 : 0;
                const int v1 = s1 ? (((s1[c >> 3] >> (7 - (c & 7))) & 1) ? 255 : 0) : v0;
                cur[c] = v0 + k * ((v1 - v0) / n);
            }
            EnlargeLine(cur, runs_, sw, dw, dst + int64_t(dr) * dStride, 1);
            done_[dr] = 1;
            ++rowsComputed_;
        }
    }
}

// ---- CZoomView ------------------------------------------------------------

CZoomView::CZoomView() = default;

CZoomView::~CZoomView()
{
    source_ = nullptr;
    visible_.Free();
}

// The order matters. SetZoom reads the window size through the owner of visible_ and hands the
// scale to the resampler, so both must be set up first.
void CZoomView::SetSource(CDibImage* source)
{
    visible_.Free();
    source_ = source;
    if (source)
        visible_.SetOwnerWindow(source->GetOwnerWindow());
    resampler_.Bind(source);
    // A fit mode is stored as its SetZoom mode plus 1 and is worked out afresh for the new
    // picture. Otherwise the old scale is kept; SetZoom never leaves one below 30, so it cannot be
    // mistaken for modes 0 to 3.
    if (fitMode_ != 0)
        SetZoom(fitMode_ - 1);
    else
        SetZoom(scale_);
}

// When true, the resampler is bypassed and its destination may be left over from another scale. A
// 1-bit source always goes through the resampler.
bool CZoomView::ShowsSourceItself() const
{
    return source_ && source_->BitCount() != 1 && scale_ == 1000;
}

void CZoomView::ClientSize(int* w, int* h) const
{
    *w = 0;
    *h = 0;
    if (const DibOwnerWindow* win = visible_.GetOwnerWindow())
        win->GetClientSize(w, h);
}

// Modes 0, 1 and 2 fit the whole picture, its width or its height; 3 is full size, and other
// values are the scale itself in thousandths. Success is 0 when the resampler was prepared but
// 1000 when the source is shown directly, so a nonzero result is not always a failure.
int CZoomView::SetZoom(int mode, int* scaleOut)
{
    if (!source_)
        return 1;
    if (source_->IsEmpty())
        return 2;
    int ww = 0, wh = 0, cw = 0, ch = 0;
    if (const DibOwnerWindow* win = visible_.GetOwnerWindow()) {
        win->GetWindowSize(&ww, &wh);
        win->GetClientSize(&cw, &ch);
    }
    // A scroll bar shown now does not shrink the area a fit aims at.
    if (ww - cw > allowance_)
        cw += allowance_;
    if (wh - ch > allowance_)
        ch += allowance_;
    const int64_t sw = source_->Width();
    const int64_t sh = source_->Height();
    const int64_t fx = int64_t(cw) * 1000 / sw;
    const int64_t fy = int64_t(ch) * 1000 / sh;
    int64_t scale;
    switch (mode) {
    case 0:
        fitMode_ = 1;
        scale = std::min(fx, fy);
        break;
    case 1:
        fitMode_ = 2;
        scale = fx;
        // The picture is too high, so a vertical scroll bar will take some width. With a client
        // area of 800 x 600, an allowance of 20 and a 1000 x 2000 source, 800 would make it 1600
        // high, so the scale becomes 780.
        if (sh * scale / 1000 > ch)
            scale = (int64_t(cw) - allowance_) * 1000 / sw;
        break;
    case 2:
        fitMode_ = 3;
        scale = fy;
        if (sw * scale / 1000 > cw)
            scale = (int64_t(ch) - allowance_) * 1000 / sh;
        break;
    case 3:
        fitMode_ = 0;
        scale = 1000;
        break;
    default:
        fitMode_ = 0;
        scale = mode;
        break;
    }
    if (scale > 4000)
        scale = 4000;
    // Keeps the zoomed sides within 32000 pixels: a source 10000 wide at 4000 comes down to 3200.
    // The lower limit of 30 is applied last and so wins over this one. It also catches the fit
    // scale of 0 that results without a window.
    if (sw * scale / 1000 > 32000)
        scale = 32000000 / sw;
    if (sh * scale / 1000 > 32000)
        scale = 32000000 / sh;
    if (scale < 30)
        scale = 30;
    scale_ = static_cast<int>(scale);
    if (scaleOut)
        *scaleOut = scale_;
    if (source_->BitCount() == 1 || scale_ != 1000)
        return resampler_.SetScale(scale_);
    return 1000;
}

int CZoomView::RenderVisible(int x, int y, int w, int h)
{
    if (!source_)
        return 1;
    if (source_->IsEmpty())
        return 2;
    if (scale_ == 0)
        return 3;
    // Remembers the middle of the view in source pixels, which stays valid when the scale changes;
    // Recentre uses it. At scale 500, x 100 and w 400 give 600.
    centre_.x = static_cast<int32_t>((int64_t(x) + w / 2) * 1000 / scale_);
    centre_.y = static_cast<int32_t>((int64_t(y) + h / 2) * 1000 / scale_);
    const CDibImage* picture = source_;
    if (!ShowsSourceItself()) {
        const int r = resampler_.Render(x, y, w, h);
        if (r != 0)
            return r;
        picture = &resampler_.Destination();
    }
    const int r = visible_.CopyRect(*picture, x, y, w, h);
    // CopyRect's 1 and 2 are renumbered because this method already uses them for a missing and an
    // empty source.
    if (r == 1)
        return 4;
    if (r == 2)
        return 5;
    return r;
}

// Reports the real size of the image on show. A result of 3 means the resampler has no
// destination, for example after a failed SetScale. Either pointer may be null.
int CZoomView::GetZoomedSize(int* w, int* h) const
{
    if (!source_)
        return 1;
    if (source_->IsEmpty())
        return 2;
    int zw, zh;
    if (ShowsSourceItself()) {
        zw = source_->Width();
        zh = source_->Height();
    } else {
        const CDibImage& d = resampler_.Destination();
        if (d.IsEmpty())
            return 3;
        zw = d.Width();
        zh = d.Height();
    }
    if (w)
        *w = zw;
    if (h)
        *h = zh;
    return 0;
}

// The rectangle gives the size of the part that fits, always from 0, 0, not the scroll position.
// Each axis is handled by itself: a picture 300 wide in an 800 wide client gets right 300 and
// offset 250.
int CZoomView::GetVisibleRect(DibRect* rect, DibPoint* offset, int clientW, int clientH) const
{
    int zw = 0, zh = 0;
    const int r = GetZoomedSize(&zw, &zh);
    if (r != 0)
        return r;
    DibRect rc{0, 0, clientW, clientH};
    DibPoint off{0, 0};
    if (zw < clientW) {
        rc.right = zw;
        off.x = (clientW - zw) / 2;
    }
    if (zh < clientH) {
        rc.bottom = zh;
        off.y = (clientH - zh) / 2;
    }
    if (rect)
        *rect = rc;
    if (offset)
        *offset = off;
    return 0;
}

void CZoomView::SetDragOrigin(int mouseX, int mouseY, int scrollX, int scrollY)
{
    dragMouse_ = DibPoint{mouseX, mouseY};
    dragScroll_ = DibPoint{scrollX, scrollY};
}

// Only computes the new scroll position; the caller has to scroll and render. It is always
// measured from the values given to SetDragOrigin, so rounding or clamping does not build up over
// a drag. With scroll 200, moving the mouse from 50 to 30 gives 220.
int CZoomView::DragTo(DibPoint* out, int mouseX, int mouseY)
{
    int zw = 0, zh = 0;
    const int r = GetZoomedSize(&zw, &zh);
    if (r != 0)
        return r;
    int cw, ch;
    ClientSize(&cw, &ch);
    int64_t x = int64_t(dragScroll_.x) + dragMouse_.x - mouseX;
    int64_t y = int64_t(dragScroll_.y) + dragMouse_.y - mouseY;
    if (x + cw > zw)
        x = zw - cw;
    // Comes after the far-edge limit, which goes negative when the picture is narrower than the
    // client.
    if (x < 0 || zw < cw)
        x = 0;
    if (y + ch > zh)
        y = zh - ch;
    if (y < 0 || zh < ch)
        y = 0;
    if (out)
        *out = DibPoint{static_cast<int32_t>(x), static_cast<int32_t>(y)};
    return 0;
}

// Meant to follow SetZoom: it scrolls so that the source point last in the middle is there again,
// and renders that part.
int CZoomView::Recentre(DibPoint* out)
{
    int cw, ch;
    ClientSize(&cw, &ch);
    DibRect rc;
    int r = GetVisibleRect(&rc, nullptr, cw, ch);
    if (r != 0)
        return r;
    int zw = 0, zh = 0;
    GetZoomedSize(&zw, &zh);
    const int vw = rc.right - rc.left;
    const int vh = rc.bottom - rc.top;
    // Reverses the calculation in RenderVisible. A centre of 600 with a view 400 wide gives x 100
    // at scale 500 and x 400 at scale 1000.
    int64_t x = int64_t(scale_) * centre_.x / 1000 - vw / 2;
    int64_t y = int64_t(scale_) * centre_.y / 1000 - vh / 2;
    if (x + vw >= zw)
        x = zw - vw;
    if (y + vh >= zh)
        y = zh - vh;
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    // This call stores the centre again from the clamped position, so near an edge the remembered
    // point moves. The position is handed out even if rendering fails.
    r = RenderVisible(static_cast<int>(x), static_cast<int>(y), vw, vh);
    if (out)
        *out = DibPoint{static_cast<int32_t>(x), static_cast<int32_t>(y)};
    return r;
}
