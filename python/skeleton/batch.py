"""Skeletons of many pictures on a Dask cluster.

    python3 -m skeleton.batch [OPTIONS] INPUT... --out-dir DIR

Inputs are picture files, directories (searched recursively by extension), glob patterns, or a
manifest (``--manifest FILE``: one path a line). Each picture's outputs go into DIR, named after
the picture's whole file name as the command-line tool names them (``blob.png.json``); a picture
found through a directory keeps its path below that directory. ``DIR/summary.csv`` gets one row a
picture.

The work runs on a Dask cluster: the one at ``--scheduler ADDRESS``, or a LocalCluster of
``--workers`` processes with one thread each. Pictures go to the workers in chunks, so that the
scheduler's cost per task is spread over several pictures. Every output is written to a temporary
name in its folder and renamed when whole, so a stopped or killed run leaves no partial file, and
a picture whose outputs are all there and newer than the picture is skipped (``--resume``, the
default): running the same command again goes on where the last run stopped. A task whose worker
dies is run again elsewhere (``retries``); a picture our code refuses is reported in the summary
with its message and not tried again.
"""

from __future__ import annotations

import argparse
import csv
import glob
import io
import os
import sys
import tempfile
import time
from dataclasses import dataclass, field
from typing import Callable, Iterable, Sequence

PICTURE_EXTENSIONS = (
    ".bmp", ".png", ".tif", ".tiff", ".webp", ".jpg", ".jpeg", ".gif", ".pbm", ".pgm", ".ppm",
)
OUTPUT_FORMATS = ("json", "csv", "svg", "geojson")

SUMMARY_COLUMNS = (
    "picture", "width", "height", "outlines", "components", "nodes", "bones",
    "tracing_ms", "span_tree_ms", "skeleton_ms", "pruning_ms", "total_ms", "status", "error",
)


class UsageError(Exception):
    """A command line or an input list that cannot be run."""


@dataclass(frozen=True)
class Options:
    """What is computed and written for every picture: the tool's options of the same names."""

    outputs: tuple = ("json",)
    external: bool = False
    prune: float | None = None
    holes: int = 20
    threshold: int | str = 128
    invert: bool = False
    times: bool = True
    # Threads inside each picture: the batch runs its pictures in parallel already.
    threads: int = 1


@dataclass(frozen=True)
class Job:
    """One picture and the files its outputs go to, by format."""

    picture: str
    targets: tuple  # ((format, path), ...)


@dataclass
class BatchResult:
    rows: list = field(default_factory=list)
    summary_path: str = ""

    @property
    def failed(self) -> list:
        return [row for row in self.rows if row["status"] == "failed"]

    @property
    def ok(self) -> bool:
        return not self.failed


# ---- Inputs -----------------------------------------------------------------------------------

def _is_picture(path: str) -> bool:
    return path.lower().endswith(PICTURE_EXTENSIONS)


def collect_inputs(items: Iterable[str], manifest: str | None = None) -> list:
    """(picture, name below the output folder) for every input, in the order given, each once.

    A directory contributes its pictures recursively, sorted, each named by its path below the
    directory; a pattern with wildcards its matches, sorted; anything else is taken as a file,
    existing or not (a missing one fails in the summary, as in the tool).
    """
    entries = []
    items = list(items)
    if manifest is not None:
        try:
            with open(manifest, encoding="utf-8") as lines:
                base = os.path.dirname(os.path.abspath(manifest))
                for line in lines:
                    line = line.strip()
                    if line and not line.startswith("#"):
                        path = line if os.path.isabs(line) else os.path.join(base, line)
                        entries.append((path, os.path.basename(path)))
        except OSError as error:
            raise UsageError(f"{manifest}: {error.strerror or error}") from error
    for item in items:
        if os.path.isdir(item):
            found = []
            for folder, subfolders, files in os.walk(item):
                subfolders.sort()
                for name in sorted(files):
                    if _is_picture(name):
                        path = os.path.join(folder, name)
                        found.append((path, os.path.relpath(path, item)))
            entries.extend(found)
        elif glob.has_magic(item):
            entries.extend((path, os.path.basename(path))
                           for path in sorted(glob.glob(item, recursive=True))
                           if os.path.isfile(path))
        else:
            entries.append((item, os.path.basename(item)))
    seen = set()
    unique = []
    for path, name in entries:
        key = os.path.abspath(path)
        if key not in seen:
            seen.add(key)
            unique.append((path, name))
    return unique


