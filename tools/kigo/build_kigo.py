#!/usr/bin/env python3
"""Builds the season-word dictionary "季語.dat" from the lists beside this
script (kigo_*.txt, UTF-8, "word|reading|related;related" under a season
heading such as "[春]").

    python3 tools/kigo/build_kigo.py OUT_FILE

The output is CP932 with CR LF line ends, one entry a line:
season code, word, reading, related words (0 新年, 1 春, 2 夏, 3 秋, 4 冬).
The script refuses readings that are not hiragana, a word listed twice in
one season and anything CP932 cannot hold.
"""
import glob
import os
import re
import sys

SEASONS = {"新年": 0, "春": 1, "夏": 2, "秋": 3, "冬": 4}
HIRAGANA = re.compile(r"^[ぁ-ゖー]+$")


def main():
    out = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    entries = []
    seen = set()
    errors = []
    for path in sorted(glob.glob(os.path.join(here, "kigo_*.txt"))):
        season = None
        for n, line in enumerate(open(path, encoding="utf-8"), 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            m = re.match(r"^\[(.+)\]$", line)
            if m:
                season = SEASONS[m.group(1)]
                continue
            parts = line.split("|")
            if len(parts) != 3 or season is None:
                errors.append(f"{path}:{n}: bad line")
                continue
            word, reading, related = parts
            rel = [r for r in related.split(";") if r]
            if not HIRAGANA.match(reading):
                errors.append(f"{path}:{n}: reading {reading!r} is not hiragana")
            if (season, word) in seen:
                errors.append(f"{path}:{n}: {word} listed twice")
            seen.add((season, word))
            if any("," in f or '"' in f for f in [word, reading] + rel):
                errors.append(f"{path}:{n}: comma or quote in a field")
            entries.append([str(season), word, reading] + rel)
    if errors:
        print("\n".join(errors))
        return 1
    entries.sort(key=lambda e: int(e[0]))  # 新年, 春, 夏, 秋, 冬
    data = "".join(",".join(e) + "\r\n" for e in entries).encode("cp932")
    with open(out, "wb") as f:
        f.write(data)
    counts = {}
    for e in entries:
        counts[e[0]] = counts.get(e[0], 0) + 1
    print(f"{len(entries)} entries", counts)
    return 0


if __name__ == "__main__":
    sys.exit(main())
