#!/usr/bin/python3
"""Draws gallery pictures again with the tool of this build and compares every drawing with the
committed one pixel for pixel, so the gallery shows what the tool draws today.

    gallery_pixels_test.py TOOL NAME...
"""

import os
import subprocess
import sys
import tempfile

import numpy as np
from matplotlib import image

DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs")


def main(tool, names):
    failures = []
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([sys.executable, os.path.join(DOCS, "make_docs.py"), "--tool", tool,
                        "--only", "gallery", "--gallery-pictures", ",".join(names),
                        "--gallery-out", out], check=True)
        drawings = sorted(f for f in os.listdir(out) if f.endswith(".png"))
        if len(drawings) < 2 * len(names):
            failures.append(f"only {len(drawings)} drawings made: {drawings}")
        for drawing in drawings:
            committed_path = os.path.join(DOCS, "gallery", drawing)
            if not os.path.exists(committed_path):
                failures.append(f"{drawing}: not in docs/gallery")
                continue
            drawn, committed = image.imread(os.path.join(out, drawing)), image.imread(committed_path)
            if drawn.shape != committed.shape:
                failures.append(f"{drawing}: {drawn.shape} drawn, {committed.shape} committed")
            elif not np.array_equal(drawn, committed):
                differing = np.count_nonzero(np.any(drawn != committed, axis=-1))
                failures.append(f"{drawing}: {differing} pixels differ from the committed one")
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        print("run `make docs` to draw the gallery again", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
