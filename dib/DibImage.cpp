// The bitmap object itself: memory rules, queries, drawing onto a QPainter,
// conversion to 24 bits and the whole-image pixel operations.
#include "dib/DibImage.h"

#include "base/core/MemPool.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Holds one bitmap at a time and does its memory handling, drawing, depth conversion and pixel
// edits. New rows enter through Attach, which releases the old ones and derives the row direction
// from the sign of biHeight; Create, AttachCopy and ToRgb24 allocate pool memory and end there,
// while TakeBitmap moves another object's rows over. kind_ decides both how Free releases the rows
// and whether the object counts as empty, and the pixel methods test that before touching bits_.
// The default owner set by ImagingStartup is shared by objects that were given no owner of their
// own.
DibOwnerWindow* g_defaultOwner = nullptr;

}  // namespace

int ImagingStartup(DibOwnerWindow* owner)
{
    g_defaultOwner = owner;
    return 0;
}

void ImagingShutdown() { g_defaultOwner = nullptr; }

DibOwnerWindow* ImagingDefaultOwner() { return g_defaultOwner; }

CDibImage::CDibImage(DibOwnerWindow* owner) : owner_(owner ? owner : g_defaultOwner) {}

// Free releases only the bitmap and leaves the TIFF state alone, so the destructor has to end
// both.
CDibImage::~CDibImage()
{
    Free();
    CloseTiff();
}

// Ownership of the rows passes to this object, to be released later by Free according to kind. The
// palette is read from the bytes directly behind header, so a caller must pass a header with the
// full palette for its depth after it, as the info structs in Create and AttachCopy do.
void CDibImage::Attach(const BitmapInfoHeader* header, uint8_t* bits, void* handle, int kind)
{
    // An object built before ImagingStartup has no owner yet, so the default is tried again here.
    if (!owner_)
        owner_ = g_defaultOwner;
    // The header may be a local copy of our own; take it before Free.
    BitmapInfoHeader h = *header;
    RgbQuad pal[256];
    const int n = DibPaletteEntries(h.biBitCount);
    if (header != &header_ && n > 0)
        std::memcpy(pal, reinterpret_cast<const uint8_t*>(header) + sizeof(BitmapInfoHeader),
                    size_t(n) * sizeof(RgbQuad));
    Free();
    if (header != &header_) {
        header_ = h;
        if (n > 0)
            std::memcpy(palette_, pal, size_t(n) * sizeof(RgbQuad));
    }
    bits_ = bits;
    handle_ = handle;
    kind_ = kind;
    // The sign of biHeight is the only source of the row direction: 10 means bottom-up, -10 means
    // top-down.
    topDown_ = header_.biHeight > 0 ? 0 : 1;
}

// Nothing of the old bitmap is touched until the new rows exist, so codes 1 and 2 leave the object
// as it was.
int CDibImage::Create(int width, int height, int bpp, int topDown, const RgbQuad* palette)
{
    if (width <= 0 || height <= 0)
        return 1;
    const int64_t stride = DibStride(width, bpp);
    if (stride <= 0 || stride > INT32_MAX)
        return 1;
    // The product is formed in 64 bits and compared with the limit before it is narrowed to
    // int32_t for MemAlloc.
    const int64_t bytes = stride * int64_t(height);
    if (bytes > kDibMaxImageBytes)
        return 1;
    uint8_t* rows = MemAlloc(static_cast<int32_t>(bytes));
    if (!rows)
        return 2;

    struct {
        BitmapInfoHeader h;
        RgbQuad pal[256];
    } info{};
    const int n = DibPaletteEntries(bpp);
    info.h.biSize = 40;
    info.h.biWidth = width;
    info.h.biHeight = topDown ? -height : height;
    info.h.biPlanes = 1;
    info.h.biBitCount = static_cast<uint16_t>(bpp);
    info.h.biCompression = kBiRgb;
    info.h.biSizeImage = static_cast<uint32_t>(bytes);
    info.h.biClrUsed = static_cast<uint32_t>(n);
    info.h.biClrImportant = static_cast<uint32_t>(n);
    if (palette && n > 0)
        std::memcpy(info.pal, palette, size_t(n) * sizeof(RgbQuad));
    Attach(&info.h, rows, nullptr, kDibMemPool);
    return 0;
}

