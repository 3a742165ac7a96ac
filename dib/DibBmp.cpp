// BMP reader and writer.
#include "dib/DibBmp.h"

#include <algorithm>
#include <cstring>

namespace {

// These readers join little-endian bytes one by one, so p needs no alignment and the host's byte
// order does not matter: 34 12 gives 0x1234. The caller has to make sure the bytes are there.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
int32_t I32(const uint8_t* p) { return int32_t(U32(p)); }

// What ParseHeader learns from a bitmap header. The row and palette decoders take sizes and
// offsets from here and do not read the header again.
struct Layout {
    int64_t width = 0;
    int64_t height = 0;  // absolute
    bool topDown = false;
    int bpp = 0;
    uint32_t compression = 0;
    uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    bool hasMasks = false;
    size_t paletteOffset = 0;  // from the start of the bitmap header
    int paletteEntries = 0;    // entries stored in the data
    int paletteStep = 4;       // 3 for the core header
    size_t bitsOffset = 0;     // rows from the start of the header (packed form)
};

// Reads the bitmap header at p (avail bytes). 0 or 10.
int ParseHeader(const uint8_t* p, size_t avail, Layout& L)
{
    // 12 bytes are the smallest header, so the size field and all fields of the core form can be
    // read after this test.
    if (avail < 12)
        return 10;
    const uint32_t hsize = U32(p);
    // The core header has unsigned 16-bit sizes, no compression field and 3-byte palette entries.
    // Its palette is always full: at 8 bits the rows begin at 12 + 256 * 3 = 780.
    if (hsize == 12) {
        L.width = U16(p + 4);
        L.height = U16(p + 6);
        L.bpp = U16(p + 10);
        L.compression = kBiRgb;
        L.paletteStep = 3;
        L.paletteOffset = 12;
        if (L.bpp != 1 && L.bpp != 4 && L.bpp != 8 && L.bpp != 24)
            return 10;
        L.paletteEntries = L.bpp <= 8 ? (1 << L.bpp) : 0;
        L.bitsOffset = 12 + size_t(L.paletteEntries) * 3;
        return L.width > 0 && L.height > 0 ? 0 : 10;
    }
    // From 40 bytes on, all fields read below lie inside the header, and the header lies inside
    // the data.
    if (hsize < 40 || hsize > avail || hsize > 4096)
        return 10;
    L.width = I32(p + 4);
    const int32_t h = I32(p + 8);
    L.bpp = U16(p + 14);
    L.compression = U32(p + 16);
    const uint32_t clrUsed = U32(p + 32);
    // INT32_MIN is refused along with zero sizes. Any other negative height means that the top row
    // is stored first.
    if (L.width <= 0 || h == 0 || h == INT32_MIN)
        return 10;
    L.topDown = h < 0;
    L.height = h < 0 ? -int64_t(h) : h;
    switch (L.bpp) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return 10;
    }
    size_t after = hsize;
    if (L.compression == kBiBitfields || L.compression == 6) {
        if (L.bpp != 16 && L.bpp != 32)
            return 10;
        // Coding 6 brings an alpha mask as a fourth one.
        const int n = L.compression == 6 ? 4 : 3;
        // Longer headers contain the masks at offset 40, and the fourth exists only from 56 bytes
        // on. With a shorter header they follow it and push palette and rows back by 12 or 16
        // bytes.
        if (hsize >= 52) {
            for (int i = 0; i < (hsize >= 56 ? 4 : 3); ++i)
                L.masks[i] = U32(p + 40 + 4 * i);
        } else {
            if (avail < hsize + size_t(4 * n))
                return 10;
            for (int i = 0; i < n; ++i)
                L.masks[i] = U32(p + hsize + 4 * i);
            after += size_t(4 * n);
        }
        L.hasMasks = true;
    } else if (L.compression == kBiRle8) {
        // Run-length data is accepted only bottom-up, which DecodeRle relies on when it counts its
        // rows upwards.
        if (L.bpp != 8 || L.topDown)
            return 10;
    } else if (L.compression == kBiRle4) {
        if (L.bpp != 4 || L.topDown)
            return 10;
    } else if (L.compression != kBiRgb) {
        return 10;  // embedded JPEG or PNG, or an unknown coding
    }
    if (hsize >= 56 && L.compression == kBiRgb && L.bpp == 32) {
        // A v4/v5 header may name an alpha mask for plain rows; the rows are
        // kept as they are.
    }
    L.paletteOffset = after;
    if (L.bpp <= 8) {
        const uint32_t full = 1u << L.bpp;
        // 0 means a full table, and a larger number is cut to it: 20 colours at 4 bits become 16.
        L.paletteEntries = int(clrUsed == 0 || clrUsed > full ? full : clrUsed);
    } else {
        L.paletteEntries = clrUsed <= 256 ? int(clrUsed) : 0;  // an optional table before the rows
    }
    // With a 40-byte header, 8 bits and clrUsed 0 this is 40 + 256 * 4 = 1064. It is not compared
    // with the data size here; DecodeFrom does that.
    L.bitsOffset = after + size_t(L.paletteEntries) * 4;
    return 0;
}