def plan_jobs(entries: Sequence, out_dir: str, options: Options) -> list:
    """The jobs with their output paths; two pictures that would write one file are refused."""
    jobs = []
    owner = {}
    for picture, name in entries:
        targets = []
        for fmt in options.outputs:
            path = os.path.join(out_dir, f"{name}.{fmt}")
            key = os.path.abspath(path)
            if key in owner:
                raise UsageError(f"{owner[key]} and {picture} would both write {path}")
            if key == os.path.abspath(picture):
                raise UsageError(f"{path} would overwrite its own picture")
            owner[key] = picture
            targets.append((fmt, path))
        jobs.append(Job(picture, tuple(targets)))
    return jobs


def is_done(job: Job) -> bool:
    """Every output of the job exists and is not older than its picture."""
    try:
        picture_time = os.stat(job.picture).st_mtime_ns
    except OSError:
        return False
    for _, path in job.targets:
        try:
            if os.stat(path).st_mtime_ns < picture_time:
                return False
        except OSError:
            return False
    return True


# ---- Work on the workers ----------------------------------------------------------------------

def write_whole(path: str, data: bytes) -> None:
    """Writes data to path whole or not at all: a temporary file beside it, synced, renamed."""
    folder = os.path.dirname(path) or "."
    os.makedirs(folder, exist_ok=True)
    handle, temporary = tempfile.mkstemp(prefix=f".{os.path.basename(path)}.", suffix=".part",
                                         dir=folder)
    try:
        with os.fdopen(handle, "wb") as out:
            out.write(data)
            out.flush()
            os.fsync(out.fileno())
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise
    try:
        directory = os.open(folder, os.O_RDONLY)
    except OSError:
        return
    try:
        os.fsync(directory)
    except OSError:
        pass
    finally:
        os.close(directory)


def _render(result, fmt: str, options: Options) -> bytes:
    if fmt == "json":
        return result.to_json(times=options.times).encode("utf-8")
    if fmt == "csv":
        return result.branches_csv().encode("utf-8")
    if fmt == "svg":
        return result.to_svg()
    if fmt == "geojson":
        return result.to_geojson().encode("utf-8")
    raise ValueError(f"unknown output format {fmt}")


def _row(picture: str, status: str, error: str = "", stats: dict | None = None) -> dict:
    row = {column: "" for column in SUMMARY_COLUMNS}
    row.update(picture=picture, status=status, error=error)
    if stats:
        for column, key in (("width", "BitmapWidth"), ("height", "BitmapHeight"),
                            ("outlines", "Outlines"), ("components", "ConnectedComponents"),
                            ("nodes", "SkeletonNodes"), ("bones", "SkeletonEdges"),
                            ("tracing_ms", "TracingTime"), ("span_tree_ms", "SpanTreeTime"),
                            ("skeleton_ms", "SkeletonTime"), ("pruning_ms", "PruningTime"),
                            ("total_ms", "TotalTime")):
            if key in stats:
                row[column] = stats[key]
    return row


def process_job(job: Job, options: Options) -> dict:
    """Computes and writes one picture's outputs; a picture our code refuses is a failed row.

    Only the module's own errors (and refused files) are caught: anything that takes the worker
    down is left to the scheduler, which runs the task again elsewhere.
    """
    import skeleton

    try:
        result = skeleton.skeletonize(job.picture, external=options.external, prune=options.prune,
                                      holes=options.holes, threshold=options.threshold,
                                      invert=options.invert, threads=options.threads)
        rendered = [(path, _render(result, fmt, options)) for fmt, path in job.targets]
    except (OSError, ValueError, TypeError) as error:
        return _row(job.picture, "failed", str(error))
    for path, data in rendered:
        write_whole(path, data)
    return _row(job.picture, "done", stats=dict(result.stats))


