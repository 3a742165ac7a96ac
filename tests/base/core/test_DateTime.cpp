// Date value and era table: day arithmetic swept against std::chrono, eras
// against ICU's Japanese calendar, and the edge cases of the value.
#include "base/core/DateTime.h"
#include "platform/text/Cp932.h"

#include <gtest/gtest.h>
#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace chr = std::chrono;

namespace {

// Days past the end of a month would roll over here without an error (February 30 of 2023 turns
// into March 2), so the callers pass real dates. The casts are needed because chrono's month and
// day take an unsigned number through an explicit constructor.
chr::sys_days Days(int y, int m, int d)
{
    return chr::sys_days(chr::year(y) / chr::month(unsigned(m)) / chr::day(unsigned(d)));
}

chr::sys_days Days(const CDateTime& v) { return Days(v.year, v.month, v.day); }

// The era table is shared by the whole test program. A test that needs it in its initial state, or
// adds eras to it, holds a guard: the destructor resets the table even when a failed ASSERT leaves
// the test early.
struct EraTableGuard {
    EraTableGuard() { ResetEraTable(); }
    ~EraTableGuard() { ResetEraTable(); }
};

std::string Utf8(const char* cp932) { return cp932::toUtf8Lossy(cp932); }

// A UTF-8 literal as a plain char text (narrow literals are CP932).
#define U8(text) reinterpret_cast<const char*>(u8##text)

}  // namespace

// Every day from 1801-01-01 to 9999-12-31: day number, weekday, validity,
// stepping forward and back, and the day-of-year walk against std::chrono.
TEST(DateTimeSweep, EveryDayAgainstChrono)
{
    // Day numbers count from this date, so 1801-01-01 is day 0 and 1801-01-02 is day 1.
    const chr::sys_days base = Days(1801, 1, 1);
    const chr::sys_days last = Days(9999, 12, 31);
    CDateTime v(1801, 1, 1);
    int mismatches = 0;
    // v moves on by its own NextDay and is not rebuilt from sd. A wrong step would therefore carry
    // on into the following days, and the three field assertions stop the sweep on the first day
    // that differs.
    for (chr::sys_days sd = base; sd <= last; sd += chr::days(1)) {
        const chr::year_month_day ymd(sd);
        ASSERT_EQ(v.year, int(ymd.year()));
        ASSERT_EQ(v.month, unsigned(ymd.month()));
        ASSERT_EQ(v.day, unsigned(ymd.day()));
        // The checks below only count, and a single assertion per day reads the counter. The loop
        // runs about three million times.
        const int n = (sd - base).count();
        if (v.DayNumber() != n) ++mismatches;
        if (v.GetWeekday() != chr::weekday(sd).c_encoding()) ++mismatches;
        if (v.Validate() != 0) ++mismatches;

        // The offset into the year starts at 0 for January 1, so 2024-03-01 has offset 31 + 29 =
        // 60. The year goes in as an argument and the result comes out through the three pointers,
        // not through w.
        const int offset = (sd - Days(v.year, 1, 1)).count();
        CDateTime w;
        uint16_t fy = 0;
        uint8_t fm = 0, fd = 0;
        w.FromDayOfYear(offset, v.year, &fy, &fm, &fd);
        if (fy != v.year || fm != v.month || fd != v.day) ++mismatches;

        // On the last round this steps to 10000-01-01 and must come back to 9999-12-31, so the
        // year carry is checked even past the end of the sweep.
        CDateTime next = v;
        next.NextDay();
        CDateTime back = next;
        back.PrevDay();
        if (!(back == v)) ++mismatches;
        v = next;
        ASSERT_EQ(mismatches, 0) << v.year << "-" << int(v.month) << "-" << int(v.day);
    }
}

