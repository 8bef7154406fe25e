#!/usr/bin/python3
"""Builds the documentation's pictures from the tool itself: the gallery, the phase pictures of
the guide, the comparison with raster thinning and the performance plot.

    docs/make_docs.py --tool build/src/cli/skeleton [--only gallery,guide,raster,performance]

The input pictures are generated here with fixed seeds (and matplotlib's own fonts), written as
one-bit BMP files beside the drawings, and every drawing is made by the command-line tool, so the
pages show what the tool draws today. Run it again after any change to the drawing.
"""

from __future__ import annotations

import argparse
import csv
import json
import os
import shlex
import struct
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
GALLERY = os.path.join(HERE, "gallery")
FIGURES = os.path.join(HERE, "figures")


# ---- Pictures ---------------------------------------------------------------------------------

def write_bmp(path: str, figure: np.ndarray) -> None:
    """A one-bit BMP of the boolean array (row 0 at the top; True is black, the figure)."""
    height, width = figure.shape
    row_bytes = (width + 31) // 32 * 4
    rows = np.zeros((height, row_bytes), dtype=np.uint8)
    packed = np.packbits(~figure, axis=1)
    rows[:, :packed.shape[1]] = packed
    pixels = rows[::-1].tobytes()
    offset = 14 + 40 + 8
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 1, 0, len(pixels), 2835, 2835, 2, 2)
    with open(path, "wb") as out:
        out.write(header + info + bytes([0, 0, 0, 0, 255, 255, 255, 0]) + pixels)


def rendered_text(lines, size, fontsize, family="DejaVu Serif", weight="normal"):
    """Text drawn by matplotlib's Agg renderer with its bundled fonts, as a boolean array."""
    import matplotlib
    matplotlib.use("Agg")
    from matplotlib.figure import Figure
    from matplotlib.backends.backend_agg import FigureCanvasAgg

    width, height = size
    figure = Figure(figsize=(width / 100, height / 100), dpi=100)
    canvas = FigureCanvasAgg(figure)
    step = 1.0 / (len(lines) + 0.6)
    for i, line in enumerate(lines):
        figure.text(0.03, 1 - step * (i + 0.95), line, fontsize=fontsize, family=family,
                    weight=weight)
    canvas.draw()
    gray = np.asarray(canvas.buffer_rgba())[:, :, 0]
    return gray < 128


def text_page() -> np.ndarray:
    return rendered_text(["Skeletons of printed", "text: every letter,", "every counter, exact."],
                         (360, 150), 20)


def glyph() -> np.ndarray:
    return rendered_text(["g&"], (220, 170), 96, weight="bold")


def line_drawing(seed=11, size=(320, 220)) -> np.ndarray:
    rng = np.random.default_rng(seed)
    width, height = size
    y, x = np.mgrid[0:height, 0:width]
    figure = np.zeros((height, width), dtype=bool)
    for _ in range(9):  # straight strokes across the picture
        x0, y0, x1, y1 = rng.uniform(0, width), rng.uniform(0, height), rng.uniform(0, width), \
            rng.uniform(0, height)
        thickness = rng.uniform(1.2, 2.6)
        dx, dy = x1 - x0, y1 - y0
        length = np.hypot(dx, dy)
        t = np.clip(((x - x0) * dx + (y - y0) * dy) / (length * length), 0, 1)
        figure |= np.hypot(x - x0 - t * dx, y - y0 - t * dy) < thickness
    for _ in range(5):  # circles
        cx, cy, r = rng.uniform(40, width - 40), rng.uniform(40, height - 40), rng.uniform(15, 50)
        figure |= np.abs(np.hypot(x - cx, y - cy) - r) < rng.uniform(1.2, 2.4)
    return figure


