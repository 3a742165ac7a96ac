/*
 * Keeps a date and time as small separate fields and does arithmetic on them directly, carrying
 * from seconds up to years. DayNumber turns a date into a linear day count, from which the weekday
 * follows. Era conversion works on one table shared by the whole program: ToEra searches it by
 * year up to the first 9999 entry, while lookups by index stop at g_lastEra, so both ends must
 * move together. The current time comes from a replaceable source or else the system clock. The
 * arithmetic does not check its input; Validate is a separate step.
 */
#include "base/core/DateTime.h"

#include "base/core/FormatPattern.h"
#include "base/core/SjisText.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// The year 9999 ends the search in ToEra and also serves as the upper bound of the last real era,
// so at least one spare must follow it.
constexpr EraRecord kSpare = {9999, 0, 0, "               "};

using EraArray = std::array<EraRecord, kEraTableSize>;

constexpr EraArray kShippedEras = {{
    {1593, 1, 10, "文禄"},  {1596, 12, 16, "慶長"}, {1615, 9, 5, "元和"},
    {1624, 4, 17, "寛永"},  {1645, 1, 13, "正保"},  {1648, 4, 7, "慶安"},
    {1652, 10, 20, "承応"}, {1655, 5, 18, "明暦"},  {1658, 8, 21, "万治"},
    {1661, 5, 23, "寛文"},  {1673, 10, 30, "延宝"}, {1681, 11, 9, "天和"},
    {1684, 4, 5, "貞享"},   {1688, 10, 23, "元禄"}, {1704, 4, 16, "宝永"},
    {1711, 6, 11, "正徳"},  {1716, 8, 9, "享保"},   {1736, 6, 7, "元文"},
    {1741, 4, 12, "寛保"},  {1744, 4, 3, "延享"},   {1748, 8, 5, "寛延"},
    {1751, 12, 14, "宝暦"}, {1764, 6, 30, "明和"},  {1772, 12, 10, "安永"},
    {1781, 4, 25, "天明"},  {1789, 2, 19, "寛政"},  {1801, 3, 19, "享和"},
    {1804, 3, 22, "文化"},  {1818, 5, 26, "文政"},  {1831, 1, 23, "天保"},
    {1845, 1, 9, "弘化"},   {1848, 4, 1, "嘉永"},   {1855, 1, 15, "安政"},
    {1860, 4, 8, "万延"},   {1861, 3, 29, "文久"},  {1864, 3, 27, "元治"},
    {1865, 5, 1, "慶応"},   {1868, 10, 23, "明治"}, {1912, 7, 30, "大正"},
    {1926, 12, 25, "昭和"}, {1989, 1, 8, "平成"},   {2019, 5, 1, "令和"},
    kSpare, kSpare, kSpare, kSpare, kSpare, kSpare, kSpare, kSpare, kSpare, kSpare,
}};

// Zero-based index of the last filled row above (42 eras); it has to change when a row is added
// there.
constexpr int kShippedLastEra = 41;

// Constant-initialised: filled before any code runs.
EraArray g_eraTable = kShippedEras;
int g_lastEra = kShippedLastEra;

bool SystemLocalTime(SystemTimeFields& out)
{
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return false;
    tm t{};
    if (!localtime_r(&ts.tv_sec, &t)) return false;
    // The C library counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2.
    out.year = static_cast<uint16_t>(t.tm_year + 1900);
    out.month = static_cast<uint16_t>(t.tm_mon + 1);
    out.dayOfWeek = static_cast<uint16_t>(t.tm_wday);
    out.day = static_cast<uint16_t>(t.tm_mday);
    out.hour = static_cast<uint16_t>(t.tm_hour);
    out.minute = static_cast<uint16_t>(t.tm_min);
    // A leap second (60) is shown as 59: the value holds 0-59.
    out.second = static_cast<uint16_t>(t.tm_sec > 59 ? 59 : t.tm_sec);
    out.milliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000);
    return true;
}

std::atomic<LocalTimeSource> g_timeSource{nullptr};

// Leap days in the years 1..n (proleptic Gregorian).
constexpr int64_t LeapsThrough(int64_t n) { return n / 4 - n / 100 + n / 400; }

constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Checks that a pattern holds only integer conversions and at most six.
bool PatternIsSafe(const char* p)
{
    // Format passes six ints, so a seventh conversion would read an argument that is not there,
    // and a %s would take a number for a pointer. A negative count is refused as well.
    const int conversions = CountIntConversions(p, "diuxXoc");
    return conversions >= 0 && conversions <= 6;
}

}  // namespace

void SetLocalTimeSource(LocalTimeSource source) { g_timeSource.store(source); }

