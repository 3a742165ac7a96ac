// TIFF header of the Group 4 writer, the page walk, and libtiff over memory.
#include "dib/DibTiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Reads and writes TIFF images held entirely in memory. DecodeTiffPage and EncodeTiff drive
// libtiff through the Mem callbacks, which share one MemIo as file content and position; that
// MemIo must outlast the TIFF handle. Decoding reads the page's tags, then picks DecodeIndexed for
// pages that can keep a palette and DecodeRgba for the rest; both fill a temporary image that is
// handed over at the end. The Group 4 header, the signature test and the page walk work on raw
// bytes without libtiff.
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// ---- libtiff over a block of memory -------------------------------------

struct MemIo {
    const uint8_t* data = nullptr;   // reading
    std::vector<uint8_t>* out = nullptr;  // writing
    uint64_t size = 0;
    uint64_t pos = 0;
};

tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n)
{
    MemIo* m = static_cast<MemIo*>(h);
    // This test also keeps the subtraction below from wrapping when a seek has moved pos beyond
    // size.
    if (n <= 0 || m->pos >= m->size)
        return 0;
    const uint64_t k = std::min<uint64_t>(uint64_t(n), m->size - m->pos);
    // Fetched on each call, because MemWrite may have moved the vector's storage.
    const uint8_t* src = m->out ? m->out->data() : m->data;
    std::memcpy(buf, src + m->pos, size_t(k));
    m->pos += k;
    return tmsize_t(k);
}

tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t n)
{
    MemIo* m = static_cast<MemIo*>(h);
    if (!m->out || n < 0)
        return -1;
    const uint64_t end = m->pos + uint64_t(n);
    if (end > uint64_t(kDibMaxImageBytes) * 2)
        return -1;
    // A seek may have left pos past the end, and resize then fills the gap with zeros: 10 bytes
    // written at 120 after 100 held give 130, with 100 to 119 zero.
    if (end > m->out->size())
        m->out->resize(size_t(end));
    std::memcpy(m->out->data() + m->pos, buf, size_t(n));
    m->pos = end;
    m->size = std::max<uint64_t>(m->size, end);
    return n;
}

toff_t MemSeek(thandle_t h, toff_t off, int whence)
{
    MemIo* m = static_cast<MemIo*>(h);
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = int64_t(m->pos);
    else if (whence == SEEK_END)
        base = int64_t(m->size);
    // Taken as signed, a backward move that arrives as a huge unsigned offset is negative again:
    // 100 and -8 give 92. Going before the start fails and leaves pos unchanged; going past the
    // end is allowed.
    const int64_t p = base + int64_t(off);
    if (p < 0)
        return toff_t(-1);
    m->pos = uint64_t(p);
    return toff_t(p);
}

int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemIo*>(h)->size; }
// Returning 0 tells libtiff that mapping is unavailable, so it reads through MemRead.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

// A nonzero result marks the message as handled, so libtiff does not pass it to its global
// handlers.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFF* OpenMem(MemIo* io, const char* mode)
{
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, Quiet, nullptr);
    // Bounds any single allocation inside libtiff, so a damaged tag cannot demand more than 512
    // MiB at once.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(kDibMaxImageBytes));
    TIFF* t = TIFFClientOpenExt("memory", mode, io, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                                MemUnmap, opts);
    TIFFOpenOptionsFree(opts);
    return t;
}

// Closes the handle on early returns too. It must be declared after the MemIo: it is then
// destroyed first, while the callbacks still have their state.
struct TiffCloser {
    TIFF* t;
    ~TiffCloser()
    {
        if (t)
            TIFFClose(t);
    }
};

int CreateResult(int r) { return r == 1 ? 11 : 12; }

