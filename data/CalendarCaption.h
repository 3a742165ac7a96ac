// The calendar caption: today's date with its era year and weekday, the
// date of the old lunisolar calendar (旧暦) with its rokuyo (六曜), and on a
// festival day the festival's name, e.g.
//   2024年（令和 6年） 5月 1日（水） - 旧暦 3月23日（先勝） - 八十八夜
// The main window shows it in its title; several dialogs show it in theirs.
//
// Old-calendar files: "<old-calendar folder (setting 2)>/<year>.csv",
// Shift-JIS text, lines of at most 1023 bytes (a longer line, the end of
// the file or a read error ends the building):
//   anything up to the first line beginning with "@begin";
//   the day table: line k (1..31) holds day k of every month, 12 cells
//     separated by commas, cell j for month j: "m/d", the old month and
//     day; m of 50 or more marks a leap month (閏月) m - 50;
//   anything up to the next line beginning with "@begin";
//   festival lines "name,month,day" (Gregorian) up to a line beginning
//     with "@end"; only the first line of a day is shown.
// Fields lose one pair of surrounding double quotes and the blanks after a
// comma; numbers are decimals (leading blanks, a sign, the digits).
//
// Rokuyo by (old month + old day) mod 6: 大安 赤口 先勝 友引 先負 仏滅.
//
// The caption lives in a buffer of kCalendarCaptionBytes: a festival name
// too long for it is cut at a whole character, never spilled.
//
// The main window registers CheckDateChange with its multi-slot timer for
// a period of kCalendarCheckPeriodMs, so a change of day shows within a
// minute. All calls come from the main thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/core/DateTime.h"

constexpr size_t kCalendarCaptionBytes = 256;
constexpr int32_t kCalendarChangedMessage = 1324;  // posted when the day changed
constexpr int kCalendarCheckPeriodMs = 60000;

// Builds today's caption (local time) and remembers the day.
void BuildCalendarCaption();
// The caption text (empty before the first build).
const char* GetCalendarCaption();
// The timer's callback: when the day has changed since the last build,
// rebuilds the caption and posts kCalendarChangedMessage to the window
// through the installed poster.
void CheckDateChange(void* mainWindow);
// 1 when the two values are equal in every byte but the kind, else 0.
int32_t IsSameDay(const CDateTime& a, const CDateTime& b);

// How a message reaches the main window (a queued call on the GUI side);
// null: nothing is posted.
using CalendarPoster = void (*)(void* window, int32_t message);
void SetCalendarPoster(CalendarPoster poster);