// Validate's verdict for every day number 0..32 of every month matches
// chrono's notion of a valid date, with the code the month kind gives.
TEST(DateTimeSweep, ValidateAgainstChrono)
{
    // An empty value is enough here, since the year, month and day to judge are passed as
    // arguments.
    CDateTime v;
    for (int y = 1801; y <= 9999; ++y) {
        for (int m = 1; m <= 12; ++m) {
            for (int d = 0; d <= 32; ++d) {
                const bool ok = (chr::year(y) / chr::month(m) / chr::day(d)).ok() && d > 0;
                const int code = v.Validate(y, m, d);
                if (ok) {
                    ASSERT_EQ(code, 0) << y << "-" << m << "-" << d;
                    continue;
                }
                // The code tells which kind of month the day did not fit: 1 for February of a
                // common year, 2 for February of a leap year, 3 for a 30-day month, 4 for a 31-day
                // month. Day 0 gets the same code as a day that is too large, so 2024-02-00 and
                // 2024-02-30 both give 2.
                int expected = 4;
                if (m == 2) expected = v.IsLeapYear(y) ? 2 : 1;
                else if (m == 4 || m == 6 || m == 9 || m == 11) expected = 3;
                ASSERT_EQ(code, expected) << y << "-" << m << "-" << d;
            }
        }
        ASSERT_EQ(v.IsLeapYear(y), chr::year(y).is_leap() ? 1 : 0) << y;
    }
    // A month outside 1 to 12 gives 5, although day 1 would fit every month.
    EXPECT_EQ(v.Validate(2024, 0, 1), 5);
    EXPECT_EQ(v.Validate(2024, 13, 1), 5);
}

// Adding seconds, minutes, hours or days and adding or subtracting a span
// lands where chrono's time arithmetic lands.
TEST(DateTimeSweep, AddAndSpansAgainstChrono)
{
    // With a fixed seed the engine gives the same numbers on each run. The distributions, and the
    // order in which constructor arguments draw, are left to the toolchain, so a case number from
    // a failure message can mean another date elsewhere.
    std::mt19937 rng(12345);
    // Years stop at 9000 to leave room for the additions: the longest, 4,000,000 hours, is about
    // 456 years. At the lower end a subtracted span can land in 1800, before day 0, and must still
    // give the right fields.
    std::uniform_int_distribution<int> year(1801, 9000), month(1, 12), hour(0, 23), minsec(0, 59);
    for (int i = 0; i < 20000; ++i) {
        const int y = year(rng), m = month(rng);
        // The upper bound depends on the month drawn, so start is a real date. From a day past the
        // month's end, chrono's result would no longer be a fair reference.
        const int d = std::uniform_int_distribution<int>(1, CDateTime::MonthLength(y, m))(rng);
        const CDateTime start(y, m, d, hour(rng), minsec(rng), minsec(rng));
        const auto tp = Days(start) + chr::hours(start.hour) + chr::minutes(start.minute) +
                        chr::seconds(start.second);
        // Splits the wanted time into date and time of day and compares field by field. The floor
        // matters before 1970, where the count is negative: a cast that truncates would put
        // 1969-12-31 23:00 on January 1 with minus one hour. A failed ASSERT leaves this lambda,
        // not the test.
        auto check = [&](const CDateTime& got, chr::sys_seconds want, const char* what) {
            const auto dp = chr::floor<chr::days>(want);
            const chr::year_month_day ymd(dp);
            const chr::hh_mm_ss hms(want - dp);
            ASSERT_EQ(got.year, int(ymd.year())) << what << " case " << i;
            ASSERT_EQ(got.month, unsigned(ymd.month())) << what << " case " << i;
            ASSERT_EQ(got.day, unsigned(ymd.day())) << what << " case " << i;
            ASSERT_EQ(got.hour, hms.hours().count()) << what << " case " << i;
            ASSERT_EQ(got.minute, hms.minutes().count()) << what << " case " << i;
            ASSERT_EQ(got.second, hms.seconds().count()) << what << " case " << i;
            ASSERT_EQ(got.kind, 0) << what;
        };
        const int amount = std::uniform_int_distribution<int>(0, 4000000)(rng);
        struct Unit { int unit; chr::seconds each; const char* name; };
        // These four units have a fixed length, which is what makes chrono's plain addition a
        // valid reference. Months (unit 4) and years (unit 5) depend on the calendar and have
        // their own cases in DateTimeValue.EdgeCases.
        for (const Unit u : {Unit{0, chr::seconds(1), "seconds"}, Unit{1, chr::minutes(1), "minutes"},
                             Unit{2, chr::hours(1), "hours"}, Unit{3, chr::days(1), "days"}}) {
            // Days are held below 100,000, about 273 years. The full 4,000,000 days would be
            // nearly 11,000 years and leave the range of the dates.
            const int a = u.unit == 3 ? amount % 100000 : amount;
            CDateTime v = start;
            v.Add(u.unit, a);
            check(v, tp + u.each * a, u.name);
        }

        // A span uses the same type as a date, but year and month are 0 and the fields are
        // amounts. The expected delta is read back from the stored fields and not from the drawn
        // numbers, because the day field is one byte wide and holds no more than 255.
        CDateTime span(0, 0, std::uniform_int_distribution<int>(0, 400)(rng), hour(rng), minsec(rng),
                       minsec(rng));
        const auto delta = chr::days(span.day) + chr::hours(span.hour) + chr::minutes(span.minute) +
                           chr::seconds(span.second);
        CDateTime plus = start;
        plus.AddSpan(span);
        check(plus, tp + delta, "AddSpan");
        CDateTime minus = start;
        minus.SubtractSpan(span);
        check(minus, tp - delta, "SubtractSpan");
    }
}

