// "俳句.dat" files from outside: a haiku table loaded from any bytes must
// read its records in place without a fault (values that are not record
// images, fields of any size, keys with gaps), and every whole-table
// operation must keep each record exactly once with the rows 0..count-1.
// fuzz-libs: base_core data
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/core/BitSet.h"
#include "data/HaikuRecord.h"
#include "data/HaikuTable.h"
#include "platform/fs/Fs.h"

namespace {

const std::string& InputPath()
{
    static const std::string path = "/tmp/fuzz_haiku_table_" + std::to_string(getpid()) + ".dat";
    return path;
}

void CheckRows(const CHaikuTable& t, int32_t count)
{
    if (t.Count() != count) abort();
    const CZfvIndex* index = t.Records()->GetIndex();
    for (int32_t p = 0; p < count; ++p)
        if (index->EntryAt(p)->key != uint32_t(p)) abort();
    if (t.Records()->IsCreated() && t.Records()->CheckLayout(false) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const std::string& in = InputPath();
    if (!pfs::writeFile(in.c_str(), std::string_view(reinterpret_cast<const char*>(bytes), size))) return 0;

    CHaikuTable t;
    if (t.Load(in.c_str()) != 0) {
        if (t.Count() != 0) abort();  // a failed load leaves an empty table
        return 0;
    }
    const int32_t count = t.Count();
    CheckRows(t, count);

    CHaikuRecord cursor(&t);
    char buffer[64];
    for (int32_t r = 0; r < count && r < 64; ++r) {
        if (cursor.Move(r) != 0) continue;
        for (int32_t code : {0, 3, 5, 6, 9, 40, 41, 43, 44, 45, 46, 51, 60, 61})
            cursor.GetColumnText(buffer, sizeof buffer, code);
        for (int32_t i = 0; i < 3; ++i)
            for (int32_t code : {0, 11, 12, 13, 14}) cursor.GetSubEntryText(buffer, sizeof buffer, i, code);
    }

    CBitSet ids(0x20000), rows(0x20000), drop(0x20000);
    t.IndexedIds(&ids);
    t.IdsToRows(&ids, &rows);
    t.CollectIndexIds(&drop, &ids);
    t.HasNewText("x");
    for (int32_t key : {0, 1, 2, 3, 10, 11}) {
        t.Sort(key, key & 1);
        CheckRows(t, count);
    }
    rows.ClearAll();
    for (int32_t r = 0; r < count; r += 3) rows.Set(r);
    t.ExpandChains(&rows, size & 1);
    int32_t first, moved;
    t.MoveRows(&rows, count / 2, &first, &moved);
    CheckRows(t, count);
    t.MarkDeleted(&rows);
    t.SetStatus(4, 3);
    t.Purge();
    const int32_t left = t.Count();
    CheckRows(t, left);
    t.MergeDuplicates(nullptr, nullptr);
    CheckRows(t, t.Count());

    const std::string out = in + "_out";
    if (t.Save(out.c_str()) != 0) abort();
    CHaikuTable again;
    if (again.Load(out.c_str()) != 0 || again.Count() != t.Count()) abort();
    pfs::removeFile(out.c_str());
    return 0;
}
