/*
 * Puts one caption together in stages: the date with era and weekday comes from the clock, then
 * the old-calendar date and a festival name are appended from the year's file. Each stage keeps
 * what the earlier ones wrote, so a missing or short file only shortens the caption. Text,
 * remembered day and poster share one static State; the timer callback compares that day with
 * today, rebuilds and then notifies the window.
 */
#include "data/CalendarCaption.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/core/BufferedIO.h"
#include "base/core/FieldSplitter.h"
#include "base/core/ZfvTable.h"
#include "data/Settings.h"
#include "data/StoreFile.h"

namespace {

constexpr int32_t kLineMax = 1023;

struct State {
    CDateTime last;  // the day of the last build; all zero before it
    char caption[kCalendarCaptionBytes] = {};
    CalendarPoster poster = nullptr;
};

State& S()
{
    static State s;
    return s;
}

const char* const kWeekdays[7] = {"日", "月", "火", "水", "木", "金", "土"};
const char* const kRokuyo[6] = {"大安", "赤口", "先勝", "友引", "先負", "仏滅"};

// Today with kind, second, minute and hour 0.
CDateTime Today()
{
    CDateTime d;
    d.SetNow();
    d.kind = 0;
    d.second = 0;
    d.minute = 0;
    d.hour = 0;
    return d;
}

// Line() holds the latest line and is overwritten by the following Next().
class LineReader {
public:
    bool Open(const std::string& path) { return reader_.Open(path.c_str()) == 1; }
    // The next line; false at the end of the file, on a read error or for a
    // line that is too long.
    bool Next() { return reader_.ReadLine(line_, kLineMax, 0) > 0; }
    // Skips lines up to and including the next one beginning with tag.
    bool SkipPast(const char* tag)
    {
        const size_t n = std::strlen(tag);
        while (Next())
            if (std::strncmp(line_, tag, n) == 0) return true;
        return false;
    }
    const char* Line() const { return line_; }

private:
    CBufferedReader reader_{32768};
    char line_[kLineMax + 1] = {};
};

// A key at or past count gives 0, so a cell without a slash gets old day 0.
int32_t Number(const CZfvTable& fields, uint32_t key, int32_t count)
{
    return int32_t(key) < count ? ParseLeadingInt(fields.Get(key)) : 0;
}

void Build(const char* folder)
{
    State& s = S();
    // The day is taken before the clock is read again. If midnight falls between the two reads,
    // the older day is remembered and the next check rebuilds; in the other order yesterday's
    // caption would stand all day.
    s.last = Today();
    CDateTime now;
    now.SetNow();

    int era = 0;
    int16_t eraYear = 0;
    const char* eraName = "";
    if (now.ToEra(&era, &eraYear) == 1) eraName = CDateTime::GetEraName(era);
    else eraYear = 0;
    const uint8_t weekday = now.GetWeekday();
    std::snprintf(s.caption, sizeof s.caption, "%d年（%s%2d年）%2d月%2d日（%s） - ", now.year, eraName,
                  eraYear, now.month, now.day, weekday < 7 ? kWeekdays[weekday] : "");

    if (!folder || !*folder) return;
    LineReader in;
    if (!in.Open(std::string(folder) + "/" + std::to_string(now.year) + ".csv")) return;
    if (!in.SkipPast("@begin")) return;

    const int day = now.day;
    // Day 5 stops at the fifth line after the mark. The test for 31 ends the loop for a day
    // outside the table.
    for (int k = 1;; ++k) {
        if (!in.Next()) return;
        // A section mark where a row should be: the table is short.
        if (in.Line()[0] == '@') return;
        if (k == day || k == 31) break;
    }
    CZfvTable cells;
    const int32_t cellCount = cells.SplitLineBy(in.Line(), ',', '\0', 1);
    // A row with too few cells is read whole in place of the cell.
    const std::string cell =
        now.month >= 1 && int32_t(now.month) <= cellCount ? cells.Get(now.month - 1u) : in.Line();
    CZfvTable parts;
    const int32_t partCount = parts.SplitLineBy(cell.c_str(), '/', '\0', 1);
    int32_t month = Number(parts, 0, partCount);
    const int32_t oldDay = Number(parts, 1, partCount);
    const bool leap = month >= 50;
    // A cell "53/12" gives leap month 3, day 12; the sum below is then 15, remainder 3, 友引.
    if (leap) month -= 50;
    const int64_t sum = int64_t(month) + oldDay;
    // Adding 6 and taking the remainder again keeps the index in 0..5 for a negative sum: -1 gives
    // 5.
    const char* rokuyo = kRokuyo[((sum % 6) + 6) % 6];
    char old[96];
    std::snprintf(old, sizeof old, leap ? "旧暦 閏%2d月%2d日（%s）" : "旧暦%2d月%2d日（%s）", month, oldDay,
                  rokuyo);
    AppendTextCut(s.caption, sizeof s.caption, old);

    if (!in.SkipPast("@begin")) return;
    CZfvTable fields;
    while (in.Next()) {
        if (std::strncmp(in.Line(), "@end", 4) == 0) return;
        const int32_t n = fields.SplitLineBy(in.Line(), ',', '\0', 1);
        if (n < 3) continue;
        if (Number(fields, 1, n) == now.month && Number(fields, 2, n) == now.day) {
            AppendTextCut(s.caption, sizeof s.caption, " - ");
            AppendTextCut(s.caption, sizeof s.caption, fields.Get(0));
            return;
        }
    }
}

}  // namespace

void BuildCalendarCaption() { Build(GetSettingText(kSetOldTimeFolder)); }

const char* GetCalendarCaption() { return S().caption; }

int32_t IsSameDay(const CDateTime& a, const CDateTime& b)
{
    // The shift drops the kind byte; hours and minutes still count, which is why Today() zeroes
    // them.
    return (a.SortKey() >> 8) == (b.SortKey() >> 8) ? 1 : 0;
}

void CheckDateChange(void* mainWindow)
{
    // Before the first build the remembered day is zero, so the first check builds too.
    if (IsSameDay(Today(), S().last)) return;
    BuildCalendarCaption();
    if (CalendarPoster post = S().poster) post(mainWindow, kCalendarChangedMessage);
}

void SetCalendarPoster(CalendarPoster poster) { S().poster = poster; }