// Translates the code of CDibImage's Create into the decoders' own: 1 becomes 11, any other
// failure 12.
int CreateResult(int r) { return r == 1 ? 11 : 12; }

int MaskShift(uint32_t m)
{
    // Without this test an empty mask would keep the loop below running forever. The mask 0x07E0
    // gives 5.
    if (!m)
        return 0;
    int s = 0;
    while (!(m & 1)) {
        m >>= 1;
        ++s;
    }
    return s;
}

// A field of a bit-field pixel widened to 8 bits.
uint8_t Field(uint32_t v, uint32_t mask, int shift, int bits)
{
    if (!mask)
        return 0;
    const uint32_t f = (v & mask) >> shift;
    // Wide fields keep their upper 8 bits, so the 10-bit value 1023 becomes 255.
    if (bits >= 8)
        return uint8_t(f >> (bits - 8));
    const uint32_t maxv = (1u << bits) - 1;
    // Narrow fields are scaled so that the largest value becomes 255: of 5 bits, 31 gives 255 and
    // 16 gives 131. The mask is not 0 here, so maxv is at least 1.
    return uint8_t(f * 255 / maxv);
}

int BitCountOf(uint32_t m)
{
    int n = 0;
    // Each round clears the lowest set bit, so the number of rounds is the number of bits: 6 for
    // 0x07E0.
    for (; m; m &= m - 1)
        ++n;
    return n;
}

// Uncompressed rows; rows[r] in file order (bottom-up unless topDown).
int DecodeRows(const uint8_t* rows, size_t avail, const Layout& L, const RgbQuad* pal, CDibImage& out,
               bool keepOrientation)
{
    const int64_t srcStride = DibStride(L.width, L.bpp);
    if (srcStride <= 0 || srcStride > INT32_MAX)
        return 11;
    // The bytes that carry pixels, without padding. At 24 bits a width of 5 has 15 such bytes in a
    // row of 16, so three rows need at least 2 * 16 + 15 = 47 bytes.
    const int64_t rowBytes = (L.width * L.bpp + 7) / 8;
    // Bounds the whole image before any memory is requested for it.
    if (L.height > kDibMaxImageBytes / srcStride)
        return 11;
    const int64_t need = srcStride * (L.height - 1) + rowBytes;  // the last row's padding may be missing
    if (int64_t(avail) < need)
        return 10;

    int outBpp = L.bpp;
    enum { kCopy, kTo24, kTo32 } mode = kCopy;
    const uint32_t* m = L.masks;
    // Masks equal to the plain 5-5-5 layout need no conversion. Others, such as 5-6-5, are widened
    // to 24 bits, because the image has no place to keep the masks.
    if (L.hasMasks && L.bpp == 16 && !(m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F)) {
        outBpp = 24;
        mode = kTo24;
    } else if (L.hasMasks && L.bpp == 32 &&
               !(m[0] == 0x00FF0000 && m[1] == 0x0000FF00 && m[2] == 0x000000FF)) {
        // The pixel size stays the same; only the order of the colour fields within each pixel
        // changes.
        mode = kTo32;
    }
    const bool outTopDown = keepOrientation && L.topDown;
    const int r = out.Create(int(L.width), int(L.height), outBpp, outTopDown ? 1 : 0, pal);
    if (r)
        return CreateResult(r);
    const int sh[4] = {MaskShift(m[0]), MaskShift(m[1]), MaskShift(m[2]), MaskShift(m[3])};
    const int nb[4] = {BitCountOf(m[0]), BitCountOf(m[1]), BitCountOf(m[2]), BitCountOf(m[3])};
    const int64_t dstStride = out.Stride();
    for (int64_t y = 0; y < L.height; ++y) {
        const uint8_t* s = rows + y * srcStride;
        // File row y is memory row y for a kept orientation or a bottom-up
        // file; a top-down file made bottom-up is flipped.
        const int64_t dy = (L.topDown && !outTopDown) ? L.height - 1 - y : y;
        // With 3 rows to flip, file row 0 goes to memory row 2.
        uint8_t* d = out.GetBits() + dy * dstStride;
        if (mode == kCopy) {
            // Copies rowBytes and not the stride, since the last row may end without its padding.
            std::memcpy(d, s, size_t(rowBytes));
            continue;
        }
        for (int64_t x = 0; x < L.width; ++x) {
            const uint32_t v = L.bpp == 16 ? U16(s + 2 * x) : U32(s + 4 * x);
            uint8_t* px = d + x * (outBpp / 8);
            // Pixels are stored blue, green, red, while the masks are ordered red first, hence the
            // reversed indexes.
            px[0] = Field(v, m[2], sh[2], nb[2]);
            px[1] = Field(v, m[1], sh[1], nb[1]);
            px[2] = Field(v, m[0], sh[0], nb[0]);
            // Without an alpha mask the pixel becomes fully opaque.
            if (outBpp == 32)
                px[3] = m[3] ? Field(v, m[3], sh[3], nb[3]) : 0xFF;
        }
    }
    return 0;
}

