#!/usr/bin/python3
"""Our phases next to scikit-image and Boost.Polygon on generated pictures (`make compare`).

One interleaved run: every round measures every picture with every program, each in its own
process (so each peak memory is its own), in an order that rotates from round to round; the table
gives the medians over the rounds. Times are in-process (reading the picture excluded):
  ours      tracing + sweep + skeleton + pruning (hair 2), as the pipeline times them; freeing the
            figure is shown apart
  skeletonize, medial_axis   scikit-image on the boolean picture
  voronoi   Boost.Polygon's segment Voronoi diagram of the traced polygon edges, keeping the finite
            primary edges inside the figure
ratio = peer time / our total (above 1: we are faster). Bytes per vertex: our peak resident memory
beyond what the process held before the run (the picture), per polygon vertex.

Then, unless --no-scaling, our time per polygon vertex on each family at growing sizes, written
as CSV (family,width,height,vertices,total_ms,ns_per_vertex,bytes_per_vertex).

Needs Debian's python3-skimage: run with /usr/bin/python3.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

PICTURES = [
    # label, scene, width, height
    ("text page 2480×3508", "text", 2480, 3508),
    ("maze 1034², 2 px walls", "maze", 1034, 1034),
    ("line drawing 2048²", "lines", 2048, 2048),
    ("thick blobs 4096²", "blobs", 4096, 4096),
    ("disc 2048²", "disc", 2048, 2048),
]
QUICK_PICTURES = [
    ("text page 620×877", "text", 620, 877),
    ("maze 258²", "maze", 258, 258),
    ("line drawing 512²", "lines", 512, 512),
    ("thick blobs 1024²", "blobs", 1024, 1024),
    ("disc 1024²", "disc", 1024, 1024),
]
# Sizes per family for the per-vertex series: about 1 k to 1 M polygon vertices.
SCALING = {
    "text": [(350, 495), (700, 990), (1400, 1980), (2800, 3960), (5600, 7920), (11200, 15840)],
    "maze": [(258, 258), (514, 514), (1026, 1026), (2050, 2050), (4098, 4098), (7170, 7170)],
    "lines": [(256, 256), (512, 512), (1024, 1024), (2048, 2048), (4096, 4096), (8192, 8192)],
    "blobs": [(1024, 1024), (2048, 2048), (4096, 4096), (8192, 8192), (16384, 16384)],
}
QUICK_SCALING = {family: sizes[:3] for family, sizes in SCALING.items()}
PROGRAMS = ["ours", "skeletonize", "medial_axis", "voronoi"]


def read_pbm(path):
    import numpy as np

    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 3:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    if fields[0] != b"P4":
        raise ValueError(path + " is not a binary PBM")
    width, height = int(fields[1]), int(fields[2])
    row_bytes = (width + 7) // 8
    packed = np.frombuffer(data, dtype=np.uint8, count=row_bytes * height, offset=pos)
    bits = np.unpackbits(packed.reshape(height, row_bytes), axis=1)[:, :width]
    return bits.astype(bool)


def resident_bytes(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    return 0


def run_skimage(function, path):
    """The child side: one scikit-image call on the picture, printed as one JSON line."""
    from skimage.morphology import medial_axis, skeletonize

    image = read_pbm(path)
    call = {"skeletonize": skeletonize, "medial_axis": medial_axis}[function]
    before = resident_bytes("VmRSS")
    start = time.perf_counter()
    result = call(image)
    ms = (time.perf_counter() - start) * 1000.0
    print(json.dumps({"total": ms, "pixels": int(result.sum()),
                      "peak": resident_bytes("VmHWM"), "before": before}))


def measure(program, tool, path):
    if program in ("ours", "voronoi"):
        command = [tool, program, path]
    else:
        command = [sys.executable, os.path.abspath(__file__), "--skimage", program, path]
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def fmt_ms(ms):
    return f"{ms:,.0f}" if ms >= 100 else f"{ms:.1f}"


def comparison(args, tool, work):
    pictures = QUICK_PICTURES if args.quick else PICTURES
    files = {}
    for label, scene, width, height in pictures:
        path = os.path.join(work, f"{scene}-{width}x{height}.pbm")
        subprocess.run([tool, "picture", scene, str(width), str(height), path], check=True)
        files[label] = path
    results = {(label, p): [] for label, *_ in pictures for p in PROGRAMS}
    jobs = [(label, p) for label, *_ in pictures for p in PROGRAMS]
    for round_index in range(args.rounds):
        shift = round_index * 3 % len(jobs)
        for label, program in jobs[shift:] + jobs[:shift]:
            results[(label, program)].append(measure(program, tool, files[label]))
        print(f"round {round_index + 1} of {args.rounds} done", file=sys.stderr)

    def median(label, program, key="total"):
        return statistics.median(r[key] for r in results[(label, program)])

    lines = [
        "| picture | polygon vertices | ours: trace + sweep + skeleton + prune = total ms "
        "| freeing ms | `skeletonize` ms (ratio) | `medial_axis` ms (ratio) "
        "| Boost Voronoi ms (ratio) | our peak RSS | bytes per vertex |",
        "|---|---:|---|---:|---:|---:|---:|---:|---:|",
    ]
    for label, *_ in pictures:
        ours = results[(label, "ours")]
        vertices = ours[0]["vertices"]
        phases = [median(label, "ours", k) for k in ("tracing", "sweep", "skeleton", "pruning")]
        total = median(label, "ours")
        peak = statistics.median(r["peak"] for r in ours)
        beyond = statistics.median(r["peak"] - r["before"] for r in ours)
        cells = []
        for program in PROGRAMS[1:]:
            t = median(label, program)
            cells.append(f"{fmt_ms(t)} ({t / total:.2f}×)")
        lines.append(
            f"| {label} | {vertices:,} | {' + '.join(fmt_ms(p) for p in phases)} = "
            f"{fmt_ms(total)} | {fmt_ms(median(label, 'ours', 'free'))} | {' | '.join(cells)} "
            f"| {peak / 1e6:.0f} MB | {beyond / max(vertices, 1):,.0f} |")
    return "\n".join(lines)


def scaling(args, tool, work):
    rows = ["family,width,height,vertices,total_ms,ns_per_vertex,bytes_per_vertex"]
    for family, sizes in (QUICK_SCALING if args.quick else SCALING).items():
        for width, height in sizes:
            path = os.path.join(work, f"scaling-{family}-{width}x{height}.pbm")
            subprocess.run([tool, "picture", family, str(width), str(height), path], check=True)
            runs = [measure("ours", tool, path) for _ in range(3 if width * height < 2e7 else 1)]
            os.remove(path)
            total = statistics.median(r["total"] for r in runs)
            vertices = runs[0]["vertices"]
            beyond = statistics.median(r["peak"] - r["before"] for r in runs)
            rows.append(f"{family},{width},{height},{vertices},{total:.3f},"
                        f"{total * 1e6 / max(vertices, 1):.1f},{beyond / max(vertices, 1):.0f}")
            print(rows[-1], file=sys.stderr)
    return "\n".join(rows) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="build folder (default: build)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--quick", action="store_true", help="small pictures, for a check")
    parser.add_argument("--no-scaling", action="store_true", help="skip the per-vertex series")
    parser.add_argument("--table", help="also write the table (Markdown) to this file")
    parser.add_argument("--csv", help="the per-vertex series (default: BUILD/compare/per_vertex.csv)")
    parser.add_argument("--skimage", nargs=2, metavar=("FUNCTION", "PBM"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.skimage:
        run_skimage(*args.skimage)
        return 0

    tool = os.path.join(args.build, "bench", "skeleton_compare")
    if not os.access(tool, os.X_OK):
        print(f"{tool} is missing: build first (make compare builds it)", file=sys.stderr)
        return 1
    work = os.path.join(args.build, "compare")
    os.makedirs(work, exist_ok=True)
    try:
        import skimage  # noqa: F401
    except ImportError:
        print("scikit-image is missing: run with /usr/bin/python3 (Debian's python3-skimage)",
              file=sys.stderr)
        return 1

    table = comparison(args, tool, work)
    header = (f"Medians of {args.rounds} interleaved rounds, {time.strftime('%Y-%m-%d')}, "
              f"{os.cpu_count()} cores; ratio = peer time / our total.\n\n")
    print(header + table)
    if args.table:
        with open(args.table, "w") as f:
            f.write("# `make compare`: the last run\n\n" + header + table + "\n")
    if not args.no_scaling:
        csv = scaling(args, tool, work)
        path = args.csv or os.path.join(work, "per_vertex.csv")
        with open(path, "w") as f:
            f.write(csv)
        print(f"\nper-vertex series: {path}\n{csv}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
