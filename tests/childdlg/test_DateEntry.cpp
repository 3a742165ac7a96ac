// The date entry fields: reading the field texts as an exact date or as
// either end of a range (every precision, the era boundaries, the error
// codes and their texts), the first days of the modern eras against ICU's
// Japanese calendar, and showing a date in the four controls.
#include <gtest/gtest.h>

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/color/ColorCombo.h"
#include "base/color/ColorEdit.h"
#include "base/core/DateTime.h"
#include "childdlg/DateEntry.h"
#include "support/qt/GuiTestBase.h"

namespace {

// ReadDateFields turns a calendar number and three texts into a date, and a table of cases drives
// most of its checks. Calendar numbers other than the Western and blank ones are era indexes that
// grow with time, from 0 for 文禄 to 41 for 令和, so an era's predecessor is its index minus one.
// Return code 0 means a date was read, 1 that nothing was entered, and negative codes name the
// error. The control tests go the other way: ShowDateInControls fills a combo box and three edits,
// and ReadDateControls reads them back.
constexpr int kTaisho = 38, kShowa = 39, kHeisei = 40, kReiwa = 41;
// Used as the calendar argument where the year is a Western one and not a year of an era.
constexpr int W = kCalendarWestern;

// One call of ReadDateFields with its expected outcome. Rows with a nonzero rc leave out the date,
// whose members are then zero and are not compared. Precision is 0 for a full date, 1 for an era
// alone, 2 for a year and 3 for a year and month.
struct ReadCase {
    const char* what;
    int kind;
    int calendar;
    const char *year, *month, *day;
    int rc;
    // Expected date when rc is 0: y-m-d h:mi:s and precision.
    int y, m, d, h, mi, s, precision;
};

// A range start gets 0:00:00 and a range end 23:59:59 on the last day the entry covers. For
// example, 令和 6/2 as an end is 2024 (2018 + 6), a leap year, hence 29 February. Eras cut this
// short: 昭和 64/1 ends on 7 January 1989, and 平成 1/1 starts on the 8th. A text of blanks only is
// read as 0 and not as missing, so a blank day gives -54 instead of -40. Month 0 gives -55 in an
// exact date but -31 as a month end, the code LastDayOfMonth also returns.
const ReadCase kReadCases[] = {
    // Nothing entered, and the calendar missing.
    {"blank, empty, exact", kDateExact, kCalendarBlank, "", "", "", 1},
    {"blank, empty, start", kDateRangeStart, kCalendarBlank, "", "", "", 1},
    {"blank, empty, end", kDateRangeEnd, kCalendarBlank, "", "", "", 1},
    {"western, empty, end", kDateRangeEnd, W, "", "", "", 1},
    {"era, empty, exact", kDateExact, kReiwa, "", "", "", 1},
    {"blank with a year", kDateRangeStart, kCalendarBlank, "2024", "", "", -10},
    {"blank with a full date", kDateExact, kCalendarBlank, "2024", "1", "1", -10},
    // Exact dates and their checks.
    {"western exact", kDateExact, W, "2024", "2", "29", 0, 2024, 2, 29, 0, 0, 0, 0},
    {"blanks around digits", kDateExact, W, " 2024 ", "3", "1", 0, 2024, 3, 1, 0, 0, 0, 0},
    {"leap February", kDateExact, W, "2024", "2", "30", -52},
    {"common February", kDateExact, W, "2023", "2", "29", -51},
    {"30-day month", kDateExact, W, "2024", "4", "31", -53},
    {"month 13", kDateExact, W, "2024", "13", "1", -55},
    {"day 0", kDateExact, W, "2024", "1", "0", -54},
    {"month 0", kDateExact, W, "2024", "0", "1", -55},
    {"year 0", kDateExact, W, "0", "1", "1", -22},
    {"blank-only day is 0", kDateExact, W, "2024", "1", "  ", -54},
    {"exact without year", kDateExact, W, "", "1", "1", -20},
    {"exact without month", kDateExact, W, "2024", "", "1", -30},
    {"exact without day", kDateExact, W, "2024", "1", "", -40},
    {"exact bad year", kDateExact, W, "20x4", "1", "1", -21},
    {"exact bad month", kDateExact, W, "2024", "1x", "1", -31},
    {"exact bad day", kDateExact, W, "2024", "1", "x", -41},
    {"exact overflowing year", kDateExact, W, "99999999999", "1", "1", -21},
    {"era exact", kDateExact, kReiwa, "6", "2", "29", 0, 2024, 2, 29, 0, 0, 0, 0},
    {"era exact out of range", kDateExact, kReiwa, "6", "2", "30", -52},
    // An era's years begin at 1.
    {"era year 0 exact", kDateExact, kReiwa, "0", "5", "1", -22},
    {"era blank-only year", kDateExact, kReiwa, " ", "5", "1", -22},
    {"era year -1", kDateExact, kHeisei, "-1", "12", "31", -22},
    {"era year 0 start", kDateRangeStart, kReiwa, "0", "", "", -22},
    {"era year 0 month end", kDateRangeEnd, kReiwa, "0", "5", "", -22},
    // Ranges: bad fields are reported day first.
    {"range bad day before bad year", kDateRangeStart, W, "x", "1", "x", -41},
    {"range bad month before bad year", kDateRangeEnd, W, "x", "x", "", -31},
    {"range bad year", kDateRangeEnd, W, "x", "", "", -21},
    {"range day without month", kDateRangeStart, W, "2024", "", "5", -30},
    {"range day without year", kDateRangeStart, W, "", "3", "5", -20},
    {"range month without year", kDateRangeStart, W, "", "3", "", -20},
    {"range full date start", kDateRangeStart, W, "2024", "3", "5", 0, 2024, 3, 5, 0, 0, 0, 0},
    {"range full date end", kDateRangeEnd, W, "2024", "3", "5", 0, 2024, 3, 5, 23, 59, 59, 0},
    // Western year or year and month.
    {"year start", kDateRangeStart, W, "2024", "", "", 0, 2024, 1, 1, 0, 0, 0, 2},
    {"year end", kDateRangeEnd, W, "2024", "", "", 0, 2024, 12, 31, 23, 59, 59, 2},
    {"leap month end", kDateRangeEnd, W, "2024", "2", "", 0, 2024, 2, 29, 23, 59, 59, 3},
    {"common month end", kDateRangeEnd, W, "2023", "2", "", 0, 2023, 2, 28, 23, 59, 59, 3},
    {"December end", kDateRangeEnd, W, "2023", "12", "", 0, 2023, 12, 31, 23, 59, 59, 3},
    {"month start", kDateRangeStart, W, "2023", "7", "", 0, 2023, 7, 1, 0, 0, 0, 3},
    {"month 13 end", kDateRangeEnd, W, "2023", "13", "", -55},
    {"month 0 end", kDateRangeEnd, W, "2023", "0", "", -31},
    // Era year and month: the last day from the Western year, the era's own
    // first and last days at its boundaries.
    {"令和 6/2 end", kDateRangeEnd, kReiwa, "6", "2", "", 0, 2024, 2, 29, 23, 59, 59, 3},
    {"昭和 1/12 start", kDateRangeStart, kShowa, "1", "12", "", 0, 1926, 12, 25, 0, 0, 0, 3},
    {"昭和 2/12 start", kDateRangeStart, kShowa, "2", "12", "", 0, 1927, 12, 1, 0, 0, 0, 3},
    {"昭和 64/1 end", kDateRangeEnd, kShowa, "64", "1", "", 0, 1989, 1, 7, 23, 59, 59, 3},
    {"平成 1/1 start", kDateRangeStart, kHeisei, "1", "1", "", 0, 1989, 1, 8, 0, 0, 0, 3},
    // Era year alone.
    {"平成 1 start", kDateRangeStart, kHeisei, "1", "", "", 0, 1989, 1, 8, 0, 0, 0, 2},
    {"平成 5 start", kDateRangeStart, kHeisei, "5", "", "", 0, 1993, 1, 1, 0, 0, 0, 2},
    {"平成 31 end", kDateRangeEnd, kHeisei, "31", "", "", 0, 2019, 4, 30, 23, 59, 59, 2},
    {"大正 15 end", kDateRangeEnd, kTaisho, "15", "", "", 0, 1926, 12, 24, 23, 59, 59, 2},
    {"令和 6 end", kDateRangeEnd, kReiwa, "6", "", "", 0, 2024, 12, 31, 23, 59, 59, 2},
    // An era alone.
    {"平成 alone start", kDateRangeStart, kHeisei, "", "", "", 0, 1989, 1, 8, 0, 0, 0, 1},
    {"平成 alone end", kDateRangeEnd, kHeisei, "", "", "", 0, 2019, 4, 30, 23, 59, 59, 1},
    {"令和 alone end", kDateRangeEnd, kReiwa, "", "", "", 0, 9998, 12, 31, 23, 59, 59, 1},
    {"文禄 alone start", kDateRangeStart, 0, "", "", "", 0, 1593, 1, 10, 0, 0, 0, 1},
};

// Takes one row of kReadCases per test, so a failing row does not stop the others.
class DateRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(DateRead, ReadsTheFields)
{
    const ReadCase& c = GetParam();
    // Starts from a date that no row expects, so a part left unwritten shows up, and so does a
    // failed read that does not clear the date.
    CDateTime out(1999, 9, 9);
    // No reference date is passed, so partial dates are completed from the calendar alone.
    const int rc = ReadDateFields(c.kind, c.calendar, c.year, c.month, c.day, nullptr, &out);
    // Fatal, because the code decides which of the checks below apply.
    ASSERT_EQ(rc, c.rc);
    if (rc != 0) {
        // This covers code 1 as well: with nothing entered the date is also zeroed.
        EXPECT_EQ(out.SortKey(), 0u) << "a failed read leaves the date all zero";
        return;
    }
    EXPECT_EQ(out.year, c.y);
    EXPECT_EQ(out.month, c.m);
    EXPECT_EQ(out.day, c.d);
    EXPECT_EQ(out.hour, c.h);
    EXPECT_EQ(out.minute, c.mi);
    EXPECT_EQ(out.second, c.s);
    // The date's kind member holds the precision, unlike ReadCase::kind, which says whether an
    // exact date or an end of a range is read.
    EXPECT_EQ(out.kind, c.precision);
}

INSTANTIATE_TEST_SUITE_P(Cases, DateRead, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) {
                             // Test names may hold only letters, digits and underscores, which
                             // rules out the descriptive texts with their blanks and Japanese. The
                             // index is the row's position, so inserting a row renumbers all later
                             // cases.
                             return "case" + std::to_string(info.index);
                         });