// RLE8 / RLE4 rows (always bottom-up).
int DecodeRle(const uint8_t* p, size_t avail, const Layout& L, const RgbQuad* pal, CDibImage& out)
{
    const int r = out.Create(int(L.width), int(L.height), L.bpp, 0, pal);
    if (r)
        return CreateResult(r);
    const int64_t w = L.width;
    const int64_t h = L.height;
    const int64_t stride = out.Stride();
    uint8_t* bits = out.GetBits();
    const bool four = L.bpp == 4;
    // Writes one pixel and drops those outside the image. Runs and jumps in the data can lead
    // beyond the edges, so this test is what keeps the writes inside the buffer.
    auto put = [&](int64_t x, int64_t y, uint8_t v) {
        if (x < 0 || x >= w || y < 0 || y >= h)
            return;
        uint8_t* row = bits + y * stride;
        if (four) {
            uint8_t& b = row[x / 2];
            // Two pixels share a byte, the even x in the upper half. The other half is kept.
            b = (x & 1) ? uint8_t((b & 0xF0) | (v & 0x0F)) : uint8_t((b & 0x0F) | (v << 4));
        } else {
            row[x] = v;
        }
    };
    int64_t x = 0, y = 0;
    size_t i = 0;
    // Each code takes two bytes. Data that ends early is not an error: the loop stops, and what
    // was decoded so far is the result.
    while (i + 1 < avail && y < h) {
        const uint8_t n = p[i], c = p[i + 1];
        i += 2;
        if (n > 0) {
            // In 4-bit data a run alternates between the two halves of its byte: 05 12 gives the
            // pixels 1, 2, 1, 2, 1.
            for (int k = 0; k < n; ++k, ++x)
                put(x, y, four ? ((k & 1) ? (c & 0x0F) : (c >> 4)) : c);
            continue;
        }
        if (c == 0) {  // end of line
            x = 0;
            ++y;
        } else if (c == 1) {  // end of bitmap
            break;
        } else if (c == 2) {  // delta
            if (i + 1 >= avail)
                break;
            // Moves relative to the present position without writing, and y only grows, towards
            // the top of the picture.
            x += p[i];
            y += p[i + 1];
            i += 2;
        } else {  // absolute run of c pixels, padded to a 16-bit word
            // In 4-bit data 5 pixels take 3 bytes, and i then advances by 4 because of the
            // padding.
            const size_t bytes = four ? (size_t(c) + 1) / 2 : size_t(c);
            if (i + bytes > avail)
                break;
            for (int k = 0; k < c; ++k, ++x) {
                const uint8_t b = p[i + (four ? size_t(k / 2) : size_t(k))];
                put(x, y, four ? ((k & 1) ? (b & 0x0F) : (b >> 4)) : b);
            }
            i += (bytes + 1) & ~size_t(1);
        }
    }
    return 0;
}

// The palette of the header at base (avail bytes).
void ReadPalette(const uint8_t* base, size_t avail, const Layout& L, RgbQuad* pal)
{
    // Starts with opaque black everywhere, so a pixel whose index lies beyond the stored entries
    // still has a defined colour.
    for (int i = 0; i < 256; ++i)
        pal[i] = RgbQuad{0, 0, 0, 0xFF};
    for (int i = 0; i < L.paletteEntries && i < 256; ++i) {
        const size_t at = L.paletteOffset + size_t(i) * size_t(L.paletteStep);
        // A table cut off by the end of the data keeps the entries read so far. Three bytes are
        // enough, as a fourth is never used.
        if (at + 3 > avail)
            break;
        pal[i] = RgbQuad{base[at], base[at + 1], base[at + 2], 0xFF};
    }
}

