#!/usr/bin/python3
"""Writes the old-calendar (旧暦) year files "OldTime/<year>.csv" that the
calendar caption of Kestrin reads.

    /usr/bin/python3 tools/oldtime/make_oldtime.py OUTDIR [FIRST [LAST]]

(default years 1873-2100; needs Debian's python3-ephem).

File layout (CP932, CR LF): free comment lines, then "@begin", 31 rows
(row k = day k) of 12 comma-separated cells (cell j = month j) holding the
old month and day "m/d" of that Gregorian date (m + 50 for a leap month; an
empty cell for a date that does not exist), then "@begin", the festival
lines "name,month,day" and "@end".

Method
------
* New moons and the Sun's apparent geocentric ecliptic longitude come from
  PyEphem (VSOP87 for the Sun, its own lunar theory; times in UT with its
  delta-T). Moments are turned into dates of Japan Standard Time (UTC+9),
  used for every year, also before JST was introduced in 1888.
* A month runs from the JST date of one new moon to the day before the
  next. The principal terms (中気) are the moments when the solar longitude
  is a multiple of 30 degrees; a term belongs to the month whose date range
  holds its JST date.
* Months are counted from the month that holds the winter solstice (11月).
  When 13 months begin between two such months, the first month without a
  principal term after the 11th month is the leap month and takes the
  number of the month before it; otherwise there is no leap month, even if
  a month lacks a term. This is the usual rule where the pure "month without
  a principal term" rule does not decide (2033: 閏11月).
* Festivals: the national holidays under the law in force on each date
  (the 1873 decree and its changes up to 1948, then the National Holidays
  Act with every amendment, the substitute holiday and the "citizens'
  holiday" between two holidays, and the one-off holidays of 1959, 1989,
  1990, 1993 and 2019); for years after the newest amendment the current
  law is applied. Equinox days are the JST dates of solar longitude 0 and
  180 degrees. Then the five seasonal festivals (五節句) and the seasonal
  days: 節分 (day before 立春, 315 deg), 彼岸入り / 彼岸の中日 / 彼岸明け,
  八十八夜 and 二百十日 (立春 counted as day 1), 入梅 (80 deg), 半夏生
  (100 deg), 土用の入り (27, 117, 207, 297 deg). The caption shows the first
  line of a day, so holidays come first, then the festivals, then the
  seasonal days.

Accuracy
--------
PyEphem's new moons and solar longitudes agree with the published
ephemerides to well under a minute for these centuries, so a date can only
come out wrong when a new moon or a term falls within about a minute of
midnight JST. The decrees of 1873 are applied from 14 October 1873 (the
earlier 1873 arrangements are left out); 紀元節 is taken from 1874.
"""

import datetime as dt
import math
import os
import sys

import ephem

JST = 9 * ephem.hour


def sun_longitude(d):
    s = ephem.Sun(ephem.Date(d))
    e = ephem.Ecliptic(ephem.Equatorial(s.g_ra, s.g_dec, epoch=ephem.Date(d)),
                       epoch=ephem.Date(d))
    return math.degrees(e.lon)


def jst_date(d):
    y, m, day, *_ = ephem.Date(d + JST).tuple()
    return dt.date(y, m, day)


def term_moment(target, start):
    """First moment at or after start when the solar longitude reaches target."""
    def ahead(d):
        return (sun_longitude(d) - target + 540.0) % 360.0 - 180.0
    lo = start
    # The Sun moves about 0.9856 deg a day.
    hi = start + ((target - sun_longitude(start)) % 360.0) / 0.9856 + 3.0
    lo = hi - 6.0
    if ahead(lo) > 0:
        lo -= 10.0
    for _ in range(60):
        mid = (lo + hi) / 2
        if ahead(mid) < 0:
            lo = mid
        else:
            hi = mid
    return hi


