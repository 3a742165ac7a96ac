// The date entry fields every dialog of Kestrin uses: a calendar combo
// (blank, "西暦" or a Japanese era) and three digit edits for the year, the
// month and the day. The free functions fill the combo, show a date value in
// the four controls and read them back, with result codes whose texts the
// dialogs put into their messages ("詠んだ日の%s" and the like).
//
//   DateControls date{calendarCombo, yearEdit, monthEdit, dayEdit};
//   FillCalendarCombo(date.calendar);
//   ShowDateInControls(kDateExact, options.eraFlag, record.date, date);
//   ...
//   CDateTime value;
//   const int rc = ReadDateControls(kDateExact, date, nullptr, &value);
//   if (rc < 0) { /* message: "詠んだ日の" + DateErrorText(rc) */ }
//
// A date may be entered partly: an era alone, a year, a year and month, or a
// full date. Read as the start (kind 1) or the end (kind 2) of a range, a
// partial date is completed to the first or last day it covers (the end at
// 23:59:59), and byte 0 of the value keeps the precision: 0 full date, 1 era
// only, 2 year only, 3 year and month. Kind 0 needs a full date.
//
// Calendar combo items, in order, with their item data: "" (-2), "西暦" (-1),
// then the eras from the newest down to the oldest, each with its index in
// the era table.
//
// Result codes: 0 a date was read; 1 nothing entered (the result is all
// zero); negative: the error codes of DateErrorText. The functions show no
// message; on any code but 0 the result stays all zero.
#pragma once
#include <functional>

#include "base/core/DateTime.h"
#include "platform/ui/DialogUnits.h"

class CColorCombo;
class CColorEdit;
class QWidget;

enum DateEntryKind : int {
    kDateExact = 0,       // a full date
    kDateRangeStart = 1,  // a partial date completed to its first day
    kDateRangeEnd = 2,    // a partial date completed to its last day
};

enum DatePrecision : int {
    kDatePrecisionFull = 0,
    kDatePrecisionEra = 1,
    kDatePrecisionYear = 2,
    kDatePrecisionMonth = 3,
};

// Item data of the two calendar items before the eras.
constexpr int kCalendarBlank = -2;
constexpr int kCalendarWestern = -1;

enum DateEntryError : int {
    kDateOk = 0,
    kDateNothing = 1,
    kDateNoCalendar = -10,
    kDateNoYear = -20,
    kDateBadYear = -21,
    kDateEraYear = -22,
    kDateNoMonth = -30,
    kDateBadMonth = -31,
    kDateNoDay = -40,
    kDateBadDay = -41,
    kDateInvalid = -50,
    kDateFebruary = -51,
    kDateLeapFebruary = -52,
    kDate30Days = -53,
    kDate31Days = -54,
    kDateMonthRange = -55,
};

// The four controls of one date.
struct DateControls {
    CColorCombo* calendar = nullptr;
    CColorEdit* year = nullptr;
    CColorEdit* month = nullptr;
    CColorEdit* day = nullptr;
};

// Where a dialog puts its four date controls, in dialog units: one row at
// y, the calendar combo, then the year, month and day edits, each followed
// by its unit label ("年", "月", "日") labelGap units to its right.
struct DateRowPlace {
    int y = 0;
    int height = 12;
    int calendarX = 0;
    int calendarWidth = 0;
    int editX[3] = {};  // year, month, day
    int editWidth[3] = {};
    int labelGap = 0;
    int labelWidth = 10;
};

// Makes the four controls in dialog: digit-only right-aligned edits of 4,
// 2 and 2 characters, named prefix + "Calendar", "Year", "Month", "Day"
// (without a prefix "calendar", "year", ...). onChange runs on every change
// of an edit and on the combo's selection and edit changes.
DateControls MakeDateControls(QWidget* dialog, const ui::DialogUnits& du, const DateRowPlace& place,
                              const char* prefix, const std::function<void()>& onChange);

// True when bytes 1-7 are zero, or the year is 65535 with bytes 1-6 zero
// (the precision byte does not count).
bool IsEmptyDateValue(const CDateTime& date);

// Empties the combo and adds the calendar items.
void FillCalendarCombo(CColorCombo* combo);

// Shows the date: in era form (result 1) when the era flag is 1 or the date
// is an era alone, else in Western form (0). An empty date selects "西暦"
// (era flag 0), or for the era form the blank item (kinds 1, 2) or the
// newest era (kind 0), with empty fields. A date outside the era table, or
// whose era the combo does not hold, is shown in Western form.
int ShowDateInControls(int kind, int eraFlag, const CDateTime& date, const DateControls& controls);

// Reads the controls into *result (see the result codes above). reference,
// when given, supplies the day (precision 3) or the month and day
// (precision 2) of a Western partial date of the same year and month.
int ReadDateControls(int kind, const DateControls& controls, const CDateTime* reference,
                     CDateTime* result);

// The same from the field texts (CP932) and the calendar's item data.
int ReadDateFields(int kind, int calendar, const char* yearText, const char* monthText,
                   const char* dayText, const CDateTime* reference, CDateTime* result);

// The text of a result code (CP932); "年月日が不正です。" for a code not listed.
const char* DateErrorText(int code);

// Selects the combo item and fills the fields the precision shows; a value
// below 1 shows an empty field.
void SetDateControls(int precision, int item, int year, int month, int day,
                     const DateControls& controls);
// Shows the date under "西暦": 1, or 0 when the combo has no such item (the
// selection is then cleared).
int ShowWesternDate(const CDateTime& date, const DateControls& controls);

// Western year of an era year (calendar -1: the year itself); -22 when the
// result is 0.
int EraYearToWestern(int calendar, int year, int* western);
// The last day of a month; -31 for month 0, the code of MakeCheckedDate for
// a month the next month's first day cannot be built for (-55 above 12).
int LastDayOfMonth(int year, int month, int* day);
// A date at 00:00:00 with precision 0 when the day exists; -51 .. -55 by
// CDateTime::Validate, else -50.
int MakeCheckedDate(int year, int month, int day, CDateTime* date);
