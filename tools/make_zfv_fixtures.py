#!/usr/bin/env python3
"""Packs the record-table file fixtures of tests/base/core/test_ZfvFile.cpp.

The bytes are laid out here by hand, apart from the C++ writer, so that the
reader is checked against the file forms themselves:

  "zfv2": "zfv2", u32 N, u32 M, u32 D, N x {key, offset, size},
          M x {offset, length}, D data bytes
  "zfv3": "zfv3", u32 N, u32 M, u32 D, u32 seed, u16 start, entries,
          extents, data scrambled from keystream position start
  "ZF":   "ZF", u32 N, u32 D, N x {offset, size}, D data bytes

Run from anywhere; writes into tests/fixtures/zfv/ (deterministic output).
"""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "zfv")


def u32(v):
    return struct.pack("<I", v)


def keystream(seed):
    """65536 bytes: state = state * 214013 + 2531011 mod 2^32, byte = (state >> 16) & 0x7FFF & 0xFF."""
    state = seed & 0xFFFFFFFF
    out = bytearray(65536)
    for i in range(65536):
        state = (state * 214013 + 2531011) & 0xFFFFFFFF
        out[i] = ((state >> 16) & 0x7FFF) & 0xFF
    return bytes(out)


def scramble(data, seed, start):
    k = keystream(seed)
    return bytes(b ^ k[(start + i) & 0xFFFF] for i, b in enumerate(data))


def zfv2(entries, extents, data, n=None, m=None, d=None):
    n = len(entries) if n is None else n
    m = len(extents) if m is None else m
    d = len(data) if d is None else d
    out = b"zfv2" + u32(n) + u32(m) + u32(d)
    out += b"".join(u32(k) + u32(o) + u32(s) for k, o, s in entries)
    out += b"".join(u32(o) + u32(l) for o, l in extents)
    return out + data


def zfv3(entries, extents, data, seed, start):
    out = b"zfv3" + u32(len(entries)) + u32(len(extents)) + u32(len(data))
    out += u32(seed) + struct.pack("<H", start)
    out += b"".join(u32(k) + u32(o) + u32(s) for k, o, s in entries)
    out += b"".join(u32(o) + u32(l) for o, l in extents)
    return out + scramble(data, seed, start)


def zf(slots, data, n=None, d=None):
    n = len(slots) if n is None else n
    d = len(data) if d is None else d
    out = b"ZF" + u32(n) + u32(d)
    out += b"".join(u32(o) + u32(s) for o, s in slots)
    return out + data


def record(fields):
    """The memory image of a record table whose fields 0..n-1 are packed in order."""
    entries, data = [], b""
    for k, v in enumerate(fields):
        entries.append((k, len(data), len(v)))
        data += v
    return zfv2(entries, [], data)


