/*
 * Converts a date to and from the contents of a calendar combo and three edits. Reading starts at
 * ReadDateControls, which collects the texts and the selected item data; ReadDateFields then
 * completes missing parts, converts the year through EraYearToWestern and has MakeCheckedDate
 * build the result. Showing starts at ShowDateInControls, which ends in SetDateControls, directly
 * for the era form or through ShowWesternDate. Both directions rely on the items FillCalendarCombo
 * adds, where a value of 0 or more is an index into the era table, so the combo must be filled
 * first.
 */
#include "childdlg/DateEntry.h"

#include <QString>
#include <string>

#include "base/color/ColorCombo.h"
#include "base/color/ColorEdit.h"
#include "base/color/ColorStatic.h"
#include "base/core/Number.h"
#include "base/core/SjisText.h"

namespace {

// Empty is kept apart from Bad so that a missing part can be completed while a wrong one is
// refused.
enum class Field { Number, Bad, Empty };

struct FieldValue {
    Field state = Field::Empty;
    int value = 0;
};

// An empty text is empty; blanks only count as the number 0; a leading minus
// is allowed; anything else, or a number out of range, is bad.
FieldValue ReadField(const char* text)
{
    FieldValue f;
    int32_t status = 0;
    f.value = ParseInt(text, &status, 2, kTrimSpace | kTrimTab | kTrimFullSpace);
    f.state = status == 0 ? Field::Number : status == 2 ? Field::Empty : Field::Bad;
    return f;
}

// The first day of the era after `era`; false for the newest era.
bool NextEraStart(int era, CDateTime* start)
{
    // Negative calendar codes are not eras and the newest era has no successor; in both cases
    // start is left as it was.
    if (era < 0 || era >= GetLastEraIndex()) return false;
    const EraRecord& next = GetEraTable()[era + 1];
    *start = CDateTime(next.year, next.month, next.day);
    return true;
}

// The day before the first day of the era after `era`; 0, or the code of
// building that first day.
int DayBeforeNextEra(int era, CDateTime* day)
{
    CDateTime start;
    // The callers have already made sure that a later era exists, so the result is not tested
    // here.
    NextEraStart(era, &start);
    CDateTime checked;
    const int rc = MakeCheckedDate(start.year, start.month, start.day, &checked);
    if (rc != 0) return rc;
    // Stepping back crosses month ends: a next era starting on 1 May gives 30 April.
    checked.PrevDay();
    *day = checked;
    return 0;
}

std::string Digits(int value) { return value < 1 ? std::string() : std::to_string(value); }

}  // namespace

bool IsEmptyDateValue(const CDateTime& date)
{
    const bool front = date.second == 0 && date.minute == 0 && date.hour == 0 && date.day == 0 &&
                       date.month == 0;
    return front && (date.year == 0 || date.year == 65535);
}

void FillCalendarCombo(CColorCombo* combo)
{
    if (!combo) return;
    combo->ResetContent();
    combo->SetItemData(combo->AddString(""), kCalendarBlank);
    combo->SetItemData(combo->AddString("西暦"), kCalendarWestern);
    // The item data identifies the era, not the position, since the two run in opposite
    // directions: with a last index of 4, era 4 stands at position 2 and era 0 at position 6.
    for (int era = GetLastEraIndex(); era >= 0; --era)
        combo->SetItemData(combo->AddString(CDateTime::GetEraName(era)), era);
}

void SetDateControls(int precision, int item, int year, int month, int day,
                     const DateControls& controls)
{
    if (controls.calendar) controls.calendar->SetCurSel(item);
    // The flags build on one another, so a hidden part hides the smaller ones too: year precision
    // turns off the month, and with it the day.
    const bool showYear = precision != kDatePrecisionEra;
    const bool showMonth = showYear && precision != kDatePrecisionYear;
    const bool showDay = showMonth && precision != kDatePrecisionMonth;
    // Hidden parts are written as empty text, not skipped; otherwise digits of the date shown
    // before would stay in the edits.
    if (controls.year) controls.year->SetWindowText(showYear ? Digits(year) : std::string());
    if (controls.month) controls.month->SetWindowText(showMonth ? Digits(month) : std::string());
    if (controls.day) controls.day->SetWindowText(showDay ? Digits(day) : std::string());
}

int ShowWesternDate(const CDateTime& date, const DateControls& controls)
{
    const int item = controls.calendar ? controls.calendar->FindStringExact(-1, "西暦") : -1;
    // Without a Western item the three edits keep their text; only the selection is cleared.
    if (item < 0) {
        if (controls.calendar) controls.calendar->SetCurSel(-1);
        return 0;
    }
    // Zeros are passed in place of the date's own parts because an empty date may carry the year
    // 65535, which would otherwise be shown.
    if (IsEmptyDateValue(date))
        SetDateControls(kDatePrecisionFull, item, 0, 0, 0, controls);
    else
        SetDateControls(date.kind, item, date.year, date.month, date.day, controls);
    return 1;
}

