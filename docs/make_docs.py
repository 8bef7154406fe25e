#!/usr/bin/python3
"""Builds the documentation's pictures from the tool itself: the gallery, the phase pictures of
the guide, the comparison with raster thinning and the performance plot.

    docs/make_docs.py --tool build/src/cli/skeleton [--only gallery,guide,raster,performance,window]
                      [--screenshots build/screenshots]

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
import shutil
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
    return cropped(gray < 128)


def cropped(figure, margin=12):
    """The figure's bounding box with a margin of background around it."""
    rows, columns = np.nonzero(figure)
    top, bottom = max(rows.min() - margin, 0), rows.max() + margin + 1
    left, right = max(columns.min() - margin, 0), columns.max() + margin + 1
    return figure[top:bottom, left:right]


def text_page() -> np.ndarray:
    return rendered_text(["Skeletons of printed", "text: every letter,", "every counter, exact."],
                         (360, 150), 20)


def glyph() -> np.ndarray:
    return rendered_text(["g&"], (300, 260), 96, weight="bold")


def line_drawing(seed=11, size=(320, 220)) -> np.ndarray:
    rng = np.random.default_rng(seed)
    width, height = size
    y, x = np.mgrid[0:height, 0:width]
    figure = np.zeros((height, width), dtype=bool)
    for _ in range(9):  # straight strokes across the picture
        x0, y0, x1, y1 = rng.uniform(0, width), rng.uniform(0, height), rng.uniform(0, width), \
            rng.uniform(0, height)
        thickness = rng.uniform(2.5, 5.0)
        dx, dy = x1 - x0, y1 - y0
        length = np.hypot(dx, dy)
        t = np.clip(((x - x0) * dx + (y - y0) * dy) / (length * length), 0, 1)
        figure |= np.hypot(x - x0 - t * dx, y - y0 - t * dy) < thickness
    for _ in range(5):  # circles
        cx, cy, r = rng.uniform(40, width - 40), rng.uniform(40, height - 40), rng.uniform(15, 50)
        figure |= np.abs(np.hypot(x - cx, y - cy) - r) < rng.uniform(2.5, 4.5)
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


def maze(seed=3, cells=(14, 9), cell=16, wall=4) -> np.ndarray:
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


