"""The module's drawings and documents of a picture file are the command-line tool's, byte for
byte, with the tool's reading options."""

import os
import subprocess

import numpy as np
import pytest

import skeleton

TOOL = os.environ.get("SKELETON_CLI", "")
SAMPLE = os.environ.get("SKELETON_SAMPLE", "")


def tool_output(tmp_path, picture, options, fmt):
    out = str(tmp_path / f"tool.{fmt}")
    subprocess.run([TOOL, *options, f"--{fmt}", out, picture], check=True,
                   stderr=subprocess.DEVNULL)
    with open(out, "rb") as data:
        return data.read()


@pytest.mark.parametrize("options, kwargs", [
    ([], {}),
    (["--external", "--prune", "2.5"], {"external": True, "prune": 2.5}),
    (["--threshold", "otsu", "--invert", "--holes", "4"],
     {"threshold": "otsu", "invert": True, "holes": 4}),
])
def test_outputs_of_a_picture_file_are_the_tools(tmp_path, options, kwargs):
    assert TOOL and SAMPLE, "SKELETON_CLI and SKELETON_SAMPLE name the tool and the sample"
    result = skeleton.skeletonize(SAMPLE, **kwargs)
    assert result.to_svg() == tool_output(tmp_path, SAMPLE, options, "svg")
    assert result.to_json(times=False).encode() == tool_output(
        tmp_path, SAMPLE, options + ["--no-times"], "json")
    assert result.to_geojson().encode() == tool_output(tmp_path, SAMPLE, options, "geojson")
    assert result.branches_csv().encode() == tool_output(tmp_path, SAMPLE, options, "csv")
    assert result.to_png() == tool_output(tmp_path, SAMPLE, options, "png")
    circles = result.to_svg(view="skeleton,circles", zoom=2, with_picture=True)
    assert circles == tool_output(tmp_path, SAMPLE, options + [
        "--view", "skeleton,circles", "--zoom", "2", "--with-picture"], "svg")


def test_drawings_need_a_picture_file_and_known_layers():
    array_skeleton = skeleton.skeletonize(np.ones((5, 9), dtype=bool))
    with pytest.raises(ValueError, match="picture files"):
        array_skeleton.to_svg()
    with pytest.raises(ValueError, match="unknown layer"):
        skeleton.skeletonize(SAMPLE).to_svg(view="skeleton,bones")
    with pytest.raises(ValueError, match="picture files"):
        skeleton.skeletonize(np.ones((5, 9), dtype=np.uint8), threshold="otsu")
