// Pictures of collection items decoded through Qt's image I/O: BMP, GIF
// and JPEG files as pasted. WMF and EMF files are recognised and refused
// with kPictureMetafile; other formats with kPictureUnknownFormat.
#pragma once
#include <QImage>
#include <QRectF>

#include "collection/CollectionPicture.h"

class QPainter;

// The format of a picture file by its first bytes.
enum class PictureFormat { Unknown, Bmp, Gif, Jpeg, Wmf, Emf };
PictureFormat SniffPictureFormat(const unsigned char* bytes, size_t length);

class QtCollectionPicture : public CollectionPicture {
public:
    explicit QtCollectionPicture(QImage image);
    int WidthHimetric() const override { return widthHimetric_; }
    int HeightHimetric() const override { return heightHimetric_; }
    const QImage& Image() const { return image_; }
    // Draws the picture stretched into the rectangle.
    void Draw(QPainter& painter, const QRectF& target) const;

private:
    QImage image_;
    int widthHimetric_;
    int heightHimetric_;
};

class QtPictureDecoder : public PictureDecoder {
public:
    int Decode(CMemoryStream& stream, std::unique_ptr<CollectionPicture>& out) override;
};

// The decoder the collection programs share.
QtPictureDecoder& DefaultPictureDecoder();
