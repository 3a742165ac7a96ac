// Between CDibImage and QImage: the picture of a bitmap for drawing and for
// Qt's encoders, and a decoded QImage into a bitmap with the loader's depth
// rules (FromGdiplusBitmap).
#include "dib/DibImage.h"

#include <QImage>
#include <QPainter>

#include <cstring>

namespace {

// The fourth palette byte is left out on purpose: qRgb sets alpha to 255, so a quad whose reserved
// byte is 0 still draws opaque.
QRgb OpaqueRgb(const RgbQuad& q) { return qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue); }

// Reads exactly n quads, so pal must hold at least that many; callers pass 2, 16 or 256 according
// to the bit depth.
QList<QRgb> OpaqueTable(const RgbQuad* pal, int n)
{
    QList<QRgb> t;
    t.reserve(n);
    for (int i = 0; i < n; ++i)
        t.push_back(OpaqueRgb(pal[i]));
    return t;
}

}  // namespace

// A null QImage is the one failure signal here, returned for an empty image, missing bits, a depth
// not handled below or a failed allocation. Apart from 24 bits, rows are fetched through
// DisplayRow so that output row y is picture row y whichever way the bitmap is stored.
QImage DibToQImage(const CDibImage& image)
{
    if (image.IsEmpty())
        return QImage();
    const int w = image.Width();
    const int h = image.Height();
    const int bpp = image.BitCount();
    const int stride = image.Stride();
    const uint8_t* bits = image.GetBits();
    if (!bits)
        return QImage();

    QImage out;
    switch (bpp) {
    case 1:
        out = QImage(w, h, QImage::Format_Mono);
        if (out.isNull())
            return out;
        out.setColorTable(OpaqueTable(image.GetPalette(), 2));
        // Only the bytes that hold pixels are copied, since the row padding of the two sides need
        // not match: a width of 10 takes 2 bytes.
        for (int y = 0; y < h; ++y)
            std::memcpy(out.scanLine(y), image.DisplayRow(y), size_t((w + 7) / 8));
        return out;
    case 4:
        // QImage has no 4-bit format, so each nibble is widened to one index byte.
        out = QImage(w, h, QImage::Format_Indexed8);
        if (out.isNull())
            return out;
        out.setColorTable(OpaqueTable(image.GetPalette(), 16));
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = image.DisplayRow(y);
            uint8_t* d = out.scanLine(y);
            // The high nibble is the left pixel: for s[1] = 0xA3, x = 2 gives 10 and x = 3 gives
            // 3.
            for (int x = 0; x < w; ++x)
                d[x] = (x & 1) ? (s[x / 2] & 0x0F) : (s[x / 2] >> 4);
        }
        return out;
    case 8:
        out = QImage(w, h, QImage::Format_Indexed8);
        if (out.isNull())
            return out;
        out.setColorTable(OpaqueTable(image.GetPalette(), 256));
        for (int y = 0; y < h; ++y)
            std::memcpy(out.scanLine(y), image.DisplayRow(y), size_t(w));
        return out;
    case 16:
        out = QImage(w, h, QImage::Format_RGB555);
        if (out.isNull())
            return out;
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = image.DisplayRow(y);
            uint16_t* d = reinterpret_cast<uint16_t*>(out.scanLine(y));
            // The low byte comes first, and the unused top bit is cleared: bytes 1F FC make
            // 0xFC1F, stored as 0x7C1F (red 31, green 0, blue 31).
            for (int x = 0; x < w; ++x)
                d[x] = static_cast<uint16_t>((s[2 * x] | (s[2 * x + 1] << 8)) & 0x7FFF);
        }
        return out;
    case 24: {
        // Rows wrapped as they are, then one deep copy (flipped when the
        // rows are bottom-up).
        const QImage view(bits, w, h, stride, QImage::Format_BGR888);
        if (image.IsTopDown())
            return view.copy();
        return view.mirrored(false, true);
    }
    case 32:
        out = QImage(w, h, QImage::Format_RGB32);
        if (out.isNull())
            return out;
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = image.DisplayRow(y);
            QRgb* d = reinterpret_cast<QRgb*>(out.scanLine(y));
            // Source bytes are B, G, R and a fourth that is ignored, so any alpha held in the
            // bitmap is lost here.
            for (int x = 0; x < w; ++x)
                d[x] = qRgb(s[4 * x + 2], s[4 * x + 1], s[4 * x]);
        }
        return out;
    default:
        return QImage();
    }
}

namespace {

// Maps a non-zero result of Create to this loader's codes: 1 becomes 11, anything else 12.
int CreateResult(int r) { return r == 1 ? 11 : 12; }

// Copies rows given top first into the bottom-up image.
template <typename RowFn>
void FillBottomUp(CDibImage& dib, int h, RowFn rowFn)
{
    // Row i goes to storage row h - 1 - i: with h = 3, the top row lands at 2 * Stride(). The
    // 64-bit product keeps large images from overflowing int.
    for (int i = 0; i < h; ++i)
        rowFn(i, dib.GetBits() + int64_t(h - 1 - i) * dib.Stride());
}

}  // namespace

