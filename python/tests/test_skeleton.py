"""The Python module against the command-line tool and against hand-derived skeletons.

Run by CTest with PYTHONPATH at build/python, SKELETON_CLI the tool and SKELETON_SAMPLE the
bundled sample picture.
"""

import doctest
import io
import json
import math
import os
import struct
import subprocess
import threading

import numpy as np
import pandas as pd
import pytest

import skeleton

TOOL = os.environ.get("SKELETON_CLI")
SAMPLE = os.environ.get("SKELETON_SAMPLE")

COLUMNS = ["skeleton-id", "node-id-src", "node-id-dst", "branch-distance", "branch-type",
           "coord-src-0", "coord-src-1", "coord-dst-0", "coord-dst-1", "euclidean-distance",
           "radius-src", "radius-dst", "radius-min", "radius-max", "radius-mean", "external"]

TIMES = ["TracingTime", "SpanTreeTime", "SkeletonTime", "PruningTime", "TotalTime"]


def rectangle():
    """21 x 11 figure pixels: the contour (0, 0)-(20, 10) through the corner pixels' centres."""
    return np.ones((11, 21), dtype=bool)


def ring_and_bar():
    art = ["..................",
           ".########.........",
           ".########.........",
           ".##....##.........",
           ".##....##########.",
           ".##....##########.",
           ".##....##.........",
           ".########.........",
           ".########.........",
           ".................."]
    return np.array([[c == "#" for c in row] for row in art])