// Bilevel, grey and palette pages of 1, 4 or 8 bits in strips.
int DecodeIndexed(TIFF* t, uint32_t w, uint32_t h, uint16_t bps, uint16_t photo, CDibImage& out)
{
    RgbQuad pal[256] = {};
    const int n = 1 << bps;
    if (photo == PHOTOMETRIC_PALETTE) {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b)
            return 10;
        // Some writers store 8-bit values in the 16-bit map.
        bool eight = true;
        for (int i = 0; i < n; ++i)
            if (r[i] > 255 || g[i] > 255 || b[i] > 255)
                eight = false;
        // Rounds to the nearest 8-bit value: 32768 gives 32896 / 257 = 128 and 65535 gives 255.
        auto to8 = [eight](uint16_t v) { return uint8_t(eight ? v : (uint32_t(v) + 128) / 257); };
        for (int i = 0; i < n; ++i)
            pal[i] = RgbQuad{to8(b[i]), to8(g[i]), to8(r[i]), 0xFF};
    } else {
        for (int i = 0; i < n; ++i) {
            // Spreads the samples evenly over 0 to 255: at 4 bits, sample 5 becomes 5 * 255 / 15 =
            // 85, or 170 when the lowest sample is white.
            uint8_t v = uint8_t(i * 255 / (n - 1));
            if (photo == PHOTOMETRIC_MINISWHITE)
                v = uint8_t(255 - v);
            pal[i] = RgbQuad{v, v, v, 0xFF};
        }
    }
    const tmsize_t line = TIFFScanlineSize(t);
    const int64_t rowBytes = (int64_t(w) * bps + 7) / 8;
    // The copy below takes rowBytes from a buffer of line bytes, so a shorter scanline would be
    // overread.
    if (line < rowBytes)
        return 10;
    CDibImage tmp(out.GetOwnerWindow());
    const int r = tmp.Create(int(w), int(h), bps, 0, pal);
    if (r)
        return CreateResult(r);
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(size_t(line)));
    if (!buf)
        return 12;
    int result = 0;
    for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(t, buf, y, 0) < 0) {
            result = 10;
            break;
        }
        // libtiff delivers the top row first and the bitmap keeps the bottom row first: with h =
        // 3, row 0 goes to stored row 2.
        std::memcpy(tmp.GetBits() + int64_t(h - 1 - y) * tmp.Stride(), buf, size_t(rowBytes));
    }
    std::free(buf);
    if (result)
        return result;
    out.TakeBitmap(tmp);
    return 0;
}

// Lets libtiff convert the page to 8-bit RGBA, then repacks it as BGRA or BGR. deep without
// keepAlpha also gives 32 bits, but every pixel opaque.
int DecodeRgba(TIFF* t, uint32_t w, uint32_t h, bool keepAlpha, bool deep, CDibImage& out)
{
    char emsg[1024] = "";
    if (!TIFFRGBAImageOK(t, emsg))
        return 10;
    if (int64_t(w) * int64_t(h) * 4 > kDibMaxImageBytes)
        return 11;
    const int depth = (keepAlpha || deep) ? 32 : 24;
    CDibImage tmp(out.GetOwnerWindow());
    const int r = tmp.Create(int(w), int(h), depth, 0, nullptr);
    if (r)
        return CreateResult(r);
    uint32_t* raster = static_cast<uint32_t*>(std::malloc(size_t(w) * size_t(h) * 4));
    if (!raster)
        return 12;
    // The requested orientation puts the top row first in the raster, which the flip below relies
    // on; the final 0 lets libtiff carry on after a read error.
    if (!TIFFReadRGBAImageOriented(t, w, h, raster, ORIENTATION_TOPLEFT, 0)) {
        std::free(raster);
        return 10;
    }
    for (uint32_t y = 0; y < h; ++y) {
        const uint32_t* s = raster + size_t(y) * w;
        uint8_t* d = tmp.GetBits() + int64_t(h - 1 - y) * tmp.Stride();
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t p = s[x];
            uint8_t a = uint8_t(TIFFGetA(p));
            uint8_t rr = uint8_t(TIFFGetR(p)), gg = uint8_t(TIFFGetG(p)), bb = uint8_t(TIFFGetB(p));
            if (depth == 32) {
                if (!keepAlpha) {
                    // Deep samples without alpha: opaque.
                    a = 0xFF;
                }
                d[4 * x] = bb;
                d[4 * x + 1] = gg;
                d[4 * x + 2] = rr;
                d[4 * x + 3] = a;
            } else {
                d[3 * x] = bb;
                d[3 * x + 1] = gg;
                d[3 * x + 2] = rr;
            }
        }
    }
    std::free(raster);
    out.TakeBitmap(tmp);
    return 0;
}

}  // namespace

