// Own exchange format files from outside: any bytes are read for their
// stored name without a fault, and the import refuses them or stops at the
// first folder step (no data folder is set up here), so nothing is built.
// fuzz-libs: base_core data db
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "data/SD_import.h"
#include "platform/fs/Fs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static const std::string path = "/tmp/fuzz_import_kt_" + std::to_string(getpid()) + ".kt";
    if (!pfs::writeFile(path.c_str(), std::string_view(reinterpret_cast<const char*>(bytes), size))) return 0;
    char name[256];
    const int32_t r = CSD_import::ReadOwnFormatName(path.c_str(), name, sizeof name);
    if (r == 0 && (name[0] == '\0' || std::strlen(name) > 255)) abort();
    CSD_import importer;
    const int32_t code = importer.ImportOwnFormat(path.c_str(), "", -1);
    if (code >= 0 || importer.NewNumber() != -1) abort();
    pfs::removeFile(path.c_str());
    return 0;
}