def blob_field(seed=5, size=(320, 200), count=14) -> np.ndarray:
    rng = np.random.default_rng(seed)
    width, height = size
    y, x = np.mgrid[0:height, 0:width]
    figure = np.zeros((height, width), dtype=bool)
    for _ in range(count):
        cx, cy = rng.uniform(20, width - 20), rng.uniform(20, height - 20)
        a, b, angle = rng.uniform(10, 28), rng.uniform(8, 20), rng.uniform(0, np.pi)
        u = (x - cx) * np.cos(angle) + (y - cy) * np.sin(angle)
        v = -(x - cx) * np.sin(angle) + (y - cy) * np.cos(angle)
        shape = (u / a) ** 2 + (v / b) ** 2 < 1
        if rng.random() < 0.6:
            shape &= (u / (a * 0.45)) ** 2 + (v / (b * 0.45)) ** 2 > 1
        figure |= shape
    return figure


def maze(seed=3, cells=(16, 10), cell=14, wall=2) -> np.ndarray:
    """A perfect maze (randomised depth-first search) with thin walls."""
    rng = np.random.default_rng(seed)
    columns, rows = cells
    open_east = np.zeros((rows, columns), dtype=bool)
    open_south = np.zeros((rows, columns), dtype=bool)
    seen = np.zeros((rows, columns), dtype=bool)
    stack = [(0, 0)]
    seen[0, 0] = True
    while stack:
        r, c = stack[-1]
        moves = [(r + dr, c + dc) for dr, dc in ((0, 1), (1, 0), (0, -1), (-1, 0))
                 if 0 <= r + dr < rows and 0 <= c + dc < columns and not seen[r + dr, c + dc]]
        if not moves:
            stack.pop()
            continue
        nr, nc = moves[rng.integers(len(moves))]
        if nr == r:
            open_east[r, min(c, nc)] = True
        else:
            open_south[min(r, nr), c] = True
        seen[nr, nc] = True
        stack.append((nr, nc))
    height, width = rows * cell + wall, columns * cell + wall
    figure = np.zeros((height, width), dtype=bool)
    for r in range(rows + 1):
        figure[r * cell:r * cell + wall, :] = True
    for c in range(columns + 1):
        figure[:, c * cell:c * cell + wall] = True
    for r in range(rows):
        for c in range(columns):
            if open_east[r, c]:
                figure[r * cell + wall:(r + 1) * cell, (c + 1) * cell:(c + 1) * cell + wall] = False
            if open_south[r, c]:
                figure[(r + 1) * cell:(r + 1) * cell + wall, c * cell + wall:(c + 1) * cell] = False
    figure[wall:cell, 0:wall] = False  # the way in and the way out
    figure[height - cell:height - wall, width - wall:] = False
    return figure


def ring(size=(200, 160)) -> np.ndarray:
    width, height = size
    y, x = np.mgrid[0:height, 0:width]
    distance = np.hypot(x - width / 2 + 0.5, y - height / 2 + 0.5)
    figure = (distance < 70) & (distance > 34)
    figure |= np.hypot(x - width / 2 - 6.5, y - height / 2 + 4.5) < 14  # a disc in the hole
    return figure


PICTURES = [
    ("text", "A scanned-text-like page crop", text_page),
    ("line-drawing", "A line drawing", line_drawing),
    ("blobs", "A field of blobs with holes", blob_field),
    ("maze", "A maze with thin walls", maze),
    ("ring", "A ring with a hole, a disc inside", ring),
    ("glyph", "A glyph", glyph),
]

# name, caption, options of the tool
VARIANTS = [
    ("picture", "the picture and its traced outline", ["--no-skeleton", "--view", "polyline"]),
    ("internal", "internal skeleton", ["--view", "polyline,skeleton"]),
    ("external", "external skeleton, whole frame", ["--external", "--view", "polyline,skeleton"]),
    ("circles", "inscribed circles", ["--view", "polyline,circles"]),
    ("prune-2", "pruned, hair 2", ["--prune", "2", "--view", "polyline,skeleton"]),
    ("prune-5", "pruned, hair 5", ["--prune", "5", "--view", "polyline,skeleton"]),
    ("prune-15", "pruned, hair 15", ["--prune", "15", "--view", "polyline,skeleton"]),
]


