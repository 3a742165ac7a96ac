/*
 * Splits paths into parts and changes or counts single characters in text, stepping from the start
 * by whole characters. The free functions do the work on plain buffers: the counting, case and
 * slash functions share one walk, and GetPathPart routes EUC-JP input through Shift-JIS so that
 * one splitter serves both encodings. The CLibString members at the end bring the text into the
 * string's own buffer, call the free function of the same name and then bring the stored length up
 * to date. The Str functions between them forward with fixed or reordered arguments.
 */
#include "base/core/PathUtil.h"

#include "base/core/LibString.h"
#include "base/core/Number.h"
#include "base/core/SjisText.h"

#include <cstring>
#include <string>

namespace {

// Masks off the sign bit of the length and raises 0 to 1. Each walk below adds this result to its
// position, so a length of 0 would keep it on the same byte for ever.
inline int32_t step(CharLenFunc f, const char* p)
{
    const int32_t n = f(p) & 0x7FFFFFFF;
    return n > 0 ? n : 1;
}

inline bool isSep(char c) { return c == '/' || c == '\\'; }

// Applies op to every one-byte character.
template <class Op>
void eachOneByte(char* text, Op op)
{
    // The NULL test here also covers the counting, case and slash functions, which pass their
    // pointer on unchecked: the counters then return 0 and the others do nothing.
    if (!text) return;
    CharLenFunc f = GetCharLenFunc();
    for (char* p = text; *p;) {
        const int32_t n = step(f, p);
        if (n == 1) op(*p);
        p += n;
    }
}

// Splits a Shift-JIS path into folder (with its trailing separator), name
// and extension (with its dot), as offsets into the path.
struct Split {
    size_t nameAt = 0;  // end of the folder part
    size_t extAt = 0;   // start of the extension (== size: none)
    size_t size = 0;
};

// For "a.b/c.tar.gz" the first walk ends with nameAt 4 and the second with extAt 9, size being 12.
// The second walk starts at nameAt, so a dot in a folder name is not taken for an extension, and
// the last dot wins. A name such as ".rc" has extAt equal to nameAt: it is all extension, and its
// name part is empty.
Split splitPath(const char* path)
{
    Split s;
    s.size = std::strlen(path);
    for (size_t i = 0; i < s.size;) {
        const int32_t n = step(SjisCharLen, path + i);
        if (n == 1 && isSep(path[i])) s.nameAt = i + 1;
        i += static_cast<size_t>(n);
    }
    s.extAt = s.size;
    for (size_t i = s.nameAt; i < s.size;) {
        const int32_t n = step(SjisCharLen, path + i);
        if (n == 1 && path[i] == '.') s.extAt = i;
        i += static_cast<size_t>(n);
    }
    return s;
}

// Removes one trailing one-byte separator of text[0..len) (Shift-JIS walk).
size_t withoutTrailingSep(const char* text, size_t len)
{
    // The start of the last character is known only after walking from the front; looking at the
    // last byte alone could mistake the second half of a double-byte character for a backslash.
    size_t last = std::string::npos;
    for (size_t i = 0; i < len;) {
        const int32_t n = step(SjisCharLen, text + i);
        last = i;
        i += static_cast<size_t>(n);
    }
    if (last != std::string::npos && last + 1 == len && isSep(text[last])) return last;
    return len;
}

// Writes up to strlen(path) + 1 bytes to out, since each part is a piece of the path. An unknown
// part number leaves r empty and gives an empty text.
void sjisPathPart(const char* path, char* out, int32_t part)
{
    const Split s = splitPath(path);
    std::string r;
    switch (part) {
    case 0: r.assign(path + s.nameAt, s.size - s.nameAt); break;
    case 1: r.assign(path, withoutTrailingSep(path, s.nameAt)); break;
    case 2: r.assign(path, s.extAt); break;
    case 3: r.assign(path + s.extAt, s.size - s.extAt); break;
    case 4: r.assign(path + s.nameAt, s.extAt - s.nameAt); break;
    case 5: {
        size_t from = 0;
        // For "//srv/dir/f.txt" from becomes 2 and nameAt is 10, so the result is "srv/dir".
        for (int k = 0; k < 2 && from < s.nameAt && isSep(path[from]); ++k) ++from;
        // For "/x" from is 1 while the folder without its separator ends at 0. The max keeps end
        // at 1, so the length is 0 and does not wrap round.
        const size_t end = std::max(from, withoutTrailingSep(path, s.nameAt));
        r.assign(path + from, end - from);
        break;
    }
    default: break;  // 6: no drive letters on this system
    }
    std::memcpy(out, r.c_str(), r.size() + 1);
}

}  // namespace