int ShowDateInControls(int kind, int eraFlag, const CDateTime& date, const DateControls& controls)
{
    // An era alone takes the era path even when the flag is off: its three fields are blank, so
    // the combo item is all that tells what the date is.
    if (eraFlag != 1 && date.kind != kDatePrecisionEra) {
        ShowWesternDate(date, controls);
        return 0;
    }
    if (IsEmptyDateValue(date)) {
        int item = -1;
        if (controls.calendar) {
            if (kind == kDateRangeStart || kind == kDateRangeEnd) {
                for (int i = 0; i < controls.calendar->GetCount(); ++i)
                    if (controls.calendar->GetItemData(i) == kCalendarBlank) item = i;
            } else {
                // The greatest item data is the newest era. The test for item < 0 admits the first
                // item even though its data is negative: with -2, -1, 4, 3 the choice moves from
                // position 0 to 1 to 2 and stays there.
                std::intptr_t best = 0;
                for (int i = 0; i < controls.calendar->GetCount(); ++i) {
                    const std::intptr_t data = controls.calendar->GetItemData(i);
                    if (item < 0 || data > best) {
                        item = i;
                        best = data;
                    }
                }
            }
        }
        SetDateControls(kDatePrecisionFull, item, 0, 0, 0, controls);
        return 1;
    }
    int era = -1;
    int16_t eraYear = 0;
    // The comma discards the result of ShowWesternDate, which may be 1, so that the caller gets 0
    // for the Western form.
    if (date.ToEra(&era, &eraYear) != 1) return ShowWesternDate(date, controls), 0;
    const int item =
        controls.calendar ? controls.calendar->FindStringExact(-1, CDateTime::GetEraName(era)) : -1;
    if (item < 0) return ShowWesternDate(date, controls), 0;
    SetDateControls(date.kind, item, eraYear, date.month, date.day, controls);
    return 1;
}

int EraYearToWestern(int calendar, int year, int* western)
{
    int w = year;
    if (calendar >= 0) {
        // An era's years begin at 1.
        if (year < 1) return kDateEraYear;
        w = CDateTime::EraToYear(calendar, static_cast<uint16_t>(year));
    }
    // Applies to both calendars: a Western year typed as 0 and an era conversion that yields 0 get
    // the same code.
    if (w == 0) return kDateEraYear;
    if (western) *western = w;
    return kDateOk;
}

int MakeCheckedDate(int year, int month, int day, CDateTime* date)
{
    const CDateTime value(year, month, day);
    // The separate codes for the month lengths let DateErrorText name the exact range of days. The
    // output is written only on success.
    switch (value.Validate()) {
    case 0:
        if (date) *date = value;
        return kDateOk;
    case 1: return kDateFebruary;
    case 2: return kDateLeapFebruary;
    case 3: return kDate30Days;
    case 4: return kDate31Days;
    case 5: return kDateMonthRange;
    default: return kDateInvalid;
    }
}

int LastDayOfMonth(int year, int month, int* day)
{
    // Month 0 must be caught first: adding 1 would give January, a valid month, and the step back
    // would then return 31 from the December before.
    if (month == 0) return kDateBadMonth;
    CDateTime next;
    // The first day of the next month is built and one day taken off, which leaves leap years to
    // the date class: February 2024 becomes 1 March, then 29 February. December moves on to
    // January of the next year.
    const int rc = month == 12 ? MakeCheckedDate(year + 1, 1, 1, &next)
                               : MakeCheckedDate(year, month + 1, 1, &next);
    if (rc != 0) return rc;
    next.PrevDay();
    if (day) *day = next.day;
    return kDateOk;
}