// For the local and global kinds the block to release is handle_, since bits_ may point inside it;
// for the pool kind it is bits_ itself. Resetting kind_ makes a second call harmless. header_ and
// palette_ keep their old values, so Width and Height still answer after this and IsEmpty is the
// test for a usable bitmap.
void CDibImage::Free()
{
    switch (kind_) {
    case kDibMemLocal:
    case kDibMemGlobal:
        if (handle_)
            std::free(handle_);
        break;
    case kDibMemPool:
        if (bits_)
            MemFree(bits_);
        break;
    default:
        break;
    }
    bits_ = nullptr;
    handle_ = nullptr;
    kind_ = kDibMemEmpty;
}

void CDibImage::TakeBitmap(CDibImage& other)
{
    // Without this test, Free would release the very rows that are about to be taken.
    if (&other == this)
        return;
    Free();
    header_ = other.header_;
    std::memcpy(palette_, other.palette_, sizeof palette_);
    bits_ = other.bits_;
    handle_ = other.handle_;
    kind_ = other.kind_;
    topDown_ = other.topDown_;
    // other must give up its pointers and kind, or both objects would free the same block.
    other.bits_ = nullptr;
    other.handle_ = nullptr;
    other.kind_ = kDibMemEmpty;
}

int CDibImage::AttachCopy(const void* packed, size_t size)
{
    if (!packed || size < sizeof(BitmapInfoHeader))
        return 1;
    BitmapInfoHeader h;
    std::memcpy(&h, packed, sizeof h);
    // A negative height is valid and means top-down, but INT32_MIN has no positive counterpart in
    // 32 bits, and Height() negates the field as an int.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
        return 1;
    const int64_t height = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
    const int64_t stride = DibStride(h.biWidth, h.biBitCount);
    if (stride <= 0)
        return 1;
    const int64_t bytes = stride * height;
    const size_t headerBytes = size_t(DibHeaderBytes(h.biBitCount));
    // size is compared with headerBytes before the subtraction, because an unsigned difference
    // would wrap to a huge number for a short block and let the last test pass.
    if (bytes > kDibMaxImageBytes || size < headerBytes || size - headerBytes < size_t(bytes))
        return 1;
    uint8_t* copy = MemAlloc(static_cast<int32_t>(bytes));
    if (!copy)
        return 2;
    std::memcpy(copy, static_cast<const uint8_t*>(packed) + headerBytes, size_t(bytes));
    // Attach reads the palette right behind the header.
    struct {
        BitmapInfoHeader h;
        RgbQuad pal[256];
    } info{};
    std::memcpy(&info, packed, headerBytes);
    Attach(&info.h, copy, nullptr, kDibMemPool);
    return 0;
}

// Sizes come from the stored header, so they are also answered for an empty object. The palette
// address points into this object and is good only as long as the object lives.
intptr_t CDibImage::GetInfo(unsigned id) const
{
    switch (id) {
    case kDibInfoStride: return Stride();
    case kDibInfoWidth: return header_.biWidth;
    case kDibInfoHeight: return Height();
    case kDibInfoBitCount: return header_.biBitCount;
    case kDibInfoTopDown: return topDown_;
    case kDibInfoPalette:
        return header_.biBitCount < 16 ? reinterpret_cast<intptr_t>(palette_) : 0;
    case kDibInfoPage: return currentPage_;
    case kDibInfoPageCount: return pageCount_;
    case kDibInfoHeaderBytes: return DibHeaderBytes(header_.biBitCount);
    case kDibInfoImageBytes: return static_cast<intptr_t>(DibStride(Width(), BitCount()) * Height());
    default: return 0;
    }
}