char RemoveTrailingSlash(char* text)
{
    if (!text) return 0;
    CharLenFunc f = GetCharLenFunc();
    char* last = nullptr;
    int32_t lastLen = 0;
    for (char* p = text; *p;) {
        lastLen = step(f, p);
        last = p;
        p += lastLen;
    }
    // lastLen must be 1 here: a double-byte character is left alone whatever its bytes are. Just
    // one separator goes, so "a//" becomes "a/".
    if (last && lastLen == 1 && isSep(*last)) {
        const char c = *last;
        *last = '\0';
        return c;
    }
    return 0;
}

int32_t CountSeparators(const char* text)
{
    int32_t n = 0;
    // The const_cast only fits the text to eachOneByte; the lambda takes its character by value,
    // so nothing is written.
    eachOneByte(const_cast<char*>(text), [&](char c) { n += isSep(c) ? 1 : 0; });
    return n;
}

int32_t CountChar(const char* text, char c)
{
    int32_t n = 0;
    eachOneByte(const_cast<char*>(text), [&](char x) { n += x == c ? 1 : 0; });
    return n;
}

void GetPathPart(const char* path, char* output, int32_t part)
{
    if (!output) return;
    if (!path || !*path) {
        *output = '\0';
        return;
    }
    int32_t cp = 0;
    GetCharLenFunc(&cp);
    if (cp != 1) {
        sjisPathPart(path, output, part);
        return;
    }
    // EUC-JP: split the Shift-JIS form, then convert the part back.
    const size_t n = std::strlen(path);
    // n + 1 bytes are enough for both: double-byte characters keep their size in Shift-JIS, and
    // half-width katakana shrink from two bytes to one.
    std::string sjis(n + 1, '\0'), piece(n + 1, '\0');
    EucToSjis(path, sjis.data(), nullptr, nullptr);
    sjisPathPart(sjis.c_str(), piece.data(), part);
    // Twice the length leaves room for half-width katakana, which grow from one byte to two on the
    // way back.
    std::string euc(2 * std::strlen(piece.c_str()) + 1, '\0');
    SjisToEuc(piece.c_str(), euc.data(), nullptr, nullptr);
    // The EUC-JP part is never longer than the EUC-JP path it came from.
    const size_t m = std::min(std::strlen(euc.c_str()), n);
    std::memcpy(output, euc.c_str(), m);
    output[m] = '\0';
}

void ToUpperAscii(char* text)
{
    // The lambda takes a reference, so the assignment changes the text itself. Each replacement is
    // one byte for one byte, which keeps the length and the walk valid.
    eachOneByte(text, [](char& c) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    });
}

void ToLowerAscii(char* text)
{
    eachOneByte(text, [](char& c) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    });
}

void BackslashToSlash(char* text)
{
    eachOneByte(text, [](char& c) {
        if (c == '\\') c = '/';
    });
}

void SlashToBackslash(char* text)
{
    eachOneByte(text, [](char& c) {
        if (c == '/') c = '\\';
    });
}

// ---- facade -------------------------------------------------------------------

void StrToHalfWidth(const char* text, char* output) { ToHalfWidth(text, output); }
void StrToFullWidth(const char* text, char* output) { ToFullWidth(text, output); }
void StrRemoveBlanks(char* text) { TrimText(text, 3, 0x87); }
void StrRemoveBlanksAndBreaks(char* text) { TrimText(text, 3, 0x8F); }
char StrRemoveTrailingSlash(char* text) { return RemoveTrailingSlash(text); }
int32_t StrCountSeparators(const char* text) { return CountSeparators(text); }

void StrFormatNumber(char* buffer, int32_t width, int32_t group, uint32_t value, char separator, char fill)
{
    FormatNumber32(value, buffer, width, group, separator, fill);
}

void StrFormatNumber64(char* buffer, int32_t width, int32_t group, uint32_t low, uint32_t high,
                       char separator, char fill)
{
    // The cast to 64 bits must come before the shift. With high 1 and low 0 the value is
    // 4294967296.
    FormatNumber((static_cast<uint64_t>(high) << 32) | low, buffer, width, group, separator, fill);
}

int32_t StrParseInt(const char* text) { return ParseInt(text, nullptr, 0, kTrimSpace); }
uint32_t StrParseHex(const char* text) { return ParseHex(text, nullptr, 0, kTrimSpace); }
int32_t StrFind(const char* text, const char* pattern) { return FindText(text, pattern); }

const char* StrFileName(const char* path)
{
    thread_local std::string result;
    const size_t n = path ? std::strlen(path) : 0;
    // Makes room for the longest possible name, the whole path, plus its NUL. A NULL path gives
    // one byte, into which GetPathPart writes the empty text.
    result.assign(n + 1, '\0');
    GetPathPart(path, result.data(), 0);
    result.resize(std::strlen(result.c_str()));
    return result.c_str();
}