def term_date(year, target):
    """JST date in `year` when the solar longitude reaches `target`."""
    start = ephem.Date(f"{year}/1/1") - JST
    if target < 280.0:
        d = term_moment(target, start)
    else:  # 小寒 and 大寒 lie in January, the rest after the solstice
        d = term_moment(target, start - 20)
        if jst_date(d).year < year:
            d = term_moment(target, d + 300)
    return jst_date(d)


def new_moons(first_year, last_year):
    d = ephem.Date(f"{first_year - 1}/6/1")
    end = ephem.Date(f"{last_year + 2}/2/1")
    out = []
    while d < end:
        d = ephem.next_new_moon(d)
        out.append(jst_date(d))
        d = d + 1
    return out


def principal_terms(first_year, last_year):
    """(JST date, longitude) of every principal term in the range."""
    out = []
    d = ephem.Date(f"{first_year - 1}/6/1")
    end = ephem.Date(f"{last_year + 2}/2/1")
    lon = (math.floor(sun_longitude(d) / 30.0) + 1) * 30 % 360
    while d < end:
        d = term_moment(lon, d)
        out.append((jst_date(d), lon))
        d = d + 20
        lon = (lon + 30) % 360
    return out


def lunar_months(first_year, last_year):
    """List of (start date, month number, leap flag)."""
    moons = new_moons(first_year, last_year)
    terms = principal_terms(first_year, last_year)
    count = len(moons) - 1
    has_term = [False] * count
    solstice = [False] * count
    t = 0
    for i in range(count):
        while t < len(terms) and terms[t][0] < moons[i]:
            t += 1
        j = t
        while j < len(terms) and terms[j][0] < moons[i + 1]:
            has_term[i] = True
            if terms[j][1] == 270:
                solstice[i] = True
            j += 1
    elevens = [i for i in range(count) if solstice[i]]
    numbers = [None] * count
    leap = [False] * count
    for a, b in zip(elevens, elevens[1:]):
        leap_at = None
        if b - a == 13:
            for i in range(a + 1, b):
                if not has_term[i]:
                    leap_at = i
                    break
        n = 11
        numbers[a] = 11
        for i in range(a + 1, b):
            if i == leap_at:
                leap[i] = True
            else:
                n = n % 12 + 1
            numbers[i] = n
    return [(moons[i], numbers[i], leap[i]) for i in range(count) if numbers[i] is not None], moons


def old_dates(year, months):
    """dict date -> (month, day, leap) for every day of `year`."""
    out = {}
    for k in range(len(months)):
        start, num, lp = months[k]
        end = months[k + 1][0] if k + 1 < len(months) else None
        if end is None:
            break
        day = start
        n = 1
        while day < end:
            if day.year == year:
                out[day] = (num, n, lp)
            day += dt.timedelta(days=1)
            n += 1
    return out


# ---------------------------------------------------------------- holidays

def nth_monday(year, month, n):
    d = dt.date(year, month, 1)
    d += dt.timedelta(days=(7 - d.weekday()) % 7)
    return d + dt.timedelta(weeks=n - 1)


def between(d, first, last=None):
    return d >= first and (last is None or d <= last)