int ReadDateFields(int kind, int calendar, const char* yearText, const char* monthText,
                   const char* dayText, const CDateTime* reference, CDateTime* result)
{
    CDateTime zero;
    // Cleared before any check, so the early returns below leave a zero date; the real value is
    // stored only at the very end.
    if (result) *result = zero;
    const FieldValue y = ReadField(yearText);
    const FieldValue m = ReadField(monthText);
    const FieldValue d = ReadField(dayText);
    const bool allEmpty = y.state == Field::Empty && m.state == Field::Empty && d.state == Field::Empty;
    const bool isEra = calendar >= 0;
    // An era without numbers is a complete entry for a range, so it goes on. This test must
    // precede the one for the blank calendar, or an untouched row would be reported as lacking a
    // calendar.
    if (allEmpty && (kind == kDateExact || !isEra)) return kDateNothing;
    if (calendar == kCalendarBlank) return kDateNoCalendar;

    // The year stays in the calendar's own count until the shared conversion at the end; the
    // branches below only fill in what was not typed.
    int year = y.value, month = m.value, day = d.value;
    int precision = kDatePrecisionFull;
    const EraRecord* era = isEra ? &GetEraTable()[calendar] : nullptr;

    if (kind == kDateExact) {
        // The parts are checked from year to day, and the first one that fails decides the code.
        if (y.state != Field::Number) return y.state == Field::Empty ? kDateNoYear : kDateBadYear;
        if (m.state != Field::Number) return m.state == Field::Empty ? kDateNoMonth : kDateBadMonth;
        if (d.state != Field::Number) return d.state == Field::Empty ? kDateNoDay : kDateBadDay;
    } else {
        // Wrong parts are reported before missing ones: a bad day with no month gives the code for
        // the day.
        if (d.state == Field::Bad) return kDateBadDay;
        if (m.state == Field::Bad) return kDateBadMonth;
        if (y.state == Field::Bad) return kDateBadYear;
        const bool end = kind == kDateRangeEnd;
        // A day needs its month and year; with all three present nothing is completed and the
        // precision stays full.
        if (d.state == Field::Number) {
            if (m.state == Field::Empty) return kDateNoMonth;
            if (y.state == Field::Empty) return kDateNoYear;
        } else if (m.state == Field::Number) {
            if (y.state == Field::Empty) return kDateNoYear;
            int w = 0;
            int rc = EraYearToWestern(calendar, year, &w);
            if (rc != 0) return rc;
            precision = kDatePrecisionMonth;
            if (!isEra) {
                // A matching reference takes precedence over both the first and the last day. It
                // must have month precision itself; a full date in the same month does not count.
                if (reference && reference->year == w && reference->month == month &&
                    reference->kind == kDatePrecisionMonth) {
                    day = reference->day;
                } else if (!end) {
                    day = 1;
                } else if ((rc = LastDayOfMonth(w, month, &day)) != 0) {
                    return rc;
                }
            } else if (!end) {
                // In the month an era begins, the range starts on the era's first day: for an era
                // from 25 December, month 12 of year 1 starts at 25, but month 12 of year 2 at 1.
                day = (year == 1 && month == era->month) ? era->day : 1;
            } else {
                CDateTime next;
                // When the next era begins in this month, the day before that beginning supplies
                // the day: a start on 8 January gives 7 instead of 31.
                if (NextEraStart(calendar, &next) && next.year == w && next.month == month) {
                    CDateTime before;
                    if ((rc = DayBeforeNextEra(calendar, &before)) != 0) return rc;
                    day = before.day;
                } else if ((rc = LastDayOfMonth(w, month, &day)) != 0) {
                    return rc;
                }
            }
        } else if (y.state == Field::Number) {
            int w = 0;
            int rc = EraYearToWestern(calendar, year, &w);
            if (rc != 0) return rc;
            precision = kDatePrecisionYear;
            if (!isEra) {
                // Here the reference supplies both month and day, again only if it was itself
                // entered as a year alone.
                if (reference && reference->year == w && reference->kind == kDatePrecisionYear) {
                    month = reference->month;
                    day = reference->day;
                } else {
                    month = end ? 12 : 1;
                    day = end ? 31 : 1;
                }
            } else if (!end) {
                month = year == 1 ? era->month : 1;
                day = year == 1 ? era->day : 1;
            } else {
                CDateTime next;
                // The year in which the next era begins is cut short: with a next era from 1 May
                // 2019, the year 2019 ends on 30 April, not 31 December.
                if (NextEraStart(calendar, &next) && next.year == w) {
                    CDateTime before;
                    if ((rc = DayBeforeNextEra(calendar, &before)) != 0) return rc;
                    month = before.month;
                    day = before.day;
                } else {
                    month = 12;
                    day = 31;
                }
            }
        } else {
            // An era alone: its first day, or its last.
            precision = kDatePrecisionEra;
            // Only an era gets this far, as an empty row without one has already returned, so the
            // era pointer is not null.
            if (!end) {
                year = 1;
                month = era->month;
                day = era->day;
            } else if (calendar < GetLastEraIndex()) {
                CDateTime before;
                const int rc = DayBeforeNextEra(calendar, &before);
                if (rc != 0) return rc;
                // Turned back into an era year because the shared conversion below expects one: an
                // era from 1989 whose last day falls in 2019 gives 2019 - 1989 + 1 = 31.
                year = before.year - era->year + 1;
                month = before.month;
                day = before.day;
            } else {
                // No later era ends the newest one, so 31 December of a far year serves as its
                // bound.
                year = 9999 - era->year;
                month = 12;
                day = 31;
            }
        }
    }

    int western = 0;
    // Full dates and eras alone are converted here for the first time; the month and year branches
    // converted earlier only for their comparisons and left the year unchanged.
    int rc = EraYearToWestern(calendar, year, &western);
    if (rc != 0) return rc;
    CDateTime date;
    if ((rc = MakeCheckedDate(western, month, day, &date)) != 0) return rc;
    // The time and the precision are set after MakeCheckedDate, which overwrites the whole value
    // with a date at midnight and full precision.
    if (kind == kDateRangeEnd) {
        date.hour = 23;
        date.minute = 59;
        date.second = 59;
    }
    date.kind = static_cast<uint8_t>(precision);
    if (result) *result = date;
    return kDateOk;
}

