#!/usr/bin/env python3
"""Writes examples/sample.bmp: a 400 x 300 one-bit picture of a few black figures on white.

An ellipse with two holes (a disc inside one of them), a ring around a rounded square, a
smooth blob of three merged bumps with a hole, and a wavy band. Every hole is far larger than the default
hole threshold. Standard library only; the output is the same on every run.

Usage: scripts/make_sample.py [OUTPUT]   (default: examples/sample.bmp beside this script)
"""

import math
import os
import struct
import sys

WIDTH, HEIGHT = 400, 300


def inside_ellipse(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def inside_rounded_square(x, y, cx, cy, half, radius):
    dx = max(abs(x - cx) - (half - radius), 0.0)
    dy = max(abs(y - cy) - (half - radius), 0.0)
    return dx * dx + dy * dy <= radius * radius


def blob_field(x, y):
    total = 0.0
    for cx, cy, r in ((258, 236, 44), (300, 212, 40), (336, 250, 38)):
        t = 1.0 - ((x - cx) ** 2 + (y - cy) ** 2) / (r * r)
        if t > 0.0:
            total += t * t
    return total


def is_figure(x, y):
    # Pixel centres at integer positions, rows from the top.
    if inside_ellipse(x, y, 110, 110, 88, 72):
        in_hole = inside_ellipse(x, y, 78, 98, 28, 28) or inside_ellipse(x, y, 152, 124, 22, 32)
        if not in_hole:
            return True
        if inside_ellipse(x, y, 78, 98, 11, 11):
            return True
    ring = (x - 292) ** 2 + (y - 88) ** 2
    if 38 ** 2 <= ring <= 62 ** 2:
        return True
    if inside_rounded_square(x, y, 292, 88, 19, 6):
        return True
    if blob_field(x, y) > 0.2 and not inside_ellipse(x, y, 300, 222, 9, 11):
        return True
    if 24 <= x <= 196:
        centre = 250 + 18 * math.sin((x - 24) / 172 * 2.0 * math.pi)
        if abs(y - centre) <= 7:
            return True
    return False


def bitmap_bytes():
    row_bytes = (WIDTH + 31) // 32 * 4
    rows = []
    # Bottom-up rows; bit 1 is palette entry 1 (black), the leftmost pixel in the top bit.
    for y in range(HEIGHT - 1, -1, -1):
        row = bytearray(row_bytes)
        for x in range(WIDTH):
            if is_figure(x, y):
                row[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(row))
    pixels = b"".join(rows)
    palette = bytes((255, 255, 255, 0, 0, 0, 0, 0))  # white first, then black (B, G, R, 0)
    offset = 14 + 40 + len(palette)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info_header = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 1, 0, len(pixels),
                              2835, 2835, 2, 0)
    return file_header + info_header + palette + pixels


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, os.pardir, "examples", "sample.bmp")
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.normpath(default)
    with open(output, "wb") as out:
        out.write(bitmap_bytes())
    return 0


if __name__ == "__main__":
    sys.exit(main())
