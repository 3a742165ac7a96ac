// CDateTime: the eight-byte date and time value stored as it is inside
// records and files, and the Japanese era table.
//
// Layout (memory and files alike): byte 0 kind (how much of the date the
// application knows; the library writes 0 and otherwise leaves it alone),
// 1 second, 2 minute, 3 hour, 4 day, 5 month, 6-7 year (little-endian,
// 0 = no date). Read as one little-endian 64-bit number (SortKey) the value
// orders chronologically with the kind as the least significant byte.
//
// Offers: Gregorian arithmetic (IsLeapYear, Add, AddSpan, SubtractSpan,
// NextDay, PrevDay, FromDayOfYear), DayNumber (days since 1801-01-01),
// GetWeekday, Validate, Format (into a sized buffer, number patterns only),
// SetNow (through a replaceable local-time source), and the era conversions
// ToEra / EraToYear / GetEraName over EraTable (文禄 .. 令和, CP932 names;
// GetEraTable, GetLastEraIndex, AddEra).
//
// Arguments naming a year, month or day take the value's own field when
// given kOwnYear (0xFFFF, or -1) / kOwnMonthDay (0xFF, or -1). Output
// pointers that are null write the value's own fields.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "CDateTime keeps its year little-endian in memory");

// The fields of a moment of the local clock, one number each: the record
// that the clock source fills and that CDateTime::SystemTime converts to and
// from.
struct SystemTimeFields {
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t dayOfWeek = 0;  // 0 Sunday .. 6 Saturday
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

// Fills the local date and time; false when it cannot be read.
using LocalTimeSource = bool (*)(SystemTimeFields& out);
// Replaces the source SetNow reads (null restores localtime_r). For tests
// and for code that needs a fixed "now".
void SetLocalTimeSource(LocalTimeSource source);

class CDateTime {
public:
    static constexpr int kOwnYear = 0xFFFF;
    static constexpr int kOwnMonthDay = 0xFF;

    uint8_t kind = 0;
    uint8_t second = 0;
    uint8_t minute = 0;
    uint8_t hour = 0;
    uint8_t day = 0;
    uint8_t month = 0;
    uint16_t year = 0;

    CDateTime() = default;
    CDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

    // All eight bytes 0 (no date).
    void Clear();
    // 1 for a Gregorian leap year, else 0.
    int IsLeapYear(int year = kOwnYear) const;
    // Year, month, day, hour, minute, second from the local time; kind kept.
    void SetNow();

    // direction 0: bytes 1-7 of other into this; nonzero: bytes 1-7 of this
    // into other. Kind bytes stay; with clearOtherKind the other value's kind
    // becomes 0 when it is the one copied into.
    void CopyFields(int direction, CDateTime& other, bool clearOtherKind = false);

    // nonzero: fill st (weekday from GetWeekday, milliseconds 0);
    // 0: take year .. second from st (kind kept).
    void SystemTime(int direction, SystemTimeFields& st);

    // Adds amount (not negative; a negative amount changes nothing) of one
    // unit with carries: 0 seconds, 1 minutes, 2 hours, 3 days, 4 months,
    // 5 years; other units do nothing. Months keep the day as it is
    // (2023-01-31 + 1 month = 2023-02-31).
    void Add(int unit, int amount);
    // Adds / subtracts another value used as a duration, field by field.
    void AddSpan(const CDateTime& span);
    void SubtractSpan(const CDateTime& span);

    // 0 valid; 1 February of a common year with the day outside 1-28;
    // 2 leap February outside 1-29; 3 a 30-day month outside 1-30; 4 a
    // 31-day month outside 1-31; 5 month outside 1-12 (tested first).
    int Validate(int year = kOwnYear, int month = kOwnMonthDay, int day = kOwnMonthDay) const;

    // Name of an era of EraTable; "" for an index outside the used eras.
    static const char* GetEraName(int eraIndex);
    // First year of the era + yearOfEra - 1; 0 for an index outside the
    // used eras.
    static uint16_t EraToYear(int eraIndex, uint16_t yearOfEra);
    // 1 with the era and the year inside it when the date lies in a known
    // era; 0 (outputs untouched) before 1593-01-10 or beyond the table.
    int ToEra(int* eraIndex, int16_t* yearOfEra, int year = kOwnYear,
              int month = kOwnMonthDay, int day = kOwnMonthDay) const;

    // Days since 1801-01-01 (that day is 0); -1 for a year before 1801.
    int DayNumber(int year = kOwnYear, int month = kOwnMonthDay, int day = kOwnMonthDay) const;
    // 0 Sunday .. 6 Saturday; 0xFF for a year before 1801.
    uint8_t GetWeekday(int year = kOwnYear, int month = kOwnMonthDay, int day = kOwnMonthDay) const;

    // printf-style formatting into buffer (size bytes, always NUL-ended
    // when size > 0) with the arguments year, month, day, hour, minute,
    // second, each an int, in this order. The pattern may hold only integer
    // conversions (d i u x X o c, with flags, width and precision) and
    // "%%", at most six conversions. Returns the length written, or -1 when
    // the pattern is refused (buffer empty) or the text did not fit (buffer
    // holds the cut text).
    int Format(char* buffer, size_t size, const char* pattern) const;

    // The date dayOffset days after 1 January of year (offsets beyond the
    // year run on into the following years).
    void FromDayOfYear(int dayOffset, int year, uint16_t* outYear, uint8_t* outMonth,
                       uint8_t* outDay);
    // One day back / forward. All three pointers null: the own fields.
    void PrevDay(uint16_t* y = nullptr, uint8_t* m = nullptr, uint8_t* d = nullptr);
    void NextDay(uint16_t* y = nullptr, uint8_t* m = nullptr, uint8_t* d = nullptr);

    // The eight bytes as one little-endian number: the sort order of dates.
    uint64_t SortKey() const;
    bool IsEmpty() const { return SortKey() == 0; }

    // Days in a month of a year (February by the leap rule); 0 for a month
    // outside 1-12.
    static int MonthLength(int year, int month);

    friend bool operator==(const CDateTime& a, const CDateTime& b) { return a.SortKey() == b.SortKey(); }
    friend bool operator<(const CDateTime& a, const CDateTime& b) { return a.SortKey() < b.SortKey(); }

private:
    int OwnYear(int y) const { return (y == kOwnYear || y == -1) ? year : y; }
    int OwnMonth(int m) const { return (m == kOwnMonthDay || m == -1) ? month : m; }
    int OwnDay(int d) const { return (d == kOwnMonthDay || d == -1) ? day : d; }
};

static_assert(sizeof(CDateTime) == 8, "CDateTime is stored as eight bytes");
static_assert(offsetof(CDateTime, year) == 6, "CDateTime year at byte 6");

// One era: it begins on its first day and lasts until the day before the
// next entry's first day. A year of 9999 ends every search of the table.
struct EraRecord {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    char name[16];  // CP932, NUL-ended, at most 15 bytes
};

constexpr int kEraTableSize = 52;
// Entries 50 and 51 always stay spare.
constexpr int kEraTableAddLimit = 50;

// The first record of the era table (kEraTableSize records).
const EraRecord* GetEraTable();
// Index of the newest era (41 until AddEra adds one).
int GetLastEraIndex();
// Writes an era (name cut to 15 bytes) into the entry after the last used
// one and makes it the last used one. Ignored when that index would be 50
// or more.
void AddEra(int year, int month, int day, const char* name);
// Puts the table back to the shipped eras (for tests).
void ResetEraTable();
