// CDibImage, the library's one picture type: a device-independent bitmap
// held as a 40-byte BitmapInfoHeader, up to 256 palette entries and a block
// of pixel rows (each row padded to four bytes, bottom-up or top-down), plus
// the state of an open multi-page TIFF file.
//
// Offers
// - the bitmap itself (DibImage.cpp): Create, Attach, AttachCopy, Free,
//   GetInfo, PaletteEntry, Draw / DrawTiled onto a QPainter, ToRgb24,
//   FillColor, ReplaceColor, NormalizeMonochrome, CopyRect,
//   CopyRectTransparent; ImagingStartup / ImagingShutdown and the default
//   owner window;
// - image files (DibFile.cpp): LoadFile by extension, LoadTiff with
//   SelectPage over the pages of a TIFF (scrambled files descrambled first),
//   BMP read and written by our own code (DibBmp.h), the Group 4 TIFF writer
//   WriteTiffG4 (plain or scrambled), JPEG and PNG through Qt's image I/O,
//   GIF read through Qt and written through giflib, other TIFF written
//   through libtiff, Windows metafiles (WMF, placeable WMF, EMF) rendered by
//   the bounded player of DibMetafile.h, SaveFile by extension,
//   SaveToMemory;
// - the clipboard (DibClipboard.cpp): Paste, PasteDib, PasteMetafile,
//   SaveClipboardMetafile.
//
// Every file goes through platform/fs. Results are the integer codes of the
// operations (0 success); nothing throws and nothing is shown to the user.
// UI thread only.
#pragma once
#include "dib/DibTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class QImage;
class QPainter;

// GetInfo ids.
enum DibInfo : unsigned {
    kDibInfoStride = 0,
    kDibInfoWidth = 1,
    kDibInfoHeight = 2,
    kDibInfoBitCount = 3,
    kDibInfoTopDown = 4,
    kDibInfoPalette = 5,
    kDibInfoPage = 6,
    kDibInfoPageCount = 7,
    kDibInfoHeaderBytes = 8,
    kDibInfoImageBytes = 9,
};

// How the rows were allocated (who frees them).
enum DibMemoryKind : int {
    kDibMemEmpty = -1,
    kDibMemLocal = 0,   // malloc block given as handle
    kDibMemGlobal = 1,  // malloc block given as handle
    kDibMemPool = 2,    // MemAlloc block (base/core/MemPool.h); bits is the block
};

// Encoder types of SaveGdiplus / SaveToMemory.
enum DibEncoder : int {
    kDibEncJpeg = 0,
    kDibEncPng = 1,
    kDibEncTiff = 2,
    kDibEncGif = 3,
};

// A metafile picture: mapping mode, extents, and the metafile's bytes (a
// plain WMF, a placeable WMF or an EMF). For MM_ANISOTROPIC the extents are
// in 0.01 mm.
struct MetafilePict {
    int32_t mm = 8;  // MM_ANISOTROPIC
    int32_t xExt = 0;
    int32_t yExt = 0;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

inline constexpr int kMaxTiffPages = 1000;

// Stores owner as the default owner window; always 0. Called once at start.
int ImagingStartup(DibOwnerWindow* owner);
// Forgets the default owner window. Called once at exit.
void ImagingShutdown();
DibOwnerWindow* ImagingDefaultOwner();

class CDibImage {
public:
    explicit CDibImage(DibOwnerWindow* owner = nullptr);
    ~CDibImage();
    CDibImage(const CDibImage&) = delete;
    CDibImage& operator=(const CDibImage&) = delete;

    void SetOwnerWindow(DibOwnerWindow* owner) { owner_ = owner; }
    DibOwnerWindow* GetOwnerWindow() const { return owner_; }

