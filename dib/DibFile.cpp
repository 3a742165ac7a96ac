// Image files of CDibImage: loading by extension and by content, the TIFF
// page state, the metafile renderer, and the writers. Every file is read
// and written through platform/fs; a file is replaced by writing
// name + "_$$$" and renaming it into place, so a failed save never leaves a
// half-written file where the old one was.
#include "dib/DibImage.h"

#include "base/core/MemPool.h"
#include "base/core/Scramble.h"
#include "dib/DibBmp.h"
#include "dib/DibGif.h"
#include "dib/DibMetafile.h"
#include "dib/DibTiff.h"
#include "dib/G4Encoder.h"
#include "platform/fs/Fs.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

namespace {

// The headroom of 64 bytes is what the TIFF paths add behind the file, so size plus padding still
// fits a signed 32-bit integer.
constexpr int64_t kMaxFileBytes = int64_t(INT32_MAX) - 64;

// These are the Shift-JIS lead byte ranges. The parameter must be unsigned, because a plain signed
// char would compare as negative.
bool IsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The extension (from the last '.' of the file name, the dot included),
// upper-cased, at most its first four bytes. Double-byte characters are
// stepped over whole, so a trail byte 0x5C is not a separator.
std::string Extension4(const char* path)
{
    if (!path)
        return std::string();
    size_t nameStart = 0, i = 0;
    while (path[i]) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        // The check for a following byte keeps a lead byte at the very end of the path from
        // carrying the scan past the terminating zero.
        if (IsLead(c) && path[i + 1]) {
            i += 2;
            continue;
        }
        if (c == '/' || c == '\\')
            nameStart = i + 1;
        ++i;
    }
    size_t dot = std::string::npos;
    // The second pass starts at the file name, so a dot in a folder name is not taken: "a.b/c" has
    // no extension. The last dot wins, so "x.tar.tif" gives ".TIF".
    for (i = nameStart; path[i];) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (IsLead(c) && path[i + 1]) {
            i += 2;
            continue;
        }
        if (c == '.')
            dot = i;
        ++i;
    }
    if (dot == std::string::npos)
        return std::string();
    std::string ext(path + dot);
    for (char& ch : ext)
        if (ch >= 'a' && ch <= 'z')
            ch = char(ch - 'a' + 'A');
    // Cutting to four bytes makes ".tiff" compare equal to ".TIF", while ".jpeg" becomes ".JPE"
    // and does not match ".JPG".
    return ext.substr(0, 4);
}

// Reads a whole file into a malloc block with extra bytes behind it.
// 0 ok, 1 cannot be opened, 11 empty, 12 no memory (or too large).
int ReadWhole(const char* path, uint8_t** data, size_t* size, size_t extra)
{
    *data = nullptr;
    *size = 0;
    pfs::File f;
    if (!path || !f.open(path, pfs::OpenMode::Read))
        return 1;
    const int64_t n = f.size();
    if (n < 0)
        return 1;
    if (n == 0)
        return 11;
    if (n > kMaxFileBytes)
        return 12;
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(size_t(n) + extra));
    if (!buf)
        return 12;
    // The bytes behind the data are zeroed here, since the read fills only the first n. On success
    // the caller owns the block and releases it with free.
    std::memset(buf + n, 0, extra);
    const int64_t got = f.read(buf, size_t(n));
    // A short read counts as a file that cannot be opened, so no caller sees a partly filled
    // buffer.
    if (got != n) {
        std::free(buf);
        return 1;
    }
    *data = buf;
    *size = size_t(n);
    return 0;
}

// Writes pieces into path + "_$$$", then renames it over path. Returns 0,
// or the 1-based index of the step that failed: 1 the file could not be
// created, 2.. the piece that could not be written (the last value also
// for a failed close or rename). The temporary file is removed on failure.
struct Piece {
    const void* data;
    size_t size;
};

