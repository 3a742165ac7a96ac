// Collection files from outside: CPlenarData::Load must refuse or read any
// bytes without a fault, and whatever it reads must survive a save and a
// second load unchanged.
// fuzz-libs: collection_core
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "collection/PlenarData.h"
#include "platform/fs/Fs.h"

namespace {

const std::string& InputPath()
{
    static const std::string path = [] {
        // A memory file system when there is one: every save syncs.
        std::string name = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        name += "/fuzz_plenar_load_XXXXXX";
        const int fd = mkstemp(name.data());
        if (fd >= 0) close(fd);
        return name;
    }();
    return path;
}

size_t ItemCount(const CPlenarData& data)
{
    size_t n = 0;
    for (const auto& page : data.Pages()) n += page->items.size();
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const std::string& in = InputPath();
    if (!pfs::writeFile(in.c_str(), std::string_view(reinterpret_cast<const char*>(bytes), size)))
        return 0;
    CPlenarData data;
    if (data.Load(in) != 0) return 0;

    const std::string out = in + "_out.pld";
    if (data.Save(out) != 0) abort();
    CPlenarData again;
    if (again.Load(out) != 0) abort();
    if (again.PageCount() != data.PageCount() || ItemCount(again) != ItemCount(data)) abort();
    if (again.settings.faces != data.settings.faces) abort();
    pfs::removeFile(out.c_str());
    return 0;
}