def process_chunk(jobs: Sequence, options: Options) -> list:
    return [process_job(job, options) for job in jobs]


# ---- The run ----------------------------------------------------------------------------------

def _chunks(jobs: Sequence, size: int) -> list:
    return [list(jobs[i:i + size]) for i in range(0, len(jobs), size)]


def default_chunk(count: int, workers: int) -> int:
    """Chunks small enough to keep every worker busy to the end (about four tasks a worker),
    large enough that the scheduler's few milliseconds a task stay small beside the work on
    small pictures (at most 256 pictures a task). Large pictures want --chunk 1."""
    return max(1, min(256, count // max(1, 4 * workers)))


def _read_previous_summary(path: str) -> dict:
    try:
        with open(path, newline="", encoding="utf-8") as previous:
            return {row["picture"]: row for row in csv.DictReader(previous)}
    except (OSError, KeyError, csv.Error):
        return {}


def write_summary(path: str, rows: Sequence) -> None:
    text = io.StringIO()
    writer = csv.DictWriter(text, fieldnames=SUMMARY_COLUMNS, lineterminator="\n")
    writer.writeheader()
    writer.writerows(rows)
    write_whole(path, text.getvalue().encode("utf-8"))


def run_batch(inputs: Iterable[str], out_dir: str, options: Options = Options(), *,
              manifest: str | None = None, scheduler: str | None = None,
              workers: int | None = None, chunk: int | None = None, resume: bool = True,
              retries: int = 2, progress: bool | None = None,
              log: Callable[[str], None] | None = None) -> BatchResult:
    """Runs the batch and writes DIR/summary.csv; see the module's documentation."""
    from distributed import Client, LocalCluster, as_completed

    log = log or (lambda message: print(message, file=sys.stderr))
    for fmt in options.outputs:
        if fmt not in OUTPUT_FORMATS:
            raise UsageError(f"unknown output format '{fmt}' (one of {', '.join(OUTPUT_FORMATS)})")
    if not options.outputs:
        raise UsageError("no output asked for (--json, --csv, --svg, --geojson)")
    entries = collect_inputs(inputs, manifest)
    if not entries:
        raise UsageError("no picture among the inputs")
    jobs = plan_jobs(entries, out_dir, options)
    os.makedirs(out_dir, exist_ok=True)
    summary_path = os.path.join(out_dir, "summary.csv")

    previous = _read_previous_summary(summary_path) if resume else {}
    rows = {}
    pending = []
    for job in jobs:
        if resume and is_done(job):
            row = dict(previous.get(job.picture) or _row(job.picture, "done"))
            row["status"] = "skipped"
            rows[job.picture] = row
        else:
            pending.append(job)

    started = time.monotonic()
    if pending:
        cluster = None
        if scheduler:
            client = Client(scheduler)
            worker_count = max(1, len(client.scheduler_info().get("workers", {})))
        else:
            worker_count = workers or os.cpu_count() or 1
            cluster = LocalCluster(n_workers=worker_count, threads_per_worker=1, processes=True,
                                   dashboard_address=":0" if _has_dashboard() else None)
            client = Client(cluster)
        try:
            link = getattr(client, "dashboard_link", None)
            if link and _has_dashboard():
                log(f"Dask dashboard: {link}")
            size = chunk or default_chunk(len(pending), worker_count)
            futures = [client.submit(process_chunk, part, options, retries=retries, pure=False)
                       for part in _chunks(pending, size)]
            bar = _progress_bar(len(pending), progress)
            for future in as_completed(futures):
                chunk_rows = future.result()
                for row in chunk_rows:
                    rows[row["picture"]] = row
                if bar is not None:
                    bar.update(len(chunk_rows))
            if bar is not None:
                bar.close()
        finally:
            client.close()
            if cluster is not None:
                cluster.close()

    ordered = [rows[job.picture] for job in jobs]
    write_summary(summary_path, ordered)
    result = BatchResult(ordered, summary_path)
    done = sum(row["status"] == "done" for row in ordered)
    skipped = sum(row["status"] == "skipped" for row in ordered)
    log(f"{done} pictures done, {skipped} skipped, {len(result.failed)} failed in "
        f"{time.monotonic() - started:.1f} s; summary in {summary_path}")
    return result


def _has_dashboard() -> bool:
    try:
        import bokeh  # noqa: F401  (the dashboard needs it)
    except ImportError:
        return False
    return True


def _progress_bar(total: int, wanted: bool | None):
    if wanted is None:
        wanted = sys.stderr.isatty()
    if not wanted:
        return None
    try:
        from tqdm import tqdm
    except ImportError:
        return None
    return tqdm(total=total, unit="picture", file=sys.stderr)


# ---- Command line -----------------------------------------------------------------------------

def _threshold(text: str):
    if text == "otsu":
        return text
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"'{text}' is neither a gray level nor 'otsu'")
    if not 0 <= value <= 256:
        raise argparse.ArgumentTypeError(f"gray level {value} not in 0 to 256")
    return value


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python3 -m skeleton.batch",
        description="Skeletons of many pictures on a Dask cluster, one summary table.")
    parser.add_argument("inputs", nargs="*", metavar="INPUT",
                        help="picture files, directories (recursive) or glob patterns")
    parser.add_argument("--manifest", metavar="FILE", help="a text file of picture paths")
    parser.add_argument("--out-dir", required=True, metavar="DIR", help="where outputs go")
    group = parser.add_argument_group("outputs (at least one; default --json)")
    for fmt in OUTPUT_FORMATS:
        group.add_argument(f"--{fmt}", action="store_true", help=f"write NAME.{fmt}")
    group.add_argument("--no-times", action="store_true",
                       help="leave the phase times out of the JSON (byte-for-byte comparable)")
    group = parser.add_argument_group("skeleton")
    group.add_argument("--external", action="store_true", help="the external skeleton")
    group.add_argument("--prune", type=float, metavar="HAIR",
                       help="prune end branches shorter than HAIR pixels")
    group.add_argument("--holes", type=int, default=20, metavar="N",
                       help="smallest area of a kept outline, in pixels (default 20)")
    group.add_argument("--threshold", "--gray", type=_threshold, default=128, metavar="N|otsu",
                       help="gray below N is figure (default 128), or Otsu's threshold")
    group.add_argument("--invert", action="store_true", help="light figures on a dark ground")
    group = parser.add_argument_group("cluster")
    group.add_argument("--scheduler", metavar="ADDRESS",
                       help="a running Dask scheduler, e.g. tcp://HOST:8786 (default: a local one)")
    group.add_argument("--workers", type=int, metavar="N",
                       help="processes of the local cluster (default: the machine's cores)")
    group.add_argument("--chunk", type=int, metavar="K", help="pictures per task")
    group.add_argument("--resume", dest="resume", action="store_true", default=True,
                       help="skip pictures whose outputs are newer (the default)")
    group.add_argument("--no-resume", dest="resume", action="store_false",
                       help="compute every picture again")
    group.add_argument("--quiet", action="store_true", help="no progress bar")
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    parser = _parser()
    args = parser.parse_args(argv)
    outputs = tuple(fmt for fmt in OUTPUT_FORMATS if getattr(args, fmt)) or ("json",)
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be at least 1")
    if args.chunk is not None and args.chunk < 1:
        parser.error("--chunk must be at least 1")
    if args.prune is not None and not 0 <= args.prune <= 100:
        parser.error(f"--prune {args.prune} not in 0 to 100")
    options = Options(outputs=outputs, external=args.external, prune=args.prune,
                      holes=args.holes, threshold=args.threshold, invert=args.invert,
                      times=not args.no_times)
    try:
        result = run_batch(args.inputs, args.out_dir, options, manifest=args.manifest,
                           scheduler=args.scheduler, workers=args.workers, chunk=args.chunk,
                           resume=args.resume, progress=False if args.quiet else None)
    except UsageError as error:
        parser.error(str(error))
    for row in result.failed:
        print(f"{row['picture']}: {row['error']}", file=sys.stderr)
    return 0 if result.ok else 1


if __name__ == "__main__":
    sys.exit(main())