int ReplaceFile(const char* path, const Piece* pieces, int count)
{
    const std::string temp = std::string(path) + "_$$$";
    pfs::File f;
    if (!f.open(temp.c_str(), pfs::OpenMode::CreateTruncate))
        return 1;
    for (int i = 0; i < count; ++i) {
        // Empty pieces are skipped but still counted, so the returned index names the same piece
        // whatever the sizes are.
        if (pieces[i].size > 0 && !f.write(pieces[i].data, pieces[i].size)) {
            f.close();
            pfs::removeFile(temp.c_str());
            return 2 + i;
        }
    }
    // The file has to be closed before the rename, because buffered data may only fail to reach
    // the disk at the close. If the close fails, the rename is not tried and the old file stays.
    // With three pieces, a failure here returns 4, the same as for the third piece.
    if (!f.close() || !pfs::rename(temp.c_str(), path)) {
        pfs::removeFile(temp.c_str());
        return 1 + count;
    }
    return 0;
}

// Low 16 bits of a monotonic millisecond clock, wrapping about every 65.5 seconds. WriteTiffG4
// stores the value in the file, so it needs to vary, not to be unique.
uint16_t TickCount16()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    return uint16_t(ms & 0xFFFF);
}

// PNG files of 4 bits a palette entry keep that depth.
int PngIndexedDepth(const uint8_t* d, size_t size)
{
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // In a PNG the IHDR chunk follows the 8-byte signature: its name is at offset 12, the bit
    // depth at 24 and the colour type at 25, where 3 means palette. Hence at least 26 bytes are
    // needed. Palette files of 1 or 2 bits report 8 here.
    if (size >= 26 && std::memcmp(d, sig, 8) == 0 && std::memcmp(d + 12, "IHDR", 4) == 0 && d[25] == 3 && d[24] == 4)
        return 4;
    return 8;
}

bool IsGif(const uint8_t* d, size_t size)
{
    // Thirteen bytes are the 6-byte signature and the 7-byte screen descriptor, so GifAsIndexed
    // can read the flags at offset 10 and start its walk at 13.
    return size >= 13 && std::memcmp(d, "GIF8", 4) == 0;
}

// Qt decodes GIF frames to 32 bits; the loader keeps them 8-bit with the
// colour table of the first frame (its local one, else the global one) and
// the transparent entry's fourth byte 0. Null when the file's tables cannot
// be found.
QImage GifAsIndexed(const QImage& decoded, const uint8_t* d, size_t size)
{
    if (decoded.isNull() || !IsGif(d, size))
        return QImage();
    std::vector<QRgb> table;
    auto readTable = [&](size_t at, int entries) {
        // The whole table is checked against the file before the old one is cleared, so a table
        // cut short leaves the previous entries alone and makes the caller give up.
        if (at + size_t(entries) * 3 > size)
            return false;
        table.clear();
        for (int i = 0; i < entries; ++i)
            table.push_back(qRgb(d[at + 3 * i], d[at + 3 * i + 1], d[at + 3 * i + 2]));
        return true;
    };
    size_t at = 13;
    const uint8_t flags = d[10];
    // The top bit says a global table follows and the low three bits give its size. Flags 0x87
    // mean 2 << 7 = 256 entries, 768 bytes, so the blocks start at 13 + 768 = 781.
    if (flags & 0x80) {
        if (!readTable(at, 2 << (flags & 7)))
            return QImage();
        at += size_t(3) * (2u << (flags & 7));
    }
    int transparent = -1;
    while (at < size) {
        const uint8_t kind = d[at];
        if (kind == 0x21) {  // extension: label, sub-blocks
            if (at + 2 > size)
                return QImage();
            const uint8_t label = d[at + 1];
            size_t p = at + 2;
            // Label 0xF9 is the graphic control extension. Its block holds a length, then flags
            // whose lowest bit announces transparency, a two-byte delay and the transparent index,
            // which is why the index sits at p + 4.
            if (label == 0xF9 && p + 5 <= size && d[p] >= 4 && (d[p + 1] & 1))
                transparent = d[p + 4];
            // Each sub-block is a length byte and that many bytes, and a zero length ends the
            // chain. A chain that runs off the end leaves p at or past size, which also ends the
            // outer loop.
            while (p < size && d[p] != 0)
                p += size_t(d[p]) + 1;
            at = p + 1;
        } else if (kind == 0x2C) {  // the first image
            if (at + 10 > size)
                return QImage();
            const uint8_t f = d[at + 9];
            // A local table replaces the global one, because readTable clears before it fills. The
            // walk stops at this image, so tables of later frames have no effect.
            if ((f & 0x80) && !readTable(at + 10, 2 << (f & 7)))
                return QImage();
            break;
        } else {
            return QImage();
        }
    }
    if (table.empty() || table.size() > 256)
        return QImage();
    QList<QRgb> match(table.begin(), table.end());
    if (transparent >= 0 && transparent < match.size())
        match[transparent] = 0;  // transparent pixels decode as 0x00000000
    // The colours are mapped back to table indices without dithering, so that pixels equal to an
    // entry get an entry of that colour and not a pattern of neighbours. When a table holds the
    // same colour twice, the index may differ from the one in the file.
    QImage idx = decoded.convertToFormat(QImage::Format_Indexed8, match, Qt::ThresholdDither | Qt::AvoidDither);
    if (idx.isNull())
        return QImage();
    QList<QRgb> stored(table.begin(), table.end());
    if (transparent >= 0 && transparent < stored.size())
        stored[transparent] &= 0x00FFFFFF;
    // Only the table is exchanged here; the indices stay. Matching needed the transparent entry as
    // zero, but the image returned keeps that entry's real colour under a zero fourth byte.
    idx.setColorTable(stored);
    return idx;
}

