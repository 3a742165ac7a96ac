#!/usr/bin/env python3
"""Writes the seed files of the imaging fuzz harnesses into fuzz/corpus/.

BMP and TIFF seeds come from ImageMagick and are made small; the metafile
seeds are packed here record by record (a plain WMF, a placeable WMF and an
EMF with shapes, text and a bitmap). Run from the repository root:
    python3 tools/dib/make_fuzz_seeds.py
"""
import os
import struct
import subprocess

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
CORPUS = os.path.join(ROOT, "fuzz", "corpus")


def out(harness, name, data):
    d = os.path.join(CORPUS, harness)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def magick(args, fmt):
    return subprocess.run(["convert", "-size", "12x7", "gradient:red-blue", "-fill", "black",
                           "-draw", "rectangle 2,2 5,4"] + args + [fmt + ":-"],
                          check=True, capture_output=True).stdout


def bmp_seeds():
    for name, args, fmt in [("p1.bmp", ["-type", "Bilevel"], "bmp3"),
                            ("p4.bmp", ["-colors", "16", "-type", "Palette"], "bmp3"),
                            ("rle8.bmp", ["-type", "Palette", "-compress", "RLE"], "bmp3"),
                            ("rgb24.bmp", ["-type", "TrueColor"], "bmp3"),
                            ("rgb565.bmp", ["-define", "bmp:subtype=RGB565"], "bmp"),
                            ("argb.bmp", ["-alpha", "on"], "bmp"),
                            ("os2.bmp", ["-type", "TrueColor"], "bmp2")]:
        out("fuzz_dib_bmp", name, magick(args, fmt))


def tiff_seeds():
    out("fuzz_dib_tiff", "g4.tif", magick(["-type", "Bilevel", "-compress", "Group4"], "tiff"))
    out("fuzz_dib_tiff", "lzw.tif", magick(["-compress", "LZW", "-depth", "8"], "tiff"))
    out("fuzz_dib_tiff", "pal.tif", magick(["-type", "Palette", "-depth", "8"], "tiff"))
    out("fuzz_dib_tiff", "be.tif", magick(["-endian", "MSB", "-depth", "8"], "tiff"))
    two = subprocess.run(["convert", "-size", "5x3", "xc:white", "-size", "4x4", "xc:black",
                          "-depth", "8", "tiff:-"], check=True, capture_output=True).stdout
    out("fuzz_dib_tiff", "pages.tif", two)


def wmf_records():
    recs = b""

    def rec(fn, words, raw=b""):
        nonlocal recs
        if len(raw) % 2:
            raw += b"\0"
        recs += struct.pack("<IH", 3 + len(words) + len(raw) // 2, fn)
        recs += b"".join(struct.pack("<H", w & 0xFFFF) for w in words) + raw

    rec(0x020B, [0, 0])
    rec(0x020C, [100, 100])
    rec(0x02FC, [0, 0x00FF, 0, 0])
    rec(0x02FA, [0, 1, 0, 0, 0xFF])
    rec(0x02FC, [2, 0xFF00, 0, 3])
    rec(0x012D, [0])
    rec(0x012D, [1])
    rec(0x041B, [50, 50, 10, 10])
    rec(0x012D, [2])
    rec(0x0324, [3, 60, 90, 90, 90, 75, 60])
    rec(0x0418, [40, 95, 5, 60])
    rec(0x0817, [10, 90, 30, 60, 40, 95, 5, 60])
    rec(0x0214, [95, 5])
    rec(0x0213, [95, 55])
    face = (b"Arial" + b"\0" * 32)[:32]
    rec(0x02FB, [-12, 0, 450, 0, 700, 1, 0x8000, 0], face)
    rec(0x012D, [3])
    txt = b"Ab\x94o\x8b\xe5"
    rec(0x0A32, [70, 10, len(txt), 0], txt + b"".join(struct.pack("<h", 7) for _ in txt))
    dib = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, 16, 0, 0, 0, 0)
    dib += bytes([255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0])
    rec(0x0F43, [0x0020, 0x00CC, 0, 2, 2, 0, 0, 20, 20, 0, 0], dib)
    rec(0x001E, [])
    rec(0x0416, [40, 40, 20, 20])
    rec(0x0127, [-1])
    body = recs + struct.pack("<IH", 3, 0)
    header = struct.pack("<HHHIHIH", 1, 9, 0x300, (18 + len(body)) // 2, 8, 100, 0)
    return header + body


def emf_bytes():
    recs = b""
    count = 1

    def rec(typ, values, tail=b""):
        nonlocal recs, count
        while len(tail) % 4:
            tail += b"\0"
        recs += struct.pack("<II", typ, 8 + 4 * len(values) + len(tail))
        recs += b"".join(struct.pack("<I", v & 0xFFFFFFFF) for v in values) + tail
        count += 1

    rec(39, [1, 0, 0x0000FFFF, 0])
    rec(37, [1])
    rec(43, [10, 10, 60, 60])
    rec(38, [2, 0, 3, 0, 0x00FF0000])
    rec(37, [2])
    rec(87, [0, 0, 0, 0, 2, (90 << 16) | 100, (90 << 16) | 190])
    rec(59, [])
    rec(27, [20, 20])
    rec(54, [80, 20])
    rec(54, [50, 80])
    rec(61, [])
    rec(60, [])
    rec(63, [0, 0, 0, 0])
    text = "Hi".encode("utf-16-le")
    rec(84, [0, 0, 0, 0, 1, 0x3F800000, 0x3F800000, 10, 70, 2, 76, 0, 0, 0, 0, 0, 0], text)
    body = recs + struct.pack("<IIIII", 14, 20, 0, 0, 20)
    h = struct.pack("<II", 1, 88) + struct.pack("<4i", 0, 0, 199, 99) + struct.pack("<4i", 0, 0, 6250, 3125)
    h += struct.pack("<IIIIHH", 0x464D4520, 0x10000, 88 + len(body), count + 1, 8, 0)
    h += struct.pack("<7I", 0, 0, 0, 1024, 768, 320, 240)
    return h + body


def metafile_seeds():
    wmf = wmf_records()
    out("fuzz_dib_metafile", "plain.wmf", wmf)
    apm = struct.pack("<IHhhhhHIH", 0x9AC6CDD7, 0, 0, 0, 100, 100, 96, 0, 0)
    out("fuzz_dib_metafile", "placeable.wmf", apm + wmf)
    out("fuzz_dib_metafile", "shapes.emf", emf_bytes())


if __name__ == "__main__":
    bmp_seeds()
    tiff_seeds()
    metafile_seeds()