def run_tool(tool, args, cwd=None):
    result = subprocess.run([tool] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, cwd=cwd)
    if result.returncode != 0:
        sys.exit(f"make_docs: {' '.join(map(shlex.quote, [tool] + args))}: {result.stderr.strip()}")
    return result.stdout


def shown_command(args):
    return "skeleton " + " ".join(shlex.quote(a) for a in args)


def build_gallery(tool):
    os.makedirs(os.path.join(GALLERY, "pictures"), exist_ok=True)
    lines = ["# Gallery", "",
             "Six generated pictures of the kinds people feed the tool, each drawn by the tool "
             "itself (`make docs` makes them again). Figure pixels are black; the traced outline "
             "is drawn over them, the skeleton's bones and the inscribed circles on top. Every "
             "drawing's command line is under it, run in `docs/gallery/`.", ""]
    for name, caption, make in PICTURES:
        picture = os.path.join("pictures", f"{name}.bmp")
        write_bmp(os.path.join(GALLERY, picture), make())
        lines += [f"## {caption}", "", "| | |", "|---|---|"]
        cells = []
        for variant, variant_caption, options in VARIANTS:
            output = f"{name}-{variant}"
            args = options + ["--zoom", "2", "--png", f"{output}.png", picture]
            run_tool(tool, args, cwd=GALLERY)
            cells.append(f"![{caption}: {variant_caption}]({output}.png)<br>{variant_caption}<br>"
                         f"`{shown_command(args)}`")
        for i in range(0, len(cells), 2):
            pair = cells[i:i + 2] + ([""] if len(cells[i:i + 2]) == 1 else [])
            lines.append("| " + " | ".join(pair) + " |")
        lines.append("")
    with open(os.path.join(HERE, "gallery.md"), "w", encoding="utf-8") as page:
        page.write("\n".join(lines))


# ---- The guide's phase pictures and the raster comparison -------------------------------------

def skeleton_json(tool, picture, extra=()):
    return json.loads(run_tool(tool, list(extra) + ["--json", "-", picture]))


def bone_curve(a, b, control, samples=24):
    """Points along a bone: a straight segment, or the quadratic Bézier through its control."""
    if control is None:
        return np.array([a, b])
    t = np.linspace(0, 1, samples)[:, None]
    a, b, c = np.array(a), np.array(b), np.array(control)
    return (1 - t) ** 2 * a + 2 * (1 - t) * t * c + t ** 2 * b


def draw_pixels(axes, figure):
    axes.imshow(~figure, cmap="gray", vmin=0, vmax=1, interpolation="nearest",
                extent=(0, figure.shape[1], 0, figure.shape[0]), alpha=0.35)


def draw_skeleton(axes, document, circles=False, color="tab:red"):
    for component in document["components"]:
        nodes = component["nodes"]
        for bone in component["bones"]:
            a, b = nodes[bone["a"]], nodes[bone["b"]]
            curve = bone_curve((a["x"], a["y"]), (b["x"], b["y"]), bone["control"])
            axes.plot(curve[:, 0], curve[:, 1], color=color, linewidth=1.2)
        if circles:
            import matplotlib.patches as patches
            for node in nodes[::3]:
                axes.add_patch(patches.Circle((node["x"], node["y"]), node["r"], fill=False,
                                              color="tab:blue", linewidth=0.5, alpha=0.6))


