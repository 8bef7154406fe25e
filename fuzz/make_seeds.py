#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into DIR/loader, DIR/pipeline and DIR/core.

Loader seeds are small picture files of every kind the loader tells apart: one-bit, four- and
eight-bit palettes, 16, 24 and 32 bits, bit fields, RLE8 and RLE4, top-down rows, the old 12-byte
header, a PNG, and icons (ICO and ICNS) holding that PNG. Pipeline seeds are the same files after two option bytes (see fuzz_pipeline.cpp).
Core seeds are small raw bitmaps (see fuzz_core.cpp): rings, thin strokes, checkerboards, noise.
Standard library only, deterministic.
"""
import os
import random
import struct
import sys
import zlib


def shape(width, height):
    """A ring and a bar: 1 for figure."""
    cx, cy = width / 2, height / 2
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
            row.append(1 if (width / 6 < d < width / 3) or (y == height - 2 and x > 1) else 0)
        rows.append(row)
    return rows


def bmp(width, height, bits, pixel_rows, palette=None, compression=0, masks=None, top_down=False,
        core=False, data=None):
    """A bitmap file; pixel_rows are the stored rows (already bottom-up unless top_down)."""
    if data is None:
        data = b"".join(row + b"\0" * (-len(row) % 4) for row in pixel_rows)
    palette_bytes = b""
    if palette:
        entry = 3 if core else 4
        palette_bytes = b"".join(bytes([b, g, r, 0][:entry]) for r, g, b in palette)
    if core:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
    else:
        info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits,
                           compression, len(data), 2835, 2835, len(palette or []), 0)
    mask_bytes = struct.pack("<" + "I" * len(masks), *masks) if masks else b""
    offset = 14 + len(info) + len(mask_bytes) + len(palette_bytes)
    header = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    return header + info + mask_bytes + palette_bytes + data


def pack_bits(values, bits):
    out, acc, n = bytearray(), 0, 0
    for v in values:
        acc = (acc << bits) | v
        n += bits
        if n == 8:
            out.append(acc)
            acc, n = 0, 0
    if n:
        out.append(acc << (8 - n))
    return bytes(out)


def rle8(rows):
    out = bytearray()
    for row in rows:
        x = 0
        while x < len(row):
            run = 1
            while x + run < len(row) and run < 255 and row[x + run] == row[x]:
                run += 1
            out += bytes([run, row[x]])
            x += run
        out += b"\0\0"
    return bytes(out + b"\0\1")


def rle4(rows):
    out = bytearray()
    for row in rows:
        x = 0
        while x < len(row):
            run = 1
            while x + run < len(row) and run < 255 and row[x + run] == row[x]:
                run += 1
            out += bytes([run, (row[x] << 4) | row[x]])
            x += run
        out += b"\0\0"
    return bytes(out + b"\0\1")


def png(width, height, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + bytes(0 if v else 255 for v in row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def ico(pngs):
    out = struct.pack("<HHH", 0, 1, len(pngs))
    offset = 6 + 16 * len(pngs)
    for data in pngs:
        out += struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(pngs)


def icns(data):
    entry = b"ic07" + struct.pack(">I", len(data) + 8) + data
    return b"icns" + struct.pack(">I", len(entry) + 8) + entry


def loader_seeds():
    w, h = 13, 9
    art = shape(w, h)
    bottom_up = art[::-1]
    bw = [(0, 0, 0), (255, 255, 255)]
    gray16 = [(i * 17, i * 17, i * 17) for i in range(16)]
    gray256 = [(i, i, i) for i in range(256)]
    seeds = {
        "mono.bmp": bmp(w, h, 1, [pack_bits([1 - v for v in r], 1) for r in bottom_up], bw),
        "mono_topdown.bmp": bmp(w, h, 1, [pack_bits([1 - v for v in r], 1) for r in art], bw,
                                top_down=True),
        "mono_core.bmp": bmp(w, h, 1, [pack_bits([1 - v for v in r], 1) for r in bottom_up], bw,
                             core=True),
        "four.bmp": bmp(w, h, 4, [pack_bits([0 if v else 15 for v in r], 4) for r in bottom_up],
                        gray16),
        "eight.bmp": bmp(w, h, 8, [bytes(0 if v else 255 for v in r) for r in bottom_up], gray256),
        "rgb24.bmp": bmp(w, h, 24, [b"".join(b"\0\0\0" if v else b"\xff\xff\xff" for v in r)
                                    for r in bottom_up]),
        "rgb32_fields.bmp": bmp(w, h, 32, [b"".join(b"\0\0\0\xff" if v else b"\xff\xff\xff\xff"
                                                    for v in r) for r in bottom_up],
                                compression=3, masks=[0xFF0000, 0xFF00, 0xFF]),
        "rgb16_565.bmp": bmp(w, h, 16, [b"".join(b"\0\0" if v else b"\xff\xff" for v in r)
                                        for r in bottom_up],
                             compression=3, masks=[0xF800, 0x07E0, 0x001F]),
        "rgb16.bmp": bmp(w, h, 16, [b"".join(b"\0\0" if v else b"\xff\x7f" for v in r)
                                    for r in bottom_up]),
        "rle8.bmp": bmp(w, h, 8, None, gray256[:2] + [(0, 0, 0)], compression=1,
                        data=rle8([[2 if v else 1 for v in r] for r in bottom_up])),
        "rle4.bmp": bmp(w, h, 4, None, gray16, compression=2,
                        data=rle4([[0 if v else 15 for v in r] for r in bottom_up])),
        "rle8_absolute_delta.bmp": bmp(8, 4, 8, None, bw, compression=1,
                                       data=bytes([0, 4, 1, 0, 1, 0, 4, 1, 0, 0,
                                                   0, 2, 3, 1, 5, 0, 0, 0, 8, 1, 0, 1])),
        "gray.png": png(w, h, art),
        "two.ico": ico([png(w, h, art), png(w, 4, art[:4])]),
        "one.icns": icns(png(w, h, art)),
    }
    return seeds


def core_seeds():
    rng = random.Random(20240611)
    seeds = {}

    def raw(name, width, height, holes, hair, rows):
        bits = [v for row in rows for v in row]
        seeds[name] = bytes([width - 1, height - 1, holes, hair]) + pack_bits(bits + [0] * (-len(bits) % 8), 1)

    raw("ring", 16, 16, 0, 2, shape(16, 16))
    raw("rings_big", 40, 40, 20, 2, shape(40, 40))
    raw("checker", 12, 12, 0, 2, [[(x + y) % 2 for x in range(12)] for y in range(12)])
    raw("stroke", 20, 6, 0, 1, [[1 if y == 2 or x == y + 3 else 0 for x in range(20)] for y in range(6)])
    for i in range(6):
        size = rng.randint(6, 48)
        raw("noise%d" % i, size, size, rng.randint(0, 20), rng.randint(0, 7),
            [[1 if rng.random() < 0.45 else 0 for _ in range(size)] for _ in range(size)])
    return seeds


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_seeds.py DIR")
    root = sys.argv[1]
    corpora = {"loader": loader_seeds(), "core": core_seeds()}
    corpora["pipeline"] = {name: bytes([options, 0x40 | 4]) + data
                           for options in (0x18, 0x1B, 0x5C, 0x39)
                           for name, data in [(str(options) + "_" + n, d)
                                              for n, d in corpora["loader"].items()]}
    for target, files in corpora.items():
        os.makedirs(os.path.join(root, target), exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(root, target, name), "wb") as out:
                out.write(data)


if __name__ == "__main__":
    main()