def write_bmp(path, rgb):
    """A 24-bit Windows bitmap of an (rows, columns, 3) uint8 array, rows from the top."""
    height, width, _ = rgb.shape
    stride = (width * 3 + 3) // 4 * 4
    pixels = bytearray()
    for row in rgb[::-1]:
        line = row[:, ::-1].tobytes()  # BGR
        pixels += line + b"\0" * (stride - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def run_tool(*args):
    assert TOOL, "SKELETON_CLI is not set"
    done = subprocess.run([TOOL, *args], capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    return done.stdout


def graph_of_json(document):
    """nodes (N, 3), bones (M, 2) and controls (M, 2) of a JSON document, numbered as the module
    numbers them: the nodes of every component in turn."""
    nodes, bones, controls = [], [], []
    for component in document["components"]:
        offset = len(nodes)
        nodes += [[n["x"], n["y"], n["r"]] for n in component["nodes"]]
        for b in component["bones"]:
            bones.append([offset + b["a"], offset + b["b"]])
            controls.append(b["control"] if b["control"] is not None else [math.nan, math.nan])
    return (np.array(nodes, dtype=float).reshape(-1, 3), np.array(bones, dtype=int).reshape(-1, 2),
            np.array(controls, dtype=float).reshape(-1, 2))


def without_times(document):
    document.pop("times", None)
    for key in TIMES:
        document["stats"].pop(key, None)
    return document


def test_rectangle_nodes_and_bones():
    s = skeleton.skeletonize(rectangle())
    assert (s.width, s.height, s.external) == (21, 11, False)
    expected = {(20, 10, 0), (15, 5, 5), (5, 5, 5), (0, 0, 0), (20, 0, 0), (0, 10, 0)}
    assert {tuple(n) for n in s.nodes} == expected
    assert s.nodes.dtype == np.float64 and s.nodes.shape == (6, 3)
    assert s.bones.shape == (5, 2) and np.issubdtype(s.bones.dtype, np.integer)
    assert np.isnan(s.controls).all() and s.controls.shape == (5, 2)
    ends = {frozenset(map(tuple, s.nodes[b, :2].tolist())) for b in s.bones}
    assert frozenset({(5.0, 5.0), (15.0, 5.0)}) in ends
    assert (s.node_components == 0).all() and (s.bone_components == 0).all()
    assert s.contours[0]["hole"] is False
    assert s.contours[0]["points"].tolist() == [[0, 0], [20, 0], [20, 10], [0, 10]]
    assert s.components == [{"outer": 0, "holes": []}]
    assert s.stats["SkeletonNodes"] == 6 and s.stats["SkeletonEdges"] == 5
    assert s.stats["TotalTime"] == pytest.approx(sum(s.stats[k] for k in TIMES[:-1]))


def test_gray_below_the_threshold_is_figure():
    gray = np.full((11, 21), 200, dtype=np.uint8)
    gray[2:9, 3:18] = 90
    for threshold, figure in [(128, gray < 128), (91, gray < 91), (90, gray < 90),
                              (201, gray < 201)]:
        by_gray = skeleton.skeletonize(gray, threshold=threshold)
        by_bool = skeleton.skeletonize(figure)
        assert np.array_equal(by_gray.nodes, by_bool.nodes), threshold
        assert np.array_equal(by_gray.bones, by_bool.bones), threshold
    assert len(skeleton.skeletonize(gray, threshold=90).nodes) == 0


def test_file_and_array_give_the_same_skeleton(tmp_path):
    figure = ring_and_bar()
    rgb = np.where(figure[..., None], 40, 230).astype(np.uint8).repeat(3, axis=2)
    path = tmp_path / "ring.bmp"
    write_bmp(path, rgb)
    for kwargs in [{}, {"prune": 2}, {"external": True}, {"threshold": 30}]:
        from_file = skeleton.skeletonize(path, **kwargs)
        from_array = skeleton.skeletonize(
            rgb[..., 0] if "threshold" in kwargs else figure, **kwargs)
        assert np.array_equal(from_file.nodes, from_array.nodes), kwargs
        assert np.array_equal(from_file.bones, from_array.bones), kwargs
    assert len(skeleton.skeletonize(str(path), threshold=30).nodes) == 0


@pytest.mark.parametrize("options, kwargs", [
    ([], {}),
    (["--prune", "2"], {"prune": 2}),
    (["--external"], {"external": True}),
    (["--external", "--prune", "3"], {"external": True, "prune": 3}),
    (["--holes", "0", "--gray", "100"], {"holes": 0, "threshold": 100}),
])
def test_same_nodes_bones_and_json_as_the_tool(options, kwargs, tmp_path):
    out = tmp_path / "sample.json"
    run_tool(*options, "--json", str(out), SAMPLE)
    document = json.loads(out.read_text())
    s = skeleton.skeletonize(SAMPLE, **kwargs)
    nodes, bones, controls = graph_of_json(document)
    assert np.array_equal(s.nodes, nodes)
    assert np.array_equal(s.bones, bones)
    assert np.array_equal(s.controls, controls, equal_nan=True)
    assert (~np.isnan(s.controls[:, 0])).any() or len(s.bones) == 0
    assert without_times(json.loads(s.to_json())) == without_times(document)
    assert s.components == [{"outer": c["outer"], "holes": c["holes"]}
                            for c in document["components"]]
    assert [c["points"].tolist() for c in s.contours] == [c["points"]
                                                         for c in document["contours"]]


def test_branch_table_matches_the_tool_and_its_columns(tmp_path):
    out = tmp_path / "sample.csv"
    run_tool("--prune", "2", "--csv", str(out), SAMPLE)
    s = skeleton.skeletonize(SAMPLE, prune=2)
    table = s.branches()
    assert list(table.columns) == COLUMNS
    assert s.branches_csv() == out.read_text()
    pd.testing.assert_frame_equal(table, pd.read_csv(io.StringIO(out.read_text())),
                                  check_dtype=False)
    # Every bone lies in one branch: the branch lengths add up to the summary's total, per
    # component, and the summary has one row per component.
    summary = s.summary()
    assert list(summary.columns) == ["skeleton-id", "branches", "junctions", "endpoints",
                                     "cycles", "total-length"]
    assert len(summary) == len(s.components)
    per_component = table.groupby("skeleton-id")["branch-distance"].sum()
    for _, row in summary.iterrows():
        assert row["total-length"] == pytest.approx(per_component.get(row["skeleton-id"], 0.0))
        assert row["branches"] == (table["skeleton-id"] == row["skeleton-id"]).sum()
    assert set(table["branch-type"]) <= {0, 1, 2, 3}
    assert (table["external"] == 0).all()
    assert (skeleton.skeletonize(SAMPLE, external=True).branches()["external"] == 1).all()


def test_rectangle_branch_table():
    table = skeleton.skeletonize(rectangle()).branches()
    assert sorted(table["branch-type"]) == [1, 1, 1, 1, 2]
    middle = table[table["branch-type"] == 2].iloc[0]
    assert middle["branch-distance"] == 10.0
    assert (middle["coord-src-0"], middle["coord-dst-0"]) == (5.0, 5.0)
    assert sorted([middle["coord-src-1"], middle["coord-dst-1"]]) == [5.0, 15.0]
    hairs = table[table["branch-type"] == 1]
    assert np.allclose(hairs["branch-distance"], 5 * math.sqrt(2))
    assert np.allclose(hairs["radius-mean"], 2.5)


@pytest.mark.parametrize("image, kwargs, error", [
    (np.ones((3, 4, 3), dtype=np.uint8), {}, ValueError),
    (np.ones(5, dtype=bool), {}, ValueError),
    (np.ones((4, 4), dtype=np.float32), {}, TypeError),
    (np.ones((4, 4), dtype=bool), {"holes": 10001}, ValueError),
    (np.ones((4, 4), dtype=bool), {"prune": 100.5}, ValueError),
    (np.ones((4, 4), dtype=bool), {"prune": float("nan")}, ValueError),
    (np.ones((4, 4), dtype=np.uint8), {"threshold": 257}, ValueError),
    (np.ones((4, 4), dtype=bool), {"threads": 0}, ValueError),
    (np.ones((4, 4), dtype=bool), {"threads": 257}, ValueError),
    ("/nonexistent/picture.png", {}, ValueError),
])
def test_bad_input_is_refused(image, kwargs, error):
    with pytest.raises(error):
        skeleton.skeletonize(image, **kwargs)


def test_parallel_runs_give_the_results_of_sequential_ones():
    rng = np.random.default_rng(20240611)
    pictures = [rng.random((60, 80)) < density for density in (0.3, 0.45, 0.55, 0.7)]
    expected = [skeleton.skeletonize(p, prune=1) for p in pictures]
    results = [None] * len(pictures)

    def work(i):
        results[i] = skeleton.skeletonize(pictures[i], prune=1)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(pictures))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for got, want in zip(results, expected):
        assert np.array_equal(got.nodes, want.nodes)
        assert np.array_equal(got.bones, want.bones)


@pytest.mark.parametrize("external", [False, True])
def test_every_thread_count_gives_the_same_skeleton(external):
    # Many components with holes: speckles and rings.
    rng = np.random.default_rng(77)
    image = rng.random((160, 200)) < 0.5
    image[::9, :] = False
    image[:, ::11] = False
    runs = [skeleton.skeletonize(image, external=external, prune=1, threads=n)
            for n in (1, 2, 8, None)]
    assert len(runs[0].components) > (0 if external else 50)
    for run in runs[1:]:
        assert run.to_json(times=False) == runs[0].to_json(times=False)


def test_empty_and_noncontiguous_arrays():
    empty = skeleton.skeletonize(np.zeros((0, 0), dtype=bool))
    assert empty.nodes.shape == (0, 3) and empty.bones.shape == (0, 2)
    assert empty.branches().empty and list(empty.branches().columns) == COLUMNS
    big = np.zeros((22, 42), dtype=bool)
    big[::2, ::2] = rectangle()
    strided = big[::2, ::2]
    assert not strided.flags["C_CONTIGUOUS"]
    assert np.array_equal(skeleton.skeletonize(strided).nodes,
                          skeleton.skeletonize(rectangle()).nodes)


def wide_figure():
    """Rings and a bar over 77 x 133 pixels: rows of three 64-pixel words, the last partial."""
    y, x = np.mgrid[0:77, 0:133]
    figure = np.zeros((77, 133), dtype=bool)
    for cy, cx, r in [(20, 20, 15), (40, 70, 25), (55, 115, 12)]:
        d = np.hypot(y - cy, x - cx)
        figure |= (d < r) & (d > r / 2)
    figure[70:74, 5:128] = True
    return figure


def padded(array, top=1, left=3):
    """array as a view into a larger one: rows apart by more than their length, unaligned."""
    big = np.zeros((array.shape[0] + top + 2, array.shape[1] + left + 5), dtype=array.dtype)
    big[top:top + array.shape[0], left:left + array.shape[1]] = array
    return big[top:top + array.shape[0], left:left + array.shape[1]]


def spread(array):
    """array as a view taking every other row and every third column of a larger one."""
    big = np.zeros((array.shape[0] * 2, array.shape[1] * 3), dtype=array.dtype)
    big[::2, ::3] = array
    return big[::2, ::3]


def gray_of(figure, threshold):
    """uint8 gray on both sides of threshold: threshold - 1 in the figure, threshold outside."""
    return np.where(figure, threshold - 1, threshold).astype(np.uint8)


@pytest.mark.parametrize("view, threshold", [
    (lambda f: np.asfortranarray(f), 128),
    (lambda f: np.ascontiguousarray(f[::-1, ::-1])[::-1, ::-1], 128),
    (padded, 128),
    (spread, 128),
    (lambda f: np.where(f, 2, 0).astype(np.uint8).view(bool), 128),
    (lambda f: padded(np.where(f, 255, 0).astype(np.uint8).view(bool)), 128),
    (lambda f: gray_of(f, 1), 1),
    (lambda f: padded(gray_of(f, 128)), 128),
    (lambda f: gray_of(f, 255), 255),
    (lambda f: np.asfortranarray(gray_of(f, 255)), 255),
    (lambda f: spread(gray_of(f, 7)), 7),
], ids=["fortran", "reversed", "padded", "spread", "bool-bytes-2", "bool-bytes-255-padded",
        "gray-1", "gray-128-padded", "gray-255", "gray-255-fortran", "gray-7-spread"])
def test_every_layout_and_dtype_gives_the_skeleton_of_the_contiguous_bool_array(view, threshold):
    figure = wide_figure()
    image = view(figure)
    assert np.array_equal(image < threshold if image.dtype == np.uint8 else image, figure)
    for external in (False, True):
        expected = skeleton.skeletonize(figure, external=external)
        assert len(expected.nodes) > 10
        assert skeleton.skeletonize(image, threshold=threshold, external=external).to_json(
            times=False) == expected.to_json(times=False), external


def test_gray_thresholds_0_and_256_take_no_pixel_and_every_pixel():
    gray = padded(np.arange(77 * 133, dtype=np.int64).reshape(77, 133).astype(np.uint8))
    assert len(skeleton.skeletonize(gray, threshold=0).nodes) == 0
    assert skeleton.skeletonize(gray, threshold=256).to_json(times=False) == \
        skeleton.skeletonize(np.ones((77, 133), dtype=bool)).to_json(times=False)


def test_package_docstring_examples():
    failures, _ = doctest.testmod(skeleton)
    assert failures == 0
