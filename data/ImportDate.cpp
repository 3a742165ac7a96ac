#include "data/ImportDate.h"

#include <cstring>
#include <string>
#include <string_view>

#include "base/core/SjisText.h"

namespace {

// Digit runs are read up to this value and no further, so no number of
// digits can overflow; anything this large is refused by the range checks.
constexpr int32_t kNumberCap = 1000000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Replaces every occurrence of `from` that starts at a whole character.
std::string replaceAll(const std::string& text, std::string_view from, std::string_view to)
{
    // Without the bytes anywhere the text stays as it is.
    if (text.find(from) == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, from.size(), from) == 0) {
            out.append(to);
            i += from.size();
            continue;
        }
        const size_t n = size_t(SjisCharLen(text.c_str() + i));
        out.append(text, i, n ? n : 1);
        i += n ? n : 1;
    }
    return out;
}

// Bytes from pos up to the first ASCII digit or the end. A digit is never
// the second byte of a double-byte character, so the run ends on a
// character boundary.
size_t nonDigitRun(const std::string& text, size_t pos)
{
    size_t n = 0;
    while (pos + n < text.size() && !isDigit(text[pos + n])) ++n;
    return n;
}

// The digits at pos as a number (capped), and their count.
int32_t readNumber(const std::string& text, size_t& pos)
{
    int32_t value = 0;
    while (pos < text.size() && isDigit(text[pos])) {
        if (value < kNumberCap) value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    return value > kNumberCap ? kNumberCap : value;
}

bool beginsWith(const std::string& text, size_t pos, std::string_view prefix)
{
    return text.compare(pos, prefix.size(), prefix) == 0;
}

// Passes over the non-digit run at pos, which must begin with one of the
// separators. False when it does not.
bool passSeparator(const std::string& text, size_t& pos, std::initializer_list<std::string_view> allowed)
{
    const size_t run = nonDigitRun(text, pos);
    bool ok = false;
    for (std::string_view s : allowed)
        if (run >= s.size() && beginsWith(text, pos, s)) ok = true;
    if (!ok) return false;
    pos += run;
    return true;
}

int32_t findEra(const std::string& name)
{
    const EraRecord* eras = GetEraTable();
    const int last = GetLastEraIndex();
    for (int i = 0; i <= last; ++i)
        if (name == eras[i].name) return i;
    return -1;
}

}  // namespace

int32_t ParseImportDate(const char* text, CDateTime* out)
{
    CDateTime date;
    date.Clear();
    if (out) *out = date;
    if (!text || !out) return 0;

    std::string half(std::strlen(text) + 1, '\0');
    ToHalfWidth(text, half.data());
    half.resize(std::strlen(half.c_str()));

    std::string s = replaceAll(half, " ", "");
    s = replaceAll(s, "元年", "1年");
    s = replaceAll(s, "元/", "1/");
    s = replaceAll(s, "年間", "");
    s = replaceAll(s, "貞亨", "貞享");
    if (s.empty()) return 0;

    size_t pos = 0;
    int32_t era = -1;
    if (!isDigit(s[0])) {
        const size_t run = nonDigitRun(s, 0);
        era = findEra(s.substr(0, run));
        if (era < 0) return -10;
        pos = run;
    }

    const size_t yearAt = pos;
    const int32_t year = readNumber(s, pos);
    // An era without year digits is the era alone; typed as 0 it is no year.
    const bool noYearDigits = pos == yearAt;
    int32_t month = 0;
    int32_t day = 0;
    bool monthWritten = false, dayWritten = false;
    if (pos < s.size()) {
        if (!passSeparator(s, pos, {"年", "/", "-"})) return -20;
        const size_t monthAt = pos;
        month = readNumber(s, pos);
        monthWritten = pos > monthAt;
        if (pos < s.size()) {
            if (!passSeparator(s, pos, {"月", "/", "-"})) return -30;
            const size_t dayAt = pos;
            day = readNumber(s, pos);
            dayWritten = pos > dayAt;
            if (pos < s.size()) {
                const size_t run = nonDigitRun(s, pos);
                if (run < 2 || !beginsWith(s, pos, "日")) return -40;
            }
        }
    }

    if (era >= 0 && year == 0 && !noYearDigits) return -70;
    if (era < 0 && year == 0) return -50;
    // A month or day written as 0 is checked as written (a month outside
    // 1-12, a day outside its month); only missing parts are filled in below.
    if ((monthWritten && month == 0) || (dayWritten && day == 0)) {
        if (month < 1 || month > 12) return -75;
        const int32_t gregorian = era >= 0 ? GetEraTable()[era].year + year - 1 : year;
        const int check = CDateTime().Validate(gregorian > 0xFFFE ? 0xFFFE : gregorian, month, 0);
        return check >= 1 && check <= 4 ? -70 - check : -70;
    }

    int32_t precision = 0;
    int32_t y = year, m = month, d = day;
    if (era >= 0) {
        const EraRecord& first = GetEraTable()[era];
        if (year == 0) {
            precision = 1;
            y = 1;
            m = first.month;
            d = first.day;
        } else if (month == 0) {
            precision = 2;
            m = year == 1 ? first.month : 1;
            d = year == 1 ? first.day : 1;
        } else if (day == 0) {
            precision = 3;
            d = (year == 1 && month == first.month) ? first.day : 1;
        }
        y = first.year + y - 1;
    } else {
        if (month == 0) {
            precision = 2;
            m = d = 1;
        } else if (day == 0) {
            precision = 3;
            d = 1;
        }
    }

    // Validate reads 0xFF as "the value's own field": numbers that large
    // are out of range anyway and go in as a value it never mistakes.
    if (m < 1 || m > 12) return -75;
    const CDateTime probe;
    const int check = probe.Validate(y > 0xFFFE ? 0xFFFE : y, m, d > 99 ? 99 : d);
    if (check >= 1 && check <= 5) return -70 - check;
    if (check != 0) return -70;
    if (y < 1 || y > 9999) return -70;

    date = CDateTime(y, m, d);
    date.kind = uint8_t(precision);
    *out = date;
    return 0;
}

const char* ImportDateErrorText(int32_t code)
{
    switch (code) {
    case -10: return "（元号が不正です）";
    case -20: return "（年と月のセパレータが不正です。年、-、/の何れかをご使用ください）";
    case -30: return "（月と日のセパレータが不正です。月、-、/の何れかをご使用ください）";
    case -40: return "（日のセパレータが不正です。日をご使用されるか、未設定にしてください）";
    case -71:
    case -72:
    case -73:
    case -74: return "（日が不正です）";
    case -75: return "（月が不正です）";
    default: return "";
    }
}