// A Western partial date of the reference's year (and month) takes the
// reference's day (and month); other partial dates do not.
TEST(DateReadReference, WesternPartialTakesTheReference)
{
    // One reference is used throughout while its precision changes, because the precision decides
    // which partial entries it can complete.
    CDateTime ref(2024, 5, 17);
    ref.kind = kDatePrecisionMonth;
    CDateTime out;
    // Year and month both match the reference, so the day is 17 even though this is a range end,
    // which would otherwise give 31.
    ASSERT_EQ(ReadDateFields(kDateRangeEnd, W, "2024", "5", "", &ref, &out), 0);
    EXPECT_EQ(out.day, 17);
    // June does not match the reference's May, so the ordinary month end applies.
    ASSERT_EQ(ReadDateFields(kDateRangeEnd, W, "2024", "6", "", &ref, &out), 0);
    EXPECT_EQ(out.day, 30);
    ASSERT_EQ(ReadDateFields(kDateRangeStart, W, "2024", "", "", &ref, &out), 0);
    EXPECT_EQ(out.month, 1) << "precision 3 reference is not a year reference";
    // With year precision, a matching year alone takes over both month and day.
    ref.kind = kDatePrecisionYear;
    ASSERT_EQ(ReadDateFields(kDateRangeStart, W, "2024", "", "", &ref, &out), 0);
    EXPECT_EQ(out.month, 5);
    EXPECT_EQ(out.day, 17);
    // 令和 6 is 2024, the same year as the reference, yet the start stays in January.
    ASSERT_EQ(ReadDateFields(kDateRangeStart, kReiwa, "6", "", "", &ref, &out), 0);
    EXPECT_EQ(out.month, 1) << "an era year takes no reference";
}