def main():
    os.makedirs(OUT, exist_ok=True)
    files = {}

    # Loaded whole.
    nested = record(["古池や".encode("cp932") + b"\0", "蛙飛び込む".encode("cp932") + b"\0"])
    spring = b"spring\0"
    tail = b"\x00\x01\x02"
    # Values in the block in another order than their keys.
    data = nested + tail + spring
    files["v2_basic.zfv"] = zfv2(
        [(0, len(nested) + len(tail), len(spring)), (5, 0, len(nested)), (0xFFFFFFFF, len(nested), len(tail))],
        [], data)
    # Holes kept as free extents: values [0,4) [8,12) [15,20), free [4,8) [12,15).
    files["v2_holes.zfv"] = zfv2([(1, 0, 4), (2, 8, 4), (3, 15, 5)], [(4, 4), (12, 3)],
                                 b"abcd----efgh---ijklm")
    files["v2_empty.zfv"] = zfv2([], [], b"")
    # Keystream positions 65530..65535, then 0..13.
    files["v3_wrap.zfv"] = zfv3([(0, 0, 12), (1, 12, 8)], [], b"scrambled!!\0plain?\0\0", 5 * 31 + 3, 65530)
    files["zf_slots.zfv"] = zf([(0, 5), (5, 0), (5, 3)], b"helloabc")
    # Bytes 3-4 belong to no value: reclaimed by the first compaction.
    files["zf_gap.zfv"] = zf([(0, 3), (5, 3)], b"abc--xyz")
    files["zf_empty.zfv"] = zf([(0, 4), (4, 4)], b"")
    files["zf_noindex.zfv"] = zf([], b"data")
    # Starts "ZF": read in the old form whatever follows (here N = "V2\0\0", D = 0).
    files["ZFV2_is_zf.zfv"] = b"ZFV2" + b"\0" * 6
    # What CZfvTable::Save writes for {1: "first", 2: "second", 0x80000000: 01 02}
    # stored in key order into a fresh table.
    files["v2_saved.zfv"] = zfv2([(1, 0, 6), (2, 6, 7), (0x80000000, 13, 2)], [], b"first\0second\0\x01\x02")

    # Cut short.
    good2 = files["v2_holes.zfv"]
    good3 = files["v3_wrap.zfv"]
    goodzf = files["zf_slots.zfv"]
    files["cut_9.bin"] = good2[:9]
    files["cut_v2_10.bin"] = good2[:10]
    files["cut_v2_index.bin"] = good2[:16 + 12 * 2]
    files["cut_v2_extents.bin"] = good2[:16 + 12 * 3 + 8]
    files["cut_v2_data.bin"] = good2[:-1]
    files["cut_v3_header.bin"] = good3[:21]
    files["cut_v3_index.bin"] = good3[:22 + 12]
    files["cut_v3_data.bin"] = good3[:-1]
    files["cut_v3_extents.bin"] = zfv3([(0, 0, 4)], [(4, 4)], b"abcd----", 40, 0)[:22 + 12 + 4]
    files["cut_zf_slots.bin"] = goodzf[:10 + 8 * 2 + 3]
    files["cut_zf_data.bin"] = goodzf[:-1]
    files["counts_beyond_file.bin"] = zfv2([(1, 0, 4)], [], b"abcd", n=0x10000000)
    files["magic_unknown.bin"] = b"zfv4" + good2[4:]
    files["magic_case.bin"] = b"Zfv2" + good2[4:]

    # Damaged.
    files["bad_keys_order.bin"] = zfv2([(2, 0, 4), (1, 4, 4)], [], b"abcdefgh")
    files["bad_key_twice.bin"] = zfv2([(1, 0, 4), (1, 4, 4)], [], b"abcdefgh")
    files["bad_value_outside.bin"] = zfv2([(1, 0, 4), (2, 6, 4)], [], b"abcdefgh")
    files["bad_value_empty.bin"] = zfv2([(1, 0, 4), (2, 4, 0)], [], b"abcdefgh")
    files["bad_values_overlap.bin"] = zfv2([(1, 0, 6), (2, 4, 4)], [], b"abcdefgh")
    files["bad_entries_no_data.bin"] = zfv2([(1, 0, 4)], [], b"")
    files["bad_extent_outside.bin"] = zfv2([(1, 0, 4)], [(4, 5)], b"abcdefgh")
    files["bad_extent_over_value.bin"] = zfv2([(1, 0, 4)], [(2, 4)], b"abcdefgh")
    files["bad_extents_order.bin"] = zfv2([(1, 0, 2)], [(6, 2), (2, 2)], b"abcdefgh")
    files["bad_v3_keys_order.bin"] = zfv3([(2, 0, 4), (1, 4, 4)], [], b"abcdefgh", 100, 7)
    files["bad_zf_slot_outside.bin"] = zf([(0, 5), (4, 5)], b"helloabc")
    files["bad_zf_overlap.bin"] = zf([(0, 5), (3, 3)], b"helloabc")

    for name, data in files.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