void StrEucToSjis(char* text)
{
    if (!text) return;
    CLibString s;
    // A failed conversion leaves the caller's text as it was. Otherwise the result is copied back
    // over it with its NUL.
    if (!s.AssignEucToSjis(text, nullptr, nullptr)) return;
    std::memcpy(text, s.Text(), static_cast<size_t>(s.Length()) + 1);
}

// ---- CLibString members -------------------------------------------------------

namespace {

// The text of a string for a read-only walk (NULL without buffer).
std::string ownText(const CLibString& s) { return std::string(s.Text(), static_cast<size_t>(s.Length())); }

}  // namespace

// Defines three members per name: on the own text, on a copy of a C string, and on another
// CLibString. The last one takes its copy first, because the argument may be this same string. The
// leading :: is needed, as the member would otherwise hide the free function.
#define LIBSTRING_INPLACE(X)                                    \
    char* CLibString::X()                                       \
    {                                                           \
        if (!terminate()) return buffer_;                       \
        ::X(buffer_);                                           \
        syncLength();                                           \
        return buffer_;                                         \
    }                                                           \
    char* CLibString::X(const char* text)                       \
    {                                                           \
        if (!takeCopy(text)) return nullptr;                    \
        ::X(buffer_);                                           \
        syncLength();                                           \
        return buffer_;                                         \
    }                                                           \
    char* CLibString::X(const CLibString& text)                 \
    {                                                           \
        const std::string t = ownText(text);                    \
        return text.Buffer() ? X(t.c_str()) : X(nullptr);       \
    }

char* CLibString::RemoveTrailingSlash()
{
    if (!terminate()) return buffer_;
    ::RemoveTrailingSlash(buffer_);
    syncLength();
    return buffer_;
}

char* CLibString::RemoveTrailingSlash(const char* text)
{
    if (!takeCopy(text)) return nullptr;
    ::RemoveTrailingSlash(buffer_);
    syncLength();
    return buffer_;
}

char* CLibString::RemoveTrailingSlash(const CLibString& text)
{
    const std::string t = ownText(text);
    return text.Buffer() ? RemoveTrailingSlash(t.c_str()) : RemoveTrailingSlash(static_cast<const char*>(nullptr));
}

LIBSTRING_INPLACE(ToUpperAscii)
LIBSTRING_INPLACE(ToLowerAscii)
LIBSTRING_INPLACE(BackslashToSlash)
LIBSTRING_INPLACE(SlashToBackslash)
#undef LIBSTRING_INPLACE

int32_t CLibString::CountSeparators() const { return ::CountSeparators(ownText(*this).c_str()); }

// Unlike the const form above, this one replaces the string's own text with the argument before
// counting; CountChar with a text does the same.
int32_t CLibString::CountSeparators(const char* text)
{
    if (!takeCopy(text)) return 0;
    return ::CountSeparators(buffer_);
}

int32_t CLibString::CountSeparators(const CLibString& text)
{
    const std::string t = ownText(text);
    return CountSeparators(text.Buffer() ? t.c_str() : nullptr);
}

int32_t CLibString::CountChar(char c) const { return ::CountChar(ownText(*this).c_str(), c); }

int32_t CLibString::CountChar(const char* text, char c)
{
    if (!takeCopy(text)) return 0;
    return ::CountChar(buffer_, c);
}

int32_t CLibString::CountChar(const CLibString& text, char c)
{
    const std::string t = ownText(text);
    return CountChar(text.Buffer() ? t.c_str() : nullptr, c);
}

char* CLibString::GetPathPart(const char* text, int32_t part)
{
    if (!text) {
        Clear();
        return nullptr;
    }
    // Room for any part of the path (at least the 261 bytes of a path buffer).
    const size_t n = std::strlen(text);
    const int32_t room = static_cast<int32_t>(std::max<size_t>(261, n + 1));
    // The copy must be made before Reserve, which may move or change the buffer that text points
    // into.
    std::string copy(text);  // text may be the own buffer
    if (!Reserve(room, 0)) return nullptr;
    ::GetPathPart(copy.c_str(), buffer_, part);
    syncLength();
    return buffer_;
}

char* CLibString::GetPathPart(int32_t part)
{
    // Without text the buffer is returned as it stands, whatever the part.
    if (!buffer_ || length_ == 0) return buffer_;
    const std::string t = ownText(*this);
    return GetPathPart(t.c_str(), part);
}

char* CLibString::GetPathPart(const CLibString& text, int32_t part)
{
    const std::string t = ownText(text);
    return GetPathPart(text.Buffer() ? t.c_str() : nullptr, part);
}