// A missing window or a resolution that is not positive gives 96, so the size calculations never
// multiply by zero or a negative value.
int DpiOf(const DibOwnerWindow* w, bool y)
{
    if (!w)
        return 96;
    const int d = y ? w->LogicalDpiY() : w->LogicalDpiX();
    return d > 0 ? d : 96;
}

}  // namespace

// The limit belongs to the whole process and Qt counts it in megabytes, hence the shift by 20. It
// has to be raised before the first read through QImageReader.
void RaiseQtAllocationLimit()
{
    static bool done = false;
    if (!done) {
        // Qt's default refuses pictures above 256 MB of decoded pixels; the
        // bitmap cap is the limit here.
        QImageReader::setAllocationLimit(int(kDibMaxImageBytes >> 20) * 2);
        done = true;
    }
}

// ---- loading ------------------------------------------------------------

int CDibImage::LoadFile(const char* path, int width, int height)
{
    // Drops the pages of an earlier TIFF first, so that SelectPage cannot switch back to a file
    // that is no longer loaded. The page state then describes a single page until OpenTiffImage
    // sets it anew.
    CloseTiff();
    currentPage_ = 0;
    pageCount_ = 1;
    const std::string ext = Extension4(path);
    if (ext == ".TIF")
        return LoadTiff(path);
    // The requested size is used only for this extension and only when both sides are given. If
    // the file turns out not to be a WMF or cannot be drawn, it is loaded by content, and a
    // metafile then gets its natural size.
    if (ext == ".WMF" && width != 0 && height != 0) {
        if (LoadWmf(path, width, height) == 0)
            return 0;
        return LoadGdiplus(path);
    }
    return LoadGdiplus(path);
}

int CDibImage::LoadTiff(const char* path)
{
    CloseTiff();
    uint8_t* image = nullptr;
    size_t size = 0;
    const int r = ReadWhole(path, &image, &size, 64);
    if (r != 0)
        return r;
    // The buffer passes to OpenTiffImage, which frees it or keeps it for page changes, so it must
    // not be freed here.
    return OpenTiffImage(image, size);
}

int CDibImage::LoadTiffFromMemory(const uint8_t* data, size_t size)
{
    CloseTiff();
    if (!data || size == 0)
        return 11;
    if (size > size_t(kMaxFileBytes))
        return 12;
    uint8_t* image = static_cast<uint8_t*>(std::malloc(size + 64));
    if (!image)
        return 12;
    std::memcpy(image, data, size);
    std::memset(image + size, 0, 64);
    return OpenTiffImage(image, size);
}

