/*
 * Keeps the notebook stores' record tables on disk and gives their readers bounded text and number
 * handling. A load turns the table reader's code into a store code and renumbers the keys. A save
 * compacts and renumbers first, then writes a side file that is renamed over the old one, so a
 * failed write costs only the side file. The text helpers count whole Shift-JIS characters and end
 * the buffer with a NUL whenever it has room for one.
 */
#include "data/StoreFile.h"

#include <climits>
#include <cstring>

#include "base/core/SjisText.h"
#include "platform/fs/Fs.h"

int32_t SaveTableReplacing(CZfvTable* table, const char* path)
{
    // StoreSaveCode later turns this 1 into 5010, the same as a file that cannot be created.
    if (!table || !path || !*path) return 1;
    const std::string target(path);
    const std::string fresh = target + "_$$$";
    if (pfs::exists(fresh)) {
        pfs::makeWritable(fresh);
        pfs::removeFile(fresh);
    }
    // Every save of the data store clears the file's read-only mark first: a
    // store left read-only (copied from a CD-ROM, say) is then replaced like
    // any other, and is writable for the next save should this one fail.
    if (pfs::exists(target)) pfs::makeWritable(target);

    const int32_t code = table->Save(fresh.c_str(), 0);
    if (code != 0) {
        pfs::removeFile(fresh);
        return code;
    }
    if (!pfs::rename(fresh, target)) {
        pfs::removeFile(fresh);
        return 1;
    }
    return 0;
}

size_t CopyTextCutN(char* buffer, size_t size, const char* text, size_t length)
{
    if (!buffer || size == 0) return 0;
    if (!text) length = 0;
    size_t n = 0;
    while (n < length && text[n]) {
        // A lead byte whose partner is cut off by a NUL or by length counts as one byte, so n
        // never steps past the end of the text.
        const size_t len = SjisCharLen(text + n) == 2 && n + 1 < length && text[n + 1] ? 2 : 1;
        // One byte is kept for the NUL: with size 4, "ab" plus a double-byte character would need
        // 4 of the 3 usable bytes, so only "ab" is copied.
        if (n + len > size - 1) break;
        n += len;
    }
    if (n) std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return n;
}

size_t CopyTextCut(char* buffer, size_t size, const char* text)
{
    return CopyTextCutN(buffer, size, text, text ? std::strlen(text) : 0);
}

void AppendTextCut(char* buffer, size_t size, const char* text)
{
    if (!buffer || size == 0) return;
    const size_t used = strnlen(buffer, size);
    // No NUL within size bytes means the buffer is already full; it is only closed at its last
    // byte.
    if (used >= size) {
        buffer[size - 1] = '\0';
        return;
    }
    CopyTextCut(buffer + used, size - used, text);
}

int32_t ParseLeadingInt(const char* text)
{
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        // Holding the value at 2147483648 keeps a long digit run from overflowing, yet still lets
        // "-2147483648" come out exactly; without a minus the same value drops to INT_MAX below.
        if (value > int64_t(INT_MAX) + 1) value = int64_t(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return int32_t(value);
}

const char* RecordText(const CZfvTable& record, uint32_t part, size_t* length)
{
    int32_t found = 0;
    const char* value = record.Get(part, &found);
    const int32_t size = found ? record.GetSize(part) : 0;
    if (!found || size <= 0) {
        if (length) *length = 0;
        return "";
    }
    if (length) *length = strnlen(value, size_t(size));
    return value;
}

std::string RecordString(const CZfvTable& record, uint32_t part)
{
    size_t length = 0;
    const char* text = RecordText(record, part, &length);
    // Built from the length, since the text may lack its NUL.
    return std::string(text, length);
}

int32_t StoreLoadCode(int32_t tableCode)
{
    if (tableCode == 0) return 0;
    if (tableCode == 1) return 5000;
    if (tableCode >= 2 && tableCode <= 6) return 5000 + tableCode - 1;
    return 5006;
}

int32_t StoreSaveCode(int32_t tableCode)
{
    if (tableCode == 0) return 0;
    if (tableCode >= 1 && tableCode <= 4) return 5010 + tableCode - 1;
    // The codes for a full disk (5) and a failed compaction (50) both end here.
    return 5014;
}

int32_t LoadStoreTable(CZfvTable* table, const char* path)
{
    if (!table || !path || !*path) return 5000;
    const int32_t code = StoreLoadCode(table->Load(path));
    // The rows are the keys: a file whose keys have gaps still reads as
    // rows 0..n-1.
    if (code == 0) table->Renumber();
    return code;
}

int32_t SaveStoreTable(CZfvTable* table, const char* path)
{
    if (!table) return 5014;
    if (table->IsCreated()) {
        // A table that cannot be compacted stops the save before the file on disk is touched.
        if (table->Compact() != 0) return 5014;
        table->Renumber();
    }
    return StoreSaveCode(SaveTableReplacing(table, path));
}