CDateTime::CDateTime(int y, int mo, int d, int h, int mi, int s)
    : kind(0),
      second(static_cast<uint8_t>(s)),
      minute(static_cast<uint8_t>(mi)),
      hour(static_cast<uint8_t>(h)),
      day(static_cast<uint8_t>(d)),
      month(static_cast<uint8_t>(mo)),
      year(static_cast<uint16_t>(y))
{
}

void CDateTime::Clear() { *this = CDateTime(); }

int CDateTime::IsLeapYear(int y) const { return IsLeap(OwnYear(y)) ? 1 : 0; }

int CDateTime::MonthLength(int y, int m)
{
    switch (m) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
    case 4: case 6: case 9: case 11: return 30;
    case 2: return IsLeap(y) ? 29 : 28;
    default: return 0;
    }
}

void CDateTime::SetNow()
{
    SystemTimeFields st;
    // Loaded once, so that a source swapped by another thread cannot change between the test and
    // the call. When the source fails, the object keeps its old time.
    LocalTimeSource source = g_timeSource.load();
    if (!(source ? source(st) : SystemLocalTime(st))) return;
    SystemTime(0, st);
}

void CDateTime::CopyFields(int direction, CDateTime& other, bool clearOtherKind)
{
    // Direction 0 copies other into this object, any other value the reverse. The whole object is
    // assigned, so the receiver's kind is saved first and put back, or zeroed when clearOtherKind
    // is set.
    if (direction == 0) {
        const uint8_t k = kind;
        *this = other;
        kind = k;
    } else {
        const uint8_t k = clearOtherKind ? 0 : other.kind;
        other = *this;
        other.kind = k;
    }
}

void CDateTime::SystemTime(int direction, SystemTimeFields& st)
{
    // A nonzero direction fills st from the fields. The weekday is computed, and is 0xFF for years
    // before 1801; on the way in, weekday and milliseconds are ignored.
    if (direction != 0) {
        st.year = year;
        st.month = month;
        st.day = day;
        st.hour = hour;
        st.minute = minute;
        st.second = second;
        st.dayOfWeek = GetWeekday();
        st.milliseconds = 0;
    } else {
        year = st.year;
        month = static_cast<uint8_t>(st.month);
        day = static_cast<uint8_t>(st.day);
        hour = static_cast<uint8_t>(st.hour);
        minute = static_cast<uint8_t>(st.minute);
        second = static_cast<uint8_t>(st.second);
    }
}

