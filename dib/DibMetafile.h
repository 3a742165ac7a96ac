// A bounded player of Windows metafiles on QPainter: plain WMF, placeable
// WMF and EMF files are replayed record by record, keeping the drawing
// state that the records set and draw with (mapping modes, window and
// viewport, world transform, pens, brushes, fonts, text colours and
// alignment, clipping rectangles, saved states, EMF paths).
//
// Records played: lines and poly-lines, polygons and poly-polygons,
// rectangles, rounded rectangles, ellipses, arcs, chords and pies, Béziers,
// single pixels, pattern fills, text (TEXTOUT, EXTTEXTOUT A and W, with
// character advances and escapement) and bitmaps (StretchDIB, DIB BitBlt
// and StretchBlt, SetDIBitsToDevice). Other records are skipped.
//
// Bounds: every record is checked against its size and the file's end
// before it is read; at most 1,000,000 records are played, saved states nest
// at most 256 deep, object tables hold at most 65535 entries, device
// coordinates, pen widths and font sizes are clamped, and the drawing work
// (points plus covered area) has a budget proportional to the target, after
// which playing stops. Damaged files draw what came before the damage.
#pragma once
#include <cstddef>
#include <cstdint>

class QPainter;

enum MetafileKind : int {
    kMetaNone = 0,
    kMetaWmf = 1,        // plain WMF (header type 1 or 2, 9 words)
    kMetaPlaceable = 2,  // WMF behind the 22-byte placeable header
    kMetaEmf = 3,
};

inline constexpr int kMmText = 1;
inline constexpr int kMmIsotropic = 7;
inline constexpr int kMmAnisotropic = 8;

MetafileKind DetectMetafile(const uint8_t* data, size_t size);

// The picture's own size in pixels at the given resolution: the placeable
// header's box, the EMF frame, or a plain WMF's first window extent; sides
// above 8192 are scaled down keeping the aspect. false when none is known.
bool MetafileNaturalSize(const uint8_t* data, size_t size, int dpiX, int dpiY, int* width, int* height);

// Plays the metafile onto painter, whose device is width x height pixels.
// A plain WMF starts in mapMode with window and viewport extents (width,
// height); a placeable WMF maps its box, an EMF its frame, onto the target.
// 0 played (possibly only in part), 13 not a metafile.
int PlayMetafile(QPainter& painter, const uint8_t* data, size_t size, int mapMode, int width, int height, int dpiX,
                 int dpiY);