    // ---- the bitmap ----------------------------------------------------
    // Takes rows that the caller allocated. header is followed by its
    // palette (entries by depth). handle is the malloc block to free for
    // kinds 0 and 1; kind 2 rows are a MemAlloc block.
    void Attach(const BitmapInfoHeader* header, uint8_t* bits, void* handle, int kind);
    // 0 ok; 1 bad size (width or height below 1, a depth that gives no
    // stride, more than kDibMaxImageBytes); 2 no memory. New rows are zero.
    int Create(int width, int height, int bpp, int topDown, const RgbQuad* palette);
    void Free();
    // Takes other's bitmap (header, palette, rows) in place of this one's;
    // other becomes empty. The TIFF state and owners stay.
    void TakeBitmap(CDibImage& other);
    // Copies a packed bitmap (header, palette, rows) of size bytes.
    // 1 NULL, too short or bad header; 2 no memory; 0 ok.
    int AttachCopy(const void* packed, size_t size);
    // The query of the table of ids; other ids give 0. Id 5 gives the palette
    // address (or 0).
    intptr_t GetInfo(unsigned id) const;
    // -1 when empty. index -1: first slot equal to value, -1 when none;
    // 0..255: sets the slot, returns index; otherwise -1.
    int PaletteEntry(int index, uint32_t value);
    // The whole image unscaled at (x, y); nothing when empty.
    void Draw(QPainter* painter, int x, int y) const;
    // Fills (x, y, w, h) with copies of the image.
    void DrawTiled(QPainter* painter, int x, int y, int w, int h) const;
    // 0 converted or nothing to do (24 bits, 1 bit, other depths); 1 empty;
    // 2 no memory.
    int ToRgb24();
    void FillColor(ColorRef color);
    void ReplaceColor(ColorRef from, ColorRef to);
    void NormalizeMonochrome();
    // The object becomes the rectangle (x, y, w, h) of src (display
    // coordinates). 0 ok, 1/2 from Create, 99 a depth other than 24 or 8.
    int CopyRect(const CDibImage& src, int x, int y, int w, int h);
    // The same, but source pixels equal to key are left out. 99 also when
    // the object's depth differs from src's.
    int CopyRectTransparent(const CDibImage& src, int x, int y, int w, int h, ColorRef key);

    bool IsEmpty() const { return kind_ == kDibMemEmpty; }
    const BitmapInfoHeader* GetHeader() const { return &header_; }
    const RgbQuad* GetPalette() const { return palette_; }
    RgbQuad* GetPalette() { return palette_; }
    uint8_t* GetBits() { return bits_; }
    const uint8_t* GetBits() const { return bits_; }
    int GetMemoryKind() const { return kind_; }
    int Width() const { return header_.biWidth; }
    int Height() const { return header_.biHeight < 0 ? -header_.biHeight : header_.biHeight; }
    int BitCount() const { return header_.biBitCount; }
    bool IsTopDown() const { return topDown_ != 0; }
    int Stride() const { return static_cast<int>(DibStride(Width(), BitCount())); }
    // Memory row of display row y (y = 0 is the top row).
    uint8_t* DisplayRow(int y);
    const uint8_t* DisplayRow(int y) const;

    // ---- image files (DibFile.cpp) ----------------------------------------
    // By extension: ".TIF" LoadTiff; ".WMF" with a size LoadWmf, then
    // LoadGdiplus when that fails; anything else LoadGdiplus.
    int LoadFile(const char* path, int width, int height);
    // 1 open failed, 11 empty (or shorter than the scrambled header when the
    // file is treated as scrambled), 12 no memory, else LoadFromStream.
    int LoadTiff(const char* path);
    // The same for a TIFF file held in memory (the bytes are copied).
    int LoadTiffFromMemory(const uint8_t* data, size_t size);
    // 9 no TIFF open, 8 page outside 0 .. count - 1, else LoadFromStream.
    int SelectPage(int page);
    void CloseTiff();
    // The codec path: 1 file missing, 10 cannot be decoded, else as
    // FromGdiplusBitmap. The format is told from the content (BMP by our own
    // reader, TIFF by libtiff, metafiles at their own size by the player,
    // the rest by Qt's image readers).
    int LoadGdiplus(const char* path);
    // Decodes the first directory of the open TIFF file image. 10 cannot be
    // decoded (or no TIFF open), else 11 / 12 / 0 as FromGdiplusBitmap.
    int LoadFromStream();
    // Decodes an image file held in memory, as LoadGdiplus.
    int LoadFromMemory(const uint8_t* data, size_t size);
    // A decoded image into the object with the depth rules of the loader:
    // 1-bit stays 1-bit, indexed stays indexed (4 bits when indexedDepth is
    // 4), grey becomes 8-bit grey, alpha 32 bits, deep formats 32 bits on
    // white, everything else 24 bits; rows bottom-up. 11 bad size, 12 no
    // memory, 0 ok.
    int FromGdiplusBitmap(const QImage& image, int indexedDepth = 8);
    // 1 file missing, 2 not a plain Windows metafile, else RenderMetafile.
    int LoadWmf(const char* path, int width, int height);
    // 10 MM_ISOTROPIC, 11 bad size, 12 no memory, 13 not a metafile, 0 ok.
    int RenderMetafile(const MetafilePict* pict, int width, int height);