// The last two codes, -99 and 7, have no text of their own and get the same general text as -50.
TEST(DateErrorTexts, EveryCodeAndTheFallback)
{
    const struct {
        int code;
        const char* text;
    } kTexts[] = {
        {0, ""},
        {1, "入力されていません。"},
        {-10, "暦タイプが選択されていません。"},
        {-20, "年が入力されていません。"},
        {-21, "年が不正です。"},
        {-22, "和暦年から西暦年の変換に失敗しました。"},
        {-30, "月が入力されていません。"},
        {-31, "月が不正です。"},
        {-40, "日が入力されていません。"},
        {-41, "日が不正です。"},
        {-50, "年月日が不正です。"},
        {-51, "日が１～２８の範囲外です。"},
        {-52, "日が１～２９の範囲外です。"},
        {-53, "日が１～３０の範囲外です。"},
        {-54, "日が１～３１の範囲外です。"},
        {-55, "月が１～１２の範囲外です。"},
        {-99, "年月日が不正です。"},
        {7, "年月日が不正です。"},
    };
    // Compares the characters, not the pointers, and names the code when a text differs.
    for (const auto& t : kTexts) EXPECT_STREQ(DateErrorText(t.code), t.text) << t.code;
}

// The first day of 大正, 昭和, 平成 and 令和 as ICU's Japanese calendar has
// it: an era alone starts there, and the era before ends the day before.
TEST(DateEraBoundaries, FirstDaysAgreeWithIcu)
{
    // ICU functions do nothing once the status holds an error, so one check after a group of calls
    // covers the whole group.
    UErrorCode status = U_ZERO_ERROR;
    // createInstance takes ownership of the time zone it is given, hence the clone. The calendar
    // it returns belongs to the caller and is held by the unique_ptr.
    std::unique_ptr<icu::Calendar> jcal(icu::Calendar::createInstance(
        icu::TimeZone::getGMT()->clone(), icu::Locale("ja_JP@calendar=japanese"), status));
    ASSERT_TRUE(U_SUCCESS(status));
    // Set to the same zone as the Japanese calendar, so both see the same day for one point in
    // time.
    icu::GregorianCalendar greg(*icu::TimeZone::getGMT(), status);
    ASSERT_TRUE(U_SUCCESS(status));

    // -1 means no day has been looked at yet, so the first day only sets the era and is not taken
    // for a change.
    int previousEra = -1;
    int found = 0;
    // Begins some weeks before 大正 started on 30 July 1912, so that change is seen too, and runs to
    // the end of 2019, past the start of 令和 on 1 May.
    for (CDateTime v(1912, 7, 1); v.year < 2020; v.NextDay()) {
        // Drops all fields of the previous day, including the milliseconds, which set() does not
        // touch.
        greg.clear();
        // ICU counts months from 0, hence the minus one. Noon keeps the time well away from either
        // end of the day.
        greg.set(v.year, v.month - 1, v.day, 12, 0, 0);
        jcal->setTime(greg.getTime(status), status);
        const int era = jcal->get(UCAL_ERA, status);
        ASSERT_TRUE(U_SUCCESS(status));
        if (previousEra >= 0 && era != previousEra) {
            // The changes come in time order, so the first is index 38 and each later one is the
            // next index, up to 41.
            const int ours = kTaisho + found++;
            // Stops the test if ICU reports more changes than there are era constants here.
            ASSERT_LE(ours, kReiwa);
            SCOPED_TRACE(std::to_string(v.year) + "-" + std::to_string(v.month) + "-" +
                         std::to_string(v.day));
            CDateTime start, end;
            ASSERT_EQ(ReadDateFields(kDateRangeStart, ours, "", "", "", nullptr, &start), 0);
            EXPECT_EQ(start.year, v.year);
            EXPECT_EQ(start.month, v.month);
            EXPECT_EQ(start.day, v.day);
            // Year 1 of an era starts on the era's first day and not on 1 January, just like the
            // era alone.
            ASSERT_EQ(ReadDateFields(kDateRangeStart, ours, "1", "", "", nullptr, &start), 0);
            EXPECT_EQ(start.day, v.day);
            // Works on a copy, because v drives the loop. When v is 25 December 1926, the start of
            // 昭和, this gives the 24th, which has to be the last day of 大正.
            CDateTime before = v;
            before.PrevDay();
            ASSERT_EQ(ReadDateFields(kDateRangeEnd, ours - 1, "", "", "", nullptr, &end), 0);
            EXPECT_EQ(end.year, before.year);
            EXPECT_EQ(end.month, before.month);
            EXPECT_EQ(end.day, before.day);
        }
        previousEra = era;
    }
    // Without this count the test would pass even if no change of era had been found and no
    // comparison made.
    EXPECT_EQ(found, 4);  // 大正, 昭和, 平成, 令和
}

