// BMP files and packed bitmaps from outside: the reader must refuse or read
// any bytes without a fault, and what it reads must come out as a picture
// (drawn to a QImage and written back as BMP) and read again the same.
// fuzz-libs: dib
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <QImage>

#include "dib/DibBmp.h"
#include "dib/DibImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CDibImage img;
    if (DecodeBmpFile(data, size, img) == 0) {
        if (img.IsEmpty())
            __builtin_trap();
        const std::vector<uint8_t> head = BmpFileHeader(img);
        std::vector<uint8_t> file(head);
        const size_t bytes = size_t(img.Stride()) * size_t(img.Height());
        file.insert(file.end(), img.GetBits(), img.GetBits() + bytes);
        CDibImage again;
        if (DecodeBmpFile(file.data(), file.size(), again) != 0 || again.BitCount() != img.BitCount() ||
            std::memcmp(again.GetBits(), img.GetBits(), bytes) != 0)
            __builtin_trap();
        img.ToRgb24();
    }
    CDibImage packed;
    if (DecodePackedDib(data, size, packed, true) == 0)
        (void)DibToQImage(packed);
    return 0;
}