// The search covers all 256 slots whatever the depth, and the lowest match wins when a colour
// occurs twice.
int CDibImage::PaletteEntry(int index, uint32_t value)
{
    if (IsEmpty())
        return -1;
    if (index == -1) {
        for (int i = 0; i < 256; ++i)
            if (QuadValue(palette_[i]) == value)
                return i;
        return -1;
    }
    if (index < 0 || index > 255)
        return -1;
    palette_[index] = QuadFromValue(value);
    return index;
}

// In a bottom-up image of 10 rows, display row 0 is memory row 9 and display row 9 is memory row
// 0. y is not checked against the height, so the caller must keep it in range.
uint8_t* CDibImage::DisplayRow(int y)
{
    const int h = Height();
    const int memRow = topDown_ ? y : h - 1 - y;
    return bits_ + int64_t(memRow) * Stride();
}

const uint8_t* CDibImage::DisplayRow(int y) const
{
    return const_cast<CDibImage*>(this)->DisplayRow(y);
}

void CDibImage::Draw(QPainter* painter, int x, int y) const
{
    if (IsEmpty() || !painter)
        return;
    const QImage img = DibToQImage(*this);
    if (img.isNull())
        return;
    // The hint and composition mode set below belong to the caller's painter, so save and restore
    // keep them from leaking out.
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->drawImage(QPoint(x, y), img);
    painter->restore();
}

void CDibImage::DrawTiled(QPainter* painter, int x, int y, int w, int h) const
{
    if (IsEmpty() || !painter || w <= 0 || h <= 0)
        return;
    const QImage img = DibToQImage(*this);
    if (img.isNull())
        return;
    const int iw = Width();
    const int ih = Height();
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int by = 0; by < h; by += ih) {
        // With an image 10 rows high and h = 25, bands start at 0, 10 and 20 and the last is 5
        // rows high. srcY is then 5 for a bottom-up image and 0 for a top-down one.
        const int bandH = std::min(ih, h - by);
        // A shortened last band of a bottom-up image takes the rows that
        // StretchDIBits would: those at the top of the memory block, which
        // are the bottom display rows.
        const int srcY = topDown_ ? 0 : ih - bandH;
        for (int bx = 0; bx < w; bx += iw) {
            const int copyW = std::min(iw, w - bx);
            painter->drawImage(QPoint(x + bx, y + by), img, QRect(0, srcY, copyW, bandH));
        }
    }
    painter->restore();
}

// The new rows are built beside the old ones and swapped in by Attach at the end, because the loop
// still reads bits_ and palette_. A failed allocation therefore leaves the image unchanged.
int CDibImage::ToRgb24()
{
    if (IsEmpty())
        return 1;
    const int bpp = header_.biBitCount;
    if (bpp == 24)
        return 0;
    if (bpp != 32 && bpp != 16 && bpp != 8 && bpp != 4)
        return 0;
    const int w = Width();
    const int h = Height();
    const int64_t newStride = DibStride(w, 24);
    const int64_t bytes = newStride * h;
    if (bytes > kDibMaxImageBytes)
        return 2;
    uint8_t* rows = MemAlloc(static_cast<int32_t>(bytes));
    if (!rows)
        return 2;
    const int oldStride = Stride();
    for (int r = 0; r < h; ++r) {
        const uint8_t* s = bits_ + int64_t(r) * oldStride;
        uint8_t* d = rows + int64_t(r) * newStride;
        for (int j = 0; j < w; ++j, d += 3) {
            switch (bpp) {
            case 32:
                d[0] = s[4 * j];
                d[1] = s[4 * j + 1];
                d[2] = s[4 * j + 2];
                break;
            case 16: {
                // Two little-endian bytes hold five bits a channel, blue lowest. Scaling by 255 /
                // 31 maps 31 to 255 and 16 to 131, so full intensity stays full.
                const unsigned v = unsigned(s[2 * j]) | (unsigned(s[2 * j + 1]) << 8);
                d[0] = static_cast<uint8_t>((v & 0x1F) * 255 / 31);
                d[1] = static_cast<uint8_t>(((v >> 5) & 0x1F) * 255 / 31);
                d[2] = static_cast<uint8_t>(((v >> 10) & 0x1F) * 255 / 31);
                break;
            }
            case 8: {
                const RgbQuad& q = palette_[s[j]];
                d[0] = q.rgbBlue;
                d[1] = q.rgbGreen;
                d[2] = q.rgbRed;
                break;
            }
            case 4: {
                const uint8_t b = s[j / 2];
                const RgbQuad& q = palette_[(j & 1) ? (b & 0x0F) : (b >> 4)];
                d[0] = q.rgbBlue;
                d[1] = q.rgbGreen;
                d[2] = q.rgbRed;
                break;
            }
            }
        }
    }
    BitmapInfoHeader nh{};
    nh.biSize = 40;
    nh.biWidth = w;
    // Rows were copied in memory order, so the sign must repeat the old direction or the picture
    // would turn upside down.
    nh.biHeight = topDown_ ? -h : h;
    nh.biPlanes = 1;
    nh.biBitCount = 24;
    nh.biCompression = kBiRgb;
    nh.biSizeImage = static_cast<uint32_t>(bytes);
    Attach(&nh, rows, nullptr, kDibMemPool);
    return 0;
}