// Common end of all decoding routes. Header and rows come as separate blocks, each with its own
// size, because DecodeDibParts receives them apart.
int DecodeRowsInto(const uint8_t* dib, size_t avail, const uint8_t* rows, size_t rowsAvail, const Layout& L,
                   CDibImage& out, bool keepOrientation)
{
    RgbQuad pal[256];
    ReadPalette(dib, avail, L, pal);
    // Build into a scratch image so that a failure leaves out as it was.
    CDibImage tmp(out.GetOwnerWindow());
    const int r = (L.compression == kBiRle8 || L.compression == kBiRle4)
                      ? DecodeRle(rows, rowsAvail, L, pal, tmp)
                      : DecodeRows(rows, rowsAvail, L, pal, tmp, keepOrientation);
    if (r)
        return r;
    // Reached only after complete success; it hands the finished bitmap over to out.
    out.TakeBitmap(tmp);
    return 0;
}

int DecodeFrom(const uint8_t* dib, size_t avail, size_t bitsOffset, const Layout& L, CDibImage& out,
               bool keepOrientation)
{
    // Also keeps the subtraction below from wrapping around to a huge size.
    if (bitsOffset > avail)
        return 10;
    return DecodeRowsInto(dib, avail, dib + bitsOffset, avail - bitsOffset, L, out, keepOrientation);
}

}  // namespace

bool LooksLikeBmp(const uint8_t* data, size_t size)
{
    // 14 bytes of file header plus the 4-byte size of the bitmap header, which DecodeBmpFile
    // reads.
    return size >= 18 && data[0] == 'B' && data[1] == 'M';
}

int DecodeBmpFile(const uint8_t* data, size_t size, CDibImage& out)
{
    if (!data || !LooksLikeBmp(data, size))
        return 10;
    const uint8_t* dib = data + 14;
    const size_t avail = size - 14;
    Layout L;
    if (ParseHeader(dib, avail, L) != 0)
        return 10;
    const uint32_t off = U32(data + 10);
    // The rows start where the file header says, unless that points into
    // the header itself; then right behind the palette.
    size_t bitsOffset = L.bitsOffset;
    // A 40-byte header with off = 54 gives 40, counted from the bitmap header. An offset of 0, or
    // one beyond the data, leaves the computed position in use.
    if (off >= 14 + U32(dib) && off < size)
        bitsOffset = off - 14;
    return DecodeFrom(dib, avail, bitsOffset, L, out, false);
}

int DecodePackedDib(const uint8_t* data, size_t size, CDibImage& out, bool keepOrientation)
{
    if (!data)
        return 10;
    Layout L;
    if (ParseHeader(data, size, L) != 0)
        return 10;
    // A packed bitmap has no file header to say where the rows start, so the computed position is
    // used. With keepOrientation a top-down bitmap stays top-down if its rows are uncompressed.
    return DecodeFrom(data, size, L.bitsOffset, L, out, keepOrientation);
}

int DecodeDibParts(const uint8_t* info, size_t infoSize, const uint8_t* rows, size_t rowsSize, CDibImage& out)
{
    if (!info || !rows)
        return 10;
    Layout L;
    if (ParseHeader(info, infoSize, L) != 0)
        return 10;
    // The computed row offset is not used here, as rows already points at the first row.
    return DecodeRowsInto(info, infoSize, rows, rowsSize, L, out, false);
}

// Returns everything that precedes the rows in a BMP file: file header, bitmap header and palette.
// The rows are counted in the file size but not included, and have to follow in the image's own
// order and stride.
std::vector<uint8_t> BmpFileHeader(const CDibImage& image)
{
    const int hb = DibHeaderBytes(image.BitCount());
    const uint64_t imageBytes = uint64_t(image.Stride()) * uint64_t(image.Height());
    const uint64_t fileSize = 14 + uint64_t(hb) + imageBytes;
    std::vector<uint8_t> out(14 + size_t(hb), 0);
    out[0] = 'B';
    out[1] = 'M';
    auto put32 = [&](size_t at, uint32_t v) {
        out[at] = uint8_t(v);
        out[at + 1] = uint8_t(v >> 8);
        out[at + 2] = uint8_t(v >> 16);
        out[at + 3] = uint8_t(v >> 24);
    };
    // The file size goes to offset 2 and the start of the rows to offset 10. If hb is 40, the rows
    // start at 54, and 10 rows of 32 bytes make a file of 374 bytes.
    put32(2, uint32_t(fileSize));
    put32(10, uint32_t(14 + hb));
    std::memcpy(out.data() + 14, image.GetHeader(), 40);
    // hb counts header and palette together, so whatever exceeds 40 is palette and goes to 14 + 40
    // = 54.
    if (hb > 40)
        std::memcpy(out.data() + 54, image.GetPalette(), size_t(hb - 40));
    return out;
}