// Checks the helpers directly, including invalid input, where they return a negative code instead
// of a date part.
TEST(DateHelpers, LastDayEraYearAndChecks)
{
    int day = 0;
    EXPECT_EQ(LastDayOfMonth(2024, 2, &day), 0);
    EXPECT_EQ(day, 29);
    // 2100 is divisible by 100 but not by 400, so it is not a leap year.
    EXPECT_EQ(LastDayOfMonth(2100, 2, &day), 0);
    EXPECT_EQ(day, 28);
    EXPECT_EQ(LastDayOfMonth(2024, 12, &day), 0);
    EXPECT_EQ(day, 31);
    // Month 0 and month 13 are both invalid but give different codes, and callers can tell them
    // apart.
    EXPECT_EQ(LastDayOfMonth(2024, 0, &day), -31);
    EXPECT_EQ(LastDayOfMonth(2024, 13, &day), -55);
    int w = 0;
    EXPECT_EQ(EraYearToWestern(kReiwa, 1, &w), 0);
    EXPECT_EQ(w, 2019);
    // A Western year is passed through unchanged as long as it is not 0.
    EXPECT_EQ(EraYearToWestern(W, 1850, &w), 0);
    EXPECT_EQ(w, 1850);
    EXPECT_EQ(EraYearToWestern(W, 0, &w), -22);
    EXPECT_EQ(EraYearToWestern(kReiwa, 0, &w), -22);
    EXPECT_EQ(EraYearToWestern(50, 3, &w), -22) << "an index outside the used eras";
}

