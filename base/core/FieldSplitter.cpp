/*
 * Cuts a line into fields by walking it one character at a time, so that a delimiter is looked for
 * only where a character starts. Both splitters share charLength and matchAt: at each position
 * terminators are tried first, then, outside quotes, separators, and otherwise the character joins
 * the current field. CFieldSplitter gathers a field in work_, which is kept from line to line, and
 * StoreField tidies it before it goes into fields_. CZfvTable::SplitLine stores straight into its
 * own table and gathers in a local buffer. A new split replaces the previous line's fields, so
 * read them first.
 */
#include "base/core/FieldSplitter.h"

#include <cstring>

#include "base/core/SjisText.h"

namespace {

// Length of the character at p, never past the end of the text.
inline int32_t charLength(CharLenFunc len, const char* line, int32_t i, int32_t total)
{
    // Without a length function each byte counts as one character. While i is before total the
    // result lies between 1 and the bytes left, so the callers' loops move on even when a lead
    // byte ends the line.
    int32_t n = len ? (len(line + i) & 0x7FFFFFFF) : 1;
    if (n < 1) n = 1;
    if (i + n > total) n = total - i;
    return n;
}

// Index of the delimiter matching at line[i] (the NUL at line[total] may be
// part of it), or -1.
inline int32_t matchAt(const char* line, int32_t i, int32_t total, const SplitDelimiter* list,
                       int32_t count)
{
    if (!list) return -1;
    // The first entry that fits wins, not the longest: with "a" listed before "ab", the text "ab"
    // matches "a".
    for (int32_t k = 0; k < count; ++k) {
        const int32_t n = list[k].length;
        // Added in 64 bits so that the sum cannot overflow. The bound total + 1 keeps memcmp
        // inside the line and its NUL.
        if (n < 1 || !list[k].text || int64_t(i) + n > int64_t(total) + 1) continue;
        if (std::memcmp(line + i, list[k].text, size_t(n)) == 0) return k;
    }
    return -1;
}

}  // namespace

CFieldSplitter::CFieldSplitter() : fields_(1000, 100000) {}

void CFieldSplitter::StripQuotes(char* text)
{
    if (!text) return;
    const size_t n = std::strlen(text);
    // The minimum of two bytes keeps a lone '"' from counting as both ends; a field of just ""
    // becomes empty.
    if (n >= 2 && text[0] == '"' && text[n - 1] == '"') {
        std::memmove(text, text + 1, n - 2);
        text[n - 2] = 0;
    }
}

void CFieldSplitter::UndoubleQuotes(char* text)
{
    if (!text) return;
    // The write position never passes the read position, so one buffer serves both. Three quotes
    // in a row become two, four become two.
    char* out = text;
    for (const char* p = text; *p;) {
        if (p[0] == '"' && p[1] == '"') {
            *out++ = '"';
            p += 2;
        } else {
            *out++ = *p++;
        }
    }
    *out = 0;
}

void CFieldSplitter::StoreField(int32_t key, char* field, int32_t trimMode, int32_t flags)
{
    // Mode 9 stores the raw text, and the flags then have no effect.
    if (trimMode != 9) {
        TrimText(field, trimMode, flags);
        // Trimming goes first because StripQuotes looks only at the two ends. Stripping goes
        // before undoubling so that a field of just "" becomes empty; undoubled first, it would be
        // left as a single quote.
        if (flags & 0x40) StripQuotes(field);
        if (flags & 0x80) UndoubleQuotes(field);
    }
    fields_.SetString(uint32_t(key), field);
}