// Takes over a malloc block that has padding behind size. Callers run CloseTiff first, because the
// pointer held is overwritten without being freed.
int CDibImage::OpenTiffImage(uint8_t* image, size_t size)
{
    if (size < 2 || image[0] != 'I' || image[1] != 'I') {
        // Every file not starting "II" is taken as scrambled; one shorter
        // than the scrambled header cannot be one.
        if (size < kG4HeaderBytes) {
            std::free(image);
            return 11;
        }
        // The first four bytes of a scrambled file carry seed and start value, low byte first, as
        // WriteTiffG4 stores them: 0x34 0x12 reads as 0x1234.
        const uint16_t seed = uint16_t(image[0] | (image[1] << 8));
        const uint16_t start = uint16_t(image[2] | (image[3] << 8));
        // The same call with the same two values scrambles on saving and restores here. Only the
        // data behind the header is touched; header bytes from 4 on are stored in the clear.
        ScrambleBuffer(image + kG4HeaderBytes, int32_t(size - kG4HeaderBytes), seed, start);
        // Puts back the little-endian TIFF mark and the number 42 over seed and start, so the page
        // lister and decoder see an ordinary TIFF.
        image[0] = 'I';
        image[1] = 'I';
        image[2] = 42;
        image[3] = 0;
    }
    // The image is held before the first page is decoded, so the file stays open even if that page
    // fails and another can still be selected.
    tiffImage_ = image;
    tiffSize_ = size;
    std::memset(pageOffsets_, 0, sizeof pageOffsets_);
    pageCount_ = ListTiffPages(image, size, pageOffsets_);
    currentPage_ = 0;
    return LoadFromStream();
}

int CDibImage::SelectPage(int page)
{
    if (!tiffImage_)
        return 9;
    if (page < 0 || page >= pageCount_)
        return 8;
    // Bytes 4 to 7 of a TIFF hold the offset of its first directory. Writing the wanted page's
    // offset there makes the decoder take that page as the first one. An offset of 0x00012A08 is
    // stored as 08 2A 01 00. The list in pageOffsets_ was made on opening, so going back to an
    // earlier page still works.
    if (tiffSize_ >= 8) {
        const uint32_t off = pageOffsets_[page];
        tiffImage_[4] = uint8_t(off);
        tiffImage_[5] = uint8_t(off >> 8);
        tiffImage_[6] = uint8_t(off >> 16);
        tiffImage_[7] = uint8_t(off >> 24);
    }
    currentPage_ = page;
    return LoadFromStream();
}

void CDibImage::CloseTiff()
{
    // Clearing the pointer makes repeated calls harmless, since free accepts null. Page count and
    // current page are left as they are.
    std::free(tiffImage_);
    tiffImage_ = nullptr;
    tiffSize_ = 0;
}

int CDibImage::LoadFromStream()
{
    if (!tiffImage_)
        return 10;
    return DecodeTiffPage(tiffImage_, tiffSize_, *this);
}

int CDibImage::LoadGdiplus(const char* path)
{
    if (!path || !pfs::isFile(path))
        return 1;
    uint8_t* data = nullptr;
    size_t size = 0;
    const int r = ReadWhole(path, &data, &size, 0);
    if (r == 1)
        return 1;
    // An empty file is reported as unreadable (10) here, while LoadTiff passes the 11 from
    // ReadWhole on.
    if (r != 0)
        return r == 12 ? 12 : 10;
    const int result = LoadFromMemory(data, size);
    // The file bytes end here, so no decoder called by LoadFromMemory may leave the image pointing
    // into them.
    std::free(data);
    return result;
}

