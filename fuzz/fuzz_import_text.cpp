// Text files from outside: the checking pass of the text import reads any
// bytes (quotes, line breaks, end marks, long lines) with every item
// assigned, and ends with a result code and an error list whose messages
// each end in CR LF, never more than the fault limit allows.
// fuzz-libs: base_core data db
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/LibString.h"
#include "data/ItemCatalog.h"
#include "data/SD_import.h"
#include "platform/fs/Fs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size < 1) return 0;
    static const std::string path = "/tmp/fuzz_import_text_" + std::to_string(getpid()) + ".csv";
    if (!pfs::writeFile(path.c_str(), std::string_view(reinterpret_cast<const char*>(bytes + 1), size - 1)))
        return 0;
    const ItemCatalogRow* rows;
    int32_t count;
    GetItemCatalog(&rows, &count);
    std::vector<ImportPair> pairs;
    for (int32_t i = 0; i < count; ++i) pairs.push_back({rows[i].id, (i + bytes[0]) % 60});
    CSD_import importer;
    CLibString errors;
    const int32_t r =
        importer.ImportTextPass(0, path.c_str(), "fuzz", int32_t(pairs.size()), pairs.data(), bytes[0] & 1, -1, errors);
    if (r != 0 && r != 1 && r != -5) abort();
    const std::string list(errors.Text(), size_t(errors.Length()));
    if (r == 0 && !list.empty()) abort();
    if (!list.empty() && list.compare(list.size() - 2, 2, "\r\n") != 0) abort();
    size_t messages = 0;
    for (size_t at = list.find("\r\n"); at != std::string::npos; at = list.find("\r\n", at + 2)) ++messages;
    // A line can add its group messages after the limit is reached.
    if (messages > 100 + 10 + 1) abort();
    pfs::removeFile(path.c_str());
    return 0;
}
