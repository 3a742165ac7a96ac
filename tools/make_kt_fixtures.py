#!/usr/bin/env python3
"""Packs the own exchange format ("kt") fixtures of tests/data/test_SD_import.cpp
and the seeds of fuzz/fuzz_import_kt.cpp.

The bytes are laid out here by hand, apart from the C++ writer, so that the
reader is checked against the file form itself: one "zfv2" record table
("zfv2", u32 N, u32 M = 0, u32 D, N x {key, offset, size}, D data bytes)
with key 0 the haiku table (nested tables of fields), key 1 the version
text, key 2 the notebook name (CP932, no NUL), key 3 the author list.

Run from anywhere (deterministic output).
"""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
OUTS = [os.path.join(ROOT, "tests", "fixtures", "kt"), os.path.join(ROOT, "fuzz", "corpus", "fuzz_import_kt")]


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def i32(v):
    return struct.pack("<i", v)


def cp(text):
    return text.encode("cp932")


def table(items):
    entries = b""
    data = b""
    for key, value in sorted(items):
        entries += u32(key) + u32(len(data)) + u32(len(value))
        data += value
    return b"zfv2" + u32(len(items)) + u32(0) + u32(len(data)) + entries + data


def date(y, m, d, kind=0):
    return bytes([kind, 0, 0, 0, d, m]) + struct.pack("<H", y)


entry = table([(0, date(2000, 3, 1)), (1, bytes(8)), (2, cp("句会") + b"\0"), (3, b"\0"), (4, cp("特選") + b"\0")])
parent = table([
    (0, cp("古池や蛙飛びこむ水の音") + b"\0"), (4, i32(1)), (5, cp("芭蕉") + b"\0"), (6, date(2000, 3, 4)),
    (7, cp("深川") + b"\0"), (8, b"\0"), (9, i32(1)), (10, i32(0)), (11, cp("メモ") + b"\0"),
    (20, table([(0, entry)])), (90, i32(0)), (91, i32(0)), (98, i32(1)),
])
child = table([(0, cp("子の句") + b"\0"), (4, i32(9)), (90, i32(1)), (91, i32(0)), (99, i32(0))])
haiku = table([(0, parent), (1, child), (0x7FFFFFFF, i32(1))])
authors = table([(0, i32(0) + i32(3) + cp("芭蕉") + b"\0")])

files = {
    "notebook.kt": table([(0, haiku), (1, b"ZORIVID Ver 0.12"), (2, cp("手組み")), (3, authors)]),
    "old.kt": table([(0, haiku), (1, b"ZORIVID Ver 0.11"), (2, cp("旧版"))]),
}
for out in OUTS:
    os.makedirs(out, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
