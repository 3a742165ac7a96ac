// Field splitters: cut one line of text into numbered fields.
//
// CFieldSplitter::Split(line, separator, terminator, trim mode, flags) puts
// field k under key k of its own table (GetFields). A separator inside double
// quotes does not split; a terminator ends the line even inside quotes; with
// terminator NUL the end of the line ends the last field, so "a,,b" gives
// three fields and "" one empty field. Each field is then, unless the trim
// mode is 9, trimmed with TrimText(field, mode, flags) and with flag 0x40
// loses one pair of surrounding double quotes, with 0x80 has doubled double
// quotes made single.
//
// CZfvTable::SplitLine / SplitLineBy (declared in ZfvTable.h) fill any record
// table: fields lose one pair of surrounding quotes, nothing else; with the
// skip-blanks flag blanks (' ' and the full-width space) after a separator
// are skipped; an empty line gives no field, "a," gives two.
//
// Texts are Shift-JIS (or EUC-JP): characters are stepped over whole with
// the library's character-length function.
#pragma once
#include <cstdint>

#include "base/core/ByteBuffer.h"
#include "base/core/ZfvTable.h"

// A separator or terminator: length bytes at text (may include a NUL).
struct SplitDelimiter {
    const char* text;
    int32_t length;
};

class CFieldSplitter {
public:
    CFieldSplitter();
    CFieldSplitter(const CFieldSplitter&) = delete;
    CFieldSplitter& operator=(const CFieldSplitter&) = delete;

    // The number of fields.
    int32_t Split(const char* line, char separator, char terminator, int32_t trimMode, int32_t flags);
    // The number of fields; 0 when the work buffer cannot be had.
    int32_t SplitByStrings(const char* line, const SplitDelimiter* separators, int32_t separatorCount,
                           const SplitDelimiter* terminators, int32_t terminatorCount,
                           int32_t trimMode, int32_t flags);
    // In place: a text of at least 2 bytes that begins and ends with '"'
    // loses both.
    static void StripQuotes(char* text);
    // In place: each pair of consecutive '"' becomes one.
    static void UndoubleQuotes(char* text);

    CZfvTable& GetFields() { return fields_; }
    const CZfvTable& GetFields() const { return fields_; }

private:
    void StoreField(int32_t key, char* field, int32_t trimMode, int32_t flags);

    CZfvTable fields_;
    CByteBuffer work_;
    int32_t workSize_ = 0;
};
