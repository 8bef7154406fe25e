#!/usr/bin/python3
"""Pictures per second of the batch runner on a LocalCluster of 1, 2, 4, 8 workers against the
command-line tool's -j on the same pictures, and the scheduling overhead on many small pictures.

    PYTHONPATH=build/python bench/batch_bench.py --tool build/src/cli/skeleton [--pictures 2000]

Overhead is the share of the workers' wall time not spent inside the per-picture work:
1 - (time inside process_job, summed over pictures) / (workers x wall time of the run), the
cluster's start-up left out. Prints a Markdown table.
"""

from __future__ import annotations

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python",
                                "tests"))

from pictures import write_pictures  # noqa: E402
from skeleton import batch  # noqa: E402


def timed_process_chunk(jobs, options):
    """process_chunk, with the time spent on each picture."""
    rows = []
    for job in jobs:
        started = time.perf_counter()
        row = batch.process_job(job, options)
        row["work_s"] = time.perf_counter() - started
        rows.append(row)
    return rows


def run_cluster(pictures, out, workers, chunk):
    from distributed import Client, LocalCluster

    options = batch.Options(outputs=("json",), times=False)
    jobs = batch.plan_jobs([(p, os.path.basename(p)) for p in pictures], out, options)
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        client.submit(len, [1]).result()  # the workers are up
        started = time.perf_counter()
        size = chunk or batch.default_chunk(len(jobs), workers)
        futures = [client.submit(timed_process_chunk, part, options, pure=False)
                   for part in batch._chunks(jobs, size)]
        rows = [row for future in futures for row in future.result()]
        wall = time.perf_counter() - started
    work = sum(row["work_s"] for row in rows)
    return wall, max(0.0, 1 - work / (workers * wall))


def run_tool(tool, pictures, out, jobs):
    started = time.perf_counter()
    subprocess.run([tool, "--quiet", "--no-times", "-j", str(jobs), "--out-dir", out, "--json",
                    ".json"] + pictures, check=True, stderr=subprocess.DEVNULL)
    return time.perf_counter() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--pictures", type=int, default=2000)
    parser.add_argument("--overhead-pictures", type=int, default=10000)
    parser.add_argument("--workers", default="1,2,4,8")
    args = parser.parse_args()
    root = tempfile.mkdtemp(prefix="batch-bench-")
    try:
        pictures = write_pictures(os.path.join(root, "in"), args.pictures, seed=9,
                                  size=(256, 192))
        print(f"{args.pictures} pictures of blobs up to 256x192\n")
        print("| workers | batch (pictures/s) | overhead | tool -j (pictures/s) |")
        print("|---:|---:|---:|---:|")
        for workers in map(int, args.workers.split(",")):
            out = os.path.join(root, f"out-{workers}")
            wall, overhead = run_cluster(pictures, out, workers, None)
            tool_wall = run_tool(args.tool, pictures, os.path.join(root, f"tool-{workers}"),
                                 workers)
            print(f"| {workers} | {len(pictures) / wall:.0f} | {overhead:.1%} | "
                  f"{len(pictures) / tool_wall:.0f} |", flush=True)

        small = write_pictures(os.path.join(root, "small"), args.overhead_pictures, seed=10,
                               size=(48, 40))
        workers = max(map(int, args.workers.split(",")))
        print(f"\n{len(small)} small pictures (up to 48x40), {workers} workers:\n")
        print("| pictures per task | pictures/s | overhead |")
        print("|---:|---:|---:|")
        for chunk in (1, None):
            wall, overhead = run_cluster(small, os.path.join(root, f"small-{chunk}"), workers,
                                         chunk)
            label = chunk or f"{batch.default_chunk(len(small), workers)} (default)"
            print(f"| {label} | {len(small) / wall:.0f} | {overhead:.1%} |", flush=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
