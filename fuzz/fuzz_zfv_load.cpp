// Record-table files from outside: CZfvTable::Load must refuse or read any
// bytes without a fault; a table it reads must be sound, survive changes, a
// save and a second load unchanged. The same bytes go through the bit-set
// and sorted-array readers.
// fuzz-libs: base_core
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "base/core/BitSet.h"
#include "base/core/SortedArray.h"
#include "base/core/ZfvTable.h"
#include "platform/fs/Fs.h"

namespace {

const std::string& InputPath()
{
    static const std::string path = [] {
        std::string name = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        name += "/fuzz_zfv_load_XXXXXX";
        const int fd = mkstemp(name.data());
        if (fd >= 0) close(fd);
        return name;
    }();
    return path;
}

uint32_t Touch(const CZfvTable& t)
{
    uint32_t sum = 0;
    const CZfvIndex* index = t.GetIndex();
    for (int32_t i = 0; t.IsCreated() && i < index->GetCount(); ++i) {
        const ZfvEntry* e = index->EntryAt(i);
        const BYTE* p = reinterpret_cast<const BYTE*>(t.Get(e->key));
        for (uint32_t k = 0; k < e->size; ++k) sum += p[k];
    }
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const std::string& in = InputPath();
    if (!pfs::writeFile(in.c_str(), std::string_view(reinterpret_cast<const char*>(bytes), size)))
        return 0;

    CBitSet bits;
    if (bits.Load(in.c_str()) == 0 && bits.GetBytes() < 1) abort();
    CSortedArray array;
    if (array.LoadFile(in.c_str(), 12) == 0 && array.GetCount() != int32_t(size / 12)) abort();

    CZfvTable t;
    const int32_t code = t.Load(in.c_str());
    if (code != 0) {
        if (t.IsCreated()) abort();  // a refused file leaves the table as it was
        return 0;
    }
    if (t.CheckLayout(false) != 0) abort();
    const uint32_t sum = Touch(t);
    const int32_t count = t.GetCount();

    const std::string out = in + "_out.zfv";
    if (t.Save(out.c_str(), size & 1) != 0) abort();
    CZfvTable again;
    if (again.Load(out.c_str()) != 0) abort();
    if (again.GetCount() != count || Touch(again) != sum) abort();

    // Stores into a table read from outside keep it sound.
    uint32_t key = 0;
    for (int i = 0; i < 8; ++i) {
        key = key * 31 + (i < int(size) ? bytes[i] : 0);
        const int32_t n = 1 + int32_t(key % 300);
        const std::string v(static_cast<size_t>(n), static_cast<char>(i));
        if (t.Set(key % 64, n, v.data()) != 0) abort();
        if (i % 3 == 0) t.Delete((key >> 3) % 64);
    }
    if (t.CheckLayout(true) != 0 && t.Compact() != 0) abort();
    if (t.CheckLayout(true) != 0) abort();
    pfs::removeFile(out.c_str());
    return 0;
}
