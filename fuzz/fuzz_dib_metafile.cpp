// Windows metafiles from outside (WMF, placeable WMF, EMF): the bounded
// player must draw or stop on any bytes without a fault, at a fixed size and
// at the picture's own size.
// fuzz-libs: dib
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QGuiApplication>

#include "dib/DibImage.h"
#include "dib/DibMetafile.h"

// Qt keeps what fontconfig finds for each face name a file asks for in its
// font database for the life of the program; those caches are not leaks of
// the player.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int qargc = 1;
    static char arg0[] = "fuzz_dib_metafile";
    static char* qargv[] = {arg0, nullptr};
    new QGuiApplication(qargc, qargv);  // fonts for the text records
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MetafilePict pict;
    pict.mm = kMmAnisotropic;
    pict.data = data;
    pict.size = size;
    CDibImage img;
    img.RenderMetafile(&pict, 96, 64);
    int w = 0, h = 0;
    if (MetafileNaturalSize(data, size, 96, 96, &w, &h) && int64_t(w) * h <= 512 * 512)
        img.RenderMetafile(&pict, w, h);
    return 0;
}
