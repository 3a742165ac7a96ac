// Full-text index files from outside: CTextIndex::Open must refuse or load
// any bytes without a fault, and an index it loads must be searchable,
// survive removals and a rebuild, and load again after a save.
//
// Input: u16 n1, u16 n2 (little-endian), then n1 bytes of the entry file
// (.index), n2 bytes of the length file (.recleng), the rest the character
// file (.contents).
// fuzz-libs: base_core
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "base/core/TextIndex.h"
#include "platform/fs/Fs.h"

namespace {

const std::string& Folder() {
    static const std::string path = [] {
        std::string name = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        name += "/fuzz_textindex_open_XXXXXX";
        if (mkdtemp(name.data()) == nullptr) abort();
        return name;
    }();
    return path;
}

bool Put(const char* ext, const uint8_t* data, size_t size) {
    const std::string path = Folder() + "/in" + ext;
    return pfs::writeFile(path.c_str(), std::string_view(reinterpret_cast<const char*>(data), size));
}

void Exercise(CTextIndex& ix) {
    static const char* const patterns[] = {"a", "ab", "a*b", "?a", "a?", "a**", "*(2)b", "a*(3)b?",
                                           "??*a", "\\*", "**a"};
    CSortedArray hits;
    CBitSet records(0x200);
    for (const char* p : patterns) {
        if (ix.Search(&hits, p, 0, nullptr) == 0) {
            ix.WholeTextHitsToRecords(&hits, &records, 0);
            ix.HitsToRecords(&hits, &records, 0);
            ix.HitsToRecords(&hits, nullptr, 0);
        }
        if (ix.Search(&hits, p, 0, &records) == 0) ix.WholeTextHitsToRecords(&hits, nullptr, 1);
    }
    ix.SearchLiteral(&hits, "a*?", nullptr);
    CBitSet all;
    ix.ListRecords(&all);
    for (int32_t r = -1; r <= ix.GetAttr(0) + 1 && r < 64; ++r) ix.RecordLength(r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 4) return 0;
    const size_t n1 = bytes[0] | bytes[1] << 8, n2 = bytes[2] | bytes[3] << 8;
    bytes += 4;
    size -= 4;
    if (n1 + n2 > size) return 0;
    if (!Put(".index", bytes, n1) || !Put(".recleng", bytes + n1, n2) ||
        !Put(".contents", bytes + n1 + n2, size - n1 - n2))
        abort();

    const char* folder = Folder().c_str();
    CTextIndex ix;
    if (ix.Open(folder, "in") != 0) {
        Exercise(ix);  // an index that was refused holds nothing
        if (ix.GetAttr(1) != 0) abort();
        return 0;
    }
    Exercise(ix);

    // Removal without a rebuild, then the save and load of what it leaves.
    CBitSet gone(0x200);
    for (int32_t r = 0; r < 0x1000; r += 3) gone.Set(r);
    if (ix.RemoveIndexedRecords(&gone) != 0) abort();
    Exercise(ix);
    const int32_t saved = ix.Save(folder, "out");
    if (saved == 0) {
        CTextIndex again;
        if (again.Open(folder, "out") != 0) abort();
        Exercise(again);
    }

    // A rebuild from the loaded postings with one more record.
    if (ix.BeginBuild(10, 10, 0, nullptr) != 0) abort();
    ix.AddText("ab*a?b", 5);
    if (ix.FinishBuild() != 0) abort();
    Exercise(ix);
    if (ix.Save(folder, "out") == 0) {
        CTextIndex again;
        if (again.Open(folder, "out") != 0) abort();
    }
    return 0;
}