// From 大正 on, every day's era and year of era as ICU's Japanese calendar
// gives them.
TEST(DateTimeEras, AgainstIcuFromTaisho)
{
    // ICU calls do nothing when the status they get already holds an error, so one check after a
    // group of calls covers the group.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale japanese("ja_JP@calendar=japanese");
    // The calendar takes ownership of the time zone it is given, and getGMT's object belongs to
    // ICU, hence the clone. The constructor of the Gregorian calendar below copies its zone and
    // needs none.
    std::unique_ptr<icu::Calendar> jcal(
        icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), japanese, status));
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    icu::GregorianCalendar greg(*icu::TimeZone::getGMT(), status);
    ASSERT_TRUE(U_SUCCESS(status));
    greg.setGregorianChange(-1e300, status);  // proleptic Gregorian throughout
    icu::SimpleDateFormat eraFormat(icu::UnicodeString(u"GGGG"), japanese, status);
    ASSERT_TRUE(U_SUCCESS(status));
    // Without this the formatter would use the machine's zone. In a zone twelve or more hours
    // ahead of GMT, noon GMT is already the next day, and the name on an era's last day would be
    // wrong.
    eraFormat.setTimeZone(*icu::TimeZone::getGMT());

    std::map<int, std::string> eraNames;  // ICU era number -> UTF-8 name
    CDateTime v(1912, 7, 30);
    int checked = 0;
    for (; v.year <= 2300; v.NextDay(), ++checked) {
        // Clearing drops fields left from the round before, including the milliseconds. ICU counts
        // months from 0, so July is passed as 6.
        greg.clear();
        greg.set(v.year, v.month - 1, v.day, 12, 0, 0);
        const UDate when = greg.getTime(status);
        jcal->setTime(when, status);
        const int icuEra = jcal->get(UCAL_ERA, status);
        const int icuYear = jcal->get(UCAL_YEAR, status);
        ASSERT_TRUE(U_SUCCESS(status));
        // An era's name is formatted on the first day it is seen and looked up after that.
        auto it = eraNames.find(icuEra);
        if (it == eraNames.end()) {
            icu::UnicodeString name;
            eraFormat.format(when, name);
            std::string utf8;
            name.toUTF8String(utf8);
            it = eraNames.emplace(icuEra, utf8).first;
        }
        // ICU numbers its eras differently from the era table, so the index is not compared. The
        // era is matched by its name, and then by its year.
        int era = -1;
        int16_t eraYear = 0;
        ASSERT_EQ(v.ToEra(&era, &eraYear), 1);
        ASSERT_EQ(Utf8(CDateTime::GetEraName(era)), it->second)
            << v.year << "-" << int(v.month) << "-" << int(v.day);
        ASSERT_EQ(eraYear, icuYear) << v.year << "-" << int(v.month) << "-" << int(v.day);
        // The way back has to give the same calendar year: the sum is first year + year of era -
        // 1.
        ASSERT_EQ(CDateTime::EraToYear(era, eraYear), v.year);
    }
    // ICU's own data decides this count. An ICU that knows a further era fails here and shows that
    // the era table has to follow.
    EXPECT_EQ(eraNames.size(), 4u);  // 大正, 昭和, 平成, 令和
    EXPECT_GT(checked, 100000);
}

