// Table images from outside (values of a record table hold nested tables):
// CZfvTable::Serialize direction 0 must refuse or read any bytes without a
// fault and leave a sound table; sorting and searching tables whose values
// are such images must stay inside them.
// fuzz-libs: base_core
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/core/ZfvTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size > (1u << 20)) return 0;
    std::vector<BYTE> image(bytes, bytes + size);

    CZfvTable t;
    t.SetString(1, "before");
    const int32_t taken = t.Serialize(0, image.data(), int32_t(image.size()));
    if (taken == 0) {
        if (t.GetCount() != 1) abort();  // a refused image leaves the table as it was
    } else {
        if (taken > int32_t(size) || t.CheckLayout(false) != 0) abort();
        std::vector<BYTE> again(size_t(t.GetImageSize()));
        if (t.Serialize(1, again.data(), int32_t(again.size())) != int32_t(again.size())) abort();
        CZfvTable u;
        if (u.Serialize(0, again.data(), int32_t(again.size())) == 0) abort();
        if (u.GetCount() != t.GetCount()) abort();
        if (t.Set(7, 100, std::string(100, 'x').data()) != 0 || t.CheckLayout(false) != 0) abort();
    }

    // The bytes as values of a list of records: cut into pieces, each also a
    // nested image, then sorted by fields and searched.
    CZfvTable list;
    size_t at = 0;
    for (uint32_t k = 0; at < size && k < 16; ++k) {
        const size_t n = std::min<size_t>(size - at, 16 + bytes[at] % 200);
        list.Set(k, int32_t(n), bytes + at);
        at += n;
    }
    list.SetTable(100, &t);
    const KeySpec keys[] = {{0, 8, 1, 0}, {2, 4, 0, 1}, {-1, 0, 0, 0}};
    const int32_t fields[] = {0, 2, 1, -1};
    for (int32_t f = -1; f < 3; ++f) list.Sort(f, keys);
    list.SortByFields(fields, keys);
    uint32_t key;
    list.FindByText("zfv2", 0, &key);
    CZfvTable rec;
    for (uint32_t k = 0; k < uint32_t(list.GetCount()); ++k) {
        if (list.GetTable(k, &rec) && rec.CheckLayout(false) != 0) abort();
    }
    if (list.CheckLayout(true) != 0) abort();
    return 0;
}
