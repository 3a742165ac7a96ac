#!/usr/bin/python3
"""Checks the shipped old-calendar files against published dates.

    /usr/bin/python3 tools/oldtime/check_oldtime.py OLDTIME_DIR

Prints "N passed, N failed" and exits non-zero on a failure. When PyEphem
is installed, a few years are also generated again and must match the
shipped files byte for byte.
"""
import datetime as dt
import os
import sys

# Old-calendar first days (the Chinese New Year and the leap months that
# Japanese almanacs publish; both calendars agree on these dates).
MONTH_STARTS = [
    ("1900-01-31", "1/1"), ("1950-02-17", "1/1"), ("2000-02-05", "1/1"),
    ("2023-01-22", "1/1"), ("2024-02-10", "1/1"), ("2025-01-29", "1/1"),
    ("2100-02-09", "1/1"),
    ("2012-04-21", "53/1"), ("2014-10-24", "59/1"), ("2017-06-24", "55/1"),
    ("2020-05-23", "54/1"), ("2023-03-22", "52/1"), ("2025-07-25", "56/1"),
    ("2033-08-25", "8/1"), ("2033-11-22", "11/1"), ("2033-12-22", "61/1"),
    ("2034-01-20", "12/1"), ("2034-02-19", "1/1"), ("2023-12-13", "11/1"),
]

# First festival line of a day, as the caption shows it.
FIRST_LINES = [
    ("2024-03-20", "春分の日"), ("2024-09-22", "秋分の日"), ("2025-09-23", "秋分の日"),
    ("2019-04-30", "国民の休日"), ("2019-05-01", "天皇の即位の日"), ("2019-05-02", "国民の休日"),
    ("2019-10-22", "即位礼正殿の儀"), ("2020-07-24", "スポーツの日"), ("2021-08-08", "山の日"),
    ("2021-08-09", "振替休日"), ("2015-09-22", "国民の休日"), ("2009-09-22", "国民の休日"),
    ("2024-02-12", "振替休日"), ("1989-02-24", "昭和天皇の大喪の礼"), ("1967-02-11", "建国記念の日"),
    ("1966-02-11", None), ("1930-04-29", "天長節"), ("1900-11-03", "天長節"), ("1935-11-03", "明治節"),
    ("1910-01-30", "孝明天皇祭"), ("1990-11-12", "即位礼正殿の儀"), ("2024-05-05", "こどもの日"),
    ("2024-02-03", "節分"), ("2024-05-01", "八十八夜"), ("2024-08-31", "二百十日"),
    ("2024-07-19", "土用の入り"), ("2024-07-07", "七夕の節句"), ("2024-03-17", "彼岸入り"),
]


def read_year(folder, year):
    text = open(os.path.join(folder, f"{year}.csv"), "rb").read().decode("cp932")
    lines = text.split("\r\n")
    first = lines.index("@begin")
    rows = lines[first + 1:first + 32]
    second = lines.index("@begin", first + 1)
    end = lines.index("@end", second)
    fest = [l.split(",") for l in lines[second + 1:end]]
    return rows, fest


def main():
    folder = sys.argv[1]
    passed = failed = 0

    def check(ok, what):
        nonlocal passed, failed
        if ok:
            passed += 1
        else:
            failed += 1
            print("FAIL:", what)

    for year in range(1873, 2101):
        rows, fest = read_year(folder, year)
        check(len(rows) == 31 and all(len(r.split(",")) == 12 for r in rows), f"{year} layout")
        check(all(len(f) == 3 for f in fest), f"{year} festival lines")
    for iso, want in MONTH_STARTS:
        d = dt.date.fromisoformat(iso)
        rows, _ = read_year(folder, d.year)
        got = rows[d.day - 1].split(",")[d.month - 1]
        check(got == want, f"{iso}: {got} != {want}")
    for iso, want in FIRST_LINES:
        d = dt.date.fromisoformat(iso)
        _, fest = read_year(folder, d.year)
        names = [f[0] for f in fest if f[1] == str(d.month) and f[2] == str(d.day)]
        got = names[0] if names else None
        check(got == want, f"{iso}: {got} != {want}")
    try:
        import tempfile, subprocess
        import ephem  # noqa: F401
        with tempfile.TemporaryDirectory() as tmp:
            gen = os.path.join(os.path.dirname(__file__), "make_oldtime.py")
            for year in (1873, 2033, 2100):
                subprocess.run([sys.executable, gen, tmp, str(year)], check=True)
                same = open(os.path.join(tmp, f"{year}.csv"), "rb").read() == \
                    open(os.path.join(folder, f"{year}.csv"), "rb").read()
                check(same, f"{year} regenerated differs")
    except ImportError:
        print("PyEphem not installed: regeneration not checked")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