// The older eras: every first day begins year 1 of its era, the day before
// still belongs to the era before, and the names are the table's.
TEST(DateTimeEras, TableOfOlderEras)
{
    // The position in the list is the era's index in the table, so the order is part of what is
    // tested.
    struct Era { const char* nameUtf8; int y, m, d; };
    static const Era kEras[42] = {
        {U8("文禄"), 1593, 1, 10},  {U8("慶長"), 1596, 12, 16}, {U8("元和"), 1615, 9, 5},
        {U8("寛永"), 1624, 4, 17},  {U8("正保"), 1645, 1, 13},  {U8("慶安"), 1648, 4, 7},
        {U8("承応"), 1652, 10, 20}, {U8("明暦"), 1655, 5, 18},  {U8("万治"), 1658, 8, 21},
        {U8("寛文"), 1661, 5, 23},  {U8("延宝"), 1673, 10, 30}, {U8("天和"), 1681, 11, 9},
        {U8("貞享"), 1684, 4, 5},   {U8("元禄"), 1688, 10, 23}, {U8("宝永"), 1704, 4, 16},
        {U8("正徳"), 1711, 6, 11},  {U8("享保"), 1716, 8, 9},   {U8("元文"), 1736, 6, 7},
        {U8("寛保"), 1741, 4, 12},  {U8("延享"), 1744, 4, 3},   {U8("寛延"), 1748, 8, 5},
        {U8("宝暦"), 1751, 12, 14}, {U8("明和"), 1764, 6, 30},  {U8("安永"), 1772, 12, 10},
        {U8("天明"), 1781, 4, 25},  {U8("寛政"), 1789, 2, 19},  {U8("享和"), 1801, 3, 19},
        {U8("文化"), 1804, 3, 22},  {U8("文政"), 1818, 5, 26},  {U8("天保"), 1831, 1, 23},
        {U8("弘化"), 1845, 1, 9},   {U8("嘉永"), 1848, 4, 1},   {U8("安政"), 1855, 1, 15},
        {U8("万延"), 1860, 4, 8},   {U8("文久"), 1861, 3, 29},  {U8("元治"), 1864, 3, 27},
        {U8("慶応"), 1865, 5, 1},   {U8("明治"), 1868, 10, 23}, {U8("大正"), 1912, 7, 30},
        {U8("昭和"), 1926, 12, 25}, {U8("平成"), 1989, 1, 8},   {U8("令和"), 2019, 5, 1},
    };
    ASSERT_EQ(GetLastEraIndex(), 41);
    const EraRecord* table = GetEraTable();
    for (int i = 0; i < 42; ++i) {
        SCOPED_TRACE(kEras[i].nameUtf8);
        EXPECT_EQ(Utf8(CDateTime::GetEraName(i)), kEras[i].nameUtf8);
        EXPECT_EQ(table[i].year, kEras[i].y);
        EXPECT_EQ(table[i].month, kEras[i].m);
        EXPECT_EQ(table[i].day, kEras[i].d);
        EXPECT_LE(std::strlen(table[i].name), 15u);

        CDateTime first(kEras[i].y, kEras[i].m, kEras[i].d);
        int era = -1;
        int16_t eraYear = -1;
        EXPECT_EQ(first.ToEra(&era, &eraYear), 1);
        EXPECT_EQ(era, i);
        EXPECT_EQ(eraYear, 1);

        // Steps over the boundary from the other side. Before the first era there is nothing to
        // find; elsewhere the day must fall to the preceding entry, as 1926-12-24 falls to 大正 with
        // 1926 - 1912 + 1 = 15.
        CDateTime before = first;
        before.PrevDay();
        era = -1;
        const int found = before.ToEra(&era, &eraYear);
        if (i == 0) {
            EXPECT_EQ(found, 0);
        } else {
            EXPECT_EQ(found, 1);
            EXPECT_EQ(era, i - 1);
            EXPECT_EQ(eraYear, before.year - kEras[i - 1].y + 1);
        }
        // The last day of the era's first Gregorian year (when the next era
        // has not begun by then) is still year 1.
        if (i == 41 || kEras[i + 1].y > kEras[i].y) {
            // Years of an era follow the calendar year and not the anniversary. 昭和 began on
            // 1926-12-25, so its year 1 is seven days long and year 2 starts on 1927-01-01.
            CDateTime yearEnd(kEras[i].y, 12, 31);
            EXPECT_EQ(yearEnd.ToEra(&era, &eraYear), 1);
            EXPECT_EQ(era, i);
            EXPECT_EQ(eraYear, 1);
        }
    }
    // Entries after the last era are spare. They are marked by the year 9999 and a name of blanks,
    // and AddEra fills them in order.
    for (int i = 42; i < kEraTableSize; ++i) {
        EXPECT_EQ(table[i].year, 9999);
        EXPECT_STREQ(table[i].name, "               ");
    }
}

