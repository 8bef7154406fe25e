"""The batch runner: inputs, resuming, failures, and a cluster of separate processes on
127.0.0.1 that loses a worker in the middle of the run."""

from __future__ import annotations

import csv
import glob
import json
import os
import signal
import subprocess
import sys
import time

import pytest

from pictures import write_pictures
from skeleton import batch

TOOL = os.environ.get("SKELETON_CLI", "")


def read_summary(folder):
    with open(os.path.join(folder, "summary.csv"), newline="", encoding="utf-8") as table:
        return list(csv.DictReader(table))


def partial_files(folder):
    return [path for path in glob.glob(os.path.join(folder, "**", "*"), recursive=True)
            if path.endswith(".part")]


def test_inputs_from_files_directories_patterns_and_manifest(tmp_path):
    first = write_pictures(str(tmp_path / "a"), 2, seed=2)
    nested = write_pictures(str(tmp_path / "a" / "deeper"), 2, seed=3)
    (tmp_path / "a" / "notes.txt").write_text("not a picture")
    manifest = tmp_path / "list.txt"
    manifest.write_text("# pictures\n\na/picture-0000.bmp\n")

    entries = batch.collect_inputs([str(tmp_path / "a")])
    assert [name for _, name in entries] == [
        "picture-0000.bmp", "picture-0001.bmp",
        os.path.join("deeper", "picture-0000.bmp"), os.path.join("deeper", "picture-0001.bmp")]

    pattern = batch.collect_inputs([str(tmp_path / "a" / "**" / "*-0001.bmp")])
    assert sorted(path for path, _ in pattern) == sorted([first[1], nested[1]])

    # The manifest's relative paths are taken from its own folder; repeats are dropped.
    listed = batch.collect_inputs([first[0]], manifest=str(manifest))
    assert [os.path.abspath(path) for path, _ in listed] == [os.path.abspath(first[0])]


def test_two_pictures_writing_one_file_are_refused(tmp_path):
    entries = [("x/blob.bmp", "blob.bmp"), ("y/blob.bmp", "blob.bmp")]
    with pytest.raises(batch.UsageError, match="would both write"):
        batch.plan_jobs(entries, str(tmp_path), batch.Options(outputs=("json",)))
    jobs = batch.plan_jobs([("x/blob.png", "blob.png"), ("x/blob.bmp", "blob.bmp")],
                           str(tmp_path), batch.Options(outputs=("json", "csv")))
    assert [path for _, path in jobs[0].targets] == [
        os.path.join(str(tmp_path), "blob.png.json"), os.path.join(str(tmp_path), "blob.png.csv")]


def test_resume_skips_finished_pictures_and_failures_are_reported(tmp_path):
    pictures = write_pictures(str(tmp_path / "in"), 6, seed=4)
    broken = tmp_path / "in" / "broken.bmp"
    broken.write_bytes(b"BM not really a bitmap")
    out = str(tmp_path / "out")
    options = batch.Options(outputs=("json", "csv"), times=False)
    messages = []

    result = batch.run_batch([str(tmp_path / "in")], out, options, workers=2, chunk=2,
                             log=messages.append)
    assert not result.ok
    rows = {os.path.basename(row["picture"]): row for row in read_summary(out)}
    assert rows["broken.bmp"]["status"] == "failed" and "broken.bmp" in rows["broken.bmp"]["error"]
    assert all(rows[os.path.basename(p)]["status"] == "done" for p in pictures)
    assert int(rows["picture-0000.bmp"]["nodes"]) > 0
    assert any("summary" in message for message in messages)

    # A second run computes only what is missing or older than its picture.
    os.utime(pictures[2], (time.time() + 5, time.time() + 5))
    batch.run_batch([str(tmp_path / "in")], out, options, workers=1, log=messages.append)
    statuses = {os.path.basename(row["picture"]): row["status"] for row in read_summary(out)}
    assert statuses.pop("picture-0002.bmp") == "done"
    assert statuses.pop("broken.bmp") == "failed"
    assert set(statuses.values()) == {"skipped"}
    assert partial_files(out) == []


def start(command, env):
    return subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            start_new_session=True)


def stop(process):
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


def test_cluster_losing_a_worker_gives_every_output_as_the_tool_does(tmp_path):
    assert TOOL, "SKELETON_CLI must name the command-line tool to compare with"
    pictures = write_pictures(str(tmp_path / "in"), 300, seed=5, size=(160, 120))
    out = str(tmp_path / "out")
    scheduler_file = str(tmp_path / "scheduler.json")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    python = sys.executable
    processes = []
    try:
        processes.append(start([python, "-m", "distributed.cli.dask_scheduler", "--host",
                                "127.0.0.1", "--port", "0", "--no-dashboard",
                                "--scheduler-file", scheduler_file], env))
        wait_for(lambda: os.path.exists(scheduler_file), 120, "the scheduler")
        address = json.load(open(scheduler_file))["address"]
        workers = [start([python, "-m", "distributed.cli.dask_worker", address, "--nthreads",
                          "1", "--no-nanny", "--no-dashboard", "--host", "127.0.0.1"], env)
                   for _ in range(3)]
        processes += workers
        from distributed import Client
        with Client(address, timeout=120) as client:
            client.wait_for_workers(3, timeout=120)

        run = subprocess.Popen([python, "-m", "skeleton.batch", "--scheduler", address,
                                "--out-dir", out, "--json", "--csv", "--svg", "--geojson", "--no-times", "--chunk",
                                "4", "--quiet", str(tmp_path / "in")],
                               env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        processes.append(run)
        # One worker dies, without warning, once a good part of the work is done.
        wait_for(lambda: len(glob.glob(os.path.join(out, "*.json"))) >= 60 or run.poll() is not None,
                 300, "the first outputs")
        os.killpg(workers[0].pid, signal.SIGKILL)
        _, errors = run.communicate(timeout=600)
        assert run.returncode == 0, errors.decode()
    finally:
        for process in reversed(processes):
            stop(process)

    rows = read_summary(out)
    assert [row["picture"] for row in rows] == pictures
    assert {row["status"] for row in rows} == {"done"}
    assert partial_files(out) == []

    expected = str(tmp_path / "tool")
    os.makedirs(expected)
    subprocess.run([TOOL, "--quiet", "--no-times", "-j", "4", "--out-dir", expected, "--json",
                    ".json", "--csv", ".csv", "--svg", ".svg", "--geojson", ".geojson"] + pictures,
                   check=True)
    for picture in pictures:
        name = os.path.basename(picture)
        for fmt in ("json", "csv", "svg", "geojson"):
            with open(os.path.join(expected, f"{name}.{fmt}"), "rb") as tool_output, \
                    open(os.path.join(out, f"{name}.{fmt}"), "rb") as batch_output:
                assert batch_output.read() == tool_output.read(), f"{name}.{fmt}"
