"""The skeleton (medial axis) of the figures of a binary picture.

    >>> import numpy as np, skeleton
    >>> image = np.zeros((11, 21), dtype=bool)
    >>> image[:, :] = True
    >>> s = skeleton.skeletonize(image)
    >>> s.nodes.shape, s.bones.shape
    ((6, 3), (5, 2))

Coordinates are the figure's own, as in the JSON document of the command-line tool: pixel
units, x = column, y = height - 1 - row (upwards from the bottom row), so a pixel's centre has
whole coordinates. The branch table gives (row, column) instead, as scikit-image and skan do.
"""

import os

import numpy as np

from . import _skeleton

__all__ = ["Skeleton", "skeletonize"]

HOLES_DEFAULT = _skeleton.HOLES_DEFAULT
THRESHOLD_DEFAULT = _skeleton.THRESHOLD_DEFAULT
THREADS_MAX = _skeleton.THREADS_MAX


class Skeleton:
    """The figure of one picture with its skeleton.

    Attributes:
        width, height: the picture's size in pixels.
        external: whether this is the skeleton of the complement of the figure in a frame.
        nodes: float array (N, 3) of x, y, r: the centres and radii of the maximal discs, the
            nodes of component 0 first (in the JSON's order), then those of component 1, ...
        bones: int array (M, 2): the two nodes of each bone, as rows of `nodes`.
        controls: float array (M, 2): the control point of a parabolic bone (the quadratic
            Bezier through both nodes: B(t) = (1-t)^2 A + 2t(1-t) C + t^2 B), NaN for a
            straight one.
        node_components, bone_components: int arrays (N,), (M,): the component of each.
        contours: list of dicts {"hole": bool, "frame": bool, "points": float array (K, 2)}.
        components: list of dicts {"outer": index into contours, "holes": [indices]}.
        stats: dict of the counts and phase times (milliseconds, not rounded) of the run.
    """

    def __init__(self, run):
        self._run = run
        (self.nodes, self.bones, self.controls, self.node_components,
         self.bone_components) = run.graph()
        self.contours = run.contours()
        self.components = run.components()
        self.stats = run.stats()

    @property
    def width(self):
        return self._run.width

    @property
    def height(self):
        return self._run.height

    @property
    def external(self):
        return self._run.external

    def to_json(self, times=True):
        """The JSON document the command-line tool writes with --json, as a string; without
        its "times" object when times is False (the tool's --no-times), so that two runs
        compare byte for byte."""
        return self._run.to_json(bool(times))

    def branches(self):
        """The branch table as a pandas DataFrame: one row per branch (a maximal chain of bones
        between nodes of degree other than 2; a cycle without such a node is one branch), with
        skan's column names where they mean the same."""
        import pandas as pd

        return pd.DataFrame(self._run.branch_columns())

    def summary(self):
        """One row per component: skeleton-id, branches, junctions, endpoints, cycles and
        total-length, as a pandas DataFrame."""
        import pandas as pd

        return pd.DataFrame(self._run.summary_columns())

    def to_svg(self, view="polyline,skeleton", zoom=1.0, with_picture=False):
        """The SVG the command-line tool writes with --svg (and --view, --zoom,
        --with-picture), as bytes. Only for skeletons of picture files."""
        return self._run.to_svg(view, float(zoom), bool(with_picture))

    def to_png(self, view="polyline,skeleton", zoom=1.0, with_picture=True):
        """The PNG the command-line tool writes with --png, as bytes. Only for skeletons of
        picture files."""
        return self._run.to_png(view, float(zoom), bool(with_picture))

    def to_geojson(self):
        """The GeoJSON document the command-line tool writes with --geojson, as a string."""
        return self._run.to_geojson()

    def branches_csv(self):
        """The branch table as the command-line tool writes it with --csv."""
        return self._run.branch_csv()

    def __repr__(self):
        return (f"<Skeleton {self.width}x{self.height}{' external' if self.external else ''}: "
                f"{len(self.components)} components, {len(self.nodes)} nodes, "
                f"{len(self.bones)} bones>")


def skeletonize(image, external=False, prune=None, holes=HOLES_DEFAULT,
                threshold=THRESHOLD_DEFAULT, invert=False, threads=None):
    """The skeleton of the figures of a picture.

    Args:
        image: a 2-D numpy array, bool (True is figure) or uint8 gray (a value below
            `threshold` is figure), or the path of a picture file (BMP, PNG, ... whatever Qt
            reads; one-bit pictures take their dark pixels, others gray below `threshold`).
        external: the skeleton of the complement of the figure inside a frame 100 pixels
            beyond its bounding box.
        prune: the hair threshold in pixels (0 to 100): end branches whose discs reach less
            than this beyond the disc they hang on are removed. None: no pruning.
        holes: the least area in square pixels of a kept outline (0 to 10000).
        threshold: gray level bound (0 to 256) for uint8 arrays and pictures of many colours;
            for picture files also "otsu", Otsu's threshold of the picture's histogram.
        invert: for picture files, light figures on a dark ground: figure and background are
            swapped after thresholding, as the tool's --invert does.
        threads: threads building the connected components at once (1 to THREADS_MAX); None
            takes the machine's cores. The result is the same for every count.

    The computation runs without the GIL. A failed step of the adjacency sweep is reported as
    a RuntimeWarning; the figure is still complete.

    Raises:
        ValueError: a value out of its range, an array that is not 2-D or too large, a file that
            cannot be read.
        TypeError: an array of another dtype.
    """
    prune = None if prune is None else float(prune)
    if threads is None:
        threads = 0
    elif int(threads) < 1:
        raise ValueError(f"threads {int(threads)} is not within 1 to {THREADS_MAX}")
    otsu = isinstance(threshold, str) and threshold == "otsu"
    if isinstance(image, (str, bytes, os.PathLike)):
        path = os.fsdecode(image)
        run = _skeleton.skeletonize_file(path, bool(external), prune, int(holes),
                                         THRESHOLD_DEFAULT if otsu else int(threshold), otsu,
                                         bool(invert), int(threads))
    else:
        if otsu or invert:
            raise ValueError("threshold='otsu' and invert are for picture files; threshold "
                             "or invert an array before passing it")
        run = _skeleton.skeletonize_array(np.asarray(image), bool(external), prune, int(holes),
                                          int(threshold), int(threads))
    return Skeleton(run)