// One value is changed step by step, so each check also depends on the assignments above it.
TEST(DateEmpty, EmptyValues)
{
    CDateTime v;
    EXPECT_TRUE(IsEmptyDateValue(v));
    v.kind = 2;
    EXPECT_TRUE(IsEmptyDateValue(v)) << "the precision byte does not count";
    // A year of 65535 counts as empty just as 0 does, provided the other parts are zero.
    v.year = 65535;
    EXPECT_TRUE(IsEmptyDateValue(v));
    // A single nonzero day is enough to make the value count as filled, even with that year.
    v.day = 1;
    EXPECT_FALSE(IsEmptyDateValue(v));
    EXPECT_FALSE(IsEmptyDateValue(CDateTime(2024, 1, 1)));
}

// Builds the four controls without a dialog around them and fills the calendar combo, so showing
// and reading can be tested on their own.
class DateControlsTest : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        combo = std::make_unique<CColorCombo>();
        year = std::make_unique<CColorEdit>(nullptr, CColorEdit::StyleNumber);
        month = std::make_unique<CColorEdit>(nullptr, CColorEdit::StyleNumber);
        day = std::make_unique<CColorEdit>(nullptr, CColorEdit::StyleNumber);
        // Plain pointers to the widgets, which the unique_ptr members own. Replacing a widget
        // would require setting this again.
        controls = {combo.get(), year.get(), month.get(), day.get()};
        FillCalendarCombo(combo.get());
    }
    // Joins the four controls with bars, so one string compares them all. Empty edits leave the
    // bars side by side: "平成|2||" is a year without month and day.
    std::string Shown() const
    {
        return combo->GetLBText(combo->GetCurSel()) + "|" + year->GetWindowText() + "|" +
               month->GetWindowText() + "|" + day->GetWindowText();
    }
    std::unique_ptr<CColorCombo> combo;
    std::unique_ptr<CColorEdit> year, month, day;
    DateControls controls;
};

