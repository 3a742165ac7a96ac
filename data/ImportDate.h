// The date columns of an imported text file (詠んだ日, 投句日, 掲載日) as
// date values.
//
// Accepted forms (full-width characters and blanks allowed; blanks are
// dropped): an optional era name of the era table, then year, month and day
// digit runs, separated by 年/月/日 or "/" and "-" ("2000/3/4", "2000-3-4",
// "平成12年3月4日", "平成元年", "元禄年間", "2000年3月", ...). Text behind
// 日 is ignored. "元" counts as year 1 ("元年", "元/"), "年間" is dropped
// and the old spelling 貞亨 is read as 貞享.
//
// The date's kind byte keeps the precision: 0 full date, 1 era only, 2 year,
// 3 year and month. The missing parts are filled with the era's first day
// (year 1 of an era) or with 1. A month or day written as 0 ("2024/0/1",
// "令和1年5月0日") is not a missing part but a fault (-75, -71 to -74). An
// empty text is the all-zero date (no date).
//
// Codes: 0 ok; -10 no era of that name; -20 wrong separator after the year;
// -30 after the month; -40 wrong text after the day; -50 neither era nor
// year; -70 no valid date (also a year outside 1-9999); -71 to -74 the day
// is outside its month (February, leap February, 30-day and 31-day months);
// -75 the month is outside 1-12. On failure *out is all zero.
#pragma once
#include <cstdint>

#include "base/core/DateTime.h"

int32_t ParseImportDate(const char* text, CDateTime* out);

// The explanation the import's error list appends for a code of
// ParseImportDate ("（元号が不正です）" ...); "" for codes without one.
const char* ImportDateErrorText(int32_t code);
