/*
 * Turns the bytes of one picture file into an object that can draw itself. The decoder reads the
 * stream from its current position to the end and chooses by the first bytes, not by a file name:
 * bitmaps are decoded at once into a QImage, while metafiles are kept as bytes and replayed on
 * each Draw. Both kinds carry a natural size in 0.01 mm.
 */
#include "collection/QtPicture.h"

#include <QByteArray>
#include <QPainter>
#include <cstring>

#include "collection/MemoryStream.h"
#include "dib/DibImage.h"
#include "dib/DibMetafile.h"
#include "platform/print/PagePicture.h"

namespace {

// A bitmap picture's natural size: its pixels at the screen's 96 pixels per
// inch, in 0.01 mm.
int PixelsToHimetric(int pixels)
{
    // Adding 48, half the divisor, rounds to nearest: 96 pixels give 2540 and 100 give 2646, where
    // plain division would give 2645. The product is formed in 64 bits so that it cannot overflow.
    return static_cast<int>((static_cast<int64_t>(pixels) * 2540 + 48) / 96);
}

}  // namespace

// Each signature is compared after a length test, so a short buffer falls through to the next
// check.
PictureFormat SniffPictureFormat(const unsigned char* b, size_t n)
{
    if (!b) return PictureFormat::Unknown;
    if (n >= 2 && b[0] == 'B' && b[1] == 'M') return PictureFormat::Bmp;
    if (n >= 6 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0))
        return PictureFormat::Gif;
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return PictureFormat::Jpeg;
    if (DetectMetafile(b, n) != kMetaNone) return PictureFormat::Metafile;
    return PictureFormat::Unknown;
}

// The sizes are taken from the member image_, since the parameter has been moved from by then;
// this relies on image_ being declared before them.
QtCollectionPicture::QtCollectionPicture(QImage image, QByteArray jpeg)
    : image_(std::move(image)),
      jpeg_(std::move(jpeg)),
      widthHimetric_(PixelsToHimetric(image_.width())),
      heightHimetric_(PixelsToHimetric(image_.height()))
{
}

QtCollectionPicture::QtCollectionPicture(QByteArray metafile, int widthHimetric,
                                         int heightHimetric)
    : metafile_(std::move(metafile)),
      widthHimetric_(widthHimetric),
      heightHimetric_(heightHimetric)
{
}

void QtCollectionPicture::Draw(QPainter& painter, const QRectF& target) const
{
    if (!IsMetafile()) {
        // On a PagePicture the original JPEG bytes go along with the decoded image; any other
        // device gets the pixels.
        auto* page = dynamic_cast<printq::PagePicture*>(painter.device());
        if (page && !jpeg_.isEmpty())
            page->drawJpegImage(painter, target, image_, jpeg_);
        else
            painter.drawImage(target, image_);
        return;
    }
    // The player takes whole pixels: a side of 300.4 becomes 300, and one under 0.5 becomes 0,
    // which draws nothing.
    const int w = static_cast<int>(target.width() + 0.5);
    const int h = static_cast<int>(target.height() + 0.5);
    if (w <= 0 || h <= 0) return;
    const QPaintDevice* device = painter.device();
    const int dpiX = device ? device->logicalDpiX() : 96;
    const int dpiY = device ? device->logicalDpiY() : 96;
    painter.save();
    painter.translate(target.topLeft());
    // Intersecting keeps a clip the caller has set; restore() undoes both the shift and this clip.
    painter.setClipRect(QRectF(0, 0, w, h), Qt::IntersectClip);
    PlayMetafile(painter, reinterpret_cast<const uint8_t*>(metafile_.constData()),
                 static_cast<size_t>(metafile_.size()), kMmAnisotropic, w, h, dpiX, dpiY);
    painter.restore();
}

int QtPictureDecoder::Decode(CMemoryStream& stream, std::unique_ptr<CollectionPicture>& out)
{
    out.reset();
    // The stream holds the complete bytes of one picture file, as the item
    // stores them: read from the current position to its end.
    QByteArray bytes;
    uint64_t end = 0;
    const size_t start = stream.Position();
    // Seeking to the end finds the length; the position must then go back, or the read below would
    // start at the end.
    if (stream.Seek(0, kSeekEnd, &end) != kStreamOk) return kPictureDamaged;
    stream.Seek(static_cast<int64_t>(start), kSeekSet, nullptr);
    if (end <= start) return kPictureEmpty;
    const uint64_t length = end - start;
    if (length > static_cast<uint64_t>(INT32_MAX)) return kPictureDamaged;
    bytes.resize(static_cast<qsizetype>(length));
    uint32_t got = 0;
    if (stream.Read(bytes.data(), static_cast<uint32_t>(length), &got) != kStreamOk ||
        got != length)
        return kPictureDamaged;

    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const char* format = nullptr;
    switch (SniffPictureFormat(b, static_cast<size_t>(bytes.size()))) {
    case PictureFormat::Bmp: format = "BMP"; break;
    case PictureFormat::Gif: format = "GIF"; break;
    case PictureFormat::Jpeg: format = "JPEG"; break;
    case PictureFormat::Metafile: {
        int w = 0, h = 0;
        if (!MetafileNaturalSize(b, static_cast<size_t>(bytes.size()), 96, 96, &w, &h))
            return kPictureDamaged;
        out = std::make_unique<QtCollectionPicture>(std::move(bytes), PixelsToHimetric(w),
                                                    PixelsToHimetric(h));
        return kPictureOk;
    }
    case PictureFormat::Unknown: return kPictureUnknownFormat;
    }
    RaiseQtAllocationLimit();
    QImage image;
    if (!image.loadFromData(bytes, format) || image.isNull()) return kPictureDamaged;
    const bool jpeg = std::strcmp(format, "JPEG") == 0;
    // Only a JPEG keeps its file bytes; for BMP and GIF the empty array makes Draw paint the
    // image.
    out = std::make_unique<QtCollectionPicture>(std::move(image), jpeg ? std::move(bytes) : QByteArray());
    return kPictureOk;
}

QtPictureDecoder& DefaultPictureDecoder()
{
    static QtPictureDecoder decoder;
    return decoder;
}
