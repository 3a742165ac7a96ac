// GIF writer on giflib: one image, no interlace, a global colour map.
#include "dib/DibGif.h"

#include <gif_lib.h>

#include <QImage>

#include <cstring>

namespace {

// Turns a bitmap into a complete single-image GIF held in a byte vector. EncodeGif first brings
// the pixels to one index byte each, top row first, with a colour table beside them, and pads that
// table to a size giflib accepts. giflib then compresses the rows and passes its output to
// WriteToVector, which finds the vector through UserData and appends to it. On failure the vector
// is left empty, so a partial file is not handed back.
int WriteToVector(GifFileType* gif, const GifByteType* bytes, int n)
{
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + n);
    return n;
}

// giflib builds a colour map only for a power-of-two count, so this rounds up: 5 gives 8, 256
// stays 256, and 0 or 1 gives 2.
int MapSize(int n)
{
    int s = 2;
    while (s < n)
        s *= 2;
    return s;
}

}  // namespace

int EncodeGif(const CDibImage& image, std::vector<uint8_t>& out)
{
    out.clear();
    if (image.IsEmpty())
        return 20;
    const int w = image.Width();
    const int h = image.Height();
    if (w > 65535 || h > 65535)
        return 20;

    // Pixels as one byte a pixel plus a colour table.
    std::vector<GifColorType> colours;
    std::vector<uint8_t> pixels(size_t(w) * size_t(h));
    const int bpp = image.BitCount();
    if (bpp <= 8 && DibPaletteEntries(bpp) > 0) {
        const RgbQuad* pal = image.GetPalette();
        for (int i = 0; i < DibPaletteEntries(bpp); ++i)
            colours.push_back(GifColorType{pal[i].rgbRed, pal[i].rgbGreen, pal[i].rgbBlue});
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = image.DisplayRow(y);
            uint8_t* d = pixels.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x) {
                // Packed pixels start at the high bits of a byte. At 1 bit and x = 10, byte 1 is
                // shifted right by 5.
                if (bpp == 8)
                    d[x] = s[x];
                else if (bpp == 4)
                    d[x] = (x & 1) ? (s[x / 2] & 0x0F) : (s[x / 2] >> 4);
                else
                    d[x] = (s[x >> 3] >> (7 - (x & 7))) & 1;
            }
        }
    } else {
        const QImage rgb = DibToQImage(image);
        if (rgb.isNull())
            return 20;
        const QImage idx = rgb.convertToFormat(QImage::Format_Indexed8);
        if (idx.isNull())
            return 20;
        for (QRgb c : idx.colorTable())
            colours.push_back(GifColorType{uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))});
        for (int y = 0; y < h; ++y)
            std::memcpy(pixels.data() + size_t(y) * size_t(w), idx.constScanLine(y), size_t(w));
    }
    if (colours.empty())
        colours.push_back(GifColorType{0, 0, 0});
    colours.resize(size_t(MapSize(int(colours.size()))), GifColorType{0, 0, 0});

    int err = 0;
    GifFileType* gif = EGifOpen(&out, WriteToVector, &err);
    if (!gif)
        return 22;
    ColorMapObject* map = GifMakeMapObject(int(colours.size()), colours.data());
    bool ok = map != nullptr;
    if (ok) {
        EGifSetGifVersion(gif, false);
        ok = EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < h; ++y)
            ok = EGifPutLine(gif, pixels.data() + size_t(y) * size_t(w), w) == GIF_OK;
    }
    // Closing writes the trailer and releases gif, so it also runs after a failed step, and its
    // own error fails the encode.
    if (EGifCloseFile(gif, &err) != GIF_OK)
        ok = false;
    if (map)
        GifFreeMapObject(map);
    if (!ok)
        out.clear();
    return ok ? 0 : 22;
}
