// The import date parser: the accepted forms, precisions and failure codes
// (a month or day written as 0 among them) as one table, and the modern eras against ICU's Japanese calendar.
#include <gtest/gtest.h>

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "base/core/DateTime.h"
#include "data/ImportDate.h"
#include "platform/text/Cp932.h"

namespace {

// One table row: a text to parse and all that is expected back from it.
struct Case {
    // CP932 bytes. The literals go to the parser unconverted, so the build must store narrow
    // string literals in CP932, or the era names and full-width digits would not match.
    const char* text;
    int32_t code;
    // Precision is compared with the result's kind: 0 for a full date, 1 for an era alone, 2 for a
    // year, 3 for a year and month. With y at 0 the row expects an empty date, whether code is 0
    // (blank text) or an error.
    int y, m, d, precision;
};

// Puts kind next to the date, so one string comparison covers both and a failure prints them
// readably. The time of day is left out and needs its own check.
std::string Show(const CDateTime& v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d p%d", v.year, v.month, v.day, v.kind);
    return b;
}

}  // namespace

// Missing parts fall back to the first day of the period, but not before the era began: 平成元年1月
// gives 1989-01-08, while 平成元年2月 gives 1989-02-01. Era years count from the first year, so 平成12年
// is 1989 + 11 = 2000.
TEST(ImportDate, Cases)
{
    // Day errors depend on the month's length: -71 for February in a common year, -72 in a leap
    // year, -73 for a 30-day month, -74 for a 31-day month. The month is judged before the day, so
    // 2024/0/0 gives -75. The year limit applies after era conversion: 令和8000年 would be 2018 +
    // 8000 = 10018, past 9999, hence -70. The oversized numbers catch wraparound: 257 cut to one
    // byte would pass as month 1.
    const Case cases[] = {
        // empty and blank texts: no date
        {"", 0, 0, 0, 0, 0},
        {"   ", 0, 0, 0, 0, 0},
        {"　　", 0, 0, 0, 0, 0},
        // Western dates in every form
        {"２０００年３月４日", 0, 2000, 3, 4, 0},
        {"2000/3/4", 0, 2000, 3, 4, 0},
        {"2000-3-4", 0, 2000, 3, 4, 0},
        {"2000年3月4日", 0, 2000, 3, 4, 0},
        {"2000/3/4日", 0, 2000, 3, 4, 0},
        {" 2000 / 03 / 04 ", 0, 2000, 3, 4, 0},
        {"2000年", 0, 2000, 1, 1, 2},
        {"2000", 0, 2000, 1, 1, 2},
        {"2000年3月", 0, 2000, 3, 1, 3},
        {"2000/3", 0, 2000, 3, 1, 3},
        {"2000年間", 0, 2000, 1, 1, 2},
        {"2000年3月4日です", 0, 2000, 3, 4, 0},
        {"1/1/1", 0, 1, 1, 1, 0},
        {"9999/12/31", 0, 9999, 12, 31, 0},
        // eras
        {"平成元年", 0, 1989, 1, 8, 2},
        {"平成", 0, 1989, 1, 8, 1},
        {"平成2年", 0, 1990, 1, 1, 2},
        {"平成元年1月", 0, 1989, 1, 8, 3},
        {"平成元年2月", 0, 1989, 2, 1, 3},
        {"平成元/2/3", 0, 1989, 2, 3, 0},
        {"平成１２年３月４日", 0, 2000, 3, 4, 0},
        {"平成 12年 3月 4日", 0, 2000, 3, 4, 0},
        {"昭和64年1月7日", 0, 1989, 1, 7, 0},
        {"令和元年5月", 0, 2019, 5, 1, 3},
        {"令和", 0, 2019, 5, 1, 1},
        {"元禄年間", 0, 1688, 10, 23, 1},
        {"貞亨3年", 0, 1686, 1, 1, 2},
        {"貞享", 0, 1684, 4, 5, 1},
        {"文禄元年", 0, 1593, 1, 10, 2},
        {"元治元年", 0, 1864, 3, 27, 2},
        {"明治5年12月2日", 0, 1872, 12, 2, 0},
        // failures
        {"H12/1/1", -10, 0, 0, 0, 0},
        {"年1月", -10, 0, 0, 0, 0},
        {"平成年", -10, 0, 0, 0, 0},
        // an era year typed as 0 is no year (the era alone has no digits)
        {"令和0年", -70, 0, 0, 0, 0},
        {"令和０年５月１日", -70, 0, 0, 0, 0},
        {"平成00年", -70, 0, 0, 0, 0},
        {"令和0/5/1", -70, 0, 0, 0, 0},
        {"西暦2000年", -10, 0, 0, 0, 0},
        {"2000.1.1", -20, 0, 0, 0, 0},
        {"2000月1日", -20, 0, 0, 0, 0},
        {"2000/1.1", -30, 0, 0, 0, 0},
        {"2000/1/1/", -40, 0, 0, 0, 0},
        {"2000/1/1 月", -40, 0, 0, 0, 0},
        {"2000/2/30", -72, 0, 0, 0, 0},
        {"1999/2/29", -71, 0, 0, 0, 0},
        {"2000/4/31", -73, 0, 0, 0, 0},
        {"2000/1/32", -74, 0, 0, 0, 0},
        {"2000/1/255", -74, 0, 0, 0, 0},
        {"2000/1/99999999999999999999", -74, 0, 0, 0, 0},
        {"2000/13/1", -75, 0, 0, 0, 0},
        {"2000/257/1", -75, 0, 0, 0, 0},
        {"2000/255/1", -75, 0, 0, 0, 0},
        {"10000/1/1", -70, 0, 0, 0, 0},
        {"99999999999999999999/1/1", -70, 0, 0, 0, 0},
        {"平成99999999年", -70, 0, 0, 0, 0},
        {"令和8000年", -70, 0, 0, 0, 0},
        {"0/1/1", -50, 0, 0, 0, 0},
        {"/1/1", -10, 0, 0, 0, 0},
        // a month written as 0 is no month (-75), in every form
        {"2024/0/1", -75, 0, 0, 0, 0},
        {"2024-0-1", -75, 0, 0, 0, 0},
        {"2024年0月1日", -75, 0, 0, 0, 0},
        {"2024/0/1日", -75, 0, 0, 0, 0},
        {"２０２４年０月１日", -75, 0, 0, 0, 0},
        {"2024/00/01", -75, 0, 0, 0, 0},
        {"2024/0", -75, 0, 0, 0, 0},
        {"2024年0月", -75, 0, 0, 0, 0},
        {"2024/0/0", -75, 0, 0, 0, 0},
        {"平成12年0月1日", -75, 0, 0, 0, 0},
        {"平成12/0/1", -75, 0, 0, 0, 0},
        {"令和元年0月", -75, 0, 0, 0, 0},
        {"令和1-0-1", -75, 0, 0, 0, 0},
        // a day written as 0 is outside its month (-71 to -74), in every form
        {"2024/1/0", -74, 0, 0, 0, 0},
        {"2024-4-0", -73, 0, 0, 0, 0},
        {"2024年2月0日", -72, 0, 0, 0, 0},
        {"2023年2月0日", -71, 0, 0, 0, 0},
        {"2024/1/0日", -74, 0, 0, 0, 0},
        {"２０２４年１月０日", -74, 0, 0, 0, 0},
        {"2024/1/00", -74, 0, 0, 0, 0},
        {"令和1年5月0日", -74, 0, 0, 0, 0},
        {"令和元年5月0日", -74, 0, 0, 0, 0},
        {"平成12/4/0", -73, 0, 0, 0, 0},
        {"平成12-2-0", -72, 0, 0, 0, 0},
        // missing parts beside them keep their precision
        {"2024/", 0, 2024, 1, 1, 2},
        {"2024年", 0, 2024, 1, 1, 2},
        {"2024/1/", 0, 2024, 1, 1, 3},
        {"2024年1月", 0, 2024, 1, 1, 3},
        {"2024年1月日", 0, 2024, 1, 1, 3},
        {"2024-1", 0, 2024, 1, 1, 3},
        {"令和1年5月", 0, 2019, 5, 1, 3},
        {"令和元年", 0, 2019, 5, 1, 2},
        {"令和2年", 0, 2020, 1, 1, 2},
        {"平成2年月", 0, 1990, 1, 1, 2},
        {"平成12/4", 0, 2000, 4, 1, 3},
    };
    for (const Case& c : cases) {
        // Names the failing row in the test output, converted because the row itself is CP932.
        SCOPED_TRACE(cp932::toUtf8Lossy(c.text));
        // Starts as a real date, so the IsEmpty check below proves that the parser clears its
        // output on blank and failing texts instead of leaving it untouched.
        CDateTime out(1, 2, 3);
        const int32_t code = ParseImportDate(c.text, &out);
        EXPECT_EQ(code, c.code);
        if (c.code != 0 || c.y == 0) {
            EXPECT_TRUE(out.IsEmpty()) << Show(out);
            continue;
        }
        // The expected kind is set after construction, since the constructor is given just year,
        // month and day.
        EXPECT_EQ(Show(out), Show([&] {
                      CDateTime want(c.y, c.m, c.d);
                      want.kind = uint8_t(c.precision);
                      return want;
                  }()));
        // A parsed date must carry no time of day, which Show would not reveal.
        EXPECT_EQ(out.hour + out.minute + out.second, 0);
    }
}

