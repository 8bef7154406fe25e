"""The tool's and the module's JSON documents against docs/skeleton.schema.json, and the
coordinate rule docs/json-schema.md states, checked on pictures whose geometry is known."""

import json
import os
import pathlib
import subprocess

import jsonschema
import numpy as np
import pytest

import skeleton

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCHEMA = json.loads((ROOT / "docs" / "skeleton.schema.json").read_text())
TOOL = os.environ.get("SKELETON_CLI")
SAMPLE = os.environ.get("SKELETON_SAMPLE")


def validate(document):
    jsonschema.Draft202012Validator.check_schema(SCHEMA)
    jsonschema.validate(document, SCHEMA, cls=jsonschema.Draft202012Validator)
    for component in document["components"]:
        for index in [component["outer"], *component["holes"]]:
            assert index is None or 0 <= index < len(document["contours"])
        for bone in component["bones"]:
            assert 0 <= bone["a"] < len(component["nodes"])
            assert 0 <= bone["b"] < len(component["nodes"])


@pytest.mark.parametrize("options", [[], ["--external"], ["--prune", "2"], ["--no-skeleton"]])
def test_tool_documents_follow_the_schema(options, tmp_path):
    out = tmp_path / "sample.json"
    done = subprocess.run([TOOL, *options, "--json", str(out), SAMPLE], capture_output=True,
                          text=True, check=False)
    assert done.returncode == 0, done.stderr
    validate(json.loads(out.read_text()))


def test_schema_refuses_what_it_should():
    document = json.loads(skeleton.skeletonize(np.ones((11, 21), dtype=bool)).to_json())
    validate(document)
    broken = json.loads(json.dumps(document))
    broken["components"][0]["bones"][0]["control"] = [1.0]
    with pytest.raises(jsonschema.ValidationError):
        jsonschema.validate(broken, SCHEMA, cls=jsonschema.Draft202012Validator)
    broken = json.loads(json.dumps(document))
    del broken["contours"]
    with pytest.raises(jsonschema.ValidationError):
        jsonschema.validate(broken, SCHEMA, cls=jsonschema.Draft202012Validator)


def test_pixel_centres_are_whole_coordinates_with_y_up():
    # One figure pixel block: columns 3..9, rows 2..5 of a picture 8 rows high. Its outline runs
    # through the centres of the corner pixels: x from 3 to 9, y from 8-1-5 = 2 to 8-1-2 = 5
    # (area 18, kept with hole threshold 0).
    image = np.zeros((8, 12), dtype=bool)
    image[2:6, 3:10] = True
    document = json.loads(skeleton.skeletonize(image, holes=0).to_json())
    (contour,) = document["contours"]
    assert contour["hole"] is False
    assert contour["points"] == [[3.0, 2.0], [9.0, 2.0], [9.0, 5.0], [3.0, 5.0]]
    # The lowest point first, counter-clockwise.
    xs, ys = np.array(contour["points"]).T
    assert (xs[0], ys[0]) == (xs.min(), ys[xs == xs.min()].min())
    assert np.sum(xs * np.roll(ys, -1) - np.roll(xs, -1) * ys) > 0


def distance_to_outline(point, contours):
    """Distance from a point to the nearest corner, and to the nearest point of any side."""
    corner = side = np.inf
    for contour in contours:
        p = contour["points"]
        q = np.roll(p, -1, axis=0)
        d = q - p
        t = np.clip(np.einsum("ij,ij->i", point - p, d) / np.einsum("ij,ij->i", d, d), 0.0, 1.0)
        side = min(side, np.min(np.hypot(*(p + t[:, None] * d - point).T)))
        corner = min(corner, np.min(np.hypot(*(p - point).T)))
    return corner, side


def test_parabolic_bone_is_the_quadratic_bezier_through_its_control_point():
    # A parabolic bone runs between a corner of the outline and a side: every point of it is as
    # far from that corner as from the side, and nothing of the outline is nearer. So at the
    # arc's midpoint B(1/2) = A/4 + C/2 + B/4 the nearest corner is exactly as far as the nearest
    # point of the outline. A wrong control point moves the midpoint off the parabola.
    image = np.zeros((40, 40), dtype=bool)
    image[5:35, 5:15] = True
    image[25:35, 5:35] = True
    s = skeleton.skeletonize(image)
    curved = ~np.isnan(s.controls[:, 0])
    assert curved.sum() >= 2
    for (a, b), control in zip(s.bones[curved], s.controls[curved]):
        middle = 0.25 * s.nodes[a, :2] + 0.5 * control + 0.25 * s.nodes[b, :2]
        corner, side = distance_to_outline(middle, s.contours)
        assert corner == pytest.approx(side, abs=1e-9)
        assert side > 0.0