void BuildG4TiffHeader(uint8_t* h, uint32_t width, uint32_t height, uint32_t n)
{
    std::memset(h, 0, kG4HeaderBytes);
    h[0] = 'I';
    h[1] = 'I';
    Put16(h + 2, 42);
    Put32(h + 4, 8);
    Put16(h + 8, 15);
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    // Tags must ascend, as TIFF requires. Type 3 is 16-bit, 4 is 32-bit and 5 a rational, whose
    // value here is the offset of its eight bytes.
    const Entry entries[15] = {
        {254, 4, 0},      {256, 4, width}, {257, 4, height}, {258, 3, 1}, {259, 3, 4},
        {262, 3, 0},      {273, 4, 210},   {274, 3, 1},      {277, 3, 1}, {278, 4, height},
        {279, 4, n},      {282, 5, 194},   {283, 5, 202},    {293, 4, 0}, {296, 3, 2},
    };
    uint8_t* p = h + 10;
    for (const Entry& e : entries) {
        Put16(p, e.tag);
        Put16(p + 2, e.type);
        Put32(p + 4, 1);
        if (e.type == 3)
            Put16(p + 8, uint16_t(e.value));
        else
            Put32(p + 8, e.value);
        p += 12;
    }
    // The directory at 8 has a two-byte count and 15 entries of 12 bytes, so it ends at 8 + 2 +
    // 180 = 190. Another entry would shift every offset from here on, 210 included.
    Put32(h + 190, 0);
    Put32(h + 194, 0);
    Put32(h + 198, 1);
    Put32(h + 202, 0);
    Put32(h + 206, 1);
}

bool LooksLikeTiff(const uint8_t* d, size_t size)
{
    if (size < 8)
        return false;
    // 42 marks classic TIFF and 43 BigTIFF, stored in the byte order the two letters announce.
    return (d[0] == 'I' && d[1] == 'I' && (d[2] == 42 || d[2] == 43) && d[3] == 0) ||
           (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && (d[3] == 42 || d[3] == 43));
}

// offsets needs room for kMaxTiffPages entries. Input that does not begin with II or is shorter
// than eight bytes counts as one page and leaves offsets untouched.
int ListTiffPages(const uint8_t* file, size_t size, uint32_t* offsets)
{
    if (!file || size < 2 || file[0] != 'I' || file[1] != 'I')
        return 1;
    if (size < 8)
        return 1;
    uint32_t off = Get32(file + 4);
    int n = 1;
    for (;;) {
        // The directory's count and its next-directory offset must lie in
        // the file; the walk stops at the first one that does not.
        if (uint64_t(off) + 2 > size)
            break;
        offsets[n - 1] = off;
        const uint32_t count = Get16(file + off);
        const uint64_t nextAt = uint64_t(off) + 2 + 12 * uint64_t(count);
        if (nextAt + 4 > size)
            break;
        const uint32_t next = Get32(file + nextAt);
        // The page limit also ends a chain that links back to itself.
        if (next == 0 || n >= kMaxTiffPages)
            break;
        off = next;
        ++n;
    }
    return n;
}

