/*
 * Exports one notebook, either as comma-separated text with chosen columns or as a container in
 * the program's own format. Export turns the notebook number into a list index and hands over to
 * one of the two writers. The text form is written row by row to a temporary file beside the
 * target and renamed over it at the end, so a failure before that leaves the target's contents as
 * they were. The own format is put together in memory and then saved in one step. The negative
 * results fall into bands that help tell which step failed.
 */
#include "data/SD_export.h"

#include <cstring>
#include <string>

#include "base/core/BufferedIO.h"
#include "base/core/LibString.h"
#include "base/core/SjisText.h"
#include "base/core/ZfvTable.h"
#include "data/HaikuRecord.h"
#include "data/HaikuTable.h"
#include "data/ItemCatalog.h"
#include "data/NotebookList.h"
#include "data/Settings.h"
#include "data/StoreFile.h"
#include "db/DB_Dtver.h"
#include "platform/fs/Fs.h"

namespace {

const char kVersionText[] = "ZORIVID Ver 0.12";
// The length of kVersionText without its NUL; a changed text needs a changed count, since this
// many bytes are stored.
constexpr int32_t kVersionBytes = 16;
const char kTempSuffix[] = "_$$$";

// The byte offset just behind the last separator of a path ('/' or a
// one-byte '\'), 0 when it has none.
size_t folderEnd(const char* path)
{
    size_t end = 0;
    // Walks by whole characters, because the second byte of a two-byte Shift_JIS character can be
    // 0x5C, the code of the backslash; the character 表 is 0x95 0x5C. A step of at least 1 keeps
    // the loop moving.
    for (size_t i = 0; path[i];) {
        const int32_t n = SjisCharLen(path + i);
        if (n == 1 && (path[i] == '/' || path[i] == '\\')) end = i + 1;
        i += size_t(n > 0 ? n : 1);
    }
    return end;
}

// The value of one catalogue item of the cursor's haiku, as it is written.
// entries: the number of gathering/submission entries the haiku has.
int32_t itemValue(const CHaikuRecord& cursor, int32_t entries, int32_t id, CLibString* out, bool* quoted)
{
    *quoted = true;
    if (id >= kItemText && id <= kItemMemo) {
        // Indexed by the id itself, so the ids from kItemText to kItemMemo have to run from 0 to 6
        // in this order.
        static const int32_t kCodes[7] = {kColumnText,       kColumnAuthor,  kColumnSeasonName, kColumnDateText,
                                          kColumnPlace,      kColumnSubject, kColumnMemo};
        *quoted = id != kItemSeason && id != kItemDate;
        const int32_t c = cursor.GetColumnText(out, kCodes[id]);
        // A failure is moved into its own band: code 5020 from the record becomes -15020.
        return c ? -c - 10000 : 0;
    }
    // An unknown item or one of another kind yields an empty field, not an error, so the row keeps
    // as many fields as the heading.
    const ItemCatalogRow* row = FindItem(id);
    if (!row || row->kind != 1) {
        out->Assign("");
        return 0;
    }
    // The last two digits choose the field and the catalogue row's group chooses the entry: an id
    // of 203 would ask for field 3.
    const int32_t field = id % 100;
    int32_t code = kEntryColumnName;
    switch (field) {
    case kItemEntryName: code = kEntryColumnName; break;
    case kItemEntrySubmitted: code = kEntryColumnSubmittedText; break;
    case kItemEntryPublished: code = kEntryColumnPublishedText; break;
    case kItemEntryEvaluation: code = kEntryColumnEvaluation; break;
    default: code = kEntryColumnRemark; break;
    }
    *quoted = field != kItemEntrySubmitted && field != kItemEntryPublished;
    // Groups count from 0: with 2 entries, group 2 is already past the end.
    if (row->group >= entries) {  // a position the haiku has no entry for
        out->Empty();
        return 0;
    }
    const int32_t c = cursor.GetSubEntryText(out, row->group, code);
    return c ? -c - 30000 : 0;
}

// Appends one field: trailing one-byte white space dropped, quotes doubled
// where asked, the whole enclosed in double quotes.
void appendField(std::string& line, CLibString& value, bool doubleQuotes)
{
    value.Trim(1, kTrimSpace | kTrimTab | kTrimCrLf);
    line.push_back('"');
    const char* p = value.Text();
    const size_t n = size_t(value.Length());
    if (doubleQuotes && std::memchr(p, '"', n)) {
        // The byte 0x22 does not occur as a second byte in Shift_JIS, so doubling byte by byte
        // cannot split a character. The text a"b is written as "a""b".
        for (size_t i = 0; i < n; ++i) {
            line.push_back(p[i]);
            if (p[i] == '"') line.push_back('"');
        }
    } else {
        line.append(p, n);
    }
    line.push_back('"');
}

// Puts a finished temporary file in place of the target.
bool replaceWith(const std::string& temp, const char* path)
{
    if (pfs::exists(path)) pfs::makeWritable(path);
    if (!pfs::rename(temp, path)) {
        pfs::removeFile(temp);
        return false;
    }
    return true;
}

}  // namespace

