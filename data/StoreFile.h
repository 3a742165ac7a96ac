// Helpers shared by the small stores of the notebook data (address book,
// mail history, destinations, authors, season words, calendar caption).
//
// SaveTableReplacing writes a record table as a "zfv2" file without ever
// truncating the file it replaces: the table goes into path + "_$$$", which
// is then renamed over path (an atomic replace), so a failed or cut-short
// write leaves the old file whole. A file left over from an interrupted save
// is removed first; the new name is removed again after a failure.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/core/ZfvTable.h"

// CZfvTable::Save's codes: 0 saved; 1 the new file cannot be created or not
// renamed into place; 2-4 writing the index, the free extents or the data
// failed; 5 not enough free disk space; 50 the table could not be compacted.
int32_t SaveTableReplacing(CZfvTable* table, const char* path);

// Copies text into buffer (size bytes, NUL-ended when size > 0), cutting a
// longer text at a whole Shift-JIS character. Returns the bytes copied.
size_t CopyTextCut(char* buffer, size_t size, const char* text);
// The same for a text of at most length bytes (it ends at a NUL before).
size_t CopyTextCutN(char* buffer, size_t size, const char* text, size_t length);

// Appends text to the NUL-ended text in buffer (size bytes), cutting at a
// whole character so that nothing spills.
void AppendTextCut(char* buffer, size_t size, const char* text);

// A decimal number as the stores read them: leading blanks skipped, an
// optional sign, the digits up to the first other byte; no digits give 0.
// Values beyond the int range stop at its limits.
int32_t ParseLeadingInt(const char* text);

// The text of the field under `part` of a nested record table and its
// length: up to its NUL, or its whole value when a damaged file left the NUL
// out (the text is then not NUL-ended: use the length). "" and 0 when the
// part is missing.
const char* RecordText(const CZfvTable& record, uint32_t part, size_t* length);
// The same as a string.
std::string RecordString(const CZfvTable& record, uint32_t part);

// The store codes of the record-table reader's and writer's codes:
// load 0 -> 0, 1 (cannot open) -> 5000, 2..6 -> 5001..5005, other -> 5006;
// save 0 -> 0, 1..4 -> 5010..5013, other -> 5014. The address book and the
// mail history negate them.
int32_t StoreLoadCode(int32_t tableCode);
int32_t StoreSaveCode(int32_t tableCode);

// Loads a store file into table (keys renumbered 0..n-1 on success); the
// table is left as it was on failure. StoreLoadCode's result.
int32_t LoadStoreTable(CZfvTable* table, const char* path);
// Compacts and renumbers the table, then SaveTableReplacing; StoreSaveCode's
// result.
int32_t SaveStoreTable(CZfvTable* table, const char* path);
