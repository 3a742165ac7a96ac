// Pictures of collection items decoded through Qt's image I/O (BMP, GIF and
// JPEG files as pasted) and Windows metafiles (WMF, placeable WMF, EMF)
// replayed by the bounded metafile player of dib/DibMetafile.h. Other
// formats are refused with kPictureUnknownFormat.
#pragma once
#include <QByteArray>
#include <QImage>
#include <QRectF>

#include "collection/CollectionPicture.h"

class QPainter;

// The format of a picture file by its first bytes.
enum class PictureFormat { Unknown, Bmp, Gif, Jpeg, Metafile };
PictureFormat SniffPictureFormat(const unsigned char* bytes, size_t length);

class QtCollectionPicture : public CollectionPicture {
public:
    // A bitmap picture: its natural size is its pixels at 96 per inch.
    // jpeg, when given, is the JPEG file it was decoded from: a printed
    // page keeps the file itself.
    explicit QtCollectionPicture(QImage image, QByteArray jpeg = QByteArray());
    // A metafile (its bytes) with its natural size in HIMETRIC.
    QtCollectionPicture(QByteArray metafile, int widthHimetric, int heightHimetric);

    int WidthHimetric() const override { return widthHimetric_; }
    int HeightHimetric() const override { return heightHimetric_; }
    bool IsMetafile() const { return !metafile_.isEmpty(); }
    // The bitmap (null for a metafile).
    const QImage& Image() const { return image_; }
    // Draws the picture stretched into the rectangle.
    void Draw(QPainter& painter, const QRectF& target) const;

private:
    QImage image_;
    QByteArray jpeg_;
    QByteArray metafile_;
    int widthHimetric_;
    int heightHimetric_;
};

class QtPictureDecoder : public PictureDecoder {
public:
    int Decode(CMemoryStream& stream, std::unique_ptr<CollectionPicture>& out) override;
};

// The decoder the collection programs share.
QtPictureDecoder& DefaultPictureDecoder();
