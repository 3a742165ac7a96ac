// Season-word files from outside: the reader reads or refuses any bytes
// (quotes, line breaks inside quotes, long lines, blanks), and what it read
// can be sorted, filtered and shown with a small buffer.
// fuzz-libs: base_core data
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/core/BitSet.h"
#include "base/core/ZfvTable.h"
#include "data/KigoDictionary.h"
#include "platform/fs/Fs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size < 3) return 0;
    static const std::string path = "/tmp/fuzz_kigo_" + std::to_string(getpid()) + ".dat";
    if (!pfs::writeFile(path.c_str(), std::string_view(reinterpret_cast<const char*>(bytes + 3), size - 3)))
        return 0;
    const int32_t r = ReadKigoFile(path.c_str());
    if (r != 0 && r != 1) abort();
    const int32_t n = int32_t(GetKigoTable(kKigoEntryCount));
    if (r == 1 && GetKigoTable(kKigoVisibleCount) != n) abort();

    SortKigo(bytes[0] % 4, bytes[0] & 4);
    const char head[3] = {char(bytes[1]), char(bytes[2]), 0};
    const char text[2] = {char(bytes[2]), 0};
    const CBitSet* visible = FilterKigo(bytes[0] % 7, (bytes[0] & 8) ? head : "", (bytes[0] & 16) ? text : "");
    if (!visible || GetKigoTable(kKigoVisibleCount) > n) abort();
    for (int32_t i = 0; i < n && i < 64; ++i) {
        char buf[6];
        for (int32_t field : {0, 1, 2}) {
            if (GetKigoText(buf, sizeof buf, i, field) != 1) abort();
            if (!std::memchr(buf, 0, sizeof buf)) abort();
        }
        if (GetKigoText(buf, sizeof buf, i, 10) != 1) abort();
        const int code = static_cast<unsigned char>(buf[0]);
        if (code > 4 && code != 9) abort();
    }
    return 0;
}