def holidays(year):
    """Ordered list of (date, name) of the national holidays of `year`."""
    spring = term_date(year, 0.0)
    autumn = term_date(year, 180.0)
    D = lambda m, d: dt.date(year, m, d)
    hs = []

    def add(d, name, first, last=None):
        if d is not None and between(d, first, last):
            hs.append((d, name))

    decree = dt.date(1873, 10, 14)
    act = dt.date(1948, 7, 20)
    pre_end = dt.date(1948, 7, 19)
    taisho = dt.date(1912, 9, 3)
    showa = dt.date(1927, 3, 3)
    # 1873 decree and its changes.
    add(D(1, 3), "元始祭", decree, pre_end)
    add(D(1, 5), "新年宴会", decree, pre_end)
    add(D(1, 30), "孝明天皇祭", decree, taisho)
    add(D(2, 11), "紀元節", dt.date(1874, 1, 1), pre_end)
    add(spring, "春季皇霊祭", dt.date(1878, 6, 5), pre_end)
    add(D(4, 3), "神武天皇祭", decree, pre_end)
    add(D(4, 29), "天長節", showa, pre_end)
    add(D(7, 30), "明治天皇祭", taisho, showa)
    add(D(8, 31), "天長節", taisho, dt.date(1926, 12, 24))
    add(autumn, "秋季皇霊祭", dt.date(1878, 6, 5), pre_end)
    add(D(9, 17), "神嘗祭", decree, dt.date(1879, 7, 4))
    add(D(10, 17), "神嘗祭", dt.date(1879, 7, 5), pre_end)
    add(D(10, 31), "天長節祝日", dt.date(1913, 7, 16), dt.date(1926, 12, 24))
    add(D(11, 3), "天長節", decree, dt.date(1912, 7, 29))
    add(D(11, 3), "明治節", showa, pre_end)
    add(D(11, 23), "新嘗祭", decree, pre_end)
    add(D(12, 25), "大正天皇祭", showa, pre_end)
    # National Holidays Act.
    add(D(1, 1), "元日", act)
    add(D(1, 15), "成人の日", act, dt.date(1999, 12, 31))
    if year >= 2000:
        add(nth_monday(year, 1, 2), "成人の日", act)
    add(D(2, 11), "建国記念の日", dt.date(1966, 12, 9))
    add(D(2, 23), "天皇誕生日", dt.date(2020, 1, 1))
    add(spring, "春分の日", act)
    add(D(4, 29), "天皇誕生日", act, dt.date(1988, 12, 31))
    add(D(4, 29), "みどりの日", dt.date(1989, 2, 17), dt.date(2006, 12, 31))
    add(D(4, 29), "昭和の日", dt.date(2007, 1, 1))
    add(D(5, 3), "憲法記念日", act)
    add(D(5, 4), "みどりの日", dt.date(2007, 1, 1))
    add(D(5, 5), "こどもの日", act)
    if year == 2020:
        add(D(7, 23), "海の日", act)
    elif year == 2021:
        add(D(7, 22), "海の日", act)
    elif year >= 2003:
        add(nth_monday(year, 7, 3), "海の日", act)
    else:
        add(D(7, 20), "海の日", dt.date(1996, 1, 1))
    if year == 2020:
        add(D(8, 10), "山の日", act)
    elif year == 2021:
        add(D(8, 8), "山の日", act)
    else:
        add(D(8, 11), "山の日", dt.date(2016, 1, 1))
    if year >= 2003:
        add(nth_monday(year, 9, 3), "敬老の日", act)
    else:
        add(D(9, 15), "敬老の日", dt.date(1966, 6, 25))
    add(autumn, "秋分の日", act)
    if year == 2020:
        add(D(7, 24), "スポーツの日", act)
    elif year == 2021:
        add(D(7, 23), "スポーツの日", act)
    elif year >= 2020:
        add(nth_monday(year, 10, 2), "スポーツの日", act)
    elif year >= 2000:
        add(nth_monday(year, 10, 2), "体育の日", act)
    else:
        add(D(10, 10), "体育の日", dt.date(1966, 6, 25))
    add(D(11, 3), "文化の日", act)
    add(D(11, 23), "勤労感謝の日", act)
    add(D(12, 23), "天皇誕生日", dt.date(1989, 2, 17), dt.date(2018, 12, 31))
    # One-off holidays by their own laws.
    special = {
        dt.date(1959, 4, 10): "皇太子明仁親王の結婚の儀",
        dt.date(1989, 2, 24): "昭和天皇の大喪の礼",
        dt.date(1990, 11, 12): "即位礼正殿の儀",
        dt.date(1993, 6, 9): "皇太子徳仁親王の結婚の儀",
        dt.date(2019, 5, 1): "天皇の即位の日",
        dt.date(2019, 10, 22): "即位礼正殿の儀",
    }
    for d, name in special.items():
        if d.year == year:
            hs.append((d, name))

    named = {d for d, _ in hs}
    # Substitute holidays (振替休日).
    extra = []
    for d in sorted(named):
        if d.weekday() != 6:
            continue
        if between(d, dt.date(1973, 4, 12), dt.date(2006, 12, 31)):
            m = d + dt.timedelta(days=1)
            if m not in named:
                extra.append((m, "振替休日"))
        elif d >= dt.date(2007, 1, 1):
            m = d + dt.timedelta(days=1)
            while m in named:
                m += dt.timedelta(days=1)
            extra.append((m, "振替休日"))
    substitutes = {d for d, _ in extra}
    # A day between two holidays (国民の休日).
    for d in sorted(named):
        m = d + dt.timedelta(days=1)
        n = d + dt.timedelta(days=2)
        if m.year != year or n not in named or m in named:
            continue
        if m >= dt.date(2007, 1, 1):
            ok = True
        elif m >= dt.date(1985, 12, 27):
            ok = m.weekday() != 6 and m not in substitutes
        else:
            ok = False
        if ok:
            extra.append((m, "国民の休日"))
    hs += [(d, n) for d, n in extra if d.year == year]
    return sorted(hs, key=lambda x: x[0])