TEST(DateTimeEras, EdgeCases)
{
    EraTableGuard guard;
    struct Case { int y, m, d; int found; const char* eraUtf8; int eraYear; };
    // Pairs of neighbouring days around the changes of era, and the two ends of the range.
    // 9998-12-31 is still 令和, year 9998 - 2019 + 1 = 7980, while the year 9999, which marks spare
    // entries, gives no era.
    const Case cases[] = {
        {1593, 1, 9, 0, nullptr, 0},      {1593, 1, 10, 1, U8("文禄"), 1},
        {1926, 12, 24, 1, U8("大正"), 15},    {1926, 12, 25, 1, U8("昭和"), 1},
        {1989, 1, 7, 1, U8("昭和"), 64},      {1989, 1, 8, 1, U8("平成"), 1},
        {2019, 4, 30, 1, U8("平成"), 31},     {2019, 5, 1, 1, U8("令和"), 1},
        {9998, 12, 31, 1, U8("令和"), 7980},  {9999, 1, 1, 0, nullptr, 0},
        {1000, 6, 1, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
        // The value 77 shows whether ToEra wrote anything: when no era is found, both outputs must
        // keep what they held.
        int era = 77;
        int16_t eraYear = 77;
        CDateTime v(c.y, c.m, c.d);
        EXPECT_EQ(v.ToEra(&era, &eraYear), c.found);
        if (c.found) {
            EXPECT_EQ(Utf8(CDateTime::GetEraName(era)), c.eraUtf8);
            EXPECT_EQ(eraYear, c.eraYear);
        } else {
            EXPECT_EQ(era, 77);
            EXPECT_EQ(eraYear, 77);
        }
        // The same through explicit arguments on an empty value.
        CDateTime empty;
        EXPECT_EQ(empty.ToEra(&era, &eraYear, c.y, c.m, c.d), c.found);
    }
    // 2019 + 6 - 1 = 2024.
    EXPECT_EQ(CDateTime::EraToYear(41, 6), 2024);
    EXPECT_STREQ(CDateTime::GetEraName(-1), "");
    // Entry 42 exists in the table but is spare, so for a caller it is as invalid as -1 or 1000:
    // the name is empty and the year is 0.
    EXPECT_STREQ(CDateTime::GetEraName(42), "");
    EXPECT_STREQ(CDateTime::GetEraName(1000), "");
    EXPECT_EQ(CDateTime::EraToYear(42, 1), 0);
}

TEST(DateTimeEras, AddEraFillsSpareEntriesUpToFortyNine)
{
    EraTableGuard guard;
    // The eight eras start in 2100, 2110 and so on up to 2170 and take the entries 42 to 49.
    for (int k = 0; k < 8; ++k) {
        AddEra(2100 + k * 10, 4, 1, "新元号の名前がとても長い");  // 24 bytes, cut to 14
        EXPECT_EQ(GetLastEraIndex(), 42 + k);
    }
    // A ninth era is dropped: the last index stays at 49 and the entries behind it stay spare.
    AddEra(2200, 1, 1, "没");
    EXPECT_EQ(GetLastEraIndex(), 49);
    const EraRecord* table = GetEraTable();
    // A name has room for 15 bytes, but these characters take two bytes each. Cutting at 15 would
    // leave half of the eighth character, so the cut goes back to 14.
    EXPECT_EQ(std::strlen(table[42].name), 14u);  // seven whole characters
    EXPECT_EQ(Utf8(table[42].name), U8("新元号の名前が"));
    EXPECT_STREQ(table[49].name, "新元号の名前が");
    EXPECT_EQ(table[50].year, 9999);
    EXPECT_EQ(table[51].year, 9999);

    int era = 0;
    int16_t eraYear = 0;
    // The day before the first added era still belongs to entry 41, with 2099 - 2019 + 1 = 81.
    CDateTime v(2099, 12, 31);
    EXPECT_EQ(v.ToEra(&era, &eraYear), 1);
    EXPECT_EQ(era, 41);
    EXPECT_EQ(eraYear, 81);
    v = CDateTime(2100, 4, 1);
    EXPECT_EQ(v.ToEra(&era, &eraYear), 1);
    EXPECT_EQ(era, 42);
    EXPECT_EQ(eraYear, 1);
    // No added era starts after 2170, so this date lies in the last one: 2175 - 2170 + 1 = 6.
    v = CDateTime(2175, 1, 1);
    EXPECT_EQ(v.ToEra(&era, &eraYear), 1);
    EXPECT_EQ(era, 49);
    EXPECT_EQ(eraYear, 6);
}

TEST(DateTimeValue, EdgeCases)
{
    CDateTime v(1801, 1, 1);
    EXPECT_EQ(v.DayNumber(), 0);
    // Weekdays count from Sunday as 0, so 4 is a Thursday. A date before 1801 has no weekday and
    // gives 0xFF.
    EXPECT_EQ(v.GetWeekday(), 4);
    EXPECT_EQ(v.DayNumber(1800, 12, 31), -1);
    EXPECT_EQ(v.GetWeekday(1800, 12, 31), 0xFF);

    struct Check { int y, m, d, code; };
    // 1900 is no leap year although 4 divides it, while 2000 is one because 400 does. Each date is
    // checked both as arguments and as the value's own fields, which the constructor has to keep
    // even when they form no real date.
    for (const Check c : {Check{2000, 2, 29, 0}, Check{1900, 2, 29, 1}, Check{2024, 2, 30, 2},
                          Check{2023, 4, 31, 3}, Check{2023, 1, 0, 4}, Check{2023, 13, 1, 5}}) {
        EXPECT_EQ(CDateTime().Validate(c.y, c.m, c.d), c.code) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(CDateTime(c.y, c.m, c.d).Validate(), c.code);
    }

    struct Step { int y, m, d; int op; int ey, em, ed; };  // op 0 next, 1 prev, 2 +1 day, 3 +1 month
    // Adding a month leaves the day as it is, so 2023-01-31 becomes 2023-02-31. The result is not
    // clipped to the month's end, and a caller that needs a real date has to validate it.
    for (const Step s : {Step{2023, 12, 31, 2, 2024, 1, 1}, Step{2023, 1, 31, 3, 2023, 2, 31},
                         Step{2023, 12, 15, 3, 2024, 1, 15}, Step{2024, 2, 28, 0, 2024, 2, 29},
                         Step{2023, 2, 28, 0, 2023, 3, 1}, Step{2024, 3, 1, 1, 2024, 2, 29},
                         Step{2024, 1, 1, 1, 2023, 12, 31}, Step{2023, 12, 31, 0, 2024, 1, 1}}) {
        CDateTime w(s.y, s.m, s.d);
        switch (s.op) {
        case 0: w.NextDay(); break;
        case 1: w.PrevDay(); break;
        case 2: w.Add(3, 1); break;
        case 3: w.Add(4, 1); break;
        }
        EXPECT_EQ(w, CDateTime(s.ey, s.em, s.ed)) << s.y << "-" << s.m << "-" << s.d << " op " << s.op;
    }

    CDateTime y(2023, 5, 6);
    y.Add(5, 3);
    EXPECT_EQ(y, CDateTime(2026, 5, 6));
    y.Add(6, 3);  // no such unit
    y.Add(3, -1);  // negative amounts change nothing
    EXPECT_EQ(y, CDateTime(2026, 5, 6));
    CDateTime months(2023, 11, 30);
    // 11 + 27 = 38 months, which is three full years and month 2, hence 2026-02.
    months.Add(4, 27);
    EXPECT_EQ(months, CDateTime(2026, 2, 30));
    CDateTime hours(2023, 1, 1, 23, 0, 0);
    hours.Add(2, 0);  // the day stays when nothing carries
    EXPECT_EQ(hours, CDateTime(2023, 1, 1, 23, 0, 0));

    // Month carries of the spans.
    CDateTime s1(2023, 11, 30);
    // 11 + 3 = 14 gives month 2 and carries one year, on top of the year in the span.
    s1.AddSpan(CDateTime(1, 3, 0));
    EXPECT_EQ(s1, CDateTime(2025, 2, 30));
    CDateTime s2(2023, 2, 15);
    s2.SubtractSpan(CDateTime(0, 3, 0));
    EXPECT_EQ(s2, CDateTime(2022, 11, 15));
    CDateTime s3(2023, 3, 15);
    // 3 - 3 = 0 is no month, so a difference of exactly 0 must borrow as well and become December
    // of the year before.
    s3.SubtractSpan(CDateTime(1, 3, 0));
    EXPECT_EQ(s3, CDateTime(2021, 12, 15));

    // FromDayOfYear beyond the year, and into the own fields.
    CDateTime f;
    // The offset uses up 2023 (365 days) and 2024 (366 days). The remaining 59 skip January and
    // February of 2025 and land on March 1. With null pointers the result goes into f itself.
    f.FromDayOfYear(365 + 366 + 59, 2023, nullptr, nullptr, nullptr);
    EXPECT_EQ(f, CDateTime(2025, 3, 1));
}

TEST(DateTimeValue, KindByteOrdersLast)
{
    CDateTime a(2024, 1, 1);
    CDateTime b = a;
    b.kind = 2;
    CDateTime c(2024, 1, 2);
    EXPECT_FALSE(a == b);
    // Of two equal times the smaller kind comes first, but a later date wins over any kind: b has
    // kind 2 and still sorts before c with kind 0.
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b < c);

    // The stored bytes, in order.
    CDateTime v(2024, 12, 25, 13, 45, 30);
    v.kind = 3;
    unsigned char bytes[8];
    std::memcpy(bytes, &v, 8);
    // Kind is the lowest byte and the year the two highest, low byte first. Read as one
    // little-endian 64-bit number, the value therefore sorts by time first and by kind last.
    const unsigned char want[8] = {3, 30, 45, 13, 25, 12, 2024 & 0xFF, 2024 >> 8};
    EXPECT_EQ(std::memcmp(bytes, want, 8), 0);

    CDateTime cleared = v;
    cleared.Clear();
    EXPECT_TRUE(cleared.IsEmpty());
}