TEST_F(DateControlsTest, ComboItemsInOrder)
{
    // The eras run from 0 to the last index, which makes last + 1 items, and the blank and Western
    // items add two. With 41 as the last index that is 44. The check is fatal because the lines
    // below use positions in the list.
    ASSERT_EQ(combo->GetCount(), GetLastEraIndex() + 3);
    EXPECT_EQ(combo->GetLBText(0), "");
    EXPECT_EQ(combo->GetItemData(0), kCalendarBlank);
    EXPECT_EQ(combo->GetLBText(1), "西暦");
    EXPECT_EQ(combo->GetItemData(1), kCalendarWestern);
    EXPECT_EQ(combo->GetLBText(2), "令和");
    EXPECT_EQ(combo->GetItemData(2), kReiwa);
    EXPECT_EQ(combo->GetLBText(combo->GetCount() - 1), "文禄");
    EXPECT_EQ(combo->GetItemData(combo->GetCount() - 1), 0);
}

// The precision decides which edits stay empty, and the era flag asks for the era form. An
// era-only date is shown by its era even with the flag off.
TEST_F(DateControlsTest, ShowsByEraFlagAndPrecision)
{
    CDateTime full(2024, 2, 29);
    CDateTime monthOnly(2024, 2, 1);
    monthOnly.kind = kDatePrecisionMonth;
    // 平成 1 is 1989, so 1990 shows as 平成 2.
    CDateTime yearOnly(1990, 1, 1);
    yearOnly.kind = kDatePrecisionYear;
    CDateTime eraOnly(1989, 1, 8);
    eraOnly.kind = kDatePrecisionEra;
    // Lies before the oldest era in the list, which starts in 1593, so it is shown as a Western
    // date even with the era flag set, and the result is 0.
    const CDateTime early(1500, 3, 3);
    const CDateTime empty;
    // An empty date depends on the kind too: with the era flag set, an exact field preselects 令和,
    // while the ends of a range get the blank item. The result is 1 in both.
    const struct {
        int kind, eraFlag;
        const CDateTime* date;
        int rc;
        const char* shown;
    } kCases[] = {
        {kDateExact, 0, &full, 0, "西暦|2024|2|29"},
        {kDateExact, 1, &full, 1, "令和|6|2|29"},
        {kDateRangeEnd, 1, &monthOnly, 1, "令和|6|2|"},
        {kDateRangeEnd, 0, &monthOnly, 0, "西暦|2024|2|"},
        {kDateRangeStart, 1, &yearOnly, 1, "平成|2||"},
        {kDateRangeStart, 0, &eraOnly, 1, "平成|||"},
        {kDateExact, 1, &early, 0, "西暦|1500|3|3"},
        {kDateExact, 0, &empty, 0, "西暦|||"},
        {kDateExact, 1, &empty, 1, "令和|||"},
        {kDateRangeStart, 1, &empty, 1, "|||"},
        {kDateRangeEnd, 1, &empty, 1, "|||"},
    };
    for (const auto& c : kCases) {
        // Leftover digits in every edit, so a field that should be empty but is not cleared shows
        // up as a 9.
        year->SetWindowText("9");
        month->SetWindowText("9");
        day->SetWindowText("9");
        EXPECT_EQ(ShowDateInControls(c.kind, c.eraFlag, *c.date, controls), c.rc) << c.shown;
        EXPECT_EQ(Shown(), c.shown);
    }
}

// What is shown reads back as the same date (era and Western form alike).
TEST_F(DateControlsTest, ShownDateReadsBack)
{
    for (int eraFlag : {0, 1}) {
        // The first day of 令和, so the era pass shows year 1 and has to come back as 2019.
        CDateTime in(2019, 5, 1);
        ShowDateInControls(kDateExact, eraFlag, in, controls);
        CDateTime out;
        ASSERT_EQ(ReadDateControls(kDateExact, controls, nullptr, &out), 0);
        EXPECT_EQ(out, in) << eraFlag;
    }
    // No selection at all is different from selecting the blank item. The edits still hold the
    // date of the last pass, so the code is -10 for a missing calendar and not 1 for nothing
    // entered.
    combo->SetCurSel(-1);
    CDateTime out;
    EXPECT_EQ(ReadDateControls(kDateExact, controls, nullptr, &out), -10) << "no item selected";
}

}  // namespace