# name, caption, generator, zoom (about 480 drawn pixels across)
PICTURES = [
    ("text", "A scanned-text-like page crop", text_page, 1.5),
    ("line-drawing", "A line drawing", line_drawing, 1.5),
    ("blobs", "A field of blobs with holes", blob_field, 1.5),
    ("maze", "A maze with thin walls", maze, 2),
    ("ring", "A ring with a hole, a disc inside", ring, 2),
    ("glyph", "A glyph", glyph, 2),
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


def gallery_commands(name, zoom):
    """(drawing file name, caption, tool arguments) of every drawing of one gallery picture, run in
    the gallery folder."""
    picture = os.path.join("pictures", f"{name}.bmp")
    return [(f"{name}-{variant}.png", caption,
             options + ["--zoom", f"{zoom:g}", "--png", f"{name}-{variant}.png", picture])
            for variant, caption, options in VARIANTS]


def draw_gallery_picture(tool, name, out):
    """Writes the picture NAME and its drawings into the folder OUT (pictures/NAME.bmp and
    NAME-VARIANT.png); returns the drawings' (file, caption, arguments)."""
    _, _, make, zoom = next(p for p in PICTURES if p[0] == name)
    os.makedirs(os.path.join(out, "pictures"), exist_ok=True)
    write_bmp(os.path.join(out, "pictures", f"{name}.bmp"), make())
    commands = gallery_commands(name, zoom)
    for _, _, args in commands:
        run_tool(tool, args, cwd=out)
    return commands


def build_gallery(tool, names=None, out=GALLERY, page=True):
    lines = ["# Gallery", "",
             "Six generated pictures of the kinds people feed the tool, each drawn by the tool "
             "itself: `make docs` makes them again, and a test draws two of them again and "
             "compares them with these pixel for pixel. Figure pixels are black; the traced "
             "outline (green) is drawn over them, the skeleton's bones (red) and the inscribed "
             "circles (gray) on top. The external skeleton is drawn with its whole frame, 100 "
             "pixels beyond the figure. Every drawing's command line is under it, run in "
             "`docs/gallery/`; the pictures are in `docs/gallery/pictures/`.", "",
             "See [continuous versus raster](guide.md#continuous-versus-raster) for what the "
             "skeleton gives that raster thinning does not.", ""]
    for name, caption, _, _ in PICTURES:
        if names is not None and name not in names:
            continue
        commands = draw_gallery_picture(tool, name, out)
        lines += [f"## {caption}", "", "| | |", "|---|---|"]
        cells = [f"![{caption}: {variant_caption}](gallery/{file})<br>{variant_caption}<br>"
                 f"`{shown_command(args)}`" for file, variant_caption, args in commands]
        for i in range(0, len(cells), 2):
            pair = cells[i:i + 2] + ([""] if len(cells[i:i + 2]) == 1 else [])
            lines.append("| " + " | ".join(pair) + " |")
        lines.append("")
    if page:
        with open(os.path.join(HERE, "gallery.md"), "w", encoding="utf-8") as gallery_page:
            gallery_page.write("\n".join(lines))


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
    """The pixels in the JSON's coordinates: the centre of (row, column) at x = column,
    y = height - 1 - row."""
    height, width = figure.shape
    axes.imshow(~figure, cmap="gray", vmin=0, vmax=1, interpolation="nearest",
                extent=(-0.5, width - 0.5, -0.5, height - 0.5), alpha=0.35)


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
    document = skeleton_json(tool, picture, ["--prune", "2"])
    thinned = skeletonize(figure)
    # One crop of the picture: the lower bowl of the g, in picture pixels with Y up.
    x0, x1, y0, y1 = 18, 92, 36, 84
    height = figure.shape[0]
    fig, (ours, raster) = plt.subplots(1, 2, figsize=(10, 4), dpi=100)
    for axes, title in ((ours, "skeleton, pruned at hair 2: bones and inscribed discs"),
                        (raster, "raster thinning (scikit-image skeletonize)")):
        draw_pixels(axes, figure)
        axes.set_xlim(x0, x1)
        axes.set_ylim(y0, y1)
        axes.set_aspect("equal")
        axes.set_title(title, fontsize=10)
    draw_skeleton(ours, document, circles=True)
    rows, columns = np.nonzero(thinned)
    raster.scatter(columns, height - 1 - rows, marker="s", s=14, color="tab:red")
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

BENCH = os.path.join(os.path.dirname(HERE), "bench")
PERFORMANCE_CSV = os.path.join(BENCH, "compare-per-vertex.csv")
PERFORMANCE_TABLE = os.path.join(BENCH, "compare-results.md")


def per_vertex_series(source):
    """{label: [(vertices, time per vertex)]} of the comparison's CSV, and the time's column
    name. The series are told apart by every column that is neither the vertex count nor a
    number (the peer, the phase)."""
    with open(source, newline="", encoding="utf-8") as table:
        rows = list(csv.DictReader(table))
    if not rows:
        return {}, ""
    columns = list(rows[0])
    vertices = next(c for c in columns if "vert" in c.lower() and "per" not in c.lower())
    time = next(c for c in columns if "per" in c.lower() and "vert" in c.lower())

    def number(text):
        try:
            float(text)
            return True
        except ValueError:
            return False

    keys = [c for c in columns if c not in (vertices, time) and not all(number(r[c]) for r in rows)]
    series = {}
    for row in rows:
        label = " / ".join(row[k] for k in keys) or time
        series.setdefault(label, []).append((float(row[vertices]), float(row[time])))
    return series, time


def comparison_table(source):
    """{series: [(vertices, milliseconds)]} of the comparison's Markdown table: one series per
    phase of ours ("ours: tracing", ...) and one per peer, a point per picture."""
    with open(source, encoding="utf-8") as table:
        rows = [line.strip().strip("|").split("|") for line in table
                if line.startswith("|") and not line.startswith("|---")]
    if len(rows) < 2:
        return {}
    header = [cell.strip() for cell in rows[0]]
    phases = ["tracing", "sweep", "skeleton", "pruning"]
    peers = [(i, cell.replace("`", "").replace(" ms (ratio)", "").strip())
             for i, cell in enumerate(header) if cell.endswith("ms (ratio)")]
    ours = next(i for i, cell in enumerate(header) if cell.startswith("ours"))
    vertices_column = next(i for i, cell in enumerate(header) if "vertices" in cell)
    series = {}
    for row in rows[1:]:
        cells = [cell.strip() for cell in row]
        vertices = float(cells[vertices_column].replace(",", ""))
        times = cells[ours].split("=")[0].split("+")
        for phase, value in zip(phases, times):
            series.setdefault(f"ours: {phase}", []).append(
                (vertices, float(value.replace(",", ""))))
        for i, peer in peers:
            series.setdefault(peer, []).append(
                (vertices, float(cells[i].split("(")[0].replace(",", ""))))
    return series


def build_performance():
    """The plots of time per polygon vertex and docs/performance.md from the comparison
    benchmark's last output kept in the repository (`make compare` writes it)."""
    if not os.path.exists(PERFORMANCE_TABLE):
        print(f"make_docs: {PERFORMANCE_TABLE} not found (`make compare` writes it); "
              "no performance page", file=sys.stderr)
        return
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    scaling = os.path.exists(PERFORMANCE_CSV)
    fig, panels = plt.subplots(1, 2 if scaling else 1, figsize=(11 if scaling else 6, 4.2),
                               dpi=100, squeeze=False)
    phases_axes = panels[0][0]
    for label, points in comparison_table(PERFORMANCE_TABLE).items():
        points.sort()
        style = "-" if label.startswith("ours") else "--"
        points = [p for p in points if p[1] > 0]  # a phase too short to measure
        phases_axes.plot([p[0] for p in points], [p[1] * 1e6 / p[0] for p in points], style,
                         marker="o", markersize=3, label=label)
    phases_axes.set_title("each phase and each peer, per picture of the table", fontsize=9)
    phases_axes.set_ylabel("time per polygon vertex (ns)")
    axes_list = [phases_axes]
    if scaling:
        series, _ = per_vertex_series(PERFORMANCE_CSV)
        total_axes = panels[0][1]
        for label, points in sorted(series.items()):
            points.sort()
            total_axes.plot([p[0] for p in points], [p[1] for p in points], marker="o",
                            markersize=3, label=label)
        total_axes.set_title("our total, pictures of growing size", fontsize=9)
        axes_list.append(total_axes)
    for axes in axes_list:
        axes.set_xscale("log")
        axes.set_yscale("log")
        axes.set_xlabel("polygon vertices")
        axes.legend(fontsize=7)
        axes.grid(True, which="both", alpha=0.3)
    fig.tight_layout()
    os.makedirs(FIGURES, exist_ok=True)
    fig.savefig(os.path.join(FIGURES, "performance.png"))
    plt.close(fig)

    lines = ["# Performance", "",
             "Our phases next to scikit-image's raster `skeletonize` and `medial_axis` and "
             "Boost.Polygon's segment Voronoi diagram on generated pictures, as `make compare` "
             "measured them last (`bench/compare-results.md`, `bench/compare-per-vertex.csv`); "
             "`make docs` draws this page from them. Left: the time of each of our phases and "
             "of each peer divided by the picture's polygon vertices; right: our total time "
             "per vertex as the pictures grow. The raster methods' work follows the picture's pixels "
             "rather than its vertices, hence their spread.", "",
             "![time per polygon vertex against the vertex count](figures/performance.png)", ""]
    with open(PERFORMANCE_TABLE, encoding="utf-8") as table:
        text = table.read().strip().splitlines()
    if text and text[0].startswith("# "):  # the table's page has its own title
        text = text[1:]
    lines += text + [""]
    with open(os.path.join(HERE, "performance.md"), "w", encoding="utf-8") as page:
        page.write("\n".join(lines))


# The window test under Xvfb (`ctest -R ui_under_xvfb`) leaves its screenshots here.
WINDOW_SCREENSHOT = "sample-external-x2.png"


def copy_window_screenshot(screenshots):
    """docs/figures/window.png from the window test's screenshot, when that test has run; the
    committed one stays otherwise."""
    source = os.path.join(screenshots, WINDOW_SCREENSHOT)
    if not os.path.exists(source):
        print(f"make_docs: {source} not found (run `ctest -R ui_under_xvfb` in the build); "
              "docs/figures/window.png kept", file=sys.stderr)
        return
    os.makedirs(FIGURES, exist_ok=True)
    shutil.copyfile(source, os.path.join(FIGURES, "window.png"))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True, help="the command-line tool")
    parser.add_argument("--only", default="gallery,guide,raster,performance,window",
                        help="comma-separated parts to build")
    parser.add_argument("--screenshots", metavar="DIR",
                        help="the window test's screenshot folder (build/screenshots)")
    parser.add_argument("--gallery-pictures", metavar="NAMES",
                        help="comma-separated gallery pictures to draw (default: all), into "
                             "--gallery-out without writing gallery.md")
    parser.add_argument("--gallery-out", metavar="DIR", default=GALLERY,
                        help="folder of the gallery's drawings")
    args = parser.parse_args(argv)
    tool = os.path.abspath(args.tool)
    parts = set(args.only.split(","))
    if "gallery" in parts:
        names = args.gallery_pictures.split(",") if args.gallery_pictures else None
        unknown = set(names or ()) - {p[0] for p in PICTURES}
        if unknown:
            parser.error(f"no gallery picture {', '.join(sorted(unknown))}")
        build_gallery(tool, names, os.path.abspath(args.gallery_out), page=names is None)
    if "guide" in parts:
        build_guide_pictures(tool)
    if "raster" in parts:
        build_raster_comparison(tool)
    if "performance" in parts:
        build_performance()
    if "window" in parts and args.screenshots:
        copy_window_screenshot(args.screenshots)
    return 0


if __name__ == "__main__":
    sys.exit(main())