int CDibImage::LoadFromMemory(const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return 10;
    // The content decides, not the name. The program's own readers come first and Qt gets what
    // they do not recognise. A TIFF that arrives here is decoded without being held, so SelectPage
    // has no file to work on afterwards.
    if (LooksLikeBmp(data, size))
        return DecodeBmpFile(data, size, *this);
    if (LooksLikeTiff(data, size))
        return DecodeTiffPage(data, size, *this);
    if (DetectMetafile(data, size) != kMetaNone) {
        int w = 0, h = 0;
        if (!MetafileNaturalSize(data, size, DpiOf(owner_, false), DpiOf(owner_, true), &w, &h))
            return 10;
        MetafilePict pict;
        pict.mm = kMmAnisotropic;
        pict.data = data;
        pict.size = size;
        const int r = RenderMetafile(&pict, w, h);
        return r == 13 ? 10 : r;
    }
    RaiseQtAllocationLimit();
    // The array only refers to the caller's bytes, so they have to stay valid until the reader is
    // done.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return 10;
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    const QSize s = reader.size();
    // The size in the header is checked at 4 bytes a pixel before decoding, so a small file that
    // claims huge dimensions is refused without allocating its pixels. Formats that do not report
    // a size in advance pass on to the read.
    if (s.isValid() && int64_t(s.width()) * int64_t(s.height()) * 4 > kDibMaxImageBytes)
        return 11;
    const QImage img = reader.read();
    if (img.isNull())
        return 10;
    if (IsGif(data, size)) {
        const QImage idx = GifAsIndexed(img, data, size);
        if (!idx.isNull())
            return FromGdiplusBitmap(idx);
    }
    // Also reached by a GIF whose tables could not be used; it is then stored in the form Qt
    // decoded.
    return FromGdiplusBitmap(img, PngIndexedDepth(data, size));
}

int CDibImage::LoadWmf(const char* path, int width, int height)
{
    if (!path || !pfs::isFile(path))
        return 1;
    uint8_t* data = nullptr;
    size_t size = 0;
    if (ReadWhole(path, &data, &size, 0) != 0)
        return 2;
    if (DetectMetafile(data, size) != kMetaWmf) {
        std::free(data);
        return 2;
    }
    MetafilePict pict;
    pict.mm = kMmAnisotropic;
    pict.xExt = width;
    pict.yExt = height;
    pict.data = data;
    pict.size = size;
    const int r = RenderMetafile(&pict, width, height);
    std::free(data);
    return r;
}

int CDibImage::RenderMetafile(const MetafilePict* pict, int width, int height)
{
    if (!pict || !pict->data || DetectMetafile(pict->data, pict->size) == kMetaNone)
        return 13;
    if (pict->mm == kMmIsotropic)
        return 10;
    const int dpiX = DpiOf(owner_, false), dpiY = DpiOf(owner_, true);
    int64_t w = width, h = height;
    // Anisotropic extents are in hundredths of a millimetre, 2540 to the inch: an extent of 2540
    // at 96 dpi gives 96 pixels. In the other modes the extent is taken as pixels. The 64-bit
    // product keeps large extents from overflowing before the range check.
    if (w == 0)
        w = pict->mm == kMmAnisotropic ? int64_t(pict->xExt) * dpiX / 2540 : pict->xExt;
    if (h == 0)
        h = pict->mm == kMmAnisotropic ? int64_t(pict->yExt) * dpiY / 2540 : pict->yExt;
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX)
        return 11;
    // Everything is built in a temporary image and handed over at the end, so the current picture
    // survives each failure on the way.
    CDibImage tmp(owner_);
    const int r = tmp.Create(int(w), int(h), 24, 0, nullptr);
    if (r)
        return r == 1 ? 11 : 12;
    QImage canvas(int(w), int(h), QImage::Format_RGB32);
    if (canvas.isNull())
        return 12;
    canvas.fill(Qt::white);
    {
        // The painter lives in its own block because drawing must be finished, and the painter
        // detached, before the canvas rows are read.
        QPainter painter(&canvas);
        PlayMetafile(painter, pict->data, pict->size, pict->mm, int(w), int(h), dpiX, dpiY);
    }
    for (int y = 0; y < int(h); ++y) {
        const QRgb* s = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        // The canvas runs top-down and the bitmap bottom-up, so with a height of 3 canvas row 0
        // goes to bitmap row 2. The 64-bit factor keeps the offset from overflowing in tall
        // pictures.
        uint8_t* d = tmp.GetBits() + int64_t(h - 1 - y) * tmp.Stride();
        for (int x = 0; x < int(w); ++x, d += 3) {
            d[0] = uint8_t(qBlue(s[x]));
            d[1] = uint8_t(qGreen(s[x]));
            d[2] = uint8_t(qRed(s[x]));
        }
    }
    TakeBitmap(tmp);
    return 0;
}