// At 24 bits the colour has red in its low byte while pixels store blue first, so 0x0000FF is
// written as 0, 0, 255. At 8 bits the low byte is a palette index, not a colour. Other depths are
// left unchanged.
void CDibImage::FillColor(ColorRef c)
{
    if (IsEmpty())
        return;
    const int w = Width();
    const int h = Height();
    const int stride = Stride();
    if (header_.biBitCount == 24) {
        const uint8_t b = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, r = c & 0xFF;
        for (int y = 0; y < h; ++y) {
            uint8_t* p = bits_ + int64_t(y) * stride;
            for (int x = 0; x < w; ++x, p += 3) {
                p[0] = b;
                p[1] = g;
                p[2] = r;
            }
        }
    } else if (header_.biBitCount == 8) {
        for (int y = 0; y < h; ++y)
            std::memset(bits_ + int64_t(y) * stride, c & 0xFF, size_t(w));
    }
}

void CDibImage::ReplaceColor(ColorRef from, ColorRef to)
{
    if (IsEmpty())
        return;
    const int w = Width();
    const int h = Height();
    const int stride = Stride();
    if (header_.biBitCount == 24) {
        // A value above 24 bits matches no pixel. The masks below would drop its top byte and make
        // it match by accident.
        if (from > 0xFFFFFF)
            return;
        const uint8_t fb = (from >> 16) & 0xFF, fg = (from >> 8) & 0xFF, fr = from & 0xFF;
        const uint8_t tb = (to >> 16) & 0xFF, tg = (to >> 8) & 0xFF, tr = to & 0xFF;
        for (int y = 0; y < h; ++y) {
            uint8_t* p = bits_ + int64_t(y) * stride;
            for (int x = 0; x < w; ++x, p += 3) {
                if (p[0] == fb && p[1] == fg && p[2] == fr) {
                    p[0] = tb;
                    p[1] = tg;
                    p[2] = tr;
                }
            }
        }
    } else if (header_.biBitCount == 8) {
        // At 8 bits both arguments are palette indices, and the palette itself stays as it is.
        const uint8_t f = from & 0xFF, t = to & 0xFF;
        for (int y = 0; y < h; ++y) {
            uint8_t* p = bits_ + int64_t(y) * stride;
            for (int x = 0; x < w; ++x)
                if (p[x] == f)
                    p[x] = t;
        }
    }
}

// Makes index 0 white and index 1 black, then inverts every bit so that a black and white picture
// looks the same as before. A second call does nothing, because the blue of entry 0 is then 0xFF.
void CDibImage::NormalizeMonochrome()
{
    if (IsEmpty() || header_.biBitCount != 1 || palette_[0].rgbBlue != 0)
        return;
    palette_[0] = RgbQuad{0xFF, 0xFF, 0xFF, 0xFF};
    palette_[1] = RgbQuad{0x00, 0x00, 0x00, 0xFF};
    const int64_t bytes = int64_t(Stride()) * Height();
    for (int64_t i = 0; i < bytes; ++i)
        bits_[i] = static_cast<uint8_t>(~bits_[i]);
}

