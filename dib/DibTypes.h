// Plain types of the imaging code: the device-independent bitmap header and
// palette entry in their file byte layout (the BMP and TIFF writers put them
// on disk as they are held), colour values, points, rectangles, and the
// window the imaging code measures when it needs a client area.
//
// Offers: BitmapInfoHeader, RgbQuad, ColorRef (0x00BBGGRR, kNoColor = -1),
// DibPoint, DibRect, DibOwnerWindow, and the helpers DibStride,
// DibPaletteEntries and DibHeaderBytes shared by every image operation.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

#include "base/core/ColorRef.h"

static_assert(std::endian::native == std::endian::little,
              "the bitmap header is held in its little-endian file layout");


// The 40-byte bitmap information header, field for field as BMP files hold it.
// A plain aggregate (value-initialise it with {}).
struct BitmapInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;  // > 0 bottom-up rows, <= 0 top-down
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;  // 0: uncompressed rows
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

// One palette entry: blue, green, red and a fourth byte (alpha where the
// decoder gave one, else 0xFF or 0).
struct RgbQuad {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};
static_assert(sizeof(RgbQuad) == 4);

// A palette entry as the u32 its four bytes form (0xAARRGGBB), and back.
inline uint32_t QuadValue(const RgbQuad& q)
{
    return uint32_t(q.rgbBlue) | (uint32_t(q.rgbGreen) << 8) | (uint32_t(q.rgbRed) << 16) |
           (uint32_t(q.rgbReserved) << 24);
}
inline RgbQuad QuadFromValue(uint32_t v)
{
    return RgbQuad{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

inline constexpr uint32_t kBiRgb = 0;
inline constexpr uint32_t kBiRle8 = 1;
inline constexpr uint32_t kBiRle4 = 2;
inline constexpr uint32_t kBiBitfields = 3;

struct DibPoint {
    int32_t x;
    int32_t y;
};

struct DibRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// The window an image belongs to. The zoom view asks it for its outer size
// and the size of its client area (the difference tells whether scroll bars
// are shown); the metafile renderer asks it for the screen resolution. The
// picture controls implement it; the imaging code never owns it.
class DibOwnerWindow {
public:
    virtual ~DibOwnerWindow() = default;
    // Outer size of the window, scroll bars and frame included.
    virtual void GetWindowSize(int* width, int* height) const = 0;
    // Size of the area that shows the picture.
    virtual void GetClientSize(int* width, int* height) const = 0;
    // Logical pixels per inch of the screen the window is on.
    virtual int LogicalDpiX() const { return 96; }
    virtual int LogicalDpiY() const { return 96; }
};

// Bytes per row: rows are padded to four bytes. Computed in 64 bits so that
// crafted sizes cannot wrap; the result is <= 0 for a bad width or depth.
inline int64_t DibStride(int64_t width, int64_t bitsPerPixel)
{
    if (width <= 0 || bitsPerPixel <= 0)
        return 0;
    return ((width * bitsPerPixel + 31) / 32) * 4;
}

// Palette entries held for a depth: 2, 16, 256, or none.
inline int DibPaletteEntries(int bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

// Header bytes with palette: 48, 104, 1064 or 40.
inline int DibHeaderBytes(int bitsPerPixel)
{
    return 40 + 4 * DibPaletteEntries(bitsPerPixel);
}

// The largest image the system holds: 512 MiB of pixel rows. Every size that
// comes from outside (file headers, clipboard, callers) is checked against it
// in 64 bits before anything is allocated.
inline constexpr int64_t kDibMaxImageBytes = int64_t(512) << 20;