// ---- saving -------------------------------------------------------------

int CDibImage::SaveFile(const char* path, int option)
{
    if (IsEmpty())
        return 1;
    const std::string ext = Extension4(path);
    if (ext == ".BMP")
        return WriteBmp(path);
    if (ext == ".JPG")
        return SaveGdiplus(path, option, kDibEncJpeg);
    if (ext == ".PNG")
        return SaveGdiplus(path, option, kDibEncPng);
    if (ext == ".GIF")
        return SaveGdiplus(path, option, kDibEncGif);
    // The option means different things by format: for a 1-bit TIFF the value 1 asks for
    // scrambling, for JPEG it is the quality, and the PNG, GIF and other TIFF encoders do not use
    // it.
    if (ext == ".TIF")
        return BitCount() == 1 ? WriteTiffG4(path, option) : SaveGdiplus(path, option, kDibEncTiff);
    return 99;
}

int CDibImage::WriteBmp(const char* path)
{
    if (IsEmpty())
        return 1;
    if (!path)
        return 10;
    const std::vector<uint8_t> head = BmpFileHeader(*this);
    // Header and palette come as one buffer but are written as two pieces, so that the result can
    // tell which part failed. The rows go out straight from the image, in the order held.
    const Piece pieces[3] = {{head.data(), 14},
                             {head.data() + 14, head.size() - 14},
                             {bits_, size_t(int64_t(Stride()) * Height())}};
    // Maps the failed step to a code: creating the file 10, the file header 11, header and palette
    // 12, and the rows, the close or the rename 13.
    switch (ReplaceFile(path, pieces, 3)) {
    case 0: return 0;
    case 1: return 10;
    case 2: return 11;
    case 3: return 12;
    default: return 13;
    }
}

int CDibImage::WriteTiffG4(const char* path, int scramble)
{
    if (IsEmpty())
        return 1;
    if (BitCount() != 1)
        return 31 + kG4BadSize;
    const int w = Width(), h = Height(), stride = Stride();
    // Colour 0 dark: the coder gets the bits inverted, so that 0 bits are
    // white as the file's photometric interpretation says. The image held
    // is not changed.
    uint8_t* inverted = nullptr;
    const uint8_t* rows = bits_;
    // Only the blue byte of entry 0 is looked at to call it dark. The limits also keep the 32-bit
    // cast in range: 65535 pixels take 8192 bytes a row, and 65535 such rows are 536,862,720
    // bytes.
    if (palette_[0].rgbBlue == 0 && w <= 65535 && h <= 65535) {
        const int64_t bytes = int64_t(stride) * h;
        inverted = MemAlloc(static_cast<int32_t>(bytes));
        if (!inverted)
            return 31 + kG4NoMemory;
        for (int64_t i = 0; i < bytes; ++i)
            inverted[i] = uint8_t(~bits_[i]);
        rows = inverted;
    }
    uint8_t* data = nullptr;
    int32_t n = 0;
    const int e = EncodeG4(rows, w, stride, h, topDown_, &data, &n);
    MemFree(inverted);
    if (e != kG4Ok)
        return 31 + e;

    uint8_t header[kG4HeaderBytes];
    BuildG4TiffHeader(header, uint32_t(w), uint32_t(h), uint32_t(n));
    // Seed and start replace the first four header bytes and the coded data is scrambled in place,
    // which OpenTiffImage undoes on loading.
    if (scramble == 1) {
        const uint16_t seed = uint16_t(ScrambleSeedToday());
        const uint16_t start = TickCount16();
        header[0] = uint8_t(seed);
        header[1] = uint8_t(seed >> 8);
        header[2] = uint8_t(start);
        header[3] = uint8_t(start >> 8);
        ScrambleBuffer(data, n, seed, start);
    }
    const Piece pieces[2] = {{header, kG4HeaderBytes}, {data, size_t(n)}};
    const int r = path ? ReplaceFile(path, pieces, 2) : 1;
    // The coded data belongs to the encoder, so it may be released only after the file has been
    // written.
    ReleaseG4Buffer();
    if (r == 1)
        return 30;
    return r == 0 ? 0 : 31;
}

