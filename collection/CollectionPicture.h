// The decoded picture of a picture item and the decoder that makes it from
// the item's picture file. The model holds pictures only through these
// interfaces, so it needs no imaging library itself; the programs give it
// the Qt decoder (collection/QtPicture.h).
#pragma once
#include <memory>

class CMemoryStream;

// Results of a decode.
enum PictureDecodeCode : int {
    kPictureOk = 0,
    kPictureNoDecoder = 1,     // the model was given no decoder
    kPictureEmpty = 2,         // no bytes to decode
    kPictureUnknownFormat = 3, // not a BMP, GIF, JPEG, WMF or EMF file
    kPictureDamaged = 5,       // the format was known but the bytes did not decode
    kPictureNoStream = 6,      // the memory stream could not be made
};

class CollectionPicture {
public:
    virtual ~CollectionPicture() = default;
    // Natural size in HIMETRIC units (0.01 mm).
    virtual int WidthHimetric() const = 0;
    virtual int HeightHimetric() const = 0;
};

class PictureDecoder {
public:
    virtual ~PictureDecoder() = default;
    // Reads the whole stream from its current position and decodes it.
    // kPictureOk with *out set, or a code of PictureDecodeCode with *out
    // empty.
    virtual int Decode(CMemoryStream& stream, std::unique_ptr<CollectionPicture>& out) = 0;
};
