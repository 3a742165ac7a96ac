/*
 * Converts between text and numbers through free functions, with CLibString members as wrappers
 * around them. Each parser rejects null or empty input first, lets ParseText supply the trimmed or
 * original text, then reads it and reports through the optional status. FormatNumber fills the
 * field first and writes digits from the right.
 */
#include "base/core/Number.h"

#include "base/core/LibString.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

// The text to parse: the caller's own, or a trimmed private copy.
class ParseText {
public:
    // text_ may point into copy_, so the pointer from get() lasts only as long as this object. A
    // null result becomes "", which lets the parsers read without a check.
    ParseText(const char* text, int32_t mode, int32_t flags) : text_(text)
    {
        if (mode != -1 && text) text_ = copy_.AssignTrimmed(text, mode, flags);
        if (!text_) text_ = "";
    }
    const char* get() const { return text_; }

private:
    CLibString copy_;
    const char* text_;
};

void setStatus(int32_t* status, int32_t v)
{
    if (status) *status = v;
}

locale_t cLocale()
{
    // Created once on first use and kept for the life of the process, as ParseDouble needs it on
    // each call.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

}  // namespace

int32_t HexCharValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int32_t ParseInt(const char* text, int32_t* status, int32_t trimMode, int32_t trimFlags)
{
    if (!text || !*text) {
        setStatus(status, 2);
        return 0;
    }
    ParseText t(text, trimMode, trimFlags);
    const char* p = t.get();
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    int64_t v = 0;
    int32_t st = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') {
            st = 1;
            break;
        }
        // 64 bits hold the product before the range check. For "2147483648", v is 214748364 when
        // the last digit would exceed the limit, so that value is returned with status 3. The sign
        // is applied last, so the same limit holds for negative numbers.
        const int64_t next = v * 10 + (*p - '0');
        if (next > 2147483647) {
            st = 3;
            break;
        }
        v = next;
    }
    setStatus(status, st);
    return static_cast<int32_t>(negative ? -v : v);
}

uint32_t ParseHex(const char* text, int32_t* status, int32_t trimMode, int32_t trimFlags)
{
    if (!text || !*text) {
        setStatus(status, 2);
        return 0;
    }
    ParseText t(text, trimMode, trimFlags);
    uint64_t v = 0;
    int32_t st = 0;
    for (const char* p = t.get(); *p; ++p) {
        const int32_t d = HexCharValue(*p);
        if (d < 0) {
            st = 1;
            break;
        }
        // Nine digits "1FFFFFFFF" stop at the ninth: status 3, value 0x1FFFFFFF. Leading zeros do
        // not count towards the limit.
        const uint64_t next = v * 16 + static_cast<uint64_t>(d);
        if (next > 0xFFFFFFFFull) {
            st = 3;
            break;
        }
        v = next;
    }
    setStatus(status, st);
    return static_cast<uint32_t>(v);
}

double ParseDouble(const char* text, int32_t* status, int32_t trimMode, int32_t trimFlags)
{
    if (!text || !*text) {
        setStatus(status, 2);
        return 0.0;
    }
    ParseText t(text, trimMode, trimFlags);
    char* end = nullptr;
    // The user's locale (set by the GUI) may use a decimal comma; stored
    // numbers always use the point.
    const double v = strtod_l(t.get(), &end, cLocale());
    // Checked before the trailing text, so status 3 wins over 1. A written "inf" also ends here.
    if (std::isinf(v)) {
        setStatus(status, 3);
        return v;
    }
    setStatus(status, (end && *end) ? 1 : 0);
    return v;
}

void FormatNumber(uint64_t value, char* dst, int32_t width, int32_t group, char separator, char fill)
{
    if (!dst) return;
    if (width < 0) width = 0;
    for (int32_t i = 0; i < width; ++i) dst[i] = fill;
    dst[width] = '\0';
    int32_t pos = width - 1;
    int32_t inGroup = 0;
    // Runs at least once, so 0 prints as "0". The separator is written only when another digit
    // follows: with group 3 and ',', 1234567 in width 10 gives one fill character and "1,234,567",
    // and in width 5 gives "4,567".
    do {
        if (pos < 0) break;
        if (group > 0 && inGroup == group) {
            dst[pos--] = separator;
            inGroup = 0;
            if (pos < 0) break;
        }
        dst[pos--] = static_cast<char>('0' + value % 10);
        value /= 10;
        ++inGroup;
    } while (value != 0);
}

void FormatNumber32(uint32_t value, char* dst, int32_t width, int32_t group, char separator, char fill)
{
    FormatNumber(static_cast<uint64_t>(value), dst, width, group, separator, fill);
}

// ---- CLibString members -------------------------------------------------------

int32_t CLibString::ParseInt(int32_t* status, int32_t trimMode, int32_t trimFlags) const
{
    CLibString copy;
    copy.Append(Text(), length_);  // the own bytes, terminated
    // The :: is needed because the member of the same name hides the free function.
    return ::ParseInt(copy.Text(), status, trimMode, trimFlags);
}

uint32_t CLibString::ParseHex(int32_t* status, int32_t trimMode, int32_t trimFlags) const
{
    CLibString copy;
    copy.Append(Text(), length_);
    return ::ParseHex(copy.Text(), status, trimMode, trimFlags);
}

double CLibString::ParseDouble(int32_t* status, int32_t trimMode, int32_t trimFlags) const
{
    CLibString copy;
    copy.Append(Text(), length_);
    return ::ParseDouble(copy.Text(), status, trimMode, trimFlags);
}

char* CLibString::FormatNumber(uint64_t value, int32_t width, int32_t group, char separator, char fill)
{
    // One byte more than width is reserved for the NUL; INT32_MAX is refused because width + 1
    // would overflow.
    if (width < 0 || width == INT32_MAX || !Reserve(width + 1, 0)) {
        Clear();
        return nullptr;
    }
    ::FormatNumber(value, buffer_, width, group, separator, fill);
    // The fill characters count as content, so the length is the full width.
    length_ = width;
    return buffer_;
}

char* CLibString::FormatNumber(uint32_t value, int32_t width, int32_t group, char separator, char fill)
{
    // The cast selects the 64-bit overload; without it this function would call itself.
    return FormatNumber(static_cast<uint64_t>(value), width, group, separator, fill);
}