int ReadDateControls(int kind, const DateControls& controls, const CDateTime* reference,
                     CDateTime* result)
{
    // A missing combo or no selection counts as the blank item, so typed numbers then give the
    // code for a missing calendar.
    int calendar = kCalendarBlank;
    if (controls.calendar) {
        const int sel = controls.calendar->GetCurSel();
        if (sel >= 0) calendar = static_cast<int>(controls.calendar->GetItemData(sel));
    }
    // The texts are held in locals because the pointers passed below must stay valid during the
    // call. A missing edit reads as empty.
    const std::string y = controls.year ? controls.year->GetWindowText() : std::string();
    const std::string m = controls.month ? controls.month->GetWindowText() : std::string();
    const std::string d = controls.day ? controls.day->GetWindowText() : std::string();
    return ReadDateFields(kind, calendar, y.c_str(), m.c_str(), d.c_str(), reference, result);
}

// The texts are literals: the pointer stays valid and must not be freed.
const char* DateErrorText(int code)
{
    switch (code) {
    case kDateOk: return "";
    case kDateNothing: return "入力されていません。";
    case kDateNoCalendar: return "暦タイプが選択されていません。";
    case kDateNoYear: return "年が入力されていません。";
    case kDateBadYear: return "年が不正です。";
    case kDateEraYear: return "和暦年から西暦年の変換に失敗しました。";
    case kDateNoMonth: return "月が入力されていません。";
    case kDateBadMonth: return "月が不正です。";
    case kDateNoDay: return "日が入力されていません。";
    case kDateBadDay: return "日が不正です。";
    case kDateFebruary: return "日が１～２８の範囲外です。";
    case kDateLeapFebruary: return "日が１～２９の範囲外です。";
    case kDate30Days: return "日が１～３０の範囲外です。";
    case kDate31Days: return "日が１～３１の範囲外です。";
    case kDateMonthRange: return "月が１～１２の範囲外です。";
    default: return "年月日が不正です。";
    }
}

DateControls MakeDateControls(QWidget* dialog, const ui::DialogUnits& du, const DateRowPlace& place,
                              const char* prefix, const std::function<void()>& onChange)
{
    const std::string head = prefix ? prefix : "";
    auto name = [&head](const char* part) {
        QString n = QString::fromLatin1(part);
        if (head.empty()) return n;
        // The capital is needed only after a prefix: "from" and "year" give "fromYear", while
        // without a prefix the name stays "year".
        n[0] = n[0].toUpper();
        return QString::fromStdString(head) + n;
    };
    DateControls date;
    // The dialog, as Qt parent, owns the controls; the returned struct only points to them. The
    // combo is still empty until FillCalendarCombo is called.
    date.calendar = new CColorCombo(dialog);
    date.calendar->setObjectName(name("calendar"));
    date.calendar->setGeometry(du.rect(place.calendarX, place.y, place.calendarWidth, place.height));
    date.calendar->setMaxVisibleItems(15);
    // With the dialog as context object, the connections end when it is destroyed, so onChange
    // cannot run after that.
    QObject::connect(date.calendar, &CColorCombo::selChange, dialog, onChange);
    QObject::connect(date.calendar, &CColorCombo::editChange, dialog, onChange);
    struct Part {
        // Points at a member of the struct being returned, so that the loop can store the new edit
        // there.
        CColorEdit** edit;
        const char* name;
        const char* unit;
        int limit;
    };
    const Part parts[] = {{&date.year, "year", "年", 4}, {&date.month, "month", "月", 2}, {&date.day, "day", "日", 2}};
    for (int i = 0; i < 3; ++i) {
        const Part& p = parts[i];
        *p.edit = new CColorEdit(dialog, CColorEdit::StyleNumber | CColorEdit::StyleRight);
        (*p.edit)->setObjectName(name(p.name));
        (*p.edit)->setGeometry(du.rect(place.editX[i], place.y, place.editWidth[i], place.height));
        (*p.edit)->SetLimitText(p.limit);
        auto* unit = new CColorStatic(std::string_view(p.unit), dialog);
        unit->setGeometry(
            du.rect(place.editX[i] + place.editWidth[i] + place.labelGap, place.y + 2, place.labelWidth, 10));
        QObject::connect(*p.edit, &CColorEdit::changed, dialog, onChange);
    }
    return date;
}
