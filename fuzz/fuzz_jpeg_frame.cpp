// JPEG files from outside (the pictures of a collection): the scan for
// their frame header must read any bytes without a fault and give the
// component count of a frame header, or 0.
// fuzz-libs: platform_print
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "platform/print/PagePicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The bytes themselves, not a copy, so that a read past them is seen.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const int n = printq::JpegComponents(bytes);
    if (n < 0 || n > 255)
        __builtin_trap();
    return 0;
}