TEST(DateTimeValue, CopyFieldsKeepsKinds)
{
    CDateTime a(2020, 2, 3, 4, 5, 6);
    a.kind = 1;
    CDateTime b(1999, 9, 9);
    b.kind = 3;
    CDateTime x = a;
    // Direction 0 copies from the argument into the object, and 1 from the object into the
    // argument. The receiving side keeps its own kind, unless the third argument is true, which
    // sets the kind to 0 and does not take over the source's.
    x.CopyFields(0, b);
    EXPECT_EQ(x.kind, 1);
    EXPECT_EQ(x.year, 1999);
    CDateTime y = b;
    a.CopyFields(1, y);
    EXPECT_EQ(y.kind, 3);
    EXPECT_EQ(y.second, 6);
    CDateTime z = b;
    a.CopyFields(1, z, true);
    EXPECT_EQ(z.kind, 0);
    EXPECT_EQ(z.hour, 4);
}

TEST(DateTimeValue, SetNowReadsTheTimeSourceAndKeepsKind)
{
    // The time source is shared by the whole program. It is set back to null right after SetNow,
    // so the later call in this test and other tests read the real clock.
    SetLocalTimeSource([](SystemTimeFields& st) {
        st = SystemTimeFields{2024, 2, 4, 29, 23, 59, 58, 999};
        return true;
    });
    CDateTime v;
    v.kind = 2;
    v.SetNow();
    SetLocalTimeSource(nullptr);
    EXPECT_EQ(v.kind, 2);
    // Equality includes the kind, so it has to be cleared before comparing with a freshly built
    // date.
    v.kind = 0;
    EXPECT_EQ(v, CDateTime(2024, 2, 29, 23, 59, 58));

    SystemTimeFields st;
    // The value stores neither weekday nor milliseconds: the weekday is worked out from the date,
    // and the 999 ms of the time source are gone.
    v.SystemTime(1, st);
    EXPECT_EQ(st.dayOfWeek, 4);  // 2024-02-29 was a Thursday
    EXPECT_EQ(st.milliseconds, 0);

    CDateTime now;
    now.SetNow();  // the real clock
    EXPECT_GE(now.year, 2024);
    EXPECT_EQ(now.Validate(), 0);
}