int32_t CFieldSplitter::SplitByStrings(const char* line, const SplitDelimiter* separators,
                                       int32_t separatorCount, const SplitDelimiter* terminators,
                                       int32_t terminatorCount, int32_t trimMode, int32_t flags)
{
    if (!line) line = "";
    const size_t length = std::strlen(line);
    // Keeps total + 16 within int32_t.
    if (length > size_t(INT32_MAX - 16)) return 0;
    const int32_t total = int32_t(length);
    // No field is longer than the line, so total + 1 bytes hold any field with its NUL and the
    // loops below copy without a size check.
    if (!work_.Data() || workSize_ < total + 1) {
        if (!work_.Alloc(total + 16)) {
            workSize_ = 0;
            return 0;
        }
        workSize_ = total + 16;
    }
    char* field = reinterpret_cast<char*>(work_.Data());
    fields_.Reset();

    CharLenFunc len = GetCharLenFunc();
    int32_t count = 0;
    int32_t n = 0;
    bool quoted = false;
    int32_t i = 0;
    if (separatorCount == 1 && terminatorCount == 1 && separators && terminators && separators[0].text &&
        terminators[0].text && separators[0].length == 1 && terminators[0].length == 1) {
        // One byte each (Split): the same walk with the bytes compared in
        // place. Bytes below 0x80 are one character in both code pages.
        const char separator = separators[0].text[0];
        const char terminator = terminators[0].text[0];
        for (;;) {
            const char c = line[i];  // line[total] is the NUL
            // Tested before the separator, so a byte given as both ends the line.
            if (c == terminator) {
                field[n] = 0;
                StoreField(count, field, trimMode, flags);
                return count + 1;
            }
            if (!quoted && c == separator) {
                field[n] = 0;
                StoreField(count++, field, trimMode, flags);
                n = 0;
                // A NUL separator matches at line[total]; the walk must stop here before it reads
                // beyond that byte.
                if (++i > total) return count;
                continue;
            }
            // The text ran out without a terminator: what was gathered since the last separator is
            // not stored, so "a,b" with terminator ';' gives one field.
            if (i == total) return count;
            if (c == '"') quoted = !quoted;
            if (static_cast<unsigned char>(c) < 0x80) {
                field[n++] = c;
                ++i;
                continue;
            }
            const int32_t w = charLength(len, line, i, total);
            std::memcpy(field + n, line + i, size_t(w));
            n += w;
            i += w;
        }
    }
    // Runs up to and including total so that a terminator holding the NUL can match there.
    while (i <= total) {
        if (matchAt(line, i, total, terminators, terminatorCount) >= 0) {
            field[n] = 0;
            StoreField(count, field, trimMode, flags);
            return count + 1;
        }
        if (!quoted) {
            const int32_t s = matchAt(line, i, total, separators, separatorCount);
            if (s >= 0) {
                field[n] = 0;
                StoreField(count++, field, trimMode, flags);
                n = 0;
                i += separators[s].length;
                continue;
            }
        }
        if (i == total) break;
        // A doubled quote flips the state twice and so leaves it as it was.
        if (line[i] == '"') quoted = !quoted;
        const int32_t c = charLength(len, line, i, total);
        std::memcpy(field + n, line + i, size_t(c));
        n += c;
        i += c;
    }
    return count;
}

int32_t CFieldSplitter::Split(const char* line, char separator, char terminator, int32_t trimMode,
                              int32_t flags)
{
    // The delimiter points at the parameter itself, which lives until the call returns. The length
    // is explicit, so a NUL works like any other byte.
    const SplitDelimiter sep{&separator, 1};
    const SplitDelimiter term{&terminator, 1};
    return SplitByStrings(line, &sep, 1, &term, 1, trimMode, flags);
}

// ---------------------------------------------------------------------------

int32_t CZfvTable::SplitLine(const char* line, const SplitDelimiter* separators,
                             int32_t separatorCount, const SplitDelimiter* terminators,
                             int32_t terminatorCount, int32_t skipBlanks)
{
    Reset();
    if (!line) return 0;
    const size_t length = std::strlen(line);
    if (length > size_t(INT32_MAX - 8000)) return 0;
    const int32_t total = int32_t(length);

    int32_t page = 0;
    CharLenFunc len = GetCharLenFunc(&page);
    // The full-width space is A1 A1 in EUC-JP and 81 40 in Shift-JIS.
    const char wide0 = page == 1 ? char(0xA1) : char(0x81);
    const char wide1 = page == 1 ? char(0xA1) : char(0x40);

    CByteBuffer buffer(4000);
    if (!buffer.Data()) return 0;
    int32_t count = 0;
    int32_t n = 0;
    bool quoted = false;
    bool afterSeparator = false;
    int32_t i = 0;
    for (;;) {
        char* field = reinterpret_cast<char*>(buffer.Data());
        if (i >= total || matchAt(line, i, total, terminators, terminatorCount) >= 0) {
            // An empty last field counts only straight after a separator, so a line that begins
            // with a terminator gives no field.
            if (n > 0 || afterSeparator) {
                field[n] = 0;
                CFieldSplitter::StripQuotes(field);
                SetString(uint32_t(count++), field);
            }
            return count;
        }
        const int32_t s = quoted ? -1 : matchAt(line, i, total, separators, separatorCount);
        if (s >= 0) {
            i += separators[s].length;
            field[n] = 0;
            CFieldSplitter::StripQuotes(field);
            SetString(uint32_t(count++), field);
            // Only blanks after a separator go: "a , b" gives "a " and "b", and blanks before the
            // first field stay.
            if (skipBlanks) {
                while (i < total) {
                    if (line[i] == ' ') {
                        ++i;
                    } else if (i + 1 < total && line[i] == wide0 && line[i + 1] == wide1) {
                        i += 2;
                    } else {
                        break;
                    }
                }
            }
            n = 0;
            afterSeparator = true;
            continue;
        }
        afterSeparator = false;
        if (line[i] == '"') quoted = !quoted;
        const int32_t c = charLength(len, line, i, total);
        // Keeps one byte free for the NUL. If the buffer cannot grow, the field being gathered is
        // dropped and count covers those already stored. The data pointer is read again because
        // growing may move the block.
        if (n + c + 1 > buffer.Size()) {
            if (!buffer.Grow(4000)) return count;
            field = reinterpret_cast<char*>(buffer.Data());
        }
        std::memcpy(field + n, line + i, size_t(c));
        n += c;
        i += c;
    }
}

int32_t CZfvTable::SplitLineBy(const char* line, char separator, char terminator, int32_t skipBlanks)
{
    const SplitDelimiter sep{&separator, 1};
    const SplitDelimiter term{&terminator, 1};
    return SplitLine(line, &sep, 1, &term, 1, skipBlanks);
}