TEST(ImportDate, ExplanationsOfTheCodes)
{
    EXPECT_STREQ(ImportDateErrorText(-10), "（元号が不正です）");
    EXPECT_STREQ(ImportDateErrorText(-20), "（年と月のセパレータが不正です。年、-、/の何れかをご使用ください）");
    EXPECT_STREQ(ImportDateErrorText(-30), "（月と日のセパレータが不正です。月、-、/の何れかをご使用ください）");
    EXPECT_STREQ(ImportDateErrorText(-40), "（日のセパレータが不正です。日をご使用されるか、未設定にしてください）");
    // The four day codes differ by month length but share one text.
    for (int32_t c : {-71, -72, -73, -74}) EXPECT_STREQ(ImportDateErrorText(c), "（日が不正です）");
    EXPECT_STREQ(ImportDateErrorText(-75), "（月が不正です）");
    // Codes without an explanation must yield an empty string and not null, which EXPECT_STREQ
    // treats as different. Both -50 and -70 are real parser results, so a caller can meet a
    // failure that has no text.
    for (int32_t c : {-50, -70, 0, -1}) EXPECT_STREQ(ImportDateErrorText(c), "");
}

// Every day from 大正 to 2100 written as era, year of era, month and day
// (with 元年 for the first year) parses to the Gregorian day ICU gives.
TEST(ImportDate, ModernErasAgainstIcu)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale japanese("ja_JP@calendar=japanese");
    // The calendar takes ownership of the zone it is given, while getGMT returns a shared object,
    // hence the clone.
    std::unique_ptr<icu::Calendar> jcal(
        icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), japanese, status));
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    icu::GregorianCalendar greg(*icu::TimeZone::getGMT(), status);
    ASSERT_TRUE(U_SUCCESS(status));
    // Pushes the Julian cutover far into the past, making the calendar Gregorian throughout. Dates
    // from 1912 on lie after the default cutover of 1582 anyway.
    greg.setGregorianChange(-1e300, status);
    icu::SimpleDateFormat eraFormat(icu::UnicodeString(u"GGGG"), japanese, status);
    ASSERT_TRUE(U_SUCCESS(status));
    // Without this the formatter would use the machine's default zone, where noon GMT can already
    // be the next day and so, at a boundary, another era.
    eraFormat.setTimeZone(*icu::TimeZone::getGMT());

    std::map<int, std::string> eraNames;  // ICU era -> CP932 name
    int checked = 0;
    // Starts on the first day of 大正. One day earlier would bring in 明治 and break the count of four
    // eras below.
    for (CDateTime v(1912, 7, 30); v.year <= 2100; v.NextDay()) {
        // Drops leftover fields, milliseconds included, which set does not touch.
        greg.clear();
        // ICU months count from 0.
        greg.set(v.year, v.month - 1, v.day, 12, 0, 0);
        const UDate when = greg.getTime(status);
        jcal->setTime(when, status);
        const int era = jcal->get(UCAL_ERA, status);
        const int year = jcal->get(UCAL_YEAR, status);
        ASSERT_TRUE(U_SUCCESS(status));
        auto it = eraNames.find(era);
        // Each era name is formatted and converted once, on the first day it appears, then reused
        // for the era's other days.
        if (it == eraNames.end()) {
            icu::UnicodeString name;
            eraFormat.format(when, name);
            std::string utf8, cp;
            name.toUTF8String(utf8);
            ASSERT_TRUE(cp932::fromUtf8(utf8, cp));
            it = eraNames.emplace(era, cp).first;
        }
        char text[64];
        // For example, 1989-01-08 becomes 平成元年1月8日, and 1990-01-08 becomes 平成2年1月8日.
        if (year == 1) std::snprintf(text, sizeof text, "%s元年%d月%d日", it->second.c_str(), v.month, v.day);
        else std::snprintf(text, sizeof text, "%s%d年%d月%d日", it->second.c_str(), year, v.month, v.day);
        CDateTime out;
        // Asserts stop at the first bad day, where expectations could report tens of thousands.
        ASSERT_EQ(ParseImportDate(text, &out), 0) << cp932::toUtf8Lossy(text);
        ASSERT_EQ(Show(out), Show(v)) << cp932::toUtf8Lossy(text);

        ++checked;
    }
    // Depends on ICU's era data: a further era starting by 2100 would change this count.
    EXPECT_EQ(eraNames.size(), 4u);  // 大正, 昭和, 平成, 令和
    // The range holds about 68,800 days, so this guards against a loop that ends early.
    EXPECT_GT(checked, 60000);
}