def festivals(year):
    D = lambda m, d: dt.date(year, m, d)
    return [(D(1, 7), "人日の節句"), (D(3, 3), "上巳の節句"), (D(5, 5), "端午の節句"),
            (D(7, 7), "七夕の節句"), (D(9, 9), "重陽の節句")]


def seasonal_days(year):
    risshun = term_date(year, 315.0)
    spring = term_date(year, 0.0)
    autumn = term_date(year, 180.0)
    one = dt.timedelta(days=1)
    days = [
        (risshun - one, "節分"),
        (spring - 3 * one, "彼岸入り"), (spring, "彼岸の中日"), (spring + 3 * one, "彼岸明け"),
        (risshun + 87 * one, "八十八夜"),
        (term_date(year, 80.0), "入梅"),
        (term_date(year, 100.0), "半夏生"),
        (risshun + 209 * one, "二百十日"),
        (autumn - 3 * one, "彼岸入り"), (autumn, "彼岸の中日"), (autumn + 3 * one, "彼岸明け"),
    ]
    for lon in (297.0, 27.0, 117.0, 207.0):
        days.append((term_date(year, lon), "土用の入り"))
    return sorted(days, key=lambda x: x[0])


def year_file(year, od):
    lines = [f"旧暦と暦日 {year}年", "行は日、列は月。値は旧暦の月/日（閏月は月+50）。", "@begin"]
    for k in range(1, 32):
        cells = []
        for m in range(1, 13):
            try:
                d = dt.date(year, m, k)
            except ValueError:
                cells.append("")
                continue
            om, odd, lp = od[d]
            cells.append(f"{om + 50 if lp else om}/{odd}")
        lines.append(",".join(cells))
    lines.append("@begin")
    for group in (holidays(year), festivals(year), seasonal_days(year)):
        for d, name in group:
            lines.append(f"{name},{d.month},{d.day}")
    lines.append("@end")
    return ("\r\n".join(lines) + "\r\n").encode("cp932")


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    out = sys.argv[1]
    first = int(sys.argv[2]) if len(sys.argv) > 2 else 1873
    last = int(sys.argv[3]) if len(sys.argv) > 3 else (first if len(sys.argv) > 2 else 2100)
    os.makedirs(out, exist_ok=True)
    months, _ = lunar_months(first, last)
    for year in range(first, last + 1):
        od = old_dates(year, months)
        with open(os.path.join(out, f"{year}.csv"), "wb") as f:
            f.write(year_file(year, od))
    return 0


if __name__ == "__main__":
    sys.exit(main())