def build_raster_comparison(tool):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from skimage.morphology import skeletonize

    os.makedirs(FIGURES, exist_ok=True)
    figure = glyph()
    picture = os.path.join(FIGURES, "glyph.bmp")
    write_bmp(picture, figure)
    document = skeleton_json(tool, picture)
    thinned = skeletonize(figure)
    # One crop of the picture: the lower bowl of the g, in picture pixels with Y up.
    x0, x1, y0, y1 = 18, 92, 36, 84
    height = figure.shape[0]
    fig, (ours, raster) = plt.subplots(1, 2, figsize=(10, 4.6), dpi=110)
    for axes, title in ((ours, "skeleton: bones and inscribed discs"),
                        (raster, "raster thinning (scikit-image skeletonize)")):
        draw_pixels(axes, figure)
        axes.set_xlim(x0, x1)
        axes.set_ylim(y0, y1)
        axes.set_aspect("equal")
        axes.set_title(title, fontsize=10)
    draw_skeleton(ours, document, circles=True)
    rows, columns = np.nonzero(thinned)
    raster.scatter(columns + 0.5, height - rows - 0.5, marker="s", s=14, color="tab:red")
    fig.tight_layout()
    fig.savefig(os.path.join(FIGURES, "continuous-vs-raster.png"))
    plt.close(fig)


def build_guide_pictures(tool):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    os.makedirs(FIGURES, exist_ok=True)
    picture = os.path.join(FIGURES, "ring.bmp")
    write_bmp(picture, ring())
    for name, options in (("phase-polygon", ["--no-skeleton", "--view", "polyline"]),
                          ("phase-circles", ["--view", "polyline,circles"]),
                          ("phase-bones", ["--view", "polyline,skeleton"]),
                          ("phase-pruned", ["--prune", "15", "--view", "polyline,skeleton"])):
        run_tool(tool, options + ["--png", os.path.join(FIGURES, f"{name}.png"), picture])

    # The sites: every corner of the traced polygon and every edge between two corners.
    document = skeleton_json(tool, picture, ["--no-skeleton"])
    fig, axes = plt.subplots(figsize=(5, 4), dpi=110)
    draw_pixels(axes, ring())
    for contour in document["contours"]:
        points = np.array(contour["points"] + contour["points"][:1])
        axes.plot(points[:, 0], points[:, 1], color="tab:green", linewidth=1)
        axes.plot(points[:-1, 0], points[:-1, 1], "o", color="tab:red", markersize=2.5)
    axes.set_aspect("equal")
    axes.set_title("sites: corners (red) and edges (green)", fontsize=10)
    fig.tight_layout()
    fig.savefig(os.path.join(FIGURES, "phase-sites.png"))
    plt.close(fig)


# ---- Performance ------------------------------------------------------------------------------

def build_performance():
    """The plot of time per polygon vertex from the comparison benchmark's last CSV, kept in
    the repository (bench/compare-per-vertex.csv), when there is one."""
    source = os.path.join(os.path.dirname(HERE), "bench", "compare-per-vertex.csv")
    if not os.path.exists(source):
        print(f"make_docs: {source} not found; no performance plot", file=sys.stderr)
        return
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    series = {}
    with open(source, newline="", encoding="utf-8") as table:
        for row in csv.DictReader(table):
            key = row["what"]
            series.setdefault(key, []).append((float(row["vertices"]),
                                               float(row["ns_per_vertex"])))
    os.makedirs(FIGURES, exist_ok=True)
    fig, axes = plt.subplots(figsize=(7, 4.5), dpi=110)
    for key, points in sorted(series.items()):
        points.sort()
        axes.plot([p[0] for p in points], [p[1] for p in points], marker="o", label=key)
    axes.set_xscale("log")
    axes.set_yscale("log")
    axes.set_xlabel("polygon vertices")
    axes.set_ylabel("time per vertex (ns)")
    axes.legend(fontsize=7)
    axes.grid(True, which="both", alpha=0.3)
    fig.tight_layout()
    fig.savefig(os.path.join(FIGURES, "performance.png"))
    plt.close(fig)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True, help="the command-line tool")
    parser.add_argument("--only", default="gallery,guide,raster,performance",
                        help="comma-separated parts to build")
    args = parser.parse_args(argv)
    tool = os.path.abspath(args.tool)
    parts = set(args.only.split(","))
    if "gallery" in parts:
        build_gallery(tool)
    if "guide" in parts:
        build_guide_pictures(tool)
    if "raster" in parts:
        build_raster_comparison(tool)
    if "performance" in parts:
        build_performance()
    return 0


if __name__ == "__main__":
    sys.exit(main())
