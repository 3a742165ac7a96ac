#include "collection/QtPicture.h"

#include <QByteArray>
#include <QPainter>
#include <cstring>

#include "collection/MemoryStream.h"

namespace {

// A bitmap picture's natural size: its pixels at the screen's 96 pixels per
// inch, in 0.01 mm.
int PixelsToHimetric(int pixels)
{
    return static_cast<int>((static_cast<int64_t>(pixels) * 2540 + 48) / 96);
}

uint32_t Le32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

PictureFormat SniffPictureFormat(const unsigned char* b, size_t n)
{
    if (!b) return PictureFormat::Unknown;
    if (n >= 2 && b[0] == 'B' && b[1] == 'M') return PictureFormat::Bmp;
    if (n >= 6 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0))
        return PictureFormat::Gif;
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return PictureFormat::Jpeg;
    // Placeable metafile key, or a plain metafile header (type 1 or 2,
    // header size 9 words).
    if (n >= 4 && Le32(b) == 0x9AC6CDD7u) return PictureFormat::Wmf;
    if (n >= 6 && (b[0] == 1 || b[0] == 2) && b[1] == 0 && b[2] == 9 && b[3] == 0 &&
        b[4] == 0 && (b[5] == 1 || b[5] == 3))
        return PictureFormat::Wmf;
    // Enhanced metafile: header record type 1, signature " EMF" at 40.
    if (n >= 44 && Le32(b) == 1 && std::memcmp(b + 40, " EMF", 4) == 0)
        return PictureFormat::Emf;
    return PictureFormat::Unknown;
}

QtCollectionPicture::QtCollectionPicture(QImage image)
    : image_(std::move(image)),
      widthHimetric_(PixelsToHimetric(image_.width())),
      heightHimetric_(PixelsToHimetric(image_.height()))
{
}

void QtCollectionPicture::Draw(QPainter& painter, const QRectF& target) const
{
    painter.drawImage(target, image_);
}

int QtPictureDecoder::Decode(CMemoryStream& stream, std::unique_ptr<CollectionPicture>& out)
{
    out.reset();
    // Read the whole stream, as the picture loader of the original platform
    // does with a size of 0.
    QByteArray bytes;
    uint64_t end = 0;
    const size_t start = stream.Position();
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
    case PictureFormat::Wmf:
    case PictureFormat::Emf: return kPictureMetafile;
    case PictureFormat::Unknown: return kPictureUnknownFormat;
    }
    QImage image;
    if (!image.loadFromData(bytes, format) || image.isNull()) return kPictureDamaged;
    out = std::make_unique<QtCollectionPicture>(std::move(image));
    return kPictureOk;
}

QtPictureDecoder& DefaultPictureDecoder()
{
    static QtPictureDecoder decoder;
    return decoder;
}