int FindEncoderClsid(const char** mimeType, int type)
{
    static const char* const kMime[4] = {"image/jpeg", "image/png", "image/tiff", "image/gif"};
    if (type < 0 || type > 3)
        return 0;
    // The type is used directly as an index, so the order of kMime has to follow the encoder
    // constants. The name is set even when the function then returns 0 because Qt has no writer
    // for the format.
    if (mimeType)
        *mimeType = kMime[type];
    if (type == kDibEncTiff || type == kDibEncGif)
        return 1;  // libtiff and giflib are linked in
    const QList<QByteArray> formats = QImageWriter::supportedImageFormats();
    return formats.contains(type == kDibEncJpeg ? QByteArray("jpeg") : QByteArray("png")) ? 1 : 0;
}

int CDibImage::EncodeImage(std::vector<uint8_t>& out, int quality, int type) const
{
    out.clear();
    if (!FindEncoderClsid(nullptr, type))
        return 21;
    if (type == kDibEncTiff)
        return EncodeTiff(*this, out);
    if (type == kDibEncGif)
        return EncodeGif(*this, out);
    QImage img = DibToQImage(*this);
    if (img.isNull())
        return 20;
    // JPEG has neither palette nor alpha, so other layouts are turned into plain 32-bit colour
    // before writing.
    if (type == kDibEncJpeg && img.format() != QImage::Format_RGB32)
        img = img.convertToFormat(QImage::Format_RGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return 22;
    QImageWriter writer(&buffer, type == kDibEncJpeg ? "jpeg" : "png");
    if (type == kDibEncJpeg)
        writer.setQuality(std::max(0, std::min(100, quality)));
    if (!writer.write(img))
        return 22;
    out.assign(reinterpret_cast<const uint8_t*>(bytes.constData()),
               reinterpret_cast<const uint8_t*>(bytes.constData()) + bytes.size());
    return 0;
}

int CDibImage::SaveGdiplus(const char* path, int quality, int type)
{
    if (IsEmpty())
        return 1;
    std::vector<uint8_t> bytes;
    int r;
    try {
        // The picture is encoded completely in memory before any file is touched, so an encoder
        // error cannot disturb an existing file.
        r = EncodeImage(bytes, quality, type);
    } catch (const std::bad_alloc&) {
        return 22;
    }
    if (r != 0)
        return r;
    if (!path)
        return 22;
    const Piece piece{bytes.data(), bytes.size()};
    return ReplaceFile(path, &piece, 1) == 0 ? 0 : 22;
}

int CDibImage::SaveToMemory(std::vector<uint8_t>* out, int type, int quality)
{
    if (IsEmpty())
        return 1;
    if (type < 0 || type > 3)
        return 99;
    // Type and quality change places between these two methods; both are int, so the compiler
    // would not notice a mix-up.
    return SaveGdiplusToMemory(out, quality, type);
}

int CDibImage::SaveGdiplusToMemory(std::vector<uint8_t>* out, int quality, int type)
{
    if (IsEmpty())
        return 1;
    if (!out)
        return 23;
    out->clear();
    try {
        return EncodeImage(*out, quality, type);
    } catch (const std::bad_alloc&) {
        // An allocation can fail while the vector is partly filled, so it is emptied to keep the
        // caller from taking a fragment for a picture.
        out->clear();
        return 23;
    }
}
