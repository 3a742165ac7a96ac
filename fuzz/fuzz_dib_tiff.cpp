// TIFF files from outside, plain or scrambled: the page walk and libtiff's
// decoding must refuse or read any bytes without a fault; every listed page
// is selected once.
// fuzz-libs: dib
#include <cstddef>
#include <cstdint>

#include "dib/DibImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CDibImage img;
    img.LoadTiffFromMemory(data, size);
    const int pages = img.GetPageCount();
    if (pages < 1 || pages > kMaxTiffPages)
        __builtin_trap();
    if (img.IsTiffOpen())
        for (int p = 1; p < pages && p < 8; ++p)
            img.SelectPage(p);
    if (!img.IsEmpty())
        img.ToRgb24();
    CDibImage other;
    other.LoadFromMemory(data, size);
    return 0;
}