// Units run from 0 for seconds to 5 for years, and negative amounts are ignored. Seconds, minutes
// and hours fall through with amount as the carry: 23:59:30 plus 45 seconds gives 75, so second 15
// carry 1, minute 0 carry 1, hour 0 carry 1, and the day moves on. The 64-bit amount keeps the
// sums from overflowing.
void CDateTime::Add(int unit, int amountIn)
{
    if (amountIn < 0 || unit < 0 || unit > 5) return;
    int64_t amount = amountIn;
    switch (unit) {
    case 0:
        amount += second;
        second = static_cast<uint8_t>(amount % 60);
        amount /= 60;
        [[fallthrough]];
    case 1:
        amount += minute;
        minute = static_cast<uint8_t>(amount % 60);
        amount /= 60;
        [[fallthrough]];
    case 2:
        amount += hour;
        hour = static_cast<uint8_t>(amount % 24);
        amount /= 24;
        if (amount == 0) return;
        [[fallthrough]];
    case 3: {
        amount += day;
        int len;
        // A month outside 1-12 has no length; it is treated as 31 days so
        // that the walk always ends.
        while (amount > (len = MonthLength(year, month) ? MonthLength(year, month) : 31)) {
            amount -= len;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
        day = static_cast<uint8_t>(amount);
        return;
    }
    case 4:
        amount += month;
        while (amount > 12) {
            amount -= 12;
            ++year;
        }
        month = static_cast<uint8_t>(amount);
        return;
    case 5:
        year = static_cast<uint16_t>(year + amount);
        return;
    }
}

void CDateTime::AddSpan(const CDateTime& span)
{
    int carry = 0;
    second = static_cast<uint8_t>(second + span.second);
    if (second >= 60) {
        second = static_cast<uint8_t>(second - 60);
        carry = 1;
    }
    minute = static_cast<uint8_t>(minute + span.minute + carry);
    carry = 0;
    if (minute >= 60) {
        minute = static_cast<uint8_t>(minute - 60);
        carry = 1;
    }
    hour = static_cast<uint8_t>(hour + span.hour + carry);
    carry = 0;
    if (hour >= 24) {
        hour = static_cast<uint8_t>(hour - 24);
        carry = 1;
    }
    // Days are stepped before months and years are added, and the order affects the result: 31
    // January 2023 plus one month and one day goes to 1 February, then 1 March.
    for (int i = 0; i < carry + span.day; ++i) NextDay();
    month = static_cast<uint8_t>(month + span.month);
    while (month > 12) {
        month = static_cast<uint8_t>(month - 12);
        ++year;
    }
    year = static_cast<uint16_t>(year + span.year);
}

void CDateTime::SubtractSpan(const CDateTime& span)
{
    int borrow = 0;
    second = static_cast<uint8_t>(second - span.second);
    // An underflow shows as a large value because the fields are unsigned bytes: 10 - 20 wraps to
    // 246, and adding 60 wraps back to 50 with a borrow. This relies on both operands being in
    // range. Months work alike: 3 - 5 is 254, then 10 in the year before.
    if (second >= 60) {
        second = static_cast<uint8_t>(second + 60);
        borrow = 1;
    }
    minute = static_cast<uint8_t>(minute - span.minute - borrow);
    borrow = 0;
    if (minute >= 60) {
        minute = static_cast<uint8_t>(minute + 60);
        borrow = 1;
    }
    hour = static_cast<uint8_t>(hour - span.hour - borrow);
    borrow = 0;
    if (hour >= 24) {
        hour = static_cast<uint8_t>(hour + 24);
        borrow = 1;
    }
    for (int i = 0; i < borrow + span.day; ++i) PrevDay();
    month = static_cast<uint8_t>(month - span.month);
    while (month > 12 || month == 0) {
        month = static_cast<uint8_t>(month + 12);
        --year;
    }
    year = static_cast<uint16_t>(year - span.year);
}

// Returns 0 for a valid date, else a code for the limit that was broken: 1 for February in a
// common year, 2 in a leap year, 3 for a 30-day month, 4 for a 31-day month, 5 for the month
// itself. The year is not checked.
int CDateTime::Validate(int y, int m, int d) const
{
    y = OwnYear(y);
    m = OwnMonth(m);
    d = OwnDay(d);
    if (m < 1 || m > 12) return 5;
    switch (m) {
    case 2:
        if (IsLeap(y)) return (d < 1 || d > 29) ? 2 : 0;
        return (d < 1 || d > 28) ? 1 : 0;
    case 4: case 6: case 9: case 11:
        return (d < 1 || d > 30) ? 3 : 0;
    default:
        return (d < 1 || d > 31) ? 4 : 0;
    }
}

const char* CDateTime::GetEraName(int eraIndex)
{
    if (eraIndex < 0 || eraIndex > g_lastEra) return "";
    return g_eraTable[eraIndex].name;
}

uint16_t CDateTime::EraToYear(int eraIndex, uint16_t yearOfEra)
{
    if (eraIndex < 0 || eraIndex > g_lastEra) return 0;
    // The starting year counts as year 1, so era 41 with year 6 gives 2019 + 6 - 1 = 2024.
    return static_cast<uint16_t>(g_eraTable[eraIndex].year + yearOfEra - 1);
}

int CDateTime::ToEra(int* eraIndex, int16_t* yearOfEra, int y, int m, int d) const
{
    y = OwnYear(y);
    m = OwnMonth(m);
    d = OwnDay(d);
    const EraRecord* t = g_eraTable.data();
    if (y < t[0].year) return 0;
    for (int i = 0; i + 1 < kEraTableSize; ++i) {
        if (t[i].year == 9999) return 0;
        int era;
        int eraYear;
        // In a year when an era starts, the date decides: 7 January 1989 is before the start of
        // entry 40, so it gives era 39 and year 1989 - 1926 + 1 = 64, while 8 January gives era
        // 40, year 1. The search needs start years that rise from entry to entry.
        if (y == t[i].year) {
            if (m > t[i].month || (m == t[i].month && d >= t[i].day)) {
                era = i;
                eraYear = 1;
            } else {
                if (i == 0) return 0;
                era = i - 1;
                eraYear = y - t[i - 1].year + 1;
            }
        } else if (y < t[i + 1].year) {
            era = i;
            eraYear = y - t[i].year + 1;
        } else {
            continue;
        }
        if (eraIndex) *eraIndex = era;
        if (yearOfEra) *yearOfEra = static_cast<int16_t>(eraYear);
        return 1;
    }
    return 0;
}

// Counts days from 1 January 1801, which is 0; earlier years give -1. For 1 March 2000: 199 years
// of 365 days are 72635, plus 48 leap days, 59 days before March and 1 for that year's own 29
// February, giving 72743.
int CDateTime::DayNumber(int y, int m, int d) const
{
    y = OwnYear(y);
    m = OwnMonth(m);
    d = OwnDay(d);
    if (y < 1801) return -1;
    // Sum of 365 + leap over the years 1801 .. y-1.
    int64_t n = 365LL * (y - 1801) + (LeapsThrough(y - 1) - LeapsThrough(1800));
    if (m >= 1) n += kDaysBeforeMonth[(m > 12 ? 12 : m) - 1];
    if (m > 12) n += 31;  // the table's sum runs over every month before m
    n += d - 1;
    if (m >= 3 && IsLeap(y)) n += 1;
    return static_cast<int>(n);
}

uint8_t CDateTime::GetWeekday(int y, int m, int d) const
{
    const int n = DayNumber(y, m, d);
    if (n == -1) return 0xFF;
    // Day 0 was a Thursday, hence the 4 in front, with 0 for Sunday. The day number 72743 leaves 6
    // and gives 3, a Wednesday. The double remainder keeps the index in 0-6 for a negative number
    // too.
    static constexpr uint8_t kWeek[7] = {4, 5, 6, 0, 1, 2, 3};
    return kWeek[((n % 7) + 7) % 7];
}

int CDateTime::Format(char* buffer, size_t size, const char* pattern) const
{
    if (!buffer || size == 0) return -1;
    buffer[0] = '\0';
    if (!pattern || !PatternIsSafe(pattern)) return -1;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = std::snprintf(buffer, size, pattern, int(year), int(month), int(day), int(hour),
                                int(minute), int(second));
#pragma GCC diagnostic pop
    if (n < 0) {
        buffer[0] = '\0';
        return -1;
    }
    // A result that does not fit returns -1 but leaves the cut text in the buffer, unlike the
    // other failures, which leave it empty.
    return static_cast<size_t>(n) < size ? n : -1;
}

// The offset is zero-based and may run past the end of the year: 59 is 1 March in 2023 but 29
// February in 2024. A null output pointer sends that part to the object's own field instead.
void CDateTime::FromDayOfYear(int offset, int y, uint16_t* outYear, uint8_t* outMonth,
                              uint8_t* outDay)
{
    int m = 1;
    for (;;) {
        const int len = MonthLength(y, m);
        if (offset < len) break;
        offset -= len;
        if (++m > 12) {
            m = 1;
            ++y;
        }
    }
    const uint16_t ry = static_cast<uint16_t>(y);
    const uint8_t rm = static_cast<uint8_t>(m);
    const uint8_t rd = static_cast<uint8_t>(offset + 1);
    if (outYear) *outYear = ry; else year = ry;
    if (outMonth) *outMonth = rm; else month = rm;
    if (outDay) *outDay = rd; else day = rd;
}

void CDateTime::PrevDay(uint16_t* yp, uint8_t* mp, uint8_t* dp)
{
    uint16_t& y = yp ? *yp : year;
    uint8_t& m = mp ? *mp : month;
    uint8_t& d = dp ? *dp : day;
    if (--d == 0) {
        if (--m == 0) {
            m = 12;
            --y;
        }
        // Month and year have already stepped back, so this is the length of the month being
        // entered: 1 March 2024 becomes 29 February.
        d = static_cast<uint8_t>(MonthLength(y, m));
    }
}

void CDateTime::NextDay(uint16_t* yp, uint8_t* mp, uint8_t* dp)
{
    uint16_t& y = yp ? *yp : year;
    uint8_t& m = mp ? *mp : month;
    uint8_t& d = dp ? *dp : day;
    if (++d > MonthLength(y, m)) {
        d = 1;
        if (++m > 12) {
            m = 1;
            ++y;
        }
    }
}

uint64_t CDateTime::SortKey() const
{
    uint64_t v;
    // Takes the first eight bytes of the object as one integer, so the order of the keys depends
    // on the field layout and the machine's byte order. Reordering the fields would change how
    // dates sort.
    std::memcpy(&v, this, sizeof v);
    return v;
}

// Points at the live table, so a caller holding it sees later changes by AddEra and ResetEraTable.
const EraRecord* GetEraTable() { return g_eraTable.data(); }

int GetLastEraIndex() { return g_lastEra; }

// Appends without sorting, so eras must be added in date order for ToEra to find them. When the
// limit is reached the call does nothing.
void AddEra(int y, int m, int d, const char* name)
{
    const int next = g_lastEra + 1;
    if (next >= kEraTableAddLimit) return;
    EraRecord& e = g_eraTable[next];
    e.year = static_cast<uint16_t>(y);
    e.month = static_cast<uint8_t>(m);
    e.day = static_cast<uint8_t>(d);
    std::memset(e.name, 0, sizeof e.name);
    // At most 15 bytes, never half a double-byte character.
    size_t n = 0;
    while (name && name[n]) {
        const int32_t len = SjisCharLen(name + n);
        if (len <= 0 || n + len > sizeof e.name - 1) break;
        n += len;
    }
    if (n) std::memcpy(e.name, name, n);
    // Moved on last, once the entry is complete, because lookups by index accept entries up to
    // g_lastEra.
    g_lastEra = next;
}

void ResetEraTable()
{
    g_eraTable = kShippedEras;
    g_lastEra = kShippedLastEra;
}