int32_t MakeParentFolder(const char* path)
{
    if (!path) return 0;
    const size_t end = folderEnd(path);
    // For /out/a.csv end is 5 and the folder /out; a.csv gives 0 and /a.csv gives 1.
    if (end <= 1) return 1;  // no folder part, or the root
    const std::string folder(path, end - 1);
    if (pfs::isDir(folder)) return 1;
    return pfs::makeDir(folder) ? 1 : 0;
}

int32_t CSD_export::Export(int32_t number, const char* path, int32_t type, int32_t derived, const int32_t* ids,
                           int32_t idCount)
{
    const int32_t index = IndexOfNotebook(number);
    if (index < 0) return -998;
    switch (type) {
    case kExportOwnFormat: return ExportOwnFormat(index, path);
    case kExportText: return ExportCsv(index, path, derived, ids, idCount);
    default: return -999;
    }
}

int32_t CSD_export::ExportCsv(int32_t listIndex, const char* path, int32_t derived, const int32_t* ids,
                              int32_t idCount)
{
    if (!path || !*path) return -3;
    if (!MakeParentFolder(path)) return -2;
    // Without usable ids the file still gets its lines, each holding just the line end.
    if (idCount < 0 || (idCount > 0 && !ids)) idCount = 0;

    const std::string temp = std::string(path) + kTempSuffix;
    if (pfs::exists(temp)) {
        pfs::makeWritable(temp);
        pfs::removeFile(temp);
    }
    CBufferedWriter writer;
    if (!writer.Open(temp.c_str(), 0)) return -3;
    // For failures while the writer is open: it is closed before its file is removed.
    auto fail = [&](int32_t code) {
        writer.Close(1);
        pfs::removeFile(temp);
        return code;
    };

    std::string line;
    for (int32_t i = 0; i < idCount; ++i) {
        if (i) line.push_back(',');
        const char* name = GetItemName(ids[i]);
        line.push_back('"');
        line.append(name ? name : "");
        line.push_back('"');
    }
    line.append("\r\n");
    if (!writer.Write(line.data(), int32_t(line.size()))) return fail(-4);

    char haikuPath[kSettingPathBytes];
    if (!GetNotebookAttr(haikuPath, listIndex, kNotebookAttrHaikuFile, sizeof haikuPath) || !*haikuPath)
        return fail(-5);
    CHaikuTable table;
    const int32_t loaded = table.Load(haikuPath);
    if (loaded) return fail(-loaded - 20000);

    const int32_t count = table.Count();
    CHaikuRecord cursor(&table);
    CLibString value;
    value.Reserve(1024, 1024);
    char raw[8];
    for (int32_t row = 0; row < count; ++row) {
        const int32_t moved = cursor.Move(row);
        if (moved == 5020) continue;
        if (moved) return fail(-moved - 10000);
        int32_t c = cursor.GetColumnText(raw, sizeof raw, kColumnStatus);
        if (c) return fail(-c - 10000);
        if (raw[0] == kStatusDeleted || raw[0] == kStatusDeletePending) continue;
        if (!derived) {
            c = cursor.GetColumnText(raw, sizeof raw, kColumnIsDerived);
            if (c) return fail(-c - 10000);
            if (raw[0]) continue;
        }
        line.clear();
        int32_t entries = 0;
        cursor.Entries()->GetCounts(nullptr, &entries);
        for (int32_t i = 0; i < idCount; ++i) {
            bool quoted = true;
            c = itemValue(cursor, entries, ids[i], &value, &quoted);
            if (c) return fail(c);
            if (i) line.push_back(',');
            appendField(line, value, quoted);
        }
        line.append("\r\n");
        if (!writer.Write(line.data(), int32_t(line.size()))) return fail(-4);
    }
    // Closing can still fail on data held in the buffer, so the target is replaced only after it
    // succeeds.
    if (!writer.Close(1)) {
        pfs::removeFile(temp);
        return -4;
    }
    return replaceWith(temp, path) ? 0 : -3;
}

