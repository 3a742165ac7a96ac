#!/usr/bin/env python3
"""Draws the layout pictures of the print settings dialog (PicParts/a00.bmp
to a31.bmp): a small sheet with its lines of text placed by the writing
direction and the two alignments each picture stands for.

  a00-a15  horizontal writing, name = horizontal * 4 + vertical alignment
  a16-a31  vertical writing, by the table of the dialog (row = vertical
           alignment, column = horizontal alignment)

Usage: make_picparts.py OUTPUT_FOLDER
"""
import os
import struct
import sys

W, H = 64, 80          # picture size
MARGIN = 8             # margin of the sheet inside the picture
LINES = 4              # lines of text drawn
PAPER, BACK, INK, EDGE = (255, 255, 255), (192, 192, 192), (0, 0, 128), (96, 96, 96)
LENGTHS = (0.9, 0.6, 0.75, 0.45)   # line lengths as parts of the full line


def spans(count, extent, size, gap, align):
    """Start of each of count runs of size in extent (0 start, 1 centre,
    2 end, 3 spread evenly)."""
    used = count * size + (count - 1) * gap
    if align == 3 and count > 1:
        step = (extent - size) / (count - 1)
        return [round(i * step) for i in range(count)]
    start = {0: 0, 1: (extent - used) // 2, 2: extent - used}.get(align, 0)
    return [start + i * (size + gap) for i in range(count)]


def draw(vertical, along, across):
    """Pixels (rows of RGB) of one picture. along: alignment along the lines,
    across: alignment of the lines across the page."""
    px = [[BACK] * W for _ in range(H)]
    left, top, right, bottom = 4, 4, W - 4, H - 4
    for y in range(top, bottom):
        for x in range(left, right):
            px[y][x] = PAPER
    for x in range(left, right):
        px[top][x] = px[bottom - 1][x] = EDGE
    for y in range(top, bottom):
        px[y][left] = px[y][right - 1] = EDGE
    x0, y0, x1, y1 = left + MARGIN, top + MARGIN, right - MARGIN, bottom - MARGIN
    full = (y1 - y0) if vertical else (x1 - x0)
    acrossExtent = (x1 - x0) if vertical else (y1 - y0)
    thick, gap = 3, 3
    starts = spans(LINES, acrossExtent, thick, gap, across)
    for i, s in enumerate(starts):
        length = full if along == 3 else max(4, int(full * LENGTHS[i]))
        a = spans(1, full, length, 0, min(along, 2))[0]
        for t in range(thick):
            for k in range(length):
                if vertical:
                    # lines are columns, the first one at the right
                    x = x1 - 1 - (s + t)
                    y = y0 + a + k
                else:
                    x = x0 + a + k
                    y = y0 + s + t
                if x0 <= x < x1 and y0 <= y < y1:
                    px[y][x] = INK
    return px


def write_bmp(path, px):
    row = (3 * W + 3) & ~3
    data = bytearray()
    for y in range(H - 1, -1, -1):
        line = bytearray()
        for (r, g, b) in px[y]:
            line += bytes((b, g, r))
        data += line + bytes(row - len(line))
    header = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, W, H, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + data)


def pictures():
    """(name, vertical, along, across) of every picture."""
    out = []
    for h in range(4):
        for v in range(4):
            out.append(('a%02d' % (h * 4 + v), False, h, v))
    # Vertical writing: along the column = vertical alignment; across the
    # columns the horizontal alignment, the first column at the right.
    table = [[18, 17, 16, 19], [22, 21, 20, 23], [26, 25, 24, 27], [30, 29, 28, 31]]
    across = {0: 2, 1: 1, 2: 0, 3: 3}   # left, centre, right from the right edge
    for v in range(4):
        for h in range(4):
            out.append(('a%02d' % table[v][h], True, v, across[h]))
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, vertical, along, across in pictures():
        write_bmp(os.path.join(sys.argv[1], name + '.bmp'), draw(vertical, along, across))


if __name__ == '__main__':
    main()
