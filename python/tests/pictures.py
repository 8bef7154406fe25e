"""Generated test pictures written as one-bit BMP files (black = figure)."""

from __future__ import annotations

import os
import struct

import numpy as np


def write_bmp(path: str, figure: np.ndarray) -> None:
    """A one-bit BMP of the boolean array (row 0 at the top; True is black, the figure)."""
    height, width = figure.shape
    row_bytes = (width + 31) // 32 * 4
    rows = np.zeros((height, row_bytes), dtype=np.uint8)
    # Palette entry 0 is black, 1 white: a set bit is background.
    packed = np.packbits(~figure, axis=1)
    rows[:, :packed.shape[1]] = packed
    pixels = rows[::-1].tobytes()  # BMP rows run bottom-up
    offset = 14 + 40 + 8
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 1, 0, len(pixels), 2835, 2835, 2, 2)
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    with open(path, "wb") as out:
        out.write(header + info + palette + pixels)


def blobs(rng: np.random.Generator, width: int, height: int, count: int) -> np.ndarray:
    """Discs and rings scattered over the picture: figures with and without holes."""
    y, x = np.mgrid[0:height, 0:width]
    figure = np.zeros((height, width), dtype=bool)
    for _ in range(count):
        cx, cy = rng.uniform(0, width), rng.uniform(0, height)
        outer = rng.uniform(4, max(5, min(width, height) / 4))
        distance = np.hypot(x - cx, y - cy)
        shape = distance < outer
        if rng.random() < 0.5:
            shape &= distance > outer * rng.uniform(0.3, 0.7)
        figure |= shape
    return figure


def write_pictures(folder: str, count: int, seed: int = 1, size: tuple = (96, 80)) -> list:
    """count pictures of blobs in folder; their paths, in order."""
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(seed)
    paths = []
    for i in range(count):
        width = int(rng.integers(size[0] // 2, size[0] + 1))
        height = int(rng.integers(size[1] // 2, size[1] + 1))
        path = os.path.join(folder, f"picture-{i:04d}.bmp")
        write_bmp(path, blobs(rng, width, height, int(rng.integers(1, 8))))
        paths.append(path)
    return paths