// Returns 0 on success, 11 for a null source or 12 when memory or a conversion fails; Create may
// add either code. The source format picks the depth, and indexedDepth matters only for Indexed8.
int CDibImage::FromGdiplusBitmap(const QImage& src, int indexedDepth)
{
    if (src.isNull())
        return 11;
    const int w = src.width();
    const int h = src.height();
    RgbQuad pal[256] = {};

    switch (src.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: {
        // MonoLSB is converted because the bitmap, like Format_Mono, keeps the leftmost pixel in
        // the highest bit.
        const QImage img = src.format() == QImage::Format_Mono ? src : src.convertToFormat(QImage::Format_Mono);
        const QList<QRgb> table = img.colorTable();
        for (int i = 0; i < 2; ++i) {
            // A colour table that is too short falls back to black for index 0 and white for index
            // 1.
            const QRgb c = i < table.size() ? table[i] : (i == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
            pal[i] = QuadFromValue(c);
        }
        const int r = Create(w, h, 1, 0, pal);
        if (r)
            return CreateResult(r);
        const size_t n = size_t((w + 7) / 8);
        FillBottomUp(*this, h, [&](int i, uint8_t* d) { std::memcpy(d, img.constScanLine(i), n); });
        return 0;
    }
    case QImage::Format_Indexed8: {
        const QList<QRgb> table = src.colorTable();
        const int n = std::min<int>(int(table.size()), 256);
        for (int i = 0; i < n; ++i)
            pal[i] = QuadFromValue(table[i]);
        // A file of 16 colours or fewer that was stored with 4 bits a pixel
        // keeps its depth.
        bool four = indexedDepth == 4 && n <= 16;
        // A short table does not prove that the pixels fit, so they are scanned too; an index
        // above 15 would spill into the neighbouring nibble.
        if (four) {
            // The break below leaves only the inner loop; testing four here ends the outer one.
            for (int y = 0; y < h && four; ++y) {
                const uchar* s = src.constScanLine(y);
                for (int x = 0; x < w; ++x)
                    if (s[x] > 15) {
                        four = false;
                        break;
                    }
            }
        }
        const int r = Create(w, h, four ? 4 : 8, 0, pal);
        if (r)
            return CreateResult(r);
        if (four) {
            FillBottomUp(*this, h, [&](int i, uint8_t* d) {
                const uchar* s = src.constScanLine(i);
                // Two pixels are ORed into each byte, which relies on the bits being zero after
                // Create: indices 10, 3, 7 give A3 70.
                for (int x = 0; x < w; ++x)
                    d[x / 2] |= (x & 1) ? s[x] : uint8_t(s[x] << 4);
            });
        } else {
            FillBottomUp(*this, h, [&](int i, uint8_t* d) { std::memcpy(d, src.constScanLine(i), size_t(w)); });
        }
        return 0;
    }
    case QImage::Format_Grayscale8: {
        // An identity grey ramp lets the grey bytes be copied unchanged as indices.
        for (int i = 0; i < 256; ++i)
            pal[i] = RgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0xFF};
        const int r = Create(w, h, 8, 0, pal);
        if (r)
            return CreateResult(r);
        FillBottomUp(*this, h, [&](int i, uint8_t* d) { std::memcpy(d, src.constScanLine(i), size_t(w)); });
        return 0;
    }
    case QImage::Format_Grayscale16:
    case QImage::Format_RGBX64:
    case QImage::Format_RGB30:
    case QImage::Format_BGR30:
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBX32FPx4: {
        // Formats a bitmap cannot hold: 32 bits, drawn on white.
        const int r = Create(w, h, 32, 0, nullptr);
        if (r)
            return CreateResult(r);
        QImage canvas(w, h, QImage::Format_RGB32);
        if (canvas.isNull()) {
            // Releases the bitmap just created, so a failure does not leave blank pixels behind.
            Free();
            return 12;
        }
        canvas.fill(Qt::white);
        {
            // The inner scope ends the painter before the canvas rows are read.
            QPainter p(&canvas);
            p.drawImage(0, 0, src);
        }
        FillBottomUp(*this, h, [&](int i, uint8_t* d) {
            const QRgb* s = reinterpret_cast<const QRgb*>(canvas.constScanLine(i));
            for (int x = 0; x < w; ++x) {
                d[4 * x] = uint8_t(qBlue(s[x]));
                d[4 * x + 1] = uint8_t(qGreen(s[x]));
                d[4 * x + 2] = uint8_t(qRed(s[x]));
                d[4 * x + 3] = 0xFF;
            }
        });
        return 0;
    }
    default:
        break;
    }

    // Converting before Create means that a failed conversion leaves this bitmap as it was. ARGB32
    // holds straight alpha, so premultiplied sources are divided back.
    if (src.hasAlphaChannel()) {
        const QImage img = src.convertToFormat(QImage::Format_ARGB32);
        if (img.isNull())
            return 12;
        const int r = Create(w, h, 32, 0, nullptr);
        if (r)
            return CreateResult(r);
        // ARGB32 is 0xAARRGGBB held little-endian: the bytes B, G, R, A.
        FillBottomUp(*this, h, [&](int i, uint8_t* d) { std::memcpy(d, img.constScanLine(i), size_t(w) * 4); });
        return 0;
    }
    // Remaining formats have no alpha and become 24 bits; BGR888 already has the bitmap's byte
    // order, so rows copy whole.
    const QImage img = src.convertToFormat(QImage::Format_BGR888);
    if (img.isNull())
        return 12;
    const int r = Create(w, h, 24, 0, nullptr);
    if (r)
        return CreateResult(r);
    FillBottomUp(*this, h, [&](int i, uint8_t* d) { std::memcpy(d, img.constScanLine(i), size_t(w) * 3); });
    return 0;
}