    // ---- clipboard (DibClipboard.cpp) -------------------------------------
    int Paste(int width, int height);
    // 2 no clipboard, 1 no image, 12 no memory, 11 bad size, 0 ok.
    int PasteDib();
    // 2 no clipboard, 1 no metafile, else RenderMetafile.
    int PasteMetafile(int width, int height);

    // ---- saving (DibFile.cpp) -------------------------------------------
    // 1 empty, 99 extension outside ".BMP .JPG .PNG .GIF .TIF", else the
    // writer's result. option: JPEG quality, or 1 = scrambled 1-bit TIFF.
    int SaveFile(const char* path, int option);
    // 1 empty, 10 file not created, 11 / 12 / 13 writing the file header, the
    // info header, the rows (or putting the file in place) failed. The old
    // file is replaced only once the new one is complete.
    int WriteBmp(const char* path);
    // 1 empty, 30 file not created, 31 a write failed, 31 + the coder's error
    // (33 no memory, 34 a row, 35 the end, 36 a side of 65536 pixels or more).
    int WriteTiffG4(const char* path, int scramble);
    // 1 empty, 20 the image cannot be taken, 21 no encoder, 22 encoding or
    // writing failed.
    int SaveGdiplus(const char* path, int quality, int type);
    // 1 empty, 99 type outside 0-3, else SaveGdiplusToMemory.
    int SaveToMemory(std::vector<uint8_t>* out, int type, int quality);
    // 20, 21, 22 as SaveGdiplus; 23 no memory; 0 with *out the encoded file.
    int SaveGdiplusToMemory(std::vector<uint8_t>* out, int quality, int type);

    int GetCurrentPage() const { return currentPage_; }
    int GetPageCount() const { return pageCount_; }
    bool IsTiffOpen() const { return tiffImage_ != nullptr; }

private:
    // Takes a malloc block holding a TIFF file (64 spare bytes behind it).
    int OpenTiffImage(uint8_t* image, size_t size);
    // Encodes into bytes: 0 ok, 20 / 21 / 22.
    int EncodeImage(std::vector<uint8_t>& out, int quality, int type) const;

    void* handle_ = nullptr;
    // TIFF state: the whole file (descrambled, bytes 4-7 pointing at the
    // current page's directory), its size and the directory offsets.
    uint8_t* tiffImage_ = nullptr;
    size_t tiffSize_ = 0;
    uint32_t pageOffsets_[kMaxTiffPages] = {};
    int currentPage_ = 0;
    int pageCount_ = 1;
    DibOwnerWindow* owner_ = nullptr;
    int kind_ = kDibMemEmpty;
    int topDown_ = 0;
    BitmapInfoHeader header_{};
    RgbQuad palette_[256] = {};
    uint8_t* bits_ = nullptr;
};

// The pixels of an image as a QImage for drawing and encoding (top row
// first, colours opaque, the fourth byte of 32-bit pixels ignored). A null
// QImage for an empty image or a depth Qt cannot show.
QImage DibToQImage(const CDibImage& image);

// Lets Qt's image readers decode pictures up to twice kDibMaxImageBytes
// (Qt's own default refuses a 48-megapixel photo); larger claims stay
// refused. Every decoder of outside pictures calls it first.
void RaiseQtAllocationLimit();

// Walks the directory chain of a little-endian TIFF file image: the offsets
// of at most 1000 directories go to offsets, and the count is returned (1
// with nothing stored for a file that does not start "II"). Every read stays
// inside size bytes; the walk stops at the first directory that does not.
int ListTiffPages(const uint8_t* file, size_t size, uint32_t* offsets);

// Whether an encoder exists for the type; *mimeType (when given) gets its
// MIME type. 1 found, 0 not.
int FindEncoderClsid(const char** mimeType, int type);

// Copies the clipboard's metafile to path. 2 no clipboard, 1 no metafile,
// 3 the copy failed, 0 ok.
int SaveClipboardMetafile(const char* path);