// Container keys: 0 the haiku records, 1 the version text, 2 the notebook name, 3 the authors
// table.
int32_t CSD_export::ExportOwnFormat(int32_t listIndex, const char* path)
{
    if (!path || !*path) return -5010;
    CZfvTable container(1000, 1000000);
    if (container.Create(100, 65536, 1000, 1000000) != 0) return -21;

    char buffer[kSettingPathBytes];
    if (!GetNotebookAttr(buffer, listIndex, kNotebookAttrHaikuFile, sizeof buffer) || !*buffer) return -2;
    {
        CHaikuTable table;
        const int32_t loaded = table.Load(buffer);
        if (loaded) return -loaded;
        // These changes are made to the loaded copy and go into the container; the notebook's own
        // file is not written here.
        table.SetStatus(kStatusIndexed, kStatusNew);
        if (table.SetReindexMark() != 0) return -3;
        if (container.SetTable(0, table.Records()) != 0) return -3;
    }

    if (!GetNotebookAttr(buffer, listIndex, kNotebookAttrVersionFile, sizeof buffer) || !*buffer) return -4;
    std::string version;
    CDB_Dtver dtver;
    if (dtver.Read(version, buffer) != 0) return -4;
    if (container.Set(1, kVersionBytes, kVersionText) != 0) return -3;

    char name[kSettingPathBytes];
    if (!GetNotebookAttr(name, listIndex, kNotebookAttrName, sizeof name)) return -5;
    // Stored without its NUL, so a reader must go by the value's size.
    if (container.Set(2, int32_t(std::strlen(name)), name) != 0) return -3;

    if (!GetNotebookAttr(buffer, listIndex, kNotebookAttrFolder, sizeof buffer) || !*buffer) return -10002;
    const std::string authorsPath = std::string(buffer) + "/" + GetSettingText(kSetNameAuthors);
    {
        CZfvTable authors(1000, 100000);
        const int32_t loaded = authors.Load(authorsPath.c_str());
        // Code 1 is accepted and leaves key 3 out; codes 2 to 6 become -15001 to -15005, so 4
        // gives -15003.
        if (loaded >= 2 && loaded <= 6) return -15001 - (loaded - 2);
        if (loaded != 0 && loaded != 1) return -15006;
        if (loaded == 0 && container.SetTable(3, &authors) != 0) return -3;
    }

    if (!MakeParentFolder(path)) return -6;
    const int32_t saved = SaveTableReplacing(&container, path);
    if (saved >= 1 && saved <= 4) return -5010 - (saved - 1);
    if (saved != 0) return -5014;
    return 0;
}
