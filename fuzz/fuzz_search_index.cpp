// A notebook's "index" folder from outside: the date list, the season bytes,
// the two flag files and the haiku word index made of any bytes. The load
// takes or refuses them, and every search and a save run on what it took.
// Input: up to seven parts, each a little-endian u16 length and its bytes,
// for "006.fixlist", "007.byte", "008.bitsw", "009.bitsw", "000.index",
// "000.recleng", "000.contents" (a missing part leaves the file out).
// fuzz-libs: base_core data
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/core/BitSet.h"
#include "base/core/DateTime.h"
#include "base/core/FileList.h"
#include "data/NotebookSearch.h"
#include "data/SearchIndex.h"
#include "platform/fs/Fs.h"

namespace {

const char* const kFiles[] = {"006.fixlist", "007.byte",    "008.bitsw",   "009.bitsw",
                              "000.index",   "000.recleng", "000.contents"};

const std::string& folder()
{
    static const std::string path = [] {
        char dir[] = "/tmp/fuzz_search_index_XXXXXX";
        return std::string(mkdtemp(dir));
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const std::string& dir = folder();
    CFileList list;
    list.DeleteFolderTree(dir.c_str(), 0, nullptr);
    size_t at = 0;
    for (const char* name : kFiles) {
        if (at + 2 > size) break;
        const size_t n = std::min<size_t>(size_t(bytes[at]) | size_t(bytes[at + 1]) << 8, size - at - 2);
        pfs::writeFile(dir + "/" + name, std::string_view(reinterpret_cast<const char*>(bytes + at + 2), n));
        at += 2 + n;
    }

    SearchIndexFiles* ix = OpenNotebookIndex();
    const int32_t rc = ix->Load(dir.c_str());
    if (rc != 0) {
        ix->Reset();
        return 0;
    }
    CBitSet result(kIdSetBytes);
    SearchDateRange(&result, CDateTime(1990, 1, 1), CDateTime(2030, 12, 31));
    SearchDateRange(&result, CDateTime(2020, 3, 1), CDateTime(2020, 3, 1));
    SearchSeason(&result, 1);
    SearchFlagSet(&result, 0);
    SearchFlagSet(&result, 1);
    GetIndexedRecords(&result);
    result.ClearAll();
    SearchWordPart(&result, "ab", kWordHaiku);
    SearchWordWhole(&result, "a?", kWordHaiku);
    const std::string saved = dir + "/saved";
    ix->Save(saved.c_str());
    ix->Reset();
    return 0;
}