TEST(DateTimeValue, FormatTakesNumberPatternsOnly)
{
    const CDateTime v(2024, 3, 9, 7, 5, 0);
    struct Case { const char* pattern; int result; const char* text; };
    // The pattern is filled with year, month, day, hour, minute and second in that order. Seven
    // numbers ask for more than there are, so that pattern is refused like the ones with other
    // conversions, and a refused pattern leaves an empty text.
    const Case cases[] = {
        {"%04d/%02d/%02d", 10, "2024/03/09"},
        {"%d年%d月%d日", -2, nullptr},  // CP932 text around the numbers; length checked below
        {"%d-%d-%d %02d:%02d:%02d", 17, "2024-3-9 07:05:00"},
        {"100%%", 4, "100%"},
        {"%s", -1, ""},
        {"%n", -1, ""},
        {"%ld", -1, ""},
        {"%d%d%d%d%d%d%d", -1, ""},
        {"%", -1, ""},
        {"%*d", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        char buf[64];
        const int n = v.Format(buf, sizeof buf, c.pattern);
        // The marker -2 picks the case whose text must be converted before comparing. The result
        // counts CP932 bytes, so 2024年3月9日 is 12 and not 9.
        if (c.result == -2) {
            EXPECT_EQ(Utf8(buf), U8("2024年3月9日"));
            EXPECT_EQ(n, int(std::strlen(buf)));
            continue;
        }
        EXPECT_EQ(n, c.result);
        EXPECT_STREQ(buf, c.text);
    }
    char small[5];
    // Five bytes hold four digits and the terminator. What fits is kept and terminated, while -1
    // reports that the text was cut.
    EXPECT_EQ(v.Format(small, sizeof small, "%04d/%02d"), -1);
    EXPECT_STREQ(small, "2024");
    EXPECT_EQ(v.Format(nullptr, 10, "%d"), -1);
}