int DecodeTiffPage(const uint8_t* data, size_t size, CDibImage& out)
{
    if (!data || size < 8)
        return 10;
    MemIo io;
    io.data = data;
    io.size = size;
    TiffCloser t{OpenMem(&io, "rm")};
    if (!t.t)
        return 10;
    uint32_t w = 0, h = 0;
    if (!TIFFGetField(t.t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t.t, TIFFTAG_IMAGELENGTH, &h))
        return 10;
    if (w == 0 || h == 0 || w > uint32_t(std::numeric_limits<int>::max()) ||
        h > uint32_t(std::numeric_limits<int>::max()))
        return 11;
    // 0xFFFF stands for a missing photometric tag, since TIFFGetField leaves photo alone when it
    // is absent.
    uint16_t bps = 1, spp = 1, photo = 0xFFFF, planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(t.t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(t.t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t.t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(t.t, TIFFTAG_PHOTOMETRIC, &photo);
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(t.t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);

    if (photo == 0xFFFF && spp == 1)
        photo = PHOTOMETRIC_MINISWHITE;
    const bool indexedKind =
        spp == 1 && (photo == PHOTOMETRIC_MINISWHITE || photo == PHOTOMETRIC_MINISBLACK || photo == PHOTOMETRIC_PALETTE);
    // Tiled pages take the other path because DecodeIndexed reads scanlines, which libtiff offers
    // only for strips.
    if (indexedKind && (bps == 1 || bps == 4 || bps == 8) && !TIFFIsTiled(t.t))
        return DecodeIndexed(t.t, w, h, bps, photo, out);

    bool alpha = false;
    for (uint16_t i = 0; i < extraCount && extra; ++i)
        if (extra[i] == EXTRASAMPLE_ASSOCALPHA || extra[i] == EXTRASAMPLE_UNASSALPHA)
            alpha = true;
    return DecodeRgba(t.t, w, h, alpha, bps > 8, out);
}

int EncodeTiff(const CDibImage& image, std::vector<uint8_t>& out)
{
    out.clear();
    if (image.IsEmpty())
        return 20;
    const int bpp = image.BitCount();
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return 20;
    const uint32_t w = uint32_t(image.Width());
    const uint32_t h = uint32_t(image.Height());
    MemIo io;
    io.out = &out;
    TIFF* t = OpenMem(&io, "w");
    if (!t)
        return 22;
    TiffCloser closer{t};
    const RgbQuad* pal = image.GetPalette();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 96.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 96.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);

    enum { kRaw, kRgbFrom24, kRgbFrom32, kRgbFrom16 } rowKind = kRaw;
    std::vector<uint16_t> map;
    if (bpp <= 8) {
        const uint32_t c0 = QuadValue(pal[0]) & 0xFFFFFF, c1 = QuadValue(pal[1]) & 0xFFFFFF;
        const bool whiteBlack = bpp == 1 && c0 == 0xFFFFFF && c1 == 0;
        const bool blackWhite = bpp == 1 && c0 == 0 && c1 == 0xFFFFFF;
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(bpp));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        // The photometric tag alone tells which index is white, so the bits go out unchanged. A
        // 1-bit image in other colours takes the palette branch.
        if (whiteBlack || blackWhite) {
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, whiteBlack ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        } else {
            const int n = 1 << bpp;
            map.resize(size_t(3 * n));
            for (int i = 0; i < n; ++i) {
                // Multiplying by 257 stretches 0x80 to 0x8080 and 0xFF to 0xFFFF. The map holds n
                // reds, then n greens, then n blues.
                map[size_t(i)] = uint16_t(pal[i].rgbRed * 257);
                map[size_t(n + i)] = uint16_t(pal[i].rgbGreen * 257);
                map[size_t(2 * n + i)] = uint16_t(pal[i].rgbBlue * 257);
            }
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
            TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        }
    } else {
        // Colour images are written as 8-bit RGB; the fourth byte of 32-bit
        // pixels is not alpha.
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        rowKind = bpp == 24 ? kRgbFrom24 : bpp == 32 ? kRgbFrom32 : kRgbFrom16;
    }
    // Must follow the size and sample tags, from which libtiff works out the strip height.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));

    const tmsize_t line = TIFFScanlineSize(t);
    if (line <= 0)
        return 22;
    std::vector<uint8_t> buf(size_t(line) + 16);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* s = image.DisplayRow(int(y));
        switch (rowKind) {
        case kRaw:
            std::memcpy(buf.data(), s, size_t((int64_t(w) * bpp + 7) / 8));
            break;
        case kRgbFrom24:
            for (uint32_t x = 0; x < w; ++x) {
                buf[3 * x] = s[3 * x + 2];
                buf[3 * x + 1] = s[3 * x + 1];
                buf[3 * x + 2] = s[3 * x];
            }
            break;
        case kRgbFrom32:
            for (uint32_t x = 0; x < w; ++x) {
                buf[3 * x] = s[4 * x + 2];
                buf[3 * x + 1] = s[4 * x + 1];
                buf[3 * x + 2] = s[4 * x];
            }
            break;
        case kRgbFrom16:
            for (uint32_t x = 0; x < w; ++x) {
                // Five bits per channel, red highest and the top bit ignored; scaling by 255 / 31
                // turns 16 into 131 and 31 into 255.
                const unsigned v = unsigned(s[2 * x]) | (unsigned(s[2 * x + 1]) << 8);
                buf[3 * x] = uint8_t(((v >> 10) & 0x1F) * 255 / 31);
                buf[3 * x + 1] = uint8_t(((v >> 5) & 0x1F) * 255 / 31);
                buf[3 * x + 2] = uint8_t((v & 0x1F) * 255 / 31);
            }
            break;
        }
        if (TIFFWriteScanline(t, buf.data(), y, 0) < 0)
            return 22;
    }
    // TIFFClose returns nothing, so this flush is where a failed write can still be reported.
    if (!TIFFFlush(t))
        return 22;
    // Disarmed so that the handle is closed once; it is closed before out is tested, so its last
    // writes are in.
    closer.t = nullptr;
    TIFFClose(t);
    return out.empty() ? 22 : 0;
}