namespace {

// The shared walk of CopyRect and CopyRectTransparent. The destination is
// (re)made w x h when needed; rows and pixels outside src are not copied
// (a negative x or y, or x at or past src's width, copies nothing).
template <typename PixelCopy>
int CopyRectImpl(CDibImage& dst, const CDibImage& src, int x, int y, int w, int h, bool remakeOnDepth,
                 PixelCopy copy)
{
    dst.CloseTiff();
    const bool sizeDiffers = dst.IsEmpty() || dst.Width() != w || dst.Height() != h;
    const bool depthDiffers = !dst.IsEmpty() && dst.BitCount() != src.BitCount();
    // CopyRect passes true and gets a new bitmap when the depth differs. CopyRectTransparent
    // passes false, since replacing the bitmap would lose the background it draws over, and ends
    // with 99 instead.
    if (sizeDiffers || (remakeOnDepth && depthDiffers)) {
        const RgbQuad* pal = src.IsEmpty() ? nullptr : src.GetPalette();
        const int r = dst.Create(w, h, src.BitCount(), src.IsTopDown() ? 1 : 0,
                                 DibPaletteEntries(src.BitCount()) ? pal : nullptr);
        if (r != 0)
            return r;
    } else if (depthDiffers) {
        return 99;
    }
    const int bpp = dst.BitCount();
    if (bpp != 24 && bpp != 8)
        return 99;
    if (src.IsEmpty() || x < 0 || y < 0 || x >= src.Width() || y >= src.Height())
        return 0;
    const int srcH = src.Height();
    // y + h is added in 64 bits so that a large h cannot overflow before it is cut to the source
    // height.
    const int bottom = static_cast<int>(std::min<int64_t>(int64_t(y) + h, srcH));
    const int pixels = std::min(w, src.Width() - x);
    const int bytesPer = bpp / 8;
    const int64_t srcStride = src.Stride();
    const int64_t dstStride = dst.Stride();
    // Display rows y .. bottom - 1 in memory order, into memory rows 0, 1, ...
    const int first = src.IsTopDown() ? y : srcH - bottom;
    const int last = src.IsTopDown() ? bottom - 1 : srcH - y - 1;
    uint8_t* d = dst.GetBits();
    const uint8_t* s = src.GetBits();
    for (int r = first, out = 0; r <= last; ++r, ++out)
        copy(d + out * dstStride, s + r * srcStride + int64_t(x) * bytesPer, pixels, bytesPer);
    return 0;
}

}  // namespace

int CDibImage::CopyRect(const CDibImage& src, int x, int y, int w, int h)
{
    return CopyRectImpl(*this, src, x, y, w, h, true,
                        [](uint8_t* d, const uint8_t* s, int pixels, int bytesPer) {
                            std::memcpy(d, s, size_t(pixels) * bytesPer);
                        });
}

// Skipped pixels keep what the object already held, so an existing background survives only when
// its size and depth match the request. The top byte of key is ignored, and for 8-bit images its
// low byte is compared as a palette index.
int CDibImage::CopyRectTransparent(const CDibImage& src, int x, int y, int w, int h, ColorRef key)
{
    const uint8_t kb = (key >> 16) & 0xFF, kg = (key >> 8) & 0xFF, kr = key & 0xFF;
    return CopyRectImpl(*this, src, x, y, w, h, false,
                        [=](uint8_t* d, const uint8_t* s, int pixels, int bytesPer) {
                            if (bytesPer == 3) {
                                for (int i = 0; i < pixels; ++i, d += 3, s += 3) {
                                    if (s[0] == kb && s[1] == kg && s[2] == kr)
                                        continue;
                                    d[0] = s[0];
                                    d[1] = s[1];
                                    d[2] = s[2];
                                }
                            } else {
                                const uint8_t k = key & 0xFF;
                                for (int i = 0; i < pixels; ++i)
                                    if (s[i] != k)
                                        d[i] = s[i];
                            }
                        });
}