// The first day of each modern era as ICU has it is the era's first day in
// the parser (what 平成 alone or 平成元年 gives).
TEST(ImportDate, FirstDaysOfModernErasMatchIcu)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale japanese("ja_JP@calendar=japanese");
    std::unique_ptr<icu::Calendar> jcal(
        icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), japanese, status));
    icu::GregorianCalendar greg(*icu::TimeZone::getGMT(), status);
    icu::SimpleDateFormat eraFormat(icu::UnicodeString(u"GGGG"), japanese, status);
    ASSERT_TRUE(U_SUCCESS(status));
    eraFormat.setTimeZone(*icu::TimeZone::getGMT());

    int previous = -1;
    int firsts = 0;
    // Starts within 明治, so that the change to 大正 on 1912-07-30 is seen as a boundary.
    for (CDateTime v(1912, 7, 1); v.year <= 2030; v.NextDay()) {
        greg.clear();
        greg.set(v.year, v.month - 1, v.day, 12, 0, 0);
        const UDate when = greg.getTime(status);
        jcal->setTime(when, status);
        const int era = jcal->get(UCAL_ERA, status);
        ASSERT_TRUE(U_SUCCESS(status));
        // The loop's first day has no predecessor and is no era start, so -1 keeps it out.
        if (era != previous && previous != -1) {
            icu::UnicodeString name;
            eraFormat.format(when, name);
            std::string utf8, cp;
            name.toUTF8String(utf8);
            ASSERT_TRUE(cp932::fromUtf8(utf8, cp));
            CDateTime alone, firstYear;
            ASSERT_EQ(ParseImportDate(cp.c_str(), &alone), 0);
            ASSERT_EQ(ParseImportDate((cp + "元年").c_str(), &firstYear), 0);
            // At the 平成 boundary v is 1989-01-08, and both texts must give that day, differing
            // just in kind: 1 for the era alone, 2 for its first year.
            CDateTime want = v;
            want.kind = 1;
            EXPECT_EQ(Show(alone), Show(want)) << utf8;
            want.kind = 2;
            EXPECT_EQ(Show(firstYear), Show(want)) << utf8;
            ++firsts;
        }
        previous = era;
    }
    // The checks above run only at a boundary, so without this count the test would pass even if
    // no boundary were found.
    EXPECT_EQ(firsts, 4);  // 大正, 昭和, 平成, 令和
}
